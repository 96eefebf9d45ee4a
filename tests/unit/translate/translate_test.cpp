/*
 * Checks the translation of a PC-98 partition table into MBR slots inside a sector 0 image,
 * together with the text listing it produces. A typical test builds a table, runs it through a
 * wrapper that also verifies the untouched bytes, and compares slots and lines with numbers worked
 * out by hand. Tests that need a short table, their own buffers or only the CHS fitting call the
 * function under test directly. The last test feeds random tables and geometries and checks rules
 * instead of fixed results.
 */
#include "convert/translate.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pc98_entries.h"

namespace torvask {
namespace {

using Sector = std::array<std::uint8_t, kSectorSize>;
using Slot = std::array<std::uint8_t, 16>;

constexpr const char* kHeader = "Partition  #  98ID FSID (98cyl)     StartLBA     Size    OS name";

// A sector 0 image with a recognisable pattern everywhere, so that any byte the translation
// should not touch can be checked.
Sector patternedSector0() {
    Sector s;
    // Neighbouring bytes differ, and the pattern does not happen to hold the expected values at
    // 00Ch, 1FEh and 1FFh (it gives 57h, F5h and FCh), so a missing write there is noticed.
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return s;
}

// Both start addresses get the same cylinder, and endCyl is inclusive: iplCyl 1 with endCyl 100
// makes 100 cylinders.
void setEntry(std::span<std::uint8_t> table, int j, std::uint8_t mid, std::uint8_t sid,
              std::uint16_t iplCyl, std::uint16_t endCyl, const char* name = "") {
    Pc98PartitionEntry e;
    e.mid = mid;
    e.sid = sid;
    e.iplCyl = iplCyl;
    e.startCyl = iplCyl;
    e.endCyl = endCyl;
    // On a cylinder boundary, as a PC-98 format program writes it. The end's head and sector
    // are not used: they get values that would show if they were.
    e.endSect = 9;
    e.endHead = 1;
    // Copies at most 16 characters and no terminating zero, so a name of full length fills the
    // field to its last byte.
    std::memcpy(e.name.data(), name, std::min<std::size_t>(std::strlen(name), 16));
    writePc98Entry(table, j, e);
}

Slot slotBytes(const Sector& s, int slot) {
    Slot b;
    std::memcpy(b.data(), s.data() + 0x1BE + 16 * slot, 16);
    return b;
}

// Everything but 00Ch, the first n slots and the MBR signature is as it was; those are set.
void expectOnlyTranslationBytesChanged(const Sector& before, const Sector& after, int n) {
    // These three bytes are expected even when no slot was filled.
    EXPECT_EQ(after[0x00C], 0xCB);
    EXPECT_EQ(after[0x1FE], 0x55);
    EXPECT_EQ(after[0x1FF], 0xAA);
    for (std::size_t i = 0; i < 0x1FE; ++i) {
        // Filled slots are skipped here, so their contents are left to the calling test. Slots
        // past the count must still hold their old bytes.
        const bool filledSlot = i >= 0x1BE && i < 0x1BE + 16 * static_cast<std::size_t>(n);
        if (i == 0x00C || filledSlot) continue;
        // A failed ASSERT leaves only this helper, not the test that called it. A caller that must
        // stop has to ask HasFatalFailure itself.
        ASSERT_EQ(after[i], before[i]) << "byte " << std::hex << i << " changed, n = " << n;
    }
}

struct Outcome {
    int n;
    Sector sector0;
    TranslationListing listing;
};

Outcome translate(const Sector& table, std::int32_t heads98, std::int32_t sectors98,
                  std::uint16_t atHeads, std::uint16_t atSectors) {
    Outcome r{};
    r.sector0 = patternedSector0();
    // Filling the listing with a nonzero byte makes a missing line count or string end show up,
    // which zeroed memory would hide.
    std::memset(&r.listing, 0x7E, sizeof r.listing);
    r.n = translatePc98Table(table, heads98, sectors98, atHeads, atSectors, r.sector0, r.listing);
    expectOnlyTranslationBytesChanged(patternedSector0(), r.sector0, r.n);
    // One line for the header and one for each filled slot.
    EXPECT_EQ(r.listing.lineCount, r.n + 1);
    EXPECT_STREQ(r.listing.lines[0], kHeader);
    return r;
}

TEST(Translate, WorkedExampleInsideChsReach) {
    Sector table{};
    setEntry(table, 0, 0x80, 0x81, 1, 100, "MS-DOS 6.20     ");
    // The first pair is the PC-98 geometry, which turns cylinders into sectors (8 x 17 = 136
    // each). The second pair is the AT geometry, into which the resulting LBAs are fitted as CHS.
    const Outcome r = translate(table, 8, 17, 16, 63);
    ASSERT_EQ(r.n, 1);
    // startLba 136, blocks 13,600, start 0/2/11, end 13/10/2, type 01h.
    EXPECT_EQ(slotBytes(r.sector0, 0), (Slot{0x00, 0x02, 0x0B, 0x00, 0x01, 0x0A, 0x02, 0x0D, 0x88,
                                             0x00, 0x00, 0x00, 0x20, 0x35, 0x00, 0x00}));
    // The size is in whole MiB, rounded down: 13,600 / 2048 gives 6. The second bracket is the
    // kind, sid without its top bit, so 81h prints as 01.
    EXPECT_STREQ(r.listing.lines[1],
                 "Partition[ 0] [01] [01] (    1),    00000088         6MB MS-DOS 6.20     ");
}

TEST(Translate, WorkedExampleBeyondChsReach) {
    Sector table{};
    setEntry(table, 0, 0x20, 0xA1, 1, 20000, "WINDOWS 2000    ");
    // With 255 x 63 = 16,065 sectors per cylinder, the last sector 20,161,007 lies in cylinder
    // 1254. That is too far for CHS, so the end becomes FEh, FFh, FFh while the start keeps its
    // real values.
    const Outcome r = translate(table, 16, 63, 255, 63);
    ASSERT_EQ(r.n, 1);
    // startLba 1008, blocks 20,160,000; real start, end marker, type 0Eh.
    EXPECT_EQ(slotBytes(r.sector0, 0), (Slot{0x00, 0x10, 0x01, 0x00, 0x0E, 0xFE, 0xFF, 0xFF, 0xF0,
                                             0x03, 0x00, 0x00, 0x00, 0x9E, 0x33, 0x01}));
    EXPECT_STREQ(r.listing.lines[1],
                 "Partition[ 0] [21] [0E] (    1),    000003F0      9843MB WINDOWS 2000    ");
}

// The slot and the listing differ on purpose: the line shows the type as mapped from the PC-98
// kind (0Eh), while the slot holds the type after the CHS fit, here lowered to 06h.
TEST(Translate, WorkedExampleEndingInsideReachListsTheMappedType) {
    Sector table{};
    setEntry(table, 0, 0x20, 0xA1, 1, 100, "WINDOWS 2000    ");
    const Outcome r = translate(table, 16, 63, 255, 63);
    ASSERT_EQ(r.n, 1);
    // blocks 100,800; last sector 101,807 = cylinder 6, head 85, sector index 62; type 06h.
    EXPECT_EQ(slotBytes(r.sector0, 0), (Slot{0x00, 0x10, 0x01, 0x00, 0x06, 0x55, 0x3F, 0x06, 0xF0,
                                             0x03, 0x00, 0x00, 0xC0, 0x89, 0x01, 0x00}));
    EXPECT_STREQ(r.listing.lines[1],
                 "Partition[ 0] [21] [0E] (    1),    000003F0        49MB WINDOWS 2000    ");
}

// A start off a cylinder boundary that is both the IPL and the start address (as the make run
// writes it) counts its head and sector, and the partition still ends with endCyl; where the two
// addresses differ, the partition is taken by whole cylinders as before.
TEST(TranslateStart, HeadAndSectorCountWhereIplAndStartAddressesAgree) {
    struct Case {
        const char* what;
        std::int32_t heads98, sectors98;
        Pc98Chs ipl, start;
        std::uint16_t endCyl;
        std::uint32_t startLba, blocks;
        std::uint64_t extentSectors;
    };
    // First row: 15 x 136 + 8 = 2048 is the start. Cylinders 15 through 616 are 602, and the 8
    // skipped sectors come off the count, so 602 x 136 - 8 = 81,864 and the end stays put. In the
    // head row 9 heads of 17 sectors are simply multiplied out, 136 + 153 = 289, though the
    // geometry has only 8 heads.
    const Case cases[] = {
        {"1 MiB on 8 x 17", 8, 17, {15, 0, 8}, {15, 0, 8}, 616, 2048, 602 * 136 - 8, 81864},
        {"1 MiB on 16 x 63", 16, 63, {2, 0, 32}, {2, 0, 32}, 101, 2048, 100768, 100768},
        {"head and sector on 8 x 32", 8, 32, {8, 1, 31}, {8, 1, 31}, 20, 2111, 13 * 256 - 63, 3265},
        {"a head past the last one", 8, 17, {1, 9, 0}, {1, 9, 0}, 3, 289, 3 * 136 - 153, 255},
        {"sectors differ: whole cylinders",
         8,
         17,
         {15, 0, 8},
         {15, 0, 9},
         616,
         2040,
         602 * 136,
         602 * 136},
        {"heads differ: whole cylinders",
         16,
         63,
         {2, 0, 32},
         {2, 1, 32},
         101,
         2016,
         100 * 1008,
         100 * 1008},
        {"cylinders differ: whole cylinders",
         8,
         17,
         {15, 0, 8},
         {16, 0, 8},
         616,
         2040,
         602 * 136,
         602 * 136},
        // The offset takes more than the cylinders through endCyl hold: the count wraps in
        // the slot, the extent has no sectors.
        {"no sector left", 8, 17, {10, 0, 8}, {10, 0, 8}, 9, 1368, 0xFFFFFFF8u, 0},
    };
    for (const Case& c : cases) {
        Sector table{};
        Pc98PartitionEntry e = pc98EntryAt(c.ipl, c.start,
                                           {c.endCyl, static_cast<std::uint8_t>(c.heads98 - 1),
                                            static_cast<std::uint8_t>(c.sectors98 - 1)});
        e.mid = 0xA1;
        e.sid = 0xA1;
        writePc98Entry(table, 0, e);
        const Outcome r = translate(table, c.heads98, c.sectors98, 16, 63);
        ASSERT_EQ(r.n, 1) << c.what;
        const MbrPartitionEntry m = readMbrEntry(r.sector0, 0);
        EXPECT_EQ(m.startLba, c.startLba) << c.what;
        EXPECT_EQ(m.blocks, c.blocks) << c.what;
        EXPECT_EQ(r.listing.extents[0].first, c.startLba) << c.what;
        // Compared separately from the slot's block count, because the two differ in the last row:
        // the slot holds FFFFFFF8h where the extent says 0.
        EXPECT_EQ(r.listing.extents[0].sectors, c.extentSectors) << c.what;
        char startField[16];
        std::snprintf(startField, sizeof startField, "%08X", c.startLba);
        // Column 36 is where the eight hex digits of the start LBA begin in a listing line.
        EXPECT_EQ(std::string(r.listing.lines[1]).substr(36, 8), startField) << c.what;
    }

    // The whole slot for the first row: CHS fitted from LBA 2048, type 0Eh ending inside reach.
    Sector table{};
    Pc98PartitionEntry e = pc98EntryAt({15, 0, 8}, {15, 0, 8}, {616, 7, 16});
    e.mid = 0xA1;
    e.sid = 0xA1;
    std::memcpy(e.name.data(), "PC-98 Partition", 15);
    writePc98Entry(table, 0, e);
    const Outcome r = translate(table, 8, 17, 16, 63);
    // Start 2048 = 2/0/32, last 83911 = 83/3/58, 81864 sectors.
    EXPECT_EQ(slotBytes(r.sector0, 0), (Slot{0x00, 0x00, 0x21, 0x02, 0x06, 0x03, 0x3B, 0x53, 0x00,
                                             0x08, 0x00, 0x00, 0xC8, 0x3F, 0x01, 0x00}));
    // The name is right-aligned in 16 columns, so these 15 characters get one more space in front.
    EXPECT_STREQ(r.listing.lines[1],
                 "Partition[ 0] [21] [0E] (   15),    00000800        39MB  PC-98 Partition");
}

// The extent is whole where the 32-bit fields wrap, so that a caller can see it.
TEST(TranslateStart, ExtentKeepsWhatTheSlotWraps) {
    Sector table{};
    setEntry(table, 0, 0x80, 0x81, 60000, 60000);
    const Outcome r = translate(table, 32767, 32767, 16, 63);
    ASSERT_EQ(r.n, 1);
    // One cylinder still fits in 32 bits, but 60000 of them do not. The start therefore wraps in
    // the slot, while the block count comes through unchanged.
    const std::uint64_t cylinder = 32767ull * 32767;
    EXPECT_EQ(r.listing.extents[0].first, 60000 * cylinder);
    EXPECT_EQ(r.listing.extents[0].sectors, cylinder);
    const MbrPartitionEntry m = readMbrEntry(r.sector0, 0);
    EXPECT_EQ(m.startLba, static_cast<std::uint32_t>(60000 * cylinder));
    EXPECT_EQ(m.blocks, static_cast<std::uint32_t>(cylinder));
}

TEST(TranslateWalk, StopsAtTheFirstEntryWithZeroMidSidOrIplCyl) {
    struct Case {
        const char* what;
        std::uint8_t mid, sid;
        std::uint16_t iplCyl;
    };
    const Case cases[] = {
        {"mid 0", 0x00, 0x81, 50}, {"sid 0", 0x80, 0x00, 50}, {"iplCyl 0", 0x80, 0x81, 0}};
    for (const Case& c : cases) {
        Sector table{};
        setEntry(table, 0, 0x80, 0x81, 1, 10);
        setEntry(table, 1, c.mid, c.sid, c.iplCyl, 60);
        // This entry is valid and active, so a walk that skipped the bad entry instead of stopping
        // would return 2.
        setEntry(table, 2, 0x80, 0x81, 70, 80);  // behind the end: never read
        const Outcome r = translate(table, 8, 17, 16, 63);
        EXPECT_EQ(r.n, 1) << c.what;

        // The same entry in front stops the walk before any slot.
        Sector first{};
        setEntry(first, 0, c.mid, c.sid, c.iplCyl, 60);
        setEntry(first, 1, 0x80, 0x81, 70, 80);
        EXPECT_EQ(translate(first, 8, 17, 16, 63).n, 0) << c.what;
    }
}

TEST(TranslateWalk, EmptyTableStillMarksTheSector) {
    const Sector table{};
    const Outcome r = translate(table, 8, 17, 16, 63);  // checks 00Ch, 1FEh and untouched slots
    EXPECT_EQ(r.n, 0);
    EXPECT_EQ(r.listing.lineCount, 1);
}

// An entry is active when the top bit of sid is set. Inactive ones are passed over without ending
// the walk, and slots are filled without gaps, so table entries 1 and 3 become slots 0 and 1. The
// listing prints the slot number, not the place in the table.
TEST(TranslateWalk, InactiveEntriesTakeNoSlot) {
    Sector table{};
    setEntry(table, 0, 0x80, 0x01, 1, 10);   // inactive
    setEntry(table, 1, 0x80, 0xA1, 20, 29);  // active
    setEntry(table, 2, 0x80, 0x31, 30, 39);  // inactive
    setEntry(table, 3, 0x80, 0x81, 40, 49);  // active
    const Outcome r = translate(table, 8, 17, 16, 63);
    ASSERT_EQ(r.n, 2);
    EXPECT_EQ(readMbrEntry(r.sector0, 0).startLba, 20u * 136);
    EXPECT_EQ(readMbrEntry(r.sector0, 1).startLba, 40u * 136);
    // Start 20 x 136 = 2720 is AA0h. Ten cylinders are 1360 sectors, less than one MiB, so the
    // size prints as 0.
    EXPECT_STREQ(r.listing.lines[1],
                 "Partition[ 0] [21] [0E] (   20),    00000AA0         0MB                 ");
    EXPECT_STREQ(r.listing.lines[2],
                 "Partition[ 1] [01] [01] (   40),    00001540         0MB                 ");
}

TEST(TranslateWalk, AtMostFourSlots) {
    Sector table{};
    for (int j = 0; j < 16; ++j) {
        const auto cyl = static_cast<std::uint16_t>(1 + 10 * j);
        setEntry(table, j, 0x80, 0x81, cyl, static_cast<std::uint16_t>(cyl + 9));
    }
    const Outcome r = translate(table, 8, 17, 16, 63);
    ASSERT_EQ(r.n, 4);
    // Entry j starts at cylinder 1 + 10 x j, so the fourth slot must come from entry 3 at cylinder
    // 31. The twelve active entries behind it are dropped.
    EXPECT_EQ(readMbrEntry(r.sector0, 3).startLba, 31u * 136);
    EXPECT_EQ(std::string(r.listing.lines[4]).substr(0, 32), "Partition[ 3] [01] [01] (   31),");
}

TEST(TranslateWalk, ReadsOnlyWholeEntriesOfAShortTable) {
    Sector full{};
    setEntry(full, 0, 0x80, 0x81, 1, 10);
    setEntry(full, 1, 0x80, 0x81, 11, 20);
    // An entry takes 32 bytes, so 64 bytes hold two. With 63 the second is one byte short and must
    // not be used, even though its leading fields are present.
    for (std::size_t size : {std::size_t{64}, std::size_t{63}}) {
        // An exact-size copy, so that a read past its end is caught.
        const std::vector<std::uint8_t> table(full.begin(), full.begin() + size);
        Sector s0 = patternedSector0();
        TranslationListing listing{};
        const int n = translatePc98Table(table, 8, 17, 16, 63, s0, listing);
        EXPECT_EQ(n, size == 64 ? 2 : 1) << size;
    }
}

TEST(TranslateKinds, MapAndAdjustForReach) {
    struct Case {
        std::uint8_t sid;
        std::uint8_t listed;  // mapPc98Kind, shown in the listing
        std::uint8_t inside;  // fsid when the partition ends inside CHS reach
        std::uint8_t beyond;  // fsid when it ends beyond
    };
    // Types 01h, 06h and 0Bh are for partitions that end inside CHS reach and turn into 0Eh, 0Eh
    // and 0Ch beyond it; 03h, 07h and 40h stay as they are. A kind without a mapping gives 00h.
    const Case cases[] = {
        {0x81, 0x01, 0x01, 0x0E}, {0x84, 0x40, 0x40, 0x40}, {0x86, 0x03, 0x03, 0x03},
        {0x91, 0x0E, 0x06, 0x0E}, {0xA1, 0x0E, 0x06, 0x0E}, {0xB1, 0x07, 0x07, 0x07},
        {0xE1, 0x0C, 0x0B, 0x0C}, {0x94, 0x00, 0x00, 0x00}, {0xFF, 0x00, 0x00, 0x00},
        {0x82, 0x00, 0x00, 0x00}, {0x85, 0x00, 0x00, 0x00},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mapPc98Kind(c.sid & 0x7F), c.listed) << std::hex << int{c.sid};
        for (const bool inside : {true, false}) {
            Sector table{};
            // On 16 x 63 an endCyl of 100 puts the last sector in AT cylinder 6, while 20000 puts
            // it in cylinder 1254.
            setEntry(table, 0, 0x80, c.sid, 1, inside ? 100 : 20000);
            const Outcome r = translate(table, 16, 63, 255, 63);
            // Holds for the unmapped kinds as well: an active entry of type 00h still takes a
            // slot.
            ASSERT_EQ(r.n, 1);
            EXPECT_EQ(readMbrEntry(r.sector0, 0).fsid, inside ? c.inside : c.beyond)
                << std::hex << int{c.sid} << (inside ? " inside" : " beyond");
            char expect[16];
            std::snprintf(expect, sizeof expect, "[%02X] [%02X]", c.sid & 0x7F, c.listed);
            // Columns 14 to 22 hold the kind and the mapped type. The expected text is the same
            // inside and beyond reach, because the listing does not follow the later adjustment.
            EXPECT_EQ(std::string(r.listing.lines[1]).substr(14, 9), expect);
        }
    }
}

TEST(TranslateArithmetic, CylinderDifferencesWrapAt16Bits) {
    Sector table{};
    // The number of cylinders is endCyl - iplCyl + 1 in 16 bits: 9 - 10 + 1 is 0, and 8 - 10 + 1
    // is -1, which wraps to 65535.
    setEntry(table, 0, 0x80, 0x81, 10, 9);  // endCyl = iplCyl - 1: no sectors
    setEntry(table, 1, 0x80, 0x81, 10, 8);  // endCyl = iplCyl - 2: 65535 cylinders
    const Outcome r = translate(table, 8, 17, 16, 63);
    ASSERT_EQ(r.n, 2);

    // blocks 0: last = first - 1 (1359 = cylinder 1, head 5, index 36); start 1360.
    EXPECT_EQ(slotBytes(r.sector0, 0), (Slot{0x00, 0x05, 0x26, 0x01, 0x01, 0x05, 0x25, 0x01, 0x50,
                                             0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
    // 65535 x 136 = 8,912,760 sectors, ending far beyond reach.
    EXPECT_EQ(slotBytes(r.sector0, 1), (Slot{0x00, 0x05, 0x26, 0x01, 0x0E, 0xFE, 0xFF, 0xFF, 0x50,
                                             0x05, 0x00, 0x00, 0x78, 0xFF, 0x87, 0x00}));
    EXPECT_STREQ(r.listing.lines[1],
                 "Partition[ 0] [01] [01] (   10),    00000550         0MB                 ");
    EXPECT_STREQ(r.listing.lines[2],
                 "Partition[ 1] [01] [01] (   10),    00000550      4351MB                 ");
}

TEST(TranslateArithmetic, NegativeCountsMultiplyAsTwosComplement) {
    Sector table{};
    setEntry(table, 0, 0x80, 0x81, 5, 5, "NEG");
    // A head count of -1 makes a cylinder of -17 sectors. Stored unsigned, start and count become
    // huge, so both CHS addresses get the marker and type 01h is raised to 0Eh.
    const Outcome r = translate(table, -1, 17, 16, 63);
    ASSERT_EQ(r.n, 1);
    const MbrPartitionEntry e = readMbrEntry(r.sector0, 0);
    EXPECT_EQ(e.startLba, 0xFFFFFFABu);  // 5 x -17
    EXPECT_EQ(e.blocks, 0xFFFFFFEFu);    // 1 x -17
    EXPECT_EQ(e.startHead, 0xFE);
    EXPECT_EQ(e.startChs, 0xFFFF);
    EXPECT_EQ(e.endHead, 0xFE);
    EXPECT_EQ(e.endChs, 0xFFFF);
    EXPECT_EQ(e.fsid, 0x0E);
    // The size is a logical shift of the unsigned count.
    EXPECT_STREQ(r.listing.lines[1],
                 "Partition[ 0] [01] [01] (    5),    FFFFFFAB   2097151MB              NEG");
}

TEST(TranslateListing, NamesShowAtMostSixteenCharactersUpToAZero) {
    Sector table{};
    setEntry(table, 0, 0x80, 0x81, 1, 1, "ABCDEFGHIJKLMNOP");  // no terminating zero
    setEntry(table, 1, 0x80, 0x81, 2, 2);
    // Offset 30h is the name field of entry 1 (32 + 16). The bytes are written directly because
    // setEntry measures the name with strlen and would not copy what follows the zero.
    std::memcpy(table.data() + 0x30, "DOS\0junk", 8);
    const Outcome r = translate(table, 8, 17, 16, 63);
    ASSERT_EQ(r.n, 2);
    EXPECT_STREQ(r.listing.lines[1],
                 "Partition[ 0] [01] [01] (    1),    00000088         0MB ABCDEFGHIJKLMNOP");
    EXPECT_STREQ(r.listing.lines[2],
                 "Partition[ 1] [01] [01] (    2),    00000110         0MB              DOS");
}

// In a CHS word the low byte holds the sector from 1 and, in its top two bits, cylinder bits 8 and
// 9; the high byte holds the low cylinder bits. FEFFh is thus cylinder 1022, sector 63.
TEST(FitChs, StartAndEndDecidedSeparately) {
    struct Case {
        const char* what;
        std::uint16_t atHeads, atSectors;
        std::uint32_t startLba, blocks;
        std::uint8_t fsid;
        std::uint8_t startHead;
        ChsWord startChs;
        std::uint8_t endHead;
        ChsWord endChs;
        std::uint8_t fsidAfter;
    };
    // Cylinder 1022 is the last one an end may lie in; an end in 1023 already gets the marker. The
    // empty partition at LBA 0 counts as beyond, since its last sector, 0 - 1, wraps to the top of
    // 32 bits. On 256 heads LBA 16,450,560 is cylinder 1020, yet the start gets the marker while
    // an end in that cylinder keeps real values. With a zero head or sector count both addresses
    // get the marker and the type is kept: 01h is not raised to 0Eh.
    const Case cases[] = {
        {"ends in cylinder 1022", 16, 63, 0, 1023 * 1008, 0x0C, 0, 0x0001, 15, 0xFEFF, 0x0B},
        {"ends in cylinder 1023", 16, 63, 0, 1023 * 1008 + 1, 0x0B, 0, 0x0001, 0xFE, 0xFFFF, 0x0C},
        {"no sectors at LBA 0", 16, 63, 0, 0, 0x06, 0, 0x0001, 0xFE, 0xFFFF, 0x0E},
        {"extended inside", 16, 63, 63, 63, 0x0F, 1, 0x0001, 1, 0x003F, 0x05},
        {"extended beyond", 16, 63, 63, 2000000, 0x05, 1, 0x0001, 0xFE, 0xFFFF, 0x0F},
        {"256 heads inside", 256, 63, 80836, 1, 0x01, 3, 0x0508, 3, 0x0508, 0x01},
        {"start at 1024 x 255 x 63 on 256 heads", 256, 63, 16450560, 16065, 0x01, 0xFE, 0xFFFF,
         0xFE, 0xFCFF, 0x01},
        {"start just below that bound", 256, 63, 16434495, 16065, 0x01, 1, 0xFBC1, 0xFF, 0xFBFF,
         0x01},
        {"largest geometry", 65535, 65535, 0xFFFFFFFF, 1, 0x07, 0xFE, 0xFFFF, 2, 0x0101, 0x07},
        {"no heads", 0, 63, 63, 63, 0x0E, 0xFE, 0xFFFF, 0xFE, 0xFFFF, 0x0E},
        {"no sectors per track", 255, 0, 63, 63, 0x0C, 0xFE, 0xFFFF, 0xFE, 0xFFFF, 0x0C},
        {"no geometry at all", 0, 0, 0, 0, 0x01, 0xFE, 0xFFFF, 0xFE, 0xFFFF, 0x01},
    };
    for (const Case& c : cases) {
        MbrPartitionEntry e;
        e.bootIndicator = 0x80;
        // The CHS fields start with values that no case expects, so a field that fitChs leaves
        // unwritten fails the comparison.
        e.startHead = 0x11;
        e.startChs = 0x2222;
        e.endHead = 0x33;
        e.endChs = 0x4444;
        e.fsid = c.fsid;
        e.startLba = c.startLba;
        e.blocks = c.blocks;
        fitChs(e, c.atHeads, c.atSectors);
        EXPECT_EQ(e.startHead, c.startHead) << c.what;
        EXPECT_EQ(e.startChs, c.startChs) << c.what;
        EXPECT_EQ(e.endHead, c.endHead) << c.what;
        EXPECT_EQ(e.endChs, c.endChs) << c.what;
        EXPECT_EQ(e.fsid, c.fsidAfter) << c.what;
        EXPECT_EQ(e.bootIndicator, 0x80) << c.what;
        EXPECT_EQ(e.startLba, c.startLba) << c.what;
        EXPECT_EQ(e.blocks, c.blocks) << c.what;
    }
}

TEST(TranslateFuzz, RandomTablesAndGeometriesKeepTheInvariants) {
    // The fixed seed gives the same tables on each run, so the iteration number in a failure
    // message is enough to reach the case again.
    std::mt19937 rng(0x98A7u);
    // The values are widened to 64 bits so that one list can mix 65535, INT_MIN and INT_MAX.
    auto pick = [&](auto... values) {
        const std::int64_t options[] = {static_cast<std::int64_t>(values)...};
        return options[rng() % sizeof...(values)];
    };
    for (int iteration = 0; iteration < 4000; ++iteration) {
        Sector table;
        for (auto& b : table)
            b = static_cast<std::uint8_t>(rng());
        // Make zero fields and active entries common enough to reach every path.
        for (int j = 0; j < 16; ++j) {
            const std::size_t at = static_cast<std::size_t>(j) * 32;
            // Half of the entries take the default branch and become active. The others get a zero
            // mid, sid or iplCyl, which ends the walk, or lose their active bit.
            switch (rng() % 8) {
                case 0:
                    table[at] = 0;
                    break;
                case 1:
                    table[at + 1] = 0;
                    break;
                case 2:
                    table[at + 6] = table[at + 7] = 0;
                    break;
                case 3:
                    table[at + 1] &= 0x7F;
                    break;
                default:
                    table[at + 1] |= 0x80;
                    break;
            }
        }
        // Half of the counts are plain random and half come from a list of edge values. Purely
        // random 32-bit numbers would hardly ever be 0, 1 or -1, or a usual geometry.
        const auto count32 = [&] {
            return rng() % 2 ? static_cast<std::int32_t>(rng())
                             : static_cast<std::int32_t>(pick(0, 1, -1, 8, 16, 17, 63, 255, -32768,
                                                              65535, INT_MIN, INT_MAX));
        };
        const auto count16 = [&] {
            return static_cast<std::uint16_t>(rng() % 2 ? rng()
                                                        : pick(0, 1, 16, 63, 255, 256, 65535));
        };
        const std::int32_t heads98 = count32(), sectors98 = count32();
        const std::uint16_t atHeads = count16(), atSectors = count16();

        Sector before;
        for (auto& b : before)
            b = static_cast<std::uint8_t>(rng());
        // The random original is kept, so the untouched bytes are compared with arbitrary contents
        // instead of the fixed pattern.
        Sector s0 = before;
        TranslationListing listing;
        std::memset(&listing, 0x7E, sizeof listing);
        const int n =
            translatePc98Table(table, heads98, sectors98, atHeads, atSectors, s0, listing);

        // Reference walk for the slot count.
        int expected = 0;
        // Reads the raw bytes, mid at 0, sid at 1 and iplCyl at 6 and 7, so that it does not share
        // the decoding under test. The zero test comes before the active test, since a zero field
        // ends the walk for inactive entries too.
        for (int j = 0; j < 16 && expected < 4; ++j) {
            const std::uint8_t* e = table.data() + 32 * j;
            if (e[0] == 0 || e[1] == 0 || (e[6] | e[7]) == 0) break;
            if (e[1] & 0x80) ++expected;
        }
        ASSERT_EQ(n, expected) << "iteration " << iteration;
        ASSERT_EQ(listing.lineCount, n + 1);
        expectOnlyTranslationBytesChanged(before, s0, n);
        for (int i = 0; i < listing.lineCount; ++i) {
            const char* line = listing.lines[i];
            // The buffer was filled with 7Eh, so a zero found within the line size was written by
            // the translation. This check comes first because the line is handled as a string only
            // after its end is known to exist.
            ASSERT_NE(std::memchr(line, 0, kTranslationLineSize), nullptr);
            ASSERT_EQ(std::strncmp(line, "Partition", 9), 0);
        }
        for (int slot = 0; slot < n; ++slot) {
            ASSERT_EQ(s0[0x1BE + 16 * static_cast<std::size_t>(slot)], 0x00);  // not active
        }
        // Catches the ASSERT inside expectOnlyTranslationBytesChanged, which returns only from
        // that helper. Without it one fault could be reported again in thousands of further
        // iterations.
        if (HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace torvask
