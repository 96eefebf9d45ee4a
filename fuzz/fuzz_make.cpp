// The make run's table building over arbitrary MBRs and geometry choices, answered yes.
#include <vector>

#include "convert/runs.h"
#include "frame/command/command_line.h"
#include "harness.h"
#include "survey/dev_scan.h"

using namespace torvask;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    TestPlatform p;
    fuzz::startUp(p);
    RunMode = RunMake;
    const std::uint64_t sectors = std::max<std::uint64_t>(in.u32(), 64);
    const int row = in.u8() % 10;
    p.addDisk(0x80, sectors);
    const auto sector0 = in.bytes(512);
    p.putSectors(0x80, 0, sector0);
    const std::vector<std::uint8_t> before = p.sectorBytes(0x80, 0, 16);
    p.pushKey(keys::Enter);  // the device list: the only drive
    for (int i = 0; i < row; ++i)
        p.pushKey(keys::Down);
    p.pushKey(keys::Enter);  // the geometry row
    p.pushKeys("yy");
    std::int16_t result = 0;
    try {
        DriveTable.count = static_cast<std::int16_t>(ScanDrives());
        result = MakeRun(DriveTable.count);
    } catch (const ProcessExit&) {
        return 0;
    } catch (const KeysExhausted&) {
        result = -1;  // a notice waited for a key: nothing was written
    }
    const std::vector<std::uint8_t> after = p.sectorBytes(0x80, 0, 16);
    if (result != 0 && after != before) std::abort();  // a refusal writes nothing
    if (result == 0 && (after[0x1FE] != 0x55 || after[0x1FF] != 0xAA)) std::abort();
    return 0;
}
