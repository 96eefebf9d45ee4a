#include "linux/restore_backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "formats/bytes.h"
#include "linux/backup.h"

namespace torvask {

namespace {

constexpr std::size_t kLogColumns = 79;
constexpr std::uint8_t kRestoreDrive = 0x80;

void writeText(LinuxPlatform& platform, const std::string& text) {
    platform.writeHandle(
        kStderrHandle, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace

void WriteLogLine(LinuxPlatform& platform, const std::string& text) {
    std::string line = text;
    if (line.size() < kLogColumns) line.resize(kLogColumns, ' ');
    line += "\r\n";
    writeText(platform, line);
}

void ConnectDiskLog(LinuxPlatform& platform) {
    platform.disks().setLog([&platform](const std::string& text) { WriteLogLine(platform, text); });
}

bool ReadBackupFile(const std::string& file, std::span<std::uint8_t, 8192> data,
                    std::string& error) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open the backup " + file + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size != static_cast<off_t>(kBackupBytes)) {
        ::close(fd);
        error = file +
                " is not a backup: a backup is a file of exactly 8192 bytes (sectors 0 to "
                "15)";
        return false;
    }
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::read(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = "cannot read the backup " + file +
                    (n < 0 ? std::string(": ") + std::strerror(errno) : ": it ended early");
            ::close(fd);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return true;
}

int RestoreBackup(LinuxPlatform& platform, const std::string& file,
                  std::span<const std::uint8_t, 8192> data) {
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
    if (disk->sectorSize != 512 || disk->sectorCount < kBackupSectors) {
        WriteLogLine(platform, "torvask: " + disk->path +
                                   " is not a disk of at least 16 sectors of 512 bytes");
        return kRestoreBadUse;
    }

    WriteLogLine(platform,
                 "Write the backup " + file + " to sectors 0 to 15 of " + disk->path + "? (y/n)");
    const std::uint16_t key = platform.readKey();
    const char answer = static_cast<char>(key & 0xFF);
    if (answer != 'y' && answer != 'Y') {
        WriteLogLine(platform, "Canceled: nothing written.");
        return kRestoreCanceled;
    }

    std::array<std::uint8_t, 16> packet{};
    store_u8(packet, 0, 16);
    store_le16(packet, 2, static_cast<std::uint16_t>(kBackupSectors));
    store_le64(packet, 8, 0);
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
