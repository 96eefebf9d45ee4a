/*
 * Checks how bytes of code pages 437 and 932 become UTF-8, as single screen glyphs and as a text
 * stream that arrives in pieces. A StreamConverter holds back what it cannot settle yet: a CR that
 * may belong to a CR LF, a Shift-JIS lead byte and, if it is told to drop them, blanks that may
 * end a line. The next write or finish settles these, so a test that calls convert alone sees just
 * the part decided so far. Cp932TextToUtf8 is separate: it takes a whole name at once and keeps
 * control codes instead of drawing them.
 */
#include "linux/base/codepage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvask {
namespace {

std::string utf8(char32_t c) {
    std::string s;
    AppendUtf8(s, c);
    return s;
}

// Does not call finish, so held bytes stay in conv for the next call; the tests that split a text
// rely on this. The length is passed along with the pointer, so a NUL inside the text is converted
// too.
std::string convert(StreamConverter& conv, const std::string& bytes) {
    std::string out;
    conv.convert({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, out);
    return out;
}

std::string convertAll(CodePage cp, const std::string& bytes) {
    StreamConverter conv(cp);
    std::string out = convert(conv, bytes);
    // Without finish, a CR or a lead byte at the end of the text would be missing from the result.
    conv.finish(out);
    return out;
}

TEST(Glyphs, EnglishConsoleShowsCodePage437) {
    // Codes below 20h and 7Fh have pictures on the PC's screen: 18h must give an arrow, not a
    // control code. 00h has no picture and shows as a blank.
    struct Case {
        std::uint8_t byte;
        const char* glyph;
    } const cases[] = {
        {0x00, " "}, {0x01, "☺"}, {0x18, "↑"}, {0x19, "↓"}, {0x1A, "→"}, {0x41, "A"},
        {0x7F, "⌂"}, {0xB3, "│"}, {0xBA, "║"}, {0xBB, "╗"}, {0xBC, "╝"}, {0xC8, "╚"},
        {0xC9, "╔"}, {0xCD, "═"}, {0xDB, "█"}, {0xE1, "ß"}, {0x82, "é"}, {0xFF, "\u00A0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(utf8(SingleByteGlyph(CodePage::Cp437, c.byte)), c.glyph) << int(c.byte);
}

TEST(Glyphs, EveryByteShowsAPrintableCharacter) {
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would not
    // end.
    for (CodePage cp : {CodePage::Cp437, CodePage::Cp932})
        for (int b = 0; b < 256; ++b) {
            const char32_t g = SingleByteGlyph(cp, static_cast<std::uint8_t>(b));
            // Rules out the control codes below 20h, DEL and 80h to 9Fh. A0h is allowed, since
            // byte FFh of code page 437 gives the no-break space.
            EXPECT_TRUE(g >= 0x20 && g != 0x7F && !(g >= 0x80 && g < 0xA0)) << b;
        }
}

TEST(Glyphs, JapaneseConsoleShowsTheSingleLineFrameAndKatakana) {
    const char* frame[] = {"┌", "┐", "└", "┘", "│", "─"};  // 01h..06h in FrameSet order
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(utf8(SingleByteGlyph(CodePage::Cp932, static_cast<std::uint8_t>(1 + i))),
                  frame[i]);
    EXPECT_EQ(utf8(SingleByteGlyph(CodePage::Cp932, 0xB1)), "ｱ");
    EXPECT_EQ(utf8(SingleByteGlyph(CodePage::Cp932, 0x82)), " ");  // a lead byte alone
    EXPECT_EQ(utf8(SingleByteGlyph(CodePage::Cp932, 0xA0)), " ");
    EXPECT_EQ(utf8(Cp932PairGlyph(0x82, 0xA0)), "あ");
    EXPECT_EQ(utf8(Cp932PairGlyph(0x81, 0x48)), "？");
    EXPECT_EQ(utf8(Cp932PairGlyph(0x88, 0xEA)), "一");
    EXPECT_EQ(utf8(Cp932PairGlyph(0x85, 0x40)), "〓");  // an unassigned pair
    // 0Dh lies below 40h, the lowest trail byte, but the caller still gets a character that can be
    // shown.
    EXPECT_EQ(utf8(Cp932PairGlyph(0x82, 0x0D)), "〓");  // not a pair at all
}

TEST(Streams, LineEndsAndControlBytes) {
    // In CR CR LF the first CR is let go when another CR follows, and the second joins the LF,
    // hence "\r\n". The row of control codes states its length of 5 because the literal would
    // otherwise end at its NUL.
    struct Case {
        const char* what;
        std::string in;
        std::string out;
    } const cases[] = {
        {"CR LF is LF", "a\r\nb\r\n", "a\nb\n"},
        {"LF and TAB stay", "a\tb\nc", "a\tb\nc"},
        {"a lone CR stays", "50%\rdone", "50%\rdone"},
        {"CR at the end waits", "x\r", "x\r"},
        {"CR CR LF", "\r\r\n", "\r\n"},
        {"controls show as glyphs", std::string("\x01\x18\x07\x1b\x00", 5), "☺↑•← "},
        {"DEL", "\x7f", "⌂"},
        {"high bytes", "\xc9\xcd\xbb", "╔═╗"},
        {"the arrows of MsgSelectDrive", "with \x18\x19 keys", "with ↑↓ keys"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(convertAll(CodePage::Cp437, c.in), c.out) << c.what;
}

TEST(Streams, CrLfSplitAcrossWritesIsOneLineEnd) {
    StreamConverter conv(CodePage::Cp437);
    // The CR is held back: whether it is half of a line end depends on the next write.
    EXPECT_EQ(convert(conv, "line\r"), "line");
    EXPECT_EQ(convert(conv, "\nnext\r"), "\nnext");
    // An x follows, so the held CR was a lone one and comes out ahead of it.
    EXPECT_EQ(convert(conv, "x"), "\rx");
}

TEST(Streams, ShiftJisPairsAndCutCharacters) {
    // A lead byte without a trail byte becomes one blank, and the byte after it is then handled by
    // itself: 82h 01h gives a blank and a frame corner. 41h after 83h does fit as a trail byte, so
    // it completes the pair and is no letter A.
    struct Case {
        const char* what;
        std::string in;
        std::string out;
    } const cases[] = {
        {"pairs", "\x82\xa0\x82\xa2 ok", "あい ok"},
        {"katakana", "\xb1\xb2", "ｱｲ"},
        {"a character cut by the log line", "ab\x82\r\n", "ab \n"},
        {"a lead before a control byte", "\x82\x01", " ┌"},
        {"a lead at the very end", "z\x82", "z "},
        {"a trail-range ASCII byte completes a pair", "\x83\x41", "ア"},
        {"frame bytes", "\x01\x06\x02", "┌─┐"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(convertAll(CodePage::Cp932, c.in), c.out) << c.what;
}

TEST(Streams, PairSplitAcrossWrites) {
    StreamConverter conv(CodePage::Cp932);
    EXPECT_EQ(convert(conv, "a\x82"), "a");
    // A0h by itself would show as a blank, so this character proves that 82h was kept from the
    // write before.
    EXPECT_EQ(convert(conv, "\xa0"), "あ");
    EXPECT_EQ(convert(conv, "\x82"), "");
    EXPECT_EQ(convert(conv, "\n"), " \n");
}

TEST(Streams, NoRawControlCodeEverLeaves) {
    for (CodePage cp : {CodePage::Cp437, CodePage::Cp932}) {
        std::string all;
        for (int b = 0; b < 256; ++b)
            all.push_back(static_cast<char>(b));
        // The bytes are sent twice so that 00h also comes after FFh and not just at the start of
        // the text.
        const std::string out = convertAll(cp, all + all);
        // Read as unsigned, since the bytes of UTF-8 sequences would be negative in a signed char
        // and count as below 20h.
        for (unsigned char ch : out)
            EXPECT_FALSE(ch < 0x20 && ch != '\t' && ch != '\n' && ch != '\r') << int(ch);
        EXPECT_EQ(out.find('\x7f'), std::string::npos);
    }
}

// Runs of plain ASCII are copied at once: however a text is cut into writes, what comes out
// is the same, in both code pages and with or without the blanks before line ends.
TEST(Streams, HoweverTheWritesAreCutTheTextIsTheSame) {
    // Holds a pair, a lead byte before a blank, a lone CR, control codes and blanks before a line
    // end and at the end of the text, so that some cut falls inside each. The literal breaks
    // before "end" because its e would be read as part of \x41.
    const std::string text =
        "TORVASK /stat  a\tb   \r\nPartition[0]: \x82\xa0\x82  x\r"
        "y \x01\x7f ~ \xb1  \r\n\x83\x41"
        "end   ";
    for (CodePage cp : {CodePage::Cp437, CodePage::Cp932})
        for (bool drop : {false, true}) {
            auto whole = [&](const std::vector<std::string>& writes) {
                StreamConverter conv(cp);
                conv.dropTrailingBlanks(drop);
                std::string out;
                for (const std::string& w : writes)
                    out += convert(conv, w);
                conv.finish(out);
                return out;
            };
            const std::string once = whole({text});
            std::vector<std::string> bytes;
            for (char c : text)
                bytes.emplace_back(1, c);
            EXPECT_EQ(whole(bytes), once) << int(cp) << drop;
            // Cuts at each inner position, from 1 to size - 1, so neither write is empty.
            for (std::size_t cut = 1; cut < text.size(); ++cut)
                EXPECT_EQ(whole({text.substr(0, cut), text.substr(cut)}), once) << cut;
        }
    // The log's padding goes; blanks inside a line and at the end of the text stay.
    StreamConverter log(CodePage::Cp437);
    log.dropTrailingBlanks(true);
    // The blanks after "ab" are held until CR LF shows that they end a line, and are then dropped.
    // Those after "e" meet no line end, so finish writes them.
    std::string out = convert(log, "ab   \r\n  c d  \n");
    out += convert(log, "e  ");
    log.finish(out);
    EXPECT_EQ(out, "ab\n  c d\ne  ");
    // However many blanks end the text, all of them.
    out.clear();
    // The converter is used again after finish, so nothing of the earlier text may be left in it.
    // 300 blanks are more than a one-byte count could hold.
    out = convert(log, "f" + std::string(300, ' '));
    log.finish(out);
    EXPECT_EQ(out, "f" + std::string(300, ' '));

    // 20h to 7Eh must pass unchanged in code page 932 too, where 5Ch and 7Eh could be taken for a
    // yen sign and an overline.
    std::string ascii;
    for (int b = 0x20; b < 0x7F; ++b)
        ascii.push_back(static_cast<char>(b));
    EXPECT_EQ(convertAll(CodePage::Cp437, ascii), ascii);
    EXPECT_EQ(convertAll(CodePage::Cp932, ascii), ascii);
}

TEST(Streams, PendingTail) {
    StreamConverter conv(CodePage::Cp932);
    char buf[4];
    EXPECT_EQ(conv.pendingTail(buf), 0u);
    convert(conv, "\x82");
    // The one byte is the blank that stands for a cut character. This is an ASSERT because buf[0]
    // has no value if nothing was pending.
    ASSERT_EQ(conv.pendingTail(buf), 1u);
    EXPECT_EQ(buf[0], ' ');
}

// A PC-98 partition name as UTF-8 text for the JSON listing: what is no character becomes
// U+FFFD, never a byte of invalid UTF-8.
TEST(DiskText, Cp932NamesAsUtf8) {
    // EF BF BD is U+FFFD in UTF-8. A bad lead byte costs just itself: 93h, blank, x keeps the
    // blank and the x. 80h, A0h, FDh and FFh are neither characters nor lead bytes here and give
    // one U+FFFD each.
    struct Case {
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"MS-DOS 6.20", "MS-DOS 6.20"},
        {"C:\\DOS", "C:\\DOS"},  // 5Ch stays the backslash
        {"\x83\x66\x81\x5B\x83\x5E", "データ"},
        {"\xC3\xDE\xB0\xC0", "ﾃﾞｰﾀ"},  // half-width katakana
        {"A\x01\x7F", "A\x01\x7F"},    // control codes as they are (JSON escapes them)
        {"\x93", "\xEF\xBF\xBD"},      // a lead byte whose trail byte is missing
        {"\x93 x", "\xEF\xBF\xBD x"},  // ... or is no trail byte
        {"\x80\xA0\xFD\xFF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"", ""},
    };
    for (const Case& c : cases) {
        const std::string got = Cp932TextToUtf8(
            {reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()});
        EXPECT_EQ(got, c.text) << c.text;
    }
}

}  // namespace
}  // namespace torvask
