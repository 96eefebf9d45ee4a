/*
 * Keeps one shared table of hard-disk rows and opens a drive by loading its first sectors.
 * InitDriveTable empties the rows, and KindOfDrive searches only the first `count` of them.
 * OpenDrive does not consult the table: it fills the shared DriveGeometry and SectorBuffer, then
 * records the drive.
 */
#include "disk/drive_table.h"

#include "console/boxes.h"
#include "console/screen.h"
#include "disk/sector_io.h"
#include "frame/catalogue/messages.h"

namespace torvask {

DriveTableRecord DriveTable{};
std::uint16_t OpenedDrive = 0;

namespace {
// The sectors that OpenDrive reads: LBA 0 to 7, the whole SectorBuffer at 512 bytes each.
constexpr std::uint16_t kOpenSectors = 8;

bool acceptedByOpen(std::uint16_t drive) {
    return drive <= 4 || (drive >= 0x80 && drive <= 0x8C);
}
}  // namespace

int InitDriveTable() {
    if (DriveTable.initCounter != 0) InternalError("DevScan: multiple call");
    for (int i = 0; i < kDriveRows; ++i) {
        DriveTable.biosDrive[i] = NoDrive;
        DriveTable.listFlags[i] = 0;
        DriveTable.diskKind[i] = DiskKindNone;
        // Points into this same record, so a copy of the record would still lead to the original's
        // buffers.
        DriveTable.line[i] = DriveTable.lineBuffers[i];
    }
    ++DriveTable.initCounter;
    return 0;
}

std::uint16_t DriveOfRow(int row) {
    return DriveTable.biosDrive[row];
}

std::uint16_t KindOfDrive(std::uint16_t drive) {
    for (int i = 0; i < DriveTable.count && i < kDriveRows; ++i) {
        if (DriveTable.biosDrive[i] == drive) return DriveTable.diskKind[i];
    }
    // Every bit is set, so a test for DiskKindAppleBit alone would also succeed on an unlisted
    // drive.
    return 0xFFFF;
}

int OpenDrive(std::uint16_t drive) {
    if (!acceptedByOpen(drive)) return -1;
    if (GetDriveGeometry(drive, DriveGeometry) != 0) {
        ShowDiskReadError(drive);
        return -3;
    }
    const std::uint16_t bytesPerSector = DriveGeometry.bytesPerSector();
    // Eight sectors larger than 512 bytes would not fit the 4096-byte SectorBuffer: such a
    // drive is refused before anything is read.
    if (bytesPerSector > 512) {
        LogLine(MsgSectorNot512);
        return -1;
    }
    if (ReadFirstSectors(SectorBuffer, drive, kOpenSectors) != 0) {
        ShowDiskReadError(drive);
        return -3;
    }
    // Sizes below 512, 0 included, get this far and are refused only after the read.
    if (bytesPerSector != 512) {
        LogLine(MsgSectorNot512);
        return -1;
    }
    // Reached only on success: after a failure the earlier drive stays here, though DriveGeometry
    // may already have changed.
    OpenedDrive = drive;
    return 0;
}

void resetDriveTableState() {
    DriveTable = DriveTableRecord{};
    OpenedDrive = 0;
}

}  // namespace torvask
