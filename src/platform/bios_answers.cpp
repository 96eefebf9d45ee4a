/*
 * Computes BIOS and DOS answers from plain values, with no state and no calls to the host. The
 * disk functions turn a geometry into registers or a result buffer and check a transfer's bounds,
 * returning BIOS status bytes where they can refuse. The others choose language answers by one
 * flag or lay out the command tail.
 */
#include "platform/bios_answers.h"

#include <algorithm>

#include "formats/bytes.h"

namespace torvask {

DriveParametersAnswer encodeDriveParameters(std::uint32_t cylinders, std::uint32_t heads,
                                            std::uint32_t sectorsPerTrack) {
    // The highest numbers: cylinder bits 9-8 go to CL bits 7-6, a head of 255 is 256 heads.
    const std::uint32_t highCyl = std::clamp<std::uint32_t>(cylinders, 1, 1024) - 1;
    // Clamping before the subtraction keeps a count of 0 from wrapping round. 800 cylinders, 16
    // heads and 17 sectors give CH 1Fh, CL D1h and DH 0Fh.
    const std::uint32_t highHead = std::clamp<std::uint32_t>(heads, 1, 256) - 1;
    return DriveParametersAnswer{
        0, static_cast<std::uint8_t>(highCyl & 0xFF),
        static_cast<std::uint8_t>(((highCyl >> 8) & 3) << 6 | (sectorsPerTrack & 0x3F)),
        static_cast<std::uint8_t>(highHead)};
}

std::uint8_t fillEddResult(std::span<std::uint8_t> result, const EddDriveInfo& drive) {
    // The buffer's length is tested first, so the size word is read only when it lies inside.
    if (result.size() < eddResult::sizeWithoutDpte ||
        load_le16(result, eddResult::bufferSize) < eddResult::sizeWithoutDpte)
        return kBiosInvalidParameter;
    // Decided before the size word is overwritten with the answer's own size.
    const bool withDpte = result.size() >= eddResult::size &&
                          load_le16(result, eddResult::bufferSize) >= eddResult::size;
    store_le16(result, eddResult::bufferSize,
               static_cast<std::uint16_t>(withDpte ? eddResult::size : eddResult::sizeWithoutDpte));
    store_le16(result, eddResult::infoFlags, eddResult::kGeometryValid);
    store_le32(result, eddResult::cylinders, drive.cylinders);
    store_le32(result, eddResult::heads, drive.heads);
    store_le32(result, eddResult::sectorsPerTrack, drive.sectorsPerTrack);
    store_le64(result, eddResult::totalSectors, drive.totalSectors);
    store_le16(result, eddResult::bytesPerSector, drive.bytesPerSector);
    if (withDpte) store_le32(result, eddResult::dptePointer, eddResult::kNoDpte);
    return 0;
}

// The buffer is judged before the disk's end, so a transfer that fails both gets 01h. On a disk of
// 100 sectors, two from sector 98 pass and three give 04h.
std::uint8_t checkTransfer(const DiskAddress& address, std::uint32_t bytesPerSector,
                           std::uint64_t sectorCount, std::size_t bufferBytes) {
    if (std::uint64_t{address.count} * bytesPerSector > bufferBytes) return kBiosInvalidParameter;
    // Written so that no sum can wrap round 64 bits.
    if (address.lba > sectorCount || address.count > sectorCount - address.lba)
        return kBiosSectorNotFound;
    return 0;
}

DosvBiosAnswer dosvBiosAnswer(bool japanese) {
    if (japanese) return DosvBiosAnswer{false, 0, 0};
    return DosvBiosAnswer{true, 0x86, 0};  // carry and AH 86h: the function is not there
}

DbcsTableAnswer dbcsTableAnswer(bool japanese) {
    // The first word of the table is the first range, lead bytes 81h to 9Fh.
    return DbcsTableAnswer{true, static_cast<std::uint16_t>(japanese ? 0x9F81 : 0)};
}

std::array<std::uint8_t, 128> makeCommandTailArea(std::string_view tail) {
    std::array<std::uint8_t, 128> area{};
    // A longer tail is cut; at the full 126 characters the CR lands in the area's last byte.
    const std::size_t n = std::min(tail.size(), kMaxCommandTail);
    area[0] = static_cast<std::uint8_t>(n);
    std::copy_n(tail.begin(), n, area.begin() + 1);
    area[1 + n] = 0x0D;
    return area;
}

}  // namespace torvask
