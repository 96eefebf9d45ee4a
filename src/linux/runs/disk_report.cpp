#include "linux/runs/disk_report.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>

#include "linux/base/codepage.h"
#include "linux/base/file_io.h"
#include "linux/disks/containers.h"
#include "survey/listing.h"
#include "survey/type_names.h"

namespace torvask {

namespace {

constexpr std::uint8_t kFirstDrive = 0x80;
constexpr int kOutputFailedStatus = 1;

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

std::string statusText(std::uint16_t status) {
    char text[32];
    std::snprintf(text, sizeof text, "BIOS status %02Xh", static_cast<unsigned>(status & 0xFF));
    return text;
}

// A partition name: at most 16 bytes, up to the first zero byte, without trailing blanks.
std::string pc98Name(const std::array<std::uint8_t, 16>& name) {
    std::size_t n = 0;
    while (n < name.size() && name[n] != 0)
        ++n;
    while (n > 0 && name[n - 1] == ' ')
        --n;
    return Cp932TextToUtf8(std::span(name).first(n));
}

// A line for standard error, quoted as on the screen where that is a terminal.
void addLine(std::string& errors, const HostLine& line) {
    errors += line.forStream(STDERR_FILENO);
    errors += '\n';
}

// Where the disk's sectors lie in its file, and the descriptor to read them through.
struct DiskPlace {
    int fd;
    std::uint64_t dataOffset;
    std::uint64_t sectors;
};

// Sectors [start, start + count) of the disk, placed in the file, with the volume that the
// first of them holds; nothing is read for a partition that begins past the disk's end.
Placement place(const DiskPlace& disk, std::uint64_t start, std::uint64_t count) {
    Placement p;
    p.offset = disk.dataOffset + start * kSectorSize;
    p.bytes = count * kSectorSize;
    if (count == 0 || start >= disk.sectors || disk.fd < 0) return p;
    std::array<std::uint8_t, kSectorSize> boot{};
    if (readExactly(disk.fd, boot, *p.offset) == 0) p.volume = identifyVolume(boot);
    // A PC-98 volume's label is Shift-JIS, as its partition's name is.
    if (p.volume && p.volume->label) {
        const std::string& raw = *p.volume->label;
        p.volume->label = Cp932TextToUtf8(
            std::span(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()));
    }
    return p;
}

// The PC-98 table as the scan decoded it, each entry placed on the geometry of entry 0 as the
// conversion places it.
Pc98Report pc98Report(const Pc98Record& p, const DiskPlace& disk) {
    Pc98Report r;
    r.geometry = p.geometry;
    if (p.bootMenu) r.bootMenu = p.bootMenu->text;
    for (int i = 0; i < p.length; ++i) {
        const Pc98PartitionEntry& t = p.entries[static_cast<std::size_t>(i)];
        Pc98EntryReport e{i,
                          t.mid,
                          t.sid,
                          pc98Name(t.name),
                          {t.startCyl, t.startHead, t.startSect},
                          {t.endCyl, t.endHead, t.endSect},
                          std::nullopt,
                          std::nullopt,
                          {}};
        if (r.geometry) {
            const auto heads = static_cast<std::uint32_t>(r.geometry->heads);
            const auto sectors = static_cast<std::uint32_t>(r.geometry->sectors);
            // Where the conversion puts the partition: its first sector, to the end of its
            // last cylinder.
            const Pc98Extent x = pc98Extent(t, heads, sectors);
            e.startLba = x.first;
            e.sectors = x.sectors();
            e.place = place(disk, x.first, *e.sectors);
        }
        r.entries.push_back(std::move(e));
    }
    return r;
}

// The MBR slots that /stat lists, as the listing's open read them.
std::vector<SlotReport> mbrReport(const PartitionRecord& parts, const DiskPlace& disk) {
    std::vector<SlotReport> slots;
    for (int i = 0; i < parts.count; ++i) {
        const SlotRecord& slot = parts.slots[static_cast<std::size_t>(i)];
        const MbrPartitionEntry& e = slot.entry;
        const char* name = PartitionTypeNames[e.fsid];
        SlotReport s{slot.slot,    (e.bootIndicator & kMbrActive) != 0,
                     e.fsid,       trimmed(name != nullptr ? name : ""),
                     e.startLba,   e.blocks,
                     std::nullopt, place(disk, e.startLba, e.blocks)};
        if (slot.probe) {
            // Copied at once: the exFAT name is rewritten by the next probe.
            if (const char* probed = ProbedName(*slot.probe))
                s.fileSystem = std::string(trimmed(probed));
        }
        slots.push_back(std::move(s));
    }
    return slots;
}

// The kind, signature and tables of a disk whose first sectors were read.
void acceptedDisk(DiskReport& r, const DriveRecord& rec, const DiskPlace& disk,
                  const std::string& path, std::string& errors) {
    r.kind = std::string(trimmed(rec.diskClass.tag));
    if (const std::optional<std::uint32_t> sig = ShownDiskSignature(rec)) {
        char text[16];
        std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(*sig));
        r.signature = text;
    }
    if (rec.pc98) r.pc98 = pc98Report(*rec.pc98, disk);
    // The slots as the listing reads them: its open reads sectors 0 to 7 (and refuses drives
    // 8Dh to 8Fh, for which /stat lists none either).
    if ((rec.diskClass.kind & DiskKindMbr) == 0) return;
    char id[16];
    std::snprintf(id, sizeof id, "0x%08x", static_cast<unsigned>(SwapBytes32(rec.diskSignature)));
    r.labelId = id;
    const int opened = OpenPartitions(rec.drive);
    if (opened == 0) {
        r.mbr = mbrReport(rec.partitions, disk);
    } else if (opened != -1) {
        r.error = "cannot read sectors 0 to 7";
        r.read = false;
        addLine(errors, HostLine("torvask: cannot read sectors 0 to 7 of ").path(path));
    }
}

// What the scan found on an opened disk: its geometry, kind and tables, or why it has none.
void scannedDisk(DiskReport& r, const DriveRecord& rec, const DiskPlace& disk,
                 const std::string& path, std::string& errors) {
    if (rec.outcome == ScanOutcome::NoGeometry) {
        r.error = "the disk answers no geometry (" + statusText(rec.status >> 8) + ")";
        return;
    }
    r.geometry = rec.geometry;
    if (rec.geometry.bytesPerSector() != kSectorSize) {
        r.error = "sectors of " + std::to_string(rec.geometry.bytesPerSector()) +
                  " bytes: TORVASK works only on 512-byte sectors";
        r.read = true;
        return;
    }
    if (rec.outcome != ScanOutcome::Accepted) {
        r.error = "cannot read sectors 0 to 3 (" + statusText(rec.status) + ")";
        addLine(errors, HostLine("torvask: cannot read sectors 0 to 3 of ")
                            .path(path)
                            .add(" (" + statusText(rec.status) + ")"));
        return;
    }
    r.read = true;
    acceptedDisk(r, rec, disk, path, errors);
}

// One --disk as the scan left it. `errors` receives the lines for standard error.
DiskReport diskReport(LinuxPlatform& platform, std::size_t index, std::string& errors) {
    const auto drive = static_cast<std::uint8_t>(kFirstDrive + index);
    DiskReport r;
    const std::optional<DiskSet::DriveInfo> info = platform.disks().info(drive);
    if (!info) {
        r.error = "no disk given (an empty --disk=)";
        return r;
    }
    r.bios = drive;
    r.path = info->path;
    r.isDisk = true;
    if (info->openError != 0) {
        r.error = std::string(info->sizeUnread ? "cannot read its size: " : "cannot open: ") +
                  platform.disks().openReason(info->openError);
        addLine(errors, HostLine("torvask: ")
                            .add(OpenFailure(info->path, info->sizeUnread))
                            .add(": " + platform.disks().openReason(info->openError)));
        return r;
    }
    const ImageLayout& layout = info->layout;
    r.container = imageFormatName(layout.format);
    r.sectorSize = layout.sectorSize;
    r.sectors = layout.sectorCount;
    r.dataOffset = layout.headerBytes;
    r.sizeBytes = layout.sectorCount * layout.sectorSize;
    // An image too short for a drive is said as the start-up says it, not as a failed read.
    if (!info->noDrive.empty()) {
        r.error = info->noDrive;
        addLine(errors, HostLine("torvask: ").path(info->path).add(": " + info->noDrive));
        return r;
    }
    const DiskPlace disk{platform.disks().readDescriptor(drive), layout.headerBytes,
                         layout.sectorCount};
    scannedDisk(r, RecordOfDrive(drive), disk, info->path, errors);
    return r;
}

}  // namespace

std::string ShownText(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b != 0x7F) {
            out += c;
        } else {
            out.append("\\x").append(1, kHex[b >> 4]).append(1, kHex[b & 0xF]);
        }
    }
    return out;
}

std::vector<DiskReport> BuildDiskReports(LinuxPlatform& platform, std::size_t entries,
                                         std::string& errors) {
    std::vector<DiskReport> disks;
    disks.reserve(entries);
    for (std::size_t i = 0; i < entries && i < kDriveRows; ++i)
        disks.push_back(diskReport(platform, i, errors));
    return disks;
}

int ListingStatus(const std::vector<DiskReport>& disks) {
    std::size_t total = 0;
    std::size_t read = 0;
    for (const DiskReport& d : disks) {
        if (!d.isDisk) continue;
        ++total;
        if (d.read) ++read;
    }
    if (read == total) return 0;
    return read == 0 ? kNoDiskRead : kSomeDisksUnread;
}

int WriteText(int fd, std::string_view text) {
    return writeAll(fd, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

int PrintListing(std::string_view errors, std::string_view text,
                 const std::vector<DiskReport>& disks) {
    if (!errors.empty()) (void)WriteText(kStderrHandle, errors);
    if (const int err = WriteText(kStdoutHandle, text); err != 0) {
        (void)WriteText(kStderrHandle, std::string("torvask: cannot write the listing: ") +
                                           std::strerror(err) + "\n");
        return kOutputFailedStatus;
    }
    return ListingStatus(disks);
}

}  // namespace torvask
