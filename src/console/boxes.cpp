#include "console/boxes.h"

#include <cstdlib>

namespace torvask {

int MessageBox(int, const char*, int) {
    return -1;
}
int MessageBoxGrey(int, const char*, int) {
    return -1;
}
void InternalError(const char*) {
    std::abort();
}
int ShowDiskReadError(int) {
    return -1;
}
int ShowDiskWriteError(int) {
    return -1;
}
void resetBoxState() {}

}  // namespace torvask
