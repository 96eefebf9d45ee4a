// The disks of the Linux program: image files (raw and the emulators' containers) and block
// devices attached as drives 80h upward, each opened read-only and read through a window of
// its first sectors. Writing is not here: the guarded write (linux/safety) does it, under
// the checks that this set gives it the means for (the disk's identity, what was read).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "linux/base/host_line.h"
#include "linux/base/result.h"
#include "linux/disks/images.h"

namespace torvask {

// The window of the first bytes of a disk that is kept in memory: sectors 0 to 15 (of 512
// bytes), where the tables live, every sector a run reads before its questions and writes
// after them.
inline constexpr std::uint64_t kWindowSectors = 16;
inline constexpr std::size_t kWindowBytes = std::size_t{16} * 512;
inline constexpr std::size_t kMaxWindowSectors = kWindowBytes / 256;
inline constexpr std::uint8_t kFirstDrive = 0x80;

// Why a disk given with --disk could not be opened (`err`, an errno value), in words for the
// user.
std::string DiskOpenReason(int err);
// What could not be done with a --disk path whose drive has an openError: "cannot open PATH",
// or "cannot read the size of PATH" for a block device that opened but gave no size.
HostLine OpenFailure(std::string_view path, bool sizeUnread);

// What a path named when it was opened: the same disk has the same file system and inode
// (and, for a device, the same device number; for an image, the same size).
struct DiskIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
    dev_t rdev = 0;
    off_t size = 0;
};
DiskIdentity IdentityOf(const struct stat& st);
bool SameDisk(const DiskIdentity& a, const DiskIdentity& b);

class DiskSet {
  public:
    DiskSet();
    ~DiskSet();
    DiskSet(const DiskSet&) = delete;
    DiskSet& operator=(const DiskSet&) = delete;

    // Attaches `paths` as 80h, 81h, ...; an empty path leaves its number empty. Without any
    // path, the machine's whole-disk block devices are attached. The error when a path must
    // be refused outright (a partition, more than 16 disks). Called once.
    Status attach(const std::vector<std::string>& paths);
    // A line for each path that could not be opened, saying why; the line that no disk is
    // attached at all when none is.
    std::vector<HostLine> openReport() const;
    // Why one of these disks could not be opened (`err`, an errno value), in words for the
    // user: the way out that DiskOpenReason leaves unsaid where it applies.
    std::string openReason(int err) const;
    // A line for each opened disk that cannot be opened for writing (a read-only device or
    // file system, a file without write permission).
    std::vector<HostLine> readOnlyReport() const;
    // A line for each opened disk that another user of the machine has in use (a partition
    // mounted, a device built on it, another program holding it exclusively, a loop device
    // reading it): a write to it goes on all the same, and the line says so before any
    // question.
    std::vector<HostLine> inUseReport() const;
    // Lines that the attaching found worth telling the user (kept for the log, which is not
    // set up yet when the disks are attached).
    const std::vector<HostLine>& attachNotices() const;
    void setGeometry(std::optional<TrackGeometry> geometry);

    // An attached disk as its readers and its writer need to know it.
    struct DriveInfo {
        std::string path;
        int openError = 0;  // errno of a failed open, else 0; such a drive is not read
        bool blockDevice = false;
        bool readOnly = false;    // a device that says so, or a file without write bits
        ImageLayout layout;       // the container and where the disk's sectors lie in it
        DiskIdentity identity;    // as opened, or as the last write left it
        std::string noDrive;      // why an opened image gives no drive (empty, too short)
        bool sizeUnread = false;  // a block device that opened but gave no size (openError)
    };
    std::optional<DriveInfo> info(std::uint8_t drive) const;
    // The geometry that the BIOS reports for an opened drive: the one set, else LBA-assisted.
    BiosGeometry geometry(std::uint8_t drive) const;
    // The read-only descriptor of an opened disk, kept by the set (-1 when there is none):
    // the export reads the disk's sectors through it, at the layout's offsets.
    int readDescriptor(std::uint8_t drive) const;

    // Reads all of `buffer` from byte `offset` of an opened drive's disk (sector 0 at 0, after
    // the container's header). The part in the window comes from its snapshot, and those
    // sectors count as given to the program; past the end of an image file the rest is zeros,
    // while a device never ends early. The caller keeps the transfer within the disk. The
    // error's errno tells the failure (ENODATA: a file shorter than it says, ENOMEM: no window).
    Status read(std::uint8_t drive, std::uint64_t offset, std::span<std::uint8_t> buffer);

    // The rule that a question to the user separates the read from the write: whatever the
    // program was shown before it asked may have been changed by another program while it
    // waited for the answer. So every key and line read expires the snapshots: the next read
    // of the window takes the disk's bytes afresh, while what the program was given before
    // stays known, so that a write can tell whether the disk changed under it.
    void expireSnapshots();

    // What the program was given of a drive's window since its snapshot was taken: the
    // snapshot's bytes from sector 0 on, and per sector of the drive's size whether the
    // program was given it. Nullopt when there is no window (no memory for it).
    struct Snapshot {
        std::span<const std::uint8_t> bytes;
        std::span<const bool> given;
    };
    std::optional<Snapshot> snapshot(std::uint8_t drive) const;
    // The size of an opened drive's window: kWindowBytes, or the whole disk when it is smaller.
    std::size_t windowBytes(std::uint8_t drive) const;

    // After a write to `drive`: every drive of the same file or device takes `now` (the
    // window as the disk holds it after the write; empty after a failed one, when the window
    // is read afresh) and `size` (the file's size now, 0 for a device) as its own; the next
    // read takes a new snapshot, and what it says was given to the program stays given.
    void written(std::uint8_t drive, std::span<const std::uint8_t> now, off_t size);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace torvask
