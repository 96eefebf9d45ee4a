// What a partition's first sector says of the volume in it: FAT12, FAT16, FAT32, exFAT or
// NTFS, the volume label its boot sector keeps, its bytes per logical sector, and whether the
// sector ends in 55h AAh (many PC-98 volumes do not, which some tools take for no volume).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace torvask {

namespace volumeBoot {
// The BIOS parameter block shared by FAT12/16/32 (and NTFS's first fields).
inline constexpr std::size_t bytesPerSector = 11;  // le16
inline constexpr std::size_t sectorsPerCluster = 13;
inline constexpr std::size_t reservedSectors = 14;  // le16
inline constexpr std::size_t fatCount = 16;
inline constexpr std::size_t rootEntries = 17;      // le16
inline constexpr std::size_t totalSectors16 = 19;   // le16
inline constexpr std::size_t sectorsPerFat16 = 22;  // le16
inline constexpr std::size_t totalSectors32 = 32;   // le32
// FAT12/16's extended record, and FAT32's behind its longer block.
inline constexpr std::size_t fatBootSignature = 38;  // 29h when the label and type follow
inline constexpr std::size_t fatLabel = 43;
inline constexpr std::size_t fatType = 54;
inline constexpr std::size_t fat32BootSignature = 66;
inline constexpr std::size_t fat32Label = 71;
inline constexpr std::size_t fat32Type = 82;
inline constexpr std::size_t labelSize = 11;
inline constexpr std::size_t typeSize = 8;
// exFAT and NTFS name themselves in place of the OEM name.
inline constexpr std::size_t fileSystemName = 3;
inline constexpr std::size_t exfatBytesPerSectorShift = 108;
inline constexpr std::size_t signature = 510;
inline constexpr std::size_t size = 512;
static_assert(fatLabel + labelSize == fatType && fat32Label + labelSize == fat32Type);
static_assert(exfatBytesPerSectorShift < signature && signature + 2 == size);
}  // namespace volumeBoot

struct VolumeId {
    const char* type = "";             // "FAT12", "FAT16", "FAT32", "exFAT", "NTFS"
    std::optional<std::string> label;  // as the boot sector keeps it, trailing blanks cut
    std::uint32_t sectorSize = 0;      // bytes per logical sector
    bool bootSignature = false;        // 55h AAh at 1FEh
};

// The volume whose boot sector is `sector` (its first 512 bytes), or none when it bears no
// file system of those above. The label is left out where the boot sector keeps none (exFAT
// and NTFS keep theirs elsewhere, "NO NAME" is none).
std::optional<VolumeId> identifyVolume(std::span<const std::uint8_t> sector);

}  // namespace torvask
