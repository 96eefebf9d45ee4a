/*
 * Runs tables of terminfo strings through two functions: one tells whether the percent codes of a
 * string fit the count of numbers passed with it, the other strips padding. A row that fails is
 * named in its message and the others still run.
 */
#include "linux/terminal/terminfo.h"

#include <gtest/gtest.h>

namespace torvask::termcaps {
namespace {

TEST(TerminfoStrings, PercentCodesHoldOnlyForTheNumbersPassed) {
    // `params` is the count of numbers passed: %p2 holds with 2 and fails with 1.
    struct Case {
        const char* cap;
        int params;
        bool holds;
        const char* why;
    } const cases[] = {
        {"\\E[%i%p1%d;%p2%dH", 2, true, "xterm's cup"},
        {"\\E[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m", 1, true,
         "a 256-colour setaf"},
        {"\\E[%p1%:-3.2xm%%%'x'%Pa%ga%c", 1, true, "flags, width, a constant, a variable"},
        {"%p1%s", 1, false, "a number taken as a string"},
        {"%p1%l%d", 1, false, "a string's length of a number"},
        {"\\E[%p2%dm", 1, false, "a parameter not passed"},
        {"\\E[%p0%dm", 1, false, "no parameter 0"},
        {"%p1%999d", 1, false, "a width of many bytes"},
        {"%p1%z", 1, false, "no such code"},
        {"%p1%", 1, false, "a code cut short"},
        {"%{12", 1, false, "a constant cut short"},
        {"\\E[m", 0, true, "a plain sgr0"},
        {"\\E[%dm", 0, false, "a code in a capability without parameters"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParametersHold(c.cap, c.params), c.holds) << c.cap << ": " << c.why;
}

TEST(TerminfoStrings, PaddingIsTakenOut) {
    // Padding is a number, perhaps with a fraction, and the marks * and /; empty, unclosed or
    // lettered forms stay.
    struct Case {
        const char* in;
        const char* out;
    } const cases[] = {
        {"\x1b[H$<9999>", "\x1b[H"},
        {"$<2.5*/>\x1b[m$<5/>", "\x1b[m"},
        {"$<>$<x>$<5", "$<>$<x>$<5"},  // not padding: sent as it is
        {"a$b<1>", "a$b<1>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WithoutPadding(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace torvask::termcaps
