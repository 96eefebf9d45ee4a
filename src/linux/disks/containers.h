// The image containers, one row each: raw, T98-Next NHD, Anex86 / Neko Project HDI,
// Virtual98, SL9821 and T98. A row holds everything known about its container: its name (the
// listings' word and --export-format's), its extensions, its probe and how sure the probe is,
// the sector sizes it holds, the limits of its header's fields, its header's size and its
// encoder. Recognition, the export's choice and plan, the listings and the option check all
// walk this one table; the headers' byte layouts are in formats/image_headers.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "formats/image_headers.h"
#include "linux/base/result.h"

namespace torvask {

// Heads and sectors per track: the BIOS geometry that --geometry gives every disk (heads
// 1..256, sectors 1..63), or the one that --export-geometry gives a new image's header.
struct TrackGeometry {
    std::uint32_t heads;
    std::uint32_t sectors;
};

// Raw, T98-Next .nhd, Anex86 / Neko Project .hdi, Virtual98 .hdd, SL9821 .slh, T98 .thd: the
// rows of the table, in its order.
enum class ImageFormat : std::uint8_t { Raw, Nhd, Hdi, Vhd98, Slh, Thd };

// Where the disk's sectors lie in the file: sector N at headerBytes + N x sectorSize.
struct ImageLayout {
    ImageFormat format = ImageFormat::Raw;
    std::uint64_t headerBytes = 0;
    std::uint32_t sectorSize = 512;
    std::uint64_t sectorCount = 0;
    // The geometry that the header gives (all 0 for a raw image or a block device).
    std::uint32_t cylinders = 0;
    std::uint32_t heads = 0;
    std::uint32_t sectorsPerTrack = 0;
    // An HDI whose data-size field is not cylinders x heads x sectors x sector size (in its
    // low 32 bits): the field, which is not used.
    bool dataSizeDisagrees = false;
    std::uint32_t dataSizeField = 0;
};

// The most sectors an image header may claim: a sector's offset in the file (header size +
// N x sector size) then stays far inside a 64-bit file offset, so that no LBA can wrap round
// onto the header or another sector.
inline constexpr std::uint64_t kMaxImageSectors = std::uint64_t{1} << 48;

// Bytes of the file's start that a probe looks at (an NHD header is 512 bytes).
inline constexpr std::size_t kImageProbeBytes = 512;

// How sure a probe is that a file is its container. The surest probe wins; a tie goes to the
// row that comes first.
enum class ProbeConfidence : std::uint8_t {
    None,       // not this container: not its signature, not its name
    Broken,     // its signature or name, but a header that does not hold together
    Fallback,   // raw: what a file is when no other container holds it
    Name,       // its name and a header that holds together (a container without signature)
    Signature,  // its signature and a header that holds together
};

// What a probe says of a file: how sure, why (in words, for a listing that says why a file
// was read as it was) and, when it is the container, where the disk lies in it.
struct ContainerProbe {
    ProbeConfidence confidence = ProbeConfidence::None;
    std::string reason;
    ImageLayout layout;
};

// What a probe is given: the file's first bytes (kImageProbeBytes, fewer when the file is
// shorter), its size and its path.
struct ProbeInput {
    std::span<const std::uint8_t> head;
    std::uint64_t fileSize = 0;
    std::string_view path;
};

// What the PC-98 emulators open: at most 65535 cylinders and at most 255 heads and sectors per
// track, whatever wider fields a header has.
inline constexpr std::uint32_t kMaxImageCylinders = 65535;
inline constexpr std::uint32_t kMaxImageHeads = 255;
inline constexpr std::uint32_t kMaxImageTrackSectors = 255;

// The largest values a header's fields can hold (a raw image has no header: no limit).
struct ContainerLimits {
    std::uint64_t cylinders;
    std::uint32_t heads;
    std::uint32_t sectors;       // per track
    std::uint64_t totalSectors;  // cylinders x heads x sectors
    std::uint64_t mib;           // the disk's size in MiB, where the header keeps it
};

// The sector sizes a container holds, one bit each (sectorSizeBit).
using SectorSizes = std::uint8_t;
constexpr SectorSizes sectorSizeBit(std::uint32_t size) {
    return size == 256    ? 0x01
           : size == 512  ? 0x02
           : size == 1024 ? 0x04
           : size == 2048 ? 0x08
           : size == 4096 ? 0x10
                          : 0;
}

struct Container {
    ImageFormat format;
    const char* name;    // "nhd": the listings' container, --export-format's word
    const char* title;   // "T98-Next NHD": the container in a line
    const char* header;  // "an NHD header": what the lines that refuse an export call it
    // Its names, lower case; the first is the one the refusals suggest. A new image with no
    // --export-format takes the writable row that the file's extension names.
    std::span<const std::string_view> extensions;
    // Why its extension alone does not choose it for a new image (nullptr: it does).
    const char* extensionNote;
    // Recognised only under one of its extensions (it has no signature to go by).
    bool byNameOnly;
    ContainerProbe (*probe)(const ProbeInput&);
    SectorSizes sectorSizes;
    ContainerLimits limits;
    // Its header's bytes: as an export writes it, or as every file of it has it; for a row
    // whose header grows with the sector size, what it writes for `sectorSize` instead.
    std::size_t headerBytes;
    std::size_t (*headerBytesFor)(std::uint32_t sectorSize);
    // Fills the header of a new image (nullptr: read, never written, or raw, which has none).
    void (*encode)(std::span<std::uint8_t> out, const ImageHeaderGeometry& g);
};

// An export can make it: raw, or a row with an encoder.
bool isWritable(const Container& c);

// The table, in ImageFormat's order.
std::span<const Container> Containers();
const Container& ContainerOf(ImageFormat format);
// The row whose name is `word` (case as given), or nullptr.
const Container* ContainerNamed(std::string_view word);
// The container of a new image FILE (--export, --create): the --export-format word when given,
// else the writable row that FILE's extension chooses (no extension: raw). Any other
// extension, or one that names more than one kind of image (.hdd), is refused with a line
// that names --export-format.
Result<ImageFormat> NewImageFormat(std::string_view file, const std::optional<std::string>& word);
// The header that a new image of `c` with sectors of `sectorSize` bytes has.
std::size_t newHeaderBytes(const Container& c, std::uint32_t sectorSize);
// The geometry that the emulators' own creators give a new disk of `sectors` sectors: the
// first of 8 x 17, 16 x 63 and 16 x 255 that needs at most kMaxImageCylinders cylinders;
// nullopt when none does.
std::optional<TrackGeometry> defaultImageGeometry(std::uint64_t sectors);
// A SASI disk of `mib` MiB as the emulators make it: 33 sectors of 256 bytes, 5 MiB =
// 153 x 4, 10 = 310 x 4, 15 = 310 x 6, 20 = 310 x 8, 30 = 615 x 6, 40 = 615 x 8 (cylinders x
// heads); nullopt for any other size.
std::optional<ImageHeaderGeometry> sasiGeometry(std::uint64_t mib);
// Whether `g` is one of the SASI disks that sasiGeometry gives, and those disks as C/H/S, as a
// line lists them: "153/4/33, 310/4/33, ... or 615/8/33".
bool isSasiGeometry(const ImageHeaderGeometry& g);
std::string sasiShapes();
// The sizes that sasiGeometry knows, as a line lists them: "5, 10, 15, 20, 30 or 40".
std::string sasiSizes();

bool holdsSectorSize(const Container& c, std::uint32_t size);

// The container's short name as the Linux side shows it: "raw", "nhd", "hdi", "vhd98",
// "slh", "thd".
const char* imageFormatName(ImageFormat format);

// The longest header that a container named by `path`'s extension has beyond the probe's
// bytes (an HDI's 4 KiB), so that the opening read takes the header and the disk's first
// sectors at once; 0 for every other path.
std::size_t longHeaderNamedBy(std::string_view path);
// The longest header of any row (the table checks it).
inline constexpr std::size_t kLongestHeaderBytes = hdi::kHeaderBytes;

// The words of the rows an export can make, as a line lists them: "raw, nhd, hdi or vhd98".
std::string writableContainerWords();
// The rows with an encoder that hold sectors of `size`, for the line that refuses another:
// ".nhd or .hdi (--export-format=nhd or hdi)"; "" when none does.
std::string containersHolding(std::uint32_t size);

// Every row's probe of a file, the surest one's answer: the container and where the disk lies
// in it, or a raw image of 512-byte sectors with the reason no other container holds it.
ContainerProbe probeImage(std::span<const std::uint8_t> head, std::uint64_t fileSize,
                          std::string_view path);
// The layout of an image file from its first bytes (`head`, fewer when the file is shorter),
// its size and its path: probeImage's layout.
ImageLayout detectImageLayout(std::span<const std::uint8_t> head, std::uint64_t fileSize,
                              std::string_view path);

}  // namespace torvask
