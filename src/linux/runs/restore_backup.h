// The restore of a backup (--restore-backup): the one disk write that is not a run's.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "linux/host/host_platform.h"
#include "linux/safety/backup.h"

namespace torvask {

// Exit statuses of the restore of a backup.
inline constexpr int kRestoreDone = 0;
inline constexpr int kRestoreBadUse = 2;
inline constexpr int kRestoreWriteFailed = 253;
inline constexpr int kRestoreCanceled = 254;

// Reads a backup file: exactly kBackupBytes of a regular file.
Status ReadBackupFile(const std::string& file, std::span<std::uint8_t, kBackupBytes> data);

// Writes `data` (a backup read from `file`) to sectors 0 to 15 of drive 80h after a y/n
// question on the terminal naming both; with no terminal the answer is Esc, so nothing is
// written. The write is the platform's guarded write, whose backup of the current sectors is
// made first unless turned off.
int RestoreBackup(LinuxPlatform& platform, const std::string& file,
                  std::span<const std::uint8_t, kBackupBytes> data);

}  // namespace torvask
