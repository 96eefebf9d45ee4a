#include "linux/runs/attach_run.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "linux/base/file_io.h"
#include "linux/disks/loop_devices.h"
#include "linux/runs/disk_report.h"
#include "linux/runs/partitions_listing.h"

namespace torvask {

namespace {

constexpr int kRefusedStatus = 2;
constexpr int kFailedStatus = 1;

// A partition as the loop devices see it: its number, where it lies in the file, its name
// and the volume type found there.
struct Target {
    int number;
    std::uint64_t offset;
    std::uint64_t bytes;
    std::string name;
    std::string volume;
};

// A line on standard error, its paths quoted where that is a terminal.
void sayLine(const HostLine& line) {
    (void)WriteText(kStderrHandle, "torvask: " + line.forStream(kStderrHandle) + "\n");
}

// The devices' lines on standard output; a failed write is said, and is the run's failure.
bool printed(const std::string& out, const char* undone) {
    const int err = WriteText(kStdoutHandle, out);
    if (err == 0) return true;
    HostLine line = SystemError(HostLine("cannot write the loop devices' lines"), err).line;
    sayLine(line.add(undone));
    return false;
}

int refuse(const HostLine& line) {
    sayLine(line);
    return kRefusedStatus;
}

std::string shownPath(const std::string& path) {
    const HostLine line = HostLine().path(path);
    return ::isatty(1) != 0 ? line.screen() : line.raw();
}

// Root, loop devices, one named disk that could be read.
Result<DiskReport> checkedDisk(LinuxPlatform& platform, const HostOptions& options,
                               const char* run) {
    if (!NamesOneDisk(options))
        return HostLine(std::string(run) + " needs exactly one --disk, the image");
    if (::geteuid() != 0)
        return HostLine(std::string(run) + " needs root: it " +
                        (std::string_view(run) == "--detach" ? "detaches" : "sets up") +
                        " loop devices (or use the offsets of --partitions with mtools, "
                        "which needs none)");
    TORVASK_TRY(LoopControlAvailable());
    SurveyDrives();
    std::string errors;
    std::vector<DiskReport> disks = BuildDiskReports(platform, 1, errors);
    DiskReport& d = disks[0];
    if (d.error) return HostLine().path(d.path).add(": " + *d.error);
    return std::move(d);
}

std::string volumeType(const Placement& p) {
    return p.volume ? p.volume->type : std::string("-");
}

Target mbrTarget(const SlotReport& s) {
    return {s.slot + 1, *s.place.offset, *s.place.bytes, "", volumeType(s.place)};
}

// The partitions of the PC-98 table, or of the MBR on a disk without one; an entry of no
// sectors (a slot with a type but no size, a PC-98 end before its start) has nothing to show.
std::vector<Target> targetsOf(const DiskReport& d) {
    std::vector<Target> targets;
    if (d.pc98 && !d.pc98->entries.empty()) {
        for (const Pc98EntryReport& e : d.pc98->entries) {
            if (!e.place.offset || *e.place.bytes == 0) continue;  // no geometry, or empty
            targets.push_back(
                {e.index + 1, *e.place.offset, *e.place.bytes, e.name, volumeType(e.place)});
        }
        return targets;
    }
    for (const SlotReport& s : d.mbr.value_or(std::vector<SlotReport>{})) {
        if (*s.place.bytes == 0) continue;
        targets.push_back(mbrTarget(s));
    }
    return targets;
}

// Every partition of both tables, for --detach.
std::vector<Target> everyTarget(const DiskReport& d) {
    std::vector<Target> targets = targetsOf(d);
    if (d.pc98 && !d.pc98->entries.empty())
        for (const SlotReport& s : d.mbr.value_or(std::vector<SlotReport>{}))
            targets.push_back(mbrTarget(s));
    return targets;
}

// The partitions --attach names (all when it names none), each inside the image's data.
Result<std::vector<Target>> chosenTargets(const DiskReport& d, const HostOptions& options) {
    const std::vector<Target> all = targetsOf(d);
    if (all.empty() && d.pc98 && !d.pc98->entries.empty() && !d.pc98->geometry)
        return HostLine("entry 0 of the PC-98 table of ")
            .path(d.path)
            .add(" gives no geometry: its partitions have no sector addresses");
    if (all.empty()) return HostLine().path(d.path).add(" has no partitions to attach");
    std::vector<Target> chosen;
    for (int n : options.attachNumbers) {
        const auto it =
            std::find_if(all.begin(), all.end(), [n](const Target& t) { return t.number == n; });
        if (it == all.end())
            return HostLine("no partition " + std::to_string(n) + " on ")
                .path(d.path)
                .add(" (see --partitions)");
        chosen.push_back(*it);
    }
    if (chosen.empty()) chosen = all;
    const std::uint64_t end = *d.dataOffset + *d.sizeBytes;
    for (const Target& t : chosen) {
        if (t.bytes == 0 || t.offset >= end || t.bytes > end - t.offset)
            return HostLine("partition " + std::to_string(t.number) + " of ")
                .path(d.path)
                .add(t.offset >= end ? " begins" : " ends")
                .add(" past the end of the image's data");
    }
    return chosen;
}

// The image opened for the loop devices: read-only, or for writing with --rw (a block device
// marked read-only is refused).
Result<int> openBacking(const std::string& path, bool writable) {
    const int fd = retryInterrupted(
        [&] { return ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC); });
    if (fd < 0)
        return SystemError(
            HostLine(writable ? "cannot open for writing " : "cannot open ").path(path), errno);
    struct stat st {};
    int readOnly = 0;
    if (writable && ::fstat(fd, &st) == 0 && S_ISBLK(st.st_mode) &&
        ::ioctl(fd, BLKROGET, &readOnly) == 0 && readOnly != 0) {
        ::close(fd);
        return HostLine().path(path).add(" is a read-only block device: --rw cannot write it");
    }
    return fd;
}

std::string deviceLine(const std::string& device, const std::string& path, const Target& t) {
    return device + "  " + shownPath(path) + "  " + std::to_string(t.number) + "  " +
           (t.name.empty() ? std::string("-") : ShownText(t.name)) + "  " + t.volume;
}

// Sets up every target, or none: a failure detaches what this run set up.
int attachAll(const std::string& path, int fd, const std::vector<Target>& targets, bool writable) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return refuse(SystemError(HostLine().path(path), errno).line);
    const std::vector<LoopDevice> existing = LoopsBackedBy(st.st_dev, st.st_ino);
    const auto attached = [&](const Target& t) {
        return std::find_if(existing.begin(), existing.end(), [&](const LoopDevice& l) {
            return l.offset == t.offset && t.offset != 0;
        });
    };
    // A device of the other mode is not what was asked for: named, nothing attached.
    for (const Target& t : targets) {
        const auto same = attached(t);
        if (same != existing.end() && same->readOnly == writable)
            return refuse(HostLine("partition " + std::to_string(t.number) + " of ")
                              .path(path)
                              .add(same->readOnly ? " is attached read-only at "
                                                  : " is attached for writing at ")
                              .path(same->path)
                              .add(": --detach it first"));
    }
    std::vector<std::string> made;
    std::string out;
    for (const Target& t : targets) {
        const auto same = attached(t);
        if (same != existing.end()) {
            out += deviceLine(same->path, path, t) + "  (already attached)\n";
            continue;
        }
        Result<LoopDevice> loop = AttachLoop(fd, path, t.offset, t.bytes, writable);
        if (!loop) {
            for (const std::string& device : made)
                (void)DetachLoop(device);
            sayLine(HostLine("partition " + std::to_string(t.number) + ": ")
                        .add(loop.error().line)
                        .add("; nothing attached"));
            return kFailedStatus;
        }
        made.push_back(loop->path);
        out += deviceLine(loop->path, path, t) + "\n";
    }
    // Devices that nobody was told of are no use: they go again.
    if (!printed(out, "; nothing attached")) {
        for (const std::string& device : made)
            (void)DetachLoop(device);
        return kFailedStatus;
    }
    return 0;
}

}  // namespace

int RunAttach(LinuxPlatform& platform, const HostOptions& options) {
    Result<DiskReport> disk = checkedDisk(platform, options, "--attach");
    if (!disk) return refuse(disk.error().line);
    const Result<std::vector<Target>> targets = chosenTargets(*disk, options);
    if (!targets) return refuse(targets.error().line);
    const Result<int> fd = openBacking(disk->path, options.readWrite);
    if (!fd) return refuse(fd.error().line);
    const int status = attachAll(disk->path, *fd, *targets, options.readWrite);
    ::close(*fd);
    return status;
}

int RunDetach(LinuxPlatform& platform, const HostOptions& options) {
    Result<DiskReport> disk = checkedDisk(platform, options, "--detach");
    if (!disk) return refuse(disk.error().line);
    const std::vector<Target> targets = everyTarget(*disk);
    const Result<int> fd = openBacking(disk->path, false);
    if (!fd) return refuse(fd.error().line);
    struct stat st {};
    const bool known = ::fstat(*fd, &st) == 0;
    ::close(*fd);
    if (!known) return refuse(HostLine("cannot stat ").path(disk->path));
    std::string out;
    int status = 0;
    for (const LoopDevice& loop : LoopsBackedBy(st.st_dev, st.st_ino)) {
        const auto t = std::find_if(targets.begin(), targets.end(), [&](const Target& p) {
            return p.offset == loop.offset && loop.offset != 0;
        });
        if (t == targets.end()) continue;
        if (const Status done = DetachLoop(loop.path); !done) {
            sayLine(done.error().line);
            status = kFailedStatus;
            continue;
        }
        out += "detached " + deviceLine(loop.path, disk->path, *t) + "\n";
    }
    if (out.empty() && status == 0)
        out = "no loop device of " + shownPath(disk->path) + " is attached at a partition\n";
    if (!printed(out, "")) return kFailedStatus;
    return status;
}

}  // namespace torvask
