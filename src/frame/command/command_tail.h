// The one reading of the DOS command tail: the copy taken from the program segment prefix, what
// each of its tokens asks for (or that it is ignored), and what the copy leaves out. Pure: the
// start-up and the Linux host read the same tail by the same rule.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace torvask {

inline constexpr std::size_t kTailCopySize = 80;

// Fills the 80-byte buffer from the command tail: leading blanks skipped, up to the CR, cut
// to 79 characters, zero-terminated. `area` is the program segment prefix from offset 80h to
// FFh.
void CopyCommandTail(std::span<const std::uint8_t, 128> area, char (&buffer)[kTailCopySize]);

// The option a token's letter names (its second character, after the prefix "/", "-" or "?").
enum class TailOption : std::uint8_t { None, Status, Cylinders, Blocks, Restore, Make };

// One token of the tail copy: where it lies in the copy, its option and whether it asks for the
// summary. A token that does neither is ignored (no prefix, a prefix alone, another letter).
struct TailToken {
    std::uint8_t offset = 0;
    std::uint8_t length = 0;
    TailOption option = TailOption::None;
    bool help = false;
    bool ignored() const { return option == TailOption::None && !help; }
};

// What the tokens of a tail copy ask for: the option words and whether the summary is
// requested (a request ends the reading, as the program then ends).
struct OptionWords {
    std::uint16_t runMode = 0;
    std::uint8_t listStyle = 0;
    bool help = false;
};

// Blanks and commas separate the tokens; a 79-character copy holds at most 40.
inline constexpr std::size_t kMaxTailTokens = kTailCopySize / 2;

// The tail as the program reads it: the copy, its tokens in order (all of them, also those
// after a summary request), the option words they set and the characters past the copy's 79.
struct CommandTail {
    char copy[kTailCopySize] = {};
    std::array<TailToken, kMaxTailTokens> tokens{};
    std::size_t tokenCount = 0;
    OptionWords words;
    std::uint8_t cutFrom = 0;  // offset in the tail (from 81h) of the first character left out
    std::uint8_t cutLength = 0;

    std::string_view text(const TailToken& token) const {
        return {copy + token.offset, token.length};
    }
};

// One token alone (its text without separators).
TailToken ClassifyToken(std::string_view token);

// The whole reading of the tail that `area` holds.
CommandTail ReadCommandTail(std::span<const std::uint8_t, 128> area);

}  // namespace torvask
