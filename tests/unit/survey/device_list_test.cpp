// The device list menu: its heading by run mode, the remembered choice and the cursor.
#include "survey/device_list.h"

#include <gtest/gtest.h>

#include "console/screen.h"
#include "frame/command/command_line.h"
#include "survey/dev_scan.h"
#include "survey_fixture.h"

namespace torvask {
namespace {

class DeviceListTest : public SurveyTest {
  protected:
    int scan(int drives) {
        Sectors mbr;
        mbr.mbrSignature();
        for (int i = 0; i < drives; ++i)
            disk(static_cast<std::uint8_t>(0x80 + i), 100000, mbr);
        DriveTable.count = static_cast<std::int16_t>(ScanDrives());
        return DriveTable.count;
    }
    static constexpr int kRow = 3;  // the heading row
    // The attribute of the first character of list row `i`.
    std::uint8_t itemAttr(int i) const { return p.screen.attrAt(1, kRow + 2 + i); }
};

TEST_F(DeviceListTest, HeadingByRunMode) {
    struct Case {
        std::uint16_t mode;
        const char* heading;
    };
    const Case cases[] = {
        {0, " Convert disk administration format from NEC98 to MBR."},
        {RunRestore, " Convert disk administration format from to MBR to NEC98 ."},
        {RunMake, " Make NEC PC-98 formatted partition table from PC/AT MBR."},
    };
    const int count = scan(1);
    for (const Case& c : cases) {
        RunMode = c.mode;
        SetCursor(0, kRow);
        EXPECT_EQ(DeviceListMenu(count, -1), -1);
        const std::string heading = c.heading;
        EXPECT_EQ(p.textAt(1, kRow, static_cast<int>(heading.size())), heading);
        EXPECT_EQ(p.screen.attrAt(1, kRow), 0x1E);
    }
}

TEST_F(DeviceListTest, ChoiceIsRememberedForTheShowOnlyRedraw) {
    const int count = scan(3);
    SetCursor(0, kRow);
    p.pushKey(keys::Down);
    p.pushKey(keys::Down);
    p.pushKey(keys::Enter);
    EXPECT_EQ(DeviceListMenu(count, 0), 2);
    EXPECT_EQ(itemAttr(2), 0x70);  // still highlighted, in the shown colours
    EXPECT_EQ(GetCursorRow(), kRow + 1 + count + 4);

    SetCursor(0, kRow);
    EXPECT_EQ(DeviceListMenu(count, -1), -1);
    EXPECT_EQ(itemAttr(2), 0x70);
    EXPECT_EQ(itemAttr(0), 0x07);

    // The next interactive call starts on the first selectable row; Esc keeps row 2 shown.
    SetCursor(0, kRow);
    p.pushKey(keys::Esc);
    EXPECT_EQ(DeviceListMenu(count, 0), -1);
    EXPECT_EQ(itemAttr(2), 0x70);
}

TEST_F(DeviceListTest, NextChoiceStartsOnTheLastResult) {
    const int count = scan(3);
    SetCursor(0, kRow);
    p.pushKey(keys::Down);
    p.pushKey(keys::Enter);
    ASSERT_EQ(DeviceListMenu(count, 0), 1);
    // The next interactive call starts on row 1.
    SetCursor(0, kRow);
    p.pushKey(keys::Enter);
    EXPECT_EQ(DeviceListMenu(count, 0), 1);
    // After a show-only call it starts again on the first row.
    SetCursor(0, kRow);
    EXPECT_EQ(DeviceListMenu(count, -1), -1);
    SetCursor(0, kRow);
    p.pushKey(keys::Enter);
    EXPECT_EQ(DeviceListMenu(count, 0), 0);
}

TEST_F(DeviceListTest, EscOnTheFirstCallHighlightsNothing) {
    const int count = scan(2);
    SetCursor(0, kRow);
    p.pushKey(keys::Esc);
    EXPECT_EQ(DeviceListMenu(count, 0), -1);
    EXPECT_EQ(itemAttr(0), 0x07);
    EXPECT_EQ(itemAttr(1), 0x07);
}

TEST_F(DeviceListTest, FirstChoiceSkipsAnUnselectableRow) {
    Sectors mbr;
    mbr.mbrSignature();
    disk(0x81, 100000, mbr);
    DriveTable.count = static_cast<std::int16_t>(ScanDrives());
    SetCursor(0, kRow);
    p.pushKey(keys::Enter);
    EXPECT_EQ(DeviceListMenu(DriveTable.count, 0), 1);
    EXPECT_EQ(GetCursorRow(), kRow + 1 + 2 + 4);
}

}  // namespace
}  // namespace torvask
