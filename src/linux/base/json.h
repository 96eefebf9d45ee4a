// A JSON document written as it is built: objects and arrays with one member or element per
// line, indented by two blanks, or on one line where the caller asks for it (small records
// such as a CHS address). Strings are taken as bytes and always give valid JSON.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torvask {

// `bytes` as a JSON string, quotes included. UTF-8 passes as it is; the quote, the backslash
// and the control characters (00h to 1Fh and 7Fh) are escaped; every byte that is not part
// of a valid UTF-8 sequence (a file name need not be UTF-8) becomes the escape \udcXX of a
// lone low surrogate, XX the byte, as Python's "surrogateescape" reads such bytes, so that
// os.fsencode gives the name back byte for byte.
std::string JsonString(std::string_view bytes);

class JsonWriter {
  public:
    // Room for a listing of a few dozen disks, so that the text is not copied as it grows.
    JsonWriter() { grow(kReservedBytes); }

    // `inlined`: the members or elements on the same line as the brackets.
    void beginObject(bool inlined = false);
    void endObject();
    void beginArray(bool inlined = false);
    void endArray();
    // The name of the next member of the current object: a plain word of the program's
    // (letters, digits and underscores), written as it stands, unescaped. A document has many
    // members: the name's length is known here, so that it is copied without a call.
    template <std::size_t N>
    void key(const char (&name)[N]) {
        static_assert(N > 1 && N <= kMaxName + 1, "a member name of 1 to 48 bytes");
        if (levels_.empty() || 2 * levels_.size() > kMaxBlanks) {
            deepKey(std::string_view(name, N - 1));
            return;
        }
        char* p = memberStart(room(kMaxBlanks + kMaxName + 8));
        *p++ = '"';
        std::memcpy(p, name, N - 1);
        p += N - 1;
        *p++ = '"';
        *p++ = ':';
        *p++ = ' ';
        size_ = static_cast<std::size_t>(p - data_.get());
        afterKey_ = true;
    }

    void string(std::string_view bytes);
    void number(std::int64_t value);
    void unsignedNumber(std::uint64_t value);
    void boolean(bool value);
    void null();
    // The value, or null.
    void stringOrNull(const std::optional<std::string>& value);

    // The line end after the outermost value.
    void endDocument() { append("\n"); }
    // The document so far; once the outermost value is closed, the whole of it. Valid until
    // the next write.
    std::string_view text() const { return {data_.get(), size_}; }

  private:
    static constexpr std::size_t kReservedBytes = 65536;
    static constexpr std::size_t kMaxName = 48;
    static constexpr std::size_t kMaxBlanks = 32;  // the indent that one copy writes
    // Where the next `n` bytes go (the text is written in place, then its size moved on).
    char* room(std::size_t n) {
        if (capacity_ - size_ < n) grow(n);
        return data_.get() + size_;
    }
    void grow(std::size_t n);
    void append(std::string_view bytes);
    void beforeValue();
    void newLine(std::size_t depth);
    // The separator and the indent of the next member, written at `p`; where its name goes.
    char* memberStart(char* p);
    void deepKey(std::string_view name);
    template <typename T>
    void appendNumber(T value);
    void open(char bracket, bool inlined, bool isObject);
    void close(char bracket);

    struct Level {
        bool isObject;
        bool inlined;
        int members;
    };
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::vector<Level> levels_;
    bool afterKey_ = false;
};

}  // namespace torvask
