// --attach and --detach: loop devices over the partitions of one disk image, as kpartx -a -r
// and kpartx -d set them up and take them down, at the offsets that --partitions lists.
#pragma once

#include "linux/host/host_platform.h"
#include "linux/options/options.h"

namespace torvask {

// One loop device per partition of the one --disk's PC-98 table (on a disk without one, per
// MBR entry), or of the partitions --attach=N,M names; all or none. Prints a line per device
// (device, path, partition number, name, volume type). Returns the exit status: 0, 2 for a
// refusal (nothing attached), 1 when a set-up failed (and those made before were detached).
int RunAttach(LinuxPlatform& platform, const HostOptions& options);
// Detaches the loop devices backed by the one --disk at the offset of one of its partitions,
// and says which (none is status 0 too); a device of the whole image is left alone.
int RunDetach(LinuxPlatform& platform, const HostOptions& options);

}  // namespace torvask
