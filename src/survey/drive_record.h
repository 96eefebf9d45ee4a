// What the drive scan and the partition listing find on each drive, kept as plain records
// beside the drive table: the device line, the listing and the listings for programs are all
// made from them, so that nothing after the scan decodes the scan's sectors again.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "disk/drive_table.h"
#include "disk/sector_io.h"
#include "formats/records.h"

namespace torvask {

// What the scan makes of a drive's first sectors: the DiskKind, the 4-character tag of the
// device line, and whether the drive is a floppy image (not selectable).
struct DiskClass {
    std::uint16_t kind;
    const char* tag;
    bool floppy;
};

// How the scan of one drive number ended, in the order of its steps.
enum class ScanOutcome : std::uint8_t {
    NotScanned,  // no scan has reached it
    NoGeometry,  // function 48h or 08h failed; `status` is (BIOS status << 8) | 00FFh
    ReadFailed,  // its first sectors could not be read; `status` is the BIOS status byte
    SectorSize,  // read, or not read at all, but its sectors are not 512 bytes
    Accepted,
};

// The marks that the probe of a type-07h partition looks for in its boot sector (07h is
// shared by NTFS, exFAT and some FAT volumes).
enum class VolumeMark : std::uint8_t { None, Exfat, Fat32, Fat16, Fat12 };
struct VolumeProbe {
    VolumeMark mark = VolumeMark::None;
    unsigned exfatClusterKib = 0;  // 2^(shift - 1), 0 for a shift outside 1..16
};

// One MBR slot that the listing shows, and what the probe found there (type 07h only).
struct SlotRecord {
    int slot = 0;
    MbrPartitionEntry entry;
    std::optional<VolumeProbe> probe;
};

// The MBR slots as the listing read them from the drive it opened, with the geometry that
// its open found (the sizes and the cylinder style are worked out from it).
struct PartitionRecord {
    int count = 0;  // slots[0 .. count - 1] are listed, in slot order
    std::array<SlotRecord, mbr::slots> slots{};
    std::uint16_t bytesPerSector = 0;
    std::uint16_t heads = 0;
    std::uint16_t sectorsPerTrack = 0;
};

// The PC-98 side of LBA 1 and 2: the table up to its end, the geometry that entry 0 gives
// away, and the version of the NEC boot menu when there is one.
struct Pc98Record {
    std::optional<Pc98Geometry> geometry;
    std::optional<MenuVersion> bootMenu;
    int length = 0;
    std::array<Pc98PartitionEntry, kPc98Entries> entries{};
};

struct DriveRecord {
    std::uint16_t drive = NoDrive;
    ScanOutcome outcome = ScanOutcome::NotScanned;
    std::uint16_t status = 0;
    DriveGeometryRecord geometry;  // as the scan's query left it (unless NoGeometry)
    // The rest is known only for an accepted drive.
    DiskClass diskClass{DiskKindNone, "", false};
    std::uint32_t diskSignature = 0;  // the four bytes at 1B8h in disk order
    std::array<char, 9> oemName{};    // bytes 3 to 10, the OEM name of a volume boot sector
    std::optional<Pc98Record> pc98;   // for the PC-98 kinds
    PartitionRecord partitions;       // once the listing has opened the drive
};

// One record per row of the drive table, row i for drive 80h + i.
extern std::array<DriveRecord, kDriveRows> DriveRecords;

// The record of a BIOS drive number; drives outside 80h..8Fh (which OpenDrive also accepts)
// share one record of their own.
DriveRecord& RecordOfDrive(std::uint16_t drive);

// The disk signature that the device line's "sign" column shows in hexadecimal; none where
// the column shows nothing, the "(none)" text or a volume's OEM name.
std::optional<std::uint32_t> ShownDiskSignature(const DriveRecord& r);

// The steps of the start-up that the drive records need, for a listing that draws nothing:
// the partition type names, the transfer buffer (the probes read through it), the drive
// table and its scan (without the device lines, which such a listing does not show). Returns
// the drive count, also stored as the table's count.
int SurveyDrives();

void resetDriveRecordState();

}  // namespace torvask
