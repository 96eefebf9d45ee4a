#include "frame/entry/entry.h"

#include <cstring>
#include <span>

#include "console/boxes.h"
#include "console/screen.h"
#include "convert/runs.h"
#include "disk/drive_table.h"
#include "disk/sector_io.h"
#include "frame/catalogue/messages.h"
#include "frame/command/command_line.h"
#include "platform/platform.h"
#include "survey/dev_scan.h"
#include "survey/device_list.h"
#include "survey/drive_record.h"
#include "survey/listing.h"
#include "survey/status_report.h"
#include "survey/type_names.h"

namespace torvask {

namespace {

// Exit status of the entry when DOS has no block for the screen save area.
constexpr int kNoScreenSaveAreaStatus = 16;

// The restore and make modes put their own title over the start of the main title; the
// English mode titles are 59 characters, so their terminator comes along and ends the line.
void ApplyModeTitle() {
    const char* modeTitle = nullptr;
    if ((RunMode & RunRestore) != 0)
        modeTitle = MsgTitleRestore;
    else if (RunMode == RunMake)
        modeTitle = MsgTitleMake;
    if (modeTitle != nullptr) std::memcpy(CurrentTitleText(), modeTitle, kModeTitleBytes);
}

}  // namespace

int ProgramEntry() {
    SelectJapaneseGroup(SlotGroup::Title);
    BuildPartitionTypeNames();
    SelectJapaneseCommon();
    InitScreen();
    TransferBuffer = AllocTransferBuffer();
    if (ParseCommandLine() != 0) {
        LogLine(MsgNoMemory);
        return kNoScreenSaveAreaStatus;
    }
    ApplyModeTitle();

    InitDriveTable();
    const int count = ScanDrives();
    DriveTable.count = static_cast<std::int16_t>(count);
    if (count == 0) {
        LogLine(MsgNoDrives);
        ExitProgram(ExitCanceledByKey);
    }

    if ((RunMode & RunStatus) != 0) {
        WriteTextStream(kStdoutHandle, kStatusHeaderLine);
        StatusReport();
        return 0;
    }
    if (RunMode == RunMake) ExitProgram(MakeRun(count));
    ExitProgram(ConvertRun(count));
}

void resetProcessState() {
    resetMessageState();
    resetOptionState();
    resetScreenState();
    resetBoxState();
    resetSectorIoState();
    resetDriveTableState();
    resetDeviceListState();
    resetListingState();
    resetDriveRecordState();
    resetRunState();
}

}  // namespace torvask
