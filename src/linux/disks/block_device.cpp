/*
 * Asks the kernel for the size and logical sector size of a block device, and finds through sysfs
 * whether a device is a partition and of which disk. InspectBlockDevice works from a path; the
 * sysfs functions work from a device number and build on SysfsFolderOf. Nothing is kept between
 * calls, so each answer is the device's state at that moment.
 */
#include "linux/disks/block_device.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include "linux/base/file_io.h"

namespace torvask {

namespace {

// "8:16" as a device number; 0 for anything else.
dev_t deviceNumber(const std::string& text) {
    char* end = nullptr;
    const unsigned long maj = std::strtoul(text.c_str(), &end, 10);
    // strtoul leaves end at the start when it finds no digits, so "" and ":16" both give 0.
    if (end == text.c_str() || *end != ':') return 0;
    const char* minor = end + 1;
    const unsigned long min = std::strtoul(minor, &end, 10);
    if (end == minor) return 0;
    return makedev(static_cast<unsigned>(maj), static_cast<unsigned>(min));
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
    // Saved before close, which may change errno.
    const int err = errno;
    ::close(fd);
    if (!asked) return SystemError(HostLine("cannot ask ").path(path).add(" its size"), err);
    facts.logicalSectorSize = static_cast<std::uint32_t>(sectorSize);
    return facts;
}

std::string SysfsFolderOf(dev_t rdev) {
    return "/sys/dev/block/" + std::to_string(major(rdev)) + ":" + std::to_string(minor(rdev));
}

std::string FirstLineOf(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

bool IsPartitionDevice(dev_t rdev) {
    struct stat st {};
    return ::stat((SysfsFolderOf(rdev) + "/partition").c_str(), &st) == 0;
}

dev_t WholeDiskOf(dev_t rdev) {
    if (!IsPartitionDevice(rdev)) return rdev;
    // The folder is a symbolic link into the device tree, where a partition lies inside its disk:
    // from 8:17 the kernel takes .. to the disk's folder, whose dev reads 8:16.
    const dev_t disk = deviceNumber(FirstLineOf(SysfsFolderOf(rdev) + "/../dev"));
    // An unreadable dev gives an empty line, hence 0, and the device stands for itself.
    return disk != 0 ? disk : rdev;
}

}  // namespace torvask
