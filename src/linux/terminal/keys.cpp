/*
 * Turns the bytes that follow an ESC, without the ESC itself, into 16-bit PC key codes, and key
 * names into the same codes. The key reader adds one byte at a time, asks EscapeSequenceComplete
 * after each whether to stop, and then hands the whole sequence to PcKeyOfEscapeSequence. A result
 * of 0 means no key throughout. Nothing is remembered between calls.
 */
#include "linux/terminal/keys.h"

#include <array>

#include "linux/base/ascii.h"
#include "platform/pc_keys.h"

namespace torvask {

namespace {

// Final characters shared by CSI and SS3.
std::uint16_t keyOfFinal(std::uint8_t final) {
    switch (final) {
        case 'A':
            return keys::Up;
        case 'B':
            return keys::Down;
        case 'C':
            return keys::Right;
        case 'D':
            return keys::Left;
        case 'H':
            return keys::Home;
        case 'F':
            return keys::End;
        case 'P':
            return keys::function(1);
        case 'Q':
            return keys::function(2);
        case 'R':
            return keys::function(3);
        case 'S':
            return keys::function(4);
        default:
            return 0;
    }
}

// "CSI n ~" keys of the VT220 and xterm.
std::uint16_t keyOfTilde(int n) {
    switch (n) {
        case 1:
        case 7:
            return keys::Home;
        case 2:
            return keys::Ins;
        case 3:
            return keys::Del;
        case 4:
        case 8:
            return keys::End;
        case 5:
            return keys::PgUp;
        case 6:
            return keys::PgDn;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
            return keys::function(n - 10);
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
            // The numbering skips 16, so the offset grows by one here: 15 gave F5, 17 gives F6 and
            // 21 gives F10.
            return keys::function(n - 11);
        case 23:
            return keys::F11;
        case 24:
            return keys::F12;
        default:
            return 0;
    }
}

// The keys of kKeyNames, in its order.
constexpr std::array<std::uint16_t, std::size(kKeyNames)> kNamedKeys = {
    keys::Enter, keys::Esc,  keys::Up,   keys::Down, keys::Left,  keys::Right, keys::Home,
    keys::End,   keys::PgUp, keys::PgDn, keys::F1,   keys::Space, keys::Tab};

bool isFinal(std::uint8_t b) {
    return b >= 0x40 && b <= 0x7E;
}
bool isParameterOrIntermediate(std::uint8_t b) {
    return b >= 0x20 && b <= 0x3F;
}

}  // namespace

bool EscapeSequenceComplete(std::span<const std::uint8_t> seq) {
    if (seq.empty()) return false;
    const std::uint8_t intro = seq[0];
    if (intro != '[' && intro != 'O') return true;  // ESC and one character
    if (seq.size() < 2) return false;
    // The second '[' lies in the range of final bytes, so without this test the loop below would
    // stop at it and the letter after it would be read as a typed key.
    if (intro == '[' && seq[1] == '[') return seq.size() >= 3;  // Linux console F1..F5
    for (std::size_t i = 1; i < seq.size(); ++i) {
        if (!isParameterOrIntermediate(seq[i])) return true;  // a final (or a stray) byte
    }
    return false;
}

std::uint16_t PcKeyOfEscapeSequence(std::span<const std::uint8_t> seq) {
    // Also guards the indexing below: a complete sequence has its seq[1] after '[' or 'O', and its
    // seq[2] after "[[".
    if (!EscapeSequenceComplete(seq)) return 0;
    const std::uint8_t intro = seq[0];
    if (intro != '[' && intro != 'O') return 0;  // Alt and a key: no PC key
    if (intro == '[' && seq[1] == '[') {
        const std::uint8_t c = seq[2];
        return c >= 'A' && c <= 'E' ? keys::function(c - 'A' + 1) : 0;
    }
    const std::uint8_t final = seq.back();
    if (!isFinal(final)) return 0;
    // The first parameter (xterm adds ";modifier" after it; the key stays the same).
    int first = 0;
    bool sawDigit = false;
    for (std::size_t i = 1; i + 1 < seq.size() && seq[i] >= '0' && seq[i] <= '9'; ++i) {
        first = first * 10 + (seq[i] - '0');
        sawDigit = true;
        // Checked after each digit, so the next step reaches at most 10009 and a long run of
        // digits cannot overflow.
        if (first > 1000) return 0;
    }
    // "[1;5A" passes and gives Up, while "[?1A" is dropped at the '?'.
    for (std::size_t i = 1; i + 1 < seq.size(); ++i) {
        const std::uint8_t b = seq[i];
        if (!(b >= '0' && b <= '9') && b != ';') return 0;  // private or intermediate bytes
    }
    if (intro == 'O') {
        if (final == 'M') return keys::Enter;  // keypad Enter
        return keyOfFinal(final);
    }
    if (final == '~') return sawDigit ? keyOfTilde(first) : 0;
    if (final == 'Z') return keys::ShiftTab;
    return keyOfFinal(final);
}

std::uint16_t PcKeyOfName(std::string_view name) {
    if (name.size() == 1) {
        const auto c = static_cast<std::uint8_t>(name[0]);
        // Control bytes, the space, DEL and bytes from 0x80 on give 0 as one-character names.
        return c > 0x20 && c < 0x7F ? keys::ofByte(c) : 0;
    }
    for (std::size_t i = 0; i < kNamedKeys.size(); ++i) {
        // The two arrays are paired by index alone, so a name inserted in kKeyNames needs its key
        // at the same place in kNamedKeys, or the later names give the wrong keys.
        if (EqualsNoCase(name, kKeyNames[i])) return kNamedKeys[i];
    }
    return 0;
}

}  // namespace torvask
