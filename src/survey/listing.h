// The partition listing of one drive in the three address styles, with the FAT/exFAT probe of
// type-07h partitions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace torvask {

inline constexpr std::size_t kPartitionLineSize = 82;
extern char PartitionLines[4][kPartitionLineSize];

void PrintPartitionHeader();
void BuildPartitionLines();
int ListDrive(std::uint16_t drive);

void resetListingState();

}  // namespace torvask
