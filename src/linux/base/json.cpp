#include "linux/base/json.h"

#include <cstdio>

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

std::string JsonString(std::string_view bytes) {
    std::string out = "\"";
    for (std::size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b >= 0x80) {
            if (const std::size_t n = utf8SequenceLength(bytes.substr(i)); n != 0) {
                out.append(bytes.substr(i, n));
                i += n;
            } else {
                appendEscape(out, 0xDC00u + b);  // a byte that is no character
                ++i;
            }
            continue;
        }
        ++i;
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
                if (b < 0x20 || b == 0x7F) {
                    appendEscape(out, b);
                } else {
                    out.push_back(static_cast<char>(b));
                }
        }
    }
    out += '"';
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
        out_ += '\n';
        out_.append(2 * levels_.size(), ' ');
    }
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
    if (!level.inlined && level.members > 0) {
        out_ += '\n';
        out_.append(2 * levels_.size(), ' ');
    }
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
    beforeValue();
    out_ += JsonString(name);
    out_ += ": ";
    afterKey_ = true;
}

void JsonWriter::string(std::string_view bytes) {
    beforeValue();
    out_ += JsonString(bytes);
}
void JsonWriter::number(std::int64_t value) {
    beforeValue();
    out_ += std::to_string(value);
}
void JsonWriter::unsignedNumber(std::uint64_t value) {
    beforeValue();
    out_ += std::to_string(value);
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
