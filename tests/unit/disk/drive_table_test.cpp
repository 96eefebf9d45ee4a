// The drive table and OpenDrive on the test platform.
#include "disk/drive_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "disk/sector_io.h"
#include "fixture.h"

namespace torvask {
namespace {

class DriveTableTest : public PlatformTest {
  protected:
    // InitDriveTable may run once per initialised state, so a test that wants to call it again has
    // to reset the state first or expect the program to end.
    void SetUp() override {
        PlatformTest::SetUp();
        TransferBuffer = AllocTransferBuffer();
        InitDriveTable();
    }
    bool called(DiskService service, std::uint8_t drive) const {
        return std::find(p.diskCalls.begin(), p.diskCalls.end(), std::pair{service, drive}) !=
               p.diskCalls.end();
    }
};

TEST_F(DriveTableTest, InitialisedRowsHoldNoDrive) {
    for (int i = 0; i < kDriveRows; ++i) {
        EXPECT_EQ(DriveTable.biosDrive[i], NoDrive);
        EXPECT_EQ(DriveTable.diskKind[i], DiskKindNone);
        EXPECT_EQ(DriveTable.listFlags[i], 0);
        // Each row's text pointer leads to that row's own buffer, so rows can be filled
        // independently.
        EXPECT_EQ(DriveTable.line[i], DriveTable.lineBuffers[i]);
    }
    EXPECT_EQ(DriveTable.initCounter, 1);
}

TEST_F(DriveTableTest, SecondInitialisationIsAnInternalError) {
    EXPECT_EQ(exitStatusOf([] { InitDriveTable(); }), 127);
    EXPECT_NE(p.err.find("DevScan: multiple call"), std::string::npos);
}

// The reset is what makes another InitDriveTable legal; without it the call would end with status
// 127 as above.
TEST_F(DriveTableTest, ResetClearsTheInitialisationCounter) {
    resetDriveTableState();
    EXPECT_EQ(DriveTable.initCounter, 0);
    EXPECT_EQ(InitDriveTable(), 0);
}

// Row 1 is left empty on purpose. A lookup that finds nothing gives 0xFFFF, and a filled row stays
// invisible until count exceeds its index.
TEST_F(DriveTableTest, KindOfDriveLooksOnlyBelowCount) {
    DriveTable.biosDrive[0] = 0x80;
    DriveTable.diskKind[0] = DiskKindPc98;
    DriveTable.biosDrive[2] = 0x82;
    DriveTable.diskKind[2] = DiskKindMbr;
    DriveTable.count = 2;
    EXPECT_EQ(KindOfDrive(0x80), DiskKindPc98);
    EXPECT_EQ(KindOfDrive(0x82), 0xFFFF);  // row 2 lies at count
    EXPECT_EQ(KindOfDrive(0x81), 0xFFFF);
    DriveTable.count = 3;
    EXPECT_EQ(KindOfDrive(0x82), DiskKindMbr);
    EXPECT_EQ(DriveOfRow(2), 0x82);
    EXPECT_EQ(DriveOfRow(1), NoDrive);
}

// The values sit just outside the accepted ranges 0x00 to 0x04 and 0x80 to 0x8C. 0x180 would pass
// as 0x80 if it were cut to eight bits before the check.
TEST_F(DriveTableTest, OpenDriveRefusesNumbersOutsideItsRangesWithoutACall) {
    for (int drive : {0x05, 0x7F, 0x8D, 0x8F, 0xFF, 0x180}) {
        EXPECT_EQ(OpenDrive(static_cast<std::uint16_t>(drive)), -1) << drive;
    }
    EXPECT_TRUE(p.diskCalls.empty());
}

// 0x8C is the last number accepted; 0x8D is already refused.
TEST_F(DriveTableTest, OpenDriveAttempts8Ch) {
    p.addDisk(0x8C, 100);
    EXPECT_EQ(OpenDrive(0x8C), 0);
    EXPECT_TRUE(called(DiskService::GetParametersExt, 0x8C));
    EXPECT_EQ(OpenedDrive, 0x8C);
}

TEST_F(DriveTableTest, OpenDriveAcceptsTheLowNumbersAndTheHardDiskRange) {
    for (int drive : {0x00, 0x04, 0x80}) {
        const auto d = static_cast<std::uint8_t>(drive);
        p.addDisk(d, 100);
        EXPECT_EQ(OpenDrive(d), 0) << drive;
        EXPECT_TRUE(called(DiskService::ExtendedRead, d)) << drive;
        EXPECT_EQ(OpenedDrive, drive);
    }
}

TEST_F(DriveTableTest, OpenDriveReadsTheFirstEightSectors) {
    std::vector<std::uint8_t> data(4096);
    // Sector n is filled with n + 1, from 1 in sector 0 to 8 in sector 7, so a missing or
    // misplaced sector shows up in the comparison.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i / 512 + 1);
    p.addDisk(0x81, 100);
    p.putSectors(0x81, 0, data);
    EXPECT_EQ(OpenDrive(0x81), 0);
    EXPECT_EQ(std::memcmp(SectorBuffer, data.data(), 4096), 0);
    EXPECT_EQ(OpenedDrive, 0x81);
    EXPECT_EQ(DriveGeometry.totalSectors(), 100u);
}

// Eight sectors of 4096 bytes are 32768 bytes, far more than the 4096-byte SectorBuffer, so the
// size check has to come before the read. The 0x42 fill shows that the buffer was not touched.
TEST_F(DriveTableTest, OpenDriveRefusesLargeSectorsBeforeReading) {
    p.addDisk(0x80, 100, 4096);
    p.putSectors(0x80, 0, std::vector<std::uint8_t>(4096 * 8, 0x99));
    std::memset(SectorBuffer, 0x42, sizeof SectorBuffer);
    OpenedDrive = 0x83;
    EXPECT_EQ(OpenDrive(0x80), -1);
    EXPECT_FALSE(called(DiskService::ExtendedRead, 0x80));
    EXPECT_TRUE(std::all_of(std::begin(SectorBuffer), std::end(SectorBuffer),
                            [](std::uint8_t b) { return b == 0x42; }));
    EXPECT_EQ(OpenedDrive, 0x83);
    EXPECT_NE(p.err.find("Sector length is not 512 bytes."), std::string::npos);
}

// Eight sectors of 256 bytes are 2048 bytes and fit the buffer, so here the read happens and the
// refusal follows it.
TEST_F(DriveTableTest, OpenDriveReadsSmallSectorsThenRefuses) {
    p.addDisk(0x80, 100, 256);
    EXPECT_EQ(OpenDrive(0x80), -1);
    EXPECT_TRUE(called(DiskService::ExtendedRead, 0x80));
    EXPECT_NE(p.err.find("Sector length is not 512 bytes."), std::string::npos);
}

// A failed service gives -3, while a refused drive number or sector size gives -1. OpenedDrive
// keeps its earlier value, since it changes only when opening succeeds.
TEST_F(DriveTableTest, OpenDriveReportsFailedQueriesAndReads) {
    for (DiskService service :
         {DiskService::GetParametersExt, DiskService::GetParameters, DiskService::ExtendedRead}) {
        p.clearFailures();
        p.addDisk(0x80, 100);
        p.failService(0x80, service, 0x20);
        p.pushKey(keys::Enter);  // the read error box waits for a key
        OpenedDrive = 0x8A;
        EXPECT_EQ(OpenDrive(0x80), -3);
        EXPECT_EQ(OpenedDrive, 0x8A);
        // The key is used up in each round, so a failed query waits for it as well as a failed
        // read.
        EXPECT_EQ(p.keysLeft(), 0u);
    }
}

}  // namespace
}  // namespace torvask
