// The headers of the PC-98 emulators' hard-disk image files, as the Linux side reads them to
// find a disk's sectors in the file. All fields little-endian.
#pragma once

#include <cstddef>

namespace torvask {

// T98-Next .nhd: the signature and a zero byte at 0, then the geometry fields.
namespace nhd {
inline constexpr char kSignature[] = "T98HDDIMAGE.R0";  // 14 characters and the zero byte
inline constexpr std::size_t signature = 0x000;
inline constexpr std::size_t comment = 0x010;     // 256 bytes
inline constexpr std::size_t headerSize = 0x110;  // u32
inline constexpr std::size_t cylinders = 0x114;   // u32
inline constexpr std::size_t heads = 0x118;       // u16
inline constexpr std::size_t sectors = 0x11A;     // u16
inline constexpr std::size_t sectorSize = 0x11C;  // u16
inline constexpr std::size_t end = 0x11E;
static_assert(sizeof kSignature == 15 && comment + 256 == headerSize && sectorSize + 2 == end);
}  // namespace nhd

// Anex86 / Neko Project .hdi: eight u32 fields.
namespace hdi {
inline constexpr std::size_t reserved = 0;
inline constexpr std::size_t type = 4;
inline constexpr std::size_t headerSize = 8;
inline constexpr std::size_t dataSize = 12;
inline constexpr std::size_t sectorSize = 16;
inline constexpr std::size_t sectors = 20;
inline constexpr std::size_t heads = 24;
inline constexpr std::size_t cylinders = 28;
inline constexpr std::size_t end = 32;
static_assert(cylinders + 4 == end);
}  // namespace hdi

}  // namespace torvask
