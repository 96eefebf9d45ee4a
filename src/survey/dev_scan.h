// DevScan: probes BIOS drives 80h..8Fh, classifies their first sectors and writes the device
// lines into the drive table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "survey/drive_record.h"

namespace torvask {

// `s`: LBA 0 onward as the scan reads it, at least the 1520 bytes that the tests look at (a
// shorter span ends the process); `totalSectors`: the drive's size.
DiskClass ClassifyFirstSectors(std::span<const std::uint8_t> s, std::uint64_t totalSectors);
// The drive's line in the device list: its device line, or the line of why it is not listed.
// `line` holds kDriveLineSize bytes.
void FormatDeviceLine(const DriveRecord& r, char* line);

// Scans drives 80h to 8Fh into DriveRecords and the drive table, and writes each row's line.
// 1 + the highest row holding an accepted drive; 0 when there is none.
int ScanDrives();
// The same without the lines, for a listing that shows none of them.
int ScanDriveRecords();
// 0 when the 4-byte pattern occurs in the n-byte area, else -1.
int FindPattern4(const std::uint8_t* area, const char* pattern, std::size_t n);

}  // namespace torvask
