// The partition listing of one drive in the three address styles, with the FAT/exFAT probe of
// type-07h partitions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/records.h"

namespace torvask {

inline constexpr std::size_t kPartitionLineSize = 82;
extern char PartitionLines[4][kPartitionLineSize];

// Whether the listing shows an MBR slot: every entry but one whose startLba and type are
// both 0.
bool IsListedSlot(const MbrPartitionEntry& e);
// The file system that the boot sector at `startLba` of OpenedDrive shows (type 07h is
// shared by NTFS, exFAT and some FAT volumes): the name that the listing puts in place of the
// type's name, or nullptr when the sector bears none of the marks. The exFAT name is one
// process-wide text, which the next probe of an exFAT volume rewrites.
const char* ProbeFileSystem(std::uint32_t startLba);

void PrintPartitionHeader();
void BuildPartitionLines();
int ListDrive(std::uint16_t drive);

void resetListingState();

}  // namespace torvask
