// A line of the Linux side (the disks' lines, the Linux-side runs): text that names paths. A
// path must be findable from what is shown: where the line goes to a file or a pipe it keeps
// the path's own bytes; on the program's screen, whose code page cannot show them, the path
// is quoted as GNU ls --quoting-style=shell-escape quotes it in the C locale, which is ASCII.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace torvask {

class HostLine {
  public:
    HostLine() = default;
    explicit HostLine(std::string_view text) { add(text); }

    // Plain text: ASCII, the same on the screen and in a file.
    HostLine& add(std::string_view text);
    HostLine& path(std::string_view path);
    // What the user gave (an option's value, a key name), in single quotes: on the screen, one
    // with a byte outside printable ASCII is quoted as a path instead, so that it is seen and
    // never acted on by the terminal.
    HostLine& given(std::string_view text);
    HostLine& add(const HostLine& more);

    const std::string& raw() const { return raw_; }
    const std::string& screen() const { return screen_; }
    // The form for the stream open as `fd`: quoted as on the screen when it is a terminal (a
    // path's escape sequences never reach it), the raw bytes when it is a file or a pipe.
    const std::string& forStream(int fd) const;
    // The screen form in rows of at most `width` columns: a piece (a text, a quoted path) that
    // does not fit the rest of a row starts the next one, and one longer than a row is cut
    // into rows of its own, so that the whole line can be read.
    std::vector<std::string> screenRows(std::size_t width) const;

  private:
    std::string raw_;
    std::string screen_;
    std::vector<std::string> pieces_;  // the screen form, piece by piece
};

// `name` as ls --quoting-style=shell-escape shows it with LC_ALL=C: unquoted when nothing in it
// needs quoting, in double quotes when only a single quote does, else in single quotes with
// each byte outside printable ASCII written as $'\ooo' (or $'\t', $'\n', ...).
std::string ShellQuoted(std::string_view name);

}  // namespace torvask
