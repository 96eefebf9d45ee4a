/*
 * Routes the guarded write's log lines and lock waits to the platform, which both hooks hold by
 * reference and which must outlive them.
 */
#include "linux/host/host_log.h"

namespace torvask {

void WriteLogLine(LinuxPlatform& platform, const HostLine& line) {
    platform.writeHostLine(line);
}

void ConnectDiskLog(LinuxPlatform& platform) {
    platform.writer().setLog([&platform](const HostLine& line) { WriteLogLine(platform, line); });
    platform.writer().setWaitHook(
        [&platform](int ms) { platform.terminal().watchForInterrupt(ms); });
}

}  // namespace torvask
