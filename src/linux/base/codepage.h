// The console's code pages seen from Linux: the character a text cell shows (code page 437 on
// an English console, 932 on a Japanese one), and the conversion of the bytes the program
// writes to a standard stream that is a file or a pipe into UTF-8 text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace torvask {

enum class CodePage : std::uint8_t { Cp437, Cp932 };

// The character that a cell holding this single byte shows. Bytes that show nothing (00h,
// and on a Japanese console the lead bytes and the unused codes) give a blank.
char32_t SingleByteGlyph(CodePage cp, std::uint8_t byte);

bool IsCp932Lead(std::uint8_t byte);
bool IsCp932Trail(std::uint8_t byte);
// The character of a Shift-JIS pair; U+3013 (the geta mark) for a pair that is no character.
char32_t Cp932PairGlyph(std::uint8_t lead, std::uint8_t trail);

// A character that every terminal shows two cells wide (the East Asian wide and full-width
// ranges: kana, kanji, hangul, full-width forms); others, arrows and line pieces among them, a
// terminal may show one cell wide.
bool IsWideGlyph(char32_t c);

void AppendUtf8(std::string& out, char32_t c);

// A text stored on a PC-98 disk (a partition name) as UTF-8: ASCII as it is, control codes
// included; half-width katakana; Shift-JIS pairs by Cp932PairGlyph; U+FFFD for a byte that
// is none of these (80h, A0h, FDh to FFh, a lead byte without its trail byte).
std::string Cp932TextToUtf8(std::span<const std::uint8_t> text);

// Converts what the program writes to one standard stream: CR LF becomes LF, a byte below
// 20h other than TAB, LF and CR becomes the glyph the console would show, and a lead byte
// without its trail byte (a character cut in half) becomes a blank. A CR or a lead byte at the
// end of one write waits for the next.
class StreamConverter {
  public:
    explicit StreamConverter(CodePage cp) : cp_(cp) {}

    // Blanks right before a line end are left out (the padding of the log's lines).
    void dropTrailingBlanks(bool drop) { dropBlanks_ = drop; }

    void convert(std::span<const std::uint8_t> bytes, std::string& out);
    // At the end of the stream: what still waits.
    void finish(std::string& out);
    // What still waits, without changing it: at most kMaxTail bytes into `buf`.
    static constexpr std::size_t kMaxTail = 128;
    std::size_t pendingTail(char* buf) const;

  private:
    void single(std::uint8_t byte, std::string& out);
    void blanksBefore(std::string& out);

    CodePage cp_;
    bool dropBlanks_ = false;
    bool pendingCr_ = false;
    int pendingLead_ = -1;
    std::size_t pendingBlanks_ = 0;
};

}  // namespace torvask
