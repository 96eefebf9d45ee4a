/*
 * Turns the disk reports into one JSON document and hands it over for printing. The run surveys
 * the drives, builds the reports, then passes a single JsonWriter down through the helpers, which
 * append to it in turn, so the order of the calls is the order of the keys in the output. A helper
 * that writes a value relies on its caller having just written the key. Missing data becomes null
 * instead of a dropped key, so a reader finds the same keys in every disk object.
 */
#include "linux/runs/json_listing.h"

#include <optional>
#include <string>
#include <vector>

#include "formats/records.h"
#include "linux/base/json.h"
#include "linux/runs/disk_report.h"
#include "survey/drive_record.h"

namespace torvask {

namespace {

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

// Tests for presence, not for zero: a stored 0 is written as 0, and only an absent value becomes
// null.
void writeOptionalNumber(JsonWriter& json, const std::optional<std::uint64_t>& value) {
    if (value) {
        json.unsignedNumber(*value);
    } else {
        json.null();
    }
}

// Null here means that there is no volume record; a record without a label is still an object,
// with its own label able to be null.
void writeVolume(JsonWriter& json, const std::optional<VolumeId>& v) {
    if (!v) {
        json.null();
        return;
    }
    json.beginObject(true);
    json.key("type");
    json.string(v->type);
    json.key("label");
    json.stringOrNull(v->label);
    json.key("sector_size");
    json.unsignedNumber(v->sectorSize);
    json.key("boot_signature");
    json.boolean(v->bootSignature);
    json.endObject();
}

// The keys that follow the existing ones of a PC-98 entry and an MBR slot.
void writePlacement(JsonWriter& json, const Placement& p) {
    // Opens no object of its own: the three keys land in the entry or slot object that the caller
    // has open and must close afterwards.
    json.key("offset");
    writeOptionalNumber(json, p.offset);
    json.key("bytes");
    writeOptionalNumber(json, p.bytes);
    json.key("volume");
    writeVolume(json, p.volume);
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
        // Both flags are derived from the sid and mid bytes written raw above, by testing the
        // mask's bits; the remaining bits can be read only from those numbers.
        json.boolean((e.sid & kPc98SidActive) != 0);
        json.key("bootable");
        json.boolean((e.mid & kPc98MidBootable) != 0);
        json.key("name");
        json.string(e.name);
        json.key("start");
        writeChs(json, e.start);
        json.key("end");
        writeChs(json, e.end);
        // The sector numbers may be null while the start and end above are still written, as those
        // are not optional.
        json.key("start_lba");
        writeOptionalNumber(json, e.startLba);
        json.key("sectors");
        writeOptionalNumber(json, e.sectors);
        writePlacement(json, e.place);
        json.endObject();
    }
    json.endArray();
    json.endObject();
}

void writeDisk(JsonWriter& json, const DiskReport& d) {
    json.beginObject();
    json.key("bios");
    // A drive number of 0 counts as present and is written as 0.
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
    // Null when the report holds no MBR, which differs from an empty array: a table that is there
    // but has no slots to list.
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
            writePlacement(json, s.place);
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
    // An error does not cut the object short; the keys before and after it are written all the
    // same.
    json.key("error");
    json.stringOrNull(d.error);
    json.key("data_offset");
    writeOptionalNumber(json, d.dataOffset);
    json.key("size_bytes");
    writeOptionalNumber(json, d.sizeBytes);
    json.key("label_id");
    json.stringOrNull(d.labelId);
    json.endObject();
}

}  // namespace

int RunJsonListing(LinuxPlatform& platform, std::size_t entries) {
    // Comes before the reports are built; nothing is returned to this function from it.
    SurveyDrives();

    // Filled while the reports are built and passed on beside the JSON, not written into it.
    std::string errors;
    const std::vector<DiskReport> disks = BuildDiskReports(platform, entries, errors);
    JsonWriter json;
    json.beginObject();
    json.key("disks");
    json.beginArray();
    // With no disks the loop writes nothing and the document still holds an empty "disks" array.
    for (const DiskReport& d : disks)
        writeDisk(json, d);
    json.endArray();
    json.endObject();

    // Ends the document once the outermost object is closed and before its text is taken.
    json.endDocument();
    return PrintListing(errors, json.text(), disks);
}

}  // namespace torvask
