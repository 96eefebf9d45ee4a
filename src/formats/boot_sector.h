// The fields of a volume boot sector (FAT12/16, FAT32, exFAT, NTFS) that the drive scan, the
// partition listing and the volume identification look at. Offsets from the start of the
// sector.
#pragma once

#include <cstddef>
#include <cstdint>

namespace torvask::bootSector {

// Every such sector begins with a short jump over its parameter block and a NOP.
inline constexpr std::size_t jump = 0;  // EBh, then the displacement
inline constexpr std::size_t nop = 2;   // 90h
inline constexpr std::uint8_t kShortJump = 0xEB;
inline constexpr std::uint8_t kNop = 0x90;
inline constexpr std::size_t oemName = 3;  // 8 characters, "MSDOS5.0", "NTFS    ", ...
inline constexpr std::size_t oemNameSize = 8;

// The BIOS parameter block shared by FAT12/16/32 (and NTFS's first fields).
inline constexpr std::size_t bytesPerSector = 11;  // le16
inline constexpr std::size_t sectorsPerCluster = 13;
inline constexpr std::size_t reservedSectors = 14;  // le16
inline constexpr std::size_t fatCount = 16;
inline constexpr std::size_t rootEntries = 17;      // le16
inline constexpr std::size_t totalSectors16 = 19;   // le16
inline constexpr std::size_t sectorsPerFat16 = 22;  // le16
inline constexpr std::size_t totalSectors32 = 32;   // le32

// FAT12 and FAT16: the extended boot record.
inline constexpr std::size_t fatExtendedBootSignature = 38;  // 29h when the fields follow
inline constexpr std::uint8_t kExtendedBootSignature = 0x29;
inline constexpr std::size_t fatVolumeLabel = 43;
inline constexpr std::size_t fatFileSystemType = 54;  // "FAT12   " or "FAT16   "

// FAT32: the same record, behind the longer parameter block.
inline constexpr std::size_t fat32ExtendedBootSignature = 66;
inline constexpr std::size_t fat32VolumeLabel = 71;
inline constexpr std::size_t fat32FileSystemType = 82;  // "FAT32   "
inline constexpr std::size_t volumeLabelSize = 11;
inline constexpr std::size_t fileSystemTypeSize = 8;

// exFAT: its name takes the place of the OEM name.
inline constexpr std::size_t exfatFileSystemName = 3;  // "EXFAT   "
inline constexpr std::size_t exfatBytesPerSectorShift = 108;
inline constexpr std::size_t exfatSectorsPerClusterShift = 109;

// 55h AAh, at the same place as in an MBR.
inline constexpr std::size_t bootSignature = 510;  // le16
inline constexpr std::size_t size = 512;

static_assert(oemName + oemNameSize <= bytesPerSector && totalSectors32 < fatExtendedBootSignature);
static_assert(fatExtendedBootSignature < fatFileSystemType &&
              fatFileSystemType < fat32FileSystemType);
static_assert(fatVolumeLabel + volumeLabelSize == fatFileSystemType &&
              fat32VolumeLabel + volumeLabelSize == fat32FileSystemType);
static_assert(exfatFileSystemName == oemName && exfatSectorsPerClusterShift < bootSignature);
static_assert(exfatBytesPerSectorShift + 1 == exfatSectorsPerClusterShift &&
              bootSignature + 2 == size);

}  // namespace torvask::bootSector
