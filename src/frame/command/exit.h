// The exit routine: the final line for a run's result and the exit status.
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

}  // namespace torvask
