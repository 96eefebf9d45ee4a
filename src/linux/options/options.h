// The options of the Linux program: tokens that begin with "--" are its own, every other token
// belongs to the DOS command tail. Parsing is a pure function of the arguments so that the
// rules can be tested without a process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "linux/base/result.h"
#include "linux/disks/images.h"
#include "platform/bios_answers.h"

namespace torvask {

// --screen: draw the program's screen on the terminal always, never, or (auto) unless the run
// is a listing whose standard output is not the terminal.
enum class ScreenChoice : std::uint8_t { Auto, Always, Never };

// --export-extent: the whole source, or up to the end of its table's last partition.
enum class ExportExtent : std::uint8_t { Disk, Table };

struct HostOptions {
    bool help = false;
    bool version = false;
    std::optional<bool> japanese;    // --lang; unset: the locale decides
    std::vector<std::string> disks;  // --disk, in BIOS number order; "" leaves a number empty
    std::optional<TrackGeometry> geometry;  // heads 1..256, sectors 1..63
    std::optional<std::string> backupDir;
    bool noBackup = false;
    std::optional<std::string> restoreBackup;
    bool json = false;        // --json: the listing for programs
    bool partitions = false;  // --partitions: the listing of the partitions for people
    // --attach (every partition) or --attach=N[,M...] (numbered from 1), --detach, --rw.
    bool attach = false;
    std::vector<int> attachNumbers;
    bool detach = false;
    bool readWrite = false;
    ScreenChoice screen = ScreenChoice::Auto;
    // --keys: the keys that the keyboard gives, in order, in place of the terminal's.
    std::optional<std::vector<std::uint16_t>> keys;
    // --export=FILE, --export-format=raw|nhd|hdi|vhd98, --export-geometry=HEADS/SECTORS,
    // --export-extent=disk|table, --to-device, --no-verify.
    std::optional<std::string> exportFile;
    std::optional<std::string> exportFormat;
    std::optional<TrackGeometry> exportGeometry;  // heads and sectors 1..255
    ExportExtent exportExtent = ExportExtent::Disk;
    bool toDevice = false;
    bool noVerify = false;
    // --create=FILE, --size=MiB, --chs=C/H/S, --sector-size=256|512.
    std::optional<std::string> createFile;
    std::optional<std::uint64_t> createMiB;
    std::optional<ImageHeaderGeometry> createChs;  // its sector size 0: --sector-size
    std::optional<std::uint32_t> sectorSize;
    // The other tokens in order, joined by single blanks, cut to kMaxCommandTail characters
    // (bios_answers.h), as many as DOS keeps.
    std::string commandTail;
    // What followed those characters: not passed on.
    std::string droppedTail;
};

// Parses argv[1..]: the options, or one line (no line end) that names the offending option
// when an option is unknown or its value bad.
Result<HostOptions> ParseHostOptions(const std::vector<std::string>& args);

// The runs that act on one named disk (--export, --restore-backup) need exactly one --disk,
// and not an empty one.
inline bool NamesOneDisk(const HostOptions& options) {
    return options.disks.size() == 1 && !options.disks[0].empty();
}

// The locale's language is Japanese: the first of LC_ALL, LC_MESSAGES and LANG that is set and
// not empty begins with "ja". Null pointers stand for unset variables.
bool LocaleIsJapanese(const char* lcAll, const char* lcMessages, const char* lang);

// The --help text (both kinds of options and examples), in English or in Japanese (UTF-8), and
// the --version line, each ending in a line end.
const char* HostUsageText(bool japanese);
const char* HostVersionText();

}  // namespace torvask
