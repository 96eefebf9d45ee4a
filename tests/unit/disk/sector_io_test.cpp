// Sector I/O on the test platform: the geometry query, the transfer buffer, the transfers and
// the 32-bit arithmetic of the survey.
#include "disk/sector_io.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "fixture.h"

namespace torvask {
namespace {

class SectorIoTest : public PlatformTest {};

// CL holds the sector count in its low six bits, so FFh gives 63. Cylinders and heads are reported
// as highest numbers and need one added; 255 + 1 does not fit in eight bits.
TEST_F(SectorIoTest, GeometryDecodesTheHighestHeadAndCylinder) {
    TestDisk& d = p.addDisk(0x80, 123456789);
    // Highest cylinder 1023 (CH FFh, CL bits 7-6 11b), 63 sectors, highest head 255.
    d.rawParameters = DriveParametersAnswer{0, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(GetDriveGeometry(0x80, DriveGeometry), 0);
    EXPECT_EQ(DriveGeometry.cylinders, 1024);
    EXPECT_EQ(DriveGeometry.heads, 256);  // not 0: computed in 16 bits
    EXPECT_EQ(DriveGeometry.sectorsPerTrack, 63);
    EXPECT_EQ(DriveGeometry.totalSectors(), 123456789u);
    EXPECT_EQ(DriveGeometry.bytesPerSector(), 512);
    EXPECT_EQ(DriveGeometry.edd[0], 30);  // the size word set before the call
}

// CL 91h is 10010001b: the top two bits give 200h, which with CH 34h makes 234h, and the low six
// bits give 17. One more than the highest number makes 235h cylinders and 8 heads.
TEST_F(SectorIoTest, GeometryDecodesAnOrdinaryAnswer) {
    TestDisk& d = p.addDisk(0x81, 1000);
    d.rawParameters = DriveParametersAnswer{0, 0x34, 0x91, 7};  // cylinder 234h, 17 sectors
    ASSERT_EQ(GetDriveGeometry(0x81, DriveGeometry), 0);
    EXPECT_EQ(DriveGeometry.cylinders, 0x235);
    EXPECT_EQ(DriveGeometry.heads, 8);
    EXPECT_EQ(DriveGeometry.sectorsPerTrack, 17);
}

// The status carries the BIOS code in its high byte and FFh in its low byte, so 07h becomes 07FFh.
// After such a failure the structure mixes zeroed sizes with older heads and sectors, and a caller
// has to look at the status before relying on it.
TEST_F(SectorIoTest, FailingFunction48hKeepsTheWordsAndZeroesTheCount) {
    p.addDisk(0x80, 5000, 2048);
    ASSERT_EQ(GetDriveGeometry(0x80, DriveGeometry), 0);
    p.failService(0x80, DiskService::GetParametersExt, 0x07);
    EXPECT_EQ(GetDriveGeometry(0x80, DriveGeometry), 0x07FF);
    EXPECT_EQ(DriveGeometry.totalSectors(), 0u);
    EXPECT_EQ(DriveGeometry.bytesPerSector(), 0);
    EXPECT_EQ(DriveGeometry.heads, 16);  // from the earlier query
    EXPECT_EQ(DriveGeometry.sectorsPerTrack, 63);
}

// The opposite mix: the sector count is fresh, but heads and sectors are 0 and must not be used as
// divisors.
TEST_F(SectorIoTest, FailingFunction08hLeavesThreeZeroWords) {
    p.addDisk(0x80, 5000);
    ASSERT_EQ(GetDriveGeometry(0x80, DriveGeometry), 0);
    p.failService(0x80, DiskService::GetParameters, 0xAA);
    EXPECT_EQ(GetDriveGeometry(0x80, DriveGeometry), 0xAAFF);
    EXPECT_EQ(DriveGeometry.cylinders, 0);
    EXPECT_EQ(DriveGeometry.heads, 0);
    EXPECT_EQ(DriveGeometry.sectorsPerTrack, 0);
    EXPECT_EQ(DriveGeometry.totalSectors(), 5000u);  // function 48h did answer
}

// Only the low byte is fixed here; the high byte depends on the error code the platform gives.
TEST_F(SectorIoTest, MissingDriveFailsWithFFInTheLowByte) {
    const std::uint16_t status = GetDriveGeometry(0x85, DriveGeometry);
    EXPECT_NE(status, 0);
    EXPECT_EQ(status & 0xFF, 0xFF);
}

// Boundaries are 1000h segments, or 64 KiB, apart, and the far address has the segment in its
// upper half. From 2345h the next one is 3000h, giving 0x30000000; 2000h lies on a boundary itself
// but still moves on to 3000h.
TEST_F(SectorIoTest, TransferBufferStartsOnTheNextBoundary) {
    struct Case {
        std::uint16_t blockSegment;
        std::uint32_t farAddress;
    };
    // A block on a boundary takes the next one; every window lies inside the block.
    for (const Case c : {Case{0x2000, 0x30000000}, Case{0x2345, 0x30000000},
                         Case{0x2FFF, 0x30000000}, Case{0x1001, 0x20000000}}) {
        p.nextSegment = c.blockSegment;
        const TransferAddress t = AllocTransferBuffer();
        EXPECT_EQ(t.farAddress, c.farAddress) << std::hex << c.blockSegment;
        ASSERT_NE(t.data, nullptr);
        // The whole window is writable block memory (the sanitizer build checks the bounds).
        std::memset(t.data, 0x5A, kTransferBufferSize);
    }
}

// Refusing requests of 2000h paragraphs and more, 128 KiB, is enough to make the allocation fail.
// The caller gets no null buffer to test for, as the program ends with status 127.
TEST_F(SectorIoTest, RefusedTransferBlockEndsTheProgram) {
    p.refuseParagraphsAtLeast = 0x2000;
    EXPECT_EQ(exitStatusOf([] { AllocTransferBuffer(); }), 127);
    EXPECT_NE(p.err.find("Internal Error."), std::string::npos);
}

// The results match dividing the sectors by 1048576 / bytesPerSector, both rounded down. For 512
// the divisor is 2048, so 2047 sectors give 0; for 520 it is 2016, so 2016 sectors give 1 although
// they hold slightly less than 1 MiB. Quotients from 2^31 on become 0xFFFFFFFF.
TEST_F(SectorIoTest, CapacityInMiB) {
    struct Case {
        std::uint16_t bytesPerSector;
        std::uint64_t sectors;
        std::uint32_t mib;
    };
    const Case cases[] = {
        {512, 2047, 0},
        {512, 2048, 1},
        {512, std::uint64_t{1} << 32, 2097152},
        {512, (std::uint64_t{1} << 42) - 1, 0x7FFFFFFF},  // the last quotient that fits
        {512, std::uint64_t{1} << 42, 0xFFFFFFFF},        // saturated, no fault
        {512, std::numeric_limits<std::uint64_t>::max(), 0xFFFFFFFF},
        {4096, 256, 1},
        {1, 1048576, 1},
        {256, 4095, 0},
        {256, 4096, 1},
        {0, 123456, 0},  // no sector size: no division by zero
        {520, 2016, 1},  // not a power of two: an approximation, never a fault
        {65535, 16, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CapacityInMiB(c.bytesPerSector, c.sectors), c.mib)
            << c.bytesPerSector << " x " << c.sectors;
}

// The result is the carry out of 32 bits: 0x80000000 twice makes 2^32 and gives 1, while
// 0xFFFFFFFE + 1 just fits and gives 0.
TEST_F(SectorIoTest, SumOverflowsAndSwap) {
    EXPECT_EQ(SumOverflows32(0xFFFFFFFF, 1), 1);
    EXPECT_EQ(SumOverflows32(0xFFFFFFFE, 1), 0);
    EXPECT_EQ(SumOverflows32(0x80000000, 0x80000000), 1);
    EXPECT_EQ(SumOverflows32(0, 0), 0);
    EXPECT_EQ(SwapBytes32(0x12345678), 0x78563412u);
    EXPECT_EQ(SwapBytes32(0x000000FF), 0xFF000000u);
}

// TransferBuffer has to be allocated before the first transfer, as ReadSectors copies its data
// through it. The disk has 100 sectors, so valid LBAs run from 0 to 99.
class TransferTest : public PlatformTest {
  protected:
    void SetUp() override {
        PlatformTest::SetUp();
        TransferBuffer = AllocTransferBuffer();
        p.addDisk(0x80, 100);
    }
};

TEST_F(TransferTest, ReadSectorsCopiesThroughTheTransferBuffer) {
    std::vector<std::uint8_t> data(1024);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7);
    p.putSectors(0x80, 40, data);
    std::vector<std::uint8_t> dest(1024, 0);
    EXPECT_EQ(ReadSectors(dest, 0x80, 40, 2), 0);
    EXPECT_EQ(dest, data);
}

// The copy to the destination is made whatever the status, so after an error it holds whatever the
// transfer buffer held before, here 0x3C. Callers must check the status before they use the data.
TEST_F(TransferTest, FailingReadStillCopiesTheTransferBuffer) {
    std::memset(TransferBuffer.data, 0x3C, 2048);
    p.failService(0x80, DiskService::ExtendedRead, 0x10);
    std::vector<std::uint8_t> dest(1024, 0);
    EXPECT_EQ(ReadSectors(dest, 0x80, 1, 2), 0x10);
    EXPECT_EQ(dest, std::vector<std::uint8_t>(1024, 0x3C));
}

// LBA 100 is one past the last sector; LBA 99 with a count of 1 still succeeds.
TEST_F(TransferTest, ReadPastTheEndFailsWithSectorNotFound) {
    std::vector<std::uint8_t> dest(512);
    EXPECT_EQ(ReadSectors(dest, 0x80, 100, 1), kBiosSectorNotFound);
    EXPECT_EQ(ReadSectors(dest, 0x80, 99, 1), 0);
}

TEST_F(TransferTest, CopiesAreBoundedByTheDestination) {
    // A destination shorter than count x 512 receives only what fits.
    std::vector<std::uint8_t> dest(600, 0xEE);
    std::vector<std::uint8_t> small(100, 0);
    p.putSectors(0x80, 0, std::vector<std::uint8_t>(512, 0x11));
    // The span covers 100 bytes of a longer vector, so a copy of the full 512 bytes would
    // overwrite the 0xEE at index 100.
    EXPECT_EQ(ReadSectors(std::span(dest).first(100), 0x80, 0, 1), 0);
    EXPECT_EQ(dest[99], 0x11);
    EXPECT_EQ(dest[100], 0xEE);
}

// Each value fills eight bytes, so a sector holds 64 different values and the pattern repeats only
// after four sectors. Neighbouring sectors therefore differ, and a wrong order would be noticed.
TEST_F(TransferTest, WriteSectorsGoesToTheDisk) {
    std::vector<std::uint8_t> src(15 * 512);
    for (std::size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<std::uint8_t>(i >> 3);
    EXPECT_EQ(WriteSectors(src, 0x80, 1, 15), 0);
    EXPECT_EQ(p.sectorBytes(0x80, 1, 15), src);
    p.failService(0x80, DiskService::ExtendedWrite, 0xCC);
    EXPECT_EQ(WriteSectors(src, 0x80, 1, 1), 0xCC);
}

// These two calls take no LBA, as they start at sector 0. The span's size limits the count: eight
// sectors are exactly the 4096 bytes of SectorBuffer.
TEST_F(TransferTest, FirstSectorsMoveStraightIntoTheBuffer) {
    std::vector<std::uint8_t> data(4096);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 13 + 1);
    p.putSectors(0x80, 0, data);
    EXPECT_EQ(ReadFirstSectors(SectorBuffer, 0x80, 8), 0);
    EXPECT_EQ(std::memcmp(SectorBuffer, data.data(), 4096), 0);

    // The buffer is changed before the write, so the disk can match 0x77 only if this write
    // reached sector 0.
    std::memset(SectorBuffer, 0x77, 512);
    EXPECT_EQ(WriteFirstSectors(std::span(SectorBuffer).first(512), 0x80, 1), 0);
    EXPECT_EQ(p.sectorBytes(0x80, 0), std::vector<std::uint8_t>(512, 0x77));

    // Nine sectors do not fit the 4096-byte buffer: the platform refuses them.
    EXPECT_EQ(ReadFirstSectors(SectorBuffer, 0x80, 9), kBiosInvalidParameter);
    p.failService(0x80, DiskService::ExtendedRead, 0x20);
    EXPECT_EQ(ReadFirstSectors(SectorBuffer, 0x80, 1), 0x20);
}

}  // namespace
}  // namespace torvask
