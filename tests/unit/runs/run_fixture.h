// The fixture of the run tests: disk images in the three formats, the start-up state that the
// entry builds before a run, and the ways a run can end.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "console/screen.h"
#include "convert/runs.h"
#include "disk/drive_table.h"
#include "disk/sector_io.h"
#include "fixture.h"
#include "frame/catalogue/messages.h"
#include "frame/command/command_line.h"
#include "survey/dev_scan.h"
#include "survey/type_names.h"

namespace torvask {

inline constexpr std::uint8_t kDrive = 0x80;
inline constexpr std::uint64_t kDiskSectors = 2097152;  // 1 GiB

// Sector images, built from the byte layouts of the first sectors.
struct Image {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(16 * 512, 0);
    void put(std::size_t at, std::initializer_list<std::uint8_t> b) {
        std::size_t i = at;
        for (std::uint8_t v : b)
            bytes[i++] = v;
    }
    void putText(std::size_t at, const char* text) {
        std::memcpy(bytes.data() + at, text, std::strlen(text));
    }
    void put16(std::size_t at, std::uint16_t v) {
        put(at, {std::uint8_t(v), std::uint8_t(v >> 8)});
    }
    void put32(std::size_t at, std::uint32_t v) {
        put(at,
            {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)});
    }
};

struct Pc98Part {
    std::uint8_t mid, sid;
    std::uint16_t iplCyl, endCyl;
    std::uint8_t endSect, endHead;
    const char* name;
};

// A PC-98 disk: an IPL sector, the table in sector 1, a boot menu of `menuVersion` from
// sector 2 and a recognisable filling in sectors 3 to 15.
inline Image pc98Image(std::initializer_list<Pc98Part> parts, const char* menuVersion = "2.30") {
    Image im;
    im.put(0x000, {0xEB, 0x0A, 0x90, 0x90});
    im.putText(0x004, "IPL1");
    im.put(0x00C, {0xFA, 0x33, 0xC0, 0x8E, 0xD0});  // some IPL code
    im.put(0x0FE, {0x55, 0xAA});
    std::size_t at = 512;
    for (const Pc98Part& p : parts) {
        im.put(at + 0x00, {p.mid, p.sid});
        im.put16(at + 0x06, p.iplCyl);
        im.put16(at + 0x0A, p.iplCyl);
        im.put(at + 0x0C, {p.endSect, p.endHead});
        im.put16(at + 0x0E, p.endCyl);
        im.putText(at + 0x10, p.name);
        at += 32;
    }
    im.put(1024 + 0x000, {0xE9, 0x10, 0x01});
    im.putText(1024 + 0x053, "NEC");
    im.putText(1024 + 0x08F, menuVersion);
    for (std::size_t i = 3 * 512; i < im.bytes.size(); ++i)
        im.bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return im;
}

// The two active partitions of 100 cylinders each, on an 8 x 17 PC-98 geometry.
inline Image twoPartitionPc98() {
    return pc98Image(
        {{0xA0, 0x81, 1, 100, 16, 7, "MS-DOS 6.20"}, {0xA0, 0x91, 101, 200, 16, 7, "DATA"}});
}

// The same disk in the combined format: an MBR entry and signature added to sector 0.
inline Image combinedImage(const char* menuVersion = "2.30") {
    Image im = pc98Image({{0xA0, 0x81, 1, 100, 16, 7, "MS-DOS 6.20"}}, menuVersion);
    im.put(0x1BE, {0x00, 0x02, 0x0B, 0x00, 0x01, 0x0A, 0x02, 0x0D});
    im.put32(0x1C6, 136);
    im.put32(0x1CA, 13600);
    im.put(0x1FE, {0x55, 0xAA});
    return im;
}

struct MbrPart {
    std::uint8_t fsid;
    std::uint32_t startLba, blocks;
};

// A PC/AT disk: an MBR with a disk signature and the given slots, sectors 1 to 15 filled.
inline Image mbrImage(std::initializer_list<MbrPart> slots) {
    Image im;
    im.put32(0x1B8, 0x12345678);
    std::size_t at = 0x1BE;
    for (const MbrPart& s : slots) {
        im.put(at, {0x00, 0xFE, 0xFF, 0xFF, s.fsid, 0xFE, 0xFF, 0xFF});
        im.put32(at + 8, s.startLba);
        im.put32(at + 12, s.blocks);
        at += 16;
    }
    im.put(0x1FE, {0x55, 0xAA});
    for (std::size_t i = 512; i < im.bytes.size(); ++i)
        im.bytes[i] = static_cast<std::uint8_t>(i * 5 + 3);
    return im;
}

// A GPT disk: the protective entry from LBA 1 and the header there.
inline Image gptImage() {
    Image im = mbrImage({{0xEE, 1, static_cast<std::uint32_t>(kDiskSectors - 1)}});
    im.put(0x1BE, {0x00, 0x00, 0x02, 0x00, 0xEE, 0xFF, 0xFF, 0xFF});
    im.putText(512, "EFI PART");
    return im;
}

// How a run ended: it returned a result, or it ended the process with a status.
struct Outcome {
    bool exited;
    int value;
    bool operator==(const Outcome&) const = default;
};
inline Outcome returned(int v) {
    return {false, v};
}
inline Outcome exited(int status) {
    return {true, status};
}
inline void PrintTo(const Outcome& o, std::ostream* os) {
    *os << (o.exited ? "exit status " : "returned ") << o.value;
}

class RunsTest : public PlatformTest {
  protected:
    // What the entry sets up before it calls a run.
    void startUp(std::uint16_t runMode, const Image& image,
                 std::uint64_t diskSectors = kDiskSectors) {
        p.addDisk(kDrive, diskSectors);
        p.putSectors(kDrive, 0, image.bytes);
        BuildPartitionTypeNames();
        SelectJapaneseCommon();
        InitScreen();
        TransferBuffer = AllocTransferBuffer();
        ScreenSaveArea = saveArea_.data();
        RunMode = runMode;
        InitDriveTable();
        DriveTable.count = static_cast<std::int16_t>(ScanDrives());
        before_ = disk();
    }

    void keys(const std::vector<std::uint16_t>& ks) {
        for (std::uint16_t k : ks)
            p.pushKey(k);
    }

    Outcome run(const std::function<std::int16_t()>& body) {
        try {
            return returned(body());
        } catch (const ProcessExit& e) {
            return exited(e.status);
        }
    }
    Outcome convert() {
        return run([] { return ConvertRun(DriveTable.count); });
    }
    Outcome make() {
        return run([] { return MakeRun(DriveTable.count); });
    }

    // Runs until the program waits for a key that was not scripted, and tells whether a box
    // shows `text` centred on `row` then.
    ::testing::AssertionResult boxWhenWaiting(const std::function<std::int16_t()>& body, int row,
                                              const std::string& text) {
        try {
            body();
        } catch (const KeysExhausted&) {
            const int len = static_cast<int>(text.size());
            const std::string shown = p.textAt((80 - len) / 2, row, len);
            if (shown == text) return ::testing::AssertionSuccess();
            return ::testing::AssertionFailure()
                   << "row " << row << " reads \"" << p.rowText(row) << "\"";
        } catch (const ProcessExit& e) {
            return ::testing::AssertionFailure() << "ended with status " << int(e.status);
        }
        return ::testing::AssertionFailure() << "the run did not wait for a key";
    }

    // Every way out of a run before or at its write, as a table: each case runs once with all
    // its keys for the outcome and the log, and, when a box waits for its last key, once more
    // without that key to see the box. The disk is as it was afterwards in every case.
    struct FailureCase {
        const char* name;
        std::function<Image()> image;
        std::vector<std::uint16_t> keys;
        // A failure injected after the start-up scan: service, status, LBA.
        std::optional<std::tuple<DiskService, std::uint8_t, std::uint64_t>> failure;
        Outcome outcome;
        int boxRow;  // the box that waits for the last key, if any
        const char* boxText;
        const char* logText;  // a line of the log, if any
    };
    void checkFailureCases(std::uint16_t runMode, const std::vector<FailureCase>& cases,
                           const std::function<std::int16_t()>& body) {
        for (const FailureCase& c : cases) {
            SCOPED_TRACE(c.name);
            for (int pass = 0; pass < (c.boxText ? 2 : 1); ++pass) {
                freshProcess();
                startUp(runMode, c.image());
                p.pushInputLine("8");  // the numbers of the conversion run
                p.pushInputLine("17");
                if (c.failure) {
                    const auto [service, status, lba] = *c.failure;
                    p.failService(kDrive, service, status, lba);
                }
                if (pass == 0) {
                    keys(c.keys);
                    EXPECT_EQ(run(body), c.outcome);
                    if (c.logText) {
                        EXPECT_TRUE(logged(c.logText)) << p.err;
                    }
                } else {
                    keys(std::vector<std::uint16_t>(c.keys.begin(), c.keys.end() - 1));
                    EXPECT_TRUE(boxWhenWaiting(body, c.boxRow, c.boxText));
                }
                p.clearFailures();
                EXPECT_TRUE(unchanged());
            }
        }
    }

    // A second process start within one test.
    void freshProcess() {
        p = TestPlatform();
        installPlatform(p);
        resetProcessState();
    }

    std::vector<std::uint8_t> disk() { return p.sectorBytes(kDrive, 0, 16); }
    std::vector<std::uint8_t> sector(std::uint64_t lba) { return p.sectorBytes(kDrive, lba); }
    bool unchanged() { return disk() == before_; }

    // One line of the log as it lands on standard error: 79 columns, CR LF.
    static std::string logLine(std::string text) {
        if (text.size() > 79) text.resize(79);
        text.resize(79, ' ');
        return text + "\r\n";
    }
    bool logged(const std::string& text) const {
        return p.err.find(logLine(text)) != std::string::npos;
    }

    std::array<std::uint8_t, kScreenSaveAreaSize> saveArea_{};
    std::vector<std::uint8_t> before_;
};

}  // namespace torvask
