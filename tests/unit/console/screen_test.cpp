/*
 * Checks the console layer against the simulated screen, key queue and output streams: set-up and
 * clearing, text and boxes, saving and restoring, key translation and line output. Calls go
 * through the global functions, and the results are read back from the platform object p as cells,
 * cursor position or captured bytes. Box drawing and saving are tested in ordinary and Japanese
 * mode, since they behave differently there. The save tests use an area owned by the fixture,
 * which has to be in place before SaveScreen runs.
 */
#include "console/screen.h"

#include <array>
#include <string>

#include "fixture.h"
#include "frame/catalogue/messages.h"
#include "frame/command/command_line.h"

namespace torvask {
namespace {

class ScreenTest : public PlatformTest {
  protected:
    void SetUp() override {
        PlatformTest::SetUp();
        // The global points into this fixture's own array, so it is valid only while the test
        // object lives.
        ScreenSaveArea = area.data();
    }
    std::array<std::uint8_t, kScreenSaveAreaSize> area{};
};

// Mode 7 and the junk text are set first, so that the mode change and the clearing can be seen.
// The cursor ends on row 1, just below the title.
TEST_F(ScreenTest, InitScreenSetsModeClearsWritesTheTitleAndSaysSo) {
    p.setVideoMode(7);
    p.screen.writeString(5, 5, 0x1F, bytesOf("junk"));
    EXPECT_EQ(p.screenSetUps, 0);
    EXPECT_EQ(InitScreen(), 0);
    EXPECT_EQ(p.screenSetUps, 1);  // the host is told, once the title and cursor are in place
    EXPECT_EQ(p.getVideoMode(), 3);
    const std::string title = MsgTitleConvert;
    EXPECT_EQ(p.textAt(0, 0, static_cast<int>(title.size())), title);
    EXPECT_EQ(p.screen.attrAt(0, 0), 0x0F);
    EXPECT_EQ(p.textAt(5, 5, 4), "    ");
    EXPECT_EQ(p.screen.attrAt(5, 5), 0x07);
    EXPECT_EQ(p.screen.cursorColumn(), 0);
    EXPECT_EQ(p.screen.cursorRow(), 1);
}

TEST_F(ScreenTest, ClearScreenBlanksEveryCellInGrey) {
    p.screen.writeString(79, 24, 0x4E, bytesOf("x"));
    p.screen.writeString(0, 0, 0x4E, bytesOf("y"));
    ClearScreen();
    EXPECT_EQ(p.screen.charAt(79, 24), ' ');
    EXPECT_EQ(p.screen.attrAt(79, 24), 0x07);
    EXPECT_EQ(p.screen.charAt(0, 0), ' ');
}

// PutCells leaves the cursor on the first cell it wrote, not behind the last: five stars fill
// columns 20 to 24 and the cursor stands at 20.
TEST_F(ScreenTest, PutTextLeavesTheCursorAndPutCellsMovesIt) {
    SetCursor(3, 4);
    PutText(10, 2, 0x1E, "abc");
    EXPECT_EQ(p.textAt(10, 2, 3), "abc");
    EXPECT_EQ(p.screen.attrAt(12, 2), 0x1E);
    EXPECT_EQ(GetCursorColumn(), 3);
    EXPECT_EQ(GetCursorRow(), 4);
    PutCells(20, 6, 0x2F, 5, '*');
    EXPECT_EQ(p.textAt(20, 6, 6), "***** ");
    EXPECT_EQ(GetCursorColumn(), 20);
    EXPECT_EQ(GetCursorRow(), 6);
}

// The arguments give the inner area, and the frame lies one cell outside it. An area of 3 x 2 at
// (10, 5) is framed by columns 9 and 13 and rows 4 and 7.
TEST_F(ScreenTest, DrawBoxFramesTheInnerRectangle) {
    DrawBox(10, 5, 3, 2, 0x02, 0x1F);
    EXPECT_EQ(p.textAt(9, 4, 5), "\xC9\xCD\xCD\xCD\xBB");
    EXPECT_EQ(p.textAt(9, 5, 5), "\xBA   \xBA");
    EXPECT_EQ(p.textAt(9, 6, 5), "\xBA   \xBA");
    EXPECT_EQ(p.textAt(9, 7, 5), "\xC8\xCD\xCD\xCD\xBC");
    EXPECT_EQ(p.screen.attrAt(9, 5), 0x02);
    EXPECT_EQ(p.screen.attrAt(10, 5), 0x1F);
    EXPECT_EQ(p.screen.attrAt(13, 7), 0x02);
    EXPECT_EQ(GetCursorColumn(), 13);  // on the bottom-right corner
    EXPECT_EQ(GetCursorRow(), 7);
}

// With height 0 the bottom frame row is y + 0 = 5, directly below the top row 4.
TEST_F(ScreenTest, DrawBoxWithNoRowsDrawsOnlyTopAndBottom) {
    DrawBox(10, 5, 2, 0, 0x02, 0x1F);
    EXPECT_EQ(p.textAt(9, 4, 4), "\xC9\xCD\xCD\xBB");
    EXPECT_EQ(p.textAt(9, 5, 4), "\xC8\xCD\xCD\xBC");
    EXPECT_EQ(p.textAt(9, 6, 4), "    ");
}

// The layout is the same, but codes 1 to 4 are the corners, 5 the sides and 6 the horizontal
// lines.
TEST_F(ScreenTest, DrawBoxOnAJapaneseConsoleUsesTheSingleLineSet) {
    p.setJapanese(true);
    DrawBox(1, 1, 2, 1, 0x02, 0x07);
    EXPECT_EQ(p.textAt(0, 0, 4), "\x01\x06\x06\x02");
    EXPECT_EQ(p.textAt(0, 1, 4), "\x05  \x05");
    EXPECT_EQ(p.textAt(0, 2, 4), "\x03\x06\x06\x04");
}

// The frame would lie on columns -1 and 80 and rows -1 and 25, so just the inner fill may show.
TEST_F(ScreenTest, DrawBoxAtTheScreenEdgeStaysOnTheScreen) {
    DrawBox(0, 0, 80, 25, 0x02, 0x07);  // frame entirely off the screen on three sides
    EXPECT_EQ(p.screen.charAt(0, 0), ' ');
    EXPECT_EQ(p.screen.attrAt(79, 24), 0x07);
}

// Although the rectangle asked for reaches row 24, the ordinary copy ends with row 23. Text put on
// row 24 after the save therefore survives the restore.
TEST_F(ScreenTest, OrdinarySaveLeavesRowTwentyFourAlone) {
    PutText(0, 0, 0x07, "top");
    PutText(0, 23, 0x07, "row23");
    SaveScreen(0, 0, 79, 24, ScreenSaveArea);
    PutText(0, 0, 0x4E, "BOX");
    PutText(0, 23, 0x4E, "BOXBO");
    PutText(0, 24, 0x4E, "below");
    RestoreScreen(0, 0, 79, 24, ScreenSaveArea);
    EXPECT_EQ(p.textAt(0, 0, 3), "top");
    EXPECT_EQ(p.screen.attrAt(0, 0), 0x07);
    EXPECT_EQ(p.textAt(0, 23, 5), "row23");
    EXPECT_EQ(p.textAt(0, 24, 5), "below");  // not part of the copy
    EXPECT_EQ(p.screen.attrAt(0, 24), 0x4E);
}

// Here row 24 is part of the copy. A cell takes two bytes, character then attribute, so row 24
// starts at byte 24 * 80 * 2 = 3840 and the full screen needs 4000 bytes.
TEST_F(ScreenTest, JapaneseSaveCopiesTheRectangleRowByRow) {
    p.setJapanese(true);
    PutText(0, 24, 0x07, "last");
    SaveScreen(0, 0, 79, 24, ScreenSaveArea);
    EXPECT_EQ(area[(24 * 80) * 2], 'l');
    EXPECT_EQ(area[(24 * 80) * 2 + 1], 0x07);
    PutText(0, 24, 0x4E, "BOX!");
    RestoreScreen(0, 0, 79, 24, ScreenSaveArea);
    EXPECT_EQ(p.textAt(0, 24, 4), "last");
    EXPECT_EQ(p.screen.attrAt(0, 24), 0x07);
}

// A key word holds the scan code in its high byte and the ASCII code in its low byte. With a zero
// low byte the result is the scan code plus 128, so Up is 72 + 128 = 200; a small letter loses 32,
// so 'y' goes from 121 to 89.
TEST_F(ScreenTest, ReadKeyRaisesLettersAndTurnsScanCodesIntoHighCodes) {
    struct Case {
        std::uint16_t key;
        int code;
    };
    const Case cases[] = {
        {keys::ascii('y'), 89}, {keys::ascii('Y'), 89}, {keys::ascii('n'), 78},
        {keys::ascii('z'), 90}, {keys::Up, 200},        {keys::Down, 208},
        {keys::Left, 203},      {keys::Right, 205},     {keys::End, 207},
        {keys::F1, 187},        {keys::Enter, 13},      {keys::Esc, 27},
        {0x1A7B, 0x7B},  // '{' lies above the letters and stays
        {0x2960, 0x60},  // '`' lies below them and stays
        {0x48E0, 0xE0},  // a non-zero ASCII byte is taken as it is
    };
    // The whole queue is filled first; each ReadKey then has to take one key, in order, or all
    // later cases shift.
    for (const Case& c : cases)
        p.pushKey(c.key);
    for (const Case& c : cases)
        EXPECT_EQ(ReadKey(), c.code) << std::hex << c.key;
}

TEST_F(ScreenTest, LogLinePadsToSeventyNineColumnsAndCuts) {
    const std::string pad79(79, ' ');
    LogLine("");
    EXPECT_EQ(p.err, pad79 + "\r\n");

    p.err.clear();
    const std::string exact(79, 'x');
    LogLine(exact.c_str());
    EXPECT_EQ(p.err, exact + "\r\n");

    p.err.clear();
    const std::string longer = std::string(79, 'a') + "bcdefgh";
    LogLine(longer.c_str());
    EXPECT_EQ(p.err, std::string(79, 'a') + "\r\n");

    p.err.clear();
    LogLine("100%s %d done");  // never read as a format
    EXPECT_EQ(p.err, "100%s %d done" + std::string(66, ' ') + "\r\n");
}

// The cut counts bytes: after 78 letters just the lead byte 82h fits into column 79, and its
// second byte is dropped.
TEST_F(ScreenTest, LogLineMayCutAShiftJisCharacterInHalf) {
    const std::string text = std::string(78, 'a') + "\x82\xa0";
    LogLine(text.c_str());
    EXPECT_EQ(p.err, std::string(78, 'a') + "\x82\r\n");
}

// The text has to be a writable array, because its terminator is changed for the call and then
// restored. The result is the length of the string, not what was written: "12$34" gives 5 although
// output stops at the "$".
TEST_F(ScreenTest, PrintDosStringWritesUpToTheTerminatorAndPutsItBack) {
    char text[] = "abc";
    EXPECT_EQ(PrintDosString(text), 3);
    EXPECT_EQ(p.out, "abc");
    EXPECT_EQ(std::string(text), "abc");
    char dollar[] = "12$34";
    EXPECT_EQ(PrintDosString(dollar), 5);
    EXPECT_EQ(p.out, "abc12");
}

// Painting starts at column 0 whatever the cursor column, and attribute 0 stands for grey 0x07.
// The cursor row does not advance, so the second report overpaints row 12 while the output stream
// collects both lines.
TEST_F(ScreenTest, ReportLinePaintsAtTheCursorRowAndWritesTheLine) {
    SetCursor(7, 12);
    ReportLine("line 1", 0);
    EXPECT_EQ(p.textAt(0, 12, 6), "line 1");
    EXPECT_EQ(p.screen.attrAt(0, 12), 0x07);
    EXPECT_EQ(p.out, "line 1\r\n");
    ReportLine("line 2", 0x0E);
    EXPECT_EQ(p.screen.attrAt(0, 12), 0x0E);
    EXPECT_EQ(p.out, "line 1\r\nline 2\r\n");
}

// A null area is allowed in both calls, so callers need not test for it.
TEST_F(ScreenTest, SaveWithoutAnAreaDoesNothing) {
    PutText(0, 0, 0x07, "keep");
    SaveScreen(0, 0, 79, 24, nullptr);
    RestoreScreen(0, 0, 79, 24, nullptr);
    EXPECT_EQ(p.textAt(0, 0, 4), "keep");
}

}  // namespace
}  // namespace torvask

namespace torvask {
namespace {

// A line feed that already follows a carriage return is not given a second one, and text without a
// line end gets none added.
TEST_F(PlatformTest, WriteTextStreamEndsBareLineFeedsWithCarriageReturns) {
    WriteTextStream(kStderrHandle, "found\nprompt\r\nlast\n");
    WriteTextStream(kStdoutHandle, "\nno line end");
    EXPECT_EQ(p.err, "found\r\nprompt\r\nlast\r\n");
    EXPECT_EQ(p.out, "\r\nno line end");
}

}  // namespace
}  // namespace torvask
