// The BIOS fixed disks on Linux. Each attached path is opened read-only; a write opens the
// disk for writing just for that call and reports success only once the data is on the disk.
// Around a write: a backup of sectors 0 to 15 before a disk's first write, flock(LOCK_EX) on
// the disk (the lock that udev and the partitioning tools respect), O_EXCL on a block device
// when it is not in use, and the kernel asked to re-read a device's partition table after.
#include "linux/disks.h"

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
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>

#include "formats/edd.h"
#include "linux/backup.h"
#include "linux/file_io.h"
#include "linux/images.h"
#include "linux/signals.h"
#include "platform/bios_answers.h"

namespace torvask {

namespace {

constexpr std::size_t kMaxDisks = 16;
constexpr std::uint8_t kFirstDrive = 0x80;
constexpr std::size_t kHeadCacheBytes = 4096;
// What the opening of an image file reads at once: the header probe and, for a raw image,
// the eight sectors that the scan (0 to 3) and the opening of the drive (0 to 7) read next,
// in one system call. An HDI header (recognised only by the extension) is 4 KiB ahead of
// sector 0, so only the probe is read there.
constexpr std::size_t kRawProbeBytes = kHeadCacheBytes;

bool hasHdiExtension(const std::string& path) {
    if (path.size() < 4) return false;
    std::string ext = path.substr(path.size() - 4);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".hdi";
}

struct AttachedDisk {
    std::string path;
    int fd = -1;
    int openError = 0;  // errno of a failed open; the drive then answers no service
    bool blockDevice = false;
    bool readOnly = false;  // a device that reports itself read-only, or a file without write bits
    ImageLayout layout;
    // The disk's first bytes from sector 0 on, as far as they have been read: the scan and the
    // opening of a drive read the same first sectors again, and those come from here. Reads
    // of sectors not yet read still go to the disk; a write empties it.
    std::unique_ptr<std::uint8_t[]> head;  // kHeadCacheBytes, made on the first read
    std::size_t headValid = 0;
    // What the path names (device number for a block device, else file system and inode):
    // a write empties the first bytes of every drive attached to the same disk.
    dev_t identityDev = 0;
    ino_t identityIno = 0;
    bool backedUp = false;      // the backup before the first write is made
    bool toldInUse = false;     // the in-use line is logged once per disk
    bool toldOldTable = false;  // so is the line of a table the kernel would not re-read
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
    std::ostringstream path;
    path << "/sys/dev/block/" << major(rdev) << ':' << minor(rdev) << "/partition";
    struct stat st {};
    return ::stat(path.str().c_str(), &st) == 0;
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

}  // namespace

struct LinuxDisks::Impl {
    std::array<std::optional<AttachedDisk>, kMaxDisks> disks;
    std::optional<GeometryOverride> geometry;
    DiskLogHook log;
    std::optional<std::string> backupDir;  // the program sets it; none by default
    std::vector<std::string> notices;      // see attachNotices

    void logLine(const std::string& text) const {
        if (log) log(text);
    }

    // Opens the disk for a write: a block device with O_EXCL unless it is in use, then
    // flock(LOCK_EX), waiting for another holder after saying so. -1 with errno set.
    int openForWrite(AttachedDisk& d) const {
        int fd = ::open(d.path.c_str(), O_RDWR | O_CLOEXEC | (d.blockDevice ? O_EXCL : 0));
        if (fd < 0 && d.blockDevice && errno == EBUSY) {
            if (!d.toldInUse)
                logLine(d.path +
                        " is in use (a partition mounted or open); the kernel goes on "
                        "using its old partition table until it re-reads it");
            d.toldInUse = true;
            fd = ::open(d.path.c_str(), O_RDWR | O_CLOEXEC);
        }
        if (fd < 0) return -1;
        int locked = ::flock(fd, LOCK_EX | LOCK_NB);
        if (locked != 0 && errno == EWOULDBLOCK) {
            logLine("Another program holds a lock on " + d.path + "; waiting for it.");
            do {
                locked = ::flock(fd, LOCK_EX);
            } while (locked != 0 && errno == EINTR);
        }
        if (locked != 0) {
            const int err = errno;
            ::close(fd);
            errno = err;
            return -1;
        }
        return fd;
    }

    // Copies sectors 0 to 15 as they are now into a new backup file. False after the line
    // that says why it could not be made.
    bool backUp(AttachedDisk& d, int fd) {
        const std::uint64_t count = std::min<std::uint64_t>(kBackupSectors, d.layout.sectorCount);
        std::vector<std::uint8_t> data(static_cast<std::size_t>(count * d.layout.sectorSize));
        std::string path;
        std::string error;
        if (const int err = readDisk(fd, !d.blockDevice, d.layout.headerBytes, data); err != 0) {
            error = "cannot read sectors 0 to 15 of " + d.path + ": " + std::strerror(err);
        } else if (WriteBackupFile(*backupDir, d.path, data, path, error)) {
            logLine("Backup of sectors 0 to 15 of " + d.path + ": " + path);
            return true;
        }
        logLine("No backup, nothing written: " + error);
        return false;
    }

    ~Impl() {
        for (auto& d : disks) {
            if (d && d->fd >= 0) ::close(d->fd);
        }
    }

    AttachedDisk* find(std::uint8_t drive) {
        if (drive < kFirstDrive || drive >= kFirstDrive + kMaxDisks) return nullptr;
        auto& slot = disks[drive - kFirstDrive];
        return slot ? &*slot : nullptr;
    }

    // Opens one path; false with `error` set when it must be refused (a partition).
    bool open(std::size_t index, const std::string& path, std::string& error) {
        AttachedDisk d;
        d.path = path;
        // Only a regular file or a block device is opened: opening a FIFO waits for a writer,
        // and opening a character device may act on it (a tape rewinds).
        struct stat before {};
        if (::stat(path.c_str(), &before) == 0 && !S_ISREG(before.st_mode) &&
            !S_ISBLK(before.st_mode)) {
            d.openError = S_ISDIR(before.st_mode) ? EISDIR : ENODEV;
            disks[index] = std::move(d);
            return true;
        }
        d.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (d.fd < 0) {
            d.openError = errno;
            disks[index] = std::move(d);
            return true;
        }
        struct stat st {};
        if (::fstat(d.fd, &st) != 0) {
            d.openError = errno;
        } else if (S_ISBLK(st.st_mode)) {
            d.identityDev = st.st_rdev;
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
            d.identityDev = st.st_dev;
            d.identityIno = st.st_ino;
            std::array<std::uint8_t, std::max(kImageProbeBytes, kRawProbeBytes)> probe{};
            const auto size = static_cast<std::uint64_t>(st.st_size);
            const std::size_t want = hasHdiExtension(path) ? kImageProbeBytes : kRawProbeBytes;
            const auto probeBytes = static_cast<std::size_t>(std::min<std::uint64_t>(size, want));
            if (const int err = readDisk(d.fd, true, 0, std::span(probe).first(probeBytes));
                err != 0) {
                d.openError = err;
            } else {
                const std::size_t headBytes = std::min(probeBytes, kImageProbeBytes);
                d.layout = detectImageLayout(std::span(probe).first(headBytes), size, path);
                if (auto line = dataSizeNotice(path, d.layout)) notices.push_back(*line);
                if (auto line = sectorSizeNotice(path, d.layout.sectorSize))
                    notices.push_back(*line);
                d.readOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
                // The probe's bytes past the header are the disk's first sectors.
                if (d.layout.headerBytes < probeBytes) {
                    const std::size_t n =
                        std::min(probeBytes - static_cast<std::size_t>(d.layout.headerBytes),
                                 kHeadCacheBytes);
                    d.head.reset(new (std::nothrow) std::uint8_t[kHeadCacheBytes]);
                    if (d.head) {
                        std::memcpy(d.head.get(), probe.data() + d.layout.headerBytes, n);
                        d.headValid = n;
                    }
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
        std::ifstream in("/proc/partitions");
        std::stringstream text;
        text << in.rdbuf();
        std::vector<std::string> paths;
        for (const std::string& name : wholeDiskNames(text.str())) {
            if (paths.size() == kMaxDisks) break;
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
            return overriddenGeometry(d.layout.sectorCount, geometry->heads, geometry->sectors);
        return lbaAssistedGeometry(d.layout.sectorCount);
    }

    // Whatever a write's outcome, the disk's sectors are read afresh from now on, through
    // this drive and every other attached to the same file or device.
    void forgetHeads(const AttachedDisk& written) {
        for (auto& other : disks) {
            if (other && other->openError == 0 && other->blockDevice == written.blockDevice &&
                other->identityDev == written.identityDev &&
                other->identityIno == written.identityIno)
                other->headValid = 0;
        }
    }

    void forgetAllHeads() {
        for (auto& d : disks)
            if (d) d->headValid = 0;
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
    if (paths.size() > kMaxDisks) {
        error = "at most 16 disks can be attached (80h to 8Fh)";
        return false;
    }
    const std::vector<std::string> chosen = paths.empty() ? impl_->machineDisks() : paths;
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        if (chosen[i].empty()) continue;  // this drive number stays empty
        if (!impl_->open(i, chosen[i], error)) return false;
    }
    return true;
}

std::optional<std::string> LinuxDisks::nothingOpenedReport() const {
    const AttachedDisk* failed = nullptr;
    for (const auto& d : impl_->disks) {
        if (!d) continue;
        if (d->openError == 0) return std::nullopt;
        if (failed == nullptr) failed = &*d;
    }
    if (failed == nullptr) return "torvask: no disk to list: attach an image with --disk";
    return "torvask: cannot open " + failed->path + ": " + reasonFor(failed->openError);
}

void LinuxDisks::setGeometry(std::optional<GeometryOverride> geometry) {
    impl_->geometry = geometry;
}

void LinuxDisks::setLog(DiskLogHook log) {
    impl_->log = std::move(log);
}

void LinuxDisks::setBackupDir(std::optional<std::string> dir) {
    impl_->backupDir = std::move(dir);
}

std::optional<LinuxDisks::DriveInfo> LinuxDisks::info(std::uint8_t drive) const {
    const AttachedDisk* d = impl_->find(drive);
    if (d == nullptr) return std::nullopt;
    return DriveInfo{d->path, d->openError, d->blockDevice, d->layout};
}

const std::vector<std::string>& LinuxDisks::attachNotices() const {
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
    const std::uint64_t offset = d->layout.headerBytes + lba * d->layout.sectorSize;
    // An image file shorter than its disk reads as zeros past its end; a device never ends
    // early, so a short read there is a failure.
    const std::uint64_t from = lba * d->layout.sectorSize;
    if (from <= d->headValid && from + bytes <= kHeadCacheBytes && !d->head)
        d->head.reset(new (std::nothrow) std::uint8_t[kHeadCacheBytes]);
    if (from <= d->headValid && from + bytes <= kHeadCacheBytes && d->head) {
        // Within the first bytes, or right after those read so far: only what is missing is
        // read, and kept.
        const auto end = static_cast<std::size_t>(from + bytes);
        if (end > d->headValid) {
            const int err = readDisk(d->fd, !d->blockDevice, d->layout.headerBytes + d->headValid,
                                     {d->head.get() + d->headValid, end - d->headValid});
            if (err != 0) {
                // As a direct read would, the buffer holds what came before the failure.
                if (d->headValid > from)
                    std::memcpy(buffer.data(), d->head.get() + from,
                                static_cast<std::size_t>(d->headValid - from));
                return readStatusFor(err);
            }
            d->headValid = end;
        }
        if (bytes != 0) std::memcpy(buffer.data(), d->head.get() + from, bytes);
        return 0;
    }
    const int err = readDisk(d->fd, !d->blockDevice, offset, buffer.first(bytes));
    return err == 0 ? 0 : readStatusFor(err);
}

void LinuxDisks::forgetCachedSectors() {
    impl_->forgetAllHeads();
}

std::uint8_t LinuxDisks::write(std::uint8_t drive, std::span<const std::uint8_t, 16> packet,
                               std::span<const std::uint8_t> buffer) {
    AttachedDisk* d = nullptr;
    std::uint64_t lba = 0;
    std::size_t bytes = 0;
    if (const std::uint8_t s = impl_->transfer(drive, packet, buffer.size(), d, lba, bytes); s != 0)
        return s;
    if (d->readOnly) return kBiosWriteProtected;
    impl_->forgetHeads(*d);
    const int fd = impl_->openForWrite(*d);
    if (fd < 0) return openForWriteStatusFor(errno);
    // The backup is read under the lock, so it holds what this write replaces.
    if (impl_->backupDir && !d->backedUp) {
        if (!impl_->backUp(*d, fd)) {
            ::close(fd);
            return kBiosWriteFault;
        }
        d->backedUp = true;
    }
    const std::uint64_t offset = d->layout.headerBytes + lba * d->layout.sectorSize;
    int err = 0;
    bool reread = true;
    {
        // An interrupt between the write, the sync and the re-read must not leave the disk
        // half written or the kernel's table unasked.
        SignalsHeldOff held;
        err = writeExactly(fd, buffer.first(bytes), offset);
        if (err == 0 && ::fdatasync(fd) != 0) err = errno;
        if (err == 0 && d->blockDevice) reread = ::ioctl(fd, BLKRRPART) == 0;
    }
    if (!reread && !d->toldOldTable) {
        impl_->logLine("The kernel still uses the old partition table of " + d->path +
                       "; run partprobe or reboot.");
        d->toldOldTable = true;
    }
    if (::close(fd) != 0 && err == 0) err = errno;
    return err == 0 ? 0 : writeStatusFor(err);
}

}  // namespace torvask
