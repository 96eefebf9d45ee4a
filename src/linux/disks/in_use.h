// Whether another user of the machine has a disk in use, as the partitioning tools ask before
// they write: its partitions mounted, a device built on it (LVM, RAID), a program holding it
// open exclusively, or a loop device that reads it.
#pragma once

#include <optional>
#include <string>

namespace torvask {

// Why the disk open as `fd` at `path` (a block device or an image file) is in use, in words
// that follow "in use (", or nothing when no one else is seen using it.
std::optional<std::string> InUseReason(const std::string& path, int fd, bool blockDevice);

}  // namespace torvask
