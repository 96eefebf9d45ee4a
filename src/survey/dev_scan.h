// DevScan: probes BIOS drives 80h..8Fh, classifies their first sectors and writes the device
// lines into the drive table.
#pragma once

#include <cstddef>
#include <cstdint>

namespace torvask {

// 1 + the highest row holding an accepted drive; 0 when there is none.
int ScanDrives();
// 0 when the 4-byte pattern occurs in the n-byte area, else -1.
int FindPattern4(const std::uint8_t* area, const char* pattern, std::size_t n);

}  // namespace torvask
