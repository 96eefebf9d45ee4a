// The headers of the PC-98 emulators' hard-disk image files, as the Linux side reads them to
// find a disk's sectors in the file, and the headers that an export writes. All fields
// little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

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
// The header that T98-Next writes: 512 bytes, the rest of it zero.
inline constexpr std::size_t kHeaderBytes = 512;
static_assert(sizeof kSignature == 15 && comment + 256 == headerSize && sectorSize + 2 == end);
static_assert(end <= kHeaderBytes);
// The header written for sectors of `bytesPerSector` bytes: 512 bytes, or one sector when sectors
// are larger, so that the data begins on a sector boundary (a reader that wants the header
// to be a whole number of sectors takes it).
constexpr std::size_t headerBytesFor(std::uint32_t bytesPerSector) {
    return bytesPerSector > kHeaderBytes ? bytesPerSector : kHeaderBytes;
}
}  // namespace nhd

// Anex86 / Neko Project .hdi: eight u32 fields.
namespace hdi {
inline constexpr std::size_t reserved = 0;
inline constexpr std::size_t type = 4;
inline constexpr std::size_t headerSize = 8;
inline constexpr std::size_t dataSize = 12;  // the data's size, FFFFFFFFh from 4 GiB on
inline constexpr std::size_t sectorSize = 16;
inline constexpr std::size_t sectors = 20;
inline constexpr std::size_t heads = 24;
inline constexpr std::size_t cylinders = 28;
inline constexpr std::size_t end = 32;
// The header that the emulators write: the fields, then zeros up to 4096 bytes.
inline constexpr std::size_t kHeaderBytes = 4096;
static_assert(cylinders + 4 == end && end <= kHeaderBytes);
}  // namespace hdi

// Virtual98 .hdd: "VHD1." and the version ("VHD1.00"), a comment, then the geometry; the data
// follows the 220-byte header (not on a sector boundary).
namespace vhd98 {
inline constexpr char kSignature[] = "VHD1.";      // what the recognition compares
inline constexpr char kVersion[] = "VHD1.00";      // what an export writes
inline constexpr std::size_t signature = 0x00;     // 5 bytes, the version's digits follow
inline constexpr std::size_t comment = 0x08;       // 128 bytes
inline constexpr std::size_t reserved = 0x88;      // 4 bytes
inline constexpr std::size_t sizeMiB = 0x8C;       // u16
inline constexpr std::size_t sectorSize = 0x8E;    // u16
inline constexpr std::size_t sectors = 0x90;       // u8, per track
inline constexpr std::size_t heads = 0x91;         // u8
inline constexpr std::size_t cylinders = 0x92;     // u16
inline constexpr std::size_t totalSectors = 0x94;  // u32: the disk's sector count
inline constexpr std::size_t end = 0x98;
inline constexpr std::size_t kHeaderBytes = 0xDC;  // 220
static_assert(sizeof kSignature == 6 && sizeof kVersion == 8 && sizeof kVersion <= comment);
static_assert(comment + 128 == reserved && reserved + 4 == sizeMiB && sizeMiB + 2 == sectorSize);
static_assert(sectorSize + 2 == sectors && heads + 1 == cylinders && cylinders + 2 == totalSectors);
static_assert(totalSectors + 4 == end && end <= kHeaderBytes);
}  // namespace vhd98

// SL9821 .slh: "HDIM", the drive's size and geometry as u32 fields, the drive's identity
// texts; 512-byte header.
namespace slh {
inline constexpr char kSignature[] = "HDIM";
inline constexpr std::size_t signature = 0x00;   // 4 bytes
inline constexpr std::size_t driveSize = 0x04;   // u64 bytes, not used
inline constexpr std::size_t sectorSize = 0x0C;  // u32
inline constexpr std::size_t cylinders = 0x10;   // u32
inline constexpr std::size_t heads = 0x14;       // u32
inline constexpr std::size_t sectors = 0x18;     // u32, per track
inline constexpr std::size_t serial = 0x1C;      // 20 bytes
inline constexpr std::size_t revision = 0x30;    // 8 bytes
inline constexpr std::size_t model = 0x38;       // 40 bytes
inline constexpr std::size_t end = 0x60;
inline constexpr std::size_t kHeaderBytes = 512;
static_assert(sizeof kSignature == 5 && driveSize + 8 == sectorSize && sectors + 4 == serial);
static_assert(serial + 20 == revision && revision + 8 == model && model + 40 == end);
}  // namespace slh

// T98 .thd: no signature; the cylinder count and zeros make up a 256-byte header, and the
// disk always has 8 heads of 33 sectors of 256 bytes.
namespace thd {
inline constexpr std::size_t cylinders = 0x00;  // u32
inline constexpr std::size_t zeros = 0x04;      // up to the header's end
inline constexpr std::size_t kHeaderBytes = 256;
inline constexpr std::uint32_t kHeads = 8;
inline constexpr std::uint32_t kSectors = 33;
inline constexpr std::uint32_t kSectorSize = 256;
static_assert(cylinders + 4 == zeros && zeros < kHeaderBytes);
}  // namespace thd

// The geometry that an exported header carries; each encoder takes values that fit its
// fields (the export checks them first).
struct ImageHeaderGeometry {
    std::uint32_t cylinders = 0;
    std::uint32_t heads = 0;
    std::uint32_t sectors = 0;  // per track
    std::uint32_t sectorSize = 0;
};

// Each fills the first kHeaderBytes of `out` (which must hold them; an NHD header
// nhd::headerBytesFor(g.sectorSize)) as the emulator writes its header: signature, geometry,
// zeros elsewhere.
void encodeNhdHeader(std::span<std::uint8_t> out, const ImageHeaderGeometry& g);
void encodeHdiHeader(std::span<std::uint8_t> out, const ImageHeaderGeometry& g);
void encodeVhd98Header(std::span<std::uint8_t> out, const ImageHeaderGeometry& g);

}  // namespace torvask
