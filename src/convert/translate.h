// The PC-98 to MBR partition table translation under the conversion run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/records.h"

namespace torvask {

inline constexpr std::size_t kTranslationLineSize = 82;

// Where a converted partition lies, exactly: 64-bit, unwrapped, for PC-98 counts of 1 to
// 65535 (the MBR slot holds the low 32 bits of both). `sectors` is 0 when the partition's end
// comes before its first sector.
struct SlotExtent {
    std::uint64_t first;
    std::uint64_t sectors;
};

struct TranslationListing {
    // The header line, then one line per converted partition.
    char lines[5][kTranslationLineSize];
    int lineCount;
    SlotExtent extents[mbr::slots];  // one per converted partition, in slot order
};

std::uint8_t mapPc98Kind(std::uint8_t kind);
void fitChs(MbrPartitionEntry& entry, std::uint16_t atHeads, std::uint16_t atSectors);
// Returns n, the MBR slots filled (0..4); the sector 0 image is edited in place.
int translatePc98Table(std::span<const std::uint8_t> pc98Table, std::int32_t heads98,
                       std::int32_t sectors98, std::uint16_t atHeads, std::uint16_t atSectors,
                       std::span<std::uint8_t> sector0, TranslationListing& listing);

}  // namespace torvask
