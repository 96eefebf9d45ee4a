#include "frame/command/command_line.h"

#include <cstdlib>
#include <cstring>

#include "console/screen.h"
#include "frame/catalogue/messages.h"
#include "platform/platform.h"
#include "survey/type_names.h"

namespace torvask {

namespace {

constexpr std::uint16_t kScreenSaveParagraphs = kScreenSaveAreaSize / 16;

constexpr std::uint8_t kCarriageReturn = 0x0D;

bool IsSeparator(char c) {
    return c == ' ' || c == ',';
}

bool IsPrefix(char c) {
    return c == '/' || c == '-' || c == '?';
}

[[noreturn]] void PrintHelpAndExit() {
    PrintDosString(LineBuffer);
    platform().exitProcess(4);
    std::abort();  // exitProcess never returns
}

// One token of the tail copy, `length` characters from `token`, applied to `words`.
void ApplyToken(const char* token, std::size_t length, OptionWords& words) {
    if (!IsPrefix(token[0])) return;
    if (length < 2) {
        // A prefix alone has no letter and sets nothing. A lone "?" asks for the summary
        // plainly enough to be given it; a lone "/" or "-" is ignored like other letters.
        if (token[0] == '?') words.help = true;
        return;
    }
    const char letter = token[1];
    if (letter == 'S' || letter == 's') words.runMode |= RunStatus;
    if (letter == 'C' || letter == 'c') {
        words.listStyle |= StyleCylinders;
        words.runMode |= RunStatus;
    }
    if (letter == 'Z' || letter == 'z') {
        words.listStyle |= StyleBlocks;
        words.runMode |= RunStatus;
    }
    if (letter == 'R' || letter == 'r') words.runMode |= RunRestore;
    if (letter == 'M' || letter == 'm') words.runMode = RunMake;
    // Only the letter counts, apart from a '?' right after it.
    if (letter == '?' || (length >= 3 && token[2] == '?')) words.help = true;
}

}  // namespace

void CopyCommandTail(std::span<const std::uint8_t, 128> area, char (&buffer)[kTailCopySize]) {
    // Offset 80h of the prefix is the length byte; the tail starts at 81h and ends at the CR.
    std::size_t from = 1;
    while (from < area.size() && area[from] == ' ')
        ++from;
    std::size_t n = 0;
    // A tail longer than the copy holds is cut after its 79th character.
    while (from + n < area.size() && area[from + n] != kCarriageReturn && n + 1 < kTailCopySize) {
        buffer[n] = static_cast<char>(area[from + n]);
        ++n;
    }
    buffer[n] = 0;
}

void CopyCommandTail(char (&buffer)[kTailCopySize]) {
    CopyCommandTail(platform().commandTailArea(), buffer);
}

OptionWords ReadOptionWords(const char* tail) {
    OptionWords words;
    const std::size_t end = std::strlen(tail);
    std::size_t i = 0;
    while (i < end && !words.help) {
        while (i < end && IsSeparator(tail[i]))
            ++i;
        const std::size_t start = i;
        while (i < end && !IsSeparator(tail[i]))
            ++i;
        if (i > start) ApplyToken(tail + start, i - start, words);
    }
    return words;
}

int ParseCommandLine() {
    // The type names and the common texts are set again here; both settings are idempotent.
    BuildPartitionTypeNames();
    SelectJapaneseCommon();

    char tail[kTailCopySize] = {};
    CopyCommandTail(tail);
    const OptionWords words = ReadOptionWords(tail);
    RunMode = words.runMode;
    ListStyle = words.listStyle;
    if (words.help) PrintHelpAndExit();

    const DosBlock block = platform().allocateMemory(kScreenSaveParagraphs);
    if (block.segment == 0 || block.data == nullptr) return -1;
    ScreenSaveArea = block.data;
    return 0;
}

}  // namespace torvask
