/*
 * Converts a disk transfer request to and from its 16-byte packet, one little-endian field at a
 * time, so neither host byte order nor struct padding affects the layout.
 */
#include "formats/edd.h"

#include "formats/bytes.h"

namespace torvask {

DiskAddressPacket encodeDiskAddressPacket(const DiskAddress& a) {
    DiskAddressPacket packet{};
    store_u8(packet, dap::packetSize, static_cast<std::uint8_t>(dap::size));
    store_u8(packet, dap::reserved, 0);
    store_le16(packet, dap::count, a.count);
    store_le16(packet, dap::bufferOffset, a.bufferOffset);
    store_le16(packet, dap::bufferSegment, a.bufferSegment);
    store_le64(packet, dap::lba, a.lba);
    return packet;
}

// The size and reserved bytes are not examined; the span's fixed extent guarantees the length.
DiskAddress decodeDiskAddressPacket(std::span<const std::uint8_t, dap::size> packet) {
    return DiskAddress{load_le16(packet, dap::count), load_le16(packet, dap::bufferOffset),
                       load_le16(packet, dap::bufferSegment), load_le64(packet, dap::lba)};
}

}  // namespace torvask
