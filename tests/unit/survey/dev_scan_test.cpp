// DevScan: the classification of the first sectors, the device and error lines, and the
// rows of the drive table that the scan leaves.
#include "survey/dev_scan.h"

#include <gtest/gtest.h>

#include <functional>

#include "console/pulldown.h"
#include "survey/listing.h"
#include "survey_fixture.h"

namespace torvask {
namespace {

// Checks a drive scan from end to end: sector images are built, put on simulated BIOS disks and
// scanned, and the drive table, text lines and records are compared with expected values. Row
// numbers follow drive numbers, so row 0 is drive 80h and row 5 is 85h. Table-driven tests reset
// the drive table before each case, because a scan writes into rows that may hold an earlier
// result. The rescan tests leave that state in place and make services fail between two scans, to
// pin what a row keeps. The last test covers the pattern search alone.
class ScanTest : public SurveyTest {};

// Columns of the device line.
std::string tagOf(const std::string& line) {
    // The text before the tag takes 47 characters: 14 for the drive, 11 for MB, 10 for GB, 10 for
    // the hex sector count and 2 blanks. An error line is shorter than that, and substr would
    // throw std::out_of_range on it.
    return line.substr(47, 4);
}
std::string signOf(const std::string& line) {
    // One blank follows the four tag characters, so the column starts at 47 + 4 + 1 = 52.
    return line.substr(52, 8);
}

// One sector image and what row 0 must hold after its scan. The tag includes its padding blanks,
// because it is compared with all four characters cut from the line.
struct ClassCase {
    const char* name;
    std::function<void(Sectors&)> build;
    std::uint64_t sectors;
    std::uint16_t kind;
    const char* tag;
    std::uint16_t flags;
};

const std::uint8_t kFat12Boot[] = {0xEB, 0x3C, 0x90};

TEST_F(ScanTest, ClassifiesEveryKindAndTag) {
    // The PC-98 cases fix the search for "NEC " to bytes 400 to 1519. Text at 1516 ends on 1519
    // and gives the tag PC98; at 1517 it would need byte 1520, and at 396 it ends on 399, so both
    // of these keep the plain NEC tag.
    const ClassCase cases[] = {
        // C1: PC-98 IPL sector.
        {"pc98 without NEC", [](Sectors& s) { s.pc98Ipl(); }, 100000, DiskKindPc98, "NEC ", 0},
        {"pc98 with boot menu", [](Sectors& s) { s.pc98Ipl().text(1024 + 0x53, "NEC "); }, 100000,
         DiskKindPc98, "PC98", 0},
        {"pc98 NEC at the search start", [](Sectors& s) { s.pc98Ipl().text(400, "NEC "); }, 100000,
         DiskKindPc98, "PC98", 0},
        {"pc98 NEC ending on the area's last byte",
         [](Sectors& s) { s.pc98Ipl().text(400 + 1120 - 4, "NEC "); }, 100000, DiskKindPc98, "PC98",
         0},
        {"pc98 NEC just past the area",
         [](Sectors& s) { s.pc98Ipl().text(400 + 1120 - 3, "NEC "); }, 100000, DiskKindPc98, "NEC ",
         0},
        {"pc98 NEC before the area", [](Sectors& s) { s.pc98Ipl().text(396, "NEC "); }, 100000,
         DiskKindPc98, "NEC ", 0},
        {"combined format",
         [](Sectors& s) {
             // Table data turns the kind into DiskKindPc98Mbr, and its tag NEC+ wins over the PC98
             // that the text at 1024 + 0x53 = 1107 would give. The next two cases mark an edge: a
             // nonzero byte 487 counts as such data, a nonzero byte 488 does not.
             s.pc98Ipl().text(1024 + 0x53, "NEC ").entry(0, 0, 0x06, 34, 1000).mbrSignature();
         },
         100000, DiskKindPc98Mbr, "NEC+", 0},
        {"pc98 with data at 487 only", [](Sectors& s) { s.pc98Ipl().bytes(487, {1}); }, 100000,
         DiskKindPc98Mbr, "NEC+", 0},
        {"pc98 with data at 488 only", [](Sectors& s) { s.pc98Ipl().bytes(488, {1}); }, 100000,
         DiskKindPc98, "NEC ", 0},
        // C2: no MBR signature.
        {"blank", [](Sectors&) {}, 100000, DiskKindBlank, "    ", 0},
        {"apple map", [](Sectors& s) { s.text(528, "Apple"); }, 100000, DiskKindMac, "MAC ", 0},
        {"apple text but a used first entry",
         [](Sectors& s) { s.text(528, "Apple").bytes(446, {1}); }, 100000, DiskKindForeign, "*** ",
         0},
        // Only the first dword and the entries' first words tell a blank disk.
        {"zero end, data elsewhere", [](Sectors& s) { s.bytes(100, {1}); }, 100000, DiskKindBlank,
         "    ", 0},
        {"zero end, code at 0", [](Sectors& s) { s.bytes(0, {0xFA}); }, 100000, DiskKindForeign,
         "*** ", 0},
        {"zero end, entry word", [](Sectors& s) { s.bytes(495, {1}); }, 100000, DiskKindForeign,
         "*** ", 0},
        {"other end",
         [](Sectors& s) {
             // An end that is neither zero nor 55 AA gives the question marks. The asterisks stand
             // for a zero end with data in a tested place, such as byte 495 above, the second byte
             // of the fourth entry (446 + 3 * 16 = 494).
             s.bytes(510, {0x12, 0x34});
         },
         100000, DiskKindForeign, "??? ", 0},
        {"ipl1 without its signature", [](Sectors& s) { s.text(4, "IPL1").bytes(0, {0xEB}); },
         100000, DiskKindForeign, "*** ", 0},
        // C3: MBR signature.
        {"plain mbr", [](Sectors& s) { s.mbrSignature(); }, 100000, DiskKindMbr, "MBR ", 0},
        {"grub and lilo", [](Sectors& s) { s.mbrSignature().text(100, "LILO").text(200, "GRUB"); },
         100000, DiskKindLoader, "GRUB", 0},
        {"grub ending at byte 1023", [](Sectors& s) { s.mbrSignature().text(1020, "GRUB"); },
         100000, DiskKindLoader, "GRUB", 0},
        {"grub past 1024", [](Sectors& s) { s.mbrSignature().text(1021, "GRUB"); }, 100000,
         DiskKindMbr, "MBR ", 0},
        {"ipl loader",
         [](Sectors& s) {
             // Two four-byte marks, at 0 and at 6, make this loader. The neighbouring cases show
             // how far the text searches reach: GRUB up to byte 1023, LILO into LBA 1, MBM not
             // into LBA 1. Where two texts are present, GRUB wins over an earlier LILO and MBM
             // over a later one.
             s.mbrSignature().bytes(0, {0xFA, 0xB8, 0x00, 0x10}).bytes(6, {0xBC, 0x00, 0xB0, 0xB8});
         },
         100000, DiskKindLoader, "IPL ", 0},
        {"mbm", [](Sectors& s) { s.mbrSignature().text(300, "MBM "); }, 100000, DiskKindMbm, "MBM ",
         0},
        {"mbm in lba 1 only", [](Sectors& s) { s.mbrSignature().text(600, "MBM "); }, 100000,
         DiskKindMbr, "MBR ", 0},
        {"mbm before lilo",
         [](Sectors& s) { s.mbrSignature().text(300, "MBM ").text(310, "LILO"); }, 100000,
         DiskKindMbm, "MBM ", 0},
        {"lilo in lba 1", [](Sectors& s) { s.mbrSignature().text(700, "LILO"); }, 100000,
         DiskKindLilo, "LILO", 0},
        {"fat12 floppy",
         [](Sectors& s) {
             // The same image appears three times with different sizes. Up to and including 5760
             // sectors it is a floppy with a disabled row; at 5761 it becomes a DiskKindVolume
             // with no flags.
             s.mbrSignature().bytes(0, {0xEB, 0x3C, 0x90}).text(54, "FAT12   ");
         },
         2880, DiskKindFloppy, "FLPY", ItemDisabled},
        {"fat12 at 5760 sectors",
         [](Sectors& s) {
             s.mbrSignature().bytes(0, {0xEB, 0x3C, 0x90}).text(54, "FAT12   ");
         },
         5760, DiskKindFloppy, "FLPY", ItemDisabled},
        {"fat12 at 5761 sectors",
         [](Sectors& s) {
             s.mbrSignature().bytes(0, {0xEB, 0x3C, 0x90}).text(54, "FAT12   ");
         },
         5761, DiskKindVolume, "sFD ", 0},
        {"fat32 volume",
         [](Sectors& s) {
             s.mbrSignature().bytes(0, {0xEB, 0x58, 0x90}).text(82, "FAT32   ");
         },
         100000, DiskKindVolume, "sFD ", 0},
        {"fat volume by FAT blank",
         [](Sectors& s) {
             // Offset 300 is neither of the fixed places 54 and 82 used above, so this text has to
             // be found by a search.
             s.mbrSignature().bytes(0, {0xEB, 0x58, 0x90}).text(300, "FAT ");
         },
         100000, DiskKindVolume, "sFD ", 0},
        {"ntfs volume",
         [](Sectors& s) {
             s.mbrSignature().bytes(0, {0xEB, 0x52, 0x90}).text(400, "NTLDR");
         },
         100000, DiskKindVolume, "sFD ", 0},
        {"extended boot signature",
         [](Sectors& s) {
             // The byte 29h at 38 is enough without any file-system text. The next case drops it,
             // keeps the jump, and falls back to DiskKindForeign.
             s.mbrSignature().bytes(0, {0xEB, 0x52, 0x90}).bytes(38, {0x29});
         },
         100000, DiskKindVolume, "sFD ", 0},
        {"unknown volume",
         [](Sectors& s) {
             s.mbrSignature().bytes(0, {0xEB, 0x52, 0x90});
         },
         100000, DiskKindForeign, "sFD?", 0},
        {"gpt full template",
         [](Sectors& s) {
             // The 16 bytes are one whole table entry: type EE at offset 4, start LBA 1 and size
             // FFFFFFFF. Together with the text at LBA 1 they give a plain GPT.
             s.mbrSignature()
                 .text(512, "EFI PART")
                 .bytes(446, {0x00, 0x00, 0x02, 0x00, 0xEE, 0xFF, 0xFF, 0xFF, 0x01, 0, 0, 0, 0xFF,
                              0xFF, 0xFF, 0xFF});
         },
         100000, DiskKindGpt, "GPT ", 0},
        {"gpt short template, any size",
         [](Sectors& s) {
             // The short form differs in its CHS bytes and carries a real size: 0x0001869F =
             // 99999, one less than the disk's 100000 sectors.
             s.mbrSignature()
                 .text(512, "EFI PART")
                 .bytes(446, {0x00, 0x00, 0x01, 0x00, 0xEE, 0xFE, 0xFF, 0xFF, 0x01, 0, 0, 0, 0x9F,
                              0x86, 0x01, 0x00});
         },
         100000, DiskKindGpt, "GPT ", 0},
        {"gpt full template with another size",
         [](Sectors& s) {
             // The CHS bytes of the full form with the size of the short one match neither
             // template, so the disk counts as hybrid.
             s.mbrSignature()
                 .text(512, "EFI PART")
                 .bytes(446, {0x00, 0x00, 0x02, 0x00, 0xEE, 0xFF, 0xFF, 0xFF, 0x01, 0, 0, 0, 0x9F,
                              0x86, 0x01, 0x00});
         },
         100000, DiskKindHybridGpt, "GPT+", 0},
        {"hybrid gpt",
         [](Sectors& s) { s.mbrSignature().text(512, "EFI PART").entry(0, 0, 0x07, 2048, 9999); },
         100000, DiskKindHybridGpt, "GPT+", 0},
        {"gpt behind boot code",
         [](Sectors& s) {
             // GPT must be decided before boot code: the same four start bytes without "EFI PART"
             // give the IBM tag further down.
             s.mbrSignature()
                 .bytes(0, {0x33, 0xC0, 0x8E, 0xD0})
                 .text(512, "EFI PART")
                 .bytes(446, {0x00, 0x00, 0x02, 0x00, 0xEE, 0xFF, 0xFF, 0xFF, 0x01, 0, 0, 0, 0xFF,
                              0xFF, 0xFF, 0xFF});
         },
         100000, DiskKindGpt, "GPT ", 0},
        {"boot code",
         [](Sectors& s) {
             s.mbrSignature().bytes(0, {0xFA, 0xEB});
         },
         100000, DiskKindMbrCode, "IBM ", 0},
        {"ms95",
         [](Sectors& s) {
             s.mbrSignature().bytes(0, {0xFA, 0x33, 0xC0, 0x8E});
         },
         100000, DiskKindMbrCode, "MS95", 0},
        {"ibm start only",
         [](Sectors& s) {
             s.mbrSignature().bytes(0, {0x33, 0xC0, 0x8E, 0xD0});
         },
         100000, DiskKindMbrCode, "IBM ", 0},
        {"ibm5",
         [](Sectors& s) {
             // The marks outrank each other: "ting" at 368 gives IBM5, "erta" at 336 beats it with
             // IBM4, and the four bytes at 436 beat that with WIN7. The next two cases set two
             // marks at once, so a changed order of the tests would show.
             s.mbrSignature().bytes(0, {0x33, 0xC0, 0x8E, 0xD0}).text(368, "ting");
         },
         100000, DiskKindMbrCode, "IBM5", 0},
        {"ibm4 over ibm5",
         [](Sectors& s) {
             s.mbrSignature()
                 .bytes(0, {0x33, 0xC0, 0x8E, 0xD0})
                 .text(368, "ting")
                 .text(336, "erta");
         },
         100000, DiskKindMbrCode, "IBM4", 0},
        {"win7 over ibm4",
         [](Sectors& s) {
             s.mbrSignature()
                 .bytes(0, {0x33, 0xC0, 0x8E, 0xD0})
                 .text(336, "erta")
                 .bytes(436, {0x00, 0x63, 0x7B, 0x9A});
         },
         100000, DiskKindMbrCode, "WIN7", 0},
        {"win7 mark without the ibm start",
         [](Sectors& s) {
             // The mark at 436 needs the start bytes 33 C0 8E D0; with FA at 0 the tag stays IBM.
             s.mbrSignature().bytes(0, {0xFA}).bytes(436, {0x00, 0x63, 0x7B, 0x9A});
         },
         100000, DiskKindMbrCode, "IBM ", 0},
    };
    for (const ClassCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Flags survive a rescan, so without this reset the ItemDisabled of the 5760-sector case
        // would still stand in the 5761-sector case, which expects 0.
        resetDriveTableState();
        InitDriveTable();
        Sectors s;
        c.build(s);
        disk(0x80, c.sectors, s);
        // A failed ASSERT leaves the whole test, so the cases after it do not run.
        ASSERT_EQ(ScanDrives(), 1);
        EXPECT_EQ(DriveTable.biosDrive[0], 0x80);
        EXPECT_EQ(DriveTable.diskKind[0], c.kind);
        EXPECT_EQ(tagOf(line(0)), c.tag);
        EXPECT_EQ(DriveTable.listFlags[0], c.flags);
    }
}

TEST_F(ScanTest, SignatureColumn) {
    struct Case {
        const char* name;
        std::function<void(Sectors&)> build;
        const char* sign;
    };
    const Case cases[] = {
        {"blank: none", [](Sectors&) {}, " (none) "},
        {"mbr without signature: blank", [](Sectors& s) { s.mbrSignature(); }, "        "},
        {"mbr signature in disk order",
         [](Sectors& s) {
             // The bytes print in the order they have on disk; read as a little-endian number they
             // would be 78563412.
             s.mbrSignature().bytes(440, {0x12, 0x34, 0x56, 0x78});
         },
         "12345678"},
        {"foreign with signature",
         [](Sectors& s) {
             // Only byte 443 is set and there is no 55 AA, yet the signature is printed, with its
             // leading zeros.
             s.bytes(440, {0x00, 0x00, 0x00, 0xAB});
         },
         "000000AB"},
        {"volume shows its oem name",
         [](Sectors& s) {
             s.mbrSignature().bytes(0, {0xEB, 0x3C, 0x90}).text(3, "MSWIN4.1").text(54, "FAT12");
             // This signature would print as 01000000. The eight bytes at offset 3 take its place.
             s.bytes(440, {1});
         },
         "MSWIN4.1"},
        {"volume without signature: none (no MBR bit)",
         [](Sectors& s) {
             // A zero signature reads (none) here, but eight blanks for the plain MBR above.
             s.mbrSignature().bytes(0, {0xEB, 0x3C, 0x90}).text(54, "FAT12");
         },
         " (none) "},
        {"pc98 without mbr data: none", [](Sectors& s) { s.pc98Ipl(); }, " (none) "},
        {"combined with signature",
         [](Sectors& s) {
             // Four bytes at 440 are enough to replace (none), with no table entry and no 55 AA.
             s.pc98Ipl().bytes(440, {0xDE, 0xAD, 0xBE, 0xEF});
         },
         "DEADBEEF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetDriveTableState();
        InitDriveTable();
        Sectors s;
        c.build(s);
        disk(0x80, 100000, s);
        ASSERT_EQ(ScanDrives(), 1);
        EXPECT_EQ(signOf(line(0)), c.sign);
    }
}

TEST_F(ScanTest, DeviceLines) {
    Sectors mbr;
    mbr.mbrSignature();
    // 2^32 + 100 sectors need a ninth hex digit and get ItemMarked; the next disk has the largest
    // 32-bit count and stays unmarked. Sizes are cut, not rounded: 0xFFFFFFFF / 2048 gives 2097151
    // MB and 2047 GB.
    disk(0x80, (std::uint64_t{1} << 32) + 100, mbr);
    disk(0x81, 0xFFFFFFFFull, mbr);
    // One cylinder is 255 * 63 = 16065 sectors, so this disk has ten: 160650 sectors, 0x2738A, 78
    // MB.
    TestDisk& small = disk(0x82, 16065 * 10, mbr);
    small.heads = 255;
    small.sectorsPerTrack = 63;
    EXPECT_EQ(ScanDrives(), 3);
    EXPECT_EQ(line(0),
              " DiskDrive[80] 2097152 MB (2048 GB) 100000064  MBR           1024/ 16/63, 512 ");
    EXPECT_EQ(DriveTable.listFlags[0], ItemMarked);
    EXPECT_EQ(line(1),
              " DiskDrive[81] 2097151 MB (2047 GB)  FFFFFFFF  MBR           1024/ 16/63, 512 ");
    EXPECT_EQ(DriveTable.listFlags[1], 0);
    EXPECT_EQ(line(2),
              " DiskDrive[82]      78 MB (   0 GB)  0002738A  MBR             10/255/63, 512 ");
    EXPECT_EQ(line(0).size(), 78u);
}

TEST_F(ScanTest, OverlongValuesAreCutInsideTheBuffer) {
    Sectors mbr;
    mbr.mbrSignature().bytes(440, {1, 2, 3, 4});
    // This is nearly 2^53 MB, but the line shows the largest 32-bit number, and the GB figure
    // follows from that one: 4294967295 / 1024 = 4194303.
    disk(0x80, ~std::uint64_t{0}, mbr);
    EXPECT_EQ(ScanDrives(), 1);
    // Ten digits in a field of eight push the rest to the right until the text fills the buffer,
    // whose last byte is kept for the terminator.
    EXPECT_EQ(line(0).size(), kDriveLineSize - 1);
    EXPECT_EQ(line(0).substr(0, 36), " DiskDrive[80]4294967295 MB (4194303");
    EXPECT_EQ(DriveTable.listFlags[0], ItemMarked);
}

TEST_F(ScanTest, ErrorLines) {
    Sectors mbr;
    mbr.mbrSignature();
    disk(0x80, 1000, mbr);
    disk(0x82, 1000, mbr);
    // The parameter query still works and only the sector read fails, which gives a different text
    // from a drive that does not answer, such as 81h.
    p.failService(0x82, DiskService::ExtendedRead, 0x10);
    p.addDisk(0x83, 1000, 2048);  // read as two sectors, then refused for its size
    p.addDisk(0x84, 1000, 4096);
    p.addDisk(0x85, 1000, 256);
    p.failService(0x86, DiskService::GetParametersExt, 0x01);
    EXPECT_EQ(ScanDrives(), 1);
    EXPECT_EQ(line(1), " DiskDrive[81]   !!! Inaccessible !!!");
    EXPECT_EQ(line(2), " DiskDrive[82]   !!! MBR I/O error !!!");
    EXPECT_EQ(line(3), " DiskDrive[83]   !!! Inaccessible !!!");
    EXPECT_EQ(line(4), " DiskDrive[84]   !!! Inaccessible !!!");
    EXPECT_EQ(line(5), " DiskDrive[85]   !!! Inaccessible !!!");
    EXPECT_EQ(line(15), " DiskDrive[8F]   !!! Inaccessible !!!");
    // Whatever the reason for the refusal, the row ends up the same. Row 0 is left out because it
    // holds the one accepted drive.
    for (int row = 1; row < kDriveRows; ++row) {
        EXPECT_EQ(DriveTable.biosDrive[row], NoDrive) << row;
        EXPECT_EQ(DriveTable.diskKind[row], DiskKindNone) << row;
        EXPECT_EQ(DriveTable.listFlags[row], ItemDisabled) << row;
    }
}

TEST_F(ScanTest, GapBetweenDrives) {
    Sectors mbr;
    mbr.mbrSignature();
    disk(0x80, 1000, mbr);
    disk(0x82, 1000, mbr);
    // The count is the last accepted row plus one, not the number of drives, so code that walks
    // the rows meets the unusable row 1.
    EXPECT_EQ(ScanDrives(), 3);
    EXPECT_EQ(DriveTable.biosDrive[1], NoDrive);
    EXPECT_EQ(DriveTable.listFlags[1], ItemDisabled);
    EXPECT_EQ(line(1), " DiskDrive[81]   !!! Inaccessible !!!");
    EXPECT_EQ(DriveTable.biosDrive[2], 0x82);
}

TEST_F(ScanTest, CountFollowsTheHighestDrive) {
    EXPECT_EQ(ScanDrives(), 0);
    Sectors blank;
    disk(0x85, 1000, blank);
    // 0x85 - 0x80 + 1 = 6, with one drive present.
    EXPECT_EQ(ScanDrives(), 6);
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(DriveTable.listFlags[row], ItemDisabled);
}

TEST_F(ScanTest, RescanKeepsAnAcceptedDriveItCannotRead) {
    Sectors pc98;
    pc98.pc98Ipl();
    disk(0x80, 1000, pc98);
    ASSERT_EQ(ScanDrives(), 1);
    p.failService(0x80, DiskService::ExtendedRead, 0x10);
    // The drive and kind of the first scan stay, so the count does too; only the line is new. On a
    // first scan the same failure leaves NoDrive, as ErrorLines checks for drive 82h.
    EXPECT_EQ(ScanDrives(), 1);
    EXPECT_EQ(DriveTable.biosDrive[0], 0x80);
    EXPECT_EQ(DriveTable.diskKind[0], DiskKindPc98);
    EXPECT_EQ(line(0), " DiskDrive[80]   !!! MBR I/O error !!!");
}

TEST_F(ScanTest, RescanWritesRowsInPlace) {
    Sectors floppy;
    floppy.mbrSignature().bytes(0, {0xEB, 0x3C, 0x90}).text(54, "FAT12   ");
    disk(0x80, 2880, floppy);
    Sectors mbr;
    mbr.mbrSignature();
    // The three disks give the rows different flags before the second scan: ItemDisabled for the
    // floppy, ItemMarked for a count above 32 bits, and 0 for the last.
    disk(0x81, (std::uint64_t{1} << 32) + 100, mbr);
    disk(0x82, 100000, mbr);
    ASSERT_EQ(ScanDrives(), 3);
    ASSERT_EQ(DriveTable.listFlags[0], ItemDisabled);
    ASSERT_EQ(DriveTable.listFlags[1], ItemMarked);

    // Row 0 is now an ordinary MBR: its kind and line follow, its flag is never cleared.
    p.putSectors(0x80, 0, mbr.b);
    // Row 1 cannot be read and row 2 no longer answers: both keep drive, kind and flags.
    p.failService(0x81, DiskService::ExtendedRead, 0x10);
    // Failing the query instead of the read sends row 2 through the other error path than row 1.
    p.failService(0x82, DiskService::GetParametersExt, 0x01);
    EXPECT_EQ(ScanDrives(), 3);
    EXPECT_EQ(DriveTable.diskKind[0], DiskKindMbr);
    EXPECT_EQ(tagOf(line(0)), "MBR ");
    EXPECT_EQ(DriveTable.listFlags[0], ItemDisabled);
    EXPECT_EQ(DriveTable.biosDrive[1], 0x81);
    EXPECT_EQ(DriveTable.diskKind[1], DiskKindMbr);
    EXPECT_EQ(DriveTable.listFlags[1], ItemMarked);
    EXPECT_EQ(line(1), " DiskDrive[81]   !!! MBR I/O error !!!");
    EXPECT_EQ(DriveTable.biosDrive[2], 0x82);
    EXPECT_EQ(DriveTable.diskKind[2], DiskKindMbr);
    EXPECT_EQ(DriveTable.listFlags[2], 0);
    EXPECT_EQ(line(2), " DiskDrive[82]   !!! Inaccessible !!!");
}

// The records keep what the scan found, for the listings that are made from them: why a
// drive is left out (with the BIOS status), and what an accepted one holds.
TEST_F(ScanTest, RecordsWhatTheScanFound) {
    Sectors pc98;
    // Slot 1 is filled and slot 0 stays empty, so the checks at the end can tell a slot number
    // from a position in the list.
    pc98.pc98Ipl().bytes(440, {0x12, 0x34, 0x56, 0x78}).entry(1, 0, 0x07, 4000, 2000);
    // Two table entries (8 heads, 17 sectors), then the end of the table.
    pc98.bytes(512, {0xA0, 0xA1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 16, 7, 99, 0});
    // Entries are 32 bytes long, so the second starts at 544 and the zeros at 576 end the table.
    // The last head 7 and last sector 16 count from zero, which gives the 8 heads and 17 sectors
    // expected below.
    pc98.bytes(544, {0x20, 0x81, 0, 0, 0, 0, 100, 0, 0, 0, 100, 0, 16, 7, 199, 0});
    pc98.bytes(1024, {0xE9}).text(1024 + 0x53, "NEC").text(1024 + 0x8F, "2.60");
    disk(0x80, 100000, pc98);
    p.addDisk(0x81, 100000);
    p.failService(0x81, DiskService::GetParameters, 0x07);
    disk(0x82, 100000, Sectors{});
    p.failService(0x82, DiskService::ExtendedRead, 0x20);
    p.addDisk(0x83, 100000, 1024);
    ASSERT_EQ(ScanDrives(), 1);

    // This must be a reference: OpenPartitions fills the partitions of the same record later in
    // the test.
    const DriveRecord& r = DriveRecords[0];
    EXPECT_EQ(r.outcome, ScanOutcome::Accepted);
    EXPECT_EQ(r.diskClass.kind, DiskKindPc98Mbr);
    EXPECT_EQ(ShownDiskSignature(r), 0x12345678u);
    ASSERT_TRUE(r.pc98.has_value());
    EXPECT_EQ(r.pc98->length, 2);
    EXPECT_EQ(r.pc98->entries[1].endCyl, 199);
    ASSERT_TRUE(r.pc98->geometry.has_value());
    EXPECT_EQ(r.pc98->geometry->heads, 8);
    EXPECT_EQ(r.pc98->geometry->sectors, 17);
    ASSERT_TRUE(r.pc98->bootMenu.has_value());
    EXPECT_STREQ(r.pc98->bootMenu->text, "2.60");

    EXPECT_EQ(DriveRecords[1].outcome, ScanOutcome::NoGeometry);
    // A failed parameter query has the BIOS code 07h in the high byte, while the failed read below
    // keeps 20h as a plain value.
    EXPECT_EQ(DriveRecords[1].status, 0x07FF);
    EXPECT_EQ(DriveRecords[2].outcome, ScanOutcome::ReadFailed);
    EXPECT_EQ(DriveRecords[2].status, 0x20);
    EXPECT_EQ(DriveRecords[3].outcome, ScanOutcome::SectorSize);
    EXPECT_EQ(DriveRecords[3].geometry.bytesPerSector(), 1024);
    EXPECT_EQ(DriveRecords[4].outcome, ScanOutcome::NoGeometry);

    // The MBR slots, once the listing has opened the drive.
    ASSERT_EQ(OpenPartitions(0x80), 0);
    ASSERT_EQ(r.partitions.count, 1);
    EXPECT_EQ(r.partitions.slots[0].slot, 1);
    EXPECT_EQ(r.partitions.slots[0].entry.startLba, 4000u);
}

TEST_F(ScanTest, FindPattern4) {
    const std::uint8_t area[] = {'a', 'b', 'c', 'd', 'e', 'f'};
    EXPECT_EQ(FindPattern4(area, "abcd", 6), 0);
    // The result is 0 for found and -1 for not found, never an offset: "bcde" starts at 1 and
    // still gives 0.
    EXPECT_EQ(FindPattern4(area, "cdef", 6), 0);  // ends on the last byte: examined too
    EXPECT_EQ(FindPattern4(area, "cdef", 5), -1);
    EXPECT_EQ(FindPattern4(area, "bcde", 5), 0);
    // Fewer than four bytes leave no place to start; length - 4 must not wrap to a huge count.
    EXPECT_EQ(FindPattern4(area, "abcd", 3), -1);
    EXPECT_EQ(FindPattern4(area, "abcd", 0), -1);
    EXPECT_EQ(FindPattern4(area, "xbcd", 6), -1);
    // First bytes that start no match before the one that does, and one that runs past the end.
    const std::uint8_t repeats[] = {'N', 'N', 'E', 'N', 'E', 'C', ' ', 'N', 'E', 'C'};
    // The match starts at 3, after the failed starts at 0 and 1.
    EXPECT_EQ(FindPattern4(repeats, "NEC ", 10), 0);
    // From offset 4 the last N has only three bytes left, so the blank of the pattern would lie
    // outside the area.
    EXPECT_EQ(FindPattern4(repeats + 4, "NEC ", 6), -1);
}

}  // namespace
}  // namespace torvask
