// The program entry: start-up order, run-mode dispatch and the exit routine.
#pragma once

#include <cstdint>

namespace torvask {

inline constexpr std::int16_t ExitCompleted = 0;
inline constexpr std::int16_t ExitUnexpected = 1;
inline constexpr std::int16_t ExitCanceled = -1;
inline constexpr std::int16_t ExitCanceledByKey = -2;
inline constexpr std::int16_t ExitDeviceError = -3;

using ExitCode = std::int16_t;

// Writes the final line for `code` and ends the process with its low 8 bits as status.
[[noreturn]] void ExitProgram(ExitCode code);

// The program entry. Returns only on the finished status listing (0) and on a missing
// screen save area (16); every other path ends the process itself.
int ProgramEntry();

// Resets every subsystem's process-wide state, as at process start (for tests).
void resetProcessState();

}  // namespace torvask
