// The painter: the controlling terminal taken in raw mode through its terminfo description,
// the text memory drawn on it cell by cell where it changed, and the terminal put back at the
// end, by the program or by a signal's handler.
//
// The screen is drawn by our own update of the cells that changed rather than by a curses
// screen: curses would keep a second copy of the cells and switch to the terminal's alternate
// screen, and what the program showed last must stay on the terminal after it ends.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "linux/base/result.h"
#include "platform/platform.h"
#include "platform/text_screen.h"

namespace torvask {

class Painter {
  public:
    explicit Painter(const TextScreen& screen) : screen_(screen) {}
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    // Opens the controlling terminal and puts it in raw mode when terminfo describes it with
    // cursor addressing; false, holding nothing, otherwise. `japanese`: the cells are code page
    // 932 (else 437). `noColour`: NO_COLOR is set. With `wholeScreen`, the run needs the whole
    // screen: a terminal there that has no such description, or fewer than 80 x 25 cells, is
    // not taken, and the error is the line that says why and what to do.
    Result<bool> open(bool japanese, bool noColour, bool wholeScreen = false);
    bool drawing() const { return drawing_; }
    int fd() const { return fd_; }

    // Takes the terminal's size anew; the next draw is a whole one.
    void measure();
    // Draws the cells that changed since the last draw (the whole screen after a resize).
    void refresh();
    // The console scrolled its whole screen: the terminal scrolls too, so that the row that
    // leaves the top goes into its scrollback as any program's lines do.
    void scroll();
    // Puts the terminal back: default colours, the cursor shown where the console's cursor is
    // (the rows below a short terminal's last row brought up first), its modes; closes it.
    void close();

    // From a signal handler: the terminal put back as close() would leave it, as of the last
    // draw. Async-signal-safe.
    static void LeaveForSignal();

  private:
    void updateLeave();
    void setPen(int attr);
    void appendRow(const std::uint8_t* cells, std::span<const std::uint8_t, kScreenColumns> widths,
                   int termRow, int first, int last);
    bool bringUpRowsBelow();

    const TextScreen& screen_;
    bool japanese_ = false;
    int fd_ = -1;
    bool drawing_ = false;
    int rows_ = kScreenRows;
    int cols_ = kScreenColumns;
    int colours_ = 0;
    bool skipLastCell_ = false;  // the last cell would scroll the terminal
    bool noColour_ = false;
    std::array<std::uint8_t, kTextMemoryBytes> shown_{};
    bool shownValid_ = false;
    // Rows to be drawn whole at the next refresh: the one a terminal scroll blanked in its
    // default colours, whatever the screen's cells there.
    std::array<bool, kScreenRows> drawWhole_{};
    int pen_ = -1;
    std::string out_;
};

}  // namespace torvask
