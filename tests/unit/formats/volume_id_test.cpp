// What a partition's first sector says of its volume: each file system by its marks, the
// FAT12/FAT16 choice by the clusters where the sector names no type, the label where the
// boot sector keeps one, the bytes per logical sector, and the 55h AAh that PC-98 volumes lack.
#include "formats/volume_id.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace torvask {
namespace {

struct Sector {
    std::vector<std::uint8_t> b = std::vector<std::uint8_t>(512, 0);
    Sector& text(std::size_t at, const char* s) {
        std::memcpy(b.data() + at, s, std::strlen(s));
        return *this;
    }
    Sector& le16(std::size_t at, unsigned v) {
        b[at] = static_cast<std::uint8_t>(v);
        b[at + 1] = static_cast<std::uint8_t>(v >> 8);
        return *this;
    }
    Sector& byte(std::size_t at, std::uint8_t v) {
        b[at] = v;
        return *this;
    }
    // A FAT parameter block: bytes per sector, sectors per cluster, one reserved sector, two
    // FATs of `perFat` sectors, 224 root entries, `total` sectors.
    Sector& bpb(unsigned bytes, unsigned perCluster, unsigned perFat, unsigned total) {
        return le16(11, bytes)
            .byte(13, static_cast<std::uint8_t>(perCluster))
            .le16(14, 1)
            .byte(16, 2)
            .le16(17, 224)
            .le16(19, total)
            .le16(22, perFat);
    }
    Sector& signature() { return le16(510, 0xAA55); }
};

TEST(VolumeId, EachFileSystemByItsMarks) {
    struct Case {
        const char* name;
        std::function<void(Sector&)> build;
        std::optional<VolumeId> expected;
    };
    const Case cases[] = {
        {"FAT12 with its label",
         [](Sector& s) {
             s.bpb(512, 1, 3, 2880).byte(38, 0x29).text(43, "DISK ONE   ").text(54, "FAT12   ");
             s.signature();
         },
         VolumeId{"FAT12", "DISK ONE", 512, true}},
        {"FAT16 of 1024-byte sectors without 55h AAh",
         [](Sector& s) { s.bpb(1024, 1, 20, 9520).byte(38, 0x29).text(54, "FAT16   "); },
         VolumeId{"FAT16", std::nullopt, 1024, false}},
        {"NO NAME is no label",
         [](Sector& s) { s.bpb(512, 4, 40, 40000).byte(38, 0x29).text(43, "NO NAME    "); },
         VolumeId{"FAT16", std::nullopt, 512, false}},
        {"no type text: FAT12 below 4085 clusters",
         [](Sector& s) { s.bpb(1024, 1, 2, 1232).signature(); },
         VolumeId{"FAT12", std::nullopt, 1024, true}},
        {"no type text: FAT16 from 4085 clusters", [](Sector& s) { s.bpb(512, 1, 32, 8000); },
         VolumeId{"FAT16", std::nullopt, 512, false}},
        {"FAT32 with its label",
         [](Sector& s) {
             s.le16(11, 512).byte(66, 0x29).text(71, "BIG        ").text(82, "FAT32   ");
         },
         VolumeId{"FAT32", "BIG", 512, false}},
        {"exFAT", [](Sector& s) { s.text(3, "EXFAT   ").byte(108, 12).signature(); },
         VolumeId{"exFAT", std::nullopt, 4096, true}},
        {"NTFS", [](Sector& s) { s.text(3, "NTFS    ").le16(11, 512).signature(); },
         VolumeId{"NTFS", std::nullopt, 512, true}},
        {"zeros", [](Sector&) {}, std::nullopt},
        {"a bad sector size", [](Sector& s) { s.bpb(500, 1, 3, 2880).text(54, "FAT12   "); },
         std::nullopt},
        {"a parameter block that holds no volume", [](Sector& s) { s.bpb(512, 3, 3, 2880); },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sector s;
        c.build(s);
        const std::optional<VolumeId> v = identifyVolume(s.b);
        ASSERT_EQ(v.has_value(), c.expected.has_value());
        if (!v) continue;
        EXPECT_STREQ(v->type, c.expected->type);
        EXPECT_EQ(v->label, c.expected->label);
        EXPECT_EQ(v->sectorSize, c.expected->sectorSize);
        EXPECT_EQ(v->bootSignature, c.expected->bootSignature);
    }
    EXPECT_FALSE(identifyVolume(std::vector<std::uint8_t>(511, 0)).has_value());
}

}  // namespace
}  // namespace torvask
