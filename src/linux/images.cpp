/*
 * Works out where the sectors of a disk image lie, which block devices are whole disks, what
 * geometry to report and which BIOS status matches an errno. Layout detection tries NHD, then HDI,
 * and falls back to raw, so both readers set their output only after their checks have passed.
 * Device selection drops excluded kinds first, then partitions of the disks already kept. Nothing
 * here opens a file or keeps state between calls.
 */
#include "linux/images.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <sstream>

#include "formats/bytes.h"
#include "formats/image_headers.h"

namespace torvask {

namespace {

// Only `s` is folded to lower case, so `suffix` must be given in lower case: "A.HDI" matches
// ".hdi", but nothing would match ".HDI".
bool endsWithNoCase(std::string_view s, std::string_view suffix) {
    if (s.size() < suffix.size()) return false;
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        // std::tolower is undefined for negative values other than EOF, which a plain char above
        // 127 could become.
        const auto a = static_cast<unsigned char>(s[s.size() - suffix.size() + i]);
        if (std::tolower(a) != suffix[i]) return false;
    }
    return true;
}

// The most sectors an image header may claim: a sector's offset in the file (header size +
// N x sector size) then stays far inside a 64-bit file offset, so that no LBA can wrap round
// onto the header or another sector.
constexpr std::uint64_t kMaxImageSectors = std::uint64_t{1} << 48;

bool validSectorSize(std::uint32_t size) {
    return size == 256 || size == 512 || size == 1024 || size == 2048 || size == 4096;
}

ImageLayout rawLayout(std::uint64_t fileSize) {
    // The division drops an incomplete last sector: a file of 1000 bytes has one sector, and one
    // of 511 bytes has none.
    return ImageLayout{ImageFormat::Raw, 0, 512, fileSize / 512};
}

bool readNhd(std::span<const std::uint8_t> head, std::uint64_t fileSize, ImageLayout& out) {
    if (head.size() < nhd::end) return false;
    if (!bytesAre(head, nhd::signature, nhd::kSignature, sizeof nhd::kSignature)) return false;
    const std::uint32_t headerBytes = load_le32(head, nhd::headerSize);
    const std::uint32_t cylinders = load_le32(head, nhd::cylinders);
    const std::uint16_t heads = load_le16(head, nhd::heads);
    const std::uint16_t sectors = load_le16(head, nhd::sectors);
    const std::uint16_t sectorSize = load_le16(head, nhd::sectorSize);
    // The header must at least cover the fields read above and may not reach past the end of the
    // file.
    if (headerBytes < nhd::end || headerBytes > fileSize) return false;
    if (cylinders == 0 || heads == 0 || sectors == 0 || !validSectorSize(sectorSize)) return false;
    // The fields are 32, 16 and 16 bits wide, so once the first is widened the product fits in 64
    // bits and the limit below sees the true count.
    const std::uint64_t count = std::uint64_t{cylinders} * heads * sectors;
    if (count > kMaxImageSectors) return false;
    out = ImageLayout{ImageFormat::Nhd, headerBytes, sectorSize, count};
    return true;
}

bool readHdi(std::span<const std::uint8_t> head, std::uint64_t fileSize, std::string_view path,
             ImageLayout& out) {
    // No signature is compared for this format, so the extension and the agreement of the fields
    // below have to identify it.
    if (!endsWithNoCase(path, ".hdi") || head.size() < hdi::end) return false;
    const std::uint32_t headerBytes = load_le32(head, hdi::headerSize);
    const std::uint32_t sectorSize = load_le32(head, hdi::sectorSize);
    const std::uint32_t sectors = load_le32(head, hdi::sectors);
    const std::uint32_t heads = load_le32(head, hdi::heads);
    const std::uint32_t cylinders = load_le32(head, hdi::cylinders);
    if (load_le32(head, hdi::reserved) != 0) return false;
    (void)load_le32(head, hdi::type);  // the emulator's disk type; any value is taken
    if (headerBytes < hdi::end || headerBytes > fileSize) return false;
    if (sectorSize != 256 && sectorSize != 512) return false;
    if (sectors == 0 || heads == 0 || cylinders == 0) return false;
    const std::uint64_t count = std::uint64_t{cylinders} * heads * sectors;
    // The data size field holds the low 32 bits of the data's size (it is cut above 4 GiB);
    // the product is the sector count either way.
    if (count > kMaxImageSectors) return false;
    // With at most 2^48 sectors of at most 512 bytes, the product stays within 2^57 and cannot
    // wrap.
    const std::uint64_t dataBytes = count * sectorSize;
    // Only the low halves are compared: 5 GiB of data, 5368709120 bytes, must be recorded as
    // 1073741824.
    if (load_le32(head, hdi::dataSize) != static_cast<std::uint32_t>(dataBytes)) return false;
    out = ImageLayout{ImageFormat::Hdi, headerBytes, sectorSize, count};
    return true;
}

bool allDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
}

// sda1 of sda, nvme0n1p2 of nvme0n1, mmcblk0p1 of mmcblk0.
bool isPartitionOf(std::string_view name, std::string_view disk) {
    // A name equal to the disk's is refused as well, so `rest` below has at least one character
    // and front() is valid.
    if (name.size() <= disk.size() || name.substr(0, disk.size()) != disk) return false;
    std::string_view rest = name.substr(disk.size());
    // A disk whose name ends in a digit numbers its partitions after a "p" (nvme0n1 and
    // nvme0n10 are both disks).
    if (std::isdigit(static_cast<unsigned char>(disk.back())) != 0) {
        // For the disk nvme0n1, the name nvme0n10 leaves "0" and stops here, while nvme0n1p2
        // leaves "p2" and goes on.
        if (rest.front() != 'p') return false;
        rest.remove_prefix(1);
    }
    // Letters after the disk's name mean another disk: sdab leaves "b" after sda.
    return allDigits(rest);
}

std::uint32_t clampCylinders(std::uint64_t sectors, std::uint64_t perCylinder) {
    // The clamp comes before the narrowing to 32 bits, so a huge disk gives 1024 and not a wrapped
    // number. A disk smaller than one cylinder still reports 1.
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
        case ImageFormat::Raw:
            break;
    }
    return "raw";
}

ImageLayout detectImageLayout(std::span<const std::uint8_t> head, std::uint64_t fileSize,
                              std::string_view path) {
    ImageLayout layout;
    if (readNhd(head, fileSize, layout)) return layout;
    if (readHdi(head, fileSize, path, layout)) return layout;
    return rawLayout(fileSize);
}

bool isExcludedDeviceName(std::string_view name) {
    static constexpr std::string_view kPrefixes[] = {"sr", "ram", "zram", "loop", "dm-", "md"};
    // substr stops at the end of a short name, so a name shorter than the prefix simply compares
    // unequal.
    return std::any_of(std::begin(kPrefixes), std::end(kPrefixes),
                       [&](std::string_view p) { return name.substr(0, p.size()) == p; });
}

std::vector<std::string> wholeDiskNames(std::string_view procPartitions) {
    // Lines "major minor #blocks name" after a heading line and a blank one.
    std::vector<std::string> disks;
    std::istringstream in{std::string(procPartitions)};
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string major;
        std::string minor;
        std::string blocks;
        std::string name;
        // A blank line fails the extraction. The heading has four words and passes it, so the
        // digit test on `major` is what drops it.
        if (!(fields >> major >> minor >> blocks >> name) || !allDigits(major)) continue;
        if (isExcludedDeviceName(name)) continue;
        // Only disks already kept are compared, so a partition is recognised only when its disk
        // was listed before it.
        const bool partition = std::any_of(disks.begin(), disks.end(), [&](const std::string& d) {
            return isPartitionOf(name, d);
        });
        if (!partition) disks.push_back(name);
    }
    return disks;
}

BiosGeometry lbaAssistedGeometry(std::uint64_t sectors) {
    // The heads double each time the cylinder count at 16 heads passes another power of two, which
    // keeps the result near or below 1024 cylinders. For 4194304 sectors this is 4161, so 128
    // heads are chosen and 520 cylinders reported. At 255 heads the clamp takes over: 20000000
    // sectors would give 1244 cylinders and report 1024.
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
    // Values out of range are pulled to the nearest limit, not refused: 0 heads becomes 1 and 100
    // sectors becomes 63. Neither factor of the cylinder size can then be zero.
    const std::uint32_t h = static_cast<std::uint32_t>(std::clamp(heads, 1, 256));
    const std::uint32_t s = static_cast<std::uint32_t>(std::clamp(sectorsPerTrack, 1, 63));
    return BiosGeometry{clampCylinders(sectors, std::uint64_t{h} * s), h, s};
}

std::uint8_t readStatusFor(int err) {
    return err == EIO ? kBiosUncorrectableRead : kBiosUndefinedError;
}

std::uint8_t writeStatusFor(int err) {
    // A full device or file system counts as a write fault, like an I/O error.
    return err == EIO || err == ENOSPC ? kBiosWriteFault : kBiosUndefinedError;
}

std::uint8_t openForWriteStatusFor(int err) {
    // A read-only file system and missing permission both look like a write-protected disk to the
    // caller.
    if (err == EROFS || err == EACCES || err == EPERM) return kBiosWriteProtected;
    return kBiosUndefinedError;
}

}  // namespace torvask
