#include "survey/bounded_format.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace torvask {
namespace {

// formatInto writes what the C library's snprintf writes into a buffer of the same size.
template <typename... Args>
void expectAsSnprintf(std::size_t size, const char* format, Args... args) {
    char mine[160];
    char theirs[160];
    std::memset(mine, '#', sizeof mine);
    std::memset(theirs, '#', sizeof theirs);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const std::size_t n = formatInto(mine, size, format, args...);
    std::snprintf(theirs, size, format, args...);
#pragma GCC diagnostic pop
    EXPECT_EQ(std::string(mine, sizeof mine), std::string(theirs, sizeof theirs))
        << format << " in " << size;
    EXPECT_EQ(n, std::strlen(theirs)) << format;
}

TEST(FormatInto, WritesWhatPrintfWrites) {
    for (std::size_t size : {std::size_t{160}, std::size_t{1}, std::size_t{7}, std::size_t{30}}) {
        // The survey's own lines, with values at their edges.
        expectAsSnprintf(
            size, " DiskDrive[%2.2X]%8lu MB (%4lu GB)%2.0lX%8.8lX  %4s %8s %4d/%3d/%2d, %d ", 0x80,
            2097152UL, 2048UL, 0UL, 0x1234ABCDUL, "PC98", "(none)", 1024, 255, 63, 512);
        expectAsSnprintf(size, "%2.0lX%8.8lX", 0x1FUL, 0xFFFFFFFFUL);
        expectAsSnprintf(size, "  Partition[%d]:%7lu MB, %19.19s [%s]  [%2.2X]=%s", 3, 99999999UL,
                         "a name longer than nineteen", "A", 0x07, "exFAT (NTFS)");
        expectAsSnprintf(size, "  Partition[%d]:%7lu MB, %2s-%2s %6ld~%6ld [%s]  [%2.2X]=%s", 0,
                         15UL, "C", "H", -5L, 1234567L, " ", 0xEE, "GPT");
        expectAsSnprintf(size, "%5uKB|(C=%d ,H=%d ,S=%d)           ", 256u, -1, 0, 63);
        expectAsSnprintf(size, " DiskDrive[%2X]   !!! Inaccessible !!!", 0x8F);
        // The rest of what it takes: flags, %c, %x, %i, %% and a width wider than the value.
        expectAsSnprintf(size, "[%-6d|%06d|%-4s|%04X|%c|%3c|%x|%i|%%|%.3d|%-8.3lu]", -42, -42, "ab",
                         0xBEEFu, 'q', 'r', 0xabcu, 7, 5, 9UL);
        expectAsSnprintf(size, "%ld %ld %lu", -2147483648L * 4, 0L, ~0UL);
    }
}

TEST(FormatInto, AnEmptyBufferIsLeftAlone) {
    char c = '#';
    EXPECT_EQ(formatInto(&c, 0, "%s", "text"), 0u);
    EXPECT_EQ(c, '#');
}

}  // namespace
}  // namespace torvask
