#include "survey/listing.h"

namespace torvask {

char PartitionLines[4][kPartitionLineSize] = {};
void PrintPartitionHeader() {}
void BuildPartitionLines() {}
int ListDrive(std::uint16_t) {
    return 0;
}
void resetListingState() {}

}  // namespace torvask
