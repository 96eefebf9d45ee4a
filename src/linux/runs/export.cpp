// The export copies a disk in blocks of 1 MiB through one buffer, whatever the disk's size.
// Blocks of zeros are never written: the new file is sized first and stays sparse there, and
// the holes of a source file are skipped without being read. The image is written under a
// temporary name in FILE's folder, synced, and only then given FILE's name, never over a file
// that exists; a failure or a signal removes the temporary file.
#include "linux/runs/export.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "formats/bytes.h"
#include "formats/records.h"
#include "linux/base/file_io.h"
#include "linux/base/result.h"
#include "linux/base/signals.h"
#include "linux/disks/block_device.h"
#include "linux/disks/disk_set.h"
#include "linux/disks/in_use.h"
#include "linux/options/options.h"
#include "linux/safety/guarded_write.h"
#include "linux/safety/unfinished_file.h"

namespace torvask {

namespace {

constexpr std::uint8_t kExportDrive = 0x80;
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
// The written data's disk writes are started in stretches of this size.
constexpr std::uint64_t kWritebackBytes = std::uint64_t{8} << 20;
// At most this much written data waits for the disk at once.
constexpr std::uint64_t kDirtyBytes = std::uint64_t{64} << 20;
// Within a block, zeros are left unwritten in pieces of a file-system block.
constexpr std::size_t kPieceBytes = 4096;
// The copy's writes: the page cache takes them in pieces it clears cheaply (a larger write
// makes it clear larger, slower pieces, and the export spends most of its time there).
constexpr std::size_t kWriteBytes = std::size_t{128} << 10;
static_assert(kWriteBytes % kPieceBytes == 0 && kWriteBytes <= kBlockBytes);
constexpr std::size_t kPageBytes = 4096;
constexpr double kMiB = 1024.0 * 1024.0;
constexpr auto kProgressEvery = std::chrono::milliseconds(250);

volatile sig_atomic_t gProgressShown = 0;

// Async-signal-safe: write only. (The temporary file is removed by its own handler first.)
void leaveExport() {
    if (gProgressShown != 0) {
        const ssize_t wrote = ::write(STDERR_FILENO, "\n", 1);
        (void)wrote;  // nothing more can be done for a line end that did not go
    }
}

void say(const std::string& line) {
    std::fprintf(stderr, "torvask: %s\n", line.c_str());
}

std::string mib(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / kMiB);
    return text;
}

// The heads and sectors per track of the new header: those asked for, the source header's,
// those of the disk's PC-98 table, or those the emulators' creators choose for its size.
Result<TrackGeometry> chooseGeometry(const ImageLayout& layout, std::span<const std::uint8_t> first,
                                     std::optional<TrackGeometry> given) {
    if (given) return *given;
    if (layout.heads != 0 && layout.sectorsPerTrack != 0)
        return TrackGeometry{layout.heads, layout.sectorsPerTrack};
    // The geometry that the conversion proposes from the disk's PC-98 table.
    if (layout.sectorSize == kSectorSize && first.size() >= 2 * kSectorSize &&
        isPc98Ipl(first.first(kSectorSize))) {
        if (const std::optional<Pc98Geometry> g =
                proposedPc98Geometry(first.subspan(kSectorSize, kSectorSize)))
            return TrackGeometry{static_cast<std::uint32_t>(g->heads),
                                 static_cast<std::uint32_t>(g->sectors)};
    }
    if (const std::optional<TrackGeometry> g = defaultImageGeometry(layout.sectorCount)) return *g;
    return HostLine("the disk's " + std::to_string(layout.sectorCount) +
                    " sectors need more than " + std::to_string(kMaxImageCylinders) +
                    " cylinders even of 16 heads x 255 sectors, more than the PC-98 emulators "
                    "open: export it raw");
}

// What the limits of a header allow, for the line that refuses a geometry.
std::string limitsText(const ContainerLimits& l) {
    std::string text = "at most " + std::to_string(l.cylinders) + " cylinders of " +
                       std::to_string(l.heads) + " heads x " + std::to_string(l.sectors) +
                       " sectors";
    if (l.mib != ~std::uint64_t{0}) text += ", under " + std::to_string((l.mib + 1) >> 10) + " GiB";
    return text;
}

// The temporary file, its folder and the new image's name in it.
struct Target {
    std::string folder;  // as given ("." when FILE has none)
    std::string name;    // FILE's last part
    int folderFd = -1;
    int fd = -1;
    std::string tempName;
    UnfinishedFile temp;     // removed on failure or on a signal until it has FILE's name
    struct stat written {};  // the temporary file, once synced: what FILE must name
    std::optional<SignalsHeldOff> naming;  // from the naming on
};

// What the lines call the run of `option`.
const char* whatOf(const char* option) {
    return std::strcmp(option, "--create") == 0 ? "--create" : "an export";
}

// Splits FILE (of `option`); the line that refuses it when it cannot name a new regular file.
Status splitTarget(const std::string& file, const char* option, Target& t) {
    const std::size_t slash = file.find_last_of('/');
    t.folder = slash == std::string::npos ? "." : file.substr(0, slash == 0 ? 1 : slash);
    t.name = slash == std::string::npos ? file : file.substr(slash + 1);
    if (t.name.empty() || t.name == "." || t.name == "..")
        return HostLine()
            .path(file)
            .add(" names a folder: ")
            .add(option)
            .add(" needs the path of a new image file");
    struct stat st {};
    // Only an export can go onto a device; --create's device is a file that exists.
    if (::lstat(file.c_str(), &st) == 0 && S_ISBLK(st.st_mode) &&
        std::strcmp(option, "--export") == 0)
        return HostLine().path(file).add(
            " is a block device; add --to-device to write the image onto it");
    if (::lstat(file.c_str(), &st) == 0)
        return HostLine()
            .path(file)
            .add(" exists; ")
            .add(whatOf(option))
            .add(" never writes over a file: choose a new name");
    if (errno != ENOENT) return SystemError(HostLine("cannot use ").path(file), errno);
    if (::stat(t.folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return HostLine("no folder ").path(t.folder).add(" to hold ").path(file);
    return {};
}

// A fresh name beside FILE, created with O_EXCL; the handler may remove it from the moment
// it exists. -1 with errno set.
int createTemporary(Target& t, mode_t mode) {
    // Long names are cut so that the temporary one stays within a name's 255 bytes.
    std::string stem(1, '.');
    stem.append(t.name, 0, 200);
    stem += ".torvask-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::uint32_t random = 0;
        if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random)
            random = static_cast<std::uint32_t>(::getpid()) * 2654435761u +
                     static_cast<std::uint32_t>(attempt);
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", random);
        t.tempName = stem + suffix;
        const int fd = t.temp.create(t.folderFd, t.tempName, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

void removeTemporary(Target& t) {
    const SignalsHeldOff held;
    if (t.fd >= 0) ::close(t.fd);
    t.fd = -1;
    t.temp.remove();
}

// The copy's buffer of kBlockBytes, on a page boundary: the kernel copies into a misaligned
// buffer at half the speed, and a device written around its page cache needs it aligned.
// Null when memory is short.
using CopyBuffer = std::unique_ptr<std::uint8_t, decltype(&std::free)>;
CopyBuffer copyBuffer() {
    return {static_cast<std::uint8_t*>(std::aligned_alloc(kPageBytes, kBlockBytes)), &std::free};
}

bool allZero(const std::uint8_t* p, std::size_t n) {
    // Each byte equal to the one before it, and the first zero.
    return n == 0 || (p[0] == 0 && std::memcmp(p, p + 1, n - 1) == 0);
}

// Progress on a terminal: a line rewritten in place a few times a second.
class Progress {
  public:
    Progress(std::uint64_t total, bool shown)
        : total_(total), shown_(shown), start_(std::chrono::steady_clock::now()), last_(start_) {}

    void update(std::uint64_t done) {
        if (!shown_) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - last_ < kProgressEvery) return;
        last_ = now;
        put(ExportProgressLine(done, total_, seconds(now)));
    }

    // The last line, left on the terminal.
    void finish(const std::string& line) {
        if (!shown_) return;
        put(line);
        stop();
    }

    // Ends the line shown, if any, so that what follows starts on a line of its own.
    void stop() const {
        if (!shown_ || gProgressShown == 0) return;
        std::fputs("\n", stderr);
        gProgressShown = 0;
    }

    double seconds() const { return seconds(std::chrono::steady_clock::now()); }

  private:
    double seconds(std::chrono::steady_clock::time_point now) const {
        return std::chrono::duration<double>(now - start_).count();
    }

    void put(const std::string& line) {
        std::string text = "\r" + line;
        // Blanks over what a longer line before it left.
        if (line.size() < width_) text.append(width_ - line.size(), ' ');
        width_ = std::max(width_, line.size());
        std::fputs(text.c_str(), stderr);
        std::fflush(stderr);
        gProgressShown = 1;
    }

    std::uint64_t total_;
    bool shown_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_;
    std::size_t width_ = 0;
};

struct Copy {
    int in = -1;
    bool fromDevice = false;
    std::uint64_t inOffset = 0;  // the source's header
    std::uint64_t inFileSize = 0;
    int out = -1;
    std::uint64_t outOffset = 0;  // the new header
    std::uint64_t bytes = 0;      // the disk's
    std::uint32_t sectorSize = 512;
};

// Writes the parts of `block` (the disk's bytes for file offset `at`) that are not zeros, in
// pieces that match the file system's blocks of the new file, whatever its header's size:
// a block that holds nothing but zeros is never allocated. 0 or the errno.
int writeNonZero(int out, std::uint64_t at, std::span<const std::uint8_t> block) {
    std::size_t runStart = 0;
    bool inRun = false;
    std::size_t p = 0;
    while (p < block.size()) {
        const std::size_t toBoundary =
            kPieceBytes - static_cast<std::size_t>((at + p) % kPieceBytes);
        const std::size_t n = std::min(toBoundary, block.size() - p);
        const bool data = !allZero(block.data() + p, n);
        if (data && !inRun) {
            runStart = p;
            inRun = true;
        } else if (!data && inRun) {
            if (const int err =
                    writeExactly(out, block.subspan(runStart, p - runStart), at + runStart);
                err != 0)
                return err;
            inRun = false;
        }
        p += n;
    }
    if (inRun) return writeExactly(out, block.subspan(runStart), at + runStart);
    return 0;
}

// Where the disk's bytes from `pos` on have data in the source file: the start and end of
// the next stretch that is not a hole, from the file system (SEEK_DATA, SEEK_HOLE). False
// when only holes are left. Without those answers, all of the rest counts as data.
bool nextData(const Copy& c, std::uint64_t pos, std::uint64_t readable, bool& seekHoles,
              std::uint64_t& from, std::uint64_t& to) {
    from = pos;
    to = readable;
    if (!seekHoles) return true;
    const off_t data = ::lseek(c.in, static_cast<off_t>(c.inOffset + pos), SEEK_DATA);
    if (data < 0 && errno == ENXIO) return false;
    if (data < 0) {
        seekHoles = false;
        return true;
    }
    const off_t hole = ::lseek(c.in, data, SEEK_HOLE);
    from = static_cast<std::uint64_t>(data) - c.inOffset;
    if (hole >= 0) to = std::min(readable, static_cast<std::uint64_t>(hole) - c.inOffset);
    return from < readable;
}

// Starts the disk writes of what the copy has written, a stretch at a time, and waits for
// those of the stretch before: the sync at the end then waits only for the last ones, and the
// page cache holds few dirty pages whatever the image's size. A hint only: a failure is the
// final sync's to report.
class Writeback {
  public:
    explicit Writeback(int fd) : fd_(fd) {}
    void wrote(std::uint64_t upTo) {
        if (upTo < started_ + kWritebackBytes) return;
        (void)::sync_file_range(fd_, static_cast<off_t>(started_),
                                static_cast<off_t>(upTo - started_), SYNC_FILE_RANGE_WRITE);
        started_ = upTo;
        // Those some stretches back are waited for: dirty pages stay bounded.
        if (started_ > waited_ + kDirtyBytes) {
            const std::uint64_t to = started_ - kDirtyBytes;
            (void)::sync_file_range(
                fd_, static_cast<off_t>(waited_), static_cast<off_t>(to - waited_),
                SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
            waited_ = to;
        }
    }

  private:
    int fd_;
    std::uint64_t started_ = 0;  // writes started for the file's bytes below this
    std::uint64_t waited_ = 0;   // and done below this
};

// The file bytes [start, end) of the new image that a stretch of data [from, to) of the disk
// falls in, widened to whole pages of the new file: where its header puts the disk's bytes off
// the page grid, each write still fills whole pages (no page cleared, then half written).
// Never over the header, nor past what the source holds.
void pagesOf(const Copy& c, std::uint64_t from, std::uint64_t to, std::uint64_t readable,
             std::uint64_t& start, std::uint64_t& end) {
    start = std::max(c.outOffset, (c.outOffset + from) / kPieceBytes * kPieceBytes);
    end = std::min(c.outOffset + readable,
                   (c.outOffset + to + kPieceBytes - 1) / kPieceBytes * kPieceBytes);
}

// The copy of the disk's bytes. 0, or the errno with `failedRead` telling which side failed
// and `where` the disk's byte offset.
int copyData(const Copy& c, std::span<std::uint8_t> buffer, Progress& progress, bool& failedRead,
             std::uint64_t& where) {
    // Past the end of a short file the disk reads as zeros: nothing to copy there.
    std::uint64_t readable = c.bytes;
    if (!c.fromDevice)
        readable = std::min(c.bytes, c.inFileSize > c.inOffset ? c.inFileSize - c.inOffset : 0);
    bool seekHoles = !c.fromDevice;
    Writeback writeback(c.out);
    std::uint64_t pos = 0;
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    while (pos < readable && nextData(c, pos, readable, seekHoles, from, to)) {
        std::uint64_t at = 0;  // in the new file
        std::uint64_t end = 0;
        pagesOf(c, from, to, readable, at, end);
        while (at < end) {
            // Blocks end on the new file's grid of kWriteBytes: its pages come whole and aligned.
            const std::uint64_t next = std::min(end, (at / kWriteBytes + 1) * kWriteBytes);
            const auto n = static_cast<std::size_t>(next - at);
            const std::span<std::uint8_t> block = buffer.first(n);
            pos = at - c.outOffset;
            std::size_t got = 0;
            // Reads stop at the length the file had at the start: one that ends before it was
            // cut meanwhile (ENODATA), and a device never ends early.
            int err = readExactly(c.in, block, c.inOffset + pos, &got);
            if (err == ENODATA && c.fromDevice) err = ENXIO;
            if (err != 0) {
                failedRead = true;
                where = pos + got;
                return err;
            }
            if (err = writeNonZero(c.out, at, block); err != 0) {
                failedRead = false;
                where = pos;
                return err;
            }
            at = next;
            writeback.wrote(at);
            progress.update(at - c.outOffset);
        }
        pos = end - c.outOffset;
    }
    return 0;
}

std::string durationText(double seconds) {
    // Rounded to the nearest second: a duration is never negative, where adding a half and
    // cutting rounds right; libm's lround would make every run load libm for this one call.
    const long s = static_cast<long>(seconds + 0.5);  // NOLINT(bugprone-incorrect-roundings)
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

}  // namespace

Result<ExportPlan> PlanExport(const ImageLayout& layout, std::span<const std::uint8_t> firstSectors,
                              ImageFormat format, std::optional<TrackGeometry> geometry) {
    ExportPlan plan{format, layout.sectorSize, layout.sectorCount, layout.sectorCount, 0, {}};
    const std::string size = std::to_string(layout.sectorSize) + "-byte sectors";
    if (layout.sectorCount == 0) return HostLine("the disk has no sectors to export");
    const Container& row = ContainerOf(format);
    if (!holdsSectorSize(row, layout.sectorSize))
        return HostLine("the disk has " + size + ", which " + row.header +
                        " cannot hold: export it to " + containersHolding(layout.sectorSize));
    if (format == ImageFormat::Raw) return plan;
    const ContainerLimits& limits = row.limits;
    TORVASK_TRY_ASSIGN(g, chooseGeometry(layout, firstSectors, geometry));
    const std::uint64_t perCylinder = std::uint64_t{g.heads} * g.sectors;
    const std::uint64_t cylinders = (layout.sectorCount + perCylinder - 1) / perCylinder;
    const std::uint64_t total = cylinders * perCylinder;
    // As for --create: the emulators open a disk of 256-byte sectors only in a SASI disk's
    // geometry, which a geometry asked for must keep.
    const ImageHeaderGeometry shape{static_cast<std::uint32_t>(cylinders), g.heads, g.sectors,
                                    layout.sectorSize};
    if (geometry && layout.sectorSize == 256 &&
        (shape.cylinders != cylinders || !isSasiGeometry(shape)))
        return HostLine("a SASI disk of 256-byte sectors is " + sasiShapes() + ", not " +
                        std::to_string(cylinders) + "/" + std::to_string(g.heads) + "/" +
                        std::to_string(g.sectors) + ": drop --export-geometry");
    if (g.heads > limits.heads || g.sectors > limits.sectors || cylinders > limits.cylinders ||
        total > limits.totalSectors || total > kMaxImageSectors ||
        ((total * layout.sectorSize) >> 20) > limits.mib)
        return HostLine(std::to_string(cylinders) + " cylinders of " + std::to_string(g.heads) +
                        " heads x " + std::to_string(g.sectors) + " sectors (" +
                        mib(total * layout.sectorSize) + " MiB) do not fit " + row.header + " (" +
                        limitsText(limits) + "): choose another --export-geometry or container");
    plan.imageSectors = total;
    plan.geometry = shape;
    plan.headerBytes = newHeaderBytes(row, layout.sectorSize);
    return plan;
}

Result<std::uint64_t> TableEnd(std::span<const std::uint8_t> firstSectors, std::uint32_t sectorSize,
                               std::uint64_t sectorCount) {
    if (sectorSize != kSectorSize || firstSectors.size() < 2 * kSectorSize)
        return HostLine("--export-extent=table reads the tables of 512-byte sectors only");
    const std::span<const std::uint8_t> sector0 = firstSectors.first(kSectorSize);
    const std::span<const std::uint8_t> table = firstSectors.subspan(kSectorSize, kSectorSize);
    std::uint64_t end = 0;
    if (isPc98Ipl(sector0) && pc98TableLength(table) > 0) {
        const std::optional<Pc98Geometry> g = proposedPc98Geometry(table);
        if (!g) return HostLine("the PC-98 table gives no geometry to find its partitions' ends");
        for (int i = 0; i < pc98TableLength(table); ++i) {
            const std::uint64_t last = pc98SectorAddress(endAddress(readPc98Entry(table, i)),
                                                         static_cast<std::uint32_t>(g->heads),
                                                         static_cast<std::uint32_t>(g->sectors));
            end = std::max(end, last + 1);
        }
    } else if (load_le16(sector0, mbr::mbrSignature) == kBootSignature) {
        for (int slot = 0; slot < mbr::slots; ++slot) {
            const MbrPartitionEntry e = readMbrEntry(sector0, slot);
            if (e.fsid != 0 && e.blocks != 0)
                end = std::max(end, std::uint64_t{e.startLba} + e.blocks);
        }
    }
    if (end == 0)
        return HostLine("--export-extent=table: the disk has no partition table to end at");
    if (end > sectorCount)
        return HostLine("--export-extent=table: a partition ends at sector " + std::to_string(end) +
                        ", past the disk's " + std::to_string(sectorCount) + " sectors");
    return end;
}

std::vector<std::uint8_t> ExportHeader(const ExportPlan& plan) {
    std::vector<std::uint8_t> header(static_cast<std::size_t>(plan.headerBytes));
    if (const auto encode = ContainerOf(plan.format).encode; encode != nullptr)
        encode(header, plan.geometry);
    return header;
}

std::string ExportProgressLine(std::uint64_t doneBytes, std::uint64_t totalBytes, double seconds) {
    const double fraction =
        totalBytes == 0 ? 1.0 : static_cast<double>(doneBytes) / static_cast<double>(totalBytes);
    const double rate = seconds > 0 ? static_cast<double>(doneBytes) / kMiB / seconds : 0;
    char text[128];
    std::snprintf(
        text, sizeof text, "%3d%%  %s of %s MiB  %.1f MiB/s  %s left",
        static_cast<int>(fraction * 100), mib(doneBytes).c_str(), mib(totalBytes).c_str(), rate,
        rate > 0 ? durationText(static_cast<double>(totalBytes - doneBytes) / kMiB / rate).c_str()
                 : "-:--");
    return text;
}

namespace {

// The options that go with a run that is not asked for.
Status CheckStrayOptions(const HostOptions& options) {
    if (options.exportFormat)
        return HostLine("--export-format goes with --export=FILE or --create=FILE");
    if (options.exportGeometry)
        return HostLine("--export-geometry goes with --export=FILE or --create=FILE");
    if (options.exportExtent != ExportExtent::Disk)
        return HostLine("--export-extent goes with --export=FILE");
    if (options.toDevice) return HostLine("--to-device goes with --export=DEVICE");
    if (options.noVerify) return HostLine("--no-verify goes with --export=DEVICE --to-device");
    if (options.createMiB) return HostLine("--size goes with --create=FILE");
    if (options.createChs) return HostLine("--chs goes with --create=FILE");
    if (options.sectorSize) return HostLine("--sector-size goes with --create=FILE");
    return {};
}

Status CheckCreateOptions(const HostOptions& options) {
    if (options.restoreBackup)
        return HostLine("--create and --restore-backup cannot be used together");
    if (options.json) return HostLine("--create and --json cannot be used together");
    if (options.keys) return HostLine("--create asks nothing: drop --keys");
    if (!options.disks.empty()) return HostLine("--create makes a new disk: drop --disk");
    if (!options.commandTail.empty())
        return HostLine("--create runs alone: drop the program options (" + options.commandTail +
                        ")");
    if (options.toDevice || options.noVerify || options.exportExtent != ExportExtent::Disk)
        return HostLine("--to-device, --no-verify and --export-extent go with --export");
    if (!options.createMiB && !options.createChs)
        return HostLine("--create needs the new disk's size: --size=MiB or --chs=C/H/S");
    if (options.createMiB && options.createChs)
        return HostLine("--size and --chs both give the size: give one of them");
    if (options.createChs && options.exportGeometry)
        return HostLine("--chs gives the heads and sectors: drop --export-geometry");
    return {};
}

}  // namespace

Status CheckExportOptions(const HostOptions& options) {
    if (options.exportFile && options.createFile)
        return HostLine("--export and --create are two runs: give one of them");
    if (options.createFile) return CheckCreateOptions(options);
    if (!options.exportFile) return CheckStrayOptions(options);
    if (options.restoreBackup)
        return HostLine("--export and --restore-backup cannot be used together");
    if (options.json) return HostLine("--export and --json cannot be used together");
    if (options.keys) return HostLine("--export asks nothing: drop --keys");
    if (!NamesOneDisk(options))
        return HostLine("--export needs exactly one --disk, the disk to copy");
    if (!options.commandTail.empty())
        return HostLine("--export runs alone: drop the program options (" + options.commandTail +
                        ")");
    if (options.createMiB || options.createChs || options.sectorSize)
        return HostLine("--size, --chs and --sector-size go with --create=FILE");
    if (options.noVerify && !options.toDevice) return HostLine("--no-verify goes with --to-device");
    return {};
}

Result<ExportPlan> PlanCreate(ImageFormat format, const HostOptions& options) {
    const Container& row = ContainerOf(format);
    const std::uint32_t size = options.sectorSize.value_or(kSectorSize);
    if (!holdsSectorSize(row, size))
        return HostLine(std::string(row.header) + " cannot hold " + std::to_string(size) +
                        "-byte sectors: make it " + containersHolding(size));
    ImageHeaderGeometry g{};
    if (options.createChs) {
        g = *options.createChs;
        // The emulators open a disk of 256-byte sectors only in a SASI disk's geometry.
        if (size != kSectorSize && !isSasiGeometry(g))
            return HostLine("a SASI disk of " + std::to_string(size) + "-byte sectors is " +
                            sasiShapes() + ", not " + std::to_string(g.cylinders) + "/" +
                            std::to_string(g.heads) + "/" + std::to_string(g.sectors));
    } else if (size != kSectorSize) {
        if (options.exportGeometry)
            return HostLine("--sector-size=" + std::to_string(size) +
                            " takes the SASI geometry of its size: drop --export-geometry");
        const std::optional<ImageHeaderGeometry> sasi = sasiGeometry(*options.createMiB);
        if (!sasi)
            return HostLine("a SASI disk of " + std::to_string(size) + "-byte sectors has " +
                            sasiSizes() + " MiB, not " + std::to_string(*options.createMiB));
        g = *sasi;
    } else {
        const std::uint64_t bytes = *options.createMiB << 20;
        const std::optional<TrackGeometry> t = options.exportGeometry
                                                   ? options.exportGeometry
                                                   : defaultImageGeometry(bytes / kSectorSize);
        const std::uint64_t perCylinder = t ? std::uint64_t{t->heads} * t->sectors * size : 1;
        const std::uint64_t cylinders = (bytes + perCylinder - 1) / perCylinder;
        if (!t || cylinders > kMaxImageCylinders)
            return HostLine(std::to_string(*options.createMiB) + " MiB need more than " +
                            std::to_string(kMaxImageCylinders) + " cylinders" +
                            (t ? " of " + std::to_string(t->heads) + " heads x " +
                                     std::to_string(t->sectors) + " sectors"
                               : std::string(" even of 16 heads x 255 sectors")) +
                            ", more than the PC-98 emulators open");
        g = ImageHeaderGeometry{static_cast<std::uint32_t>(cylinders), t->heads, t->sectors, 0};
    }
    g.sectorSize = size;
    // The row's limits within what the emulators open; the line names the one that counts
    // (a Virtual98 header's size in MiB too).
    const ContainerLimits l{std::min<std::uint64_t>(row.limits.cylinders, kMaxImageCylinders),
                            std::min(row.limits.heads, kMaxImageHeads),
                            std::min(row.limits.sectors, kMaxImageTrackSectors),
                            row.limits.totalSectors, row.limits.mib};
    const std::uint64_t total = std::uint64_t{g.cylinders} * g.heads * g.sectors;
    if (g.cylinders > l.cylinders || g.heads > l.heads || g.sectors > l.sectors ||
        total > l.totalSectors || ((total * size) >> 20) > l.mib)
        return HostLine(std::to_string(g.cylinders) + " cylinders of " + std::to_string(g.heads) +
                        " heads x " + std::to_string(g.sectors) + " sectors (" + mib(total * size) +
                        " MiB) do not fit " + row.header + " as the PC-98 emulators open it (" +
                        limitsText(l) + ")");
    ExportPlan plan{format, size, 0, total, newHeaderBytes(row, size), g};
    if (format == ImageFormat::Raw) plan.geometry = {};
    return plan;
}

namespace {

// The disk to copy as the plan knows it: its layout, its descriptor (kept by the disk set), the
// source file's size and mode, and its sectors 0 and 1 for the geometry of a PC-98 table.
struct Source {
    std::string path;
    DiskSet::DriveInfo disk;
    int fd = -1;
    struct stat st {};
    std::array<std::uint8_t, 2 * kSectorSize> first{};
};

// The line that refuses an attached drive that could not be opened; none when it was.
Status opened(const DiskSet& disks, std::uint8_t drive) {
    const std::optional<DiskSet::DriveInfo> d = disks.info(drive);
    if (d && d->openError != 0)
        return OpenFailure(d->path, d->sizeUnread).add(": ").add(DiskOpenReason(d->openError));
    return {};
}

// Attaches the one disk; the line that refuses it when it cannot be opened.
Status attachSource(DiskSet& disks, const std::string& path) {
    TORVASK_TRY(disks.attach({path}));
    return opened(disks, kExportDrive);
}

// What the plan reads of the attached disk: the source's status and its first two sectors
// (zeros past the end of a shorter disk).
Result<Source> readSource(const DiskSet& disks, const std::string& path) {
    Source s;
    s.path = path;
    s.disk = *disks.info(kExportDrive);
    s.fd = disks.readDescriptor(kExportDrive);
    if (::fstat(s.fd, &s.st) != 0) return SystemError(HostLine("cannot read ").path(path), errno);
    std::size_t got = 0;
    const int err = readExactly(s.fd, s.first, s.disk.layout.headerBytes, &got);
    if (err != 0 && err != ENODATA)
        return SystemError(HostLine("cannot read sector 0 of ").path(path), err);
    return s;
}

// What the new header cannot say: an HDI's data-size field has 32 bits.
void sayHeaderNotes(const ExportPlan& plan) {
    const std::uint64_t bytes = plan.imageSectors * plan.sectorSize;
    if (plan.format == ImageFormat::Hdi && bytes > 0xFFFFFFFFu)
        say("the HDI data size field cannot hold " + std::to_string(bytes) +
            " bytes: it says FFFFFFFFh, and readers take the size from the geometry");
}

// The lines that tell what the new image holds beyond the disk's own sectors.
void sayPlan(const Source& source, const ExportPlan& plan) {
    if (const std::optional<HostLine> line = dataSizeNotice(source.path, source.disk.layout))
        say(line->forStream(STDERR_FILENO));
    sayHeaderNotes(plan);
    if (const std::uint64_t added = plan.imageSectors - plan.diskSectors; added != 0)
        say(std::to_string(added) + (added == 1 ? " sector" : " sectors") +
            " of zeros added to fill the last cylinder of " + std::to_string(plan.geometry.heads) +
            " heads x " + std::to_string(plan.geometry.sectors) + " sectors");
}

// The new image's permissions: readable by all as the source was, unless the source was kept
// from them; a copy of a block device (a whole disk) is for its owner only.
mode_t modeOfCopy(const Source& source) {
    return source.disk.blockDevice ? 0600 : (0644 & (source.st.st_mode | 0600));
}

// Opens FILE's folder and creates the temporary file in it, with `mode`.
Status createImage(Target& target, mode_t mode) {
    target.folderFd = retryInterrupted(
        [&] { return ::open(target.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (target.folderFd < 0)
        return SystemError(HostLine("cannot use the folder ").path(target.folder), errno);
    target.fd = createTemporary(target, mode);
    if (target.fd < 0)
        return SystemError(HostLine("cannot create a new file in ").path(target.folder), errno);
    return {};
}

std::string temporaryPath(const Target& target) {
    return target.folder + "/" + target.tempName;
}

// The temporary file sized as the whole image (sparse), with its header.
Status startImage(const Target& target, const ExportPlan& plan) {
    const std::uint64_t imageBytes = plan.headerBytes + plan.imageSectors * plan.sectorSize;
    const std::vector<std::uint8_t> header = ExportHeader(plan);
    if (retryInterrupted([&] { return ::ftruncate(target.fd, static_cast<off_t>(imageBytes)); }) !=
        0)
        return SystemError(HostLine("cannot make ")
                               .path(temporaryPath(target))
                               .add(" " + std::to_string(imageBytes) + " bytes long"),
                           errno);
    if (const int err = writeExactly(target.fd, header, 0); err != 0)
        return SystemError(HostLine("cannot write ").path(temporaryPath(target)), err);
    return {};
}

// The source file's length is the one measured at the start: a file that grew or shrank while
// it was read was not copied as one. `during` names the run, `outcome` ends the line.
Status sameLength(const Source& source, const char* during, const char* outcome) {
    struct stat now {};
    if (::fstat(source.fd, &now) != 0)
        return SystemError(HostLine("cannot read ").path(source.path), errno);
    if (now.st_size == source.st.st_size) return {};
    return HostLine()
        .path(source.path)
        .add(std::string(" changed its length during ") + during + " (" +
             std::to_string(source.st.st_size) + " bytes, then " + std::to_string(now.st_size) +
             ")" + outcome);
}

// The temporary file synced, and what it is then kept for the check that FILE names it.
Status syncImage(Target& target) {
    if (retryInterrupted([&] { return ::fsync(target.fd); }) != 0 ||
        ::fstat(target.fd, &target.written) != 0)
        return SystemError(HostLine("cannot sync ").path(temporaryPath(target)), errno);
    return {};
}

// The disk's bytes copied into the temporary file behind its header, and synced.
Status copyImage(Target& target, const Source& source, const ExportPlan& plan,
                 std::span<std::uint8_t> buffer, Progress& progress) {
    (void)::posix_fadvise(source.fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    const Copy copy{source.fd,
                    source.disk.blockDevice,
                    source.disk.layout.headerBytes,
                    static_cast<std::uint64_t>(source.st.st_size),
                    target.fd,
                    plan.headerBytes,
                    plan.diskSectors * plan.sectorSize,
                    plan.sectorSize};
    bool failedRead = false;
    std::uint64_t where = 0;
    if (const int err = copyData(copy, buffer, progress, failedRead, where); err != 0) {
        progress.stop();
        if (failedRead && err == ENODATA)
            return HostLine()
                .path(source.path)
                .add(" became shorter during the export: nothing exported");
        if (failedRead)
            return SystemError(
                HostLine("cannot read sector " + std::to_string(where / plan.sectorSize) + " of ")
                    .path(source.path),
                err);
        return SystemError(HostLine("cannot write ").path(temporaryPath(target)), err);
    }
    TORVASK_TRY(sameLength(source, "the export", ": nothing exported"));
    return syncImage(target);
}

// Gives the synced temporary file FILE's name, never over a file that exists: 0, or the errno
// (EEXIST: FILE exists). Where a hard link names it, `leftErr` is the errno of the removal of
// the temporary name that failed, else 0.
int giveName(const Target& t, int& leftErr) {
    leftErr = 0;
    if (retryInterrupted([&] {
            return ::renameat2(t.folderFd, t.tempName.c_str(), t.folderFd, t.name.c_str(),
                               RENAME_NOREPLACE);
        }) == 0)
        return 0;
    const int err = errno;
    // A file system without the flag: a hard link fails as well where FILE exists.
    if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP) return err;
    if (retryInterrupted([&] {
            return ::linkat(t.folderFd, t.tempName.c_str(), t.folderFd, t.name.c_str(), 0);
        }) != 0)
        return errno;
    if (retryInterrupted([&] { return ::unlinkat(t.folderFd, t.tempName.c_str(), 0); }) != 0)
        leftErr = errno;
    return 0;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// FILE, as given, names the file written: another program may have put a link in place of the
// temporary name, or moved or replaced the folder, while the export ran.
Status namesWritten(const Target& target, const std::string& file) {
    struct stat named {};
    struct stat folderNow {};
    struct stat folderOpen {};
    if (::fstatat(target.folderFd, target.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        ::stat(target.folder.c_str(), &folderNow) != 0 ||
        ::fstat(target.folderFd, &folderOpen) != 0)
        return SystemError(HostLine("cannot check that ").path(file).add(" names the new image"),
                           errno);
    if (!sameFile(named, target.written) || !sameFile(folderNow, folderOpen))
        return HostLine().path(file).add(
            " does not name the new image: another program replaced its temporary name or "
            "moved its folder during the export");
    return {};
}

// Gives the synced temporary file FILE's name, never over a file, and syncs the folder; the
// name and the sync in one stretch that a signal does not cut, held off until the run has
// written its last line (the target goes last): a signal meanwhile ends it after that line.
// EEXIST: FILE was made meanwhile.
Status nameImage(Target& target, const std::string& file) {
    target.naming.emplace();
    int leftErr = 0;
    const int nameErr = giveName(target, leftErr);
    if (nameErr == EEXIST)
        return HostError{HostLine().path(file).add(
                             " was made by another program meanwhile; an export never writes "
                             "over a file: choose a new name"),
                         EEXIST};
    if (nameErr != 0)
        return SystemError(HostLine("cannot name the new image ").path(file), nameErr);
    target.temp.keep();
    // The image was synced before it was named: a close that fails loses none of it. (It is
    // never made again: the descriptor is released whatever close answers.)
    (void)::close(target.fd);
    target.fd = -1;
    if (retryInterrupted([&] { return ::fsync(target.folderFd); }) != 0 && errno != EINVAL) {
        const int err = errno;
        // The name goes only while it is the image's: another program may have put its own
        // file there meanwhile.
        struct stat named {};
        if (::fstatat(target.folderFd, target.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            sameFile(named, target.written))
            (void)retryInterrupted(
                [&] { return ::unlinkat(target.folderFd, target.name.c_str(), 0); });
        return SystemError(HostLine("cannot sync ").path(file).add(" into its folder"), err);
    }
    TORVASK_TRY(namesWritten(target, file));
    if (leftErr != 0)
        return SystemError(HostLine()
                               .path(file)
                               .add(" is complete, but its temporary name ")
                               .path(temporaryPath(target))
                               .add(" is left as a second name of it; remove it"),
                           leftErr);
    return {};
}

// The new image written: the temporary file made, sized, given its header and (with a source)
// the disk's bytes, synced and named FILE; `done` begins the last line on a terminal.
Status writeImage(Target& target, const Source* source, const ExportPlan& plan,
                  const std::string& file, mode_t mode, const char* done) {
    const CopyBuffer buffer = copyBuffer();
    if (!buffer) return HostLine("not enough memory for the copy");
    // A broken pipe on standard error or a file-size limit must end in a reported failure
    // with the temporary file removed, not in a signal that leaves it.
    InstallTerminationHandlers(leaveExport);
    std::signal(SIGXFSZ, SIG_IGN);

    TORVASK_TRY(createImage(target, mode));
    TORVASK_TRY(startImage(target, plan));
    Progress progress(plan.diskSectors * plan.sectorSize, ::isatty(STDERR_FILENO) == 1);
    if (source != nullptr)
        TORVASK_TRY(copyImage(target, *source, plan, {buffer.get(), kBlockBytes}, progress));
    else
        TORVASK_TRY(syncImage(target));
    TORVASK_TRY(nameImage(target, file));
    ::close(target.folderFd);

    const std::uint64_t imageBytes = plan.headerBytes + plan.imageSectors * plan.sectorSize;
    char text[160];
    std::snprintf(text, sizeof text, ": %s MiB, %llu sectors of %u bytes (%s), in %.1f s",
                  mib(imageBytes).c_str(), static_cast<unsigned long long>(plan.imageSectors),
                  static_cast<unsigned>(plan.sectorSize), imageFormatName(plan.format),
                  progress.seconds());
    progress.finish(done + HostLine().path(file).screen() + text);  // on a terminal only
    return {};
}

// The line of --export-extent=table.
void sayLeftOut(std::uint64_t sectors) {
    say(std::to_string(sectors) + (sectors == 1 ? " sector" : " sectors") +
        " after the end of the last partition left out (--export-extent=table)");
}

// With --export-extent=table, the source ends with its last partition, and the line says how
// much is left out.
Status cutAtTable(Source& source, ExportExtent extent) {
    if (extent != ExportExtent::Table) return {};
    TORVASK_TRY_ASSIGN(
        end, TableEnd(source.first, source.disk.layout.sectorSize, source.disk.layout.sectorCount));
    sayLeftOut(source.disk.layout.sectorCount - end);
    source.disk.layout.sectorCount = end;
    return {};
}

// The export's one place where an error becomes its line and the run's status.
int endWith(const HostError& error, int status) {
    say(error.line.forStream(STDERR_FILENO));
    return status;
}

// A plan refused: its line, after the path it was made for.
int refusePlan(const std::string& path, const HostError& error) {
    return endWith({HostLine().path(path).add(": ").add(error.line), 0}, kExportRefused);
}

// The run's status once the new image is written as `writeImage` writes it; on failure the
// temporary file is removed (FILE made meanwhile by another program is a refusal).
int writeNewImage(Target& target, const Source* source, const ExportPlan& plan,
                  const std::string& file, mode_t mode, const char* done) {
    if (const Status written = writeImage(target, source, plan, file, mode, done); !written) {
        removeTemporary(target);
        return endWith(written.error(),
                       written.error().error == EEXIST ? kExportRefused : kExportFailed);
    }
    return kExportDone;
}

}  // namespace

int RunExport(const HostOptions& options) {
    const std::string& file = *options.exportFile;
    Target target;
    if (const Status named = splitTarget(file, "--export", target); !named)
        return endWith(named.error(), kExportRefused);
    const Result<ImageFormat> format = NewImageFormat(file, options.exportFormat);
    if (!format) return endWith(format.error(), kExportRefused);

    // The plan: the disk attached and read, the container and geometry chosen.
    DiskSet disks;
    if (const Status attached = attachSource(disks, options.disks[0]); !attached)
        return endWith(attached.error(), kExportRefused);
    Result<Source> source = readSource(disks, options.disks[0]);
    if (!source) return endWith(source.error(), kExportFailed);
    if (const Status cut = cutAtTable(*source, options.exportExtent); !cut)
        return endWith(cut.error(), kExportRefused);
    const Result<ExportPlan> plan =
        PlanExport(source->disk.layout, source->first, *format, options.exportGeometry);
    if (!plan) return refusePlan(source->path, plan.error());
    sayPlan(*source, *plan);

    // The copy: nothing but the temporary file is made until it is whole and synced.
    return writeNewImage(target, &*source, *plan, file, modeOfCopy(*source), "Exported ");
}

int RunCreate(const HostOptions& options) {
    const std::string& file = *options.createFile;
    Target target;
    if (const Status named = splitTarget(file, "--create", target); !named)
        return endWith(named.error(), kExportRefused);
    const Result<ImageFormat> format = NewImageFormat(file, options.exportFormat);
    if (!format) return endWith(format.error(), kExportRefused);
    const Result<ExportPlan> plan = PlanCreate(*format, options);
    if (!plan) return refusePlan(file, plan.error());
    sayHeaderNotes(*plan);
    return writeNewImage(target, nullptr, *plan, file, 0644, "Created ");
}

namespace {

constexpr std::uint8_t kDeviceDrive = 0x81;

// The line that an ending signal leaves once the device is being written, made before the
// write (the handler only writes it).
std::array<char, 1024> gPartlyWritten{};
volatile sig_atomic_t gPartlyWrittenLength = 0;

void leaveDeviceWrite() {
    leaveExport();
    if (gPartlyWrittenLength > 0) {
        const ssize_t wrote = ::write(STDERR_FILENO, gPartlyWritten.data(),
                                      static_cast<std::size_t>(gPartlyWrittenLength));
        (void)wrote;  // nothing more can be done for a line that did not go
    }
}

// What the device's write says when it stops part way: that the device is partly written,
// and where its sectors 0 to 15 went before (the backup's line names the file).
struct DeviceWrite {
    std::string device;
    std::string backup;                 // the backup file, once made
    bool verify = true;                 // the device is read back after the write
    std::optional<WriteStage> reached;  // how far the write came

    HostLine partly() const {
        return withBackup(HostLine().path(device).add(" is partly written"));
    }
    HostLine withBackup(HostLine line) const {
        if (!backup.empty()) line.add("; its sectors 0 to 15 as they were are in ").path(backup);
        return line;
    }
    // The line an ending signal leaves. Signals wait while the device is written and synced,
    // so one ends the run before the first byte or after the sync, not in between.
    HostLine leftBySignal() const {
        if (!reached) return HostLine().path(device).add(" was not written");
        if (*reached == WriteStage::Writing) return partly();
        return withBackup(
            HostLine().path(device).add(verify ? " holds the image, synced, but was not read back"
                                               : " holds the image, synced"));
    }
    void arm() const {
        const std::string text = "torvask: " + leftBySignal().forStream(STDERR_FILENO) + "\n";
        const std::size_t n = std::min(text.size(), gPartlyWritten.size());
        std::copy_n(text.begin(), n, gPartlyWritten.begin());
        gPartlyWrittenLength = static_cast<sig_atomic_t>(n);
    }
};

// The device must take the image as it is: the same logical sectors, room for every one, and
// no loop device reading through it.
Status checkDevice(const std::string& device, const BlockDeviceFacts& facts,
                   const ExportPlan& plan) {
    const std::uint64_t bytes = plan.imageSectors * plan.sectorSize;
    if (facts.logicalSectorSize != plan.sectorSize)
        return HostLine().path(device).add(" has logical sectors of " +
                                           std::to_string(facts.logicalSectorSize) +
                                           " bytes, the image " + std::to_string(plan.sectorSize) +
                                           "-byte ones: it would not hold the same disk");
    if (facts.bytes < bytes)
        return HostLine().path(device).add(" holds " + std::to_string(facts.bytes) +
                                           " bytes, fewer than the image's " +
                                           std::to_string(bytes));
    // A loop device over it (or over a partition of it) holds it without the exclusive claim,
    // and a mounted partition in another namespace may not show in the open: asked as every
    // writing run asks.
    const int fd =
        retryInterrupted([&] { return ::open(device.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); });
    if (fd < 0) return SystemError(HostLine("cannot open ").path(device), errno);
    const std::optional<std::string> reason = InUseReason(device, fd, true);
    ::close(fd);
    if (reason) return HostLine().path(device).add(" is in use (" + *reason + "); nothing written");
    return {};
}

// The image's bytes from byte `at` on, at most `most` (and at most the buffer): the source's,
// zeros past the end of a file shorter than its disk (every sector is written, zeros too). The
// file's length is the one measured at the start: a read that ends before it was cut
// meanwhile. The buffer is page-aligned, so that the device can be written around its page
// cache.
ByteSource imageBytes(const Source& source, std::span<std::uint8_t> block) {
    const std::uint64_t header = source.disk.layout.headerBytes;
    const auto size = static_cast<std::uint64_t>(source.st.st_size);
    const std::uint64_t readable =
        source.disk.blockDevice ? ~std::uint64_t{0} : (size > header ? size - header : 0);
    return [&source, block, header, readable](
               std::uint64_t at, std::size_t most) -> Result<std::span<const std::uint8_t>> {
        const std::span<std::uint8_t> buffer = block.first(std::min(most, block.size()));
        const std::size_t wanted =
            at >= readable
                ? 0
                : static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), readable - at));
        std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(wanted), buffer.end(),
                  std::uint8_t{0});
        std::size_t got = 0;
        const int err = readExactly(source.fd, buffer.first(wanted), header + at, &got);
        if (err == ENODATA && !source.disk.blockDevice)
            return HostLine().path(source.path).add(" became shorter during the write");
        if (err != 0)
            return SystemError(
                HostLine("cannot read sector " +
                         std::to_string((at + got) / source.disk.layout.sectorSize) + " of ")
                    .path(source.path),
                err == ENODATA ? ENXIO : err);
        return std::span<const std::uint8_t>(buffer);
    };
}

// The write plan onto the device: every sector of the image, the device opened exclusively,
// read back unless --no-verify, with progress on a terminal.
WritePlan devicePlan(const Source& source, const ExportPlan& plan, bool verify,
                     std::span<std::uint8_t> buffer, Progress& progress) {
    WritePlan w;
    w.ranges.push_back(
        WriteRange{0, plan.imageSectors * plan.sectorSize, imageBytes(source, buffer)});
    w.exclusive = ExclusiveOpen::Required;
    w.compareWithRead = true;
    w.verify = verify;
    w.direct = true;
    w.progress = [&progress](std::uint64_t done, std::uint64_t) { progress.update(done); };
    return w;
}

// The status and line of a write onto the device that did not complete.
int deviceWriteFailed(const HostError& error, const DeviceWrite& write, const Source& source) {
    const WriteStep step = FailedStep(error);
    // Refused before anything was written: the device in use, changed, no backup.
    const bool nothingWritten = step != WriteStep::Source && step != WriteStep::Write &&
                                step != WriteStep::Sync && step != WriteStep::Verify;
    // The read back that differs: the guarded write names the first byte, the run its sector.
    if (step == WriteStep::Verify && error.byte) {
        say(HostLine()
                .path(write.device)
                .add(" does not hold the image from sector " +
                     std::to_string(*error.byte / source.disk.layout.sectorSize) +
                     " on (read back after the write)")
                .forStream(STDERR_FILENO));
    } else if (!LoggedByWrite(step)) {
        say(error.line.forStream(STDERR_FILENO));
    }
    if (nothingWritten) return kExportRefused;
    say(write.partly().forStream(STDERR_FILENO));
    return kExportFailed;
}

// Attaches the image (80h) and the device (81h) and reads the image as the export does.
Result<Source> attachImageAndDevice(DiskSet& disks, const std::string& image,
                                    const std::string& device) {
    TORVASK_TRY(disks.attach({image, device}));
    TORVASK_TRY(opened(disks, kExportDrive));
    TORVASK_TRY(opened(disks, kDeviceDrive));
    return readSource(disks, image);
}

}  // namespace

int RunExportToDevice(const HostOptions& options) {
    const std::string& device = *options.exportFile;
    if (options.exportFormat && *options.exportFormat != "raw")
        return endWith({HostLine("--to-device writes a raw image: drop --export-format"), 0},
                       kExportRefused);
    // A raw image keeps no geometry: the option would be dropped without a word.
    if (options.exportGeometry)
        return endWith({HostLine("--to-device writes a raw image: drop --export-geometry"), 0},
                       kExportRefused);
    const Result<BlockDeviceFacts> facts = InspectBlockDevice(device);
    if (!facts) return endWith(facts.error(), kExportRefused);
    DiskSet disks;
    Result<Source> source = attachImageAndDevice(disks, options.disks[0], device);
    if (!source) return endWith(source.error(), kExportRefused);
    if (const Status cut = cutAtTable(*source, options.exportExtent); !cut)
        return endWith(cut.error(), kExportRefused);
    const Result<ExportPlan> plan =
        PlanExport(source->disk.layout, source->first, ImageFormat::Raw, std::nullopt);
    if (!plan) return refusePlan(source->path, plan.error());
    if (const Status fits = checkDevice(device, *facts, *plan); !fits)
        return endWith(fits.error(), kExportRefused);

    DeviceWrite write{device, {}, !options.noVerify, std::nullopt};
    GuardedWrite writer(disks);
    writer.setLog([](const HostLine& line) { say(line.forStream(STDERR_FILENO)); });
    // The backup file, for the partly-written line.
    writer.setBackupHook([&write](const std::string& path) {
        write.backup = path;
        write.arm();
    });
    if (!options.noBackup) writer.setBackupDir(options.backupDir.value_or("."));
    write.arm();
    InstallTerminationHandlers(leaveDeviceWrite);
    const CopyBuffer block = copyBuffer();
    if (!block) return endWith({HostLine("not enough memory for the copy"), ENOMEM}, kExportFailed);
    const std::span<std::uint8_t> buffer(block.get(), kBlockBytes);
    Progress progress(plan->imageSectors * plan->sectorSize, ::isatty(STDERR_FILENO) == 1);
    WritePlan writePlan = devicePlan(*source, *plan, !options.noVerify, buffer, progress);
    writePlan.reached = [&write](WriteStage stage) {
        write.reached = stage;
        write.arm();
    };
    const Status written = writer.write(kDeviceDrive, writePlan);
    progress.stop();
    if (!written) return deviceWriteFailed(written.error(), write, *source);
    if (const Status same = sameLength(*source, "the write", ""); !same) {
        say(same.error().line.forStream(STDERR_FILENO));
        say(write.partly().forStream(STDERR_FILENO));
        return kExportFailed;
    }
    gPartlyWrittenLength = 0;
    char text[160];
    std::snprintf(text, sizeof text, ": %s MiB, %llu sectors%s, in %.1f s",
                  mib(plan->imageSectors * plan->sectorSize).c_str(),
                  static_cast<unsigned long long>(plan->imageSectors),
                  options.noVerify ? "" : ", read back and compared", progress.seconds());
    progress.finish("Wrote " + HostLine().path(source->path).screen() + " onto " +
                    HostLine().path(device).screen() + text);  // on a terminal only
    return kExportDone;
}

}  // namespace torvask
