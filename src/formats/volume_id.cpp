/*
 * Names the file system of a boot sector by testing from the most distinctive mark to the least:
 * the exFAT name, the NTFS name, the FAT32 type text, the FAT12 or FAT16 type text, and last a
 * cluster count. The first match decides the type. The sector size is checked after exFAT but
 * before the others, and the cluster count relies on that check.
 */
#include "formats/volume_id.h"

#include "formats/boot_sector.h"
#include "formats/bytes.h"
#include "formats/records.h"

namespace torvask {

namespace {

using namespace bootSector;

// Reads through a raw pointer, so the caller must have made sure that the range lies inside the
// span.
std::string textAt(std::span<const std::uint8_t> s, std::size_t at, std::size_t n) {
    std::string text(reinterpret_cast<const char*>(s.data() + at), n);
    // The explicit length 2 keeps the zero byte in the set; without it the view would end at the
    // blank.
    const std::size_t end = text.find_last_not_of(std::string_view(" \0", 2));
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// The bit test alone would let 0 through; a low bound of at least 1 keeps it out.
bool powerOfTwoIn(std::uint32_t v, std::uint32_t low, std::uint32_t high) {
    return v >= low && v <= high && (v & (v - 1)) == 0;
}

std::optional<std::string> labelAt(std::span<const std::uint8_t> s, std::size_t signatureAt,
                                   std::size_t labelAt) {
    if (load_u8(s, signatureAt) != kExtendedBootSignature) return std::nullopt;
    std::string label = textAt(s, labelAt, volumeLabelSize);
    if (label.empty() || label == "NO NAME") return std::nullopt;
    return label;
}

// FAT12 or FAT16 from the number of clusters, for a boot sector without a type text (DOS 3.3
// and many PC-98 volumes): below 4085 clusters a volume is FAT12.
std::optional<const char*> fatTypeByClusters(std::span<const std::uint8_t> s) {
    // Used as a divisor below; identifyVolume has already refused anything under 128.
    const std::uint32_t bytes = load_le16(s, bytesPerSector);
    const std::uint32_t perCluster = load_u8(s, sectorsPerCluster);
    const std::uint32_t reserved = load_le16(s, reservedSectors);
    const std::uint32_t fats = load_u8(s, fatCount);
    const std::uint32_t perFat = load_le16(s, sectorsPerFat16);
    std::uint32_t total = load_le16(s, totalSectors16);
    // The 16-bit total is 0 when the count is kept in the 32-bit field.
    if (total == 0) total = load_le32(s, totalSectors32);
    if (!powerOfTwoIn(perCluster, 1, 128) || reserved == 0 || fats == 0 || fats > 2 || perFat == 0)
        return std::nullopt;
    // Root entries take 32 bytes each, rounded up to whole sectors: 224 entries of 512-byte
    // sectors fill 14.
    const std::uint32_t rootSectors = (load_le16(s, rootEntries) * 32u + bytes - 1) / bytes;
    const std::uint64_t meta = reserved + std::uint64_t{fats} * perFat + rootSectors;
    // Keeps the unsigned subtraction below from wrapping.
    if (total <= meta) return std::nullopt;
    // A 2880-sector floppy with 1 reserved sector, two FATs of 9 and 14 root sectors has 2847
    // one-sector clusters, so FAT12.
    return (total - meta) / perCluster < 4085 ? "FAT12" : "FAT16";
}

}  // namespace

std::optional<VolumeId> identifyVolume(std::span<const std::uint8_t> s) {
    if (s.size() < size) return std::nullopt;
    VolumeId v;
    v.bootSignature = load_le16(s, bootSignature) == kBootSignature;
    // Must precede the bytesPerSector test, since exFAT keeps zeros there and would be refused.
    if (bytesAre(s, exfatFileSystemName, "EXFAT   ", 8)) {
        const unsigned shift = load_u8(s, exfatBytesPerSectorShift);
        v.type = "exFAT";
        // A shift of 9 gives 512 and 12 gives 4096; outside that range the size stays 0 but the
        // volume is still named.
        v.sectorSize = shift >= 9 && shift <= 12 ? 1u << shift : 0;
        return v;
    }
    v.sectorSize = load_le16(s, bytesPerSector);
    if (!powerOfTwoIn(v.sectorSize, 128, 4096)) return std::nullopt;
    if (bytesAre(s, oemName, "NTFS    ", oemNameSize)) {
        v.type = "NTFS";
        return v;
    }
    if (bytesAre(s, fat32FileSystemType, "FAT32   ", fileSystemTypeSize)) {
        v.type = "FAT32";
        v.label = labelAt(s, fat32ExtendedBootSignature, fat32VolumeLabel);
        return v;
    }
    const bool typed = load_u8(s, fatExtendedBootSignature) == kExtendedBootSignature;
    if (typed && bytesAre(s, fatFileSystemType, "FAT12   ", fileSystemTypeSize)) {
        v.type = "FAT12";
    } else if (typed && bytesAre(s, fatFileSystemType, "FAT16   ", fileSystemTypeSize)) {
        v.type = "FAT16";
    } else if (std::optional<const char*> byClusters = fatTypeByClusters(s)) {
        v.type = *byClusters;
    } else {
        return std::nullopt;
    }
    v.label = labelAt(s, fatExtendedBootSignature, fatVolumeLabel);
    return v;
}

}  // namespace torvask
