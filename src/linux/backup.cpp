#include "linux/backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "linux/file_io.h"

namespace torvask {

namespace {

constexpr int kMaxAttempts = 99;

std::string failure(const char* what, const std::string& path, int err) {
    std::string text = what;
    text += ' ';
    text += path;
    text += ": ";
    text += std::strerror(err);
    return text;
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

bool WriteBackupFile(const std::string& dir, std::string_view diskPath,
                     std::span<const std::uint8_t> data, std::string& path, std::string& error) {
    // The full path goes into the log, so the folder is named as the kernel resolves it.
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(dir.c_str(), nullptr),
                                                           &std::free);
    if (!real) {
        error = failure("cannot use the backup folder", dir, errno);
        return false;
    }
    const std::string folder(real.get());
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        error = failure("cannot use the backup folder", folder, errno);
        return false;
    }
    const std::time_t now = std::time(nullptr);
    std::tm when{};
    ::localtime_r(&now, &when);

    int fd = -1;
    int openError = 0;
    std::string name;
    for (int attempt = 1; attempt <= kMaxAttempts && fd < 0; ++attempt) {
        name = BackupFileName(diskPath, when, attempt);
        fd = ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        openError = fd < 0 ? errno : 0;
        if (fd < 0 && openError != EEXIST) break;
    }
    std::string full = folder;
    if (full.empty() || full.back() != '/') full += '/';
    full += name;
    if (fd < 0) {
        error = failure("cannot create the backup", full, openError);
        ::close(dirFd);
        return false;
    }
    // The mode asked for may have been narrowed by the umask, never widened; make it exact.
    int err = ::fchmod(fd, 0600) != 0 ? errno : 0;
    if (err == 0) err = writeExactly(fd, data, 0);
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    // The file's name must be on the disk as well as its bytes.
    if (err == 0 && ::fsync(dirFd) != 0) err = errno;
    if (err != 0) {
        ::unlinkat(dirFd, name.c_str(), 0);
        ::close(dirFd);
        error = failure("cannot write the backup", full, err);
        return false;
    }
    ::close(dirFd);
    path = full;
    return true;
}

}  // namespace torvask
