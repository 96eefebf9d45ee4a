// What a writer onto a whole block device (a card in a reader) must know of it before it
// writes: its size and logical sector size, and whether a loop device reads through it (a
// loop device holds its backing device open without the exclusive claim, so that the
// exclusive open cannot tell).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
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

// The first loop device ("/dev/loop3") whose backing file is the device `rdev` or one of its
// partitions, from sysfs's backing_file, else from LOOP_GET_STATUS64; nullopt when none.
std::optional<std::string> LoopDeviceOver(dev_t rdev);

}  // namespace torvask
