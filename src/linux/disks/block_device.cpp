#include "linux/disks/block_device.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "linux/base/file_io.h"

namespace torvask {

namespace {

std::string firstLineOf(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string sysfsOf(dev_t rdev) {
    return "/sys/dev/block/" + std::to_string(major(rdev)) + ":" + std::to_string(minor(rdev));
}

// "8:16" as a device number; 0 for anything else.
dev_t deviceNumber(const std::string& text) {
    unsigned maj = 0;
    unsigned min = 0;
    if (std::sscanf(text.c_str(), "%u:%u", &maj, &min) != 2) return 0;
    return makedev(maj, min);
}

bool onDisk(dev_t backing, dev_t disk) {
    return backing != 0 && (backing == disk || WholeDiskOf(backing) == disk);
}

// The device that loop device `name` ("loop3") reads through: its backing file's device
// number when that is a block device, else 0.
dev_t backingDevice(const std::string& name) {
    const std::string sys = "/sys/block/" + name + "/loop/backing_file";
    if (::access(sys.c_str(), F_OK) != 0) return 0;  // not bound to a file
    const std::string file = firstLineOf(sys);
    struct stat st {};
    if (!file.empty() && ::stat(file.c_str(), &st) == 0)
        return S_ISBLK(st.st_mode) ? st.st_rdev : 0;
    // The file's name is gone or unreadable: the loop device itself says what it reads.
    const int fd = retryInterrupted(
        [&] { return ::open(("/dev/" + name).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); });
    if (fd < 0) return 0;
    loop_info64 info{};
    const bool bound = ::ioctl(fd, LOOP_GET_STATUS64, &info) == 0;
    ::close(fd);
    return bound ? static_cast<dev_t>(info.lo_rdevice) : 0;
}

}  // namespace

Result<BlockDeviceFacts> InspectBlockDevice(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return SystemError(HostLine("cannot use ").path(path), errno);
    if (!S_ISBLK(st.st_mode))
        return HostLine().path(path).add(" is not a block device: --to-device writes onto one");
    const int fd =
        retryInterrupted([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); });
    if (fd < 0) return SystemError(HostLine("cannot open ").path(path), errno);
    BlockDeviceFacts facts;
    facts.rdev = st.st_rdev;
    int sectorSize = 0;
    const bool asked = ::ioctl(fd, BLKGETSIZE64, &facts.bytes) == 0 &&
                       ::ioctl(fd, BLKSSZGET, &sectorSize) == 0 && sectorSize > 0;
    const int err = errno;
    ::close(fd);
    if (!asked) return SystemError(HostLine("cannot ask ").path(path).add(" its size"), err);
    facts.logicalSectorSize = static_cast<std::uint32_t>(sectorSize);
    return facts;
}

dev_t WholeDiskOf(dev_t rdev) {
    const std::string at = sysfsOf(rdev);
    if (::access((at + "/partition").c_str(), F_OK) != 0) return rdev;
    const dev_t disk = deviceNumber(firstLineOf(at + "/../dev"));
    return disk != 0 ? disk : rdev;
}

std::optional<std::string> LoopDeviceOver(dev_t rdev) {
    struct Closer {
        void operator()(DIR* d) const { ::closedir(d); }
    };
    const std::unique_ptr<DIR, Closer> dir(::opendir("/sys/block"));
    if (!dir) return std::nullopt;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name.rfind("loop", 0) != 0) continue;
        if (onDisk(backingDevice(name), rdev)) return "/dev/" + name;
    }
    return std::nullopt;
}

}  // namespace torvask
