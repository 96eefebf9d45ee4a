/*
 * Checks how terminal input becomes 16-bit PC key codes. Single bytes go through PcKeyOfByte. The
 * text after an ESC is first tested for completeness and then turned into a key, with 0 standing
 * for input that gives no key.
 */
#include "platform/term_keys.h"

#include <gtest/gtest.h>

#include <string>

namespace torvask {
namespace {

// The span only views the string. For a literal argument that string is a temporary which dies at
// the end of the full expression, so pass the result straight into a call and do not store it.
std::span<const std::uint8_t> bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The high byte is the scan code and the low byte the character: 'y' is 1579h and 'Y' 1559h, the
// same key with two characters.
TEST(TerminalKeys, BytesGiveTheirPcKeys) {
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
        EXPECT_EQ(PcKeyOfByte(c.byte), c.key) << int(c.byte);
}

TEST(TerminalKeys, EscapeSequencesGiveScanCodes) {
    struct Case {
        const char* seq;  // after the ESC
        std::uint16_t key;
    } const cases[] = {
        {"[A", 0x4800},
        {"[B", 0x5000},
        {"[C", 0x4D00},
        {"[D", 0x4B00},
        {"OA", 0x4800},
        {"OD", 0x4B00},
        {"[H", 0x4700},
        {"[F", 0x4F00},
        {"OH", 0x4700},
        {"OF", 0x4F00},
        {"[1~", 0x4700},
        {"[4~", 0x4F00},
        {"[7~", 0x4700},
        {"[8~", 0x4F00},
        {"[5~", 0x4900},
        {"[6~", 0x5100},
        {"[2~", 0x5200},
        {"[3~", 0x5300},
        {"OP", 0x3B00},
        {"OS", 0x3E00},
        {"[11~", 0x3B00},
        {"[15~", 0x3F00},
        {"[17~", 0x4000},
        {"[21~", 0x4400},
        {"[23~", 0x8500},
        {"[24~", 0x8600},
        {"[[A", 0x3B00},
        {"[[E", 0x3F00},
        {"[1;5A", 0x4800},  // with a modifier
        {"[1;2P", 0x3B00},
        {"OM", 0x1C0D},
        // Not keys: dropped whole.
        {"x", 0},
        {"[99~", 0},
        {"[?1;2c", 0},
        {"[<0;1;2M", 0},
        {"[200~", 0},
    };
    for (const Case& c : cases) {
        // Unknown sequences must count as complete too, so that they can be dropped whole instead
        // of leaving their tail to be read as typed characters.
        EXPECT_TRUE(EscapeSequenceComplete(bytes(c.seq))) << c.seq;
        EXPECT_EQ(PcKeyOfEscapeSequence(bytes(c.seq)), c.key) << c.seq;
    }
}

// In "[[" the second bracket does not end the sequence, since "[[A" needs one more byte. A cut-off
// sequence gives key 0.
TEST(TerminalKeys, SequencesCompleteAtTheirFinalByte) {
    for (const char* part : {"", "[", "O", "[1", "[1;", "[[", "[24"})
        EXPECT_FALSE(EscapeSequenceComplete(bytes(part))) << part;
    EXPECT_EQ(PcKeyOfEscapeSequence(bytes("[1")), 0);
}

}  // namespace
}  // namespace torvask
