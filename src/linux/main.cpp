// The Linux entry point: separates the Linux options (tokens beginning with "--") from the DOS
// command tail, sets up the platform and runs the program.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "frame/entry.h"
#include "linux/export.h"
#include "linux/host_log.h"
#include "linux/host_platform.h"
#include "linux/options.h"
#include "linux/restore_backup.h"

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
    // The export reads one named disk into a new image and ends; nothing else is run.
    if (const std::string refusal = ExportOptionsError(options); !refusal.empty())
        return FailWith(refusal);
    if (options.exportFile) return RunExport(options);
    // The restore of a backup writes one named disk; the file is checked before anything opens.
    static std::array<std::uint8_t, kBackupBytes> backup{};
    if (options.restoreBackup) {
        if (options.disks.size() != 1 || options.disks[0].empty())
            return FailWith("--restore-backup needs exactly one --disk, the disk to restore");
        if (!ReadBackupFile(*options.restoreBackup, backup, error)) return FailWith(error);
    }

    const bool japanese = options.japanese.value_or(
        LocaleIsJapanese(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG")));

    static LinuxPlatform platform(options.commandTail, japanese);
    if (options.geometry)
        platform.disks().setGeometry(
            GeometryOverride{options.geometry->heads, options.geometry->sectors});
    if (!platform.disks().attach(options.disks, error)) return FailWith(error);
    platform.disks().setBackupDir(
        options.noBackup ? std::nullopt
                         : std::optional<std::string>(options.backupDir.value_or(".")));
    ConnectDiskLog(platform);

    installPlatform(platform);
    platform.start();
    for (const std::string& line : platform.disks().attachNotices())
        WriteLogLine(platform, line);
    if (options.restoreBackup)
        platform.exitProcess(
            static_cast<std::uint8_t>(RestoreBackup(platform, *options.restoreBackup, backup)));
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
