#include "linux/runs/json_listing.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/records.h"
#include "linux/base/codepage.h"
#include "linux/base/file_io.h"
#include "linux/base/json.h"
#include "linux/disks/images.h"
#include "survey/drive_record.h"
#include "survey/listing.h"
#include "survey/type_names.h"

namespace torvask {

namespace {

constexpr std::uint8_t kFirstDrive = 0x80;
constexpr int kOutputFailedStatus = 1;

std::string trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

std::string statusText(std::uint16_t status) {
    char text[32];
    std::snprintf(text, sizeof text, "BIOS status %02Xh", static_cast<unsigned>(status & 0xFF));
    return text;
}

struct Chs {
    int cylinder;
    int head;
    int sector;
};

struct SlotReport {
    int slot;
    bool boot;
    std::uint8_t type;
    std::string typeName;
    std::uint32_t start;
    std::uint32_t sectors;
    std::optional<std::string> fileSystem;
};

struct Pc98EntryReport {
    int index;
    std::uint8_t mid;
    std::uint8_t sid;
    std::string name;
    Chs start;
    Chs end;
    std::optional<std::uint64_t> startLba;
    std::optional<std::uint64_t> sectors;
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
};

// A partition name: at most 16 bytes, up to the first zero byte, without trailing blanks.
std::string pc98Name(const std::array<std::uint8_t, 16>& name) {
    std::size_t n = 0;
    while (n < name.size() && name[n] != 0)
        ++n;
    while (n > 0 && name[n - 1] == ' ')
        --n;
    return Cp932TextToUtf8(std::span(name).first(n));
}

std::uint64_t lbaOf(const Chs& a, const Pc98Geometry& g) {
    return (std::uint64_t(a.cylinder) * std::uint64_t(g.heads) + std::uint64_t(a.head)) *
               std::uint64_t(g.sectors) +
           std::uint64_t(a.sector);
}

// The PC-98 table as the scan decoded it, with each entry's sectors worked out from its CHS
// addresses and the geometry of entry 0.
Pc98Report pc98Report(const Pc98Record& p) {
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
                          std::nullopt};
        if (r.geometry) {
            // Sector by sector from the CHS addresses (sectors counted from 0 on the PC-98).
            const std::uint64_t start = lbaOf(e.start, *r.geometry);
            const std::uint64_t end = lbaOf(e.end, *r.geometry);
            e.startLba = start;
            e.sectors = end >= start ? end - start + 1 : 0;
        }
        r.entries.push_back(std::move(e));
    }
    return r;
}

// The MBR slots that /stat lists, as the listing's open read them.
std::vector<SlotReport> mbrReport(const PartitionRecord& parts) {
    std::vector<SlotReport> slots;
    for (int i = 0; i < parts.count; ++i) {
        const SlotRecord& slot = parts.slots[static_cast<std::size_t>(i)];
        const MbrPartitionEntry& e = slot.entry;
        const char* name = PartitionTypeNames[e.fsid];
        SlotReport s{slot.slot,   (e.bootIndicator & kMbrActive) != 0,
                     e.fsid,      trimmed(name != nullptr ? name : ""),
                     e.startLba,  e.blocks,
                     std::nullopt};
        if (slot.probe) {
            if (const char* probed = ProbedName(*slot.probe)) s.fileSystem = trimmed(probed);
        }
        slots.push_back(std::move(s));
    }
    return slots;
}

// A line for standard error, quoted as on the screen where that is a terminal.
void addLine(std::string& errors, const HostLine& line) {
    errors += line.forStream(STDERR_FILENO);
    errors += '\n';
}

// What the scan found on an opened disk: its geometry, kind and tables, or why it has none.
void scannedDisk(DiskReport& r, const DriveRecord& rec, const std::string& path,
                 std::string& errors) {
    if (rec.outcome == ScanOutcome::NoGeometry) {
        r.error = "the disk answers no geometry (" + statusText(rec.status >> 8) + ")";
        return;
    }
    r.geometry = rec.geometry;
    if (rec.geometry.bytesPerSector() != kSectorSize) {
        r.error = "sectors of " + std::to_string(rec.geometry.bytesPerSector()) +
                  " bytes: TORVASK works only on 512-byte sectors";
        return;
    }
    if (rec.outcome != ScanOutcome::Accepted) {
        r.error = "cannot read sectors 0 to 3 (" + statusText(rec.status) + ")";
        addLine(errors, HostLine("torvask: cannot read sectors 0 to 3 of ")
                            .path(path)
                            .add(" (" + statusText(rec.status) + ")"));
        return;
    }
    r.kind = trimmed(rec.diskClass.tag);
    if (const std::optional<std::uint32_t> sig = ShownDiskSignature(rec)) {
        char text[16];
        std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(*sig));
        r.signature = text;
    }
    if (rec.pc98) r.pc98 = pc98Report(*rec.pc98);
    // The slots as the listing reads them: its open reads sectors 0 to 7 (and refuses drives
    // 8Dh to 8Fh, for which /stat lists none either).
    if ((rec.diskClass.kind & DiskKindMbr) != 0) {
        const int opened = OpenPartitions(rec.drive);
        if (opened == 0) {
            r.mbr = mbrReport(rec.partitions);
        } else if (opened != -1) {
            r.error = "cannot read sectors 0 to 7";
            addLine(errors, HostLine("torvask: cannot read sectors 0 to 7 of ").path(path));
        }
    }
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
    if (info->openError != 0) {
        r.error = "cannot open: " + platform.disks().openReason(info->openError);
        addLine(errors, HostLine("torvask: cannot open ")
                            .path(info->path)
                            .add(": " + platform.disks().openReason(info->openError)));
        return r;
    }
    r.container = imageFormatName(info->layout.format);
    r.sectorSize = info->layout.sectorSize;
    r.sectors = info->layout.sectorCount;
    scannedDisk(r, RecordOfDrive(drive), info->path, errors);
    return r;
}

void writeChs(JsonWriter& json, const Chs& a) {
    json.beginObject(true);
    json.key("cylinder");
    json.number(a.cylinder);
    json.key("head");
    json.number(a.head);
    json.key("sector");
    json.number(a.sector);
    json.endObject();
}

void writeOptionalNumber(JsonWriter& json, const std::optional<std::uint64_t>& value) {
    if (value) {
        json.unsignedNumber(*value);
    } else {
        json.null();
    }
}

void writePc98(JsonWriter& json, const Pc98Report& p) {
    json.beginObject();
    json.key("geometry");
    if (p.geometry) {
        json.beginObject(true);
        json.key("heads");
        json.number(p.geometry->heads);
        json.key("sectors");
        json.number(p.geometry->sectors);
        json.endObject();
    } else {
        json.null();
    }
    json.key("boot_menu");
    json.stringOrNull(p.bootMenu);
    json.key("entries");
    json.beginArray();
    for (const Pc98EntryReport& e : p.entries) {
        json.beginObject();
        json.key("index");
        json.number(e.index);
        json.key("mid");
        json.number(e.mid);
        json.key("sid");
        json.number(e.sid);
        json.key("active");
        json.boolean((e.sid & kPc98SidActive) != 0);
        json.key("bootable");
        json.boolean((e.mid & kPc98MidBootable) != 0);
        json.key("name");
        json.string(e.name);
        json.key("start");
        writeChs(json, e.start);
        json.key("end");
        writeChs(json, e.end);
        json.key("start_lba");
        writeOptionalNumber(json, e.startLba);
        json.key("sectors");
        writeOptionalNumber(json, e.sectors);
        json.endObject();
    }
    json.endArray();
    json.endObject();
}

void writeDisk(JsonWriter& json, const DiskReport& d) {
    json.beginObject();
    json.key("bios");
    if (d.bios) {
        json.number(*d.bios);
    } else {
        json.null();
    }
    json.key("path");
    json.string(d.path);
    json.key("container");
    json.stringOrNull(d.container);
    json.key("sector_size");
    writeOptionalNumber(json, d.sectorSize);
    json.key("sectors");
    writeOptionalNumber(json, d.sectors);
    json.key("bios_geometry");
    if (d.geometry) {
        json.beginObject(true);
        json.key("heads");
        json.number(d.geometry->heads);
        json.key("sectors");
        json.number(d.geometry->sectorsPerTrack);
        json.key("cylinders");
        json.number(d.geometry->cylinders);
        json.endObject();
    } else {
        json.null();
    }
    json.key("kind");
    json.string(d.kind);
    json.key("disk_signature");
    json.stringOrNull(d.signature);
    json.key("mbr");
    if (d.mbr) {
        json.beginArray();
        for (const SlotReport& s : *d.mbr) {
            json.beginObject();
            json.key("slot");
            json.number(s.slot);
            json.key("boot");
            json.boolean(s.boot);
            json.key("type");
            json.number(s.type);
            json.key("type_name");
            json.string(s.typeName);
            json.key("start");
            json.unsignedNumber(s.start);
            json.key("sectors");
            json.unsignedNumber(s.sectors);
            json.key("file_system");
            json.stringOrNull(s.fileSystem);
            json.endObject();
        }
        json.endArray();
    } else {
        json.null();
    }
    json.key("pc98");
    if (d.pc98) {
        writePc98(json, *d.pc98);
    } else {
        json.null();
    }
    json.key("error");
    json.stringOrNull(d.error);
    json.endObject();
}

int writeStream(int fd, const std::string& text) {
    return writeAll(fd, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

}  // namespace

int RunJsonListing(LinuxPlatform& platform, std::size_t entries) {
    SurveyDrives();

    std::string errors;
    JsonWriter json;
    json.beginObject();
    json.key("disks");
    json.beginArray();
    for (std::size_t i = 0; i < entries && i < kDriveRows; ++i)
        writeDisk(json, diskReport(platform, i, errors));
    json.endArray();
    json.endObject();

    if (!errors.empty()) (void)writeStream(kStderrHandle, errors);
    std::string document = json.release();
    document += '\n';
    if (const int err = writeStream(kStdoutHandle, document); err != 0) {
        (void)writeStream(kStderrHandle, std::string("torvask: cannot write the listing: ") +
                                             std::strerror(err) + "\n");
        return kOutputFailedStatus;
    }
    return 0;
}

}  // namespace torvask
