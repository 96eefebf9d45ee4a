// The pure parts of the Linux disks, kept apart so that they can be tested without a disk:
// recognising an image file's layout from its first bytes (raw, T98-Next NHD, Anex86 / Neko
// Project HDI), choosing the whole-disk block devices from /proc/partitions, the geometry
// that a PC/AT BIOS with LBA-assisted translation reports, and the BIOS status byte for a
// failed Linux transfer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace torvask {

enum class ImageFormat : std::uint8_t { Raw, Nhd, Hdi };
// The container's short name as the Linux side shows it: "raw", "nhd", "hdi".
const char* imageFormatName(ImageFormat format);

// Where the disk's sectors lie in the file: sector N at headerBytes + N x sectorSize.
struct ImageLayout {
    ImageFormat format = ImageFormat::Raw;
    std::uint64_t headerBytes = 0;
    std::uint32_t sectorSize = 512;
    std::uint64_t sectorCount = 0;
};

// Bytes of the file's start that detectImageLayout looks at (an NHD header is 512 bytes).
inline constexpr std::size_t kImageProbeBytes = 512;

// The layout of an image file from its first bytes (`head`, fewer when the file is shorter),
// its size and its path (an HDI is recognised only with the extension .hdi). A header that
// does not hold together makes the file a raw image of 512-byte sectors.
ImageLayout detectImageLayout(std::span<const std::uint8_t> head, std::uint64_t fileSize,
                              std::string_view path);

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
