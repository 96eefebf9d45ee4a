// DevScan: probes BIOS drives 80h..8Fh, classifies their first sectors and writes the device
// lines into the drive table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace torvask {

// What the scan makes of a drive's first sectors: the DiskKind, the 4-character tag of the
// device line, and whether the drive is a floppy image (not selectable).
struct DiskClass {
    std::uint16_t kind;
    const char* tag;
    bool floppy;
};
// `s`: LBA 0 onward as the scan reads it, at least the 1520 bytes that the tests look at (a
// shorter span ends the process); `totalSectors`: the drive's size.
DiskClass ClassifyFirstSectors(std::span<const std::uint8_t> s, std::uint64_t totalSectors);
// The disk signature that the device line's "sign" column shows in hexadecimal (the four
// bytes at 1B8h in disk order); none where the column shows nothing, the "(none)" text or a
// volume's OEM name.
std::optional<std::uint32_t> ShownDiskSignature(std::span<const std::uint8_t> sector0,
                                                std::uint16_t kind);

// 1 + the highest row holding an accepted drive; 0 when there is none.
int ScanDrives();
// 0 when the 4-byte pattern occurs in the n-byte area, else -1.
int FindPattern4(const std::uint8_t* area, const char* pattern, std::size_t n);

}  // namespace torvask
