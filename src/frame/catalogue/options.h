// The option words that the command line sets (RunMode, ListStyle), the shared line buffer and
// the screen save area: process-wide state that every subsystem reads. Kept apart from the
// reading of the command line, which itself calls the console and the survey.
#pragma once

#include <cstddef>
#include <cstdint>

namespace torvask {

inline constexpr std::uint16_t RunStatus = 0x0002;
inline constexpr std::uint16_t RunRestore = 0x1000;
inline constexpr std::uint16_t RunMake = 0x4000;

inline constexpr std::uint8_t StyleBlocks = 0x01;
inline constexpr std::uint8_t StyleCylinders = 0x02;

inline constexpr std::size_t kLineBufferSize = 264;
inline constexpr std::size_t kScreenSaveAreaSize = 16384;

extern std::uint16_t RunMode;
extern std::uint8_t ListStyle;
extern std::uint8_t* ScreenSaveArea;
// The shared line buffer: the help text until the command line is read, then the formatted
// lines of the runs and listings.
extern char LineBuffer[kLineBufferSize];

// The help text, exactly as printed.
const char* HelpText();

void resetOptionState();

}  // namespace torvask
