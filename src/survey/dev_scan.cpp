#include "survey/dev_scan.h"

#include <cstdio>
#include <cstring>
#include <span>

#include "console/pulldown.h"
#include "disk/drive_table.h"
#include "disk/sector_io.h"
#include "formats/boot_sector.h"
#include "formats/bytes.h"
#include "formats/records.h"
#include "frame/catalogue/messages.h"
#include "survey/bounded_format.h"

namespace torvask {

namespace {

// Offsets into the first sectors as the scan holds them: LBA 0 at 0, LBA 1 at 512.
constexpr std::size_t kLba1 = kSectorSize;
constexpr std::size_t kAppleMarkAt = kLba1 + kAppleMapMark;
constexpr std::size_t kGptHeaderAt = kLba1 + kGptHeaderSignature;
// "NEC " is looked for from the IPL sector's tail to the start of the boot menu at LBA 2.
constexpr std::size_t kNecSearchAt = 400;
constexpr std::size_t kNecSearchBytes = 1120;
// A FAT volume on a disk of at most this many sectors (2.88 MB) is a floppy image.
constexpr std::uint32_t kFloppyMaxSectors = 5760;

// The first word of MBR slot `slot`: zero in every slot of an empty disk.
bool entryStartsWithZeroWord(std::span<const std::uint8_t> s, int slot) {
    return load_le16(s, mbr::partitionTable + static_cast<std::size_t>(slot) * mbr::entrySize) == 0;
}

bool found(std::span<const std::uint8_t> area, std::size_t at, const char* pattern, std::size_t n) {
    checkRange(area.size(), at, n);
    return FindPattern4(area.data() + at, pattern, n) == 0;
}

}  // namespace

DiskClass ClassifyFirstSectors(std::span<const std::uint8_t> s, std::uint64_t totalSectors) {
    // C1: a PC-98 IPL sector decides first, even with an MBR signature at 510.
    if (isPc98Ipl(s.first(kSectorSize))) {
        DiskClass c{DiskKindPc98, found(s, kNecSearchAt, "NEC ", kNecSearchBytes) ? "PC98" : "NEC ",
                    false};
        if (hasMbrData(s.first(kSectorSize))) c = {DiskKindPc98Mbr, "NEC+", false};
        return c;
    }

    const std::uint16_t signature = load_le16(s, mbr::mbrSignature);
    const std::uint32_t first = load_le32(s, 0);

    // C2: no MBR signature.
    if (signature != kBootSignature) {
        DiskClass c{DiskKindForeign, "??? ", false};
        if (signature == 0 && entryStartsWithZeroWord(s, 0) &&
            bytesAre(s, kAppleMarkAt, "Apple", 5))
            return {DiskKindMac, "MAC ", false};
        if (signature == 0) c.tag = "*** ";
        if (signature == 0 && first == 0 && entryStartsWithZeroWord(s, 0) &&
            entryStartsWithZeroWord(s, 1) && entryStartsWithZeroWord(s, 2) &&
            entryStartsWithZeroWord(s, 3))
            c = {DiskKindBlank, "    ", false};
        return c;
    }

    // C3: an MBR signature; the first loader or volume mark that applies.
    if (found(s, 0, "GRUB", 1024)) return {DiskKindLoader, "GRUB", false};
    if (bytesAre(s, bootCode::iplStart, bootCode::kIplStart, 4) &&
        bytesAre(s, bootCode::iplStack, bootCode::kIplStack, 4))
        return {DiskKindLoader, "IPL ", false};
    if (found(s, 0, "MBM ", 512)) return {DiskKindMbm, "MBM ", false};
    if (found(s, 0, "LILO", 1024)) return {DiskKindLilo, "LILO", false};
    if (load_u8(s, bootSector::jump) == bootSector::kShortJump &&
        load_u8(s, bootSector::nop) == bootSector::kNop) {
        if (found(s, 0, "FAT ", 512) || found(s, 0, "FAT1", 512) || found(s, 0, "FAT3", 512) ||
            found(s, 0, "NTLD", 512) ||
            load_u8(s, bootSector::fatExtendedBootSignature) ==
                bootSector::kExtendedBootSignature) {
            if (static_cast<std::uint32_t>(totalSectors) <= kFloppyMaxSectors)
                return {DiskKindFloppy, "FLPY", true};
            return {DiskKindVolume, "sFD ", false};
        }
        return {DiskKindForeign, "sFD?", false};
    }

    DiskClass c{DiskKindMbr, "MBR ", false};
    if (first != 0) c = {DiskKindMbrCode, "IBM ", false};
    if (bytesAre(s, kGptHeaderAt, "EFI PART", 8)) {
        if (isProtectiveEntry(readMbrEntry(s, 0))) return {DiskKindGpt, "GPT ", false};
        return {DiskKindHybridGpt, "GPT+", false};
    }
    if (bytesAre(s, bootCode::codeStart, bootCode::kMs95Start, 4)) {
        c.tag = "MS95";
    } else if (bytesAre(s, bootCode::codeStart, bootCode::kIbmStart, 4)) {
        if (bytesAre(s, bootCode::ibm5Text, "ting", 4)) c.tag = "IBM5";
        if (bytesAre(s, bootCode::ibm4Text, "erta", 4)) c.tag = "IBM4";
        if (bytesAre(s, bootCode::win7Mark, bootCode::kWin7Mark, 4)) c.tag = "WIN7";
    }
    return c;
}

namespace {

// The "sign" column: the disk signature in disk byte order, the OEM name of a volume boot
// sector, nothing for an MBR without a signature, or the "(none)" text.
void signatureText(const DriveRecord& r, char (&text)[16]) {
    if (const std::optional<std::uint32_t> shown = ShownDiskSignature(r)) {
        formatInto(text, sizeof text, "%8.8lX", static_cast<unsigned long>(*shown));
    } else if (r.diskSignature == 0) {
        formatInto(text, sizeof text, "%s", (r.diskClass.kind & DiskKindMbr) != 0 ? "" : MsgNone);
    } else {
        formatInto(text, sizeof text, "%s", r.oemName.data());
    }
}

// Sectors read for the scan: at most the 4096 bytes of the SectorBuffer. Other sizes are not
// read at all; such a drive is shown inaccessible.
std::uint16_t sectorsToRead(std::uint16_t bytesPerSector) {
    switch (bytesPerSector) {
        case 512:
        case 1024:
            return 4;
        case 2048:
            return 2;
        case 4096:
            return 1;
        default:
            return 0;
    }
}

// The PC-98 table of LBA 1 up to its end, and the boot menu of LBA 2.
Pc98Record pc98Record(std::span<const std::uint8_t> first) {
    const std::span<const std::uint8_t> table = first.subspan(kLba1, kSectorSize);
    const std::span<const std::uint8_t> menu = first.subspan(2 * kSectorSize, kSectorSize);
    Pc98Record p;
    p.geometry = proposedPc98Geometry(table);
    if (hasBootMenu(menu)) p.bootMenu = detectMenuVersion(menu);
    p.length = pc98TableLength(table);
    for (int i = 0; i < p.length; ++i)
        p.entries[static_cast<std::size_t>(i)] = readPc98Entry(table, i);
    return p;
}

// What the first sectors of an accepted drive hold, as the record keeps it.
void decodeFirstSectors(DriveRecord& r, std::span<const std::uint8_t> first) {
    r.diskClass = ClassifyFirstSectors(first, r.geometry.totalSectors());
    r.diskSignature = SwapBytes32(load_le32(first, mbr::diskSignature));
    for (std::size_t i = 0; i < bootSector::oemNameSize; ++i)
        r.oemName[i] = static_cast<char>(first[bootSector::oemName + i]);
    if ((r.diskClass.kind & DiskKindPc98) != 0) r.pc98 = pc98Record(first);
}

// Steps 1 to 6 of the scan for drive `d`: the geometry, the read of the first sectors into
// the SectorBuffer and their classification.
DriveRecord scanDrive(std::uint16_t d) {
    DriveRecord r;
    r.drive = d;
    if (const std::uint16_t status = GetDriveGeometry(d, DriveGeometry); status != 0) {
        r.geometry = DriveGeometry;
        r.outcome = ScanOutcome::NoGeometry;
        r.status = status;
        return r;
    }
    r.geometry = DriveGeometry;
    const std::uint16_t bytesPerSector = DriveGeometry.bytesPerSector();
    const std::uint16_t k = sectorsToRead(bytesPerSector);
    if (k != 0) {
        if (const std::uint16_t status = ReadFirstSectors(SectorBuffer, d, k); status != 0) {
            r.outcome = ScanOutcome::ReadFailed;
            r.status = status;
            return r;
        }
    }
    if (bytesPerSector != 512) {
        r.outcome = ScanOutcome::SectorSize;
        return r;
    }
    r.outcome = ScanOutcome::Accepted;
    decodeFirstSectors(r, std::span<const std::uint8_t>(SectorBuffer, kSectorBufferSize));
    return r;
}

}  // namespace

void FormatDeviceLine(const DriveRecord& r, char* line) {
    const unsigned d = r.drive;
    if (r.outcome == ScanOutcome::ReadFailed) {
        formatInto(line, kDriveLineSize, " DiskDrive[%2.2X]   !!! MBR I/O error !!!", d);
        return;
    }
    if (r.outcome != ScanOutcome::Accepted) {
        formatInto(line, kDriveLineSize, " DiskDrive[%2X]   !!! Inaccessible !!!", d);
        return;
    }
    const std::uint64_t total = r.geometry.totalSectors();
    const std::uint32_t mib = CapacityInMiB(512, total);
    const std::uint32_t gib = mib >> 10;
    char sign[16];
    signatureText(r, sign);
    formatInto(line, kDriveLineSize,
               " DiskDrive[%2.2X]%8lu MB (%4lu GB)%2.0lX%8.8lX  %4s %8s %4d/%3d/%2d, %d ", d,
               static_cast<unsigned long>(mib), static_cast<unsigned long>(gib),
               static_cast<unsigned long>(total >> 32),
               static_cast<unsigned long>(total & 0xFFFFFFFFu), r.diskClass.tag, sign,
               r.geometry.cylinders, r.geometry.heads, r.geometry.sectorsPerTrack,
               r.geometry.bytesPerSector());
}

int FindPattern4(const std::uint8_t* area, const char* pattern, std::size_t n) {
    // Every start position whose four bytes lie inside the area is examined, the last one
    // (n - 4) included: each place of the first byte, found by memchr, is compared whole.
    if (n < 4) return -1;
    const std::uint8_t* const last = area + (n - 4);
    for (const std::uint8_t* at = area; at <= last; ++at) {
        at = static_cast<const std::uint8_t*>(
            std::memchr(at, pattern[0], static_cast<std::size_t>(last - at) + 1));
        if (at == nullptr) return -1;
        if (std::memcmp(at, pattern, 4) == 0) return 0;
    }
    return -1;
}

int ScanDriveRecords() {
    for (int i = 0; i < kDriveRows; ++i) {
        const auto d = static_cast<std::uint16_t>(0x80 + i);
        DriveRecord& r = DriveRecords[static_cast<std::size_t>(i)];
        r = scanDrive(d);
        DriveTable.line[i] = DriveTable.lineBuffers[i];
        if (r.outcome != ScanOutcome::Accepted) continue;
        DriveTable.biosDrive[i] = d;
        DriveTable.diskKind[i] = r.diskClass.kind;
        if (r.diskClass.floppy) DriveTable.listFlags[i] = ItemDisabled;
        if ((r.geometry.totalSectors() >> 32) != 0) DriveTable.listFlags[i] = ItemMarked;
    }
    int count = 0;
    for (int i = 0; i < kDriveRows; ++i) {
        if (DriveTable.biosDrive[i] != NoDrive) count = i + 1;
    }
    for (int i = 0; i < kDriveRows; ++i) {
        if (DriveTable.biosDrive[i] == NoDrive) DriveTable.listFlags[i] = ItemDisabled;
    }
    return count;
}

int ScanDrives() {
    const int count = ScanDriveRecords();
    for (int i = 0; i < kDriveRows; ++i)
        FormatDeviceLine(DriveRecords[static_cast<std::size_t>(i)], DriveTable.lineBuffers[i]);
    return count;
}

}  // namespace torvask
