/*
 * Gathers standard output in one fixed buffer and hands bytes to writeAll, remembering which
 * standard streams have ended. BufferStdout fills the buffer and FlushStdout empties it through
 * WriteStream; the length and the writing flag tell the signal path what is still unwritten.
 */
#include "linux/terminal/streams.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>

#include "linux/base/file_io.h"
#include "platform/platform.h"

namespace torvask::streams {

namespace {

// Written only outside the handler, and only in types that a handler may read while they
// change.
char gOutBuffer[4096];
volatile sig_atomic_t gOutLength = 0;
volatile sig_atomic_t gOutWriting = 0;  // the handler must not write these bytes a second time

// Indexed by handle, 0 to 2; once set, an entry stays set.
volatile sig_atomic_t gStreamEnded[3] = {};

}  // namespace

void WriteTerminal(int fd, const char* data, std::size_t size) {
    (void)torvask::writeAll(fd, {reinterpret_cast<const std::uint8_t*>(data), size});
}

void WriteTerminal(int fd, const std::string& s) {
    WriteTerminal(fd, s.data(), s.size());
}

void WriteStream(int handle, const char* data, std::size_t size) {
    const bool standard = handle >= 0 && handle <= kStderrHandle;
    if (standard && gStreamEnded[handle] != 0) return;
    // Only EPIPE ends a stream; after another error the next write is tried again.
    if (torvask::writeAll(handle, {reinterpret_cast<const std::uint8_t*>(data), size}) == EPIPE &&
        standard)
        gStreamEnded[handle] = 1;
}

void WriteStream(int handle, const std::string& s) {
    WriteStream(handle, s.data(), s.size());
}

void FlushStdout() {
    if (gOutLength == 0) return;
    gOutWriting = 1;
    WriteStream(kStdoutHandle, gOutBuffer, static_cast<std::size_t>(gOutLength));
    // Emptied before the flag drops, or a signal between the two would write these bytes again.
    gOutLength = 0;
    gOutWriting = 0;
}

void BufferStdout(const std::string& text) {
    const auto used = static_cast<std::size_t>(gOutLength);
    // With 4000 bytes held, 200 more exceed 4096, so the 4000 go out first.
    if (used + text.size() > sizeof gOutBuffer) FlushStdout();
    if (text.size() > sizeof gOutBuffer) {
        WriteStream(kStdoutHandle, text);
        return;
    }
    // The length grows after the copy, so a signal meanwhile sees only complete text.
    std::copy_n(text.data(), text.size(), gOutBuffer + gOutLength);
    gOutLength = static_cast<sig_atomic_t>(static_cast<std::size_t>(gOutLength) + text.size());
}

void FlushStdoutForSignal() {
    if (gOutWriting == 0 && gOutLength != 0)
        WriteStream(kStdoutHandle, gOutBuffer, static_cast<std::size_t>(gOutLength));
}

}  // namespace torvask::streams
