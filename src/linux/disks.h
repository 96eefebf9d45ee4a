// The Linux side of the BIOS fixed disks: image files (raw and the emulators' containers) and
// block devices attached as BIOS drives 80h upward, with the INT 13h functions on them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "linux/images.h"
#include "platform/platform.h"

namespace torvask {

// Writes one line of the log (the text, without its line end) to standard error.
using DiskLogHook = std::function<void(const std::string& text)>;

struct GeometryOverride {
    int heads;    // 1..256
    int sectors;  // 1..63
};

class LinuxDisks {
  public:
    LinuxDisks();
    ~LinuxDisks();
    LinuxDisks(const LinuxDisks&) = delete;
    LinuxDisks& operator=(const LinuxDisks&) = delete;

    // Attaches `paths` as 80h, 81h, ...; an empty path leaves its number empty. Without any
    // path, the machine's whole-disk block devices are attached. Returns false with `error`
    // set when a path must be refused outright (a partition, more than 16 disks).
    bool attach(const std::vector<std::string>& paths, std::string& error);
    // When not one attached disk could be opened: the line that says which failed and why.
    std::optional<std::string> nothingOpenedReport() const;
    void setGeometry(std::optional<GeometryOverride> geometry);
    // Where the write's lines go (the backup made, a wait for a lock, a disk in use, a table
    // the kernel would not re-read); without a hook they are dropped.
    void setLog(DiskLogHook log);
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
    const std::vector<std::string>& attachNotices() const;

    // The read-only descriptor of an opened disk, kept by LinuxDisks (-1 when there is none):
    // the export reads the disk's sectors through it, at the layout's offsets.
    int readDescriptor(std::uint8_t drive) const;

    // Forgets the copies of the disks' first sectors: after the program has waited for the
    // user, what another program wrote to a disk meanwhile must be read from the disk.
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
