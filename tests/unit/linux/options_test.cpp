/*
 * Feeds argument lists to ParseHostOptions and checks what comes out: the options Linux takes for
 * itself, the command tail left for the program, or a one-line refusal. Parse() flattens the
 * Result into a plain struct, so that a table of cases can be checked in a loop. Accepted values
 * and refused ones are tested apart, and together they pin both ends of a range. The locale, usage
 * and version functions are called directly, without an argument list.
 */
#include "linux/options/options.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace torvask {
namespace {

// Only one side is filled: options after a success, error after a refusal. The other side keeps
// its default, so check ok before trusting a value in options.
struct Parsed {
    bool ok;
    HostOptions options;
    std::string error;
};

// The Result is moved from on success, so ok is taken first and the options are handed on without
// a copy. On a refusal only the text of the error's line is kept, which the refusal tests search
// or compare.
Parsed Parse(const std::vector<std::string>& args) {
    Parsed r;
    Result<HostOptions> parsed = ParseHostOptions(args);
    r.ok = parsed.ok();
    if (r.ok)
        r.options = std::move(parsed).value();
    else
        r.error = parsed.error().line.raw();
    return r;
}

// A Linux option vanishes from the tail together with its blank: /m --lang=en /c gives "/m /c",
// with one blank between. A token that holds a blank itself, such as "x y", goes in unquoted. Only
// the first lone -- is dropped; a second one is an ordinary token.
TEST(HostOptions, CommandTailIsTheOtherTokensJoinedByBlanks) {
    struct Case {
        std::vector<std::string> args;
        std::string tail;
    };
    const Case cases[] = {
        {{}, ""},
        {{"/stat"}, "/stat"},
        {{"/m", "--lang=en", "/c"}, "/m /c"},
        {{"--disk=a.img", "/r", "x y"}, "/r x y"},
        {{"-r", "-?"}, "-r -?"},                         // one dash is the program's
        {{"/r", "--", "--help", "/c"}, "/r --help /c"},  // a lone -- ends the Linux options
        {{"--", "--"}, "--"},
    };
    for (const Case& c : cases) {
        const Parsed r = Parse(c.args);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.options.commandTail, c.tail);
    }
    // After the lone -- the word --help belongs to the program, so it must not set the Linux flag
    // as well.
    EXPECT_FALSE(Parse({"/r", "--", "--help"}).options.help);
}

// A tail that is too long is cut, not refused. Two words of 100 make 201 characters with their
// blank; the 126 kept are the first word, the blank and 25 characters of the second.
TEST(HostOptions, TailIsCutAt126Characters) {
    const std::string word(100, 'a');
    const Parsed r = Parse({word, word});
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.options.commandTail, (word + " " + word).substr(0, 126));
    // Exactly 126 characters is the longest tail that passes whole.
    EXPECT_EQ(Parse({std::string(126, 'b')}).options.commandTail, std::string(126, 'b'));
}

// A repeated --disk adds to the list in the order given. An empty --disk= is kept as an empty
// entry, whereas an empty --backup-dir= or --restore-backup= is refused.
TEST(HostOptions, Values) {
    const Parsed r = Parse({"--lang=ja", "--disk=a.img", "--disk=", "--disk=/dev/sdb",
                            "--geometry=8/17", "--backup-dir=/tmp/b", "--no-backup",
                            "--restore-backup=x.bak", "--help", "--version"});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.options.japanese, true);
    EXPECT_EQ(r.options.disks, (std::vector<std::string>{"a.img", "", "/dev/sdb"}));
    // ASSERT, not EXPECT: the lines below dereference the optional, which is undefined when it is
    // empty.
    ASSERT_TRUE(r.options.geometry);
    EXPECT_EQ(r.options.geometry->heads, 8);
    EXPECT_EQ(r.options.geometry->sectors, 17);
    EXPECT_EQ(r.options.backupDir, "/tmp/b");
    EXPECT_TRUE(r.options.noBackup);
    EXPECT_EQ(r.options.restoreBackup, "x.bak");
    EXPECT_TRUE(r.options.help);
    EXPECT_TRUE(r.options.version);

    EXPECT_EQ(Parse({"--lang=en"}).options.japanese, false);
    // The language has three states. Without --lang there is no value at all, so a caller can tell
    // that from --lang=en, which gives false.
    EXPECT_FALSE(Parse({}).options.japanese.has_value());
    // Both ends of each range are included: heads 1 to 256, sectors 1 to 63. Refusals holds the
    // neighbours 0, 257 and 64.
    const Parsed edges = Parse({"--geometry=256/63"});
    ASSERT_TRUE(edges.ok);
    EXPECT_EQ(edges.options.geometry->heads, 256);
    EXPECT_EQ(Parse({"--geometry=1/1"}).options.geometry->sectors, 1);
    // Sixteen disks are the most accepted; the seventeenth is refused in Refusals.
    EXPECT_EQ(Parse(std::vector<std::string>(16, "--disk=d")).options.disks.size(), 16u);
}

TEST(HostOptions, JsonAndKeys) {
    // --json goes together with options that choose and describe a disk. Program options, --keys
    // and --restore-backup beside it are refused.
    const Parsed json = Parse({"--json", "--disk=a.img", "--geometry=8/17"});
    ASSERT_TRUE(json.ok) << json.error;
    EXPECT_TRUE(json.options.json);
    EXPECT_FALSE(json.options.keys.has_value());
    EXPECT_FALSE(Parse({"--disk=a.img"}).options.json);

    // The list is split at commas and each name becomes a key code, scan code in the high byte and
    // character in the low one: y is 0x1579, N is 0x314E. Case therefore matters for single
    // characters, and "-" inside the list is a key.
    const Parsed keys = Parse({"--keys=Enter,y,Down,-,N", "--disk=a.img", "/m"});
    ASSERT_TRUE(keys.ok) << keys.error;
    EXPECT_EQ(keys.options.keys,
              (std::vector<std::uint16_t>{0x1C0D, 0x1579, 0x5000, 0x0C2D, 0x314E}));
    EXPECT_EQ(keys.options.commandTail, "/m");
    // A later --keys replaces the list, as a later --geometry does.
    EXPECT_EQ(Parse({"--keys=y", "--keys=Esc"}).options.keys, (std::vector<std::uint16_t>{0x011B}));
    // --help and --version still answer beside a --json that could not run.
    EXPECT_TRUE(Parse({"--json", "/stat", "--help"}).ok);
}

TEST(HostOptions, ExportValues) {
    const Parsed r =
        Parse({"--disk=a.hdi", "--export=out/b.img", "--export-format=vhd98",
               "--export-geometry=255/255", "--export-extent=table", "--to-device", "--no-verify"});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.options.exportFile, "out/b.img");
    EXPECT_EQ(r.options.exportFormat, "vhd98");
    ASSERT_TRUE(r.options.exportGeometry);
    // The limits differ from those of --geometry: 255 heads is the most here, not 256, but sectors
    // also go up to 255.
    EXPECT_EQ(r.options.exportGeometry->heads, 255);
    EXPECT_EQ(r.options.exportGeometry->sectors, 255);
    EXPECT_EQ(r.options.exportExtent, ExportExtent::Table);
    EXPECT_TRUE(r.options.toDevice);
    EXPECT_TRUE(r.options.noVerify);
    // A new image's size is given either as one number with --size or as cylinders/heads/sectors
    // with --chs; each is accepted without the other.
    const Parsed create = Parse({"--create=new.nhd", "--size=40", "--sector-size=256"});
    ASSERT_TRUE(create.ok) << create.error;
    EXPECT_EQ(create.options.createFile, "new.nhd");
    EXPECT_EQ(create.options.createMiB, 40u);
    EXPECT_EQ(create.options.sectorSize, 256u);
    const Parsed chs = Parse({"--create=new.hdi", "--chs=65535/16/63"});
    ASSERT_TRUE(chs.ok) << chs.error;
    EXPECT_EQ(chs.options.createChs->cylinders, 65535u);
    EXPECT_EQ(chs.options.createChs->heads, 16u);
    EXPECT_EQ(chs.options.createChs->sectors, 63u);
    // The format is kept as the word given and matched by case: nhd passes here, NHD is refused
    // below.
    for (const char* word : {"raw", "nhd", "hdi", "vhd98"})
        EXPECT_EQ(Parse({std::string("--export-format=") + word}).options.exportFormat, word);
    EXPECT_EQ(Parse({"--export-geometry=1/1"}).options.exportGeometry->heads, 1);
    // The export's geometry is an emulator's, not a PC/AT BIOS's: 33 and more sectors pass.
    EXPECT_TRUE(Parse({"--export-geometry=8/128"}).ok);
    EXPECT_FALSE(Parse({}).options.exportFile.has_value());
}

// Every refusal is one line that names the option.
TEST(HostOptions, Refusals) {
    // named is a piece of text the error must contain. Mostly it is the option, but for --keys it
    // also quotes the bad item, and for --export-geometry it can be the allowed range.
    struct Case {
        std::vector<std::string> args;
        std::string named;
    };
    // Numbers must be plain digits: a sign, a unit as in 1G, a missing part or a part too many is
    // refused. Items of --keys are not trimmed, so "Space, y" fails on ' y' with its blank. The
    // --exports case shows that an option must match whole, not just begin like --export.
    const Case cases[] = {
        {{"--bogus"}, "--bogus"},
        {{"/r", "--bogus=1"}, "--bogus"},
        {{"--Help"}, "--Help"},
        {{"--lang=fr"}, "--lang"},
        {{"--lang="}, "--lang"},
        {{"--lang"}, "--lang"},
        {{"--disk"}, "--disk"},
        {{"--geometry=0/63"}, "--geometry"},
        {{"--geometry=257/63"}, "--geometry"},
        {{"--geometry=16/0"}, "--geometry"},
        {{"--geometry=16/64"}, "--geometry"},
        {{"--geometry=16"}, "--geometry"},
        {{"--geometry=16/63/1"}, "--geometry"},
        {{"--geometry=-1/63"}, "--geometry"},
        {{"--geometry=+16/63"}, "--geometry"},
        {{"--geometry=99999999999/63"}, "--geometry"},
        {{"--help=yes"}, "--help"},
        {{"--no-backup=1"}, "--no-backup"},
        {{"--backup-dir="}, "--backup-dir"},
        {{"--restore-backup="}, "--restore-backup"},
        {std::vector<std::string>(17, "--disk=d"), "--disk"},
        {{"--json=1"}, "--json"},
        {{"--keys"}, "--keys"},
        {{"--keys="}, "--keys"},
        {{"--keys=Enter,Bogus"}, "'Bogus' in --keys"},
        {{"--keys=Enter,,y"}, "'' in --keys"},
        {{"--keys=y,"}, "'' in --keys"},
        {{"--keys=yes"}, "'yes' in --keys"},
        {{"--keys=Space, y"}, "' y' in --keys"},
        // The JSON listing is a run of its own.
        {{"--json", "/stat"}, "--json"},
        {{"--json", "--keys=y"}, "--keys"},
        {{"--json", "--restore-backup=x.bak", "--disk=a"}, "--restore-backup"},
        {{"--export"}, "--export"},
        {{"--export="}, "--export"},
        {{"--export-format=thd"}, "--export-format"},
        {{"--export-format=NHD"}, "--export-format"},
        {{"--export-format="}, "--export-format"},
        {{"--export-format"}, "--export-format"},
        {{"--export-geometry=0/17"}, "--export-geometry"},
        {{"--export-geometry=256/17"}, "heads 1 to 255, sectors 1 to 255"},
        {{"--export-geometry=8/256"}, "heads 1 to 255, sectors 1 to 255"},
        {{"--export-extent=all"}, "--export-extent"},
        {{"--to-device=yes"}, "--to-device"},
        {{"--create"}, "--create"},
        {{"--create="}, "--create"},
        {{"--size=0"}, "--size"},
        {{"--size=1G"}, "--size"},
        {{"--chs=10/16"}, "--chs"},
        {{"--chs=0/16/63"}, "--chs"},
        {{"--chs=10/16/63/1"}, "--chs"},
        {{"--sector-size=1024"}, "--sector-size"},
        {{"--export-geometry=8"}, "--export-geometry"},
        {{"--export-geometry=/17"}, "--export-geometry"},
        {{"--export-geometry"}, "--export-geometry"},
        {{"--exports=a.img"}, "--exports"},
    };
    for (const Case& c : cases) {
        const Parsed r = Parse(c.args);
        // back() needs a non-empty list, so every case must hold at least one argument.
        EXPECT_FALSE(r.ok) << c.args.back();
        EXPECT_NE(r.error.find(c.named), std::string::npos) << r.error;
        EXPECT_EQ(r.error.find('\n'), std::string::npos) << r.error;
    }
}

// nullptr stands for a variable that is not set, as getenv reports it.
TEST(HostOptions, LocaleLanguage) {
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        bool japanese;
    };
    // The first variable that is neither unset nor empty decides alone, even when it says no:
    // LC_ALL=C wins over two Japanese values after it. The value must begin with a lower-case
    // "ja", so "j" and "JA_JP" do not count.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, false},
        {nullptr, nullptr, "ja_JP.UTF-8", true},
        {nullptr, nullptr, "en_US.UTF-8", false},
        {nullptr, nullptr, "C", false},
        {nullptr, "ja_JP.eucJP", "en_US.UTF-8", true},
        {nullptr, "en_GB", "ja_JP.UTF-8", false},  // LC_MESSAGES decides before LANG
        {"C", "ja_JP", "ja_JP", false},            // LC_ALL decides first
        {"ja", nullptr, "en_US", true},
        {"", "", "ja_JP.UTF-8", true},  // empty values are skipped
        {"", "en_US", "ja_JP.UTF-8", false},
        {nullptr, nullptr, "j", false},
        {nullptr, nullptr, "JA_JP", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LocaleIsJapanese(c.lcAll, c.lcMessages, c.lang), c.japanese)
            << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " "
            << (c.lang ? c.lang : "-");
}

// Option spellings and their placeholders, such as HEADS/SECTORS, must stay untranslated in the
// Japanese text, since the same strings are searched in both.
TEST(HostOptions, UsageNamesBothKindsOfOptionsInBothLanguages) {
    for (const bool japanese : {false, true}) {
        const std::string usage = HostUsageText(japanese);
        for (const char* name : {"/r",
                                 "/m",
                                 "/stat",
                                 "/c",
                                 "/z",
                                 "/?",
                                 "--help",
                                 "--version",
                                 "--lang=en|ja",
                                 "--disk=PATH",
                                 "--geometry=HEADS/SECTORS",
                                 "--backup-dir=DIR",
                                 "--no-backup",
                                 "--restore-backup=FILE",
                                 "--json",
                                 "--keys=LIST",
                                 "--export=FILE",
                                 "--export-format=raw|nhd|hdi|vhd98",
                                 "--export-geometry=HEADS/SECTORS",
                                 "torvask(8)"})
            EXPECT_NE(usage.find(name), std::string::npos) << name << " " << japanese;
    }
    // The whole text is compared, final newline included, so a new version number has to be
    // changed here too.
    EXPECT_EQ(std::string(HostVersionText()), "torvask 1.30\n");
}

// --attach may stand bare, unlike --disk or --keys. The flag is then set and the number list stays
// empty, which is how a bare --attach differs from one with numbers.
TEST(HostOptions, TheLoopDevicesRunsAndTheListings) {
    const Parsed all = Parse({"--attach", "--disk=a.img"});
    ASSERT_TRUE(all.ok) << all.error;
    EXPECT_TRUE(all.options.attach);
    EXPECT_TRUE(all.options.attachNumbers.empty());
    // A repeated number is dropped and the order given is kept, not sorted: 3,1,3 becomes 3,1.
    const Parsed some = Parse({"--attach=3,1,3", "--rw", "--disk=a.img"});
    ASSERT_TRUE(some.ok) << some.error;
    EXPECT_EQ(some.options.attachNumbers, (std::vector<int>{3, 1}));
    EXPECT_TRUE(some.options.readWrite);
    struct Refused {
        std::vector<std::string> args;
        std::string error;
    };
    // These errors are compared whole, unlike those in Refusals, so any change of wording must be
    // made here as well. A bad --attach list is quoted entire ('1,,2'), where --keys quotes only
    // the bad item.
    const Refused cases[] = {
        {{"--attach=0"}, "bad value '0' for --attach (partition numbers 1 to 16, by commas)"},
        {{"--attach=1,,2"}, "bad value '1,,2' for --attach (partition numbers 1 to 16, by commas)"},
        {{"--attach=17"}, "bad value '17' for --attach (partition numbers 1 to 16, by commas)"},
        {{"--rw"}, "--rw is for --attach: it attaches the partitions for writing"},
        {{"--partitions", "--json"}, "--json and --partitions are two runs: give one of them"},
        {{"--attach", "--detach"}, "--attach and --detach are two runs: give one of them"},
        {{"--detach=1"}, "--detach takes no value"},
        {{"--partitions", "/c"},
         "--partitions makes the listing itself: give it no program options (/c)"},
        {{"--attach", "--keys=y"}, "--attach asks nothing: --keys has nothing to answer there"},
    };
    for (const Refused& c : cases) {
        const Parsed p = Parse(c.args);
        EXPECT_FALSE(p.ok) << c.error;
        EXPECT_EQ(p.error, c.error);
    }
}

}  // namespace
}  // namespace torvask
