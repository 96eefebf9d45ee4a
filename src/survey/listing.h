// The partition listing of one drive in the three address styles, with the FAT/exFAT probe of
// type-07h partitions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/records.h"
#include "survey/drive_record.h"

namespace torvask {

inline constexpr std::size_t kPartitionLineSize = 82;
extern char PartitionLines[4][kPartitionLineSize];

// Whether the listing shows an MBR slot: every entry but one whose startLba and type are
// both 0.
bool IsListedSlot(const MbrPartitionEntry& e);
// The probe of a type-07h partition: the marks of the boot sector at `startLba` of
// OpenedDrive. A sector that cannot be read shows none.
VolumeProbe ProbeFileSystem(std::uint32_t startLba);
// The name that the listing puts in place of the type's name for what the probe found, or
// nullptr when it found none of the marks. The exFAT name is one process-wide text, which
// each call for an exFAT volume rewrites with its cluster size.
const char* ProbedName(const VolumeProbe& probe);

// OpenDrive(drive) and, when it opens the drive, its record's MBR slots as sector 0 now
// holds them, with the probe of each type-07h slot. Returns what OpenDrive returned.
int OpenPartitions(std::uint16_t drive);

void PrintPartitionHeader();
// The lines of the drive opened last, from its sector 0 in the SectorBuffer.
void BuildPartitionLines();
int ListDrive(std::uint16_t drive);

void resetListingState();

}  // namespace torvask
