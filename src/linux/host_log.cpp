/*
 * Pads log lines to a fixed width and sends them, the disk set's included, to standard error
 * through the platform.
 */
#include "linux/host_log.h"

#include <cstdint>
#include <span>

namespace torvask {

namespace {
constexpr std::size_t kLogColumns = 79;
}  // namespace

void WriteLogLine(LinuxPlatform& platform, const std::string& text) {
    std::string line = text;
    // Without the test, resize would cut longer lines: one of 100 characters would lose 21.
    if (line.size() < kLogColumns) line.resize(kLogColumns, ' ');
    line += "\r\n";
    platform.writeHandle(
        kStderrHandle, std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
}

void ConnectDiskLog(LinuxPlatform& platform) {
    platform.disks().setLog([&platform](const std::string& text) { WriteLogLine(platform, text); });
}

}  // namespace torvask
