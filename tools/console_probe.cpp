// Test-only program: shows one confirmation box and one pull-down list on the Linux terminal
// and reports the answers, so that the end-to-end tests can drive the console with real keys.
// Options: --lang=en|ja (the console's language), --read-line (then reads one line of
// standard input and reports it). Needs no disks.
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "console/boxes.h"
#include "console/pulldown.h"
#include "console/screen.h"
#include "frame/catalogue/messages.h"
#include "frame/command/command_line.h"
#include "linux/host/host_platform.h"

namespace {

void writeOut(torvask::Platform& p, int handle, const std::string& s) {
    p.writeHandle(handle, std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

}  // namespace

int main(int argc, char** argv) {
    using namespace torvask;
    bool japanese = false;
    bool readLine = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--lang=ja") == 0) {
            japanese = true;
        } else if (std::strcmp(argv[i], "--lang=en") == 0) {
            japanese = false;
        } else if (std::strcmp(argv[i], "--read-line") == 0) {
            readLine = true;
        } else {
            std::fprintf(stderr, "console_probe: unknown option %s\n", argv[i]);
            return 2;
        }
    }

    static LinuxPlatform platform("", japanese);
    installPlatform(platform);
    // Draws; writes no disk, so that no terminal is refused.
    static_cast<void>(platform.start(true, false));
    SelectJapaneseCommon();
    ScreenSaveArea = platform.allocateMemory(kScreenSaveAreaSize / 16).data;

    InitScreen();
    LogLine("console probe: started");
    const int box = MessageBox(10, "Testing one two three", BoxConfirm);

    // "ドライブ 82h" in Shift-JIS on a Japanese console.
    const char* third = japanese ? "\x83\x68\x83\x89\x83\x43\x83\x75 82h third" : "Drive 82h third";
    const char* items[] = {"Drive 80h first", "Drive 81h disabled", third, "Drive 83h marked"};
    const std::uint16_t flags[] = {0, ItemDisabled, 0, ItemMarked};
    const int choice = PullDownList(4, 3, items, flags, " Probe list ", "__[Enter]_[Esc]", 4, 0,
                                    ListChoose, DeviceChooserColours);

    std::string report = "box=" + std::to_string(box) + " list=" + std::to_string(choice);
    if (readLine) {
        writeOut(platform, kStderrHandle, "Type a line ==>");
        std::uint8_t line[16] = {};
        const int n = platform.readLine(line);
        report += " line=";
        report += n < 0 ? std::string("EOF") : "[" + std::string(line, line + n) + "]";
    }
    writeOut(platform, kStdoutHandle, report + "\r\n");
    LogLine("console probe: done");
    platform.exitProcess(0);
}
