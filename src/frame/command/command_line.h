// The reading of the DOS command tail: the run mode and listing style options, the help text
// on request, and the screen save area taken from DOS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "frame/catalogue/options.h"

namespace torvask {

inline constexpr std::size_t kTailCopySize = 80;

// Fills the 80-byte buffer from the command tail: leading blanks skipped, up to the CR, cut
// to 79 characters, zero-terminated. The first form reads the program segment prefix that
// `area` holds (offsets 80h to FFh).
void CopyCommandTail(std::span<const std::uint8_t, 128> area, char (&buffer)[kTailCopySize]);
void CopyCommandTail(char (&buffer)[kTailCopySize]);

// What the tokens of a tail copy ask for: the option words and whether the summary is
// requested (a request ends the reading, as the program then ends).
struct OptionWords {
    std::uint16_t runMode = 0;
    std::uint8_t listStyle = 0;
    bool help = false;
};
OptionWords ReadOptionWords(const char* tail);

// Sets RunMode and ListStyle; prints the help and ends the process (status 4) when asked.
// Returns 0, or -1 when DOS has no 16 KiB block for the ScreenSaveArea.
int ParseCommandLine();

}  // namespace torvask
