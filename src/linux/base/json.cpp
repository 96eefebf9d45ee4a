#include "linux/base/json.h"

#include <algorithm>
#include <charconv>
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

// The escape \uXXXX of `value`, written at `p`; where the next byte goes.
char* putEscape(char* p, unsigned value) {
    static constexpr char kHex[] = "0123456789abcdef";
    *p++ = '\\';
    *p++ = 'u';
    for (int shift = 12; shift >= 0; shift -= 4)
        *p++ = kHex[(value >> shift) & 0xF];
    return p;
}

// Bytes that stand for themselves inside a JSON string: printable ASCII but the quote and the
// backslash.
bool plain(unsigned char b) {
    return b >= 0x20 && b < 0x7F && b != '"' && b != '\\';
}

// The escape of one ASCII byte that is not plain, written at `p`.
char* putAsciiEscape(char* p, unsigned char b) {
    char letter = 0;
    switch (b) {
        case '"':
            letter = '"';
            break;
        case '\\':
            letter = '\\';
            break;
        case '\b':
            letter = 'b';
            break;
        case '\f':
            letter = 'f';
            break;
        case '\n':
            letter = 'n';
            break;
        case '\r':
            letter = 'r';
            break;
        case '\t':
            letter = 't';
            break;
        default:
            return putEscape(p, b);
    }
    *p++ = '\\';
    *p++ = letter;
    return p;
}

// The most a string of `n` bytes takes: each byte an escape of six, and the quotes.
std::size_t jsonStringRoom(std::size_t n) {
    return 6 * n + 2;
}

// `bytes` as a JSON string, written at `p` (which has jsonStringRoom bytes); where the next
// byte goes. Each run of plain bytes is copied at once.
char* putJsonString(char* p, std::string_view bytes) {
    *p++ = '"';
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t run = i;
        while (run < bytes.size() && plain(static_cast<unsigned char>(bytes[run])))
            ++run;
        std::memcpy(p, bytes.data() + i, run - i);
        p += run - i;
        i = run;
        if (i == bytes.size()) break;
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            p = putAsciiEscape(p, b);
            ++i;
        } else if (const std::size_t n = utf8SequenceLength(bytes.substr(i)); n != 0) {
            std::memcpy(p, bytes.data() + i, n);
            p += n;
            i += n;
        } else {
            p = putEscape(p, 0xDC00u + b);  // a byte that is no character
            ++i;
        }
    }
    *p++ = '"';
    return p;
}

}  // namespace

std::string JsonString(std::string_view bytes) {
    std::string out(jsonStringRoom(bytes.size()), '\0');
    out.resize(static_cast<std::size_t>(putJsonString(out.data(), bytes) - out.data()));
    return out;
}

void JsonWriter::grow(std::size_t n) {
    const std::size_t capacity = std::max({2 * capacity_, size_ + n, kReservedBytes});
    std::unique_ptr<char[]> bigger = std::make_unique_for_overwrite<char[]>(capacity);
    if (size_ > 0) std::memcpy(bigger.get(), data_.get(), size_);
    data_ = std::move(bigger);
    capacity_ = capacity;
}

void JsonWriter::append(std::string_view bytes) {
    std::memcpy(room(bytes.size()), bytes.data(), bytes.size());
    size_ += bytes.size();
}

void JsonWriter::beforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (levels_.empty()) return;
    Level& level = levels_.back();
    if (level.members++ > 0) append(",");
    if (level.inlined) {
        if (level.members > 1) append(" ");
    } else {
        newLine(levels_.size());
    }
}

void JsonWriter::newLine(std::size_t depth) {
    // A line end and the indent in one append; deeper levels than the blanks here take two.
    static constexpr char kIndent[] = "\n                                ";
    static_assert(sizeof kIndent - 2 == kMaxBlanks);
    const std::size_t blanks = 2 * depth;
    append(std::string_view(kIndent, 1 + std::min(blanks, kMaxBlanks)));
    if (blanks > kMaxBlanks) {
        std::memset(room(blanks - kMaxBlanks), ' ', blanks - kMaxBlanks);
        size_ += blanks - kMaxBlanks;
    }
}

char* JsonWriter::memberStart(char* p) {
    // The line end and the most blanks in one copy of a known size; the size moves on by the
    // blanks this level needs.
    static constexpr char kIndent[] = "\n                                ";
    Level& level = levels_.back();
    const bool first = level.members++ == 0;
    if (!first) *p++ = ',';
    if (!level.inlined) {
        std::memcpy(p, kIndent, sizeof kIndent - 1);
        p += 1 + 2 * levels_.size();
    } else if (!first) {
        *p++ = ' ';
    }
    return p;
}

void JsonWriter::deepKey(std::string_view name) {
    beforeValue();
    append("\"");
    append(name);
    append("\": ");
    afterKey_ = true;
}

void JsonWriter::open(char bracket, bool inlined, bool isObject) {
    beforeValue();
    append(std::string_view(&bracket, 1));
    // Inside a one-line value everything stays on its line.
    const bool oneLine = inlined || (!levels_.empty() && levels_.back().inlined);
    levels_.push_back({isObject, oneLine, 0});
}

void JsonWriter::close(char bracket) {
    const Level level = levels_.back();
    levels_.pop_back();
    if (!level.inlined && level.members > 0) newLine(levels_.size());
    append(std::string_view(&bracket, 1));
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

void JsonWriter::string(std::string_view bytes) {
    beforeValue();
    char* p = room(jsonStringRoom(bytes.size()));
    size_ = static_cast<std::size_t>(putJsonString(p, bytes) - data_.get());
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
    constexpr std::size_t kDigits = 24;
    char* p = room(kDigits);
    size_ = static_cast<std::size_t>(std::to_chars(p, p + kDigits, value).ptr - data_.get());
}
void JsonWriter::boolean(bool value) {
    beforeValue();
    append(value ? "true" : "false");
}
void JsonWriter::null() {
    beforeValue();
    append("null");
}
void JsonWriter::stringOrNull(const std::optional<std::string>& value) {
    if (value) {
        string(*value);
    } else {
        null();
    }
}

}  // namespace torvask
