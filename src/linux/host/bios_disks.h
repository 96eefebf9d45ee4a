// The BIOS fixed disks of the Linux platform: the INT 13h functions 08h, 42h, 43h and 48h as
// short adapters over the disk set and the guarded write, which know nothing of the BIOS.
#pragma once

#include <cstdint>
#include <span>

#include "linux/base/result.h"
#include "linux/disks/disk_set.h"
#include "linux/safety/guarded_write.h"
#include "platform/platform.h"

namespace torvask {

std::uint8_t BiosGetParametersExt(DiskSet& disks, std::uint8_t drive,
                                  std::span<std::uint8_t> result);
DriveParametersAnswer BiosGetParameters(DiskSet& disks, std::uint8_t drive);
// Function 42h: the packet's sectors read into `buffer`, or the status that says why not.
std::uint8_t BiosExtendedRead(DiskSet& disks, std::uint8_t drive,
                              std::span<const std::uint8_t, dap::size> packet,
                              std::span<std::uint8_t> buffer);
// Function 43h: the packet's sectors from `buffer` written by the guarded write, comparing
// what the program read and warning of a device in use.
std::uint8_t BiosExtendedWrite(DiskSet& disks, GuardedWrite& writer, std::uint8_t drive,
                               std::span<const std::uint8_t, dap::size> packet,
                               std::span<const std::uint8_t> buffer);
// The status that function 42h answers for a failed read of the disk set.
std::uint8_t BiosReadStatus(const HostError& error);
// The status that function 43h answers for a failed guarded write.
std::uint8_t BiosWriteStatus(const HostError& error);

}  // namespace torvask
