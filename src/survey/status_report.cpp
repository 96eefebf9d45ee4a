/*
 * Prints the partition header, then for each drive in the table its device line in bright white
 * and below it what ListDrive reports.
 */
#include "survey/status_report.h"

#include "console/screen.h"
#include "disk/drive_table.h"
#include "frame/catalogue/options.h"
#include "survey/bounded_format.h"
#include "survey/listing.h"

namespace torvask {

namespace {
constexpr std::uint8_t kDeviceLineAttr = 15;  // bright white
}  // namespace

int StatusReport() {
    PrintPartitionHeader();
    for (int row = 0; row < DriveTable.count && row < kDriveRows; ++row) {
        const std::uint16_t drive = DriveOfRow(row);
        // The count is the highest used row plus 1, so rows below it can be empty.
        if (drive == NoDrive) continue;
        // The device line without its leading blank.
        formatInto(LineBuffer, sizeof LineBuffer, "%s", DriveTable.lineBuffers[row] + 1);
        ReportLine(LineBuffer, kDeviceLineAttr);
        ListDrive(drive);
    }
    return 0;
}

}  // namespace torvask
