// The on-disk records of sectors 0 to 15: the MBR sector and its partition entries with their
// packed CHS words, the PC-98 IPL sector, the PC-98 partition table and the NEC boot-menu
// sector, with the recognition tests on them. Records are decoded from and encoded into byte
// spans at their named offsets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace torvask {

inline constexpr std::size_t kSectorSize = 512;

// --- MBR sector ---
namespace mbr {
inline constexpr std::size_t diskSignature = 0x1B8;
inline constexpr std::size_t reserved = 0x1BC;
inline constexpr std::size_t partitionTable = 0x1BE;
inline constexpr std::size_t mbrSignature = 0x1FE;
inline constexpr std::size_t entrySize = 16;
inline constexpr int slots = 4;
inline constexpr std::size_t dataStart = 0x1B8;  // hasMbrData looks at 1B8h..1E7h
inline constexpr std::size_t dataEnd = 0x1E8;
static_assert(diskSignature + 4 == reserved && reserved + 2 == partitionTable);
static_assert(partitionTable + slots * entrySize == mbrSignature &&
              mbrSignature + 2 == kSectorSize);
}  // namespace mbr

// The boot signature 55h AAh, at 1FEh of an MBR (and at 0FEh of a PC-98 IPL), read as a
// little-endian word.
inline constexpr std::uint16_t kBootSignature = 0xAA55;
void setMbrSignature(std::span<std::uint8_t> sector0);

// Field offsets inside one 16-byte MbrPartitionEntry.
namespace mbrEntry {
inline constexpr std::size_t bootIndicator = 0;
inline constexpr std::size_t startHead = 1;
inline constexpr std::size_t startChs = 2;
inline constexpr std::size_t fsid = 4;
inline constexpr std::size_t endHead = 5;
inline constexpr std::size_t endChs = 6;
inline constexpr std::size_t startLba = 8;
inline constexpr std::size_t blocks = 12;
static_assert(startChs + 2 == fsid && endChs + 2 == startLba && blocks + 4 == mbr::entrySize);
}  // namespace mbrEntry

// bootIndicator of the active partition.
inline constexpr std::uint8_t kMbrActive = 0x80;
// The only types that the program takes for extended (container) partitions.
inline constexpr bool isExtendedType(std::uint8_t fsid) {
    return fsid == 0x05 || fsid == 0x0F;
}

// The CHS overflow marker: a head of FEh with a ChsWord of FFFFh.
inline constexpr std::uint8_t kChsMarkerHead = 0xFE;
inline constexpr std::uint16_t kChsMarkerWord = 0xFFFF;

using ChsWord = std::uint16_t;

struct MbrPartitionEntry {
    std::uint8_t bootIndicator = 0;  // +0
    std::uint8_t startHead = 0;      // +1
    ChsWord startChs = 0;            // +2
    std::uint8_t fsid = 0;           // +4
    std::uint8_t endHead = 0;        // +5
    ChsWord endChs = 0;              // +6
    std::uint32_t startLba = 0;      // +8
    std::uint32_t blocks = 0;        // +12
};

// Slot 0..3 of the partition table of a 512-byte sector 0. A slot outside 0..3 or a span that
// does not hold it is a programming error and ends the process (see checkRange).
MbrPartitionEntry readMbrEntry(std::span<const std::uint8_t> sector0, int slot);
void writeMbrEntry(std::span<std::uint8_t> sector0, int slot, const MbrPartitionEntry& entry);

ChsWord packChs(std::uint32_t cylinder, std::uint32_t sectorIndex);
std::uint16_t chsCylinder(ChsWord word);
std::uint8_t chsSectorIndex(ChsWord word);

// --- PC-98 IPL sector ---
namespace ipl {
inline constexpr std::size_t iplJump = 0x000;
inline constexpr std::size_t iplMark = 0x004;
inline constexpr std::size_t menuEntryOffset = 0x008;
inline constexpr std::size_t menuEntrySegment = 0x00A;
inline constexpr std::size_t iplCode = 0x00C;
inline constexpr std::size_t menuVersionCode = 0x0FC;
inline constexpr std::size_t pc98Signature = 0x0FE;
inline constexpr std::size_t imageSize = 0x100;
static_assert(iplMark + 4 == menuEntryOffset && menuEntrySegment + 2 == iplCode);
static_assert(pc98Signature + 2 == imageSize);
}  // namespace ipl

// --- PC-98 partition table (LBA 1) ---
inline constexpr int kPc98Entries = 16;
inline constexpr std::size_t kPc98EntrySize = 32;
inline constexpr std::size_t kPc98TableSize = kPc98Entries * kPc98EntrySize;
static_assert(kPc98TableSize == kSectorSize);

// Field offsets inside one 32-byte Pc98PartitionEntry.
namespace pc98Entry {
inline constexpr std::size_t mid = 0x00;
inline constexpr std::size_t sid = 0x01;
inline constexpr std::size_t reserved = 0x02;
inline constexpr std::size_t iplSect = 0x04;
inline constexpr std::size_t iplHead = 0x05;
inline constexpr std::size_t iplCyl = 0x06;
inline constexpr std::size_t startSect = 0x08;
inline constexpr std::size_t startHead = 0x09;
inline constexpr std::size_t startCyl = 0x0A;
inline constexpr std::size_t endSect = 0x0C;
inline constexpr std::size_t endHead = 0x0D;
inline constexpr std::size_t endCyl = 0x0E;
inline constexpr std::size_t name = 0x10;
inline constexpr std::size_t nameSize = 16;
static_assert(reserved + 2 == iplSect && iplCyl + 2 == startSect && startCyl + 2 == endSect);
static_assert(endCyl + 2 == name && name + nameSize == kPc98EntrySize);
}  // namespace pc98Entry

// The sid byte: the active flag and the system kind beside it.
inline constexpr std::uint8_t kPc98SidActive = 0x80;
inline constexpr std::uint8_t kPc98SidKind = 0x7F;
// The mid byte of a partition that the boot menu can start.
inline constexpr std::uint8_t kPc98MidBootable = 0x80;

struct Pc98PartitionEntry {
    std::uint8_t mid = 0;                 // 00h
    std::uint8_t sid = 0;                 // 01h
    std::uint16_t reserved = 0;           // 02h
    std::uint8_t iplSect = 0;             // 04h
    std::uint8_t iplHead = 0;             // 05h
    std::uint16_t iplCyl = 0;             // 06h
    std::uint8_t startSect = 0;           // 08h
    std::uint8_t startHead = 0;           // 09h
    std::uint16_t startCyl = 0;           // 0Ah
    std::uint8_t endSect = 0;             // 0Ch
    std::uint8_t endHead = 0;             // 0Dh
    std::uint16_t endCyl = 0;             // 0Eh
    std::array<std::uint8_t, 16> name{};  // 10h
};

// A PC-98 CHS address as the table stores it: sectors and heads counted from 0.
struct Pc98Chs {
    std::uint16_t cylinder = 0;
    std::uint8_t head = 0;
    std::uint8_t sector = 0;
    friend constexpr bool operator==(const Pc98Chs&, const Pc98Chs&) = default;
};
inline constexpr Pc98Chs iplAddress(const Pc98PartitionEntry& e) {
    return {e.iplCyl, e.iplHead, e.iplSect};
}
inline constexpr Pc98Chs startAddress(const Pc98PartitionEntry& e) {
    return {e.startCyl, e.startHead, e.startSect};
}
inline constexpr Pc98Chs endAddress(const Pc98PartitionEntry& e) {
    return {e.endCyl, e.endHead, e.endSect};
}

// The sector address of `at` on a PC-98 BIOS geometry of `heads` x `sectors` per track:
// (cylinder x heads + head) x sectors + sector. Unsigned 64-bit arithmetic that wraps, so that
// its low 32 bits are the same sum taken modulo 2^32, as the MBR's 32-bit fields hold it.
inline constexpr std::uint64_t pc98SectorAddress(const Pc98Chs& at, std::uint32_t heads,
                                                 std::uint32_t sectors) {
    return (std::uint64_t{at.cylinder} * heads + at.head) * sectors + at.sector;
}

// The first sector of a partition: the start of its IPL cylinder, unless its IPL address is
// also its start address (as in every table the make run writes), where the head and sector
// recorded there count too. A table whose two addresses differ is taken by whole cylinders.
inline constexpr Pc98Chs pc98FirstSector(const Pc98PartitionEntry& p) {
    if (iplAddress(p) == startAddress(p)) return iplAddress(p);
    return {p.iplCyl, 0, 0};
}

// Where a partition lies on a PC-98 geometry of `heads` x `sectors`: from its first sector to
// the end of its endCyl (the sector after its last), the PC-98 counts taken as unsigned
// 32-bit values (two's complement). `end` comes before `first` in a nonsensical entry.
struct Pc98Extent {
    std::uint64_t first;
    std::uint64_t end;
    // The sectors from `first` to `end`: none where the end comes first.
    constexpr std::uint64_t sectors() const { return end > first ? end - first : 0; }
};
inline constexpr Pc98Extent pc98Extent(const Pc98PartitionEntry& p, std::uint32_t heads,
                                       std::uint32_t sectors) {
    const std::uint64_t cylinderStart = pc98SectorAddress({p.iplCyl, 0, 0}, heads, sectors);
    const auto cylinders = static_cast<std::uint16_t>(p.endCyl - p.iplCyl + 1);
    return {pc98SectorAddress(pc98FirstSector(p), heads, sectors),
            cylinderStart + std::uint64_t{cylinders} * heads * sectors};
}

// Entry 0..15 of the table that `table` (sector 1 onward) holds; an index outside 0..15 or a
// span that does not hold the entry ends the process, as for the MBR slots.
Pc98PartitionEntry readPc98Entry(std::span<const std::uint8_t> table, int index);
void writePc98Entry(std::span<std::uint8_t> table, int index, const Pc98PartitionEntry& entry);

// The table ends at the first entry whose mid, sid or iplCyl is zero; entries behind it are
// not read.
inline constexpr bool endsPc98Table(const Pc98PartitionEntry& e) {
    return e.mid == 0 || e.sid == 0 || e.iplCyl == 0;
}
// The number of entries before the end (0 to 16), of those that `table` holds whole.
int pc98TableLength(std::span<const std::uint8_t> table);

// The PC-98 BIOS geometry that entry 0 gives away, used or not: a partition ends on the last
// head and sector of a cylinder, so endHead + 1 and endSect + 1, when both are nonzero.
struct Pc98Geometry {
    int heads;
    int sectors;
};
std::optional<Pc98Geometry> proposedPc98Geometry(std::span<const std::uint8_t> table);

// --- NEC boot-menu sector (LBA 2) ---
namespace bootmenu {
inline constexpr std::size_t menuJump = 0x000;
inline constexpr std::size_t menuJumpDisplacement = 0x001;
inline constexpr std::size_t necMark = 0x053;
inline constexpr std::size_t menuVersion = 0x08F;
inline constexpr std::size_t menuVersionSize = 4;
inline constexpr std::size_t menuJumpEnd = 0x003;      // the jump's target is counted from here
inline constexpr std::uint8_t kMenuJumpOpcode = 0xE9;  // near jump
// The make run's stub: its jump leads to a far return here (from the start of sector 2).
inline constexpr std::size_t stubReturn = 0x2D4;
static_assert(menuJump + 1 == menuJumpDisplacement && menuJumpDisplacement + 2 == menuJumpEnd);
static_assert(necMark + 4 <= menuVersion && menuVersion + menuVersionSize <= kSectorSize);
}  // namespace bootmenu

// The x86 far return: the conversion puts it over the IPL's first instruction, and the
// boot-menu stub of the make run is one.
inline constexpr std::uint8_t kFarReturn = 0xCB;

// --- Other first sectors that the drive scan recognises ---
// A GPT header at LBA 1 begins with "EFI PART"; an Apple partition map has "Apple" 16 bytes
// into LBA 1 (both offsets counted from the start of LBA 1).
inline constexpr std::size_t kGptHeaderSignature = 0;
inline constexpr std::size_t kAppleMapMark = 16;

// The first MBR slot of a GPT disk's protective MBR, in the two forms that tools write: the
// full form (CHS 0/0/2 to FF FF FF, LBA 1, size FFFFFFFFh), and the short one (CHS 0/0/1 to
// FE FF FF, LBA 1), whose size is not looked at.
inline constexpr MbrPartitionEntry kProtectiveEntryFull{0x00, 0x00,   0x0002, 0xEE,
                                                        0xFF, 0xFFFF, 1,      0xFFFFFFFF};
inline constexpr MbrPartitionEntry kProtectiveEntryShort{0x00, 0x00,   0x0001, 0xEE,
                                                         0xFE, 0xFFFF, 1,      0};
bool isProtectiveEntry(const MbrPartitionEntry& e);

// Boot code in sector 0 that the scan names by a few bytes at fixed places.
namespace bootCode {
// A PC-98 style loader that starts with a stack set-up (tag "IPL ").
inline constexpr std::size_t iplStart = 0;
inline constexpr std::size_t iplStack = 6;
inline constexpr std::uint8_t kIplStart[4] = {0xFA, 0xB8, 0x00, 0x10};
inline constexpr std::uint8_t kIplStack[4] = {0xBC, 0x00, 0xB0, 0xB8};
// The MBR code of MS-DOS 7 and Windows 95 ("MS95"), and the IBM-style code ("IBM ") whose
// message texts and marks tell its versions apart ("IBM5", "IBM4", "WIN7").
inline constexpr std::size_t codeStart = 0;
inline constexpr std::uint8_t kMs95Start[4] = {0xFA, 0x33, 0xC0, 0x8E};
inline constexpr std::uint8_t kIbmStart[4] = {0x33, 0xC0, 0x8E, 0xD0};
inline constexpr std::size_t ibm5Text = 368;  // "ting"
inline constexpr std::size_t ibm4Text = 336;  // "erta"
inline constexpr std::size_t win7Mark = 436;
inline constexpr std::uint8_t kWin7Mark[4] = {0x00, 0x63, 0x7B, 0x9A};
static_assert(iplStack + 4 <= ibm4Text && ibm4Text + 4 <= ibm5Text && ibm5Text + 4 <= win7Mark &&
              win7Mark + 4 <= mbr::diskSignature);
}  // namespace bootCode

struct MenuVersion {
    char text[5];       // four characters and a zero
    std::uint8_t code;  // menuVersionCode
};
// The boot-menu versions that have a code; any other version has code 00h and text "?.??".
inline constexpr int kBootMenuVersionCount = 12;
extern const std::array<MenuVersion, kBootMenuVersionCount> BootMenuVersions;
MenuVersion detectMenuVersion(std::span<const std::uint8_t> sector2);

// Recognition tests; a span too short to hold the bytes a test looks at answers false.
bool isPc98Ipl(std::span<const std::uint8_t> sector0);
bool hasMbrData(std::span<const std::uint8_t> sector0);
bool hasPc98Table(std::span<const std::uint8_t> sector1);
bool hasBootMenu(std::span<const std::uint8_t> sector2);

// Writes a boot menu that returns at once into `menu` (from disk sector 2 on, zeros where
// nothing is written): a jump to a far return at bootmenu::stubReturn, the "NEC " mark and the
// version "2.70", by which a boot menu is recognised and its version read.
void encodeBootMenuStub(std::span<std::uint8_t> menu);

}  // namespace torvask
