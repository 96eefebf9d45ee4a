/*
 * Looks up capabilities in the terminal's description and appends them to an output buffer, ready
 * to be sent. A string goes through ParametersHold before tiparm may expand it; one whose % codes
 * do not fit is replaced by a fixed ANSI sequence. The Put overloads share one path, which also
 * strips delay padding. The lookups read the current terminal that ncurses keeps globally, so
 * Setup has to succeed before them and Release comes after the last.
 */
#include "linux/terminal/terminfo.h"

#include <curses.h>
#include <sys/stat.h>
#include <term.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace torvask::termcaps {

namespace {

bool isDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// At most two digits from `i` on: a width or precision that stays small.
bool skipSmallNumber(std::string_view s, std::size_t& i) {
    // Every digit is consumed before the count is judged, and none at all is accepted, since width
    // and precision are both optional.
    std::size_t digits = 0;
    while (i < s.size() && isDigit(s[i])) {
        ++i;
        ++digits;
    }
    return digits <= 2;
}

// A printing code after its %: [[:]flags][width[.precision]] and d, o, x or X (never s).
bool skipNumberFormat(std::string_view s, std::size_t& i) {
    // skipCode takes a bare %+ or %- as arithmetic, so either can come first among the flags only
    // after a colon, as in %:-5d.
    if (i < s.size() && s[i] == ':') ++i;
    while (i < s.size() && std::strchr("-+# ", s[i]) != nullptr)
        ++i;
    if (!skipSmallNumber(s, i)) return false;
    // The increment steps over the dot before the precision is read: %5.2d passes with width 5 and
    // precision 2, while %100d already failed at the width.
    if (i < s.size() && s[i] == '.' && !skipSmallNumber(s, ++i)) return false;
    return i < s.size() && std::strchr("doxX", s[i]) != nullptr && (++i, true);
}

// One % code from `i` (just past the %) on, `i` left past it; false for one that does not hold.
bool skipCode(std::string_view s, std::size_t& i, int params) {
    if (i >= s.size()) return false;
    const char c = s[i];
    // These codes stand alone, with nothing after the letter to check. %s and %l are left out
    // because they would take a number for a string's address.
    if (std::strchr("%c+-*/m&|^=><AO!~i?te;", c) != nullptr) {
        ++i;
        return true;
    }
    // With two parameters %p1 and %p2 pass and %p3 fails, as tiparm would be asked for an argument
    // that put never hands it.
    if (c == 'p')
        return i + 1 < s.size() && s[i + 1] >= '1' && s[i + 1] < '1' + params && (i += 2, true);
    if (c == 'P' || c == 'g')
        return i + 1 < s.size() && std::isalpha(static_cast<unsigned char>(s[i + 1])) != 0 &&
               (i += 2, true);
    // A character constant such as %'x': `i` is on the opening quote, so the closing one must
    // stand two places on.
    if (c == '\'') return i + 2 < s.size() && s[i + 2] == '\'' && (i += 3, true);
    if (c == '{') {
        std::size_t j = i + 1;
        // Stops after five digits, so %{12345} passes, while a sixth digit stands where the brace
        // must be and the code is refused.
        while (j < s.size() && isDigit(s[j]) && j - i <= 5)
            ++j;
        return j > i + 1 && j < s.size() && s[j] == '}' && (i = j + 1, true);
    }
    return skipNumberFormat(s, i);
}

// What a terminal that follows ANSI (ECMA-48) takes for the capabilities drawn with.
bool ansi(std::string& out, const char* name, int p1, int p2) {
    const auto is = [name](const char* n) { return std::strcmp(name, n) == 0; };
    // Three ranges of colour: for setaf, 3 gives 33, 12 gives 94 (90 + 12 - 8) and 200 gives
    // 38;5;200.
    const auto colour = [&](int normal, int bright) {
        if (p1 < 8) return std::to_string(normal + p1);
        if (p1 < 16) return std::to_string(bright + p1 - 8);
        return std::to_string(normal + 8) + ";5;" + std::to_string(p1);
    };
    if (is("cup")) {
        // cup counts rows and columns from 0, the sequence from 1: row 4, column 9 becomes 5;10.
        out += "\x1b[" + std::to_string(p1 + 1) + ";" + std::to_string(p2 + 1) + "H";
    } else if (is("setaf")) {
        out += "\x1b[" + colour(30, 90) + "m";
    } else if (is("setab")) {
        out += "\x1b[" + colour(40, 100) + "m";
    } else {
        static constexpr struct {
            const char* name;
            const char* sequence;
        } kPlain[] = {{"sgr0", "\x1b[m"},  {"clear", "\x1b[H\x1b[2J"}, {"rev", "\x1b[7m"},
                      {"bold", "\x1b[1m"}, {"cnorm", "\x1b[?25h"},     {"civis", "\x1b[?25l"},
                      {"bel", "\a"}};
        for (const auto& p : kPlain) {
            if (is(p.name)) {
                out += p.sequence;
                return true;
            }
        }
        // A name without a substitute leaves `out` as it was.
        return false;
    }
    return true;
}

// A capability that the terminal lacks ends here with false, before any substitute is considered.
// ANSI stands in only for a string that is present but fails the check, or that tiparm cannot
// expand.
bool put(std::string& out, const char* name, int params, int p1, int p2) {
    const char* s = Str(name);
    if (s == nullptr) return false;
    if (!ParametersHold(s, params)) return ansi(out, name, p1, p2);
    if (params == 0) {
        out += WithoutPadding(s);
    } else {
        const char* expanded = params == 1 ? tiparm(s, p1) : tiparm(s, p1, p2);
        if (expanded == nullptr) return ansi(out, name, p1, p2);
        out += WithoutPadding(expanded);
    }
    return true;
}

// Whether a description that ncurses would read for `term` from a folder a user controls
// ($TERMINFO, ~/.terminfo, $TERMINFO_DIRS) is something other than a file: setupterm's read of
// a FIFO or a device there would never end.
bool entryIsNoFile(const char* term) {
    // Without a terminal name there is no path to build, and setupterm is left to report the
    // failure.
    if (term == nullptr || term[0] == '\0') return false;
    std::vector<std::string> folders;
    if (const char* t = std::getenv("TERMINFO"); t != nullptr && t[0] != '\0')
        folders.emplace_back(t);
    if (const char* h = std::getenv("HOME"); h != nullptr && h[0] != '\0')
        folders.push_back(std::string(h) + "/.terminfo");
    if (const char* list = std::getenv("TERMINFO_DIRS"); list != nullptr) {
        for (std::string_view rest(list); !rest.empty();) {
            // The last entry has no colon; the two min calls turn npos into the remaining length
            // and keep remove_prefix within the view. Empty entries, as in a::b, add no folder.
            const std::size_t end = std::min(rest.find(':'), rest.size());
            if (end > 0) folders.emplace_back(rest.substr(0, end));
            rest.remove_prefix(std::min(end + 1, rest.size()));
        }
    }
    // An entry's subfolder is named by the first character of the terminal's name or by its hex
    // code, so xterm is looked for under both x and 78.
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(term[0]));
    for (const std::string& folder : folders) {
        for (const std::string& letter : {std::string(1, term[0]), std::string(hex)}) {
            struct stat st {};
            std::string path = folder;
            path.append("/").append(letter).append("/").append(term);
            // stat follows links, so a link to a FIFO counts too. A path that is missing is passed
            // over.
            if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return true;
        }
    }
    return false;
}

}  // namespace

bool ParametersHold(std::string_view cap, int params) {
    for (std::size_t i = 0; i < cap.size();) {
        if (cap[i++] != '%') continue;
        // Without parameters even %% is refused, because put appends such a string without
        // expanding it and both signs would be sent.
        if (params == 0 || !skipCode(cap, i, params)) return false;
    }
    return true;
}

std::string WithoutPadding(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '$' && i + 1 < s.size() && s[i + 1] == '<') {
            std::size_t j = i + 2;
            std::size_t digits = 0;
            for (; j < s.size() && (isDigit(s[j]) || s[j] == '.'); ++j)
                digits += isDigit(s[j]) ? 1 : 0;
            while (j < s.size() && (s[j] == '*' || s[j] == '/'))
                ++j;
            // Only a closed form with at least one digit is padding; otherwise the $ is copied
            // like any other character. `i` is left on the >, which the loop's own step passes:
            // a$<5/>b becomes ab.
            if (digits > 0 && j < s.size() && s[j] == '>') {
                i = j;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

bool Setup(int fd) {
    if (entryIsNoFile(std::getenv("TERM"))) return false;
    int status = 0;
    // With a status pointer setupterm reports a missing description instead of printing it.
    return setupterm(nullptr, fd, &status) == OK && status == 1;
}

// Strings returned by Str point into the description freed here and must not be used afterwards.
void Release() {
    if (cur_term != nullptr) del_curterm(cur_term);
}

const char* Str(const char* name) {
    char* s = tigetstr(name);
    // NOLINTNEXTLINE(performance-no-int-to-ptr): tigetstr's answer for a name that is no string
    if (s == nullptr || s == reinterpret_cast<char*>(-1)) return nullptr;
    return s;
}

// tigetnum answers -2 for a name that is not numeric; that is folded into the -1 for an absent
// one.
int Num(const char* name) {
    const int n = tigetnum(name);
    return n < 0 ? -1 : n;
}

bool Flag(const char* name) {
    return tigetflag(name) > 0;
}

bool Put(std::string& out, const char* name) {
    return put(out, name, 0, 0, 0);
}

bool Put(std::string& out, const char* name, int p1) {
    return put(out, name, 1, p1, 0);
}

bool Put(std::string& out, const char* name, int p1, int p2) {
    return put(out, name, 2, p1, p2);
}

}  // namespace torvask::termcaps
