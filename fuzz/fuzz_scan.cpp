// The drive scan's classification and device line over arbitrary sectors 0 to 3.
#include "harness.h"
#include "survey/dev_scan.h"

using namespace torvask;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    TestPlatform p;
    fuzz::startUp(p);
    // The sizes run from 256 to 4096 and include 520, which is not a power of two. The byte is
    // taken modulo 6, so 8 gives index 2, a sector of 2048 bytes.
    static constexpr std::uint16_t kSizes[] = {512, 1024, 2048, 4096, 256, 520};
    const std::uint64_t sectors = in.u64();
    const std::uint16_t bytesPerSector = kSizes[in.u8() % 6];
    TestDisk& disk = p.addDisk(0x80, sectors, bytesPerSector);
    // Adding 1 gives 1 to 256 heads, never 0, while the mask below lets sectors per track be
    // anything from 0 to 63.
    disk.heads = static_cast<std::uint16_t>(in.u8() + 1);
    disk.sectorsPerTrack = static_cast<std::uint16_t>(in.u8() & 0x3F);
    p.putSectors(0x80, 0, in.bytes(2048));
    try {
        const int count = ScanDrives();
        // One disk was added, so a count above 1 would mean a drive was invented.
        if (count < 0 || count > 1) std::abort();
    } catch (const ProcessExit&) {
        std::abort();  // the scan never ends the process
    }
    for (const auto& line : DriveTable.lineBuffers)
        fuzz::requireTerminated(line, sizeof line);
    return 0;
}
