#include "linux/signals.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <initializer_list>

namespace torvask {

namespace {

// What the handlers touch: flags and a function pointer that may be read while they change.
volatile sig_atomic_t resizePending = 0;
volatile sig_atomic_t interruptPending = 0;
std::atomic<void (*)()> leaveHook{nullptr};
int holdDepth = 0;
sigset_t heldBefore;

sigset_t terminationSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGQUIT);
    return set;
}

extern "C" void onTermination(int sig) {
    if (void (*leave)() = leaveHook.load(); leave != nullptr) leave();
    _exit(128 + sig);
}

extern "C" void onResize(int /*sig*/) {
    resizePending = 1;
}

}  // namespace

SignalsHeldOff::SignalsHeldOff() {
    if (holdDepth++ == 0) {
        const sigset_t set = terminationSignals();
        sigprocmask(SIG_BLOCK, &set, &heldBefore);
    }
}

SignalsHeldOff::~SignalsHeldOff() {
    if (--holdDepth != 0) return;
    // A signal that waited is delivered as soon as the mask is lifted.
    sigprocmask(SIG_SETMASK, &heldBefore, nullptr);
    if (interruptPending != 0) {
        interruptPending = 0;
        raise(SIGINT);
    }
}

void InstallTerminationHandlers(void (*leave)()) {
    leaveHook = leave;
    struct sigaction sa {};
    sa.sa_handler = onTermination;
    sa.sa_mask = terminationSignals();
    sa.sa_flags = 0;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaction(sig, &sa, nullptr);
}

void InstallResizeHandler() {
    struct sigaction sa {};
    sa.sa_handler = onResize;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a blocked read returns so that the screen is redrawn
    sigaction(SIGWINCH, &sa, nullptr);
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
    raise(SIGINT);
}

}  // namespace torvask
