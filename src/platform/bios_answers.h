// The answers that every platform gives alike, encoded without any host: the registers of
// INT 13h function 08h, the result buffer of function 48h, the check of a transfer against its
// buffer and the disk's end, the language answers of INT 15h and INT 21h, and the program
// segment prefix's command tail.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "formats/edd.h"
#include "platform/platform.h"

namespace torvask {

// Function 08h for a geometry of `cylinders` (1..1024), `heads` (1..256) and
// `sectorsPerTrack` (1..63): CH, CL and DH as a BIOS encodes the highest cylinder and head.
DriveParametersAnswer encodeDriveParameters(std::uint32_t cylinders, std::uint32_t heads,
                                            std::uint32_t sectorsPerTrack);

// Function 48h: fills `result`, whose size word the caller has set, and returns 0; a buffer or
// a size word of fewer than 26 bytes is refused with 01h and left alone. The DPTE pointer is
// written only when the buffer and its size word allow 30 bytes.
std::uint8_t fillEddResult(std::span<std::uint8_t> result, const EddDriveInfo& drive);

// Functions 42h and 43h: 0 when the transfer that `address` names fits `bufferBytes` and the
// disk; 01h when the buffer is too small, 04h when it reaches past the last sector.
std::uint8_t checkTransfer(const DiskAddress& address, std::uint32_t bytesPerSector,
                           std::uint64_t sectorCount, std::size_t bufferBytes);

// INT 15h AX=4900h and INT 21h AX=6300h as a Japanese DOS/V console answers them (the BIOS in
// its double-byte mode, the lead-byte ranges of code page 932 from 81h-9Fh) and as an English
// one does (no DOS/V BIOS, an empty lead-byte table).
DosvBiosAnswer dosvBiosAnswer(bool japanese);
DbcsTableAnswer dbcsTableAnswer(bool japanese);

// Offsets 80h to FFh of the program segment prefix for a command tail: the length byte, at
// most 126 characters, the CR.
inline constexpr std::size_t kMaxCommandTail = 126;
std::array<std::uint8_t, 128> makeCommandTailArea(std::string_view tail);

}  // namespace torvask
