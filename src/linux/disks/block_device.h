// What a writer onto a whole block device (a card in a reader) must know of it before it
// writes: its size and logical sector size; and the whole disk of a partition.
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

// The whole disk that the block device `rdev` is a partition of, or `rdev` itself.
dev_t WholeDiskOf(dev_t rdev);

}  // namespace torvask
