// The make run (/m): an MBR disk gets a PC-98 administration in its place, a PC-98 IPL in
// sector 0, a PC-98 partition table in sector 1 and a boot-menu stub from sector 2, for a
// PC-98 BIOS geometry that the user picks from a fixed list.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>

#include "console/boxes.h"
#include "console/pulldown.h"
#include "console/screen.h"
#include "convert/runs.h"
#include "disk/drive_table.h"
#include "disk/sector_io.h"
#include "formats/bytes.h"
#include "formats/records.h"
#include "frame/catalogue/messages.h"
#include "frame/catalogue/options.h"
#include "frame/command/exit.h"

namespace torvask {

// The largest cylinder, 255 x 255 = 65025 sectors, still fits 16 bits.
const GeometryChoice GeometryChoices[kGeometryChoiceCount] = {
    {"   8 * 17 |    40MB < IDE <  4351MB ", 8, 17},
    {"  16 * 63 |  4351MB < IDE < 32255MB ,CF", 16, 63},
    {"  15 * 63 |  4351MB < IDE < 30239MB ", 15, 63},
    {"  16 *255 | 32255MB < EXIDE < 127GB ", 16, 255},
    {" 255 *255 | 32255MB < UIDE-133/98    ", 255, 255},
    {"   8 * 32 |    40MB < SCSI <  8192MB ", 8, 32},
    {"   8 *128 |  8192MB < SCSI < 32768MB ", 8, 128},
    {"  15 *128 | 32768MB < SCSI < 61440MB ", 15, 128},
    {"  16 *128 | 32768MB <      < 65536MB ", 16, 128},
    {"  15 *255 | 61440MB < SCSI <122398MB ", 15, 255},
};

namespace {

struct SystemIdMapping {
    std::uint8_t type;
    std::uint8_t sid;
};

// MBR partition type to PC-98 system id; every type not listed maps to 00h.
constexpr SystemIdMapping kSystemIds[] = {
    {0x01, 0x81}, {0x02, 0x81}, {0x04, 0x81}, {0x14, 0x81}, {0x06, 0xA1}, {0x0E, 0xA1},
    {0x16, 0xA1}, {0x1E, 0xA1}, {0xC4, 0xA1}, {0xC6, 0xA1}, {0x07, 0xB1}, {0x17, 0xB1},
    {0x0B, 0xE1}, {0x0C, 0xE1}, {0x1B, 0xE1}, {0x1C, 0xE1},
};

// Sectors 1 to 15 are the PC-98 table and the boot menu; a partition there would be
// overwritten.
constexpr std::uint32_t kFirstLbaAfterTableArea = 16;

constexpr std::uint8_t kPc98Mid = 0xA1;
constexpr char kPc98PartitionName[] = "PC-98 Partition";
constexpr std::uint8_t kStubMenuVersionCode = 0x0D;  // boot menu "2.70"

struct CollectedPartition {
    std::uint32_t startLba;
    std::uint32_t blocks;
    std::uint8_t fsid;
};

int collectPartitions(CollectedPartition (&collected)[mbr::slots]) {
    const std::span<const std::uint8_t> sector0(SectorBuffer, kSectorSize);
    int count = 0;
    for (int slot = 0; slot < mbr::slots; ++slot) {
        const MbrPartitionEntry e = readMbrEntry(sector0, slot);
        if (e.startLba == 0 || e.blocks == 0) continue;
        collected[count++] = {e.startLba, e.blocks, e.fsid};
        std::snprintf(LineBuffer, sizeof LineBuffer,
                      "Partition[%1d] ID=%2.2X, %8.8lXh %7luMB (%8.8lX blocks)", slot,
                      static_cast<unsigned>(e.fsid), static_cast<unsigned long>(e.startLba),
                      static_cast<unsigned long>(e.blocks >> 11),
                      static_cast<unsigned long>(e.blocks));
        LogLine(LineBuffer);
    }
    return count;
}

// One PC-98 entry per collected partition, placed by whole cylinders of H x S.
void buildPc98Table(const CollectedPartition* collected, int count, std::uint16_t heads,
                    std::uint16_t sectors) {
    const std::span<std::uint8_t> table(Pc98TableBuffer, kSectorSize);
    const auto hs = static_cast<std::uint16_t>(heads * sectors);
    for (int k = 0; k < count; ++k) {
        const CollectedPartition& part = collected[k];
        const auto c0 = static_cast<std::uint16_t>(part.startLba / hs);
        const auto c1 =
            static_cast<std::uint16_t>(static_cast<std::uint16_t>(part.blocks / hs) + c0 - 1);
        Pc98PartitionEntry e;
        e.mid = kPc98Mid;
        e.sid = Pc98SystemIdFor(part.fsid);
        e.iplCyl = c0;
        e.startCyl = c0;
        e.endCyl = c1;
        e.endSect = static_cast<std::uint8_t>(sectors - 1);
        e.endHead = static_cast<std::uint8_t>(heads - 1);
        std::memcpy(e.name.data(), kPc98PartitionName, sizeof kPc98PartitionName);

        const std::uint32_t wholeCylinders =
            std::uint32_t{static_cast<std::uint16_t>(c1 - c0 + 1)} * hs;
        // A first sector off a cylinder boundary is recorded by head and sector as well, so
        // that the entry points at the file system; the table still ends each partition on a
        // whole cylinder, so a size that is not whole cylinders loses its last sectors.
        const std::uint32_t r = part.startLba % hs;
        if (r != 0 || wholeCylinders != part.blocks) {
            LogLine("Improper H:S parameters are detected in some partitions.");
            LogLine("Head & Sector count will be used in 98 partition information.");
            LogLine("This 98 partiton may be destroyed by Windows 98/2000.");
        }
        e.iplSect = static_cast<std::uint8_t>(r % sectors);
        e.startSect = e.iplSect;
        e.iplHead = static_cast<std::uint8_t>(r / sectors);
        e.startHead = e.iplHead;
        writePc98Entry(table, k, e);

        char name[sizeof e.name + 1] = {};
        std::memcpy(name, e.name.data(), e.name.size());
        std::snprintf(LineBuffer, sizeof LineBuffer,
                      "Partition[%1d] ID=%2.2X  Cyl[ %5u ~%5u ], %8.8lX blocks  %16.16s", k,
                      static_cast<unsigned>(e.sid), static_cast<unsigned>(c0),
                      static_cast<unsigned>(c1), static_cast<unsigned long>(wholeCylinders), name);
        LogLine(LineBuffer);
    }
}

// The entries at which a reader of the table stops: a type without a PC-98 system id, or a
// start in cylinder 0 of the chosen geometry. Each is logged; true when entry 0 is one, which
// would leave the table without any partition.
bool logTableEnds(const CollectedPartition* collected, int count) {
    const std::span<const std::uint8_t> table(Pc98TableBuffer, kSectorSize);
    for (int k = 0; k < count; ++k) {
        const Pc98PartitionEntry e = readPc98Entry(table, k);
        if (e.sid == 0) {
            std::snprintf(LineBuffer, sizeof LineBuffer,
                          "Partition[%d] ID=%2.2X has no PC-98 system id; the PC-98 table ends at "
                          "it.",
                          k, static_cast<unsigned>(collected[k].fsid));
            LogLine(LineBuffer);
        }
        if (e.iplCyl == 0) {
            std::snprintf(LineBuffer, sizeof LineBuffer,
                          "Partition[%d] starts in cylinder 0; the PC-98 table ends at it.", k);
            LogLine(LineBuffer);
        }
    }
    return count > 0 && endsPc98Table(readPc98Entry(table, 0));
}

// A partition that the PC-98 table cannot hold in whole cylinders of the geometry: one whose
// cylinders go past 65535 (its entry's 16-bit cylinders would wrap and point elsewhere), or,
// before the table's end, one smaller than a cylinder (its entry would end before it starts,
// and a conversion would find a partition of no sectors). Its reason, or nullptr.
MessageSlot entryTableCannotHold(const CollectedPartition* collected, int count, std::uint16_t hs,
                                 int& which) {
    constexpr std::uint32_t kLastCylinder = 0xFFFF;
    const int length = pc98TableLength(std::span<const std::uint8_t>(Pc98TableBuffer, kSectorSize));
    for (which = 0; which < count; ++which) {
        const std::uint32_t c0 = collected[which].startLba / hs;
        const std::uint32_t cylinders = collected[which].blocks / hs;
        if (c0 > kLastCylinder || (cylinders != 0 && c0 + cylinders - 1 > kLastCylinder))
            return MsgPartitionPastLastCylinder;
        if (cylinders == 0 && which < length) return MsgPartitionUnderOneCylinder;
    }
    return nullptr;
}

// A boot menu that returns at once: a jump to a far return, with the marks by which the
// boot menu is recognised and its version read.
void buildBootMenuStub() {
    const std::span<std::uint8_t> menu(Pc98TableBuffer + kSectorSize,
                                       kPc98TableBufferSize - kSectorSize);
    std::fill(menu.begin(), menu.end(), std::uint8_t{0});
    encodeBootMenuStub(menu);
}

}  // namespace

std::uint8_t Pc98SystemIdFor(std::uint8_t type) {
    for (const SystemIdMapping& m : kSystemIds)
        if (m.type == type) return m.sid;
    return 0x00;
}

namespace {

// A disk that the run will not write: the reason logged and shown at row 14 until a key.
std::int16_t refuse(MessageSlot reason) {
    LogLine(reason);
    MessageBox(14, reason, BoxWaitKey);
    return ExitCanceled;
}

// The same for a reason that names PC-98 entry `entry`.
std::int16_t refuseEntry(MessageSlot reason, int entry) {
    char text[kLineBufferSize];
    std::snprintf(text, sizeof text, reason, entry);
    return refuse(text);
}

// Why writing sectors 0 to 15 would destroy what lives on the disk, or nullptr.
MessageSlot reasonNotToWrite(std::uint16_t drive, const CollectedPartition* collected, int count) {
    // A partition in sectors 1 to 15 (a GPT's protective entry, whose header and entries
    // live there) would lose its data.
    for (int k = 0; k < count; ++k)
        if (collected[k].startLba < kFirstLbaAfterTableArea) return MsgPartitionInTableArea;
    // The entries were read from a sector 0 that the scan found to hold no MBR partition table
    // (a volume boot sector at LBA 0, an unknown format): they are boot code or data.
    if ((KindOfDrive(drive) & DiskKindMbr) == 0) return MsgNoMbrTable;
    // A GPT header at LBA 1 beside other MBR entries (a hybrid MBR): the header and the
    // partition entries behind it lie in sectors 1 to 15, which the PC-98 table replaces.
    if (KindOfDrive(drive) == DiskKindHybridGpt) return MsgGptInTableArea;
    return nullptr;
}

// The PC-98 BIOS geometry picked from the fixed list, the screen under the list restored;
// -1 when the user left it.
int chooseGeometry() {
    SaveScreen(0, 0, 79, 24, ScreenSaveArea);
    const int savedRow = GetCursorRow();
    const char* texts[kGeometryChoiceCount];
    const std::uint16_t flags[kGeometryChoiceCount] = {};
    for (int i = 0; i < kGeometryChoiceCount; ++i)
        texts[i] = GeometryChoices[i].text;
    const int choice = PullDownList(36, 12, texts, flags, MsgSelectBiosParams, "_Head*Sector",
                                    kGeometryChoiceCount, 0, ListChoose, GeometryListColours);
    RestoreScreen(0, 0, 79, 24, ScreenSaveArea);
    SetCursor(0, savedRow);
    return choice;
}

}  // namespace

std::int16_t MakeRun(int driveCount) {
    SelectJapaneseRun();
    InitScreen();
    LogLine(MsgOptionM);

    // 1. The drive: an MBR disk without a PC-98 table.
    std::uint16_t drive = 0;
    if (ChooseTargetDrive(driveCount, drive) != 0) return ExitCanceledByKey;
    if ((KindOfDrive(drive) & DiskKindPc98) != 0) return refuse(MsgPc98TableExists);

    // 2. Its MBR partitions, refused where the PC-98 sectors would overwrite what they hold.
    GetDriveGeometry(drive, DriveGeometry);
    if (const int opened = OpenDrive(drive); opened != 0) return static_cast<std::int16_t>(opened);
    CollectedPartition collected[mbr::slots] = {};
    const int count = collectPartitions(collected);
    if (count == 0) {
        LogLine(MsgNoPartitions);
        return ExitCanceled;
    }
    std::snprintf(LineBuffer, sizeof LineBuffer, "%d partition(s) detected.\r\n", count);
    LogLine(LineBuffer);
    if (const MessageSlot reason = reasonNotToWrite(drive, collected, count); reason != nullptr)
        return refuse(reason);

    // 3. The geometry, and the PC-98 table on it.
    const int choice = chooseGeometry();
    if (choice == -1) return ExitCanceledByKey;
    const GeometryChoice& geometry = GeometryChoices[choice];
    std::snprintf(LineBuffer, sizeof LineBuffer, MsgGeometryChosen,
                  static_cast<unsigned>(geometry.heads), static_cast<unsigned>(geometry.sectors));
    LogLine(LineBuffer);
    // Nothing but this run fills the buffer, so every entry not built here is zero.
    std::fill(std::begin(Pc98TableBuffer), std::end(Pc98TableBuffer), std::uint8_t{0});
    buildPc98Table(collected, count, geometry.heads, geometry.sectors);
    if (logTableEnds(collected, count)) return refuse(MsgNoUsableFirstPartition);
    int entry = 0;
    if (const MessageSlot reason = entryTableCannotHold(
            collected, count, static_cast<std::uint16_t>(geometry.heads * geometry.sectors), entry))
        return refuseEntry(reason, entry);

    // 4. Two confirmations, the IPL sector and the boot-menu stub between them.
    LogLine(MsgConvertToPc98);
    if (MessageBox(3, MsgConvertToPc98, BoxConfirm) != 1) return ExitCanceledByKey;
    BuildIplSector(std::span<std::uint8_t>(SectorBuffer, kSectorSize), kStubMenuVersionCode);
    buildBootMenuStub();
    if (MessageBox(7, MsgModifyingDisk, BoxConfirm) != 1) return ExitCanceledByKey;

    // 5. The write. Sector 0 goes last: if the PC-98 sectors cannot be written, the MBR stays
    // as it was.
    std::uint16_t status = WriteSectors(Pc98TableBuffer, drive, 1, 15);
    if (status == 0)
        status =
            WriteSectors(std::span<const std::uint8_t>(SectorBuffer, kSectorSize), drive, 0, 1);
    if (status != 0) {
        ShowDiskWriteError(drive);
        return static_cast<std::int16_t>(status);
    }

    ShowDrivesAfterWrite(GetCursorRow() + 1);
    return ExitCompleted;
}

}  // namespace torvask
