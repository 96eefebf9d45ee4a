// The pure parts of the Linux disks, kept apart so that they can be tested without a disk:
// recognising an image file's layout from its first bytes (raw, T98-Next NHD, Anex86 / Neko
// Project HDI, Virtual98, SL9821, T98 THD) and the lines said of it, choosing the whole-disk block
// devices from /proc/partitions, the geometry that a PC/AT BIOS with LBA-assisted translation
// reports, and the BIOS status byte for a failed Linux transfer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "linux/base/host_line.h"
#include "platform/platform.h"

namespace torvask {

// Raw, T98-Next .nhd, Anex86 / Neko Project .hdi, Virtual98 .hdd, SL9821 .slh, T98 .thd.
enum class ImageFormat : std::uint8_t { Raw, Nhd, Hdi, Vhd98, Slh, Thd };
// The container's short name as the Linux side shows it: "raw", "nhd", "hdi", "vhd98",
// "slh", "thd".
const char* imageFormatName(ImageFormat format);

// Where the disk's sectors lie in the file: sector N at headerBytes + N x sectorSize.
struct ImageLayout {
    ImageFormat format = ImageFormat::Raw;
    std::uint64_t headerBytes = 0;
    std::uint32_t sectorSize = 512;
    std::uint64_t sectorCount = 0;
    // The geometry that the header gives (all 0 for a raw image or a block device).
    std::uint32_t cylinders = 0;
    std::uint32_t heads = 0;
    std::uint32_t sectorsPerTrack = 0;
    // An HDI whose data-size field is not cylinders x heads x sectors x sector size (in its
    // low 32 bits): the field, which is not used.
    bool dataSizeDisagrees = false;
    std::uint32_t dataSizeField = 0;
};

// The most sectors an image header may claim: a sector's offset in the file (header size +
// N x sector size) then stays far inside a 64-bit file offset, so that no LBA can wrap round
// onto the header or another sector.
inline constexpr std::uint64_t kMaxImageSectors = std::uint64_t{1} << 48;

// Bytes of the file's start that detectImageLayout looks at (an NHD header is 512 bytes).
inline constexpr std::size_t kImageProbeBytes = 512;

// The layout of an image file from its first bytes (`head`, fewer when the file is shorter),
// its size and its path (an HDI is recognised only with the extension .hdi, a T98 image only
// with .thd; the other headers by their signatures). A header that does not hold together
// makes the file a raw image of 512-byte sectors.
ImageLayout detectImageLayout(std::span<const std::uint8_t> head, std::uint64_t fileSize,
                              std::string_view path);

// The line that tells a user why a disk with sectors other than 512 bytes shows no drive;
// nullopt for 512-byte sectors.
std::optional<HostLine> sectorSizeNotice(std::string_view path, std::uint32_t sectorSize);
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
