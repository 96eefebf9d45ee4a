// The disks as the listings for people and programs (--partitions, --json) and --attach see
// them: what the scan and the listing found on each (the drive records), with where each
// partition lies in the file (the container's data offset + its first sector x the sector
// size) and the volume found there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/records.h"
#include "formats/volume_id.h"
#include "linux/host/host_platform.h"
#include "survey/drive_record.h"

namespace torvask {

struct Chs {
    int cylinder;
    int head;
    int sector;
};

// Where a partition lies in the image file, and the volume found at its start.
struct Placement {
    std::optional<std::uint64_t> offset;  // bytes from the file's start
    std::optional<std::uint64_t> bytes;
    std::optional<VolumeId> volume;
};

struct SlotReport {
    int slot;  // 0..3
    bool boot;
    std::uint8_t type;
    std::string_view typeName;  // the type's name, without its blanks
    std::uint32_t start;
    std::uint32_t sectors;
    std::optional<std::string> fileSystem;
    Placement place;
};

struct Pc98EntryReport {
    int index;  // 0..15
    std::uint8_t mid;
    std::uint8_t sid;
    std::string name;  // UTF-8
    Chs start;
    Chs end;
    std::optional<std::uint64_t> startLba;
    std::optional<std::uint64_t> sectors;
    Placement place;
};

struct Pc98Report {
    std::optional<Pc98Geometry> geometry;
    std::optional<std::string> bootMenu;
    std::vector<Pc98EntryReport> entries;
};

struct DiskReport {
    std::optional<int> bios;
    std::string path;
    std::optional<std::string> container;
    std::optional<std::uint32_t> sectorSize;
    std::optional<std::uint64_t> sectors;
    std::optional<DriveGeometryRecord> geometry;
    std::string kind = "Inaccessible";
    std::optional<std::string> signature;
    std::optional<std::vector<SlotReport>> mbr;
    std::optional<Pc98Report> pc98;
    std::optional<std::string> error;
    std::optional<std::uint64_t> dataOffset;  // the container's header bytes
    std::optional<std::uint64_t> sizeBytes;   // sectors x sector size, without the header
    std::optional<std::string> labelId;       // the MBR disk identifier, "0x" and 8 digits
    // Read: opened and its first sectors read (a disk of another sector size counts as read,
    // an empty --disk= is no disk).
    bool isDisk = false;
    bool read = false;
};

// `text` for a row that people read: a control code (a disk's name or label may hold any
// byte, ESC among them) is written as \xHH, so that none reaches the terminal or splits the row.
std::string ShownText(std::string_view text);

// The reports of the first `entries` BIOS disks (80h upward), in order, from the drive
// records: SurveyDrives must have run. Lines for standard error (a disk that cannot be opened
// or read) are added to `errors`.
std::vector<DiskReport> BuildDiskReports(LinuxPlatform& platform, std::size_t entries,
                                         std::string& errors);

// The exit status of a listing of `disks`, as lsblk gives it: 0 when every disk was read, 64
// when some could not be, 32 when none could.
int ListingStatus(const std::vector<DiskReport>& disks);
inline constexpr int kSomeDisksUnread = 64;
inline constexpr int kNoDiskRead = 32;

// Writes all of `text` to the stream `fd`: 0, or the errno of the write that failed.
int WriteText(int fd, std::string_view text);

// The end of a listing run: `errors` on standard error, then the listing's `text` on standard
// output. The status: 1 when standard output refused the text (a line on standard error says
// why), else the listing's status of `disks`.
int PrintListing(std::string_view errors, std::string_view text,
                 const std::vector<DiskReport>& disks);

}  // namespace torvask
