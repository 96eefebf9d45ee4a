// The lines that the Linux side adds to the program's log on standard error: the guarded
// write's lines (the backup made, a wait for a lock, a disk in use, a table the kernel would not
// re-read) and those of the Linux-side runs.
#pragma once

#include "linux/base/host_line.h"
#include "linux/host/host_platform.h"

namespace torvask {

// One line of the Linux side on standard error (see LinuxPlatform::writeHostLine).
void WriteLogLine(LinuxPlatform& platform, const HostLine& line);
// Sends the guarded write's lines to WriteLogLine, and lets a Ctrl-C typed at the terminal end a
// wait for another program's lock.
void ConnectDiskLog(LinuxPlatform& platform);

}  // namespace torvask
