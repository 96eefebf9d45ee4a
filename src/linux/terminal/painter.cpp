#include "linux/terminal/painter.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "linux/base/codepage.h"
#include "linux/base/file_io.h"
#include "linux/base/signals.h"
#include "linux/terminal/streams.h"
#include "linux/terminal/terminfo.h"

namespace torvask {

namespace {

// What a signal handler needs to put the terminal back; written only outside the handler,
// and only in types that a handler may read while they change.
volatile sig_atomic_t gTtyFd = -1;
volatile sig_atomic_t gRawOn = 0;
termios gSaved{};  // read by the handler only while gRawOn is set
char gLeave[256];
volatile sig_atomic_t gLeaveLength = 0;
// What an ending signal writes instead: the cursor at the start of the row below the lowest
// row that shows anything (a box's frame included), so that the shell's prompt comes below
// the screen rather than inside it.
char gSignalLeave[256];
volatile sig_atomic_t gSignalLeaveLength = 0;

// CGA colour order (blue, green, cyan, red, ...) on the terminal's ANSI order (red, green,
// yellow, blue, ...); bit 3 is the bright half of both.
int ansiOfCga(int cga) {
    static constexpr int kLow[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return kLow[cga & 7] | (cga & 8);
}

// A row of the text memory, and the character and attribute of its cell `c`.
constexpr std::size_t kRowBytes = std::size_t{kScreenColumns} * 2;
const std::uint8_t* rowOf(const std::uint8_t* memory, int r) {
    return memory + static_cast<std::size_t>(r) * kRowBytes;
}
std::uint8_t charAt(const std::uint8_t* row, int c) {
    return row[static_cast<std::size_t>(c) * 2];
}
std::uint8_t attrAt(const std::uint8_t* row, int c) {
    return row[static_cast<std::size_t>(c) * 2 + 1];
}
bool sameCell(const std::uint8_t* a, const std::uint8_t* b, int c) {
    return charAt(a, c) == charAt(b, c) && attrAt(a, c) == attrAt(b, c);
}

// The lowest row of the screen that shows a character or a background colour; -1 for none.
int lowestDrawnRow(const std::uint8_t* memory) {
    for (int r = kScreenRows - 1; r >= 0; --r) {
        const std::uint8_t* row = rowOf(memory, r);
        for (int c = 0; c < kScreenColumns; ++c) {
            const std::uint8_t ch = charAt(row, c);
            if ((ch != ' ' && ch != 0) || (attrAt(row, c) & 0x70) != 0) return r;
        }
    }
    return -1;
}

// Copies `text` into a leave buffer that a signal handler reads.
void storeLeave(const std::string& text, char (&buffer)[256], volatile sig_atomic_t& length) {
    const std::size_t n = std::min(text.size(), sizeof buffer);
    std::copy_n(text.data(), n, buffer);
    length = static_cast<sig_atomic_t>(n);
}

// The size of the terminal open on `fd`: the kernel's, else its description's (terminfo set
// up), else the screen's.
struct TerminalSize {
    int rows;
    int cols;
};
TerminalSize SizeOf(int fd) {
    winsize ws{};
    if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
        return {ws.ws_row, ws.ws_col};
    const int lines = termcaps::Num("lines");
    const int cols = termcaps::Num("cols");
    return {lines > 0 ? lines : kScreenRows, cols > 0 ? cols : kScreenColumns};
}

// Why the terminal open on `fd` cannot show a run that asks before it writes, if it cannot:
// it has no description that addresses the cursor ($TERM unset, dumb, unknown), or it is
// smaller than the screen.
Status UnfitTerminal(int fd) {
    constexpr const char* kWayOut = ", or use --screen=never with --keys";
    const char* term = std::getenv("TERM");
    const std::string named = term == nullptr || term[0] == '\0' ? std::string("TERM is not set")
                                                                 : "TERM=" + std::string(term);
    const bool described = termcaps::Setup(fd) && termcaps::Str("cup") != nullptr;
    const TerminalSize size = SizeOf(fd);
    termcaps::Release();
    if (!described)
        return HostLine("the terminal (" + named + ") cannot draw the screen; run in one that can" +
                        kWayOut);
    if (size.rows >= kScreenRows && size.cols >= kScreenColumns) return {};
    return HostLine("the terminal is " + std::to_string(size.cols) + "x" +
                    std::to_string(size.rows) + ", the screen needs " +
                    std::to_string(kScreenColumns) + "x" + std::to_string(kScreenRows) +
                    ": enlarge it" + kWayOut);
}

// Width on the terminal of the character that starts at each cell of a row: 1, 2 for a
// Shift-JIS pair, 0 for the cell under a pair's second half.
using RowWidths = std::array<std::uint8_t, kScreenColumns>;

void parseRow(const std::uint8_t* row, bool japanese, RowWidths& w) {
    for (int c = 0; c < kScreenColumns;) {
        const std::uint8_t b = charAt(row, c);
        if (japanese && c + 1 < kScreenColumns && IsCp932Lead(b) &&
            IsCp932Trail(charAt(row, c + 1))) {
            w[c] = 2;
            w[c + 1] = 0;
            c += 2;
        } else {
            w[c] = 1;
            ++c;
        }
    }
}

// The cells `first` to `last` of a changed row, widened to whole characters, old (`ow`, when
// `oldValid`) and new (`nw`), so that no half of a wide one is left.
void widenToCharacters(const RowWidths& nw, const RowWidths& ow, bool oldValid, int& first,
                       int& last) {
    for (bool moved = true; moved;) {
        moved = false;
        if (first > 0 && (nw[first] == 0 || (oldValid && ow[first] == 0))) {
            --first;
            moved = true;
        }
        if (last < kScreenColumns - 1 && (nw[last] == 2 || (oldValid && ow[last] == 2))) {
            ++last;
            moved = true;
        }
    }
}

}  // namespace

Result<bool> Painter::open(bool japanese, bool noColour, bool wholeScreen) {
    japanese_ = japanese;
    noColour_ = noColour;
    const int fd =
        retryInterrupted([] { return ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); });
    if (fd < 0) return false;
    if (wholeScreen) {
        if (Status fit = UnfitTerminal(fd); !fit) {
            termcaps::Release();
            ::close(fd);
            return std::move(fit).error();
        }
    }
    if (!termcaps::Setup(fd) || termcaps::Str("cup") == nullptr || tcgetattr(fd, &gSaved) != 0) {
        termcaps::Release();
        ::close(fd);
        return false;
    }
    termios raw = gSaved;
    cfmakeraw(&raw);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &raw) != 0) {
        termcaps::Release();
        ::close(fd);
        return false;
    }
    fd_ = fd;
    gTtyFd = fd;
    gRawOn = 1;
    drawing_ = true;
    colours_ = termcaps::Num("colors");
    skipLastCell_ = termcaps::Flag("am") && !termcaps::Flag("xenl");
    return true;
}

void Painter::LeaveForSignal() {
    if (gRawOn != 0) {
        streams::WriteTerminal(gTtyFd, gSignalLeave, static_cast<std::size_t>(gSignalLeaveLength));
        tcsetattr(gTtyFd, TCSANOW, &gSaved);
    }
}

void Painter::scroll() {
    if (!drawing_) return;
    refresh();  // what the row holds now, before it leaves
    termcaps::Put(out_, "sgr0");
    pen_ = -1;
    termcaps::Put(out_, "cup", rows_ - 1, 0);
    out_ += '\n';  // raw mode: a line feed at the bottom scrolls the whole terminal
    streams::WriteTerminal(fd_, out_);
    out_.clear();
    // The terminal now shows every row one higher and a blank row at its bottom: the last of
    // the screen's rows that it shows (a terminal of fewer than 25 rows never showed those
    // below it, which stay to be drawn).
    std::copy(shown_.begin() + static_cast<std::ptrdiff_t>(kRowBytes), shown_.end(),
              shown_.begin());
    const auto bottom = static_cast<std::size_t>(std::clamp(rows_, 1, kScreenRows) - 1);
    for (std::size_t i = bottom * kRowBytes; i < kTextMemoryBytes; i += 2) {
        shown_[i] = ' ';
        shown_[i + 1] = 0x07;
    }
    drawWhole_[bottom] = true;
}

void Painter::updateLeave() {
    // Leaving: default colours, the cursor shown where the console's cursor is; below the
    // terminal's last row, a line end scrolls one row so that the prompt has one of its own.
    std::string leave;
    termcaps::Put(leave, "sgr0");
    termcaps::Put(leave, "cnorm");
    const int row = std::min(screen_.cursorRow(), kScreenRows - 1);
    const int col = std::min(screen_.cursorColumn(), kScreenColumns - 1);
    if (row < rows_) {
        termcaps::Put(leave, "cup", row, std::min(col, cols_ - 1));
    } else {
        termcaps::Put(leave, "cup", rows_ - 1, 0);
        leave += "\r\n";
    }
    std::string signalLeave;
    termcaps::Put(signalLeave, "sgr0");
    termcaps::Put(signalLeave, "cnorm");
    const int below = lowestDrawnRow(screen_.memory().data()) + 1;
    if (below < rows_) {
        termcaps::Put(signalLeave, "cup", below, 0);
    } else {
        termcaps::Put(signalLeave, "cup", rows_ - 1, 0);
        signalLeave += "\r\n";
    }
    gRawOn = 0;  // the handler must not read a half-written copy
    storeLeave(leave, gLeave, gLeaveLength);
    storeLeave(signalLeave, gSignalLeave, gSignalLeaveLength);
    gRawOn = drawing_ ? 1 : 0;
}

void Painter::measure() {
    const TerminalSize size = SizeOf(fd_);
    rows_ = size.rows;
    cols_ = size.cols;
    shownValid_ = false;
    updateLeave();
}

void Painter::close() {
    if (drawing_) {
        SignalsHeldOff hold;  // the rows brought up and the modes put back, not half of it
        updateLeave();
        gRawOn = 0;
        if (!bringUpRowsBelow())
            streams::WriteTerminal(fd_, gLeave, static_cast<std::size_t>(gLeaveLength));
        tcsetattr(fd_, TCSANOW, &gSaved);
        termcaps::Release();
        drawing_ = false;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    gTtyFd = -1;
}

void Painter::setPen(int attr) {
    if (pen_ == attr) return;
    pen_ = attr;
    termcaps::Put(out_, "sgr0");
    const int fg = ansiOfCga(attr & 0x0F);
    const int bg = ansiOfCga((attr >> 4) & 0x0F);  // bit 7: a bright background, not blinking
    if (noColour_) {
        // NO_COLOR: a background (the highlighted row, the boxes) in reverse, a bright
        // foreground in bold, the rest plain.
        if (bg != 0) termcaps::Put(out_, "rev");
        if ((fg & 8) != 0) termcaps::Put(out_, "bold");
    } else if (colours_ >= 16) {
        termcaps::Put(out_, "setaf", fg);
        termcaps::Put(out_, "setab", bg);
    } else if (colours_ >= 8) {
        if ((fg & 8) != 0) termcaps::Put(out_, "bold");
        termcaps::Put(out_, "setaf", fg & 7);
        termcaps::Put(out_, "setab", bg & 7);
    } else if ((bg & 7) != 0) {
        termcaps::Put(out_, "rev");
    }
}

// Cells `first` to `last` of a screen row (whole characters, `widths` as parseRow gives them)
// drawn at row `termRow` of the terminal, as far as the terminal's width allows.
void Painter::appendRow(const std::uint8_t* cells,
                        std::span<const std::uint8_t, kScreenColumns> widths, int termRow,
                        int first, int last) {
    std::string& o = out_;
    termcaps::Put(o, "cup", termRow, first);
    for (int c = first; c <= last;) {
        const int w = widths[static_cast<std::size_t>(c)];
        const bool lastCell = termRow == rows_ - 1 && c + w >= cols_;
        if (c + 1 > cols_ || (lastCell && skipLastCell_)) break;
        setPen(attrAt(cells, c));
        if (w == 2 && c + 2 > cols_) {
            o.push_back(' ');  // only the left half would fit
        } else if (w == 2) {
            const char32_t glyph = Cp932PairGlyph(charAt(cells, c), charAt(cells, c + 1));
            if (!IsWideGlyph(glyph)) {
                // A character that a terminal may show one cell wide (an arrow, a line
                // piece): the pair's second cell first gets a blank in the same colours,
                // which the character covers where it is shown two cells wide.
                termcaps::Put(o, "cup", termRow, c + 1);
                o.push_back(' ');
                termcaps::Put(o, "cup", termRow, c);
            }
            AppendUtf8(o, glyph);
            termcaps::Put(o, "cup", termRow, c + 2);  // whatever width the terminal gave it
        } else {
            AppendUtf8(o, SingleByteGlyph(japanese_ ? CodePage::Cp932 : CodePage::Cp437,
                                          charAt(cells, c)));
        }
        c += w;
    }
}

// A terminal of fewer rows than the screen shows its top rows; the rows below them down to the
// console's cursor (the last lines of a listing) never were on it. At the end they come up
// one by one from the terminal's bottom row, so that they reach it and its scrollback. True
// when there were such rows: the cursor is then on the terminal's bottom row.
bool Painter::bringUpRowsBelow() {
    const int last = std::min(screen_.cursorRow(), kScreenRows - 1);
    if (rows_ >= kScreenRows || last < rows_) return false;
    const std::uint8_t* now = screen_.memory().data();
    for (int r = rows_; r <= last; ++r) {
        termcaps::Put(out_, "sgr0");
        pen_ = -1;
        termcaps::Put(out_, "cup", rows_ - 1, 0);
        out_ += '\n';  // raw mode: a line feed at the bottom scrolls the whole terminal
        RowWidths w{};
        parseRow(rowOf(now, r), japanese_, w);
        appendRow(rowOf(now, r), w, rows_ - 1, 0, kScreenColumns - 1);
    }
    termcaps::Put(out_, "sgr0");
    termcaps::Put(out_, "cnorm");
    termcaps::Put(out_, "cup", rows_ - 1,
                  std::min({screen_.cursorColumn(), kScreenColumns - 1, cols_ - 1}));
    streams::WriteTerminal(fd_, out_);
    out_.clear();
    return true;
}

void Painter::refresh() {
    if (!drawing_) return;
    SignalsHeldOff hold;  // never end half-way through an escape sequence
    if (ResizePending()) measure();
    if (!shownValid_) {
        termcaps::Put(out_, "sgr0");
        termcaps::Put(out_, "clear");
        pen_ = -1;
    }
    const std::uint8_t* now = screen_.memory().data();
    const int rows = std::min(kScreenRows, rows_);
    for (int r = 0; r < rows; ++r) {
        const std::uint8_t* cells = rowOf(now, r);
        const std::uint8_t* old = rowOf(shown_.data(), r);
        int first = 0;
        int last = kScreenColumns - 1;
        if (shownValid_ && !drawWhole_[static_cast<std::size_t>(r)]) {
            while (first < kScreenColumns && sameCell(cells, old, first))
                ++first;
            if (first == kScreenColumns) continue;
            while (sameCell(cells, old, last))
                --last;
        }
        RowWidths nw{};
        RowWidths ow{};
        parseRow(cells, japanese_, nw);
        parseRow(old, japanese_, ow);
        widenToCharacters(nw, ow, shownValid_, first, last);
        appendRow(cells, nw, r, first, last);
    }
    const int cc = screen_.cursorColumn();
    const int cr = screen_.cursorRow();
    if (cc < kScreenColumns && cr < kScreenRows && cc < cols_ && cr < rows_) {
        termcaps::Put(out_, "cup", cr, cc);
        termcaps::Put(out_, "cnorm");
    } else {
        termcaps::Put(out_, "civis");
    }
    streams::WriteTerminal(fd_, out_);
    out_.clear();
    std::memcpy(shown_.data(), now, kTextMemoryBytes);
    shownValid_ = true;
    drawWhole_.fill(false);
    updateLeave();
}

}  // namespace torvask
