#include "linux/runs/restore_backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "linux/base/file_io.h"
#include "linux/host/bios_disks.h"
#include "linux/host/host_log.h"
#include "linux/safety/backup.h"
#include "linux/safety/guarded_write.h"

namespace torvask {

namespace {
constexpr std::uint8_t kRestoreDrive = 0x80;

HostError cannotOpen(const std::string& file, int err) {
    return SystemError(HostLine("cannot open the backup ").path(file), err);
}
}  // namespace

Status ReadBackupFile(const std::string& file, std::span<std::uint8_t, kBackupBytes> data) {
    // Only a regular file is read: opening a FIFO would wait for a writer for ever, and
    // opening a device may act on it. The type is looked at before the open, and again on
    // what was opened (without waiting), should the path have changed in between.
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return cannotOpen(file, errno);
    const HostLine notBackup =
        HostLine().path(file).add(" is not a backup: a backup is a regular file of exactly " +
                                  std::to_string(kBackupBytes) + " bytes (sectors 0 to 15)");
    if (!S_ISREG(st.st_mode)) return notBackup;
    const int fd =
        retryInterrupted([&] { return ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); });
    if (fd < 0) return cannotOpen(file, errno);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size != static_cast<off_t>(kBackupBytes)) {
        ::close(fd);
        return notBackup;
    }
    const int err = readExactly(fd, data, 0);
    ::close(fd);
    if (err != 0)
        return HostError{
            HostLine("cannot read the backup ")
                .path(file)
                .add(": ")
                .add(err == ENODATA ? std::string("it ended early") : std::strerror(err)),
            err};
    return {};
}

namespace {

// How the restore ends short of the write: its line, and its exit status as the step.
HostError endsWith(HostLine line, int status) {
    return HostError{std::move(line), 0, status};
}

// The restore up to its last line; each way it ends short is its line and its status.
Status restore(LinuxPlatform& platform, const std::string& file,
               std::span<const std::uint8_t, kBackupBytes> data) {
    const std::optional<DiskSet::DriveInfo> disk = platform.disks().info(kRestoreDrive);
    if (!disk)
        return endsWith(HostLine("torvask: --restore-backup needs exactly one --disk"),
                        kRestoreBadUse);
    if (disk->openError != 0)
        return endsWith(HostLine("torvask: ")
                            .add(OpenFailure(disk->path, disk->sizeUnread))
                            .add(": ")
                            .add(std::strerror(disk->openError)),
                        kRestoreBadUse);
    if (disk->layout.sectorSize != 512 || disk->layout.sectorCount < kBackupSectors)
        return endsWith(HostLine("torvask: ")
                            .path(disk->path)
                            .add(" is not a disk of at least 16 sectors of 512 bytes"),
                        kRestoreBadUse);
    // The sectors that the backup replaces, read before the question: the write checks that
    // no other program changed them while the user answered.
    std::array<std::uint8_t, kBackupBytes> current{};
    if (const Status read = platform.disks().read(kRestoreDrive, 0, current); !read) {
        char line[64];
        std::snprintf(line, sizeof line, " (BIOS status %02Xh)",
                      static_cast<unsigned>(BiosReadStatus(read.error())));
        return endsWith(
            HostLine("Aborted: cannot read sectors 0 to 15 of ").path(disk->path).add(line),
            kRestoreWriteFailed);
    }

    WriteLogLine(platform, HostLine("Write the backup ")
                               .path(file)
                               .add(" to sectors 0 to 15 of ")
                               .path(disk->path)
                               .add("? (y/n)"));
    const std::uint16_t key = platform.readKey();
    const char answer = static_cast<char>(key & 0xFF);
    if (answer != 'y' && answer != 'Y')
        return endsWith(HostLine("Canceled: nothing written."), kRestoreCanceled);

    // The guarded write: the disk still the one read, its sectors as read, the current
    // sectors backed up first (unless turned off), then the write, synced.
    WritePlan plan;
    plan.ranges.push_back(BytesAt(0, data));
    if (const Status written = platform.writer().write(kRestoreDrive, plan); !written) {
        char line[96];
        std::snprintf(line, sizeof line, "Aborted: Device Error. (BIOS status %02Xh)",
                      static_cast<unsigned>(BiosWriteStatus(written.error())));
        return endsWith(HostLine(line), kRestoreWriteFailed);
    }
    WriteLogLine(platform,
                 HostLine("Restored ").path(disk->path).add(" from ").path(file).add("."));
    return {};
}

}  // namespace

int RestoreBackup(LinuxPlatform& platform, const std::string& file,
                  std::span<const std::uint8_t, kBackupBytes> data) {
    // The one place where the restore's end becomes its line and status.
    const Status restored = restore(platform, file, data);
    if (restored) return kRestoreDone;
    WriteLogLine(platform, restored.error().line);
    return restored.error().step;
}

}  // namespace torvask
