/*
 * Owns the drive records, maps a BIOS drive number to its record (80h is row 0, 82h is row 2) and
 * runs the steps that fill them.
 */
#include "survey/drive_record.h"

#include "survey/dev_scan.h"
#include "survey/type_names.h"

namespace torvask {

std::array<DriveRecord, kDriveRows> DriveRecords{};

namespace {
// The record of the drive numbers 0 to 4 that OpenDrive accepts besides the table's.
DriveRecord otherDrive;
}  // namespace

DriveRecord& RecordOfDrive(std::uint16_t drive) {
    if (drive >= 0x80 && drive < 0x80 + kDriveRows) return DriveRecords[drive - 0x80];
    return otherDrive;
}

std::optional<std::uint32_t> ShownDiskSignature(const DriveRecord& r) {
    const std::uint16_t kind = r.diskClass.kind;
    // A signature of 0 counts as none.
    if (r.diskSignature == 0 || kind == DiskKindVolume || kind == DiskKindFloppy)
        return std::nullopt;
    return r.diskSignature;
}

int SurveyDrives() {
    BuildPartitionTypeNames();
    // A buffer from an earlier call is kept, so surveying again does not allocate a second one.
    if (TransferBuffer.data == nullptr) TransferBuffer = AllocTransferBuffer();
    InitDriveTable();
    DriveTable.count = static_cast<std::int16_t>(ScanDriveRecords());
    return DriveTable.count;
}

void resetDriveRecordState() {
    DriveRecords.fill(DriveRecord{});
    otherDrive = DriveRecord{};
}

}  // namespace torvask
