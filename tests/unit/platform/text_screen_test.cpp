/*
 * Exercises an 80 by 25 text screen in which a cell is a character with an attribute byte. String
 * writes carry their own position and leave the cursor alone, while character fills and console
 * output start at the cursor. String text or a console line feed that runs past row 24 scrolls the
 * screen, but a write positioned outside it is dropped.
 */
#include "platform/text_screen.h"

#include <gtest/gtest.h>

#include <string>

namespace torvask {
namespace {

// The span borrows the string, and a temporary made from a literal dies with the calling
// statement, so use the result within it.
std::span<const std::uint8_t> bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(TextScreen, SetModeClearsToGreyBlanksAndHomesCursor) {
    TextScreen s;
    s.writeString(3, 4, 0x1E, bytes("x"));
    s.setCursor(10, 10);
    s.setMode(3);
    EXPECT_EQ(s.charAt(3, 4), ' ');
    EXPECT_EQ(s.attrAt(3, 4), 0x07);
    EXPECT_EQ(s.cursorColumn(), 0);
    EXPECT_EQ(s.cursorRow(), 0);
}

TEST(TextScreen, WriteStringWrapsAndScrollsWithoutMovingCursor) {
    TextScreen s;
    s.writeString(0, 0, 0x07, bytes("top"));
    s.setCursor(5, 6);
    s.writeString(78, 24, 0x0E, bytes("abc"));
    // "ab" at the end of row 24, then the screen scrolls and "c" lands at column 0 of row 24.
    EXPECT_EQ(s.charAt(78, 23), 'a');
    EXPECT_EQ(s.charAt(79, 23), 'b');
    EXPECT_EQ(s.charAt(0, 24), 'c');
    EXPECT_EQ(s.attrAt(0, 24), 0x0E);
    EXPECT_EQ(s.charAt(0, 0), ' ');  // "top" scrolled away
    EXPECT_EQ(s.cursorColumn(), 5);
    EXPECT_EQ(s.cursorRow(), 6);
}

TEST(TextScreen, WritesOutsideTheScreenAreDropped) {
    TextScreen s;
    s.writeString(80, 0, 0x07, bytes("x"));
    s.writeString(0, 25, 0x07, bytes("x"));
    s.setCursor(79, 24);
    s.writeCharAttr('z', 0x0F, 500);
    EXPECT_EQ(s.charAt(79, 24), 'z');
    s.setCursor(0, 200);
    s.writeCharAttr('q', 0x0F, 3);
    for (int r = 0; r < kScreenRows; ++r)
        EXPECT_NE(s.charAt(0, r), 'q');
}

TEST(TextScreen, ScrollUpWithZeroLinesBlanksTheWindow) {
    TextScreen s;
    s.writeString(0, 0, 0x4F, bytes("hello"));
    s.scrollUp(0, 0x07, 0, 0, 30, 80);
    EXPECT_EQ(s.charAt(0, 0), ' ');
    EXPECT_EQ(s.attrAt(0, 0), 0x07);
}

TEST(TextScreen, ConsoleWriteKeepsAttributesAndObeysControls) {
    TextScreen s;
    s.writeCharAttr(' ', 0x1E, 80);  // row 0 in yellow on blue
    // The backspace steps back onto b, which c replaces; the tab goes from column 2 to 8, where X
    // lands. CR and LF lead to row 1 for Y, and the bell neither draws nor moves the cursor.
    EXPECT_EQ(s.consoleWrite(bytes("ab\bc\tX\r\nY\a")), 1);
    EXPECT_EQ(s.charAt(0, 0), 'a');
    EXPECT_EQ(s.charAt(1, 0), 'c');
    EXPECT_EQ(s.attrAt(1, 0), 0x1E);
    EXPECT_EQ(s.charAt(8, 0), 'X');
    EXPECT_EQ(s.charAt(0, 1), 'Y');
    EXPECT_EQ(s.cursorRow(), 1);
    EXPECT_EQ(s.cursorColumn(), 1);
}

TEST(TextScreen, ConsoleLineFeedOnLastRowScrollsWholeScreen) {
    TextScreen s;
    s.writeString(0, 1, 0x07, bytes("second"));
    s.setCursor(0, 24);
    s.consoleWrite(bytes("last\n"));
    EXPECT_EQ(s.charAt(0, 0), 's');
    EXPECT_EQ(s.charAt(0, 23), 'l');
    EXPECT_EQ(s.cursorRow(), 24);
}

TEST(TextScreen, RowReadAndWriteAreBoundedByTheScreen) {
    TextScreen s;
    std::uint8_t row[160];
    for (std::size_t i = 0; i < sizeof row; ++i)
        row[i] = static_cast<std::uint8_t>(i);
    s.writeCells(0, 24, row);
    std::uint8_t back[200] = {};
    // One row is 80 cells of two bytes, so the 200-byte buffer asks for 40 bytes more than the
    // last row can give.
    s.readCells(0, 24, back);
    EXPECT_EQ(back[0], 0);
    EXPECT_EQ(back[159], 159);
    EXPECT_EQ(back[160], 0);  // nothing past the end of the screen
}

}  // namespace
}  // namespace torvask
