// The escape sequences of a Linux terminal decoded into PC keys (platform/pc_keys.h); a
// byte typed on its own is keys::ofByte.
#pragma once

#include <cstdint>
#include <span>

namespace torvask {

// Whether `seq`, the bytes that followed an ESC, is a whole escape sequence yet (CSI, SS3,
// the Linux console's function keys, or ESC and one character).
bool EscapeSequenceComplete(std::span<const std::uint8_t> seq);

// The key of a whole sequence; 0 for one that is no key we know (it is then dropped whole).
std::uint16_t PcKeyOfEscapeSequence(std::span<const std::uint8_t> seq);

}  // namespace torvask
