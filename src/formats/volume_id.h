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
