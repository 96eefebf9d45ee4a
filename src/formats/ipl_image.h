// The 256-byte PC-98 IPL that the restore and make runs write to bytes 000h..0FFh of sector 0.
#pragma once

#include <array>
#include <cstdint>

namespace torvask {

extern const std::array<std::uint8_t, 256> Pc98IplImage;

}  // namespace torvask
