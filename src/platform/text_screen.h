// The 80x25 colour text screen as a PC BIOS keeps it: cells of (character, attribute), the
// cursor of page 0, and the INT 10h operations and the DOS console's teletype output on them.
// Both platforms keep their screen in one of these.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "platform/platform.h"

namespace torvask {

class TextScreen {
  public:
    TextScreen();

    std::uint8_t mode() const { return mode_; }
    void setMode(std::uint8_t mode);
    void scrollUp(std::uint8_t lines, std::uint8_t attr, std::uint8_t top, std::uint8_t left,
                  std::uint8_t bottom, std::uint8_t right);
    void getCursor(std::uint8_t& col, std::uint8_t& row) const;
    void setCursor(std::uint8_t col, std::uint8_t row);
    void writeCharAttr(std::uint8_t ch, std::uint8_t attr, std::uint16_t count);
    void writeString(std::uint8_t col, std::uint8_t row, std::uint8_t attr,
                     std::span<const std::uint8_t> text);
    void readCells(std::uint8_t col, std::uint8_t row, std::span<std::uint8_t> dest) const;
    void writeCells(std::uint8_t col, std::uint8_t row, std::span<const std::uint8_t> src);

    // DOS console output at the cursor: each cell keeps its attribute; CR, LF (scrolling the
    // whole screen at row 24), BS, TAB (to the next multiple of 8) and BEL are obeyed.
    // Returns the number of BEL bytes met, so that the caller can beep.
    int consoleWrite(std::span<const std::uint8_t> bytes);

    std::span<std::uint8_t, kTextMemoryBytes> memory() { return cells_; }
    std::span<const std::uint8_t, kTextMemoryBytes> memory() const { return cells_; }

    // Called just before the whole screen scrolls up by one row (teletype output or a string
    // past the bottom row), so that a screen drawn elsewhere can scroll as well.
    void setScrollHook(std::function<void()> hook) { scrollHook_ = std::move(hook); }

    std::uint8_t charAt(int col, int row) const { return cells_[offset(col, row)]; }
    std::uint8_t attrAt(int col, int row) const { return cells_[offset(col, row) + 1]; }
    int cursorColumn() const { return cursorCol_; }
    int cursorRow() const { return cursorRow_; }
    // How many times the whole screen has scrolled up by one row so far.
    std::uint64_t wholeScrolls() const { return wholeScrolls_; }

  private:
    static std::size_t offset(int col, int row) {
        return (static_cast<std::size_t>(row) * kScreenColumns + static_cast<std::size_t>(col)) * 2;
    }
    void scrollWholeScreen();

    std::array<std::uint8_t, kTextMemoryBytes> cells_{};
    std::uint8_t mode_ = 3;
    int cursorCol_ = 0;
    int cursorRow_ = 0;
    std::function<void()> scrollHook_;
    std::uint64_t wholeScrolls_ = 0;
};

}  // namespace torvask
