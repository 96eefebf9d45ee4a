// The console of the DOS program on Linux: the painter, the key reader and the standard
// streams put together as a DOS console behaves, with the line input of DOS.
#include "linux/terminal/terminal.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "linux/base/codepage.h"
#include "linux/base/signals.h"
#include "linux/terminal/key_reader.h"
#include "linux/terminal/painter.h"
#include "linux/terminal/streams.h"
#include "linux/terminal/terminfo.h"
#include "platform/pc_keys.h"

namespace torvask {

namespace {

// Async-signal-safe: the terminal comes back first, so that a standard output that blocks (a
// pipe nobody reads) cannot keep it raw. What a converter still holds back (a CR, half a
// character, blanks before a possible line end) is left out: its fields are no handler's to
// read.
void leaveForSignal() {
    Painter::LeaveForSignal();
    streams::FlushStdoutForSignal();
}

}  // namespace

struct LinuxTerminal::State {
    State(CodePage cp, const TextScreen& screen, std::function<void()> redraw)
        : streams{StreamConverter(cp), StreamConverter(cp), StreamConverter(cp)},
          painter(screen),
          keys(std::move(redraw)) {}

    bool finished = false;
    bool isTty[3] = {};
    StreamConverter streams[3];
    Painter painter;
    KeyReader keys;
};

LinuxTerminal::LinuxTerminal() = default;

LinuxTerminal::~LinuxTerminal() {
    finish();
}

Status LinuxTerminal::start(bool japanese, bool draw, bool writes) {
    if (state_ != nullptr) return {};
    japanese_ = japanese;
    state_ = std::make_unique<State>(japanese ? CodePage::Cp932 : CodePage::Cp437, screen_,
                                     [this] { refresh(); });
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
    const bool noColour = noColor != nullptr && noColor[0] != '\0';
    // A run that asks before it writes needs the whole screen: on a terminal that cannot draw
    // it, or one too small for its boxes, it would ask questions nobody sees.
    if (!draw) return {};
    TORVASK_TRY_ASSIGN(opened, st.painter.open(japanese, noColour, writes));
    if (!opened) return {};
    st.keys.attach(st.painter.fd());
#if !defined(__SANITIZE_ADDRESS__)
    // A fault must not leave the terminal raw either (the sanitizers keep their own handlers).
    InstallFaultHandlers();
#endif
    InstallResizeHandler();
    screen_.setScrollHook([this] {
        if (!state_->finished) state_->painter.scroll();
    });
    st.painter.measure();
    return {};
}

void LinuxTerminal::finish() {
    if (state_ == nullptr || state_->finished) return;
    State& st = *state_;
    refresh();
    st.finished = true;
    // The terminal first: the last flush of standard output may block on a pipe.
    st.painter.close();
    for (int h : {kStdoutHandle, kStderrHandle}) {
        std::string tail;
        st.streams[h].finish(tail);
        if (h == kStdoutHandle) {
            streams::BufferStdout(tail);
            streams::FlushStdout();
        } else {
            streams::WriteStream(h, tail);
        }
    }
}

bool LinuxTerminal::hasTerminal() const {
    return state_ != nullptr && state_->painter.drawing();
}

void LinuxTerminal::refresh() {
    if (state_ == nullptr || state_->finished) return;
    state_->painter.refresh();
}

void LinuxTerminal::present() {
    streams::FlushStdout();
    refresh();
}

std::uint16_t LinuxTerminal::readKey() {
    streams::FlushStdout();
    if (!hasTerminal() || state_->keys.gone()) return keys::Esc;
    refresh();
    const std::uint16_t k = state_->keys.key();
    return k == 0 ? keys::Esc : k;
}

void LinuxTerminal::beep() {
    if (!hasTerminal()) return;
    std::string s;
    if (!termcaps::Put(s, "bel")) s.assign(1, '\a');
    streams::WriteTerminal(state_->painter.fd(), s);
}

void LinuxTerminal::writeHandle(int handle, std::span<const std::uint8_t> bytes) {
    const bool stream = handle == kStdoutHandle || handle == kStderrHandle;
    if (state_ == nullptr || !stream) {
        streams::WriteStream(handle, reinterpret_cast<const char*>(bytes.data()), bytes.size());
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
        streams::BufferStdout(text);
        return;
    }
    streams::FlushStdout();  // what went before on standard output comes first
    streams::WriteStream(handle, text);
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
        streams::FlushStdout();  // what went before on standard output comes first
        state_->streams[handle].finish(text);
    }
    text += line.forStream(handle);
    text += '\n';
    streams::WriteStream(handle, text);
    return false;
}

void LinuxTerminal::watchForInterrupt(int ms) {
    if (!hasTerminal() || state_->keys.gone()) {
        ::poll(nullptr, 0, ms);
        return;
    }
    refresh();
    KeyReader& keys = state_->keys;
    for (int b = keys.nextByte(ms); b >= 0; b = keys.nextByte(0)) {
        if (b == 0x03) InterruptRequested();
    }
}

int LinuxTerminal::readLine(std::span<std::uint8_t> dest) {
    streams::FlushStdout();
    if (state_ != nullptr && state_->isTty[kStdinHandle] && hasTerminal())
        return readTerminalLine(dest);
    // A file, a pipe, or a terminal we cannot draw on: one line.
    std::size_t n = 0;
    bool any = false;
    for (;;) {
        std::uint8_t b = 0;
        const ssize_t r = ::read(kStdinHandle, &b, 1);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            // Said, then taken as the input's end: the run goes on as without more input.
            writeHostLine(kStderrHandle, HostLine("cannot read standard input: ")
                                             .add(std::strerror(errno))
                                             .add("; taken as its end"));
            break;
        }
        if (r == 0) break;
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
        if (state_->keys.gone()) return -1;
        const std::uint16_t k = state_->keys.key();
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
