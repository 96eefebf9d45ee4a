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
    std::vector<std::uint8_t> header(c.headerBytes);
    c.encode(header, ImageHeaderGeometry{cylinders, 4, 17, sectorSize});
    return header;
}

TEST(Containers, EveryWrittenHeaderReadsBackAsItsRow) {
    for (const Container& c : Containers()) {
        EXPECT_EQ(&ContainerOf(c.format), &c) << c.name;
        EXPECT_EQ(ContainerNamed(c.name), &c);
        EXPECT_STREQ(imageFormatName(c.format), c.name);
        if (c.encode == nullptr) continue;
        // A row that writes names a file it would be chosen for, and reads it back.
        ASSERT_FALSE(c.extensions.empty()) << c.name;
        const std::string path = std::string("new") + std::string(c.extensions.front());
        EXPECT_EQ(WritableContainerNamedBy(path), &c);
        for (std::uint32_t size = 256; size <= 4096; size *= 2) {
            if (!holdsSectorSize(c, size)) continue;
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(size) + "-byte sectors");
            const std::vector<std::uint8_t> header = written(c, size, 10);
            const std::uint64_t fileSize = header.size() + 10ull * 4 * 17 * size;
            const ContainerProbe p = probeImage(
                std::span(header).first(std::min(header.size(), kImageProbeBytes)), fileSize, path);
            EXPECT_EQ(p.layout.format, c.format) << p.reason;
            EXPECT_EQ(p.confidence,
                      c.byNameOnly ? ProbeConfidence::Name : ProbeConfidence::Signature);
            EXPECT_EQ(p.layout.headerBytes, c.headerBytes);
            EXPECT_EQ(p.layout.sectorSize, size);
            EXPECT_EQ(p.layout.sectorCount, 10ull * 4 * 17);
        }
    }
}

TEST(Containers, AProbeSaysHowSureItIsAndWhy) {
    const Container& nhdRow = ContainerOf(ImageFormat::Nhd);
    const Container& hdiRow = ContainerOf(ImageFormat::Hdi);
    std::vector<std::uint8_t> odd = written(nhdRow, 512, 10);
    store_le16(odd, nhd::sectorSize, 500);
    std::vector<std::uint8_t> reserved = written(hdiRow, 512, 10);
    store_le32(reserved, hdi::reserved, 1);
    std::vector<std::uint8_t> thd(512, 0);
    store_le32(thd, thd::cylinders, 10);
    const std::uint64_t thdBytes = 256 + 10ull * 8 * 33 * 256;
    const std::vector<std::uint8_t> zeros(512, 0);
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
        {"an HDI with its reserved bytes set", reserved, 1 << 20, "x.hdi",
         ProbeConfidence::Fallback, ImageFormat::Raw,
         "named .hdi, but its first 4 bytes are not zero: read as raw"},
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
    EXPECT_EQ(containersHolding(256), ".nhd, .hdi or .hdd (--export-format=nhd, hdi or vhd98)");
    EXPECT_EQ(containersHolding(2048), ".nhd or .hdi (--export-format=nhd or hdi)");
    EXPECT_EQ(containersHolding(4096), ".nhd (--export-format=nhd)");
    EXPECT_EQ(containersHolding(8192), "");
    // Only a file named as an HDI is opened with room for its 4 KiB header.
    EXPECT_EQ(longHeaderNamedBy("/img/A.HDI"), hdi::kHeaderBytes);
    EXPECT_EQ(longHeaderNamedBy("a.nhd"), 0u);
    EXPECT_EQ(longHeaderNamedBy("a.hdi.img"), 0u);
    EXPECT_EQ(WritableContainerNamedBy("a.thd"), nullptr);  // read, never written
}

}  // namespace
}  // namespace torvask
