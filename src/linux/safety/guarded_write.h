// The one way the Linux program writes a disk: a write plan carried out as one transaction,
// under the disk's lock, only onto the disk that was read and only where it still holds what
// the program was given, after a backup, synced, and with the kernel told of a new table.
// The emulated BIOS's write, the restore of a backup and every other writer on the Linux side
// call it; none of them opens a disk for writing itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "linux/base/host_line.h"
#include "linux/base/result.h"
#include "linux/disks/disk_set.h"

namespace torvask {

// Writes one line of the log (without its line end).
using WriteLogHook = std::function<void(const HostLine& line)>;
// Called over and over while a write waits for another program's lock, each time for about
// `ms` milliseconds: the terminal looks for a Ctrl-C meanwhile.
using WriteWaitHook = std::function<void(int ms)>;
// Called with the backup file's path once the backup is made (after its line is logged).
using BackupMadeHook = std::function<void(const std::string& path)>;

// Hands out the bytes of a range from its byte `at` on: a span of 1 to `most` bytes, valid
// until the next call. Asked for the same `at` again (to verify), it hands out the same bytes.
using ByteSource =
    std::function<Result<std::span<const std::uint8_t>>(std::uint64_t at, std::size_t most)>;

struct WriteRange {
    std::uint64_t offset = 0;  // the first byte written, sector 0 of the disk at 0
    std::uint64_t length = 0;
    ByteSource source;
};
// A range whose bytes are in memory (they must outlive the write).
WriteRange BytesAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);

// How far a write has come, as its plan's `reached` hook is told.
enum class WriteStage {
    Writing,  // the first byte is about to be written
    Written,  // every range is written and synced
};

enum class ExclusiveOpen {
    WarnWhenInUse,  // a block device in use is written all the same, after a line saying so
    Required,       // a block device in use is refused
};

struct WritePlan {
    std::vector<WriteRange> ranges;
    ExclusiveOpen exclusive = ExclusiveOpen::WarnWhenInUse;
    // The window's sectors that the program was given, and those the plan writes, must hold
    // what the snapshot says (a plan that writes what it never showed the user need not ask).
    bool compareWithRead = true;
    // The ranges are read back after the sync and must hold what was written.
    bool verify = false;
    // A block device is written around the page cache (O_DIRECT), as a whole-device copy is
    // fastest: the source's stretches must then lie in memory aligned to 4096 bytes; a
    // stretch the device refuses so (EINVAL) goes through the page cache instead.
    bool direct = false;
    // After each stretch written: the bytes written so far of all the ranges, and their total.
    std::function<void(std::uint64_t done, std::uint64_t total)> progress;
    // Told each stage with the ending signals still held off, so that the line a signal
    // leaves can say what the disk then holds.
    std::function<void(WriteStage stage)> reached;
};

// The step at which a write failed (HostError::step).
enum class WriteStep : int {
    ReadOnly = 1,  // the drive cannot be written
    Open,          // the open for writing or the lock failed
    InUse,         // a block device in use, and the plan requires the exclusive open
    Identity,      // the descriptor or the path no longer names the disk that was read
    ReadBefore,    // the window could not be read under the lock
    Changed,       // a sector changed since the program read it
    Backup,        // the backup could not be made
    Source,        // the plan's source could not give its bytes
    Write,         // the write or the close failed
    Sync,          // the data could not be synced to the disk
    Verify,        // the read back failed or does not hold what was written
};
WriteStep FailedStep(const HostError& error);
// The failures that the guarded write itself logs as they happen (the refusals: the disk is
// not as it was, or no backup); the line of any other is the caller's to tell.
bool LoggedByWrite(WriteStep step);

class GuardedWrite {
  public:
    explicit GuardedWrite(DiskSet& disks) : disks_(disks) {}

    // Where the write's lines go (the backup made, a wait for a lock, a disk in use, a table
    // the kernel would not re-read, a refusal); without a hook they are dropped.
    void setLog(WriteLogHook log) { log_ = std::move(log); }
    void setWaitHook(WriteWaitHook hook) { wait_ = std::move(hook); }
    // Before the first write to each drive its window as it is then (sectors 0 to 15) is
    // copied into a new file in `dir`; nullopt (the default): no backup.
    void setBackupDir(std::optional<std::string> dir) { backupDir_ = std::move(dir); }
    void setBackupHook(BackupMadeHook hook) { backupMade_ = std::move(hook); }

    // Carries out `plan` on an opened drive of the set, in this order, and stops at the first
    // step that fails, with nothing written unless that step is the write or a later one:
    //  1. a read-only drive is refused;
    //  2. the disk is opened for writing, a block device with O_EXCL (in use: refused, or
    //     written after a line, as the plan says), and locked with flock(LOCK_EX), waiting
    //     for another holder after a line;
    //  3. under the lock, both the descriptor and the path must still name the disk read;
    //  4. the window is read as the disk holds it now;
    //  5. when the plan compares: every window sector given to the program or written by the
    //     plan must be as the snapshot holds it;
    //  6. before the drive's first write, with a backup folder set, the window read in 4 goes
    //     into a backup file (its line logged, its path to the backup hook), and without it
    //     nothing is written;
    //  7. with the ending signals held off: the ranges are written and synced, and a block
    //     device's table re-read by the kernel (BLKRRPART; a refusal is logged once, as a
    //     table still in use, not a failure);
    //  8. when the plan verifies: the ranges are read back and compared (bytes that differ:
    //     the error's `byte` is the first of them);
    //  9. every drive of the disk takes the window as written (DiskSet::written).
    // A failure is the error of its step (FailedStep), with its line and errno.
    Status write(std::uint8_t drive, const WritePlan& plan);

  private:
    struct Told {
        bool backedUp = false;  // the backup before the first write is made
        bool inUse = false;     // the in-use line is logged once per drive
        bool oldTable = false;  // so is the line of a table the kernel would not re-read
    };
    struct Target;

    void logLine(const HostLine& line) const;
    HostError refuse(WriteStep step, HostLine line, int err = 0) const;
    Result<int> openLocked(std::uint8_t drive, const DiskSet::DriveInfo& disk,
                           ExclusiveOpen exclusive);
    void waitForLock(int fd, int& locked) const;
    Status prepare(Target& t, const WritePlan& plan);
    Status checkUnchanged(const Target& t, const WritePlan& plan) const;
    Status backUp(const Target& t);
    Status writeRanges(const Target& t, const WritePlan& plan, std::span<std::uint8_t> now);
    Status verifyRanges(const Target& t, const WritePlan& plan) const;

    DiskSet& disks_;
    WriteLogHook log_;
    WriteWaitHook wait_;
    std::optional<std::string> backupDir_;
    BackupMadeHook backupMade_;
    std::array<Told, 256> told_{};  // by drive number
};

}  // namespace torvask
