/*
 * Keeps the screen as pairs of character and attribute bytes, together with a cursor, and carries
 * out the operations on them. The calls that take a position, and writeCharAttr, leave the cursor
 * alone; consoleWrite moves it as it prints. Both writeString and consoleWrite go through
 * scrollWholeScreen when they pass the bottom row, which keeps the hook and the scroll count in
 * step with the cells. Since setCursor accepts positions off the screen, the code that writes at
 * the cursor checks or clamps it first.
 */
#include "platform/text_screen.h"

#include <algorithm>

namespace torvask {

namespace {
constexpr std::uint8_t kBlank = 0x20;
constexpr std::uint8_t kGrey = 0x07;
constexpr std::size_t kCells = std::size_t{kScreenColumns} * kScreenRows;
}  // namespace

TextScreen::TextScreen() {
    setMode(3);
}

// The mode number is only stored; whatever it is, the cells are cleared and the cursor goes home.
// The scroll hook and the scroll count survive.
void TextScreen::setMode(std::uint8_t mode) {
    mode_ = mode;
    for (std::size_t i = 0; i < kCells; ++i) {
        cells_[i * 2] = kBlank;
        cells_[i * 2 + 1] = kGrey;
    }
    cursorCol_ = 0;
    cursorRow_ = 0;
}

void TextScreen::scrollUp(std::uint8_t lines, std::uint8_t attr, std::uint8_t top,
                          std::uint8_t left, std::uint8_t bottom, std::uint8_t right) {
    const int t = top;
    const int l = left;
    // Only the bottom and right edges are clamped; a top or left edge off the screen then lies
    // past them and the call does nothing.
    const int b = std::min<int>(bottom, kScreenRows - 1);
    const int r = std::min<int>(right, kScreenColumns - 1);
    if (t > b || l > r) return;
    const int height = b - t + 1;
    // With n equal to the height no row has a source inside the window, so the loop below blanks
    // them all.
    const int n = (lines == 0 || lines >= height) ? height : lines;
    // Row by row, the window's part of each row at once: the row n below, or blanks.
    const std::size_t width = static_cast<std::size_t>(r) - static_cast<std::size_t>(l) + 1;
    // Going from the top down, each row is read as a source before it is overwritten. Scrolling
    // rows 0 to 24 by 1 copies into rows 0 to 23 and blanks row 24.
    for (int row = t; row <= b; ++row) {
        std::uint8_t* dst = &cells_[offset(l, row)];
        if (row + n <= b) {
            std::copy_n(&cells_[offset(l, row + n)], width * 2, dst);
        } else {
            for (std::size_t i = 0; i < width; ++i) {
                dst[2 * i] = kBlank;
                dst[2 * i + 1] = attr;
            }
        }
    }
}

void TextScreen::getCursor(std::uint8_t& col, std::uint8_t& row) const {
    col = static_cast<std::uint8_t>(cursorCol_);
    row = static_cast<std::uint8_t>(cursorRow_);
}

void TextScreen::setCursor(std::uint8_t col, std::uint8_t row) {
    // A BIOS keeps whatever position it is given; only cells on the screen are ever written.
    cursorCol_ = col;
    cursorRow_ = row;
}

void TextScreen::writeCharAttr(std::uint8_t ch, std::uint8_t attr, std::uint16_t count) {
    if (cursorCol_ >= kScreenColumns || cursorRow_ >= kScreenRows) return;
    std::size_t cell = static_cast<std::size_t>(cursorRow_) * kScreenColumns +
                       static_cast<std::size_t>(cursorCol_);
    // The count runs on into the following rows but stops at the last cell without scrolling: at
    // column 78 of row 24, a count of 5 writes 2 cells.
    for (std::uint16_t i = 0; i < count && cell < kCells; ++i, ++cell) {
        cells_[cell * 2] = ch;
        cells_[cell * 2 + 1] = attr;
    }
}

void TextScreen::writeString(std::uint8_t col, std::uint8_t row, std::uint8_t attr,
                             std::span<const std::uint8_t> text) {
    int c = col;
    int r = row;
    if (c >= kScreenColumns || r >= kScreenRows) return;
    // A row at a time: the part of the text that fits the rest of the row, then the next row.
    while (!text.empty()) {
        const std::size_t n = std::min(text.size(), static_cast<std::size_t>(kScreenColumns - c));
        std::uint8_t* cell = &cells_[offset(c, r)];
        // Control codes such as CR and LF are stored as characters here, unlike in consoleWrite.
        for (std::size_t i = 0; i < n; ++i) {
            cell[2 * i] = text[i];
            cell[2 * i + 1] = attr;
        }
        text = text.subspan(n);
        c += static_cast<int>(n);
        // The wrap happens as soon as the row is full, even with no text left, so a string ending
        // in the last cell of the bottom row still scrolls the screen.
        if (c == kScreenColumns) {
            c = 0;
            if (++r == kScreenRows) {
                scrollWholeScreen();
                r = kScreenRows - 1;
            }
        }
    }
}

void TextScreen::readCells(std::uint8_t col, std::uint8_t row, std::span<std::uint8_t> dest) const {
    if (col >= kScreenColumns || row >= kScreenRows) return;
    const std::size_t start = offset(col, row);
    // The length is in bytes and may span rows; what would lie past the last cell is not read, and
    // the rest of dest is left as it was.
    const std::size_t n = std::min(dest.size(), kTextMemoryBytes - start);
    std::copy_n(cells_.begin() + static_cast<std::ptrdiff_t>(start), n, dest.begin());
}

void TextScreen::writeCells(std::uint8_t col, std::uint8_t row, std::span<const std::uint8_t> src) {
    if (col >= kScreenColumns || row >= kScreenRows) return;
    const std::size_t start = offset(col, row);
    // An odd number of bytes ends on a character and leaves that cell's attribute unchanged.
    const std::size_t n = std::min(src.size(), kTextMemoryBytes - start);
    std::copy_n(src.begin(), n, cells_.begin() + static_cast<std::ptrdiff_t>(start));
}

void TextScreen::scrollWholeScreen() {
    // The hook runs before the cells move and before the count goes up, so it still sees the row
    // about to be lost.
    if (scrollHook_) scrollHook_();
    ++wholeScrolls_;
    scrollUp(1, kGrey, 0, 0, kScreenRows - 1, kScreenColumns - 1);
}

int TextScreen::consoleWrite(std::span<const std::uint8_t> bytes) {
    int bells = 0;
    // A cursor left off the screen by setCursor is brought back onto it first.
    cursorCol_ = std::min(cursorCol_, kScreenColumns - 1);
    cursorRow_ = std::min(cursorRow_, kScreenRows - 1);
    // The column is kept, so a bare LF moves straight down. The equality test is enough because
    // the row was clamped above.
    auto lineFeed = [this] {
        if (++cursorRow_ == kScreenRows) {
            scrollWholeScreen();
            cursorRow_ = kScreenRows - 1;
        }
    };
    for (std::uint8_t byte : bytes) {
        switch (byte) {
            case '\r':
                cursorCol_ = 0;
                break;
            case '\n':
                lineFeed();
                break;
            case '\b':
                // BS only moves the cursor, stopping at column 0; the character it steps onto
                // stays.
                if (cursorCol_ > 0) --cursorCol_;
                break;
            case '\t':
                // Column 10 goes to 16; column 75 would go to 80 and is held at 79. No cells are
                // written.
                cursorCol_ = std::min((cursorCol_ / 8 + 1) * 8, kScreenColumns - 1);
                break;
            case '\a':
                ++bells;
                break;
            default:
                cells_[offset(cursorCol_, cursorRow_)] = byte;
                // Wrapping right after column 79 keeps the cursor on the screen for the next
                // byte's offset.
                if (++cursorCol_ == kScreenColumns) {
                    cursorCol_ = 0;
                    lineFeed();
                }
                break;
        }
    }
    return bells;
}

}  // namespace torvask
