// The fixture of the unit tests: a fresh test platform installed and every process-wide state
// back as at process start.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame/entry/entry.h"
#include "test_platform.h"

namespace torvask {

class PlatformTest : public ::testing::Test {
  protected:
    void SetUp() override {
        installPlatform(p);
        resetProcessState();
    }
    TestPlatform p;
};

// Runs `body` and returns the exit status it ended the process with; fails the test when it
// returned instead.
template <typename Body>
int exitStatusOf(Body&& body) {
    try {
        body();
    } catch (const ProcessExit& e) {
        return e.status;
    }
    ADD_FAILURE() << "the process did not end";
    return -1;
}

inline std::vector<std::uint8_t> bytesOf(const std::string& s) {
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

}  // namespace torvask
