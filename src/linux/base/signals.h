// How the Linux program ends on a signal: every signal whose default action ends the process
// first puts the terminal back (modes, cursor, colours) and flushes what waits for the
// standard streams, then ends the process with 128 + the signal's number. SIGPIPE is ignored:
// a stream whose reader is gone just ends. A guard keeps such an end out of a disk write.
#pragma once

namespace torvask {

// While one of these lives, the asynchronous ending signals (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT, SIGUSR1, ...) wait, and so does a Ctrl-C typed at the terminal; when the outermost
// one ends, a signal that came meanwhile is acted on at once. Wrap each disk write and its
// sync in one, so that the process never ends half-way through.
class SignalsHeldOff {
  public:
    SignalsHeldOff();
    ~SignalsHeldOff();
    SignalsHeldOff(const SignalsHeldOff&) = delete;
    SignalsHeldOff& operator=(const SignalsHeldOff&) = delete;
};

// Installs the handlers of the asynchronous ending signals and ignores SIGPIPE. `leave` runs
// in the handler, before the process ends with 128 + the signal number; it must be
// async-signal-safe.
void InstallTerminationHandlers(void (*leave)());
// Ignores SIGPIPE only, for a run that has nothing to put back or keep whole.
void IgnoreBrokenPipe();
// Adds a handler for the signals of a fault in the program itself (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGABRT, SIGTRAP, SIGSYS): `leave` runs, then the signal's own action (a core dump)
// follows. Installed once the terminal is taken, whose modes must come back even then.
void InstallFaultHandlers();

// A second async-signal-safe function that runs in the handlers before `leave`: the cleanup
// of a file being written (a temporary file to remove). nullptr removes it.
void SetSignalCleanup(void (*cleanup)());

// SIGWINCH sets the flag that ResizePending reads and clears; the handler does not restart
// an interrupted wait, so that a waiting reader can redraw.
void InstallResizeHandler();
bool ResizePending();

// A Ctrl-C read from the terminal in raw mode: ends the process as SIGINT does, or, while
// signals are held off, once they no longer are.
void InterruptRequested();

}  // namespace torvask
