#include "frame/command/command_tail.h"

#include <algorithm>

#include "frame/catalogue/options.h"

namespace torvask {

namespace {

constexpr std::uint8_t kCarriageReturn = 0x0D;

bool IsSeparator(char c) {
    return c == ' ' || c == ',';
}

bool IsPrefix(char c) {
    return c == '/' || c == '-' || c == '?';
}

// The letters of the options, in either case.
struct LetterOption {
    char upper;
    TailOption option;
};
constexpr LetterOption kLetters[] = {{'S', TailOption::Status},
                                     {'C', TailOption::Cylinders},
                                     {'Z', TailOption::Blocks},
                                     {'R', TailOption::Restore},
                                     {'M', TailOption::Make}};

TailOption OptionOf(char letter) {
    for (const LetterOption& l : kLetters)
        if (letter == l.upper || letter == l.upper - 'A' + 'a') return l.option;
    return TailOption::None;
}

void Apply(const TailToken& token, OptionWords& words) {
    switch (token.option) {
        case TailOption::None:
            break;
        case TailOption::Status:
            words.runMode |= RunStatus;
            break;
        case TailOption::Cylinders:
            words.listStyle |= StyleCylinders;
            words.runMode |= RunStatus;
            break;
        case TailOption::Blocks:
            words.listStyle |= StyleBlocks;
            words.runMode |= RunStatus;
            break;
        case TailOption::Restore:
            words.runMode |= RunRestore;
            break;
        case TailOption::Make:
            words.runMode = RunMake;
            break;
    }
    if (token.help) words.help = true;
}

// Calls `visit(offset, length)` for each token of `tail` in order.
template <typename Visit>
void ForEachToken(std::string_view tail, Visit visit) {
    std::size_t i = 0;
    while (i < tail.size()) {
        while (i < tail.size() && IsSeparator(tail[i]))
            ++i;
        const std::size_t start = i;
        while (i < tail.size() && !IsSeparator(tail[i]))
            ++i;
        if (i > start) visit(start, i - start);
    }
}

// Where the tail's text begins in `area`: offset 80h of the prefix is the length byte, the
// tail starts at 81h, and its leading blanks are skipped. It ends at the CR.
std::size_t TailStart(std::span<const std::uint8_t, 128> area) {
    std::size_t from = 1;
    while (from < area.size() && area[from] == ' ')
        ++from;
    return from;
}

}  // namespace

void CopyCommandTail(std::span<const std::uint8_t, 128> area, char (&buffer)[kTailCopySize]) {
    const std::size_t from = TailStart(area);
    std::size_t n = 0;
    // A tail longer than the copy holds is cut after its 79th character.
    while (from + n < area.size() && area[from + n] != kCarriageReturn && n + 1 < kTailCopySize) {
        buffer[n] = static_cast<char>(area[from + n]);
        ++n;
    }
    buffer[n] = 0;
}

TailToken ClassifyToken(std::string_view token) {
    TailToken t;
    t.length = static_cast<std::uint8_t>(token.size());
    if (token.empty() || !IsPrefix(token[0])) return t;
    if (token.size() < 2) {
        // A prefix alone has no letter and sets nothing. A lone "?" asks for the summary
        // plainly enough to be given it; a lone "/" or "-" is ignored like other letters.
        t.help = token[0] == '?';
        return t;
    }
    t.option = OptionOf(token[1]);
    // Only the letter counts, apart from a '?' right after it.
    t.help = token[1] == '?' || (token.size() >= 3 && token[2] == '?');
    return t;
}

CommandTail ReadCommandTail(std::span<const std::uint8_t, 128> area) {
    CommandTail tail;
    CopyCommandTail(area, tail.copy);
    const std::string_view copy(tail.copy);
    ForEachToken(copy, [&](std::size_t at, std::size_t n) {
        TailToken token = ClassifyToken(copy.substr(at, n));
        token.offset = static_cast<std::uint8_t>(at);
        tail.tokens[tail.tokenCount++] = token;
        // The words stop at the first summary request, the program then ending.
        if (!tail.words.help) Apply(token, tail.words);
    });
    // What the copy left out: the rest of the tail up to its CR.
    const std::size_t from = TailStart(area);
    std::size_t end = from;
    while (end < area.size() && area[end] != kCarriageReturn)
        ++end;
    const std::size_t cut = std::min(end, from + kTailCopySize - 1);
    tail.cutFrom = static_cast<std::uint8_t>(cut - 1);
    tail.cutLength = static_cast<std::uint8_t>(end - cut);
    return tail;
}

}  // namespace torvask
