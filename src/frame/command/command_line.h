// The start-up's reading of the DOS command tail (by the rule of command_tail.h): the run mode
// and listing style options, the help text on request, and the screen save area taken from DOS.
#pragma once

#include "frame/catalogue/options.h"
#include "frame/command/command_tail.h"

namespace torvask {

// CopyCommandTail of command_tail.h over the program segment prefix of the platform.
void CopyCommandTail(char (&buffer)[kTailCopySize]);

// Sets RunMode and ListStyle; prints the help and ends the process (status 4) when asked.
// Returns 0, or -1 when DOS has no 16 KiB block for the ScreenSaveArea.
int ParseCommandLine();

}  // namespace torvask
