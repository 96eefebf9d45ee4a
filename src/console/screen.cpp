#include "console/screen.h"

namespace torvask {

const FrameSet SingleByteFrame{0xBA, 0xCD, 0xC9, 0xBB, 0xC8, 0xBC};
const FrameSet JapaneseFrame{0x05, 0x06, 0x01, 0x02, 0x03, 0x04};

int InitScreen() {
    return 0;
}
std::uint8_t GetVideoMode() {
    return 3;
}
void SetVideoMode(std::uint16_t) {}
void ClearScreen() {}
int GetCursorRow() {
    return 0;
}
int GetCursorColumn() {
    return 0;
}
void SetCursor(int, int) {}
void PutText(int, int, std::uint8_t, const char*) {}
void PutCells(int, int, std::uint8_t, int, std::uint8_t) {}
void DrawBox(int, int, int, int, std::uint8_t, std::uint8_t) {}
void SaveScreen(int, int, int, int, std::uint8_t*) {}
void RestoreScreen(int, int, int, int, std::uint8_t*) {}
int ReadKey() {
    return 27;
}
void LogLine(const char*) {}
int PrintDosString(char*) {
    return 0;
}
void ReportLine(const char*, std::uint8_t) {}
void resetScreenState() {}

}  // namespace torvask
