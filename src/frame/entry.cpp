#include "frame/entry.h"

#include <cstdlib>

#include "console/boxes.h"
#include "console/screen.h"
#include "convert/runs.h"
#include "disk/drive_table.h"
#include "disk/sector_io.h"
#include "frame/command_line.h"
#include "frame/messages.h"
#include "platform/platform.h"
#include "survey/device_list.h"
#include "survey/listing.h"

namespace torvask {

void ExitProgram(ExitCode code) {
    platform().exitProcess(static_cast<std::uint8_t>(code));
    std::abort();  // exitProcess never returns
}

int ProgramEntry() {
    return 0;
}

void resetProcessState() {
    resetMessageState();
    resetCommandLineState();
    resetScreenState();
    resetBoxState();
    resetSectorIoState();
    resetDriveTableState();
    resetDeviceListState();
    resetListingState();
    resetRunState();
}

}  // namespace torvask
