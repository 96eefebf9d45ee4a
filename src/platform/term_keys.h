// The keys of a Linux terminal as a PC keyboard gives them through INT 16h AH=00h:
// (scan code << 8) | ASCII, with ASCII 0 for the keys that have none.
#pragma once

#include <cstdint>
#include <span>

namespace torvask {

// The key of one byte typed at the terminal; 0 for a byte that is no key of its own (part of
// a character beyond ASCII).
std::uint16_t PcKeyOfByte(std::uint8_t byte);

// Whether `seq`, the bytes that followed an ESC, is a whole escape sequence yet (CSI, SS3,
// the Linux console's function keys, or ESC and one character).
bool EscapeSequenceComplete(std::span<const std::uint8_t> seq);

// The key of a whole sequence; 0 for one that is no key we know (it is then dropped whole).
std::uint16_t PcKeyOfEscapeSequence(std::span<const std::uint8_t> seq);

}  // namespace torvask
