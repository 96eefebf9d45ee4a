/*
 * Runs PullDownList on the test platform and checks both its result and the cells it leaves on the
 * screen. The fixture's run builds the item texts, pointers and flags and calls the list at a
 * fixed place, so a test supplies little more than count, selection, mode and flags. Keys have to
 * be queued before the call, because the list reads them while it runs. The result is the chosen
 * index, or -1 where nothing was chosen.
 */
#include "console/pulldown.h"

#include <string>
#include <vector>

#include "console/screen.h"
#include "fixture.h"

namespace torvask {
namespace {

// The values all differ, so an attribute tells which role painted a cell: 0x0F plain item, 0x02
// frame and legend, 0x70 current item, 0x0B title, 0x08 disabled, 0x0C marked.
constexpr ColourScheme kColours{0x0F, 0x02, 0x70, 0x0B, 0x0A, 0x08, 0x0C};

class ListTest : public PlatformTest {
  protected:
    // A list of `count` items "item00".. at (10, 3), with the given flags.
    int run(int count, int selection, int mode, std::vector<std::uint16_t> flags = {}) {
        texts.clear();
        for (int i = 0; i < count; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "item%02d", i);
            texts.emplace_back(name);
        }
        // Pointers are taken only once texts is complete: a growing vector moves its strings, and
        // an earlier c_str() of a short string could then dangle.
        ptrs.clear();
        for (const std::string& t : texts)
            ptrs.push_back(t.c_str());
        // Flags left out become 0, so a test with five items may name just the first two and leave
        // items 2 to 4 selectable.
        flags.resize(static_cast<std::size_t>(count), 0);
        itemFlags = flags;
        return PullDownList(10, 3, ptrs.data(), itemFlags.data(), "T", legend.c_str(), count,
                            selection, mode, kColours);
    }
    // Attribute of item i's first cell.
    std::uint8_t itemAttr(int i) const { return p.screen.attrAt(11, 4 + i); }
    std::vector<std::string> texts;
    std::vector<const char*> ptrs;
    std::vector<std::uint16_t> itemFlags;
    std::string legend = "_lg";
};

// The inner height is the item count plus one: items fill rows 4 to 6, row 7 is blank and the
// bottom frame lands on row 3 + 4 + 1 = 8.
TEST_F(ListTest, ThreeItemsDrawAFourRowBoxWithTitleAndLegend) {
    EXPECT_EQ(run(3, 1, ListShowPlain), -1);
    EXPECT_EQ(p.screen.charAt(10, 3), 0xC9);  // frame on column x, row y
    EXPECT_EQ(p.screen.charAt(17, 3), 0xBB);  // column x+1+width (width 6)
    EXPECT_EQ(p.screen.charAt(10, 8), 0xC8);  // row y+height+1
    EXPECT_EQ(p.screen.charAt(17, 8), 0xBC);
    EXPECT_EQ(p.textAt(15, 3, 1), "T");
    EXPECT_EQ(p.screen.attrAt(15, 3), 0x0B);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(p.textAt(11, 4 + i, 6), texts[i]);
        EXPECT_EQ(itemAttr(i), 0x0F);  // no highlight
    }
    EXPECT_EQ(p.textAt(11, 7, 6), "      ");  // the blank fourth row
    EXPECT_EQ(p.screen.attrAt(11, 7), 0x0F);
    // The legend on the bottom row in the frame colour; "_" lets the frame show through.
    EXPECT_EQ(p.textAt(10, 8, 8), "\xC8\xCDlg\xCD\xCD\xCD\xBC");
    EXPECT_EQ(p.screen.attrAt(12, 8), 0x02);
    EXPECT_EQ(p.textAt(10, 9, 3), "   ");
}

// The legend starts at column 11 and is not cut at the corner in column 17; its 11 characters end
// at column 21. The second "_" falls on column 18, outside the box, where the blank screen shows
// through.
TEST_F(ListTest, LongLegendRunsPastTheBox) {
    legend = "_legend_xyz";
    run(3, 0, ListShowPlain);
    EXPECT_EQ(p.textAt(10, 8, 12), "\xC8\xCDlegend xyz");
    EXPECT_EQ(p.screen.attrAt(21, 8), 0x02);
}

// No key is queued, so a list that tried to read one would throw KeysExhausted instead of
// returning.
TEST_F(ListTest, ShowChosenHighlightsWithoutReadingKeys) {
    EXPECT_EQ(run(3, 2, ListShowChosen), -1);
    EXPECT_EQ(itemAttr(2), 0x70);
    EXPECT_EQ(itemAttr(1), 0x0F);
    // Any other non-zero mode is a plain display.
    EXPECT_EQ(run(3, 2, 7), -1);
}

TEST_F(ListTest, FlagsChooseTheColours) {
    run(4, 3, ListShowPlain, {ItemDisabled, ItemMarked, ItemDisabled | ItemMarked, 4});
    EXPECT_EQ(itemAttr(0), 0x08);
    EXPECT_EQ(itemAttr(1), 0x0C);
    EXPECT_EQ(itemAttr(2), 0x08);  // disabled wins
    EXPECT_EQ(itemAttr(3), 0x0F);  // other bits are not used
}

// A selection below 0 becomes 0 and one past the end becomes the last item, so 7 of 5 gives 4. If
// the item reached is disabled, the search restarts at the top: with item 3 disabled the start is
// 0, not 4.
TEST_F(ListTest, StartingSelectionIsClamped) {
    struct Case {
        int count, selection;
        std::vector<std::uint16_t> flags;
        int start;
    } const cases[] = {
        {40, 30, {}, 0},  // past row 24 of the screen: back to the top
        {5, -3, {}, 0},
        {5, 7, {}, 4},
        {30, 29, {}, 0},
        {30, 24, {}, 24},
        {5, 0, {ItemDisabled, ItemDisabled}, 2},
        {5, 3, {0, 0, 0, ItemDisabled}, 0},
    };
    for (const Case& c : cases) {
        // Enter as the first key returns the item the list started on.
        p.pushKey(keys::Enter);
        EXPECT_EQ(run(c.count, c.selection, ListChoose, c.flags), c.start)
            << c.count << " " << c.selection;
    }
}

TEST_F(ListTest, KeysMoveOverSelectableItemsAndWrap) {
    // Items 1 and 4 cannot be chosen.
    const std::vector<std::uint16_t> flags{0, ItemDisabled, 0, 0, ItemDisabled};
    struct Case {
        const char* what;
        int start;
        std::vector<std::uint16_t> keys;
        int result;
    } const cases[] = {
        {"down jumps a disabled item", 0, {keys::Down}, 2},
        {"right as down", 0, {keys::Right}, 2},
        {"up jumps a disabled item", 2, {keys::Up}, 0},
        {"left as up", 2, {keys::Left}, 0},
        {"up from the first wraps to the last selectable", 0, {keys::Up}, 3},
        {"down from the last selectable wraps to the first", 3, {keys::Down}, 0},
        {"end reaches a disabled last item", 0, {keys::End}, 4},
        {"up from the disabled last item", 0, {keys::End, keys::Up}, 3},
        {"other keys change nothing",
         2,
         {keys::Home, keys::PgUp, keys::PgDn, keys::ascii('a'), keys::Space, keys::F1},
         2},
        {"minus chooses like enter", 3, {keys::Minus}, 3},
        {"esc", 2, {keys::Down, keys::Esc}, -1},
    };
    for (const Case& c : cases) {
        for (std::uint16_t k : c.keys)
            p.pushKey(k);
        // Minus and Esc end the list themselves. An Enter queued after them would stay unread and
        // fail the keysLeft check below.
        if (c.result >= 0 && c.keys.back() != keys::Minus) p.pushKey(keys::Enter);
        EXPECT_EQ(run(5, c.start, ListChoose, flags), c.result) << c.what;
        EXPECT_EQ(p.keysLeft(), 0u) << c.what;
    }
}

// With no key that ends the list, it asks for one more and KeysExhausted leaves the screen as it
// stood while waiting. Item 1 shows that the highlight wins over the mark.
TEST_F(ListTest, CurrentItemIsHighlightedAndTheOldOneRedrawn) {
    const std::vector<std::uint16_t> flags{0, ItemMarked, 0, 0, ItemDisabled};
    p.pushKey(keys::Down);
    EXPECT_THROW(run(5, 0, ListChoose, flags), KeysExhausted);
    EXPECT_EQ(itemAttr(0), 0x0F);
    EXPECT_EQ(itemAttr(1), 0x70);

    // End moves to the last item without looking at its flags, and there the disabled colour wins
    // over the highlight.
    p.pushKey(keys::End);
    EXPECT_THROW(run(5, 1, ListChoose, flags), KeysExhausted);
    EXPECT_EQ(itemAttr(1), 0x0C);  // marked again once left
    EXPECT_EQ(itemAttr(4), 0x08);  // current but disabled
}

TEST_F(ListTest, EscLeavesNoHighlight) {
    p.pushKey(keys::Esc);
    EXPECT_EQ(run(3, 1, ListChoose), -1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(itemAttr(i), 0x0F);
}

// An empty list still draws a box, one row high, and uses up exactly one key of whatever kind
// before it returns -1.
TEST_F(ListTest, EmptyListShowsTheNoticeAndWaitsForAKey) {
    p.pushKey(keys::Space);
    EXPECT_EQ(run(0, 0, ListChoose), -1);
    EXPECT_EQ(p.keysLeft(), 0u);
    const std::string notice = "DEBUG: PullDwn4: (n=0) No list items.  Hit any key to continue.";
    EXPECT_EQ(p.textAt(11, 4, static_cast<int>(notice.size())), notice);
    EXPECT_EQ(p.screen.attrAt(11, 4), 0x0F);
    EXPECT_EQ(p.screen.charAt(10, 3), 0xC9);
    EXPECT_EQ(p.screen.attrAt(10, 3), 0x02);
    EXPECT_EQ(p.screen.charAt(10, 5), 0xC8);
}

// With a single disabled item there is no other to move to, so choosing ends the program with
// status 127.
TEST_F(ListTest, OnlyItemNotSelectableIsAnInternalError) {
    EXPECT_EQ(exitStatusOf([&] { run(1, 0, ListChoose, {ItemDisabled}); }), 127);
    const std::string pad(79, ' ');
    const std::string text =
        "PullDwn4: \x97\x42\x88\xea\x91\x49\x91\xf0\x82\xaa\x91\x49\x91\xf0\x95\x73\x89\xc2";
    // Each logged line is filled to 79 bytes: "Internal Error." has 15, so 64 spaces follow. The
    // second line is padded by its byte count too.
    EXPECT_EQ(p.err, "Internal Error." + pad.substr(15) + "\r\n" + text + pad.substr(text.size()) +
                         "\r\n");
    // Shown only, it is drawn and nothing ends.
    EXPECT_EQ(run(1, 0, ListShowPlain, {ItemDisabled}), -1);
}

// Here the arrow keys find no other item and stay on item 1, and Enter returns it although it is
// disabled. Unlike the one-item list, this does not end the program.
TEST_F(ListTest, NoneSelectableKeepsTheCurrentItem) {
    const std::vector<std::uint16_t> none{ItemDisabled, ItemDisabled, ItemDisabled};
    for (std::uint16_t k : {keys::Down, keys::Up, keys::Right, keys::Left, keys::Enter})
        p.pushKey(k);
    EXPECT_EQ(run(3, 1, ListChoose, none), 1);
    EXPECT_EQ(p.keysLeft(), 0u);
}

}  // namespace
}  // namespace torvask
