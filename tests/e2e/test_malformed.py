"""/stat of the real program over disks that no tool would make: random bytes, truncated
images, files of fewer bytes than a sector, NHD and HDI headers with absurd fields, a disk of
2^32 + 100 sectors; and over sixteen disks of sixteen kinds. It ends with status 0, without a
signal and in time, and prints the device line of every disk that can be read, in order; a
disk that cannot be read prints nothing, as the status report leaves out drives the scan did
not accept."""

import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import mkimages  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import runner  # noqa: E402

BUILD = os.environ.get("TORVASK_BUILD", os.path.join(HERE, "..", "..", "build"))
BIN = os.environ.get("TORVASK_BIN", os.path.join(BUILD, "torvask"))
SECTOR = 512
U32 = 0xFFFFFFFF
U16 = 0xFFFF


def nhd(cylinders, heads, sectors, sector_size, header_size=512):
    h = bytearray(mkimages.nhd_header(1, 1, 1))
    struct.pack_into("<IIHHH", h, 0x110, header_size, cylinders, heads, sectors, sector_size)
    return bytes(h)


def hdi(cylinders, heads, sectors, sector_size, header_size=4096, data_size=None):
    if data_size is None:
        data_size = (cylinders * heads * sectors * sector_size) & U32
    h = bytearray(4096)
    struct.pack_into("<8I", h, 0, 0, 0, header_size, data_size, sector_size, sectors, heads,
                     cylinders)
    return bytes(h)


def stat(disks, timeout=60):
    """Runs /stat over the disks with no terminal and no input; returns the process."""
    return subprocess.run([BIN, "--lang=en"] + ["--disk=" + d for d in disks] + ["/stat"],
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=timeout, start_new_session=True)


def device_lines(out):
    """The drive numbers of the device lines, in the order printed."""
    return [int(m, 16) for m in re.findall(r"^DiskDrive\[([0-9A-F]{2})\]", out, re.M)]


@unittest.skipUnless(os.path.exists(BIN), "torvask not built")
class Malformed(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="torvask-malformed-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.cases = []  # (path, listed)

    def put(self, name, data, listed, size=None):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data)
            if size is not None:
                f.truncate(size)
        self.cases.append((path, listed))

    def make_folder(self):
        rng = random.Random(20261222)
        # Random bytes: each a raw disk of as many whole sectors as it holds (NHD and HDI
        # headers that do not hold together are taken as raw).
        for i, size in enumerate((2048, 4096, 8191, 65536, 1 << 20)):
            self.put("random%d.img" % i, bytes(rng.randrange(256) for _ in range(size)), True)
        self.put("random.hdi", bytes(rng.randrange(256) for _ in range(8192)), True)
        self.put("random-sig.nhd", b"T98HDDIMAGE.R0\0" +
                 bytes(rng.randrange(256) for _ in range(8192)), True)
        # Fewer bytes than the four sectors that the scan reads: nothing to read, no line.
        for size in (0, 1, 100, 511, 512, 1536, 2047):
            self.put("short%d.img" % size, bytes(rng.randrange(256) for _ in range(size)),
                     False)
        # Truncated images.
        full = os.path.join(self.dir, "full.img")
        mkimages.pc98_disk(full, 100, 8, 17)
        with open(full, "rb") as f:
            head = f.read(8192)
        os.remove(full)
        self.put("cut-pc98-1000.img", head[:1000], False)
        self.put("cut-pc98-3000.img", head[:3000], True)
        # An NHD cut after its header: the header holds (its size within the file), the disk
        # reads zeros past the end of the file.
        self.put("cut.nhd", nhd(100, 8, 17, 512) + head[:200], True)
        # An HDI cut inside its 4 KiB header: raw, of the sectors the file holds.
        self.put("cut-header.hdi", hdi(100, 8, 17, 512)[:3000], True)
        self.put("cut-data.hdi", hdi(100, 8, 17, 512) + head[:100], True)
        # NHD headers with absurd fields.
        self.put("nhd-huge.nhd", nhd(U32, U16, U16, 512) + head, True)
        self.put("nhd-header-beyond.nhd", nhd(100, 8, 17, 512, header_size=U32) + head, True)
        self.put("nhd-header-tiny.nhd", nhd(100, 8, 17, 512, header_size=16) + head, True)
        self.put("nhd-sector0.nhd", nhd(100, 8, 17, 0) + head, True)
        self.put("nhd-sector-max.nhd", nhd(U32, U16, U16, U16, header_size=U32) + head, True)
        self.put("nhd-zero-chs.nhd", nhd(0, 0, 0, 512) + head, True)
        # HDI headers with absurd fields.
        self.put("hdi-huge.hdi", hdi(U32, U32, U32, 512) + head, True)
        self.put("hdi-huge-fitting.hdi", hdi(1 << 16, 1 << 16, 1 << 16, 512) + head, True)
        self.put("hdi-header-beyond.hdi", hdi(100, 8, 17, 512, header_size=U32) + head, True)
        self.put("hdi-sector0.hdi", hdi(100, 8, 17, 0) + head, True)
        self.put("hdi-all-max.hdi", hdi(U32, U32, U32, U32, U32, U32) + head, True)
        self.put("hdi-bad-datasize.hdi", hdi(100, 8, 17, 512, data_size=12345) + head, True)
        # Sectors of 256 bytes are listed as Inaccessible by the scan: no line here.
        self.put("hdi-256.hdi", hdi(100, 8, 33, 256) + head, False)
        self.put("nhd-256.nhd", nhd(100, 8, 33, 256) + head, False)
        # A disk of 2^32 + 100 sectors, sparse.
        huge = os.path.join(self.dir, "huge.img")
        try:
            mkimages.huge_disk(huge)
            self.cases.append((huge, True))
        except OSError as e:
            self.huge_skipped = str(e)

    def test_stat_over_the_folder(self):
        self.make_folder()
        # Sixteen drives at a time; a readable disk first, so that every group lists one.
        anchor = os.path.join(self.dir, "anchor.img")
        mkimages.mbr_disk(anchor)
        cases = self.cases
        for start in range(0, len(cases), 15):
            group = [(anchor, True)] + cases[start:start + 15]
            with self.subTest(first=os.path.basename(group[1][0])):
                r = stat([p for p, _ in group])
                self.assertGreaterEqual(r.returncode, 0, "ended by signal %d" % -r.returncode)
                self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
                out = r.stdout.decode("utf-8", errors="replace")
                want = [0x80 + i for i, (_, listed) in enumerate(group) if listed]
                got = device_lines(out)
                names = {0x80 + i: os.path.basename(p) for i, (p, _) in enumerate(group)}
                self.assertEqual([names[d] for d in got], [names[d] for d in want], out)

    def test_the_huge_disk_line(self):
        huge = os.path.join(self.dir, "huge.img")
        try:
            mkimages.huge_disk(huge)
        except OSError as e:
            self.skipTest("cannot make a sparse file of 2^32 + 100 sectors: %s" % e)
        r = stat([huge])
        self.assertEqual(r.returncode, 0)
        out = r.stdout.decode()
        line = next(l for l in out.splitlines() if l.startswith("DiskDrive[80]"))
        self.assertIn(" 100000064", line)  # the Blocks column: 1, then the low 32 bits

    def test_only_unreadable_disks(self):
        # No disk the scan accepts: "No available disk drives." and 254, nothing listed.
        paths = []
        for size in (0, 100, 1024):
            path = os.path.join(self.dir, "only%d.img" % size)
            with open(path, "wb") as f:
                f.write(b"\x00" * size)
            paths.append(path)
        r = stat(paths)
        self.assertEqual(r.returncode, 254)
        self.assertEqual(device_lines(r.stdout.decode()), [])
        self.assertIn("No available disk drives.", r.stderr.decode())


@unittest.skipUnless(os.path.exists(BIN), "torvask not built")
class Sixteen(unittest.TestCase):
    def test_sixteen_disks_of_sixteen_kinds(self):
        d = tempfile.mkdtemp(prefix="torvask-sixteen-")
        self.addCleanup(shutil.rmtree, d, True)
        disks = mkimages.bench16_set(d)
        # The 256-byte-sector image is not listed; a combined HDI stands in its place so that
        # every number from 80h to 8Fh has its line.
        index = next(i for i, p in enumerate(disks) if "sect256" in p)
        disks[index] = mkimages.combined_disk(os.path.join(d, "b13-combined.hdi"), fmt="hdi")
        self.assertEqual(len(disks), 16)
        r = stat(disks, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        out = r.stdout.decode("utf-8", errors="replace")
        self.assertEqual(device_lines(out), list(range(0x80, 0x90)), out)


if __name__ == "__main__":
    runner.main()
