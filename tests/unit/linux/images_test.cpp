// Image headers (raw, NHD, HDI), the choice of whole disks from /proc/partitions, the BIOS
// geometry of the Linux disks and their status bytes.
#include "linux/images.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace torvask {
namespace {

void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A T98-Next header: signature, header size, cylinders, heads, sectors, sector size.
std::vector<std::uint8_t> nhdHeader(std::uint32_t headerSize, std::uint32_t cylinders,
                                    std::uint16_t heads, std::uint16_t sectors,
                                    std::uint16_t sectorSize) {
    std::vector<std::uint8_t> b(512, 0);
    std::memcpy(b.data(), "T98HDDIMAGE.R0", 15);
    put32(b, 0x110, headerSize);
    put32(b, 0x114, cylinders);
    put16(b, 0x118, heads);
    put16(b, 0x11A, sectors);
    put16(b, 0x11C, sectorSize);
    return b;
}

// An Anex86 header: reserved, type, header size, data size, sector size, sectors, heads,
// cylinders.
std::vector<std::uint8_t> hdiHeader(std::uint32_t headerSize, std::uint32_t dataSize,
                                    std::uint32_t sectorSize, std::uint32_t sectors,
                                    std::uint32_t heads, std::uint32_t cylinders,
                                    std::uint32_t reserved = 0) {
    std::vector<std::uint8_t> b(512, 0);
    const std::uint32_t fields[8] = {reserved,   0,       headerSize, dataSize,
                                     sectorSize, sectors, heads,      cylinders};
    for (std::size_t i = 0; i < 8; ++i)
        put32(b, 4 * i, fields[i]);
    return b;
}

struct LayoutCase {
    const char* name;
    std::vector<std::uint8_t> head;
    std::uint64_t fileSize;
    const char* path;
    ImageFormat format;
    std::uint64_t headerBytes;
    std::uint32_t sectorSize;
    std::uint64_t sectorCount;
};

TEST(ImageLayout, RecognisesHeadersAndFallsBackToRaw) {
    const std::uint64_t mib40 = 40ull << 20;
    const std::uint64_t c615 = 615ull * 8 * 17;
    std::vector<std::uint8_t> cutNhd = nhdHeader(512, 615, 8, 17, 512);
    cutNhd.resize(0x100);
    const LayoutCase cases[] = {
        {"raw", std::vector<std::uint8_t>(512, 0), mib40 + 100, "disk.img", ImageFormat::Raw, 0,
         512, mib40 / 512},
        {"raw shorter than a sector", std::vector<std::uint8_t>(100, 0), 100, "x.img",
         ImageFormat::Raw, 0, 512, 0},
        {"nhd", nhdHeader(512, 615, 8, 17, 512), 512 + c615 * 512, "a.nhd", ImageFormat::Nhd, 512,
         512, c615},
        {"nhd, file shorter than its disk", nhdHeader(512, 615, 8, 17, 512), 4096, "a.nhd",
         ImageFormat::Nhd, 512, 512, c615},
        {"nhd, 256-byte sectors", nhdHeader(512, 100, 8, 33, 256), 600000, "a.bin",
         ImageFormat::Nhd, 512, 256, 100ull * 8 * 33},
        {"nhd, header beyond the file", nhdHeader(8192, 615, 8, 17, 512), 4096, "a.nhd",
         ImageFormat::Raw, 0, 512, 8},
        {"nhd, header too small", nhdHeader(0x100, 615, 8, 17, 512), 4096, "a.nhd",
         ImageFormat::Raw, 0, 512, 8},
        {"nhd, zero heads", nhdHeader(512, 615, 0, 17, 512), 4096, "a.nhd", ImageFormat::Raw, 0,
         512, 8},
        {"nhd, odd sector size", nhdHeader(512, 615, 8, 17, 500), 4096, "a.nhd", ImageFormat::Raw,
         0, 512, 8},
        // Sector offsets of such a disk would wrap round 64 bits onto the header.
        {"nhd, more sectors than a file offset can reach",
         nhdHeader(512, 0xFFFFFFFF, 0xFFFF, 0xFFFF, 512), 4096, "a.nhd", ImageFormat::Raw, 0, 512,
         8},
        {"nhd header cut short", cutNhd, 0x100, "a.nhd", ImageFormat::Raw, 0, 512, 0},
        {"hdi", hdiHeader(4096, 69632u * 512, 512, 17, 8, 512), 4096 + 69632ull * 512, "a.HDI",
         ImageFormat::Hdi, 4096, 512, 512ull * 8 * 17},
        {"hdi, 256-byte sectors", hdiHeader(4096, 33u * 8 * 100 * 256, 256, 33, 8, 100), 8192,
         "b.hdi", ImageFormat::Hdi, 4096, 256, 33ull * 8 * 100},
        {"hdi above 4 GiB, data size cut",
         hdiHeader(4096, static_cast<std::uint32_t>(63ull * 255 * 1000 * 512), 512, 63, 255, 1000),
         8192, "big.hdi", ImageFormat::Hdi, 4096, 512, 63ull * 255 * 1000},
        {"hdi bytes without the extension", hdiHeader(4096, 69632u * 512, 512, 17, 8, 512),
         4096 + 69632ull * 512, "a.img", ImageFormat::Raw, 0, 512, (4096 + 69632ull * 512) / 512},
        {"hdi, reserved word set", hdiHeader(4096, 69632u * 512, 512, 17, 8, 512, 1), 8192, "a.hdi",
         ImageFormat::Raw, 0, 512, 16},
        {"hdi, data size disagrees", hdiHeader(4096, 1234, 512, 17, 8, 512), 8192, "a.hdi",
         ImageFormat::Raw, 0, 512, 16},
        {"hdi, sector size 1024", hdiHeader(4096, 17u * 8 * 512 * 1024, 1024, 17, 8, 512), 8192,
         "a.hdi", ImageFormat::Raw, 0, 512, 16},
        {"hdi, header past the file", hdiHeader(65536, 69632u * 512, 512, 17, 8, 512), 8192,
         "a.hdi", ImageFormat::Raw, 0, 512, 16},
        {"hdi, no cylinders", hdiHeader(4096, 0, 512, 17, 8, 0), 8192, "a.hdi", ImageFormat::Raw, 0,
         512, 16},
        {"hdi header cut short", std::vector<std::uint8_t>(20, 0), 20, "a.hdi", ImageFormat::Raw, 0,
         512, 0},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageLayout l = detectImageLayout(c.head, c.fileSize, c.path);
        EXPECT_EQ(l.format, c.format);
        EXPECT_EQ(l.headerBytes, c.headerBytes);
        EXPECT_EQ(l.sectorSize, c.sectorSize);
        EXPECT_EQ(l.sectorCount, c.sectorCount);
    }
}

TEST(ImageLayout, ArbitraryHeadersNeverFault) {
    // Every byte pattern is some layout; none reads past the bytes it was given.
    std::vector<std::uint8_t> head(512);
    std::uint32_t x = 12345;
    for (int round = 0; round < 2000; ++round) {
        for (auto& b : head) {
            x = x * 1103515245u + 12345u;
            b = static_cast<std::uint8_t>(x >> 16);
        }
        if (round % 2 == 0) std::memcpy(head.data(), "T98HDDIMAGE.R0", 15);
        if (round % 3 == 0) std::memset(head.data(), 0, 4);
        const std::size_t n = static_cast<std::size_t>(x % 513);
        const ImageLayout l = detectImageLayout(std::span(head).first(n), x % 100000000, "f.hdi");
        EXPECT_GT(l.sectorSize, 0u);
    }
}

TEST(ProcPartitions, WholeDisksInKernelOrder) {
    const char* text =
        "major minor  #blocks  name\n"
        "\n"
        "   8        0  488386584 sda\n"
        "   8        1     524288 sda1\n"
        "   8        2  487861248 sda2\n"
        " 259        0  976762584 nvme0n1\n"
        " 259        1     524288 nvme0n1p1\n"
        " 259        2  976237568 nvme0n10\n"
        "  11        0    1048575 sr0\n"
        "   1        0      65536 ram0\n"
        " 252        0    4194304 zram0\n"
        "   7        0      10240 loop0\n"
        " 253        0  487859200 dm-0\n"
        "   9        0  976630464 md0\n"
        " 179        0   31166976 mmcblk0\n"
        " 179        1   31162880 mmcblk0p1\n"
        "   8       16  976762584 sdb\n"
        "   8       17  976761560 sdb1\n"
        "   8      208       1024 sdn\n"
        "  65        0       1024 sdq\n";
    const std::vector<std::string> expected = {"sda", "nvme0n1", "nvme0n10", "mmcblk0",
                                               "sdb", "sdn",     "sdq"};
    EXPECT_EQ(wholeDiskNames(text), expected);
    EXPECT_TRUE(wholeDiskNames("").empty());
    EXPECT_TRUE(wholeDiskNames("major minor  #blocks  name\n\n").empty());
}

TEST(BiosGeometry, LbaAssistedTranslation) {
    struct Case {
        std::uint64_t sectors;
        BiosGeometry g;
    };
    const Case cases[] = {
        {0, {1, 16, 63}},
        {1000, {1, 16, 63}},
        {1008 * 1024, {1024, 16, 63}},
        {1008 * 1024 + 1008, {1025 / 2, 32, 63}},
        {1008ull * 2048, {1024, 32, 63}},
        {1008ull * 4096, {1024, 64, 63}},
        {1008ull * 8192, {1024, 128, 63}},
        {1008ull * 8192 + 1008, {514, 255, 63}},
        {20480000, {1024, 255, 63}},  // 10 GB: 1275 cylinders at 255 heads, clamped
        {(1ull << 32) + 100, {1024, 255, 63}},
        {16065ull * 300, {597, 128, 63}},  // 4781 cylinders at 16 heads: 128 heads
    };
    for (const Case& c : cases) {
        const BiosGeometry g = lbaAssistedGeometry(c.sectors);
        EXPECT_EQ(g.cylinders, c.g.cylinders) << c.sectors;
        EXPECT_EQ(g.heads, c.g.heads) << c.sectors;
        EXPECT_EQ(g.sectorsPerTrack, 63u) << c.sectors;
    }
}

TEST(BiosGeometry, Override) {
    const BiosGeometry g = overriddenGeometry(8ull * 17 * 615, 8, 17);
    EXPECT_EQ(g.cylinders, 615u);
    EXPECT_EQ(g.heads, 8u);
    EXPECT_EQ(g.sectorsPerTrack, 17u);
    EXPECT_EQ(overriddenGeometry(10, 256, 63).cylinders, 1u);
    EXPECT_EQ(overriddenGeometry(1ull << 40, 1, 1).cylinders, 1024u);
}

TEST(BiosStatus, ForLinuxErrors) {
    EXPECT_EQ(readStatusFor(EIO), 0x10);
    EXPECT_EQ(readStatusFor(EINVAL), 0xBB);
    EXPECT_EQ(writeStatusFor(EIO), 0xCC);
    EXPECT_EQ(writeStatusFor(ENOSPC), 0xCC);
    EXPECT_EQ(writeStatusFor(EBADF), 0xBB);
    for (int err : {EROFS, EACCES, EPERM})
        EXPECT_EQ(openForWriteStatusFor(err), 0x03) << err;
    EXPECT_EQ(openForWriteStatusFor(ENOENT), 0xBB);
}

}  // namespace
}  // namespace torvask
