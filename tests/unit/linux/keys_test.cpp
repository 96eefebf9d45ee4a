#include "linux/terminal/keys.h"

#include <gtest/gtest.h>

#include <string>

#include "linux/host/host_platform.h"
#include "platform/pc_keys.h"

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

// The names of --keys and the keys they stand for; anything else is no key (0), so that the
// option can refuse it.
TEST(KeyNames, NamesAndSingleCharacters) {
    struct Case {
        const char* name;
        std::uint16_t key;
    } const cases[] = {
        {"Enter", 0x1C0D},
        {"Esc", 0x011B},
        {"Up", 0x4800},
        {"Down", 0x5000},
        {"Left", 0x4B00},
        {"Right", 0x4D00},
        {"Home", 0x4700},
        {"End", 0x4F00},
        {"PgUp", 0x4900},
        {"PgDn", 0x5100},
        {"F1", 0x3B00},
        {"Space", 0x3920},
        {"Tab", 0x0F09},
        {"enter", 0x1C0D},  // names in any case
        {"ESC", 0x011B},
        {"pgdn", 0x5100},
        {"y", 0x1579},  // one character is its own key, case and all
        {"Y", 0x1559},
        {"n", 0x316E},
        {"-", 0x0C2D},
        {"8", 0x0938},
        {"~", 0x297E},
        // Not keys.
        {"", 0},
        {" ", 0},
        {"\t", 0},
        {"\x7F", 0},
        {"\xE9", 0},
        {"yy", 0},
        {"Escape", 0},
        {"F2", 0},
        {"Enter ", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PcKeyOfName(c.name), c.key) << '"' << c.name << '"';
    // Every name of the list given to the user is a key.
    for (const char* name : kKeyNames)
        EXPECT_NE(PcKeyOfName(name), 0) << name;
}

// The platform's keyboard with a --keys list: the list in order, then Esc for ever, so that a
// script that is too short answers every further question no.
TEST(KeyNames, AScriptedKeyboardGivesTheListThenEsc) {
    LinuxPlatform platform("", false);
    platform.setScriptedKeys({keys::Enter, keys::ascii('y'), keys::Down});
    EXPECT_EQ(platform.readKey(), keys::Enter);
    EXPECT_EQ(platform.readKey(), keys::ascii('y'));
    EXPECT_EQ(platform.readKey(), keys::Down);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(platform.readKey(), keys::Esc);
}

TEST(TerminalKeys, SequencesCompleteAtTheirFinalByte) {
    for (const char* part : {"", "[", "O", "[1", "[1;", "[[", "[24"})
        EXPECT_FALSE(EscapeSequenceComplete(bytes(part))) << part;
    EXPECT_EQ(PcKeyOfEscapeSequence(bytes("[1")), 0);
}

}  // namespace
}  // namespace torvask
