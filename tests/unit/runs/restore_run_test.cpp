// The restore run: the pure PC-98 sector 0 it writes with the boot menu's version code, and
// each way out before and at the write.
#include <string>
#include <vector>

#include "formats/ipl_image.h"
#include "run_fixture.h"

namespace torvask {
namespace {

using keys::ascii;
const std::uint16_t Y = ascii('y');
const std::uint16_t N = ascii('n');

// Every test calls startUp before keys and restore, because startUp installs the disk, sets
// RunMode and fills DriveTable.
class RestoreRunTest : public RunsTest {
  protected:
    // The count is read when the run begins, so it is the one that the scan in startUp stored. An
    // end through ProcessExit comes back as an exited outcome instead of leaving the test.
    Outcome restore() {
        return run([] { return ConvertRun(DriveTable.count); });
    }
    // Starts from zeros, so bytes beyond the copied image, such as a leftover MBR entry, make the
    // comparison fail unless they are zero.
    std::vector<std::uint8_t> restoredSector0(std::uint8_t code) {
        std::vector<std::uint8_t> s(512, 0);
        std::copy(Pc98IplImage.begin(), Pc98IplImage.end(), s.begin());
        // Patched after the copy, which could otherwise overwrite these bytes.
        s[0x0FC] = code;
        s[0x1FE] = 0x55;
        s[0x1FF] = 0xAA;
        return s;
    }
};

TEST_F(RestoreRunTest, WritesTheIplImageWithTheMenuVersionCode) {
    const struct {
        const char* version;
        const char* shown;
        std::uint8_t code;
    } cases[] = {
        {"2.30", "2.30", 0x09}, {"2.60", "2.60", 0x0C}, {"1.02", "1.02", 0x01},
        {"3.00", "?.??", 0x00}, {"2.70", "2.70", 0x0D},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        // The previous case has already rewritten sector 0, so each version needs a new platform
        // and a new combined disk.
        freshProcess();
        startUp(RunRestore, combinedImage(c.version));
        // Enter picks the drive, the first Y accepts deleting the MBR table and the second accepts
        // the write.
        keys({keys::Enter, Y, Y});
        EXPECT_EQ(restore(), exited(0));
        EXPECT_EQ(sector(0), restoredSector0(c.code));
        // Sectors 1 to 15, with the partition table and the boot menu, must survive byte for byte.
        EXPECT_EQ(p.sectorBytes(kDrive, 1, 15),
                  std::vector<std::uint8_t>(before_.begin() + 512, before_.end()));
        EXPECT_TRUE(
            logged("'NEC HDD boot menu' " + std::string(c.shown) + " was found at sector 2."));
        EXPECT_TRUE(logged("Option /R is specified."));
        EXPECT_TRUE(logged("PC/AT MBR partition tabel will be deleted."));
        EXPECT_TRUE(logged("NEC PC-98 MBR will be restored at sector 0."));
        EXPECT_TRUE(logged("NEC PC-98 partition table may be exist at sector 1."));
        EXPECT_EQ(KindOfDrive(kDrive), DiskKindPc98);
    }
}

TEST_F(RestoreRunTest, AStubWrittenByTheMakeRunIsBootMenu270) {
    Image im = combinedImage();
    // Clears sectors 2 and 3, since the stub reaches past 512 bytes: offset 0x2D4 is 724, which
    // lies 212 bytes into sector 3.
    std::fill(im.bytes.begin() + 1024, im.bytes.begin() + 2048, std::uint8_t{0});
    // A near jump of three bytes with displacement 0x2D1 lands at 3 + 0x2D1 = 0x2D4, where the far
    // return is put below.
    im.put(1024, {0xE9, 0xD1, 0x02});
    im.putText(1024 + 0x53, "NEC ");
    im.putText(1024 + 0x8F, "2.70");
    im.put(1024 + 0x2D4, {0xCB});
    startUp(RunRestore, im);
    keys({keys::Enter, Y, Y});
    EXPECT_EQ(restore(), exited(0));
    EXPECT_EQ(sector(0)[0x0FC], 0x0D);
}

// The filled later entry and the remaining name bytes of entry 0 must not count as a table.
Image noTable() {
    Image im = combinedImage();
    // mid, sid and the first two name bytes of entry 0 zero; a later entry filled.
    im.put(512, {0x00, 0x00});
    im.put(512 + 0x10, {0x00, 0x00});
    im.put(512 + 32, {0xA0, 0x81});
    return im;
}

Image noMenu() {
    Image im = combinedImage();
    // The version text stays too, so this case shows that the jump opcode is needed to recognise
    // the menu.
    im.put(1024, {0x90});  // "NEC" stays, the jump is gone
    return im;
}

TEST_F(RestoreRunTest, EachWayOutShowsItsReasonAndLeavesTheDiskAsItWas) {
    // Unlike combinedImage, this leaves 0x1BE and the signature at 0x1FE zero, so sector 0 holds
    // no MBR.
    const auto pure = [] { return pc98Image({{0xA0, 0x81, 1, 100, 16, 7, "DOS"}}); };
    // In a row with a box text the last key dismisses that box, and the second pass leaves it out.
    // Status 255 means the disk was refused, 254 that the write was declined and 253 that it
    // failed.
    const std::vector<FailureCase> cases = {
        {"Esc in the device list",
         [] { return combinedImage(); },
         {keys::Esc},
         {},
         returned(-2),
         0,
         nullptr,
         nullptr},
        {"not a PC-98 disk",
         [] {
             return mbrImage({{0x07, 2048, 4096}});
         },
         {keys::Enter, Y},
         {},
         returned(-1),
         15,
         " This disk drive is NOT NEC98 formatted.",
         nullptr},
        {"a pure PC-98 disk",
         pure,
         {keys::Enter, Y},
         {},
         exited(255),
         14,
         "This disk drive is true NEC98 format (No MBR). Unable to restore.",
         "This disk drive is true NEC98 format (No MBR). Unable to restore."},
        {"no to the first question",
         [] { return combinedImage(); },
         {keys::Enter, N},
         {},
         returned(-2),
         0,
         nullptr,
         "PC/AT MBR partition tabel will be deleted."},
        {"sectors 1 to 4 unreadable",
         [] { return combinedImage(); },
         {keys::Enter, Y, Y},
         std::make_tuple(DiskService::ExtendedRead, std::uint8_t{0x10}, std::uint64_t{2}),
         returned(0x10),
         10,
         " Disk read error (MBR).[80]",
         nullptr},
        {"no PC-98 table",
         noTable,
         {keys::Enter, Y},
         {},
         exited(255),
         0,
         nullptr,
         "NEC PC-98 partition table was not found at sector 1."},
        {"no boot menu",
         noMenu,
         {keys::Enter, Y},
         {},
         exited(255),
         0,
         nullptr,
         "'NEC HDD boot menu' was not found at sector 2."},
        {"no to the write",
         [] { return combinedImage(); },
         {keys::Enter, Y, N},
         {},
         exited(254),
         0,
         nullptr,
         "'NEC HDD boot menu' 2.30 was found at sector 2."},
        {"the write fails",
         [] { return combinedImage(); },
         {keys::Enter, Y, Y, Y},
         std::make_tuple(DiskService::ExtendedWrite, kBiosWriteProtected, std::uint64_t{0}),
         exited(253),
         10,
         " Disk write error (MBR).[80]",
         nullptr},
    };
    // Passes the bare call because the checker wraps it itself, and its box pass must see
    // KeysExhausted.
    checkFailureCases(RunRestore, cases, [] { return ConvertRun(DriveTable.count); });
}

TEST_F(RestoreRunTest, AFailedWriteStillRescansAndRedrawsTheList) {
    startUp(RunRestore, combinedImage());
    p.failService(kDrive, DiskService::ExtendedWrite, kBiosWriteProtected);
    // The fourth key dismisses the write error box.
    keys({keys::Enter, Y, Y, Y});
    EXPECT_EQ(restore(), exited(253));
    // The scan after the failed write queries the drive again, and the list is redrawn under
    // its heading on row 2.
    std::size_t lastWrite = 0;
    // Keeps the index of the last write, so that queries made by the start-up scan cannot pass for
    // the rescan.
    for (std::size_t i = 0; i < p.diskCalls.size(); ++i)
        if (p.diskCalls[i].first == DiskService::ExtendedWrite) lastWrite = i;
    // Zero also stands for no write found, which works because the start-up scan has already made
    // disk calls.
    ASSERT_GT(lastWrite, 0u);
    bool rescanned = false;
    for (std::size_t i = lastWrite; i < p.diskCalls.size(); ++i)
        if (p.diskCalls[i].first == DiskService::GetParametersExt) rescanned = true;
    EXPECT_TRUE(rescanned);
    EXPECT_EQ(p.textAt(5, 3, 17), "Target Disk Drive");
}

}  // namespace
}  // namespace torvask
