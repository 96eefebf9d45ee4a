/*
 * Pins the message catalogue: the exact bytes of chosen texts, the test for a Japanese console and
 * the points at which groups of slots change language. A slot starts out showing its English text,
 * and the select functions point it at the Japanese one if IsJapaneseConsole agrees.
 * JapaneseTextOf and EnglishTextOf give either text of a slot, whichever one it shows at the
 * moment. Because the slots are shared state, a test sets the console's answers in p before it
 * switches anything.
 */
#include "frame/catalogue/messages.h"

#include <cstring>
#include <string>

#include "fixture.h"

namespace torvask {
namespace {

using MessagesTest = PlatformTest;

// Makes EXPECT_EQ compare characters, since two plain char pointers would be compared by address.
// A null text becomes "(null)" and fails as an ordinary mismatch, where building a std::string
// from it would be undefined.
std::string S(const char* text) {
    return text == nullptr ? std::string("(null)") : std::string(text);
}

// The catalogue stores Shift-JIS: a few texts checked byte for byte.
TEST_F(MessagesTest, JapaneseTextsAreCodePage932Bytes) {
    struct Case {
        const MessageSlot* slot;
        const char* bytes;
    };
    // A Shift-JIS trail byte can be an ASCII letter. Where that letter is also a hex digit, such
    // as the f, B, C, e or d here, the literal is split so that the \x escape before it does not
    // swallow it.
    const Case cases[] = {
        {&MsgCompleted, "\x8A\xAE\x97\xB9\x82\xB5\x82\xDC\x82\xB5\x82\xBD."},
        // full-width period
        {&MsgCanceled,
         "\x92\x86\x8E~\x82\xB5\x82\xDC\x82\xB7\x81"
         "D"},
        // full-width colon
        {&MsgDeviceError,
         "\x92\x86\x8E~\x81"
         "F\x83"
         "f\x83o\x83"
         "C\x83X\x83G\x83\x89\x81[."},
        {&MsgTargetDrive,
         "\x91\xCE\x8F\xDB\x83"
         "f\x83"
         "B\x83X\x83N\x83h\x83\x89\x83"
         "C\x83u[%2.2X]"},
        // full-width tilde: 81h 60h
        {&MsgPartitionInTableArea,
         "\x83p\x81[\x83"
         "e\x83"
         "B\x83V\x83\x87\x83\x93\x82\xAA\x83Z\x83N\x83^1\x81`15\x82\xC6"
         "\x8F"
         "d\x82\xC8\x82\xE9\x82\xBD\x82\xDF\x8F\x91\x82\xAB\x8D\x9E\x82\xDF\x82\xDC\x82\xB9"
         "\x82\xF1."},
    };
    // No Japanese console is set up: JapaneseTextOf reads the catalogue without any slot having
    // been switched.
    for (const Case& c : cases)
        EXPECT_EQ(S(JapaneseTextOf(*c.slot)), c.bytes);
}

TEST_F(MessagesTest, EnglishTextsThatAreEasyToGetWrong) {
    // 18h and 19h are the up and down arrows of the PC's screen. The blank after \x19 also keeps
    // the a of "arrow" out of the escape.
    EXPECT_EQ(S(MsgSelectDrive), "Select DISK DRIVE with \x18\x19 arrow keys");
    EXPECT_EQ(S(MsgBiosParamsUnknown), "PC-98 BIOS head/Sector cannot be recognized.\r\n");
    // These texts are compared letter for letter, with their spelling, blanks and line ends, so an
    // edit in the catalogue has to be made here too. This one ends in a bare LF, the one above in
    // CR LF.
    EXPECT_EQ(S(MsgBiosParamsFound), "Auto recgonization of PC98 BIOS head:Sector = [%ld]:[%ld]\n");
    EXPECT_EQ(S(MsgRestoreHeading), " Convert disk administration format from to MBR to NEC98 .");
    EXPECT_EQ(S(MsgPartitionInTableArea),
              "A partition lies in sectors 1 to 15, where the PC-98 table goes.");
    EXPECT_EQ(S(MsgGptInTableArea),
              "This disk has a GPT partition table, which the PC-98 table would overwrite.");
    EXPECT_EQ(S(MsgTitleConvert),
              "Convert NEC PC-98 disk format to IBM-PC MBR format.         [ TORVASK ] 1.30");
}

// The mode titles are copied 60 bytes at a time over the main title: the Japanese ones are
// exactly that long, the English ones one shorter so that their terminator comes along.
TEST_F(MessagesTest, ModeTitleLengths) {
    EXPECT_EQ(std::strlen(JapaneseTextOf(MsgTitleRestore)), kModeTitleBytes);
    EXPECT_EQ(std::strlen(JapaneseTextOf(MsgTitleMake)), kModeTitleBytes);
    EXPECT_EQ(std::strlen(EnglishTextOf(MsgTitleRestore)), kModeTitleBytes - 1);
    EXPECT_EQ(std::strlen(EnglishTextOf(MsgTitleMake)), kModeTitleBytes - 1);
    // 79 bytes less the 60 that a mode title covers leave the 19 of the program name and version.
    // The terminator behind them is not touched by the copy, so the title stays a proper string.
    const std::string japaneseMain = S(JapaneseTextOf(MsgTitleConvert));
    EXPECT_EQ(japaneseMain.size(), 79u);
    EXPECT_EQ(japaneseMain.substr(kModeTitleBytes), "   [ TORVASK 1.30 ]");
}

// The answers of INT 15h AX=4900h and INT 21h AX=6300h that make a Japanese console.
TEST_F(MessagesTest, LanguageTest) {
    // The BIOS answer comes first: an error or English mode settles the matter whatever DOS says.
    // The lead-byte table can then only turn a yes into a no, and only if DOS knows the call:
    // {true, 0} is an empty table and gives English, {false, 0} is no answer and stays Japanese.
    struct Case {
        const char* what;
        DosvBiosAnswer bios;
        DbcsTableAnswer table;
        bool japanese;
    };
    // The BIOS answer is carry, AH and the mode, 0 for double-byte and 1 for English. 0x9F81 is
    // the table's first word, stored as 81h 9Fh, the first range of lead bytes.
    const Case cases[] = {
        {"DOS/V BIOS in double-byte mode, lead bytes", {false, 0, 0}, {true, 0x9F81}, true},
        {"BIOS in English mode, lead bytes all the same", {false, 0, 1}, {true, 0x9F81}, false},
        {"no DOS/V BIOS (carry set)", {true, 0x86, 0}, {true, 0x9F81}, false},
        {"AH not 0", {false, 0x86, 0}, {true, 0x9F81}, false},
        {"double-byte mode but an empty lead-byte table", {false, 0, 0}, {true, 0}, false},
        {"DOS that does not know the lead-byte call", {false, 0, 0}, {false, 0}, true},
    };
    for (const Case& c : cases) {
        p.dosvAnswer = c.bios;
        p.dbcsAnswer = c.table;
        // There is no reset between the cases, so the answers must be asked for anew on each call;
        // a remembered result from the first case would fail in the second.
        EXPECT_EQ(IsJapaneseConsole(), c.japanese) << c.what;
    }
}

TEST_F(MessagesTest, EnglishModeBiosKeepsEverySlotEnglish) {
    p.dosvAnswer = DosvBiosAnswer{false, 0, 1};
    // The lead bytes are present, so it is the BIOS mode alone that keeps the slots English.
    p.dbcsAnswer = DbcsTableAnswer{true, 0x9F81};
    for (SlotGroup g : {SlotGroup::Title, SlotGroup::Common, SlotGroup::Run, SlotGroup::Exit,
                        SlotGroup::DeviceList, SlotGroup::Listing})
        SelectJapaneseGroup(g);
    SelectJapaneseRun();
    EXPECT_EQ(S(MsgTitleConvert), S(EnglishTextOf(MsgTitleConvert)));
    EXPECT_EQ(S(MsgCompleted), "Completed.");
    EXPECT_EQ(S(MsgCanceled), "Canceled.");
    EXPECT_EQ(S(MsgOptionR), "Option /R is specified.");
    EXPECT_EQ(S(MsgSelectDrive), S(EnglishTextOf(MsgSelectDrive)));
}

// Each setter switches its own group only; the run texts wait for the run.
TEST_F(MessagesTest, GroupsSwitchAtTheirOwnPoints) {
    p.setJapanese(true);
    SelectJapaneseGroup(SlotGroup::Title);
    // Without S this compares addresses: the slot must point at the catalogue's own Japanese text,
    // not at an equal copy.
    EXPECT_EQ(MsgTitleConvert, JapaneseTextOf(MsgTitleConvert));
    EXPECT_EQ(MsgGenerateIpl, JapaneseTextOf(MsgGenerateIpl));
    EXPECT_EQ(S(MsgCompleted), "Completed.");

    SelectJapaneseCommon();
    EXPECT_EQ(MsgCompleted, JapaneseTextOf(MsgCompleted));
    EXPECT_EQ(MsgOtherSystem, JapaneseTextOf(MsgOtherSystem));
    EXPECT_EQ(S(MsgOptionR), "Option /R is specified.");
    EXPECT_EQ(S(MsgCanceled), "Canceled.");  // the exit group is the exit routine's
    EXPECT_EQ(S(MsgUnformatted), "    Unformatted");

    SelectJapaneseRun();
    EXPECT_EQ(MsgOptionR, JapaneseTextOf(MsgOptionR));
    EXPECT_EQ(MsgPartitionInTableArea, JapaneseTextOf(MsgPartitionInTableArea));
    EXPECT_EQ(S(MsgSelectDrive), S(EnglishTextOf(MsgSelectDrive)));

    // Calling again changes nothing.
    const MessageSlot before = MsgOptionR;
    SelectJapaneseRun();
    SelectJapaneseCommon();
    EXPECT_EQ(MsgOptionR, before);

    SelectJapaneseGroup(SlotGroup::Exit);
    EXPECT_EQ(MsgDeviceError, JapaneseTextOf(MsgDeviceError));
    // The slot belongs to no Japanese text, as the null below shows. Switching the exit group must
    // leave it English and must not set it to null.
    EXPECT_EQ(S(MsgUnexpectedCode), "Unexpected error code.");
    EXPECT_EQ(JapaneseTextOf(MsgUnexpectedCode), nullptr);
}

TEST_F(MessagesTest, ResetRestoresEnglishAndTheTitleText) {
    p.setJapanese(true);
    SelectJapaneseGroup(SlotGroup::Title);
    SelectJapaneseRun();
    // Does what the start-up does for /m. The main title showing at this point is the Japanese
    // one, so its own bytes are written over.
    std::memcpy(CurrentTitleText(), MsgTitleMake, kModeTitleBytes);
    resetMessageState();
    EXPECT_EQ(S(MsgCompleted), "Completed.");
    EXPECT_EQ(S(MsgOptionR), "Option /R is specified.");
    EXPECT_EQ(CurrentTitleText(), MsgTitleConvert);
    EXPECT_EQ(S(MsgTitleConvert),
              "Convert NEC PC-98 disk format to IBM-PC MBR format.         [ TORVASK ] 1.30");
    // Pointing the slots back to English is not enough: the first 60 bytes of the Japanese main
    // title must also be restored, or a later switch would show the title for /m.
    const std::string japaneseMain = S(JapaneseTextOf(MsgTitleConvert));
    EXPECT_EQ(japaneseMain.size(), 79u);
    EXPECT_NE(japaneseMain.substr(0, kModeTitleBytes), S(JapaneseTextOf(MsgTitleMake)));
}

}  // namespace
}  // namespace torvask
