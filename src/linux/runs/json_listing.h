// --json: the listing for programs. The drives are scanned and classified as /stat does it,
// and one JSON document describes them on standard output; nothing is drawn, and standard
// error carries only the lines of disks that could not be opened or read.
#pragma once

#include <cstddef>

#include "linux/host/host_platform.h"

namespace torvask {

// The document's entries: one per --disk (`entries` of them, drives 80h upward), in order.
// Expects the platform installed and its disks attached, its terminal not started. Returns
// the exit status: 1 when standard output refused the document, else the listings'
// status (0 every disk read, 64 some, 32 none).
int RunJsonListing(LinuxPlatform& platform, std::size_t entries);

}  // namespace torvask
