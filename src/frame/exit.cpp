#include "frame/exit.h"

#include <cstdlib>

#include "console/screen.h"
#include "frame/messages.h"
#include "platform/platform.h"

namespace torvask {

void ExitProgram(ExitCode code) {
    const char* message = MsgCompleted;
    SelectJapaneseGroup(SlotGroup::Exit);
    switch (code) {
        case ExitCompleted:
            message = MsgCompleted;
            break;
        case ExitUnexpected:
            message = MsgUnexpectedCode;
            break;
        case ExitCanceled:
            message = MsgCanceled;
            break;
        case ExitCanceledByKey:
            message = MsgCanceledByKey;
            break;
        default:  // ExitDeviceError and every BIOS status byte
            message = MsgDeviceError;
            break;
    }
    LogLine(message);
    platform().exitProcess(static_cast<std::uint8_t>(code & 0xFF));
    std::abort();  // exitProcess never returns
}

}  // namespace torvask
