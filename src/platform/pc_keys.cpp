/*
 * Translates typed bytes and function key numbers into BIOS key words. ofByte settles the control
 * codes with keys of their own first, then finds the scan code of the rest by their place in the
 * keyboard runs.
 */
#include "platform/pc_keys.h"

#include <cstring>
#include <initializer_list>

namespace torvask::keys {

namespace {

// The US keyboard: the characters of each run of keys, unshifted and shifted, and the scan
// code of the run's first key.
struct KeyRun {
    const char* plain;
    const char* shifted;
    std::uint8_t firstScan;
};
constexpr KeyRun kKeyRuns[] = {
    {"1234567890-=", "!@#$%^&*()_+", 0x02},  {"qwertyuiop[]", "QWERTYUIOP{}", 0x10},
    {"asdfghjkl;'`", "ASDFGHJKL:\"~", 0x1E}, {"\\", "|", 0x2B},
    {"zxcvbnm,./", "ZXCVBNM<>?", 0x2C},
};

std::uint16_t key(std::uint8_t scan, std::uint8_t ascii) {
    return static_cast<std::uint16_t>((scan << 8) | ascii);
}

// Both rows of a run share scan codes: s and S are each one place past 1Eh, giving 1Fh. The NUL
// test is needed because strchr also finds a string's terminator.
std::uint8_t scanOfChar(char c) {
    for (const KeyRun& run : kKeyRuns) {
        for (const char* row : {run.plain, run.shifted}) {
            if (const char* at = std::strchr(row, c); at != nullptr && c != '\0')
                return static_cast<std::uint8_t>(run.firstScan + (at - row));
        }
    }
    return 0;
}

}  // namespace

std::uint16_t function(int n) {
    // Each key adds one to the high byte, so F10 is 3B00h + 900h = 4400h.
    if (n >= 1 && n <= 10) return static_cast<std::uint16_t>(F1 + ((n - 1) << 8));
    if (n == 11) return F11;
    if (n == 12) return F12;
    return 0;
}

std::uint16_t ofByte(std::uint8_t b) {
    // These cases must precede the ranges below, which would read Tab as Ctrl-I and Enter as
    // Ctrl-M.
    switch (b) {
        case 0x0D:
        case 0x0A:
            return Enter;
        case 0x1B:
            return Esc;
        case 0x7F:
        case 0x08:
            return Backspace;
        case 0x09:
            return Tab;
        case 0x20:
            return Space;
        case 0x00:
            return 0x0300;  // Ctrl-@
        case 0x1C:
            return 0x2B1C;  // Ctrl-backslash
        case 0x1D:
            return 0x1B1D;  // Ctrl-]
        case 0x1E:
            return 0x071E;  // Ctrl-^
        case 0x1F:
            return 0x0C1F;  // Ctrl-_
        default:
            break;
    }
    // Byte 03h maps to c, scan code 2Eh, and gives 2E03h.
    if (b < 0x20) return key(scanOfChar(static_cast<char>('a' + b - 1)), b);  // Ctrl-letter
    if (b < 0x7F) return key(scanOfChar(static_cast<char>(b)), b);
    return 0;
}

}  // namespace torvask::keys
