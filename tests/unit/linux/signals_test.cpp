#include "linux/base/signals.h"

#include <gtest/gtest.h>

#include <csignal>

namespace torvask {
namespace {

void (*handlerOf(int sig))(int) {
    struct sigaction now {};
    sigaction(sig, nullptr, &now);
    return now.sa_handler;
}

bool blocked(int sig) {
    sigset_t now;
    sigprocmask(SIG_BLOCK, nullptr, &now);
    return sigismember(&now, sig) == 1;
}

void leave() {}

// Every call on signals that the program makes succeeds for every signal it names: the line
// that such a failure would write never comes, and each signal has the action asked for.
TEST(Signals, EveryHandlerIsInstalledAndEveryMaskSet) {
    testing::internal::CaptureStderr();
    InstallTerminationHandlers(leave);
    InstallFaultHandlers();
    InstallResizeHandler();
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGTERM, SIGXCPU, SIGPWR, SIGRTMIN, SIGRTMAX,
                    SIGSEGV, SIGABRT, SIGWINCH}) {
        EXPECT_NE(handlerOf(sig), SIG_DFL) << sig;
        EXPECT_NE(handlerOf(sig), SIG_IGN) << sig;
    }
    EXPECT_EQ(handlerOf(SIGPIPE), SIG_IGN);
    {
        const SignalsHeldOff held;
        EXPECT_TRUE(blocked(SIGTERM));
        EXPECT_TRUE(blocked(SIGRTMAX));
        EXPECT_FALSE(blocked(SIGSEGV));
    }
    EXPECT_FALSE(blocked(SIGTERM));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP) std::signal(sig, SIG_DFL);
}

}  // namespace
}  // namespace torvask
