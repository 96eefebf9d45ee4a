// The key reader: the bytes typed at the terminal in raw mode decoded into PC keys (escape
// sequences by keys.h, the Esc key told from them by a short wait), Ctrl-C acted on as SIGINT.
#pragma once

#include <cstdint>
#include <functional>

namespace torvask {

class KeyReader {
  public:
    // `redraw` runs when a wait for a key is interrupted (a resize), so that the screen is
    // drawn again at the terminal's new size.
    explicit KeyReader(std::function<void()> redraw) : redraw_(std::move(redraw)) {}

    void attach(int fd) { fd_ = fd; }
    // The terminal stopped answering: no more keys come from it.
    bool gone() const { return gone_; }

    // The next byte from the terminal: -1 when `timeoutMs` passed first (-1: no timeout), -2
    // when the terminal is gone.
    int nextByte(int timeoutMs);
    // One key from the terminal, or 0 when it is gone.
    std::uint16_t key();

  private:
    std::uint16_t afterEscape();
    void dropUtf8Rest(int lead);

    std::function<void()> redraw_;
    int fd_ = -1;
    bool gone_ = false;
    int pushedBack_ = -1;
};

}  // namespace torvask
