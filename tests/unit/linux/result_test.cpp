/*
 * Two small functions that can fail, one on odd numbers and one on request, are chained through
 * the TRY macros. The tests check that good values pass through and that the first error reaches
 * the outer caller with its line and errno intact.
 */
#include "linux/base/result.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace torvask {
namespace {

Result<int> half(int n) {
    if (n % 2 != 0) return HostLine("odd: ").path("a b");
    return n / 2;
}

// A chain that unwinds at the first error and keeps its line and errno.
Result<int> quarter(int n) {
    TORVASK_TRY_ASSIGN(h, half(n));
    TORVASK_TRY_ASSIGN(q, half(h));
    return q;
}

Status opens(bool fail) {
    if (fail) return SystemError(HostLine("cannot open ").path("x"), ENOENT);
    return {};
}

Status both(bool fail) {
    TORVASK_TRY(opens(false));
    TORVASK_TRY(opens(fail));
    return {};
}

TEST(Result, ValuesPassAndTheFirstErrorUnwindsWithItsLine) {
    // 8 / 2 = 4 and 4 / 2 = 2: neither step meets an odd number.
    EXPECT_EQ(quarter(8).value(), 2);
    const auto r = quarter(6);  // 6 / 2 = 3 is odd
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().line.raw(), "odd: a b");
    // One line, two renderings: the path is bare in raw() and quoted in screen().
    EXPECT_EQ(r.error().line.screen(), "odd: 'a b'");
    EXPECT_EQ(r.error().error, 0);
}

TEST(Result, StatusCarriesTheSystemReasonAndErrno) {
    EXPECT_TRUE(both(false));
    const auto r = both(true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().error, ENOENT);
    EXPECT_EQ(r.error().line.raw(), std::string("cannot open x: ") + std::strerror(ENOENT));
}

}  // namespace
}  // namespace torvask
