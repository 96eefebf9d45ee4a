// Loop devices over a byte range of an image file, set up through /dev/loop-control as
// kpartx -a -r does: a free device (LOOP_CTL_GET_FREE), then LOOP_CONFIGURE, or on kernels
// without it LOOP_SET_FD and LOOP_SET_STATUS64. Never with LO_FLAGS_PARTSCAN: the kernel's
// MBR reader would misread a PC-98 sector 0.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "linux/base/result.h"

namespace torvask {

// A loop device and what it shows of its backing file.
struct LoopDevice {
    std::string path;  // "/dev/loop3"
    dev_t backingDevice = 0;
    ino_t backingInode = 0;
    std::uint64_t offset = 0;
    std::uint64_t sizeLimit = 0;
    bool readOnly = false;
};

// Whether loop devices can be set up here: /dev/loop-control can be opened.
Status LoopControlAvailable();

// A new loop device over `sizeLimit` bytes from `offset` of the file open on `backingFd`
// (named `name` in the device's status), read-only unless `writable`. A device that another
// program takes between LOOP_CTL_GET_FREE and its set-up is passed over for the next free one.
Result<LoopDevice> AttachLoop(int backingFd, const std::string& name, std::uint64_t offset,
                              std::uint64_t sizeLimit, bool writable);

// The loop devices whose backing file is the file `device`:`inode`, in the order of their
// numbers.
std::vector<LoopDevice> LoopsBackedBy(dev_t device, ino_t inode);

// Detaches the loop device at `path` (LOOP_CLR_FD).
Status DetachLoop(const std::string& path);

}  // namespace torvask
