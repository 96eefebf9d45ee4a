#include "linux/disks/in_use.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <set>
#include <string_view>

#include "linux/base/file_io.h"
#include "linux/disks/block_device.h"

namespace torvask {

namespace {

// The names in a folder, without "." and "..".
std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name != "." && name != "..") names.emplace(name);
    }
    ::closedir(dir);
    return names;
}

// The sysfs folders of the disk and of each of its partitions.
std::set<std::string> diskAndPartitions(dev_t disk) {
    const std::string base = SysfsFolderOf(disk);
    std::set<std::string> folders{base};
    for (const std::string& name : namesIn(base)) {
        std::string folder = base;
        folder += '/';
        folder += name;
        if (::access((folder + "/partition").c_str(), F_OK) == 0) folders.insert(folder);
    }
    return folders;
}

// Whether /proc/self/mountinfo names one of the devices (its third field: major:minor).
bool anyMounted(const std::set<std::string>& devices) {
    std::ifstream in("/proc/self/mountinfo");
    std::string id;
    std::string parent;
    std::string dev;
    std::string rest;
    while (in >> id >> parent >> dev) {
        if (devices.contains(dev)) return true;
        std::getline(in, rest);
    }
    return false;
}

// The loop device whose backing file is the file or device `st` describes, or one of the
// device's partitions, or "".
std::string loopBackedBy(const struct stat& st) {
    for (const std::string& name : namesIn("/sys/block")) {
        if (name.rfind("loop", 0) != 0) continue;
        std::string backing = FirstLineOf("/sys/block/" + name + "/loop/backing_file");
        if (backing.empty()) continue;
        struct stat b {};
        if (::stat(backing.c_str(), &b) != 0) continue;
        const bool same = (b.st_dev == st.st_dev && b.st_ino == st.st_ino) ||
                          (S_ISBLK(b.st_mode) && S_ISBLK(st.st_mode) &&
                           (b.st_rdev == st.st_rdev || WholeDiskOf(b.st_rdev) == st.st_rdev));
        if (same) return "/dev/" + name;
    }
    return "";
}

}  // namespace

std::optional<std::string> InUseReason(const std::string& path, int fd, bool blockDevice) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    if (blockDevice) {
        const std::set<std::string> folders = diskAndPartitions(st.st_rdev);
        std::set<std::string> devices;
        for (const std::string& folder : folders)
            devices.insert(FirstLineOf(folder + "/dev"));
        if (anyMounted(devices)) return "a partition of it is mounted";
        for (const std::string& folder : folders)
            if (!namesIn(folder + "/holders").empty()) return "another device is built on it";
        // Held open with O_EXCL by another program (or mounted in another namespace): the
        // kernel refuses a second exclusive open.
        const int trial = retryInterrupted(
            [&] { return ::open(path.c_str(), O_RDONLY | O_EXCL | O_NONBLOCK | O_CLOEXEC); });
        if (trial >= 0) {
            ::close(trial);
        } else if (errno == EBUSY) {
            return "another program holds it open";
        }
    }
    if (const std::string loop = loopBackedBy(st); !loop.empty())
        return "the loop device " + loop + " reads it";
    return std::nullopt;
}

}  // namespace torvask
