// Placeholder: the screen lives in memory; streams are written as they are.
#include "platform/linux_terminal.h"

#include <unistd.h>

namespace torvask {

struct LinuxTerminal::State {};

LinuxTerminal::~LinuxTerminal() = default;
void LinuxTerminal::start(bool japanese) {
    japanese_ = japanese;
}
void LinuxTerminal::finish() {}
bool LinuxTerminal::hasTerminal() const {
    return false;
}
void LinuxTerminal::refresh() {}
std::uint16_t LinuxTerminal::readKey() {
    return 0x011B;
}
void LinuxTerminal::beep() {}
void LinuxTerminal::writeHandle(int handle, std::span<const std::uint8_t> bytes) {
    if (::write(handle, bytes.data(), bytes.size()) < 0) return;
}
int LinuxTerminal::readLine(std::span<std::uint8_t>) {
    return -1;
}

}  // namespace torvask
