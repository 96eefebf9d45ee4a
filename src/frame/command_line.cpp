#include "frame/command_line.h"

#include <cstdlib>
#include <cstring>

#include "console/screen.h"
#include "frame/messages.h"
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

// One token of the tail copy, `length` characters from `token`.
void ApplyToken(const char* token, std::size_t length) {
    if (!IsPrefix(token[0])) return;
    if (length < 2) {
        // A prefix alone has no letter and sets nothing. A lone "?" asks for the summary
        // plainly enough to be given it; a lone "/" or "-" is ignored like other letters.
        if (token[0] == '?') PrintHelpAndExit();
        return;
    }
    const char letter = token[1];
    if (letter == 'S' || letter == 's') RunMode |= RunStatus;
    if (letter == 'C' || letter == 'c') {
        ListStyle |= StyleCylinders;
        RunMode |= RunStatus;
    }
    if (letter == 'Z' || letter == 'z') {
        ListStyle |= StyleBlocks;
        RunMode |= RunStatus;
    }
    if (letter == 'R' || letter == 'r') RunMode |= RunRestore;
    if (letter == 'M' || letter == 'm') RunMode = RunMake;
    // Only the letter counts, apart from a '?' right after it.
    if (letter == '?' || (length >= 3 && token[2] == '?')) PrintHelpAndExit();
}

}  // namespace

void CopyCommandTail(char (&buffer)[kTailCopySize]) {
    // Offset 80h of the prefix is the length byte; the tail starts at 81h and ends at the CR.
    const std::span<const std::uint8_t, 128> area = platform().commandTailArea();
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

int ParseCommandLine() {
    // The type names and the common texts are set again here; both settings are idempotent.
    BuildPartitionTypeNames();
    SelectJapaneseCommon();

    char tail[kTailCopySize] = {};
    CopyCommandTail(tail);
    const std::size_t end = std::strlen(tail);
    std::size_t i = 0;
    while (i < end) {
        while (i < end && IsSeparator(tail[i]))
            ++i;
        const std::size_t start = i;
        while (i < end && !IsSeparator(tail[i]))
            ++i;
        if (i > start) ApplyToken(tail + start, i - start);
    }

    const DosBlock block = platform().allocateMemory(kScreenSaveParagraphs);
    if (block.segment == 0 || block.data == nullptr) return -1;
    ScreenSaveArea = block.data;
    return 0;
}

}  // namespace torvask
