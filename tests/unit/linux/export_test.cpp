// The pure parts of --export: the container chosen, the plan (geometry, padding, refusals),
// the header read back as the same disk, the progress line and the options that go with it.
#include "linux/runs/export.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "formats/records.h"
#include "linux/options/options.h"

namespace torvask {
namespace {

// Sectors 0 and 1 of a PC-98 disk whose first partition ends on head `heads - 1` and sector
// `sectors - 1`, as the PC-98 machine set it up.
std::array<std::uint8_t, 1024> pc98FirstSectors(std::uint8_t heads, std::uint8_t sectors) {
    // Two 512-byte sectors laid end to end, all zero, so offsets from 512 on fall in sector 1,
    // where the partition table starts. Only entry 0 is filled in; the fields not set below stay
    // zero.
    std::array<std::uint8_t, 1024> s{};
    std::memcpy(s.data() + 4, "IPL1", 4);
    s[0xFE] = 0x55;
    s[0xFF] = 0xAA;
    s[512 + 0] = 0xA0;  // mid
    s[512 + 1] = 0xA1;  // sid
    // Ends are stored counting from zero: 63 sectors per track go in as 62 and 16 heads as 15, and
    // whoever derives a geometry from the entry has to add one again. Both arguments must be at
    // least 1, as 0 would wrap to 255.
    s[512 + 0x0C] = static_cast<std::uint8_t>(sectors - 1);
    s[512 + 0x0D] = static_cast<std::uint8_t>(heads - 1);
    return s;
}

ImageLayout rawOf(std::uint64_t sectors) {
    // The geometry members are left out, so a raw source brings none of its own and the planner
    // has to take one from the first sectors, from the caller or from its defaults.
    return ImageLayout{ImageFormat::Raw, 0, 512, sectors};
}

// Each case is planned, its header is built from the plan, and that header goes back through the
// detection used for opening images. A field written in the wrong place or with the wrong count
// therefore shows up even when the plan itself is right.
TEST(Export, GeometryPaddingAndHeader) {
    const auto pc98 = pc98FirstSectors(16, 63);
    const std::array<std::uint8_t, 1024> blank{};
    // 8 x 17 x 600 = 81600 sectors, and one over.
    const ImageLayout nhd615{ImageFormat::Nhd, 512, 512, 615ull * 8 * 17, 615, 8, 17};
    // 100 x 8 x 33 = 26400 sectors, a whole number of cylinders, so no padding is expected in the
    // cases that use this layout or the next one.
    const ImageLayout hdi256{ImageFormat::Hdi, 4096, 256, 100ull * 8 * 33, 100, 8, 33};
    const ImageLayout thd{ImageFormat::Thd, 256, 256, 100ull * 8 * 33, 100, 8, 33};
    // Zero cylinders, heads and sectors mean that the header gave no geometry. The planner must
    // neither divide by them nor copy them: 1000 sectors at 8 x 17 need 8 cylinders, which makes
    // 1088 sectors.
    const ImageLayout vhdNoGeometry{ImageFormat::Vhd98, 220, 512, 1000, 0, 0, 0};
    const ImageLayout nhd1024{ImageFormat::Nhd, 1024, 1024, 1360, 10, 8, 17};
    const ImageLayout s4096{ImageFormat::Raw, 0, 4096, 1360};
    struct Case {
        const char* name;
        ImageLayout layout;
        // A view only: the arrays above own the bytes and have to outlive the table of cases.
        std::span<const std::uint8_t> first;
        ImageFormat format;
        // When set, it outranks the source header's geometry and the one in the partition table.
        std::optional<TrackGeometry> given;
        std::uint64_t headerBytes;
        // Its cylinder count is rounded up to cover the source. A raw target has no header to hold
        // a geometry, so its case expects a default one.
        ImageHeaderGeometry geometry;
        // The size after padding. With a header it is cylinders x heads x sectors, while a raw
        // image keeps the source's exact count, such as 1001.
        std::uint64_t imageSectors;
    };
    // The order of precedence is the geometry asked for, the source header's, a PC-98 table's,
    // then the default steps. 81601 sectors at 136 per cylinder need 601 cylinders, so 135 sectors
    // of padding follow. The table cut to 600 bytes is not used, and 201600 sectors become 1483
    // cylinders of 8 x 17. With 16/63 asked for, the 83640 sectors of the 615-cylinder disk take
    // 83 cylinders. One sector past 65535 cylinders moves on to the next step: 8912761 / 1008
    // rounds up to 8843, and 66059281 / 4080 to 16192.
    const Case cases[] = {
        {"raw to raw: no header, no padding",
         rawOf(1001),
         blank,
         ImageFormat::Raw,
         std::nullopt,
         0,
         {},
         1001},
        {"raw without a table: 8 x 17, the last cylinder filled",
         rawOf(81601),
         blank,
         ImageFormat::Nhd,
         std::nullopt,
         512,
         {601, 8, 17, 512},
         601ull * 136},
        {"raw with a PC-98 table: its geometry",
         rawOf(16ull * 63 * 200),
         pc98,
         ImageFormat::Hdi,
         std::nullopt,
         4096,
         {200, 16, 63, 512},
         16ull * 63 * 200},
        {"the table's geometry only on a PC-98 disk",
         rawOf(16ull * 63 * 200),
         std::span<const std::uint8_t>(pc98).subspan(0, 600),
         ImageFormat::Nhd,
         std::nullopt,
         512,
         {1483, 8, 17, 512},
         1483ull * 136},
        {"the source header's geometry first",
         nhd615,
         pc98,
         ImageFormat::Vhd98,
         std::nullopt,
         220,
         {615, 8, 17, 512},
         615ull * 136},
        {"--export-geometry over everything",
         nhd615,
         pc98,
         ImageFormat::Hdi,
         TrackGeometry{16, 63},
         4096,
         {83, 16, 63, 512},
         83ull * 1008},
        {"256-byte sectors kept",
         hdi256,
         blank,
         ImageFormat::Nhd,
         std::nullopt,
         512,
         {100, 8, 33, 256},
         26400},
        {"a T98 image to Virtual98",
         thd,
         blank,
         ImageFormat::Vhd98,
         std::nullopt,
         220,
         {100, 8, 33, 256},
         26400},
        {"Virtual98 without geometry fields: the default",
         vhdNoGeometry,
         blank,
         ImageFormat::Nhd,
         std::nullopt,
         512,
         {8, 8, 17, 512},
         1088},
        {"fewer sectors than one cylinder",
         rawOf(5),
         blank,
         ImageFormat::Nhd,
         std::nullopt,
         512,
         {1, 8, 17, 512},
         136},
        // The emulators' creators' steps: 8 x 17 up to 65535 cylinders, then 16 x 63, then
        // 16 x 255.
        {"65535 cylinders of 8 x 17",
         rawOf(65535ull * 136),
         blank,
         ImageFormat::Hdi,
         std::nullopt,
         4096,
         {65535, 8, 17, 512},
         65535ull * 136},
        {"one sector more: 16 x 63",
         rawOf(65535ull * 136 + 1),
         blank,
         ImageFormat::Hdi,
         std::nullopt,
         4096,
         {8843, 16, 63, 512},
         8843ull * 1008},
        {"65535 cylinders of 16 x 63",
         rawOf(65535ull * 1008),
         blank,
         ImageFormat::Nhd,
         std::nullopt,
         512,
         {65535, 16, 63, 512},
         65535ull * 1008},
        {"one sector more: 16 x 255",
         rawOf(65535ull * 1008 + 1),
         blank,
         ImageFormat::Nhd,
         std::nullopt,
         512,
         {16192, 16, 255, 512},
         16192ull * 4080},
        {"1024-byte sectors: an NHD header of one sector",
         nhd1024,
         blank,
         ImageFormat::Nhd,
         std::nullopt,
         1024,
         {10, 8, 17, 1024},
         1360},
        {"4096-byte sectors in an HDI",
         s4096,
         blank,
         ImageFormat::Hdi,
         std::nullopt,
         4096,
         {10, 8, 17, 4096},
         1360},
        {"255 heads of 255 sectors",
         rawOf(255ull * 255 * 3),
         blank,
         ImageFormat::Nhd,
         TrackGeometry{255, 255},
         512,
         {3, 255, 255, 512},
         255ull * 255 * 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<ExportPlan> planned = PlanExport(c.layout, c.first, c.format, c.given);
        // Stops here on a refusal, because the plan is dereferenced next; the planner's own line
        // is printed as the reason.
        ASSERT_TRUE(planned) << planned.error().line.raw();
        const ExportPlan& plan = *planned;
        EXPECT_EQ(plan.format, c.format);
        EXPECT_EQ(plan.sectorSize, c.layout.sectorSize);
        // The plan keeps two counts apart: the sectors to copy from the source, and the sectors
        // the new image has once its last cylinder is filled. Mixing them up would read past the
        // source or leave the image short.
        EXPECT_EQ(plan.diskSectors, c.layout.sectorCount);
        EXPECT_EQ(plan.imageSectors, c.imageSectors);
        EXPECT_EQ(plan.headerBytes, c.headerBytes);
        EXPECT_EQ(plan.geometry.cylinders, c.geometry.cylinders);
        EXPECT_EQ(plan.geometry.heads, c.geometry.heads);
        EXPECT_EQ(plan.geometry.sectors, c.geometry.sectors);

        // The header reads back as the new image's disk, padding included.
        const std::vector<std::uint8_t> header = ExportHeader(plan);
        // Fatal on a mismatch, since the file size worked out below counts on the header having
        // exactly this length.
        ASSERT_EQ(header.size(), plan.headerBytes);
        // A raw image has a header of zero bytes, so there is nothing to read back.
        if (c.format == ImageFormat::Raw) continue;
        // The size the finished file would have, without writing one. For the 81601-sector case it
        // is 512 + 81736 x 512 = 41849344 bytes.
        const std::uint64_t fileSize = plan.headerBytes + plan.imageSectors * plan.sectorSize;
        // Detection gets no more than its usual probe length, and the minimum keeps the span in
        // range for headers shorter than that. Only an HDI is given its own file ending; the other
        // formats have to be recognised under a neutral name.
        const ImageLayout back = detectImageLayout(
            std::span(header).first(std::min<std::size_t>(header.size(), kImageProbeBytes)),
            fileSize, c.format == ImageFormat::Hdi ? "new.hdi" : "new.img");
        EXPECT_EQ(back.format, c.format);
        EXPECT_EQ(back.headerBytes, plan.headerBytes);
        EXPECT_EQ(back.sectorSize, plan.sectorSize);
        // The padded count, not the source's: whoever opens the new image sees a disk that ends on
        // a full cylinder.
        EXPECT_EQ(back.sectorCount, plan.imageSectors);
        EXPECT_EQ(back.heads, c.geometry.heads);
        EXPECT_EQ(back.sectorsPerTrack, c.geometry.sectors);
        // The size recorded in the header has to match the file size given above. A header written
        // with the unpadded count, say 1000 instead of 1088, would not.
        EXPECT_FALSE(back.dataSizeDisagrees);
    }
}

// A refusal has to come from the planner, before there is any output, and its text has to tell the
// user what does not fit. The layouts lie just past a limit or use a sector size that the target
// cannot hold.
TEST(Export, RefusalsNameWhatCanHoldTheDisk) {
    const std::array<std::uint8_t, 1024> blank{};
    struct Case {
        const char* name;
        ImageLayout layout;
        ImageFormat format;
        std::optional<TrackGeometry> given;
        // A part of the message, not the whole of it, so a case can pin down just the figures or
        // the advice it is about.
        const char* says;
    };
    const ImageLayout s256{ImageFormat::Hdi, 4096, 256, 26400, 100, 8, 33};
    const ImageLayout s2048{ImageFormat::Nhd, 512, 2048, 1360, 10, 8, 17};
    const ImageLayout s4096{ImageFormat::Raw, 0, 4096, 1 << 20};
    // One cylinder more than a 16-bit count holds. 65536 x 136 sectors of 512 bytes are the 4352.0
    // MiB quoted in the message.
    const ImageLayout nhdHuge{ImageFormat::Nhd, 512, 512, 65536ull * 136, 65536, 8, 17};
    // 256 heads are one more than 8 bits hold and would be stored as 0 if the value were simply
    // cut.
    const ImageLayout hdi256Heads{ImageFormat::Hdi, 4096, 512, 256ull * 17, 1, 256, 17};
    // The figures in the messages are those after rounding up to whole cylinders. 64 GiB is
    // 134217728 sectors, which at 255 x 255 take 2065 cylinders, or 65564.8 MiB. The 26400 sectors
    // of 256 bytes at 8 x 17 would be 195 cylinders, hence 195/8/17. The disk of 2^40 sectors at 1
    // x 1 has a cylinder count whose low 32 bits are all zero, so the limit has to be checked
    // before the value is narrowed.
    const Case cases[] = {
        {"256-byte sectors to raw", s256, ImageFormat::Raw, std::nullopt,
         "256-byte sectors, which a raw image (512-byte sectors only) cannot hold: export it to "
         ".nhd or .hdi (--export-format=nhd, hdi or vhd98)"},
        {"2048-byte sectors to Virtual98", s2048, ImageFormat::Vhd98, std::nullopt,
         "2048-byte sectors, which a Virtual98 header cannot hold: export it to .nhd or .hdi"},
        {"4096-byte sectors to Virtual98", s4096, ImageFormat::Vhd98, std::nullopt,
         "4096-byte sectors, which a Virtual98 header cannot hold: export it to .nhd or .hdi"},
        {"a disk of no sectors", rawOf(0), ImageFormat::Nhd, std::nullopt, "no sectors"},
        {"256 heads in Virtual98's 8 bits", rawOf(100000), ImageFormat::Vhd98,
         TrackGeometry{256, 17}, "do not fit a Virtual98 header"},
        {"65536 cylinders of the geometry asked for", rawOf(65536ull * 136), ImageFormat::Vhd98,
         TrackGeometry{8, 17}, "65536 cylinders of 8 heads x 17 sectors"},
        {"65536 cylinders of the source header's geometry", nhdHuge, ImageFormat::Hdi, std::nullopt,
         "65536 cylinders of 8 heads x 17 sectors (4352.0 MiB) do not fit an HDI header (at "
         "most 65535 cylinders of 255 heads x 255 sectors)"},
        {"256 heads in the source header", hdi256Heads, ImageFormat::Nhd, std::nullopt,
         "1 cylinders of 256 heads x 17 sectors"},
        {"no step of the emulators' creators fits", rawOf(65535ull * 4080 + 1), ImageFormat::Nhd,
         std::nullopt, "need more than 65535 cylinders even of 16 heads x 255 sectors"},
        {"64 GiB in Virtual98's 16-bit MiB", rawOf(64ull << 21), ImageFormat::Vhd98,
         TrackGeometry{255, 255}, "(65564.8 MiB) do not fit a Virtual98 header"},
        {"more cylinders than 32 bits", rawOf(std::uint64_t{1} << 40), ImageFormat::Nhd,
         TrackGeometry{1, 1}, "do not fit an NHD header"},
        {"256-byte sectors in a geometry no SASI disk has", s256, ImageFormat::Nhd,
         TrackGeometry{8, 17},
         "a SASI disk of 256-byte sectors is 153/4/33, 310/4/33, 310/6/33, 310/8/33, 615/6/33 "
         "or 615/8/33, not 195/8/17: drop --export-geometry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first sectors are blank in all these cases, so the geometry can come only from the
        // layout, the option or the default steps.
        const Result<ExportPlan> planned = PlanExport(c.layout, blank, c.format, c.given);
        ASSERT_FALSE(planned);
        const std::string& error = planned.error().line.raw();
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        // The error is shown as one line, so the longer messages must not contain a break.
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
    // A geometry asked for that keeps the SASI disk's shape is taken.
    EXPECT_TRUE(PlanExport(ImageLayout{ImageFormat::Hdi, 4096, 256, 310ull * 8 * 33, 310, 8, 33},
                           blank, ImageFormat::Nhd, TrackGeometry{8, 33}));
    // Virtual98's 8-bit fields take 255 heads of 255 sectors.
    EXPECT_TRUE(
        PlanExport(rawOf(255ull * 255 * 1000), blank, ImageFormat::Vhd98, TrackGeometry{255, 255}));
}

// Sectors 0 and 1 of an MBR disk with these slots (start, blocks).
std::array<std::uint8_t, 1024> mbrFirstSectors(
    std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> slots) {
    std::array<std::uint8_t, 1024> s{};
    // List order is slot order. An MBR has four slots, so the list must not be longer than that.
    int slot = 0;
    for (const auto& [start, blocks] : slots) {
        MbrPartitionEntry e;
        // A type other than zero, because zero marks an MBR slot as unused.
        e.fsid = 0x06;
        e.startLba = start;
        e.blocks = blocks;
        writeMbrEntry(s, slot++, e);
    }
    // Without the signature the sector does not count as an MBR, and the slots written above would
    // mean nothing.
    setMbrSignature(s);
    return s;
}

// TableEnd gives the first sector after the furthest partition, that is, how many sectors have to
// be copied to keep all of them. An end on cylinder 99, head 7, sector 16 of 8 x 17 is sector
// 13599, so the result is 13600.
TEST(Export, TheExtentOfTheTable) {
    // A PC-98 table of 8 x 17: entry 1 ends on cylinder 99, the last head and sector.
    auto pc98 = pc98FirstSectors(8, 17);
    pc98[512 + 0x0E] = 9;  // entry 0 ends on cylinder 9
    pc98[512 + 0x06] = 1;  // its iplCyl, so that the table goes on
    // Entry 1 starts as a copy of entry 0, taken after the two changes above so that it has them
    // too. It then differs only in its end cylinder; stopping at entry 0 would give 10 x 136 =
    // 1360 instead of 13600.
    Pc98PartitionEntry second = readPc98Entry(std::span(pc98).subspan(512), 0);
    second.endCyl = 99;
    writePc98Entry(std::span(pc98).subspan(512), 1, second);
    // The slots end at 12048 and 30100, so the result has to be the largest end, not the first one
    // or the sum of the sizes.
    const auto mbr = mbrFirstSectors({{2048, 10000}, {30000, 100}});
    const std::array<std::uint8_t, 1024> blank{};
    struct Case {
        const char* name;
        std::span<const std::uint8_t> first;
        std::uint32_t sectorSize;
        std::uint64_t sectors;
        std::optional<std::uint64_t> end;  // nullopt: refused
        const char* says;
    };
    // Two pairs of cases sit on the limit: a table that ends exactly at the disk's 13600 sectors
    // is accepted, and one that ends at 30100 on a disk of 30099 is refused.
    const Case cases[] = {
        {"the PC-98 table's last end", pc98, 512, 20000, 100ull * 136, ""},
        {"to the very last sector", pc98, 512, 13600, 13600, ""},
        {"an MBR's furthest slot", mbr, 512, 40000, 30100, ""},
        {"a partition past the end", mbr, 512, 30099, std::nullopt,
         "ends at sector 30100, past the disk's 30099 sectors"},
        {"no table", blank, 512, 40000, std::nullopt, "no partition table"},
        {"a disk of 256-byte sectors", pc98, 256, 40000, std::nullopt, "512-byte sectors only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<std::uint64_t> end = TableEnd(c.first, c.sectorSize, c.sectors);
        // Fatal, because the branches below read either the value or the error, and each exists
        // only when both sides agree on the outcome.
        ASSERT_EQ(end.ok(), c.end.has_value());
        if (end)
            EXPECT_EQ(*end, *c.end);
        else
            EXPECT_NE(end.error().line.raw().find(c.says), std::string::npos)
                << end.error().line.raw();
    }
}

// A new disk has no source, so its plan comes from the options alone: a size rounded up to whole
// cylinders, or a geometry given outright with --chs.
TEST(Export, NewBlankDisks) {
    struct Case {
        std::vector<std::string> args;
        ImageFormat format;
        ImageHeaderGeometry geometry;  // cylinders 0: refused
        const char* says;
    };
    // 40 MiB are 81920 sectors, which need 603 cylinders of 136. 4352 MiB would need 65536 of
    // them, one too many, so the next step of 16 x 63 gives 8843. Disks of 256-byte sectors are
    // not rounded up but matched to a fixed list of shapes, whose sizes are nominal: 615/8/33
    // stands for 40 MiB though it holds about 39.6. For Virtual98, 65535 MiB fits, while 65536 MiB
    // rounds up to 65537.0 and is refused.
    const Case cases[] = {
        {{"--size=40"}, ImageFormat::Nhd, {603, 8, 17, 512}, ""},
        {{"--size=40"}, ImageFormat::Raw, {603, 8, 17, 512}, ""},
        {{"--size=4352"}, ImageFormat::Hdi, {8843, 16, 63, 512}, ""},
        {{"--size=32768"}, ImageFormat::Hdi, {16449, 16, 255, 512}, ""},
        {{"--size=10", "--export-geometry=16/63"}, ImageFormat::Nhd, {21, 16, 63, 512}, ""},
        {{"--chs=65535/16/63"}, ImageFormat::Nhd, {65535, 16, 63, 512}, ""},
        {{"--size=40", "--sector-size=256"}, ImageFormat::Hdi, {615, 8, 33, 256}, ""},
        {{"--size=5", "--sector-size=256"}, ImageFormat::Vhd98, {153, 4, 33, 256}, ""},
        {{"--chs=65536/16/63"}, ImageFormat::Nhd, {}, "at most 65535 cylinders"},
        {{"--chs=100/256/63"}, ImageFormat::Hdi, {}, "255 heads"},
        {{"--chs=100/16/63"}, ImageFormat::Raw, {100, 16, 63, 512}, ""},
        {{"--size=65535"}, ImageFormat::Vhd98, {32896, 16, 255, 512}, ""},
        {{"--size=65536"},
         ImageFormat::Vhd98,
         {},
         "32897 cylinders of 16 heads x 255 sectors (65537.0 MiB) do not fit a Virtual98 header"
         " as the PC-98 emulators open it (at most "
         "65535 cylinders of 255 heads x 255 sectors, "
         "under 64 GiB)"},
        {{"--size=300000"}, ImageFormat::Nhd, {}, "even of 16 heads x 255 sectors"},
        {{"--size=8192", "--export-geometry=8/17"}, ImageFormat::Nhd, {}, "more than 65535"},
        {{"--size=25", "--sector-size=256"}, ImageFormat::Nhd, {}, "5, 10, 15, 20, 30 or 40 MiB"},
        {{"--size=40", "--sector-size=256"}, ImageFormat::Raw, {}, "512-byte sectors only"},
        {{"--size=40", "--sector-size=256", "--export-geometry=8/33"},
         ImageFormat::Nhd,
         {},
         "drop --export-geometry"},
        {{"--chs=310/6/33", "--sector-size=256"}, ImageFormat::Nhd, {310, 6, 33, 256}, ""},
        {{"--chs=100/4/17", "--sector-size=256"},
         ImageFormat::Hdi,
         {},
         "is 153/4/33, 310/4/33, 310/6/33, 310/8/33, 615/6/33 or 615/8/33, not 100/4/17"},
        {{"--chs=310/8/32", "--sector-size=256"}, ImageFormat::Nhd, {}, "not 310/8/32"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        // The file name has no ending, as the format is handed to PlanCreate separately. The
        // option itself is there so that the others are parsed as those of a create run.
        std::vector<std::string> args{"--create=x"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result<HostOptions> options = ParseHostOptions(args);
        // Parsing has to succeed in the refused cases as well: each option is valid by itself, and
        // it is the planner that turns the disk down.
        ASSERT_TRUE(options) << options.error().line.raw();
        const Result<ExportPlan> plan = PlanCreate(c.format, *options);
        ASSERT_EQ(plan.ok(), c.geometry.cylinders != 0)
            << (plan ? std::string() : plan.error().line.raw());
        if (!plan) {
            EXPECT_NE(plan.error().line.raw().find(c.says), std::string::npos)
                << plan.error().line.raw();
            continue;
        }
        const ImageHeaderGeometry& g = c.geometry;
        // Widened to 64 bits before the multiplication. This product is the whole size of the
        // disk, for raw images too, where --size=40 gives 603 x 136 = 82008 sectors.
        EXPECT_EQ(plan->imageSectors, std::uint64_t{g.cylinders} * g.heads * g.sectors);
        EXPECT_EQ(plan->sectorSize, g.sectorSize);
        EXPECT_EQ(plan->diskSectors, 0u);  // nothing is copied
        EXPECT_EQ(plan->headerBytes, newHeaderBytes(ContainerOf(c.format), g.sectorSize));
        // A raw image stores no geometry; the sector count checked above already shows that the
        // right one was used.
        if (c.format == ImageFormat::Raw) continue;
        EXPECT_EQ(plan->geometry.cylinders, g.cylinders);
        EXPECT_EQ(plan->geometry.heads, g.heads);
        EXPECT_EQ(plan->geometry.sectors, g.sectors);
    }
}

// The arguments are the bytes done, the total bytes and the seconds elapsed.
TEST(Export, ProgressLine) {
    // With no time elapsed there is no rate to divide by, so the speed reads 0.0 and the time left
    // stays open.
    EXPECT_EQ(ExportProgressLine(0, 100 << 20, 0), "  0%  0.0 of 100.0 MiB  0.0 MiB/s  -:-- left");
    // 25 MiB in half a second is 50 MiB/s, and the 75 MiB that remain take 1.5 s, shown as 0:02.
    EXPECT_EQ(ExportProgressLine(25 << 20, 100 << 20, 0.5),
              " 25%  25.0 of 100.0 MiB  50.0 MiB/s  0:02 left");
    // The remaining 3145628 MiB at 100 MiB/s take 31456.28 s, shown as 8:44:16. Together with the
    // case above this fixes rounding to the nearest second, and it covers the form with hours.
    EXPECT_EQ(ExportProgressLine(100 << 20, 3ull << 40, 1.0),
              "  0%  100.0 of 3145728.0 MiB  100.0 MiB/s  8:44:16 left");
    EXPECT_EQ(ExportProgressLine(100 << 20, 100 << 20, 2.0),
              "100%  100.0 of 100.0 MiB  50.0 MiB/s  0:00 left");
}

// These are rules between options, checked after parsing and before any disk is opened: which ones
// need another, and which ones exclude each other.
TEST(Export, OptionsThatGoWithIt) {
    struct Case {
        std::vector<std::string> args;
        const char* says;  // "" when the export may go on
    };
    // An empty --disk= counts as no disk at all. --export-geometry goes with --size, where the
    // cylinders are still to be worked out, but not with --chs, which already fixes all three
    // numbers. Options that only refine an export or a create are refused when the main option is
    // absent, instead of being ignored.
    const Case cases[] = {
        {{"--disk=a.img", "--export=b.nhd"}, ""},
        {{"--disk=a.img", "--export=b.nhd", "--export-format=hdi", "--export-geometry=8/17",
          "--lang=ja", "--geometry=16/63", "--no-backup"},
         ""},
        {{"/stat"}, ""},  // no export asked for
        {{"--export=b.nhd"}, "exactly one --disk"},
        {{"--disk=a.img", "--disk=c.img", "--export=b.nhd"}, "exactly one --disk"},
        {{"--disk=", "--export=b.nhd"}, "exactly one --disk"},
        {{"--disk=a.img", "--export=b.nhd", "/stat"}, "drop the program options (/stat)"},
        {{"--disk=a.img", "--export=b.nhd", "--restore-backup=x.bak"}, "--restore-backup"},
        {{"--disk=a.img", "--export=b.nhd", "--json"}, "--json"},
        {{"--disk=a.img", "--export=b.nhd", "--keys=y"}, "drop --keys"},
        {{"--disk=a.img", "--export-format=nhd"}, "--export-format goes with --export=FILE"},
        {{"--disk=a.img", "--export-geometry=8/17"}, "--export-geometry goes with --export"},
        {{"--disk=a.img", "--export=b.img", "--to-device", "--no-verify"}, ""},
        {{"--disk=a.img", "--export=b.img", "--no-verify"}, "--no-verify goes with --to-device"},
        {{"--to-device"}, "--to-device goes with --export=DEVICE"},
        {{"--export-extent=table"}, "--export-extent goes with --export"},
        {{"--disk=a.img", "--export=b.img", "--size=10"}, "go with --create=FILE"},
        {{"--size=10"}, "--size goes with --create=FILE"},
        {{"--chs=1/1/1"}, "--chs goes with --create=FILE"},
        {{"--sector-size=256"}, "--sector-size goes with --create=FILE"},
        {{"--create=a.nhd", "--size=10", "--export-format=hdi", "--export-geometry=16/63"}, ""},
        {{"--create=a.nhd"}, "needs the new disk's size"},
        {{"--create=a.nhd", "--size=10", "--chs=1/1/1"}, "give one of them"},
        {{"--create=a.nhd", "--chs=10/8/17", "--export-geometry=16/63"}, "drop --export-geometry"},
        {{"--create=a.nhd", "--size=10", "--disk=a.img"}, "drop --disk"},
        {{"--create=a.nhd", "--size=10", "--export=b.img"}, "two runs"},
        {{"--create=a.nhd", "--size=10", "/m"}, "drop the program options (/m)"},
        {{"--create=a.nhd", "--size=10", "--to-device"}, "go with --export"},
        {{"--create=a.nhd", "--size=10", "--json"}, "--json"},
    };
    for (const Case& c : cases) {
        const Result<HostOptions> options = ParseHostOptions(c.args);
        // A combination that does not work must still parse, so that the refusal comes from the
        // check below with its own wording.
        ASSERT_TRUE(options.ok()) << options.error().line.raw();
        const Status refusal = CheckExportOptions(*options);
        if (*c.says == 0) {
            EXPECT_TRUE(refusal) << c.args.back();
            continue;
        }
        // Fatal, as the error can be read only from a status that failed.
        ASSERT_FALSE(refusal) << c.says;
        EXPECT_NE(refusal.error().line.raw().find(c.says), std::string::npos)
            << refusal.error().line.raw();
    }
}

}  // namespace
}  // namespace torvask
