// The DOS command tail: the run mode and listing style options, the help text, and the
// screen save area taken from DOS.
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
inline constexpr std::size_t kTailCopySize = 80;

extern std::uint16_t RunMode;
extern std::uint8_t ListStyle;
extern std::uint8_t* ScreenSaveArea;
// The shared line buffer: the help text until the command line is read, then the formatted
// lines of the runs and listings.
extern char LineBuffer[kLineBufferSize];

// Fills the 80-byte buffer from the command tail: leading blanks skipped, up to the CR, cut
// to 79 characters, zero-terminated.
void CopyCommandTail(char (&buffer)[kTailCopySize]);

// Sets RunMode and ListStyle; prints the help and ends the process (status 4) when asked.
// Returns 0, or -1 when DOS has no 16 KiB block for the ScreenSaveArea.
int ParseCommandLine();

// The help text, exactly as printed.
const char* HelpText();

void resetCommandLineState();

}  // namespace torvask
