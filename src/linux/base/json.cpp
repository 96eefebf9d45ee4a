#include "linux/base/json.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace torvask {

namespace {

// The length of the valid UTF-8 sequence at the start of `s`, 0 when there is none there:
// no overlong form, no surrogate (EDh A0h..BFh), nothing above U+10FFFF.
std::size_t utf8SequenceLength(std::string_view s) {
    const auto b0 = static_cast<unsigned char>(s[0]);
    std::size_t n = 0;
    unsigned char low = 0x80;  // the range of the second byte
    unsigned char high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        if (b0 == 0xE0) low = 0xA0;
        if (b0 == 0xED) high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        if (b0 == 0xF0) low = 0x90;
        if (b0 == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (s.size() < n) return 0;
    const auto b1 = static_cast<unsigned char>(s[1]);
    if (b1 < low || b1 > high) return 0;
    for (std::size_t i = 2; i < n; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80 || b > 0xBF) return 0;
    }
    return n;
}

void appendEscape(std::string& out, unsigned value) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", value);
    out += escape;
}

}  // namespace

namespace {

// Bytes that stand for themselves inside a JSON string: printable ASCII but the quote and the
// backslash.
bool plain(unsigned char b) {
    return b >= 0x20 && b < 0x7F && b != '"' && b != '\\';
}

// The escape of one ASCII byte that is not plain.
void appendAsciiEscape(std::string& out, unsigned char b) {
    switch (b) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            appendEscape(out, b);
    }
}

// `bytes` as a JSON string at the end of `out`: each run of plain bytes is copied at once.
void appendJsonString(std::string& out, std::string_view bytes) {
    out += '"';
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t run = i;
        while (run < bytes.size() && plain(static_cast<unsigned char>(bytes[run])))
            ++run;
        out.append(bytes.substr(i, run - i));
        i = run;
        if (i == bytes.size()) break;
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            appendAsciiEscape(out, b);
            ++i;
        } else if (const std::size_t n = utf8SequenceLength(bytes.substr(i)); n != 0) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            appendEscape(out, 0xDC00u + b);  // a byte that is no character
            ++i;
        }
    }
    out += '"';
}

}  // namespace

std::string JsonString(std::string_view bytes) {
    std::string out;
    appendJsonString(out, bytes);
    return out;
}

void JsonWriter::beforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (levels_.empty()) return;
    Level& level = levels_.back();
    if (level.members++ > 0) out_ += ',';
    if (level.inlined) {
        if (level.members > 1) out_ += ' ';
    } else {
        newLine(levels_.size());
    }
}

void JsonWriter::newLine(std::size_t depth) {
    // A line end and the indent in one append; deeper levels than the blanks here take two.
    static constexpr char kIndent[] = "\n                                ";
    constexpr std::size_t kMaxBlanks = sizeof kIndent - 2;
    const std::size_t blanks = 2 * depth;
    out_.append(kIndent, 1 + std::min(blanks, kMaxBlanks));
    if (blanks > kMaxBlanks) out_.append(blanks - kMaxBlanks, ' ');
}

void JsonWriter::open(char bracket, bool inlined, bool isObject) {
    beforeValue();
    out_ += bracket;
    // Inside a one-line value everything stays on its line.
    const bool oneLine = inlined || (!levels_.empty() && levels_.back().inlined);
    levels_.push_back({isObject, oneLine, 0});
}

void JsonWriter::close(char bracket) {
    const Level level = levels_.back();
    levels_.pop_back();
    if (!level.inlined && level.members > 0) newLine(levels_.size());
    out_ += bracket;
}

void JsonWriter::beginObject(bool inlined) {
    open('{', inlined, true);
}
void JsonWriter::endObject() {
    close('}');
}
void JsonWriter::beginArray(bool inlined) {
    open('[', inlined, false);
}
void JsonWriter::endArray() {
    close(']');
}

void JsonWriter::key(std::string_view name) {
    // The separator, the indent and the quoted name in one append: a document has many
    // members. The names are the program's own plain words: nothing in them needs escaping.
    static constexpr std::size_t kMaxName = 48;
    static constexpr std::size_t kMaxBlanks = 32;
    const std::size_t blanks = 2 * levels_.size();
    if (name.size() > kMaxName || blanks > kMaxBlanks || levels_.empty()) {
        beforeValue();
        out_ += '"';
        out_.append(name);
        out_ += "\": ";
        afterKey_ = true;
        return;
    }
    char piece[kMaxBlanks + kMaxName + 8];
    std::size_t n = 0;
    Level& level = levels_.back();
    const bool first = level.members++ == 0;
    if (!first) piece[n++] = ',';
    if (!level.inlined) {
        piece[n++] = '\n';
        std::memset(piece + n, ' ', blanks);
        n += blanks;
    } else if (!first) {
        piece[n++] = ' ';
    }
    piece[n++] = '"';
    std::memcpy(piece + n, name.data(), name.size());
    n += name.size();
    piece[n++] = '"';
    piece[n++] = ':';
    piece[n++] = ' ';
    out_.append(piece, n);
    afterKey_ = true;
}

void JsonWriter::string(std::string_view bytes) {
    beforeValue();
    appendJsonString(out_, bytes);
}
void JsonWriter::number(std::int64_t value) {
    beforeValue();
    appendNumber(value);
}
void JsonWriter::unsignedNumber(std::uint64_t value) {
    beforeValue();
    appendNumber(value);
}
template <typename T>
void JsonWriter::appendNumber(T value) {
    char digits[24];
    const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, value);
    out_.append(digits, r.ptr);
}
void JsonWriter::boolean(bool value) {
    beforeValue();
    out_ += value ? "true" : "false";
}
void JsonWriter::null() {
    beforeValue();
    out_ += "null";
}
void JsonWriter::stringOrNull(const std::optional<std::string>& value) {
    if (value) {
        string(*value);
    } else {
        null();
    }
}

}  // namespace torvask
