/*
 * Writes the headers of three hard-disk image formats from one geometry. Each encoder first zeroes
 * its header area through `cleared`, then stores only the fields that carry a value, so the
 * comment and reserved areas stay zero. Values are narrowed to the field widths without a check
 * here, so the caller must pass a geometry that fits the chosen format.
 */
#include "formats/image_headers.h"

#include <algorithm>

#include "formats/bytes.h"

namespace torvask {

namespace {

// Clears the header's bytes (aborting when `out` cannot hold them) and returns them.
std::span<std::uint8_t> cleared(std::span<std::uint8_t> out, std::size_t bytes) {
    // Must come before first(), whose behaviour is undefined when the count exceeds the span.
    checkRange(out.size(), 0, bytes);
    std::span<std::uint8_t> h = out.first(bytes);
    std::fill(h.begin(), h.end(), std::uint8_t{0});
    return h;
}

// Copies exactly `n` bytes and adds no terminator; the caller's `n` decides whether the zero byte
// goes along.
void putText(std::span<std::uint8_t> h, std::size_t at, const char* text, std::size_t n) {
    checkRange(h.size(), at, n);
    std::copy_n(text, n, h.begin() + static_cast<std::ptrdiff_t>(at));
}

std::uint64_t sectorCount(const ImageHeaderGeometry& g) {
    // The first factor is widened so that the product is 64-bit: 70000 cylinders of 255 heads and
    // 255 sectors give 4551750000, which 32 bits would wrap.
    return std::uint64_t{g.cylinders} * g.heads * g.sectors;
}

}  // namespace

void encodeNhdHeader(std::span<std::uint8_t> out, const ImageHeaderGeometry& g) {
    // 256-byte sectors give a 512-byte header, 2048-byte sectors one of 2048; `out` must hold that
    // many.
    const std::size_t bytes = nhd::headerBytesFor(g.sectorSize);
    const std::span<std::uint8_t> h = cleared(out, bytes);
    putText(h, nhd::signature, nhd::kSignature, sizeof nhd::kSignature);
    store_le32(h, nhd::headerSize, static_cast<std::uint32_t>(bytes));
    store_le32(h, nhd::cylinders, g.cylinders);
    store_le16(h, nhd::heads, static_cast<std::uint16_t>(g.heads));
    store_le16(h, nhd::sectors, static_cast<std::uint16_t>(g.sectors));
    store_le16(h, nhd::sectorSize, static_cast<std::uint16_t>(g.sectorSize));
}

void encodeHdiHeader(std::span<std::uint8_t> out, const ImageHeaderGeometry& g) {
    const std::span<std::uint8_t> h = cleared(out, hdi::kHeaderBytes);
    store_le32(h, hdi::reserved, 0);
    store_le32(h, hdi::type, 0);
    store_le32(h, hdi::headerSize, static_cast<std::uint32_t>(hdi::kHeaderBytes));
    // From 4 GiB on the field cannot hold the size: it stays at its largest value rather than
    // wrap round to a small one (4 GiB to 0, which a reader refuses).
    const std::uint64_t size = sectorCount(g) * g.sectorSize;
    store_le32(h, hdi::dataSize,
               static_cast<std::uint32_t>(std::min<std::uint64_t>(size, 0xFFFFFFFFu)));
    store_le32(h, hdi::sectorSize, g.sectorSize);
    store_le32(h, hdi::sectors, g.sectors);
    store_le32(h, hdi::heads, g.heads);
    store_le32(h, hdi::cylinders, g.cylinders);
}

void encodeVhd98Header(std::span<std::uint8_t> out, const ImageHeaderGeometry& g) {
    const std::span<std::uint8_t> h = cleared(out, vhd98::kHeaderBytes);
    const std::uint64_t total = sectorCount(g);
    // Leaves out the terminating zero; the byte after the seven characters is already zero from
    // the clearing.
    putText(h, vhd98::signature, vhd98::kVersion, sizeof vhd98::kVersion - 1);
    // The shift rounds down to whole MiB: 615 cylinders, 8 heads, 33 sectors of 256 bytes make
    // 41564160 bytes, stored as 39.
    store_le16(h, vhd98::sizeMiB, static_cast<std::uint16_t>((total * g.sectorSize) >> 20));
    store_le16(h, vhd98::sectorSize, static_cast<std::uint16_t>(g.sectorSize));
    store_u8(h, vhd98::sectors, static_cast<std::uint8_t>(g.sectors));
    // One byte wide: 255 is the largest count that survives, and 256 would be stored as 0.
    store_u8(h, vhd98::heads, static_cast<std::uint8_t>(g.heads));
    store_le16(h, vhd98::cylinders, static_cast<std::uint16_t>(g.cylinders));
    store_le32(h, vhd98::totalSectors, static_cast<std::uint32_t>(total));
}

}  // namespace torvask
