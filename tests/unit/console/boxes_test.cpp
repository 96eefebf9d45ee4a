/*
 * Checks message boxes cell by cell on the in-memory screen: where frames, text and prompt land,
 * which keys answer them, and what is restored or logged. Each test starts from a patterned
 * screen, so untouched or restored cells can be told from drawn ones. Tests that need to see a box
 * with a prompt script no key; the resulting KeysExhausted leaves the box standing for inspection.
 * Tests of the answers push keys first and check that none remain.
 */
#include "console/boxes.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "console/screen.h"
#include "fixture.h"
#include "frame/catalogue/messages.h"
#include "frame/command/command_line.h"

namespace torvask {
namespace {

// Lends the boxes a save area that lives exactly as long as the test. The base SetUp has to come
// first, since it resets the process-wide state that ScreenSaveArea belongs to.
class BoxTest : public PlatformTest {
  protected:
    void SetUp() override {
        PlatformTest::SetUp();
        ScreenSaveArea = area.data();
        // Every row gets its own letter, 'A' for row 0 up to 'K' for row 10, in attribute 17h. A
        // cell that was not drawn over, or was put back, therefore names the row it belongs to.
        for (int r = 0; r < kScreenRows; ++r) {
            std::vector<std::uint8_t> row;
            for (int c = 0; c < kScreenColumns; ++c) {
                row.push_back(static_cast<std::uint8_t>('A' + r));
                row.push_back(0x17);
            }
            p.screen.writeCells(0, static_cast<std::uint8_t>(r), row);
        }
        p.setCursor(4, 20);
    }
    std::uint8_t ch(int col, int row) const { return p.screen.charAt(col, row); }
    std::uint8_t at(int col, int row) const { return p.screen.attrAt(col, row); }
    std::array<std::uint8_t, kScreenSaveAreaSize> area{};
};

constexpr char kTwenty[] = "twenty bytes of text";
// The column numbers in the tests rest on this length: (80 - 20) / 2 = 30 is the first text column
// and 49 the last.
static_assert(sizeof kTwenty - 1 == 20);

// No key is scripted, so the call would throw if BoxShow waited for one; -1 is the result when
// there is no yes or no to report.
TEST_F(BoxTest, ShownBoxGeometryOfATwentyByteText) {
    EXPECT_EQ(MessageBox(10, kTwenty, BoxShow), -1);
    // The text at column 30, inside the inner frame (columns 29 and 50, rows 9 and 11).
    EXPECT_EQ(p.textAt(30, 10, 20), kTwenty);
    EXPECT_EQ(at(30, 10), 0x0E);
    EXPECT_EQ(ch(29, 9), 0xC9);
    EXPECT_EQ(ch(50, 9), 0xBB);
    EXPECT_EQ(ch(29, 11), 0xC8);
    EXPECT_EQ(ch(50, 11), 0xBC);
    EXPECT_EQ(ch(29, 10), 0xBA);
    EXPECT_EQ(at(29, 10), 0x0E);
    // The outer frame: columns 27 and 52, rows 8 and 12, in 08h.
    EXPECT_EQ(ch(27, 8), 0xC9);
    EXPECT_EQ(ch(52, 8), 0xBB);
    EXPECT_EQ(ch(27, 12), 0xC8);
    EXPECT_EQ(ch(52, 12), 0xBC);
    EXPECT_EQ(at(27, 8), 0x08);
    EXPECT_EQ(ch(28, 10), ' ');
    EXPECT_EQ(at(28, 10), 0x0E);
    // Only the margin's sides show: black on black at columns 26 and 53.
    for (int r = 9; r <= 11; ++r) {
        EXPECT_EQ(ch(26, r), 0xBA);
        EXPECT_EQ(at(26, r), 0x00);
        EXPECT_EQ(at(53, r), 0x00);
    }
    EXPECT_EQ(at(26, 8), 0x00);
    EXPECT_EQ(at(53, 12), 0x00);
    // Nothing beyond.
    EXPECT_EQ(ch(25, 10), 'A' + 10);
    EXPECT_EQ(ch(54, 10), 'A' + 10);
    EXPECT_EQ(ch(30, 13), 'A' + 13);
    EXPECT_EQ(ch(30, 7), 'A' + 7);
    // The cursor is back; the box stays.
    EXPECT_EQ(p.screen.cursorColumn(), 4);
    EXPECT_EQ(p.screen.cursorRow(), 20);
    EXPECT_TRUE(p.out.empty());
}

// The throw skips the restoring, so the box is still there to examine. The outer bottom edge sits
// on row 13 instead of 12, with the prompt on row 12 at the text's own first column.
TEST_F(BoxTest, PromptBoxesAreOneRowTallerWithThePromptInside) {
    EXPECT_THROW(MessageBox(10, kTwenty, BoxWaitKey), KeysExhausted);
    const std::string prompt = MsgHitAnyKey;
    EXPECT_EQ(p.textAt(30, 12, static_cast<int>(prompt.size())), prompt);
    EXPECT_EQ(at(30, 12), 0x06);
    EXPECT_EQ(ch(27, 13), 0xC8);
    EXPECT_EQ(ch(52, 13), 0xBC);
    EXPECT_EQ(ch(26, 12), 0xBA);

    // Drawn over the first box, which is still on the screen.
    EXPECT_THROW(MessageBox(10, kTwenty, BoxConfirm), KeysExhausted);
    const std::string sure = MsgSure;
    EXPECT_EQ(p.textAt(30, 12, static_cast<int>(sure.size())), sure);
    EXPECT_EQ(at(30, 12), 0x0E);
}

TEST_F(BoxTest, WaitKeyTakesOneKeyAndPutsTheScreenBack) {
    const auto before = p.screen.memory();
    // The bytes are copied out before the box is drawn, so the comparison below has an independent
    // snapshot even if `before` merely views the live text memory.
    const std::array<std::uint8_t, kTextMemoryBytes> saved = [&] {
        std::array<std::uint8_t, kTextMemoryBytes> a{};
        std::memcpy(a.data(), before.data(), a.size());
        return a;
    }();
    p.pushKey(keys::Space);
    EXPECT_EQ(MessageBox(10, kTwenty, BoxWaitKey), -1);
    // Together with the normal return this proves exactly one key was read: a second read would
    // have thrown.
    EXPECT_EQ(p.keysLeft(), 0u);
    EXPECT_EQ(std::memcmp(p.screen.memory().data(), saved.data(), saved.size()), 0);
    EXPECT_EQ(p.screen.cursorColumn(), 4);
    EXPECT_EQ(p.screen.cursorRow(), 20);
    EXPECT_TRUE(p.out.empty());
}

// Four keys that must not count come before each answer. Were Enter accepted, for instance, the
// call would return early and leave four keys in the queue.
TEST_F(BoxTest, ConfirmWaitsForYesNoOrEsc) {
    struct Case {
        std::uint16_t answer;
        int result;
    };
    const Case cases[] = {{keys::ascii('y'), 1},
                          {keys::ascii('Y'), 1},
                          {keys::ascii('n'), 0},
                          {keys::ascii('N'), 0},
                          {keys::Esc, 0}};
    for (const Case& c : cases) {
        // `out` gathers over the whole test, so it is emptied to check the single line end each
        // answered box writes. The cursor must still return to where it was.
        p.out.clear();
        p.setCursor(4, 20);
        // Enter, Space, other letters and arrows are ignored.
        for (std::uint16_t ignored : {keys::Enter, keys::Space, keys::ascii('x'), keys::Up})
            p.pushKey(ignored);
        p.pushKey(c.answer);
        EXPECT_EQ(MessageBox(10, kTwenty, BoxConfirm), c.result) << std::hex << c.answer;
        EXPECT_EQ(p.keysLeft(), 0u);
        EXPECT_EQ(p.out, "\r\n");
        EXPECT_EQ(p.screen.cursorColumn(), 4);
        EXPECT_EQ(p.screen.cursorRow(), 20);
        EXPECT_EQ(ch(30, 10), 'A' + 10);  // screen back
        EXPECT_EQ(at(30, 10), 0x17);
    }
}

// Runs every mode with transcription off and on; off must leave standard error empty. The answer
// letter is logged in lower case, so 'Y' appears as "y".
TEST_F(BoxTest, WithStandardErrorOffTheScreenTheBoxesLeaveATranscript) {
    // Each box's text, then its prompt and the key that answered it, as log lines.
    const auto logged = [](const std::string& text) {
        // Pads to 79 columns before the line end: the 20-byte text gets 59 blanks. The text may
        // not exceed 79 bytes, as the unsigned subtraction would wrap.
        return text + std::string(79 - text.size(), ' ') + "\r\n";
    };
    struct Case {
        int mode;
        std::uint16_t key;
        std::string log;  // after the text's line
    };
    const Case cases[] = {
        {BoxShow, 0, ""},
        {BoxWaitKey, keys::Enter, logged(std::string(MsgHitAnyKey) + " Enter")},
        {BoxWaitKey, keys::ascii('q'), logged(std::string(MsgHitAnyKey) + " q")},
        {BoxConfirm, keys::ascii('Y'), logged(std::string(MsgSure) + " y")},
        {BoxConfirm, keys::ascii('n'), logged(std::string(MsgSure) + " n")},
        {BoxConfirm, keys::Esc, logged(std::string(MsgSure) + " Esc")},
    };
    for (const bool transcribes : {false, true}) {
        for (const Case& c : cases) {
            p.err.clear();
            p.transcribes = transcribes;
            // Key 0 marks the mode that reads none; pushing it would leave a stray key for the
            // next case.
            if (c.key != 0) p.pushKey(c.key);
            MessageBoxGrey(10, kTwenty, c.mode);
            EXPECT_EQ(p.err, transcribes ? logged(kTwenty) + c.log : "") << c.mode;
        }
    }
}

// The first call leaves its box up for the colour checks, and the second is answered to check the
// result. Only the margin keeps its black on black in the grey variant.
TEST_F(BoxTest, GreyBoxUsesBlueOnGrey) {
    EXPECT_THROW(MessageBoxGrey(10, kTwenty, BoxConfirm), KeysExhausted);
    EXPECT_EQ(at(30, 10), 0x71);
    EXPECT_EQ(at(29, 10), 0x71);  // inner frame
    EXPECT_EQ(at(27, 8), 0x71);   // outer frame
    EXPECT_EQ(at(28, 10), 0x71);  // outer fill
    EXPECT_EQ(at(26, 10), 0x00);  // margin side
    EXPECT_EQ(at(30, 12), 0x71);  // prompt
    // The inner fill (0Ch) shows only where the text is shorter than the box: nowhere here.
    p.pushKey(keys::ascii('n'));
    // A position other than the one from SetUp shows that the cursor returns to where it stood at
    // the call.
    p.setCursor(9, 9);
    EXPECT_EQ(MessageBoxGrey(10, kTwenty, BoxConfirm), 0);
    EXPECT_EQ(p.screen.cursorColumn(), 9);
    EXPECT_EQ(p.screen.cursorRow(), 9);
}

// A 2-byte text starts at (80 - 2) / 2 = 39, and the prompt starts there too instead of being
// centred by its own length. The size assertion makes sure the prompt really is the longer one.
TEST_F(BoxTest, PromptLongerThanTheTextRunsPastTheBox) {
    EXPECT_THROW(MessageBox(10, "ab", BoxConfirm), KeysExhausted);
    const std::string sure = MsgSure;
    ASSERT_GT(sure.size(), 2u);
    EXPECT_EQ(p.textAt(39, 12, static_cast<int>(sure.size())), sure);
}

// Centring 90 bytes on 80 columns would give a negative start; the row must instead begin at
// column 0 and be filled to its end.
TEST_F(BoxTest, TextAsWideAsTheScreenStaysOnIt) {
    const std::string wide(90, 'w');
    EXPECT_EQ(MessageBox(10, wide.c_str(), BoxShow), -1);
    EXPECT_EQ(p.textAt(0, 10, 80), std::string(80, 'w'));
}

// The drive number follows the message in brackets as two hex digits, and the column is worked out
// from the combined length. The first call gets no key so its text can be read; the later ones get
// one key each and return -1.
TEST_F(BoxTest, DiskErrorsShowTheDriveInHex) {
    EXPECT_THROW(ShowDiskReadError(0x80), KeysExhausted);
    const std::string text = std::string(MsgDiskReadError) + "[80]";
    const int col = (80 - static_cast<int>(text.size())) / 2;
    EXPECT_EQ(p.textAt(col, 10, static_cast<int>(text.size())), text);

    p.pushKey(keys::Enter);
    EXPECT_EQ(ShowDiskWriteError(0x8A), -1);
    p.pushKey(keys::Enter);
    EXPECT_EQ(ShowDiskReadError(0x81), -1);
    EXPECT_EQ(p.keysLeft(), 0u);
}

// `transcribes` is left false here, so these lines reach standard error without it. Each is padded
// to 79 columns: 15 characters plus 64 blanks, then 10 plus 69.
TEST_F(BoxTest, InternalErrorLogsTwoLinesAndEndsWith127) {
    EXPECT_EQ(exitStatusOf([] { InternalError("what broke"); }), 127);
    EXPECT_EQ(p.err, "Internal Error." + std::string(64, ' ') + "\r\n" + "what broke" +
                         std::string(69, ' ') + "\r\n");
}

}  // namespace
}  // namespace torvask
