"""End to end: `torvask --disk=... /stat`, `/c` and `/z` on images that the test builds, with
standard output redirected to a file, compared whole with the listing worked out by hand from
the images' bytes. Also: what is said when nothing can be opened, a refused partition, the
--geometry option, and a loop device where the machine can make one."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import mkimages  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import runner  # noqa: E402

BIN = os.environ.get("TORVASK_BIN", os.path.join(HERE, "..", "..", "build", "torvask"))
PROBE = os.path.join(os.environ.get("TORVASK_BUILD", os.path.dirname(BIN)), "disk_probe")

HEADER = "TORVASK /stat                ( GB )      LBA  MBR  Signature   C/H/S   SectL\n"


def run(args, cwd=None):
    """Runs torvask with no terminal: standard input empty, both outputs to files."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        proc = subprocess.run([BIN] + args, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                              cwd=cwd, timeout=60, start_new_session=True)
        out.seek(0)
        err.seek(0)
        return proc.returncode, out.read().decode("utf-8"), err.read().decode("utf-8")


class StatOnImages(unittest.TestCase):
    """Eight drive numbers: five listed disks and three that cannot be used between them."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="torvask-stat-")
        j = lambda name: os.path.join(cls.dir, name)
        cls.huge_ok = True
        try:
            huge = mkimages.huge_disk(j("huge.img"))
        except OSError as e:  # a file system without 2 TiB sparse files
            cls.huge_ok = False
            cls.huge_reason = str(e)
            huge = mkimages.blank_disk(j("huge.img"), 1)
        cls.disks = [
            mkimages.mbr_disk(j("mbr.img"), sectors=65536, disk_signature=0x1A2B3C4D),  # 80h
            mkimages.pc98_disk(j("pc98.nhd"), cylinders=300, heads=8, sectors=17,
                               fmt="nhd"),  # 81h
            mkimages.combined_disk(j("combined.hdi"), cylinders=200, heads=8, sectors=17,
                                   fmt="hdi", disk_signature=0x98A7B6C5),  # 82h
            huge,  # 83h
            mkimages.hdi_256(j("sect256.hdi")),  # 84h: 256-byte sectors
            mkimages.short_file(j("short.img")),  # 85h: not one whole sector
            j("missing.img"),  # 86h: no such file
            mkimages.blank_disk(j("blank.img"), 65536),  # 87h
        ]
        cls.args = ["--disk=" + d for d in cls.disks]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def setUp(self):
        if not self.huge_ok:
            self.skipTest("cannot make a sparse file of 2^32 + 100 sectors: " + self.huge_reason)

    # The device lines without their leading blank; 84h to 86h are not listed at all.
    DEV = {
        0x80: "DiskDrive[80]      32 MB (   0 GB)  00010000  IBM  4D3C2B1A   65/ 16/63, 512 \n",
        0x81: "DiskDrive[81]      19 MB (   0 GB)  00009F60  PC98  (none)    40/ 16/63, 512 \n",
        0x82: "DiskDrive[82]      13 MB (   0 GB)  00006A40  NEC+ C5B6A798   26/ 16/63, 512 \n",
        0x83: "DiskDrive[83] 2097152 MB (2048 GB) 100000064  IBM  EEFFC000 1024/255/63, 512 \n",
        0x87: "DiskDrive[87]      32 MB (   0 GB)  00010000        (none)    65/ 16/63, 512 \n",
    }

    def expected(self, header, parts80, parts82, parts83):
        return (HEADER + header + self.DEV[0x80] + parts80 + self.DEV[0x81] +
                "    NEC PC-98 system \n" + self.DEV[0x82] + parts82 + self.DEV[0x83] + parts83 +
                self.DEV[0x87] + "    Unformatted\n")

    def check(self, option, expected):
        status, out, err = run(self.args + [option])
        self.assertEqual(status, 0, err)
        self.assertEqual(out, expected)
        # The log lines: the path that could not be opened, why 84h shows no drive, and why
        # the short file gives none.
        short = next(d for d in self.disks if d.endswith("short.img"))
        self.assertEqual(err, "torvask: cannot open %s: no such file or directory\n"
                         % self.disks[6] + self.disks[4] + " has 256-byte sectors (a SASI disk);"
                         " TORVASK works on 512-byte sectors only\n" + short + ": its 100 bytes "
                         "hold fewer than the 4 sectors of 512 bytes that a drive needs: it gives "
                         "no drive\n")

    def test_stat_start_end(self):
        self.check("/stat", self.expected(
            "DiskPartition   Capacity     Start ~ End       Boot  ID  FileSystem\n",
            "  Partition[0]:      7 MB,      800~    4600-1 [A]  [06]=FAT16(33MB-4095MB)  \n"
            "  Partition[1]:      7 MB,     4600~    8400-1 [ ]  [07]=exFAT (NTFS)  256KB \n"
            "  Partition[2]:      7 MB,     8400~    C200-1 [ ]  [07]=FAT32 (NTFS)        \n"
            "  Partition[3]:      7 MB,     C200~   10000-1 [ ]  [83]=Linux EXT2,3,4      \n",
            "  Partition[0]:      6 MB,       88~    3520-1 [ ]  [06]=FAT16(33MB-4095MB)  \n"
            "  Partition[1]:      6 MB,     3520~    6A40-1 [ ]  [06]=FAT16(33MB-4095MB)  \n",
            "  Partition[0]:2097150 MB,      800~FFFFFFFF-1 [ ]  [07]=NTFS (Microsoft)    \n"))

    def test_c_cylinders(self):
        self.check("/c", self.expected(
            "DiskPartition   Capacity  Boundary   Cylinder  Boot  ID  FileSystem\n",
            "  Partition[0]:      7 MB, (C=2 ,H=0 ,S=32)    [A]  [06]=FAT16(33MB-4095MB)  \n"
            "  Partition[1]:      7 MB, (C=17 ,H=12 ,S=28)  [ ]  [07]=exFAT (NTFS)  256KB \n"
            "  Partition[2]:      7 MB, (C=33 ,H=8 ,S=24)   [ ]  [07]=FAT32 (NTFS)        \n"
            "  Partition[3]:      7 MB, (C=49 ,H=4 ,S=20)   [ ]  [83]=Linux EXT2,3,4      \n",
            "  Partition[0]:      6 MB, (C=0 ,H=2 ,S=10)    [ ]  [06]=FAT16(33MB-4095MB)  \n"
            "  Partition[1]:      6 MB, (C=13 ,H=7 ,S=55)   [ ]  [06]=FAT16(33MB-4095MB)  \n",
            "  Partition[0]:2097150 MB, (C=0 ,H=32 ,S=32)   [ ]  [07]=NTFS (Microsoft)    \n"))

    def test_z_blocks(self):
        self.check("/z", self.expected(
            "DiskPartition   Capacity   Location   Blocks   Boot  ID  FileSystem\n",
            "  Partition[0]:      7 MB,      800,     3E00  [A]  [06]=FAT16(33MB-4095MB)  \n"
            "  Partition[1]:      7 MB,     4600,     3E00  [ ]  [07]=exFAT (NTFS)  256KB \n"
            "  Partition[2]:      7 MB,     8400,     3E00  [ ]  [07]=FAT32 (NTFS)        \n"
            "  Partition[3]:      7 MB,     C200,     3E00  [ ]  [83]=Linux EXT2,3,4      \n",
            "  Partition[0]:      6 MB,       88,     3498  [ ]  [06]=FAT16(33MB-4095MB)  \n"
            "  Partition[1]:      6 MB,     3520,     3520  [ ]  [06]=FAT16(33MB-4095MB)  \n",
            "  Partition[0]:2097150 MB,      800, FFFFF7FF  [ ]  [07]=NTFS (Microsoft)    \n"))

    def test_images_are_not_changed(self):
        before = {d: os.stat(d).st_mtime_ns for d in self.disks if os.path.exists(d)}
        run(self.args + ["/stat"])
        self.assertEqual(before, {d: os.stat(d).st_mtime_ns for d in before})


class OneDisk(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="torvask-stat-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_geometry_option(self):
        nhd = mkimages.pc98_disk(os.path.join(self.dir, "a.nhd"), cylinders=300, heads=8,
                                 sectors=17, fmt="nhd")
        status, out, err = run(["--geometry=8/17", "--disk=" + nhd, "/stat"])
        self.assertEqual(status, 0, err)
        self.assertEqual(out, HEADER +
                         "DiskPartition   Capacity     Start ~ End       Boot  ID  FileSystem\n"
                         "DiskDrive[80]      19 MB (   0 GB)  00009F60  PC98  (none)   300/  8/17,"
                         " 512 \n"
                         "    NEC PC-98 system \n")

    def test_gap_before_a_disk(self):
        blank = mkimages.blank_disk(os.path.join(self.dir, "b.img"), 2048)
        status, out, _ = run(["--disk=", "--disk=" + blank, "/z"])
        self.assertEqual(status, 0)
        self.assertEqual(out, HEADER +
                         "DiskPartition   Capacity   Location   Blocks   Boot  ID  FileSystem\n"
                         "DiskDrive[81]       1 MB (   0 GB)  00000800        (none)     2/ 16/63,"
                         " 512 \n"
                         "    Unformatted\n")

    def test_nothing_opened_says_which_path_and_why(self):
        missing = os.path.join(self.dir, "missing.img")
        status, out, err = run(["--disk=" + missing, "/stat"])
        self.assertEqual(status, 254)
        self.assertEqual(out, "")
        self.assertIn("cannot open " + missing + ": no such file or directory\n", err)
        self.assertIn("No available disk drives.", err)

    def test_permission_denied_names_the_path_and_no_cure_that_does_not_apply(self):
        # A --disk was given, so --disk is no advice; nor is root to root. As root the
        # program runs as nobody, and as root without its capabilities, where setpriv can.
        folder = tempfile.mkdtemp(prefix="torvask-locked-")
        self.addCleanup(shutil.rmtree, folder, True)
        os.chmod(folder, 0o755)
        locked = mkimages.blank_disk(os.path.join(folder, "locked.img"), 2048)
        os.chmod(locked, 0)
        if os.geteuid() != 0:
            ways = [[]]
        elif shutil.which("setpriv"):
            ways = [["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"],
                    ["setpriv", "--bounding-set=-all", "--inh-caps=-all"]]
        else:
            self.skipTest("root reads any file and setpriv is not installed")
        for way in ways:
            with self.subTest(way=way):
                r = subprocess.run(way + [BIN, "--disk=" + locked, "/stat"],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, start_new_session=True)
                err = r.stderr.decode()
                self.assertEqual(r.returncode, 254, err)
                self.assertIn("torvask: cannot open %s: permission denied\n" % locked, err)
                self.assertNotIn("root", err)
                self.assertNotIn("attach an image", err)

    def test_too_many_disks_are_refused(self):
        blank = mkimages.blank_disk(os.path.join(self.dir, "b.img"), 2048)
        status, out, err = run(["--disk=" + blank] * 17 + ["/stat"])
        self.assertEqual(status, 2)
        self.assertEqual(out, "")
        self.assertNotEqual(err, "")


def probe(*args):
    """The INT 13h answers of the Linux disks for one attached path, one line per command."""
    proc = subprocess.run([PROBE] + list(args), capture_output=True, text=True, timeout=60,
                          start_new_session=True)
    if proc.returncode != 0:
        raise AssertionError("disk_probe failed: " + proc.stderr)
    return proc.stdout.splitlines()


class LinuxDisks(unittest.TestCase):
    """The disk services behind the listing: image layouts, BIOS geometry, statuses, writes."""

    def setUp(self):
        if not os.path.exists(PROBE):
            self.skipTest("disk_probe is not built next to torvask")
        self.dir = tempfile.mkdtemp(prefix="torvask-disks-")
        self.j = lambda name: os.path.join(self.dir, name)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_nhd_layout_and_geometry(self):
        nhd = mkimages.pc98_disk(self.j("a.nhd"), cylinders=300, heads=8, sectors=17, fmt="nhd")
        # Sector 0 (EBh) lies after the 512-byte header; LBA 2 is the boot menu (E9h).
        self.assertEqual(probe(nhd, "params", "read", "0", "1", "read", "2", "1",
                               "read", "40799", "1", "read", "40800", "1", "read", "40799", "2"),
                         ["48h 00 40800 512 08h 00 27 3F 0F", "read 00 EB 00", "read 00 E9 00",
                          "read 00 00 00", "read 04 EE EE", "read 04 EE EE"])
        # --geometry: 8 heads of 17 sectors, 300 cylinders (highest 12Bh).
        self.assertEqual(probe("--geometry=8/17", nhd, "params"),
                         ["48h 00 40800 512 08h 00 2B 51 07"])

    def test_hdi_layouts(self):
        hdi = mkimages.pc98_disk(self.j("a.hdi"), cylinders=200, heads=16, sectors=63,
                                 fmt="hdi")
        self.assertEqual(probe(hdi, "params", "read", "0", "1"),
                         ["48h 00 201600 512 08h 00 C7 3F 0F", "read 00 EB 00"])
        self.assertEqual(probe(mkimages.hdi_256(self.j("b.hdi")), "params"),
                         ["48h 00 26400 256 08h 00 19 3F 0F"])
        # The same header under another name is not an HDI: a raw image of its whole size.
        os.rename(hdi, self.j("a.img"))
        size = os.path.getsize(self.j("a.img"))
        self.assertEqual(probe(self.j("a.img"), "params")[0].split()[:3],
                         ["48h", "00", str(size // 512)])

    def test_header_that_does_not_hold_together_is_raw(self):
        path = mkimages.pc98_disk(self.j("bad.nhd"), cylinders=300, heads=8, sectors=17,
                                  fmt="nhd")
        with open(path, "r+b") as f:
            f.seek(0x118)
            f.write(b"\0\0")  # zero heads
        size = os.path.getsize(path)
        self.assertEqual(probe(path, "params", "read", "0", "1"),
                         ["48h 00 %d 512 08h 00 27 3F 0F" % (size // 512), "read 00 54 00"])

    def test_short_files(self):
        # Past the end of a file that is shorter than its disk: zeros.
        nhd = mkimages.pc98_disk(self.j("short.nhd"), cylinders=300, heads=8, sectors=17,
                                 fmt="nhd")
        os.truncate(nhd, 512 + 3 * 512 + 100)
        self.assertEqual(probe(nhd, "read", "3", "1", "read", "1000", "4"),
                         ["read 00 00 00", "read 00 00 00"])
        # A file without one whole sector is a disk of none.
        self.assertEqual(probe(mkimages.short_file(self.j("s.img")), "params", "read", "0", "1"),
                         ["48h 00 0 512 08h 00 00 3F 0F", "read 04 EE EE"])

    def test_huge_sparse_image(self):
        try:
            huge = mkimages.huge_disk(self.j("huge.img"))
        except OSError as e:
            self.skipTest("cannot make a sparse file of 2^32 + 100 sectors: %s" % e)
        self.assertEqual(probe(huge, "params", "read", str((1 << 32) + 99), "1",
                               "read", str((1 << 32) + 100), "1"),
                         ["48h 00 4294967396 512 08h 00 FF FF FE", "read 00 00 00",
                          "read 04 EE EE"])

    def test_writes(self):
        nhd = mkimages.pc98_disk(self.j("w.nhd"), cylinders=300, heads=8, sectors=17, fmt="nhd")
        with open(nhd, "rb") as f:
            header = f.read(512)
        self.assertEqual(probe(nhd, "write", "5", "2", "0x5A", "read", "5", "2",
                               "write", "40799", "2", "0x11"),
                         ["write 00", "read 00 5A 5A", "write 04"])
        with open(nhd, "rb") as f:
            data = f.read()
        self.assertEqual(data[:512], header)  # the header is never changed
        self.assertEqual(data[512 + 5 * 512 : 512 + 7 * 512], b"\x5A" * 1024)
        self.assertEqual(data[512 + 4 * 512 : 512 + 5 * 512], b"\0" * 512)

    def test_read_only_image_is_write_protected(self):
        raw = mkimages.blank_disk(self.j("ro.img"), 2048)
        os.chmod(raw, 0o444)
        self.assertEqual(probe(raw, "write", "0", "1", "0x77", "read", "0", "1"),
                         ["write 03", "read 00 00 00"])

    def test_buffer_too_small(self):
        raw = mkimages.blank_disk(self.j("big.img"), 8192)
        # 2049 sectors do not fit the tool's 1 MiB buffer.
        self.assertEqual(probe(raw, "read", "0", "2049"), ["read 01 EE EE"])


class LoopDevice(unittest.TestCase):
    def setUp(self):
        reason = mkimages.loop_unavailable()
        if reason:
            self.skipTest(reason)
        self.dir = tempfile.mkdtemp(prefix="torvask-loop-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.image = mkimages.mbr_disk(os.path.join(self.dir, "mbr.img"), sectors=65536,
                                       disk_signature=0x1A2B3C4D)
        self.device = runner.attach_loop(self, self.image, "--partscan")

    def test_lists_a_block_device(self):
        status, out, err = run(["--disk=" + self.device, "/z"])
        self.assertEqual(status, 0, err)
        self.assertEqual(out, HEADER +
                         "DiskPartition   Capacity   Location   Blocks   Boot  ID  FileSystem\n" +
                         StatOnImages.DEV[0x80] +
                         "  Partition[0]:      7 MB,      800,     3E00  [A]  [06]=FAT16(33MB-"
                         "4095MB)  \n"
                         "  Partition[1]:      7 MB,     4600,     3E00  [ ]  [07]=exFAT (NTFS)  "
                         "256KB \n"
                         "  Partition[2]:      7 MB,     8400,     3E00  [ ]  [07]=FAT32 (NTFS)   "
                         "     \n"
                         "  Partition[3]:      7 MB,     C200,     3E00  [ ]  [83]=Linux EXT2,3,4 "
                         "     \n")

    def test_block_device_services(self):
        self.assertEqual(probe(self.device, "params", "write", "100", "1", "0x3C",
                               "read", "100", "1", "read", "65536", "1"),
                         ["48h 00 65536 512 08h 00 40 3F 0F", "write 00", "read 00 3C 3C",
                          "read 04 EE EE"])
        with open(self.image, "rb") as f:
            f.seek(100 * 512)
            self.assertEqual(f.read(512), b"\x3C" * 512)

    def test_refuses_a_partition(self):
        part = self.device + "p1"
        for _ in range(50):  # the partition nodes appear shortly after the attach
            if os.path.exists(part):
                break
            subprocess.run(["sleep", "0.1"])
        if not os.path.exists(part) and shutil.which("addpart"):
            # A kernel without the MBR partition parser still adds one when told (BLKPG).
            subprocess.run(["addpart", self.device, "1", "2048", "14336"], capture_output=True)
        if not os.path.exists(part):
            self.skipTest("the kernel made no partition device for " + self.device)
        status, out, err = run(["--disk=" + part, "/stat"])
        self.assertEqual(status, 2)
        self.assertEqual(out, "")
        self.assertIn(part + " is a partition, not a whole disk", err)


if __name__ == "__main__":
    runner.main()
