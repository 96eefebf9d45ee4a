// The partition listing, in every style, with the FAT/exFAT probe of type-07h partitions.
#include "frame/command/command_line.h"
#include "harness.h"
#include "survey/dev_scan.h"
#include "survey/listing.h"
#include "survey/status_report.h"

using namespace torvask;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    TestPlatform p;
    fuzz::startUp(p);
    const std::uint64_t sectors = in.u64();
    ListStyle = in.u8() & 3;
    TestDisk& disk = p.addDisk(0x80, sectors);
    const std::uint8_t hi = in.u8();
    disk.rawParameters = DriveParametersAnswer{0, in.u8(), in.u8(), hi};
    const auto sector0 = in.bytes(512);
    p.putSectors(0x80, 0, sector0);
    // Every partition's first sector gets the same boot sector from the input.
    const auto boot = in.bytes(512);
    for (int slot = 0; slot < 4 && sector0.size() >= 512; ++slot) {
        const std::size_t at = 0x1BE + 16 * static_cast<std::size_t>(slot) + 8;
        const std::uint32_t lba = static_cast<std::uint32_t>(
            sector0[at] | (sector0[at + 1] << 8) | (sector0[at + 2] << 16) |
            (std::uint32_t{sector0[at + 3]} << 24));
        if (lba != 0) p.putSectors(0x80, lba, boot);
    }
    try {
        DriveTable.count = static_cast<std::int16_t>(ScanDrives());
        StatusReport();
    } catch (const ProcessExit&) {
        std::abort();  // the listing never ends the process
    } catch (const KeysExhausted&) {
        // An error box waited for a key: the fuzzer scripts none.
    }
    for (const auto& line : PartitionLines)
        fuzz::requireTerminated(line, sizeof line);
    return 0;
}
