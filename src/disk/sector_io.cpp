#include "disk/sector_io.h"

#include <algorithm>
#include <cstring>

#include "console/boxes.h"
#include "formats/bytes.h"
#include "frame/catalogue/messages.h"
#include "platform/platform.h"

namespace torvask {

DriveGeometryRecord DriveGeometry;
TransferAddress TransferBuffer{0, nullptr};
std::uint8_t SectorBuffer[kSectorBufferSize] = {};

namespace {

// Bytes of one sector as the copies through the transfer buffer count them, whatever the
// drive's own sector size.
constexpr std::size_t kCopySectorBytes = 512;

std::uint16_t segmentOf(std::uint32_t farAddress) {
    return static_cast<std::uint16_t>(farAddress >> 16);
}
std::uint16_t offsetOf(std::uint32_t farAddress) {
    return static_cast<std::uint16_t>(farAddress & 0xFFFF);
}

// The transfer buffer's memory as a span; empty before the start-up has set it.
std::span<std::uint8_t> transferSpan() {
    if (TransferBuffer.data == nullptr) return {};
    return {TransferBuffer.data, kTransferBufferSize};
}

// A packet naming the transfer buffer; the LBA's high 32 bits stay 0.
DiskAddressPacket transferPacket(std::uint16_t count, std::uint32_t lba) {
    return encodeDiskAddressPacket(
        {count, offsetOf(TransferBuffer.farAddress), segmentOf(TransferBuffer.farAddress), lba});
}

}  // namespace

std::uint64_t DriveGeometryRecord::totalSectors() const {
    return load_le64(edd, eddResult::totalSectors);
}
std::uint16_t DriveGeometryRecord::bytesPerSector() const {
    return load_le16(edd, eddResult::bytesPerSector);
}

TransferAddress AllocTransferBuffer() {
    const auto paragraphs = static_cast<std::uint16_t>((kTransferBlockBytes + 15) / 16);
    const DosBlock block = platform().allocateMemory(paragraphs);
    if (block.segment == 0 || block.data == nullptr) InternalError(MsgNoMemory);
    // The first 64 KiB boundary above the page the block starts in; its 64 KiB always lie
    // inside the 128 KiB block, so no transfer crosses a boundary of physical memory.
    const std::uint32_t window = (static_cast<std::uint32_t>(block.segment) & 0xF000u) + 0x1000u;
    const std::uint32_t skip = (window - block.segment) * 16u;
    return TransferAddress{(window & 0xFFFFu) << 16, block.data + skip};
}

std::uint16_t GetDriveGeometry(std::uint16_t drive, DriveGeometryRecord& geometry) {
    store_le64(geometry.edd, eddResult::totalSectors, 0);
    store_le16(geometry.edd, eddResult::bytesPerSector, 0);
    store_le16(geometry.edd, eddResult::bufferSize, static_cast<std::uint16_t>(eddResult::size));
    const auto d = static_cast<std::uint8_t>(drive);
    if (const std::uint8_t status = platform().getDriveParametersExt(d, geometry.edd); status != 0)
        return static_cast<std::uint16_t>((status << 8) | 0xFF);
    const DriveParametersAnswer answer = platform().getDriveParameters(d);
    geometry.cylinders = 0;
    geometry.heads = 0;
    geometry.sectorsPerTrack = 0;
    if (answer.status != 0) return static_cast<std::uint16_t>((answer.status << 8) | 0xFF);
    geometry.cylinders = static_cast<std::uint16_t>((((answer.cl >> 6) << 8) | answer.ch) + 1);
    geometry.heads = static_cast<std::uint16_t>(answer.dh + 1);  // highest head 255 gives 256
    geometry.sectorsPerTrack = static_cast<std::uint16_t>(answer.cl & 0x3F);
    return 0;
}

std::uint16_t ReadFirstSectors(std::span<std::uint8_t> buffer, std::uint16_t drive,
                               std::uint16_t count) {
    // The buffer lies in program memory: its far address is not ours to name, the span is.
    const DiskAddressPacket packet = encodeDiskAddressPacket({count, 0, 0, 0});
    return platform().extendedRead(static_cast<std::uint8_t>(drive), packet, buffer);
}

std::uint16_t WriteFirstSectors(std::span<const std::uint8_t> buffer, std::uint16_t drive,
                                std::uint16_t count) {
    const DiskAddressPacket packet = encodeDiskAddressPacket({count, 0, 0, 0});
    return platform().extendedWrite(static_cast<std::uint8_t>(drive), packet, buffer);
}

std::uint16_t ReadSectors(std::span<std::uint8_t> buffer, std::uint16_t drive, std::uint32_t lba,
                          std::uint16_t count) {
    const std::span<std::uint8_t> window = transferSpan();
    const DiskAddressPacket packet = transferPacket(count, lba);
    const std::uint16_t status =
        platform().extendedRead(static_cast<std::uint8_t>(drive), packet, window);
    // The copy is made whatever the status: after a failure the destination holds what the
    // buffer last held, and only the status tells.
    const std::size_t bytes = std::min(
        {static_cast<std::size_t>(count) * kCopySectorBytes, buffer.size(), window.size()});
    if (bytes != 0) std::memcpy(buffer.data(), window.data(), bytes);
    return status;
}

std::uint16_t WriteSectors(std::span<const std::uint8_t> buffer, std::uint16_t drive,
                           std::uint32_t lba, std::uint16_t count) {
    const std::span<std::uint8_t> window = transferSpan();
    const std::size_t bytes = std::min(
        {static_cast<std::size_t>(count) * kCopySectorBytes, buffer.size(), window.size()});
    if (bytes != 0) std::memcpy(window.data(), buffer.data(), bytes);
    const DiskAddressPacket packet = transferPacket(count, lba);
    return platform().extendedWrite(static_cast<std::uint8_t>(drive), packet, window);
}

std::uint32_t CapacityInMiB(std::uint16_t bytesPerSector, std::uint64_t totalSectors) {
    // A sector size of 0 or one that leaves no whole half-MiB of sectors (over 512 KiB) would
    // divide by zero below; such a size has no capacity worth showing.
    if (bytesPerSector == 0) return 0;
    const std::uint32_t perMiB = 1048576u / bytesPerSector;
    const std::uint32_t half = perMiB >> 1;
    if (half == 0) return 0;
    const std::uint64_t q = totalSectors / half;
    // The quotient of the 32-bit division would not fit (2^42 sectors or more at 512 bytes):
    // the capacity saturates at the largest 32-bit value instead of faulting.
    if (q > 0xFFFFFFFFull) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(q) >> 1;
}

std::uint16_t SumOverflows32(std::uint32_t a, std::uint32_t b) {
    return static_cast<std::uint32_t>(a + b) < a ? 1 : 0;
}

std::uint32_t SwapBytes32(std::uint32_t value) {
    return ((value & 0xFFu) << 24) | ((value & 0xFF00u) << 8) | ((value >> 8) & 0xFF00u) |
           (value >> 24);
}

void resetSectorIoState() {
    DriveGeometry = DriveGeometryRecord{};
    TransferBuffer = TransferAddress{0, nullptr};
    std::memset(SectorBuffer, 0, sizeof SectorBuffer);
}

}  // namespace torvask
