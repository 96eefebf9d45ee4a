// Whole transfers on file descriptors: every transfer of a known length to or from a file, a
// disk or a stream goes through these, so that a short transfer, EINTR and EAGAIN are handled
// once. (A file of unknown length, /proc/partitions, is read to its end by its own loop.)
// Each returns 0 or the errno of the failure, not a Result: these are the system-call level,
// which the signal handlers call too, where building an error's line would allocate.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <span>

namespace torvask {

// Reads all of `data` from `offset`. A file that ends first gives ENODATA, with the bytes read
// before its end in *got (when given) and the rest of `data` left as it was.
int readExactly(int fd, std::span<std::uint8_t> data, std::uint64_t offset,
                std::size_t* got = nullptr);
// Writes all of `data` at `offset`; a write that moves nothing is ENOSPC.
int writeExactly(int fd, std::span<const std::uint8_t> data, std::uint64_t offset);
// Writes all of `data` to a stream (a terminal, a pipe, a file at its current position),
// waiting when a non-blocking descriptor is full.
int writeAll(int fd, std::span<const std::uint8_t> data);

// Opens /dev/null read-only on each of descriptors 0, 1 and 2 that is closed, before anything
// else is opened: a file the program opens never takes a standard stream's number (where the
// lines written to standard error would go into a disk), and a write to a closed standard
// output still fails (EBADF). False when /dev/null cannot be opened.
bool OpenClosedStandardDescriptors();

// Makes a system call again for as long as a signal of no concern to us interrupts it (it
// returns -1 with EINTR): open, flock, fsync and the like.
template <typename Call>
auto retryInterrupted(Call call) {
    decltype(call()) r{};
    do {
        r = call();
    } while (r == -1 && errno == EINTR);
    return r;
}

// An open that a signal of no concern to us interrupted is made again (no O_CREAT: no mode).
int openRetrying(const char* path, int flags);

}  // namespace torvask
