/*
 * Reads a drive's MBR slots into its record, probes the type-07h ones for FAT and exFAT marks, and
 * prints a line per listed slot or one line naming the disk's kind. ListDrive runs the path:
 * OpenPartitions opens the drive and fills the record, formatLines turns the record into
 * PartitionLines, and ReportLine puts them out. The reading step relies on what the open left in
 * SectorBuffer, DriveGeometry and OpenedDrive, so no other drive may be opened in between.
 * ListStyle picks the columns of the header and of the lines, so it must not change between the
 * two.
 */
#include "survey/listing.h"

#include <cstring>
#include <span>

#include "console/screen.h"
#include "disk/drive_table.h"
#include "disk/sector_io.h"
#include "formats/boot_sector.h"
#include "formats/bytes.h"
#include "formats/records.h"
#include "frame/catalogue/messages.h"
#include "frame/catalogue/options.h"
#include "survey/bounded_format.h"
#include "survey/type_names.h"

namespace torvask {

// Line n belongs to the n-th listed slot, not to MBR slot n; an empty string marks a line not in
// use.
char PartitionLines[4][kPartitionLineSize] = {};

namespace {

constexpr const char* kNoPartitionsLine = "    No partitions ";
// Bytes of the transfer buffer cleared before the probe reads, so that a failed read leaves
// nothing that could match.
constexpr std::size_t kProbeClearBytes = 6144;
// The exFAT name carries the cluster size in characters 12 to 18; it keeps the last one.
constexpr std::size_t kExfatSizeAt = 12;
constexpr std::size_t kExfatSizeChars = 7;
char exfatName[] = "exFAT (NTFS)        ";

// Cylinders win when both style bits are set. formatEntry tests the bits in the same order, which
// keeps the heading over the right columns.
const char* columnText() {
    if ((ListStyle & StyleCylinders) != 0) return " Boundary   Cylinder ";
    if ((ListStyle & StyleBlocks) != 0) return "  Location   Blocks  ";
    return "    Start ~ End      ";
}

// The active flag goes first: an active extended partition shows 'A', not 'X'.
char bootMark(const MbrPartitionEntry& e) {
    if ((e.bootIndicator & kMbrActive) != 0) return 'A';
    if (isExtendedType(e.fsid)) return 'X';
    return ' ';
}

}  // namespace

VolumeProbe ProbeFileSystem(std::uint32_t startLba) {
    if (TransferBuffer.data != nullptr) std::memset(TransferBuffer.data, 0, kProbeClearBytes);
    // The probe reads into a sector of its own, because readPartitions is still taking slots out
    // of SectorBuffer when it calls here.
    std::uint8_t boot[kSectorSize] = {};
    ReadSectors(boot, OpenedDrive, startLba, 1);  // a failed read leaves the cleared bytes
    if (bytesAre(boot, bootSector::exfatFileSystemName, "EXFAT", 5)) {
        // Cluster size in KiB = 2^(shift - 1); a shift outside 1..16 has no 16-bit power of
        // two, so it shows as 0.
        const unsigned shift = boot[bootSector::exfatSectorsPerClusterShift];
        // A shift of 3 means 8 sectors of 512 bytes, and 1 << 2 gives the 4 KiB.
        const unsigned kib = (shift >= 1 && shift <= 16) ? (1u << (shift - 1)) & 0xFFFFu : 0u;
        return {VolumeMark::Exfat, kib};
    }
    if (bytesAre(boot, bootSector::fat32FileSystemType, "FAT32   ", 8))
        return {VolumeMark::Fat32, 0};
    if (bytesAre(boot, bootSector::fatFileSystemType, "FAT16", 5)) return {VolumeMark::Fat16, 0};
    if (bytesAre(boot, bootSector::fatFileSystemType, "FAT12", 5)) return {VolumeMark::Fat12, 0};
    return {};
}

const char* ProbedName(const VolumeProbe& probe) {
    switch (probe.mark) {
        case VolumeMark::Exfat: {
            // Five digits and "KB" make 7 characters, enough for the largest size, 32768. They are
            // copied without their terminator, so the name keeps its length: 4 KiB gives "exFAT
            // (NTFS)    4KB " with the last blank untouched.
            char size[kExfatSizeChars + 1];
            formatInto(size, sizeof size, "%5uKB", probe.exfatClusterKib);
            std::memcpy(exfatName + kExfatSizeAt, size, kExfatSizeChars);
            return exfatName;
        }
        case VolumeMark::Fat32:
            return "FAT32 (NTFS)        ";
        case VolumeMark::Fat16:
            return "FAT16 (NTFS)        ";
        case VolumeMark::Fat12:
            return "FAT12 (NTFS)        ";
        case VolumeMark::None:
            break;
    }
    return nullptr;
}

bool IsListedSlot(const MbrPartitionEntry& e) {
    return e.startLba != 0 || e.fsid != 0;
}

namespace {

void formatEntry(char* line, const SlotRecord& r, const PartitionRecord& parts) {
    const MbrPartitionEntry& e = r.entry;
    const int slot = r.slot;
    const char* name = PartitionTypeNames[e.fsid];
    // The table holds null pointers until BuildPartitionTypeNames has run; the name is then left
    // empty.
    if (name == nullptr) name = "";
    if (r.probe) {
        if (const char* probed = ProbedName(*r.probe)) name = probed;
    }
    const unsigned long mib = CapacityInMiB(parts.bytesPerSector, e.blocks);
    const char mark[2] = {bootMark(e), '\0'};
    const unsigned long start = e.startLba;
    const unsigned long blocks = e.blocks;
    if ((ListStyle & StyleCylinders) != 0) {
        // A start address in the entry's own CHS fields is shown as it stands. Only the marker
        // word leads on to cylinders worked out from the LBA.
        if (e.startChs != kChsMarkerWord) {
            char chs[48];
            // The trailing blanks fill the column and %19.19s cuts it to width: "(C=0 ,H=1 ,S=1)"
            // has 15 characters, so 4 blanks stay.
            formatInto(chs, sizeof chs, "(C=%d ,H=%d ,S=%d)           ", chsCylinder(e.startChs),
                       e.startHead, chsSectorIndex(e.startChs));
            formatInto(line, kPartitionLineSize,
                       "  Partition[%d]:%7lu MB, %19.19s [%s]  [%2.2X]=%s", slot, mib, chs, mark,
                       e.fsid, name);
            return;
        }
        const auto hs = static_cast<std::uint16_t>(parts.heads * parts.sectorsPerTrack);
        const std::uint32_t end = e.startLba + e.blocks;  // 32-bit, as the disk fields are
        const char* startMark = "--";
        const char* endMark = "--";
        long startCyl = 0;
        long endCyl = 0;
        // Without a cylinder size (no sectors per track) there is nothing to divide by.
        if (hs != 0) {
            // With 255 heads and 63 sectors a cylinder has 16065 sectors: a start at 16065 is
            // "OK", one at 2048 is "NG".
            startMark = e.startLba % hs == 0 ? "OK" : "NG";
            endMark = end % hs == 0 ? "OK" : "NG";
            startCyl = static_cast<std::int32_t>(e.startLba / hs);
            endCyl = static_cast<std::int32_t>(static_cast<std::uint32_t>(end + 1) / hs);
        }
        formatInto(line, kPartitionLineSize,
                   "  Partition[%d]:%7lu MB, %2s-%2s %6ld~%6ld [%s]  [%2.2X]=%s", slot, mib,
                   startMark, endMark, startCyl, endCyl, mark, e.fsid, name);
        return;
    }
    if ((ListStyle & StyleBlocks) != 0) {
        formatInto(line, kPartitionLineSize,
                   "  Partition[%d]:%7lu MB, %8lX, %8lX  [%s]  [%2.2X]=%s", slot, mib, start,
                   blocks, mark, e.fsid, name);
        return;
    }
    // The end is shown as the next free sector with "-1" behind it: start 800h with 1000h blocks
    // gives 1800-1. Start FFFFFF00h with 200h blocks passes 32 bits, wraps to 100h, and FF is
    // printed after the literal 1.
    if (SumOverflows32(e.startLba, e.blocks) == 0) {
        const std::uint32_t next = e.startLba + e.blocks;  // no carry: checked above
        formatInto(line, kPartitionLineSize,
                   "  Partition[%d]:%7lu MB, %8lX~%8lX-1 [%s]  [%2.2X]=%s", slot, mib, start,
                   static_cast<unsigned long>(next), mark, e.fsid, name);
    } else {
        // The last sector without its carry bit, which the literal "1" in front stands for.
        formatInto(line, kPartitionLineSize,
                   "  Partition[%d]:%7lu MB, %8lX~1%8lX  [%s]  [%2.2X]=%s", slot, mib, start,
                   static_cast<unsigned long>(e.startLba + e.blocks - 1u), mark, e.fsid, name);
    }
}

}  // namespace

void PrintPartitionHeader() {
    formatInto(LineBuffer, sizeof LineBuffer, "%s%s%s", "DiskPartition   Capacity ", columnText(),
               " Boot  ID  FileSystem");
    ReportLine(LineBuffer, 0);
}

namespace {

// The record's slots from sector 0 in the SectorBuffer, each type-07h one probed, with the
// geometry that the open left in DriveGeometry.
void readPartitions(PartitionRecord& parts) {
    const std::span<const std::uint8_t> sector0(SectorBuffer, kSectorSize);
    // Starting from an empty record keeps the slots of an earlier open from being counted again.
    parts = PartitionRecord{};
    parts.bytesPerSector = DriveGeometry.bytesPerSector();
    parts.heads = DriveGeometry.heads;
    parts.sectorsPerTrack = DriveGeometry.sectorsPerTrack;
    for (int slot = 0; slot < mbr::slots; ++slot) {
        const MbrPartitionEntry e = readMbrEntry(sector0, slot);
        if (!IsListedSlot(e)) continue;
        // Listed slots are packed: with only slots 0 and 2 in use, records 0 and 1 hold them and
        // keep the numbers 0 and 2.
        SlotRecord& r = parts.slots[static_cast<std::size_t>(parts.count++)];
        r = {slot, e, std::nullopt};
        if (e.fsid == 0x07) r.probe = ProbeFileSystem(e.startLba);
    }
}

void formatLines(const PartitionRecord& parts) {
    for (auto& line : PartitionLines)
        line[0] = '\0';
    // The first listed slot overwrites this text, so it remains only when the record has no slots.
    formatInto(PartitionLines[0], kPartitionLineSize, "%s", kNoPartitionsLine);
    for (int n = 0; n < parts.count; ++n)
        formatEntry(PartitionLines[n], parts.slots[static_cast<std::size_t>(n)], parts);
}

const char* kindLine(std::uint16_t kind) {
    // The first match wins; blank is compared as a whole value, the others by their bits.
    if (kind == DiskKindBlank) return MsgUnformatted;
    if ((kind & DiskKindVolume) != 0) return "    Super FD format ";
    if ((kind & DiskKindGpt) != 0) return "    GPT format ";
    if ((kind & DiskKindAppleBit) != 0) return "    MAC format ";
    if ((kind & DiskKindPc98) != 0) return "    NEC PC-98 system ";
    return nullptr;  // "    " and MsgOtherSystem
}

}  // namespace

int OpenPartitions(std::uint16_t drive) {
    const int opened = OpenDrive(drive);
    if (opened == 0) readPartitions(RecordOfDrive(drive).partitions);
    return opened;
}

void BuildPartitionLines() {
    PartitionRecord& parts = RecordOfDrive(OpenedDrive).partitions;
    readPartitions(parts);
    formatLines(parts);
}

int ListDrive(std::uint16_t drive) {
    if (IsJapaneseConsole()) SelectJapaneseGroup(SlotGroup::Listing);
    const std::uint16_t kind = KindOfDrive(drive);
    const bool opened = OpenPartitions(drive) == 0;
    // OpenDrive has reported its failure; the kind line does not need the sectors.
    if (!opened && (kind & DiskKindMbr) != 0) return 0;
    if (opened) {
        formatLines(RecordOfDrive(drive).partitions);
        if ((kind & DiskKindMbr) != 0) {
            // A drive without listed slots still prints its "No partitions" line and so returns 1,
            // while the drives that get a kind line return 0.
            int printed = 0;
            for (const auto& line : PartitionLines) {
                if (line[0] == '\0') continue;
                ReportLine(line, 0);
                ++printed;
            }
            return printed;
        }
    }
    if (const char* text = kindLine(kind)) {
        formatInto(LineBuffer, sizeof LineBuffer, "%s", text);
    } else {
        formatInto(LineBuffer, sizeof LineBuffer, "    %s", MsgOtherSystem);
    }
    ReportLine(LineBuffer, 0);
    return 0;
}

void resetListingState() {
    std::memset(PartitionLines, 0, sizeof PartitionLines);
    std::memcpy(exfatName, "exFAT (NTFS)        ", sizeof exfatName);
}

}  // namespace torvask
