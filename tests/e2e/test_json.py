"""The JSON listing (--json) of the real program on images that the test makes: one document
that Python's json module reads, one entry per --disk in order, classified as /stat shows the
same disks (the same kinds and signatures, the same MBR slots with the same types and names),
the PC-98 tables as the test wrote them, Inaccessible entries with their reasons, paths that
are not UTF-8 or hold quotes and control characters given back byte for byte, status 64 when
some disk could not be read, and
nothing drawn on the terminal."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import runner  # noqa: E402
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import mkimages  # noqa: E402
from tmuxlib import TmuxSession, tmux_available  # noqa: E402

BIN = os.environ.get("TORVASK_BIN", os.path.join(HERE, "..", "..", "build", "torvask"))
SECTOR = 512

DISK_KEYS = ["bios", "path", "container", "sector_size", "sectors", "bios_geometry", "kind",
             "disk_signature", "mbr", "pc98", "error", "data_offset", "size_bytes", "label_id"]
SLOT_KEYS = ["slot", "boot", "type", "type_name", "start", "sectors", "file_system", "offset",
             "bytes", "volume"]
ENTRY_KEYS = ["index", "mid", "sid", "active", "bootable", "name", "start", "end", "start_lba",
              "sectors", "offset", "bytes", "volume"]


def run(args, cwd=None):
    """torvask without a terminal; returns status, standard output (bytes) and error (text)."""
    r = subprocess.run([BIN] + args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=60, start_new_session=True, cwd=cwd)
    return r.returncode, r.stdout, r.stderr.decode("utf-8", errors="replace")


def stat_listing(args):
    """/stat of the same disks: {drive: (tag, sign column, [(slot, type, name)] or kind line)}."""
    status, out, err = run(args + ["/stat"])
    assert status == 0, err
    drives = {}
    current = None
    for line in out.decode("utf-8").splitlines()[2:]:
        if line.startswith("DiskDrive["):
            current = int(line[10:12], 16)
            drives[current] = [line[46:50].rstrip(" "), line[51:59].strip(" "), []]
        elif line.startswith("  Partition["):
            slot = int(line[12])
            fsid = int(line[line.index("]=") - 2: line.index("]=")], 16)
            drives[current][2].append((slot, fsid, line[line.index("]=") + 2:].strip(" ")))
        else:
            drives[current][2] = line.strip(" ")
    return drives


def cp932_entry(start_cyl, end_cyl, heads, sectors, name_bytes, sid=0xA1, mid=0xA0):
    e = bytearray(mkimages.pc98_entry(start_cyl, end_cyl, heads, sectors, "", active=False,
                                      sid=sid, mid=mid))
    e[16:32] = name_bytes.ljust(16, b"\0")[:16]
    return bytes(e)


@unittest.skipUnless(os.path.exists(BIN), "torvask not built")
class JsonListing(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="torvask-json-")
        j = lambda name: os.path.join(cls.dir, name)
        # A PC-98 disk with a table of its own: a Shift-JIS name, an inactive entry, a name
        # of 16 characters, one with trailing blanks, an entry not ending on a cylinder, and
        # a used entry behind the end of the table that must not be listed.
        odd = mkimages.Disk(400 * 8 * 17)
        odd.put(0, mkimages.pc98_ipl_sector())
        table = (cp932_entry(1, 99, 8, 17, "データ".encode("cp932")) +
                 cp932_entry(100, 199, 8, 17, b"SIXTEEN-CHARS-XY", sid=0x01, mid=0x20) +
                 cp932_entry(200, 299, 8, 17, b"BLANKS    ") +
                 cp932_entry(300, 300, 8, 17, b"ODD"))
        table = bytearray(table)
        table[3 * 32 + 12: 3 * 32 + 14] = bytes([5, 2])  # ends at head 2, sector 5
        table += bytes(32) + cp932_entry(350, 399, 8, 17, b"AFTER THE END")
        odd.put(1, bytes(table).ljust(SECTOR, b"\0"))
        # No boot menu on this disk.
        cls.odd = mkimages.save(odd, j("odd98.img"))

        cls.paths = [
            mkimages.pc98_disk(j("pc98.img"), cylinders=600, heads=8, sectors=17),  # 80h
            mkimages.combined_disk(j("combined.hdi"), cylinders=200, heads=8, sectors=17,
                                   fmt="hdi", disk_signature=0x98A7B6C5),  # 81h
            mkimages.mbr_disk(j("mbr.img"), sectors=65536),  # 82h
            "",  # 83h: an empty --disk=
            mkimages.gpt_disk(j("gpt.img")),  # 84h
            mkimages.gpt_disk(j("hybrid.img"), hybrid=True),  # 85h
            mkimages.blank_disk(j("blank.img")),  # 86h
            mkimages.hdi_256(j("sect256.hdi")),  # 87h
            j("missing.img"),  # 88h
            mkimages.short_file(j("short.img")),  # 89h
            cls.odd,  # 8Ah
            mkimages.pc98_disk(j("pc98.nhd"), cylinders=300, heads=16, sectors=63, fmt="nhd",
                               boot_menu=False),  # 8Bh
        ]
        cls.args = ["--disk=" + p for p in cls.paths]
        cls.status, cls.out, cls.err = run(cls.args + ["--json"])
        cls.stat = stat_listing(cls.args)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def setUp(self):
        # Two of the disks cannot be opened or read: status 64, as lsblk gives it.
        self.assertEqual(self.status, 64, self.err)
        self.doc = json.loads(self.out.decode("utf-8"))
        self.disks = self.doc["disks"]

    def test_one_document_with_one_entry_per_disk_in_order(self):
        self.assertEqual(list(self.doc), ["disks"])
        self.assertEqual(len(self.disks), len(self.paths))
        for i, (entry, path) in enumerate(zip(self.disks, self.paths)):
            with self.subTest(path=path):
                self.assertEqual(list(entry), DISK_KEYS)
                self.assertEqual(entry["path"], path)
                self.assertEqual(entry["bios"], None if path == "" else 0x80 + i)
                for slot in entry["mbr"] or []:
                    self.assertEqual(list(slot), SLOT_KEYS)
                for e in (entry["pc98"] or {}).get("entries", []):
                    self.assertEqual(list(e), ENTRY_KEYS)
        # Standard error names the two disks that could not be opened or give no drive, with
        # the reason the start-up gives, nothing else.
        self.assertEqual(self.err.splitlines(), [
            "torvask: cannot open %s: no such file or directory" % self.paths[8],
            "torvask: %s: its 100 bytes hold fewer than the 4 sectors of 512 bytes that a drive "
            "needs: it gives no drive" % self.paths[9]])

    def test_kinds_signatures_and_slots_are_those_of_stat(self):
        for entry in self.disks:
            with self.subTest(path=entry["path"]):
                if entry["kind"] == "Inaccessible":
                    self.assertNotIn(entry["bios"], self.stat)  # /stat lists it not at all
                    self.assertIsNone(entry["mbr"])
                    continue
                tag, sign, listed = self.stat[entry["bios"]]
                self.assertEqual(entry["kind"], tag)
                if len(sign) == 8 and all(c in "0123456789ABCDEF" for c in sign):
                    self.assertEqual(entry["disk_signature"], sign)
                else:
                    self.assertIsNone(entry["disk_signature"])
                if isinstance(listed, str):  # a kind line in place of the slots
                    self.assertIsNone(entry["mbr"], listed)
                    continue
                slots = [(s["slot"], s["type"], s["file_system"] or s["type_name"])
                         for s in entry["mbr"]]
                self.assertEqual(slots, listed)

    def test_a_reader_that_goes_away_ends_the_document_not_the_process(self):
        disks = [mkimages.mbr_disk(os.path.join(self.dir, "pipe%02d.img" % i)) for i in range(16)]
        # The reader is gone before the program starts, so that its first write meets EPIPE
        # whatever the pipe's buffer holds.
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            r = subprocess.run([BIN, "--json"] + ["--disk=" + d for d in disks],
                               stdin=subprocess.DEVNULL, stdout=write_end, stderr=subprocess.PIPE,
                               timeout=60, start_new_session=True)
        finally:
            os.close(write_end)
        self.assertEqual(r.returncode, 1)  # not 141, killed by SIGPIPE
        self.assertEqual(r.stderr, b"torvask: cannot write the listing: Broken pipe\n")

    def test_every_emulator_container_is_named(self):
        folder = os.path.join(self.dir, "emulators")
        os.makedirs(folder, exist_ok=True)
        images = mkimages.emulator_set(folder)
        status, out, err = run(["--json"] + ["--disk=" + p for p in images])
        self.assertEqual(status, 0, err)
        names = {"img": "raw", "nhd": "nhd", "hdi": "hdi", "hdd": "vhd98", "slh": "slh",
                 "thd": "thd", "hdn": "raw", "hds": "raw"}
        for entry in json.loads(out)["disks"]:
            with self.subTest(path=entry["path"]):
                self.assertEqual(entry["container"], names[entry["path"].rsplit(".", 1)[1]])
                sasi = os.path.basename(entry["path"]).startswith("sasi.")
                self.assertEqual((entry["sector_size"], entry["kind"]),
                                 (256, "Inaccessible") if sasi else (512, "PC98"))

    def test_what_each_disk_is(self):
        d = {e["path"]: e for e in self.disks}
        p = lambda name: os.path.join(self.dir, name)
        expected = {
            p("pc98.img"): ("raw", 512, 600 * 8 * 17, "PC98"),
            p("combined.hdi"): ("hdi", 512, 200 * 8 * 17, "NEC+"),
            p("mbr.img"): ("raw", 512, 65536, "IBM"),
            p("gpt.img"): ("raw", 512, 131072, "GPT"),
            p("hybrid.img"): ("raw", 512, 131072, "GPT+"),
            p("blank.img"): ("raw", 512, 65536, ""),
            p("sect256.hdi"): ("hdi", 256, 100 * 8 * 33, "Inaccessible"),
            p("pc98.nhd"): ("nhd", 512, 300 * 16 * 63, "NEC"),  # no boot menu
        }
        for path, (container, size, sectors, kind) in expected.items():
            with self.subTest(path=path):
                e = d[path]
                self.assertEqual((e["container"], e["sector_size"], e["sectors"], e["kind"]),
                                 (container, size, sectors, kind))
        heads, spt = mkimages.lba_assisted(65536)
        self.assertEqual(d[p("mbr.img")]["bios_geometry"],
                         {"heads": heads, "sectors": spt, "cylinders": 65536 // (heads * spt)})
        self.assertEqual(d[p("combined.hdi")]["disk_signature"], "C5B6A798")
        self.assertIsNone(d[p("pc98.img")]["disk_signature"])
        self.assertIsNone(d[p("blank.img")]["error"])
        mbr = d[p("mbr.img")]["mbr"]
        self.assertEqual([(s["boot"], s["type"], s["type_name"], s["file_system"]) for s in mbr], [
            (True, 0x06, "FAT16(33MB-4095MB)", None),
            (False, 0x07, "NTFS (Microsoft)", "exFAT (NTFS)  256KB"),
            (False, 0x07, "NTFS (Microsoft)", "FAT32 (NTFS)"),
            (False, 0x83, "Linux EXT2,3,4", None)])
        quarter = (65536 - 2048) // 4
        self.assertEqual([(s["start"], s["sectors"]) for s in mbr],
                         [(2048 + k * quarter, quarter) for k in range(4)])
        self.assertEqual(d[p("hybrid.img")]["mbr"][0]["type"], 0x07)
        self.assertIsNone(d[p("gpt.img")]["mbr"])  # /stat lists "GPT format", no slots
        for name, error in (("sect256.hdi", "512-byte sectors"), ("missing.img", "no such file"),
                            ("short.img", "it gives no drive")):
            with self.subTest(path=name):
                self.assertEqual(d[p(name)]["kind"], "Inaccessible")
                self.assertIn(error, d[p(name)]["error"])
        empty = self.disks[3]
        self.assertEqual((empty["bios"], empty["kind"], empty["sectors"]),
                         (None, "Inaccessible", None))

    def test_pc98_tables_as_written(self):
        d = {e["path"]: e for e in self.disks}
        for path, (cylinders, heads, sectors), menu in (
                (self.paths[0], (600, 8, 17), "2.70"), (self.paths[1], (200, 8, 17), "2.70"),
                (self.paths[11], (300, 16, 63), None)):
            with self.subTest(path=path):
                p98 = d[path]["pc98"]
                self.assertEqual(p98["geometry"], {"heads": heads, "sectors": sectors})
                self.assertEqual(p98["boot_menu"], menu)
                parts = mkimages.pc98_layout(cylinders, heads, sectors)
                self.assertEqual(len(p98["entries"]), len(parts))
                for k, (e, (first, last, name)) in enumerate(zip(p98["entries"], parts)):
                    self.assertEqual(e["index"], k)
                    self.assertEqual((e["mid"], e["sid"], e["active"], e["bootable"]),
                                     (0xA0, 0xA1, True, True))
                    self.assertEqual(e["name"], name)
                    self.assertEqual(e["start"], {"cylinder": first, "head": 0, "sector": 0})
                    self.assertEqual(e["end"], {"cylinder": last, "head": heads - 1,
                                                "sector": sectors - 1})
                    self.assertEqual(e["start_lba"], first * heads * sectors)
                    self.assertEqual(e["sectors"], (last - first + 1) * heads * sectors)
        for path in self.paths[2], self.paths[4], self.paths[6]:
            self.assertIsNone(d[path]["pc98"])

        odd = d[self.odd]
        self.assertEqual(odd["kind"], "NEC")  # no boot menu: no "NEC " behind the table
        p98 = odd["pc98"]
        self.assertIsNone(p98["boot_menu"])
        self.assertEqual(p98["geometry"], {"heads": 8, "sectors": 17})
        self.assertEqual([(e["name"], e["active"], e["bootable"], e["start_lba"], e["sectors"])
                          for e in p98["entries"]], [
            ("データ", True, True, 136, 99 * 136),
            ("SIXTEEN-CHARS-XY", False, False, 100 * 136, 100 * 136),
            ("BLANKS", True, True, 200 * 136, 100 * 136),
            # Its end at head 2, sector 5 is taken to the end of its cylinder, as the
            # conversion takes it.
            ("ODD", True, True, 300 * 136, 136)])

    def test_a_table_whose_first_entry_gives_no_geometry(self):
        path = os.path.join(self.dir, "nogeometry.img")
        disk = mkimages.Disk(100 * 8 * 17)
        disk.put(0, mkimages.pc98_ipl_sector())
        e = bytearray(mkimages.pc98_entry(1, 99, 8, 17, "X"))
        e[13] = 0  # endHead
        disk.put(1, bytes(e).ljust(SECTOR, b"\0"))
        mkimages.save(disk, path)
        status, out, err = run(["--json", "--disk=" + path])
        self.assertEqual(status, 0, err)
        [entry] = json.loads(out)["disks"]
        self.assertIsNone(entry["pc98"]["geometry"])
        [e] = entry["pc98"]["entries"]
        self.assertEqual((e["start_lba"], e["sectors"]), (None, None))

    def test_geometry_option_and_no_disks(self):
        status, out, err = run(["--json", "--geometry=255/63", "--disk=" + self.paths[2]])
        self.assertEqual(status, 0, err)
        self.assertEqual(json.loads(out)["disks"][0]["bios_geometry"],
                         {"heads": 255, "sectors": 63, "cylinders": 4})
        status, out, err = run(["--json", "--disk="])
        self.assertEqual(status, 0, err)
        self.assertEqual(len(json.loads(out)["disks"]), 1)

    def test_paths_are_escaped_and_come_back_byte_for_byte(self):
        names = [b'quote " backslash \\ slash /x.img'.replace(b"/x", b"-x"),
                 b"tab\tnewline\ncr\rbell\x07del\x7f.img",
                 b"latin1 caf\xe9.img",
                 b"utf8 caf\xc3\xa9 \xe6\x97\xa5.img",
                 b"cut \xe6\x97 and stray \xa9.img"]
        folder = os.fsencode(self.dir)
        paths = [os.path.join(folder, n) for n in names]
        for p in paths:
            shutil.copyfile(self.paths[2], p)
        status, out, err = run([b"--json"] + [b"--disk=" + p for p in paths])
        self.assertEqual(status, 0, err)
        text = out.decode("utf-8")  # the document itself is always UTF-8
        for line in text.splitlines():
            self.assertTrue(all(ord(c) >= 0x20 for c in line), repr(line))
        disks = json.loads(text)["disks"]
        self.assertEqual([os.fsencode(d["path"]) for d in disks], paths)
        self.assertTrue(all(d["kind"] == "IBM" for d in disks))

    @unittest.skipUnless(tmux_available(), "tmux not installed")
    def test_nothing_is_drawn_on_the_terminal(self):
        with TmuxSession([BIN, "--json"] + self.args, env={"LC_ALL": "C.UTF-8"},
                         shell_suffix="> out.json 2> err.txt") as t:
            self.assertEqual(t.wait_for_exit(), 64)
            # tmux's own line for the ended command is all the pane shows.
            shown = [line for line in t.lines() if line.strip() and
                     not line.startswith("Pane is dead")]
            self.assertEqual(shown, [])
            with open(t.path("out.json"), "rb") as f:
                self.assertEqual(f.read(), self.out)


if __name__ == "__main__":
    runner.main()
