// The restore run (/r): a combined-format disk gets a pure PC-98 sector 0 again, the
// program's IPL carrying the version code of the boot menu found on the disk.
#include <cstdio>
#include <cstring>
#include <span>

#include "console/boxes.h"
#include "console/screen.h"
#include "convert/runs.h"
#include "disk/drive_table.h"
#include "disk/sector_io.h"
#include "formats/records.h"
#include "frame/catalogue/messages.h"
#include "frame/catalogue/options.h"
#include "frame/command/exit.h"

namespace torvask {

std::int16_t RestoreRun(int driveCount) {
    SelectJapaneseRun();
    InitScreen();
    LogLine(MsgOptionR);

    std::uint16_t drive = 0;
    if (ChooseTargetDrive(driveCount, drive) != 0) return ExitCanceledByKey;
    const std::uint16_t kind = KindOfDrive(drive);
    if ((kind & DiskKindPc98) == 0) {
        MessageBox(15, MsgNotNec98, BoxWaitKey);
        return ExitCanceled;
    }
    if (kind == DiskKindPc98) {  // no MBR table to remove
        LogLine(MsgTrueNec98);
        MessageBox(14, MsgTrueNec98, BoxWaitKey);
        ExitProgram(ExitCanceled);
    }
    LogLine(MsgMbrTableDeleted);
    if (MessageBox(14, MsgGenerateIpl, BoxConfirm) != 1) return ExitCanceledByKey;

    GetDriveGeometry(drive, DriveGeometry);
    if (const std::uint16_t status = ReadPc98Sectors(drive); status != 0)
        return static_cast<std::int16_t>(status);
    // Sector 0 is rebuilt whole below, so what this read brings is never looked at.
    std::memset(SectorBuffer, 0, sizeof SectorBuffer);
    ReadFirstSectors(SectorBuffer, drive, 1);
    LogLine(MsgIplRestore);

    const std::span<const std::uint8_t> sector1(Pc98TableBuffer, kSectorSize);
    const std::span<const std::uint8_t> sector2(Pc98TableBuffer + kSectorSize, kSectorSize);
    if (!hasPc98Table(sector1)) {
        LogLine(MsgNoPc98Table);
        ExitProgram(ExitCanceled);
    }
    LogLine(MsgPc98TableMaybe);
    if (!hasBootMenu(sector2)) {
        LogLine(MsgBootMenuMissing);
        ExitProgram(ExitCanceled);
    }
    const MenuVersion version = detectMenuVersion(sector2);
    std::snprintf(LineBuffer, sizeof LineBuffer, MsgBootMenuFound, version.text);
    LogLine(LineBuffer);

    const std::span<std::uint8_t> sector0(SectorBuffer, kSectorSize);
    BuildIplSector(sector0, version.code);
    if (MessageBox(17, MsgModifyingDisk, BoxConfirm) != 1) ExitProgram(ExitCanceledByKey);
    const std::uint16_t status = WriteFirstSectors(sector0, drive, 1);
    if (status != 0) ShowDiskWriteError(drive);

    // Rescanned even after a failed write, so the list shows what the disk holds now.
    ShowDrivesAfterWrite(GetCursorRow() + 1);
    ExitProgram(status != 0 ? ExitDeviceError : ExitCompleted);
}

}  // namespace torvask
