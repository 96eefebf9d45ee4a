// The lines that the Linux side adds to the program's log on standard error: the disks' lines
// (the backup made, a wait for a lock, a disk in use, a table the kernel would not re-read) and
// those of the Linux-side runs.
#pragma once

#include <string>

#include "linux/host_platform.h"

namespace torvask {

// One log line as the program's log writes them: padded to 79 columns, CR LF, through the
// terminal's standard error (onto the screen when that is the terminal). A longer line is
// kept whole, so that a path in it is never cut.
void WriteLogLine(LinuxPlatform& platform, const std::string& text);
// Sends the disks' lines to WriteLogLine.
void ConnectDiskLog(LinuxPlatform& platform);

}  // namespace torvask
