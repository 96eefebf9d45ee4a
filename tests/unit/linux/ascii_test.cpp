#include "linux/base/ascii.h"

#include <gtest/gtest.h>

namespace torvask {
namespace {

TEST(Ascii, NoCaseComparisonFoldsAsciiLettersOnly) {
    struct Case {
        std::string_view a, b;
        bool equal;
    };
    const Case cases[] = {
        {"PgDn", "pgdn", true},  {"ENTER", "Enter", true}, {"Enter", "Ente", false},
        {"@[`{", "`{@[", false},  // the neighbours of the letters are no letters
        {"\xC4", "\xE4", false},  // a Latin-1 capital is not folded, whatever the locale
        {"", "", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EqualsNoCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_TRUE(EndsWithNoCase("DISK.HDI", ".hdi"));
    EXPECT_TRUE(EndsWithNoCase(".hdi", ".hdi"));
    EXPECT_FALSE(EndsWithNoCase("hdi", ".hdi"));
    EXPECT_FALSE(EndsWithNoCase("disk.hdi.raw", ".hdi"));
}

}  // namespace
}  // namespace torvask
