#include "linux/runs/partitions_listing.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "linux/base/file_io.h"
#include "linux/base/host_line.h"
#include "survey/drive_record.h"

namespace torvask {

namespace {

constexpr int kOutputFailedStatus = 1;

// The words of the listing in its two languages.
struct Words {
    const char* disk;
    const char* sectorsOf;  // "%llu sectors of %u bytes"
    const char* container;  // "container %s, data at byte %llu"
    const char* kind;
    const char* pc98Table;  // "PC-98 partitions (geometry %d heads x %d sectors)"
    const char* pc98NoGeometry;
    const char* mbrTable;  // "MBR partitions (identifier %s)"
    const char* header;
    const char* noneListed;
    const char* noSignature;
    const char* label;
};

constexpr Words kEnglish{
    "Disk",
    "%llu sectors of %u bytes",
    "container %s, data at byte %llu",
    "kind",
    "PC-98 partitions (geometry %d heads x %d sectors):",
    "PC-98 partitions (entry 0 gives no geometry: no sector addresses):",
    "MBR partitions (identifier %s):",
    "  #  Boot  Id   System                   Start        End    Sectors      MiB"
    "        Offset  Volume / Name",
    "  (no partitions)",
    "no 55h AAh",
    "label",
};
constexpr Words kJapanese{
    "ディスク",
    "%llu セクタ (%u バイト)",
    "コンテナ %s, データ位置 %llu バイト",
    "種類",
    "PC-98 パーティション (ジオメトリ %d ヘッド x %d セクタ):",
    "PC-98 パーティション (エントリ 0 にジオメトリなし: セクタ位置不明):",
    "MBR パーティション (識別子 %s):",
    "  #  起動  Id   システム                 Start        End    Sectors      MiB"
    "        Offset  ボリューム / 名前",
    "  (パーティションなし)",
    "55h AAh なし",
    "ラベル",
};

std::string format(const char* pattern, auto... values) {
    char text[256];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

std::string number(const std::optional<std::uint64_t>& v) {
    return v ? std::to_string(*v) : std::string("-");
}

std::string mib(const std::optional<std::uint64_t>& bytes) {
    if (!bytes) return "-";
    return format("%.1f", static_cast<double>(*bytes) / 1048576.0);
}

std::string volumeText(const std::optional<VolumeId>& v, const Words& w) {
    if (!v) return "-";
    std::string text = v->type + format(" (%u B/sector)", v->sectorSize);
    if (v->label) text += std::string(" ") + w.label + " \"" + *v->label + "\"";
    if (!v->bootSignature) text += std::string(", ") + w.noSignature;
    return text;
}

struct Row {
    int number;
    bool boot;
    std::uint8_t id;
    std::string system;
    std::optional<std::uint64_t> start;
    std::optional<std::uint64_t> sectors;
    const Placement* place;
    std::string name;
};

std::string rowText(const Row& r, const Words& w) {
    std::optional<std::uint64_t> last;
    if (r.start && r.sectors && *r.sectors > 0) last = *r.start + *r.sectors - 1;
    std::string line = format("%3d  %-4s  %02Xh  %-20.20s %10s %10s %10s %8s %13s  ", r.number,
                              r.boot ? "*" : "", r.id, r.system.c_str(), number(r.start).c_str(),
                              number(last).c_str(), number(r.sectors).c_str(),
                              mib(r.place->bytes).c_str(), number(r.place->offset).c_str());
    line += volumeText(r.place->volume, w);
    if (!r.name.empty()) line += "  " + r.name;
    return line + "\n";
}

std::string pc98Table(const Pc98Report& p, const Words& w) {
    std::string out = p.geometry ? format(w.pc98Table, p.geometry->heads, p.geometry->sectors)
                                 : std::string(w.pc98NoGeometry);
    out += std::string("\n") + w.header + "\n";
    if (p.entries.empty()) out += std::string(w.noneListed) + "\n";
    for (const Pc98EntryReport& e : p.entries)
        out += rowText({e.index + 1, (e.sid & kPc98SidActive) != 0, e.sid, Pc98SystemName(e.sid),
                        e.startLba, e.sectors, &e.place, e.name},
                       w);
    return out;
}

std::string mbrTable(const std::vector<SlotReport>& slots, const std::string& id, const Words& w) {
    std::string out = format(w.mbrTable, id.c_str());
    out += std::string("\n") + w.header + "\n";
    if (slots.empty()) out += std::string(w.noneListed) + "\n";
    for (const SlotReport& s : slots)
        out +=
            rowText({s.slot + 1, s.boot, s.type, s.typeName, s.start, s.sectors, &s.place, ""}, w);
    return out;
}

std::string diskText(const DiskReport& d, const Words& w, bool onTerminal) {
    const HostLine path = HostLine().path(d.path);
    std::string out = std::string(w.disk) + " " + (onTerminal ? path.screen() : path.raw());
    if (!d.container) return out + ": " + d.error.value_or("") + "\n";
    out +=
        format(": %s MiB, ", mib(d.sizeBytes).c_str()) +
        format(w.sectorsOf, static_cast<unsigned long long>(*d.sectors), *d.sectorSize) + ", " +
        format(w.container, d.container->c_str(), static_cast<unsigned long long>(*d.dataOffset));
    if (d.error) return out + ": " + *d.error + "\n";
    out += std::string(", ") + w.kind + " " + d.kind + "\n";
    if (d.pc98) out += pc98Table(*d.pc98, w);
    if (d.mbr) out += mbrTable(*d.mbr, d.labelId.value_or(""), w);
    return out;
}

}  // namespace

const char* Pc98SystemName(std::uint8_t sid) {
    switch (sid & kPc98SidKind) {
        case 0x01:
            return "FAT12";
        case 0x11:
            return "FAT16 (< 32 MB)";
        case 0x21:
            return "FAT16";
        case 0x31:
            return "NTFS";
        case 0x61:
            return "FAT32";
        default:
            return "";
    }
}

std::string PartitionListingText(const std::vector<DiskReport>& disks, bool japanese,
                                 bool onTerminal) {
    const Words& w = japanese ? kJapanese : kEnglish;
    std::string out;
    for (const DiskReport& d : disks) {
        if (!d.isDisk) continue;
        if (!out.empty()) out += "\n";
        out += diskText(d, w, onTerminal);
    }
    return out;
}

int RunPartitionListing(LinuxPlatform& platform, std::size_t entries, bool japanese) {
    SurveyDrives();
    std::string errors;
    const std::vector<DiskReport> disks = BuildDiskReports(platform, entries, errors);
    const std::string text = PartitionListingText(disks, japanese, ::isatty(1) != 0);
    const auto bytes = [](const std::string& s) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()),
                                             s.size());
    };
    if (!errors.empty()) (void)writeAll(kStderrHandle, bytes(errors));
    if (const int err = writeAll(kStdoutHandle, bytes(text)); err != 0) {
        const std::string line =
            std::string("torvask: cannot write the listing: ") + std::strerror(err) + "\n";
        (void)writeAll(kStderrHandle, bytes(line));
        return kOutputFailedStatus;
    }
    return ListingStatus(disks);
}

}  // namespace torvask
