"""End to end with real peers: MBR disks partitioned by sfdisk (its default 1 MiB alignment and
explicit starts), FAT12, FAT16 and FAT32 volumes made by mkfs.fat and filled by mcopy, then
the make run (/m), the conversion with the numbers it proposes and the restore (/r); every
file is read back by mtype at the offsets that the new MBR (sfdisk -d) and the PC-98 table
(--json) give. Also the numbers and tables that the conversion and the make run refuse,
with nothing written."""

import hashlib
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import mkimages  # noqa: E402
import runner  # noqa: E402

BUILD = os.environ.get("TORVASK_BUILD", os.path.join(HERE, "..", "..", "build"))
BIN = os.environ.get("TORVASK_BIN", os.path.join(BUILD, "torvask"))
SECTOR = 512
DISK_BYTES = 128 << 20

# The rows of the make run's geometry list that the tests choose, by their pair.
ROWS = {(8, 17): 0, (16, 63): 1, (16, 255): 3, (8, 32): 5}


SFDISK, MKFS_FAT, MCOPY, MTYPE = (runner.tool(n) for n in ("sfdisk", "mkfs.fat", "mcopy", "mtype"))
PEERS = all((SFDISK, MKFS_FAT, MCOPY, MTYPE))
# mtools reads no configuration of the machine's drives.
MTOOLS_ENV = dict(os.environ, MTOOLSRC="/dev/null")


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def torvask(disk, *args, numbers=None, keys=None, lang="en"):
    """The program without a terminal: the keys from --keys, the numbers on standard input."""
    command = [BIN, "--lang=" + lang, "--disk=" + disk, "--no-backup", "--screen=never"]
    if keys:
        command.append("--keys=" + ",".join(keys))
    r = subprocess.run(command + list(args), input=(numbers or "").encode(),
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60,
                       start_new_session=True)
    return r.returncode, r.stdout.decode(), r.stderr.decode()


def log_lines(err):
    return [line.rstrip(" ") for line in err.splitlines()]


def geometry_keys(pair):
    return ["Enter"] + ["Down"] * ROWS[pair] + ["Enter"]


@unittest.skipUnless(os.path.exists(BIN), "torvask not built")
@unittest.skipUnless(PEERS, "sfdisk, mkfs.fat or mtools not installed")
class RoundTrip(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="torvask-roundtrip-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.rng = random.Random(0x98)

    # --- the peers ---

    def partitioned(self, name, script):
        """A sparse 128 MiB image partitioned by sfdisk from `script`; its (start, size, type)
        per slot as sfdisk -d gives them."""
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.truncate(DISK_BYTES)
        r = subprocess.run([SFDISK, "-q", path], input=script.encode(), capture_output=True,
                           timeout=30)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        return path, self.dump(path)

    def dump(self, path):
        r = subprocess.run([SFDISK, "-d", path], capture_output=True, text=True, timeout=30)
        self.assertEqual(r.returncode, 0, r.stderr)
        return [(int(s), int(n), int(t, 16)) for s, n, t in
                re.findall(r"start=\s*(\d+), size=\s*(\d+), type=(\w+)", r.stdout)]

    def fill(self, path, start, sectors, fat):
        """A FAT volume of `fat` bits over the partition, with three files of its own."""
        # One-sector clusters give a small FAT32 volume enough clusters; FAT12 and FAT16
        # take mkfs.fat's own cluster size.
        clusters = ["-s", "1"] if fat == 32 else []
        r = subprocess.run([MKFS_FAT, "-F", str(fat)] + clusters +
                           ["-h", str(start), "--offset", str(start), "-n", "FAT%d" % fat, path,
                            str(sectors // 2)], capture_output=True, timeout=30)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        files = {
            "README.TXT": ("FAT%d volume at LBA %d\r\n" % (fat, start)).encode() * 40,
            "DATA.BIN": bytes(self.rng.getrandbits(8) for _ in range(70000 + start % 5000)),
            "LAST.BIN": bytes(self.rng.getrandbits(8) for _ in range(3000)),
        }
        for name, content in files.items():
            local = os.path.join(self.dir, "in-" + name)
            with open(local, "wb") as f:
                f.write(content)
            r = subprocess.run([MCOPY, "-o", "-i", "%s@@%d" % (path, start * SECTOR), local,
                                "::" + name], capture_output=True, env=MTOOLS_ENV, timeout=30)
            self.assertEqual(r.returncode, 0, r.stderr.decode())
        return files

    def expect_files(self, path, start, files, where):
        for name, content in files.items():
            r = subprocess.run([MTYPE, "-i", "%s@@%d" % (path, start * SECTOR), "::" + name],
                               capture_output=True, env=MTOOLS_ENV, timeout=30)
            self.assertEqual(r.returncode, 0, "%s, %s at LBA %d: %s" % (
                where, name, start, r.stderr.decode()))
            self.assertEqual(r.stdout, content, "%s, %s at LBA %d" % (where, name, start))

    def listing(self, path):
        r = subprocess.run([BIN, "--json", "--disk=" + path], stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=30, start_new_session=True)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        return json.loads(r.stdout)["disks"][0]

    # --- the round trip ---

    def round_trip(self, name, script, fats, pair):
        """/m with `pair`, the conversion with the numbers it proposes, then /r; the files of
        every partition read back at each step's offsets."""
        path, parts = self.partitioned(name, script)
        volumes = [(start, self.fill(path, start, size, fat))
                   for (start, size, _), fat in zip(parts, fats)]
        heads, sectors = pair
        hs = heads * sectors

        status, _, err = torvask(path, "/m", keys=geometry_keys(pair) + ["y", "y"])
        self.assertEqual(status, 0, err)
        lines = log_lines(err)
        # The warnings come with each partition whose start or size is not whole cylinders.
        warned = sum(1 for s, n, _ in parts if s % hs or n % hs)
        self.assertEqual(lines.count("This 98 partiton may be destroyed by Windows 98/2000."),
                         warned)

        pc98 = self.listing(path)["pc98"]
        self.assertEqual(pc98["geometry"], {"heads": heads, "sectors": sectors})
        self.assertEqual([e["start_lba"] for e in pc98["entries"]], [s for s, _, _ in parts])

        status, _, err = torvask(path, numbers="%d\n%d\n" % (heads, sectors),
                                 keys=["Enter", "y", "y", "y"])
        self.assertEqual(status, 0, err)
        self.assertIn("Auto recgonization of PC98 BIOS head:Sector = [%d]:[%d]" % pair, err)
        listed = [line[36:44] for line in log_lines(err) if line.startswith("Partition[ ")]
        self.assertEqual(listed, ["%08X" % s for s, _, _ in parts])

        # Each partition starts where it did and ends on the last whole cylinder inside it.
        after = self.dump(path)
        self.assertEqual([(s, n) for s, n, _ in after],
                         [(s, (s // hs + n // hs) * hs - s) for s, n, _ in parts])
        for start, files in volumes:
            self.expect_files(path, start, files, "%s after the conversion" % name)
        disk = self.listing(path)
        self.assertEqual([(e["start_lba"], e["sectors"]) for e in disk["pc98"]["entries"]],
                         [(s["start"], s["sectors"]) for s in disk["mbr"]])

        status, _, err = torvask(path, "/r", keys=["Enter", "y", "y"])
        self.assertEqual(status, 0, err)
        disk = self.listing(path)
        self.assertIsNone(disk["mbr"])
        starts = [e["start_lba"] for e in disk["pc98"]["entries"]]
        self.assertEqual(starts, [s for s, _ in volumes])
        for start, files in volumes:
            self.expect_files(path, start, files, "%s after the restore" % name)

    def test_default_alignment_on_three_geometries(self):
        # Starts 2048, 83968 and 165888: off every cylinder boundary of 8 x 17 and 16 x 63, on
        # those of 8 x 32.
        script = "label: dos\n,40M,6,*\n,40M,c\n,8M,1\n"
        for pair in ((8, 17), (16, 63), (8, 32)):
            with self.subTest(geometry=pair):
                self.round_trip("aligned-%dx%d.img" % pair, script, (16, 32, 12), pair)

    def test_explicit_starts(self):
        # With 16 x 63: 2048 and 100,800 whole cylinders, then a start and size that are
        # neither (enough clusters for FAT32), then a partition on cylinder boundaries
        # throughout (cylinder 172, 20 cylinders), which keeps zero head and sector fields.
        script = ("label: dos\nstart=2048, size=100800, type=6\n"
                  "start=102848, size=70000, type=c\nstart=173376, size=20160, type=1\n")
        self.round_trip("explicit.img", script, (16, 32, 12), (16, 63))

    def test_a_later_partition_in_cylinder_zero_is_logged_and_left_behind(self):
        # Slot 1 at LBA 63 lies in cylinder 0 of 8 x 17: the PC-98 table ends there, which the
        # make run says; the conversion then finds the first partition alone.
        path, parts = self.partitioned(
            "lba63.img", "label: dos\nstart=2048, size=81920, type=6\n"
            "start=63, size=1985, type=1\n")
        first = self.fill(path, 2048, 81920, 16)
        self.fill(path, 63, 1985, 12)
        status, _, err = torvask(path, "/m", keys=geometry_keys((8, 17)) + ["y", "y"])
        self.assertEqual(status, 0, err)
        self.assertIn("Partition[1] starts in cylinder 0; the PC-98 table ends at it.",
                      log_lines(err))
        status, _, err = torvask(path, numbers="8\n17\n", keys=["Enter", "y", "y", "y"])
        self.assertEqual(status, 0, err)
        self.assertIn("Detected 1 PC-98 partition(s).", log_lines(err))
        self.assertEqual([s for s, _, _ in self.dump(path)], [2048])
        self.expect_files(path, 2048, first, "the first partition")

    # --- what is refused ---

    def test_the_make_run_refuses_a_table_that_would_end_at_its_first_entry(self):
        first = "The first partition cannot start a PC-98 table; nothing written."
        cases = [
            ("a 1 MiB-aligned first partition with 16 x 255", "label: dos\n,40M,6\n,40M,c\n",
             (16, 255), "en", "Partition[0] starts in cylinder 0; the PC-98 table ends at it.",
             first),
            ("a Linux first partition", "label: dos\n,40M,83\n,40M,c\n", (8, 17), "en",
             "Partition[0] ID=83 has no PC-98 system id; the PC-98 table ends at it.", first),
            # An entry that ends before it starts: a later conversion would find no sectors.
            ("a partition smaller than a cylinder",
             "label: dos\n,40M,6\nstart=90000, size=100, type=1\n", (8, 17), "en",
             "Partition[1] is smaller than a cylinder of this geometry; nothing written.", None),
            ("a partition smaller than a cylinder, on a Japanese console",
             "label: dos\n,40M,6\nstart=90000, size=100, type=1\n", (8, 17), "ja",
             "パーティション[1]はこのジオメトリの1シリンダより小さいため書き込みません.", None),
        ]
        for what, script, pair, lang, reason, refusal in cases:
            with self.subTest(what):
                path, _ = self.partitioned("refused.img", script)
                before = digest(path)
                status, _, err = torvask(path, "/m", keys=geometry_keys(pair) + ["Space"],
                                         lang=lang)
                self.assertEqual(status, 255, err)
                lines = log_lines(err)
                self.assertIn(reason, lines)
                if refusal:
                    self.assertIn(refusal, lines)
                # Before the first question, and nothing written.
                question, canceled = {"en": ("The partition table will be converted to PC-98 "
                                             "system", "Canceled."),
                                      "ja": ("パーティションテーブルをPC-98形式に変換します.",
                                             "中止します．")}[lang]
                self.assertNotIn(question, lines)
                self.assertEqual(lines[-1], canceled)
                self.assertEqual(digest(path), before)


@unittest.skipUnless(os.path.exists(BIN), "torvask not built")
class ConversionRefusals(unittest.TestCase):
    """The PC-98 disk of 600 cylinders of 8 x 17 whose second partition ends on its last
    sector."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="torvask-refusals-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def test_numbers_that_give_no_partition_or_one_past_the_disk(self):
        cases = [
            ("0 heads", "0\n17\n", 0, "en",
             "Heads and sectors must be 1 or more (0:17); nothing written."),
            ("an empty line", "\n17\n", 0, "en",
             "Heads and sectors must be 1 or more (0:17); nothing written."),
            ("a negative number", "8\n-17\n", 0, "en",
             "Heads and sectors must be 1 or more (8:-17); nothing written."),
            ("300 heads", "300\n17\n", 0, "en",
             "Partition[0] does not fit on this disk of 81600 sectors; nothing written."),
            ("a disk one sector short", "8\n17\n", 1, "en",
             "Partition[1] does not fit on this disk of 81599 sectors; nothing written."),
            ("0 heads on a Japanese console", "0\n17\n", 0, "ja",
             "ヘッド数とセクタ数は1以上が必要です(0：17). 書き込みません."),
            ("300 heads on a Japanese console", "300\n17\n", 0, "ja",
             "パーティション[0]はディスク(81600セクタ)に収まりません. 書き込みません."),
        ]
        for what, numbers, short, lang, reason in cases:
            with self.subTest(what):
                path = mkimages.pc98_disk(os.path.join(self.dir, "p.img"), 600, 8, 17)
                if short:
                    os.truncate(path, os.path.getsize(path) - short * SECTOR)
                before = digest(path)
                status, _, err = torvask(path, numbers=numbers, keys=["Enter", "y", "y", "y"],
                                         lang=lang)
                self.assertEqual(status, 255, err)
                lines = log_lines(err)
                self.assertIn(reason, lines)
                self.assertFalse(any(line.startswith("Detected ") for line in lines), err)
                self.assertEqual(digest(path), before)

    def test_a_partition_ending_on_the_last_sector_is_written(self):
        path = mkimages.pc98_disk(os.path.join(self.dir, "p.img"), 600, 8, 17)
        status, _, err = torvask(path, numbers="8\n17\n", keys=["Enter", "y", "y", "y"])
        self.assertEqual(status, 0, err)
        with open(path, "rb") as f:
            sector0 = f.read(SECTOR)
        last = [int.from_bytes(sector0[0x1BE + 16 * i + 8: 0x1BE + 16 * i + 12], "little") +
                int.from_bytes(sector0[0x1BE + 16 * i + 12: 0x1BE + 16 * i + 16], "little")
                for i in range(2)]
        self.assertEqual(last, [300 * 136, 600 * 136])


if __name__ == "__main__":
    runner.main()
