/*
 * Turns values handed in by the caller (a file's size, a container probe, the text of
 * /proc/partitions, a sector count, an errno) into lines for the user, disk names, a geometry or a
 * BIOS status byte. Nothing here opens a file or keeps state, so the functions can be called in
 * any order. The notices build on one another: the short-image line takes its wording from the
 * no-drive reason, so a listing and the log say the same. The device list is filtered through the
 * name tests, and both geometries go through one cylinder clamp.
 */
#include "linux/disks/images.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace torvask {

namespace {

// An empty string is no number here. The cast matters because isdigit is undefined for a negative
// char.
bool allDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
}

// sda1 of sda, nvme0n1p2 of nvme0n1, mmcblk0p1 of mmcblk0.
bool isPartitionOf(std::string_view name, std::string_view disk) {
    // The name must be strictly longer than the disk's, so a disk is no partition of itself and
    // `rest` has at least one character for front() below. `disk` must not be empty, as back() is
    // read from it.
    if (name.size() <= disk.size() || name.substr(0, disk.size()) != disk) return false;
    std::string_view rest = name.substr(disk.size());
    // A disk whose name ends in a digit numbers its partitions after a "p" (nvme0n1 and
    // nvme0n10 are both disks).
    if (std::isdigit(static_cast<unsigned char>(disk.back())) != 0) {
        if (rest.front() != 'p') return false;
        rest.remove_prefix(1);
    }
    // With "sda", the name "sdaa" leaves "a" and stays a disk of its own; "nvme0n1p" leaves
    // nothing after the "p" and is refused too.
    return allDigits(rest);
}

// Counts whole cylinders, dropping a partial one at the end: 1,000,000 sectors at 1008 per
// cylinder give 992. The result stays within 1 to 1024, so the narrowing cast loses nothing.
std::uint32_t clampCylinders(std::uint64_t sectors, std::uint64_t perCylinder) {
    const std::uint64_t c = perCylinder == 0 ? 1 : sectors / perCylinder;
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(c, 1, 1024));
}

}  // namespace

std::optional<HostLine> sectorSizeNotice(std::string_view path, std::uint32_t sectorSize) {
    if (sectorSize == 512) return std::nullopt;
    HostLine line;
    line.path(path).add(" has " + std::to_string(sectorSize) + "-byte sectors");
    if (sectorSize == 256) line.add(" (a SASI disk)");
    line.add("; TORVASK works on 512-byte sectors only");
    return line;
}

std::string noDriveReason(std::uint64_t fileSize, const ContainerProbe& probe) {
    using std::to_string;
    const ImageLayout& layout = probe.layout;
    if (fileSize == 0) return "the file is empty: it gives no drive";
    // The empty string means that the image gives a drive; shortImageNotice relies on this to go
    // on to its length check.
    if (layout.sectorCount >= kScanSectors) return {};
    if (layout.format != ImageFormat::Raw)
        return "its header gives " + to_string(layout.sectorCount) + " sectors of " +
               to_string(layout.sectorSize) + " bytes (" + ContainerOf(layout.format).header +
               "), fewer than the " + to_string(kScanSectors) +
               " that a drive needs: it gives no drive";
    std::string reason;
    // A header that was nearly some container's says why the file was read as raw.
    if (probe.reason.ends_with("read as raw")) reason = probe.reason + "; ";
    return reason + "its " + to_string(fileSize) + " bytes hold fewer than the " +
           to_string(kScanSectors) + " sectors of " + to_string(layout.sectorSize) +
           " bytes that a drive needs: it gives no drive";
}

std::optional<HostLine> shortImageNotice(std::string_view path, std::uint64_t fileSize,
                                         const ContainerProbe& probe) {
    using std::to_string;
    const ImageLayout& layout = probe.layout;
    if (fileSize == 0) return HostLine().path(path).add(" is empty: it gives no drive");
    if (const std::string reason = noDriveReason(fileSize, probe); !reason.empty())
        return HostLine().path(path).add(": " + reason);
    if (layout.format == ImageFormat::Raw) return std::nullopt;
    // The size the file should have by its header: 1000 sectors of 512 bytes after a 4096-byte
    // header need 516096 bytes. A longer file is accepted without a line.
    const std::uint64_t needed = layout.headerBytes + layout.sectorCount * layout.sectorSize;
    if (fileSize >= needed) return std::nullopt;
    return HostLine().path(path).add(
        " is shorter than its header says (" + to_string(fileSize) + " of " + to_string(needed) +
        " bytes, " + ContainerOf(layout.format).header + " of " + to_string(layout.sectorCount) +
        " sectors): the sectors past its end read as zeros");
}

std::optional<HostLine> dataSizeNotice(std::string_view path, const ImageLayout& layout) {
    if (layout.format != ImageFormat::Hdi || !layout.dataSizeDisagrees) return std::nullopt;
    // Computed from the sector count in use, so the line shows both sizes side by side: the one in
    // the field and the one that the geometry gives.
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
    // Matched as prefixes, so "sr" covers sr0 and "dm-" covers dm-3. A name shorter than a prefix
    // simply compares unequal.
    static constexpr std::string_view kPrefixes[] = {"sr", "ram", "zram", "loop", "dm-", "md"};
    return std::any_of(std::begin(kPrefixes), std::end(kPrefixes),
                       [&](std::string_view p) { return name.substr(0, p.size()) == p; });
}

std::vector<std::string> wholeDiskNames(std::string_view procPartitions) {
    // Lines "major minor #blocks name" after a heading line and a blank one.
    std::vector<std::string> disks;
    std::string_view rest = procPartitions;
    while (!rest.empty()) {
        // A last line without a line end runs to the end of the text; the clamp in the removal
        // below keeps it from stepping past that end.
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
        // The heading has four fields too, but its first is a word; the blank line has none. Both
        // are dropped here.
        if (count < 4 || !allDigits(fields[0])) continue;
        const std::string name(fields[3]);
        if (isExcludedDeviceName(name)) continue;
        // A partition is recognised only against disks already accepted, so the text must list a
        // disk before its partitions. Otherwise the partition would be taken for a disk.
        const bool partition = std::any_of(disks.begin(), disks.end(), [&](const std::string& d) {
            return isPartitionOf(name, d);
        });
        if (!partition) disks.push_back(name);
    }
    return disks;
}

BiosGeometry lbaAssistedGeometry(std::uint64_t sectors) {
    // Each doubling of the heads halves the cylinders, so the steps below pick the smallest head
    // count that keeps them within 1024. For 4,000,000 sectors this is 3968, which chooses 64
    // heads and gives 4,000,000 / 4032 = 992 cylinders. Past 8192 the heads stay at 255, and a
    // disk too big even for that is reported with 1024 cylinders: 20,000,000 sectors would need
    // 1244.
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
    // Clamped while still signed, since a negative value cast first would become a huge count.
    // Zero heads become 1, so the product below is never zero.
    const std::uint32_t h = static_cast<std::uint32_t>(std::clamp(heads, 1, 256));
    const std::uint32_t s = static_cast<std::uint32_t>(std::clamp(sectorsPerTrack, 1, 63));
    return BiosGeometry{clampCylinders(sectors, std::uint64_t{h} * s), h, s};
}

// Only EIO is reported as a failed read of the medium; other errors say nothing about the sector
// itself.
std::uint8_t readStatusFor(int err) {
    return err == EIO ? kBiosUncorrectableRead : kBiosUndefinedError;
}

// A full file system counts as a write fault as well, because the data did not reach the disk.
std::uint8_t writeStatusFor(int err) {
    return err == EIO || err == ENOSPC ? kBiosWriteFault : kBiosUndefinedError;
}

std::uint8_t openForWriteStatusFor(int err) {
    // A read-only file system and missing permission both look to the BIOS caller like a
    // write-protected disk. Other failures, such as ENOENT, get the general status.
    if (err == EROFS || err == EACCES || err == EPERM) return kBiosWriteProtected;
    return kBiosUndefinedError;
}

}  // namespace torvask
