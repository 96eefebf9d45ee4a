/*
 * Checks the reading, writing and recognition of MBR and PC-98 records on sectors built in memory.
 * The first tests fix the byte layout of a record by writing or reading one slot and looking at
 * the raw bytes; the later ones build tables through the record writer and check what is derived
 * from them: table length, geometry, sector addresses and extents. Cases mostly sit in local
 * tables that a loop runs through, each on a freshly zeroed sector where one is needed. The tests
 * share no state, so they can run in any order.
 */
#include "formats/records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "formats/bytes.h"
#include "pc98_entries.h"

namespace torvask {
namespace {

using Sector = std::array<std::uint8_t, kSectorSize>;

// The length comes from the string, so no terminating zero is written. There is no bounds check:
// the caller keeps `at` plus the length inside the span. A literal passed here ends at its first
// zero byte.
void put(std::span<std::uint8_t> b, std::size_t at, const std::string& bytes) {
    std::memcpy(b.data() + at, bytes.data(), bytes.size());
}

TEST(MbrEntry, FieldsSitAtTheirOffsetsLittleEndian) {
    Sector s;
    // A fill that matches none of the entry's bytes (80h, 01h to 0Fh), so a write that strays
    // outside the slot shows up below.
    s.fill(0x5A);
    MbrPartitionEntry e;
    // The values are picked so that, after the first byte, entry byte i holds i. startChs 0302h,
    // for example, must be stored as 02h at offset 2 and 03h at offset 3; a swapped byte order or
    // a shifted field breaks the sequence.
    e.bootIndicator = 0x80;
    e.startHead = 0x01;
    e.startChs = 0x0302;
    e.fsid = 0x04;
    e.endHead = 0x05;
    e.endChs = 0x0706;
    e.startLba = 0x0B0A0908;
    e.blocks = 0x0F0E0D0C;
    writeMbrEntry(s, 2, e);

    const std::size_t at = 0x1BE + 2 * 16;  // slot 2 at 1DEh
    for (std::size_t i = 0; i < 16; ++i) {
        const std::uint8_t want = i == 0 ? 0x80 : static_cast<std::uint8_t>(i);
        EXPECT_EQ(s[at + i], want) << "entry byte " << i;
    }
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (i < at || i >= at + 16) {
            ASSERT_EQ(s[i], 0x5A) << "byte " << i << " outside slot 2";
        }
    }

    // Compared with literals again, not with `e`, so the reader is checked against the bytes
    // proven above.
    const MbrPartitionEntry r = readMbrEntry(s, 2);
    EXPECT_EQ(r.bootIndicator, 0x80);
    EXPECT_EQ(r.startHead, 0x01);
    EXPECT_EQ(r.startChs, 0x0302);
    EXPECT_EQ(r.fsid, 0x04);
    EXPECT_EQ(r.endHead, 0x05);
    EXPECT_EQ(r.endChs, 0x0706);
    EXPECT_EQ(r.startLba, 0x0B0A0908u);
    EXPECT_EQ(r.blocks, 0x0F0E0D0Cu);
}

TEST(Pc98Entry, FieldsSitAtTheirOffsetsLittleEndian) {
    std::vector<std::uint8_t> table(kPc98TableSize, 0);
    // Entry 3 at 60h: every byte its own offset within the entry, plus 40h.
    for (std::size_t i = 0; i < 32; ++i)
        table[0x60 + i] = static_cast<std::uint8_t>(0x40 + i);

    // Each expected value names its own offset: reserved sits at offsets 2 and 3, which hold 42h
    // and 43h, and so reads as 4342h.
    const Pc98PartitionEntry e = readPc98Entry(table, 3);
    EXPECT_EQ(e.mid, 0x40);
    EXPECT_EQ(e.sid, 0x41);
    EXPECT_EQ(e.reserved, 0x4342);
    EXPECT_EQ(e.iplSect, 0x44);
    EXPECT_EQ(e.iplHead, 0x45);
    EXPECT_EQ(e.iplCyl, 0x4746);
    EXPECT_EQ(e.startSect, 0x48);
    EXPECT_EQ(e.startHead, 0x49);
    EXPECT_EQ(e.startCyl, 0x4B4A);
    EXPECT_EQ(e.endSect, 0x4C);
    EXPECT_EQ(e.endHead, 0x4D);
    EXPECT_EQ(e.endCyl, 0x4F4E);
    EXPECT_EQ(e.name[0], 0x50);
    EXPECT_EQ(e.name[15], 0x5F);

    // Comparing the whole table proves two things at once: the entry is rebuilt byte for byte, and
    // the other slots keep their zeros.
    std::vector<std::uint8_t> copy(kPc98TableSize, 0);
    writePc98Entry(copy, 3, e);
    EXPECT_EQ(copy, table);
}

// The spans are each one byte too short for the slot asked for. MBR slot 3 ends at 1BEh + 4 * 16 =
// 1FEh, so 1FDh bytes miss it; slot 0 ends at 1CEh; PC-98 entry 1 ends at byte 64. Entry 16 would
// begin at 16 * 32 = 512, just past the sector. The empty pattern accepts whatever the dying
// process prints.
TEST(RecordAccessDeathTest, OutOfRangeSlotsAndShortSpansEndTheProcess) {
    Sector s{};
    EXPECT_DEATH(readMbrEntry(s, 4), "");
    EXPECT_DEATH(readMbrEntry(s, -1), "");
    EXPECT_DEATH(readMbrEntry(std::span<const std::uint8_t>(s).first(0x1FD), 3), "");
    EXPECT_DEATH(writeMbrEntry(std::span<std::uint8_t>(s).first(0x1CD), 0, {}), "");
    EXPECT_DEATH(readPc98Entry(s, 16), "");
    EXPECT_DEATH(readPc98Entry(std::span<const std::uint8_t>(s).first(63), 1), "");
}

TEST(Bytes, ComparisonOnAShortSpanAnswersFalse) {
    const std::uint8_t b[6] = {'E', 'F', 'I', ' ', 'P', 'A'};
    EXPECT_TRUE(bytesAre(b, 0, "EFI ", 4));
    EXPECT_TRUE(bytesAre(b, 4, "PA", 2));
    EXPECT_FALSE(bytesAre(b, 4, "PART", 4));  // would read two bytes past the end
    EXPECT_FALSE(bytesAre(b, 7, "", 0));      // starts past the end
    // The end itself is a valid start for a comparison of no bytes, which separates this case from
    // offset 7 above.
    EXPECT_TRUE(bytesAre(b, 6, "", 0));
}

TEST(MbrSignature, SetterWrites55AAAt1FE) {
    Sector s{};
    setMbrSignature(s);
    EXPECT_EQ(s[0x1FE], 0x55);
    EXPECT_EQ(s[0x1FF], 0xAA);
    // 510 zeros remain, so the setter touched nothing but the two signature bytes.
    EXPECT_EQ(std::count(s.begin(), s.end(), 0), static_cast<long>(kSectorSize - 2));
}

// The high byte of the word holds cylinder bits 0 to 7; the low byte holds the sector index plus 1
// in bits 0 to 5 and cylinder bits 8 and 9 above it. Cylinder 155h with index 9 gives 55h, then
// 40h + 0Ah = 4Ah, hence 554Ah.
TEST(ChsWord, PacksAndUnpacksAtTheBoundaries) {
    struct PackCase {
        std::uint32_t cylinder, sectorIndex;
        ChsWord word;
    };
    const PackCase packs[] = {
        {0, 0, 0x0001},     {1023, 62, 0xFFFF},  // highest real address
        {1024, 0, 0x0001},                       // cylinder bit 10 is lost
        {5, 63, 0x0500},                         // sector field overflows to 0
        {0x155, 9, 0x554A}, {0x2AA, 0, 0xAA81},  // cylinder bits 8, 9 in bits 6, 7
    };
    for (const auto& c : packs) {
        EXPECT_EQ(packChs(c.cylinder, c.sectorIndex), c.word)
            << "packChs(" << c.cylinder << ", " << c.sectorIndex << ")";
    }

    struct UnpackCase {
        ChsWord word;
        std::uint16_t cylinder;
        std::uint8_t sectorIndex;
    };
    // Unpacking takes 1 from the sector field in eight bits, so a field of 0 wraps to 255. A
    // caller that needs a real sector has to rule that value out.
    const UnpackCase unpacks[] = {
        {0xFFFF, 1023, 62}, {0x0000, 0, 255},  // sector field 0 unpacks as 255
        {0x0001, 0, 0},     {0x554A, 0x155, 9}, {0x0D02, 13, 1},
    };
    for (const auto& c : unpacks) {
        EXPECT_EQ(chsCylinder(c.word), c.cylinder) << std::hex << c.word;
        EXPECT_EQ(chsSectorIndex(c.word), c.sectorIndex) << std::hex << c.word;
    }
}

TEST(Recognition, EachTestOnItsBytes) {
    using Check = std::function<bool(std::span<const std::uint8_t>)>;
    // Wrapped in one type so that a case can name the function it is meant for.
    const Check ipl = isPc98Ipl, mbrData = hasMbrData, table = hasPc98Table, menu = hasBootMenu;

    struct Case {
        const char* what;
        Check test;
        std::function<void(Sector&)> make;
        std::size_t size;  // span length handed to the test
        bool expected;
    };
    // Both marks lie in the first 256 bytes, which is why the half-sector span is still
    // recognised.
    auto iplSector = [](Sector& s) {
        put(s, 0x004, "IPL1");
        put(s, 0x0FE, "\x55\xAA");
    };
    auto menuSector = [](Sector& s) {
        s[0] = 0xE9;
        put(s, 0x053, "NEC");
    };
    const Case cases[] = {
        {"IPL1 and 55 AA", ipl, iplSector, 512, true},
        {"IPL1 and 55 AA in a 256-byte span", ipl, iplSector, 256, true},
        {"IPL1 without 55 AA", ipl, [](Sector& s) { put(s, 0x004, "IPL1"); }, 512, false},
        {"55 AA without IPL1", ipl, [](Sector& s) { put(s, 0x0FE, "\x55\xAA"); }, 512, false},
        {"ipl1 in lower case", ipl,
         [&](Sector& s) {
             // Starting from a valid sector and spoiling one mark makes that mark the sole reason
             // for the refusal; the menu cases below do the same.
             iplSector(s);
             put(s, 0x004, "ipl1");
         },
         512, false},
        {"IPL sector cut before its signature", ipl, iplSector, 0xFF, false},
        {"all zero", mbrData, [](Sector&) {}, 512, false},
        {"byte at 1B8h", mbrData, [](Sector& s) { s[0x1B8] = 1; }, 512, true},
        {"byte at 1BCh (reserved)", mbrData, [](Sector& s) { s[0x1BC] = 1; }, 512, true},
        {"byte at 1E7h", mbrData, [](Sector& s) { s[0x1E7] = 1; }, 512, true},
        {"only 1E8h..1FFh and the IPL half set", mbrData,
         [](Sector& s) {
             // Together the two loops fill all but 1B8h to 1E7h, so the false answer shows that
             // bytes outside that range do not count as MBR data.
             for (std::size_t i = 0x1E8; i < 0x200; ++i)
                 s[i] = 0xFF;
             for (std::size_t i = 0; i < 0x1B8; ++i)
                 s[i] = 0xFF;
         },
         512, false},
        {"MBR data but span ends at 1E7h", mbrData, [](Sector& s) { s[0x1B8] = 1; }, 0x1E7, false},
        {"entry 0 zero, later entries filled", table,
         [](Sector& s) {
             // Leaves bytes 00h, 01h, 10h and 11h at zero: mid, sid and the first two name bytes,
             // the ones the four cases after this set one at a time.
             for (std::size_t i = 0x02; i < 0x10; ++i)
                 s[i] = 0xFF;
             for (std::size_t i = 0x12; i < 0x200; ++i)
                 s[i] = 0xFF;
         },
         512, false},
        {"mid only", table, [](Sector& s) { s[0x00] = 0xA0; }, 512, true},
        {"sid only", table, [](Sector& s) { s[0x01] = 0x81; }, 512, true},
        {"first name byte only", table, [](Sector& s) { s[0x10] = 'M'; }, 512, true},
        {"second name byte only", table, [](Sector& s) { s[0x11] = 'S'; }, 512, true},
        {"second name byte set, span of 17 bytes", table, [](Sector& s) { s[0x11] = 'S'; }, 17,
         false},
        {"E9 and NEC", menu, menuSector, 512, true},
        {"NEC but EB at 000h", menu,
         [&](Sector& s) {
             menuSector(s);
             s[0] = 0xEB;
         },
         512, false},
        {"E9 but nec in lower case", menu,
         [&](Sector& s) {
             menuSector(s);
             put(s, 0x053, "nec");
         },
         512, false},
        {"boot menu cut inside NEC", menu, menuSector, 0x55, false},
        {"empty span", menu, menuSector, 0, false},
    };
    for (const Case& c : cases) {
        Sector s{};
        c.make(s);
        // The cut spans stop just short of a needed byte: FFh bytes include 55h at 0FEh but not
        // AAh at 0FFh, 17 bytes end before 11h, and 55h bytes leave out the C of NEC.
        EXPECT_EQ(c.test(std::span<const std::uint8_t>(s).first(c.size)), c.expected) << c.what;
    }
}

TEST(Recognition, MenuVersionsMatchExactly) {
    struct Case {
        const char* version;  // the four bytes at 08Fh
        const char* text;
        std::uint8_t code;
    };
    // The codes do not simply count up with the version: 1.03 gives 3 but 1.02 gives 1. A version
    // outside the list, even 1.01, falls to the unknown text with code 0.
    const Case cases[] = {
        {"2.70", "2.70", 0x0D},     {"2.60", "2.60", 0x0C}, {"2.50", "2.50", 0x0B},
        {"2.40", "2.40", 0x0A},     {"2.30", "2.30", 0x09}, {"2.20", "2.20", 0x08},
        {"2.10", "2.10", 0x07},     {"1.06", "1.06", 0x06}, {"1.05", "1.05", 0x05},
        {"1.04", "1.04", 0x04},     {"1.03", "1.03", 0x03}, {"1.02", "1.02", 0x01},
        {"1.01", "?.??", 0x00},     {"2.7 ", "?.??", 0x00}, {"2,70", "?.??", 0x00},
        {"\0\0\0\0", "?.??", 0x00},
    };
    for (const Case& c : cases) {
        Sector s{};
        // Copies exactly four bytes, so the case made of zero bytes needs no special treatment.
        std::memcpy(s.data() + 0x08F, c.version, 4);
        const MenuVersion v = detectMenuVersion(s);
        EXPECT_STREQ(v.text, c.text) << c.version;
        EXPECT_EQ(v.code, c.code) << c.version;
    }

    Sector s{};
    put(s, 0x08F, "2.70");
    // 092h bytes hold "2.7" and lose the last digit, so a partial match must count as unknown.
    const MenuVersion cut = detectMenuVersion(std::span<const std::uint8_t>(s).first(0x092));
    EXPECT_STREQ(cut.text, "?.??");
    EXPECT_EQ(cut.code, 0x00);
}

// Where the table ends (the first entry with mid, sid or iplCyl zero), and the geometry that
// entry 0 proposes whether or not it is used.
TEST(Pc98Table, LengthAndProposedGeometry) {
    // Sets just the fields that the length and the geometry depend on; the rest keep the defaults
    // of the entry type.
    auto entry = [](std::uint8_t mid, std::uint8_t sid, std::uint16_t iplCyl, std::uint8_t endHead,
                    std::uint8_t endSect) {
        Pc98PartitionEntry e;
        e.mid = mid;
        e.sid = sid;
        e.iplCyl = iplCyl;
        e.endHead = endHead;
        e.endSect = endSect;
        return e;
    };
    struct Case {
        std::vector<Pc98PartitionEntry> entries;
        int length;
        std::optional<Pc98Geometry> geometry;
    };
    // The proposal is the end head and end sector of entry 0, each plus 1: 7 and 16 give 8 x 17.
    // With 255 and 255 it is 256 x 256, so the counts need more than eight bits.
    const Case cases[] = {
        {{}, 0, std::nullopt},
        {{entry(0xA0, 0xA1, 1, 7, 16), entry(0xA0, 0xA1, 300, 7, 16)}, 2, Pc98Geometry{8, 17}},
        // An inactive entry is used; so is one behind it.
        {{entry(0xA0, 0x21, 1, 15, 62), entry(0x80, 0xA1, 9, 15, 62)}, 2, Pc98Geometry{16, 63}},
        // Each of mid, sid and iplCyl zero ends the table there; entry 0 still proposes.
        {{entry(0, 0xA1, 1, 7, 16), entry(0xA0, 0xA1, 2, 7, 16)}, 0, Pc98Geometry{8, 17}},
        {{entry(0xA0, 0xA1, 1, 7, 16), entry(0xA0, 0, 2, 7, 16)}, 1, Pc98Geometry{8, 17}},
        {{entry(0xA0, 0xA1, 1, 7, 16), entry(0xA0, 0xA1, 0, 7, 16)}, 1, Pc98Geometry{8, 17}},
        // No proposal when either end field is 0.
        {{entry(0xA0, 0xA1, 1, 0, 16)}, 1, std::nullopt},
        {{entry(0xA0, 0xA1, 1, 7, 0)}, 1, std::nullopt},
        {{entry(0xA0, 0xA1, 1, 255, 255)}, 1, Pc98Geometry{256, 256}},
    };
    for (const Case& c : cases) {
        Sector table{};
        // The slots after the given entries stay zero, and that is what ends the table when all
        // given entries are in use.
        for (std::size_t i = 0; i < c.entries.size(); ++i)
            writePc98Entry(table, static_cast<int>(i), c.entries[i]);
        EXPECT_EQ(pc98TableLength(table), c.length);
        const std::optional<Pc98Geometry> g = proposedPc98Geometry(table);
        // Stops here on a mismatch, so that c.geometry is known to hold a value when it is
        // dereferenced below.
        ASSERT_EQ(g.has_value(), c.geometry.has_value());
        if (g) {
            EXPECT_EQ(g->heads, c.geometry->heads);
            EXPECT_EQ(g->sectors, c.geometry->sectors);
        }
    }

    // Sixteen used entries: the whole table; a span of three entries holds three at most.
    Sector full{};
    // Cylinders start at 1 because an iplCyl of 0 would end the table at its first entry.
    for (int i = 0; i < kPc98Entries; ++i)
        writePc98Entry(full, i, entry(0xA0, 0xA1, static_cast<std::uint16_t>(i + 1), 7, 16));
    EXPECT_EQ(pc98TableLength(full), 16);
    // 3 * 32 + 5 = 101 bytes: the piece of a fourth entry is not counted.
    EXPECT_EQ(pc98TableLength(std::span<const std::uint8_t>(full).first(3 * kPc98EntrySize + 5)),
              3);
    // One byte less than entry 0 needs gives no proposal, though its fields are filled.
    EXPECT_FALSE(proposedPc98Geometry(std::span<const std::uint8_t>(full).first(31)));
}

// The sector address of a PC-98 CHS triple: exact in 64 bits for every geometry the table can
// give, and its low 32 bits the sum taken modulo 2^32 for any counts, as the MBR fields hold it.
TEST(Pc98Table, SectorAddressOfChs) {
    struct Case {
        Pc98Chs at;
        std::uint32_t heads, sectors;
        std::uint64_t lba;
    };
    // The address is (cylinder * heads + head) * sectors + sector. For 83/4/52 with 16 x 63 that
    // is (1328 + 4) * 63 + 52 = 83968.
    const Case cases[] = {
        {{0, 0, 0}, 8, 17, 0},
        {{1, 0, 0}, 8, 17, 136},       // a cylinder boundary: whole cylinders
        {{15, 0, 8}, 8, 17, 2048},     // 1 MiB with 8 x 17
        {{2, 0, 32}, 16, 63, 2048},    // 1 MiB with 16 x 63
        {{83, 4, 52}, 16, 63, 83968},  // head and sector both count
        {{100, 7, 16}, 8, 17, 13735},  // the last sector of cylinder 100
        {{65535, 255, 255}, 256, 256, 0xFFFFFFFFull},
        {{65535, 254, 254}, 255, 255, 65535ull * 65025 + 254 * 255 + 254},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pc98SectorAddress(c.at, c.heads, c.sectors), c.lba)
            << c.at.cylinder << "/" << int{c.at.head} << "/" << int{c.at.sector};

    // Counts typed as negative numbers take their two's-complement value: the low 32 bits are
    // the 32-bit product, wrapped.
    const std::int32_t heads98 = -1;
    const std::int32_t sectors98 = 17;
    const auto h = static_cast<std::uint32_t>(heads98);
    const auto s = static_cast<std::uint32_t>(sectors98);
    // With h = FFFFFFFFh the sum is (-300 + 3) * 17 + 5 = -5044, held as 4294962252. The cast
    // drops the upper half of the 64-bit result, which need not agree with the 32-bit product.
    EXPECT_EQ(static_cast<std::uint32_t>(pc98SectorAddress({300, 3, 5}, h, s)),
              (300u * h + 3u) * s + 5u);

    // The entry's three addresses, field by field.
    const Pc98PartitionEntry e = pc98EntryAt({1, 2, 3}, {4, 5, 6}, {7, 8, 9});
    // Ten heads and ten sectors turn each triple into decimal digits, so 1/2/3 becomes 123 and a
    // mixed-up field or address shows at once.
    EXPECT_EQ(pc98SectorAddress(iplAddress(e), 10, 10), 123u);
    EXPECT_EQ(pc98SectorAddress(startAddress(e), 10, 10), 456u);
    EXPECT_EQ(pc98SectorAddress(endAddress(e), 10, 10), 789u);
}

// Where a partition lies: its first sector (exact where the IPL address is its start address,
// else the start of its IPL cylinder) to the end of its last cylinder.
TEST(Pc98Extent, FirstSectorAndWholeLastCylinder) {
    struct Case {
        const char* name;
        Pc98PartitionEntry e;
        std::uint64_t first;
        std::uint64_t end;
    };
    // A cylinder is 8 * 17 = 136 sectors, and `end` is the sector after the last one. The second
    // case starts at 272 + 17 + 3 = 292. In the last, the end address 5/2/5 is sector 719, but the
    // extent runs on to 6 * 136 = 816.
    const Case cases[] = {
        {"whole cylinders", pc98EntryAt({1, 0, 0}, {1, 0, 0}, {99, 7, 16}), 136, 100 * 136},
        {"a start inside its cylinder, recorded twice",
         pc98EntryAt({2, 1, 3}, {2, 1, 3}, {9, 7, 16}), 2 * 136 + 17 + 3, 10 * 136},
        {"addresses that differ: from the cylinder", pc98EntryAt({2, 0, 0}, {2, 1, 3}, {9, 7, 16}),
         2 * 136, 10 * 136},
        {"an end inside its cylinder: to its end", pc98EntryAt({5, 0, 0}, {5, 0, 0}, {5, 2, 5}),
         5 * 136, 6 * 136},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Pc98Extent x = pc98Extent(c.e, 8, 17);
        EXPECT_EQ(x.first, c.first);
        EXPECT_EQ(x.end, c.end);
    }
}

}  // namespace
}  // namespace torvask
