// The program entry: the start-up order and the run-mode dispatch.
#pragma once

#include "frame/command/exit.h"

namespace torvask {

// The program entry. Returns only on the finished status listing (0) and on a missing
// screen save area (16); every other path ends the process itself.
int ProgramEntry();

// Resets every subsystem's process-wide state, as at process start (for tests).
void resetProcessState();

}  // namespace torvask
