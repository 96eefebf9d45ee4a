// The text memory drawn on the controlling terminal through its terminfo description, keys
// read from it in raw mode, and the standard streams written as DOS writes its console.
//
// The screen is drawn by our own update of the cells that changed rather than by a curses
// screen: curses would keep a second copy of the cells and switch to the terminal's alternate
// screen, and what the program showed last must stay on the terminal after it ends.
#include "linux/terminal/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "linux/base/codepage.h"
#include "linux/base/file_io.h"
#include "linux/base/signals.h"
#include "linux/terminal/keys.h"
#include "linux/terminal/terminfo.h"
#include "platform/pc_keys.h"

namespace torvask {

namespace {

// How long the byte after an ESC may take to tell an escape sequence from the Esc key.
constexpr int kEscDelayMs = 50;
constexpr std::size_t kMaxSequence = 32;

// What a signal handler needs to put the terminal back; written only outside the handler,
// and only in types that a handler may read while they change.
volatile sig_atomic_t gTtyFd = -1;
volatile sig_atomic_t gRawOn = 0;
termios gSaved{};  // read by the handler only while gRawOn is set
char gLeave[256];
volatile sig_atomic_t gLeaveLength = 0;
// Standard output that is not the terminal (a file, a pipe) is gathered here and written in
// pieces of up to 4 KiB rather than a system call per DOS write. It is written out before
// anything goes to standard error, before input is awaited, and when the program ends.
char gOutBuffer[4096];
volatile sig_atomic_t gOutLength = 0;
volatile sig_atomic_t gOutWriting = 0;  // the handler must not write these bytes a second time

// A standard stream whose reader has gone (EPIPE; SIGPIPE is ignored) has ended: nothing more
// is written to it, and the run goes on.
volatile sig_atomic_t gStreamEnded[3] = {};

// The terminal: what fails there has no one to tell; the caller goes on.
void writeAll(int fd, const char* data, std::size_t size) {
    (void)torvask::writeAll(fd, {reinterpret_cast<const std::uint8_t*>(data), size});
}

void writeAll(int fd, const std::string& s) {
    writeAll(fd, s.data(), s.size());
}

// Standard output or error. Async-signal-safe.
void writeStream(int handle, const char* data, std::size_t size) {
    const bool standard = handle >= 0 && handle <= kStderrHandle;
    if (standard && gStreamEnded[handle] != 0) return;
    if (torvask::writeAll(handle, {reinterpret_cast<const std::uint8_t*>(data), size}) == EPIPE &&
        standard)
        gStreamEnded[handle] = 1;
}

void writeStream(int handle, const std::string& s) {
    writeStream(handle, s.data(), s.size());
}

void flushStdout() {
    if (gOutLength == 0) return;
    gOutWriting = 1;
    writeStream(kStdoutHandle, gOutBuffer, static_cast<std::size_t>(gOutLength));
    gOutLength = 0;
    gOutWriting = 0;
}

void bufferStdout(const std::string& text) {
    const auto used = static_cast<std::size_t>(gOutLength);
    if (used + text.size() > sizeof gOutBuffer) flushStdout();
    if (text.size() > sizeof gOutBuffer) {
        writeStream(kStdoutHandle, text);
        return;
    }
    std::copy_n(text.data(), text.size(), gOutBuffer + gOutLength);
    gOutLength = static_cast<sig_atomic_t>(static_cast<std::size_t>(gOutLength) + text.size());
}

// Async-signal-safe: only write and tcsetattr. The terminal comes back first, so that a
// standard output that blocks (a pipe nobody reads) cannot keep it raw.
void leaveForSignal() {
    if (gRawOn != 0) {
        writeAll(gTtyFd, gLeave, static_cast<std::size_t>(gLeaveLength));
        tcsetattr(gTtyFd, TCSANOW, &gSaved);
    }
    // What a converter still holds back (a CR, half a character, blanks before a possible
    // line end) is left out: its fields are no handler's to read.
    if (gOutWriting == 0 && gOutLength != 0)
        writeStream(kStdoutHandle, gOutBuffer, static_cast<std::size_t>(gOutLength));
}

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

}  // namespace

struct LinuxTerminal::State {
    explicit State(CodePage cp)
        : streams{StreamConverter(cp), StreamConverter(cp), StreamConverter(cp)} {}

    int ttyFd = -1;
    bool drawing = false;   // a described terminal in raw mode
    bool keysGone = false;  // the terminal stopped answering
    bool finished = false;
    bool isTty[3] = {};
    StreamConverter streams[3];

    int rows = kScreenRows;
    int cols = kScreenColumns;
    int colours = 0;
    bool skipLastCell = false;  // the last cell would scroll the terminal
    bool noColour = false;      // NO_COLOR is set

    std::array<std::uint8_t, kTextMemoryBytes> shown{};
    bool shownValid = false;
    int pen = -1;
    int pushedBack = -1;
    std::string out;
};

LinuxTerminal::LinuxTerminal() = default;

LinuxTerminal::~LinuxTerminal() {
    finish();
}

void LinuxTerminal::start(bool japanese, bool draw, bool writes) {
    if (state_ != nullptr) return;
    japanese_ = japanese;
    state_ = std::make_unique<State>(japanese ? CodePage::Cp932 : CodePage::Cp437);
    State& st = *state_;
    for (int fd = 0; fd < 3; ++fd)
        st.isTty[fd] = ::isatty(fd) == 1;
    // The log's lines are padded to 79 columns for the screen; a file or a pipe gets them
    // without the padding.
    st.streams[kStderrHandle].dropTrailingBlanks(true);
    // The handlers put the terminal back and keep a write whole. A run that neither draws nor
    // writes has nothing to put back, and the default actions end it with the same status
    // (128 + the signal's number); a broken pipe only ends its stream either way.
    if (draw || writes) {
        InstallTerminationHandlers(leaveForSignal);
    } else {
        IgnoreBrokenPipe();
    }
    const char* noColor = std::getenv("NO_COLOR");
    st.noColour = noColor != nullptr && noColor[0] != '\0';
    if (!draw) return;

    st.ttyFd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (st.ttyFd < 0) return;
    if (!termcaps::Setup(st.ttyFd) || termcaps::Str("cup") == nullptr ||
        tcgetattr(st.ttyFd, &gSaved) != 0) {
        ::close(st.ttyFd);
        st.ttyFd = -1;
        return;
    }
    termios raw = gSaved;
    cfmakeraw(&raw);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(st.ttyFd, TCSANOW, &raw) != 0) {
        termcaps::Release();
        ::close(st.ttyFd);
        st.ttyFd = -1;
        return;
    }
    gTtyFd = st.ttyFd;
    gRawOn = 1;
    st.drawing = true;
#if !defined(__SANITIZE_ADDRESS__)
    // A fault must not leave the terminal raw either (the sanitizers keep their own handlers).
    InstallFaultHandlers();
#endif
    st.colours = termcaps::Num("colors");
    st.skipLastCell = termcaps::Flag("am") && !termcaps::Flag("xenl");
    InstallResizeHandler();
    // When the console scrolls the whole screen, the terminal scrolls too, so that the row
    // that leaves the top goes into its scrollback as any program's lines do.
    screen_.setScrollHook([this] { scrollTerminal(); });
    measure();
}

void LinuxTerminal::scrollTerminal() {
    State& st = *state_;
    if (!st.drawing || st.finished) return;
    refresh();  // what the row holds now, before it leaves
    termcaps::Put(st.out, "sgr0");
    st.pen = -1;
    termcaps::Put(st.out, "cup", st.rows - 1, 0);
    st.out += '\n';  // raw mode: a line feed at the bottom scrolls the whole terminal
    writeAll(st.ttyFd, st.out);
    st.out.clear();
    // The terminal now shows every row one higher and a blank row at its bottom: the last of
    // the screen's rows that it shows (a terminal of fewer than 25 rows never showed those
    // below it, which stay to be drawn).
    std::copy(st.shown.begin() + static_cast<std::ptrdiff_t>(kRowBytes), st.shown.end(),
              st.shown.begin());
    const auto bottom = static_cast<std::size_t>(std::clamp(st.rows, 1, kScreenRows) - 1);
    for (std::size_t i = bottom * kRowBytes; i < kTextMemoryBytes; i += 2) {
        st.shown[i] = ' ';
        st.shown[i + 1] = 0x07;
    }
}

void LinuxTerminal::updateLeave() {
    State& st = *state_;
    // Leaving: default colours, the cursor shown where the console's cursor is; below the
    // terminal's last row, a line end scrolls one row so that the prompt has one of its own.
    std::string leave;
    termcaps::Put(leave, "sgr0");
    termcaps::Put(leave, "cnorm");
    const int row = std::min(screen_.cursorRow(), kScreenRows - 1);
    const int col = std::min(screen_.cursorColumn(), kScreenColumns - 1);
    if (row < st.rows) {
        termcaps::Put(leave, "cup", row, std::min(col, st.cols - 1));
    } else {
        termcaps::Put(leave, "cup", st.rows - 1, 0);
        leave += "\r\n";
    }
    gRawOn = 0;  // the handler must not read a half-written copy
    const std::size_t n = std::min(leave.size(), sizeof gLeave);
    std::copy_n(leave.data(), n, gLeave);
    gLeaveLength = static_cast<sig_atomic_t>(n);
    gRawOn = st.drawing ? 1 : 0;
}

void LinuxTerminal::measure() {
    State& st = *state_;
    winsize ws{};
    if (ioctl(st.ttyFd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        st.rows = ws.ws_row;
        st.cols = ws.ws_col;
    } else {
        st.rows = termcaps::Num("lines") > 0 ? termcaps::Num("lines") : kScreenRows;
        st.cols = termcaps::Num("cols") > 0 ? termcaps::Num("cols") : kScreenColumns;
    }
    st.shownValid = false;
    updateLeave();
}

void LinuxTerminal::finish() {
    if (state_ == nullptr || state_->finished) return;
    State& st = *state_;
    refresh();
    st.finished = true;
    // The terminal first: the last flush of standard output may block on a pipe.
    if (st.drawing) {
        SignalsHeldOff hold;  // the rows brought up and the modes put back, not half of it
        updateLeave();
        gRawOn = 0;
        if (!bringUpRowsBelow()) writeAll(st.ttyFd, gLeave, static_cast<std::size_t>(gLeaveLength));
        tcsetattr(st.ttyFd, TCSANOW, &gSaved);
        termcaps::Release();
        st.drawing = false;
    }
    if (st.ttyFd >= 0) ::close(st.ttyFd);
    st.ttyFd = -1;
    gTtyFd = -1;
    for (int h : {kStdoutHandle, kStderrHandle}) {
        std::string tail;
        st.streams[h].finish(tail);
        if (h == kStdoutHandle) {
            bufferStdout(tail);
            flushStdout();
        } else {
            writeStream(h, tail);
        }
    }
}

bool LinuxTerminal::hasTerminal() const {
    return state_ != nullptr && state_->drawing;
}

void LinuxTerminal::setPen(int attr) {
    State& st = *state_;
    if (st.pen == attr) return;
    st.pen = attr;
    termcaps::Put(st.out, "sgr0");
    const int fg = ansiOfCga(attr & 0x0F);
    const int bg = ansiOfCga((attr >> 4) & 0x0F);  // bit 7: a bright background, not blinking
    if (st.noColour) {
        // NO_COLOR: a background (the highlighted row, the boxes) in reverse, a bright
        // foreground in bold, the rest plain.
        if (bg != 0) termcaps::Put(st.out, "rev");
        if ((fg & 8) != 0) termcaps::Put(st.out, "bold");
    } else if (st.colours >= 16) {
        termcaps::Put(st.out, "setaf", fg);
        termcaps::Put(st.out, "setab", bg);
    } else if (st.colours >= 8) {
        if ((fg & 8) != 0) termcaps::Put(st.out, "bold");
        termcaps::Put(st.out, "setaf", fg & 7);
        termcaps::Put(st.out, "setab", bg & 7);
    } else if ((bg & 7) != 0) {
        termcaps::Put(st.out, "rev");
    }
}

// Cells `first` to `last` of a screen row (whole characters, `widths` as parseRow gives them)
// drawn at row `termRow` of the terminal, as far as the terminal's width allows.
void LinuxTerminal::appendRow(const std::uint8_t* cells,
                              std::span<const std::uint8_t, kScreenColumns> widths, int termRow,
                              int first, int last) {
    State& st = *state_;
    std::string& o = st.out;
    termcaps::Put(o, "cup", termRow, first);
    for (int c = first; c <= last;) {
        const int w = widths[static_cast<std::size_t>(c)];
        const bool lastCell = termRow == st.rows - 1 && c + w >= st.cols;
        if (c + 1 > st.cols || (lastCell && st.skipLastCell)) break;
        setPen(attrAt(cells, c));
        if (w == 2 && c + 2 > st.cols) {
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
bool LinuxTerminal::bringUpRowsBelow() {
    State& st = *state_;
    const int last = std::min(screen_.cursorRow(), kScreenRows - 1);
    if (st.rows >= kScreenRows || last < st.rows) return false;
    const std::uint8_t* now = screen_.memory().data();
    for (int r = st.rows; r <= last; ++r) {
        termcaps::Put(st.out, "sgr0");
        st.pen = -1;
        termcaps::Put(st.out, "cup", st.rows - 1, 0);
        st.out += '\n';  // raw mode: a line feed at the bottom scrolls the whole terminal
        RowWidths w{};
        parseRow(rowOf(now, r), japanese_, w);
        appendRow(rowOf(now, r), w, st.rows - 1, 0, kScreenColumns - 1);
    }
    termcaps::Put(st.out, "sgr0");
    termcaps::Put(st.out, "cnorm");
    termcaps::Put(st.out, "cup", st.rows - 1,
                  std::min({screen_.cursorColumn(), kScreenColumns - 1, st.cols - 1}));
    writeAll(st.ttyFd, st.out);
    st.out.clear();
    return true;
}

void LinuxTerminal::refresh() {
    if (state_ == nullptr || !state_->drawing || state_->finished) return;
    State& st = *state_;
    SignalsHeldOff hold;  // never end half-way through an escape sequence
    if (ResizePending()) measure();
    if (!st.shownValid) {
        termcaps::Put(st.out, "sgr0");
        termcaps::Put(st.out, "clear");
        st.pen = -1;
    }
    const std::uint8_t* now = screen_.memory().data();
    const int rows = std::min(kScreenRows, st.rows);
    for (int r = 0; r < rows; ++r) {
        const std::uint8_t* cells = rowOf(now, r);
        const std::uint8_t* old = rowOf(st.shown.data(), r);
        int first = 0;
        int last = kScreenColumns - 1;
        if (st.shownValid) {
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
        // Widen to whole characters, old and new, so that no half of a wide one is left.
        for (bool moved = true; moved;) {
            moved = false;
            if (first > 0 && (nw[first] == 0 || (st.shownValid && ow[first] == 0))) {
                --first;
                moved = true;
            }
            if (last < kScreenColumns - 1 && (nw[last] == 2 || (st.shownValid && ow[last] == 2))) {
                ++last;
                moved = true;
            }
        }
        appendRow(cells, nw, r, first, last);
    }
    const int cc = screen_.cursorColumn();
    const int cr = screen_.cursorRow();
    if (cc < kScreenColumns && cr < kScreenRows && cc < st.cols && cr < st.rows) {
        termcaps::Put(st.out, "cup", cr, cc);
        termcaps::Put(st.out, "cnorm");
    } else {
        termcaps::Put(st.out, "civis");
    }
    writeAll(st.ttyFd, st.out);
    st.out.clear();
    std::memcpy(st.shown.data(), now, kTextMemoryBytes);
    st.shownValid = true;
    updateLeave();
}

// The next byte from the terminal: -1 when `timeoutMs` passed first, -2 when the terminal is
// gone. A wait without a timeout redraws the screen when the terminal was resized.
int LinuxTerminal::nextByte(int timeoutMs) {
    State& st = *state_;
    if (st.pushedBack >= 0) {
        const int b = st.pushedBack;
        st.pushedBack = -1;
        return b;
    }
    for (;;) {
        pollfd p{st.ttyFd, POLLIN, 0};
        const int r = ::poll(&p, 1, timeoutMs);
        if (r < 0) {
            if (errno != EINTR) return -2;
            if (timeoutMs < 0) refresh();
            continue;
        }
        if (r == 0) return -1;
        if ((p.revents & POLLIN) == 0) return -2;
        std::uint8_t b = 0;
        const ssize_t n = ::read(st.ttyFd, &b, 1);
        if (n == 1) return b;
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return -2;
    }
}

// One key from the terminal, or 0 when it is gone.
std::uint16_t LinuxTerminal::terminalKey() {
    State& st = *state_;
    for (;;) {
        const int b = nextByte(-1);
        if (b < 0) {
            st.keysGone = true;
            return 0;
        }
        if (b == 0x03) {  // Ctrl-C, which raw mode passes as a byte
            InterruptRequested();
            continue;
        }
        if (b == 0x1B) {
            const int next = nextByte(kEscDelayMs);
            if (next < 0) return keys::Esc;
            if (next < 0x20 || next == 0x7F) {  // Esc, then another key of its own
                st.pushedBack = next;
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
            if (const std::uint16_t k = PcKeyOfEscapeSequence({seq.data(), n}); k != 0) return k;
            continue;  // not a key we know: dropped whole
        }
        if (b >= 0x80) {  // a UTF-8 character: no PC key; its other bytes are dropped too
            const int more = (b & 0xE0) == 0xC0   ? 1
                             : (b & 0xF0) == 0xE0 ? 2
                             : (b & 0xF8) == 0xF0 ? 3
                                                  : 0;
            for (int i = 0; i < more; ++i) {
                const int c = nextByte(kEscDelayMs);
                if (c < 0) break;
                if ((c & 0xC0) != 0x80) {
                    st.pushedBack = c;
                    break;
                }
            }
            continue;
        }
        return keys::ofByte(static_cast<std::uint8_t>(b));
    }
}

void LinuxTerminal::present() {
    flushStdout();
    refresh();
}

std::uint16_t LinuxTerminal::readKey() {
    flushStdout();
    if (!hasTerminal() || state_->keysGone) return keys::Esc;
    refresh();
    const std::uint16_t k = terminalKey();
    return k == 0 ? keys::Esc : k;
}

void LinuxTerminal::beep() {
    if (!hasTerminal()) return;
    std::string s;
    if (!termcaps::Put(s, "bel")) s.assign(1, '\a');
    writeAll(state_->ttyFd, s);
}

void LinuxTerminal::writeHandle(int handle, std::span<const std::uint8_t> bytes) {
    const bool stream = handle == kStdoutHandle || handle == kStderrHandle;
    if (state_ == nullptr || !stream) {
        writeStream(handle, reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return;
    }
    State& st = *state_;
    if (st.isTty[handle] && hasTerminal()) {
        const int bells = screen_.consoleWrite(bytes);
        for (int i = 0; i < bells; ++i)
            beep();
        return;
    }
    std::string text;
    st.streams[handle].convert(bytes, text);
    if (handle == kStdoutHandle && !st.isTty[kStdoutHandle] && !st.finished) {
        bufferStdout(text);
        return;
    }
    flushStdout();  // what went before on standard output comes first
    writeStream(handle, text);
}

bool LinuxTerminal::showsOnScreen(int handle) const {
    return state_ != nullptr && state_->isTty[handle] && hasTerminal();
}

bool LinuxTerminal::writeHostLine(int handle, const HostLine& line) {
    constexpr std::size_t kColumns = 79;  // as the log's lines, which leave column 79 free
    if (showsOnScreen(handle)) {
        for (std::string row : line.screenRows(kColumns)) {
            row.resize(kColumns, ' ');
            row += "\r\n";
            screen_.consoleWrite({reinterpret_cast<const std::uint8_t*>(row.data()), row.size()});
        }
        refresh();  // now: the program may wait next (for another program's lock)
        return true;
    }
    std::string text;
    if (state_ != nullptr) {
        flushStdout();  // what went before on standard output comes first
        state_->streams[handle].finish(text);
    }
    text += line.raw();
    text += '\n';
    writeStream(handle, text);
    return false;
}

void LinuxTerminal::watchForInterrupt(int ms) {
    if (!hasTerminal() || state_->keysGone) {
        ::poll(nullptr, 0, ms);
        return;
    }
    refresh();
    for (int b = nextByte(ms); b >= 0; b = nextByte(0)) {
        if (b == 0x03) InterruptRequested();
    }
}

int LinuxTerminal::readLine(std::span<std::uint8_t> dest) {
    flushStdout();
    if (state_ != nullptr && state_->isTty[kStdinHandle] && hasTerminal())
        return readTerminalLine(dest);
    // A file, a pipe, or a terminal we cannot draw on: one line.
    std::size_t n = 0;
    bool any = false;
    for (;;) {
        std::uint8_t b = 0;
        const ssize_t r = ::read(kStdinHandle, &b, 1);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        any = true;
        if (b == '\n') break;
        if (n < dest.size()) dest[n++] = b;
    }
    if (n > 0 && dest[n - 1] == '\r') --n;
    // A line from a file or a pipe is shown after its prompt on standard error as if it had
    // been typed there, with its line end, so that the next prompt starts a line of its own.
    if (state_ != nullptr && !state_->isTty[kStdinHandle]) {
        writeHandle(kStderrHandle, dest.first(n));
        static constexpr std::uint8_t kLineEnd[] = {'\r', '\n'};
        writeHandle(kStderrHandle, kLineEnd);
    }
    return any ? static_cast<int>(n) : -1;
}

// As DOS reads a line from its console: echoed at the cursor, Backspace erases, Esc starts
// the line again, Enter ends it; Ctrl-D or Ctrl-Z on an empty line is the end of input.
int LinuxTerminal::readTerminalLine(std::span<std::uint8_t> dest) {
    auto echo = [this](const char* s) {
        if (screen_.consoleWrite({reinterpret_cast<const std::uint8_t*>(s), std::strlen(s)}) > 0)
            beep();
    };
    std::size_t n = 0;
    for (;;) {
        refresh();
        if (state_->keysGone) return -1;
        const std::uint16_t k = terminalKey();
        if (k == 0) return -1;
        const auto ascii = static_cast<std::uint8_t>(k & 0xFF);
        if (ascii == '\r') {
            echo("\r\n");
            refresh();
            return static_cast<int>(n);
        }
        if (ascii == 0x08) {
            if (n > 0) {
                --n;
                echo("\b \b");
            }
        } else if (ascii == 0x1B) {
            for (; n > 0; --n)
                echo("\b \b");
        } else if (ascii == 0x04 || ascii == 0x1A) {
            if (n == 0) {
                echo("\r\n");
                refresh();
                return -1;
            }
        } else if (ascii >= 0x20 && ascii < 0x7F) {
            if (n < dest.size()) {
                dest[n++] = ascii;
                const char one[2] = {static_cast<char>(ascii), '\0'};
                echo(one);
            } else {
                beep();
            }
        }
    }
}

}  // namespace torvask
