// Display names of the 256 MBR partition type bytes.
#pragma once

namespace torvask {

extern const char* PartitionTypeNames[256];

void BuildPartitionTypeNames();

}  // namespace torvask
