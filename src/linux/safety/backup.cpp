#include "linux/safety/backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "linux/base/file_io.h"
#include "linux/safety/unfinished_file.h"

namespace torvask {

namespace {

constexpr int kMaxAttempts = 99;

HostError failure(const char* what, const std::string& path, int err) {
    return SystemError(HostLine(what).add(" ").path(path), err);
}

// A new file in `dirFd` whose data is not yet under any final name: an unnamed O_TMPFILE, or
// a temporary name held by `temp`, which removes it on failure or on a signal.
int createUnnamed(int dirFd, UnfinishedFile& temp) {
    int fd = retryInterrupted(
        [&] { return ::openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600); });
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        std::string tempName = ".torvask-backup-";
        tempName += std::to_string(::getpid());
        tempName += '-';
        tempName += std::to_string(attempt);
        tempName += ".tmp";
        fd = temp.create(dirFd, tempName, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Gives the file its final name, never over an existing file. 0, or the errno (EEXIST when
// the name is taken).
int linkFinal(int fd, int dirFd, const std::string& tempName, const std::string& name) {
    const auto link = [&](int fromFd, const char* from, int flags) {
        return retryInterrupted([&] { return ::linkat(fromFd, from, dirFd, name.c_str(), flags); });
    };
    if (!tempName.empty()) return link(dirFd, tempName.c_str(), 0) == 0 ? 0 : errno;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (link(AT_FDCWD, self.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != ENOENT) return errno;
    // Without /proc: the descriptor itself, which needs the right to do so.
    return link(fd, "", AT_EMPTY_PATH) == 0 ? 0 : errno;
}

}  // namespace

std::string BackupFileName(std::string_view diskPath, const std::tm& when, int attempt) {
    const std::size_t slash = diskPath.find_last_of('/');
    std::string_view base = slash == std::string_view::npos ? diskPath : diskPath.substr(slash + 1);
    if (base.empty()) base = "disk";
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", when.tm_year + 1900,
                  when.tm_mon + 1, when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec);
    std::string name = "torvask-";
    name.append(base);
    name += '-';
    name += stamp;
    if (attempt > 1) {
        name += '-';
        name += std::to_string(attempt);
    }
    name += ".bak";
    return name;
}

Result<std::string> WriteBackupFile(const std::string& dir, std::string_view diskPath,
                                    std::span<const std::uint8_t> data) {
    // The full path goes into the log, so the folder is named as the kernel resolves it.
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(dir.c_str(), nullptr),
                                                           &std::free);
    if (!real) return failure("cannot use the backup folder", dir, errno);
    const std::string folder(real.get());
    const int dirFd = retryInterrupted(
        [&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (dirFd < 0) return failure("cannot use the backup folder", folder, errno);
    const std::time_t now = std::time(nullptr);
    std::tm when{};
    ::localtime_r(&now, &when);
    const std::string prefix = folder.back() == '/' ? folder : folder + "/";

    // The data goes into a file that has no final name until it is complete and on the disk,
    // so that a backup under its final name is always whole, whatever ends the program.
    UnfinishedFile temp;
    const int fd = createUnnamed(dirFd, temp);
    if (fd < 0) {
        const int openError = errno;
        ::close(dirFd);
        return failure("cannot create a backup in", folder, openError);
    }
    // The mode asked for may have been narrowed by the umask, never widened; make it exact.
    int err = ::fchmod(fd, 0600) != 0 ? errno : 0;
    if (err == 0) err = writeExactly(fd, data, 0);
    if (err == 0 && retryInterrupted([&] { return ::fsync(fd); }) != 0) err = errno;
    std::string name;
    std::string full;
    if (err == 0) {
        err = EEXIST;
        for (int attempt = 1; attempt <= kMaxAttempts && err == EEXIST; ++attempt) {
            name = BackupFileName(diskPath, when, attempt);
            err = linkFinal(fd, dirFd, temp.name(), name);
        }
        full = prefix + name;
    }
    // The bytes were synced before the name was given: a close that fails loses none of them.
    // (It is never made again: the descriptor is released whatever close answers.)
    (void)::close(fd);
    // The temporary name goes in every case; the final one, a link of its own, stays.
    temp.remove();
    // The file's name must be on the disk as well as its bytes.
    if (err == 0 && retryInterrupted([&] { return ::fsync(dirFd); }) != 0) {
        err = errno;
        (void)retryInterrupted([&] { return ::unlinkat(dirFd, name.c_str(), 0); });
    }
    ::close(dirFd);
    if (err != 0) return failure("cannot write the backup", full.empty() ? folder : full, err);
    return full;
}

}  // namespace torvask
