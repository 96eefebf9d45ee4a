#include "survey/dev_scan.h"

namespace torvask {

int ScanDrives() {
    return 0;
}
int FindPattern4(const std::uint8_t*, const char*, std::size_t) {
    return -1;
}

}  // namespace torvask
