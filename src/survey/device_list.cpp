/*
 * Draws the drive table's lines as a pull-down list under a heading picked by the run mode, either
 * once for display or as a choice followed by a display redraw. Two values outlive a call: the row
 * last chosen, which the display marks, and the last result, where the next choice starts.
 */
#include "survey/device_list.h"

#include "console/pulldown.h"
#include "console/screen.h"
#include "disk/drive_table.h"
#include "frame/catalogue/messages.h"
#include "frame/catalogue/options.h"

namespace torvask {

namespace {
// The row last chosen interactively (-1: none yet) and the result of the last call, which is
// where the next interactive choice starts.
int chosenRow = -1;
int lastResult = 0;

constexpr std::uint8_t kHeadingAttr = 0x1E;  // yellow on blue

const char* headingText() {
    if ((RunMode & RunRestore) != 0) return MsgRestoreHeading;
    if (RunMode == RunMake) return MsgMakeHeading;
    return MsgConvertHeading;
}

int drawList(int top, int count, const char* title, int selection, int mode,
             const ColourScheme& colours) {
    return PullDownList(0, top, DriveTable.line, DriveTable.listFlags, title, kDeviceListLegend,
                        count, selection, mode, colours);
}
}  // namespace

int DeviceListMenu(int count, int mode) {
    const int r = GetCursorRow();
    if (IsJapaneseConsole()) SelectJapaneseGroup(SlotGroup::DeviceList);
    PutText(1, r, kHeadingAttr, headingText());
    const int top = r + 1;
    if (mode == -1) {
        lastResult = -1;
        drawList(top, count, MsgTargetDiskDrive, chosenRow, ListShowChosen, DeviceShownColours);
    } else {
        const int result =
            drawList(top, count, MsgSelectDrive, lastResult, ListChoose, DeviceChooserColours);
        lastResult = result;
        // A cancelled choice (-1) leaves chosenRow alone, so the redraw still marks the row of an
        // earlier choice; only when there was none is the list drawn plain.
        int redraw = ListShowChosen;
        if (result != -1) {
            chosenRow = result;
        } else if (chosenRow == -1) {
            redraw = ListShowPlain;
        }
        drawList(top, count, MsgTargetDiskDrive, chosenRow, redraw, DeviceShownColours);
    }
    // Heading at row 3 with 5 drives: top is 4 and the cursor ends at row 13.
    SetCursor(0, top + count + 4);
    return lastResult;
}

void resetDeviceListState() {
    chosenRow = -1;
    lastResult = 0;
}

}  // namespace torvask
