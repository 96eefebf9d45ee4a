// The Linux entry point: separates the Linux options (tokens beginning with "--") from the DOS
// command tail, sets up the platform and runs the program.
#include <string>

#include "frame/entry.h"
#include "platform/linux_platform.h"

int main(int argc, char** argv) {
    std::string tail;
    for (int i = 1; i < argc; ++i) {
        if (!tail.empty()) tail += ' ';
        tail += argv[i];
    }
    static torvask::LinuxPlatform platform(tail, false);
    torvask::installPlatform(platform);
    platform.start();
    const int status = torvask::ProgramEntry();
    platform.exitProcess(static_cast<std::uint8_t>(status));
}
