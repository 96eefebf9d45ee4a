// The two records of the BIOS Enhanced Disk Drive services that the program and the platforms
// exchange: the result buffer of function 48h and the disk address packet of functions 42h and
// 43h. Both are byte layouts, encoded and decoded here only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace torvask {

// --- Function 48h result buffer ---
namespace eddResult {
inline constexpr std::size_t bufferSize = 0;        // u16, set by the caller before the call
inline constexpr std::size_t infoFlags = 2;         // u16
inline constexpr std::size_t cylinders = 4;         // u32, physical
inline constexpr std::size_t heads = 8;             // u32, physical
inline constexpr std::size_t sectorsPerTrack = 12;  // u32, physical
inline constexpr std::size_t totalSectors = 16;     // u64
inline constexpr std::size_t bytesPerSector = 24;   // u16
inline constexpr std::size_t dptePointer = 26;      // u32 segment:offset, EDD 2.0 and later
// The buffer of EDD 1.x ends before the DPTE pointer; the program asks for the 30 bytes.
inline constexpr std::size_t sizeWithoutDpte = 26;
inline constexpr std::size_t size = 30;
static_assert(totalSectors + 8 == bytesPerSector && bytesPerSector + 2 == sizeWithoutDpte);
static_assert(dptePointer + 4 == size);
// Information flag: the physical geometry fields are valid.
inline constexpr std::uint16_t kGeometryValid = 0x0002;
// The DPTE pointer of a BIOS that has no device parameter table extension.
inline constexpr std::uint32_t kNoDpte = 0xFFFFFFFFu;
}  // namespace eddResult

// What a function 48h answer says of a drive.
struct EddDriveInfo {
    std::uint32_t cylinders = 0;
    std::uint32_t heads = 0;
    std::uint32_t sectorsPerTrack = 0;
    std::uint64_t totalSectors = 0;
    std::uint16_t bytesPerSector = 0;
};

// --- Disk address packet of functions 42h and 43h ---
namespace dap {
inline constexpr std::size_t packetSize = 0;     // u8: 16
inline constexpr std::size_t reserved = 1;       // u8: 0
inline constexpr std::size_t count = 2;          // u16: sectors to transfer
inline constexpr std::size_t bufferOffset = 4;   // u16
inline constexpr std::size_t bufferSegment = 6;  // u16
inline constexpr std::size_t lba = 8;            // u64, low 32 bits first
inline constexpr std::size_t size = 16;
static_assert(count + 2 == bufferOffset && bufferSegment + 2 == lba && lba + 8 == size);
}  // namespace dap

using DiskAddressPacket = std::array<std::uint8_t, dap::size>;

struct DiskAddress {
    std::uint16_t count = 0;
    std::uint16_t bufferOffset = 0;
    std::uint16_t bufferSegment = 0;
    std::uint64_t lba = 0;
};

DiskAddressPacket encodeDiskAddressPacket(const DiskAddress& address);
DiskAddress decodeDiskAddressPacket(std::span<const std::uint8_t, dap::size> packet);

}  // namespace torvask
