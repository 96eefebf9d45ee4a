#include "linux/safety/guarded_write.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "linux/base/file_io.h"
#include "linux/base/signals.h"
#include "linux/safety/backup.h"

namespace torvask {

namespace {

// A large range is written, and read back, in stretches of this size.
constexpr std::size_t kStretchBytes = std::size_t{1} << 20;
// How long each wait for another program's lock lasts before it is asked for again.
constexpr int kLockPollMs = 100;

int flockRetrying(int fd, int operation) {
    return retryInterrupted([&] { return ::flock(fd, operation); });
}

const char* readReason(int err) {
    return err == ENODATA ? "it ended early" : std::strerror(err);
}

// Copies the part of `bytes` (written at disk byte `offset`) that lies in the window.
void copyIntoWindow(std::span<std::uint8_t> window, std::uint64_t offset,
                    std::span<const std::uint8_t> bytes) {
    if (offset >= window.size()) return;
    const auto n =
        static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), window.size() - offset));
    std::memcpy(window.data() + offset, bytes.data(), n);
}

// The window as the disk holds it now, read through the write's descriptor under its lock:
// every byte the disk has there. A short read of bytes that the file holds is a failure.
int readWindowNow(const DiskSet::DriveInfo& disk, int fd, std::span<std::uint8_t> now) {
    std::size_t got = 0;
    const int err = readExactly(fd, now, disk.layout.headerBytes, &got);
    if (err != ENODATA) return err;
    // An image file shorter than its disk holds zeros past its end; a device never ends early.
    const auto fileBytes = static_cast<std::uint64_t>(std::max<off_t>(disk.identity.size, 0));
    const std::uint64_t held =
        fileBytes > disk.layout.headerBytes ? fileBytes - disk.layout.headerBytes : 0;
    if (disk.blockDevice || got < std::min<std::uint64_t>(now.size(), held)) return ENODATA;
    std::fill(now.begin() + static_cast<std::ptrdiff_t>(got), now.end(), std::uint8_t{0});
    return 0;
}

// Turns O_DIRECT on or off for `fd`; false when the file system or device does not take it.
bool setDirect(int fd, bool on) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, on ? flags | O_DIRECT : flags & ~O_DIRECT) == 0;
}

// One stretch written; with `direct` on, a stretch that O_DIRECT refuses (EINVAL: not aligned
// as the device wants) is written through the page cache, and so is the rest.
int writeStretch(int fd, std::span<const std::uint8_t> bytes, std::uint64_t at, bool& direct) {
    const int err = writeExactly(fd, bytes, at);
    if (err != EINVAL || !direct) return err;
    direct = false;
    if (!setDirect(fd, false)) return err;
    return writeExactly(fd, bytes, at);
}

// The next stretch of `r`'s bytes from `at` on, as its source hands them out.
Result<std::span<const std::uint8_t>> stretchOf(const WriteRange& r, std::uint64_t at) {
    const auto most =
        static_cast<std::size_t>(std::min<std::uint64_t>(kStretchBytes, r.length - at));
    Result<std::span<const std::uint8_t>> bytes = r.source(at, most);
    if (!bytes) {
        HostError error = std::move(bytes).error();
        error.step = static_cast<int>(WriteStep::Source);
        return error;
    }
    if (bytes->empty() || bytes->size() > most)
        return HostError{HostLine("the bytes to write did not come"), EIO,
                         static_cast<int>(WriteStep::Source)};
    return bytes;
}

}  // namespace

WriteRange BytesAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    return WriteRange{
        offset, bytes.size(),
        [bytes](std::uint64_t at, std::size_t most) -> Result<std::span<const std::uint8_t>> {
            const auto from = static_cast<std::size_t>(at);
            return bytes.subspan(from, std::min(most, bytes.size() - from));
        }};
}

WriteStep FailedStep(const HostError& error) {
    return static_cast<WriteStep>(error.step);
}

bool LoggedByWrite(WriteStep step) {
    switch (step) {
        case WriteStep::InUse:
        case WriteStep::Identity:
        case WriteStep::ReadBefore:
        case WriteStep::Changed:
        case WriteStep::Backup:
            return true;
        default:
            return false;
    }
}

// The drive being written: what the set knows of it, the descriptor opened for the write,
// and its window as the disk holds it under the lock (with the written bytes, once written).
struct GuardedWrite::Target {
    std::uint8_t drive;
    DiskSet::DriveInfo disk;
    int fd;
    std::vector<std::uint8_t> now;
};

void GuardedWrite::logLine(const HostLine& line) const {
    if (log_) log_(line);
}

HostError GuardedWrite::refuse(WriteStep step, HostLine line, int err) const {
    if (LoggedByWrite(step)) logLine(line);
    return HostError{std::move(line), err, static_cast<int>(step)};
}

void GuardedWrite::waitForLock(int fd, int& locked) const {
    // Asked again and again rather than waited for in one call, so that a Ctrl-C typed at the
    // terminal (a byte, in raw mode) is seen meanwhile.
    do {
        if (wait_)
            wait_(kLockPollMs);
        else
            ::usleep(kLockPollMs * 1000);
        locked = flockRetrying(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EWOULDBLOCK);
}

Result<int> GuardedWrite::openLocked(std::uint8_t drive, const DiskSet::DriveInfo& disk,
                                     ExclusiveOpen exclusive) {
    const char* path = disk.path.c_str();
    int fd = openRetrying(path, O_RDWR | O_CLOEXEC | (disk.blockDevice ? O_EXCL : 0));
    if (fd < 0 && disk.blockDevice && errno == EBUSY) {
        if (exclusive == ExclusiveOpen::Required)
            return refuse(WriteStep::InUse,
                          HostLine().path(disk.path).add(
                              " is in use (a partition mounted or open); nothing written."),
                          EBUSY);
        if (!told_[drive].inUse)
            logLine(HostLine().path(disk.path).add(
                " is in use (a partition mounted or open); the kernel goes on using its old "
                "partition table until it re-reads it"));
        told_[drive].inUse = true;
        fd = openRetrying(path, O_RDWR | O_CLOEXEC);
    }
    if (fd < 0) {
        const int err = errno;
        return refuse(WriteStep::Open,
                      SystemError(HostLine("cannot open ").path(disk.path), err).line, err);
    }
    int locked = flockRetrying(fd, LOCK_EX | LOCK_NB);
    if (locked != 0 && errno == EWOULDBLOCK) {
        logLine(
            HostLine("Another program holds a lock on ").path(disk.path).add("; waiting for it."));
        waitForLock(fd, locked);
    }
    if (locked != 0) {
        const int err = errno;
        ::close(fd);
        return refuse(WriteStep::Open,
                      SystemError(HostLine("cannot lock ").path(disk.path), err).line, err);
    }
    return fd;
}

Status GuardedWrite::checkUnchanged(const Target& t, const WritePlan& plan) const {
    if (!plan.compareWithRead) return {};
    const std::optional<DiskSet::Snapshot> snapshot = disks_.snapshot(t.drive);
    if (!snapshot) return {};
    // Every sector of the window that the program was given, or that this write replaces,
    // must hold now what the snapshot says the program read.
    const std::size_t size = t.disk.layout.sectorSize;
    const std::size_t held = std::min(snapshot->bytes.size(), t.now.size());
    for (std::size_t s = 0; (s + 1) * size <= held; ++s) {
        const std::uint64_t at = std::uint64_t{s} * size;
        const bool written = std::any_of(plan.ranges.begin(), plan.ranges.end(), [&](auto& r) {
            return at + size > r.offset && at < r.offset + r.length;
        });
        const bool given = s < snapshot->given.size() && snapshot->given[s];
        if (!given && !written) continue;
        if (std::memcmp(snapshot->bytes.data() + at, t.now.data() + at, size) != 0)
            return refuse(WriteStep::Changed,
                          HostLine("The disk changed while TORVASK was waiting; nothing written."));
    }
    return {};
}

Status GuardedWrite::backUp(const Target& t) {
    Told& told = told_[t.drive];
    if (!backupDir_ || told.backedUp) return {};
    // The backup holds what this write replaces.
    const std::uint64_t count = std::min<std::uint64_t>(kBackupSectors, t.disk.layout.sectorCount);
    const auto bytes = static_cast<std::size_t>(count * t.disk.layout.sectorSize);
    const Result<std::string> path = WriteBackupFile(
        *backupDir_, t.disk.path, std::span(t.now).first(std::min(bytes, t.now.size())));
    if (!path)
        return refuse(WriteStep::Backup,
                      HostLine("No backup, nothing written: ").add(path.error().line));
    logLine(HostLine("Backup of sectors 0 to 15 of ").path(t.disk.path).add(": ").path(*path));
    if (backupMade_) backupMade_(*path);
    told.backedUp = true;
    return {};
}

Status GuardedWrite::writeRanges(const Target& t, const WritePlan& plan,
                                 std::span<std::uint8_t> now) {
    std::uint64_t total = 0;
    for (const WriteRange& r : plan.ranges)
        total += r.length;
    std::uint64_t done = 0;
    int reread = 0;
    {
        // An interrupt between the write, the sync and the re-read must not leave the disk
        // half written or the kernel's table unasked.
        const SignalsHeldOff held;
        if (plan.reached) plan.reached(WriteStage::Writing);
        bool direct = plan.direct && t.disk.blockDevice && setDirect(t.fd, true);
        for (const WriteRange& r : plan.ranges) {
            for (std::uint64_t at = 0; at < r.length;) {
                TORVASK_TRY_ASSIGN(bytes, stretchOf(r, at));
                const std::uint64_t offset = r.offset + at;
                if (const int err =
                        writeStretch(t.fd, bytes, t.disk.layout.headerBytes + offset, direct);
                    err != 0)
                    return refuse(
                        WriteStep::Write,
                        SystemError(HostLine("cannot write ").path(t.disk.path), err).line, err);
                copyIntoWindow(now, offset, bytes);
                at += bytes.size();
                done += bytes.size();
                if (plan.progress) plan.progress(done, total);
            }
        }
        if (direct) setDirect(t.fd, false);  // the read back goes through the page cache
        if (retryInterrupted([&] { return ::fdatasync(t.fd); }) != 0) {
            const int err = errno;
            return refuse(WriteStep::Sync,
                          SystemError(HostLine("cannot sync ").path(t.disk.path), err).line, err);
        }
        if (t.disk.blockDevice && ::ioctl(t.fd, BLKRRPART) != 0) reread = errno;
        if (plan.reached) plan.reached(WriteStage::Written);
    }
    // EINVAL: a device that does not scan partitions (a loop device without partscan) has no
    // table in the kernel to be old.
    if (reread != 0 && reread != EINVAL && !told_[t.drive].oldTable) {
        logLine(HostLine("The kernel still uses the old partition table of ")
                    .path(t.disk.path)
                    .add("; run partprobe or reboot."));
        told_[t.drive].oldTable = true;
    }
    return {};
}

Status GuardedWrite::verifyRanges(const Target& t, const WritePlan& plan) const {
    // What the disk holds, not what the page cache kept of the write: read around the cache
    // where the plan wrote so (into page-aligned memory), else after dropping its pages.
    const std::unique_ptr<std::uint8_t, decltype(&std::free)> block(
        static_cast<std::uint8_t*>(std::aligned_alloc(4096, kStretchBytes)), &std::free);
    if (!block)
        return refuse(WriteStep::Verify, HostLine("not enough memory to read back"), ENOMEM);
    bool direct = plan.direct && t.disk.blockDevice && setDirect(t.fd, true);
    for (const WriteRange& r : plan.ranges) {
        for (std::uint64_t at = 0; at < r.length;) {
            TORVASK_TRY_ASSIGN(bytes, stretchOf(r, at));
            const std::uint64_t offset = t.disk.layout.headerBytes + r.offset + at;
            const std::span<std::uint8_t> back(block.get(), bytes.size());
            int err = EINVAL;
            if (direct) err = readExactly(t.fd, back, offset);
            if (err == EINVAL) {
                if (direct) direct = !setDirect(t.fd, false);
                (void)::posix_fadvise(t.fd, static_cast<off_t>(offset),
                                      static_cast<off_t>(back.size()), POSIX_FADV_DONTNEED);
                err = readExactly(t.fd, back, offset);
            }
            if (err != 0)
                return refuse(
                    WriteStep::Verify,
                    HostLine("cannot read back ").path(t.disk.path).add(": ").add(readReason(err)),
                    err);
            // The first byte that differs, so that a caller can name its sector (memcmp
            // first: it runs at memory speed, the byte search only where it differs).
            const bool same = std::memcmp(back.data(), bytes.data(), back.size()) == 0;
            if (const auto differs = same ? std::pair(back.end(), bytes.end())
                                          : std::mismatch(back.begin(), back.end(), bytes.begin());
                differs.first != back.end()) {
                const std::uint64_t first =
                    r.offset + at + static_cast<std::uint64_t>(differs.first - back.begin());
                HostError error = refuse(WriteStep::Verify,
                                         HostLine("The disk ")
                                             .path(t.disk.path)
                                             .add(" does not hold what was written, from byte ")
                                             .add(std::to_string(first))
                                             .add(" on."),
                                         EIO);
                error.byte = first;
                return error;
            }
            at += bytes.size();
        }
    }
    return {};
}

Status GuardedWrite::write(std::uint8_t drive, const WritePlan& plan) {
    const std::optional<DiskSet::DriveInfo> info = disks_.info(drive);
    if (!info || info->openError != 0)
        return refuse(WriteStep::Open, HostLine("no disk is attached as this drive"), ENODEV);
    if (info->readOnly)
        return refuse(WriteStep::ReadOnly,
                      HostLine().path(info->path).add(" is read-only; nothing written."), EROFS);
    TORVASK_TRY_ASSIGN(fd, openLocked(drive, *info, plan.exclusive));
    Target t{drive, *info, fd, std::vector<std::uint8_t>(disks_.windowBytes(drive))};
    if (Status ready = prepare(t, plan); !ready) {
        ::close(fd);
        return ready;
    }
    Status done = writeRanges(t, plan, t.now);
    if (done && plan.verify) done = verifyRanges(t, plan);
    struct stat st {};
    const off_t size =
        info->blockDevice ? 0 : (::fstat(fd, &st) == 0 ? st.st_size : info->identity.size);
    // A write that is done was synced first: a close that fails loses none of it. (It is never
    // made again: the descriptor is released whatever close answers.)
    (void)::close(fd);
    // The window now holds the disk as written; after a failed write it is read afresh.
    disks_.written(
        drive, done ? std::span<const std::uint8_t>(t.now) : std::span<const std::uint8_t>(), size);
    return done;
}

Status GuardedWrite::prepare(Target& t, const WritePlan& plan) {
    // Under the lock: the file opened and the path must still name the disk that was read
    // (another program may have put another image in its place while we asked, or while we
    // waited for its lock, which the old file then holds)...
    struct stat st {};
    struct stat atPath {};
    if (::fstat(t.fd, &st) != 0 || !SameDisk(IdentityOf(st), t.disk.identity) ||
        ::stat(t.disk.path.c_str(), &atPath) != 0 || !SameDisk(IdentityOf(atPath), t.disk.identity))
        return refuse(WriteStep::Identity,
                      HostLine("The disk ")
                          .path(t.disk.path)
                          .add(" is no longer the one that was read; nothing written."));
    // ... and the window must hold what the program read of it: bytes that another program
    // wrote while we asked would otherwise be lost.
    if (const int err = readWindowNow(t.disk, t.fd, t.now); err != 0)
        return refuse(WriteStep::ReadBefore,
                      HostLine("Cannot read sectors 0 to 15 of ")
                          .path(t.disk.path)
                          .add(": ")
                          .add(readReason(err))
                          .add("; nothing written."),
                      err);
    TORVASK_TRY(checkUnchanged(t, plan));
    return backUp(t);
}

}  // namespace torvask
