// The conversion run: the combined sector 0 it writes, each way out before the write, and
// the numbers typed on standard input.
#include <string>
#include <vector>

#include "formats/records.h"
#include "run_fixture.h"

namespace torvask {
namespace {

using keys::ascii;
const std::uint16_t Y = ascii('y');
const std::uint16_t N = ascii('n');

class ConvertRunTest : public RunsTest {};

TEST_F(ConvertRunTest, WritesTheCombinedSectorZeroAfterThreeYes) {
    startUp(0, twoPartitionPc98());
    keys({keys::Enter, Y, Y, Y});
    p.pushInputLine("8");
    p.pushInputLine("17");

    EXPECT_EQ(convert(), returned(0));

    std::vector<std::uint8_t> expected(before_.begin(), before_.begin() + 512);
    expected[0x00C] = 0xCB;
    // Slot 0: cylinders 1..100 of 8 x 17, placed on the drive's 16 x 63.
    const std::vector<std::uint8_t> slot0 = {0x00, 0x02, 0x0B, 0x00, 0x01, 0x0A, 0x02, 0x0D,
                                             0x88, 0x00, 0x00, 0x00, 0x20, 0x35, 0x00, 0x00};
    // Slot 1: kind 11h gives 0Eh, which ends inside CHS reach and so becomes 06h.
    const std::vector<std::uint8_t> slot1 = {0x00, 0x0A, 0x03, 0x0D, 0x06, 0x01, 0x39, 0x1B,
                                             0xA8, 0x35, 0x00, 0x00, 0x20, 0x35, 0x00, 0x00};
    std::copy(slot0.begin(), slot0.end(), expected.begin() + 0x1BE);
    std::copy(slot1.begin(), slot1.end(), expected.begin() + 0x1CE);
    expected[0x1FE] = 0x55;
    expected[0x1FF] = 0xAA;
    EXPECT_EQ(sector(0), expected);
    EXPECT_EQ(p.sectorBytes(kDrive, 1, 15),
              std::vector<std::uint8_t>(before_.begin() + 512, before_.end()));

    EXPECT_TRUE(logged(kConvertBanner));
    EXPECT_TRUE(logged(" Target Drive[80]"));
    EXPECT_TRUE(logged("Partition  #  98ID FSID (98cyl)     StartLBA     Size    OS name"));
    EXPECT_TRUE(logged("Detected 2 PC-98 partition(s)."));
    // The proposal and both prompts go to standard error as they stand, the line feed as a C
    // text stream writes it.
    EXPECT_NE(p.err.find("Auto recgonization of PC98 BIOS head:Sector = [8]:[17]\r\n"
                         "Please enter BIOS head number   ==>"
                         "Please enter BIOS sector number ==>"),
              std::string::npos);
    // The rescan sees the drive in its new format.
    EXPECT_EQ(KindOfDrive(kDrive), DiskKindPc98Mbr);
}

TEST_F(ConvertRunTest, ShowsTheTypedNumbersInTheGeometryQuestion) {
    startUp(0, twoPartitionPc98());
    keys({keys::Enter, Y});
    p.pushInputLine("  16x");
    p.pushInputLine("-1");
    EXPECT_TRUE(boxWhenWaiting([] { return ConvertRun(DriveTable.count); }, 15,
                               " PC98 BIOS head:Sector = 16:-1 "));
}

TEST_F(ConvertRunTest, AnUnknownGeometryIsSaidAndBothNumbersAreStillAsked) {
    // Entry 0 with end head 0 gives nothing away.
    startUp(0, pc98Image({{0xA0, 0x81, 1, 100, 16, 0, "DOS"}}));
    keys({keys::Enter, Y, N});
    p.pushInputLine("8");
    p.pushInputLine("17");
    EXPECT_EQ(convert(), exited(254));
    EXPECT_NE(p.err.find("PC-98 BIOS head/Sector cannot be recognized.\r\n"
                         "Please enter BIOS head number   ==>"
                         "Please enter BIOS sector number ==>"),
              std::string::npos);
    EXPECT_TRUE(unchanged());
}

TEST_F(ConvertRunTest, AConvertedDiskIsConvertedAgainKeepingTheSlotsNotRefilled) {
    Image im = combinedImage();
    im.put(0x1EE, {0x11, 0x22, 0x33});  // old bytes in slot 3
    startUp(0, im);
    keys({keys::Enter, Y, Y, Y});
    p.pushInputLine("8");
    p.pushInputLine("17");
    EXPECT_EQ(convert(), returned(0));
    const std::vector<std::uint8_t> s0 = sector(0);
    EXPECT_EQ(std::vector<std::uint8_t>(s0.begin() + 0x1CE, s0.end()),
              std::vector<std::uint8_t>(before_.begin() + 0x1CE, before_.begin() + 512));
    EXPECT_EQ(s0[0x1C2], 0x01);
}

// Every way out of the run before a successful write, with what the disk looks like after.
TEST_F(ConvertRunTest, EachWayOutShowsItsReasonAndLeavesTheDiskAsItWas) {
    const std::vector<FailureCase> cases = {
        {"Esc in the device list",
         twoPartitionPc98,
         {keys::Esc},
         {},
         returned(-2),
         0,
         nullptr,
         nullptr},
        {"not a PC-98 disk",
         [] {
             return mbrImage({{0x07, 2048, 4096}});
         },
         {keys::Enter, Y},
         {},
         returned(-1),
         15,
         " This disk drive is NOT NEC98 formatted.",
         nullptr},
        {"no to the heading",
         twoPartitionPc98,
         {keys::Enter, N},
         {},
         returned(-2),
         0,
         nullptr,
         nullptr},
        {"Esc to the heading",
         twoPartitionPc98,
         {keys::Enter, keys::Esc},
         {},
         returned(-2),
         0,
         nullptr,
         nullptr},
        {"sectors 1 to 4 unreadable",
         twoPartitionPc98,
         {keys::Enter, Y, Y},
         std::make_tuple(DiskService::ExtendedRead, std::uint8_t{0x10}, std::uint64_t{1}),
         returned(0x10),
         10,
         " Disk read error (MBR).[80]",
         nullptr},
        {"sector 0 unreadable",
         twoPartitionPc98,
         {keys::Enter, Y, Y},
         std::make_tuple(DiskService::ExtendedRead, std::uint8_t{0xBB}, std::uint64_t{0}),
         returned(0xBB),
         10,
         " Disk read error (MBR).[80]",
         nullptr},
        {"no to the geometry",
         twoPartitionPc98,
         {keys::Enter, Y, N},
         {},
         exited(254),
         0,
         nullptr,
         nullptr},
        {"no active partition",
         [] {
             return pc98Image({{0xA0, 0x11, 1, 100, 16, 7, "SLEEPING"}});
         },
         {keys::Enter, Y, Y},
         {},
         returned(-1),
         0,
         nullptr,
         "PC-98 partitions are not found."},
        {"no to the write",
         twoPartitionPc98,
         {keys::Enter, Y, Y, N},
         {},
         returned(-2),
         0,
         nullptr,
         "Detected 2 PC-98 partition(s)."},
        {"the write fails",
         twoPartitionPc98,
         {keys::Enter, Y, Y, Y},
         std::make_tuple(DiskService::ExtendedWrite, kBiosWriteProtected, std::uint64_t{0}),
         exited(253),
         0,
         nullptr,
         nullptr},
    };
    checkFailureCases(0, cases, [] { return ConvertRun(DriveTable.count); });
}

// Numbers that give no partition, or a partition that does not lie wholly on the disk, are
// refused after the listing: the reason logged, no write question, nothing written. A partition
// that ends on the disk's last sector is written.
TEST_F(ConvertRunTest, NumbersThatGiveNoPartitionOrOnePastTheDiskAreRefused) {
    // Cylinders 1 to 16383 of 8 x 16 end on sector 2,097,151, the last of the 1 GiB disk.
    const auto toTheEnd = [] { return pc98Image({{0xA0, 0xA1, 1, 16383, 15, 7, "END"}}); };
    struct Case {
        const char* what;
        std::function<Image()> image;
        std::optional<std::string> heads, sectors;  // none: the end of input
        std::uint64_t diskSectors;
        Outcome outcome;
        const char* logText;
    };
    const Case cases[] = {
        {"0 heads", toTheEnd, "0", "16", kDiskSectors, returned(-1),
         "Heads and sectors must be 1 or more (0:16); nothing written."},
        {"an empty line", toTheEnd, "", "16", kDiskSectors, returned(-1),
         "Heads and sectors must be 1 or more (0:16); nothing written."},
        {"the end of input", toTheEnd, "8", std::nullopt, kDiskSectors, returned(-1),
         "Heads and sectors must be 1 or more (8:0); nothing written."},
        {"a negative number", toTheEnd, "-8", "16", kDiskSectors, returned(-1),
         "Heads and sectors must be 1 or more (-8:16); nothing written."},
        {"40000, which reads as -25536", toTheEnd, "8", "40000", kDiskSectors, returned(-1),
         "Heads and sectors must be 1 or more (8:-25536); nothing written."},
        {"ending on the last sector", toTheEnd, "8", "16", kDiskSectors, returned(0), nullptr},
        {"ending one sector past it", toTheEnd, "8", "16", kDiskSectors - 1, returned(-1),
         "Partition[0] does not fit on this disk of 2097151 sectors; nothing written."},
        {"300 heads", twoPartitionPc98, "300", "63", kDiskSectors, returned(-1),
         "Partition[1] does not fit on this disk of 2097152 sectors; nothing written."},
        // 16385 x 16384 sectors a cylinder: the slot's 32-bit fields wrap to LBA 262,144 and
        // as many sectors, on the disk; the partition itself starts past 2^32.
        {"a start that wraps onto the disk",
         [] {
             return pc98Image({{0xA0, 0xA1, 16, 31, 15, 7, "WRAP"}});
         },
         "16385", "16384", kDiskSectors, returned(-1),
         "Partition[0] does not fit on this disk of 2097152 sectors; nothing written."},
        {"no sectors",
         [] {
             return pc98Image({{0xA0, 0xA1, 5, 4, 15, 7, "NONE"}});
         },
         "8", "16", kDiskSectors, returned(-1),
         "Partition[0] has no sectors with these numbers; nothing written."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshProcess();
        startUp(0, c.image(), c.diskSectors);
        if (c.heads) p.pushInputLine(*c.heads);
        if (c.sectors) p.pushInputLine(*c.sectors);
        // The write question takes the fourth key; a refusal never asks it.
        keys(c.outcome == returned(0) ? std::vector<std::uint16_t>{keys::Enter, Y, Y, Y}
                                      : std::vector<std::uint16_t>{keys::Enter, Y, Y});
        EXPECT_EQ(convert(), c.outcome);
        if (c.logText) {
            EXPECT_TRUE(logged(c.logText)) << p.err;
            EXPECT_FALSE(logged("Detected 1 PC-98 partition(s).") ||
                         logged("Detected 2 PC-98 partition(s)."));
            EXPECT_TRUE(unchanged());
        } else {
            EXPECT_EQ(readMbrEntry(sector(0), 0).startLba, 128u);
            EXPECT_EQ(readMbrEntry(sector(0), 0).blocks, 16383u * 128);
        }
    }
}

TEST_F(ConvertRunTest, TheWriteQuestionComesInTheGreyBoxBelowTheLog) {
    startUp(0, twoPartitionPc98());
    keys({keys::Enter, Y, Y});
    p.pushInputLine("8");
    p.pushInputLine("17");
    try {
        ConvertRun(DriveTable.count);
        FAIL() << "the run did not wait";
    } catch (const KeysExhausted&) {
    }
    // The device list of one drive leaves the cursor on row 8, so the box is two rows lower.
    const std::string text = "Wish to WRITE to Disk ?";
    const int col = (80 - static_cast<int>(text.size())) / 2;
    EXPECT_EQ(p.textAt(col, 10, static_cast<int>(text.size())), text);
    EXPECT_EQ(p.screen.attrAt(col, 10), 0x71);
}

// More drives push the cursor down: from row 19 on, the write question moves up to row 5.
TEST_F(ConvertRunTest, FromRowNineteenTheWriteQuestionMovesToRowFive) {
    const struct {
        int drives;
        int textRow;
    } cases[] = {{11, 20}, {12, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.drives);
        freshProcess();
        // Blank disks behind the PC-98 disk; the list leaves the cursor on row 2 + drives + 4.
        for (int d = 1; d < c.drives; ++d)
            p.addDisk(static_cast<std::uint8_t>(kDrive + d), 2048);
        startUp(0, twoPartitionPc98());
        keys({keys::Enter, Y, Y});
        p.pushInputLine("8");
        p.pushInputLine("17");
        EXPECT_TRUE(boxWhenWaiting([] { return ConvertRun(DriveTable.count); }, c.textRow,
                                   "Wish to WRITE to Disk ?"));
        EXPECT_TRUE(unchanged());
    }
}

TEST_F(ConvertRunTest, JapaneseConsoleGetsJapanesePrompts) {
    p.setJapanese(true);
    startUp(0, twoPartitionPc98());
    keys({keys::Enter, Y, N});
    p.pushInputLine("8");
    p.pushInputLine("17");
    EXPECT_EQ(convert(), exited(254));
    const char* prompt = JapaneseTextOf(MsgEnterHeads);
    ASSERT_NE(prompt, nullptr);
    EXPECT_NE(p.err.find(prompt), std::string::npos);
    EXPECT_TRUE(logged(kConvertBanner));
}

// The number reading of the geometry prompts.
TEST_F(ConvertRunTest, TypedNumbers) {
    const struct {
        std::optional<std::string> line;  // none: the end of input
        std::int32_t value;
    } cases[] = {
        {"8", 8},     {"  16x", 16},      {"-1", -1},  {"", 0},    {std::nullopt, 0},
        {"65544", 8}, {"40000", -25536},  {"\t+7", 7}, {"x12", 0}, {"- 5", 0},
        {"65536", 0}, {"-32768", -32768}, {"abc", 0},  {"0x8", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.value_or("<end of input>"));
        if (c.line) p.pushInputLine(*c.line);
        EXPECT_EQ(ReadTypedNumber(), c.value);
    }
}

TEST_F(ConvertRunTest, ALongTypedLineIsCutInsideTheLineBuffer) {
    p.pushInputLine("12" + std::string(400, '7'));
    ReadTypedNumber();
    EXPECT_EQ(std::strlen(LineBuffer), 263u);
}

}  // namespace
}  // namespace torvask
