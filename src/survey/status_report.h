// The status report of /stat, /c and /z.
#pragma once

namespace torvask {

inline constexpr const char* kStatusHeaderLine =
    "TORVASK /stat                ( GB )      LBA  MBR  Signature   C/H/S   SectL\n";

int StatusReport();

}  // namespace torvask
