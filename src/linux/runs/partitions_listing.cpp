/*
 * Turns the survey's disk reports into one block of text and prints it. RunPartitionListing
 * surveys the drives, builds the reports (which also collects error lines), formats them and hands
 * text, errors and reports to PrintListing, whose result is the exit status. PartitionListingText
 * picks one language table and passes it down with a single output string, to which the append
 * functions add in order: disk line, then tables, then rows. An absent value travels as an empty
 * optional and is shown as "-".
 */
#include "linux/runs/partitions_listing.h"

#include <unistd.h>

#include <charconv>
#include <string_view>

#include "linux/base/host_line.h"
#include "survey/drive_record.h"

namespace torvask {

namespace {

// The words of the listing in its two languages, in the pieces that the numbers go between.
struct Words {
    const char* disk;
    const char* sectors[2];    // N " sectors of " SIZE " bytes"
    const char* container[3];  // ", container " NAME ", data at byte " N ""
    const char* kind;
    const char* blank;         // the kind of a disk whose first sectors are all zeros
    const char* pc98Table[3];  // "PC-98 partitions (geometry " H " heads x " S " sectors):"
    const char* pc98NoGeometry;
    const char* mbrTable[2];  // "MBR partitions (identifier " ID "):"
    // The column titles are fixed text, so a field width changed in appendRow has to be changed
    // here in both languages.
    const char* header;
    const char* noneListed;
    const char* noSignature;
    const char* label;
};

constexpr Words kEnglish{
    "Disk ",
    {" sectors of ", " bytes"},
    {", container ", ", data at byte ", ""},
    ", kind ",
    "none (blank)",
    {"PC-98 partitions (geometry ", " heads x ", " sectors):"},
    "PC-98 partitions (entry 0 gives no geometry: no sector addresses):",
    {"MBR partitions (identifier ", "):"},
    "  #  Boot  Id   System                   Start        End    Sectors      MiB"
    "        Offset  Volume / Name",
    "  (no partitions)",
    "no 55h AAh",
    "label",
};
// Filled by position, so the order must follow Words. Japanese characters take two terminal
// columns each, hence fewer spaces after システム (8 columns) than after System (6).
constexpr Words kJapanese{
    "ディスク ",
    {" セクタ (", " バイト)"},
    {", コンテナ ", ", データ位置 ", " バイト"},
    ", 種類 ",
    "なし (空)",
    {"PC-98 パーティション (ジオメトリ ", " ヘッド x ", " セクタ):"},
    "PC-98 パーティション (エントリ 0 にジオメトリなし: セクタ位置不明):",
    {"MBR パーティション (識別子 ", "):"},
    "  #  起動  Id   システム                 Start        End    Sectors      MiB"
    "        Offset  ボリューム / 名前",
    "  (パーティションなし)",
    "55h AAh なし",
    "ラベル",
};

// The rows are many: their fields are put together by hand rather than by snprintf.
void appendPadded(std::string& out, std::string_view text, std::size_t width, bool right) {
    // Text longer than the width is kept whole and pushes the later columns right; the comparison
    // keeps the unsigned subtraction from wrapping. Width counts bytes, not screen columns.
    const std::size_t pad = text.size() < width ? width - text.size() : 0;
    if (right) out.append(pad, ' ');
    out.append(text);
    if (!right) out.append(pad, ' ');
}

void appendNumber(std::string& out, const std::optional<std::uint64_t>& v, std::size_t width) {
    // The "-" with length 1 stands when there is no value. The largest 64-bit number has 20
    // digits, and to_chars writes no terminator, so the length comes from its end pointer.
    char digits[24] = "-";
    std::size_t n = 1;
    if (v)
        n = static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, *v).ptr -
                                     digits);
    appendPadded(out, std::string_view(digits, n), width, true);
}

// MiB with one decimal, rounded half up.
std::string mib(const std::optional<std::uint64_t>& bytes) {
    if (!bytes) return "-";
    // 524288 is half of 1048576, which does the rounding: 1000000 bytes give (10000000 + 524288) /
    // 1048576 = 10 tenths, shown as "1.0".
    const std::uint64_t tenths = (*bytes * 10 + 524288) / 1048576;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

void appendVolume(std::string& out, const std::optional<VolumeId>& v, const Words& w) {
    if (!v) {
        out += '-';
        return;
    }
    out += v->type;
    out += " (";
    out += std::to_string(v->sectorSize);
    out += " B/sector)";
    if (v->label)
        out.append(" ").append(w.label).append(" \"").append(ShownText(*v->label)).append("\"");
    if (!v->bootSignature) out.append(", ").append(w.noSignature);
}

struct Row {
    int number;
    bool boot;
    std::uint8_t id;
    std::string_view system;
    std::optional<std::uint64_t> start;
    std::optional<std::uint64_t> sectors;
    // Not owned: it points into the disk report, which must outlive the row.
    const Placement* place;
    std::string_view name;
};

void appendRow(std::string& out, const Row& r, const Words& w) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::optional<std::uint64_t> last;
    // The last sector is inclusive: start 63 with 17 sectors ends at 79. A count of zero has no
    // last sector, and subtracting 1 from start 0 would wrap.
    if (r.start && r.sectors && *r.sectors > 0) last = *r.start + *r.sectors - 1;
    appendNumber(out, static_cast<std::uint64_t>(r.number), 3);
    // Both strings are 8 characters wide, so the id stays in its column.
    out += r.boot ? "  *     " : "        ";
    out += kHex[r.id >> 4];
    out += kHex[r.id & 0xF];
    out += "h  ";
    // Cut here because appendPadded does not shorten, and a long system name would shift the
    // numbers after it.
    appendPadded(out, r.system.substr(0, 20), 20, false);
    appendNumber(out, r.start, 11);
    appendNumber(out, last, 11);
    appendNumber(out, r.sectors, 11);
    appendPadded(out, mib(r.place->bytes), 9, true);
    appendNumber(out, r.place->offset, 14);
    out += "  ";
    appendVolume(out, r.place->volume, w);
    if (!r.name.empty()) out.append("  ").append(ShownText(r.name));
    out += '\n';
}

void appendPc98Table(std::string& out, const Pc98Report& p, const Words& w) {
    if (p.geometry) {
        out.append(w.pc98Table[0]).append(std::to_string(p.geometry->heads));
        out.append(w.pc98Table[1]).append(std::to_string(p.geometry->sectors));
        out.append(w.pc98Table[2]);
    } else {
        out.append(w.pc98NoGeometry);
    }
    out.append("\n").append(w.header).append("\n");
    if (p.entries.empty()) out.append(w.noneListed).append("\n");
    for (const Pc98EntryReport& e : p.entries)
        appendRow(out,
                  {e.index + 1, (e.sid & kPc98SidActive) != 0, e.sid, Pc98SystemName(e.sid),
                   e.startLba, e.sectors, &e.place, e.name},
                  w);
}

void appendMbrTable(std::string& out, const std::vector<SlotReport>& slots, const std::string& id,
                    const Words& w) {
    out.append(w.mbrTable[0]).append(id).append(w.mbrTable[1]);
    out.append("\n").append(w.header).append("\n");
    if (slots.empty()) out.append(w.noneListed).append("\n");
    for (const SlotReport& s : slots)
        appendRow(out, {s.slot + 1, s.boot, s.type, s.typeName, s.start, s.sectors, &s.place, ""},
                  w);
}

void appendDisk(std::string& out, const DiskReport& d, const Words& w, bool onTerminal) {
    out.append(w.disk);
    out.append(onTerminal ? HostLine().path(d.path).screen() : d.path);
    // Without a container only the path and error can be shown. Past this point sectors,
    // sectorSize and dataOffset are dereferenced unchecked, so a report that sets container must
    // set them too.
    if (!d.container) {
        out.append(": ").append(d.error.value_or("")).append("\n");
        return;
    }
    out.append(": ").append(mib(d.sizeBytes)).append(" MiB, ");
    out.append(std::to_string(*d.sectors)).append(w.sectors[0]);
    out.append(std::to_string(*d.sectorSize)).append(w.sectors[1]);
    out.append(w.container[0]).append(*d.container).append(w.container[1]);
    out.append(std::to_string(*d.dataOffset)).append(w.container[2]);
    // An error with a known container still shows size and layout, but ends the line before kind
    // and tables.
    if (d.error) {
        out.append(": ").append(*d.error).append("\n");
        return;
    }
    out.append(w.kind).append(d.kind.empty() ? w.blank : d.kind).append("\n");
    // The two tables are independent: a report holding both gets both, PC-98 first.
    if (d.pc98) appendPc98Table(out, *d.pc98, w);
    if (d.mbr) appendMbrTable(out, *d.mbr, d.labelId.value_or(""), w);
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
            // An empty string rather than null, because Row takes the result as a string_view.
            return "";
    }
}

std::string PartitionListingText(const std::vector<DiskReport>& disks, bool japanese,
                                 bool onTerminal) {
    const Words& w = japanese ? kJapanese : kEnglish;
    std::string out;
    out.reserve(1024 * disks.size());
    for (const DiskReport& d : disks) {
        if (!d.isDisk) continue;
        // Tests the text, not the index, so a skipped first entry leaves no blank line at the top.
        if (!out.empty()) out += "\n";
        appendDisk(out, d, w, onTerminal);
    }
    return out;
}

int RunPartitionListing(LinuxPlatform& platform, std::size_t entries, bool japanese) {
    SurveyDrives();
    std::string errors;
    const std::vector<DiskReport> disks = BuildDiskReports(platform, entries, errors);
    const std::string text = PartitionListingText(disks, japanese, ::isatty(1) != 0);
    return PrintListing(errors, text, disks);
}

}  // namespace torvask
