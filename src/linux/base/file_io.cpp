/*
 * Loops over pread, pwrite and write until a whole buffer has moved, counting in `done` so that a
 * short transfer resumes right after the bytes already moved. The positioned calls leave the
 * descriptor's file position alone, while the stream write advances it. Opening goes through a
 * shared EINTR retry, which the setup of descriptors 0 to 2 uses too.
 */
#include "linux/base/file_io.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace torvask {

int readExactly(int fd, std::span<std::uint8_t> data, std::uint64_t offset, std::size_t* got) {
    std::size_t done = 0;
    int err = 0;
    while (done < data.size()) {
        const ssize_t n =
            ::pread(fd, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            err = errno;
            break;
        }
        // The request is never empty here, so 0 means end of file: 512 bytes wanted with 200 left
        // gives ENODATA and a count of 200.
        if (n == 0) {
            err = ENODATA;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // Set on every exit, so a read error also reports how much of `data` is filled.
    if (got != nullptr) *got = done;
    return err;
}

int writeExactly(int fd, std::span<const std::uint8_t> data, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n =
            ::pwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        // Without this exit a call that moves nothing would repeat forever.
        if (n == 0) return ENOSPC;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

int writeAll(int fd, std::span<const std::uint8_t> data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Someone made the descriptor non-blocking: wait until it takes bytes again.
            pollfd p{fd, POLLOUT, 0};
            // An interrupted poll falls through to another write, which polls again if still full.
            if (::poll(&p, 1, -1) < 0 && errno != EINTR) return errno;
            continue;
        }
        if (n < 0) return errno;
        if (n == 0) return ENOSPC;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

int openRetrying(const char* path, int flags) {
    return retryInterrupted([&] { return ::open(path, flags); });
}

bool OpenClosedStandardDescriptors() {
    // Ascending order matters: open returns the lowest free number, so filling 0 first lets 1 land
    // on 1.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number: this one, as those below it are open.
        const int null = openRetrying("/dev/null", O_RDONLY);
        if (null < 0) return false;
        if (null != fd) {
            const int moved = ::dup2(null, fd);
            ::close(null);
            if (moved != fd) return false;
        }
    }
    return true;
}

}  // namespace torvask
