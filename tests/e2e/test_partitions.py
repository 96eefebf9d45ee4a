"""PC-98 partitions used from Linux, with real peers: FAT12, FAT16 and FAT32 volumes made by
mkfs.fat and filled by mcopy, put into a hand-made PC-98 table (a Shift-JIS name, a volume of
1024-byte logical sectors, one without 55h AAh) or made PC-98 by /m, in every container of
512-byte sectors. --partitions lists each partition at the byte offset where mtype finds its
files, --json gives the same offsets, a combined disk shows both tables at equal offsets,
label_id is sfdisk's id, and the listings end with 0, 64 or 32. As root with loop devices,
--attach gives devices that mtools reads (read-only unless --rw, whose writes stay inside the
partition), twice names the same devices, --detach takes them down, and the refusals attach
nothing."""

import errno
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import runner  # noqa: E402
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import mkimages  # noqa: E402
from runner import tool  # noqa: E402

BIN = os.environ.get("TORVASK_BIN", os.path.join(HERE, "..", "..", "build", "torvask"))
SECTOR = 512
HEADS, SECTORS = 8, 17
CYL = HEADS * SECTORS
CYLINDERS = 200
# The hand-made PC-98 table: (first cylinder, last cylinder, sid, name bytes, FAT type,
# logical sector size, keeps 55h AAh).
TABLE = [(1, 49, 0x01, b"MS-DOS 6.20", 12, 512, True),
         (50, 129, 0x21, "データ".encode("cp932"), 16, 512, False),
         (130, 199, 0x01, b"BIG SECTORS", 12, 1024, True)]
ROW = re.compile(r"^\s*(\d+)  (.{4})  ([0-9A-F]{2})h  (.{20}) +(\S+) +(\S+) +(\S+) +(\S+) +(\S+)"
                 r"  (.*)$")
TOOLS = ["mkfs.fat", "mcopy", "mtype", "sfdisk"]


def missing_tools():
    missing = [t for t in TOOLS if tool(t) is None]
    return "not installed: " + ", ".join(missing) if missing else None


def run(args, stdin=None, user=None):
    """torvask without a terminal; status, standard output and error as text."""
    prefix = ["setpriv", "--reuid=%d" % user, "--regid=%d" % user, "--clear-groups"] if user else []
    r = subprocess.run(prefix + [BIN] + args, input=stdin, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=60, start_new_session=True)
    return r.returncode, r.stdout.decode("utf-8"), r.stderr.decode("utf-8", errors="replace")


def check(args, **kw):
    r = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)
    if r.returncode != 0:
        raise AssertionError("%s: %s" % (" ".join(args), r.stderr.decode()))
    return r.stdout


def volume(folder, fat, sectors, sector_size, text):
    """A FAT volume of `sectors` 512-byte sectors made by mkfs.fat, holding README.TXT (one
    sector a cluster for FAT16 and FAT32, which need many clusters; as mkfs.fat chooses for
    FAT12, which must have few)."""
    path = os.path.join(folder, "vol%d-%d.img" % (fat, len(os.listdir(folder))))
    per_cluster = [] if fat == 12 else ["-s", "1"]
    check([tool("mkfs.fat"), "-C", "-F", str(fat), "-S", str(sector_size)] + per_cluster +
          [path, str(sectors // 2)])
    note = os.path.join(folder, "readme.txt")
    with open(note, "w") as f:
        f.write(text)
    check([tool("mcopy"), "-i", path, note, "::README.TXT"])
    with open(path, "rb") as f:
        return bytearray(f.read())


def pc98_entry(first, last, sid, name):
    e = bytearray(mkimages.pc98_entry(first, last, HEADS, SECTORS, "", sid=sid))
    e[16:32] = name.ljust(16, b" ")[:16]
    return bytes(e)


def pc98_raw(folder):
    """The bytes of the hand-made PC-98 disk: IPL, table, boot menu, the three volumes."""
    disk = bytearray(CYLINDERS * CYL * SECTOR)
    disk[0:SECTOR] = mkimages.pc98_ipl_sector()
    table = b"".join(pc98_entry(a, b, sid, name) for a, b, sid, name, *_ in TABLE)
    disk[SECTOR:SECTOR + len(table)] = table
    disk[2 * SECTOR:3 * SECTOR] = mkimages.boot_menu_sector()
    for i, (a, b, _, _, fat, size, signed) in enumerate(TABLE):
        v = volume(folder, fat, (b - a + 1) * CYL, size, "partition %d\n" % (i + 1))
        if not signed:
            v[510:512] = b"\0\0"
        disk[a * CYL * SECTOR:a * CYL * SECTOR + len(v)] = v
    return disk


def save(path, header, data):
    with open(path, "wb") as f:
        f.write(header)
        f.write(data)
    return path


def containers(folder, raw):
    """The same disk in every container of 512-byte sectors: {path: header size}."""
    c, h, s = CYLINDERS, HEADS, SECTORS
    headers = {"raw.img": b"", "disk.nhd": mkimages.nhd_header(c, h, s),
               "disk.hdi": mkimages.hdi_header(c, h, s),
               "disk.hdd": mkimages.vhd98_header(c, h, s, sector_size=SECTOR),
               "disk.slh": mkimages.slh_header(c, h, s)}
    return {save(os.path.join(folder, n), head, raw): len(head) for n, head in headers.items()}


def listed(text):
    """The rows of --partitions: {(disk path, table): [(number, boot, id, offset, volume,
    name)]}."""
    tables, disk, table = {}, None, None
    for line in text.splitlines():
        if line.startswith("Disk "):
            disk = line[5:line.index(": ")]
        elif line.startswith(("PC-98 partitions", "MBR partitions")):
            table = line.split()[0]
            tables[(disk, table)] = []
        elif ROW.match(line):
            m = ROW.match(line)
            rest = m.group(10)
            tables[(disk, table)].append((int(m.group(1)), m.group(2).strip(),
                                          int(m.group(3), 16), int(m.group(9)), rest))
    return tables


def mtype(image, offset, name="README.TXT"):
    return check([tool("mtype"), "-i", "%s@@%d" % (image, offset), "::" + name]).decode()


@unittest.skipUnless(os.path.exists(BIN), "torvask not built")
@unittest.skipIf(missing_tools(), missing_tools() or "")
class Partitions(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="torvask-parts-")
        cls.addClassCleanup(shutil.rmtree, cls.dir, True)  # also when the set-up fails
        cls.vols = os.path.join(cls.dir, "vols")
        os.mkdir(cls.vols)
        cls.raw = pc98_raw(cls.vols)
        cls.images = containers(cls.dir, cls.raw)

    def path(self, name):
        return os.path.join(self.dir, name)

    def test_every_container_lists_the_offsets_where_the_files_are(self):
        args = ["--disk=" + p for p in self.images]
        status, out, err = run(["--partitions"] + args)
        self.assertEqual((status, err), (0, ""))
        tables = listed(out)
        # In Japanese: the same rows and numbers, under the Japanese words.
        status, ja, err = run(["--partitions", "--lang=ja"] + args)
        self.assertEqual((status, err), (0, ""))
        def numbers(text):
            return [m.groups()[:9] for m in map(ROW.match, text.splitlines()) if m]
        self.assertEqual(numbers(ja), numbers(out))
        self.assertEqual(len(numbers(ja)), 3 * len(self.images))
        for words in ("ディスク ", "PC-98 パーティション (ジオメトリ 8 ヘッド x 17 セクタ):",
                      "55h AAh なし"):
            self.assertIn(words, ja)
        status, doc, err = run(["--json"] + args)
        self.assertEqual(status, 0, err)
        disks = json.loads(doc)["disks"]
        for disk, (image, header) in zip(disks, self.images.items()):
            with self.subTest(image=image):
                rows = tables[(image, "PC-98")]
                self.assertEqual([r[0] for r in rows], [1, 2, 3])
                self.assertEqual((disk["data_offset"], disk["size_bytes"]),
                                 (header, len(self.raw)))
                for row, entry, part in zip(rows, disk["pc98"]["entries"], TABLE):
                    offset = header + part[0] * CYL * SECTOR
                    self.assertEqual(row[3], offset)
                    self.assertEqual(entry["offset"], offset)
                    self.assertEqual(entry["bytes"], (part[1] - part[0] + 1) * CYL * SECTOR)
                    self.assertEqual(mtype(image, row[3]), "partition %d\n" % row[0])
                    self.assertEqual(entry["volume"],
                                     {"type": "FAT%d" % part[4], "label": None,
                                      "sector_size": part[5], "boot_signature": part[6]})
                self.assertIn("no 55h AAh", rows[1][4])
                self.assertTrue(rows[1][4].endswith("データ"), rows[1][4])
                self.assertIn("FAT12 (1024 B/sector)", rows[2][4])
                self.assertIsNone(disk["mbr"])
                self.assertIsNone(disk["label_id"])

    def test_a_combined_disk_shows_both_tables_at_equal_offsets(self):
        image = save(self.path("combined.img"), b"", self.raw)
        status, _, err = run(["--disk=" + image, "--keys=Enter,y,y,y", "--no-backup"],
                             stdin=b"8\n17\n")
        self.assertEqual(status, 0, err)
        status, out, err = run(["--partitions", "--disk=" + image])
        self.assertEqual(status, 0, err)
        tables = listed(out)
        pc98, mbr = tables[(image, "PC-98")], tables[(image, "MBR")]
        self.assertEqual([r[3] for r in mbr], [r[3] for r in pc98])
        for row in mbr:
            self.assertEqual(mtype(image, row[3]), "partition %d\n" % row[0])
        disk = json.loads(run(["--json", "--disk=" + image])[1])["disks"][0]
        self.assertEqual([s["offset"] for s in disk["mbr"]],
                         [e["offset"] for e in disk["pc98"]["entries"]])

    def test_an_mbr_disk_made_pc98_by_the_make_run(self):
        image = self.path("made.img")
        with open(image, "wb") as f:
            f.truncate(160 * 1024 * 1024)
        check([tool("sfdisk"), "-q", image],
              input=b"label: dos\nlabel-id: 0xf0f30518\n2048,32768,6\n,,c\n")
        layout = json.loads(check([tool("sfdisk"), "--json", image]))["partitiontable"]
        with open(image, "r+b") as f:
            for p, fat in zip(layout["partitions"], (16, 32)):
                f.seek(p["start"] * SECTOR)
                f.write(volume(self.vols, fat, p["size"], SECTOR, "fat%d\n" % fat))
        # label_id is sfdisk's id; disk_signature stays in the device line's form.
        disk = json.loads(run(["--json", "--disk=" + image])[1])["disks"][0]
        self.assertEqual((disk["label_id"], disk["disk_signature"]), (layout["id"], "1805F3F0"))
        self.assertEqual([s["offset"] for s in disk["mbr"]],
                         [p["start"] * SECTOR for p in layout["partitions"]])
        self.assertEqual([s["volume"]["type"] for s in disk["mbr"]], ["FAT16", "FAT32"])
        # /m with the PC-98 geometry 8 x 17: the PC-98 table points at the same volumes.
        status, _, err = run(["--disk=" + image, "/m", "--keys=Enter,Enter,y,y", "--no-backup"])
        self.assertEqual(status, 0, err)
        status, out, err = run(["--partitions", "--disk=" + image])
        self.assertEqual(status, 0, err)
        rows = listed(out)[(image, "PC-98")]
        self.assertEqual([r[3] for r in rows], [p["start"] * SECTOR for p in layout["partitions"]])
        self.assertEqual([mtype(image, r[3]) for r in rows], ["fat16\n", "fat32\n"])

    def test_names_and_labels_are_text_without_control_codes(self):
        # A Shift-JIS label and a name and label holding ESC sequences: the label decoded as
        # the name is, the control codes shown as \xHH, never sent to the terminal.
        disk = bytearray(self.raw)
        disk[SECTOR + 16:SECTOR + 32] = b"\x1b[31mRED\x1b[0m\n".ljust(16, b" ")
        boot = TABLE[0][0] * CYL * SECTOR
        disk[boot + 43:boot + 54] = "ﾃﾞｰﾀ\x1b[2J".encode("cp932").ljust(11, b" ")
        image = save(self.path("controls.img"), b"", disk)
        status, out, err = run(["--partitions", "--disk=" + image])
        self.assertEqual(status, 0, err)
        self.assertNotIn("\x1b", out)
        row = listed(out)[(image, "PC-98")][0][4]
        self.assertTrue(row.endswith('label "ﾃﾞｰﾀ\\x1b[2J"  \\x1b[31mRED\\x1b[0m\\x0a'), row)
        entry = json.loads(run(["--json", "--disk=" + image])[1])["disks"][0]["pc98"]["entries"][0]
        self.assertEqual((entry["name"], entry["volume"]["label"]),
                         ("\x1b[31mRED\x1b[0m\n", "ﾃﾞｰﾀ\x1b[2J"))

    def test_statuses_of_both_listings(self):
        good = next(iter(self.images))
        missing = self.path("missing.img")
        short = mkimages.short_file(self.path("short.img"))
        other = mkimages.hdi_256(self.path("sect256.hdi"))
        cases = [([good, other], 0), ([good, missing], 64), ([missing, short], 32)]
        for disks, expected in cases:
            for listing in ("--partitions", "--json"):
                with self.subTest(disks=disks, listing=listing):
                    status, out, _ = run([listing] + ["--disk=" + d for d in disks])
                    self.assertEqual(status, expected)
                    self.assertTrue(out)  # printed in every case
        _, out, _ = run(["--partitions", "--disk=" + missing, "--disk=" + other])
        self.assertIn("Disk %s: cannot open: no such file or directory" % missing, out)
        self.assertIn("sectors of 256 bytes: TORVASK works only on 512-byte sectors", out)
        # A disk of zeros has no kind to show: said so, not an empty word.
        blank = mkimages.blank_disk(self.path("blank.img"))
        _, out, _ = run(["--partitions", "--disk=" + blank])
        self.assertTrue(out.splitlines()[0].endswith(", kind none (blank)"), out)


def loop_unavailable():
    return mkimages.loop_unavailable() or missing_tools()


@unittest.skipUnless(os.path.exists(BIN), "torvask not built")
@unittest.skipIf(loop_unavailable(), loop_unavailable() or "")
class Attach(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="torvask-attach-")
        cls.addClassCleanup(shutil.rmtree, cls.dir, True)  # also when the set-up fails
        vols = os.path.join(cls.dir, "vols")
        os.mkdir(vols)
        cls.raw = pc98_raw(vols)

    def setUp(self):
        # An image of its own for each test: a device that another program still held when
        # an earlier test detached it cannot be taken for one of this test's.
        name = self.id().rsplit(".", 1)[-1] + ".nhd"
        self.image = save(os.path.join(self.dir, name),
                          mkimages.nhd_header(CYLINDERS, HEADS, SECTORS), self.raw)
        self.addCleanup(self.detach_all, self.image)

    def detach_all(self, image):
        for line in check([tool("losetup"), "-j", image]).decode().splitlines():
            subprocess.run([tool("losetup"), "-d", line.split(":")[0]])
        self.assertEqual(self.loops_once_detached(image), {})

    def loops(self, image):
        """{offset: device} of the loop devices over `image`."""
        out = json.loads(check([tool("losetup"), "-J", "-O", "NAME,OFFSET,BACK-FILE", "-j",
                                image]) or b'{"loopdevices": []}')
        return {int(d["offset"]): d["name"] for d in out["loopdevices"]}

    def loops_once_detached(self, image, timeout=30):
        """The loop devices over `image` once none is left, or those left after `timeout`: a
        device that another program (another test's run or losetup) has open when it is
        detached goes only when that program closes it, as after losetup -d."""
        deadline = time.monotonic() + timeout
        while self.loops(image) and time.monotonic() < deadline:
            time.sleep(0.05)
        return self.loops(image)

    def attach(self, *extra):
        status, out, err = run(["--attach", "--disk=" + self.image] + list(extra))
        self.assertEqual(status, 0, err)
        return [line.split("  ") for line in out.splitlines()]

    def test_attached_partitions_read_as_volumes_and_refuse_writes(self):
        lines = self.attach()
        self.assertEqual([(l[1], l[2], l[4]) for l in lines],
                         [(self.image, "1", "FAT12"), (self.image, "2", "FAT16"),
                          (self.image, "3", "FAT12")])
        self.assertEqual(lines[1][3], "データ")
        offsets = {512 + a * CYL * SECTOR: str(i + 1) for i, (a, *_) in enumerate(TABLE)}
        self.assertEqual({o: d for o, d in self.loops(self.image).items()},
                         {o: l[0] for o, l in zip(offsets, lines)})
        for device, number in ((l[0], l[2]) for l in lines):
            self.assertEqual(check([tool("mtype"), "-i", device, "::README.TXT"]).decode(),
                             "partition %s\n" % number)
            self.assertEqual(check(["blockdev", "--getro", device]).strip(), b"1")
        # Read-only: the kernel refuses a write to the device, and the image stays as it was.
        fd = os.open(lines[0][0], os.O_WRONLY)
        try:
            with self.assertRaises(OSError) as refused:
                os.write(fd, bytes(SECTOR))
        finally:
            os.close(fd)
        self.assertIn(refused.exception.errno, (errno.EPERM, errno.EROFS))
        with open(self.image, "rb") as f:
            self.assertEqual(f.read()[512:], bytes(self.raw))
        # Asked writable where a read-only device already is: refused, that device named.
        status, out, err = run(["--attach=2,3", "--rw", "--disk=" + self.image])
        self.assertEqual((status, out), (2, ""))
        self.assertIn("partition 2 of %s is attached read-only at %s" % (self.image, lines[1][0]),
                      err)
        # Twice: the same devices, named, none added.
        again = run(["--attach", "--disk=" + self.image])
        self.assertEqual(again[0], 0, again[2])
        self.assertEqual([l.split("  ")[0] for l in again[1].splitlines()],
                         [l[0] for l in lines])
        self.assertTrue(all(l.endswith("(already attached)") for l in again[1].splitlines()))
        self.assertEqual(len(self.loops(self.image)), 3)
        # --detach takes down each of them, then finds nothing more.
        status, out, err = run(["--detach", "--disk=" + self.image])
        self.assertEqual(status, 0, err)
        self.assertEqual(len(out.splitlines()), 3)
        self.assertEqual(self.loops_once_detached(self.image), {})
        status, out, _ = run(["--detach", "--disk=" + self.image])
        self.assertEqual(status, 0)
        self.assertIn("no loop device of", out)

    def test_devices_whose_lines_cannot_be_written_are_not_left(self):
        # Standard output a pipe whose reader is gone before the start: every write fails.
        for args, line in ((["--attach"], "; nothing attached"), (["--detach"], "")):
            with self.subTest(run=args[0]):
                read_end, write_end = os.pipe()
                os.close(read_end)
                try:
                    r = subprocess.run([BIN, "--disk=" + self.image] + args,
                                       stdin=subprocess.DEVNULL, stdout=write_end,
                                       stderr=subprocess.PIPE, timeout=60)
                finally:
                    os.close(write_end)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertEqual(r.stderr.decode(), "torvask: cannot write the loop devices' "
                                 "lines: Broken pipe%s\n" % line)
                self.assertEqual(self.loops_once_detached(self.image), {})

    def test_a_writable_partition_changes_only_its_own_bytes(self):
        device = self.attach("--attach=2", "--rw")[0][0]
        start = 512 + TABLE[1][0] * CYL * SECTOR
        end = 512 + (TABLE[1][1] + 1) * CYL * SECTOR
        with open(self.image, "rb") as f:
            before = f.read()
        note = os.path.join(self.dir, "new.txt")
        with open(note, "w") as f:
            f.write("written\n")
        check([tool("mcopy"), "-i", device, note, "::NEW.TXT"])
        check(["blockdev", "--flushbufs", device])
        with open(self.image, "rb") as f:
            after = f.read()
        self.assertNotEqual(after[start:end], before[start:end])
        digest = lambda b: hashlib.sha256(b[:start] + b[end:]).hexdigest()  # noqa: E731
        self.assertEqual(digest(after), digest(before))
        self.assertEqual(mtype(self.image, start, "NEW.TXT"), "written\n")

    def test_refusals_attach_nothing(self):
        blank = mkimages.blank_disk(os.path.join(self.dir, "blank.img"))
        cut = save(os.path.join(self.dir, "cut.img"), b"", self.raw[:150 * CYL * SECTOR])
        # Entry 0 ending on head 0, sector 0 gives away no geometry.
        flat = bytearray(self.raw)
        flat[SECTOR + 12:SECTOR + 14] = b"\0\0"
        flat = save(os.path.join(self.dir, "flat.img"), b"", flat)
        self.addCleanup(self.detach_all, cut)
        # A read-only block device holding the disk (the image's data, after its header).
        readonly = check([tool("losetup"), "-r", "-f", "--show", "--offset", "512",
                          self.image]).decode().strip()
        self.addCleanup(subprocess.run, [tool("losetup"), "-d", readonly])
        cases = [
            (["--attach", "--disk=" + self.image], 65534, "needs root"),
            (["--attach", "--disk=" + blank], None, "has no partitions to attach"),
            (["--attach", "--disk=" + cut], None, "partition 3 of %s ends past the end" % cut),
            (["--attach=4", "--disk=" + self.image], None, "no partition 4 on"),
            (["--attach", "--disk=" + flat], None, "gives no geometry"),
            (["--attach", "--rw", "--disk=" + readonly], None, "read-only block device"),
        ]
        for args, user, line in cases:
            with self.subTest(args=args):
                status, out, err = run(args, user=user)
                self.assertEqual((status, out), (2, ""))
                self.assertIn(line, err)
        self.assertEqual(self.loops(self.image), {512: readonly})
        self.assertEqual(self.loops(cut), {})


if __name__ == "__main__":
    runner.main()
