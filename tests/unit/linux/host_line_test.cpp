#include "linux/base/host_line.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace torvask {
namespace {

// The names that a user's paths hold (blanks, quotes, shell characters, UTF-8), the corners of
// the quoting (a quote with bytes outside ASCII, '#' and '~' first or not, lone braces), and
// random names over the bytes that matter.
std::vector<std::string> names() {
    std::vector<std::string> n = {
        "plain.img",   "b\xC3\xA4k", "torvask-disk\xC3\xA4.img-20261222-045012.bak",
        "my disk.img", "it's.img",   "it's $HOME",
        "a\"b",        "a$b",        "a\\b",
        "tab\there",   "new\nline",  "#x",
        "x#",          "~x",         "x~",
        "{",           "}",          "a{b}",
        "=x",          "a=b",        "-x",
        "'",           "''",         "x'\x01",
        "\x01'x\x01",  "'\x01",      "a'b\x01c",
        "\x7F",        "\xFF",       "a b'",
        "it's!",       "",
    };
    n.pop_back();  // no empty file name
    const std::string alphabet = std::string("a '\"$#~{}=!*?[]\\;&|<>()` \t\x01\xC3\xA4\x7F");
    std::mt19937 rng(7);
    for (int i = 0; i < 400; ++i) {
        std::string s;
        const int length = 1 + static_cast<int>(rng() % 8);
        for (int k = 0; k < length; ++k)
            s += alphabet[rng() % alphabet.size()];
        if (s != "." && s != "..") n.push_back(s);
    }
    std::sort(n.begin(), n.end());
    n.erase(std::unique(n.begin(), n.end()), n.end());
    return n;
}

// The quoting is that of GNU ls in the C locale: compared with ls itself over files of those
// names, where its --quoting-style=shell-escape is there.
TEST(ShellQuoted, AsGnuLsQuotesInTheCLocale) {
    char dir[] = "/tmp/torvask-quoting.XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::vector<std::string> all = names();
    for (const std::string& name : all) {
        FILE* f = std::fopen((std::string(dir) + "/" + name).c_str(), "w");
        ASSERT_NE(f, nullptr) << name;
        std::fclose(f);
    }
    const std::string command =
        std::string("cd '") + dir + "' && LC_ALL=C ls -1A --quoting-style=shell-escape 2>/dev/null";
    FILE* ls = ::popen(command.c_str(), "r");
    ASSERT_NE(ls, nullptr);
    std::vector<std::string> lines;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, ls) != nullptr) {
        std::string line(buf);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        lines.push_back(line);
    }
    const int status = ::pclose(ls);
    for (const std::string& name : all)
        std::remove((std::string(dir) + "/" + name).c_str());
    ::rmdir(dir);
    if (status != 0 || lines.size() != all.size()) GTEST_SKIP() << "no GNU ls here";
    // ls sorts as the C locale does: byte by byte, as std::sort did.
    for (std::size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(ShellQuoted(all[i]), lines[i]) << "name " << ::testing::PrintToString(all[i]);
}

TEST(HostLine, RawKeepsThePathsBytesAndTheScreenQuotesThem) {
    const HostLine line =
        HostLine("Backup of ").path("/tmp/b\xC3\xA4k/x.img").add(": ").path("/tmp/ok.bak");
    EXPECT_EQ(line.raw(), "Backup of /tmp/b\xC3\xA4k/x.img: /tmp/ok.bak");
    EXPECT_EQ(line.screen(), "Backup of '/tmp/b'$'\\303\\244''k/x.img': /tmp/ok.bak");
}

TEST(HostLine, ScreenRowsKeepPiecesWholeAndCutOnlyWhatIsLongerThanARow) {
    const std::string longPath = "/" + std::string(100, 'p');
    const HostLine line =
        HostLine("Backup of sectors 0 to 15 of ").path("/tmp/disk.img").add(": ").path(longPath);
    const std::vector<std::string> rows = line.screenRows(79);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], "Backup of sectors 0 to 15 of /tmp/disk.img: ");
    EXPECT_EQ(rows[1], longPath.substr(0, 79));
    EXPECT_EQ(rows[2], longPath.substr(79));
    std::string joined;
    for (const std::string& r : rows)
        joined += r;
    EXPECT_EQ(joined, line.screen());

    EXPECT_EQ(HostLine("short").screenRows(79), std::vector<std::string>{"short"});
}

}  // namespace
}  // namespace torvask
