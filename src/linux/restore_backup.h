// The Linux program's safety net around the disk writes: the disks' log lines on standard
// error, and the restore of a backup (--restore-backup), the one write that is not a run's.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "linux/host_platform.h"

namespace torvask {

// One log line as the program's log writes them: padded to 79 columns, CR LF, through the
// terminal's standard error (onto the screen when that is the terminal). A longer line is
// kept whole, so that a path in it is never cut.
void WriteLogLine(LinuxPlatform& platform, const std::string& text);
// Sends the disks' lines (backup, lock, in use, re-read) to WriteLogLine.
void ConnectDiskLog(LinuxPlatform& platform);

// Exit statuses of the restore of a backup.
inline constexpr int kRestoreDone = 0;
inline constexpr int kRestoreBadUse = 2;
inline constexpr int kRestoreWriteFailed = 253;
inline constexpr int kRestoreCanceled = 254;

// Reads a backup file: exactly 8192 bytes of a regular file. False with `error` set.
bool ReadBackupFile(const std::string& file, std::span<std::uint8_t, 8192> data,
                    std::string& error);

// Writes `data` (a backup read from `file`) to sectors 0 to 15 of drive 80h after a y/n
// question on the terminal naming both; with no terminal the answer is Esc, so nothing is
// written. The disks' own backup of the current sectors is made first unless turned off.
int RestoreBackup(LinuxPlatform& platform, const std::string& file,
                  std::span<const std::uint8_t, 8192> data);

}  // namespace torvask
