/*
 * Answers the BIOS disk functions from a DiskSet and turns failures into BIOS status bytes, with 0
 * for success. The drive functions look the drive up first, so a number without a disk, or a disk
 * that did not open, is refused before geometry or data is asked for. Reads and writes share one
 * packet check that yields a byte offset and a length. The read then goes straight to the disk
 * set, while the write goes to GuardedWrite as a plan.
 */
#include "linux/host/bios_disks.h"

#include <cerrno>

#include "formats/edd.h"
#include "linux/disks/images.h"
#include "platform/bios_answers.h"

namespace torvask {

namespace {

// 0 for a drive of the set that was opened; else the status of a number that names no disk,
// or of a disk that could not be opened.
std::uint8_t driveStatus(const std::optional<DiskSet::DriveInfo>& d) {
    // The empty case has to be tested first, since the next line dereferences `d`.
    if (!d) return kBiosInvalidParameter;
    return d->openError != 0 ? kBiosDriveNotReady : 0;
}

// The drive that a transfer names and its first byte, checked against the buffer and the
// disk's end. 0 when it may go ahead, else the BIOS status.
std::uint8_t transfer(DiskSet& disks, std::uint8_t drive,
                      std::span<const std::uint8_t, dap::size> packet, std::size_t bufferSize,
                      std::uint64_t& offset, std::size_t& bytes) {
    const std::optional<DiskSet::DriveInfo> d = disks.info(drive);
    if (const std::uint8_t s = driveStatus(d); s != 0) return s;
    const DiskAddress a = decodeDiskAddressPacket(packet);
    // Both results are set before the check, and the callers use them only when 0 comes back. At
    // 512 bytes a sector, LBA 63 with a count of 2 gives offset 32256 and 1024 bytes.
    offset = a.lba * d->layout.sectorSize;
    bytes = static_cast<std::size_t>(a.count) * d->layout.sectorSize;
    return checkTransfer(a, d->layout.sectorSize, d->layout.sectorCount, bufferSize);
}

}  // namespace

std::uint8_t BiosGetParametersExt(DiskSet& disks, std::uint8_t drive,
                                  std::span<std::uint8_t> result) {
    const std::optional<DiskSet::DriveInfo> d = disks.info(drive);
    if (const std::uint8_t s = driveStatus(d); s != 0) return s;
    const BiosGeometry g = disks.geometry(drive);
    // The sector size is narrowed to 16 bits for the result, which holds sizes up to 65535.
    return fillEddResult(
        result, EddDriveInfo{g.cylinders, g.heads, g.sectorsPerTrack, d->layout.sectorCount,
                             static_cast<std::uint16_t>(d->layout.sectorSize)});
}

DriveParametersAnswer BiosGetParameters(DiskSet& disks, std::uint8_t drive) {
    if (const std::uint8_t s = driveStatus(disks.info(drive)); s != 0) return {s, 0, 0, 0};
    const BiosGeometry g = disks.geometry(drive);
    return encodeDriveParameters(g.cylinders, g.heads, g.sectorsPerTrack);
}

std::uint8_t BiosExtendedRead(DiskSet& disks, std::uint8_t drive,
                              std::span<const std::uint8_t, dap::size> packet,
                              std::span<std::uint8_t> buffer) {
    std::uint64_t offset = 0;
    std::size_t bytes = 0;
    if (const std::uint8_t s = transfer(disks, drive, packet, buffer.size(), offset, bytes); s != 0)
        return s;
    // first() requires that `bytes` is no more than the buffer holds, so this must stay behind the
    // check in transfer, which is given the buffer's size.
    const Status read = disks.read(drive, offset, buffer.first(bytes));
    return read ? 0 : BiosReadStatus(read.error());
}

std::uint8_t BiosExtendedWrite(DiskSet& disks, GuardedWrite& writer, std::uint8_t drive,
                               std::span<const std::uint8_t, dap::size> packet,
                               std::span<const std::uint8_t> buffer) {
    std::uint64_t offset = 0;
    std::size_t bytes = 0;
    if (const std::uint8_t s = transfer(disks, drive, packet, buffer.size(), offset, bytes); s != 0)
        return s;
    WritePlan plan;
    // The plan holds one range, cut to the packet's length, so a larger buffer does not widen the
    // write.
    plan.ranges.push_back(BytesAt(offset, buffer.first(bytes)));
    const Status written = writer.write(drive, plan);
    return written ? 0 : BiosWriteStatus(written.error());
}

std::uint8_t BiosReadStatus(const HostError& error) {
    return readStatusFor(error.error);
}

std::uint8_t BiosWriteStatus(const HostError& error) {
    // The step that failed is looked at before the errno, because the same errno can call for a
    // different status when opening than when writing.
    switch (FailedStep(error)) {
        case WriteStep::ReadOnly:
            return kBiosWriteProtected;
        case WriteStep::Open:
        case WriteStep::InUse:
            return openForWriteStatusFor(error.error);
        case WriteStep::Identity:
        case WriteStep::Changed:
            // For these two steps the errno plays no part in the answer.
            return kBiosUndefinedError;
        case WriteStep::ReadBefore:
            return readStatusFor(error.error);
        case WriteStep::Backup:
            return kBiosWriteFault;
        default:
            return writeStatusFor(error.error);
    }
}

}  // namespace torvask
