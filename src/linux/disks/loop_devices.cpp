/*
 * Attaches, finds and detaches Linux loop devices through the kernel's ioctls. Attaching asks the
 * control device for a free number, opens that device and configures it, starting over when
 * another program was quicker. A search by the backing file's device and inode gives back paths
 * that can be passed on for detaching. Descriptors opened here are closed on return, while the
 * backing descriptor stays the caller's; an attached device outlives both.
 */
#include "linux/disks/loop_devices.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "linux/base/file_io.h"

namespace torvask {

namespace {

constexpr const char* kLoopControl = "/dev/loop-control";
// How many devices another program may take from under us before the set-up gives up.
constexpr int kAttempts = 16;

// A descriptor closed at the end of its scope.
struct Descriptor {
    // May be negative after a failed open, and is then not closed. Copying is deleted because two
    // owners would close the same number twice.
    int fd;
    explicit Descriptor(int f) : fd(f) {}
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

// O_CLOEXEC keeps the descriptor from programs started later, where it would hold the loop device
// open.
int openPath(const std::string& path, int flags) {
    return retryInterrupted([&] { return ::open(path.c_str(), flags | O_CLOEXEC); });
}

loop_info64 statusFor(const std::string& name, std::uint64_t offset, std::uint64_t sizeLimit,
                      bool writable) {
    loop_info64 info{};
    // The device's sector 0 lies at this byte of the backing file. A size limit of 0 means up to
    // the file's end.
    info.lo_offset = offset;
    info.lo_sizelimit = sizeLimit;
    // No autoclear flag is set, so the device stays attached after its descriptor is closed, until
    // it is detached.
    info.lo_flags = writable ? 0 : LO_FLAGS_READ_ONLY;
    // The name is only a label; the backing file is given by descriptor. A longer name is cut, and
    // the zeroed structure supplies the terminator.
    std::strncpy(reinterpret_cast<char*>(info.lo_file_name), name.c_str(), LO_NAME_SIZE - 1);
    return info;
}

// Sets up the device open on `loopFd`: 0, or the errno of the failure (EBUSY: taken).
int configure(int loopFd, int backingFd, const loop_info64& info) {
    loop_config config{};
    config.fd = static_cast<std::uint32_t>(backingFd);
    config.info = info;
    if (::ioctl(loopFd, LOOP_CONFIGURE, &config) == 0) return 0;
    // EBUSY leaves here at once, so that AttachLoop can try another device. EINVAL can also mean
    // refused settings; the older calls then fail in turn and their errno is reported.
    if (errno != EINVAL && errno != ENOTTY) return errno;
    // A kernel older than 5.8: the two steps that LOOP_CONFIGURE makes one.
    if (::ioctl(loopFd, LOOP_SET_FD, backingFd) != 0) return errno;
    if (::ioctl(loopFd, LOOP_SET_STATUS64, &info) == 0) return 0;
    // Saved first, since the clearing call may overwrite errno. Without that call the
    // half-configured device would stay bound to the file.
    const int err = errno;
    ::ioctl(loopFd, LOOP_CLR_FD, 0);
    return err;
}

}  // namespace

Status LoopControlAvailable() {
    const Descriptor control(openPath(kLoopControl, O_RDWR));
    if (control.fd < 0) return SystemError(HostLine("cannot open ").path(kLoopControl), errno);
    return {};
}

Result<LoopDevice> AttachLoop(int backingFd, const std::string& name, std::uint64_t offset,
                              std::uint64_t sizeLimit, bool writable) {
    const Descriptor control(openPath(kLoopControl, O_RDWR));
    if (control.fd < 0) return SystemError(HostLine("cannot open ").path(kLoopControl), errno);
    const loop_info64 info = statusFor(name, offset, sizeLimit, writable);
    // Starting with EBUSY lets the loop begin; after that it goes on only while the device was
    // taken.
    int err = EBUSY;
    for (int attempt = 0; attempt < kAttempts && err == EBUSY; ++attempt) {
        // The number is not reserved: another program can configure the device before this one
        // does.
        const int number = ::ioctl(control.fd, LOOP_CTL_GET_FREE);
        if (number < 0) return SystemError(HostLine("no free loop device"), errno);
        const std::string path = "/dev/loop" + std::to_string(number);
        // In the two-step set-up this open mode is what makes the device read-only, as
        // LOOP_SET_STATUS64 does not change that flag.
        const Descriptor loop(openPath(path, writable ? O_RDWR : O_RDONLY));
        if (loop.fd < 0) return SystemError(HostLine("cannot open ").path(path), errno);
        err = configure(loop.fd, backingFd, info);
        // Device and inode stay 0 here; only LoopsBackedBy fills them in.
        if (err == 0) return LoopDevice{path, 0, 0, offset, sizeLimit, !writable};
    }
    return SystemError(HostLine("cannot set up a loop device"), err);
}

std::vector<LoopDevice> LoopsBackedBy(dev_t device, ino_t inode) {
    std::vector<std::pair<int, LoopDevice>> found;
    DIR* dir = ::opendir("/sys/block");
    if (dir == nullptr) return {};
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name(e->d_name);
        if (!name.starts_with("loop")) continue;
        const std::string path = "/dev/" + std::string(name);
        const Descriptor loop(openPath(path, O_RDONLY));
        loop_info64 info{};
        // A device with no backing file fails the status call and is skipped. So is one that the
        // user may not open, so without privileges the list can be incomplete.
        if (loop.fd < 0 || ::ioctl(loop.fd, LOOP_GET_STATUS64, &info) != 0) continue;
        // Comparing device and inode finds the file under whatever path it was attached.
        if (info.lo_device != device || info.lo_inode != inode) continue;
        const bool readOnly = (info.lo_flags & LO_FLAGS_READ_ONLY) != 0;
        // Skips the four letters of "loop": "loop12" gives 12.
        int number = 0;
        std::from_chars(name.data() + 4, name.data() + name.size(), number);
        found.emplace_back(
            number, LoopDevice{path, device, inode, info.lo_offset, info.lo_sizelimit, readOnly});
    }
    ::closedir(dir);
    // Sorted by number, since by name loop10 would come before loop2.
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<LoopDevice> loops;
    loops.reserve(found.size());
    for (auto& [number, loop] : found)
        loops.push_back(std::move(loop));
    return loops;
}

Status DetachLoop(const std::string& path) {
    const Descriptor loop(openPath(path, O_RDONLY));
    if (loop.fd < 0) return SystemError(HostLine("cannot open ").path(path), errno);
    // If another program still has the device open, the kernel can report success and detach only
    // at the last close.
    if (::ioctl(loop.fd, LOOP_CLR_FD, 0) != 0)
        return SystemError(HostLine("cannot detach ").path(path), errno);
    return {};
}

}  // namespace torvask
