#include "formats/edd.h"

#include <gtest/gtest.h>

#include <cstring>

namespace torvask {
namespace {

TEST(DiskAddressPacket, LayoutAndRoundTrip) {
    const DiskAddressPacket packet = encodeDiskAddressPacket({15, 0x1234, 0x3000, 0xA1B2C3D4});
    const std::uint8_t expected[16] = {16,   0,    15,   0,    0x34, 0x12, 0x00, 0x30,
                                       0xD4, 0xC3, 0xB2, 0xA1, 0,    0,    0,    0};
    EXPECT_EQ(std::memcmp(packet.data(), expected, 16), 0);

    // All 64 bits of the LBA survive the trip (a platform must see a high half if one is set).
    const DiskAddress back = decodeDiskAddressPacket(
        encodeDiskAddressPacket({0xFFFF, 0xABCD, 0x1000, 0x0123456789ABCDEFull}));
    EXPECT_EQ(back.count, 0xFFFF);
    EXPECT_EQ(back.bufferOffset, 0xABCD);
    EXPECT_EQ(back.bufferSegment, 0x1000);
    EXPECT_EQ(back.lba, 0x0123456789ABCDEFull);
}

}  // namespace
}  // namespace torvask
