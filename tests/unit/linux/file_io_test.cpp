#include "linux/base/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <thread>
#include <vector>

namespace torvask {
namespace {

TEST(FileIo, ReadExactlySaysWhereAFileEnds) {
    char name[] = "/tmp/torvask-file-io-XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ::unlink(name);
    const std::vector<std::uint8_t> ten(10, 0x5A);
    ASSERT_EQ(writeExactly(fd, ten, 0), 0);

    std::vector<std::uint8_t> buf(16, 0xEE);
    std::size_t got = 99;
    EXPECT_EQ(readExactly(fd, buf, 4, &got), ENODATA);
    EXPECT_EQ(got, 6u);
    EXPECT_EQ(buf[5], 0x5A);
    EXPECT_EQ(buf[6], 0xEE);  // left as it was
    EXPECT_EQ(readExactly(fd, std::span(buf).first(10), 0, &got), 0);
    EXPECT_EQ(got, 10u);
    EXPECT_EQ(readExactly(-1, buf, 0), EBADF);
    ::close(fd);
}

TEST(FileIo, WriteAllWaitsOnAFullNonBlockingPipeAndReportsABrokenOne) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    ::fcntl(p[1], F_SETFL, ::fcntl(p[1], F_GETFL) | O_NONBLOCK);
    // More than a pipe holds: the writer meets EAGAIN and must wait for the reader, not spin
    // or give up.
    const std::vector<std::uint8_t> data(1 << 20, 0x42);
    std::size_t received = 0;
    std::thread reader([&] {
        std::vector<std::uint8_t> chunk(65536);
        for (;;) {
            const ssize_t n = ::read(p[0], chunk.data(), chunk.size());
            if (n <= 0) break;
            received += static_cast<std::size_t>(n);
        }
    });
    EXPECT_EQ(writeAll(p[1], data), 0);
    ::close(p[1]);
    reader.join();
    EXPECT_EQ(received, data.size());

    // A pipe whose reader is gone: the error comes back (SIGPIPE ignored here as the program
    // does), instead of being dropped.
    ASSERT_EQ(::pipe(p), 0);
    ::close(p[0]);
    struct sigaction ignore {
    }, before{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &before);
    EXPECT_EQ(writeAll(p[1], data), EPIPE);
    ::sigaction(SIGPIPE, &before, nullptr);
    ::close(p[1]);
}

}  // namespace
}  // namespace torvask
