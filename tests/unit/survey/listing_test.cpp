// The partition listing in every style, the file-system probe of type-07h partitions, the
// kind lines, and the status report built on them.
#include "survey/listing.h"

#include <gtest/gtest.h>

#include "frame/catalogue/messages.h"
#include "frame/command/command_line.h"
#include "survey/dev_scan.h"
#include "survey/status_report.h"
#include "survey_fixture.h"

namespace torvask {
namespace {

// Checks the text made from a drive's partition table, down to the padding. The build helper opens
// drive 80h and returns the four rows that BuildPartitionLines leaves in PartitionLines; the
// global ListStyle, set before that, chooses between start and end, blocks, and cylinders. The
// tests of ListDrive and StatusReport begin one step earlier: they scan first and store the result
// in DriveTable.count. Capacities in the expected lines are sectors divided by 2048, cut to whole
// MB.
class ListingTest : public SurveyTest {
  protected:
    // Opens drive 80h holding `s` and builds its lines in `style`.
    std::vector<std::string> build(const Sectors& s, std::uint8_t style,
                                   std::uint64_t sectors = 1000000) {
        // A test that needs its own geometry, boot sector or failing read puts the disk in first.
        // That disk is kept, and s and sectors then have no effect.
        if (p.disk(0x80) == nullptr) disk(0x80, sectors, s);
        ListStyle = style;
        EXPECT_EQ(OpenDrive(0x80), 0);
        BuildPartitionLines();
        std::vector<std::string> lines;
        for (const auto& line : PartitionLines)
            lines.emplace_back(line);
        return lines;
    }
    void bootSector(std::uint32_t lba, const Sectors& s) { p.putSectors(0x80, lba, s.b); }
};

// Neither style bit is set, which selects the start and end columns.
constexpr std::uint8_t kStartEnd = 0;

TEST_F(ListingTest, HeaderByStyle) {
    struct Case {
        std::uint8_t style;
        const char* header;
    };
    // With both bits set the cylinder style wins, so the last two headers are equal.
    const Case cases[] = {
        {kStartEnd, "DiskPartition   Capacity     Start ~ End       Boot  ID  FileSystem"},
        {StyleBlocks, "DiskPartition   Capacity   Location   Blocks   Boot  ID  FileSystem"},
        {StyleCylinders, "DiskPartition   Capacity  Boundary   Cylinder  Boot  ID  FileSystem"},
        {StyleCylinders | StyleBlocks,
         "DiskPartition   Capacity  Boundary   Cylinder  Boot  ID  FileSystem"},
    };
    for (const Case& c : cases) {
        // Drops the header of the previous case, since the output is compared as a whole.
        p.out.clear();
        ListStyle = c.style;
        PrintPartitionHeader();
        EXPECT_EQ(outLines(), std::vector<std::string>{c.header});
    }
}

TEST_F(ListingTest, NoPartitions) {
    Sectors s;
    s.mbrSignature();
    const auto lines = build(s, kStartEnd);
    // The message takes the first row, and the other three must be empty rather than hold old
    // text.
    EXPECT_EQ(lines, (std::vector<std::string>{"    No partitions ", "", "", ""}));
}

TEST_F(ListingTest, StartEndStyleWithAndWithoutCarry) {
    Sectors s;
    // The first entry ends at 3F + 3FC1 = 4000, printed as 4000-1. The second ends at FFFFF000 +
    // 2000 - 1 = 100000FFF, beyond 32 bits, so the carry prints as a 1 in front of the padded low
    // part FFF. Slots 1 and 3 move up to rows 0 and 1 but keep their numbers.
    s.mbrSignature().entry(1, 0x80, 0x06, 0x3F, 0x3FC1).entry(3, 0x00, 0x83, 0xFFFFF000, 0x2000);
    const auto lines = build(s, kStartEnd);
    EXPECT_EQ(lines[0],
              "  Partition[1]:      7 MB,       3F~    4000-1 [A]  [06]=FAT16(33MB-4095MB)  ");
    EXPECT_EQ(lines[1],
              "  Partition[3]:      4 MB, FFFFF000~1     FFF  [ ]  [83]=Linux EXT2,3,4      ");
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], "");
}

TEST_F(ListingTest, BlocksStyleAndBootMarks) {
    Sectors s;
    s.mbrSignature()
        .entry(0, 0x80, 0x0F, 0x800, 0x12345)
        .entry(1, 0x00, 0x05, 0x20000, 0x1000)
        .entry(2, 0x00, 0x00, 0x30000, 0x10)
        .entry(3, 0x00, 0x0C, 0, 0xABCDEF12);
    // Status 80h shows [A], also on the extended type 0F; the extended type 05 without it shows
    // [X]. The last size, ABCDEF12 = 2882400018 sectors, gives 1407421 MB and fills the
    // seven-character field.
    const auto lines = build(s, StyleBlocks);
    EXPECT_EQ(lines[0],
              "  Partition[0]:     36 MB,      800,    12345  [A]  [0F]=ExtDOS(Int13ex)     ");
    EXPECT_EQ(lines[1],
              "  Partition[1]:      2 MB,    20000,     1000  [X]  [05]=ExtDOS(MSDOS 3.3)   ");
    // A type of 0 with a first LBA is listed; so is a type with a first LBA of 0.
    EXPECT_EQ(lines[2],
              "  Partition[2]:      0 MB,    30000,       10  [ ]  [00]=Not used        ");
    EXPECT_EQ(lines[3],
              "  Partition[3]:1407421 MB,        0, ABCDEF12  [ ]  [0C]=FAT32(Int13ex)      ");
}

TEST_F(ListingTest, CylinderStyleFromTheChsFields) {
    Sectors s;
    // The last argument holds cylinder 5 in its high byte and sector 3 in its low byte. The sector
    // is shown counted from zero, hence S=2.
    s.mbrSignature()
        .entry(0, 0x80, 0x06, 0x3F, 0x3FC1, 1, 0x0503)
        .entry(1, 0x00, 0x06, 0x5000, 0x3FC1, 254, 0x0500);
    const auto lines = build(s, StyleCylinders);
    EXPECT_EQ(lines[0],
              "  Partition[0]:      7 MB, (C=5 ,H=1 ,S=2)     [A]  [06]=FAT16(33MB-4095MB)  ");
    // A sector field of 0 shows the zero-based index 255.
    EXPECT_EQ(lines[1],
              "  Partition[1]:      7 MB, (C=5 ,H=254 ,S=255) [ ]  [06]=FAT16(33MB-4095MB)  ");
}

TEST_F(ListingTest, CylinderStyleFromTheLbaWithBiosGeometry) {
    Sectors s;
    // With FE FF FF as the start CHS the cylinders come from the LBA, at 255 * 63 = 16065 sectors
    // each. Entry 0 starts at 63, inside cylinder 0 (NG), and ends at 63 + 16002 = 16065, on a
    // boundary (OK). Entry 1 runs from 16065 to 64260, cylinders 1 to 4, with both ends on a
    // boundary.
    s.mbrSignature()
        .entry(0, 0x00, 0x0C, 63, 16002, 0xFE, 0xFFFF)
        .entry(1, 0x00, 0x0C, 16065, 16065 * 3, 0xFE, 0xFFFF);
    // Added before build runs, so that the geometry set here is the one in use.
    TestDisk& d = disk(0x80, 16065 * 100, s);
    d.heads = 255;
    d.sectorsPerTrack = 63;
    const auto lines = build(s, StyleCylinders);
    EXPECT_EQ(lines[0],
              "  Partition[0]:      7 MB, NG-OK      0~     1 [ ]  [0C]=FAT32(Int13ex)      ");
    EXPECT_EQ(lines[1],
              "  Partition[1]:     23 MB, OK-OK      1~     4 [ ]  [0C]=FAT32(Int13ex)      ");
}

TEST_F(ListingTest, CylinderStyleWithoutACylinderSize) {
    Sectors s;
    s.mbrSignature().entry(0, 0x00, 0x0C, 63, 16002, 0xFE, 0xFFFF);
    TestDisk& d = disk(0x80, 100000, s);
    // The cylinder size becomes 0 and cannot be divided by, so the boundary column shows dashes
    // and both cylinders show 0.
    d.rawParameters = DriveParametersAnswer{0, 0x10, 0x00, 0x0F};  // 0 sectors per track
    const auto lines = build(s, StyleCylinders);
    EXPECT_EQ(lines[0],
              "  Partition[0]:      7 MB, -----      0~     0 [ ]  [0C]=FAT32(Int13ex)      ");
}

TEST_F(ListingTest, FileSystemProbeOfType07) {
    struct Case {
        const char* name;
        std::function<void(Sectors&)> boot;
        const char* fsName;
    };
    // Byte 109 is a shift on 512-byte sectors: 9 gives 512 << 9 = 256 KB, 1 gives 1 KB and 16
    // gives 32768 KB. Shift 0 means 512 bytes and is cut to 0 KB; 17 is out of range and shows 0
    // too. The texts count only at their exact offsets, and without a match the name stays NTFS.
    const Case cases[] = {
        {"exfat, 256 KB clusters", [](Sectors& b) { b.text(3, "EXFAT   ").bytes(109, {9}); },
         "exFAT (NTFS)  256KB "},
        {"exfat, 512-byte clusters", [](Sectors& b) { b.text(3, "EXFAT   ").bytes(109, {1}); },
         "exFAT (NTFS)    1KB "},
        {"exfat, largest shift", [](Sectors& b) { b.text(3, "EXFAT").bytes(109, {16}); },
         "exFAT (NTFS)32768KB "},
        {"exfat, shift 0", [](Sectors& b) { b.text(3, "EXFAT").bytes(109, {0}); },
         "exFAT (NTFS)    0KB "},
        {"exfat, shift 17", [](Sectors& b) { b.text(3, "EXFAT").bytes(109, {17}); },
         "exFAT (NTFS)    0KB "},
        {"fat32", [](Sectors& b) { b.text(82, "FAT32   "); }, "FAT32 (NTFS)        "},
        {"fat16", [](Sectors& b) { b.text(54, "FAT16   "); }, "FAT16 (NTFS)        "},
        {"fat12", [](Sectors& b) { b.text(54, "FAT12   "); }, "FAT12 (NTFS)        "},
        {"ntfs", [](Sectors& b) { b.text(3, "NTFS    "); }, "NTFS (Microsoft)    "},
        {"fat32 text one byte off", [](Sectors& b) { b.text(83, "FAT32   "); },
         "NTFS (Microsoft)    "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p.removeDisk(0x80);
        Sectors s;
        s.mbrSignature().entry(0, 0x80, 0x07, 2048, 4096);
        // The disk goes in before its boot sector; build then finds it present and only opens it.
        disk(0x80, 100000, s);
        Sectors boot;
        c.boot(boot);
        bootSector(2048, boot);
        const auto lines = build(s, kStartEnd);
        // Start 800 and end 800 + 1000 = 1800 (hex) are the same for each case; only the
        // 20-character name differs.
        EXPECT_EQ(
            lines[0],
            std::string("  Partition[0]:      2 MB,      800~    1800-1 [A]  [07]=") + c.fsName);
    }
}

TEST_F(ListingTest, ProbeOfAnUnreadableBootSectorKeepsTheTableName) {
    Sectors s;
    s.mbrSignature().entry(0, 0x00, 0x07, 2048, 4096);
    disk(0x80, 100000, s);
    // What the transfer buffer last held must not reach the name.
    Sectors stale;
    stale.text(3, "EXFAT").bytes(109, {9});
    std::memcpy(TransferBuffer.data, stale.b.data(), 512);
    // The failure is limited to LBA 2048, so the table in LBA 0 can still be read and OpenDrive
    // succeeds.
    p.failService(0x80, DiskService::ExtendedRead, 0x10, 2048);
    const auto lines = build(s, kStartEnd);
    EXPECT_EQ(lines[0],
              "  Partition[0]:      2 MB,      800~    1800-1 [ ]  [07]=NTFS (Microsoft)    ");
}

TEST_F(ListingTest, OnlyType07IsProbed) {
    Sectors s;
    s.mbrSignature().entry(0, 0x00, 0x17, 2048, 4096);
    disk(0x80, 100000, s);
    Sectors boot;
    // Under type 07 this sector would be named exFAT; under type 17 the name from the table must
    // stay.
    boot.text(3, "EXFAT").bytes(109, {9});
    bootSector(2048, boot);
    const auto lines = build(s, kStartEnd);
    EXPECT_EQ(lines[0],
              "  Partition[0]:      2 MB,      800~    1800-1 [ ]  [17]=OS/2 HPFS           ");
}

TEST_F(ListingTest, ListDrivePrintsPartitionLinesOfMbrKinds) {
    Sectors s;
    s.mbrSignature().entry(2, 0x80, 0x06, 0x3F, 0x3FC1);
    disk(0x80, 100000, s);
    DriveTable.count = static_cast<std::int16_t>(ScanDrives());
    ListStyle = kStartEnd;
    // The result is the number of partitions listed, and the empty rows are not printed.
    EXPECT_EQ(ListDrive(0x80), 1);
    EXPECT_EQ(outLines(), std::vector<std::string>{"  Partition[2]:      7 MB,       3F~    "
                                                   "4000-1 [A]  [06]=FAT16(33MB-4095MB)  "});
}

TEST_F(ListingTest, ListDrivePrintsTheKindLine) {
    struct Case {
        const char* name;
        std::function<void(Sectors&)> build;
        std::uint64_t sectors;
        const char* line;
    };
    // The floppy and the foreign disk share one text, although their kinds differ.
    const Case cases[] = {
        {"blank", [](Sectors&) {}, 100000, "    Unformatted"},
        {"volume",
         [](Sectors& s) {
             s.mbrSignature().bytes(0, {0xEB, 0x3C, 0x90}).text(54, "FAT16");
         },
         100000, "    Super FD format "},
        {"floppy",
         [](Sectors& s) {
             s.mbrSignature().bytes(0, {0xEB, 0x3C, 0x90}).text(54, "FAT12");
         },
         2880, "    Other computer system"},
        {"gpt",
         [](Sectors& s) {
             s.mbrSignature()
                 .text(512, "EFI PART")
                 .bytes(446, {0x00, 0x00, 0x02, 0x00, 0xEE, 0xFF, 0xFF, 0xFF, 0x01, 0, 0, 0, 0xFF,
                              0xFF, 0xFF, 0xFF});
         },
         100000, "    GPT format "},
        {"mac", [](Sectors& s) { s.text(528, "Apple"); }, 100000, "    MAC format "},
        {"pc98", [](Sectors& s) { s.pc98Ipl(); }, 100000, "    NEC PC-98 system "},
        {"foreign",
         [](Sectors& s) {
             s.bytes(510, {1, 2});
         },
         100000, "    Other computer system"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Kind and flags of the previous case would otherwise still be in row 0 when the next disk
        // is scanned.
        resetDriveTableState();
        InitDriveTable();
        p.out.clear();
        p.removeDisk(0x80);
        Sectors s;
        c.build(s);
        disk(0x80, c.sectors, s);
        DriveTable.count = static_cast<std::int16_t>(ScanDrives());
        EXPECT_EQ(ListDrive(0x80), 0);
        EXPECT_EQ(outLines(), std::vector<std::string>{c.line});
    }
}

TEST_F(ListingTest, ListDriveOfAnUnreadableDrive) {
    Sectors mbr;
    mbr.mbrSignature().entry(0, 0x80, 0x06, 0x3F, 0x3FC1);
    disk(0x80, 100000, mbr);
    Sectors pc98;
    pc98.pc98Ipl();
    disk(0x81, 100000, pc98);
    DriveTable.count = static_cast<std::int16_t>(ScanDrives());
    // The reads fail only after the scan, so the kinds are already in the drive table and
    // ListDrive can still choose by them.
    p.failService(0x80, DiskService::ExtendedRead, 0x10);
    p.failService(0x81, DiskService::ExtendedRead, 0x10);
    // Each failed listing takes one key; the keysLeft check at the end shows that both were used.
    p.pushKey(keys::Enter);
    p.pushKey(keys::Enter);
    // An MBR kind prints nothing; another kind still gets its kind line.
    EXPECT_EQ(ListDrive(0x80), 0);
    EXPECT_EQ(ListDrive(0x81), 0);
    EXPECT_EQ(outLines(), std::vector<std::string>{"    NEC PC-98 system "});
    EXPECT_EQ(p.keysLeft(), 0u);
}

TEST_F(ListingTest, JapaneseUnformattedLine) {
    p.setJapanese(true);
    disk(0x80, 100000, Sectors{});
    DriveTable.count = static_cast<std::int16_t>(ScanDrives());
    ListDrive(0x80);
    // "    " and the Shift-JIS bytes of the Japanese text.
    const std::string expected = "    \x96\xA2\x83\x74\x83\x48\x81\x5B\x83\x7D\x83\x62\x83\x67";
    EXPECT_EQ(outLines(), std::vector<std::string>{expected});
}

TEST_F(ListingTest, StatusReportOrder) {
    Sectors mbr;
    mbr.mbrSignature().entry(0, 0x80, 0x06, 0x3F, 0x3FC1).entry(1, 0, 0x83, 0x4000, 0x8000);
    disk(0x80, 100000, mbr);
    Sectors pc98;
    pc98.pc98Ipl();
    disk(0x82, 100000, pc98);
    DriveTable.count = static_cast<std::int16_t>(ScanDrives());
    // The missing drive 81h counts as a row here but gets no line in the report.
    ASSERT_EQ(DriveTable.count, 3);
    ListStyle = StyleBlocks;
    EXPECT_EQ(StatusReport(), 0);
    // The device lines lack the leading blank they have in the drive table. For 100000 sectors
    // they show 0x186A0, 48 MB and 100000 / (16 * 63) = 99 cylinders.
    const std::vector<std::string> expected = {
        "DiskPartition   Capacity   Location   Blocks   Boot  ID  FileSystem",
        "DiskDrive[80]      48 MB (   0 GB)  000186A0  MBR             99/ 16/63, 512 ",
        "  Partition[0]:      7 MB,       3F,     3FC1  [A]  [06]=FAT16(33MB-4095MB)  ",
        "  Partition[1]:     16 MB,     4000,     8000  [ ]  [83]=Linux EXT2,3,4      ",
        "DiskDrive[82]      48 MB (   0 GB)  000186A0  NEC   (none)    99/ 16/63, 512 ",
        "    NEC PC-98 system ",
    };
    EXPECT_EQ(outLines(), expected);
}

}  // namespace
}  // namespace torvask
