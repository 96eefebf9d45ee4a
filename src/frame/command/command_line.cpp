#include "frame/command/command_line.h"

#include <cstdlib>

#include "console/screen.h"
#include "frame/catalogue/messages.h"
#include "platform/platform.h"
#include "survey/type_names.h"

namespace torvask {

namespace {

constexpr std::uint16_t kScreenSaveParagraphs = kScreenSaveAreaSize / 16;

[[noreturn]] void PrintHelpAndExit() {
    PrintDosString(LineBuffer);
    platform().exitProcess(4);
    std::abort();  // exitProcess never returns
}

}  // namespace

void CopyCommandTail(char (&buffer)[kTailCopySize]) {
    CopyCommandTail(platform().commandTailArea(), buffer);
}

int ParseCommandLine() {
    // The type names and the common texts are set again here; both settings are idempotent.
    BuildPartitionTypeNames();
    SelectJapaneseCommon();

    const OptionWords words = ReadCommandTail(platform().commandTailArea()).words;
    RunMode = words.runMode;
    ListStyle = words.listStyle;
    if (words.help) PrintHelpAndExit();

    const DosBlock block = platform().allocateMemory(kScreenSaveParagraphs);
    if (block.segment == 0 || block.data == nullptr) return -1;
    ScreenSaveArea = block.data;
    return 0;
}

}  // namespace torvask
