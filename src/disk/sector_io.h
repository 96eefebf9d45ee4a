// Sector I/O through the BIOS enhanced disk services, the drive geometry record, the transfer
// buffer and the 32-bit arithmetic of the survey.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/edd.h"

namespace torvask {

inline constexpr std::size_t kSectorBufferSize = 4096;
inline constexpr std::size_t kTransferBufferSize = 65536;
inline constexpr std::uint32_t kTransferBlockBytes = 131072;

// The EDD result buffer of function 48h (formats/edd.h) followed by the three words that
// function 08h fills.
struct DriveGeometryRecord {
    std::array<std::uint8_t, eddResult::size> edd{};
    std::uint16_t cylinders = 0;
    std::uint16_t heads = 0;
    std::uint16_t sectorsPerTrack = 0;

    std::uint64_t totalSectors() const;
    std::uint16_t bytesPerSector() const;
};

// The transfer buffer: a 64 KiB window starting on a 64 KiB boundary inside the 128 KiB DOS
// block. `farAddress` is segment:offset (segment in the high word); `data` its memory.
struct TransferAddress {
    std::uint32_t farAddress;
    std::uint8_t* data;
};

extern DriveGeometryRecord DriveGeometry;
extern TransferAddress TransferBuffer;
extern std::uint8_t SectorBuffer[kSectorBufferSize];

// Ends the process through InternalError(MsgNoMemory) when DOS refuses.
TransferAddress AllocTransferBuffer();
// 0, or (BIOS status << 8) | 00FFh.
std::uint16_t GetDriveGeometry(std::uint16_t drive, DriveGeometryRecord& geometry);
// 0 or the BIOS status byte. The buffer bounds the transfer.
std::uint16_t ReadFirstSectors(std::span<std::uint8_t> buffer, std::uint16_t drive,
                               std::uint16_t count);
std::uint16_t WriteFirstSectors(std::span<const std::uint8_t> buffer, std::uint16_t drive,
                                std::uint16_t count);
std::uint16_t ReadSectors(std::span<std::uint8_t> buffer, std::uint16_t drive, std::uint32_t lba,
                          std::uint16_t count);
std::uint16_t WriteSectors(std::span<const std::uint8_t> buffer, std::uint16_t drive,
                           std::uint32_t lba, std::uint16_t count);
std::uint32_t CapacityInMiB(std::uint16_t bytesPerSector, std::uint64_t totalSectors);
std::uint16_t SumOverflows32(std::uint32_t a, std::uint32_t b);
std::uint32_t SwapBytes32(std::uint32_t value);

void resetSectorIoState();

}  // namespace torvask
