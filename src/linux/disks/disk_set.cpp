// The disks on Linux. Each attached path is opened read-only once; the first sectors of each
// disk are read into its window in one go and served from there, as one snapshot of the disk
// per question asked (see expireSnapshots).
#include "linux/disks/disk_set.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "disk/drive_table.h"
#include "linux/base/file_io.h"
#include "linux/disks/block_device.h"
#include "linux/disks/images.h"
#include "linux/disks/in_use.h"

namespace torvask {

namespace {

// What the opening of an image file reads in one system call: its header, if any, and the
// window behind it. The longest header (an HDI's, recognised only by its extension) is read
// whole only for a file of that name; the other headers fit in the window's first bytes.
constexpr std::size_t kProbeBytes = kLongestHeaderBytes + kWindowBytes;

// What info() tells of the disk, and what the set keeps to read it.
struct AttachedDisk : DiskSet::DriveInfo {
    int fd = -1;
    // The window: the disk's first bytes from sector 0 on, one snapshot of the disk as far
    // as it has been read. The scan and the opening of a drive read the same first sectors
    // again, and those come from here. After a wait for the user it is `stale`: the next read
    // takes a new snapshot, but until then the old one says what the program was given.
    // kProbeBytes of the set's own: what the opening read; the window begins `headAt`
    // bytes in, after the image's header. Null when there was no memory for it.
    std::uint8_t* store = nullptr;
    std::size_t headAt = 0;
    std::size_t headValid = 0;
    bool stale = false;
    // The window's sectors that were given to the program since the snapshot was taken.
    std::array<bool, kMaxWindowSectors> given{};

    std::uint8_t* head() const { return store + headAt; }
    std::size_t windowBytes() const {
        const std::uint64_t disk = layout.sectorCount * layout.sectorSize;
        return static_cast<std::size_t>(std::min<std::uint64_t>(kWindowBytes, disk));
    }
};

// Why a path could not be opened. `machineDisk`: the path is one of the machine's disks, taken
// because no --disk was given; only then, and only to a user other than root, is root or an
// image the way out.
std::string reasonFor(int err, bool machineDisk) {
    switch (err) {
        case EACCES:
        case EPERM:
            if (machineDisk && ::geteuid() != 0)
                return "permission denied (run as root, or attach an image with --disk)";
            return "permission denied";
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

// A block device's size in bytes and its sector size: 0, or the errno of what the kernel did not
// give. Such a device is left out, as an unopenable path is, with its line: never a disk of
// 0 sectors, never a guessed 512.
int deviceSize(int fd, std::uint64_t& bytes, int& sectorSize) {
    if (::ioctl(fd, BLKGETSIZE64, &bytes) != 0 || ::ioctl(fd, BLKSSZGET, &sectorSize) != 0)
        return errno;
    if (sectorSize > 0) return 0;
    sectorSize = 512;  // no division by zero below
    return EINVAL;
}

}  // namespace

struct DiskSet::Impl {
    std::array<std::optional<AttachedDisk>, kDriveRows> disks;
    std::optional<TrackGeometry> geometry;
    std::vector<HostLine> notices;  // see attachNotices
    bool fromMachine = false;       // no --disk: the disks of /proc/partitions
    // The stores of all the disks in one allocation on page boundaries: its pages are taken
    // from the system only as the reads fill them, and a read of the window fills whole pages.
    std::unique_ptr<std::uint8_t, decltype(&std::free)> stores{nullptr, &std::free};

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

    // The block-device half of open(): refused for a partition.
    Status openBlockDevice(AttachedDisk& d, const struct stat& st) {
        d.identity = IdentityOf(st);
        if (IsPartitionDevice(st.st_rdev)) {
            ::close(d.fd);
            return HostLine(d.path +
                            " is a partition, not a whole disk: attach the disk that holds it "
                            "(the partition table lies in the disk's first sectors)");
        }
        d.blockDevice = true;
        std::uint64_t bytes = 0;
        int sectorSize = 512;
        d.openError = deviceSize(d.fd, bytes, sectorSize);
        d.sizeUnread = d.openError != 0;
        int ro = 0;
        if (::ioctl(d.fd, BLKROGET, &ro) == 0 && ro != 0) d.readOnly = true;
        d.layout = ImageLayout{ImageFormat::Raw, 0, static_cast<std::uint32_t>(sectorSize),
                               bytes / static_cast<std::uint32_t>(sectorSize)};
        if (auto line = sectorSizeNotice(d.path, d.layout.sectorSize)) notices.push_back(*line);
        return {};
    }

    // The image-file half of open(): the container recognised from the first bytes, which
    // are kept as the disk's window where they hold it.
    void openImageFile(AttachedDisk& d, const struct stat& st) {
        const std::string& path = d.path;
        d.identity = IdentityOf(st);
        const auto size = static_cast<std::uint64_t>(st.st_size);
        const std::size_t want = longHeaderNamedBy(path) + kWindowBytes;
        const auto probeBytes = static_cast<std::size_t>(std::min<std::uint64_t>(size, want));
        const std::span<std::uint8_t> probe(d.store, d.store != nullptr ? probeBytes : 0);
        if (d.store == nullptr) {
            d.openError = ENOMEM;
            return;
        }
        if (const int err = readDisk(d.fd, true, 0, probe); err != 0) {
            d.openError = err;
            return;
        }
        const std::size_t headBytes = std::min(probeBytes, kImageProbeBytes);
        const ContainerProbe found = probeImage(probe.first(headBytes), size, path);
        d.layout = found.layout;
        d.noDrive = noDriveReason(size, found);
        if (auto line = shortImageNotice(path, size, found)) notices.push_back(*line);
        if (auto line = dataSizeNotice(path, d.layout)) notices.push_back(*line);
        if (auto line = sectorSizeNotice(path, d.layout.sectorSize)) notices.push_back(*line);
        d.readOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
        // The bytes read past the header are the disk's first sectors. Behind a longer
        // header the window is read on the first read.
        const auto header = static_cast<std::size_t>(d.layout.headerBytes);
        if (header < probeBytes && header <= kProbeBytes - kWindowBytes) {
            d.headAt = header;
            d.headValid = std::min(probeBytes - header, d.windowBytes());
        }
    }

    // Opens one path; refused when it must be (a partition). A path that cannot be opened
    // is attached all the same, with its openError.
    Status open(std::size_t index, const std::string& path) {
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
            return {};
        }
        // O_NONBLOCK: a FIFO put at the path since the stat opens at once, and the fstat
        // below refuses it; a file or a block device reads as without it.
        d.fd = openRetrying(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (d.fd < 0) {
            d.openError = errno;
            disks[index] = std::move(d);
            return {};
        }
        struct stat st {};
        if (::fstat(d.fd, &st) != 0) {
            d.openError = errno;
        } else if (S_ISBLK(st.st_mode)) {
            TORVASK_TRY(openBlockDevice(d, st));
        } else if (S_ISREG(st.st_mode)) {
            openImageFile(d, st);
        } else {
            d.openError = S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
        }
        if (d.openError != 0) {
            ::close(d.fd);
            d.fd = -1;
        }
        disks[index] = std::move(d);
        return {};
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
                IsPartitionDevice(st.st_rdev))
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
};

DiskSet::DiskSet() : impl_(std::make_unique<Impl>()) {}
DiskSet::~DiskSet() = default;

Status DiskSet::attach(const std::vector<std::string>& paths) {
    if (paths.size() > kDriveRows) return HostLine("at most 16 disks can be attached (80h to 8Fh)");
    impl_->fromMachine = paths.empty();
    const std::vector<std::string> chosen = paths.empty() ? impl_->machineDisks() : paths;
    constexpr std::size_t kPageBytes = 4096;
    static_assert(kProbeBytes % kPageBytes == 0);
    impl_->stores.reset(static_cast<std::uint8_t*>(
        std::aligned_alloc(kPageBytes, std::max<std::size_t>(chosen.size(), 1) * kProbeBytes)));
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        if (chosen[i].empty()) continue;  // this drive number stays empty
        TORVASK_TRY(impl_->open(i, chosen[i]));
    }
    return {};
}

std::string DiskOpenReason(int err) {
    return reasonFor(err, false);
}

HostLine OpenFailure(std::string_view path, bool sizeUnread) {
    return HostLine(sizeUnread ? "cannot read the size of " : "cannot open ").path(path);
}

std::string DiskSet::openReason(int err) const {
    return reasonFor(err, impl_->fromMachine);
}

std::vector<HostLine> DiskSet::openReport() const {
    std::vector<HostLine> lines;
    bool any = false;
    for (const auto& d : impl_->disks) {
        if (!d) continue;
        any = true;
        if (d->openError != 0)
            lines.push_back(HostLine("torvask: ")
                                .add(OpenFailure(d->path, d->sizeUnread))
                                .add(": ")
                                .add(reasonFor(d->openError, impl_->fromMachine)));
    }
    if (!any) lines.emplace_back("torvask: no disk to list: attach an image with --disk");
    return lines;
}

std::vector<HostLine> DiskSet::readOnlyReport() const {
    std::vector<HostLine> lines;
    for (const auto& d : impl_->disks) {
        if (!d || d->openError != 0) continue;
        if (d->readOnly || ::access(d->path.c_str(), W_OK) != 0)
            lines.push_back(
                HostLine().path(d->path).add(" is read-only: it can be listed but not written."));
    }
    return lines;
}

std::vector<HostLine> DiskSet::inUseReport() const {
    std::vector<HostLine> lines;
    for (const auto& d : impl_->disks) {
        if (!d || d->openError != 0) continue;
        if (const std::optional<std::string> why = InUseReason(d->path, d->fd, d->blockDevice))
            lines.push_back(HostLine().path(d->path).add(
                " is in use (" + *why +
                "); a write to it goes on all the "
                "same, and the kernel may go on using what it read before"));
    }
    return lines;
}

void DiskSet::setGeometry(std::optional<TrackGeometry> geometry) {
    impl_->geometry = geometry;
}

const std::vector<HostLine>& DiskSet::attachNotices() const {
    return impl_->notices;
}

std::optional<DiskSet::DriveInfo> DiskSet::info(std::uint8_t drive) const {
    const AttachedDisk* d = impl_->find(drive);
    if (d == nullptr) return std::nullopt;
    return static_cast<const DriveInfo&>(*d);
}

BiosGeometry DiskSet::geometry(std::uint8_t drive) const {
    const AttachedDisk* d = impl_->find(drive);
    return d == nullptr ? BiosGeometry{} : impl_->geometryOf(*d);
}

int DiskSet::readDescriptor(std::uint8_t drive) const {
    const AttachedDisk* d = impl_->find(drive);
    return d == nullptr ? -1 : d->fd;
}

Status DiskSet::read(std::uint8_t drive, std::uint64_t offset, std::span<std::uint8_t> buffer) {
    AttachedDisk* d = impl_->find(drive);
    if (d == nullptr || d->openError != 0)
        return HostError{HostLine("no disk is attached as this drive"), ENODEV};
    const auto failed = [&](int err) {
        return SystemError(HostLine("cannot read ").path(d->path), err);
    };
    const std::size_t bytes = buffer.size();
    // The part of the transfer that lies in the window comes from its snapshot, and the
    // window notes that the program was given those sectors.
    const std::size_t window = d->windowBytes();
    std::size_t fromWindow = 0;
    if (offset < window && bytes != 0) {
        fromWindow = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, window - offset));
        if (const int err = impl_->fillWindow(*d, static_cast<std::size_t>(offset) + fromWindow);
            err != 0)
            return failed(err);
        std::memcpy(buffer.data(), d->head() + offset, fromWindow);
        const std::size_t size = d->layout.sectorSize;
        for (std::size_t s = static_cast<std::size_t>(offset) / size;
             s * size < offset + fromWindow && s < d->given.size(); ++s)
            d->given[s] = true;
    }
    if (fromWindow == bytes) return {};
    // An image file shorter than its disk reads as zeros past its end; a device never ends
    // early, so a short read there is a failure.
    const int err = readDisk(d->fd, !d->blockDevice, d->layout.headerBytes + offset + fromWindow,
                             buffer.subspan(fromWindow, bytes - fromWindow));
    if (err != 0) return failed(err);
    return {};
}

void DiskSet::expireSnapshots() {
    for (auto& d : impl_->disks)
        if (d) d->stale = true;
}

std::optional<DiskSet::Snapshot> DiskSet::snapshot(std::uint8_t drive) const {
    const AttachedDisk* d = impl_->find(drive);
    if (d == nullptr || d->store == nullptr) return std::nullopt;
    const std::size_t sectors = d->windowBytes() / d->layout.sectorSize;
    return Snapshot{{d->head(), d->headValid},
                    std::span<const bool>(d->given).first(std::min(sectors, d->given.size()))};
}

std::size_t DiskSet::windowBytes(std::uint8_t drive) const {
    const AttachedDisk* d = impl_->find(drive);
    return d == nullptr ? 0 : d->windowBytes();
}

void DiskSet::written(std::uint8_t drive, std::span<const std::uint8_t> now, off_t size) {
    if (const AttachedDisk* d = impl_->find(drive); d != nullptr) impl_->afterWrite(*d, now, size);
}

DiskIdentity IdentityOf(const struct stat& st) {
    return DiskIdentity{st.st_dev, st.st_ino, S_ISBLK(st.st_mode) ? st.st_rdev : 0,
                        S_ISREG(st.st_mode) ? st.st_size : 0};
}

bool SameDisk(const DiskIdentity& a, const DiskIdentity& b) {
    return a.dev == b.dev && a.ino == b.ino && a.rdev == b.rdev && a.size == b.size;
}

}  // namespace torvask
