#include "linux/terminal/key_reader.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>

#include "linux/base/signals.h"
#include "linux/terminal/keys.h"
#include "platform/pc_keys.h"

namespace torvask {

namespace {

// How long the byte after an ESC may take to tell an escape sequence from the Esc key.
constexpr int kEscDelayMs = 50;
constexpr std::size_t kMaxSequence = 32;

}  // namespace

int KeyReader::nextByte(int timeoutMs) {
    if (pushedBack_ >= 0) {
        const int b = pushedBack_;
        pushedBack_ = -1;
        return b;
    }
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        const int r = ::poll(&p, 1, timeoutMs);
        if (r < 0) {
            if (errno != EINTR) return -2;
            if (timeoutMs < 0) redraw_();
            continue;
        }
        if (r == 0) return -1;
        if ((p.revents & POLLIN) == 0) return -2;
        std::uint8_t b = 0;
        const ssize_t n = ::read(fd_, &b, 1);
        if (n == 1) return b;
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return -2;
    }
}

// After an ESC: the Esc key, or the key of the escape sequence that follows (0: one we do not
// know, dropped whole).
std::uint16_t KeyReader::afterEscape() {
    const int next = nextByte(kEscDelayMs);
    if (next < 0) return keys::Esc;
    if (next < 0x20 || next == 0x7F) {  // Esc, then another key of its own
        pushedBack_ = next;
        return keys::Esc;
    }
    std::array<std::uint8_t, kMaxSequence> seq{};
    std::size_t n = 0;
    seq[n++] = static_cast<std::uint8_t>(next);
    while (n < seq.size() && !EscapeSequenceComplete({seq.data(), n})) {
        const int more = nextByte(kEscDelayMs);
        if (more < 0) break;
        seq[n++] = static_cast<std::uint8_t>(more);
    }
    return PcKeyOfEscapeSequence({seq.data(), n});
}

// A UTF-8 character is no PC key: the rest of its bytes are dropped too.
void KeyReader::dropUtf8Rest(int lead) {
    const int more = (lead & 0xE0) == 0xC0   ? 1
                     : (lead & 0xF0) == 0xE0 ? 2
                     : (lead & 0xF8) == 0xF0 ? 3
                                             : 0;
    for (int i = 0; i < more; ++i) {
        const int c = nextByte(kEscDelayMs);
        if (c < 0) break;
        if ((c & 0xC0) != 0x80) {
            pushedBack_ = c;
            break;
        }
    }
}

std::uint16_t KeyReader::key() {
    for (;;) {
        const int b = nextByte(-1);
        if (b < 0) {
            gone_ = true;
            return 0;
        }
        if (b == 0x03) {  // Ctrl-C, which raw mode passes as a byte
            InterruptRequested();
            continue;
        }
        if (b == 0x1B) {
            if (const std::uint16_t k = afterEscape(); k != 0) return k;
            continue;
        }
        if (b >= 0x80) {
            dropUtf8Rest(b);
            continue;
        }
        return keys::ofByte(static_cast<std::uint8_t>(b));
    }
}

}  // namespace torvask
