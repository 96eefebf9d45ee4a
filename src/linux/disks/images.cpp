#include "linux/disks/images.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "formats/bytes.h"
#include "formats/image_headers.h"

namespace torvask {

namespace {

bool endsWithNoCase(std::string_view s, std::string_view suffix) {
    if (s.size() < suffix.size()) return false;
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        const auto a = static_cast<unsigned char>(s[s.size() - suffix.size() + i]);
        if (std::tolower(a) != suffix[i]) return false;
    }
    return true;
}

bool validSectorSize(std::uint32_t size) {
    return size == 256 || size == 512 || size == 1024 || size == 2048 || size == 4096;
}

ImageLayout rawLayout(std::uint64_t fileSize) {
    return ImageLayout{ImageFormat::Raw, 0, 512, fileSize / 512};
}

// A layout whose sectors are cylinders x heads x sectors; false when that is none or more
// than a file offset can reach.
bool chsLayout(ImageFormat format, std::uint64_t headerBytes, std::uint32_t sectorSize,
               std::uint32_t cylinders, std::uint32_t heads, std::uint32_t sectors,
               ImageLayout& out) {
    if (cylinders == 0 || heads == 0 || sectors == 0) return false;
    // Three 32-bit fields can multiply past 64 bits: the first two cannot.
    const std::uint64_t tracks = std::uint64_t{cylinders} * heads;
    if (tracks > kMaxImageSectors / sectors) return false;
    const std::uint64_t count = tracks * sectors;
    out = ImageLayout{format, headerBytes, sectorSize, count, cylinders, heads, sectors};
    return true;
}

bool readNhd(std::span<const std::uint8_t> head, std::uint64_t fileSize, ImageLayout& out) {
    if (head.size() < nhd::end) return false;
    if (!bytesAre(head, nhd::signature, nhd::kSignature, sizeof nhd::kSignature)) return false;
    const std::uint32_t headerBytes = load_le32(head, nhd::headerSize);
    const std::uint16_t sectorSize = load_le16(head, nhd::sectorSize);
    if (headerBytes < nhd::end || headerBytes > fileSize || !validSectorSize(sectorSize))
        return false;
    return chsLayout(ImageFormat::Nhd, headerBytes, sectorSize, load_le32(head, nhd::cylinders),
                     load_le16(head, nhd::heads), load_le16(head, nhd::sectors), out);
}

// As the emulators take an HDI: the data-size field is not used to refuse one, since some
// never read it and others write it wrongly; where it disagrees, the layout says so.
bool readHdi(std::span<const std::uint8_t> head, std::uint64_t fileSize, std::string_view path,
             ImageLayout& out) {
    if (!endsWithNoCase(path, ".hdi") || head.size() < hdi::end) return false;
    const std::uint32_t headerBytes = load_le32(head, hdi::headerSize);
    const std::uint32_t sectorSize = load_le32(head, hdi::sectorSize);
    if (load_le32(head, hdi::reserved) != 0) return false;
    (void)load_le32(head, hdi::type);  // the emulator's disk type; any value is taken
    if (headerBytes < hdi::end || headerBytes > fileSize) return false;
    if (sectorSize != 256 && sectorSize != 512 && sectorSize != 1024 && sectorSize != 2048)
        return false;
    if (!chsLayout(ImageFormat::Hdi, headerBytes, sectorSize, load_le32(head, hdi::cylinders),
                   load_le32(head, hdi::heads), load_le32(head, hdi::sectors), out))
        return false;
    // The field holds the low 32 bits of the data's size (it is cut above 4 GiB).
    const std::uint32_t field = load_le32(head, hdi::dataSize);
    out.dataSizeField = field;
    out.dataSizeDisagrees = field != static_cast<std::uint32_t>(out.sectorCount * sectorSize);
    return true;
}

// Virtual98: the total at 94h is the sector count, whatever the geometry fields say.
bool readVhd98(std::span<const std::uint8_t> head, std::uint64_t fileSize, ImageLayout& out) {
    if (head.size() < vhd98::end || fileSize < vhd98::kHeaderBytes) return false;
    if (!bytesAre(head, vhd98::signature, vhd98::kSignature, sizeof vhd98::kSignature - 1))
        return false;
    const std::uint16_t sectorSize = load_le16(head, vhd98::sectorSize);
    const std::uint32_t total = load_le32(head, vhd98::totalSectors);
    if ((sectorSize != 256 && sectorSize != 512 && sectorSize != 1024) || total == 0) return false;
    out = ImageLayout{ImageFormat::Vhd98,
                      vhd98::kHeaderBytes,
                      sectorSize,
                      total,
                      load_le16(head, vhd98::cylinders),
                      load_u8(head, vhd98::heads),
                      load_u8(head, vhd98::sectors)};
    return true;
}

bool readSlh(std::span<const std::uint8_t> head, std::uint64_t fileSize, ImageLayout& out) {
    if (head.size() < slh::end || fileSize < slh::kHeaderBytes) return false;
    if (!bytesAre(head, slh::signature, slh::kSignature, sizeof slh::kSignature - 1)) return false;
    (void)load_le64(head, slh::driveSize);  // the drive's size in bytes; the geometry counts
    const std::uint32_t sectorSize = load_le32(head, slh::sectorSize);
    if (!validSectorSize(sectorSize)) return false;
    return chsLayout(ImageFormat::Slh, slh::kHeaderBytes, sectorSize,
                     load_le32(head, slh::cylinders), load_le32(head, slh::heads),
                     load_le32(head, slh::sectors), out);
}

// T98 has no signature: the name, the zeros after the cylinder count and a file of exactly
// the header and its cylinders tell it.
bool readThd(std::span<const std::uint8_t> head, std::uint64_t fileSize, std::string_view path,
             ImageLayout& out) {
    if (!endsWithNoCase(path, ".thd") || head.size() < thd::kHeaderBytes) return false;
    const std::span<const std::uint8_t> zeros =
        head.subspan(thd::zeros, thd::kHeaderBytes - thd::zeros);
    if (std::any_of(zeros.begin(), zeros.end(), [](std::uint8_t b) { return b != 0; }))
        return false;
    const std::uint32_t cylinders = load_le32(head, thd::cylinders);
    constexpr std::uint64_t kCylinderBytes =
        std::uint64_t{thd::kHeads} * thd::kSectors * thd::kSectorSize;
    if (cylinders == 0 || fileSize != thd::kHeaderBytes + cylinders * kCylinderBytes) return false;
    return chsLayout(ImageFormat::Thd, thd::kHeaderBytes, thd::kSectorSize, cylinders, thd::kHeads,
                     thd::kSectors, out);
}

bool allDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
}

// sda1 of sda, nvme0n1p2 of nvme0n1, mmcblk0p1 of mmcblk0.
bool isPartitionOf(std::string_view name, std::string_view disk) {
    if (name.size() <= disk.size() || name.substr(0, disk.size()) != disk) return false;
    std::string_view rest = name.substr(disk.size());
    // A disk whose name ends in a digit numbers its partitions after a "p" (nvme0n1 and
    // nvme0n10 are both disks).
    if (std::isdigit(static_cast<unsigned char>(disk.back())) != 0) {
        if (rest.front() != 'p') return false;
        rest.remove_prefix(1);
    }
    return allDigits(rest);
}

std::uint32_t clampCylinders(std::uint64_t sectors, std::uint64_t perCylinder) {
    const std::uint64_t c = perCylinder == 0 ? 1 : sectors / perCylinder;
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(c, 1, 1024));
}

}  // namespace

const char* imageFormatName(ImageFormat format) {
    switch (format) {
        case ImageFormat::Nhd:
            return "nhd";
        case ImageFormat::Hdi:
            return "hdi";
        case ImageFormat::Vhd98:
            return "vhd98";
        case ImageFormat::Slh:
            return "slh";
        case ImageFormat::Thd:
            return "thd";
        case ImageFormat::Raw:
            break;
    }
    return "raw";
}

ImageLayout detectImageLayout(std::span<const std::uint8_t> head, std::uint64_t fileSize,
                              std::string_view path) {
    ImageLayout layout;
    if (readNhd(head, fileSize, layout)) return layout;
    if (readVhd98(head, fileSize, layout)) return layout;
    if (readSlh(head, fileSize, layout)) return layout;
    if (readHdi(head, fileSize, path, layout)) return layout;
    if (readThd(head, fileSize, path, layout)) return layout;
    return rawLayout(fileSize);
}

std::optional<HostLine> sectorSizeNotice(std::string_view path, std::uint32_t sectorSize) {
    if (sectorSize == 512) return std::nullopt;
    HostLine line;
    line.path(path).add(" has " + std::to_string(sectorSize) + "-byte sectors");
    if (sectorSize == 256) line.add(" (a SASI disk)");
    line.add("; TORVASK works on 512-byte sectors only");
    return line;
}

std::optional<HostLine> dataSizeNotice(std::string_view path, const ImageLayout& layout) {
    if (layout.format != ImageFormat::Hdi || !layout.dataSizeDisagrees) return std::nullopt;
    const std::uint64_t bytes = layout.sectorCount * layout.sectorSize;
    using std::to_string;
    return HostLine().path(path).add(
        ": the HDI data size field says " + to_string(layout.dataSizeField) + " bytes, not " +
        to_string(layout.cylinders) + " x " + to_string(layout.heads) + " x " +
        to_string(layout.sectorsPerTrack) + " x " + to_string(layout.sectorSize) + " = " +
        to_string(bytes) + "; the disk's " + to_string(layout.sectorCount) +
        " sectors are cylinders x heads x sectors");
}

bool isExcludedDeviceName(std::string_view name) {
    static constexpr std::string_view kPrefixes[] = {"sr", "ram", "zram", "loop", "dm-", "md"};
    return std::any_of(std::begin(kPrefixes), std::end(kPrefixes),
                       [&](std::string_view p) { return name.substr(0, p.size()) == p; });
}

std::vector<std::string> wholeDiskNames(std::string_view procPartitions) {
    // Lines "major minor #blocks name" after a heading line and a blank one.
    std::vector<std::string> disks;
    std::string_view rest = procPartitions;
    while (!rest.empty()) {
        const std::size_t lineEnd = std::min(rest.find('\n'), rest.size());
        std::string_view line = rest.substr(0, lineEnd);
        rest.remove_prefix(std::min(lineEnd + 1, rest.size()));
        // The first four fields, separated by blanks.
        std::string_view fields[4];
        std::size_t count = 0;
        while (count < 4) {
            const std::size_t start = line.find_first_not_of(" \t");
            if (start == std::string_view::npos) break;
            line.remove_prefix(start);
            const std::size_t end = std::min(line.find_first_of(" \t"), line.size());
            fields[count++] = line.substr(0, end);
            line.remove_prefix(end);
        }
        if (count < 4 || !allDigits(fields[0])) continue;
        const std::string name(fields[3]);
        if (isExcludedDeviceName(name)) continue;
        const bool partition = std::any_of(disks.begin(), disks.end(), [&](const std::string& d) {
            return isPartitionOf(name, d);
        });
        if (!partition) disks.push_back(name);
    }
    return disks;
}

BiosGeometry lbaAssistedGeometry(std::uint64_t sectors) {
    const std::uint64_t cylinders16 = sectors / 1008;  // at 16 heads of 63 sectors
    std::uint32_t heads = 255;
    if (cylinders16 <= 1024)
        heads = 16;
    else if (cylinders16 <= 2048)
        heads = 32;
    else if (cylinders16 <= 4096)
        heads = 64;
    else if (cylinders16 <= 8192)
        heads = 128;
    return BiosGeometry{clampCylinders(sectors, std::uint64_t{heads} * 63), heads, 63};
}

BiosGeometry overriddenGeometry(std::uint64_t sectors, int heads, int sectorsPerTrack) {
    const std::uint32_t h = static_cast<std::uint32_t>(std::clamp(heads, 1, 256));
    const std::uint32_t s = static_cast<std::uint32_t>(std::clamp(sectorsPerTrack, 1, 63));
    return BiosGeometry{clampCylinders(sectors, std::uint64_t{h} * s), h, s};
}

std::uint8_t readStatusFor(int err) {
    return err == EIO ? kBiosUncorrectableRead : kBiosUndefinedError;
}

std::uint8_t writeStatusFor(int err) {
    return err == EIO || err == ENOSPC ? kBiosWriteFault : kBiosUndefinedError;
}

std::uint8_t openForWriteStatusFor(int err) {
    if (err == EROFS || err == EACCES || err == EPERM) return kBiosWriteProtected;
    return kBiosUndefinedError;
}

}  // namespace torvask
