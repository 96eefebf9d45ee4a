#include "survey/type_names.h"

namespace torvask {

const char* PartitionTypeNames[256] = {};
void BuildPartitionTypeNames() {}

}  // namespace torvask
