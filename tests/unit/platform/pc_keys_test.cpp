/*
 * Checks that a byte or a function key number turns into a 16-bit key word, with the scan code in
 * the high byte and the character in the low one, and 0 where there is no key.
 */
#include "platform/pc_keys.h"

#include <gtest/gtest.h>

namespace torvask {
namespace {

TEST(PcKeys, BytesGiveTheirUsKeyboardKeys) {
    struct Case {
        std::uint8_t byte;
        std::uint16_t key;
    } const cases[] = {
        {'\r', 0x1C0D}, {'\n', 0x1C0D}, {0x1B, 0x011B}, {0x7F, 0x0E08}, {0x08, 0x0E08},
        {'\t', 0x0F09}, {' ', 0x3920},  {'y', 0x1579},  {'Y', 0x1559},  {'n', 0x316E},
        {'a', 0x1E61},  {'z', 0x2C7A},  {'1', 0x0231},  {'0', 0x0B30},  {'-', 0x0C2D},
        {'!', 0x0221},  {'?', 0x353F},  {'`', 0x2960},  {'\\', 0x2B5C}, {'~', 0x297E},
        {0x03, 0x2E03},  // Ctrl-C as a key
        {0x1A, 0x2C1A},  // Ctrl-Z
        {0xC3, 0x0000},  // the start of a UTF-8 character
    };
    for (const Case& c : cases)
        EXPECT_EQ(keys::ofByte(c.byte), c.key) << int(c.byte);
}

TEST(PcKeys, FunctionKeysHaveTheirScanCodes) {
    EXPECT_EQ(keys::function(1), 0x3B00);
    // The codes run from 0x3B for 1 up to 0x44 for 10, then jump to 0x85, so 11 and 12 need a
    // range of their own.
    EXPECT_EQ(keys::function(10), 0x4400);
    EXPECT_EQ(keys::function(11), 0x8500);
    EXPECT_EQ(keys::function(12), 0x8600);
    EXPECT_EQ(keys::function(0), 0);
    EXPECT_EQ(keys::function(13), 0);
}

}  // namespace
}  // namespace torvask
