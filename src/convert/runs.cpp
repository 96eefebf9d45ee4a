#include "convert/runs.h"

namespace torvask {

std::uint8_t Pc98TableBuffer[kPc98TableBufferSize] = {};

std::int16_t ConvertRun(int) {
    return -2;
}
std::int16_t RestoreRun(int) {
    return -2;
}
std::int16_t MakeRun(int) {
    return -2;
}
std::uint8_t Pc98SystemIdFor(std::uint8_t) {
    return 0;
}
void resetRunState() {}

}  // namespace torvask
