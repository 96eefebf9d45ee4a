// The Linux side of the screen, keyboard and standard streams: the text memory drawn on the
// controlling terminal (painter.h), keys read from it in raw mode (key_reader.h), and the
// standard streams (streams.h) written as a DOS console writes them (onto the screen when they
// are the terminal, as UTF-8 otherwise).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "linux/base/host_line.h"
#include "linux/base/result.h"
#include "platform/platform.h"
#include "platform/text_screen.h"

namespace torvask {

class LinuxTerminal {
  public:
    LinuxTerminal();
    LinuxTerminal(const LinuxTerminal&) = delete;
    LinuxTerminal& operator=(const LinuxTerminal&) = delete;
    ~LinuxTerminal();

    // `japanese`: the console's code page is 932 (else 437). With `draw`, opens the controlling
    // terminal when there is one and draws the screen on it; without it, or without a
    // terminal, the screen lives in memory only, keys read as Esc and the standard streams
    // get text even where they are the terminal. `writes`: the run may write a disk; then a
    // terminal that cannot draw the whole screen (no description that addresses the cursor,
    // fewer than 80 x 25 cells) is not used, and the error is the line that says why.
    Status start(bool japanese, bool draw = true, bool writes = true);
    // Restores the terminal's modes and leaves the last screen visible, the cursor where the
    // console's cursor is (as DOS leaves it), so that a shell's prompt follows the last line.
    void finish();

    bool hasTerminal() const;
    TextScreen& screen() { return screen_; }

    // Draws the cells that changed since the last draw.
    void refresh();
    // What the terminal does before a key is read, for a key that comes from elsewhere: what
    // waits for standard output is written out and the screen drawn.
    void present();
    // INT 16h AH=00h: (scan << 8) | ASCII; Esc when there is no terminal.
    std::uint16_t readKey();
    void beep();
    // The standard handles.
    void writeHandle(int handle, std::span<const std::uint8_t> bytes);
    // A line of the Linux side on a standard handle: on the screen its screen form in rows of
    // at most 79 columns, each padded and ended as a log line, drawn at once; elsewhere its
    // own bytes and a line feed, past the code-page conversion. True when it went on the
    // screen.
    bool writeHostLine(int handle, const HostLine& line);
    // Whether what goes to a standard handle lands on the drawn screen.
    bool showsOnScreen(int handle) const;
    // While waiting for something other than a key (another program's lock): waits up to `ms`
    // milliseconds for the terminal, and a Ctrl-C typed there ends the program as SIGINT
    // does; other keys typed meanwhile are dropped.
    void watchForInterrupt(int ms);
    int readLine(std::span<std::uint8_t> dest);

  private:
    int readTerminalLine(std::span<std::uint8_t> dest);

    TextScreen screen_;
    bool japanese_ = false;
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace torvask
