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
#include <string_view>
#include <vector>

#include "disk/drive_table.h"
#include "frame/catalogue/options.h"
#include "frame/command/command_tail.h"
#include "frame/entry/entry.h"
#include "linux/base/file_io.h"
#include "linux/base/signals.h"
#include "linux/host/host_log.h"
#include "linux/host/host_platform.h"
#include "linux/options/options.h"
#include "linux/runs/attach_run.h"
#include "linux/runs/export.h"
#include "linux/runs/json_listing.h"
#include "linux/runs/partitions_listing.h"
#include "linux/runs/restore_backup.h"

namespace {

using namespace torvask;

constexpr int kBadOptionStatus = 2;

// The one place where an error found before the run becomes its line and status.
int FailWith(const HostError& error) {
    std::fprintf(stderr, "torvask: %s\n", error.line.forStream(STDERR_FILENO).c_str());
    return kBadOptionStatus;
}

// --help and --version: a standard output that cannot take the whole text is said, status 1.
int PrintText(std::string_view text, const char* what) {
    if (const int err = writeAll(STDOUT_FILENO,
                                 {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
        err != 0) {
        std::fprintf(stderr, "torvask: cannot write %s: %s\n", what, std::strerror(err));
        return 1;
    }
    return 0;
}

// Whether `dir` can take a new file.
Status WritableFolder(const std::string& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return HostLine(std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) return HostLine("not a folder");
    if (::access(dir.c_str(), W_OK | X_OK) != 0) return HostLine(std::strerror(errno));
    return {};
}

// A backup folder that cannot take the backup is found before any question, not after.
Status CheckBackupFolder(const std::string& dir) {
    const Status writable = WritableFolder(dir);
    if (writable) return {};
    return HostLine("--backup-dir=")
        .path(dir)
        .add(": ")
        .add(writable.error().line)
        .add(" (give another folder, or --no-backup)");
}

// The restore of a backup writes one named disk; the file is checked before anything opens.
Status ReadBackupToRestore(const HostOptions& options,
                           std::span<std::uint8_t, kBackupBytes> backup) {
    if (!NamesOneDisk(options))
        return HostLine("--restore-backup needs exactly one --disk, the disk to restore");
    return ReadBackupFile(*options.restoreBackup, backup);
}

Status AttachDisks(LinuxPlatform& platform, const HostOptions& options) {
    if (options.keys) platform.setScriptedKeys(*options.keys);
    if (options.geometry) platform.disks().setGeometry(*options.geometry);
    return platform.disks().attach(options.disks);
}

// One entry per --disk; without any, one per disk of the machine that was attached.
std::size_t ListedEntries(LinuxPlatform& platform, const HostOptions& options) {
    std::size_t entries = options.disks.size();
    if (entries == 0) {
        while (entries < kDriveRows &&
               platform.disks().info(static_cast<std::uint8_t>(0x80 + entries)))
            ++entries;
    }
    return entries;
}

// The Linux-side runs on the attached disks that draw nothing: the two listings and the loop
// devices' runs.
[[noreturn]] void RunWithoutScreen(LinuxPlatform& platform, const HostOptions& options,
                                   bool japanese) {
    installPlatform(platform);
    // A reader that goes away ends the output, not the process (status 1).
    IgnoreBrokenPipe();
    int status = 0;
    if (options.json) {
        status = RunJsonListing(platform, ListedEntries(platform, options));
    } else if (options.partitions) {
        status = RunPartitionListing(platform, ListedEntries(platform, options), japanese);
    } else if (options.attach) {
        status = RunAttach(platform, options);
    } else {
        status = RunDetach(platform, options);
    }
    platform.exitProcess(static_cast<std::uint8_t>(status));
}

// One line for each token that the program will pass over without a word, and for each piece
// of the tail past the 79 characters that it reads, logged first: a mistyped option (-l, stat)
// is said to be ignored rather than leaving the user in a run nobody asked for. Nothing after
// a summary request is read. `dropped`: what followed the tail's last character kept.
void QueueIgnoredTokens(LinuxPlatform& platform, std::string_view dropped) {
    const CommandTail tail = ReadCommandTail(platform.commandTailArea());
    const auto note = [&](std::string_view token, const char* why) {
        platform.addNotice(HostLine("torvask: ").path(token).add(why).add("; see --help"));
    };
    for (std::size_t i = 0; i < tail.tokenCount; ++i) {
        const TailToken& token = tail.tokens[i];
        if (token.help) return;
        if (token.ignored()) note(tail.text(token), " is not an option and is ignored");
    }
    const auto area = platform.commandTailArea();
    const auto* cut = reinterpret_cast<const char*>(area.data()) + 1 + tail.cutFrom;
    const std::string past = std::string(cut, tail.cutLength).append(dropped);
    std::string_view rest(past);
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find_first_of(" ,"), rest.size());
        if (end > 0)
            note(rest.substr(0, end),
                 " lies past the 79 characters of the command line that are read and is ignored");
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
}

// What the attaching found of the opened disks, in order: its notices and, for a run that may
// write, the disks that cannot be written and those in use; each line to `tell`.
template <typename Tell>
void TellDiskNotices(LinuxPlatform& platform, bool writing, Tell&& tell) {
    for (const HostLine& line : platform.disks().attachNotices())
        tell(line);
    if (!writing) return;
    for (const HostLine& line : platform.disks().readOnlyReport())
        tell(line);
    for (const HostLine& line : platform.disks().inUseReport())
        tell(line);
}

// Why a disk cannot be opened, or written, is logged once the screen is set up.
void QueueDiskNotices(LinuxPlatform& platform, bool writing) {
    const auto queue = [&](const HostLine& line) { platform.addNotice(line); };
    for (const HostLine& line : platform.disks().openReport())
        queue(line);
    TellDiskNotices(platform, writing, queue);
}

[[noreturn]] void RunRestoreBackup(LinuxPlatform& platform, const HostOptions& options,
                                   std::span<const std::uint8_t, kBackupBytes> backup) {
    // No screen of the program's: the lines go first (a disk it cannot open, it refuses
    // itself).
    TellDiskNotices(platform, true, [&](const HostLine& line) { WriteLogLine(platform, line); });
    platform.exitProcess(
        static_cast<std::uint8_t>(RestoreBackup(platform, *options.restoreBackup, backup)));
}

// What the program's own options ask for, read as the program will read them: a listing
// writes nothing; every other run may.
struct RunKind {
    bool listing;
    bool writing;
    bool help;  // the option summary (/?), which needs no disk
};

RunKind KindOfRun(LinuxPlatform& platform, const HostOptions& options) {
    const OptionWords words = ReadCommandTail(platform.commandTailArea()).words;
    const bool listing = (words.runMode & RunStatus) != 0 && !options.restoreBackup;
    return RunKind{listing, !listing && !words.help, words.help};
}

// The run of the DOS program (or the restore of a backup) on the attached disks.
[[noreturn]] void RunProgram(LinuxPlatform& platform, const HostOptions& options, RunKind kind,
                             const std::string& backupDir,
                             std::span<const std::uint8_t, kBackupBytes> backup) {
    platform.writer().setBackupDir(options.noBackup ? std::nullopt
                                                    : std::optional<std::string>(backupDir));
    ConnectDiskLog(platform);
    QueueIgnoredTokens(platform, options.droppedTail);
    if (!kind.help) QueueDiskNotices(platform, kind.writing);

    // A listing whose output goes to a file or a pipe leaves the terminal alone; the runs that
    // ask (and --restore-backup) draw their screen.
    const bool draw = options.screen == ScreenChoice::Always ||
                      (options.screen == ScreenChoice::Auto && !(kind.listing && ::isatty(1) == 0));
    installPlatform(platform);
    if (const Status fit = platform.start(draw, kind.writing || options.restoreBackup.has_value());
        !fit)
        platform.exitProcess(static_cast<std::uint8_t>(FailWith(fit.error())));
    if (options.restoreBackup) RunRestoreBackup(platform, options, backup);
    platform.exitProcess(static_cast<std::uint8_t>(ProgramEntry()));
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything is opened or written: no file the run opens takes a standard stream's
    // number, and a reader that goes away ends its stream, never the process (status 141).
    if (!OpenClosedStandardDescriptors())
        return FailWith(
            {HostLine("cannot open /dev/null in place of a closed standard stream"), 0});
    IgnoreBrokenPipe();
    const Result<HostOptions> parsed =
        ParseHostOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed) return FailWith(parsed.error());
    const HostOptions& options = *parsed;
    const bool japanese = options.japanese.value_or(
        LocaleIsJapanese(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG")));
    // -h alone, as fdisk takes it, is --help too (the program's own tail ignores it).
    if (options.help || options.commandTail == "-h")
        return PrintText(HostUsageText(japanese), "the help");
    if (options.version) return PrintText(HostVersionText(), "the version");
    // The export reads one named disk into a new image and ends; nothing else is run.
    if (const Status refusal = CheckExportOptions(options); !refusal)
        return FailWith(refusal.error());
    if (options.exportFile)
        return options.toDevice ? RunExportToDevice(options) : RunExport(options);
    if (options.createFile) return RunCreate(options);
    static std::array<std::uint8_t, kBackupBytes> backup{};
    if (options.restoreBackup) {
        if (const Status read = ReadBackupToRestore(options, backup); !read)
            return FailWith(read.error());
    }

    static LinuxPlatform platform(options.commandTail, japanese);
    const bool withoutScreen =
        options.json || options.partitions || options.attach || options.detach;
    const RunKind kind = KindOfRun(platform, options);
    // The option summary opens no disk (without --disk, the machine's own would be tried).
    if (!kind.help || withoutScreen || options.restoreBackup) {
        if (const Status attached = AttachDisks(platform, options); !attached)
            return FailWith(attached.error());
    }
    if (withoutScreen) RunWithoutScreen(platform, options, japanese);

    const std::string backupDir = options.backupDir.value_or(".");
    if (kind.writing && !options.noBackup) {
        if (const Status folder = CheckBackupFolder(backupDir); !folder)
            return FailWith(folder.error());
    }
    RunProgram(platform, options, kind, backupDir, backup);
}
