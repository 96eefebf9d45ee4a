// --partitions: the partitions of the disks for people, in the manner of fdisk -l. Per disk a
// line with its path, size, sector size, container and data offset and kind; then each table
// it has (PC-98 and MBR) with a row per partition: its number from 1, boot flag, system, first
// and last sector, size, byte offset in the file, the volume found there and the PC-98 name.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "linux/host/host_platform.h"
#include "linux/runs/disk_report.h"

namespace torvask {

// The listing's text of `disks`; `japanese` chooses the words, `onTerminal` shows paths
// quoted as on the screen (else as their own bytes).
std::string PartitionListingText(const std::vector<DiskReport>& disks, bool japanese,
                                 bool onTerminal);

// The run: scans the first `entries` disks and prints their listing on standard output. The
// status: 1 when standard output refused it, else the listings' (0, 64 or 32).
int RunPartitionListing(LinuxPlatform& platform, std::size_t entries, bool japanese);

// A PC-98 system id in words ("FAT16"), "" for one this program does not know.
const char* Pc98SystemName(std::uint8_t sid);

}  // namespace torvask
