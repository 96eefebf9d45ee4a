// The image header reading over arbitrary file heads, sizes and names, and the headers an
// export writes for each layout read back as the same disk.
#include "harness.h"
#include "linux/disks/images.h"
#include "linux/runs/export.h"
#include "platform/bios_answers.h"

using namespace torvask;

namespace {

const char* nameFor(ImageFormat format) {
    return format == ImageFormat::Hdi ? "y.hdi" : "y.img";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::uint64_t fileSize = in.u64();
    static const char* const kNames[] = {"x.img", "x.hdi", "x.thd"};
    const char* name = kNames[in.u8() % 3];
    const auto head = in.bytes(kImageProbeBytes);
    const ImageLayout layout = detectImageLayout(head, fileSize, name);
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

    // An export's header describes the disk it was planned for, padding included.
    for (ImageFormat format : {ImageFormat::Nhd, ImageFormat::Hdi, ImageFormat::Vhd98}) {
        const Result<ExportPlan> planned = PlanExport(layout, {}, format, std::nullopt);
        if (!planned) continue;
        const ExportPlan& plan = *planned;
        const std::vector<std::uint8_t> header = ExportHeader(plan);
        const ImageLayout back = detectImageLayout(
            std::span(header).first(std::min(header.size(), kImageProbeBytes)),
            plan.headerBytes + plan.imageSectors * plan.sectorSize, nameFor(format));
        if (back.format != format || back.headerBytes != plan.headerBytes ||
            back.sectorSize != plan.sectorSize || back.sectorCount != plan.imageSectors ||
            back.dataSizeDisagrees || plan.imageSectors < layout.sectorCount)
            std::abort();
    }
    return 0;
}
