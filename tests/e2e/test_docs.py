"""The manual page, the README and the bash completion against the program: the page passes
`mandoc -T lint` and renders with `man -l` without a warning; its OPTIONS, the README's option
tables and the completion's options name exactly the options that --help names; the page has
every section the users look for, every exit status of the README, and every key that the
JSON listing prints; the Japanese page's catalogue translates every paragraph of the English
one, and the messages that it quotes are the program's Japanese texts; the README's lines on
one's own image run as written; the completion, loaded in bash, completes options, values and
file names as its users expect."""

import ast
import collections

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import mkimages  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import runner  # noqa: E402

BIN = os.environ.get("TORVASK_BIN", os.path.join(ROOT, "build", "torvask"))
MAN_PAGE = os.path.join(ROOT, "doc", "torvask.8")
PO4A_CONFIG = os.path.join(ROOT, "doc", "po4a.cfg")
MESSAGES = os.path.join(ROOT, "src", "frame", "catalogue", "message_list.h")
COMPLETION = os.path.join(ROOT, "completions", "torvask")
README = os.path.join(ROOT, "README.md")
BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def option_name(token):
    return token.split("=")[0]


def help_options():
    """The options that --help names: its lines that begin with two blanks and an option."""
    out = subprocess.run([BIN, "--help"], stdout=subprocess.PIPE, check=True,
                         start_new_session=True).stdout.decode()
    return {option_name(m.group(1)) for m in re.finditer(r"^  (--[a-z-]+\S*|/\S+)", out, re.M)}


def man_sections():
    """{section name: its roff source}."""
    sections = {}
    name = None
    for line in read(MAN_PAGE).splitlines():
        if line.startswith(".SH "):
            name = line[4:].strip('"')
            sections[name] = []
        elif name is not None:
            sections[name].append(line)
    return {k: "\n".join(v) for k, v in sections.items()}


def man_options():
    """The options of the OPTIONS section: the tag lines after each .TP."""
    lines = man_sections()["OPTIONS"].splitlines()
    names = set()
    for before, tag in zip(lines, lines[1:]):
        if before != ".TP":
            continue
        for token in tag.replace("\\-", "-").replace('"', " ").split()[1:]:
            if token.startswith("--") or (token.startswith("/") and len(token) > 1):
                names.add(option_name(token))
    return names


def readme_options():
    """The options in the first column of the README's two option tables."""
    text = read(README)
    names = set()
    for heading in ("### Program options", "### Linux options"):
        table = text[text.index(heading):].split("\n\n")[2]
        for row in table.splitlines()[2:]:
            first = row.split("|")[1]
            for token in re.findall(r"`([^`]+)`", first):
                if token.startswith("--") or token.startswith("/"):
                    names.add(option_name(token))
    return names


def comp_words(line):
    """COMP_WORDS as bash splits `line` with its default COMP_WORDBREAKS: blanks separate
    words, and each "=" is a word of its own."""
    words = []
    for word in line.split(" "):
        words.extend([p for p in re.split(r"(=)", word) if p != ""] or [""])
    return words


# Runs the completion function as bash runs it for `line` (the cursor at its end) and prints
# one candidate per line, then "nospace" when the function asked for no blank after it.
COMPLETE = r'''
source "$1"; source "$2"; cd "$3"; COMP_LINE=$4; COMP_POINT=${#COMP_LINE}; shift 4
complete -p torvask | grep -q -- '-F _torvask' || { echo "not registered"; exit 1; }
nospace=
compopt() { [[ $* == *"-o nospace"* ]] && nospace=1; return 0; }
COMP_WORDS=("$@"); COMP_CWORD=$(( $# - 1 ))
_torvask torvask "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
printf '%s\n' "${COMPREPLY[@]}"
[ -n "$nospace" ] && echo nospace
exit 0
'''


class ManPage(unittest.TestCase):
    @unittest.skipUnless(shutil.which("mandoc"), "mandoc not installed")
    def test_mandoc_lint_finds_nothing(self):
        r = subprocess.run(["mandoc", "-T", "lint", MAN_PAGE], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT)
        self.assertEqual(r.stdout.decode(), "")
        self.assertEqual(r.returncode, 0)

    @unittest.skipUnless(shutil.which("man"), "man not installed")
    def test_man_renders_it_without_a_warning(self):
        r = subprocess.run(["man", "-l", MAN_PAGE], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, env=dict(os.environ, MANWIDTH="80",
                                                            MANPAGER="cat", PAGER="cat"))
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.stderr.decode(), "")
        text = r.stdout.decode()
        for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "SESSIONS",
                        "JSON LISTING", "EXIT STATUS", "ENVIRONMENT", "FILES", "EXAMPLES",
                        "SEE ALSO"):
            self.assertRegex(text, r"(?m)^%s$" % section)

    def test_the_option_lists_agree_with_help(self):
        names = help_options()
        self.assertTrue({"--disk", "--json", "--keys", "/stat", "/?"} <= names, names)
        self.assertEqual(man_options(), names, "the manual page's OPTIONS")
        self.assertEqual(readme_options(), names, "the README's option tables")

    def test_the_page_has_what_users_look_for(self):
        s = man_sections()
        for variable in ("LC_ALL", "LC_MESSAGES", "LANG", "NO_COLOR", "TERM"):
            self.assertIn(".B", s["ENVIRONMENT"])
            self.assertIn(variable, s["ENVIRONMENT"])
        for page in ("fdisk (8)", "sfdisk (8)", "parted (8)", "mtools (1)", "losetup (8)"):
            self.assertIn(".BR " + page, s["SEE ALSO"])
        self.assertIn("/proc/partitions", s["FILES"])
        self.assertIn("torvask\\-", s["FILES"])
        for session in ("Converting", "Restoring", "Making"):
            self.assertIn(".SS " + session, s["SESSIONS"])
        examples = s["EXAMPLES"].replace("\\-", "-")
        for example in ("/stat", "--disk=pc98.img\n", "/r", "/m", "--restore-backup=",
                        "--json", "printf '8\\en17\\en' | torvask --disk=game.nhd "
                        "--keys=Enter,y,y,y"):
            self.assertIn(example.replace("'", "\\(aq"), examples)
        # Every exit status of the README's table has its line.
        readme = read(README)
        table = readme[readme.index("## Exit statuses"):]
        statuses = re.findall(r"^\| (\d+) \|", table, re.M)
        self.assertIn("253", statuses)
        tags = re.findall(r"^\.BR? (\d+)", s["EXIT STATUS"], re.M)
        self.assertTrue(set(statuses) <= set(tags), (statuses, tags))

    @unittest.skipUnless(os.path.exists(BIN), "torvask not built")
    def test_every_key_of_the_json_listing_is_described(self):
        folder = tempfile.mkdtemp(prefix="torvask-docs-")
        self.addCleanup(shutil.rmtree, folder, True)
        disks = [mkimages.pc98_disk(os.path.join(folder, "pc98.img")),
                 mkimages.combined_disk(os.path.join(folder, "combined.img")),
                 mkimages.mbr_disk(os.path.join(folder, "mbr.img"))]
        out = subprocess.run([BIN, "--json"] + ["--disk=" + d for d in disks],
                             stdout=subprocess.PIPE, check=True, start_new_session=True).stdout
        keys = set()

        def walk(value):
            if isinstance(value, dict):
                keys.update(value)
                for v in value.values():
                    walk(v)
            elif isinstance(value, list):
                for v in value:
                    walk(v)
        walk(json.loads(out))
        section = man_sections()["JSON LISTING"]
        for key in sorted(keys):
            self.assertRegex(section, r'(\.BR? |\.BR )%s\b|"%s"' % (key, key), key)


def catalogue():
    """[(English pattern, Japanese pattern)] of the catalogue's rows with a Japanese text: each
    text with its blanks collapsed, its format fields as groups."""
    literal = r'("(?:[^"\\]|\\.)*")'
    rows = re.findall(r"^TORVASK_MESSAGE\(Msg\w+, \w+, %s, %s\)$" % (literal, literal),
                      read(MESSAGES), re.M)

    def pattern(literal):
        text = " ".join(ast.literal_eval(literal).split())
        return re.compile(re.sub(r"%[0-9.]*l?[dusX]", "(.+?)", re.escape(text)) + "$")
    return [(pattern(english), pattern(japanese)) for english, japanese in rows]


def quotes(roff, opening, closing):
    """The texts between `opening` and `closing` in roff source, as a reader sees them."""
    plain = roff.replace("\\-", "-").replace("\\:", "").replace("\\&", "").replace(
        "\\e", "\\").replace("\\(aq", "'")
    return [" ".join(q.split()) for q in re.findall(re.escape(opening) + "(.*?)" +
                                                    re.escape(closing), plain, re.S)]


def code_blocks(section):
    """The indented code blocks of a README section, each as its lines."""
    blocks = re.findall(r"(?:^    .*\n)+", section, re.M)
    return [[line[4:] for line in b.splitlines()] for b in blocks]


@unittest.skipUnless(os.path.exists(BIN), "torvask not built")
class QuickStart(unittest.TestCase):
    def test_the_readme_lines_on_ones_own_image_run_as_written(self):
        # The build lines aside (this build's program stands for theirs, on the PATH), the
        # lines run as the README gives them, in a folder that holds a PC-98 image, without a
        # terminal; each must succeed.
        readme = read(README)
        start = readme.index("## On your own image")
        self.assertLess(readme[:start].count("\n"), 60, "the quick start begins too late")
        section = readme[start:readme.index("\n## ", start + 1)]
        build, lines = code_blocks(section)
        self.assertIn("export PATH=$PWD/build-release:$PATH", build)
        folder = tempfile.mkdtemp(prefix="torvask-quick-")
        self.addCleanup(shutil.rmtree, folder, True)
        image = mkimages.pc98_disk(os.path.join(folder, "pc98.img"))
        r = subprocess.run(["bash", "-e", "-o", "pipefail", "-c", "\n".join(lines)], cwd=folder,
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, start_new_session=True,
                           env=dict(os.environ, PATH=os.path.dirname(os.path.abspath(BIN)) +
                                    os.pathsep + os.environ["PATH"]), timeout=120)
        out = r.stdout.decode()
        self.assertEqual(r.returncode, 0, out)
        self.assertIn("NEC PC-98 system", out)  # the listing
        self.assertRegex(out, r"\n  1  \*     A1h  FAT16 .* 69632  FAT16")  # its partitions
        self.assertEqual(out.count("Completed."), 2, out)  # the conversion and the restore
        mine = os.path.join(folder, "my.img")
        with open(image, "rb") as f, open(mine, "rb") as g:
            original, now = f.read(), g.read()
        self.assertEqual(now[512:], original[512:])  # sector 0 alone was written
        self.assertEqual(now[4:8], b"IPL1")  # a PC-98 disk again
        with open(os.path.join(folder, "my.nhd"), "rb") as f:
            self.assertEqual(f.read(15), b"T98HDDIMAGE.R0\0")
        self.assertEqual(len([n for n in os.listdir(folder) if n.endswith(".bak")]), 2)


@unittest.skipUnless(shutil.which("po4a"), "po4a not installed")
class JapanesePage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="torvask-ja-")
        # Written only when every paragraph of the English page has its translation.
        cls.po4a = subprocess.run(["po4a", "--no-update", "--keep", "100", "--srcdir",
                                   os.path.dirname(PO4A_CONFIG), "--destdir", cls.dir,
                                   PO4A_CONFIG], stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT)
        cls.page = os.path.join(cls.dir, "torvask.ja.8")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_every_paragraph_is_translated(self):
        self.assertEqual(self.po4a.returncode, 0, self.po4a.stdout.decode())
        self.assertTrue(os.path.exists(self.page), self.po4a.stdout.decode() +
                        "\nA paragraph of doc/torvask.8 has no Japanese yet: run `po4a po4a.cfg` "
                        "in doc/ and translate the new and fuzzy entries of doc/po/ja.po "
                        "(see doc/po4a.cfg).")
        for heading in ("名前", "書式", "説明", "オプション", "終了ステータス", "環境変数",
                        "ファイル", "例", "関連項目"):
            self.assertRegex(read(self.page), r"(?m)^\.SH %s$" % heading)

    def test_the_quoted_messages_are_the_catalogues_japanese_texts(self):
        if not os.path.exists(self.page):
            self.skipTest("the translation is not complete")
        english = quotes(read(MAN_PAGE), "\\(lq", "\\(rq")
        japanese = quotes(read(self.page), "「", "」")
        rows = catalogue()

        def messages(texts, side):
            found = collections.Counter()
            for text in texts:
                for i, row in enumerate(rows):
                    if m := row[side].match(text):
                        found[(i, m.groups())] += 1
            return found
        wanted = messages(english, 0)
        self.assertGreater(len(wanted), 10, english)
        self.assertEqual(messages(japanese, 1), wanted)
        # Every other quotation is a text that the program shows in English on a Japanese
        # console too (the Linux side's, and the geometry list's), quoted as the English page
        # quotes it.
        others = [q for q in japanese if not any(row[1].match(q) for row in rows)]
        self.assertTrue(set(others) <= set(english), others)

    @unittest.skipUnless(shutil.which("mandoc") and shutil.which("cmake"),
                         "mandoc or cmake not installed")
    def test_the_tidied_page_lints_as_the_english_one_but_for_its_long_lines(self):
        # po4a writes each paragraph on one line, ".TP " with a blank and the date of .TH
        # escaped; the build tidies the last two, as here.
        if not os.path.exists(self.page):
            self.skipTest("the translation is not complete")
        tidied = os.path.join(self.dir, "tidied.8")
        shutil.copyfile(self.page, tidied)
        subprocess.run(["cmake", "-DPAGE=" + tidied, "-P",
                        os.path.join(ROOT, "doc", "tidy-page.cmake")], check=True)
        r = subprocess.run(["mandoc", "-T", "lint", tidied], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT)
        notes = [line for line in r.stdout.decode().splitlines()
                 if "input text line longer than 80 bytes" not in line]
        self.assertEqual(notes, [])
        # Nothing else changed: the page with those two tidied by hand.
        page = re.sub(r"(?m)(?<!\\)[ \t]+$", "", read(self.page))
        page = re.sub(r"(?m)^(\.TH \S+ \d+ )(\S+)",
                      lambda m: m.group(1) + m.group(2).replace("\\-", "-"), page)
        self.assertEqual(read(tidied), page)


@unittest.skipUnless(os.path.exists(BASH_COMPLETION), "bash-completion not installed")
class Completion(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="torvask-completion-")
        for name in ("pc98.img", "game.nhd", "old.bak", "notes.txt"):
            open(os.path.join(cls.dir, name), "w").close()
        os.mkdir(os.path.join(cls.dir, "backups"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def complete(self, line):
        r = subprocess.run(["bash", "-c", COMPLETE, "bash", BASH_COMPLETION, COMPLETION,
                            self.dir, line] + comp_words(line),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(r.stderr.decode(), "")
        words = [w for w in r.stdout.decode().splitlines() if w != ""]
        nospace = "nospace" in words
        return sorted(w for w in words if w != "nospace"), nospace

    def test_completions(self):
        program = sorted(["/r", "/m", "/stat", "/c", "/z", "/?"])
        cases = [
            # line, candidates, no blank after them
            ("torvask --di", ["--disk="], True),
            ("torvask --no", ["--no-backup", "--no-verify"], False),
            ("torvask --cr", ["--create="], True),
            ("torvask --export-extent=", ["disk", "table"], False),
            ("torvask --sector-size=", ["256", "512"], False),
            ("torvask --create=g", ["game.nhd"], False),
            ("torvask --re", ["--restore-backup="], True),
            ("torvask --disk=", ["backups", "game.nhd", "notes.txt", "old.bak", "pc98.img"],
             False),
            ("torvask --disk=g", ["game.nhd"], False),
            ("torvask --backup-dir=", ["backups"], False),
            ("torvask --restore-backup=", ["backups", "old.bak"], False),
            ("torvask --lang=", ["en", "ja"], False),
            ("torvask --lang=j", ["ja"], False),
            ("torvask --screen=", ["always", "auto", "never"], False),
            ("torvask --keys=Enter,y,D", ["Enter,y,Down"], True),
            ("torvask --keys=P", ["PgDn", "PgUp"], True),
            ("torvask /s", ["/stat"], False),
            ("torvask --disk=pc98.img /", program, False),
            ("torvask -- --", [], False),
            ("torvask -- ", program, False),
        ]
        for line, expected, nospace in cases:
            with self.subTest(line=line):
                self.assertEqual(self.complete(line), (sorted(expected), nospace))

    def test_the_options_completed_are_those_of_help(self):
        options, _ = self.complete("torvask --")
        programs, _ = self.complete("torvask /")
        self.assertEqual({option_name(o) for o in options + programs}, help_options())
        everything, _ = self.complete("torvask ")
        self.assertEqual(everything, sorted(options + programs))


if __name__ == "__main__":
    runner.main()
