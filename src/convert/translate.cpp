// PC-98 partition table to MBR partition table. Partitions end on the last sector of their
// last PC-98 cylinder and start on their first cylinder, or on the head and sector recorded
// there; their CHS fields are then refitted to the drive's PC/AT geometry.
#include "convert/translate.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "formats/bytes.h"

namespace torvask {

namespace {

constexpr char kHeaderLine[] = "Partition  #  98ID FSID (98cyl)     StartLBA     Size    OS name";
constexpr char kEntryFormat[] = "Partition[%2d] [%2.2X] [%2.2X] (%5u),    %8.8lX  %8ldMB %16.16s";

// Fixed CHS start bound: 1024 x 255 x 63 sectors, whatever the drive's geometry.
constexpr std::uint32_t kStartLbaLimit = 16450560;
constexpr std::uint32_t kLastChsCylinder = 1023;  // the marker's cylinder; treated as beyond

struct KindRow {
    std::uint8_t kind;
    std::uint8_t fsid;
};
constexpr KindRow kKindTable[] = {
    {0x01, 0x01}, {0x04, 0x40}, {0x06, 0x03}, {0x11, 0x0E},
    {0x21, 0x0E}, {0x31, 0x07}, {0x61, 0x0C},
};

// The type a partition gets when it ends inside CHS reach and when it ends beyond it.
struct ReachRow {
    std::uint8_t fsid;
    std::uint8_t inside;
    std::uint8_t beyond;
};
constexpr ReachRow kReachTable[] = {
    {0x01, 0x01, 0x0E}, {0x02, 0x02, 0x0E}, {0x04, 0x04, 0x0E},
    {0x05, 0x05, 0x0F}, {0x06, 0x06, 0x0E}, {0x0B, 0x0B, 0x0C},
    {0x0C, 0x0B, 0x0C}, {0x0E, 0x06, 0x0E}, {0x0F, 0x05, 0x0F},
};

std::uint8_t adjustForReach(std::uint8_t fsid, bool inside) {
    for (const ReachRow& r : kReachTable) {
        if (r.fsid == fsid) return inside ? r.inside : r.beyond;
    }
    return fsid;
}

void setMarkers(MbrPartitionEntry& e) {
    e.startHead = kChsMarkerHead;
    e.startChs = kChsMarkerWord;
    e.endHead = kChsMarkerHead;
    e.endChs = kChsMarkerWord;
}

}  // namespace

std::uint8_t mapPc98Kind(std::uint8_t kind) {
    for (const KindRow& r : kKindTable) {
        if (r.kind == kind) return r.fsid;
    }
    return 0x00;
}

void fitChs(MbrPartitionEntry& entry, std::uint16_t atHeads, std::uint16_t atSectors) {
    setMarkers(entry);
    // A failed geometry query leaves zero counts: no CHS address can be computed, and the type
    // is left as mapped.
    if (atHeads == 0 || atSectors == 0) return;

    const std::uint32_t sectors = atSectors;
    const std::uint32_t hs = std::uint32_t{atHeads} * sectors;  // at most 65535 x 65535
    const std::uint32_t first = entry.startLba;
    const std::uint32_t last = entry.startLba + entry.blocks - 1u;  // wraps modulo 2^32

    if (first < kStartLbaLimit) {
        const std::uint32_t c = first / hs;
        if (c < kLastChsCylinder) {
            const std::uint32_t r = first % hs;
            entry.startHead = static_cast<std::uint8_t>(r / sectors);
            entry.startChs = packChs(c, r % sectors);
        }
    }

    const std::uint32_t c = last / hs;
    const bool inside = c < kLastChsCylinder;
    if (inside) {
        const std::uint32_t r = last % hs;
        entry.endHead = static_cast<std::uint8_t>(r / sectors);
        entry.endChs = packChs(c, r % sectors);
    }
    entry.fsid = adjustForReach(entry.fsid, inside);
}

int translatePc98Table(std::span<const std::uint8_t> pc98Table, std::int32_t heads98,
                       std::int32_t sectors98, std::uint16_t atHeads, std::uint16_t atSectors,
                       std::span<std::uint8_t> sector0, TranslationListing& listing) {
    // The sector image must hold the MBR signature; a shorter one is a caller's fault.
    checkRange(sector0.size(), 0, kSectorSize);

    std::snprintf(listing.lines[0], sizeof listing.lines[0], "%s", kHeaderLine);
    listing.lineCount = 1;

    // Products take the two's-complement value of the PC-98 counts.
    const auto heads = static_cast<std::uint32_t>(heads98);
    const auto sectors = static_cast<std::uint32_t>(sectors98);

    // Only whole entries inside the given table are read.
    const int entries =
        static_cast<int>(std::min<std::size_t>(kPc98Entries, pc98Table.size() / kPc98EntrySize));

    int n = 0;
    for (int j = 0; j < entries && n < mbr::slots; ++j) {
        const Pc98PartitionEntry p = readPc98Entry(pc98Table, j);
        if (endsPc98Table(p)) break;
        if ((p.sid & kPc98SidActive) == 0) continue;  // not active: no slot

        const auto kind = static_cast<std::uint8_t>(p.sid & kPc98SidKind);
        MbrPartitionEntry e;
        e.bootIndicator = 0x00;
        setMarkers(e);
        e.fsid = mapPc98Kind(kind);
        // The MBR fields hold both modulo 2^32; the extent keeps them whole.
        const Pc98Extent b = pc98Extent(p, heads, sectors);
        e.startLba = static_cast<std::uint32_t>(b.first);
        e.blocks = static_cast<std::uint32_t>(b.end - b.first);
        listing.extents[n] = {b.first, b.sectors()};

        char name[pc98Entry::nameSize + 1] = {};
        std::memcpy(name, p.name.data(), pc98Entry::nameSize);
        // At most 73 characters: blocks >> 11 has at most seven digits.
        char* line = listing.lines[listing.lineCount];
        if (std::snprintf(line, sizeof listing.lines[0], kEntryFormat, n,
                          static_cast<unsigned>(kind), static_cast<unsigned>(e.fsid),
                          static_cast<unsigned>(p.iplCyl), static_cast<unsigned long>(e.startLba),
                          static_cast<long>(static_cast<std::int32_t>(e.blocks >> 11)), name) < 0)
            line[0] = '\0';
        ++listing.lineCount;

        fitChs(e, atHeads, atSectors);
        writeMbrEntry(sector0, n, e);
        ++n;
    }

    setMbrSignature(sector0);
    store_u8(sector0, ipl::iplCode, kFarReturn);  // the IPL's first instruction returns at once
    return n;
}

}  // namespace torvask
