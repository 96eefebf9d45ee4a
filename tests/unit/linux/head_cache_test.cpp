// The Linux disks on real image files: the first sectors read once are served again from
// memory, and what the reads return is the file's content whatever the path they take.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "formats/edd.h"
#include "formats/image_headers.h"
#include "linux/disks/disk_set.h"
#include "linux/host/bios_disks.h"
#include "linux/safety/guarded_write.h"

namespace torvask {
namespace {

constexpr std::size_t kSector = 512;

DiskAddressPacket packet(std::uint16_t count, std::uint64_t lba) {
    return encodeDiskAddressPacket({count, 0, 0, lba});
}

// A byte that tells sector and offset apart, and the generation of a rewrite.
std::uint8_t pattern(std::size_t sector, std::size_t offset, int generation = 0) {
    return static_cast<std::uint8_t>(sector * 7 + offset * 3 + generation * 101 + 1);
}

class HeadCacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/torvask-headcache.XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        ::close(fd);
        path_ = name;
    }
    void TearDown() override { std::remove(path_.c_str()); }

    // A file of `sectors` patterned sectors after `header` bytes of header (zeros but the
    // NHD fields when `nhd`), cut to `fileBytes` when given.
    void makeImage(std::size_t sectors, bool nhd = false, std::size_t fileBytes = 0) {
        std::vector<std::uint8_t> bytes(nhd ? nhd::kHeaderBytes : 0, 0);
        if (nhd)
            encodeNhdHeader(bytes, {static_cast<std::uint32_t>(sectors / (8 * 17)), 8, 17, 512});
        header_ = bytes.size();
        for (std::size_t s = 0; s < sectors; ++s)
            for (std::size_t i = 0; i < kSector; ++i)
                bytes.push_back(pattern(s, i));
        if (fileBytes != 0) bytes.resize(fileBytes);
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }

    void expectSectors(DiskSet& disks, std::uint64_t lba, std::uint16_t count,
                       int generationOf2 = 0, std::size_t fileSectors = ~std::size_t{0}) {
        std::vector<std::uint8_t> buf(count * kSector, 0xEE);
        ASSERT_EQ(BiosExtendedRead(disks, 0x80, packet(count, lba), buf), 0);
        for (std::size_t s = 0; s < count; ++s) {
            const std::size_t sector = lba + s;
            for (std::size_t i = 0; i < kSector; ++i) {
                const std::uint8_t want =
                    sector >= fileSectors ? 0 : pattern(sector, i, sector == 2 ? generationOf2 : 0);
                ASSERT_EQ(buf[s * kSector + i], want) << "sector " << sector << " byte " << i;
            }
        }
    }

    std::string path_;
    std::size_t header_ = 0;
};

TEST_F(HeadCacheTest, RepeatedAndOverlappingReadsReturnTheFile) {
    for (bool nhd : {false, true}) {
        SCOPED_TRACE(nhd ? "NHD" : "raw");
        makeImage(8 * 17 * 4, nhd);
        DiskSet disks;
        const Status attached = disks.attach({path_});
        ASSERT_TRUE(attached) << attached.error().line.raw();
        expectSectors(disks, 0, 4);  // the scan
        expectSectors(disks, 0, 8);  // the opening of the drive: 4 to 7 are new
        expectSectors(disks, 1, 2);
        expectSectors(disks, 6, 4);  // across the cached end
        expectSectors(disks, 100, 1);
        expectSectors(disks, 0, 8);
    }
}

TEST_F(HeadCacheTest, AWriteIsSeenByTheNextRead) {
    makeImage(8 * 17 * 4);
    DiskSet disks;
    GuardedWrite writer(disks);
    const Status attached = disks.attach({path_});
    ASSERT_TRUE(attached) << attached.error().line.raw();
    expectSectors(disks, 0, 8);
    std::vector<std::uint8_t> two(kSector);
    for (std::size_t i = 0; i < kSector; ++i)
        two[i] = pattern(2, i, 1);
    ASSERT_EQ(BiosExtendedWrite(disks, writer, 0x80, packet(1, 2), two), 0);
    expectSectors(disks, 0, 8, 1);
    expectSectors(disks, 2, 1, 1);
}

TEST_F(HeadCacheTest, AfterForgettingWhatAnotherProgramWroteIsRead) {
    // The program forgets its copies whenever it has waited for the user; a run's reads of
    // sectors 0 to 4 then see what another program wrote in the meantime.
    makeImage(8 * 17 * 4);
    DiskSet disks;
    const Status attached = disks.attach({path_});
    ASSERT_TRUE(attached) << attached.error().line.raw();
    expectSectors(disks, 0, 8);
    {
        std::vector<std::uint8_t> two(kSector);
        for (std::size_t i = 0; i < kSector; ++i)
            two[i] = pattern(2, i, 1);
        const int fd = ::open(path_.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, two.data(), two.size(), 2 * kSector), static_cast<ssize_t>(kSector));
        ::close(fd);
    }
    disks.expireSnapshots();
    expectSectors(disks, 0, 8, 1);
}

TEST_F(HeadCacheTest, AWriteIsSeenThroughEveryDriveOfTheSameFile) {
    // The drive list is scanned again after a conversion: a file attached twice (or through a
    // link) must show the written sector on both drives.
    makeImage(8 * 17 * 4);
    const std::string link = path_ + ".link";
    ASSERT_EQ(::symlink(path_.c_str(), link.c_str()), 0);
    DiskSet disks;
    GuardedWrite writer(disks);
    const Status attached = disks.attach({path_, path_, link});
    ASSERT_TRUE(attached) << attached.error().line.raw();
    for (const int drive : {0x80, 0x81, 0x82}) {
        std::vector<std::uint8_t> buf(4 * kSector);
        ASSERT_EQ(BiosExtendedRead(disks, static_cast<std::uint8_t>(drive), packet(4, 0), buf), 0);
    }
    std::vector<std::uint8_t> two(kSector);
    for (std::size_t i = 0; i < kSector; ++i)
        two[i] = pattern(2, i, 1);
    ASSERT_EQ(BiosExtendedWrite(disks, writer, 0x80, packet(1, 2), two), 0);
    for (const int drive : {0x81, 0x82}) {
        SCOPED_TRACE(drive);
        std::vector<std::uint8_t> buf(4 * kSector);
        ASSERT_EQ(BiosExtendedRead(disks, static_cast<std::uint8_t>(drive), packet(4, 0), buf), 0);
        EXPECT_TRUE(std::equal(two.begin(), two.end(), buf.begin() + 2 * kSector));
    }
    std::remove(link.c_str());
}

TEST(DiskSetAttach, NeitherAFileNorABlockDeviceIsOpenedAndAnswersNoService) {
    // Opening a FIFO would wait for a writer for ever; /dev/null stands for the character
    // devices that an open may act on.
    char dir[] = "/tmp/torvask-fifo.XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string fifo = std::string(dir) + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    DiskSet disks;
    std::future<bool> attached = std::async(std::launch::async, [&] {
        return disks.attach({fifo, "/dev/null", dir}).ok();
    });
    if (attached.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        const int writer = ::open(fifo.c_str(), O_WRONLY);  // let the open go on
        attached.wait();
        ::close(writer);
        ADD_FAILURE() << "attaching a FIFO waited for a writer";
    }
    EXPECT_TRUE(attached.get());
    for (const int drive : {0x80, 0x81, 0x82}) {
        std::array<std::uint8_t, 30> edd{30};
        EXPECT_NE(BiosGetParametersExt(disks, static_cast<std::uint8_t>(drive), edd), 0) << drive;
    }
    const std::vector<HostLine> report = disks.openReport();
    ASSERT_EQ(report.size(), 3u);
    EXPECT_EQ(report[0].raw(),
              "torvask: cannot open " + fifo + ": neither a block device nor an image file");
    EXPECT_EQ(report[1].raw(),
              "torvask: cannot open /dev/null: neither a block device nor an image file");
    EXPECT_EQ(report[2].raw(), std::string("torvask: cannot open ") + dir +
                                   ": is a directory, not a disk or an image");
    std::remove(fifo.c_str());
    ::rmdir(dir);
}

TEST_F(HeadCacheTest, AFileShorterThanItsFirstSectorsReadsZerosPastItsEnd) {
    // 3.5 sectors of data in a file whose disk is counted from its size (4 sectors).
    makeImage(8, false, 3 * kSector + kSector / 2);
    DiskSet disks;
    const Status attached = disks.attach({path_});
    ASSERT_TRUE(attached) << attached.error().line.raw();
    std::vector<std::uint8_t> buf(3 * kSector, 0xEE);
    ASSERT_EQ(BiosExtendedRead(disks, 0x80, packet(3, 0), buf), 0);
    EXPECT_EQ(buf[2 * kSector + 5], pattern(2, 5));
    std::vector<std::uint8_t> last(kSector, 0xEE);
    const std::uint8_t status = BiosExtendedRead(disks, 0x80, packet(1, 3), last);
    if (status == 0) {  // the size rounds up to a whole sector: its missing half is zeros
        EXPECT_EQ(last[0], pattern(3, 0));
        EXPECT_EQ(last[kSector - 1], 0);
    }
}

}  // namespace
}  // namespace torvask
