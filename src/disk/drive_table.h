// The table of the sixteen BIOS hard-disk numbers 80h..8Fh: which are usable, their
// classification, their device lines and list flags; and OpenDrive.
#pragma once

#include <cstddef>
#include <cstdint>

namespace torvask {

inline constexpr std::uint16_t NoDrive = 0xFFFF;
// One row per BIOS hard-disk number, 80h to 8Fh: also the most disks the Linux host attaches.
inline constexpr int kDriveRows = 16;
inline constexpr std::size_t kDriveLineSize = 82;

inline constexpr std::uint16_t DiskKindBlank = 0x0000;
inline constexpr std::uint16_t DiskKindMbr = 0x0001;
inline constexpr std::uint16_t DiskKindForeign = 0x0002;
inline constexpr std::uint16_t DiskKindMbrCode = 0x0005;
inline constexpr std::uint16_t DiskKindLoader = 0x0011;
inline constexpr std::uint16_t DiskKindLilo = 0x0021;
inline constexpr std::uint16_t DiskKindMbm = 0x0081;
inline constexpr std::uint16_t DiskKindVolume = 0x0100;
inline constexpr std::uint16_t DiskKindFloppy = 0x0200;
inline constexpr std::uint16_t DiskKindGpt = 0x0400;
inline constexpr std::uint16_t DiskKindHybridGpt = 0x0401;
inline constexpr std::uint16_t DiskKindPc98 = 0x0800;
inline constexpr std::uint16_t DiskKindPc98Mbr = 0x0801;
inline constexpr std::uint16_t DiskKindMac = 0x1002;
inline constexpr std::uint16_t DiskKindNone = 0x8000;
// The bit that DiskKindMac alone carries (an Apple partition map); the listing tests it.
inline constexpr std::uint16_t DiskKindAppleBit = 0x1000;
static_assert((DiskKindMac & DiskKindAppleBit) != 0);

struct DriveTableRecord {
    std::uint16_t biosDrive[kDriveRows];
    char* line[kDriveRows];
    std::uint16_t listFlags[kDriveRows];
    std::uint16_t diskKind[kDriveRows];
    char lineBuffers[kDriveRows][kDriveLineSize];
    std::int16_t count;
    std::uint16_t initCounter;
};

extern DriveTableRecord DriveTable;
extern std::uint16_t OpenedDrive;

int InitDriveTable();
std::uint16_t DriveOfRow(int row);
std::uint16_t KindOfDrive(std::uint16_t drive);
// 0 opened; -1 refused; -3 disk error.
int OpenDrive(std::uint16_t drive);

void resetDriveTableState();

}  // namespace torvask
