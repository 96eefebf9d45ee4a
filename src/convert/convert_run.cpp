// The conversion run: a PC-98 disk's sector 0 gets an MBR partition table computed from its
// PC-98 table, so that a PC/AT machine finds its partitions (the combined format).
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>

#include "console/boxes.h"
#include "console/screen.h"
#include "convert/runs.h"
#include "convert/translate.h"
#include "disk/drive_table.h"
#include "disk/sector_io.h"
#include "formats/records.h"
#include "frame/catalogue/messages.h"
#include "frame/catalogue/options.h"
#include "frame/command/exit.h"
#include "platform/platform.h"
#include "survey/device_list.h"

namespace torvask {
namespace {

// The geometry texts and prompts go to standard error as they stand, not through the log.
void writeToStderr(const char* text) {
    WriteTextStream(kStderrHandle, text);
}

// Whether the typed numbers give partitions that lie wholly on the disk, each with sectors
// and within what the MBR's 32-bit fields hold; the first reason against it is logged. A disk
// whose size the failed geometry query left unknown (0) is not measured: such a failure does
// not stop the run.
bool partitionsFitDisk(std::int32_t heads98, std::int32_t sectors98,
                       const TranslationListing& listing, int converted) {
    if (heads98 < 1 || sectors98 < 1) {
        std::snprintf(LineBuffer, sizeof LineBuffer, MsgNoSuchGeometry, static_cast<long>(heads98),
                      static_cast<long>(sectors98));
        LogLine(LineBuffer);
        return false;
    }
    const std::uint64_t diskSectors = DriveGeometry.totalSectors();
    constexpr std::uint64_t kFieldLimit = 0xFFFFFFFFu;
    for (int k = 0; k < converted; ++k) {
        const SlotExtent& x = listing.extents[k];
        if (x.sectors == 0) {
            std::snprintf(LineBuffer, sizeof LineBuffer, MsgPartitionNoSectors, k);
            LogLine(LineBuffer);
            return false;
        }
        // 64-bit sums of values below 2^48: no wrap can bring a partition back onto the disk.
        const bool outside = diskSectors != 0 && x.first + x.sectors > diskSectors;
        if (outside || x.first > kFieldLimit || x.sectors > kFieldLimit) {
            std::snprintf(LineBuffer, sizeof LineBuffer, MsgPartitionOutsideDisk, k,
                          static_cast<unsigned long>(diskSectors));
            LogLine(LineBuffer);
            return false;
        }
    }
    return true;
}

}  // namespace

std::int16_t ConvertRun(int driveCount) {
    if ((RunMode & RunRestore) != 0) return RestoreRun(driveCount);

    SelectJapaneseRun();
    InitScreen();
    LogLine(kConvertBanner);

    std::uint16_t drive = 0;
    if (ChooseTargetDrive(driveCount, drive) != 0) return ExitCanceledByKey;
    if ((KindOfDrive(drive) & DiskKindPc98) == 0) {
        MessageBox(15, MsgNotNec98, BoxWaitKey);
        return ExitCanceled;
    }
    if (MessageBox(14, MsgConvertHeading, BoxConfirm) != 1) return ExitCanceledByKey;

    // A failed query leaves the previous values; the translation copes with any geometry.
    GetDriveGeometry(drive, DriveGeometry);
    if (const std::uint16_t status = ReadPc98Sectors(drive); status != 0)
        return static_cast<std::int16_t>(status);
    std::memset(SectorBuffer, 0, sizeof SectorBuffer);
    if (const std::uint16_t status = ReadFirstSectors(SectorBuffer, drive, 1); status != 0) {
        ShowDiskReadError(drive);
        return static_cast<std::int16_t>(status);
    }

    // Entry 0 ends on the last head and sector of a cylinder on the PC-98 machine, so it
    // gives away the geometry there; it is only proposed, the user's numbers count.
    const std::span<const std::uint8_t> table(Pc98TableBuffer, kSectorSize);
    if (const std::optional<Pc98Geometry> proposal = proposedPc98Geometry(table)) {
        std::snprintf(LineBuffer, sizeof LineBuffer, MsgBiosParamsFound,
                      static_cast<long>(proposal->heads), static_cast<long>(proposal->sectors));
        writeToStderr(LineBuffer);
    } else {
        writeToStderr(MsgBiosParamsUnknown);
    }
    writeToStderr(MsgEnterHeads);
    const std::int32_t heads98 = ReadTypedNumber();
    writeToStderr(MsgEnterSectors);
    const std::int32_t sectors98 = ReadTypedNumber();

    std::snprintf(LineBuffer, sizeof LineBuffer, MsgBiosHeadSector, static_cast<long>(heads98),
                  static_cast<long>(sectors98));
    if (MessageBox(15, LineBuffer, BoxConfirm) != 1) ExitProgram(ExitCanceledByKey);

    TranslationListing listing{};
    const int converted = translatePc98Table(
        table, heads98, sectors98, DriveGeometry.heads, DriveGeometry.sectorsPerTrack,
        std::span<std::uint8_t>(SectorBuffer, kSectorSize), listing);
    for (int i = 0; i < listing.lineCount; ++i)
        LogLine(listing.lines[i]);
    if (converted == 0) {
        LogLine(MsgNoPc98Partitions);
        return ExitCanceled;
    }
    if (!partitionsFitDisk(heads98, sectors98, listing, converted)) return ExitCanceled;
    std::snprintf(LineBuffer, sizeof LineBuffer, MsgPc98Detected, converted);
    LogLine(LineBuffer);

    const int row = GetCursorRow();
    if (MessageBoxGrey(row <= 18 ? row + 2 : 5, MsgWriteConfirm, BoxConfirm) != 1)
        return ExitCanceledByKey;
    if (WriteFirstSectors(std::span<const std::uint8_t>(SectorBuffer, kSectorSize), drive, 1) != 0)
        ExitProgram(ExitDeviceError);

    ShowDrivesAfterWrite(row + 1);
    return ExitCompleted;
}

}  // namespace torvask
