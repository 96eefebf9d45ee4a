#include "linux/base/json.h"

#include <gtest/gtest.h>

#include <string>

namespace torvask {
namespace {

// Every byte string gives a JSON string that any reader takes: UTF-8 kept, the rest escaped,
// each byte of invalid UTF-8 as its own \udcXX (which os.fsencode turns back into the byte).
TEST(JsonString, EscapesWhatJsonForbidsAndKeepsUtf8) {
    struct Case {
        std::string bytes;
        std::string json;
    };
    const Case cases[] = {
        {"", R"("")"},
        {"/tmp/a b.img", R"("/tmp/a b.img")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"C:\\DOS", R"("C:\\DOS")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string("a\0b", 3), R"("a\u0000b")"},
        {"\x01\x1F\x7F", R"("\u0001\u001f\u007f")"},
        // Valid UTF-8 of two, three and four bytes passes as it is.
        {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
        {"\xE6\x97\xA5\xE6\x9C\xAC", "\"\xE6\x97\xA5\xE6\x9C\xAC\""},
        {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
        {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},
        // Not UTF-8: each byte on its own.
        {"caf\xE9.img", R"("caf\udce9.img")"},
        {"\x80", R"("\udc80")"},
        {"\xC0\xAF", R"("\udcc0\udcaf")"},                      // overlong "/"
        {"\xE0\x80\xAF", R"("\udce0\udc80\udcaf")"},            // overlong, three bytes
        {"\xED\xA0\x80", R"("\udced\udca0\udc80")"},            // a surrogate written in UTF-8
        {"\xF4\x90\x80\x80", R"("\udcf4\udc90\udc80\udc80")"},  // above U+10FFFF
        {"\xF5\x80", R"("\udcf5\udc80")"},
        {"\xE6\x97", R"("\udce6\udc97")"},  // cut at the end
        {"\xE6\x97x", R"("\udce6\udc97x")"},
        {"\xC3\xA9\xA9", "\"\xC3\xA9\\udca9\""},  // a stray continuation byte
    };
    for (const Case& c : cases)
        EXPECT_EQ(JsonString(c.bytes), c.json) << c.json;
}

TEST(JsonWriter, OneMemberPerLineOrInlined) {
    JsonWriter json;
    json.beginObject();
    json.key("disks");
    json.beginArray();
    json.beginObject();
    json.key("bios");
    json.number(128);
    json.key("size");
    json.unsignedNumber(4294967396u);
    json.key("at");
    json.beginObject(true);
    json.key("c");
    json.number(-1);
    json.key("ok");
    json.boolean(true);
    json.key("list");
    json.beginArray();
    json.null();
    json.string("x");
    json.endArray();
    json.endObject();
    json.key("none");
    json.stringOrNull(std::nullopt);
    json.key("empty");
    json.beginArray();
    json.endArray();
    json.endObject();
    json.beginObject();
    json.endObject();
    json.endArray();
    json.endObject();
    EXPECT_EQ(json.text(),
              "{\n"
              "  \"disks\": [\n"
              "    {\n"
              "      \"bios\": 128,\n"
              "      \"size\": 4294967396,\n"
              "      \"at\": {\"c\": -1, \"ok\": true, \"list\": [null, \"x\"]},\n"
              "      \"none\": null,\n"
              "      \"empty\": []\n"
              "    },\n"
              "    {}\n"
              "  ]\n"
              "}");
}

TEST(JsonWriter, LevelsDeeperThanOneIndentAndTextsLongerThanItsFirstRoom) {
    JsonWriter json;
    constexpr int kDepth = 20;  // 40 blanks at the deepest
    std::string expected;
    for (int d = 0; d < kDepth; ++d) {
        json.beginObject();
        json.key("k");
        expected += "{\n" + std::string(2 * static_cast<std::size_t>(d + 1), ' ') + "\"k\": ";
    }
    json.beginArray(true);
    expected += "[";
    const std::string item(40, 'x');
    for (int i = 0; i < 3000; ++i) {  // 130 000 bytes
        json.string(item);
        expected += (i == 0 ? "\"" : ", \"") + item + "\"";
    }
    json.endArray();
    expected += "]";
    for (int d = kDepth; d-- > 0;) {
        json.endObject();
        expected += "\n" + std::string(2 * static_cast<std::size_t>(d), ' ') + "}";
    }
    json.endDocument();
    EXPECT_EQ(json.text(), expected + "\n");
}

}  // namespace
}  // namespace torvask
