#include "disk/sector_io.h"

namespace torvask {

DriveGeometryRecord DriveGeometry;
TransferAddress TransferBuffer{0, nullptr};
std::uint8_t SectorBuffer[kSectorBufferSize] = {};

std::uint64_t DriveGeometryRecord::totalSectors() const {
    return 0;
}
std::uint16_t DriveGeometryRecord::bytesPerSector() const {
    return 0;
}
DiskAddressPacket MakeDiskAddressPacket(std::uint16_t, std::uint16_t, std::uint16_t,
                                        std::uint32_t) {
    return {};
}
TransferAddress AllocTransferBuffer() {
    return {0, nullptr};
}
std::uint16_t GetDriveGeometry(std::uint16_t, DriveGeometryRecord&) {
    return 0xFFFF;
}
std::uint16_t ReadFirstSectors(std::span<std::uint8_t>, std::uint16_t, std::uint16_t) {
    return 1;
}
std::uint16_t WriteFirstSectors(std::span<const std::uint8_t>, std::uint16_t, std::uint16_t) {
    return 1;
}
std::uint16_t ReadSectors(std::span<std::uint8_t>, std::uint16_t, std::uint32_t, std::uint16_t) {
    return 1;
}
std::uint16_t WriteSectors(std::span<const std::uint8_t>, std::uint16_t, std::uint32_t,
                           std::uint16_t) {
    return 1;
}
std::uint32_t CapacityInMiB(std::uint16_t, std::uint64_t) {
    return 0;
}
std::uint16_t SumOverflows32(std::uint32_t, std::uint32_t) {
    return 0;
}
std::uint32_t SwapBytes32(std::uint32_t v) {
    return v;
}
void resetSectorIoState() {}

}  // namespace torvask
