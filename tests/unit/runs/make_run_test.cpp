// The make run: sectors 0 to 15 that it writes, its geometry list, the order of its writes and
// each way out before them.
#include <string>
#include <vector>

#include "formats/ipl_image.h"
#include "formats/records.h"
#include "run_fixture.h"

namespace torvask {
namespace {

using keys::ascii;
const std::uint16_t Y = ascii('y');
const std::uint16_t N = ascii('n');

class MakeRunTest : public RunsTest {
  protected:
    void startMake(const Image& im) { startUp(RunMake, im); }
};

// One partition at LBA 2048 of 1,048,576 sectors, as an installer lays it out.
Image exampleMbr() {
    return mbrImage({{0x07, 2048, 1048576}});
}

// Expected sector 0 after a make: the IPL image over zeros, one byte set at 0FCh, and the boot
// signature. Nothing comes from the old MBR, so its boot code and partition entries must be gone.
std::vector<std::uint8_t> madeSector0() {
    std::vector<std::uint8_t> s(512, 0);
    std::copy(Pc98IplImage.begin(), Pc98IplImage.end(), s.begin());
    s[0x0FC] = 0x0D;
    s[0x1FE] = 0x55;
    s[0x1FF] = 0xAA;
    return s;
}

// Sectors 2 to 15 as the run writes them: the stub that returns at once.
std::vector<std::uint8_t> bootMenuStub() {
    std::vector<std::uint8_t> s(14 * 512, 0);
    // E9h is a near jump whose distance, 02D1h, counts from the next instruction at 003h: 003h +
    // 2D1h = 2D4h, where CBh, a far return, goes back to the caller. Moving either end changes the
    // distance.
    s[0x000] = 0xE9;
    s[0x001] = 0xD1;
    s[0x002] = 0x02;
    // The text is split, four characters at 053h and four at 08Fh; stopping at nec + 8 keeps the
    // terminating zero out.
    const char nec[] = "NEC 2.70";
    std::copy(nec, nec + 4, s.begin() + 0x053);
    std::copy(nec + 4, nec + 8, s.begin() + 0x08F);
    s[0x2D4] = 0xCB;
    return s;
}

TEST_F(MakeRunTest, WritesSectorsZeroToFifteenForTheExample) {
    startMake(exampleMbr());
    keys({keys::Enter, keys::Down, keys::Enter, Y, Y});  // the drive, row 1 (16 x 63), yes, yes

    EXPECT_EQ(make(), returned(0));

    EXPECT_EQ(sector(0), madeSector0());
    // C0 = 2048 / 1008 = 2, C1 = 2 + 1040 - 1 = 1041; 1040 whole cylinders are not the
    // partition's size, so its start is given by sector 32 (2048 mod 1008), head 0.
    std::vector<std::uint8_t> table(512, 0);
    // The start appears twice: sector 32 (20h), head 0, cylinder 2. The end is the last sector of
    // cylinder 1041 (0411h), so sector 62 (3Eh) and head 15 (0Fh), both counted from 0. B1h is the
    // system ID for MBR type 07h, and the name with its zero fills the last 16 bytes.
    const std::vector<std::uint8_t> entry0 = {0xA1, 0xB1, 0x00, 0x00, 0x20, 0x00, 0x02, 0x00,
                                              0x20, 0x00, 0x02, 0x00, 0x3E, 0x0F, 0x11, 0x04,
                                              'P',  'C',  '-',  '9',  '8',  ' ',  'P',  'a',
                                              'r',  't',  'i',  't',  'i',  'o',  'n',  0x00};
    std::copy(entry0.begin(), entry0.end(), table.begin());
    EXPECT_EQ(sector(1), table);
    EXPECT_EQ(p.sectorBytes(kDrive, 2, 14), bootMenuStub());

    EXPECT_TRUE(logged("Option /M is specified."));
    EXPECT_TRUE(logged(" Target Drive[80]"));
    EXPECT_TRUE(logged("Partition[0] ID=07, 00000800h     512MB (00100000 blocks)"));
    EXPECT_TRUE(logged("1 partition(s) detected.\r\n"));
    EXPECT_TRUE(logged("PC-98 BIOS HEAD=16  SECTOR=63"));
    // Joining the four lines before the search requires them to follow one another in this order
    // with nothing between. The last counts whole cylinders only: 1040 * 1008 = 1,048,320 = FFF00h
    // blocks, 256 fewer than the MBR entry has.
    EXPECT_NE(p.err.find(logLine("Improper H:S parameters are detected in some partitions.") +
                         logLine("Head & Sector count will be used in 98 partition information.") +
                         logLine("This 98 partiton may be destroyed by Windows 98/2000.") +
                         logLine("Partition[0] ID=B1  Cyl[     2 ~ 1041 ], 000FFF00 blocks  "
                                 " PC-98 Partition")),
              std::string::npos);
    EXPECT_TRUE(logged("The partition table will be converted to PC-98 system"));
    // Sectors 1 to 15 go out in one call and sector 0 in another. The write failures set up
    // further down rely on that split, as they pick the call by its first sector.
    int writes = 0;
    for (const auto& call : p.diskCalls)
        if (call.first == DiskService::ExtendedWrite) ++writes;
    EXPECT_EQ(writes, 2);
    // The rescan sees a PC-98 disk now.
    EXPECT_EQ(KindOfDrive(kDrive), DiskKindPc98);
}

TEST_F(MakeRunTest, SlotsZeroAndTwoBecomeEntriesZeroAndOne) {
    // Slot 0 whole cylinders of 8 x 17 = 136; slot 2 an unmapped type starting in cylinder 0
    // and 10 sectors longer than 4 cylinders.
    startMake(mbrImage({{0x0C, 136 * 10, 136 * 50}, {0x00, 0, 0}, {0x83, 63, 136 * 4 + 10}}));
    keys({keys::Enter, keys::Enter, Y, Y});  // row 0: 8 x 17

    EXPECT_EQ(make(), returned(0));

    // Entries take 32 bytes each. Entry 0 starts on a cylinder boundary and is 50 whole cylinders
    // long, so its start sector and head stay 0 and it runs from cylinder 10 to 10 + 50 - 1 = 59;
    // 16 and 7 are the last sector and head of 8 x 17.
    const std::vector<std::uint8_t> table = sector(1);
    EXPECT_EQ(
        std::vector<std::uint8_t>(table.begin(), table.begin() + 16),
        (std::vector<std::uint8_t>{0xA1, 0xE1, 0, 0, 0, 0, 10, 0, 0, 0, 10, 0, 16, 7, 59, 0}));
    // 63 = head 3, sector 12 of cylinder 0; 4 cylinders from there end in cylinder 3.
    EXPECT_EQ(std::vector<std::uint8_t>(table.begin() + 32, table.begin() + 48),
              (std::vector<std::uint8_t>{0xA1, 0x00, 0, 0, 12, 3, 0, 0, 12, 3, 0, 0, 16, 7, 3, 0}));
    // Used slots are packed: slot 2 moves up to entry 1 because slot 1 is empty, and the table
    // stays zero from byte 2 * 32 = 64 on.
    EXPECT_EQ(std::vector<std::uint8_t>(table.begin() + 64, table.end()),
              std::vector<std::uint8_t>(512 - 64, 0));
    // This listing numbers MBR slots, while the later lines number PC-98 entries, so slot 2 turns
    // into Partition[1]. Its size changes as well, from 22Ah = 554 sectors to 220h = 544, which is
    // 4 whole cylinders of 136.
    EXPECT_TRUE(logged("Partition[0] ID=0C, 00000550h       3MB (00001A90 blocks)"));
    EXPECT_TRUE(logged("Partition[2] ID=83, 0000003Fh       0MB (0000022A blocks)"));
    EXPECT_TRUE(
        logged("Partition[0] ID=E1  Cyl[    10 ~   59 ], 00001A90 blocks   PC-98 Partition"));
    EXPECT_TRUE(
        logged("Partition[1] ID=00  Cyl[     0 ~    3 ], 00000220 blocks   PC-98 Partition"));
    // Entry 1 ends the PC-98 table twice over; entry 0 does not.
    EXPECT_TRUE(logged("Partition[1] ID=83 has no PC-98 system id; the PC-98 table ends at it."));
    EXPECT_TRUE(logged("Partition[1] starts in cylinder 0; the PC-98 table ends at it."));
    EXPECT_EQ(p.err.find("Partition[0] starts"), std::string::npos);
    EXPECT_EQ(p.err.find("Partition[0] ID=0C has"), std::string::npos);
    // Only the second partition is not whole cylinders: one set of warnings.
    const std::string warning = logLine("Improper H:S parameters are detected in some partitions.");
    // Equal first and last positions mean a single occurrence, but both searches also agree on
    // npos when the text is missing, which the next check rules out.
    EXPECT_EQ(p.err.find(warning), p.err.rfind(warning));
    EXPECT_NE(p.err.find(warning), std::string::npos);
}

TEST_F(MakeRunTest, EveryGeometryRowGivesItsPair) {
    const std::uint16_t pairs[kGeometryChoiceCount][2] = {
        {8, 17}, {16, 63}, {15, 63},  {16, 255}, {255, 255},
        {8, 32}, {8, 128}, {15, 128}, {16, 128}, {15, 255},
    };
    for (int row = 0; row < kGeometryChoiceCount; ++row) {
        SCOPED_TRACE(row);
        freshProcess();
        // Past cylinder 0 of every row: the largest cylinder has 255 x 255 = 65025 sectors.
        startMake(mbrImage({{0x07, 2 * 65025, 1048576}}));
        p.pushKey(keys::Enter);
        for (int i = 0; i < row; ++i)
            p.pushKey(keys::Down);
        keys({keys::Enter, Y, Y});
        EXPECT_EQ(make(), returned(0));
        const std::vector<std::uint8_t> table = sector(1);
        // The end fields hold the last sector and head counted from 0, so adding 1 gives back the
        // chosen pair: row 1 stores 62 and 15 for 16 x 63.
        EXPECT_EQ(table[0x0D] + 1, pairs[row][0]);
        EXPECT_EQ(table[0x0C] + 1, pairs[row][1]);
        EXPECT_TRUE(logged("PC-98 BIOS HEAD=" + std::to_string(pairs[row][0]) +
                           "  SECTOR=" + std::to_string(pairs[row][1])));
    }
}

TEST_F(MakeRunTest, TheGeometryListShowsTheRowsUnderItsTitle) {
    startMake(exampleMbr());
    // The only key picks the drive, so the run throws as soon as the geometry list waits for one.
    // The list is then still on the screen for the checks below.
    keys({keys::Enter});
    try {
        MakeRun(DriveTable.count);
        FAIL() << "the run did not wait";
    } catch (const KeysExhausted&) {
    }
    const auto shows = [&](int col, int row, const std::string& text) {
        return p.textAt(col, row, static_cast<int>(text.size())) == text;
    };
    EXPECT_TRUE(shows(41, 12, "Select PC-98 BIOS parameter"));
    EXPECT_TRUE(shows(37, 13, "   8 * 17 |    40MB < IDE <  4351MB "));
    EXPECT_TRUE(shows(37, 14, "  16 * 63 |  4351MB < IDE < 32255MB ,CF"));
    EXPECT_TRUE(shows(37, 22, "  15 *255 | 61440MB < SCSI <122398MB "));
    EXPECT_EQ(p.screen.attrAt(37, 13), 0x0E);  // row 0 preselected
    EXPECT_EQ(p.textAt(38, 23, 4), "Head");
}

TEST_F(MakeRunTest, SystemIdsOfTheMbrTypes) {
    const std::vector<std::pair<std::vector<int>, std::uint8_t>> groups = {
        {{0x01, 0x02, 0x04, 0x14}, 0x81},
        {{0x06, 0x0E, 0x16, 0x1E, 0xC4, 0xC6}, 0xA1},
        {{0x07, 0x17}, 0xB1},
        {{0x0B, 0x0C, 0x1B, 0x1C}, 0xE1},
    };
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and never end the
    // loop. A type found in no group has to give 0, meaning no system ID.
    for (int type = 0; type < 256; ++type) {
        std::uint8_t expected = 0x00;
        for (const auto& [types, sid] : groups)
            if (std::find(types.begin(), types.end(), type) != types.end()) expected = sid;
        EXPECT_EQ(Pc98SystemIdFor(static_cast<std::uint8_t>(type)), expected) << type;
    }
}

Image pc98Disk() {
    return pc98Image({{0xA0, 0x81, 1, 100, 16, 7, "DOS"}});
}

// A case names the disk, the keys, a disk call made to fail, the outcome, the row and text of a
// message, and a logged line. Where a message is shown, the last key closes it. The key lists also
// fix the order of the checks: unsuitable disks are refused straight after the drive is chosen,
// partitions that do not fit the geometry right after its row is chosen, and both before the
// conversion question.
TEST_F(MakeRunTest, EachWayOutShowsItsReasonAndWritesNothing) {
    const std::vector<FailureCase> cases = {
        {"Esc in the device list", exampleMbr, {keys::Esc}, {}, returned(-2), 0, nullptr, nullptr},
        {"a PC-98 disk",
         pc98Disk,
         {keys::Enter, Y},
         {},
         returned(-1),
         14,
         "This disk drive has already PC-98 partition table.",
         "This disk drive has already PC-98 partition table."},
        {"a combined disk",
         [] { return combinedImage(); },
         {keys::Enter, Y},
         {},
         returned(-1),
         14,
         "This disk drive has already PC-98 partition table.",
         nullptr},
        {"OpenDrive cannot read",
         exampleMbr,
         {keys::Enter, Y},
         std::make_tuple(DiskService::ExtendedRead, std::uint8_t{0x10}, std::uint64_t{0}),
         returned(-3),
         10,
         " Disk read error (MBR).[80]",
         nullptr},
        {"no usable entry",
         [] {
             // Neither entry counts as a partition: the first starts at LBA 0 and the second has
             // no sectors.
             return mbrImage({{0x07, 0, 4096}, {0x07, 2048, 0}});
         },
         {keys::Enter},
         {},
         returned(-1),
         0,
         nullptr,
         " No partitions exist in this disk drive."},
        {"a GPT disk",
         gptImage,
         {keys::Enter, Y},
         {},
         returned(-1),
         14,
         "A partition lies in sectors 1 to 15, where the PC-98 table goes.",
         "A partition lies in sectors 1 to 15, where the PC-98 table goes."},
        {"a FAT32 volume at LBA 0 whose boot code reads as an entry",
         [] {
             // The entry's bytes are the volume's boot code; the scan sees a volume, no MBR.
             Image im = mbrImage({{0x0C, 2048, 4096}});
             // These bytes turn the start of sector 0 into a FAT32 boot sector while the entry
             // from mbrImage stays in place. That entry would pass by itself, at LBA 2048 with a
             // mapped type, so the refusal has to come from looking at the rest of the sector.
             im.put(0, {0xEB, 0x58, 0x90});
             im.putText(3, "MSWIN4.1");
             im.putText(82, "FAT32   ");
             return im;
         },
         {keys::Enter, Y},
         {},
         returned(-1),
         14,
         "Sector 0 holds no MBR partition table.",
         "Sector 0 holds no MBR partition table."},
        {"a hybrid GPT whose MBR has no entry below LBA 16",
         [] {
             // Both entries start well above LBA 15, so the check for partitions in sectors 1 to
             // 15 finds nothing. What gives the GPT away is the EEh entry and the signature at
             // byte 512, the start of sector 1, which the make would overwrite.
             Image im = mbrImage({{0x07, 2048, 4096}, {0xEE, 6144, 8192}});
             im.putText(512, "EFI PART");
             return im;
         },
         {keys::Enter, Y},
         {},
         returned(-1),
         14,
         "This disk has a GPT partition table, which the PC-98 table would overwrite.",
         "This disk has a GPT partition table, which the PC-98 table would overwrite."},
        {"a partition at LBA 15",
         [] {
             // LBA 15 is the last sector the run overwrites. The entry sits in the second slot, so
             // looking at the first partition alone would miss it.
             return mbrImage({{0x07, 2048, 4096}, {0x06, 15, 100}});
         },
         {keys::Enter, Y},
         {},
         returned(-1),
         14,
         "A partition lies in sectors 1 to 15, where the PC-98 table goes.",
         nullptr},
        {"a 1 MiB-aligned first partition in cylinder 0 of 16 x 255",
         exampleMbr,
         {keys::Enter, keys::Down, keys::Down, keys::Down, keys::Enter, Y},
         {},
         returned(-1),
         14,
         "The first partition cannot start a PC-98 table; nothing written.",
         "Partition[0] starts in cylinder 0; the PC-98 table ends at it."},
        {"a Linux first partition",
         [] {
             // Type 83h has no system ID, so a table that began with it would end at once and hide
             // the usable second partition.
             return mbrImage({{0x83, 136 * 10, 136 * 20}, {0x0C, 136 * 30, 136 * 20}});
         },
         {keys::Enter, keys::Enter, Y},
         {},
         returned(-1),
         14,
         "The first partition cannot start a PC-98 table; nothing written.",
         "Partition[0] ID=83 has no PC-98 system id; the PC-98 table ends at it."},
        {"a partition smaller than a cylinder of 8 x 17",
         [] {
             // 135 sectors are one short of a cylinder of 8 * 17 = 136, which leaves no whole
             // cylinder to record.
             return mbrImage({{0x07, 2048, 4096}, {0x06, 8192, 135}});
         },
         {keys::Enter, keys::Enter, Y},
         {},
         returned(-1),
         14,
         "Partition[1] is smaller than a cylinder of this geometry; nothing written.",
         "Partition[1] is smaller than a cylinder of this geometry; nothing written."},
        {"a partition that starts past cylinder 65535 of 8 x 17",
         [] {
             // The start is cylinder 65536, one more than a 16-bit cylinder field can hold.
             return mbrImage({{0x07, 2048, 4096}, {0x06, 136 * 65536, 136 * 4}});
         },
         {keys::Enter, keys::Enter, Y},
         {},
         returned(-1),
         14,
         "Partition[1] goes past cylinder 65535 of this geometry; nothing written.",
         "Partition[1] goes past cylinder 65535 of this geometry; nothing written."},
        {"a partition that ends past cylinder 65535 of 8 x 17",
         [] {
             // The start fits but the end does not: 65530 + 7 - 1 = 65536. Six cylinders would end
             // on 65535 and be accepted.
             return mbrImage({{0x06, 136 * 65530, 136 * 7}, {0x07, 2048, 4096}});
         },
         {keys::Enter, keys::Enter, Y},
         {},
         returned(-1),
         14,
         "Partition[0] goes past cylinder 65535 of this geometry; nothing written.",
         nullptr},
        {"Esc in the geometry list",
         exampleMbr,
         {keys::Enter, keys::Esc},
         {},
         returned(-2),
         0,
         nullptr,
         "1 partition(s) detected.\r\n"},
        {"no to the conversion",
         exampleMbr,
         {keys::Enter, keys::Enter, N},
         {},
         returned(-2),
         0,
         nullptr,
         "The partition table will be converted to PC-98 system"},
        {"no to the write",
         exampleMbr,
         {keys::Enter, keys::Enter, Y, keys::Esc},
         {},
         returned(-2),
         0,
         nullptr,
         nullptr},
        {"sectors 1 to 15 cannot be written",
         exampleMbr,
         {keys::Enter, keys::Enter, Y, Y, Y},
         std::make_tuple(DiskService::ExtendedWrite, kBiosWriteProtected, std::uint64_t{1}),
         returned(3),
         10,
         " Disk write error (MBR).[80]",
         nullptr},
    };
    checkFailureCases(RunMake, cases, [] { return MakeRun(DriveTable.count); });
}

// LBA 16 is the first sector behind the PC-98 table and boot menu: a partition there is made.
// In cylinder 0 it ends the PC-98 table, which the log says; behind a first partition that
// starts the table, the run goes on.
TEST_F(MakeRunTest, APartitionFromLba16IsMade) {
    // The partition at LBA 16 has to be in the second slot: in the first, its start in cylinder 0
    // would make the run refuse the disk.
    startMake(mbrImage({{0x06, 136 * 10, 136 * 4}, {0x06, 16, 136 * 4}}));
    keys({keys::Enter, keys::Enter, Y, Y});  // row 0: 8 x 17
    EXPECT_EQ(make(), returned(0));
    EXPECT_FALSE(logged("A partition lies in sectors 1 to 15, where the PC-98 table goes."));
    EXPECT_TRUE(logged("Partition[1] starts in cylinder 0; the PC-98 table ends at it."));
    EXPECT_FALSE(logged("Partition[0] starts in cylinder 0; the PC-98 table ends at it."));
    const std::vector<std::uint8_t> table = sector(1);
    // Sector 16 of cylinder 0, and four cylinders' worth of sectors from there: cylinders 0
    // to 3.
    EXPECT_EQ(std::vector<std::uint8_t>(table.begin() + 32, table.begin() + 48),
              (std::vector<std::uint8_t>{0xA1, 0xA1, 0, 0, 16, 0, 0, 0, 16, 0, 0, 0, 16, 7, 3, 0}));
}

// The table holds a partition of one whole cylinder, one that ends in cylinder 65535, and a
// small one behind the table's end, which no reader of the table reaches.
TEST_F(MakeRunTest, PartitionsAtTheLimitsOfTheCylindersAreMade) {
    // In the second case 136 * 6 + 135 sectors hold 6 whole cylinders, which gives an end of 65530
    // + 6 - 1 = 65535; one more sector would make 7 and be refused. In the third, type 83h ends
    // the table, so the 100 sectors behind it escape the refusal that a partition smaller than a
    // cylinder otherwise meets.
    const std::vector<std::pair<const char*, Image>> cases = {
        {"one cylinder", mbrImage({{0x07, 136 * 10, 136}})},
        {"to the end of cylinder 65535", mbrImage({{0x07, 136 * 65530, 136 * 6 + 135}})},
        {"small, behind the table's end",
         mbrImage({{0x07, 136 * 10, 136 * 4}, {0x83, 136 * 20, 136 * 4}, {0x06, 136 * 30, 100}})},
    };
    for (const auto& [what, image] : cases) {
        SCOPED_TRACE(what);
        freshProcess();
        startMake(image);
        keys({keys::Enter, keys::Enter, Y, Y});  // row 0: 8 x 17
        EXPECT_EQ(make(), returned(0)) << p.err;
    }
}

// Every start off a cylinder boundary is recorded by head and sector, whether or not the size
// is whole cylinders; the warnings come with either. A start on a boundary with a whole size
// keeps zero fields and no warning.
TEST_F(MakeRunTest, HeadAndSectorOfEveryStartOffACylinderBoundary) {
    struct Case {
        const char* what;
        std::uint32_t startLba, blocks;
        int downs;  // the geometry row
        std::uint8_t sect, head;
        std::uint16_t c0, c1;
        bool warned;
    };
    // The expected numbers come from dividing by the cylinder size. For the last case, 8 x 32 =
    // 256 sectors: 2111 = 8 * 256 + 63 gives cylinder 8, and 63 = 1 * 32 + 31 gives head 1, sector
    // 31; ten cylinders then end on 8 + 10 - 1 = 17. In the third case 100801 is one sector over
    // 100 cylinders of 1008, which brings the warning although the start fields stay 0.
    const Case cases[] = {
        {"1 MiB, whole cylinders of 16 x 63", 2048, 100800, 1, 32, 0, 2, 101, true},
        {"on a boundary, whole cylinders", 2016, 100800, 1, 0, 0, 2, 101, false},
        {"on a boundary, a size of more", 2016, 100801, 1, 0, 0, 2, 101, true},
        {"1 MiB on 8 x 17", 2048, 136 * 100, 0, 8, 0, 15, 114, true},
        {"head 1, sector 31 of 8 x 32", 2111, 256 * 10, 5, 31, 1, 8, 17, true},
    };
    const std::string warning = logLine("Improper H:S parameters are detected in some partitions.");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshProcess();
        startMake(mbrImage({{0x0C, c.startLba, c.blocks}}));
        p.pushKey(keys::Enter);
        for (int i = 0; i < c.downs; ++i)
            p.pushKey(keys::Down);
        keys({keys::Enter, Y, Y});
        EXPECT_EQ(make(), returned(0));
        const Pc98PartitionEntry e = readPc98Entry(sector(1), 0);
        // An entry records its start in the ipl fields and again in the start fields, and the run
        // must fill both alike.
        EXPECT_EQ(e.iplSect, c.sect);
        EXPECT_EQ(e.startSect, c.sect);
        EXPECT_EQ(e.iplHead, c.head);
        EXPECT_EQ(e.startHead, c.head);
        EXPECT_EQ(e.iplCyl, c.c0);
        EXPECT_EQ(e.startCyl, c.c0);
        EXPECT_EQ(e.endCyl, c.c1);
        EXPECT_EQ(p.err.find(warning) != std::string::npos, c.warned);
    }
}

// Sector 0 is written last. When that write fails, sectors 2 to 15 already hold the boot menu
// stub, but the old MBR is untouched and still lists its partitions. With the order reversed, a
// failure in between would leave the new IPL without its table.
TEST_F(MakeRunTest, AFailedSectorZeroWriteLeavesTheNewPc98Sectors) {
    startMake(exampleMbr());
    p.failService(kDrive, DiskService::ExtendedWrite, kBiosWriteFault, 0);
    // Four keys choose the drive and the row and answer both questions; the fifth closes the error
    // message.
    keys({keys::Enter, keys::Enter, Y, Y, Y});
    EXPECT_EQ(make(), returned(kBiosWriteFault));
    EXPECT_EQ(sector(0), std::vector<std::uint8_t>(before_.begin(), before_.begin() + 512));
    EXPECT_EQ(p.sectorBytes(kDrive, 2, 14), bootMenuStub());
}

}  // namespace
}  // namespace torvask
