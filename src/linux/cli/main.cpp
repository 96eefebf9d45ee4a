// The Linux entry point: separates the Linux options (tokens beginning with "--") from the DOS
// command tail, sets up the platform and runs the program.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "frame/catalogue/options.h"
#include "frame/command/command_tail.h"
#include "frame/entry/entry.h"
#include "linux/base/signals.h"
#include "linux/host/host_log.h"
#include "linux/host/host_platform.h"
#include "linux/options/options.h"
#include "linux/runs/export.h"
#include "linux/runs/json_listing.h"
#include "linux/runs/restore_backup.h"

namespace {

constexpr int kBadOptionStatus = 2;

int FailWith(const std::string& line) {
    std::fprintf(stderr, "torvask: %s\n", line.c_str());
    return kBadOptionStatus;
}

// Why `dir` cannot take a new file, or "" when it can.
std::string UnwritableFolder(const std::string& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return "not a folder";
    if (::access(dir.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
    return "";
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
    if (options.keys) platform.setScriptedKeys(*options.keys);
    if (options.geometry) platform.disks().setGeometry(*options.geometry);
    if (!platform.disks().attach(options.disks, error)) return FailWith(error);
    if (options.json) {
        // One entry per --disk; without any, one per disk of the machine that was attached.
        std::size_t entries = options.disks.size();
        if (entries == 0) {
            while (entries < kMaxHostDisks &&
                   platform.disks().info(static_cast<std::uint8_t>(0x80 + entries)))
                ++entries;
        }
        installPlatform(platform);
        // A reader that goes away ends the document, not the process (status 1).
        IgnoreBrokenPipe();
        platform.exitProcess(static_cast<std::uint8_t>(RunJsonListing(platform, entries)));
    }

    // What the program's own options ask for, read as the program will read them: a listing
    // writes nothing; every other run may.
    const OptionWords words = ReadCommandTail(platform.commandTailArea()).words;
    const bool listing = (words.runMode & RunStatus) != 0 && !options.restoreBackup;
    const bool writing = !listing && !words.help;
    // A backup folder that cannot take the backup is found before any question, not after.
    const std::string backupDir = options.backupDir.value_or(".");
    if (writing && !options.noBackup) {
        if (const std::string why = UnwritableFolder(backupDir); !why.empty())
            return FailWith("--backup-dir=" + backupDir + ": " + why +
                            " (give another folder, or --no-backup)");
    }
    platform.disks().setBackupDir(options.noBackup ? std::nullopt
                                                   : std::optional<std::string>(backupDir));
    ConnectDiskLog(platform);

    // Why a disk cannot be opened, or written, is logged once the screen is set up.
    for (const HostLine& line : platform.disks().openReport())
        platform.addNotice(line);
    for (const HostLine& line : platform.disks().attachNotices())
        platform.addNotice(line);
    if (writing)
        for (const HostLine& line : platform.disks().readOnlyReport())
            platform.addNotice(line);

    // A listing whose output goes to a file or a pipe leaves the terminal alone; the runs that
    // ask (and --restore-backup) draw their screen.
    const bool draw = options.screen == ScreenChoice::Always ||
                      (options.screen == ScreenChoice::Auto && !(listing && ::isatty(1) == 0));
    installPlatform(platform);
    platform.start(draw, writing || options.restoreBackup.has_value());
    if (options.restoreBackup) {
        // No screen of the program's: the lines go first (a disk it cannot open, it refuses
        // itself).
        for (const HostLine& line : platform.disks().attachNotices())
            WriteLogLine(platform, line);
        for (const HostLine& line : platform.disks().readOnlyReport())
            WriteLogLine(platform, line);
        platform.exitProcess(
            static_cast<std::uint8_t>(RestoreBackup(platform, *options.restoreBackup, backup)));
    }
    const int status = ProgramEntry();
    platform.exitProcess(static_cast<std::uint8_t>(status));
}
