/*
 * Fills the table that turns an MBR type byte into the name shown at the end of a partition line.
 * BuildPartitionTypeNames has to run before the table is used, since its entries are null until
 * then. It only stores pointers to constant texts, so running it again gives the same table.
 */
#include "survey/type_names.h"

#include <cstdint>

namespace torvask {

// Indexed directly by the type byte; with 256 entries, no byte value falls outside it.
const char* PartitionTypeNames[256] = {};

namespace {

// Not a null pointer, so after the build every code has a text that can be printed, for example
// 0Dh, which the list does not name.
constexpr const char* kUnknown = " ??? ";
// Texts that several type codes share: one text each, referred to by every code.
constexpr const char* kReserved = "Reserved            ";
// Shared by 38h to 3Ah; 3Bh has a text of its own.
constexpr const char* kTheos = "THEOS               ";
// Shared by 64h to 66h.
constexpr const char* kNetware386 = "Netware 386         ";
// Shared by 67h to 69h.
constexpr const char* kNovell = "Novell              ";

// The texts differ in length, which moves no column because the listing prints the name last.
// While the numbers keep to their field widths, 57 characters stand before the name, so a line of
// 82 bytes with its terminator has room for 24; the 20-character texts fit.
struct TypeName {
    std::uint8_t code;
    const char* text;
};

// Every named type code; a code not listed here keeps the unknown text.
constexpr TypeName kTypeNames[] = {
    {0x00, "Not used        "},
    {0x01, "FAT12(located<512MB)"},
    {0x02, "Xenix/ FAT16(<=32MB)"},
    {0x03, "Xenix/usr           "},
    {0x04, "FAT16(16MB-32MB)    "},
    {0x05, "ExtDOS(MSDOS 3.3)   "},
    {0x06, "FAT16(33MB-4095MB)  "},
    {0x07, "NTFS (Microsoft)    "},
    {0x08, "OS/2 ver 1          "},
    {0x09, "AIX data partition  "},
    {0x0A, "OS/2 boot manager   "},
    {0x0B, "FAT32 (located<8GB) "},
    {0x0C, "FAT32(Int13ex)      "},
    {0x0E, "FAT16(Int13ex)      "},
    {0x0F, "ExtDOS(Int13ex)     "},
    {0x10, "Hidden ???          "},
    {0x11, "Hidden FAT12(<32MB) "},
    {0x12, "IBM recovery/diagnos"},
    {0x14, "Hidden FAT16(<32MB) "},
    {0x16, "Hidden FAT16 (<8GB) "},
    {0x17, "OS/2 HPFS           "},
    {0x1B, "Hidden FAT32        "},
    {0x1C, "Hidden FAT32 Int13ex"},
    {0x1E, "Hidden FAT16 Int13ex"},
    {0x1F, "Hidden ExDOS Int13ex"},
    {0x20, "unused              "},
    {0x21, kReserved},
    {0x24, "NEC DOS3            "},
    {0x26, kReserved},
    {0x27, "Windows RE hidden   "},
    {0x2A, "Athe OS File System "},
    {0x32, "NOS                 "},
    {0x33, kReserved},
    {0x34, kReserved},
    {0x35, "JFS on OS/2 or eCS  "},
    {0x36, kReserved},
    {0x38, kTheos},
    {0x39, kTheos},
    {0x3A, kTheos},
    {0x3B, "THEOS extended HPFS "},
    {0x3C, "Ptn.Magic recovrey  "},
    {0x3D, "Hidden Netware      "},
    {0x40, "XENIX 80286         "},
    {0x41, "MINIX/DRDOS         "},
    {0x42, "Win NT5 Dynamic Disk"},
    {0x43, "Linux native        "},
    {0x45, "Boot-US bootmanegaer"},
    {0x4A, "Ada OS              "},
    {0x4D, "QNX4.x 1st          "},
    {0x4E, "QNX4.x 2nd          "},
    {0x4F, "QNX4.x 3rd          "},
    {0x51, "OnTrack disk manager"},
    {0x63, "Unix System V (SCO) "},
    {0x64, kNetware386},
    {0x65, kNetware386},
    {0x66, kNetware386},
    {0x67, kNovell},
    {0x68, kNovell},
    {0x69, kNovell},
    {0x80, "Old MINIX       "},
    {0x81, "Old unix            "},
    {0x82, "Linux Swap          "},
    {0x83, "Linux EXT2,3,4      "},
    {0x84, "OS/2 hidden/hibernat"},
    {0x85, "Linux Extent        "},
    {0x86, "NT-striping,FAT16   "},
    {0x87, "NT-striping,NTFS    "},
    {0x88, "NT4 NTFS            "},
    {0x8B, "NT4 FAT32           "},
    {0x9F, "BSD/OS              "},
    {0xA0, "Laptop hibernation  "},
    {0xA5, "BSD/386, NetBSD     "},
    {0xA6, "Open BSD            "},
    {0xA7, "NextStep            "},
    {0xA8, "Apple's   Mac OS-X  "},
    {0xA9, "NetBSD              "},
    {0xAB, "Mac OS-X boot part  "},
    {0xAF, "Mac OS-X ADFS       "},
    {0xBC, "Acronis backup part."},
    {0xC0, "DR-DOS/Open DOS7 sq."},
    {0xC1, "Linux (hiden)       "},
    {0xC2, "Linux swap(hiden)   "},
    {0xC4, "DR-DOS FAT16 (<32MB)"},
    {0xC5, "DR-DOS (extended)   "},
    {0xC6, "DR-DOS FAT16 (>32MB)"},
    {0xC7, "WindowsNT stripe set"},
    {0xCB, "Invalid FSID "},
    {0xD8, "CP/M-86             "},
    {0xDE, "DELL OEM partition  "},
    {0xEB, "Be OS               "},
    {0xEC, "SKY OS file system  "},
    {0xEE, "EFI-GPT formatted   "},
    {0xEF, "EFIsystem & MBR DISK"},
    {0xF0, "Linux/PA-RISC boot  "},
    {0xF2, "DOS 3.3 secondary   "},
    {0xFB, "VMware Filesystem   "},
    {0xFC, "VMware swap         "},
    {0xFE, "IBM OEM part.  (end)"},
};
// Adding or removing a code stops the build until this count is changed too. The other 158 codes
// stay unknown.
static_assert(sizeof kTypeNames / sizeof kTypeNames[0] == 98, "98 named type codes");

}  // namespace

// The order of the two passes matters: the first gives all 256 entries the unknown text, the
// second overwrites the named ones. The other way round, the names would be lost.
void BuildPartitionTypeNames() {
    for (const char*& name : PartitionTypeNames)
        name = kUnknown;
    for (const TypeName& t : kTypeNames)
        PartitionTypeNames[t.code] = t.text;
}

}  // namespace torvask
