// The container table: what each row writes its own probe reads back, how sure each probe is and
// why, and the lists that the refusals and the option check make from the rows.
#include "linux/disks/containers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/bytes.h"

namespace torvask {
namespace {

// The header of a file of `cylinders` cylinders of 4 heads x 17 sectors behind `c`'s own header.
std::vector<std::uint8_t> written(const Container& c, std::uint32_t sectorSize,
                                  std::uint32_t cylinders) {
    // The vector starts out as zeros, and encode fills in the fields in place. Rows that cannot be
    // written have a null encode, so a caller must check for that before it comes here.
    std::vector<std::uint8_t> header(newHeaderBytes(c, sectorSize));
    c.encode(header, ImageHeaderGeometry{cylinders, 4, 17, sectorSize});
    return header;
}

TEST(Containers, EveryWrittenHeaderReadsBackAsItsRow) {
    for (const Container& c : Containers()) {
        // The lookups are compared by address, so a format or a name that appears in two rows
        // fails for one of them.
        EXPECT_EQ(&ContainerOf(c.format), &c) << c.name;
        EXPECT_EQ(ContainerNamed(c.name), &c);
        EXPECT_STREQ(imageFormatName(c.format), c.name);
        // A row without encode has nothing to read back; the lookups above are all that it is
        // tested for here.
        if (c.encode == nullptr) continue;
        // A row that writes is chosen by its extension (or, where that names more than one
        // kind of image, by its word), and its own probe reads what it wrote.
        ASSERT_FALSE(c.extensions.empty()) << c.name;
        const std::string path = std::string("new") + std::string(c.extensions.front());
        const Result<ImageFormat> chosen = NewImageFormat(path, std::nullopt);
        // An extension note marks an extension that cannot settle the container by itself. The
        // path alone must then be refused, while the same path with the row's name as the word is
        // accepted below.
        EXPECT_EQ(chosen.ok(), c.extensionNote == nullptr) << c.name;
        if (chosen) {
            EXPECT_EQ(*chosen, c.format);
        }
        EXPECT_EQ(*NewImageFormat(path, std::string(c.name)), c.format);
        // Tries 256, 512, 1024, 2048 and 4096, and skips what the row cannot hold: vhd98, for one,
        // takes 256 but not 2048.
        for (std::uint32_t size = 256; size <= 4096; size *= 2) {
            if (!holdsSectorSize(c, size)) continue;
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(size) + "-byte sectors");
            const std::vector<std::uint8_t> header = written(c, size, 10);
            // The probe weighs the header against the length of the file, so the length has to be
            // right. At 512 bytes it is the header and 680 sectors, or 348160 bytes. The ull makes
            // the product 64 bits wide.
            const std::uint64_t fileSize = header.size() + 10ull * 4 * 17 * size;
            // The probe gets no more than the first kImageProbeBytes of a header. The min is
            // needed because first() must not be asked for more than the span holds.
            const ContainerProbe p = probeImage(
                std::span(header).first(std::min(header.size(), kImageProbeBytes)), fileSize, path);
            EXPECT_EQ(p.layout.format, c.format) << p.reason;
            // A row marked byNameOnly has no signature to go by, so even a header written here is
            // recognised with no more than the confidence of its name.
            EXPECT_EQ(p.confidence,
                      c.byNameOnly ? ProbeConfidence::Name : ProbeConfidence::Signature);
            EXPECT_EQ(p.layout.headerBytes, newHeaderBytes(c, size));
            EXPECT_EQ(p.layout.sectorSize, size);
            EXPECT_EQ(p.layout.sectorCount, 10ull * 4 * 17);
        }
    }
}

// Three degrees of certainty are told apart. A signature is believed under any file name, a name
// counts only together with a header that holds together, and the rest is read as raw with a
// reason that says what did not fit.
TEST(Containers, AProbeSaysHowSureItIsAndWhy) {
    const Container& nhdRow = ContainerOf(ImageFormat::Nhd);
    const Container& hdiRow = ContainerOf(ImageFormat::Hdi);
    std::vector<std::uint8_t> odd = written(nhdRow, 512, 10);
    // Changes one field of a good header: the signature still matches, but 500 is no usable sector
    // size.
    store_le16(odd, nhd::sectorSize, 500);
    std::vector<std::uint8_t> reserved = written(hdiRow, 512, 10);
    // A value in the reserved field must not cost an HDI its recognition; the row that uses this
    // still expects ImageFormat::Hdi.
    store_le32(reserved, hdi::reserved, 1);
    std::vector<std::uint8_t> thd(512, 0);
    store_le32(thd, thd::cylinders, 10);
    // The 256-byte header and 10 cylinders of 8 heads x 33 sectors x 256 bytes: 256 + 675840 =
    // 676096. One byte more gives the 676097 in the reason below.
    const std::uint64_t thdBytes = 256 + 10ull * 8 * 33 * 256;
    const std::vector<std::uint8_t> zeros(512, 0);
    // The head and the file size are given separately, so a row can pair 512 bytes of head with a
    // size of 255. The path matters for its extension, in either case of letters, as X.THD shows.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> head;
        std::uint64_t fileSize;
        const char* path;
        ProbeConfidence confidence;
        ImageFormat format;
        const char* reason;
    };
    const Case cases[] = {
        {"an NHD", written(nhdRow, 512, 10), 512 + 680 * 512, "x.img", ProbeConfidence::Signature,
         ImageFormat::Nhd, "an NHD signature and a header that holds together"},
        {"an NHD of 500-byte sectors", odd, 1 << 20, "x.nhd", ProbeConfidence::Fallback,
         ImageFormat::Raw, "an NHD signature, but 500-byte sectors: read as raw"},
        {"an HDI's header under another name", written(hdiRow, 512, 10), 1 << 20, "x.img",
         ProbeConfidence::Fallback, ImageFormat::Raw, "no other container's signature or name"},
        {"an HDI with its reserved bytes set, as the emulators take it", reserved, 1 << 20, "x.hdi",
         ProbeConfidence::Name, ImageFormat::Hdi, "named .hdi and a header that holds together"},
        {"a T98 image of its header and IPL only", thd, 422, "x.thd", ProbeConfidence::Name,
         ImageFormat::Thd, "named .thd and a header that holds together"},
        {"a T98 image shorter than its header", thd, 255, "x.thd", ProbeConfidence::Fallback,
         ImageFormat::Raw, "named .thd, but a file of 255 bytes for 10 cylinders: read as raw"},
        {"a T98 image", thd, thdBytes, "X.THD", ProbeConfidence::Name, ImageFormat::Thd,
         "named .thd and a header that holds together"},
        {"a T98 image one byte too long", thd, thdBytes + 1, "x.thd", ProbeConfidence::Fallback,
         ImageFormat::Raw, "named .thd, but a file of 676097 bytes for 10 cylinders: read as raw"},
        {"zeros", zeros, 4096, "x.bin", ProbeConfidence::Fallback, ImageFormat::Raw,
         "no other container's signature or name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ContainerProbe p = probeImage(c.head, c.fileSize, c.path);
        EXPECT_EQ(p.confidence, c.confidence);
        EXPECT_EQ(p.layout.format, c.format);
        EXPECT_EQ(p.reason, c.reason);
    }
}

TEST(Containers, ListsMadeFromTheRows) {
    EXPECT_EQ(writableContainerWords(), "raw, nhd, hdi or vhd98");
    // The extensions and the words differ on purpose: vhd98 is offered as a word only, because
    // .hdd does not settle the container by itself. Raw is not offered here. At 2048 bytes vhd98
    // drops out as well, and at 8192 the list is empty.
    EXPECT_EQ(containersHolding(256), ".nhd or .hdi (--export-format=nhd, hdi or vhd98)");
    EXPECT_EQ(containersHolding(2048), ".nhd or .hdi (--export-format=nhd or hdi)");
    EXPECT_EQ(containersHolding(4096), ".nhd or .hdi (--export-format=nhd or hdi)");
    EXPECT_EQ(containersHolding(8192), "");
    // Only a file named as an HDI is opened with room for its 4 KiB header.
    EXPECT_EQ(longHeaderNamedBy("/img/A.HDI"), hdi::kHeaderBytes);
    EXPECT_EQ(longHeaderNamedBy("a.nhd"), 0u);
    // Only the last extension counts, so .hdi in the middle of a name asks for no extra room.
    EXPECT_EQ(longHeaderNamedBy("a.hdi.img"), 0u);
}

TEST(Containers, ANewImagesContainerFromItsWordOrItsExtension) {
    // A word decides by itself, even against the extension: a.nhd with "raw" is raw. Without a
    // word, the last extension of the last path part decides, in either case of letters.
    // "dir.x/disk" and ".hidden" have none and become raw, while an extension that is ambiguous,
    // read-only or unknown is refused and not written as raw.
    struct Case {
        const char* file;
        std::optional<std::string> word;
        std::optional<ImageFormat> format;  // nullopt: refused
        // It is enough that the message contains this text, so some rows name just the option that
        // the user is pointed to. Rows that are accepted leave it empty and it is not looked at.
        const char* says;                   // in the refusal
    };
    const Case cases[] = {
        {"a.nhd", std::nullopt, ImageFormat::Nhd, ""},
        {"dir.x/A.NHD", std::nullopt, ImageFormat::Nhd, ""},
        {"a.hdi", std::nullopt, ImageFormat::Hdi, ""},
        {"cf.img", std::nullopt, ImageFormat::Raw, ""},
        {"cf.BIN", std::nullopt, ImageFormat::Raw, ""},
        {"cf.raw", std::nullopt, ImageFormat::Raw, ""},
        {"cf.hdn", std::nullopt, ImageFormat::Raw, ""},
        {"cf.hds", std::nullopt, ImageFormat::Raw, ""},
        {"disk", std::nullopt, ImageFormat::Raw, ""},
        {"dir.x/disk", std::nullopt, ImageFormat::Raw, ""},
        {".hidden", std::nullopt, ImageFormat::Raw, ""},
        {"a.nhd.img", std::nullopt, ImageFormat::Raw, ""},
        {"a.hdd", std::nullopt, std::nullopt,
         "a.hdd: .hdd names both Virtual98 and plain raw images; name the container with "
         "--export-format=raw, nhd, hdi or vhd98"},
        {"a.thd", std::nullopt, std::nullopt, "TORVASK reads T98 images but does not write them"},
        {"a.slh", std::nullopt, std::nullopt, "reads SL9821 images"},
        {"out.qcow2", std::nullopt, std::nullopt,
         "out.qcow2: TORVASK writes no container named .qcow2; name the container with "
         "--export-format=raw, nhd, hdi or vhd98 (or end the name in .img, .nhd or .hdi)"},
        {"out.VHD", std::nullopt, std::nullopt, "--export-format"},
        {"out.vmdk", std::nullopt, std::nullopt, "--export-format"},
        {"out.vdi", std::nullopt, std::nullopt, "--export-format"},
        {"a.img", "nhd", ImageFormat::Nhd, ""},
        {"a.nhd", "raw", ImageFormat::Raw, ""},
        {"a.hdd", "vhd98", ImageFormat::Vhd98, ""},
        {"a.hdd", "raw", ImageFormat::Raw, ""},
        {"out.qcow2", "hdi", ImageFormat::Hdi, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Result<ImageFormat> f = NewImageFormat(c.file, c.word);
        // Stops the test on a mismatch, since the lines below would otherwise read a format or an
        // error that is not there.
        ASSERT_EQ(f.ok(), c.format.has_value());
        if (f)
            EXPECT_EQ(*f, *c.format);
        else
            EXPECT_NE(f.error().line.raw().find(c.says), std::string::npos) << f.error().line.raw();
    }
}

// Each step is the most that 65535 cylinders of one geometry hold: 8 x 17 = 136 sectors per
// cylinder reach 8912760 sectors, and a single sector more moves on to 16 x 63 = 1008. Past 65535
// x 4080 = 267382800 sectors no geometry is left and the result is empty.
TEST(Containers, NewDisksAsTheEmulatorsCreatorsMakeThem) {
    struct Case {
        std::uint64_t sectors;
        std::optional<TrackGeometry> geometry;
    };
    const Case cases[] = {
        {1, TrackGeometry{8, 17}},
        {65535ull * 136, TrackGeometry{8, 17}},
        {65535ull * 136 + 1, TrackGeometry{16, 63}},
        {65535ull * 1008, TrackGeometry{16, 63}},
        {65535ull * 1008 + 1, TrackGeometry{16, 255}},
        {65535ull * 4080, TrackGeometry{16, 255}},
        {65535ull * 4080 + 1, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<TrackGeometry> g = defaultImageGeometry(c.sectors);
        // Checked before the values are compared, because the last row has no geometry to read.
        ASSERT_EQ(g.has_value(), c.geometry.has_value()) << c.sectors;
        if (g) {
            EXPECT_EQ(std::pair(g->heads, g->sectors),
                      std::pair(c.geometry->heads, c.geometry->sectors));
        }
    }
    // SASI disks of 33 sectors of 256 bytes.
    const std::pair<std::uint64_t, std::pair<std::uint32_t, std::uint32_t>> sasi[] = {
        {5, {153, 4}},  {10, {310, 4}}, {15, {310, 6}},
        {20, {310, 8}}, {30, {615, 6}}, {40, {615, 8}}};
    // Each entry is a size in MiB with its cylinders and heads. The sizes are nominal: for 10, 310
    // x 4 x 33 x 256 gives 10475520 bytes, a little under 10 MiB.
    for (const auto& [mib, ch] : sasi) {
        const std::optional<ImageHeaderGeometry> g = sasiGeometry(mib);
        ASSERT_TRUE(g) << mib;
        EXPECT_EQ(std::pair(g->cylinders, g->heads), ch);
        EXPECT_EQ(g->sectors, 33u);
        EXPECT_EQ(g->sectorSize, 256u);
    }
    // A size between two entries is refused, not rounded to 20 or 30.
    EXPECT_FALSE(sasiGeometry(25));
    EXPECT_EQ(sasiSizes(), "5, 10, 15, 20, 30 or 40");
}

}  // namespace
}  // namespace torvask
