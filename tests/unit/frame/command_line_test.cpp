#include "frame/command/command_line.h"

#include <cstring>
#include <string>

#include "fixture.h"
#include "frame/catalogue/messages.h"

namespace torvask {
namespace {

using CommandLineTest = PlatformTest;

constexpr char kExpectedHelp[] =
    "\r\nCommand options:\r\nTORVASK\t/r\t==> Restore PC-98 MBR.\r\n\t/m\t==> Make PC-98 "
    "partition table NEWLY.\r\n       /stat\t==> Display status of all disk drives.\r\n\t/c\t==> "
    "Display address by cylinder number.\r\n\t/z\t==> Display partition size with the number "
    "of logical blocks.\r\n";

TEST_F(CommandLineTest, HelpTextBytes) {
    EXPECT_EQ(std::string(HelpText()), kExpectedHelp);
    EXPECT_EQ(std::strlen(HelpText()), 263u);
    // It lives in the shared line buffer until the command line has been read.
    EXPECT_EQ(std::string(LineBuffer), kExpectedHelp);
}

TEST_F(CommandLineTest, OptionTable) {
    struct Case {
        const char* tail;
        std::uint16_t runMode;
        std::uint8_t listStyle;
    };
    const Case cases[] = {
        {"", 0, 0},  // the default conversion run
        {"/r", RunRestore, 0},
        {"-R", RunRestore, 0},
        {"?r", RunRestore, 0},
        {"/m", RunMake, 0},
        {"/stat", RunStatus, 0},
        {"/sxyz", RunStatus, 0},
        {"-S", RunStatus, 0},
        {"/c", RunStatus, StyleCylinders},
        {"/z", RunStatus, StyleBlocks},
        {"/c,/z", RunStatus, StyleCylinders | StyleBlocks},
        {"/cz", RunStatus, StyleCylinders},  // only the letter counts
        {" , /c ,,  /z ", RunStatus, StyleCylinders | StyleBlocks},
        {"x/r", 0, 0},              // the prefix must come first
        {"r /q /x", 0, 0},          // other letters and bare words are ignored
        {"/r\t/m", RunRestore, 0},  // a tab does not separate: the token is "/r\t/m"
        {"/m /c", RunMake | RunStatus, StyleCylinders},
        {"/stat /m", RunMake, 0},  // /m replaces every earlier bit
        {"/m /stat", RunMake | RunStatus, 0},
        {"/m /r", RunMake | RunRestore, 0},
        {"/r /m", RunMake, 0},
        {"/c /m /z", RunMake | RunStatus, StyleCylinders | StyleBlocks},
        {"/ -", 0, 0},  // a prefix alone has no letter
    };
    for (const Case& c : cases) {
        resetProcessState();
        p.setCommandTail(c.tail);
        EXPECT_EQ(ParseCommandLine(), 0) << c.tail;
        EXPECT_EQ(RunMode, c.runMode) << "tail \"" << c.tail << "\"";
        EXPECT_EQ(ListStyle, c.listStyle) << "tail \"" << c.tail << "\"";
        EXPECT_NE(ScreenSaveArea, nullptr);
        EXPECT_EQ(p.out, "");
    }
}

TEST_F(CommandLineTest, HelpRequestsPrintTheSummaryAndEndWithStatus4) {
    for (const char* tail : {"/?", "-?", "??", "?r?", "/s?", "/m /x? /r", "?"}) {
        resetProcessState();
        p.out.clear();
        p.setCommandTail(tail);
        EXPECT_EQ(exitStatusOf([] { ParseCommandLine(); }), 4) << tail;
        EXPECT_EQ(p.out, kExpectedHelp) << tail;
    }
    // /s? has set RunStatus before the help ends the process.
    resetProcessState();
    p.setCommandTail("/s?");
    exitStatusOf([] { ParseCommandLine(); });
    EXPECT_EQ(RunMode, RunStatus);
}

TEST_F(CommandLineTest, HelpTestLooksOnlyAtTheCharacterAfterTheLetter) {
    p.setCommandTail("/st? /r");
    EXPECT_EQ(ParseCommandLine(), 0);
    EXPECT_EQ(RunMode, RunStatus | RunRestore);
    EXPECT_EQ(p.out, "");
}

TEST_F(CommandLineTest, NoScreenSaveAreaReturnsMinusOne) {
    p.refuseParagraphsAtLeast = 0x400;
    p.setCommandTail("/r");
    EXPECT_EQ(ParseCommandLine(), -1);
    EXPECT_EQ(ScreenSaveArea, nullptr);
    EXPECT_EQ(RunMode, RunRestore);
}

TEST_F(CommandLineTest, TailCopySkipsLeadingBlanksStopsAtCrAndKeeps79) {
    char buffer[kTailCopySize];
    p.setCommandTail("   /r /m");
    CopyCommandTail(buffer);
    EXPECT_STREQ(buffer, "/r /m");

    p.setCommandTail("\t/r");  // only blanks are skipped
    CopyCommandTail(buffer);
    EXPECT_STREQ(buffer, "\t/r");

    const std::string longTail = std::string(78, 'a') + "bcdefg" + std::string(40, 'h');
    p.setCommandTail(longTail);
    std::memset(buffer, 'X', sizeof buffer);
    CopyCommandTail(buffer);
    EXPECT_EQ(std::string(buffer), longTail.substr(0, 79));
}

TEST_F(CommandLineTest, OptionsPastTheSeventyNinthCharacterAreLost) {
    p.setCommandTail(std::string(78, ' ') + "x /r");  // blanks are skipped before the cut
    EXPECT_EQ(ParseCommandLine(), 0);
    EXPECT_EQ(RunMode, RunRestore);

    resetProcessState();
    p.setCommandTail("x" + std::string(77, ' ') + "/r");  // "/" is the 79th character
    EXPECT_EQ(ParseCommandLine(), 0);
    EXPECT_EQ(RunMode, 0);
}

TEST_F(CommandLineTest, TailReadingNamesEachTokenAndWhatTheCopyLeavesOut) {
    // Every token, also those after a summary request, with its option or as ignored.
    p.setCommandTail("  /stat,x/r -  /q ? /m? /Z");
    const CommandTail tail = ReadCommandTail(p.commandTailArea());
    struct Expected {
        const char* text;
        TailOption option;
        bool help;
    };
    const Expected expected[] = {
        {"/stat", TailOption::Status, false}, {"x/r", TailOption::None, false},
        {"-", TailOption::None, false},       {"/q", TailOption::None, false},
        {"?", TailOption::None, true},        {"/m?", TailOption::Make, true},
        {"/Z", TailOption::Blocks, false},
    };
    ASSERT_EQ(tail.tokenCount, std::size(expected));
    for (std::size_t i = 0; i < tail.tokenCount; ++i) {
        EXPECT_EQ(tail.text(tail.tokens[i]), expected[i].text);
        EXPECT_EQ(tail.tokens[i].option, expected[i].option) << expected[i].text;
        EXPECT_EQ(tail.tokens[i].help, expected[i].help) << expected[i].text;
        EXPECT_EQ(tail.tokens[i].ignored(),
                  expected[i].option == TailOption::None && !expected[i].help);
    }
    // The words stop at the first summary request, as the start-up does.
    EXPECT_EQ(tail.words.runMode, RunStatus);
    EXPECT_TRUE(tail.words.help);
    EXPECT_EQ(tail.cutLength, 0u);

    // Past the 79th character after the leading blanks, up to the CR, the tail is cut off.
    const std::string longTail = "  " + std::string(70, 'a') + " /r /m /c /z";
    p.setCommandTail(longTail);
    const CommandTail cut = ReadCommandTail(p.commandTailArea());
    EXPECT_EQ(std::string(cut.copy), longTail.substr(2, 79));
    EXPECT_EQ(cut.cutFrom, 81u);
    EXPECT_EQ(longTail.substr(cut.cutFrom, cut.cutLength), " /z");
    EXPECT_EQ(cut.text(cut.tokens[cut.tokenCount - 1]), "/c");
    EXPECT_EQ(cut.words.runMode, RunMake | RunStatus);
    EXPECT_EQ(cut.words.listStyle, StyleCylinders);
}

TEST_F(CommandLineTest, CommonTextsTakeTheLanguageAgain) {
    p.setJapanese(true);
    EXPECT_EQ(ParseCommandLine(), 0);
    EXPECT_EQ(MsgCompleted, JapaneseTextOf(MsgCompleted));
    EXPECT_EQ(std::string(MsgOptionR), "Option /R is specified.");
}

}  // namespace
}  // namespace torvask
