"""The Debian package: scripts/package builds torvask_<version>_<arch>.deb (lintian, where
installed, finds no error in it, or the script fails); its control fields (section admin, a
maintainer, the library dependencies that dpkg-shlibdeps found, Suggests: mtools, fdisk); its
files (the Japanese manual page among them) and their owners and modes; the program in it is
stripped; unpacked with dpkg-deb -x into a temporary root, the program runs."""

import os
import re
import sys
import shutil
import subprocess
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import runner  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
BIN = os.environ.get("TORVASK_BIN", os.path.join(ROOT, "build", "torvask"))

FILES = {
    "./usr/bin/torvask": "-rwxr-xr-x",
    "./usr/share/man/man8/torvask.8.gz": "-rw-r--r--",
    "./usr/share/bash-completion/completions/torvask": "-rw-r--r--",
    "./usr/share/doc/torvask/README.md": "-rw-r--r--",
    "./usr/share/doc/torvask/copyright": "-rw-r--r--",
    "./usr/share/doc/torvask/changelog.gz": "-rw-r--r--",
}
# scripts/package installs po4a, which translates the manual page, where it can.
if shutil.which("po4a"):
    FILES["./usr/share/man/ja/man8/torvask.8.gz"] = "-rw-r--r--"


def version():
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        for line in f:
            if line.startswith("project(torvask VERSION "):
                return line.split()[2]
    raise AssertionError("no version in CMakeLists.txt")


@unittest.skipUnless(shutil.which("dpkg-deb") and shutil.which("cpack"), "no dpkg-deb or cpack")
class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="torvask-package-")
        r = subprocess.run([os.path.join(ROOT, "scripts", "package"),
                            os.path.join(cls.dir, "build")],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=900)
        cls.result = r
        cls.deb = r.stdout.decode().strip().splitlines()[-1] if r.returncode == 0 else None

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def setUp(self):
        self.assertEqual(self.result.returncode, 0,
                         self.result.stdout.decode() + self.result.stderr.decode())

    def field(self, name):
        return subprocess.run(["dpkg-deb", "-f", self.deb, name], stdout=subprocess.PIPE,
                              check=True).stdout.decode().strip()

    def test_name_and_control_fields(self):
        arch = subprocess.run(["dpkg", "--print-architecture"], stdout=subprocess.PIPE,
                              check=True).stdout.decode().strip()
        self.assertEqual(os.path.basename(self.deb), "torvask_%s_%s.deb" % (version(), arch))
        self.assertEqual(self.field("Package"), "torvask")
        self.assertEqual(self.field("Version"), version())
        self.assertEqual(self.field("Architecture"), arch)
        self.assertEqual(self.field("Section"), "admin")
        self.assertRegex(self.field("Maintainer"), r"^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$")
        self.assertEqual(self.field("Suggests"), "mtools, fdisk")
        depends = [d.split()[0] for d in self.field("Depends").split(", ")]
        # What the program links, as dpkg-shlibdeps names it: ncurses' terminfo library is a
        # shared library here, not a copy inside the program.
        for library in ("libc6", "libtinfo6", "libstdc++6"):
            self.assertIn(library, depends)
        self.assertTrue(self.field("Description").startswith("convert disks between"))

    def test_files_owners_and_modes(self):
        listing = subprocess.run(["dpkg-deb", "-c", self.deb], stdout=subprocess.PIPE,
                                 check=True).stdout.decode().splitlines()
        files = {}
        for line in listing:
            mode, owner, _, _, _, path = line.split(None, 5)
            self.assertEqual(owner, "root/root", line)
            if mode.startswith("d"):
                self.assertEqual(mode, "drwxr-xr-x", line)
            else:
                files[path] = mode
        self.assertEqual(files, FILES)

    def test_unpacked_the_program_runs_and_is_stripped(self):
        root = os.path.join(self.dir, "root")
        subprocess.run(["dpkg-deb", "-x", self.deb, root], check=True)
        program = os.path.join(root, "usr", "bin", "torvask")
        r = subprocess.run([program, "--version"], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, start_new_session=True)
        self.assertEqual((r.returncode, r.stdout, r.stderr),
                         (0, ("torvask %s\n" % version()).encode(), b""))
        if shutil.which("readelf"):
            sections = subprocess.run(["readelf", "-S", "-W", program], stdout=subprocess.PIPE,
                                      check=True).stdout.decode()
            self.assertNotIn(".symtab", sections)
            self.assertNotIn(".debug_info", sections)
            self.assertGlibcWithinDepends(self.deb, program)

    def test_a_package_of_the_test_build_depends_on_the_glibc_it_needs(self):
        # cpack -G DEB from an ordinary build folder: its program carries the C++ runtime and
        # may have packed relative relocations, which need glibc 2.36.
        build = os.path.dirname(os.path.abspath(BIN))
        if not shutil.which("readelf") or not os.path.exists(
                os.path.join(build, "CPackConfig.cmake")):
            self.skipTest("no readelf or no CPack configuration beside " + BIN)
        out = os.path.join(self.dir, "ordinary")
        subprocess.run(["cpack", "-G", "DEB", "-B", out], cwd=build, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, check=True, timeout=600)
        [deb] = [os.path.join(out, n) for n in os.listdir(out) if n.endswith(".deb")]
        root = os.path.join(out, "root")
        subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
        self.assertGlibcWithinDepends(deb, os.path.join(root, "usr", "bin", "torvask"))

    def assertGlibcWithinDepends(self, deb, program):
        # Every glibc version the program asks for is within the libc6 it depends on (packed
        # relative relocations, GLIBC_ABI_DT_RELR, need 2.36).
        needed = subprocess.run(["readelf", "-V", "-W", program], stdout=subprocess.PIPE,
                                check=True).stdout.decode()
        wanted = [tuple(map(int, v.split("."))) for v in
                  re.findall(r"Name: GLIBC_([0-9]+\.[0-9]+)", needed)]
        if "GLIBC_ABI_DT_RELR" in needed:
            wanted.append((2, 36))
        depends = subprocess.run(["dpkg-deb", "-f", deb, "Depends"], stdout=subprocess.PIPE,
                                 check=True).stdout.decode()
        libc = [tuple(map(int, m)) for m in
                re.findall(r"libc6 \(>= ([0-9]+)\.([0-9]+)", depends)]
        self.assertTrue(libc, depends)
        self.assertLessEqual(max(wanted), max(libc), depends)

    def test_what_lintian_says(self):
        if not shutil.which("lintian"):
            self.skipTest("lintian not installed")
        # scripts/package has failed on an error already; its findings are on its stderr.
        findings = [line for line in self.result.stderr.decode().splitlines()
                    if line[:3] in ("E: ", "W: ", "I: ", "X: ", "P: ")]
        print("\nlintian: " + ("\n  ".join(findings) if findings else "nothing"))
        self.assertFalse([f for f in findings if f.startswith("E: ")])


if __name__ == "__main__":
    runner.main()
