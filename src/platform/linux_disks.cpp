// Placeholder: no disks yet.
#include "platform/linux_disks.h"

namespace torvask {

struct LinuxDisks::Impl {};

// The object owns its Impl through a raw pointer, which the destructor frees.
LinuxDisks::LinuxDisks() : impl_(new Impl) {}
LinuxDisks::~LinuxDisks() {
    delete impl_;
}
// Succeeds whatever the list holds, leaving the error string untouched.
bool LinuxDisks::attach(const std::vector<std::string>&, std::string&) {
    return true;
}
std::optional<std::string> LinuxDisks::nothingOpenedReport() const {
    return std::nullopt;
}
void LinuxDisks::setGeometry(std::optional<GeometryOverride>) {}
// Refuses every drive and leaves the result buffer unwritten.
std::uint8_t LinuxDisks::getParametersExt(std::uint8_t, std::span<std::uint8_t>) {
    return kBiosInvalidParameter;
}
// The nonzero status marks failure, so the zeros after it are no geometry.
DriveParametersAnswer LinuxDisks::getParameters(std::uint8_t) {
    return {kBiosInvalidParameter, 0, 0, 0};
}
// No byte reaches the caller's buffer, so only the status may be relied on.
std::uint8_t LinuxDisks::read(std::uint8_t, std::span<const std::uint8_t, 16>,
                              std::span<std::uint8_t>) {
    return kBiosInvalidParameter;
}
std::uint8_t LinuxDisks::write(std::uint8_t, std::span<const std::uint8_t, 16>,
                               std::span<const std::uint8_t>) {
    return kBiosInvalidParameter;
}

}  // namespace torvask
