#include "linux/options/options.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "disk/drive_table.h"
#include "linux/terminal/keys.h"

namespace torvask {

namespace {

// A decimal number of at most four digits, nothing else.
std::optional<int> SmallNumber(std::string_view text) {
    if (text.empty() || text.size() > 4) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// "HEADS/SECTORS" with heads 1..maxHeads and sectors 1..maxSectors.
std::optional<TrackGeometry> ParseGeometry(std::string_view text, int maxHeads, int maxSectors) {
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::optional<int> heads = SmallNumber(text.substr(0, slash));
    const std::optional<int> sectors = SmallNumber(text.substr(slash + 1));
    if (!heads || !sectors) return std::nullopt;
    if (*heads < 1 || *heads > maxHeads || *sectors < 1 || *sectors > maxSectors)
        return std::nullopt;
    return TrackGeometry{static_cast<std::uint32_t>(*heads), static_cast<std::uint32_t>(*sectors)};
}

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
    if (name == "--export") {
        if (value.empty()) return HostLine(BadValue(name, value, "the path of the new image"));
        options.exportFile = std::string(value);
        return {};
    }
    if (name == "--export-format") {
        const Container* c = ContainerNamed(value);
        if (c == nullptr || !isWritable(*c))
            return HostLine(BadValue(name, value, writableContainerWords()));
        options.exportFormat = std::string(value);
        return {};
    }
    // --export-geometry: an emulator's header holds more than a PC/AT BIOS, up to 256 sectors
    // per track.
    options.exportGeometry = ParseGeometry(value, 256, 256);
    if (!options.exportGeometry)
        return HostLine(BadValue(name, value, "HEADS/SECTORS, heads 1 to 256, sectors 1 to 256"));
    return {};
}

std::string NeedsValue(std::string_view name) {
    return std::string(name) + " needs a value: " + std::string(name) + "=...";
}

// The names of kKeyNames, by commas: "Enter, Esc, ..., Tab".
std::string KeyNameList() {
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
    for (;;) {
        const std::size_t comma = list.find(',');
        const std::string_view name = list.substr(0, comma);
        const std::uint16_t key = PcKeyOfName(name);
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

Result<ScreenChoice> ParseScreenChoice(std::string_view value) {
    if (value == "auto") return ScreenChoice::Auto;
    if (value == "always") return ScreenChoice::Always;
    if (value == "never") return ScreenChoice::Never;
    return HostLine(BadValue("--screen", value, "auto, always or never"));
}

// The options without a value.
bool IsFlag(std::string_view name) {
    return name == "--help" || name == "--version" || name == "--no-backup" || name == "--json";
}

void ApplyFlag(std::string_view name, HostOptions& options) {
    if (name == "--help") options.help = true;
    if (name == "--version") options.version = true;
    if (name == "--no-backup") options.noBackup = true;
    if (name == "--json") options.json = true;
}

// The options with a value, apart from those of --export.
bool TakesValue(std::string_view name) {
    return name == "--lang" || name == "--disk" || name == "--geometry" || name == "--backup-dir" ||
           name == "--restore-backup" || name == "--keys" || name == "--screen";
}

Status ApplyValue(std::string_view name, std::string_view value, HostOptions& options) {
    if (name == "--lang") {
        if (value != "en" && value != "ja") return HostLine(BadValue(name, value, "en or ja"));
        options.japanese = value == "ja";
    } else if (name == "--disk") {
        // An empty value keeps its BIOS number empty.
        if (options.disks.size() >= kDriveRows)
            return HostLine("too many --disk options (at most 16, for 80h to 8Fh)");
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
    const std::size_t equals = token.find('=');
    const std::string_view name = token.substr(0, equals);
    const bool hasValue = equals != std::string_view::npos;
    const std::string_view value = hasValue ? token.substr(equals + 1) : std::string_view{};

    if (name == "--export" || name == "--export-format" || name == "--export-geometry") {
        if (!hasValue) return HostLine(NeedsValue(name));
        return ApplyExportOption(name, value, options);
    }
    if (IsFlag(name)) {
        if (hasValue) return HostLine(std::string(name) + " takes no value");
        ApplyFlag(name, options);
        return {};
    }
    if (!TakesValue(name)) return HostLine("unknown option ").path(name).add(" (see --help)");
    if (!hasValue) return HostLine(NeedsValue(name));
    return ApplyValue(name, value, options);
}

// The JSON listing is a run of its own: it asks nothing and takes no program option.
Status CheckJsonRun(const HostOptions& options) {
    if (!options.json || options.help || options.version) return {};
    if (options.restoreBackup)
        return HostLine("--json and --restore-backup are two runs: give one of them");
    if (options.keys) return HostLine("--json asks nothing: --keys has nothing to answer there");
    if (!options.commandTail.empty())
        return HostLine("--json makes the listing itself: give it no program options (" +
                        options.commandTail + ")");
    return {};
}

bool StartsWithJa(const char* text) {
    return text[0] == 'j' && text[1] == 'a';
}

}  // namespace

Result<HostOptions> ParseHostOptions(const std::vector<std::string>& args) {
    HostOptions options;
    bool hostOptionsEnded = false;
    bool firstTailToken = true;
    for (const std::string& arg : args) {
        const std::string_view token(arg);
        if (!hostOptionsEnded && token.starts_with("--")) {
            if (token == "--") {
                hostOptionsEnded = true;
                continue;
            }
            TORVASK_TRY(ApplyOption(token, options));
            continue;
        }
        if (!firstTailToken) options.commandTail += ' ';
        options.commandTail += arg;
        firstTailToken = false;
    }
    // DOS keeps no more of a command tail; the rest is dropped.
    if (options.commandTail.size() > kMaxCommandTail) options.commandTail.resize(kMaxCommandTail);
    TORVASK_TRY(CheckJsonRun(options));
    return options;
}

bool LocaleIsJapanese(const char* lcAll, const char* lcMessages, const char* lang) {
    for (const char* value : {lcAll, lcMessages, lang}) {
        if (value != nullptr && value[0] != 0) return StartsWithJa(value);
    }
    return false;
}

namespace {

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
    "  --disk=PATH             attach an image file or block device as the next BIOS\n"
    "                          disk, 80h upward (up to 16; an empty PATH leaves that\n"
    "                          number empty); without --disk the machine's whole disks\n"
    "  --geometry=HEADS/SECTORS  BIOS heads (1-256) and sectors per track (1-63) for\n"
    "                          every disk\n"
    "  --backup-dir=DIR        where the backup of sectors 0 to 15 goes before a disk\n"
    "                          is first written (default: the current directory)\n"
    "  --no-backup             make no backup before writing\n"
    "  --restore-backup=FILE   write a backup back to sectors 0 to 15 of the one\n"
    "                          disk given with --disk, after a y/n question\n"
    "  --screen=auto|always|never  draw the screen on the terminal: auto (the\n"
    "                          default) leaves the terminal alone for a listing whose\n"
    "                          output goes to a file or a pipe; never: no questions\n"
    "                          can be answered but with --keys\n"
    "  --json                  list the disks as one JSON document on standard\n"
    "                          output, without the screen (fields: torvask(8))\n";
constexpr const char* kUsageAfterKeys =
    "  --export=FILE           copy the one disk given with --disk into a new image\n"
    "                          FILE (never over an existing file); its extension\n"
    "                          gives the container: .nhd, .hdi, .hdd (Virtual98),\n"
    "                          else raw\n"
    "  --export-format=raw|nhd|hdi|vhd98  the container of the new image\n"
    "  --export-geometry=HEADS/SECTORS  heads and sectors per track in its header\n"
    "\n"
    "The sessions, the exit statuses and examples: man torvask (torvask(8)).\n";

constexpr std::size_t kUsageIndent = 26;
constexpr std::size_t kUsageWidth = 79;

// `words` after `first` (kUsageIndent columns wide), filled into lines of at most kUsageWidth
// columns, the next lines indented as the first.
std::string Paragraph(std::string_view first, std::string_view words) {
    std::string out(first);
    std::size_t column = first.size();
    bool lineStart = true;
    while (!words.empty()) {
        const std::size_t end = std::min(words.find(' '), words.size());
        const std::string_view word = words.substr(0, end);
        words.remove_prefix(std::min(end + 1, words.size()));
        if (!lineStart && column + 1 + word.size() > kUsageWidth) {
            out += '\n';
            out.append(kUsageIndent, ' ');
            column = kUsageIndent;
            lineStart = true;
        }
        if (!lineStart) {
            out += ' ';
            ++column;
        }
        out.append(word);
        column += word.size();
        lineStart = false;
    }
    return out + '\n';
}

}  // namespace

const char* HostUsageText() {
    static const std::string text =
        kUsageBeforeKeys +
        Paragraph("  --keys=LIST             ",
                  "take the keys from LIST, in order, in place of the keyboard; once it is used "
                  "up every key is Esc. LIST: " +
                      KeyNameList() +
                      " or one printable character, by commas (e.g. --keys=Enter,y,y,y)") +
        kUsageAfterKeys;
    return text.c_str();
}

const char* HostVersionText() {
    return "torvask 1.30\n";
}

}  // namespace torvask
