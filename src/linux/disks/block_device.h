// What a writer onto a whole block device (a card in a reader) must know of it before it
// writes: its size and logical sector size; and what sysfs says of a block device: whether it
// is a partition, the whole disk of one.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "linux/base/result.h"

namespace torvask {

struct BlockDeviceFacts {
    std::uint64_t bytes = 0;
    std::uint32_t logicalSectorSize = 0;  // BLKSSZGET
    dev_t rdev = 0;
};

// The facts of the block device at `path` (following a symbolic link); the line that says why
// there are none (not a block device, cannot be opened or asked).
Result<BlockDeviceFacts> InspectBlockDevice(const std::string& path);

// The sysfs folder of the block device `rdev`: /sys/dev/block/MAJOR:MINOR.
std::string SysfsFolderOf(dev_t rdev);
// The first line of a small file such as a sysfs attribute, or "" when it cannot be read.
std::string FirstLineOf(const std::string& path);
// Whether the block device `rdev` is a partition of a disk, as sysfs says.
bool IsPartitionDevice(dev_t rdev);
// The whole disk that the block device `rdev` is a partition of, or `rdev` itself.
dev_t WholeDiskOf(dev_t rdev);

}  // namespace torvask
