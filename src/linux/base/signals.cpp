#include "linux/base/signals.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "linux/base/file_io.h"

namespace torvask {

namespace {

// What the handlers touch: flags and function pointers that may be read while they change.
volatile sig_atomic_t resizePending = 0;
volatile sig_atomic_t interruptPending = 0;
std::atomic<void (*)()> leaveHook{nullptr};
std::atomic<void (*)()> cleanupHook{nullptr};
int holdDepth = 0;
sigset_t heldBefore;

// The signals that end a process by default and come from outside it. SIGPIPE is not here:
// it is ignored. SIGKILL and SIGSTOP cannot be caught.
constexpr int kEndingSignals[] = {SIGHUP,    SIGINT,  SIGQUIT, SIGUSR1,   SIGUSR2, SIGALRM, SIGTERM,
                                  SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR};
// The signals of a fault in the program itself.
constexpr int kFaultSignals[] = {SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGSYS};

sigset_t endingSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kEndingSignals)
        sigaddset(&set, sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        sigaddset(&set, sig);
    return set;
}

void runHooks() {
    if (void (*cleanup)() = cleanupHook.load(); cleanup != nullptr) cleanup();
    if (void (*leave)() = leaveHook.load(); leave != nullptr) leave();
}

extern "C" void onEnding(int sig) {
    runHooks();
    _exit(128 + sig);
}

// Installed with SA_RESETHAND: once the terminal is back, the fault happens again (or abort
// raises again) under the default action, and the process ends as it would have.
extern "C" void onFault(int /*sig*/) {
    runHooks();
}

extern "C" void onResize(int /*sig*/) {
    resizePending = 1;
}

// A line on standard error for a call on signals that failed; they fail only for a signal
// that cannot be caught or a mask that is not one, so this is never expected to be seen.
void sayFailed(const char* what, int sig) {
    char line[96];
    const int n = std::snprintf(line, sizeof line, "torvask: cannot %s of signal %d: %s\n", what,
                                sig, std::strerror(errno));
    if (n > 0)
        (void)writeAll(STDERR_FILENO,
                       {reinterpret_cast<const std::uint8_t*>(line), static_cast<std::size_t>(n)});
}

void install(int sig, const struct sigaction& sa) {
    if (sigaction(sig, &sa, nullptr) != 0) sayFailed("set the action", sig);
}

void setMask(int how, const sigset_t* set, sigset_t* old) {
    if (sigprocmask(how, set, old) != 0) sayFailed("hold off the ending", 0);
}

}  // namespace

SignalsHeldOff::SignalsHeldOff() {
    if (holdDepth++ == 0) {
        const sigset_t set = endingSignals();
        setMask(SIG_BLOCK, &set, &heldBefore);
    }
}

SignalsHeldOff::~SignalsHeldOff() {
    if (--holdDepth != 0) return;
    // A signal that waited is delivered as soon as the mask is lifted.
    setMask(SIG_SETMASK, &heldBefore, nullptr);
    if (interruptPending != 0) {
        interruptPending = 0;
        (void)raise(SIGINT);
    }
}

void InstallTerminationHandlers(void (*leave)()) {
    leaveHook = leave;
    struct sigaction sa {};
    sa.sa_handler = onEnding;
    sa.sa_mask = endingSignals();  // one ending at a time
    sa.sa_flags = 0;
    for (int sig : kEndingSignals)
        install(sig, sa);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        install(sig, sa);
    IgnoreBrokenPipe();
}

void IgnoreBrokenPipe() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    install(SIGPIPE, ignore);
}

void InstallFaultHandlers() {
    struct sigaction sa {};
    sa.sa_handler = onFault;
    sa.sa_mask = endingSignals();
    sa.sa_flags = SA_RESETHAND;
    for (int sig : kFaultSignals)
        install(sig, sa);
}

void SetSignalCleanup(void (*cleanup)()) {
    cleanupHook = cleanup;
}

void InstallResizeHandler() {
    struct sigaction sa {};
    sa.sa_handler = onResize;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a blocked read returns so that the screen is redrawn
    install(SIGWINCH, sa);
}

bool ResizePending() {
    if (resizePending == 0) return false;
    resizePending = 0;
    return true;
}

void InterruptRequested() {
    if (holdDepth > 0) {
        interruptPending = 1;
        return;
    }
    (void)raise(SIGINT);
}

}  // namespace torvask
