/*
 * Draws a framed list of text items and, in the choosing mode, moves a highlight over it until
 * Enter or Esc. PullDownList settles the starting item, paints the frame, title, items and legend,
 * then either returns at once or loops on ReadKey. A small List view over the caller's arrays
 * answers which colour a row has and where an arrow key leads. The screen beneath is not saved
 * here, so a caller that wants it back must save and restore it.
 */
#include "console/pulldown.h"

#include <cstring>

#include "console/boxes.h"
#include "console/screen.h"

namespace torvask {

const ColourScheme DeviceChooserColours{0x0F, 0x02, 0x70, 0x0B, 0x0A, 0x08, 0x0C};
const ColourScheme DeviceShownColours{0x07, 0x02, 0x70, 0x0A, 0x0A, 0x08, 0x07};
const ColourScheme GeometryListColours{0xF0, 0xF1, 0x0E, 0x1F, 0x0E, 0xF7, 0x0C};

namespace {

constexpr char kNoItemsNotice[] = "DEBUG: PullDwn4: (n=0) No list items.  Hit any key to continue.";
// "PullDwn4: 唯一選択が選択不可" (the only choice cannot be selected), in Shift-JIS.
constexpr char kOnlyChoiceDisabled[] =
    "PullDwn4: \x97\x42\x88\xea\x91\x49\x91\xf0\x82\xaa\x91\x49\x91\xf0\x95\x73\x89\xc2";

// The rows of the screen that a selection may start on.
constexpr int kMaxStartSelection = 25;

// Schemes hold 16-bit values but the screen calls take one attribute byte, so the high byte is
// dropped.
std::uint8_t attr8(std::uint16_t attr) {
    return static_cast<std::uint8_t>(attr);
}

// Only borrows the items, flags and colours, so they must outlive the object; PullDownList keeps
// it for a single call.
struct List {
    int x, y;
    const char* const* items;
    const std::uint16_t* flags;
    int count;
    const ColourScheme& colours;

    // A null flags array means that no item is disabled or marked.
    std::uint16_t flagsOf(int i) const { return flags == nullptr ? 0 : flags[i]; }
    bool disabled(int i) const { return (flagsOf(i) & ItemDisabled) != 0; }
    // The colour of an item that is not the highlighted one.
    std::uint16_t ownColour(int i) const {
        // Disabled is tested first, so an item with both flags set shows as disabled.
        if (disabled(i)) return colours.disabled;
        if ((flagsOf(i) & ItemMarked) != 0) return colours.marked;
        return colours.normal;
    }
    // (x, y) is the corner of the frame, so item 0 sits one column and one row inside it.
    void draw(int i, std::uint16_t attr) const { PutText(x + 1, y + 1 + i, attr8(attr), items[i]); }
    int firstSelectable() const {
        for (int i = 0; i < count; ++i)
            if (!disabled(i)) return i;
        return -1;
    }
    int lastSelectable() const {
        for (int i = count - 1; i >= 0; --i)
            if (!disabled(i)) return i;
        return -1;
    }
    // The nearest selectable item above `from`, else the last selectable one; `from` itself
    // when none is selectable.
    int above(int from) const {
        for (int i = from - 1; i >= 0; --i)
            if (!disabled(i)) return i;
        const int last = lastSelectable();
        return last < 0 ? from : last;
    }
    // Mirror of above(), wrapping to the top. With four items and item 1 disabled, below(0) is 2
    // and below(3) is 0.
    int below(int from) const {
        for (int i = from + 1; i < count; ++i)
            if (!disabled(i)) return i;
        const int first = firstSelectable();
        return first < 0 ? from : first;
    }
};

}  // namespace

int PullDownList(int x, int y, const char* const* items, const std::uint16_t* flags,
                 const char* title, const char* legend, int count, int selection, int mode,
                 const ColourScheme& colours) {
    // An empty list shows a notice and waits for one key, whatever the mode, since the steps below
    // need at least one item.
    if (count <= 0) {
        DrawBox(x + 1, y + 1, static_cast<int>(std::strlen(kNoItemsNotice)), 1,
                attr8(colours.frame), attr8(colours.normal));
        PutText(x + 1, y + 1, attr8(colours.normal), kNoItemsNotice);
        ReadKey();
        return -1;
    }
    const List list{x, y, items, flags, count, colours};

    // The order of the clamps matters: with 30 items a selection of 40 first becomes 29, and then
    // 0 because it is past the last allowed starting row.
    if (selection < 0) selection = 0;
    if (selection >= count) selection = count - 1;
    if (selection >= kMaxStartSelection) selection = 0;

    // Short lists still get four rows. The width comes from the items alone, so the title and
    // legend do not widen the box.
    const int height = count > 4 ? count : 4;
    int width = 0;
    for (int i = 0; i < count; ++i) {
        const int len = static_cast<int>(std::strlen(items[i]));
        if (len > width) width = len;
    }

    // A disabled start moves to the first selectable item from the top, not the nearest one, and
    // stays put if there is none.
    if (list.disabled(selection)) {
        const int first = list.firstSelectable();
        if (first >= 0) selection = first;
    }

    DrawBox(x + 1, y + 1, width, height, attr8(colours.frame), attr8(colours.normal));
    PutText(x + 5, y, attr8(colours.title), title);
    for (int i = 0; i < count; ++i)
        list.draw(i, list.ownColour(i));
    const int legendRow = y + height + 1;
    // An underscore leaves the bottom frame showing through at that column; i still advances, so
    // the characters after it keep their places.
    for (int i = 0; legend[i] != '\0'; ++i) {
        if (legend[i] == '_') continue;
        const char one[2] = {legend[i], '\0'};
        PutText(x + 1 + i, legendRow, attr8(colours.frame), one);
    }

    // The display modes end here without reading a key, leaving the list on the screen.
    if (mode != ListChoose) {
        if (mode == ListShowChosen) list.draw(selection, colours.highlight);
        return -1;
    }

    list.draw(selection, colours.highlight);
    if (count == 1 && list.disabled(0)) InternalError(kOnlyChoiceDisabled);

    int current = selection;
    for (;;) {
        int key = ReadKey();
        // The old row gets its own colour back before the key is handled, so two rows are never
        // highlighted and Esc leaves no highlight behind.
        list.draw(current, list.ownColour(current));
        switch (key) {
            case KeyEsc:
                return -1;
            case KeyUp:
            case KeyLeft:
                current = list.above(current);
                break;
            case KeyDown:
            case KeyRight:
                current = list.below(current);
                break;
            case KeyEnd:
                current = count - 1;
                break;
            default:
                key &= 0xDF;
                break;
        }
        list.draw(current, list.disabled(current) ? colours.disabled : colours.highlight);
        // Tested after the redraw, so the accepted row is still painted as the current one when
        // the function returns.
        if (key == KeyEnter) break;
    }
    return current;
}

}  // namespace torvask
