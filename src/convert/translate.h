// The PC-98 to MBR partition table translation under the conversion run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/records.h"

namespace torvask {

inline constexpr std::size_t kTranslationLineSize = 82;

struct TranslationListing {
    // The header line, then one line per converted partition.
    char lines[5][kTranslationLineSize];
    int lineCount;
};

std::uint8_t mapPc98Kind(std::uint8_t kind);
void fitChs(MbrPartitionEntry& entry, std::uint16_t atHeads, std::uint16_t atSectors);
// Returns n, the MBR slots filled (0..4); the sector 0 image is edited in place.
int translatePc98Table(std::span<const std::uint8_t> pc98Table, std::int32_t heads98,
                       std::int32_t sectors98, std::uint16_t atHeads, std::uint16_t atSectors,
                       std::span<std::uint8_t> sector0, TranslationListing& listing);

}  // namespace torvask
