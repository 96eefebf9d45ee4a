#include "formats/ipl_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "formats/records.h"

namespace torvask {
namespace {

// CRC-32 (reflected, polynomial EDB88320h), as zlib computes it.
std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

TEST(IplImage, MatchesTheReferenceDigest) {
    static_assert(Pc98IplImage.size() == 256);
    // Digest of the reference listing of the image, taken separately from this constant.
    EXPECT_EQ(crc32(Pc98IplImage), 0xB84314B5u);
}

TEST(IplImage, FieldsAsTheRunsExpectThem) {
    EXPECT_EQ(Pc98IplImage[0x000], 0xEB);
    EXPECT_EQ(Pc98IplImage[0x001], 0x0A);  // jump to 00Ch
    EXPECT_EQ((std::array{Pc98IplImage[8], Pc98IplImage[9], Pc98IplImage[10], Pc98IplImage[11]}),
              (std::array<std::uint8_t, 4>{0x00, 0x00, 0x00, 0x1E}));
    EXPECT_EQ(Pc98IplImage[0x0FC], 0x00);  // menuVersionCode, set by the writing run
    EXPECT_EQ(Pc98IplImage[0x0FE], 0x55);
    EXPECT_EQ(Pc98IplImage[0x0FF], 0xAA);
}

TEST(IplImage, SectorBuiltFromItIsAPc98IplWhateverTheVersionCode) {
    for (std::uint8_t code : std::array<std::uint8_t, 4>{0x00, 0x01, 0x0D, 0xFF}) {
        std::array<std::uint8_t, kSectorSize> s{};
        std::copy(Pc98IplImage.begin(), Pc98IplImage.end(), s.begin());
        s[ipl::menuVersionCode] = code;
        s[0x1FE] = 0x55;
        s[0x1FF] = 0xAA;
        EXPECT_TRUE(isPc98Ipl(s)) << int{code};
        EXPECT_FALSE(hasMbrData(s));  // a restored sector 0 carries no MBR fields
    }
}

}  // namespace
}  // namespace torvask
