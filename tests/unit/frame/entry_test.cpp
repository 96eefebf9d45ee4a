/*
 * Runs ProgramEntry and ExitProgram against the fixture's fake machine p and checks what a user
 * would see: the exit status, the log in p.err, the standard output in p.out and the title on the
 * screen. A test first sets up p (disks, command tail, keys, language, memory refusals), then
 * calls the entry, then reads p back. Paths that end the program inside the call are wrapped in
 * exitStatusOf, while paths that return their status call ProgramEntry directly. The message slots
 * and the title text are shared state, so the tests that loop over cases reset the process state
 * before each case.
 */
#include "frame/entry/entry.h"

#include <cstring>
#include <string>

#include "console/screen.h"
#include "disk/drive_table.h"
#include "disk/sector_io.h"
#include "fixture.h"
#include "frame/catalogue/messages.h"
#include "frame/command/command_line.h"
#include "survey/status_report.h"

namespace torvask {
namespace {

using EntryTest = PlatformTest;

// One line of the log: the text cut or padded to 79 columns, then CR LF.
std::string Logged(const std::string& text) {
    // Either way 81 bytes come out: "Canceled." gives 9 characters, 70 blanks, CR and LF. The
    // length counts bytes, so a double-byte character takes two of the 79 columns.
    std::string line = text.substr(0, 79);
    line.resize(79, ' ');
    return line + "\r\n";
}

constexpr char kJaCompleted[] = "\x8A\xAE\x97\xB9\x82\xB5\x82\xDC\x82\xB5\x82\xBD.";
// The literal is split before the D because a \x escape takes all the hex digits that follow it:
// \x81D would be one escape and not the byte 81h followed by a letter.
constexpr char kJaCanceled[] =
    "\x92\x86\x8E~\x82\xB5\x82\xDC\x82\xB7\x81"
    "D";
constexpr char kJaCanceledByKey[] =
    "[ESC]\x82\xDC\x82\xBD\x82\xCD[N]\x82\xAA\x89\x9F\x82\xB3\x82\xEA\x82\xBD\x82\xCC\x82\xC5\x92"
    "\x86\x8E~\x82\xB5\x82\xDC\x82\xB7.";
// Split before F, f and C for the same reason; o, X and G are no hex digits and can follow an
// escape directly.
constexpr char kJaDeviceError[] =
    "\x92\x86\x8E~\x81"
    "F\x83"
    "f\x83o\x83"
    "C\x83X\x83G\x83\x89\x81[.";
constexpr char kJaNoMemory[] =
    "\x83\x81\x83\x82\x83\x8A\x8A\x84\x82\xE8\x93\x96\x82\xC4\x82\xAA\x82\xC5\x82\xAB\x82\xDC\x82"
    "\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD.";

// A code without a text of its own is logged as a device error and becomes the exit status
// unchanged. Status 255 can therefore mean two things, ExitCanceled or code FFh, and the log line
// is what tells them apart. The unexpected-code text is the same in both languages because its
// slot has no Japanese text.
TEST_F(EntryTest, FinalLinesAndExitStatuses) {
    struct Case {
        ExitCode code;
        const char* english;
        const char* japanese;
        int status;
    };
    const Case cases[] = {
        {ExitCompleted, "Completed.", kJaCompleted, 0},
        {ExitUnexpected, "Unexpected error code.", "Unexpected error code.", 1},
        {ExitCanceled, "Canceled.", kJaCanceled, 255},
        {ExitCanceledByKey, "Canceled by [ESC] or [N] key.", kJaCanceledByKey, 254},
        {ExitDeviceError, "Aborted: Device Error.", kJaDeviceError, 253},
        {2, "Aborted: Device Error.", kJaDeviceError, 2},
        {0x80, "Aborted: Device Error.", kJaDeviceError, 128},  // BIOS: timeout
        {0xAA, "Aborted: Device Error.", kJaDeviceError, 0xAA},
        {0xFF, "Aborted: Device Error.", kJaDeviceError, 255},
    };
    for (const bool japanese : {false, true}) {
        for (const Case& c : cases) {
            resetProcessState();
            // The comparison below takes the whole log, so the line of the previous case has to go
            // first.
            p.err.clear();
            p.setJapanese(japanese);
            // MsgCompleted turns Japanese with the common group. The exit group, with MsgCanceled
            // and MsgDeviceError, is left for ExitProgram to switch, so this test also covers that
            // switch.
            SelectJapaneseCommon();  // as the start-up does
            EXPECT_EQ(exitStatusOf([&] { ExitProgram(c.code); }), c.status)
                << "code " << c.code << (japanese ? " Japanese" : " English");
            EXPECT_EQ(p.err, Logged(japanese ? c.japanese : c.english))
                << "code " << c.code << (japanese ? " Japanese" : " English");
        }
    }
}

// No addDisk here, so the machine has no drives. The entry logs that, then ends with the same code
// as a cancel by key, and it does so even for /stat: the empty p.out shows that no listing was
// begun.
TEST_F(EntryTest, NoDriveAtAll) {
    p.setCommandTail("/stat");
    EXPECT_EQ(exitStatusOf([] { ProgramEntry(); }), 254);
    EXPECT_EQ(p.err,
              Logged(" No available disk drives.") + Logged("Canceled by [ESC] or [N] key."));
    EXPECT_EQ(p.out, "");
}

// The same end without a command tail, with both log lines in Japanese.
TEST_F(EntryTest, NoDriveAtAllJapanese) {
    p.setJapanese(true);
    EXPECT_EQ(exitStatusOf([] { ProgramEntry(); }), 254);
    EXPECT_EQ(p.err, Logged("\x83"
                            "f\x83"
                            "B\x83X\x83N\x83h\x83\x89\x83"
                            "C\x83u\x82\xAA\x91\xB6"
                            "\x8D\xDD\x82\xB5\x82\xC8\x82\xA2\x82\xE6\x82\xA4\x82\xC5\x82\xB7.") +
                         Logged(kJaCanceledByKey));
}

// This path returns 16 from ProgramEntry instead of ending the program, so there is no
// exitStatusOf and no second log line. The disk is there to give the last check a meaning: with no
// drive present, an empty call list would prove nothing.
TEST_F(EntryTest, NoScreenSaveAreaEndsWithNotEnoughMemoryAndStatus16) {
    p.addDisk(0x80, 2048);
    p.refuseAfter = 1;  // the 128 KiB transfer block is granted, the 16 KiB block is not
    EXPECT_EQ(ProgramEntry(), 16);
    EXPECT_EQ(p.err, Logged("Not enough memory."));
    EXPECT_EQ(p.diskCalls.size(), 0u);  // the drives are never touched
}

// No disk is added, yet the log holds just the memory line. If the entry looked for drives before
// it asked for this block, the message about missing drives would appear instead.
TEST_F(EntryTest, NoScreenSaveAreaJapanese) {
    p.setJapanese(true);
    p.refuseAfter = 1;
    EXPECT_EQ(ProgramEntry(), 16);
    EXPECT_EQ(p.err, Logged(kJaNoMemory));
}

// Here the very first allocation fails. Unlike the second one, this ends the program inside the
// call, with two log lines and status 127. Had /? been read, the help text would be in p.out.
TEST_F(EntryTest, NoTransferBufferIsAnInternalError) {
    p.refuseAfter = 0;
    p.setCommandTail("/?");  // the command line is never read
    EXPECT_EQ(exitStatusOf([] { ProgramEntry(); }), 127);
    EXPECT_EQ(p.err, Logged("Internal Error.") + Logged("Not enough memory."));
    EXPECT_EQ(p.out, "");
}

// Help goes to the standard output and leaves the log empty, with status 4. The title is already
// in row 0 at that point, but no disk call has been made.
TEST_F(EntryTest, HelpComesAfterTheTitleIsDrawn) {
    p.setCommandTail("-?");
    EXPECT_EQ(exitStatusOf([] { ProgramEntry(); }), 4);
    EXPECT_EQ(p.out, HelpText());
    EXPECT_EQ(p.err, "");
    EXPECT_EQ(p.textAt(0, 0, 30), "Convert NEC PC-98 disk format ");
    EXPECT_EQ(p.diskCalls.size(), 0u);
}

TEST_F(EntryTest, TransferBufferIsStoredBeforeTheCommandLine) {
    p.setCommandTail("/?");
    // Help ends the program early, so a buffer that is set afterwards must have been stored before
    // the options were acted on. The status is checked in the test above and is dropped here.
    exitStatusOf([] { ProgramEntry(); });
    EXPECT_NE(TransferBuffer.data, nullptr);
    // The upper word is the segment and the lower word the offset. 3000:0000 is 30000000h and
    // passes the mask; 3010:0000 would leave 00100000h and fail.
    EXPECT_EQ(TransferBuffer.farAddress & 0x0FFFFFFFu, 0u);  // a 64 KiB boundary, offset 0
}

// The title line that the mode's run will draw, after the 60-byte copy over the main title.
TEST_F(EntryTest, ModeTitles) {
    // These are the last 19 bytes of the Japanese main title. The copy replaces the 60 bytes
    // before them and leaves them standing, which makes 79 in all. An English mode title brings
    // its terminator along, so nothing of the main title shows after it.
    const std::string jaSuffix = "   [ TORVASK 1.30 ]";
    struct Case {
        const char* tail;
        bool japanese;
        std::string title;
    };
    // The last of /stat, /r and /m decides the title: "/m /stat" keeps the main title, "/stat /m"
    // takes the one for /m.
    const Case cases[] = {
        {"", false, "Convert NEC PC-98 disk format to IBM-PC MBR format.         [ TORVASK ] 1.30"},
        {"/stat", false,
         "Convert NEC PC-98 disk format to IBM-PC MBR format.         [ TORVASK ] 1.30"},
        {"/m /stat", false,
         "Convert NEC PC-98 disk format to IBM-PC MBR format.         [ TORVASK ] 1.30"},
        {"/r", false, "Restore NEC PC-98 disk from PC/AT & 98 combined format.    "},
        {"/m /r", false, "Restore NEC PC-98 disk from PC/AT & 98 combined format.    "},
        {"/stat /m", false, "Make NEC PC-98 partition table from PC/AT format.          "},
        {"/r /m", false, "Make NEC PC-98 partition table from PC/AT format.          "},
        {"", true, JapaneseTextOf(MsgTitleConvert)},
        {"/r", true, JapaneseTextOf(MsgTitleRestore) + jaSuffix},
        {"/m", true, JapaneseTextOf(MsgTitleMake) + jaSuffix},
    };
    for (const Case& c : cases) {
        // The copy overwrites the main title in place, so without a reset the title of one case
        // would still be there in the next.
        resetProcessState();
        p.setJapanese(c.japanese);
        p.setCommandTail(c.tail);
        // Without drives the entry stops right after the title copy.
        EXPECT_EQ(exitStatusOf([] { ProgramEntry(); }), 254) << c.tail;
        EXPECT_EQ(std::string(CurrentTitleText()), c.title) << c.tail << " " << c.japanese;
        // The slot shows the same text that the copy wrote into, so both ways of reading it must
        // agree.
        EXPECT_EQ(std::string(MsgTitleConvert), c.title);
    }
}

// The run redraws the screen with the title that the start-up left.
TEST_F(EntryTest, RunShowsItsModeTitle) {
    // The disk gets the entry past its check for drives, and the queued Esc then ends the run,
    // which gives 254.
    p.addDisk(0x80, 2048);
    p.setCommandTail("/r");
    p.pushKey(keys::Esc);
    EXPECT_EQ(exitStatusOf([] { ProgramEntry(); }), 254);
    // 59 bytes of title and 21 blanks fill the 80 columns, so a rest of the longer main title left
    // on the row would fail here.
    EXPECT_EQ(p.rowText(0),
              std::string("Restore NEC PC-98 disk from PC/AT & 98 combined format.    ") +
                  std::string(21, ' '));
}

TEST_F(EntryTest, RunShowsItsModeTitleJapanese) {
    p.setJapanese(true);
    p.addDisk(0x80, 2048);
    p.setCommandTail("/m");
    p.pushKey(keys::Esc);
    EXPECT_EQ(exitStatusOf([] { ProgramEntry(); }), 254);
    // 60 bytes of mode title, the 19 that the copy leaves in place and one blank make up the 80
    // columns.
    EXPECT_EQ(p.rowText(0), std::string(JapaneseTextOf(MsgTitleMake)) + "   [ TORVASK 1.30 ] ");
}

// Which run follows: the first log line tells the runs apart.
TEST_F(EntryTest, DispatchToTheRuns) {
    struct Case {
        const char* tail;
        std::string firstLine;
    };
    const Case cases[] = {
        {"", "TORVASK 1.30: NEC PC-98 / IBM PC-AT disk format converter"},
        {"/r", "Option /R is specified."},
        {"/m /r", "Option /R is specified."},
        {"/m", "Option /M is specified."},
        {"/r /m", "Option /M is specified."},
    };
    for (const Case& c : cases) {
        resetProcessState();
        p.err.clear();
        p.setCommandTail(c.tail);
        p.addDisk(0x80, 2048);
        p.pushKey(keys::Esc);  // leave the device list
        EXPECT_EQ(exitStatusOf([] { ProgramEntry(); }), 254) << c.tail;
        // 81 bytes are one log line. Only the first and the last line are compared, so the lines
        // between them may change without breaking this test.
        EXPECT_EQ(p.err.substr(0, 81), Logged(c.firstLine)) << c.tail;
        EXPECT_EQ(p.err.substr(p.err.size() - 81), Logged("Canceled by [ESC] or [N] key."));
        EXPECT_EQ(DriveTable.count, 1);
    }
}

TEST_F(EntryTest, StatusListingWritesTheHeaderAndReturnsZero) {
    p.addDisk(0x80, 2048);
    p.addDisk(0x82, 4096);
    p.setCommandTail("/m /c");  // 4002h: the listing wins
    // The listing returns its status to the caller and does not pass through the exit routine,
    // which is why the log stays empty below.
    EXPECT_EQ(ProgramEntry(), 0);
    // The header's line feed goes out as a C text stream writes it, CR LF.
    const std::string header(kStatusHeaderLine, std::strlen(kStatusHeaderLine) - 1);
    // header leaves off the line feed that ends kStatusHeaderLine, so that CR LF can be put in its
    // place.
    EXPECT_EQ(p.out.substr(0, header.size() + 2), header + "\r\n");
    EXPECT_GT(p.out.size(), header.size() + 2);
    EXPECT_EQ(p.err, "");  // no final line
    // The count reaches up to the highest drive number: 80h and 82h give 3, the absent 81h
    // included.
    EXPECT_EQ(DriveTable.count, 3);
    for (const TestDisk* d : {p.disk(0x80), p.disk(0x82)})
        EXPECT_EQ(d->writeCount, 0);
}

}  // namespace
}  // namespace torvask
