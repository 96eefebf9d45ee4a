"""What `cmake --install` puts under a prefix: exactly the program, the manual page in section
8 compressed with gzip -9n (no name, no time stamp, the page itself inside, rendered by
`man -l`), its Japanese translation where po4a is installed (found by `man -L ja` and rendered
without a warning), the bash completion and the documents, with the usual modes; the
installed program runs."""

import gzip
import os
import sys
import shutil
import stat
import subprocess
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import runner  # noqa: E402
from runner import whole  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
BUILD = os.environ.get("TORVASK_BUILD", os.path.join(ROOT, "build"))

INSTALLED = {
    "bin/torvask": 0o755,
    "share/man/man8/torvask.8.gz": 0o644,
    "share/bash-completion/completions/torvask": 0o644,
    "share/doc/torvask/README.md": 0o644,
    "share/doc/torvask/copyright": 0o644,
    "share/doc/torvask/changelog.gz": 0o644,
}
# The build translates the manual page where po4a is installed.
JAPANESE_PAGE = "share/man/ja/man8/torvask.8.gz"
if shutil.which("po4a"):
    INSTALLED[JAPANESE_PAGE] = 0o644


def source(path):
    return whole(os.path.join(ROOT, path))


def check_gzip_9n(test, path, original):
    """A member as gzip -9n writes it: no file name, time stamp 0, maximum compression."""
    data = whole(path)
    test.assertEqual(data[:3], b"\x1f\x8b\x08")
    flags, mtime, xfl = data[3], int.from_bytes(data[4:8], "little"), data[8]
    test.assertEqual(flags & 0x08, 0, "a file name is stored")
    test.assertEqual(mtime, 0, "a time stamp is stored")
    test.assertEqual(xfl, 2, "not compressed with -9")
    test.assertEqual(gzip.decompress(data), original)


@unittest.skipUnless(os.path.exists(os.path.join(BUILD, "cmake_install.cmake")), "not built")
class Install(unittest.TestCase):
    def setUp(self):
        self.prefix = tempfile.mkdtemp(prefix="torvask-install-")
        self.addCleanup(shutil.rmtree, self.prefix, True)
        r = subprocess.run(["cmake", "--install", BUILD, "--prefix", self.prefix],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.assertEqual(r.returncode, 0, r.stdout.decode())

    def test_the_files_and_their_modes(self):
        found = {}
        for folder, _, files in os.walk(self.prefix):
            for name in files:
                path = os.path.join(folder, name)
                found[os.path.relpath(path, self.prefix)] = stat.S_IMODE(os.stat(path).st_mode)
        self.assertEqual(found, INSTALLED)
        for installed, original in (("share/bash-completion/completions/torvask",
                                     "completions/torvask"),
                                    ("share/doc/torvask/copyright", "doc/copyright"),
                                    ("share/doc/torvask/README.md", "README.md")):
            self.assertEqual(whole(os.path.join(self.prefix, installed)), source(original))

    def test_the_manual_page_and_changelog_are_gzip_9n(self):
        check_gzip_9n(self, os.path.join(self.prefix, "share/man/man8/torvask.8.gz"),
                      source("doc/torvask.8"))
        check_gzip_9n(self, os.path.join(self.prefix, "share/doc/torvask/changelog.gz"),
                      source("doc/changelog"))
        if JAPANESE_PAGE in INSTALLED:
            check_gzip_9n(self, os.path.join(self.prefix, JAPANESE_PAGE),
                          whole(os.path.join(BUILD, "doc", "torvask.ja.8")))

    @unittest.skipUnless(shutil.which("man"), "man not installed")
    def test_man_reads_the_installed_page(self):
        r = subprocess.run(["man", "-l", os.path.join(self.prefix,
                                                      "share/man/man8/torvask.8.gz")],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           env=dict(os.environ, MANWIDTH="80", MANPAGER="cat", PAGER="cat"))
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        self.assertRegex(r.stdout.decode(), r"torvask\s+-\s+move\s+hard\s+disks")

    @unittest.skipUnless(shutil.which("man") and JAPANESE_PAGE in INSTALLED,
                         "man or po4a not installed")
    def test_man_finds_the_japanese_page_and_renders_it_without_a_warning(self):
        env = {k: v for k, v in os.environ.items() if not k.startswith("LC_")}
        env.update(MANPATH=os.path.join(self.prefix, "share", "man"), LANG="C.UTF-8",
                   MANWIDTH="80", MANPAGER="cat", PAGER="cat")
        r = subprocess.run(["man", "-L", "ja", "torvask"], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, env=env)
        self.assertEqual((r.returncode, r.stderr.decode()), (0, ""))
        text = r.stdout.decode()
        for heading in ("名前", "書式", "説明", "オプション", "終了ステータス", "環境変数",
                        "ファイル", "例", "関連項目"):
            self.assertRegex(text, r"(?m)^%s$" % heading)
        self.assertRegex(text, r"torvask - NEC PC-98 と PC/AT")

    def test_the_installed_program_runs(self):
        r = subprocess.run([os.path.join(self.prefix, "bin/torvask"), "--version"],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"torvask 1.30\n", b""))


if __name__ == "__main__":
    runner.main()
