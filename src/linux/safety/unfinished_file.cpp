#include "linux/safety/unfinished_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "linux/base/file_io.h"
#include "linux/base/signals.h"

namespace torvask {

namespace {

// What the signal handler reads to remove the file: set before it is armed. A name in a folder
// is at most 255 bytes.
volatile sig_atomic_t gArmed = 0;
volatile sig_atomic_t gFolderFd = -1;
std::array<char, 256> gName{};

// Async-signal-safe: unlinkat only.
void removeOnSignal() {
    if (gArmed != 0) ::unlinkat(gFolderFd, gName.data(), 0);
}

}  // namespace

UnfinishedFile::~UnfinishedFile() {
    remove();
}

int UnfinishedFile::create(int folderFd, const std::string& name, mode_t mode) {
    if (pending_ || gArmed != 0) {
        errno = EBUSY;
        return -1;
    }
    if (name.size() >= gName.size()) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(gName.data(), name.c_str(), name.size() + 1);
    const SignalsHeldOff held;  // created and armed together
    const int fd = retryInterrupted([&] {
        return ::openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    });
    if (fd < 0) return -1;
    folderFd_ = folderFd;
    name_ = name;
    pending_ = true;
    gFolderFd = folderFd;
    gArmed = 1;
    SetSignalCleanup(removeOnSignal);
    return fd;
}

void UnfinishedFile::remove() {
    if (!pending_) return;
    const SignalsHeldOff held;
    (void)retryInterrupted([&] { return ::unlinkat(folderFd_, name_.c_str(), 0); });
    keep();
}

void UnfinishedFile::keep() {
    if (!pending_) return;
    const SignalsHeldOff held;
    pending_ = false;
    gArmed = 0;
    SetSignalCleanup(nullptr);
}

}  // namespace torvask
