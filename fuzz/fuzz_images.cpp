// The NHD/HDI/raw header reading over arbitrary file heads, sizes and names.
#include "harness.h"
#include "linux/images.h"
#include "platform/bios_answers.h"

using namespace torvask;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::uint64_t fileSize = in.u64();
    const bool hdiName = (in.u8() & 1) != 0;
    const auto head = in.bytes(kImageProbeBytes);
    const ImageLayout layout = detectImageLayout(head, fileSize, hdiName ? "x.hdi" : "x.img");
    // Whatever the header says, the layout must describe sectors that exist in its arithmetic:
    // a header size inside the file and a sector size the program can move.
    if (layout.sectorSize == 0 || layout.sectorSize > 4096) std::abort();
    if (layout.format != ImageFormat::Raw && layout.headerBytes > fileSize) std::abort();
    if (layout.format == ImageFormat::Raw && (layout.headerBytes != 0 || layout.sectorSize != 512 ||
                                              layout.sectorCount != fileSize / 512)) {
        std::abort();
    }
    const BiosGeometry g = lbaAssistedGeometry(layout.sectorCount);
    if (g.cylinders < 1 || g.cylinders > 1024 || g.heads < 1 || g.heads > 256) std::abort();
    encodeDriveParameters(g.cylinders, g.heads, g.sectorsPerTrack);
    return 0;
}
