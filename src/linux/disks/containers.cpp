/*
 * Recognizes the container of a disk image and where its sectors lie, and chooses the container
 * and geometry of a new image. kContainers holds one row per format with its names, limits, probe
 * and encoder; the lookups and the word lists for messages are drawn from it. probeImage hands the
 * same head bytes, file size and path to each row's probe and keeps the surest answer, with raw as
 * the fallback. No file is opened here: the caller brings the bytes. A separate table of SASI disk
 * shapes serves the geometry functions.
 */
#include "linux/disks/containers.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "formats/bytes.h"
#include "linux/base/ascii.h"

namespace torvask {

namespace {

// Compares the end of the whole path without regard to case, so DISK.HDI matches .hdi.
bool namedBy(const Container& c, std::string_view path) {
    return std::any_of(c.extensions.begin(), c.extensions.end(),
                       [&](std::string_view ext) { return EndsWithNoCase(path, ext); });
}

// For a file that shows no sign of the container. probeImage passes over this reason, unlike that
// of broken(), which it may show to the user.
ContainerProbe notIt(std::string reason) {
    return ContainerProbe{ProbeConfidence::None, std::move(reason), {}};
}

// For a file that has the container's signature or name but a header that contradicts it. The
// layout stays empty, so a caller must look at the confidence before using it.
ContainerProbe broken(std::string reason) {
    return ContainerProbe{ProbeConfidence::Broken, std::move(reason), {}};
}

std::string geometryText(std::uint32_t cylinders, std::uint32_t heads, std::uint32_t sectors) {
    return std::to_string(cylinders) + " x " + std::to_string(heads) + " x " +
           std::to_string(sectors);
}

// A layout whose sectors are cylinders x heads x sectors; nullopt when that is none or more
// than a file offset can reach.
std::optional<ImageLayout> chsLayout(ImageFormat format, std::uint64_t headerBytes,
                                     std::uint32_t sectorSize, std::uint32_t cylinders,
                                     std::uint32_t heads, std::uint32_t sectors) {
    // Also keeps the division below from dividing by zero.
    if (cylinders == 0 || heads == 0 || sectors == 0) return std::nullopt;
    // Three 32-bit fields can multiply past 64 bits: the first two cannot.
    const std::uint64_t tracks = std::uint64_t{cylinders} * heads;
    // Dividing the limit instead of multiplying the tracks keeps the test itself from overflowing;
    // once it passes, the product is at most kMaxImageSectors. For 615 x 8 x 33, tracks is 4920
    // and count 162360.
    if (tracks > kMaxImageSectors / sectors) return std::nullopt;
    const std::uint64_t count = tracks * sectors;
    return ImageLayout{format, headerBytes, sectorSize, count, cylinders, heads, sectors};
}

// The probe's answer for a header whose geometry gives `layout`.
ContainerProbe withGeometry(ProbeConfidence sure, const char* what,
                            std::optional<ImageLayout> layout, std::uint32_t cylinders,
                            std::uint32_t heads, std::uint32_t sectors) {
    // A missing layout turns the answer into Broken whatever confidence was passed in; `sure`
    // counts only when the geometry holds.
    if (!layout)
        return broken(std::string(what) + ", but a geometry of " +
                      geometryText(cylinders, heads, sectors) + " sectors");
    return ContainerProbe{sure, std::string(what) + " and a header that holds together", *layout};
}

// Takes every file, so a search always ends with a candidate. The division drops an incomplete
// last sector: a file of 1000 bytes has 1 sector.
ContainerProbe probeRaw(const ProbeInput& in) {
    return ContainerProbe{ProbeConfidence::Fallback,
                          "no other container's signature or name",
                          {ImageFormat::Raw, 0, 512, in.fileSize / 512}};
}

// Why a header's size field cannot be right: its own fields lie past it, or the file ends
// before it does.
std::string badHeaderSize(std::uint32_t bytes, std::size_t fieldsEnd) {
    // To be called only after one of the two tests has failed: whatever is not shorter than the
    // fields is reported as longer than the file.
    return "a header size of " + std::to_string(bytes) + " bytes, " +
           (bytes < fieldsEnd ? "shorter than its fields" : "longer than the file");
}

// The signature is tested before the length, so that a short file without it is no NHD at all,
// while a short file with it is a broken one.
ContainerProbe probeNhd(const ProbeInput& in) {
    const Container& row = ContainerOf(ImageFormat::Nhd);
    if (!bytesAre(in.head, nhd::signature, nhd::kSignature, sizeof nhd::kSignature))
        return notIt("no NHD signature");
    if (in.head.size() < nhd::end) return broken("an NHD signature, but a header cut short");
    // The sectors begin where this field says, not at a fixed offset, so it must lie between the
    // end of the fields and the end of the file.
    const std::uint32_t headerBytes = load_le32(in.head, nhd::headerSize);
    const std::uint16_t sectorSize = load_le16(in.head, nhd::sectorSize);
    if (headerBytes < nhd::end || headerBytes > in.fileSize)
        return broken("an NHD signature, but " + badHeaderSize(headerBytes, nhd::end));
    if (!holdsSectorSize(row, sectorSize))
        return broken("an NHD signature, but " + std::to_string(sectorSize) + "-byte sectors");
    const std::uint32_t c = load_le32(in.head, nhd::cylinders);
    const std::uint32_t h = load_le16(in.head, nhd::heads);
    const std::uint32_t s = load_le16(in.head, nhd::sectors);
    return withGeometry(ProbeConfidence::Signature, "an NHD signature",
                        chsLayout(ImageFormat::Nhd, headerBytes, sectorSize, c, h, s), c, h, s);
}

// As the emulators take an HDI: the data-size field is not used to refuse one, since some
// never read it and others write it wrongly; where it disagrees, the layout says so.
ContainerProbe probeHdi(const ProbeInput& in) {
    const Container& row = ContainerOf(ImageFormat::Hdi);
    // The name is the only sign of an HDI. Every failure after this line therefore counts as
    // broken, not as another kind of file.
    if (!namedBy(row, in.path)) return notIt("not named .hdi");
    if (in.head.size() < hdi::end) return broken("named .hdi, but a header cut short");
    const std::uint32_t headerBytes = load_le32(in.head, hdi::headerSize);
    const std::uint32_t sectorSize = load_le32(in.head, hdi::sectorSize);
    // The reserved bytes and the emulator's disk type: any value is taken, as the emulators
    // take it.
    (void)load_le32(in.head, hdi::reserved);
    (void)load_le32(in.head, hdi::type);
    if (headerBytes < hdi::end || headerBytes > in.fileSize)
        return broken("named .hdi, but " + badHeaderSize(headerBytes, hdi::end));
    if (!holdsSectorSize(row, sectorSize))
        return broken("named .hdi, but " + std::to_string(sectorSize) + "-byte sectors");
    const std::uint32_t c = load_le32(in.head, hdi::cylinders);
    const std::uint32_t h = load_le32(in.head, hdi::heads);
    const std::uint32_t s = load_le32(in.head, hdi::sectors);
    ContainerProbe p =
        withGeometry(ProbeConfidence::Name, "named .hdi",
                     chsLayout(ImageFormat::Hdi, headerBytes, sectorSize, c, h, s), c, h, s);
    // A broken answer carries no layout, so there is no size to compare the field with.
    if (p.confidence != ProbeConfidence::Name) return p;
    // From 4 GiB on the field cannot hold the size: it holds FFFFFFFFh, or the size's low 32
    // bits as some writers leave it.
    const std::uint32_t field = load_le32(in.head, hdi::dataSize);
    // The size that the geometry gives, in 64 bits, as it may pass 4 GiB.
    const std::uint64_t bytes = p.layout.sectorCount * sectorSize;
    p.layout.dataSizeField = field;
    // At 5 GiB (140000000h) both 40000000h, the low 32 bits, and FFFFFFFFh agree. Below 4 GiB the
    // field must be exact: 615 x 8 x 33 sectors of 256 bytes need 41564160. A disagreement is only
    // noted; the image is still accepted.
    p.layout.dataSizeDisagrees = field != static_cast<std::uint32_t>(bytes) &&
                                 !(bytes > 0xFFFFFFFFu && field == 0xFFFFFFFFu);
    return p;
}

// Virtual98: the total at 94h is the sector count, whatever the geometry fields say.
ContainerProbe probeVhd98(const ProbeInput& in) {
    const Container& row = ContainerOf(ImageFormat::Vhd98);
    // The last element of the signature array is left out of the comparison, which the NHD test
    // does not do.
    if (!bytesAre(in.head, vhd98::signature, vhd98::kSignature, sizeof vhd98::kSignature - 1))
        return notIt("no Virtual98 signature");
    // The head need only reach past the last field, but the file must hold the whole header, since
    // the sectors begin after it.
    if (in.head.size() < vhd98::end || in.fileSize < vhd98::kHeaderBytes)
        return broken("a Virtual98 signature, but a header cut short");
    const std::uint16_t sectorSize = load_le16(in.head, vhd98::sectorSize);
    const std::uint32_t total = load_le32(in.head, vhd98::totalSectors);
    if (!holdsSectorSize(row, sectorSize))
        return broken("a Virtual98 signature, but " + std::to_string(sectorSize) + "-byte sectors");
    if (total == 0) return broken("a Virtual98 signature, but a total of 0 sectors");
    // chsLayout is not used here: the cylinders, heads and sectors go into the layout as the
    // header has them, unchecked. Code that uses the layout must not expect them to be nonzero or
    // to multiply to the sector count.
    return ContainerProbe{ProbeConfidence::Signature,
                          "a Virtual98 signature and a header that holds together",
                          {ImageFormat::Vhd98, vhd98::kHeaderBytes, sectorSize, total,
                           load_le16(in.head, vhd98::cylinders), load_u8(in.head, vhd98::heads),
                           load_u8(in.head, vhd98::sectors)}};
}

ContainerProbe probeSlh(const ProbeInput& in) {
    const Container& row = ContainerOf(ImageFormat::Slh);
    if (!bytesAre(in.head, slh::signature, slh::kSignature, sizeof slh::kSignature - 1))
        return notIt("no SL9821 signature");
    // This header has a fixed length, so the sectors start at kHeaderBytes and no size field needs
    // checking.
    if (in.head.size() < slh::end || in.fileSize < slh::kHeaderBytes)
        return broken("an SL9821 signature, but a header cut short");
    (void)load_le64(in.head, slh::driveSize);  // the drive's size in bytes; the geometry counts
    const std::uint32_t sectorSize = load_le32(in.head, slh::sectorSize);
    if (!holdsSectorSize(row, sectorSize))
        return broken("an SL9821 signature, but " + std::to_string(sectorSize) + "-byte sectors");
    const std::uint32_t c = load_le32(in.head, slh::cylinders);
    const std::uint32_t h = load_le32(in.head, slh::heads);
    const std::uint32_t s = load_le32(in.head, slh::sectors);
    // The sector count comes from the geometry alone, so a drive size that differs from it changes
    // nothing.
    return withGeometry(ProbeConfidence::Signature, "an SL9821 signature",
                        chsLayout(ImageFormat::Slh, slh::kHeaderBytes, sectorSize, c, h, s), c, h,
                        s);
}

// T98 has no signature: the name, the zeros after the cylinder count and a file of at least
// the header and at most the header and its cylinders tell it. The emulators' "new disk"
// writes the header and the IPL only; the sectors past the file's end read as zeros.
ContainerProbe probeThd(const ProbeInput& in) {
    const Container& row = ContainerOf(ImageFormat::Thd);
    if (!namedBy(row, in.path)) return notIt("not named .thd");
    // The whole header must be in the head, not just its one field, because the zeros are checked
    // to its end. longHeaderNamedBy tells a caller when that takes more than the usual probe
    // bytes.
    if (in.head.size() < thd::kHeaderBytes) return broken("named .thd, but a header cut short");
    const std::span<const std::uint8_t> zeros =
        in.head.subspan(thd::zeros, thd::kHeaderBytes - thd::zeros);
    if (std::any_of(zeros.begin(), zeros.end(), [](std::uint8_t b) { return b != 0; }))
        return broken("named .thd, but its header is not zero after the cylinder count");
    const std::uint32_t cylinders = load_le32(in.head, thd::cylinders);
    // The first factor is widened so that this product, and the one with the cylinder count below,
    // are computed in 64 bits.
    constexpr std::uint64_t kCylinderBytes =
        std::uint64_t{thd::kHeads} * thd::kSectors * thd::kSectorSize;
    // A file of the header alone passes, as a new disk with nothing written to it; one byte more
    // than the header and all its cylinders does not.
    if (cylinders == 0 || in.fileSize < thd::kHeaderBytes ||
        in.fileSize > thd::kHeaderBytes + cylinders * kCylinderBytes)
        return broken("named .thd, but a file of " + std::to_string(in.fileSize) + " bytes for " +
                      std::to_string(cylinders) + " cylinders");
    return withGeometry(ProbeConfidence::Name, "named .thd",
                        chsLayout(ImageFormat::Thd, thd::kHeaderBytes, thd::kSectorSize, cylinders,
                                  thd::kHeads, thd::kSectors),
                        cylinders, thd::kHeads, thd::kSectors);
}

// The largest values of 32 and 64 bits; in a row's limits they stand where nothing tighter than
// the field's width applies.
constexpr std::uint32_t k32 = 0xFFFFFFFFu;
constexpr std::uint64_t k64 = ~std::uint64_t{0};
constexpr SectorSizes k256To4096 = 0x1F;
// What the PC-98 emulators open, in the fields of every header they write.
constexpr ContainerLimits kEmulatorLimits{kMaxImageCylinders, kMaxImageHeads, kMaxImageTrackSectors,
                                          k64, k64};

// In these lists the first name matters: NewImageFormat and containersHolding suggest that one to
// the user. The others are only recognized.
constexpr std::string_view kRawNames[] = {".img", ".bin", ".raw", ".hdn", ".hds"};
constexpr std::string_view kNhdNames[] = {".nhd"};
constexpr std::string_view kHdiNames[] = {".hdi"};
constexpr std::string_view kVhd98Names[] = {".hdd"};
constexpr std::string_view kSlhNames[] = {".slh"};
constexpr std::string_view kThdNames[] = {".thd"};

// One row per container, in ImageFormat's order.
constexpr std::array<Container, 6> kContainers = {{
    {ImageFormat::Raw, "raw", "raw", "a raw image (512-byte sectors only)", kRawNames, nullptr,
     false, probeRaw, sectorSizeBit(512), ContainerLimits{k64, k32, k32, k64, k64}, 0, nullptr,
     nullptr},
    // A header of a whole number of sectors, as the DOS emulator with PC-98 support wants it.
    {ImageFormat::Nhd, "nhd", "T98-Next NHD", "an NHD header", kNhdNames, nullptr, false, probeNhd,
     k256To4096, kEmulatorLimits, nhd::kHeaderBytes, nhd::headerBytesFor, encodeNhdHeader},
    // 4096-byte sectors as one of the emulators takes them.
    {ImageFormat::Hdi, "hdi", "Anex86 / Neko Project HDI", "an HDI header", kHdiNames, nullptr,
     true, probeHdi, k256To4096, kEmulatorLimits, hdi::kHeaderBytes, nullptr, encodeHdiHeader},
    // Its size in MiB has 16 bits as well: under 64 GiB. People's collections hold plain raw
    // images named .hdd too.
    {ImageFormat::Vhd98, "vhd98", "Virtual98", "a Virtual98 header", kVhd98Names,
     "names both Virtual98 and plain raw images", false, probeVhd98,
     sectorSizeBit(256) | sectorSizeBit(512) | sectorSizeBit(1024),
     ContainerLimits{kMaxImageCylinders, kMaxImageHeads, kMaxImageTrackSectors, k32, 0xFFFF},
     vhd98::kHeaderBytes, nullptr, encodeVhd98Header},
    {ImageFormat::Slh, "slh", "SL9821", "an SL9821 header", kSlhNames, nullptr, false, probeSlh,
     k256To4096, ContainerLimits{k32, k32, k32, k64, k64}, slh::kHeaderBytes, nullptr, nullptr},
    {ImageFormat::Thd, "thd", "T98", "a T98 header", kThdNames, nullptr, true, probeThd,
     sectorSizeBit(thd::kSectorSize), ContainerLimits{k32, thd::kHeads, thd::kSectors, k64, k64},
     thd::kHeaderBytes, nullptr, nullptr},
}};

// ContainerOf uses the format's value as an index, so a row out of place would hand out another
// container's probe and limits. A new format needs its row at the position of its enumerator.
constexpr bool inFormatOrder() {
    for (std::size_t i = 0; i < kContainers.size(); ++i)
        if (static_cast<std::size_t>(kContainers[i].format) != i) return false;
    return true;
}
static_assert(inFormatOrder());
// A row with a longer header stops the build here until kLongestHeaderBytes is raised.
static_assert(std::all_of(kContainers.begin(), kContainers.end(),
                          [](const Container& c) { return c.headerBytes <= kLongestHeaderBytes; }));

// "a", "a or b", "a, b or c".
std::string orList(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The last item gets " or ", those between get a comma, and the first gets nothing before
        // it. An empty list gives an empty text.
        if (i != 0) text += i + 1 == items.size() ? " or " : ", ";
        text += items[i];
    }
    return text;
}

}  // namespace

// The span looks into the constant table, so it stays valid for the whole run.
std::span<const Container> Containers() {
    return kContainers;
}

const Container& ContainerOf(ImageFormat format) {
    // There is no range check: the format must be one that has a row.
    return kContainers[static_cast<std::size_t>(format)];
}

// The match is exact, case included: "nhd" is found, "NHD" is not. The pointer leads into the
// constant table and is null for an unknown word.
const Container* ContainerNamed(std::string_view word) {
    for (const Container& c : kContainers)
        if (word == c.name) return &c;
    return nullptr;
}

// The extension of FILE's last part, from its last dot ("" when it has none; a name's leading
// dot begins no extension).
std::string_view extensionOf(std::string_view file) {
    // The folders are cut off first, so that the dot in /a.b/disk is not taken for an extension.
    const std::size_t slash = file.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? file : file.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    // "disk", ".nhd" and "disk." have no extension; "a.b.NHD" has ".NHD". The result is a view
    // into the argument and lives no longer than it.
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
    return name.substr(dot);
}

Result<ImageFormat> NewImageFormat(std::string_view file, const std::optional<std::string>& word) {
    // A word given outright settles the matter, whatever the file is called: an unknown or
    // read-only container is an error and does not fall back to the extension.
    if (word) {
        const Container* c = ContainerNamed(*word);
        if (c != nullptr && isWritable(*c)) return c->format;
        return HostLine("no container " + *word + " to write");
    }
    const std::string_view ext = extensionOf(file);
    if (ext.empty()) return ImageFormat::Raw;
    const std::string choose =
        "; name the container with --export-format=" + writableContainerWords();
    // Used only in the last message, after the loop has passed every row without a match; it then
    // reads ".img, .nhd or .hdi".
    std::vector<std::string> chosenByName;  // the first extension of each row it chooses
    for (const Container& c : kContainers) {
        if (isWritable(c) && c.extensionNote == nullptr && !c.extensions.empty())
            chosenByName.emplace_back(c.extensions.front());
        const bool named = std::any_of(c.extensions.begin(), c.extensions.end(),
                                       [&](std::string_view e) { return EqualsNoCase(ext, e); });
        if (!named) continue;
        // Tested before isWritable because Virtual98 can be written, yet .hdd alone does not say
        // whether it or a raw image is meant. The user must name the container.
        if (c.extensionNote != nullptr)
            return HostLine()
                .path(file)
                .add(": ")
                .add(ext)
                .add(" ")
                .add(c.extensionNote)
                .add(choose);
        if (!isWritable(c))
            return HostLine().path(file).add(": TORVASK reads " + std::string(c.title) +
                                             " images but does not write them" + choose);
        return c.format;
    }
    return HostLine()
        .path(file)
        .add(": TORVASK writes no container named ")
        .add(ext)
        .add(choose + " (or end the name in " + orList(chosenByName) + ")");
}

// Where the row has a function, the header's length depends on the sector size, as for NHD;
// elsewhere it is the row's fixed length, 0 for raw.
std::size_t newHeaderBytes(const Container& c, std::uint32_t sectorSize) {
    return c.headerBytesFor != nullptr ? c.headerBytesFor(sectorSize) : c.headerBytes;
}

namespace {

// mib is a nominal size to look a disk up by, not the exact capacity: 153 x 4 x 33 sectors of 256
// bytes are 5170176 bytes, a little under 5 MiB.
struct SasiDisk {
    std::uint64_t mib;
    std::uint32_t cylinders;
    std::uint32_t heads;
};
constexpr SasiDisk kSasiDisks[] = {{5, 153, 4},  {10, 310, 4}, {15, 310, 6},
                                   {20, 310, 8}, {30, 615, 6}, {40, 615, 8}};
constexpr std::uint32_t kSasiSectors = 33;
constexpr std::uint32_t kSasiSectorSize = 256;

}  // namespace

// Only the listed sizes match; 25, for example, gives nullopt and is not rounded to a neighbour.
std::optional<ImageHeaderGeometry> sasiGeometry(std::uint64_t mib) {
    for (const SasiDisk& d : kSasiDisks)
        if (d.mib == mib)
            return ImageHeaderGeometry{d.cylinders, d.heads, kSasiSectors, kSasiSectorSize};
    return std::nullopt;
}

// The sector size is not compared: 153/4/33 passes with any, so a caller that needs 256-byte
// sectors must test that as well.
bool isSasiGeometry(const ImageHeaderGeometry& g) {
    return std::ranges::any_of(kSasiDisks, [&g](const SasiDisk& d) {
        return g.cylinders == d.cylinders && g.heads == d.heads && g.sectors == kSasiSectors;
    });
}

// Gives "153/4/33, 310/4/33" and so on, in the table's order, with " or " before the last.
std::string sasiShapes() {
    std::vector<std::string> shapes;
    for (const SasiDisk& d : kSasiDisks)
        shapes.push_back(std::to_string(d.cylinders) + "/" + std::to_string(d.heads) + "/" +
                         std::to_string(kSasiSectors));
    return orList(shapes);
}

std::string sasiSizes() {
    std::vector<std::string> sizes;
    for (const SasiDisk& d : kSasiDisks)
        sizes.push_back(std::to_string(d.mib));
    return orList(sizes);
}

// Takes the first step whose cylinder count stays within kMaxImageCylinders, so the steps must
// stay in order of growing cylinders. nullopt means that even 16 x 255 needs too many.
std::optional<TrackGeometry> defaultImageGeometry(std::uint64_t sectors) {
    static constexpr TrackGeometry kSteps[] = {{8, 17}, {16, 63}, {16, 255}};
    for (const TrackGeometry& g : kSteps) {
        const std::uint64_t perCylinder = std::uint64_t{g.heads} * g.sectors;
        // Rounds up, so that a partly filled last cylinder counts: 1000000 sectors at 8 x 17 (136
        // a cylinder) need 7353 cylinders, which hold 1000008.
        if ((sectors + perCylinder - 1) / perCylinder <= kMaxImageCylinders) return g;
    }
    return std::nullopt;
}

// Raw has no header and so no encoder, yet it can be written; for the other formats a missing
// encoder means read only.
bool isWritable(const Container& c) {
    return c.format == ImageFormat::Raw || c.encode != nullptr;
}

bool holdsSectorSize(const Container& c, std::uint32_t size) {
    return (c.sectorSizes & sectorSizeBit(size)) != 0;
}

const char* imageFormatName(ImageFormat format) {
    return ContainerOf(format).name;
}

std::string writableContainerWords() {
    std::vector<std::string> words;
    for (const Container& c : kContainers)
        if (isWritable(c)) words.emplace_back(c.name);
    return orList(words);
}

std::string containersHolding(std::uint32_t size) {
    std::vector<std::string> extensions;
    std::vector<std::string> words;
    for (const Container& c : kContainers) {
        // Tests the encoder and not isWritable, which leaves raw out: only containers with a
        // header are suggested.
        if (c.encode == nullptr || !holdsSectorSize(c, size)) continue;
        // An extension that needs --export-format (.hdd) is no name to end the file in.
        if (c.extensionNote == nullptr) extensions.emplace_back(c.extensions.front());
        words.emplace_back(c.name);
    }
    // Empty when no such container holds the size; the caller has to word that case itself.
    if (words.empty()) return "";
    if (extensions.empty()) return "--export-format=" + orList(words);
    return orList(extensions) + " (--export-format=" + orList(words) + ")";
}

// How many bytes of the head a caller must supply when the path names a container known by name
// only whose header is longer than kImageProbeBytes; 0 when the usual amount will do.
std::size_t longHeaderNamedBy(std::string_view path) {
    std::size_t longest = 0;
    for (const Container& c : kContainers)
        if (c.byNameOnly && c.headerBytes > kImageProbeBytes && namedBy(c, path))
            longest = std::max(longest, c.headerBytes);
    return longest;
}

ContainerProbe probeImage(std::span<const std::uint8_t> head, std::uint64_t fileSize,
                          std::string_view path) {
    const ProbeInput in{head, fileSize, path};
    ContainerProbe best;
    std::string brokenReason;  // the first container that was nearly it
    for (const Container& c : kContainers) {
        ContainerProbe p = c.probe(in);
        // Must come before the move below, which may empty p.reason. The first broken reason is
        // kept, so the table's order decides which one is shown.
        if (p.confidence == ProbeConfidence::Broken && brokenReason.empty())
            brokenReason = p.reason;
        // The comparison is strict, so of two equally sure containers the earlier row wins.
        if (p.confidence > best.confidence) best = std::move(p);
    }
    // Tells the user why a file that looked like a container is treated as raw, as in "an NHD
    // signature, but a header cut short: read as raw". When another container wins, its own reason
    // stands and the near miss is dropped.
    if (best.layout.format == ImageFormat::Raw && !brokenReason.empty())
        best.reason = brokenReason + ": read as raw";
    return best;
}

// Drops the confidence and the reason; a caller that must explain the choice needs probeImage.
ImageLayout detectImageLayout(std::span<const std::uint8_t> head, std::uint64_t fileSize,
                              std::string_view path) {
    return probeImage(head, fileSize, path).layout;
}

}  // namespace torvask
