// The three disk-writing runs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace torvask {

inline constexpr std::size_t kPc98TableBufferSize = 15 * 512;
// Disk sectors 1 to 15: the PC-98 partition table, then the boot menu area.
extern std::uint8_t Pc98TableBuffer[kPc98TableBufferSize];

// The conversion run and, with RunRestore set, the restore run (one routine).
std::int16_t ConvertRun(int driveCount);
std::int16_t RestoreRun(int driveCount);
std::int16_t MakeRun(int driveCount);
std::uint8_t Pc98SystemIdFor(std::uint8_t type);

void resetRunState();

}  // namespace torvask
