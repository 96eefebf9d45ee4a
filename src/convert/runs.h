// The three disk-writing runs: the conversion run (PC-98 to the combined format), the restore
// run (combined back to pure PC-98, /r) and the make run (PC-98 table from an MBR, /m).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace torvask {

inline constexpr std::size_t kPc98TableBufferSize = std::size_t{15} * 512;
// Disk sectors 1 to 15: the PC-98 partition table, then the boot menu area.
extern std::uint8_t Pc98TableBuffer[kPc98TableBufferSize];

// The credit line that the conversion run logs first; the same on every console.
inline constexpr const char* kConvertBanner =
    "TORVASK 1.30: NEC PC-98 / IBM PC-AT disk format converter";

// The conversion run and, with RunRestore set, the restore run (one routine).
std::int16_t ConvertRun(int driveCount);
std::int16_t RestoreRun(int driveCount);
std::int16_t MakeRun(int driveCount);
std::uint8_t Pc98SystemIdFor(std::uint8_t type);

// One row of the make run's PC-98 BIOS geometry list: the text shown and its pair.
struct GeometryChoice {
    const char* text;
    std::uint16_t heads;
    std::uint16_t sectors;
};
inline constexpr int kGeometryChoiceCount = 10;
extern const GeometryChoice GeometryChoices[kGeometryChoiceCount];

// Steps shared by the runs.
// The device list, the cursor below it and the target drive logged; -1 after Esc.
int ChooseTargetDrive(int driveCount, std::uint16_t& drive);
// Sectors 1 to 4 into Pc98TableBuffer; on failure the read-error box and the BIOS status.
std::uint16_t ReadPc98Sectors(std::uint16_t drive);
// A pure PC-98 sector 0: the IPL image carrying `menuVersionCode`, zeros up to the MBR
// signature, which closes the sector.
void BuildIplSector(std::span<std::uint8_t> sector0, std::uint8_t menuVersionCode);
// After a write: the drives scanned again and the device list redrawn, show-only, from row 2,
// so that the disk's new kind shows; the cursor then goes to column 0 of `cursorRow`.
void ShowDrivesAfterWrite(int cursorRow);

// One number typed on standard input as the conversion run reads it: a line into the
// LineBuffer, blanks and tabs skipped, an optional sign, decimal digits, reduced to a signed
// 16-bit value and widened. No digits or the end of input give 0.
std::int32_t ReadTypedNumber();
std::int32_t ParseTypedNumber(const char* text);

void resetRunState();

}  // namespace torvask
