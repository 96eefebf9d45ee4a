#include "frame/catalogue/options.h"

#include <cstring>

namespace torvask {

// The option summary, written once: it initialises the shared line buffer and is copied back
// from here when the process state is reset. It holds no '$', where the DOS print-string
// service would stop.
#define TORVASK_HELP_TEXT                                      \
    "\r\nCommand options:\r\n"                                 \
    "TORVASK\t/r\t==> Restore PC-98 MBR.\r\n"                  \
    "\t/m\t==> Make PC-98 partition table NEWLY.\r\n"          \
    "       /stat\t==> Display status of all disk drives.\r\n" \
    "\t/c\t==> Display address by cylinder number.\r\n"        \
    "\t/z\t==> Display partition size with the number of logical blocks.\r\n"

namespace {
constexpr char kHelpText[] = TORVASK_HELP_TEXT;
static_assert(sizeof kHelpText == kLineBufferSize, "the help text fills the line buffer");
}  // namespace

std::uint16_t RunMode = 0;
std::uint8_t ListStyle = 0;
std::uint8_t* ScreenSaveArea = nullptr;
char LineBuffer[kLineBufferSize] = TORVASK_HELP_TEXT;

#undef TORVASK_HELP_TEXT

const char* HelpText() {
    return kHelpText;
}

void resetOptionState() {
    RunMode = 0;
    ListStyle = 0;
    ScreenSaveArea = nullptr;
    std::memcpy(LineBuffer, kHelpText, kLineBufferSize);
}

}  // namespace torvask
