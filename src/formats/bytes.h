// Little-endian loads and stores over byte spans. Every access is checked against the span:
// an on-disk record is decoded field by field at its named offset, never cast over a buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

namespace torvask {

inline void checkRange(std::size_t size, std::size_t at, std::size_t width) {
    // A read or write past the span is a programming error, never silently allowed.
    if (at > size || width > size - at) std::abort();
}

inline std::uint8_t load_u8(std::span<const std::uint8_t> b, std::size_t at) {
    checkRange(b.size(), at, 1);
    return b[at];
}
inline std::uint16_t load_le16(std::span<const std::uint8_t> b, std::size_t at) {
    checkRange(b.size(), at, 2);
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
inline std::uint32_t load_le32(std::span<const std::uint8_t> b, std::size_t at) {
    checkRange(b.size(), at, 4);
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) |
           (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
inline std::uint64_t load_le64(std::span<const std::uint8_t> b, std::size_t at) {
    checkRange(b.size(), at, 8);
    return static_cast<std::uint64_t>(load_le32(b, at)) |
           (static_cast<std::uint64_t>(load_le32(b, at + 4)) << 32);
}
inline void store_u8(std::span<std::uint8_t> b, std::size_t at, std::uint8_t v) {
    checkRange(b.size(), at, 1);
    b[at] = v;
}
inline void store_le16(std::span<std::uint8_t> b, std::size_t at, std::uint16_t v) {
    checkRange(b.size(), at, 2);
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void store_le32(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) {
    checkRange(b.size(), at, 4);
    for (std::size_t i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void store_le64(std::span<std::uint8_t> b, std::size_t at, std::uint64_t v) {
    checkRange(b.size(), at, 8);
    for (std::size_t i = 0; i < 8; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline void store_bytes(std::span<std::uint8_t> b, std::size_t at, const void* bytes,
                        std::size_t n) {
    checkRange(b.size(), at, n);
    std::memcpy(b.data() + at, bytes, n);
}

// True when the `n` bytes at `at` equal `expected`. A span too short to hold them answers
// false: a recognition test on a short sector finds nothing rather than reading past it.
inline bool bytesAre(std::span<const std::uint8_t> b, std::size_t at, const void* expected,
                     std::size_t n) {
    if (at > b.size() || n > b.size() - at) return false;
    return std::memcmp(b.data() + at, expected, n) == 0;
}

}  // namespace torvask
