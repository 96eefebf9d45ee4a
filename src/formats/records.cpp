/*
 * Moves disk records between byte spans and plain structs field by field, so that struct padding
 * never reaches the disk. The indexed readers and writers first turn an index into a byte offset,
 * then check the entry's whole range, so a bad index or a short span ends the process before any
 * field is touched. The functions that judge unknown sectors work the other way: they look at the
 * span's size first, or compare bytes, and report nothing found. No state is kept between calls.
 */
#include "formats/records.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "formats/bytes.h"

namespace torvask {

// The one table of boot-menu versions and their menuVersionCode values. 1.02 has the code 01h;
// no version has 02h.
const std::array<MenuVersion, kBootMenuVersionCount> BootMenuVersions{{
    {"2.70", 0x0D},
    {"2.60", 0x0C},
    {"2.50", 0x0B},
    {"2.40", 0x0A},
    {"2.30", 0x09},
    {"2.20", 0x08},
    {"2.10", 0x07},
    {"1.06", 0x06},
    {"1.05", 0x05},
    {"1.04", 0x04},
    {"1.03", 0x03},
    {"1.02", 0x01},
}};

namespace {

// The test has to come before the cast: a negative index turned into std::size_t would become a
// huge offset. With a count of 16 and a size of 32, index 15 gives 480 and index 16 aborts.
std::size_t checkedIndex(int index, int count, std::size_t size) {
    if (index < 0 || index >= count) std::abort();
    return static_cast<std::size_t>(index) * size;
}

// Slot 1 lies at 1BEh + 16 = 1CEh.
std::size_t mbrSlotOffset(int slot) {
    return mbr::partitionTable + checkedIndex(slot, mbr::slots, mbr::entrySize);
}

}  // namespace

// The word AA55h goes out low byte first, which puts 55h at 1FEh and AAh at 1FFh.
void setMbrSignature(std::span<std::uint8_t> sector0) {
    store_le16(sector0, mbr::mbrSignature, kBootSignature);
}

MbrPartitionEntry readMbrEntry(std::span<const std::uint8_t> sector0, int slot) {
    const std::size_t at = mbrSlotOffset(slot);
    checkRange(sector0.size(), at, mbr::entrySize);
    MbrPartitionEntry e;
    e.bootIndicator = load_u8(sector0, at + mbrEntry::bootIndicator);
    e.startHead = load_u8(sector0, at + mbrEntry::startHead);
    e.startChs = load_le16(sector0, at + mbrEntry::startChs);
    e.fsid = load_u8(sector0, at + mbrEntry::fsid);
    e.endHead = load_u8(sector0, at + mbrEntry::endHead);
    e.endChs = load_le16(sector0, at + mbrEntry::endChs);
    e.startLba = load_le32(sector0, at + mbrEntry::startLba);
    e.blocks = load_le32(sector0, at + mbrEntry::blocks);
    return e;
}

// The fields fill the 16 bytes without a gap, so nothing of the old entry survives. To change one
// field, read the entry first and write it back.
void writeMbrEntry(std::span<std::uint8_t> sector0, int slot, const MbrPartitionEntry& e) {
    const std::size_t at = mbrSlotOffset(slot);
    checkRange(sector0.size(), at, mbr::entrySize);  // all or nothing
    store_u8(sector0, at + mbrEntry::bootIndicator, e.bootIndicator);
    store_u8(sector0, at + mbrEntry::startHead, e.startHead);
    store_le16(sector0, at + mbrEntry::startChs, e.startChs);
    store_u8(sector0, at + mbrEntry::fsid, e.fsid);
    store_u8(sector0, at + mbrEntry::endHead, e.endHead);
    store_le16(sector0, at + mbrEntry::endChs, e.endChs);
    store_le32(sector0, at + mbrEntry::startLba, e.startLba);
    store_le32(sector0, at + mbrEntry::blocks, e.blocks);
}

bool isProtectiveEntry(const MbrPartitionEntry& e) {
    // Compares all fields but blocks, because the two forms differ in whether the size counts.
    const auto sameStart = [&e](const MbrPartitionEntry& t) {
        return e.bootIndicator == t.bootIndicator && e.startHead == t.startHead &&
               e.startChs == t.startChs && e.fsid == t.fsid && e.endHead == t.endHead &&
               e.endChs == t.endChs && e.startLba == t.startLba;
    };
    const MbrPartitionEntry& full = kProtectiveEntryFull;
    return (sameStart(full) && e.blocks == full.blocks) || sameStart(kProtectiveEntryShort);
}

// The low byte holds cylinder bits 8 and 9 above a six-bit sector number counted from 1; the high
// byte holds cylinder bits 0 to 7. Cylinder 300 (12Ch) with sector index 0 gives low 41h and high
// 2Ch, so 2C41h. Larger values are cut, not refused: cylinder 1024 packs as 0, and sector index 63
// as sector number 0.
ChsWord packChs(std::uint32_t cylinder, std::uint32_t sectorIndex) {
    const std::uint32_t low = (((cylinder >> 8) & 3u) << 6) | ((sectorIndex + 1) & 0x3Fu);
    const std::uint32_t high = cylinder & 0xFFu;
    return static_cast<ChsWord>(low | (high << 8));
}

// Undoes packChs: 2C41h has 1 in the top two bits of its low byte, so the result is 100h + 2Ch =
// 300.
std::uint16_t chsCylinder(ChsWord word) {
    const unsigned low = word & 0xFFu;
    const unsigned high = word >> 8;
    return static_cast<std::uint16_t>(((low >> 6) << 8) | high);
}

// Returns the index counted from 0. A sector number of 0, which no CHS address uses, wraps to 255.
std::uint8_t chsSectorIndex(ChsWord word) {
    return static_cast<std::uint8_t>((word & 0x3Fu) - 1u);
}

Pc98PartitionEntry readPc98Entry(std::span<const std::uint8_t> table, int index) {
    const std::size_t at = checkedIndex(index, kPc98Entries, kPc98EntrySize);
    checkRange(table.size(), at, kPc98EntrySize);
    Pc98PartitionEntry e;
    e.mid = load_u8(table, at + pc98Entry::mid);
    e.sid = load_u8(table, at + pc98Entry::sid);
    e.reserved = load_le16(table, at + pc98Entry::reserved);
    e.iplSect = load_u8(table, at + pc98Entry::iplSect);
    e.iplHead = load_u8(table, at + pc98Entry::iplHead);
    e.iplCyl = load_le16(table, at + pc98Entry::iplCyl);
    e.startSect = load_u8(table, at + pc98Entry::startSect);
    e.startHead = load_u8(table, at + pc98Entry::startHead);
    e.startCyl = load_le16(table, at + pc98Entry::startCyl);
    e.endSect = load_u8(table, at + pc98Entry::endSect);
    e.endHead = load_u8(table, at + pc98Entry::endHead);
    e.endCyl = load_le16(table, at + pc98Entry::endCyl);
    // The name is copied as 16 raw bytes with no terminating zero, so it can't be handled as a C
    // string.
    for (std::size_t i = 0; i < pc98Entry::nameSize; ++i)
        e.name[i] = load_u8(table, at + pc98Entry::name + i);
    return e;
}

void writePc98Entry(std::span<std::uint8_t> table, int index, const Pc98PartitionEntry& e) {
    const std::size_t at = checkedIndex(index, kPc98Entries, kPc98EntrySize);
    checkRange(table.size(), at, kPc98EntrySize);  // all or nothing
    store_u8(table, at + pc98Entry::mid, e.mid);
    store_u8(table, at + pc98Entry::sid, e.sid);
    store_le16(table, at + pc98Entry::reserved, e.reserved);
    store_u8(table, at + pc98Entry::iplSect, e.iplSect);
    store_u8(table, at + pc98Entry::iplHead, e.iplHead);
    store_le16(table, at + pc98Entry::iplCyl, e.iplCyl);
    store_u8(table, at + pc98Entry::startSect, e.startSect);
    store_u8(table, at + pc98Entry::startHead, e.startHead);
    store_le16(table, at + pc98Entry::startCyl, e.startCyl);
    store_u8(table, at + pc98Entry::endSect, e.endSect);
    store_u8(table, at + pc98Entry::endHead, e.endHead);
    store_le16(table, at + pc98Entry::endCyl, e.endCyl);
    for (std::size_t i = 0; i < pc98Entry::nameSize; ++i)
        store_u8(table, at + pc98Entry::name + i, e.name[i]);
}

// Only entries that fit whole are counted, which keeps readPc98Entry from ending the process on a
// short span: 100 bytes hold 3 entries, and the last 4 bytes are ignored.
int pc98TableLength(std::span<const std::uint8_t> table) {
    const auto whole =
        static_cast<int>(std::min<std::size_t>(kPc98Entries, table.size() / kPc98EntrySize));
    int n = 0;
    // The bound is tested first, so a full table stops at 16 without a read past its end.
    while (n < whole && !endsPc98Table(readPc98Entry(table, n)))
        ++n;
    return n;
}

std::optional<Pc98Geometry> proposedPc98Geometry(std::span<const std::uint8_t> table) {
    // Without this test a short span would end the process in readPc98Entry instead of giving no
    // answer.
    if (table.size() < kPc98EntrySize) return std::nullopt;
    const Pc98PartitionEntry first = readPc98Entry(table, 0);
    if (first.endHead == 0 || first.endSect == 0) return std::nullopt;
    // The stored numbers count from 0, so an endHead of 7 and an endSect of 16 give 8 heads and 17
    // sectors. The sum is an int, so 255 gives 256 and does not wrap.
    return Pc98Geometry{first.endHead + 1, first.endSect + 1};
}

MenuVersion detectMenuVersion(std::span<const std::uint8_t> sector2) {
    for (const MenuVersion& v : BootMenuVersions) {
        if (bytesAre(sector2, bootmenu::menuVersion, v.text, bootmenu::menuVersionSize)) return v;
    }
    // Code 00h marks an unknown version; no row of the table uses it.
    return {"?.??", 0x00};
}

// Both marks must match. The signature is looked for at 0FEh, the end of the 256-byte IPL, so the
// one at 1FEh of an ordinary MBR does not count.
bool isPc98Ipl(std::span<const std::uint8_t> sector0) {
    return bytesAre(sector0, ipl::iplMark, "IPL1", 4) &&
           bytesAre(sector0, ipl::pc98Signature, "\x55\xAA", 2);
}

// The range leaves out the signature at 1FEh, so a sector that is zero but for 55h AAh has no MBR
// data.
bool hasMbrData(std::span<const std::uint8_t> sector0) {
    if (sector0.size() < mbr::dataEnd) return false;
    const auto area = sector0.subspan(mbr::dataStart, mbr::dataEnd - mbr::dataStart);
    return std::any_of(area.begin(), area.end(), [](std::uint8_t b) { return b != 0; });
}

bool hasPc98Table(std::span<const std::uint8_t> sector1) {
    // Entry 0's mid, sid and the first two characters of its name.
    constexpr std::size_t probes[] = {pc98Entry::mid, pc98Entry::sid, pc98Entry::name,
                                      pc98Entry::name + 1};
    // The name's second character is the furthest probe, so 18 bytes are enough for the loads
    // below.
    if (sector1.size() < pc98Entry::name + 2) return false;
    return std::any_of(std::begin(probes), std::end(probes),
                       [&](std::size_t at) { return load_u8(sector1, at) != 0; });
}

// Three letters are compared, without the blank that encodeBootMenuStub writes after them.
bool hasBootMenu(std::span<const std::uint8_t> sector2) {
    return bytesAre(sector2, bootmenu::menuJump, &bootmenu::kMenuJumpOpcode, 1) &&
           bytesAre(sector2, bootmenu::necMark, "NEC", 3);
}

// The span must reach past the far return at 2D4h, so it needs at least 725 bytes, more than one
// sector.
void encodeBootMenuStub(std::span<std::uint8_t> menu) {
    store_u8(menu, bootmenu::menuJump, bootmenu::kMenuJumpOpcode);
    // A near jump counts from the byte after itself: 2D4h - 003h = 2D1h, stored as D1h 02h.
    store_le16(menu, bootmenu::menuJumpDisplacement,
               static_cast<std::uint16_t>(bootmenu::stubReturn - bootmenu::menuJumpEnd));
    store_bytes(menu, bootmenu::necMark, "NEC ", 4);
    store_bytes(menu, bootmenu::menuVersion, "2.70", bootmenu::menuVersionSize);
    store_u8(menu, bootmenu::stubReturn, kFarReturn);
}

}  // namespace torvask
