/*
 * Puts a saved copy of a disk's first 16 sectors back in place. ReadBackupFile fills the caller's
 * buffer, or returns false with a message in `error`; RestoreBackup takes that buffer as it is, so
 * the read must have succeeded first. RestoreBackup then checks the target drive, asks for a y/n
 * answer and makes one write through the platform's BIOS-style call. Its returns before that call
 * write nothing.
 */
#include "linux/restore_backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "formats/edd.h"
#include "linux/backup.h"
#include "linux/file_io.h"
#include "linux/host_log.h"

namespace torvask {

namespace {
constexpr std::uint8_t kRestoreDrive = 0x80;
}  // namespace

bool ReadBackupFile(const std::string& file, std::span<std::uint8_t, kBackupBytes> data,
                    std::string& error) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open the backup " + file + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    // fstat works on the open descriptor, so the check and the read concern the same file. The
    // size must match exactly: 8191 or 8193 bytes are both refused.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size != static_cast<off_t>(kBackupBytes)) {
        ::close(fd);
        error = file + " is not a backup: a backup is a file of exactly " +
                std::to_string(kBackupBytes) + " bytes (sectors 0 to 15)";
        return false;
    }
    // Can still end early although the size matched, if the file shrinks after fstat.
    if (const int err = readExactly(fd, data, 0); err != 0) {
        error = "cannot read the backup " + file + ": " +
                (err == ENODATA ? std::string("it ended early") : std::strerror(err));
        ::close(fd);
        return false;
    }
    ::close(fd);
    return true;
}

int RestoreBackup(LinuxPlatform& platform, const std::string& file,
                  std::span<const std::uint8_t, kBackupBytes> data) {
    const std::optional<LinuxDisks::DriveInfo> disk = platform.disks().info(kRestoreDrive);
    if (!disk) {
        WriteLogLine(platform, "torvask: --restore-backup needs exactly one --disk");
        return kRestoreBadUse;
    }
    if (disk->openError != 0) {
        WriteLogLine(platform,
                     "torvask: cannot open " + disk->path + ": " + std::strerror(disk->openError));
        return kRestoreBadUse;
    }
    // 16 sectors of 512 bytes are the 8192 bytes of `data`; with another sector size the same
    // count would not match the buffer.
    if (disk->layout.sectorSize != 512 || disk->layout.sectorCount < kBackupSectors) {
        WriteLogLine(platform, "torvask: " + disk->path +
                                   " is not a disk of at least 16 sectors of 512 bytes");
        return kRestoreBadUse;
    }

    WriteLogLine(platform,
                 "Write the backup " + file + " to sectors 0 to 15 of " + disk->path + "? (y/n)");
    const std::uint16_t key = platform.readKey();
    // The low byte holds the character: 1579h gives 79h, 'y'. Any answer but y or Y cancels, Esc
    // included.
    const char answer = static_cast<char>(key & 0xFF);
    if (answer != 'y' && answer != 'Y') {
        WriteLogLine(platform, "Canceled: nothing written.");
        return kRestoreCanceled;
    }

    // Asks for 16 sectors from sector 0; the bytes themselves go in `data`.
    const DiskAddressPacket packet =
        encodeDiskAddressPacket({static_cast<std::uint16_t>(kBackupSectors), 0, 0, 0});
    const std::uint8_t status = platform.extendedWrite(kRestoreDrive, packet, data);
    if (status != 0) {
        char line[96];
        std::snprintf(line, sizeof line, "Aborted: Device Error. (BIOS status %02Xh)",
                      static_cast<unsigned>(status));
        WriteLogLine(platform, line);
        return kRestoreWriteFailed;
    }
    WriteLogLine(platform, "Restored " + disk->path + " from " + file + ".");
    return kRestoreDone;
}

}  // namespace torvask
