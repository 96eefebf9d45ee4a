// The fields of a volume boot sector (FAT12/16, FAT32, exFAT, NTFS) that the drive scan and
// the partition listing look at. Offsets from the start of the sector.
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

// FAT12 and FAT16: the extended boot record.
inline constexpr std::size_t fatExtendedBootSignature = 38;  // 29h when the fields follow
inline constexpr std::uint8_t kExtendedBootSignature = 0x29;
inline constexpr std::size_t fatFileSystemType = 54;  // "FAT12   " or "FAT16   "

// FAT32: the same record, behind the longer parameter block.
inline constexpr std::size_t fat32FileSystemType = 82;  // "FAT32   "

// exFAT: its name takes the place of the OEM name.
inline constexpr std::size_t exfatFileSystemName = 3;  // "EXFAT   "
inline constexpr std::size_t exfatSectorsPerClusterShift = 109;

static_assert(oemName + oemNameSize <= fatExtendedBootSignature);
static_assert(fatExtendedBootSignature < fatFileSystemType &&
              fatFileSystemType < fat32FileSystemType);
static_assert(exfatFileSystemName == oemName && exfatSectorsPerClusterShift < 512);

}  // namespace torvask::bootSector
