// Shared set-up of the survey tests: the start-up state that the scan and the listing expect,
// and small sector fixtures built byte by byte.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "disk/drive_table.h"
#include "disk/sector_io.h"
#include "fixture.h"
#include "survey/type_names.h"

namespace torvask {

// The first sectors of a disk as bytes; every offset counts from the start of LBA 0.
struct Sectors {
    std::vector<std::uint8_t> b = std::vector<std::uint8_t>(2048, 0);
    Sectors& text(std::size_t at, const std::string& s) {
        std::memcpy(b.data() + at, s.data(), s.size());
        return *this;
    }
    Sectors& bytes(std::size_t at, std::initializer_list<std::uint8_t> v) {
        std::size_t i = at;
        for (std::uint8_t x : v)
            b[i++] = x;
        return *this;
    }
    Sectors& mbrSignature() { return bytes(510, {0x55, 0xAA}); }
    Sectors& pc98Ipl() { return text(4, "IPL1").bytes(254, {0x55, 0xAA}); }
    Sectors& le32(std::size_t at, std::uint32_t v) {
        return bytes(at, {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                          static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)});
    }
    // An MBR slot: boot flag, start head and CHS, type, end, first LBA and size.
    Sectors& entry(int slot, std::uint8_t boot, std::uint8_t fsid, std::uint32_t lba,
                   std::uint32_t blocks, std::uint8_t startHead = 0, std::uint16_t startChs = 0) {
        const std::size_t at = 0x1BE + 16 * static_cast<std::size_t>(slot);
        bytes(at, {boot, startHead, static_cast<std::uint8_t>(startChs),
                   static_cast<std::uint8_t>(startChs >> 8), fsid});
        le32(at + 8, lba);
        return le32(at + 12, blocks);
    }
};

class SurveyTest : public PlatformTest {
  protected:
    void SetUp() override {
        PlatformTest::SetUp();
        BuildPartitionTypeNames();
        TransferBuffer = AllocTransferBuffer();
        InitDriveTable();
    }
    TestDisk& disk(std::uint8_t drive, std::uint64_t sectors, const Sectors& s) {
        TestDisk& d = p.addDisk(drive, sectors);
        p.putSectors(drive, 0, s.b);
        return d;
    }
    std::string line(int row) const { return DriveTable.lineBuffers[row]; }
    // The lines written to standard output, without their line ends.
    std::vector<std::string> outLines() const {
        std::vector<std::string> lines;
        std::string cur;
        for (char c : p.out) {
            if (c == '\r') continue;
            if (c == '\n') {
                lines.push_back(cur);
                cur.clear();
            } else {
                cur.push_back(c);
            }
        }
        if (!cur.empty()) lines.push_back(cur);
        return lines;
    }
};

}  // namespace torvask
