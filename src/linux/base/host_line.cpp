#include "linux/base/host_line.h"

#include <unistd.h>

#include <algorithm>

namespace torvask {

namespace {

bool printable(unsigned char c) {
    return c >= 0x20 && c < 0x7F;
}

// Characters that never need quoting.
bool safe(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("%+,-./:@]_{}").find(static_cast<char>(c)) != std::string_view::npos;
}

// '#' and '~' start a comment and a home directory only at the start of a word; a lone brace
// is quoted as well.
bool needsQuoting(std::string_view name) {
    if (name.empty() || name == "{" || name == "}") return true;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c == '#' || c == '~') {
            if (i == 0) return true;
            continue;
        }
        if (!safe(c)) return true;
    }
    return false;
}

// A name whose only reason to be quoted is a single quote (and blanks) goes in double quotes.
bool doubleQuotable(std::string_view name) {
    if (name.find('\'') == std::string_view::npos) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        const bool plain = safe(c) && c != '{' && c != '}';
        if (!plain && c != ' ' && c != '\'' && !((c == '#' || c == '~') && i == 0)) return false;
    }
    return true;
}

void appendEscape(std::string& out, unsigned char c) {
    static constexpr std::string_view kNamed = "abtnvfr";  // 07h to 0Dh
    out += '\\';
    if (c >= 0x07 && c <= 0x0D) {
        out += kNamed[c - 0x07];
        return;
    }
    out += static_cast<char>('0' + (c >> 6));
    out += static_cast<char>('0' + ((c >> 3) & 7));
    out += static_cast<char>('0' + (c & 7));
}

}  // namespace

std::string ShellQuoted(std::string_view name) {
    if (!needsQuoting(name)) return std::string(name);
    const bool allPrintable = std::all_of(
        name.begin(), name.end(), [](char c) { return printable(static_cast<unsigned char>(c)); });
    if (allPrintable && doubleQuotable(name)) return '"' + std::string(name) + '"';

    std::string out = "'";
    bool inEscapes = false;  // inside a $'...' run rather than a '...' one
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (!printable(c)) {
            if (!inEscapes) out += "'$'";
            appendEscape(out, c);
            inEscapes = true;
        } else if (c == '\'') {
            out += "'\\''";
            inEscapes = false;
        } else {
            if (inEscapes) out += "''";
            out += ch;
            inEscapes = false;
        }
    }
    out += '\'';
    // What ls does with a name that has a single quote after its first byte and ends outside
    // printable ASCII: it begins the output with an empty quoted string, or, when the name
    // also begins outside printable ASCII, without the "''$" that would begin it.
    if (name.size() > 1 && name.find('\'', 1) != std::string_view::npos &&
        !printable(static_cast<unsigned char>(name.back()))) {
        if (!printable(static_cast<unsigned char>(name.front())))
            out.erase(0, 3);
        else if (name.front() != '\'')
            out.insert(0, "''");
    }
    return out;
}

HostLine& HostLine::add(std::string_view text) {
    raw_ += text;
    screen_ += text;
    pieces_.emplace_back(text);
    return *this;
}

HostLine& HostLine::path(std::string_view path) {
    raw_ += path;
    pieces_.push_back(ShellQuoted(path));
    screen_ += pieces_.back();
    return *this;
}

HostLine& HostLine::given(std::string_view text) {
    const std::string quoted = "'" + std::string(text) + "'";
    raw_ += quoted;
    const bool allPrintable = std::all_of(
        text.begin(), text.end(), [](char c) { return printable(static_cast<unsigned char>(c)); });
    pieces_.push_back(allPrintable ? quoted : ShellQuoted(text));
    screen_ += pieces_.back();
    return *this;
}

const std::string& HostLine::forStream(int fd) const {
    return ::isatty(fd) == 1 ? screen_ : raw_;
}

HostLine& HostLine::add(const HostLine& more) {
    raw_ += more.raw_;
    screen_ += more.screen_;
    pieces_.insert(pieces_.end(), more.pieces_.begin(), more.pieces_.end());
    return *this;
}

std::vector<std::string> HostLine::screenRows(std::size_t width) const {
    std::vector<std::string> rows(1);
    for (std::string_view piece : pieces_) {
        if (rows.back().size() + piece.size() > width && !rows.back().empty()) rows.emplace_back();
        while (piece.size() > width) {
            rows.back() = piece.substr(0, width);
            piece.remove_prefix(width);
            rows.emplace_back();
        }
        rows.back() += piece;
    }
    if (rows.size() > 1 && rows.back().empty()) rows.pop_back();
    return rows;
}

}  // namespace torvask
