// A JSON document written as it is built: objects and arrays with one member or element per
// line, indented by two blanks, or on one line where the caller asks for it (small records
// such as a CHS address). Strings are taken as bytes and always give valid JSON.
#pragma once

#include <cstddef>
#include <cstdint>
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
    JsonWriter() { out_.reserve(kReservedBytes); }

    // `inlined`: the members or elements on the same line as the brackets.
    void beginObject(bool inlined = false);
    void endObject();
    void beginArray(bool inlined = false);
    void endArray();
    // The name of the next member of the current object: a plain word of the program's
    // (letters, digits and underscores), written as it stands, unescaped.
    void key(std::string_view name);

    void string(std::string_view bytes);
    void number(std::int64_t value);
    void unsignedNumber(std::uint64_t value);
    void boolean(bool value);
    void null();
    // The value, or null.
    void stringOrNull(const std::optional<std::string>& value);

    // The document so far; once the outermost value is closed, the whole of it.
    const std::string& text() const { return out_; }
    // The document, taken out of the writer, which is then empty.
    std::string release() { return std::move(out_); }

  private:
    static constexpr std::size_t kReservedBytes = 65536;
    void beforeValue();
    void newLine(std::size_t depth);
    template <typename T>
    void appendNumber(T value);
    void open(char bracket, bool inlined, bool isObject);
    void close(char bracket);

    struct Level {
        bool isObject;
        bool inlined;
        int members;
    };
    std::string out_;
    std::vector<Level> levels_;
    bool afterKey_ = false;
};

}  // namespace torvask
