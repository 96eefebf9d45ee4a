/*
 * Turns what a Linux terminal sends into key words with the scan code in the high byte and the
 * ASCII code in the low byte. PcKeyOfByte handles a lone byte. After an ESC the caller gathers the
 * bytes that follow, asks EscapeSequenceComplete after each one whether to stop, and then hands
 * the whole run to PcKeyOfEscapeSequence. No state is kept between calls, so the gathering belongs
 * to the caller.
 */
#include "platform/term_keys.h"

#include <cstring>

namespace torvask {

namespace {

// The US keyboard: the characters of each run of keys, unshifted and shifted, and the scan
// code of the run's first key.
struct KeyRun {
    // Both rows list the same keys in the same order, so an index into either one, added to
    // firstScan, gives the key's scan code.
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

// The distance from the start of the row is the distance in scan codes: 'd' and 'D' are both at
// index 2 of their rows, giving 0x1E + 2 = 0x20.
std::uint8_t scanOfChar(char c) {
    for (const KeyRun& run : kKeyRuns) {
        for (const char* row : {run.plain, run.shifted}) {
            // strchr also matches a string's terminating zero, so without the test a zero
            // character would yield 0x02 + 12 = 0x0E from the first row.
            if (const char* at = std::strchr(row, c); at != nullptr && c != '\0')
                return static_cast<std::uint8_t>(run.firstScan + (at - row));
        }
    }
    return 0;
}

constexpr std::uint16_t kUp = 0x4800, kDown = 0x5000, kLeft = 0x4B00, kRight = 0x4D00;
constexpr std::uint16_t kHome = 0x4700, kEnd = 0x4F00, kPgUp = 0x4900, kPgDn = 0x5100;
constexpr std::uint16_t kIns = 0x5200, kDel = 0x5300;
constexpr std::uint16_t kF1 = 0x3B00, kF11 = 0x8500, kF12 = 0x8600;
constexpr std::uint16_t kEnter = 0x1C0D, kShiftTab = 0x0F00;

std::uint16_t functionKey(int n) {  // F1..F12
    // F1 to F10 have consecutive scan codes, so F5 is 0x3B00 + 0x0400 = 0x3F00; F11 and F12 do not
    // continue the run.
    if (n >= 1 && n <= 10) return static_cast<std::uint16_t>(kF1 + ((n - 1) << 8));
    if (n == 11) return kF11;
    if (n == 12) return kF12;
    return 0;
}

// Final characters shared by CSI and SS3.
std::uint16_t keyOfFinal(std::uint8_t final) {
    switch (final) {
        case 'A':
            return kUp;
        case 'B':
            return kDown;
        case 'C':
            return kRight;
        case 'D':
            return kLeft;
        case 'H':
            return kHome;
        case 'F':
            return kEnd;
        case 'P':
            return functionKey(1);
        case 'Q':
            return functionKey(2);
        case 'R':
            return functionKey(3);
        case 'S':
            return functionKey(4);
        default:
            return 0;
    }
}

// "CSI n ~" keys of the VT220 and xterm.
std::uint16_t keyOfTilde(int n) {
    switch (n) {
        case 1:
        case 7:
            return kHome;
        case 2:
            return kIns;
        case 3:
            return kDel;
        case 4:
        case 8:
            return kEnd;
        case 5:
            return kPgUp;
        case 6:
            return kPgDn;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
            return functionKey(n - 10);
        // The numbering skips 16, so the amount subtracted grows by one here: 15 gives F5 and 17
        // gives F6. It skips 22 as well.
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
            return functionKey(n - 11);
        case 23:
            return kF11;
        case 24:
            return kF12;
        default:
            return 0;
    }
}

bool isFinal(std::uint8_t b) {
    return b >= 0x40 && b <= 0x7E;
}
bool isParameterOrIntermediate(std::uint8_t b) {
    return b >= 0x20 && b <= 0x3F;
}

}  // namespace

std::uint16_t PcKeyOfByte(std::uint8_t b) {
    // These bytes are settled before the Ctrl-letter rule below, which would otherwise turn CR,
    // LF, BS and TAB into Ctrl-M, Ctrl-J, Ctrl-H and Ctrl-I.
    switch (b) {
        case 0x0D:
        case 0x0A:
            return kEnter;
        case 0x1B:
            return 0x011B;
        case 0x7F:
        case 0x08:
            return 0x0E08;
        case 0x09:
            return 0x0F09;
        case 0x20:
            return 0x3920;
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
    // Byte 0x03 becomes 'c', whose scan code is 0x2E, so the key is 0x2E03.
    if (b < 0x20) return key(scanOfChar(static_cast<char>('a' + b - 1)), b);  // Ctrl-letter
    if (b < 0x7F) return key(scanOfChar(static_cast<char>(b)), b);
    return 0;
}

bool EscapeSequenceComplete(std::span<const std::uint8_t> seq) {
    if (seq.empty()) return false;
    const std::uint8_t intro = seq[0];
    if (intro != '[' && intro != 'O') return true;  // ESC and one character
    if (seq.size() < 2) return false;
    if (intro == '[' && seq[1] == '[') return seq.size() >= 3;  // Linux console F1..F5
    // In "[1;5A" the scan passes "1;5" and stops at 'A'. A control byte or one above 0x7E also
    // ends the sequence, so that the caller does not wait forever on a broken one.
    for (std::size_t i = 1; i < seq.size(); ++i) {
        if (!isParameterOrIntermediate(seq[i])) return true;  // a final (or a stray) byte
    }
    return false;
}

std::uint16_t PcKeyOfEscapeSequence(std::span<const std::uint8_t> seq) {
    // Completeness guarantees that the indexing of seq[0], and of seq[1] and seq[2] in the
    // branches below, stays in range.
    if (!EscapeSequenceComplete(seq)) return 0;
    const std::uint8_t intro = seq[0];
    if (intro != '[' && intro != 'O') return 0;  // Alt and a key: no PC key
    if (intro == '[' && seq[1] == '[') {
        const std::uint8_t c = seq[2];
        return c >= 'A' && c <= 'E' ? functionKey(c - 'A' + 1) : 0;
    }
    const std::uint8_t final = seq.back();
    // A sequence ended by a stray byte counts as complete but names no key.
    if (!isFinal(final)) return 0;
    // The first parameter (xterm adds ";modifier" after it; the key stays the same).
    int first = 0;
    bool sawDigit = false;
    for (std::size_t i = 1; i + 1 < seq.size() && seq[i] >= '0' && seq[i] <= '9'; ++i) {
        first = first * 10 + (seq[i] - '0');
        sawDigit = true;
        // Checked after each digit, this keeps a long run of digits from overflowing the int.
        if (first > 1000) return 0;
    }
    for (std::size_t i = 1; i + 1 < seq.size(); ++i) {
        const std::uint8_t b = seq[i];
        if (!(b >= '0' && b <= '9') && b != ';') return 0;  // private or intermediate bytes
    }
    if (intro == 'O') {
        if (final == 'M') return kEnter;  // keypad Enter
        return keyOfFinal(final);
    }
    // "[15;5~" has first = 15 and gives F5, whatever the modifier.
    if (final == '~') return sawDigit ? keyOfTilde(first) : 0;
    if (final == 'Z') return kShiftTab;
    return keyOfFinal(final);
}

}  // namespace torvask
