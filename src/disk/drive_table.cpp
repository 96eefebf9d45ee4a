#include "disk/drive_table.h"

namespace torvask {

DriveTableRecord DriveTable{};
std::uint16_t OpenedDrive = 0;

int InitDriveTable() {
    return 0;
}
std::uint16_t DriveOfRow(int) {
    return NoDrive;
}
std::uint16_t KindOfDrive(std::uint16_t) {
    return 0xFFFF;
}
int OpenDrive(std::uint16_t) {
    return -1;
}
void resetDriveTableState() {}

}  // namespace torvask
