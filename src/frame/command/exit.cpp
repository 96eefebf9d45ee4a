#include "frame/command/exit.h"

#include <cstdlib>

#include "console/screen.h"
#include "frame/catalogue/messages.h"
#include "platform/platform.h"

namespace torvask {

namespace {

// The final line for a result; read after the exit slots took the console's language.
const char* finalMessage(ExitCode code) {
    switch (code) {
        case ExitCompleted:
            return MsgCompleted;
        case ExitUnexpected:
            return MsgUnexpectedCode;
        case ExitCanceled:
            return MsgCanceled;
        case ExitCanceledByKey:
            return MsgCanceledByKey;
        default:  // ExitDeviceError and every BIOS status byte
            return MsgDeviceError;
    }
}

}  // namespace

void ExitProgram(ExitCode code) {
    SelectJapaneseGroup(SlotGroup::Exit);
    LogLine(finalMessage(code));
    platform().exitProcess(static_cast<std::uint8_t>(code & 0xFF));
    std::abort();  // exitProcess never returns
}

}  // namespace torvask
