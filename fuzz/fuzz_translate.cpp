// The PC-98 to MBR translation over arbitrary tables and geometries.
#include <algorithm>
#include <array>

#include "convert/translate.h"
#include "harness.h"

using namespace torvask;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    // The cast keeps the whole 32-bit range, so zero and negative heads and sectors reach the
    // translation as well.
    const auto heads98 = static_cast<std::int32_t>(in.u32());
    const auto sectors98 = static_cast<std::int32_t>(in.u32());
    const std::uint16_t atHeads = in.u16();
    const std::uint16_t atSectors = in.u16();
    std::array<std::uint8_t, 512> table{};
    std::array<std::uint8_t, 512> sector0{};
    // A short input yields fewer than 512 bytes; the rest of the array then keeps its initial
    // zeros.
    const auto t = in.bytes(512);
    std::copy(t.begin(), t.end(), table.begin());
    const auto s = in.bytes(512);
    std::copy(s.begin(), s.end(), sector0.begin());
    // The translation edits sector0 in place, so the copy for the comparison below has to be taken
    // first.
    const auto before = sector0;
    TranslationListing listing{};
    const int n =
        translatePc98Table(table, heads98, sectors98, atHeads, atSectors, sector0, listing);
    // An MBR has four slots, hence the limit on n. The listing holds one line more than the
    // partitions, so even n = 0 gives a line.
    if (n < 0 || n > 4 || listing.lineCount != n + 1) std::abort();
    if (sector0[0x00C] != 0xCB || sector0[0x1FE] != 0x55 || sector0[0x1FF] != 0xAA) std::abort();
    // Only 00Ch, the filled slots and the signature change.
    for (std::size_t i = 0; i < 512; ++i) {
        // With n = 2 the filled slots cover 1BEh to 1DDh; the slots after them must keep their
        // earlier bytes.
        const bool slotByte = i >= 0x1BE && i < 0x1BE + 16 * static_cast<std::size_t>(n);
        if (i != 0x00C && i < 0x1FE && !slotByte && sector0[i] != before[i]) std::abort();
    }
    for (int i = 0; i < listing.lineCount; ++i) {
        fuzz::requireTerminated(listing.lines[i], sizeof listing.lines[i]);
    }
    return 0;
}
