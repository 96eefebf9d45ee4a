// The reading of the DOS command tail: the run mode and listing style options, the help text
// on request, and the screen save area taken from DOS.
#pragma once

#include <cstddef>

#include "frame/options.h"

namespace torvask {

inline constexpr std::size_t kTailCopySize = 80;

// Fills the 80-byte buffer from the command tail: leading blanks skipped, up to the CR, cut
// to 79 characters, zero-terminated.
void CopyCommandTail(char (&buffer)[kTailCopySize]);

// Sets RunMode and ListStyle; prints the help and ends the process (status 4) when asked.
// Returns 0, or -1 when DOS has no 16 KiB block for the ScreenSaveArea.
int ParseCommandLine();

}  // namespace torvask
