"""The program frame seen from outside: the help request, the Linux options and their
refusals, the tokens that the program ignores (each named), and the exit statuses, with every
disk an image made here."""
import os
import re
import subprocess
import sys
import tempfile
import unicodedata
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import runner  # noqa: E402

BIN = os.environ.get(
    "TORVASK_BIN", os.path.join(os.path.dirname(__file__), "..", "..", "build", "torvask"))

HELP = (
    "\r\nCommand options:\r\nTORVASK\t/r\t==> Restore PC-98 MBR.\r\n"
    "\t/m\t==> Make PC-98 partition table NEWLY.\r\n"
    "       /stat\t==> Display status of all disk drives.\r\n"
    "\t/c\t==> Display address by cylinder number.\r\n"
    "\t/z\t==> Display partition size with the number of logical blocks.\r\n"
)


class FrameTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.image = os.path.join(self.dir.name, "blank.img")
        with open(self.image, "wb") as f:
            f.truncate(1 << 20)

    def tearDown(self):
        self.dir.cleanup()

    def run_torvask(self, *args, env=None):
        env = {**os.environ, "LANG": "C", "LC_ALL": "", "LC_MESSAGES": "", **(env or {})}
        return subprocess.run(
            [BIN, "--disk=" + self.image, *args],
            stdin=subprocess.DEVNULL,
            capture_output=True,
            env=env,
            timeout=60,
            start_new_session=True,  # no controlling terminal, as in CI
        )

    def test_help_requests_print_the_summary_and_exit_4(self):
        for tail in (["/?"], ["-?"], ["?r?"], ["/s?"], ["/m", "-?"]):
            with self.subTest(tail=tail):
                r = self.run_torvask(*tail)
                self.assertEqual(r.returncode, 4)
                # Written as to a file: CR LF may arrive as LF.
                self.assertEqual(r.stdout.replace(b"\r\n", b"\n"),
                                 HELP.replace("\r\n", "\n").encode())
                self.assertEqual(r.stderr, b"")
        # It opens no disk: no line for a path that could not be opened, or for none given.
        for disks in (["--disk=" + os.path.join(self.dir.name, "missing.img")], ["--disk="]):
            with self.subTest(disks=disks):
                r = subprocess.run([BIN, *disks, "/?"], stdin=subprocess.DEVNULL,
                                   capture_output=True, timeout=60, start_new_session=True,
                                   env={**os.environ, "LANG": "C", "LC_ALL": ""})
                self.assertEqual((r.returncode, r.stderr), (4, b""))
                self.assertEqual(r.stdout.replace(b"\r\n", b"\n"),
                                 HELP.replace("\r\n", "\n").encode())

    def test_linux_help_and_version_exit_0(self):
        # The help in the console's language, with the same options and three examples in
        # both, and no line wider than 79 columns (a double-width character counts two).
        options = {}
        for env, args, japanese in (({"LANG": "C"}, [], False),
                                    ({"LANG": "ja_JP.UTF-8"}, [], True),
                                    ({"LC_ALL": "ja_JP.UTF-8"}, ["--lang=en"], False),
                                    ({"LANG": "C"}, ["--lang=ja"], True)):
            with self.subTest(env=env, args=args):
                r = self.run_torvask(*args, "--help", env=env)
                self.assertEqual((r.returncode, r.stderr), (0, b""))
                text = r.stdout.decode("utf-8")
                self.assertEqual(text.startswith("使い方: torvask"), japanese, text)
                for line in text.splitlines():
                    width = sum(2 if unicodedata.east_asian_width(c) in "WF" else 1
                                for c in line)
                    self.assertLessEqual(width, 79, line)
                options[japanese] = re.findall(r"^  (--[a-z-]+\S*|/\S+)", text, re.M)
                examples = text[text.index("例:\n" if japanese else "Examples:\n"):]
                for example in ("torvask --disk=pc98.img --disk=game.nhd /stat",
                                "torvask --disk=pc98.img ",
                                "torvask --json --disk=pc98.img > disks.json"):
                    self.assertIn("\n  " + example, examples)
        self.assertEqual(options[True], options[False])
        for name in ("--disk=PATH", "--lang=en|ja", "/stat", "/?"):
            self.assertIn(name, options[False])
        r = self.run_torvask("--version")
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.stdout, b"torvask 1.30\n")

    def test_help_and_version_that_cannot_be_written_end_with_status_1(self):
        # A full device and a pipe whose reader is gone before the start: the text is not
        # shown, so the run says so and does not end with 0.
        for option, what in (("--help", "the help"), ("--version", "the version")):
            for target, reason in (("full", "No space left on device"), ("pipe", "Broken pipe")):
                with self.subTest(option=option, target=target):
                    if target == "full" and not os.path.exists("/dev/full"):
                        continue
                    if target == "full":
                        out = os.open("/dev/full", os.O_WRONLY)
                    else:
                        read_end, out = os.pipe()
                        os.close(read_end)
                    try:
                        r = subprocess.run([BIN, option], stdin=subprocess.DEVNULL, stdout=out,
                                           stderr=subprocess.PIPE, timeout=30)
                    finally:
                        os.close(out)
                    self.assertEqual(r.returncode, 1)
                    self.assertEqual(r.stderr.decode(),
                                     "torvask: cannot write %s: %s\n" % (what, reason))

    def test_bad_linux_options_give_one_line_and_status_2(self):
        for option, named in (("--bogus", b"--bogus"), ("--lang=de", b"--lang"),
                              ("--geometry=0/63", b"--geometry"), ("--help=1", b"--help")):
            with self.subTest(option=option):
                r = self.run_torvask("/stat", option)
                self.assertEqual(r.returncode, 2)
                self.assertEqual(r.stdout, b"")
                self.assertEqual(r.stderr.count(b"\n"), 1)
                self.assertIn(named, r.stderr)

    def test_ignored_tokens_are_named_before_the_run(self):
        ignored = "torvask: %s is not an option and is ignored; see --help\n"
        past = ("torvask: %s lies past the 79 characters of the command line that are read "
                "and is ignored; see --help\n")
        help_text = self.run_torvask("--help").stdout
        long_tail = ["/z"] + ["abcdefghi"] * 8 + ["/c"]
        read, cut = " ".join(long_tail)[:79], " ".join(long_tail)[79:]  # "abcdef" | "ghi /c"
        # Past the 126 characters that are kept too: "abcdefg" | "hi", then "/c".
        longer_tail = ["/z"] + ["abcdefghi"] * 13 + ["/c"]
        past_kept = " ".join(longer_tail)[79:]
        cases = [
            # tail, status, the lines that open standard error
            (["-l", "/stat"], 0, [ignored % "-l"]),
            (["stat", "/x", "/z"], 0, [ignored % "stat", ignored % "/x"]),
            (["-h", "/stat"], 0, [ignored % "-h"]),
            (["-l", "/?"], 4, [ignored % "-l"]),
            (["/?", "-l"], 4, []),  # nothing is read after the summary request
            (long_tail, 0, [ignored % t for t in read.split()[1:]] +
             [past % t for t in cut.split()]),
            (longer_tail, 0, [ignored % t for t in read.split()[1:]] +
             [past % t for t in past_kept.split()]),
        ]
        for tail, status, lines in cases:
            with self.subTest(tail=tail):
                r = self.run_torvask(*tail)
                self.assertEqual(r.returncode, status, r.stderr)
                err = r.stderr.decode()
                self.assertTrue(err.startswith("".join(lines)), err)
                self.assertNotIn("is ignored", err[len("".join(lines)):])
        # -h alone is --help, as fdisk's users type it.
        r = self.run_torvask("-h")
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, help_text, b""))

    def test_after_a_lone_double_dash_tokens_belong_to_the_program(self):
        # "--bogus" after "--" is a program token without a known letter: ignored.
        r = self.run_torvask("--", "--bogus", "/?")
        self.assertEqual(r.returncode, 4)


if __name__ == "__main__":
    runner.main()
