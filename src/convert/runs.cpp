// What the three runs share: the PC-98 table buffer, the drive choice, the reading of
// sectors 1 to 4, the PC-98 IPL sector, the list shown after a write and the typed numbers.
#include "convert/runs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>

#include "console/boxes.h"
#include "console/screen.h"
#include "disk/drive_table.h"
#include "disk/sector_io.h"
#include "formats/bytes.h"
#include "formats/ipl_image.h"
#include "formats/records.h"
#include "frame/catalogue/messages.h"
#include "frame/catalogue/options.h"
#include "platform/platform.h"
#include "survey/dev_scan.h"
#include "survey/device_list.h"

namespace torvask {

std::uint8_t Pc98TableBuffer[kPc98TableBufferSize] = {};

int ChooseTargetDrive(int driveCount, std::uint16_t& drive) {
    const int row = DeviceListMenu(driveCount, 0);
    SetCursor(0, GetCursorRow() + 1);
    if (row == -1) return -1;
    drive = DriveOfRow(row);
    std::snprintf(LineBuffer, sizeof LineBuffer, MsgTargetDrive, static_cast<unsigned>(drive));
    LogLine(LineBuffer);
    return 0;
}

std::uint16_t ReadPc98Sectors(std::uint16_t drive) {
    const std::uint16_t status =
        ReadSectors(std::span<std::uint8_t>(Pc98TableBuffer, std::size_t{4} * 512), drive, 1, 4);
    if (status != 0) ShowDiskReadError(drive);
    return status;
}

void BuildIplSector(std::span<std::uint8_t> sector0, std::uint8_t menuVersionCode) {
    std::fill(sector0.begin(), sector0.begin() + kSectorSize, std::uint8_t{0});
    std::copy(Pc98IplImage.begin(), Pc98IplImage.end(), sector0.begin());
    store_u8(sector0, ipl::menuVersionCode, menuVersionCode);
    setMbrSignature(sector0);
}

void ShowDrivesAfterWrite(int cursorRow) {
    const int count = ScanDrives();
    SetCursor(0, 2);
    DeviceListMenu(count, -1);
    SetCursor(0, cursorRow);
}

std::int32_t ParseTypedNumber(const char* text) {
    const char* c = text;
    while (*c == ' ' || *c == '\t')
        ++c;
    bool negative = false;
    if (*c == '+' || *c == '-') negative = *c++ == '-';
    // Only the value modulo 65536 survives, so the digits are reduced as they come.
    std::uint32_t value = 0;
    for (; *c >= '0' && *c <= '9'; ++c)
        value = (value * 10 + static_cast<std::uint32_t>(*c - '0')) & 0xFFFF;
    if (negative) value = (0x10000 - value) & 0xFFFF;
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

std::int32_t ReadTypedNumber() {
    // At most 263 bytes of the line are kept, so the buffer stays terminated.
    const int n = platform().readLine(
        std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(LineBuffer), kLineBufferSize - 1));
    LineBuffer[n < 0 ? 0 : n] = 0;
    return ParseTypedNumber(LineBuffer);
}

void resetRunState() {
    std::memset(Pc98TableBuffer, 0, sizeof Pc98TableBuffer);
}

}  // namespace torvask
