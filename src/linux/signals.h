// How the Linux program ends on Ctrl-C, SIGTERM, SIGHUP and SIGQUIT (status 128 + the signal
// number, the terminal put back first), and the guard that keeps such an end out of a disk
// write.
#pragma once

namespace torvask {

// While one of these lives, SIGINT, SIGTERM, SIGHUP and SIGQUIT wait, and so does a Ctrl-C
// typed at the terminal; when the outermost one ends, a signal that came meanwhile is acted on
// at once. Wrap each disk write and its sync in one, so that the process never ends half-way
// through.
class SignalsHeldOff {
  public:
    SignalsHeldOff();
    ~SignalsHeldOff();
    SignalsHeldOff(const SignalsHeldOff&) = delete;
    SignalsHeldOff& operator=(const SignalsHeldOff&) = delete;
};

// Installs the handlers of SIGINT, SIGTERM, SIGHUP and SIGQUIT. `leave` runs in the handler,
// before the process ends with 128 + the signal number; it must be async-signal-safe.
void InstallTerminationHandlers(void (*leave)());

// SIGWINCH sets the flag that ResizePending reads and clears; the handler does not restart
// an interrupted wait, so that a waiting reader can redraw.
void InstallResizeHandler();
bool ResizePending();

// A Ctrl-C read from the terminal in raw mode: ends the process as SIGINT does, or, while
// signals are held off, once they no longer are.
void InterruptRequested();

}  // namespace torvask
