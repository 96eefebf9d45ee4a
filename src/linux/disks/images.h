// The pure parts of the Linux disks, kept apart so that they can be tested without a disk: the
// lines said of an image file's layout (its containers are in containers.h), choosing the
// whole-disk block devices from /proc/partitions, the geometry that a PC/AT BIOS with
// LBA-assisted translation reports, and the BIOS status byte for a failed Linux transfer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "linux/base/host_line.h"
#include "linux/disks/containers.h"
#include "platform/platform.h"

namespace torvask {

// The line that tells a user why a disk with sectors other than 512 bytes shows no drive;
// nullopt for 512-byte sectors.
std::optional<HostLine> sectorSizeNotice(std::string_view path, std::uint32_t sectorSize);
// The sectors 0 to 3 that the drive scan reads: an image of fewer sectors gives no drive.
inline constexpr std::uint64_t kScanSectors = 4;
// The line that tells a user why an image file of `fileSize` bytes, read as `probe` says,
// gives no drive (empty; fewer sectors than the scan reads, as raw with the reason a header
// it has was not used, or as its container's header gives them), or that it is shorter than
// its header says (the sectors past its end read as zeros); nullopt for a file that holds its
// disk.
std::optional<HostLine> shortImageNotice(std::string_view path, std::uint64_t fileSize,
                                         const ContainerProbe& probe);
// Why such an image gives no drive, without its path, as the listings for programs give it
// ("the file is empty: it gives no drive"); empty when it gives one.
std::string noDriveReason(std::uint64_t fileSize, const ContainerProbe& probe);
// The line that says an HDI's data-size field disagrees and which count is used; nullopt
// when it agrees (or the image is no HDI).
std::optional<HostLine> dataSizeNotice(std::string_view path, const ImageLayout& layout);

// The whole-disk devices that /proc/partitions lists, in its order: partitions, CD-ROMs,
// RAM disks, zram, loop, device-mapper and md devices left out.
std::vector<std::string> wholeDiskNames(std::string_view procPartitions);
// True for a name of a kind that is never a BIOS disk (sr, ram, zram, loop, dm-, md).
bool isExcludedDeviceName(std::string_view name);

// Function 08h's answer for a disk of `sectors` sectors: 63 sectors per track and 16 to 255
// heads as an LBA-assisted BIOS chooses them, or the heads and sectors given instead; the
// cylinder count clamped to 1..1024.
struct BiosGeometry {
    std::uint32_t cylinders;
    std::uint32_t heads;
    std::uint32_t sectorsPerTrack;
};
BiosGeometry lbaAssistedGeometry(std::uint64_t sectors);
BiosGeometry overriddenGeometry(std::uint64_t sectors, int heads, int sectorsPerTrack);

// The BIOS status byte for a failed read or write with `err` (an errno value).
std::uint8_t readStatusFor(int err);
std::uint8_t writeStatusFor(int err);
// The status for a failure to open a disk for writing.
std::uint8_t openForWriteStatusFor(int err);

}  // namespace torvask
