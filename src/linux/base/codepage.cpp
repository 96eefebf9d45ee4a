#include "linux/base/codepage.h"

#include <iconv.h>

#include <algorithm>
#include <array>

namespace torvask {

namespace {

// Code page 437 as the PC's character generator draws it; 00h shows nothing.
constexpr std::array<char16_t, 256> kCp437 = {
    0x0020,
    0x263A,
    0x263B,
    0x2665,
    0x2666,
    0x2663,
    0x2660,
    0x2022,
    0x25D8,
    0x25CB,
    0x25D9,
    0x2642,
    0x2640,
    0x266A,
    0x266B,
    0x263C,
    0x25BA,
    0x25C4,
    0x2195,
    0x203C,
    0x00B6,
    0x00A7,
    0x25AC,
    0x21A8,
    0x2191,
    0x2193,
    0x2192,
    0x2190,
    0x221F,
    0x2194,
    0x25B2,
    0x25BC,
    // 20h..7Eh: ASCII
    0x20,
    0x21,
    0x22,
    0x23,
    0x24,
    0x25,
    0x26,
    0x27,
    0x28,
    0x29,
    0x2A,
    0x2B,
    0x2C,
    0x2D,
    0x2E,
    0x2F,
    0x30,
    0x31,
    0x32,
    0x33,
    0x34,
    0x35,
    0x36,
    0x37,
    0x38,
    0x39,
    0x3A,
    0x3B,
    0x3C,
    0x3D,
    0x3E,
    0x3F,
    0x40,
    0x41,
    0x42,
    0x43,
    0x44,
    0x45,
    0x46,
    0x47,
    0x48,
    0x49,
    0x4A,
    0x4B,
    0x4C,
    0x4D,
    0x4E,
    0x4F,
    0x50,
    0x51,
    0x52,
    0x53,
    0x54,
    0x55,
    0x56,
    0x57,
    0x58,
    0x59,
    0x5A,
    0x5B,
    0x5C,
    0x5D,
    0x5E,
    0x5F,
    0x60,
    0x61,
    0x62,
    0x63,
    0x64,
    0x65,
    0x66,
    0x67,
    0x68,
    0x69,
    0x6A,
    0x6B,
    0x6C,
    0x6D,
    0x6E,
    0x6F,
    0x70,
    0x71,
    0x72,
    0x73,
    0x74,
    0x75,
    0x76,
    0x77,
    0x78,
    0x79,
    0x7A,
    0x7B,
    0x7C,
    0x7D,
    0x7E,
    0x2302,
    // 80h..FFh
    0x00C7,
    0x00FC,
    0x00E9,
    0x00E2,
    0x00E4,
    0x00E0,
    0x00E5,
    0x00E7,
    0x00EA,
    0x00EB,
    0x00E8,
    0x00EF,
    0x00EE,
    0x00EC,
    0x00C4,
    0x00C5,
    0x00C9,
    0x00E6,
    0x00C6,
    0x00F4,
    0x00F6,
    0x00F2,
    0x00FB,
    0x00F9,
    0x00FF,
    0x00D6,
    0x00DC,
    0x00A2,
    0x00A3,
    0x00A5,
    0x20A7,
    0x0192,
    0x00E1,
    0x00ED,
    0x00F3,
    0x00FA,
    0x00F1,
    0x00D1,
    0x00AA,
    0x00BA,
    0x00BF,
    0x2310,
    0x00AC,
    0x00BD,
    0x00BC,
    0x00A1,
    0x00AB,
    0x00BB,
    0x2591,
    0x2592,
    0x2593,
    0x2502,
    0x2524,
    0x2561,
    0x2562,
    0x2556,
    0x2555,
    0x2563,
    0x2551,
    0x2557,
    0x255D,
    0x255C,
    0x255B,
    0x2510,
    0x2514,
    0x2534,
    0x252C,
    0x251C,
    0x2500,
    0x253C,
    0x255E,
    0x255F,
    0x255A,
    0x2554,
    0x2569,
    0x2566,
    0x2560,
    0x2550,
    0x256C,
    0x2567,
    0x2568,
    0x2564,
    0x2565,
    0x2559,
    0x2558,
    0x2552,
    0x2553,
    0x256B,
    0x256A,
    0x2518,
    0x250C,
    0x2588,
    0x2584,
    0x258C,
    0x2590,
    0x2580,
    0x03B1,
    0x00DF,
    0x0393,
    0x03C0,
    0x03A3,
    0x03C3,
    0x00B5,
    0x03C4,
    0x03A6,
    0x0398,
    0x03A9,
    0x03B4,
    0x221E,
    0x03C6,
    0x03B5,
    0x2229,
    0x2261,
    0x00B1,
    0x2265,
    0x2264,
    0x2320,
    0x2321,
    0x00F7,
    0x2248,
    0x00B0,
    0x2219,
    0x00B7,
    0x221A,
    0x207F,
    0x00B2,
    0x25A0,
    0x00A0,
};
static_assert(kCp437[0x18] == 0x2191 && kCp437[0x7F] == 0x2302 && kCp437[0xC9] == 0x2554 &&
              kCp437[0xFF] == 0x00A0);

// The DOS/V font's single-line frame pieces at 01h..06h, in the roles the Japanese FrameSet
// gives them: top-left, top-right, bottom-left, bottom-right, vertical, horizontal.
constexpr std::array<char16_t, 6> kJapaneseFrame = {0x250C, 0x2510, 0x2514, 0x2518, 0x2502, 0x2500};

constexpr char32_t kGeta = 0x3013;

}  // namespace

bool IsCp932Lead(std::uint8_t b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

bool IsCp932Trail(std::uint8_t b) {
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

char32_t SingleByteGlyph(CodePage cp, std::uint8_t b) {
    if (cp == CodePage::Cp437) return kCp437[b];
    if (b >= 0x01 && b <= 0x06) return kJapaneseFrame[b - 1];
    if (b < 0x80) return kCp437[b];
    if (b >= 0xA1 && b <= 0xDF) return 0xFF61 + (b - 0xA1);  // half-width katakana
    return U' ';  // 80h, A0h, FDh..FFh and a lead byte on its own
}

char32_t Cp932PairGlyph(std::uint8_t lead, std::uint8_t trail) {
    if (!IsCp932Lead(lead) || !IsCp932Trail(trail)) return kGeta;
    // glibc's converter; one descriptor for the whole process.
    static iconv_t cd = iconv_open("UTF-32LE", "CP932");
    // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open's failure value
    if (cd == reinterpret_cast<iconv_t>(-1)) return kGeta;
    char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    unsigned char outBytes[8] = {};
    char* inPtr = in;
    char* outPtr = reinterpret_cast<char*>(outBytes);
    std::size_t inLeft = sizeof in;
    std::size_t outLeft = sizeof outBytes;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    const std::size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    if (r == static_cast<std::size_t>(-1) || inLeft != 0 || sizeof outBytes - outLeft != 4)
        return kGeta;
    const auto c = static_cast<char32_t>(outBytes[0] | (outBytes[1] << 8) | (outBytes[2] << 16) |
                                         (outBytes[3] << 24));
    // A pair never stands for a control code or a character of one cell.
    if (c < 0x100) return kGeta;
    return c;
}

bool IsWideGlyph(char32_t c) {
    struct Range {
        char32_t first, last;
    };
    static constexpr Range kWide[] = {
        {0x1100, 0x115F}, {0x2E80, 0x303E}, {0x3041, 0x33FF}, {0x3400, 0x4DBF},
        {0x4E00, 0x9FFF}, {0xA000, 0xA4CF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF},
        {0xFE30, 0xFE4F}, {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6},
    };
    return std::ranges::any_of(kWide, [c](const Range& r) { return c >= r.first && c <= r.last; });
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string Cp932TextToUtf8(std::span<const std::uint8_t> text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::uint8_t b = text[i];
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
        } else if (b >= 0xA1 && b <= 0xDF) {
            AppendUtf8(out, SingleByteGlyph(CodePage::Cp932, b));
        } else if (IsCp932Lead(b) && i + 1 < text.size() && IsCp932Trail(text[i + 1])) {
            AppendUtf8(out, Cp932PairGlyph(b, text[i + 1]));
            ++i;
        } else {
            AppendUtf8(out, U'\uFFFD');
        }
    }
    return out;
}

void StreamConverter::blanksBefore(std::string& out) {
    out.append(pendingBlanks_, ' ');
    pendingBlanks_ = 0;
}

void StreamConverter::single(std::uint8_t b, std::string& out) {
    if (b == ' ' && dropBlanks_) {
        ++pendingBlanks_;
        return;
    }
    if (b == '\n') {
        pendingBlanks_ = 0;  // blanks at the end of a line
        out.push_back('\n');
        return;
    }
    blanksBefore(out);
    if (b == '\t') {
        out.push_back('\t');
        return;
    }
    AppendUtf8(out, SingleByteGlyph(cp_, b));
}

void StreamConverter::convert(std::span<const std::uint8_t> bytes, std::string& out) {
    out.reserve(out.size() + bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Printable ASCII with nothing waiting is the same in UTF-8: a run of it is copied at
        // once (blanks too, unless they may be padding).
        if (pendingLead_ < 0 && !pendingCr_) {
            const std::size_t from = i;
            while (i < bytes.size() && bytes[i] < 0x7F &&
                   (bytes[i] > ' ' || (bytes[i] == ' ' && !dropBlanks_)))
                ++i;
            if (i != from) {
                blanksBefore(out);
                out.append(reinterpret_cast<const char*>(bytes.data() + from), i - from);
                if (i == bytes.size()) break;
            }
        }
        const std::uint8_t b = bytes[i];
        if (pendingLead_ >= 0) {
            const auto lead = static_cast<std::uint8_t>(pendingLead_);
            pendingLead_ = -1;
            if (IsCp932Trail(b)) {
                blanksBefore(out);
                AppendUtf8(out, Cp932PairGlyph(lead, b));
                continue;
            }
            single(' ', out);  // the first half of a character whose second half is gone
        }
        if (pendingCr_) {
            pendingCr_ = false;
            if (b == '\n') {
                single('\n', out);
                continue;
            }
            blanksBefore(out);
            out.push_back('\r');
        }
        if (b == '\r') {
            pendingCr_ = true;
        } else if (cp_ == CodePage::Cp932 && IsCp932Lead(b)) {
            pendingLead_ = b;
        } else {
            single(b, out);
        }
    }
}

void StreamConverter::finish(std::string& out) {
    // Blanks that no line end followed are the text's own, however many they are.
    out.append(pendingBlanks_, ' ');
    if (pendingLead_ >= 0) {
        out.push_back(' ');
    } else if (pendingCr_) {
        out.push_back('\r');
    }
    pendingCr_ = false;
    pendingLead_ = -1;
    pendingBlanks_ = 0;
}

std::size_t StreamConverter::pendingTail(char* buf) const {
    // Blanks that no line end followed are the text's own.
    std::size_t n = std::min(pendingBlanks_, kMaxTail - 1);
    for (std::size_t i = 0; i < n; ++i)
        buf[i] = ' ';
    if (pendingLead_ >= 0) {
        buf[n++] = ' ';
    } else if (pendingCr_) {
        buf[n++] = '\r';
    }
    return n;
}

}  // namespace torvask
