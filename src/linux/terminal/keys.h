// The escape sequences of a Linux terminal decoded into PC keys (platform/pc_keys.h); a
// byte typed on its own is keys::ofByte. Also the names of keys that --keys takes.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace torvask {

// Whether `seq`, the bytes that followed an ESC, is a whole escape sequence yet (CSI, SS3,
// the Linux console's function keys, or ESC and one character).
bool EscapeSequenceComplete(std::span<const std::uint8_t> seq);

// The key of a whole sequence; 0 for one that is no key we know (it is then dropped whole).
std::uint16_t PcKeyOfEscapeSequence(std::span<const std::uint8_t> seq);

// The key that a name of a --keys list stands for: one of kKeyNames (in any case), or one
// printable ASCII character other than the blank, which is that character's key ("y" and
// "Y" are two keys). 0 for anything else.
std::uint16_t PcKeyOfName(std::string_view name);
// The names, as --help and the manual page list them.
inline constexpr const char* kKeyNames[] = {"Enter", "Esc",   "Up",  "Down", "Left",
                                            "Right", "Home",  "End", "PgUp", "PgDn",
                                            "F1",    "Space", "Tab"};

}  // namespace torvask
