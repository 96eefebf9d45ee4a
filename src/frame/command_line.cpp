#include "frame/command_line.h"

namespace torvask {

std::uint16_t RunMode = 0;
std::uint8_t ListStyle = 0;
std::uint8_t* ScreenSaveArea = nullptr;
char LineBuffer[kLineBufferSize] = {};

void CopyCommandTail(char (&buffer)[kTailCopySize]) {
    buffer[0] = 0;
}
int ParseCommandLine() {
    return 0;
}
const char* HelpText() {
    return "";
}
void resetCommandLineState() {
    RunMode = 0;
    ListStyle = 0;
    ScreenSaveArea = nullptr;
}

}  // namespace torvask
