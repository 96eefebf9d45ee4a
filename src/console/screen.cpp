/*
 * Gives the program its text screen, keyboard and line output, passing each request on to
 * platform(). The drawing calls build on each other: DrawBox is made of PutCells runs, and
 * PutCells moves the cursor before it writes. IsJapaneseConsole() selects the frame characters and
 * the way the screen is saved, so a save and its restore must run under the same console setting.
 * LogLine formats in one shared static buffer, while the other writers send the caller's text
 * directly.
 */
#include "console/screen.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "frame/catalogue/messages.h"
#include "platform/platform.h"

namespace torvask {

const FrameSet SingleByteFrame{0xBA, 0xCD, 0xC9, 0xBB, 0xC8, 0xBC};
const FrameSet JapaneseFrame{0x05, 0x06, 0x01, 0x02, 0x03, 0x04};

namespace {

// 79 text columns, a carriage return, a line feed and the closing zero make 82.
constexpr std::size_t kLogLineSize = 82;
constexpr std::size_t kLogTextColumns = 79;
// An ordinary console's save copies rows 0 to 23 only, whatever rectangle is asked for.
constexpr std::size_t kSavedBytes = std::size_t{1920} * 2;

char logLineBuffer[kLogLineSize];

// The span leaves out the closing zero and points into the caller's text, so it is valid only as
// long as that text.
std::span<const std::uint8_t> bytesOf(const char* text) {
    return {reinterpret_cast<const std::uint8_t*>(text), std::strlen(text)};
}

// The BIOS takes positions in 8-bit registers; a position off the screen is then dropped.
std::uint8_t reg8(int value) {
    // Negative positions wrap: the left frame of a box at column 0 asks for column -1, which
    // becomes 255.
    return static_cast<std::uint8_t>(value);
}

}  // namespace

int InitScreen() {
    // Mode 3 is the 80 by 25 colour text mode; it is set only if another mode is active.
    if (GetVideoMode() != 3) SetVideoMode(3);
    ClearScreen();
    SetCursor(0, 0);
    PutText(0, 0, 0x0F, MsgTitleConvert);
    // The cursor is left below the title because ReportLine writes on the cursor's row.
    SetCursor(0, 1);
    platform().screenSetUp();
    return 0;
}

std::uint8_t GetVideoMode() {
    return platform().getVideoMode();
}

void SetVideoMode(std::uint16_t mode) {
    platform().setVideoMode(static_cast<std::uint8_t>(mode));
}

void ClearScreen() {
    // AX=0600h, CX=0000h, DH=30, DL=80, BH=07h: the BIOS clips the window to the screen.
    platform().scrollUp(0, 0x07, 0, 0, 30, 80);
}

int GetCursorRow() {
    std::uint8_t col = 0;
    std::uint8_t row = 0;
    platform().getCursor(col, row);
    return row;
}

int GetCursorColumn() {
    std::uint8_t col = 0;
    std::uint8_t row = 0;
    platform().getCursor(col, row);
    return col;
}

void SetCursor(int col, int row) {
    platform().setCursor(reg8(col), reg8(row));
}

void PutText(int col, int row, std::uint8_t attr, const char* text) {
    platform().writeString(reg8(col), reg8(row), attr, bytesOf(text));
}

void PutCells(int col, int row, std::uint8_t attr, int count, std::uint8_t ch) {
    // writeCharAttr takes no position, so the cursor has to be moved first. Drawing a box
    // therefore disturbs the cursor, and callers who need the old place must read it beforehand.
    SetCursor(col, row);
    platform().writeCharAttr(ch, attr, static_cast<std::uint16_t>(count));
}

// The rectangle is the inside of the box; the frame lies one cell outside it. With x = 10 and w =
// 5 the fill covers columns 10 to 14 and the sides stand at 9 and 15.
void DrawBox(int x, int y, int w, int h, std::uint8_t frameAttr, std::uint8_t fillAttr) {
    const FrameSet& f = IsJapaneseConsole() ? JapaneseFrame : SingleByteFrame;
    PutCells(x - 1, y - 1, frameAttr, 1, f.topLeft);
    PutCells(x, y - 1, frameAttr, w, f.horizontal);
    PutCells(x + w, y - 1, frameAttr, 1, f.topRight);
    for (int r = y; r < y + h; ++r) {
        PutCells(x - 1, r, frameAttr, 1, f.vertical);
        PutCells(x, r, fillAttr, w, ' ');
        PutCells(x + w, r, frameAttr, 1, f.vertical);
    }
    PutCells(x - 1, y + h, frameAttr, 1, f.bottomLeft);
    PutCells(x, y + h, frameAttr, w, f.horizontal);
    PutCells(x + w, y + h, frameAttr, 1, f.bottomRight);
}

// A missing area (the DOS block was never taken) saves and restores nothing rather than
// writing through a null pointer.
void SaveScreen(int left, int top, int right, int bottom, std::uint8_t* area) {
    if (area == nullptr) return;
    if (IsJapaneseConsole()) {
        // Each cell is a character and an attribute, so columns 0 to 79 take 160 bytes a row, and
        // 25 such rows need an area of 4000 bytes.
        const std::size_t rowBytes = 2 * static_cast<std::size_t>(right - left + 1);
        std::uint8_t* place = area;
        for (int row = top; row <= bottom; ++row) {
            platform().readCells(reg8(left), reg8(row), {place, rowBytes});
            place += rowBytes;
        }
        return;
    }
    std::memcpy(area, platform().textMemory().data(), kSavedBytes);
}

// Rows lie in the area without gaps or any record of their size, so the rectangle must be the one
// given to SaveScreen.
void RestoreScreen(int left, int top, int right, int bottom, std::uint8_t* area) {
    if (area == nullptr) return;
    if (IsJapaneseConsole()) {
        const std::size_t rowBytes = 2 * static_cast<std::size_t>(right - left + 1);
        const std::uint8_t* place = area;
        for (int row = top; row <= bottom; ++row) {
            platform().writeCells(reg8(left), reg8(row), {place, rowBytes});
            place += rowBytes;
        }
        return;
    }
    std::memcpy(platform().textMemory().data(), area, kSavedBytes);
}

int ReadKey() {
    const std::uint16_t ax = platform().readKey();
    const auto ascii = static_cast<std::uint8_t>(ax & 0xFF);
    // Keys without an ASCII code return their scan code with the top bit set: the up arrow, scan
    // code 48h, becomes C8h, which is KeyUp (200).
    int code = ascii == 0 ? ((ax >> 8) | 0x80) : ascii;
    // Small letters are folded to capitals, so y (79h) becomes 59h and matches KeyY.
    if (code >= 0x61 && code <= 0x7A) code -= 0x20;
    return code & 0xFF;
}

void LogLine(const char* text) {
    // Up to 80 characters are copied, but the carriage return then overwrites the last one, so a
    // longer text is cut to 79. Padding with spaces gives each log line the same length.
    const std::size_t n = std::min<std::size_t>(std::strlen(text), 80);
    std::memcpy(logLineBuffer, text, n);
    std::memset(logLineBuffer + n, ' ', 80 - n);
    logLineBuffer[kLogTextColumns] = '\r';
    logLineBuffer[kLogTextColumns + 1] = '\n';
    logLineBuffer[kLogTextColumns + 2] = '\0';
    // 81 bytes are sent: the 79 columns, CR and LF, without the closing zero.
    platform().writeHandle(kStderrHandle,
                           {reinterpret_cast<const std::uint8_t*>(logLineBuffer), 81});
}

int PrintDosString(char* text) {
    const std::size_t n = std::strlen(text);
    // DOS ends a printed string at a dollar sign, so one replaces the closing zero for the call.
    // The text must therefore be writable, not a string literal.
    text[n] = '$';
    platform().printString({reinterpret_cast<const std::uint8_t*>(text), n + 1});
    text[n] = '\0';
    return static_cast<int>(n);
}

void ReportLine(const char* text, std::uint8_t attr) {
    // Attribute 0 would be black on black, so it stands for the normal 07h.
    if (attr == 0) attr = 0x07;
    PutText(0, GetCursorRow(), attr, text);
    platform().writeHandle(kStdoutHandle, bytesOf(text));
    static constexpr std::uint8_t kLineEnd[] = {'\r', '\n'};
    platform().writeHandle(kStdoutHandle, kLineEnd);
}

void WriteTextStream(int handle, const char* text) {
    static constexpr std::uint8_t kLineEnd[] = {'\r', '\n'};
    // run marks the first byte not yet written. For "a\nb\r\nc" the loop sends "a" and a CR LF,
    // skips the second line feed because a CR precedes it, and leaves "b\r\nc" for the last write.
    const char* run = text;
    for (const char* c = text; *c != '\0'; ++c) {
        // The c > text test keeps a line feed at the very start from looking at the byte before
        // the text.
        if (*c != '\n' || (c > text && c[-1] == '\r')) continue;
        platform().writeHandle(handle, {reinterpret_cast<const std::uint8_t*>(run),
                                        static_cast<std::size_t>(c - run)});
        platform().writeHandle(handle, kLineEnd);
        run = c + 1;
    }
    platform().writeHandle(handle, bytesOf(run));
}

void resetScreenState() {
    std::memset(logLineBuffer, 0, sizeof logLineBuffer);
}

}  // namespace torvask
