// Image headers (raw, NHD, HDI, Virtual98, SL9821, T98) and the lines said of them, the choice of
// whole disks from /proc/partitions, the BIOS geometry of the Linux disks and their status bytes.
#include "linux/disks/images.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace torvask {
namespace {

// Low byte first, whatever the byte order of the machine running the test: 0x0118 is stored as 18
// 01. The vector is not grown, so `at + 1` must already lie inside it; the header builders below
// start from 512 zeroed bytes for that reason.
void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
// The same low-byte-first order over four bytes, with the same need for room up to `at + 3`. The
// SL9821 builder writes a 64-bit size as two of these calls, low half first.
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    // Byte i takes bits 8i to 8i+7, so 4096 (0x1000) becomes 00 10 00 00.
    for (std::size_t i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A T98-Next header: signature, header size, cylinders, heads, sectors, sector size.
std::vector<std::uint8_t> nhdHeader(std::uint32_t headerSize, std::uint32_t cylinders,
                                    std::uint16_t heads, std::uint16_t sectors,
                                    std::uint16_t sectorSize) {
    // Bytes that no field sets stay zero, so a case differs from a valid header only in the
    // arguments it changes.
    std::vector<std::uint8_t> b(512, 0);
    // 15 bytes are the 14 characters of the signature and its closing NUL.
    std::memcpy(b.data(), "T98HDDIMAGE.R0", 15);
    // The fields lie from 0x110 to 0x11D, beyond the first 256 bytes. A header cut at 0x100
    // therefore keeps its whole signature and loses its whole geometry, which one of the layout
    // cases relies on.
    put32(b, 0x110, headerSize);
    put32(b, 0x114, cylinders);
    // From here the fields are 16 bits wide and two bytes apart; a 32-bit write would spill into
    // the next one.
    put16(b, 0x118, heads);
    put16(b, 0x11A, sectors);
    put16(b, 0x11C, sectorSize);
    return b;
}

// An Anex86 header: reserved, type, header size, data size, sector size, sectors, heads,
// cylinders.
std::vector<std::uint8_t> hdiHeader(std::uint32_t headerSize, std::uint32_t dataSize,
                                    std::uint32_t sectorSize, std::uint32_t sectors,
                                    std::uint32_t heads, std::uint32_t cylinders,
                                    std::uint32_t reserved = 0) {
    // This format has no signature to write, so the `.hdi` extension and the plausibility of these
    // numbers are what a case has to vary.
    std::vector<std::uint8_t> b(512, 0);
    // Array order is file order: sectors come before heads and cylinders, the reverse of the NHD
    // header. Eight words of four bytes end at offset 32, hence the cases with a header size of 31
    // (refused) and 32 (accepted).
    const std::uint32_t fields[8] = {reserved,   0,       headerSize, dataSize,
                                     sectorSize, sectors, heads,      cylinders};
    for (std::size_t i = 0; i < 8; ++i)
        put32(b, 4 * i, fields[i]);
    return b;
}

// A Virtual98 header: signature and version, sector size, sectors, heads, cylinders, total.
std::vector<std::uint8_t> vhdHeader(std::uint16_t sectorSize, std::uint8_t sectors,
                                    std::uint8_t heads, std::uint16_t cylinders,
                                    std::uint32_t total) {
    std::vector<std::uint8_t> b(512, 0);
    // Seven characters without their NUL; the zeroed buffer supplies it.
    std::memcpy(b.data(), "VHD1.00", 7);
    // The size in whole MiB, rounded down: 26400 sectors of 256 bytes are 6758400 bytes, stored as
    // 6. The product is taken in 64 bits so that a large total does not wrap before the shift.
    put16(b, 0x8C, static_cast<std::uint16_t>((std::uint64_t{total} * sectorSize) >> 20));
    put16(b, 0x8E, sectorSize);
    b[0x90] = sectors;
    b[0x91] = heads;
    put16(b, 0x92, cylinders);
    // The total is an argument of its own and is not derived from the geometry, so a case can make
    // the two differ.
    put32(b, 0x94, total);
    return b;
}

// An SL9821 header: "HDIM", drive size, sector size, cylinders, heads, sectors.
std::vector<std::uint8_t> slhHeader(std::uint32_t sectorSize, std::uint32_t cylinders,
                                    std::uint32_t heads, std::uint32_t sectors) {
    std::vector<std::uint8_t> b(512, 0);
    std::memcpy(b.data(), "HDIM", 4);
    // The first factor is widened, so the whole product is computed in 64 bits. The case with
    // three fields of 0xFFFFFFFF goes beyond even that and wraps, which is defined for unsigned
    // values; the geometry fields still hold what was asked for.
    const std::uint64_t size = std::uint64_t{cylinders} * heads * sectors * sectorSize;
    // The low half goes first and the high half second. For 615 x 8 x 17 sectors of 512 bytes the
    // low word is 42823680 and the high word 0.
    put32(b, 0x04, static_cast<std::uint32_t>(size));
    put32(b, 0x08, static_cast<std::uint32_t>(size >> 32));
    put32(b, 0x0C, sectorSize);
    put32(b, 0x10, cylinders);
    put32(b, 0x14, heads);
    put32(b, 0x18, sectors);
    // 18 characters, again without a NUL, in an area clear of the fields, which end at 0x1B.
    std::memcpy(b.data() + 0x38, "SL9821 SAMPLE DISK", 18);
    return b;
}

// A T98 header: the cylinder count and zeros.
std::vector<std::uint8_t> thdHeader(std::uint32_t cylinders) {
    // Nothing but the count identifies such a header, so its recognition has to lean on the name,
    // the file size and the zeros that follow.
    std::vector<std::uint8_t> b(512, 0);
    put32(b, 0, cylinders);
    return b;
}

// One row of the table: `head`, `fileSize` and `path` go into the detection, the remaining members
// after `name` are what must come out. The size and path are only stated, no file is created, so a
// row can describe a disk of several GiB with 512 bytes of memory.
struct LayoutCase {
    const char* name;
    std::vector<std::uint8_t> head;
    std::uint64_t fileSize;
    const char* path;
    ImageFormat format;
    std::uint64_t headerBytes;
    std::uint32_t sectorSize;
    std::uint64_t sectorCount;
};

// A refused header must give the complete raw layout: no header bytes, 512-byte sectors, and the
// file size divided by 512 and rounded down. That is why refused rows of 4096 bytes expect 8
// sectors and those of 8192 bytes expect 16, while an accepted header gives its own count even
// when the file is shorter.
TEST(ImageLayout, RecognisesHeadersAndFallsBackToRaw) {
    // 81920 sectors of 512 bytes. The first row adds 100 bytes and expects the same count, since a
    // partial sector at the end is dropped.
    const std::uint64_t mib40 = 40ull << 20;
    // 83640 sectors, the count of the 615-cylinder NHD and SL9821 rows.
    const std::uint64_t c615 = 615ull * 8 * 17;
    std::vector<std::uint8_t> cutNhd = nhdHeader(512, 615, 8, 17, 512);
    // 256 bytes leave the signature readable but end before the first field at 0x110. At a file
    // size of 0x100 the raw fallback then has 0 whole sectors.
    cutNhd.resize(0x100);
    // Rows mostly come in pairs on either side of a limit. For T98, 100 cylinders x 8 x 33 x 256
    // plus the 256 header bytes make 6758656 bytes: that size is accepted and one byte more is
    // raw. The NHD row with maximal fields has a sector count that still fits 64 bits, but its
    // byte offsets do not; in the HDI and SL9821 rows with three maximal fields the count itself
    // wraps. A check made on an already wrapped product could miss them.
    const LayoutCase cases[] = {
        {"raw", std::vector<std::uint8_t>(512, 0), mib40 + 100, "disk.img", ImageFormat::Raw, 0,
         512, mib40 / 512},
        {"raw shorter than a sector", std::vector<std::uint8_t>(100, 0), 100, "x.img",
         ImageFormat::Raw, 0, 512, 0},
        {"nhd", nhdHeader(512, 615, 8, 17, 512), 512 + c615 * 512, "a.nhd", ImageFormat::Nhd, 512,
         512, c615},
        {"nhd, file shorter than its disk", nhdHeader(512, 615, 8, 17, 512), 4096, "a.nhd",
         ImageFormat::Nhd, 512, 512, c615},
        {"nhd, 256-byte sectors", nhdHeader(512, 100, 8, 33, 256), 600000, "a.bin",
         ImageFormat::Nhd, 512, 256, 100ull * 8 * 33},
        {"nhd, header beyond the file", nhdHeader(8192, 615, 8, 17, 512), 4096, "a.nhd",
         ImageFormat::Raw, 0, 512, 8},
        {"nhd, header too small", nhdHeader(0x100, 615, 8, 17, 512), 4096, "a.nhd",
         ImageFormat::Raw, 0, 512, 8},
        {"nhd, zero heads", nhdHeader(512, 615, 0, 17, 512), 4096, "a.nhd", ImageFormat::Raw, 0,
         512, 8},
        {"nhd, odd sector size", nhdHeader(512, 615, 8, 17, 500), 4096, "a.nhd", ImageFormat::Raw,
         0, 512, 8},
        // Sector offsets of such a disk would wrap round 64 bits onto the header.
        {"nhd, more sectors than a file offset can reach",
         nhdHeader(512, 0xFFFFFFFF, 0xFFFF, 0xFFFF, 512), 4096, "a.nhd", ImageFormat::Raw, 0, 512,
         8},
        {"nhd header cut short", cutNhd, 0x100, "a.nhd", ImageFormat::Raw, 0, 512, 0},
        {"hdi", hdiHeader(4096, 69632u * 512, 512, 17, 8, 512), 4096 + 69632ull * 512, "a.HDI",
         ImageFormat::Hdi, 4096, 512, 512ull * 8 * 17},
        {"hdi, 256-byte sectors", hdiHeader(4096, 33u * 8 * 100 * 256, 256, 33, 8, 100), 8192,
         "b.hdi", ImageFormat::Hdi, 4096, 256, 33ull * 8 * 100},
        {"hdi above 4 GiB, data size cut",
         hdiHeader(4096, static_cast<std::uint32_t>(63ull * 255 * 1000 * 512), 512, 63, 255, 1000),
         8192, "big.hdi", ImageFormat::Hdi, 4096, 512, 63ull * 255 * 1000},
        {"hdi bytes without the extension", hdiHeader(4096, 69632u * 512, 512, 17, 8, 512),
         4096 + 69632ull * 512, "a.img", ImageFormat::Raw, 0, 512, (4096 + 69632ull * 512) / 512},
        // As the emulators take it: any reserved word, and 4096-byte sectors.
        {"hdi, reserved word set", hdiHeader(4096, 69632u * 512, 512, 17, 8, 512, 1), 8192, "a.hdi",
         ImageFormat::Hdi, 4096, 512, 69632},
        // As the emulators take it: the data size field does not refuse an HDI.
        {"hdi, data size disagrees", hdiHeader(4096, 1234, 512, 17, 8, 512), 8192, "a.hdi",
         ImageFormat::Hdi, 4096, 512, 69632},
        {"hdi, sector size 1024", hdiHeader(4096, 17u * 8 * 512 * 1024, 1024, 17, 8, 512), 8192,
         "a.hdi", ImageFormat::Hdi, 4096, 1024, 69632},
        {"hdi, sector size 2048", hdiHeader(4096, 0, 2048, 17, 8, 512), 8192, "a.hdi",
         ImageFormat::Hdi, 4096, 2048, 69632},
        {"hdi, sector size 4096", hdiHeader(4096, 0, 4096, 17, 8, 512), 8192, "a.hdi",
         ImageFormat::Hdi, 4096, 4096, 69632},
        {"hdi, sector size 8192", hdiHeader(4096, 0, 8192, 17, 8, 512), 8192, "a.hdi",
         ImageFormat::Raw, 0, 512, 16},
        {"hdi, header smaller than its fields", hdiHeader(31, 0, 512, 17, 8, 512), 8192, "a.hdi",
         ImageFormat::Raw, 0, 512, 16},
        {"hdi, header of exactly its fields", hdiHeader(32, 0, 512, 17, 8, 512), 8192, "a.hdi",
         ImageFormat::Hdi, 32, 512, 69632},
        {"hdi, header the whole file", hdiHeader(8192, 0, 512, 17, 8, 512), 8192, "a.hdi",
         ImageFormat::Hdi, 8192, 512, 69632},
        {"hdi, no heads", hdiHeader(4096, 0, 512, 17, 0, 512), 8192, "a.hdi", ImageFormat::Raw, 0,
         512, 16},
        {"hdi, no sectors", hdiHeader(4096, 0, 512, 0, 8, 512), 8192, "a.hdi", ImageFormat::Raw, 0,
         512, 16},
        {"hdi, header past the file", hdiHeader(65536, 69632u * 512, 512, 17, 8, 512), 8192,
         "a.hdi", ImageFormat::Raw, 0, 512, 16},
        {"hdi, no cylinders", hdiHeader(4096, 0, 512, 17, 8, 0), 8192, "a.hdi", ImageFormat::Raw, 0,
         512, 16},
        // Three 32-bit fields whose product wraps round 64 bits to a small count.
        {"hdi, sectors past 64 bits", hdiHeader(4096, 0, 512, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF),
         8192, "a.hdi", ImageFormat::Raw, 0, 512, 16},
        {"hdi header cut short", std::vector<std::uint8_t>(20, 0), 20, "a.hdi", ImageFormat::Raw, 0,
         512, 0},
        // Virtual98: by its signature under any name; the total is the count, not C x H x S.
        {"vhd98", vhdHeader(256, 33, 8, 100, 26400), 220 + 26400ull * 256, "disk.hdd",
         ImageFormat::Vhd98, 220, 256, 26400},
        {"vhd98 under another name, total not C x H x S", vhdHeader(512, 17, 8, 300, 40000), 4096,
         "disk.img", ImageFormat::Vhd98, 220, 512, 40000},
        {"vhd98, 1024-byte sectors", vhdHeader(1024, 17, 8, 10, 1360), 4096, "d.hdd",
         ImageFormat::Vhd98, 220, 1024, 1360},
        {"vhd98, 2048-byte sectors", vhdHeader(2048, 17, 8, 10, 1360), 4096, "d.hdd",
         ImageFormat::Raw, 0, 512, 8},
        {"vhd98, no sectors at all", vhdHeader(512, 17, 8, 10, 0), 4096, "d.hdd", ImageFormat::Raw,
         0, 512, 8},
        {"vhd98, file shorter than its header", vhdHeader(512, 17, 8, 10, 1360), 200, "d.hdd",
         ImageFormat::Raw, 0, 512, 0},
        {"slh", slhHeader(512, 615, 8, 17), 512 + c615 * 512, "disk.slh", ImageFormat::Slh, 512,
         512, c615},
        {"slh under another name", slhHeader(256, 100, 8, 33), 4096, "disk.bin", ImageFormat::Slh,
         512, 256, 26400},
        {"slh, sector size 500", slhHeader(500, 615, 8, 17), 4096, "disk.slh", ImageFormat::Raw, 0,
         512, 8},
        {"slh, sectors past 64 bits", slhHeader(512, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF), 4096,
         "disk.slh", ImageFormat::Raw, 0, 512, 8},
        {"slh, no cylinders", slhHeader(512, 0, 8, 17), 4096, "disk.slh", ImageFormat::Raw, 0, 512,
         8},
        {"slh, file shorter than its header", slhHeader(512, 615, 8, 17), 300, "disk.slh",
         ImageFormat::Raw, 0, 512, 0},
        // T98: only by its name and a file of its header and at most its cylinders (a new
        // disk of the emulators holds its header and IPL only).
        {"thd", thdHeader(100), 256 + 100ull * 8 * 33 * 256, "DISK.THD", ImageFormat::Thd, 256, 256,
         26400},
        {"thd bytes under another name", thdHeader(100), 256 + 100ull * 8 * 33 * 256, "disk.img",
         ImageFormat::Raw, 0, 512, (256 + 100ull * 8 * 33 * 256) / 512},
        {"thd, file one byte longer", thdHeader(100), 257 + 100ull * 8 * 33 * 256, "disk.thd",
         ImageFormat::Raw, 0, 512, (257 + 100ull * 8 * 33 * 256) / 512},
        {"thd, no cylinders", thdHeader(0), 256, "disk.thd", ImageFormat::Raw, 0, 512, 0},
        {"thd, header and IPL only", thdHeader(100), 422, "disk.thd", ImageFormat::Thd, 256, 256,
         26400},
        {"thd, a few tracks", thdHeader(100), 256 + 3 * 33 * 256, "disk.thd", ImageFormat::Thd, 256,
         256, 26400},
        {"thd, header only", thdHeader(100), 256, "disk.thd", ImageFormat::Thd, 256, 256, 26400},
    };
    for (const LayoutCase& c : cases) {
        // The checks below do not stop at a failure, so the row's name is needed to tell which
        // case each message belongs to.
        SCOPED_TRACE(c.name);
        // The header bytes and the file size are separate inputs, and the detection must respect
        // both: a header may be cut in memory, or claim more than the file holds.
        const ImageLayout l = detectImageLayout(c.head, c.fileSize, c.path);
        EXPECT_EQ(l.format, c.format);
        EXPECT_EQ(l.headerBytes, c.headerBytes);
        EXPECT_EQ(l.sectorSize, c.sectorSize);
        EXPECT_EQ(l.sectorCount, c.sectorCount);
    }
}

// Covers the layout members that the table above leaves out: the geometry, and for HDI the data
// size field with its verdict.
TEST(ImageLayout, HeaderGeometryAndDataSizeField) {
    const ImageLayout nhdLayout =
        detectImageLayout(nhdHeader(512, 615, 8, 17, 512), 1 << 20, "a.nhd");
    // The stated file is 1 MiB, far less than the 42823680 bytes of this disk, so these values can
    // only come from the header and not from the file size.
    EXPECT_EQ(nhdLayout.cylinders, 615u);
    EXPECT_EQ(nhdLayout.heads, 8u);
    EXPECT_EQ(nhdLayout.sectorsPerTrack, 17u);
    // NHD has no data size field in this header, so there is nothing that could disagree.
    EXPECT_FALSE(nhdLayout.dataSizeDisagrees);

    // The Virtual98 geometry fields are kept for an export even where the total differs.
    const ImageLayout vhd = detectImageLayout(vhdHeader(512, 17, 8, 300, 40000), 4096, "v.hdd");
    // 300 x 8 x 17 is 40800 while the total says 40000. The geometry must come back as written,
    // not recomputed to fit the total.
    EXPECT_EQ(vhd.heads, 8u);
    EXPECT_EQ(vhd.sectorsPerTrack, 17u);
    EXPECT_EQ(vhd.cylinders, 300u);

    // A T98 image always has 8 heads of 33 sectors.
    std::vector<std::uint8_t> t = thdHeader(10);
    // The file size is exactly the header and 10 full cylinders, the largest that is accepted for
    // this count.
    const ImageLayout thdLayout = detectImageLayout(t, 256 + 10ull * 8 * 33 * 256, "x.thd");
    EXPECT_EQ(thdLayout.heads, 8u);
    EXPECT_EQ(thdLayout.sectorsPerTrack, 33u);
    // A stray byte in the rest of the header makes it no T98 image.
    t[200] = 1;
    // Name, size and cylinder count still fit here, so the changed byte alone must be what turns
    // the header down.
    EXPECT_EQ(detectImageLayout(t, 256 + 10ull * 8 * 33 * 256, "x.thd").format, ImageFormat::Raw);

    // `field` is what the header's data size says; `disagrees` is whether that must be reported.
    // Neither may influence the format or the sector count.
    struct Case {
        const char* name;
        std::uint32_t field;
        bool disagrees;
    };
    // 8225280000 bytes. Cut to 32 bits this is 3930312704, the value that the first check after
    // the loop puts into the field.
    const std::uint64_t big = 63ull * 255 * 1000 * 512;  // over 4 GiB
    // The right value is 69632 x 512 = 35651584, the data alone. Adding the 4096 header bytes, as
    // the last row does, counts as a disagreement.
    const Case cases[] = {
        {"exact", 69632u * 512, false},
        {"off by one sector", 69631u * 512, true},
        {"zero", 0, true},
        {"the file's size", 69632u * 512 + 4096, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageLayout l =
            detectImageLayout(hdiHeader(4096, c.field, 512, 17, 8, 512), 1 << 20, "a.hdi");
        EXPECT_EQ(l.format, ImageFormat::Hdi);
        // 512 x 8 x 17, the same in each row: the count comes from the geometry, and a wrong data
        // size only sets the flag.
        EXPECT_EQ(l.sectorCount, 69632u);
        EXPECT_EQ(l.dataSizeDisagrees, c.disagrees);
        // The field is kept exactly as read even when it is wrong, because the notice to the user
        // quotes it.
        EXPECT_EQ(l.dataSizeField, c.field);
    }
    // From 4 GiB on the field holds FFFFFFFFh, or the low 32 bits as some writers leave it:
    // both agree; below 4 GiB FFFFFFFFh does not.
    EXPECT_FALSE(
        detectImageLayout(hdiHeader(4096, static_cast<std::uint32_t>(big), 512, 63, 255, 1000),
                          8192, "big.hdi")
            .dataSizeDisagrees);
    // The other accepted form for a large disk: the field at its 32-bit maximum instead of the low
    // bits.
    EXPECT_FALSE(
        detectImageLayout(hdiHeader(4096, 0xFFFFFFFFu, 512, 63, 255, 1000), 8192, "big.hdi")
            .dataSizeDisagrees);
    // The same maximum on a disk of 35651584 bytes, a size that the field could have held exactly,
    // so here it is a disagreement.
    EXPECT_TRUE(detectImageLayout(hdiHeader(4096, 0xFFFFFFFFu, 512, 17, 8, 512), 8192, "a.hdi")
                    .dataSizeDisagrees);
}

// Two outcomes must be kept apart: too few sectors for a drive at all, and a drive whose missing
// sectors read as zeros. The limit is 4 sectors, counted from the file for raw images and from the
// header for containers.
TEST(ImageLayout, AShortFileSaysWhyItGivesNoDriveOrLacksSectors) {
    // 35651584 is 69632 x 512, so the header is consistent and the complete file is 4096 +
    // 35651584 = 35655680 bytes.
    const std::vector<std::uint8_t> header = hdiHeader(4096, 35651584, 512, 17, 8, 512);
    const std::vector<std::uint8_t> zeros(512, 0);
    // A header of three sectors, whole, and one of two, cut: a container of fewer sectors than
    // the scan reads gives no drive either.
    const std::vector<std::uint8_t> three = hdiHeader(4096, 1536, 512, 3, 1, 1);
    // Its file below holds only one of the two sectors. The line about too few sectors must win
    // over the one about a short file, since no drive exists whose sectors could read as zeros.
    const std::vector<std::uint8_t> two = hdiHeader(4096, 1024, 512, 2, 1, 1);
    // `head` is a view and owns nothing: the vectors above must outlive the table.
    struct Case {
        std::span<const std::uint8_t> head;
        std::uint64_t size;
        const char* path;
        const char* line;  // nullptr: none
    };
    // 1536 bytes are 3 sectors, one short of a drive, and 2048 bytes are exactly enough. In
    // `cut.hdi` the refused header and the lack of sectors are joined in one line; `bare.hdi` has
    // its header and no data, yet still gives a drive of 69632 sectors.
    const Case cases[] = {
        {{}, 0, "e.img", "e.img is empty: it gives no drive"},  // "the file is empty: ..."
        {zeros, 1536, "three.img",
         "three.img: its 1536 bytes hold fewer than the 4 sectors of 512 bytes that a drive "
         "needs: it gives no drive"},
        {zeros, 2048, "four.img", nullptr},
        {std::span(header).first(100), 100, "cut.hdi",
         "cut.hdi: named .hdi, but a header size of 4096 bytes, longer than the file: read as "
         "raw; its 100 bytes hold fewer "
         "than the 4 sectors of 512 bytes that a drive needs: it gives no drive"},
        {std::span(header).first(512), 4096, "bare.hdi",
         "bare.hdi is shorter than its header says (4096 of 35655680 bytes, an HDI header of "
         "69632 sectors): the sectors past its end read as zeros"},
        {std::span(header).first(512), 35655680, "whole.hdi", nullptr},
        {three, 4096 + 1536, "three.hdi",
         "three.hdi: its header gives 3 sectors of 512 bytes (an HDI header), fewer than the 4 "
         "that a drive needs: it gives no drive"},
        {two, 4096 + 512, "two.hdi",
         "two.hdi: its header gives 2 sectors of 512 bytes (an HDI header), fewer than the 4 "
         "that a drive needs: it gives no drive"},
    };
    for (const Case& c : cases) {
        // One probe feeds both the notice and the reason, so the two texts are compared for the
        // same finding.
        const ContainerProbe probe = probeImage(c.head, c.size, c.path);
        const std::optional<HostLine> line = shortImageNotice(c.path, c.size, probe);
        // The listings for programs give the same reason, without the path.
        const bool noDrive =
            c.line != nullptr && std::string_view(c.line).ends_with("it gives no drive");
        // An empty reason means that the image gives a drive, so it must be empty for `bare.hdi`
        // even though that file has a notice.
        const std::string reason = noDriveReason(c.size, probe);
        EXPECT_EQ(!reason.empty(), noDrive) << c.path;
        // The empty file is left out because its two texts differ in wording: the notice makes the
        // path the subject of the sentence, the reason says "the file", so one is not the ending
        // of the other.
        if (noDrive && c.size != 0) {
            EXPECT_TRUE(std::string_view(c.line).ends_with(reason)) << reason;
        }
        if (c.line == nullptr) {
            EXPECT_EQ(line, std::nullopt) << c.path;
        } else {
            // An assertion, not an expectation: the next line dereferences the optional and must
            // not be reached when it is empty.
            ASSERT_TRUE(line.has_value()) << c.path;
            EXPECT_EQ(line->raw(), c.line);
        }
    }
}

// Each notice is optional, and its absence is the normal case: 512-byte sectors, a matching data
// size, or a layout without an HDI field give none.
TEST(ImageLayout, NoticesNameTheSectorSizeAndTheCountUsed) {
    EXPECT_EQ(sectorSizeNotice("/img/a.hdi", 512), std::nullopt);
    // Only the 256-byte line carries the remark on SASI; the 4096-byte one below must go without
    // it.
    EXPECT_EQ(sectorSizeNotice("/img/a.hdi", 256)->raw(),
              "/img/a.hdi has 256-byte sectors (a SASI disk); TORVASK works on 512-byte sectors "
              "only");
    EXPECT_EQ(sectorSizeNotice("/dev/sdc", 4096)->raw(),
              "/dev/sdc has 4096-byte sectors; TORVASK works on 512-byte sectors only");

    // The geometry is valid and only the field is wrong, so the layout is still HDI and the notice
    // can show both numbers.
    const ImageLayout bad =
        detectImageLayout(hdiHeader(4096, 1234, 512, 17, 8, 512), 8192, "a.hdi");
    // The product in the text is cylinders x heads x sectors x sector size, 512 x 8 x 17 x 512;
    // the first and last 512 are different quantities that happen to be equal.
    EXPECT_EQ(dataSizeNotice("a.hdi", bad)->raw(),
              "a.hdi: the HDI data size field says 1234 bytes, not 512 x 8 x 17 x 512 = 35651584; "
              "the disk's 69632 sectors are cylinders x heads x sectors");
    const ImageLayout good =
        detectImageLayout(hdiHeader(4096, 69632u * 512, 512, 17, 8, 512), 8192, "a.hdi");
    EXPECT_EQ(dataSizeNotice("a.hdi", good), std::nullopt);
    // On the screen the path is quoted as the other lines' paths are.
    EXPECT_EQ(sectorSizeNotice("/img/my disk.thd", 256)->screen(),
              "'/img/my disk.thd' has 256-byte sectors (a SASI disk); TORVASK works on 512-byte "
              "sectors only");
    // A default layout has no disagreement set, so no line may appear.
    EXPECT_EQ(dataSizeNotice("a.img", ImageLayout{}), std::nullopt);
}

TEST(ImageLayout, FormatNames) {
    const std::pair<ImageFormat, const char*> names[] = {
        {ImageFormat::Raw, "raw"},     {ImageFormat::Nhd, "nhd"}, {ImageFormat::Hdi, "hdi"},
        {ImageFormat::Vhd98, "vhd98"}, {ImageFormat::Slh, "slh"}, {ImageFormat::Thd, "thd"},
    };
    // Compares the characters, not the pointers, so it does not matter where the names are stored.
    for (const auto& [format, name] : names)
        EXPECT_STREQ(imageFormatName(format), name);
}

// A crash is the main failure this looks for; the one expectation in the loop is a minimum that
// must hold for any layout.
TEST(ImageLayout, ArbitraryHeadersNeverFault) {
    // Every byte pattern is some layout; none reads past the bytes it was given.
    std::vector<std::uint8_t> head(512);
    // A fixed start value makes each run produce the same headers, so a failing round can be
    // repeated.
    std::uint32_t x = 12345;
    for (int round = 0; round < 2000; ++round) {
        for (auto& b : head) {
            // Unsigned arithmetic wraps at 32 bits, which serves as the modulus of this generator.
            x = x * 1103515245u + 12345u;
            // Bits 16 to 23 are used because the low bits of such a generator repeat after short
            // periods.
            b = static_cast<std::uint8_t>(x >> 16);
        }
        // Random bytes would practically never form a signature, and the code behind the signature
        // checks would stay unreached. Rotating through them puts random fields behind valid
        // signatures.
        static const char* const kSignatures[] = {"T98HDDIMAGE.R0", "VHD1.00", "HDIM", ""};
        const char* sig = kSignatures[round % 4];
        std::memcpy(head.data(), sig, std::strlen(sig) + 1);
        // Clears the start of any signature in every third round, and with it the first word of an
        // HDI header.
        if (round % 3 == 0) std::memset(head.data(), 0, 4);
        // Leaves only the first four bytes of the first 256, the shape of a T98 header: a count
        // followed by zeros.
        if (round % 5 == 0) std::memset(head.data() + 4, 0, 252);
        // From 0 to 512 inclusive, so the empty and the complete header both can occur; more than
        // 512 would break the precondition of `first`.
        const std::size_t n = static_cast<std::size_t>(x % 513);
        // The file size is drawn without regard to n and may be smaller than the bytes given. The
        // two extensions alternate because HDI and T98 are tried only under their own names.
        const ImageLayout l = detectImageLayout(std::span(head).first(n), x % 100000000,
                                                round % 2 == 0 ? "f.hdi" : "f.thd");
        // A zero here would make a later division by the sector size fail, so even a refused
        // header must leave a usable value.
        EXPECT_GT(l.sectorSize, 0u);
    }
}

// The table mixes disks with partitions and with devices that are not offered as disks: optical,
// RAM, loop, device-mapper and md.
TEST(ProcPartitions, WholeDisksInKernelOrder) {
    const char* text =
        "major minor  #blocks  name\n"
        "\n"
        "   8        0  488386584 sda\n"
        "   8        1     524288 sda1\n"
        "   8        2  487861248 sda2\n"
        " 259        0  976762584 nvme0n1\n"
        " 259        1     524288 nvme0n1p1\n"
        " 259        2  976237568 nvme0n10\n"
        "  11        0    1048575 sr0\n"
        "   1        0      65536 ram0\n"
        " 252        0    4194304 zram0\n"
        "   7        0      10240 loop0\n"
        " 253        0  487859200 dm-0\n"
        "   9        0  976630464 md0\n"
        " 179        0   31166976 mmcblk0\n"
        " 179        1   31162880 mmcblk0p1\n"
        "   8       16  976762584 sdb\n"
        "   8       17  976761560 sdb1\n"
        "   8      208       1024 sdn\n"
        "  65        0       1024 sdq\n";
    // `nvme0n10` ends in a digit and begins with the name of another disk, yet is a whole disk;
    // `nvme0n1p1` is not. `sdb` stays behind `mmcblk0`, as in the input, so the result must not be
    // sorted. `sdq` has major 65, so a filter on major 8 alone would lose it.
    const std::vector<std::string> expected = {"sda", "nvme0n1", "nvme0n10", "mmcblk0",
                                               "sdb", "sdn",     "sdq"};
    EXPECT_EQ(wholeDiskNames(text), expected);
    EXPECT_TRUE(wholeDiskNames("").empty());
    // The heading and the blank line after it must not be taken for a device.
    EXPECT_TRUE(wholeDiskNames("major minor  #blocks  name\n\n").empty());
}

// With 63 sectors per track, the heads go through 16, 32, 64, 128 and 255, and the first value
// that keeps the cylinders within 1024 is expected.
TEST(BiosGeometry, LbaAssistedTranslation) {
    struct Case {
        std::uint64_t sectors;
        BiosGeometry g;
    };
    // 1008 is 16 x 63, one cylinder at 16 heads. One cylinder above 1024 moves to 32 heads and
    // 1025 / 2 = 512 cylinders. Beyond 1008 x 8192 the step is to 255 heads, not 256: 8258544 /
    // 16065 gives 514. Fewer than 1008 sectors still give 1 cylinder. The row above 2^32 would
    // look like a disk of 100 sectors if the count were cut to 32 bits.
    const Case cases[] = {
        {0, {1, 16, 63}},
        {1000, {1, 16, 63}},
        {1008 * 1024, {1024, 16, 63}},
        {1008 * 1024 + 1008, {1025 / 2, 32, 63}},
        {1008ull * 2048, {1024, 32, 63}},
        {1008ull * 4096, {1024, 64, 63}},
        {1008ull * 8192, {1024, 128, 63}},
        {1008ull * 8192 + 1008, {514, 255, 63}},
        {20480000, {1024, 255, 63}},  // 10 GB: 1275 cylinders at 255 heads, clamped
        {(1ull << 32) + 100, {1024, 255, 63}},
        {16065ull * 300, {597, 128, 63}},  // 4781 cylinders at 16 heads: 128 heads
    };
    for (const Case& c : cases) {
        const BiosGeometry g = lbaAssistedGeometry(c.sectors);
        EXPECT_EQ(g.cylinders, c.g.cylinders) << c.sectors;
        EXPECT_EQ(g.heads, c.g.heads) << c.sectors;
        EXPECT_EQ(g.sectorsPerTrack, 63u) << c.sectors;
    }
}

// Heads and sectors are taken as given, and only the cylinders are computed, within the same
// limits of 1 and 1024.
TEST(BiosGeometry, Override) {
    const BiosGeometry g = overriddenGeometry(8ull * 17 * 615, 8, 17);
    EXPECT_EQ(g.cylinders, 615u);
    EXPECT_EQ(g.heads, 8u);
    EXPECT_EQ(g.sectorsPerTrack, 17u);
    // One cylinder would be 256 x 63 = 16128 sectors, so 10 sectors divide to 0 and are raised to
    // 1.
    EXPECT_EQ(overriddenGeometry(10, 256, 63).cylinders, 1u);
    EXPECT_EQ(overriddenGeometry(1ull << 40, 1, 1).cylinders, 1024u);
}

// The status depends on the operation as well as on the error: EIO gives 10h for a read and CCh
// for a write, so the mappings cannot be merged into one.
TEST(BiosStatus, ForLinuxErrors) {
    EXPECT_EQ(readStatusFor(EIO), 0x10);
    EXPECT_EQ(readStatusFor(EINVAL), 0xBB);
    EXPECT_EQ(writeStatusFor(EIO), 0xCC);
    EXPECT_EQ(writeStatusFor(ENOSPC), 0xCC);
    EXPECT_EQ(writeStatusFor(EBADF), 0xBB);
    // Three ways for Linux to refuse write access, which must be indistinguishable in the status;
    // a missing file, checked after the loop, is not such a refusal.
    for (int err : {EROFS, EACCES, EPERM})
        EXPECT_EQ(openForWriteStatusFor(err), 0x03) << err;
    EXPECT_EQ(openForWriteStatusFor(ENOENT), 0xBB);
}

}  // namespace
}  // namespace torvask
