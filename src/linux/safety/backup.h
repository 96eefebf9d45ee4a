// The backup of a disk's first sectors that the Linux program makes before it first writes a
// disk: a new file torvask-<disk file name>-<YYYYMMDD-HHMMSS>.bak, mode 0600, synced with its
// directory before the disk is touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <string_view>

#include "linux/base/result.h"
#include "linux/disks/disk_set.h"

namespace torvask {

// Sectors 0 to 15, the disks' window: every sector that a run of the program can overwrite,
// and the rest of the area where the partition tables and the boot menu live.
inline constexpr std::uint64_t kBackupSectors = kWindowSectors;
inline constexpr std::size_t kBackupBytes = kWindowBytes;

// "torvask-<last part of diskPath>-<YYYYMMDD-HHMMSS>.bak"; from the second attempt on, the
// attempt's number before ".bak" ("...-045012-2.bak").
std::string BackupFileName(std::string_view diskPath, const std::tm& when, int attempt);

// Creates a new backup file of `data` in `dir` (never over an existing file: the next free
// attempt number is taken, up to 99), syncs it and the directory. The file gets its name only
// once its data is on the disk, so that no partial backup is ever left under a backup's name,
// nor any temporary file. The file's full path; or why not (and no file left behind).
Result<std::string> WriteBackupFile(const std::string& dir, std::string_view diskPath,
                                    std::span<const std::uint8_t> data);

}  // namespace torvask
