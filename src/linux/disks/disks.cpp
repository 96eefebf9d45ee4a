// The BIOS fixed disks on Linux. Each attached path is opened read-only; a write opens the
// disk for writing just for that call and reports success only once the data is on the disk.
// Around a write: flock(LOCK_EX) on the disk (the lock that udev and the partitioning tools
// respect), O_EXCL on a block device when it is not in use; then, under the lock, a check that
// the path still names the disk that was read and that sectors 0 to 15 still hold what the
// program read of them, a backup of those sectors before a disk's first write, and after the
// write the kernel asked to re-read a device's partition table.
#include "linux/disks/disks.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "disk/drive_table.h"
#include "formats/edd.h"
#include "linux/base/file_io.h"
#include "linux/base/signals.h"
#include "linux/disks/images.h"
#include "linux/safety/backup.h"
#include "platform/bios_answers.h"

namespace torvask {

namespace {

constexpr std::uint8_t kFirstDrive = 0x80;
// The window of the first bytes of a disk that is kept in memory: sectors 0 to 15, where the
// tables live, every sector a run reads before its questions and writes after them.
constexpr std::size_t kWindowBytes = kBackupBytes;
constexpr std::size_t kMaxWindowSectors = kWindowBytes / 256;
// What the opening of an image file reads in one system call: its header, if any, and the
// window behind it. The longest header (an HDI's, recognised only by its extension) is read
// whole only for a file of that name; the other headers fit in the window's first bytes.
constexpr std::size_t kProbeBytes = kLongestHeaderBytes + kWindowBytes;

// What a path named when it was opened: the same disk has the same file system and inode
// (and, for a device, the same device number; for an image, the same size).
struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    dev_t rdev = 0;
    off_t size = 0;
};

Identity identityOf(const struct stat& st) {
    return Identity{st.st_dev, st.st_ino, S_ISBLK(st.st_mode) ? st.st_rdev : 0,
                    S_ISREG(st.st_mode) ? st.st_size : 0};
}

bool sameDisk(const Identity& a, const Identity& b) {
    return a.dev == b.dev && a.ino == b.ino && a.rdev == b.rdev && a.size == b.size;
}

struct AttachedDisk {
    std::string path;
    int fd = -1;
    int openError = 0;  // errno of a failed open; the drive then answers no service
    bool blockDevice = false;
    bool readOnly = false;  // a device that reports itself read-only, or a file without write bits
    ImageLayout layout;
    Identity identity;
    // The window: the disk's first bytes from sector 0 on, one snapshot of the disk as far
    // as it has been read. The scan and the opening of a drive read the same first sectors
    // again, and those come from here. After a wait for the user it is `stale`: the next read
    // takes a new snapshot, but until then the old one says what the program was given.
    // kProbeBytes of LinuxDisks' own: what the opening read; the window begins `headAt`
    // bytes in, after the image's header. Null when there was no memory for it.
    std::uint8_t* store = nullptr;
    std::size_t headAt = 0;
    std::size_t headValid = 0;
    bool stale = false;
    // The window's sectors that were given to the program since the snapshot was taken.
    std::array<bool, kMaxWindowSectors> given{};
    bool backedUp = false;      // the backup before the first write is made
    bool toldInUse = false;     // the in-use line is logged once per disk
    bool toldOldTable = false;  // so is the line of a table the kernel would not re-read

    std::uint8_t* head() const { return store + headAt; }
    std::size_t windowBytes() const {
        const std::uint64_t disk = layout.sectorCount * layout.sectorSize;
        return static_cast<std::size_t>(std::min<std::uint64_t>(kWindowBytes, disk));
    }
};

std::string reasonFor(int err) {
    switch (err) {
        case EACCES:
        case EPERM:
            return "permission denied: run as root or attach an image with --disk";
        case ENOENT:
            return "no such file or directory";
        case EISDIR:
            return "is a directory, not a disk or an image";
        case ENODEV:
            return "neither a block device nor an image file";
        default:
            return std::strerror(err);
    }
}

bool isPartitionDevice(dev_t rdev) {
    const std::string path = "/sys/dev/block/" + std::to_string(major(rdev)) + ':' +
                             std::to_string(minor(rdev)) + "/partition";
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// An open that a signal of no concern to us interrupted is made again.
int openRetrying(const char* path, int flags) {
    return retryInterrupted([&] { return ::open(path, flags); });
}

// The whole text of a small file such as /proc/partitions; empty when it cannot be read.
std::string readTextFile(const char* path) {
    std::string text;
    const int fd = openRetrying(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

// Reads all of `data` at `offset`; past the end of an image file the rest is zeros, while a
// device never ends early (ENXIO). Returns 0 or the errno.
int readDisk(int fd, bool zeroFillAtEnd, std::uint64_t offset, std::span<std::uint8_t> data) {
    std::size_t got = 0;
    const int err = readExactly(fd, data, offset, &got);
    if (err != ENODATA) return err;
    if (!zeroFillAtEnd) return ENXIO;
    std::fill(data.begin() + static_cast<std::ptrdiff_t>(got), data.end(), std::uint8_t{0});
    return 0;
}

int flockRetrying(int fd, int operation) {
    return retryInterrupted([&] { return ::flock(fd, operation); });
}

}  // namespace

struct LinuxDisks::Impl {
    std::array<std::optional<AttachedDisk>, kDriveRows> disks;
    std::optional<TrackGeometry> geometry;
    DiskLogHook log;
    DiskWaitHook waitHook;
    std::optional<std::string> backupDir;  // the program sets it; none by default
    std::vector<HostLine> notices;         // see attachNotices
    // The stores of all the disks in one allocation on page boundaries: its pages are taken
    // from the system only as the reads fill them, and a read of the window fills whole pages.
    std::unique_ptr<std::uint8_t, decltype(&std::free)> stores{nullptr, &std::free};

    void logLine(const HostLine& line) const {
        if (log) log(line);
    }

    // Opens the disk for a write: a block device with O_EXCL unless it is in use, then
    // flock(LOCK_EX), waiting for another holder after saying so. -1 with errno set.
    int openForWrite(AttachedDisk& d) const {
        int fd = openRetrying(d.path.c_str(), O_RDWR | O_CLOEXEC | (d.blockDevice ? O_EXCL : 0));
        if (fd < 0 && d.blockDevice && errno == EBUSY) {
            if (!d.toldInUse)
                logLine(HostLine().path(d.path).add(
                    " is in use (a partition mounted or open); the kernel goes on "
                    "using its old partition table until it re-reads it"));
            d.toldInUse = true;
            fd = openRetrying(d.path.c_str(), O_RDWR | O_CLOEXEC);
        }
        if (fd < 0) return -1;
        int locked = flockRetrying(fd, LOCK_EX | LOCK_NB);
        if (locked != 0 && errno == EWOULDBLOCK) {
            logLine(
                HostLine("Another program holds a lock on ").path(d.path).add("; waiting for it."));
            // Asked again and again rather than waited for in one call, so that a Ctrl-C typed
            // at the terminal (a byte, in raw mode) is seen meanwhile.
            constexpr int kLockPollMs = 100;
            do {
                if (waitHook)
                    waitHook(kLockPollMs);
                else
                    ::usleep(kLockPollMs * 1000);
                locked = flockRetrying(fd, LOCK_EX | LOCK_NB);
            } while (locked != 0 && errno == EWOULDBLOCK);
        }
        if (locked != 0) {
            const int err = errno;
            ::close(fd);
            errno = err;
            return -1;
        }
        return fd;
    }

    // The window as the disk holds it now, read through `fd` under the write's lock: every
    // byte the disk has there. A short read of bytes that the file holds is a failure.
    static int readWindowNow(const AttachedDisk& d, int fd, std::span<std::uint8_t> now) {
        std::size_t got = 0;
        const int err = readExactly(fd, now, d.layout.headerBytes, &got);
        if (err == 0) return 0;
        if (err != ENODATA) return err;
        // An image file shorter than its disk holds zeros past its end; a device never ends
        // early.
        const auto fileBytes = static_cast<std::uint64_t>(std::max<off_t>(d.identity.size, 0));
        const std::uint64_t held =
            fileBytes > d.layout.headerBytes ? fileBytes - d.layout.headerBytes : 0;
        if (d.blockDevice || got < std::min<std::uint64_t>(now.size(), held)) return ENODATA;
        std::fill(now.begin() + static_cast<std::ptrdiff_t>(got), now.end(), std::uint8_t{0});
        return 0;
    }

    // True when every sector of the window that the program was given, or that this write
    // replaces, holds now what the window says the program read.
    static bool unchangedSinceRead(const AttachedDisk& d, std::span<const std::uint8_t> now,
                                   std::uint64_t from, std::size_t bytes) {
        const std::size_t size = d.layout.sectorSize;
        for (std::size_t s = 0; (s + 1) * size <= std::min(d.headValid, now.size()); ++s) {
            const std::uint64_t at = std::uint64_t{s} * size;
            const bool written = at + size > from && at < from + bytes;
            if (!d.given[s] && !written) continue;
            if (std::memcmp(d.head() + at, now.data() + at, size) != 0) return false;
        }
        return true;
    }

    // Copies sectors 0 to 15 as they are now (`now`, read under the lock) into a new backup
    // file. False after the line that says why it could not be made.
    bool backUp(const AttachedDisk& d, std::span<const std::uint8_t> now) const {
        const std::uint64_t count = std::min<std::uint64_t>(kBackupSectors, d.layout.sectorCount);
        const auto bytes = static_cast<std::size_t>(count * d.layout.sectorSize);
        std::string path;
        HostLine error;
        if (WriteBackupFile(*backupDir, d.path, now.first(std::min(bytes, now.size())), path,
                            error)) {
            logLine(HostLine("Backup of sectors 0 to 15 of ").path(d.path).add(": ").path(path));
            return true;
        }
        logLine(HostLine("No backup, nothing written: ").add(error));
        return false;
    }

    ~Impl() {
        for (auto& d : disks) {
            if (d && d->fd >= 0) ::close(d->fd);
        }
    }

    AttachedDisk* find(std::uint8_t drive) {
        if (drive < kFirstDrive || drive >= kFirstDrive + kDriveRows) return nullptr;
        auto& slot = disks[drive - kFirstDrive];
        return slot ? &*slot : nullptr;
    }

    // Opens one path; false with `error` set when it must be refused (a partition).
    bool open(std::size_t index, const std::string& path, std::string& error) {
        AttachedDisk d;
        d.path = path;
        if (stores) d.store = stores.get() + index * kProbeBytes;
        // Only a regular file or a block device is opened: opening a FIFO waits for a writer,
        // and opening a character device may act on it (a tape rewinds).
        struct stat before {};
        if (::stat(path.c_str(), &before) == 0 && !S_ISREG(before.st_mode) &&
            !S_ISBLK(before.st_mode)) {
            d.openError = S_ISDIR(before.st_mode) ? EISDIR : ENODEV;
            disks[index] = std::move(d);
            return true;
        }
        // O_NONBLOCK: a FIFO put at the path since the stat opens at once, and the fstat
        // below refuses it; a file or a block device reads as without it.
        d.fd = openRetrying(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (d.fd < 0) {
            d.openError = errno;
            disks[index] = std::move(d);
            return true;
        }
        struct stat st {};
        if (::fstat(d.fd, &st) != 0) {
            d.openError = errno;
        } else if (S_ISBLK(st.st_mode)) {
            d.identity = identityOf(st);
            if (isPartitionDevice(st.st_rdev)) {
                ::close(d.fd);
                error = path +
                        " is a partition, not a whole disk: attach the disk that holds it "
                        "(the partition table lies in the disk's first sectors)";
                return false;
            }
            d.blockDevice = true;
            std::uint64_t bytes = 0;
            int sectorSize = 512;
            if (::ioctl(d.fd, BLKGETSIZE64, &bytes) != 0) bytes = 0;
            if (::ioctl(d.fd, BLKSSZGET, &sectorSize) != 0 || sectorSize <= 0) sectorSize = 512;
            int ro = 0;
            if (::ioctl(d.fd, BLKROGET, &ro) == 0 && ro != 0) d.readOnly = true;
            d.layout = ImageLayout{ImageFormat::Raw, 0, static_cast<std::uint32_t>(sectorSize),
                                   bytes / static_cast<std::uint32_t>(sectorSize)};
            if (auto line = sectorSizeNotice(path, d.layout.sectorSize)) notices.push_back(*line);
        } else if (S_ISREG(st.st_mode)) {
            d.identity = identityOf(st);
            const auto size = static_cast<std::uint64_t>(st.st_size);
            const std::size_t want = longHeaderNamedBy(path) + kWindowBytes;
            const auto probeBytes = static_cast<std::size_t>(std::min<std::uint64_t>(size, want));
            const std::span<std::uint8_t> probe(d.store, d.store != nullptr ? probeBytes : 0);
            if (d.store == nullptr) {
                d.openError = ENOMEM;
            } else if (const int err = readDisk(d.fd, true, 0, probe); err != 0) {
                d.openError = err;
            } else {
                const std::size_t headBytes = std::min(probeBytes, kImageProbeBytes);
                d.layout = detectImageLayout(probe.first(headBytes), size, path);
                if (auto line = dataSizeNotice(path, d.layout)) notices.push_back(*line);
                if (auto line = sectorSizeNotice(path, d.layout.sectorSize))
                    notices.push_back(*line);
                d.readOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
                // The bytes read past the header are the disk's first sectors. Behind a longer
                // header the window is read on the first read.
                const auto header = static_cast<std::size_t>(d.layout.headerBytes);
                if (header < probeBytes && header <= kProbeBytes - kWindowBytes) {
                    d.headAt = header;
                    d.headValid = std::min(probeBytes - header, d.windowBytes());
                }
            }
        } else {
            d.openError = S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
        }
        if (d.openError != 0) {
            ::close(d.fd);
            d.fd = -1;
        }
        disks[index] = std::move(d);
        return true;
    }

    // The machine's whole-disk block devices in the kernel's order.
    static std::vector<std::string> machineDisks() {
        std::vector<std::string> paths;
        for (const std::string& name : wholeDiskNames(readTextFile("/proc/partitions"))) {
            if (paths.size() == kDriveRows) break;
            const std::string path = "/dev/" + name;
            struct stat st {};
            // A device that sysfs calls a partition is left out as well.
            if (::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode) &&
                isPartitionDevice(st.st_rdev))
                continue;
            paths.push_back(path);
        }
        return paths;
    }

    BiosGeometry geometryOf(const AttachedDisk& d) const {
        if (geometry)
            return overriddenGeometry(d.layout.sectorCount, static_cast<int>(geometry->heads),
                                      static_cast<int>(geometry->sectors));
        return lbaAssistedGeometry(d.layout.sectorCount);
    }

    // The drives attached to the same file or device as `d` (`d` among them).
    template <typename Fn>
    void forEachSameDisk(const AttachedDisk& d, Fn&& fn) {
        for (auto& other : disks) {
            if (other && other->openError == 0 && other->blockDevice == d.blockDevice &&
                other->identity.dev == d.identity.dev && other->identity.ino == d.identity.ino &&
                other->identity.rdev == d.identity.rdev)
                fn(*other);
        }
    }

    // After a write to `d`: the window of every drive of the same disk holds what the disk
    // holds now (`now`, read under the lock, with the written bytes in it), is read afresh
    // on the next read, and keeps what it says was given to the program.
    void afterWrite(const AttachedDisk& d, std::span<const std::uint8_t> now, off_t newSize) {
        forEachSameDisk(d, [&](AttachedDisk& other) {
            other.identity.size = newSize;
            other.stale = true;
            // A drive that reads the same file with another layout (another header offset,
            // another sector size) takes its window afresh.
            if (other.store == nullptr || now.empty() ||
                other.layout.headerBytes != d.layout.headerBytes ||
                other.layout.sectorSize != d.layout.sectorSize) {
                other.headValid = 0;
                return;
            }
            std::memcpy(other.head(), now.data(), now.size());
            other.headValid = now.size();
        });
    }

    // The window of `d` holds [0, end) from one snapshot of the disk: the first read after a
    // wait for the user takes a new one, of the whole window at once. 0 or the errno.
    static int fillWindow(AttachedDisk& d, std::size_t end) {
        if (d.store == nullptr) return ENOMEM;
        if (d.stale) {
            d.stale = false;
            d.headValid = 0;
            d.given.fill(false);
        }
        if (end <= d.headValid) return 0;
        const std::size_t want = d.windowBytes();
        const int err = readDisk(d.fd, !d.blockDevice, d.layout.headerBytes + d.headValid,
                                 {d.head() + d.headValid, want - d.headValid});
        if (err != 0) return err;
        d.headValid = want;
        return 0;
    }

    // The disk that a transfer names, its first LBA and its byte count, checked against the
    // buffer and the disk's end. 0 when it may go ahead, else the BIOS status.
    std::uint8_t transfer(std::uint8_t drive, std::span<const std::uint8_t, 16> packet,
                          std::size_t bufferSize, AttachedDisk*& d, std::uint64_t& lba,
                          std::size_t& bytes) {
        d = find(drive);
        if (d == nullptr) return kBiosInvalidParameter;
        if (d->openError != 0) return kBiosDriveNotReady;
        const DiskAddress a = decodeDiskAddressPacket(packet);
        lba = a.lba;
        bytes = static_cast<std::size_t>(a.count) * d->layout.sectorSize;
        return checkTransfer(a, d->layout.sectorSize, d->layout.sectorCount, bufferSize);
    }
};

LinuxDisks::LinuxDisks() : impl_(std::make_unique<Impl>()) {}
LinuxDisks::~LinuxDisks() = default;

bool LinuxDisks::attach(const std::vector<std::string>& paths, std::string& error) {
    if (paths.size() > kDriveRows) {
        error = "at most 16 disks can be attached (80h to 8Fh)";
        return false;
    }
    const std::vector<std::string> chosen = paths.empty() ? impl_->machineDisks() : paths;
    constexpr std::size_t kPageBytes = 4096;
    static_assert(kProbeBytes % kPageBytes == 0);
    impl_->stores.reset(static_cast<std::uint8_t*>(
        std::aligned_alloc(kPageBytes, std::max<std::size_t>(chosen.size(), 1) * kProbeBytes)));
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        if (chosen[i].empty()) continue;  // this drive number stays empty
        if (!impl_->open(i, chosen[i], error)) return false;
    }
    return true;
}

std::string DiskOpenReason(int err) {
    return reasonFor(err);
}

std::vector<HostLine> LinuxDisks::openReport() const {
    std::vector<HostLine> lines;
    bool any = false;
    for (const auto& d : impl_->disks) {
        if (!d) continue;
        any = true;
        if (d->openError != 0)
            lines.push_back(HostLine("torvask: cannot open ")
                                .path(d->path)
                                .add(": ")
                                .add(reasonFor(d->openError)));
    }
    if (!any) lines.emplace_back("torvask: no disk to list: attach an image with --disk");
    return lines;
}

std::vector<HostLine> LinuxDisks::readOnlyReport() const {
    std::vector<HostLine> lines;
    for (const auto& d : impl_->disks) {
        if (!d || d->openError != 0) continue;
        if (d->readOnly || ::access(d->path.c_str(), W_OK) != 0)
            lines.push_back(
                HostLine().path(d->path).add(" is read-only: it can be listed but not written."));
    }
    return lines;
}

void LinuxDisks::setGeometry(std::optional<TrackGeometry> geometry) {
    impl_->geometry = geometry;
}

void LinuxDisks::setLog(DiskLogHook log) {
    impl_->log = std::move(log);
}

void LinuxDisks::setWaitHook(DiskWaitHook hook) {
    impl_->waitHook = std::move(hook);
}

void LinuxDisks::setBackupDir(std::optional<std::string> dir) {
    impl_->backupDir = std::move(dir);
}

std::optional<LinuxDisks::DriveInfo> LinuxDisks::info(std::uint8_t drive) const {
    const AttachedDisk* d = impl_->find(drive);
    if (d == nullptr) return std::nullopt;
    return DriveInfo{d->path, d->openError, d->blockDevice, d->layout};
}

const std::vector<HostLine>& LinuxDisks::attachNotices() const {
    return impl_->notices;
}

int LinuxDisks::readDescriptor(std::uint8_t drive) const {
    const AttachedDisk* d = impl_->find(drive);
    return d == nullptr ? -1 : d->fd;
}

std::uint8_t LinuxDisks::getParametersExt(std::uint8_t drive, std::span<std::uint8_t> result) {
    AttachedDisk* d = impl_->find(drive);
    if (d == nullptr) return kBiosInvalidParameter;
    if (d->openError != 0) return kBiosDriveNotReady;
    const BiosGeometry g = impl_->geometryOf(*d);
    return fillEddResult(
        result, EddDriveInfo{g.cylinders, g.heads, g.sectorsPerTrack, d->layout.sectorCount,
                             static_cast<std::uint16_t>(d->layout.sectorSize)});
}

DriveParametersAnswer LinuxDisks::getParameters(std::uint8_t drive) {
    AttachedDisk* d = impl_->find(drive);
    if (d == nullptr) return {kBiosInvalidParameter, 0, 0, 0};
    if (d->openError != 0) return {kBiosDriveNotReady, 0, 0, 0};
    const BiosGeometry g = impl_->geometryOf(*d);
    return encodeDriveParameters(g.cylinders, g.heads, g.sectorsPerTrack);
}

std::uint8_t LinuxDisks::read(std::uint8_t drive, std::span<const std::uint8_t, 16> packet,
                              std::span<std::uint8_t> buffer) {
    AttachedDisk* d = nullptr;
    std::uint64_t lba = 0;
    std::size_t bytes = 0;
    if (const std::uint8_t s = impl_->transfer(drive, packet, buffer.size(), d, lba, bytes); s != 0)
        return s;
    const std::uint64_t from = lba * d->layout.sectorSize;
    // The part of the transfer that lies in the window comes from its snapshot, and the
    // window notes that the program was given those sectors.
    const std::size_t window = d->windowBytes();
    std::size_t fromWindow = 0;
    if (from < window && bytes != 0) {
        fromWindow = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, window - from));
        if (const int err = impl_->fillWindow(*d, static_cast<std::size_t>(from) + fromWindow);
            err != 0)
            return readStatusFor(err);
        std::memcpy(buffer.data(), d->head() + from, fromWindow);
        const std::size_t size = d->layout.sectorSize;
        for (std::size_t s = static_cast<std::size_t>(from) / size;
             s * size < from + fromWindow && s < d->given.size(); ++s)
            d->given[s] = true;
    }
    if (fromWindow == bytes) return 0;
    // An image file shorter than its disk reads as zeros past its end; a device never ends
    // early, so a short read there is a failure.
    const int err = readDisk(d->fd, !d->blockDevice, d->layout.headerBytes + from + fromWindow,
                             buffer.subspan(fromWindow, bytes - fromWindow));
    return err == 0 ? 0 : readStatusFor(err);
}

void LinuxDisks::forgetCachedSectors() {
    for (auto& d : impl_->disks)
        if (d) d->stale = true;
}

std::uint8_t LinuxDisks::write(std::uint8_t drive, std::span<const std::uint8_t, 16> packet,
                               std::span<const std::uint8_t> buffer) {
    AttachedDisk* d = nullptr;
    std::uint64_t lba = 0;
    std::size_t bytes = 0;
    if (const std::uint8_t s = impl_->transfer(drive, packet, buffer.size(), d, lba, bytes); s != 0)
        return s;
    if (d->readOnly) return kBiosWriteProtected;
    const int fd = impl_->openForWrite(*d);
    if (fd < 0) return openForWriteStatusFor(errno);
    const auto refuse = [&](const HostLine& why, std::uint8_t status) {
        impl_->logLine(why);
        ::close(fd);
        return status;
    };

    // Under the lock: the file opened and the path must still name the disk that was read
    // (another program may have put another image in its place while we asked, or while we
    // waited for its lock, which the old file then holds)...
    struct stat st {};
    struct stat atPath {};
    if (::fstat(fd, &st) != 0 || !sameDisk(identityOf(st), d->identity) ||
        ::stat(d->path.c_str(), &atPath) != 0 || !sameDisk(identityOf(atPath), d->identity))
        return refuse(HostLine("The disk ")
                          .path(d->path)
                          .add(" is no longer the one that was read; nothing written."),
                      kBiosUndefinedError);
    // ... and sectors 0 to 15 must hold what the program read of them: bytes that another
    // program wrote while we asked would otherwise be lost.
    std::vector<std::uint8_t> now(d->windowBytes());
    if (const int err = impl_->readWindowNow(*d, fd, now); err != 0)
        return refuse(HostLine("Cannot read sectors 0 to 15 of ")
                          .path(d->path)
                          .add(": ")
                          .add(err == ENODATA ? "it ended early" : std::strerror(err))
                          .add("; nothing written."),
                      readStatusFor(err));
    if (d->store != nullptr &&
        !Impl::unchangedSinceRead(*d, now, lba * d->layout.sectorSize, bytes))
        return refuse(HostLine("The disk changed while TORVASK was waiting; nothing written."),
                      kBiosUndefinedError);
    // The backup holds what this write replaces.
    if (impl_->backupDir && !d->backedUp) {
        if (!impl_->backUp(*d, now)) {
            ::close(fd);
            return kBiosWriteFault;
        }
        d->backedUp = true;
    }

    const std::uint64_t offset = d->layout.headerBytes + lba * d->layout.sectorSize;
    int err = 0;
    int reread = 0;
    {
        // An interrupt between the write, the sync and the re-read must not leave the disk
        // half written or the kernel's table unasked.
        SignalsHeldOff held;
        err = writeExactly(fd, buffer.first(bytes), offset);
        if (err == 0 && retryInterrupted([&] { return ::fdatasync(fd); }) != 0) err = errno;
        if (err == 0 && d->blockDevice && ::ioctl(fd, BLKRRPART) != 0) reread = errno;
    }
    // EINVAL: a device that does not scan partitions (a loop device without partscan) has no
    // table in the kernel to be old.
    if (reread != 0 && reread != EINVAL && !d->toldOldTable) {
        impl_->logLine(HostLine("The kernel still uses the old partition table of ")
                           .path(d->path)
                           .add("; run partprobe or reboot."));
        d->toldOldTable = true;
    }
    if (err == 0) {
        // The window now holds the disk as written.
        const std::uint64_t end = lba * d->layout.sectorSize + bytes;
        const std::uint64_t start = lba * d->layout.sectorSize;
        if (start < now.size())
            std::memcpy(now.data() + start, buffer.data(),
                        static_cast<std::size_t>(std::min<std::uint64_t>(end, now.size()) - start));
    }
    if (::fstat(fd, &st) != 0) st.st_size = d->identity.size;
    if (::close(fd) != 0 && err == 0) err = errno;
    impl_->afterWrite(
        *d, err == 0 ? std::span<const std::uint8_t>(now) : std::span<const std::uint8_t>(),
        S_ISREG(st.st_mode) ? st.st_size : 0);
    return err == 0 ? 0 : writeStatusFor(err);
}

}  // namespace torvask
