// Centred message boxes and prompts, the internal-error stop and the disk error notices.
#pragma once

#include <cstdint>

namespace torvask {

inline constexpr int BoxShow = 0;
inline constexpr int BoxWaitKey = 1;
inline constexpr int BoxConfirm = 2;

// For BoxConfirm: 1 for Y, 0 for N or Esc; -1 for the other modes.
int MessageBox(int row, const char* text, int mode);
int MessageBoxGrey(int row, const char* text, int mode);
[[noreturn]] void InternalError(const char* text);
int ShowDiskReadError(int drive);
int ShowDiskWriteError(int drive);

void resetBoxState();

}  // namespace torvask
