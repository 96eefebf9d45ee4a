// The Linux side of the BIOS fixed disks: image files (raw and the emulators' containers) and
// block devices attached as BIOS drives 80h upward, with the INT 13h functions on them. A
// write goes to the disk only if it is still the one that was read and its sectors 0 to 15
// are still as the program read them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "linux/base/host_line.h"
#include "linux/disks/images.h"
#include "platform/platform.h"

namespace torvask {

// Writes one line of the log (without its line end) to standard error.
using DiskLogHook = std::function<void(const HostLine& line)>;
// Called over and over while a write waits for another program's lock, each time for about
// `ms` milliseconds: the terminal looks for a Ctrl-C meanwhile.
using DiskWaitHook = std::function<void(int ms)>;

// Why a disk could not be opened (`err`, an errno value), in words for the user.
std::string DiskOpenReason(int err);

class LinuxDisks {
  public:
    LinuxDisks();
    ~LinuxDisks();
    LinuxDisks(const LinuxDisks&) = delete;
    LinuxDisks& operator=(const LinuxDisks&) = delete;

    // Attaches `paths` as 80h, 81h, ...; an empty path leaves its number empty. Without any
    // path, the machine's whole-disk block devices are attached. Returns false with `error`
    // set when a path must be refused outright (a partition, more than 16 disks). Called once.
    bool attach(const std::vector<std::string>& paths, std::string& error);
    // A line for each path that could not be opened, saying why; the line that no disk is
    // attached at all when none is.
    std::vector<HostLine> openReport() const;
    // A line for each opened disk that cannot be opened for writing (a read-only device or
    // file system, a file without write permission).
    std::vector<HostLine> readOnlyReport() const;
    void setGeometry(std::optional<TrackGeometry> geometry);
    // Where the write's lines go (the backup made, a wait for a lock, a disk in use, a table
    // the kernel would not re-read); without a hook they are dropped.
    void setLog(DiskLogHook log);
    void setWaitHook(DiskWaitHook hook);
    // Before the first write to each disk its sectors 0 to 15 are copied into a new file in
    // `dir`; nullopt (the default, for a LinuxDisks the program has not set up): no backup.
    void setBackupDir(std::optional<std::string> dir);

    // An attached disk as the restore of a backup needs to know it.
    struct DriveInfo {
        std::string path;
        int openError = 0;  // errno of a failed open, else 0
        bool blockDevice = false;
        ImageLayout layout;  // the container and where the disk's sectors lie in it
    };
    std::optional<DriveInfo> info(std::uint8_t drive) const;

    // Lines that the attaching found worth telling the user (kept for the log, which is not
    // set up yet when the disks are attached).
    const std::vector<HostLine>& attachNotices() const;

    // The read-only descriptor of an opened disk, kept by LinuxDisks (-1 when there is none):
    // the export reads the disk's sectors through it, at the layout's offsets.
    int readDescriptor(std::uint8_t drive) const;

    // After the program has waited for the user: what another program wrote to a disk
    // meanwhile must be read from the disk. The next read of sectors 0 to 15 reads them
    // afresh; what the program was given before stays known, so that a write can tell
    // whether the disk changed under it.
    void forgetCachedSectors();

    std::uint8_t getParametersExt(std::uint8_t drive, std::span<std::uint8_t> result);
    DriveParametersAnswer getParameters(std::uint8_t drive);
    std::uint8_t read(std::uint8_t drive, std::span<const std::uint8_t, 16> packet,
                      std::span<std::uint8_t> buffer);
    std::uint8_t write(std::uint8_t drive, std::span<const std::uint8_t, 16> packet,
                       std::span<const std::uint8_t> buffer);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace torvask
