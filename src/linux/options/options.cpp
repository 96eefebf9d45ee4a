/*
 * Turns the argument list into one HostOptions value, or into a one-line message about the first
 * token that is refused. Tokens are taken left to right: ApplyOption splits a "--" token into name
 * and value, the name predicates pick its group, and that group's Apply function checks and stores
 * the value, while other tokens are joined into the DOS command tail. Conflicts between options
 * are judged by CheckListingRun after the last token, so their order on the command line does not
 * matter. A name accepted by a predicate needs handling in the matching Apply function. The rest
 * chooses the language from the locale variables and assembles the help text in two languages.
 */
#include "linux/options/options.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "disk/drive_table.h"
#include "formats/records.h"
#include "linux/terminal/keys.h"

namespace torvask {

namespace {

// A decimal number of at most `digits` digits, nothing else.
std::optional<std::uint64_t> Number(std::string_view text, std::size_t digits) {
    // The digit limit is also the overflow guard: callers pass at most 8, so the value stays far
    // below the 64-bit range. Leading zeros use up digits: with a limit of 4, "0080" is 80 but
    // "00080" is refused.
    if (text.empty() || text.size() > digits) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        // A sign, a blank or a second separator fails here, so callers can hand over a raw piece
        // of the text without trimming or checking it first.
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

// Four digits give at most 9999, so the cast to int loses nothing. Zero passes; a caller that
// counts from 1 tests for it.
std::optional<int> SmallNumber(std::string_view text) {
    const std::optional<std::uint64_t> n = Number(text, 4);
    if (!n) return std::nullopt;
    return static_cast<int>(*n);
}

// "HEADS/SECTORS" with heads 1..maxHeads and sectors 1..maxSectors.
std::optional<TrackGeometry> ParseGeometry(std::string_view text, int maxHeads, int maxSectors) {
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    // "8/17" gives heads 8 and sectors 17. With "8/" the second substr starts at the end of the
    // text, which is allowed and yields an empty piece that Number refuses; with "8/17/2" the
    // second piece is "17/2", refused for its slash.
    const std::optional<int> heads = SmallNumber(text.substr(0, slash));
    const std::optional<int> sectors = SmallNumber(text.substr(slash + 1));
    if (!heads || !sectors) return std::nullopt;
    // The lower bounds also keep a zero out of the geometry, and the range is settled before the
    // casts to unsigned.
    if (*heads < 1 || *heads > maxHeads || *sectors < 1 || *sectors > maxSectors)
        return std::nullopt;
    return TrackGeometry{static_cast<std::uint32_t>(*heads), static_cast<std::uint32_t>(*sectors)};
}

// Words the refusal in the same way for each option: "bad value", the user's text, the option,
// then in parentheses what would have been accepted. The user's text goes through given() and the
// program's own words through add(), so keep the two apart when changing the line.
HostLine BadValue(std::string_view name, std::string_view value, std::string_view expected) {
    return HostLine("bad value ")
        .given(value)
        .add(" for ")
        .add(name)
        .add(" (")
        .add(expected)
        .add(")");
}

// One of the options of --export.
Status ApplyExportOption(std::string_view name, std::string_view value, HostOptions& options) {
    // Expects a name that IsExportOption accepted. The first three names are tested, and whatever
    // remains is taken to be --export-geometry, so a name added to IsExportOption needs its own
    // branch before that last part.
    if (name == "--export") {
        if (value.empty()) return HostLine(BadValue(name, value, "the path of the new image"));
        options.exportFile = std::string(value);
        return {};
    }
    if (name == "--export-format") {
        const Container* c = ContainerNamed(value);
        // The null test comes first because isWritable gets the dereferenced pointer. A container
        // that is known but cannot be written is refused with the same message as an unknown word.
        if (c == nullptr || !isWritable(*c))
            return HostLine(BadValue(name, value, writableContainerWords()));
        // The word is stored as typed, not the Container found for it, so whoever uses the option
        // looks the name up again.
        options.exportFormat = std::string(value);
        return {};
    }
    if (name == "--export-extent") {
        if (value != "disk" && value != "table")
            return HostLine(BadValue(name, value, "disk or table"));
        options.exportExtent = value == "table" ? ExportExtent::Table : ExportExtent::Disk;
        return {};
    }
    // --export-geometry: an emulator's header holds more than a PC/AT BIOS, up to 255 sectors
    // per track (the emulators open no more heads or sectors than that).
    options.exportGeometry = ParseGeometry(value, kMaxImageHeads, kMaxImageTrackSectors);
    // A refused geometry leaves the optional empty, which is what this test relies on; an accepted
    // one is never empty.
    if (!options.exportGeometry)
        return HostLine(BadValue(name, value,
                                 "HEADS/SECTORS, heads 1 to " + std::to_string(kMaxImageHeads) +
                                     ", sectors 1 to " + std::to_string(kMaxImageTrackSectors)));
    return {};
}

// "C/H/S", each a number.
std::optional<ImageHeaderGeometry> ParseChs(std::string_view text) {
    const std::size_t first = text.find('/');
    // Without a first slash this takes over npos, so the single test below covers both a missing
    // first and a missing second slash.
    const std::size_t second = first == std::string_view::npos ? first : text.find('/', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    // For "615/8/17" the slashes are at 3 and 5, and the pieces are "615", "8" and "17". A third
    // slash would stay in the last piece and be refused by Number. The digit limits allow at most
    // 999999 cylinders and 9999 heads or sectors, so the 32-bit casts below are exact.
    const std::optional<std::uint64_t> c = Number(text.substr(0, first), 6);
    const std::optional<std::uint64_t> h = Number(text.substr(first + 1, second - first - 1), 4);
    const std::optional<std::uint64_t> s = Number(text.substr(second + 1), 4);
    if (!c || !h || !s || *c == 0 || *h == 0 || *s == 0) return std::nullopt;
    // The last field, the sector size, stays 0 because it is given by an option of its own, which
    // may come before or after --chs.
    return ImageHeaderGeometry{static_cast<std::uint32_t>(*c), static_cast<std::uint32_t>(*h),
                               static_cast<std::uint32_t>(*s), 0};
}

// One of the options of --create.
Status ApplyCreateOption(std::string_view name, std::string_view value, HostOptions& options) {
    // Expects a name that IsCreateOption accepted; the final else takes what remains as
    // --sector-size. Whether --size and --chs were given together, or without --create, is not
    // judged here, since each call sees one token.
    if (name == "--create") {
        if (value.empty()) return HostLine(BadValue(name, value, "the path of the new image"));
        options.createFile = std::string(value);
    } else if (name == "--size") {
        // Eight digits allow 99999999 MiB, about 10^14 bytes, so a later conversion to bytes still
        // fits in 64 bits.
        const std::optional<std::uint64_t> mib = Number(value, 8);
        if (!mib || *mib == 0) return HostLine(BadValue(name, value, "MiB, 1 or more"));
        options.createMiB = *mib;
    } else if (name == "--chs") {
        options.createChs = ParseChs(value);
        if (!options.createChs)
            return HostLine(BadValue(name, value, "CYLINDERS/HEADS/SECTORS, each 1 or more"));
    } else {
        if (value != "256" && value != "512") return HostLine(BadValue(name, value, "256 or 512"));
        options.sectorSize = value == "256" ? 256 : 512;
    }
    return {};
}

// Selects what ApplyExportOption handles. The names --to-device and --no-verify belong to an
// export too, but they take no value and are therefore in IsFlag.
bool IsExportOption(std::string_view name) {
    return name == "--export" || name == "--export-format" || name == "--export-geometry" ||
           name == "--export-extent";
}

// Selects what ApplyCreateOption handles; ApplyOption demands a "=value" for each name listed
// here.
bool IsCreateOption(std::string_view name) {
    return name == "--create" || name == "--size" || name == "--chs" || name == "--sector-size";
}

// For "--disk" this gives "--disk needs a value: --disk=...". It is for a token without any "=";
// an empty value after "=" is judged by the option itself.
std::string NeedsValue(std::string_view name) {
    return std::string(name) + " needs a value: " + std::string(name) + "=...";
}

// The names of kKeyNames, by commas: "Enter, Esc, ..., Tab".
std::string KeyNameList() {
    // Built from the kKeyNames table at each call, so the refusal in ParseKeyList and the help
    // text show the same names without a second list to maintain.
    std::string list;
    for (const char* name : kKeyNames) {
        if (!list.empty()) list += ", ";
        list += name;
    }
    return list;
}

// "NAME,NAME,...": every name one key (see PcKeyOfName).
Result<std::vector<std::uint16_t>> ParseKeyList(std::string_view list) {
    if (list.empty()) return HostLine("--keys needs a list of key names: --keys=Enter,y,...");
    std::vector<std::uint16_t> keys;
    // For "Enter,y" the first round takes "Enter" and removes six characters; the second finds no
    // comma, takes all of "y" and returns. Repeated names are kept, since the list is a sequence
    // of key presses. A comma itself cannot be named as a character because it always separates.
    for (;;) {
        const std::size_t comma = list.find(',');
        const std::string_view name = list.substr(0, comma);
        const std::uint16_t key = PcKeyOfName(name);
        // Key code 0 stands for a name that is no key. One such name refuses the whole list, so no
        // shortened sequence is ever stored, in which later keys would answer the wrong questions.
        if (key == 0) {
            return HostLine("bad key name ")
                .given(name)
                .add(" in --keys (a comma-separated list of ")
                .add(KeyNameList())
                .add(", or one printable character)");
        }
        keys.push_back(key);
        if (comma == std::string_view::npos) return keys;
        list.remove_prefix(comma + 1);
    }
}

// The words must match exactly, in lower case. The option name is fixed in the message because the
// value alone is passed in.
Result<ScreenChoice> ParseScreenChoice(std::string_view value) {
    if (value == "auto") return ScreenChoice::Auto;
    if (value == "always") return ScreenChoice::Always;
    if (value == "never") return ScreenChoice::Never;
    return HostLine(BadValue("--screen", value, "auto, always or never"));
}

// The options without a value.
bool IsFlag(std::string_view name) {
    return name == "--help" || name == "--version" || name == "--no-backup" || name == "--json" ||
           name == "--partitions" || name == "--detach" || name == "--rw" ||
           name == "--to-device" || name == "--no-verify";
}

// Expects a name that IsFlag accepted; a name listed there without a line here would be taken and
// have no effect. Flags are only ever set, so giving one twice is the same as giving it once.
void ApplyFlag(std::string_view name, HostOptions& options) {
    if (name == "--help") options.help = true;
    if (name == "--version") options.version = true;
    if (name == "--no-backup") options.noBackup = true;
    if (name == "--json") options.json = true;
    if (name == "--partitions") options.partitions = true;
    if (name == "--detach") options.detach = true;
    if (name == "--rw") options.readWrite = true;
    if (name == "--to-device") options.toDevice = true;
    if (name == "--no-verify") options.noVerify = true;
}

// --attach, or --attach=N[,M...]: partition numbers from 1, as --partitions numbers them.
Status ApplyAttach(std::string_view value, bool hasValue, HostOptions& options) {
    // Set even without numbers: attach says that the run was asked for, and an empty attachNumbers
    // then means every partition.
    options.attach = true;
    if (!hasValue) return {};
    std::string_view list = value;
    while (true) {
        const std::size_t comma = list.find(',');
        // "--attach=" arrives with hasValue true and an empty list, so it is refused here and not
        // taken as the bare --attach. An empty piece, as in "1,,2", is refused in the same way.
        const std::optional<int> n = SmallNumber(list.substr(0, comma));
        if (!n || *n < 1 || *n > kPc98Entries)
            return HostLine(BadValue("--attach", value, "partition numbers 1 to 16, by commas"));
        // Keeps the first mention of each number in the order given: "3,1,3" stores 3 and 1. The
        // search covers earlier tokens too, so --attach=1 --attach=2 adds up to both partitions.
        if (std::find(options.attachNumbers.begin(), options.attachNumbers.end(), *n) ==
            options.attachNumbers.end())
            options.attachNumbers.push_back(*n);
        if (comma == std::string_view::npos) return {};
        list.remove_prefix(comma + 1);
    }
}

// The options with a value, apart from those of --export.
bool TakesValue(std::string_view name) {
    return name == "--lang" || name == "--disk" || name == "--geometry" || name == "--backup-dir" ||
           name == "--restore-backup" || name == "--keys" || name == "--screen";
}

// Options with their own rule for an empty value come before the value.empty() branch; the two
// after it need a path and share its refusal. A new option that must accept an empty value, as
// --disk does, has to stand above that branch.
Status ApplyValue(std::string_view name, std::string_view value, HostOptions& options) {
    if (name == "--lang") {
        if (value != "en" && value != "ja") return HostLine(BadValue(name, value, "en or ja"));
        // "en" stores false, which differs from leaving the optional unset: unset lets the locale
        // decide, while false holds even under a Japanese locale.
        options.japanese = value == "ja";
    } else if (name == "--disk") {
        // An empty value keeps its BIOS number empty.
        if (options.disks.size() >= kDriveRows)
            return HostLine("too many --disk options (at most 16, for 80h to 8Fh)");
        // The position in the list sets the BIOS number, so "--disk=a --disk= --disk=b" puts a at
        // 80h, leaves 81h empty and puts b at 82h. Dropping the empty entry would move b to 81h.
        options.disks.emplace_back(value);
    } else if (name == "--geometry") {
        options.geometry = ParseGeometry(value, 256, 63);
        if (!options.geometry)
            return HostLine(
                BadValue(name, value, "HEADS/SECTORS, heads 1 to 256, sectors 1 to 63"));
    } else if (name == "--screen") {
        TORVASK_TRY_ASSIGN(screen, ParseScreenChoice(value));
        options.screen = screen;
    } else if (name == "--keys") {
        TORVASK_TRY_ASSIGN(keys, ParseKeyList(value));
        // A second --keys replaces the first list, unlike --disk, which adds to its list.
        options.keys = std::move(keys);
    } else if (value.empty()) {
        return HostLine(BadValue(name, value, "a path"));
    } else if (name == "--backup-dir") {
        options.backupDir = std::string(value);
    } else {
        options.restoreBackup = std::string(value);
    }
    return {};
}

// One "--name" or "--name=value" token.
Status ApplyOption(std::string_view token, HostOptions& options) {
    // Only the first "=" separates, so "--disk=a=b.img" names the file "a=b.img". Without any "="
    // the position is npos and substr yields the whole token as the name.
    const std::size_t equals = token.find('=');
    const std::string_view name = token.substr(0, equals);
    // Kept apart from the value because "--disk" and "--disk=" both give an empty value, yet the
    // first is a missing value and the second a meaningful empty one.
    const bool hasValue = equals != std::string_view::npos;
    const std::string_view value = hasValue ? token.substr(equals + 1) : std::string_view{};

    if (IsExportOption(name) || IsCreateOption(name)) {
        if (!hasValue) return HostLine(NeedsValue(name));
        if (IsCreateOption(name)) return ApplyCreateOption(name, value, options);
        return ApplyExportOption(name, value, options);
    }
    // Handled before the flags and the value options because it is the one name that may come with
    // or without a value.
    if (name == "--attach") return ApplyAttach(value, hasValue, options);
    if (IsFlag(name)) {
        if (hasValue) return HostLine(std::string(name) + " takes no value");
        ApplyFlag(name, options);
        return {};
    }
    // An unknown name is reported before a missing value, so a mistyped option is not answered
    // with advice to give it one.
    if (!TakesValue(name)) return HostLine("unknown option ").path(name).add(" (see --help)");
    if (!hasValue) return HostLine(NeedsValue(name));
    return ApplyValue(name, value, options);
}

// The listings and the loop devices' runs are runs of their own: one of them at a time; they
// ask nothing and take no program option.
Status CheckListingRun(const HostOptions& options) {
    // Help and version requests skip these conflict checks. A bad value elsewhere on the command
    // line is still refused, because each token has been through ApplyOption by now.
    if (options.help || options.version) return {};
    if (options.readWrite && !options.attach)
        return HostLine("--rw is for --attach: it attaches the partitions for writing");
    const std::pair<bool, const char*> runs[] = {
        {options.json, "--json"},
        {options.partitions, "--partitions"},
        {options.attach, "--attach"},
        {options.detach, "--detach"},
        {options.restoreBackup.has_value(), "--restore-backup"}};
    // Holds the first run found in table order, not in the order typed: "--detach --json" is
    // reported as "--json and --detach are two runs".
    const char* first = nullptr;
    for (const auto& [given, word] : runs) {
        if (!given) continue;
        if (first != nullptr)
            return HostLine(std::string(first) + " and " + word +
                            " are two runs: give one of them");
        first = word;
    }
    // Returns when no run was named, and also for --restore-backup, which is in the table only so
    // that it conflicts with the others. It asks a y/n question, so --keys does have something to
    // answer there.
    if (first == nullptr || std::string_view(first) == "--restore-backup") return {};
    if (options.keys)
        return HostLine(std::string(first) + " asks nothing: --keys has nothing to answer there");
    // Program options such as /stat end up in the command tail, so a tail that is not empty means
    // that some were given beside a run that would not use them.
    if (!options.commandTail.empty())
        return HostLine(std::string(first) + " makes the listing itself: give it no program " +
                        "options (" + options.commandTail + ")");
    return {};
}

// Needs a terminated string. If the first byte is not 'j' the second is not read, and for "j"
// alone the second is the terminator. "ja" and "ja_JP.UTF-8" match; the test is case-sensitive.
bool StartsWithJa(const char* text) {
    return text[0] == 'j' && text[1] == 'a';
}

}  // namespace

// Fills a local HostOptions, so a caller gets either a complete result or the message, never
// half-filled options. Linux options may stand between program options: "/r --lang=ja /c" gives
// the tail "/r /c".
Result<HostOptions> ParseHostOptions(const std::vector<std::string>& args) {
    HostOptions options;
    bool hostOptionsEnded = false;
    bool firstTailToken = true;
    for (const std::string& arg : args) {
        const std::string_view token(arg);
        if (!hostOptionsEnded && token.starts_with("--")) {
            // Must be tested before ApplyOption, which would refuse a bare "--" as unknown. The
            // separator itself is dropped; after it even a token such as "--x", or another "--",
            // goes to the tail.
            if (token == "--") {
                hostOptionsEnded = true;
                continue;
            }
            TORVASK_TRY(ApplyOption(token, options));
            continue;
        }
        // A flag is used in place of testing for an empty tail because the first token may itself
        // be empty: the arguments "" and "/r" give " /r", with the blank between them kept.
        if (!firstTailToken) options.commandTail += ' ';
        options.commandTail += arg;
        firstTailToken = false;
    }
    // DOS keeps no more of a command tail; the rest is dropped (and named as ignored).
    if (options.commandTail.size() > kMaxCommandTail) {
        // The rest must be copied before resize cuts it off. A tail of exactly kMaxCommandTail
        // characters is left whole and droppedTail stays empty.
        options.droppedTail = options.commandTail.substr(kMaxCommandTail);
        options.commandTail.resize(kMaxCommandTail);
    }
    // Runs last because it compares options with one another and with the finished command tail.
    TORVASK_TRY(CheckListingRun(options));
    return options;
}

bool LocaleIsJapanese(const char* lcAll, const char* lcMessages, const char* lang) {
    for (const char* value : {lcAll, lcMessages, lang}) {
        // The first variable that is set and not empty decides, even against Japanese: LC_ALL "C"
        // with LANG "ja_JP.UTF-8" gives false. The null test must precede the read of the first
        // character.
        if (value != nullptr && value[0] != 0) return StartsWithJa(value);
    }
    return false;
}

namespace {

// The help text is cut in two around --keys, whose entry contains the key names and is filled in
// by HostUsageText. These lines are broken by hand, with descriptions starting after 26 columns;
// an option added here needs its entry in the Japanese text as well.
constexpr const char* kUsageBeforeKeys =
    "usage: torvask [Linux options] [program options]\n"
    "\n"
    "Program options (a token beginning with /, - or ?; only its letter counts):\n"
    "  (none)   convert a PC-98 disk to the combined PC-98 / PC/AT format\n"
    "  /r       restore a combined disk to a pure PC-98 disk\n"
    "  /m       make a PC-98 partition table from the MBR\n"
    "  /stat    list every disk and its partitions; writes nothing\n"
    "  /c       list with addresses by cylinder (implies /stat)\n"
    "  /z       list with sizes as block counts (implies /stat)\n"
    "  /?       show the option summary (exit status 4)\n"
    "\n"
    "Linux options (a lone -- ends them; every other token goes to the program):\n"
    "  --help                  show this text\n"
    "  --version               show the version\n"
    "  --lang=en|ja            English or Japanese console (default: from LC_ALL,\n"
    "                          LC_MESSAGES or LANG)\n"
    "  --disk=PATH             attach an image file or block device as the next\n"
    "                          BIOS disk, 80h upward (up to 16; an empty PATH leaves\n"
    "                          that number empty); without it the machine's disks\n"
    "  --geometry=HEADS/SECTORS  BIOS heads (1-256) and sectors per track (1-63) for\n"
    "                          every disk\n"
    "  --backup-dir=DIR        where the backup of sectors 0 to 15 goes before a\n"
    "                          disk is first written (default: the current folder)\n"
    "  --no-backup             make no backup before writing\n"
    "  --restore-backup=FILE   write a backup back to sectors 0 to 15 of the one\n"
    "                          disk given with --disk, after a y/n question\n"
    "  --screen=auto|always|never  draw the screen on the terminal: auto (the\n"
    "                          default) leaves the terminal alone for a listing\n"
    "                          whose output goes to a file or a pipe; never: no\n"
    "                          questions can be answered but with --keys\n"
    "  --json                  list the disks as one JSON document on standard\n"
    "                          output, without the screen (fields: torvask(8))\n"
    "  --partitions            list every partition of the disks, PC-98 and MBR,\n"
    "                          with its byte offset in the file and its volume\n"
    "  --attach                (root) a read-only loop device for each partition of\n"
    "                          the one --disk (numbered from 1 as --partitions does)\n"
    "  --attach=N,M...         (root) the same for partitions N, M... only\n"
    "  --rw                    with --attach: loop devices that can be written\n"
    "  --detach                (root) detach the loop devices of the one --disk's\n"
    "                          partitions\n";
// Follows the --keys entry directly, so it starts with a new option line and relies on Paragraph
// to have ended the line before it.
constexpr const char* kUsageAfterKeys =
    "  --export=FILE           copy the one disk given with --disk into a new image\n"
    "                          FILE (never over an existing file); its extension\n"
    "                          gives the container: .nhd, .hdi, or raw for .img,\n"
    "                          .bin, .raw, .hdn, .hds and none; any other needs\n"
    "                          --export-format (.hdd: vhd98 or raw)\n"
    "  --export-format=raw|nhd|hdi|vhd98  the container of the new image\n"
    "  --export-geometry=HEADS/SECTORS  heads and sectors per track in its header\n"
    "                          (1-255 each)\n"
    "  --export-extent=disk|table  copy the whole disk (the default) or end at the\n"
    "                          end of its table's last partition\n"
    "  --to-device             with --export=DEVICE: write the raw image onto a\n"
    "                          block device (a card), every sector, then read it\n"
    "                          back\n"
    "  --no-verify             with --to-device: do not read the device back\n"
    "  --create=FILE           make a new blank disk image FILE (container as for\n"
    "                          --export) of --size=MiB or --chs=C/H/S\n"
    "  --size=MiB              the new disk's size; heads and sectors as the\n"
    "                          emulators choose them, or --export-geometry\n"
    "  --chs=C/H/S             the new disk's cylinders, heads and sectors per track\n"
    "  --sector-size=256|512   256: a SASI disk of 5, 10, 15, 20, 30 or 40 MiB\n"
    "\n"
    "Examples:\n"
    "  torvask --disk=pc98.img --disk=game.nhd /stat  list two images\n"
    "  torvask --disk=pc98.img                        convert an image (asks first)\n"
    "  torvask --json --disk=pc98.img > disks.json    the listing as JSON\n"
    "\n"
    "The sessions, the exit statuses and more examples: man torvask (torvask(8)).\n";

// Mirrors the English first part, option by option. When breaking these lines by hand, count each
// Japanese character as two columns.
constexpr const char* kJapaneseUsageBeforeKeys =
    "使い方: torvask [Linux オプション] [プログラムのオプション]\n"
    "\n"
    "プログラムのオプション (/、- または ? で始まるトークン。文字だけが意味を持つ):\n"
    "  (なし)   PC-98 のディスクを PC-98 / PC/AT 両用形式に変換する\n"
    "  /r       両用形式のディスクを純粋な PC-98 のディスクに戻す\n"
    "  /m       MBR から PC-98 パーティションテーブルを作る\n"
    "  /stat    すべてのディスクとそのパーティションを一覧する。書き込まない\n"
    "  /c       アドレスをシリンダ番号で一覧する (/stat を含む)\n"
    "  /z       大きさをブロック数で一覧する (/stat を含む)\n"
    "  /?       オプションの要約を示す (終了ステータス 4)\n"
    "\n"
    "Linux オプション (-- だけで終わる。ほかのトークンはプログラムへ渡る):\n"
    "  --help                  この説明を示す\n"
    "  --version               バージョンを示す\n"
    "  --lang=en|ja            英語または日本語の画面 (既定は LC_ALL、LC_MESSAGES\n"
    "                          または LANG による)\n"
    "  --disk=PATH             イメージファイルかブロックデバイスを次の BIOS\n"
    "                          ディスクとして 80h から接続する (16 台まで。空の\n"
    "                          PATH はその番号を空ける)。なければマシンのディスク\n"
    "  --geometry=HEADS/SECTORS  全ディスクの BIOS ヘッド数 (1-256) とトラック\n"
    "                          あたりのセクタ数 (1-63)\n"
    "  --backup-dir=DIR        初めての書き込みの前にセクタ 0 から 15 を\n"
    "                          バックアップするフォルダ (既定はカレント)\n"
    "  --no-backup             書き込む前にバックアップを作らない\n"
    "  --restore-backup=FILE   --disk で与えた一台のディスクのセクタ 0 から 15 に\n"
    "                          バックアップを書き戻す (y/n で確認する)\n"
    "  --screen=auto|always|never  画面を端末に描くか。auto (既定) は出力が\n"
    "                          ファイルかパイプの一覧では端末に触れない。never\n"
    "                          では質問に --keys でしか答えられない\n"
    "  --json                  画面なしでディスクを一つの JSON 文書として標準\n"
    "                          出力に一覧する (項目は torvask(8))\n"
    "  --partitions            ディスクの全パーティション (PC-98 と MBR) を、\n"
    "                          ファイル内のバイト位置とボリュームとともに一覧する\n"
    "  --attach                (root) --disk で与えた一台の各パーティションに読み\n"
    "                          出し専用のループデバイスを作る (番号は 1 から)\n"
    "  --attach=N,M...         (root) パーティション N、M... だけに同じことをする\n"
    "  --rw                    --attach で書き込めるループデバイスにする\n"
    "  --detach                (root) --disk で与えた一台のパーティションの\n"
    "                          ループデバイスを外す\n";
// The Japanese counterpart of kUsageAfterKeys; both must cover the same options and examples.
constexpr const char* kJapaneseUsageAfterKeys =
    "  --export=FILE           --disk で与えた一台のディスクを新しいイメージ FILE\n"
    "                          に写す (既存のファイルには書かない)。拡張子が\n"
    "                          コンテナを決める: .nhd、.hdi、.img .bin .raw .hdn\n"
    "                          .hds と拡張子なしは raw。ほかは --export-format\n"
    "                          が要る (.hdd: vhd98 か raw)\n"
    "  --export-format=raw|nhd|hdi|vhd98  新しいイメージのコンテナ\n"
    "  --export-geometry=HEADS/SECTORS  そのヘッダのヘッド数とトラックあたりの\n"
    "                          セクタ数 (それぞれ 1-255)\n"
    "  --export-extent=disk|table  ディスク全体を写す (既定) か、表の最後の\n"
    "                          区画の終わりで止める\n"
    "  --to-device             --export=DEVICE で raw イメージをブロック\n"
    "                          デバイス (カード) の全セクタに書き、読み戻す\n"
    "  --no-verify             --to-device で読み戻さない\n"
    "  --create=FILE           新しい空のディスクイメージ FILE を作る (コンテナ\n"
    "                          は --export と同じ)。大きさは --size か --chs\n"
    "  --size=MiB              新しいディスクの大きさ。ヘッド数とセクタ数は\n"
    "                          エミュレータと同じ選び方か --export-geometry\n"
    "  --chs=C/H/S             新しいディスクのシリンダ、ヘッド、セクタ数\n"
    "  --sector-size=256|512   256: 5、10、15、20、30、40 MiB の SASI ディスク\n"
    "\n"
    "例:\n"
    "  torvask --disk=pc98.img --disk=game.nhd /stat  二つのイメージを一覧する\n"
    "  torvask --disk=pc98.img                        イメージを変換する (確認あり)\n"
    "  torvask --json --disk=pc98.img > disks.json    JSON で一覧する\n"
    "\n"
    "操作の流れ、終了ステータス、ほかの例: man torvask (torvask(8))\n";

// The width of the option column in the usage texts. The "  --keys=LIST" label passed to Paragraph
// is padded to this width, so its first line and the indented ones align.
constexpr std::size_t kUsageIndent = 26;
constexpr std::size_t kUsageWidth = 79;

// The columns that UTF-8 `text` takes on a terminal: a character of three or four bytes (the
// Japanese ones) counts two.
std::size_t Columns(std::string_view text) {
    std::size_t columns = 0;
    for (const char c : text) {
        // Where char is signed, bytes from 80h up are negative and the comparison with 0xE0 would
        // fail, so the byte is made unsigned first.
        const auto byte = static_cast<unsigned char>(c);
        // Continuation bytes (10xxxxxx) add nothing, so each character is counted once, at its
        // lead byte. "は" is E3 81 AF: E3 adds 2 and the other two bytes are skipped, so "LIST は"
        // takes 4 + 1 + 2 = 7 columns.
        if ((byte & 0xC0) != 0x80) columns += byte >= 0xE0 ? 2 : 1;
    }
    return columns;
}

// `words` after `first` (kUsageIndent columns wide), filled into lines of at most kUsageWidth
// columns, the next lines indented as the first.
std::string Paragraph(std::string_view first, std::string_view words) {
    std::string out(first);
    std::size_t column = Columns(first);
    bool lineStart = true;
    while (!words.empty()) {
        // For the last word find returns npos, which min turns into the remaining length.
        const std::size_t end = std::min(words.find(' '), words.size());
        const std::string_view word = words.substr(0, end);
        // Removes the word and the blank after it; the min keeps the last word, which has no blank
        // after it, from removing more than is left, which remove_prefix does not allow.
        words.remove_prefix(std::min(end + 1, words.size()));
        // The 1 is the blank before the word: at column 70 a word of 8 columns ends at 79 and
        // stays, one of 9 moves down. The lineStart test lets a word wider than a whole line stand
        // alone, without an empty line before it. Breaks come only at blanks, so a Japanese run
        // without blanks is never split.
        if (!lineStart && column + 1 + Columns(word) > kUsageWidth) {
            out += '\n';
            out.append(kUsageIndent, ' ');
            column = kUsageIndent;
            lineStart = true;
        }
        // The label or the indent already reaches the text column, so a blank is added only
        // between two words on the same line.
        if (!lineStart) {
            out += ' ';
            ++column;
        }
        out.append(word);
        column += Columns(word);
        lineStart = false;
    }
    return out + '\n';
}

}  // namespace

// Both texts keep every line within 79 columns (a double-width character counts two), so that
// they fit an 80-column terminal without a wrap.
const char* HostUsageText(bool japanese) {
    // Static strings are built once, at the first call, and live until the program ends, so the
    // returned pointers stay valid and the caller must not free them. Both languages are built
    // then, whichever is asked for.
    static const std::string english =
        kUsageBeforeKeys +
        Paragraph("  --keys=LIST             ",
                  "take the keys from LIST, in order, in place of the keyboard; once it is used "
                  "up every key is Esc. LIST: " +
                      KeyNameList() +
                      " or one printable character, by commas (e.g. --keys=Enter,y,y,y)") +
        kUsageAfterKeys;
    // The explicit std::string is needed because the next operand is a literal, and two character
    // pointers cannot be added. The first line of the entry is written out whole, so Paragraph
    // gets a bare indent in place of a label.
    static const std::string inJapanese =
        std::string(kJapaneseUsageBeforeKeys) +
        "  --keys=LIST             キーボードの代わりに LIST からキーを順に取る。\n" +
        Paragraph(std::string(kUsageIndent, ' '),
                  "使い切るとキーはすべて Esc。LIST は " + KeyNameList() +
                      " または印字可能な一文字をコンマで区切ったもの (例 --keys=Enter,y,y,y)") +
        kJapaneseUsageAfterKeys;
    return japanese ? inJapanese.c_str() : english.c_str();
}

// Returns a literal, which is valid for the whole run. Its newline is part of the text because
// fputs, unlike puts, adds none.
const char* HostVersionText() {
    return "torvask 1.30\n";
}

}  // namespace torvask
