#include "linux/keys.h"

#include <gtest/gtest.h>

#include <string>

namespace torvask {
namespace {

std::span<const std::uint8_t> bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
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
        EXPECT_TRUE(EscapeSequenceComplete(bytes(c.seq))) << c.seq;
        EXPECT_EQ(PcKeyOfEscapeSequence(bytes(c.seq)), c.key) << c.seq;
    }
}

TEST(TerminalKeys, SequencesCompleteAtTheirFinalByte) {
    for (const char* part : {"", "[", "O", "[1", "[1;", "[[", "[24"})
        EXPECT_FALSE(EscapeSequenceComplete(bytes(part))) << part;
    EXPECT_EQ(PcKeyOfEscapeSequence(bytes("[1")), 0);
}

}  // namespace
}  // namespace torvask
