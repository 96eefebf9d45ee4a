// The Linux entry point: separates the Linux options (tokens beginning with "--") from the DOS
// command tail, sets up the platform and runs the program.
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "frame/entry.h"
#include "frame/host_options.h"
#include "platform/linux_platform.h"

namespace {

constexpr int kBadOptionStatus = 2;

int FailWith(const std::string& line) {
    std::fprintf(stderr, "torvask: %s\n", line.c_str());
    return kBadOptionStatus;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace torvask;

    const std::vector<std::string> args(argv + 1, argv + argc);
    HostOptions options;
    std::string error;
    if (!ParseHostOptions(args, options, error)) return FailWith(error);
    if (options.help) {
        std::fputs(HostUsageText(), stdout);
        return 0;
    }
    if (options.version) {
        std::fputs(HostVersionText(), stdout);
        return 0;
    }
    // Until the backup restore is built, refuse it rather than run the default conversion.
    if (options.restoreBackup) return FailWith("--restore-backup is not available yet");

    const bool japanese = options.japanese.value_or(
        LocaleIsJapanese(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG")));

    static LinuxPlatform platform(options.commandTail, japanese);
    if (options.geometry)
        platform.disks().setGeometry(
            GeometryOverride{options.geometry->heads, options.geometry->sectors});
    if (!platform.disks().attach(options.disks, error)) return FailWith(error);

    installPlatform(platform);
    platform.start();
    // Nothing could be opened: say which path failed and why; the scan still runs and shows it.
    if (const std::optional<std::string> report = platform.disks().nothingOpenedReport()) {
        const std::string line = *report + "\r\n";
        platform.writeHandle(
            kStderrHandle,
            std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
    }
    const int status = ProgramEntry();
    platform.exitProcess(static_cast<std::uint8_t>(status));
}
