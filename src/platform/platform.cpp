#include "platform/platform.h"

#include <cstdlib>

namespace torvask {

namespace {
Platform* installed = nullptr;
}  // namespace

Platform& platform() {
    // Nothing may run before a platform is installed; a missing one is a programming error.
    if (installed == nullptr) std::abort();
    return *installed;
}

void installPlatform(Platform& p) {
    installed = &p;
}

}  // namespace torvask
