// --export: the sectors of the one attached disk copied into a new image file, in the
// container that the file's name (or --export-format) chooses. A Linux-side run: no screen,
// nothing else is run.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/image_headers.h"
#include "linux/base/result.h"
#include "linux/disks/images.h"

namespace torvask {

struct HostOptions;

// Exit statuses of the export.
inline constexpr int kExportDone = 0;
inline constexpr int kExportRefused = 2;
inline constexpr int kExportFailed = 253;

// What an export writes: the header (none for raw), then the disk's sectors, then the zero
// sectors that fill the header's last cylinder.
struct ExportPlan {
    ImageFormat format = ImageFormat::Raw;
    std::uint32_t sectorSize = 512;
    std::uint64_t diskSectors = 0;   // copied from the disk
    std::uint64_t imageSectors = 0;  // in the new image, the filling included
    std::uint64_t headerBytes = 0;
    ImageHeaderGeometry geometry;  // of the header; all 0 for raw
};

// The export of a disk laid out as `layout`, whose first two sectors (for the geometry of a
// PC-98 table; may be shorter or empty) are `firstSectors`, into `format`, with the heads and
// sectors of --export-geometry when given; or the one line that says why it is refused.
Result<ExportPlan> PlanExport(const ImageLayout& layout, std::span<const std::uint8_t> firstSectors,
                              ImageFormat format, std::optional<TrackGeometry> geometry);

// How far the partitions of the disk's table reach, for --export-extent=table: the furthest
// end of any entry of its PC-98 table, or of its MBR where it has none, as a sector count;
// the line that refuses it when the disk (of `sectorCount` sectors of `sectorSize` bytes,
// whose sectors 0 and 1 are `firstSectors`) has no table or an entry ends past its end.
Result<std::uint64_t> TableEnd(std::span<const std::uint8_t> firstSectors, std::uint32_t sectorSize,
                               std::uint64_t sectorCount);

// The new image's header bytes (empty for raw).
std::vector<std::uint8_t> ExportHeader(const ExportPlan& plan);

// The progress line: percent, MiB done of the total, MiB/s and the time left.
std::string ExportProgressLine(std::uint64_t doneBytes, std::uint64_t totalBytes, double seconds);

// The line that refuses the export options given with `options` (the wrong number of
// disks, another run asked for as well, a format without a file); none when they may go on
// (also when no export is asked for).
Status CheckExportOptions(const HostOptions& options);

// The export that `options` ask for, from attaching its one disk to the new image's sync;
// returns the exit status.
int RunExport(const HostOptions& options);

// --export=DEVICE --to-device: the image of the one disk written raw onto the block device,
// every sector, through the guarded write (the device opened exclusively, backed up, synced,
// read back unless --no-verify); returns the exit status.
int RunExportToDevice(const HostOptions& options);

// The new blank disk image of --create in `format`: --chs as given, or --size MiB with heads and
// sectors from --export-geometry or as the emulators' creators choose them (cylinders rounded
// up), or a SASI disk of --sector-size=256; the line that refuses a size or geometry that the
// container or the emulators cannot take.
Result<ExportPlan> PlanCreate(ImageFormat format, const HostOptions& options);

// The --create run: the new image, all zeros past its header, sparse, named as an export is.
int RunCreate(const HostOptions& options);

}  // namespace torvask
