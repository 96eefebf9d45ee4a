// The partition type names: one text per named code, the shared texts, the unknown default.
#include "survey/type_names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "fixture.h"

namespace torvask {
namespace {

// The name table is a global, so it is filled again before each test. The cases then do not depend
// on which test ran earlier.
class TypeNamesTest : public PlatformTest {
  protected:
    void SetUp() override {
        PlatformTest::SetUp();
        BuildPartitionTypeNames();
    }
};

TEST_F(TypeNamesTest, EdgeCases) {
    struct Case {
        int code;
        const char* name;
    };
    const Case cases[] = {
        {0x00, "Not used        "},
        {0x13, " ??? "},
        {0x7F, " ??? "},
        {0xFF, " ??? "},
        {0xF1, " ??? "},
        {0x40, "XENIX 80286         "},
        {0x41, "MINIX/DRDOS         "},
        {0xF0, "Linux/PA-RISC boot  "},
        {0xF2, "DOS 3.3 secondary   "},
        {0x07, "NTFS (Microsoft)    "},
        {0x17, "OS/2 HPFS           "},
        {0x80, "Old MINIX       "},
        {0xCB, "Invalid FSID "},
        {0xFE, "IBM OEM part.  (end)"},
        {0x45, "Boot-US bootmanegaer"},
        {0x3C, "Ptn.Magic recovrey  "},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(PartitionTypeNames[c.code], c.name) << std::hex << c.code;
}

// EXPECT_EQ on two char pointers compares addresses, not characters. A second copy of the same
// words would fail here, and only the EXPECT_STREQ lines look at the text.
TEST_F(TypeNamesTest, SharedTextsAreOneText) {
    for (int code : {0x21, 0x26, 0x33, 0x34, 0x36})
        EXPECT_EQ(PartitionTypeNames[code], PartitionTypeNames[0x21]) << code;
    EXPECT_STREQ(PartitionTypeNames[0x21], "Reserved            ");
    EXPECT_EQ(PartitionTypeNames[0x38], PartitionTypeNames[0x3A]);
    EXPECT_EQ(PartitionTypeNames[0x64], PartitionTypeNames[0x66]);
    EXPECT_EQ(PartitionTypeNames[0x67], PartitionTypeNames[0x69]);
    EXPECT_STREQ(PartitionTypeNames[0x69], "Novell              ");
}

TEST_F(TypeNamesTest, NamedCodesAndTheirWidths) {
    int named = 0;
    for (const char* name : PartitionTypeNames) {
        // This has to stop the test, because strcmp on a null pointer is undefined.
        ASSERT_NE(name, nullptr);
        if (std::strcmp(name, " ??? ") == 0) continue;
        ++named;
        const std::size_t n = std::strlen(name);
        // Twenty characters, except the three texts the table keeps shorter.
        if (n != 20) {
            EXPECT_TRUE(std::strcmp(name, "Not used        ") == 0 ||
                        std::strcmp(name, "Old MINIX       ") == 0 ||
                        std::strcmp(name, "Invalid FSID ") == 0)
                << name;
        }
    }
    // Counts codes, not distinct texts: codes that share a text each add one. Naming another code
    // changes this total.
    EXPECT_EQ(named, 98);
}

// SetUp has already filled the table once, so this is the second fill. The memcmp covers the
// pointers themselves, so equal text at a new address would fail.
TEST_F(TypeNamesTest, FillingTwiceChangesNothing) {
    const char* before[256];
    std::memcpy(before, PartitionTypeNames, sizeof before);
    BuildPartitionTypeNames();
    EXPECT_EQ(std::memcmp(before, PartitionTypeNames, sizeof before), 0);
}

}  // namespace
}  // namespace torvask
