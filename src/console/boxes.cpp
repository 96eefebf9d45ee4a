#include "console/boxes.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/screen.h"
#include "frame/catalogue/messages.h"
#include "frame/catalogue/options.h"
#include "platform/platform.h"

namespace torvask {

namespace {

// The attributes of one box style, in drawing order.
struct BoxStyle {
    std::uint8_t marginFrame, marginFill;
    std::uint8_t outerFrame, outerFill;
    std::uint8_t innerFrame, innerFill;
    std::uint8_t text;
    std::uint8_t waitPrompt;  // MsgHitAnyKey
    std::uint8_t surePrompt;  // MsgSure
};

constexpr BoxStyle kYellowBox{0x00, 0x0E, 0x08, 0x0E, 0x0E, 0x0E, 0x0E, 0x06, 0x0E};
constexpr BoxStyle kGreyBox{0x00, 0x71, 0x71, 0x71, 0x71, 0x0C, 0x71, 0x71, 0x71};

// Where standard error is off the screen, a box's text and its answer go there too, as lines
// of the log: "<prompt> <key>" with y, n, Esc, Enter or the key's character.
void LogAnswer(const char* prompt, int key) {
    if (!platform().transcribesBoxes()) return;
    char name[8] = "key";
    if (key == KeyEsc) {
        std::snprintf(name, sizeof name, "Esc");
    } else if (key == KeyEnter) {
        std::snprintf(name, sizeof name, "Enter");
    } else if (key > ' ' && key < 0x7F) {
        std::snprintf(name, sizeof name, "%c", static_cast<char>(std::tolower(key)));
    }
    char line[128];
    std::snprintf(line, sizeof line, "%s %s", prompt, name);
    LogLine(line);
}

struct SavedCursor {
    int col = 0;
    int row = 0;
};

// Each style keeps the cursor it found on entry.
SavedCursor yellowCursor;
SavedCursor greyCursor;

int ShowBox(const BoxStyle& style, SavedCursor& saved, int row, const char* text, int mode) {
    SaveScreen(0, 0, 79, 24, ScreenSaveArea);
    saved.col = GetCursorColumn();
    saved.row = GetCursorRow();

    const int len = static_cast<int>(std::strlen(text));
    // Centred; a text as wide as the screen or wider starts at column 0 and the frames that
    // fall off the screen are dropped.
    const int col = len < 80 ? (80 - len) / 2 : 0;
    const int h = mode == BoxShow ? 3 : 4;
    DrawBox(col - 3, row - 1, len + 6, h, style.marginFrame, style.marginFill);
    DrawBox(col - 2, row - 1, len + 4, h, style.outerFrame, style.outerFill);
    DrawBox(col, row, len, 1, style.innerFrame, style.innerFill);
    PutText(col, row, style.text, text);
    if (platform().transcribesBoxes()) LogLine(text);

    if (mode == BoxWaitKey) {
        PutText(col, row + 2, style.waitPrompt, MsgHitAnyKey);
        LogAnswer(MsgHitAnyKey, ReadKey());
        SetCursor(saved.col, saved.row);
        RestoreScreen(0, 0, 79, 24, ScreenSaveArea);
        return -1;
    }
    if (mode == BoxConfirm) {
        PutText(col, row + 2, style.surePrompt, MsgSure);
        int key = 0;
        do {
            key = ReadKey();
        } while (key != KeyY && key != KeyN && key != KeyEsc);
        LogAnswer(MsgSure, key);
        RestoreScreen(0, 0, 79, 24, ScreenSaveArea);
        char lineEnd[] = "\r\n";
        PrintDosString(lineEnd);
        SetCursor(saved.col, saved.row);
        return key == KeyY ? 1 : 0;
    }
    SetCursor(saved.col, saved.row);
    return -1;
}

}  // namespace

int MessageBox(int row, const char* text, int mode) {
    return ShowBox(kYellowBox, yellowCursor, row, text, mode);
}

int MessageBoxGrey(int row, const char* text, int mode) {
    return ShowBox(kGreyBox, greyCursor, row, text, mode);
}

void InternalError(const char* text) {
    LogLine("Internal Error.");
    LogLine(text);
    platform().exitProcess(127);
    std::abort();  // exitProcess never returns
}

namespace {
int ShowDiskError(const char* message, int drive) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "%s[%2.2X]", message,
                  static_cast<unsigned>(drive) & 0xFFFFu);
    return MessageBox(10, buffer, BoxWaitKey);
}
}  // namespace

int ShowDiskReadError(int drive) {
    ShowDiskError(MsgDiskReadError, drive);
    return -1;
}

int ShowDiskWriteError(int drive) {
    ShowDiskError(MsgDiskWriteError, drive);
    return -1;
}

void resetBoxState() {
    yellowCursor = {};
    greyCursor = {};
}

}  // namespace torvask
