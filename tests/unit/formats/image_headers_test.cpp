// The headers an export writes, compared byte for byte with headers written out by hand from
// the emulators' layouts.
#include "formats/image_headers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace torvask {
namespace {

// Little-endian bytes of `v` at `at`, `width` bytes wide.
void put(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A span larger than the header, filled with a mark: the encoder clears its bytes and leaves
// the rest alone.
std::vector<std::uint8_t> marked(std::size_t headerBytes) {
    return std::vector<std::uint8_t>(headerBytes + 16, 0xA5);
}

void expectHeader(const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& want) {
    ASSERT_EQ(got.size(), want.size() + 16);
    for (std::size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(got[i], want[i]) << "byte " << std::hex << i;
    for (std::size_t i = want.size(); i < got.size(); ++i)
        ASSERT_EQ(got[i], 0xA5) << "past the header, byte " << std::hex << i;
}

TEST(ImageHeaders, Nhd) {
    std::vector<std::uint8_t> want(512, 0);
    std::memcpy(want.data(), "T98HDDIMAGE.R0\0", 15);
    put(want, 0x110, 512, 4);  // header size
    put(want, 0x114, 615, 4);  // cylinders
    put(want, 0x118, 8, 2);    // heads
    put(want, 0x11A, 17, 2);   // sectors
    put(want, 0x11C, 256, 2);  // sector size
    std::vector<std::uint8_t> got = marked(512);
    encodeNhdHeader(got, {615, 8, 17, 256});
    expectHeader(got, want);

    // Sectors larger than 512 bytes: a header of one sector, so that the data begins on one.
    std::vector<std::uint8_t> want1024(1024, 0);
    std::copy(want.begin(), want.end(), want1024.begin());
    put(want1024, 0x110, 1024, 4);
    put(want1024, 0x11C, 1024, 2);
    std::vector<std::uint8_t> got1024 = marked(1024);
    encodeNhdHeader(got1024, {615, 8, 17, 1024});
    expectHeader(got1024, want1024);
}

TEST(ImageHeaders, Hdi) {
    struct Case {
        ImageHeaderGeometry g;
        std::uint32_t dataSize;
    };
    const Case cases[] = {
        {{615, 8, 17, 512}, 615u * 8 * 17 * 512},
        // From 4 GiB on the field stays at FFFFFFFFh, never wraps round (4 GiB exactly to 0).
        {{1000, 255, 63, 512}, 0xFFFFFFFFu},
        {{8192, 16, 64, 512}, 0xFFFFFFFFu},
        {{8191, 16, 64, 512}, 8191u * 16 * 64 * 512},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> want(4096, 0);
        put(want, 8, 4096, 4);
        put(want, 12, c.dataSize, 4);
        put(want, 16, c.g.sectorSize, 4);
        put(want, 20, c.g.sectors, 4);
        put(want, 24, c.g.heads, 4);
        put(want, 28, c.g.cylinders, 4);
        std::vector<std::uint8_t> got = marked(4096);
        encodeHdiHeader(got, c.g);
        expectHeader(got, want);
    }
}

TEST(ImageHeaders, Vhd98) {
    std::vector<std::uint8_t> want(220, 0);
    std::memcpy(want.data(), "VHD1.00", 7);
    put(want, 0x8C, 39, 2);      // whole MiB: 615 x 8 x 33 x 256 bytes are 39.6 MiB
    put(want, 0x8E, 256, 2);     // sector size
    put(want, 0x90, 33, 1);      // sectors
    put(want, 0x91, 8, 1);       // heads
    put(want, 0x92, 615, 2);     // cylinders
    put(want, 0x94, 162360, 4);  // total sectors
    std::vector<std::uint8_t> got = marked(220);
    encodeVhd98Header(got, {615, 8, 33, 256});
    expectHeader(got, want);
}

TEST(ImageHeaders, ASpanTooShortForTheHeaderEndsTheProcess) {
    std::vector<std::uint8_t> shortSpan(219);
    EXPECT_DEATH(encodeVhd98Header(shortSpan, {1, 1, 1, 512}), "");
    std::vector<std::uint8_t> shortNhd(511);
    EXPECT_DEATH(encodeNhdHeader(shortNhd, {1, 1, 1, 512}), "");
}

}  // namespace
}  // namespace torvask
