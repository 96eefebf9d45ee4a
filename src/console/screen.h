// Screen and keyboard primitives over the BIOS video and keyboard services, the line log on
// standard error and the report lines on the screen and standard output.
#pragma once

#include <cstdint>

namespace torvask {

inline constexpr int KeyEnter = 13;
inline constexpr int KeyEsc = 27;
inline constexpr int KeyUp = 200;
inline constexpr int KeyLeft = 203;
inline constexpr int KeyRight = 205;
inline constexpr int KeyEnd = 207;
inline constexpr int KeyDown = 208;
inline constexpr int KeyN = 78;
inline constexpr int KeyY = 89;

// Frame characters by role: vertical, horizontal, top-left, top-right, bottom-left,
// bottom-right.
struct FrameSet {
    std::uint8_t vertical, horizontal, topLeft, topRight, bottomLeft, bottomRight;
};
extern const FrameSet SingleByteFrame;
extern const FrameSet JapaneseFrame;

int InitScreen();
std::uint8_t GetVideoMode();
void SetVideoMode(std::uint16_t mode);
void ClearScreen();
int GetCursorRow();
int GetCursorColumn();
void SetCursor(int col, int row);
void PutText(int col, int row, std::uint8_t attr, const char* text);
void PutCells(int col, int row, std::uint8_t attr, int count, std::uint8_t ch);
void DrawBox(int x, int y, int w, int h, std::uint8_t frameAttr, std::uint8_t fillAttr);
void SaveScreen(int left, int top, int right, int bottom, std::uint8_t* area);
void RestoreScreen(int left, int top, int right, int bottom, std::uint8_t* area);
int ReadKey();
void LogLine(const char* text);
int PrintDosString(char* text);
void ReportLine(const char* text, std::uint8_t attr);
// Writes `text` to a standard handle as a C stream in text mode does: a line feed that does not
// follow a carriage return goes out as CR LF, so that a console line starts at column 0.
void WriteTextStream(int handle, const char* text);

void resetScreenState();

}  // namespace torvask
