"""End to end: the PC-98 emulators' hard-disk images (T98-Next NHD, Anex86 / Neko Project HDI,
Virtual98 HDD, SL9821 SLH, T98 THD, and the header-less HDN / HDS) built by the test from their
byte layouts, listed, written at their data offset by the runs with the header left as it was,
and --export between containers: round trips, headers, sparse output, every refusal, failed
writes, a signal in the middle, progress on a terminal."""

import os
import re
import select
import resource
import shutil
import signal
import stat
import struct
import subprocess
import sys
import json
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import mkimages  # noqa: E402
import runner  # noqa: E402
from runner import whole  # noqa: E402
import test_runs as runs  # noqa: E402
from tmuxlib import TmuxSession, tmux_available  # noqa: E402

BIN = runs.BIN
SHIM = os.environ.get("TORVASK_FAULT_SHIM", "")
PROBE = os.path.join(os.environ.get("TORVASK_BUILD", os.path.dirname(BIN)), "disk_probe")

# Where each container's sector 0 lies, as the emulators read it.
DATA_OFFSET = {"img": 0, "nhd": 512, "hdi": 4096, "hdd": 220, "slh": 512, "hdn": 0, "hds": 0,
               "thd": 256}
FORMAT_OF = {"img": "raw", "nhd": "nhd", "hdi": "hdi", "hdd": "vhd98", "slh": "slh",
             "hdn": "raw", "hds": "raw", "thd": "thd"}

SASI_NOTICE = " has 256-byte sectors (a SASI disk); TORVASK works on 512-byte sectors only"


def data_of(path, ext=None):
    """The disk's bytes in an image: what follows the header."""
    ext = ext or path.rsplit(".", 1)[1]
    return whole(path)[DATA_OFFSET[ext]:]


def run(args, cwd=None, preexec_fn=None):
    """torvask with no terminal: standard input empty, both outputs captured."""
    r = subprocess.run([BIN] + args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, cwd=cwd, timeout=120, start_new_session=True,
                       preexec_fn=preexec_fn)
    return r.returncode, r.stdout.decode(), r.stderr.decode()


def err_lines(err):
    return [line.rstrip(" ") for line in err.splitlines()]


def probe(*args):
    proc = subprocess.run([PROBE] + list(args), capture_output=True, text=True, timeout=60)
    if proc.returncode != 0:
        raise AssertionError("disk_probe failed: " + proc.stderr)
    return proc.stdout.splitlines()


def write_pattern(path, offset, sectors, size=512, seed=0):
    """Puts a distinct pattern into each of the disk's sectors listed, at the data offset."""
    with open(path, "r+b") as f:
        for lba in sectors:
            f.seek(offset + lba * size)
            f.write(mkimages.pattern_sector(lba, size, seed))


def device_line(drive):
    # The PC-98 disk of 300 cylinders of 8 x 17 (40800 sectors) in every container.
    return ("DiskDrive[%02X]      19 MB (   0 GB)  00009F60  PC98  (none)    40/ 16/63, 512 \n"
            % drive)


class Containers(unittest.TestCase):
    """The same PC-98 disk in each container, a SASI disk in each that holds 256-byte
    sectors."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="torvask-images-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.images = mkimages.emulator_set(self.dir)

    def test_listed_in_every_style(self):
        pc98 = [p for p in self.images if "pc98" in p]
        sasi = [p for p in self.images if "sasi" in p]
        args = ["--disk=" + p for p in pc98 + sasi]
        columns = {
            "/stat": "DiskPartition   Capacity     Start ~ End       Boot  ID  FileSystem\n",
            "/c": "DiskPartition   Capacity  Boundary   Cylinder  Boot  ID  FileSystem\n",
            "/z": "DiskPartition   Capacity   Location   Blocks   Boot  ID  FileSystem\n",
        }
        for option, legend in columns.items():
            with self.subTest(option=option):
                status, out, err = run(args + [option])
                self.assertEqual(status, 0, err)
                expected = ("TORVASK /stat                ( GB )      LBA  MBR  Signature   C/H/S"
                            "   SectL\n" + legend)
                for i in range(len(pc98)):
                    expected += device_line(0x80 + i) + "    NEC PC-98 system \n"
                self.assertEqual(out, expected)
                # One line for each SASI disk, in drive order; none for the others.
                self.assertEqual(err_lines(err), [p + SASI_NOTICE for p in sasi])

    def test_sectors_at_the_data_offset_and_the_header_kept(self):
        for path in self.images:
            ext = path.rsplit(".", 1)[1]
            sasi = "sasi" in path
            size = 256 if sasi else 512
            count = 153 * 8 * 33 if sasi else 40800
            with self.subTest(image=os.path.basename(path)):
                offset = DATA_OFFSET[ext]
                before = whole(path)
                # Sector 0 where the container puts it: the IPL's jump, or the SASI pattern.
                self.assertEqual(before[offset],
                                 mkimages.pattern_sector(0, 256, 98)[0] if sasi else 0xEB)
                self.assertEqual(probe(path, "params")[0].split()[:4],
                                 ["48h", "00", str(count), str(size)])
                # The probe shows the first byte read and its buffer's byte 511: the end of a
                # 512-byte sector, past a 256-byte one (the probe's EEh filling).
                self.assertEqual(probe(path, "read", "0", "1"),
                                 ["read 00 %02X %02X" % (before[offset], 0xEE if sasi else
                                                         before[offset + 511])])
                self.assertEqual(probe(path, "write", "5", "2", "0x5A"), ["write 00"])
                at = offset + 5 * size
                self.assertEqual(whole(path), before[:at] + b"\x5A" * 2 * size +
                                 before[at + 2 * size:])
                self.assertEqual(os.path.getsize(path), offset + count * size)

    def test_hdi_with_a_data_size_field_that_disagrees(self):
        # One emulator ignores the field, another wants the file size less the header: both
        # read this disk; so does TORVASK, and it says which count it took.
        for field in (0, 1234, 300 * 8 * 17 * 512 + 4096):
            with self.subTest(field=field):
                path = os.path.join(self.dir, "odd%d.hdi" % field)
                mkimages.pc98_disk(path, cylinders=300, heads=8, sectors=17, fmt="hdi")
                with open(path, "r+b") as f:
                    f.seek(12)
                    f.write(struct.pack("<I", field))
                status, out, err = run(["--disk=" + path, "/stat"])
                self.assertEqual(status, 0, err)
                self.assertIn(device_line(0x80) + "    NEC PC-98 system \n", out)
                self.assertEqual(err_lines(err), [
                    "%s: the HDI data size field says %d bytes, not 300 x 8 x 17 x 512 = "
                    "20889600; the disk's 40800 sectors are cylinders x heads x sectors"
                    % (path, field)])

    def test_headers_that_do_not_hold_together_are_raw(self):
        def make(name, header, data_bytes=40800 * 512):
            path = os.path.join(self.dir, name)
            with open(path, "wb") as f:
                f.write(header)
                f.truncate(len(header) + data_bytes)
            return path

        cases = [
            make("no-total.hdd", mkimages.vhd98_header(300, 8, 17, 512, total=0)),
            make("2048.hdd", mkimages.vhd98_header(300, 8, 17, 2048)),
            make("500.slh", mkimages.slh_header(300, 8, 17, 500)),
            make("no-heads.slh", mkimages.slh_header(300, 0, 17)),
            make("8192.hdi", mkimages.hdi_header(300, 8, 17, 8192)),
            make("long.thd", mkimages.thd_header(300), 300 * 8 * 33 * 256 + 1),
            make("stray.thd", mkimages.thd_header(300)[:100] + b"\x01" +
                 mkimages.thd_header(300)[101:], 300 * 8 * 33 * 256),
        ]
        for path in cases:
            with self.subTest(image=os.path.basename(path)):
                size = os.path.getsize(path)
                # A raw image of the whole file: sector 0 is the header's start.
                self.assertEqual(probe(path, "params", "read", "0", "1"),
                                 ["48h 00 %d 512 08h 00 %s" % (
                                     size // 512, probe(path, "params")[0].split(" 08h 00 ")[1]),
                                  "read 00 %02X %02X" % (whole(path)[0], whole(path)[511])])


    def test_an_image_that_gives_no_drive_says_why(self):
        good = mkimages.pc98_disk(os.path.join(self.dir, "good.img"))

        def cut(name, source, size):
            path = os.path.join(self.dir, name)
            with open(source, "rb") as f, open(path, "wb") as out:
                out.write(f.read(size))
            return path
        nhd = os.path.join(self.dir, "pc98.nhd")
        hdi = os.path.join(self.dir, "pc98.hdi")
        cases = [
            # the image, the line, whether it still gives a drive
            (cut("empty.img", good, 0), "%s is empty: it gives no drive", False),
            (cut("short.nhd", nhd, 300), "%s: an NHD signature, but a header size of 512 bytes, longer than the file: "
             "read as raw; its 300 bytes hold fewer than the 4 sectors of 512 bytes that a drive "
             "needs: it gives no drive", False),
            (cut("short.hdi", hdi, 100), "%s: named .hdi, but a header size of 4096 bytes, longer than the file: "
             "read as raw; its 100 bytes hold fewer than the 4 sectors of 512 bytes that a drive "
             "needs: it gives no drive", False),
            (cut("header.hdi", hdi, 4096), "%s is shorter than its header says (4096 of " +
             str(os.path.getsize(hdi)) + " bytes, an HDI header of " +
             str((os.path.getsize(hdi) - 4096) // 512) + " sectors): the sectors past its end "
             "read as zeros", True),
        ]
        for path, line, drive in cases:
            with self.subTest(image=os.path.basename(path)):
                status, out, err = run(["--disk=" + path, "--disk=" + good, "/stat"])
                self.assertEqual(status, 0, err)
                self.assertIn(line % path, err_lines(err))
                self.assertEqual("DiskDrive[80]" in out, drive, out)
                self.assertIn("DiskDrive[81]", out)  # the good disk beside it
                # A header with no data behind it: an unformatted disk of the header's size.
                self.assertEqual("Unformatted" in out, drive, out)

    def json_of(self, path):
        status, out, err = run(["--json", "--disk=" + path])
        self.assertEqual(status, 0, err)
        return json.loads(out)["disks"][0], err

    def test_what_the_emulators_read(self):
        # A T98 "new disk" of the emulators: its header and IPL only, or a few tracks; the
        # sectors past the file's end read as zeros, and the export writes the whole disk.
        for name, data_bytes in (("new.thd", 166), ("tracks.thd", 3 * 33 * 256)):
            with self.subTest(image=name):
                path = os.path.join(self.dir, name)
                data = bytes((i * 7 + 1) & 0xFF for i in range(data_bytes))
                with open(path, "wb") as f:
                    f.write(mkimages.thd_header(153) + data)
                disk, err = self.json_of(path)
                self.assertEqual((disk["container"], disk["sector_size"], disk["sectors"]),
                                 ("thd", 256, 153 * 8 * 33))
                target = path + ".nhd"
                status, _, err = run(["--disk=" + path, "--export=" + target])
                self.assertEqual(status, 0, err)
                self.assertEqual(whole(target), mkimages.nhd_header(153, 8, 33, 256, comment=b"")
                                 + data + bytes(153 * 8 * 33 * 256 - data_bytes))
        # An HDI whose reserved bytes are set, as both emulators take it.
        hdi = mkimages.pc98_disk(os.path.join(self.dir, "reserved.hdi"), cylinders=300,
                                 heads=8, sectors=17, fmt="hdi")
        with open(hdi, "r+b") as f:
            f.write(b"\x01\x02\x03\x04")
        status, out, err = run(["--disk=" + hdi, "/stat"])
        self.assertEqual(status, 0, err)
        self.assertIn(device_line(0x80) + "    NEC PC-98 system \n", out)
        # HDI sectors of 4096 bytes, as one of them takes them.
        big = os.path.join(self.dir, "4096.hdi")
        with open(big, "wb") as f:
            f.write(mkimages.hdi_header(10, 8, 17, 4096))
            f.truncate(4096 + 10 * 8 * 17 * 4096)
        disk, err = self.json_of(big)
        self.assertEqual((disk["container"], disk["sector_size"], disk["sectors"]),
                         ("hdi", 4096, 1360))


@unittest.skipUnless(os.path.exists(BIN), "torvask not built")
@unittest.skipUnless(tmux_available(), "tmux not installed")
class RunsOnContainers(unittest.TestCase):
    """The conversion and the restore write sector 0 at the container's data offset (220 bytes
    into a Virtual98 image, not on a sector boundary) and never the header."""

    start = runs.Runs.start
    wait_for = runs.Runs.wait_for
    answer = runs.Runs.answer
    choose_drive = runs.Runs.choose_drive

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="torvask-image-runs-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.backups = os.path.join(self.dir, "backups")
        os.mkdir(self.backups)

    def test_convert_then_restore(self):
        for ext in ("nhd", "hdi", "hdd", "slh"):
            with self.subTest(container=ext):
                path = os.path.join(self.dir, "pc98." + ext)
                mkimages.pc98_disk(path, runs.PC98_CYLINDERS, runs.PC98_HEADS, runs.PC98_SECTORS,
                                   fmt=FORMAT_OF[ext])
                offset = DATA_OFFSET[ext]
                # Sectors that the runs never write, but a backup must hold.
                write_pattern(path, offset, range(3, 16))
                original = whole(path)
                before = original[offset:offset + 16 * 512]

                t = self.start(path, "--backup-dir=" + self.backups, stdin="8\\n17\\n")
                self.choose_drive(t)
                self.answer(t, "Convert disk administration format from NEC98 to MBR.", "y")
                self.answer(t, "PC98 BIOS head:Sector = 8:17", "y")
                self.answer(t, "Wish to WRITE to Disk ?", "y")
                self.assertEqual(t.wait_for_exit(), 0)
                t.kill()
                converted = whole(path)
                self.assertEqual(converted[:offset], original[:offset])  # the header
                self.assertEqual(converted[offset:offset + 512], runs.converted_sector0(before))
                self.assertEqual(converted[offset + 512:], original[offset + 512:])
                [backup] = [os.path.join(self.backups, n) for n in os.listdir(self.backups)]
                self.assertEqual(whole(backup), before)  # the disk's sectors, not the header
                os.remove(backup)

                t = self.start(path, "/r", "--no-backup")
                self.choose_drive(t)
                self.answer(t, "Generate NEC PC-98 IPL code to MBR & NEC98 formatted disk.", "y")
                self.answer(t, "Modifying disk data.", "y")
                self.assertEqual(t.wait_for_exit(), 0)
                t.kill()
                restored = whole(path)
                sector0 = bytearray(runs.IPL_IMAGE + bytes(256))
                sector0[0x0FC] = 0x0D  # boot menu 2.70
                sector0[0x1FE:0x200] = b"\x55\xAA"
                self.assertEqual(restored[:offset], original[:offset])
                self.assertEqual(restored[offset:offset + 512], bytes(sector0))
                self.assertEqual(restored[offset + 512:], original[offset + 512:])


def stopped_at(folder, call, nth, args, **kw):
    """Starts torvask with the fault library, which stops it before the `nth` call of `call` on
    a file of `folder` (counted from the export's first open for writing there): the test then
    acts at that point, whatever the machine's load."""
    env = dict(os.environ, LD_PRELOAD=SHIM, TORVASK_FAULT_DIR=folder, TORVASK_FAULT_ON=call,
               TORVASK_FAULT_AT=str(nth), TORVASK_FAULT_STOP="1")
    p = subprocess.Popen([BIN] + args, stdin=subprocess.DEVNULL, env=env, **kw)
    wait_state(p.pid, "T")
    return p


def wait_state(pid, state, timeout=60.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            if runner.process_state(pid) == state:
                return True
        except OSError:
            return False
        time.sleep(0.001)
    raise AssertionError("process %d never reached state %s" % (pid, state))


def step_until(pid, done, run_for=0.002, pause=0.0, timeout=30.0):
    """Lets a stopped process run for `run_for` seconds at a time until `done()`; False if it
    ended first."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if done():
            return True
        os.kill(pid, signal.SIGCONT)
        time.sleep(run_for)
        try:
            os.kill(pid, signal.SIGSTOP)
        except ProcessLookupError:  # it ended meanwhile and was reaped
            return done()
        if not wait_state(pid, "T"):
            return done()
        time.sleep(pause)
    raise AssertionError("the condition did not come within %ss" % timeout)


def dense_image(path, mib):
    """A raw image of `mib` MiB of data without zeros (a copy that takes a while)."""
    block = bytes((i * 31 + 7) & 0xFF or 1 for i in range(1 << 20))
    with open(path, "wb") as f:
        for _ in range(mib):
            f.write(block)
    return path


class Export(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="torvask-export-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.j = lambda name: os.path.join(self.dir, name)

    def export(self, source, target, *options, status=0, **kw):
        code, out, err = run(["--disk=" + source, "--export=" + target] + list(options), **kw)
        self.assertEqual(code, status, err)
        self.assertEqual(out, "")
        return err

    def files(self):
        return sorted(os.listdir(self.dir))

    def test_round_trip_raw_nhd_hdi_vhd98_raw(self):
        # A PC-98 disk of 8 x 17 with one sector more than whole cylinders: the chain pads the
        # last cylinder once, says so, and keeps every byte.
        src = mkimages.pc98_disk(self.j("a.img"), cylinders=300, heads=8, sectors=17)
        with open(src, "r+b") as f:
            f.truncate(40801 * 512)
        write_pattern(src, 0, [3, 100, 20000, 40799, 40800])
        original = whole(src)
        err = self.export(src, self.j("b.nhd"))
        self.assertEqual(err_lines(err), ["torvask: 135 sectors of zeros added to fill the last "
                                          "cylinder of 8 heads x 17 sectors"])
        self.assertEqual(self.export(self.j("b.nhd"), self.j("c.hdi")), "")
        self.assertEqual(self.export(self.j("c.hdi"), self.j("d.hdd"), "--export-format=vhd98"),
                         "")
        self.assertEqual(self.export(self.j("d.hdd"), self.j("e.img")), "")
        padded = original + bytes(135 * 512)
        self.assertEqual(whole(self.j("e.img")), padded)
        # Each header as the emulators write it, from the geometry of the PC-98 table.
        self.assertEqual(whole(self.j("b.nhd")), mkimages.nhd_header(301, 8, 17, comment=b"") +
                         padded)
        self.assertEqual(whole(self.j("c.hdi")), mkimages.hdi_header(301, 8, 17) + padded)
        self.assertEqual(whole(self.j("d.hdd")),
                         mkimages.vhd98_header(301, 8, 17, 512, comment=b"") + padded)
        for name in ("b.nhd", "c.hdi", "d.hdd", "e.img"):
            self.assertEqual(stat.S_IMODE(os.stat(self.j(name)).st_mode), 0o644)

    def test_sasi_disks_keep_their_256_byte_sectors(self):
        src = mkimages.sasi_disk(self.j("a.thd"))
        disk = data_of(src)
        chain = [("a.thd", "b.nhd"), ("b.nhd", "c.hdi"), ("c.hdi", "d.hdd"), ("d.hdd", "e.nhd")]
        for a, b in chain:
            with self.subTest(export=a + " to " + b):
                named = ["--export-format=vhd98"] if b.endswith(".hdd") else []
                self.assertEqual(self.export(self.j(a), self.j(b), *named), "")
                self.assertEqual(data_of(self.j(b)), disk)
        # T98's geometry goes into the headers: 153 cylinders of 8 x 33, 256-byte sectors.
        self.assertEqual(whole(self.j("b.nhd"))[:512],
                         mkimages.nhd_header(153, 8, 33, 256, comment=b""))
        self.assertEqual(whole(self.j("c.hdi"))[:4096], mkimages.hdi_header(153, 8, 33, 256))
        self.assertEqual(whole(self.j("d.hdd"))[:220],
                         mkimages.vhd98_header(153, 8, 33, 256, comment=b""))

    def test_every_container_read_exports(self):
        images = mkimages.emulator_set(self.dir)
        for path in images:
            ext = path.rsplit(".", 1)[1]
            sasi = "sasi" in path
            size = 256 if sasi else 512
            if not sasi:
                write_pattern(path, DATA_OFFSET[ext], [0, 7, 40799], size)
            target = path.replace(".", "-") + (".nhd" if sasi else ".img")
            with self.subTest(image=os.path.basename(path)):
                self.assertEqual(self.export(path, target), "")
                self.assertEqual(data_of(target, "nhd" if sasi else "img"), data_of(path))

    def test_geometry_of_the_new_header(self):
        pc98 = mkimages.pc98_disk(self.j("p.img"), cylinders=100, heads=16, sectors=63)
        mbr = mkimages.mbr_disk(self.j("m.img"), sectors=65536)
        hdi = mkimages.pc98_disk(self.j("h.hdi"), cylinders=100, heads=16, sectors=63,
                                 fmt="hdi")
        cases = [
            # (source, options, cylinders, heads, sectors, sectors added)
            (pc98, [], 100, 16, 63, 0),               # the PC-98 table's entry 0
            (mbr, [], 482, 8, 17, 16),                # no header, no table: 8 x 17
            (hdi, [], 100, 16, 63, 0),                # the source header
            (hdi, ["--export-geometry=8/17"], 742, 8, 17, 112),
            (mbr, ["--export-geometry=255/255"], 2, 255, 255, 64514),
        ]
        for i, (source, options, c, h, s, added) in enumerate(cases):
            with self.subTest(source=os.path.basename(source), options=options):
                target = self.j("g%d.nhd" % i)
                err = self.export(source, target, *options)
                self.assertEqual(whole(target)[:512], mkimages.nhd_header(c, h, s, comment=b""))
                self.assertEqual(os.path.getsize(target), 512 + c * h * s * 512)
                if added:
                    self.assertEqual(err_lines(err), [
                        "torvask: %d sectors of zeros added to fill the last cylinder of %d "
                        "heads x %d sectors" % (added, h, s)])
                else:
                    self.assertEqual(err, "")
        # --export-format over the name.
        self.export(pc98, self.j("named.img"), "--export-format=hdi")
        self.assertEqual(whole(self.j("named.img"))[:4096], mkimages.hdi_header(100, 16, 63))

    def test_the_new_image_is_as_sparse_as_the_source(self):
        # 64 MiB: scattered data, holes, 8 MiB of zeros written out (allocated blocks), and
        # 64 sectors alone in a block each, each of which must stay one block in the copy.
        src = self.j("s.img")
        with open(src, "wb") as f:
            f.truncate(64 << 20)
            for mib_at in (0, 5, 17, 40, 63):
                f.seek(mib_at << 20)
                f.write(bytes(range(1, 256)) * 4112)
            f.seek(20 << 20)
            f.write(bytes(8 << 20))
            for i in range(64):
                f.seek((30 << 20) + i * 65536)
                f.write(b"\x77" * 512)
            os.fsync(f.fileno())
        for target in ("s.nhd", "s.hdi", "s.hdd", "s2.img"):
            with self.subTest(target=target):
                self.export(src, self.j(target), "--export-format=vhd98" if target == "s.hdd"
                            else "--export-format=" + FORMAT_OF[target.rsplit(".", 1)[1]])
                ext = target.rsplit(".", 1)[1]
                self.assertEqual(data_of(self.j(target))[:64 << 20], whole(src))
                used = os.stat(self.j(target)).st_blocks * 512
                data = 5 * 255 * 4112 + 64 * 4096
                # The data, each run at most one block more for the header's shift, and the
                # header's own block.
                self.assertLessEqual(used, data + 5 * 4096 + 2 * 4096 + (4096 if ext == "hdi"
                                                                         else 0), used)
                self.assertLessEqual(used, os.stat(src).st_blocks * 512)

    def test_a_peer_reads_the_raw_image_of_an_mbr_disk_from_an_hdi(self):
        sfdisk = runner.tool("sfdisk")
        if sfdisk is None:
            self.skipTest("sfdisk is not installed")
        src = mkimages.mbr_disk(self.j("m.hdi"), sectors=131072, fmt="hdi")
        self.export(src, self.j("cf.img"))
        dump = subprocess.run([sfdisk, "--dump", self.j("cf.img")], capture_output=True,
                              text=True, timeout=30)
        self.assertEqual(dump.returncode, 0, dump.stderr)
        parts = re.findall(r"start=\s*(\d+), size=\s*(\d+), type=(\w+)(, bootable)?",
                           dump.stdout)
        quarter = (131072 - 2048) // 4
        self.assertEqual(parts, [(str(2048 + i * quarter), str(quarter), t, b) for i, (t, b) in
                                 enumerate([("6", ", bootable"), ("7", ""), ("7", ""),
                                            ("83", "")])])
        self.assertIn("label-id: 0x1a2b3c4d", dump.stdout)

    def test_refusals(self):
        pc98 = mkimages.pc98_disk(self.j("p.img"), cylinders=100, heads=8, sectors=17)
        sasi = mkimages.sasi_disk(self.j("s.thd"))
        big = mkimages.blank_disk(self.j("big.img"), 66000 * 136)
        empty = mkimages.short_file(self.j("tiny.img"))
        with open(self.j("taken.nhd"), "wb") as f:
            f.write(b"keep")
        os.symlink(self.j("nowhere"), self.j("dangling.nhd"))
        os.mkdir(self.j("folder.nhd"))
        s2048 = self.j("s2048.nhd")
        with open(s2048, "wb") as f:
            f.write(mkimages.nhd_header(10, 8, 17, 2048))
            f.truncate(512 + 10 * 8 * 17 * 2048)
        n = self.j("new.nhd")
        cases = [
            ([], ["--export=" + n], "--export needs exactly one --disk"),
            ([pc98, pc98], ["--export=" + n], "--export needs exactly one --disk"),
            ([""], ["--export=" + n], "--export needs exactly one --disk"),
            ([pc98], ["--export=" + n, "/stat"], "drop the program options (/stat)"),
            ([pc98], ["--export=" + n, "--restore-backup=" + pc98], "--restore-backup"),
            ([pc98], ["--export-format=nhd"], "--export-format goes with --export=FILE"),
            ([pc98], ["--export-geometry=8/17"], "--export-geometry goes with --export=FILE"),
            ([pc98], ["--export=" + n, "--export-format=thd"], "--export-format"),
            ([pc98], ["--export=" + n, "--export-geometry=0/17"], "--export-geometry"),
            ([pc98], ["--export=" + self.j("taken.nhd")], "exists; an export never writes"),
            ([pc98], ["--export=" + self.j("dangling.nhd")], "exists; an export never writes"),
            ([pc98], ["--export=" + self.j("folder.nhd")], "exists; an export never writes"),
            ([pc98], ["--export=" + self.dir + "/"], "names a folder"),
            ([pc98], ["--export=" + self.j("none/new.nhd")], "no folder " + self.j("none")),
            ([self.j("missing.img")], ["--export=" + n], "cannot open " + self.j("missing.img")),
            ([self.dir], ["--export=" + n], "is a directory"),
            ([empty], ["--export=" + n], "no sectors to export"),
            ([sasi], ["--export=" + self.j("cf.img")],
             "256-byte sectors, which a raw image (512-byte sectors only) cannot hold: export it"
             " to .nhd or .hdi (--export-format=nhd, hdi or vhd98)"),
            ([sasi], ["--export=" + n, "--export-format=raw"], "cannot hold: export it to .nhd"),
            ([s2048], ["--export=" + self.j("v.hdd"), "--export-format=vhd98"],
             "2048-byte sectors, which a Virtual98 header cannot hold: export it to .nhd or"
             " .hdi"),
            # What the PC-98 emulators open: heads and sectors up to 255, cylinders up to 65535.
            ([pc98], ["--export=" + n, "--export-geometry=256/17"], "heads 1 to 255"),
            ([pc98], ["--export=" + n, "--export-geometry=8/256"], "sectors 1 to 255"),
            ([big], ["--export=" + self.j("v.hdd"), "--export-format=vhd98",
                     "--export-geometry=8/17"],
             "66000 cylinders of 8 heads x 17 sectors (4382.8 MiB) do not fit a Virtual98"),
            # A name that no container, or more than one, goes by.
            ([pc98], ["--export=" + self.j("v.hdd")],
             "v.hdd: .hdd names both Virtual98 and plain raw images; name the container with"
             " --export-format=raw, nhd, hdi or vhd98"),
            ([pc98], ["--export=" + self.j("s.thd2")], "writes no container named .thd2"),
            ([pc98], ["--export=" + self.j("t.thd")], "reads T98 images but does not write"),
        ] + [([pc98], ["--export=" + self.j("out." + ext)],
              "out.%s: TORVASK writes no container named .%s; name the container with "
              "--export-format=raw, nhd, hdi or vhd98 (or end the name in .img, .nhd or .hdi)"
              % (ext, ext)) for ext in ("qcow2", "vhd", "vmdk", "VDI")]
        before = self.files()
        for disks, options, text in cases:
            with self.subTest(disks=disks, options=options):
                code, out, err = run(["--disk=" + d for d in disks] + options)
                self.assertEqual(code, 2, err)
                self.assertEqual(out, "")
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertIn(text, err)
                self.assertEqual(self.files(), before)
        self.assertEqual(whole(self.j("taken.nhd")), b"keep")

    def test_a_failed_write_leaves_nothing(self):
        src = dense_image(self.j("d.img"), 4)

        def small_files():
            resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 20, 1 << 20))

        before = self.files()
        code, _, err = run(["--disk=" + src, "--export=" + self.j("d.nhd"),
                            "--export-geometry=16/64"], preexec_fn=small_files)
        self.assertEqual(code, 253, err)
        self.assertRegex(err, r"^torvask: cannot make .*/\.d\.nhd\.torvask-[0-9a-f]{8} 4194816 "
                              r"bytes long: File too large\n")
        self.assertEqual(self.files(), before)

    def test_no_room_leaves_nothing(self):
        if os.geteuid() != 0:
            self.skipTest("not root: cannot mount a small file system")
        room = self.j("room")
        os.mkdir(room)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", room],
                          capture_output=True).returncode != 0:
            self.skipTest("cannot mount a tmpfs here")
        self.addCleanup(subprocess.run, ["umount", room])
        src = dense_image(self.j("d.img"), 4)
        code, _, err = run(["--disk=" + src, "--export=" + room + "/d.nhd",
                            "--export-geometry=16/64"])
        self.assertEqual(code, 253, err)
        self.assertRegex(err, r"^torvask: cannot write .*/\.d\.nhd\.torvask-[0-9a-f]{8}: No space"
                              r" left on device\n")
        self.assertEqual(os.listdir(room), [])

    def test_a_block_device_source(self):
        if os.geteuid() != 0 or shutil.which("losetup") is None:
            self.skipTest("not root or no losetup: cannot attach a loop device")
        src = mkimages.pc98_disk(self.j("p.img"), cylinders=300, heads=8, sectors=17)
        write_pattern(src, 0, [5, 40799])
        device = runner.attach_loop(self, src, "--read-only")
        self.export(device, self.j("p.nhd"))
        self.assertEqual(data_of(self.j("p.nhd")), whole(src))
        self.assertEqual(whole(self.j("p.nhd"))[:512], mkimages.nhd_header(300, 8, 17,
                                                                           comment=b""))
        # A whole disk's copy is for its owner only.
        self.assertEqual(stat.S_IMODE(os.stat(self.j("p.nhd")).st_mode), 0o600)

    @unittest.skipUnless(SHIM, "the fault library is not built (a sanitizer build cannot load "
                         "it with LD_PRELOAD)")
    def test_a_signal_in_the_middle_leaves_nothing(self):
        src = dense_image(self.j("d.img"), 16)
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
            with self.subTest(signal=sig.name):
                target = self.j("d.nhd")
                # Stopped before its 34th write into the new file: the header and 4 MiB written
                # (in writes of 128 KiB).
                with open(self.j("err.txt"), "wb") as err:
                    p = stopped_at(self.dir, "pwrite", 34, ["--disk=" + src, "--export=" + target],
                                   stdout=err, stderr=err)
                temps = [n for n in os.listdir(self.dir) if ".torvask-" in n]
                self.assertEqual(len(temps), 1)
                self.assertGreaterEqual(os.stat(self.j(temps[0])).st_blocks * 512, 4 << 20)
                self.assertFalse(os.path.exists(target))
                os.kill(p.pid, sig)
                os.kill(p.pid, signal.SIGCONT)
                self.assertEqual(p.wait(timeout=60), 128 + sig)
                self.assertEqual(self.files(), ["d.img", "err.txt"])

    @unittest.skipUnless(SHIM, "the fault library is not built (a sanitizer build cannot load "
                         "it with LD_PRELOAD)")
    def test_a_file_made_meanwhile_is_not_replaced(self):
        src = dense_image(self.j("d.img"), 16)
        target = self.j("d.nhd")
        # Stopped with the image written and synced, before it is named.
        with open(self.j("err.txt"), "wb") as err:
            p = stopped_at(self.dir, "renameat2", 1, ["--disk=" + src, "--export=" + target],
                           stdout=err, stderr=err)
        self.assertTrue(any(".torvask-" in n for n in os.listdir(self.dir)))
        with open(target, "wb") as f:
            f.write(b"someone else's")
        os.kill(p.pid, signal.SIGCONT)
        self.assertEqual(p.wait(timeout=30), 2)
        self.assertEqual(whole(target), b"someone else's")
        self.assertEqual(self.files(), ["d.img", "d.nhd", "err.txt"])
        self.assertIn(b"was made by another program meanwhile", whole(self.j("err.txt")))

    def test_no_progress_without_a_terminal(self):
        src = dense_image(self.j("d.img"), 8)
        self.assertEqual(self.export(src, self.j("d.raw")), "")

class ExportExtent(unittest.TestCase):
    """--export-extent=table: a card's dump cut down to the disk inside it."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="torvask-extent-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.j = lambda name: os.path.join(self.dir, name)

    def test_the_export_ends_with_the_last_partition(self):
        # A PC-98 disk of 100 cylinders of 8 x 17 in a dump of 20000 sectors.
        pc98 = mkimages.pc98_disk(self.j("card.img"), cylinders=100, heads=8, sectors=17)
        write_pattern(pc98, 0, [13599])
        with open(pc98, "r+b") as f:
            f.truncate(20000 * 512)
            f.seek(19999 * 512)
            f.write(b"\xFF" * 512)  # the dump's own bytes past the disk
        mbr = mkimages.mbr_disk(self.j("mbr.img"), sectors=131072)
        with open(mbr, "r+b") as f:
            f.truncate(140000 * 512)
        cases = [
            (pc98, "cut.img", 13600, 13600, ""),
            (pc98, "cut.nhd", 13600, 13600, ""),
            (mbr, "cut.hdi", 131072, 964 * 136, "32 sectors of zeros added"),
        ]
        for source, name, kept, image, padded in cases:
            with self.subTest(target=name):
                status, out, err = run(["--disk=" + source, "--export=" + self.j(name),
                                        "--export-extent=table"])
                self.assertEqual(status, 0, err)
                lines = err_lines(err)
                self.assertEqual(lines[0], "torvask: %d sectors after the end of the last "
                                 "partition left out (--export-extent=table)"
                                 % (os.path.getsize(source) // 512 - kept))
                if padded:
                    self.assertIn(padded, lines[1])
                ext = name.rsplit(".", 1)[1]
                self.assertEqual(len(data_of(self.j(name))), image * 512)
                self.assertEqual(data_of(self.j(name))[:kept * 512],
                                 whole(source)[:kept * 512])
        self.assertEqual(whole(self.j("cut.nhd"))[:512],
                         mkimages.nhd_header(100, 8, 17, comment=b""))

    def test_refusals(self):
        blank = mkimages.blank_disk(self.j("blank.img"), 20000)
        short = mkimages.pc98_disk(self.j("short.img"), cylinders=100, heads=8, sectors=17)
        with open(short, "r+b") as f:
            f.truncate(10000 * 512)
        sasi = mkimages.sasi_disk(self.j("s.thd"))
        for source, text in ((blank, "no partition table"),
                             (short, "a partition ends at sector 13600, past the disk's 10000"),
                             (sasi, "512-byte sectors only")):
            with self.subTest(source=os.path.basename(source)):
                before = sorted(os.listdir(self.dir))
                status, out, err = run(["--disk=" + source, "--export=" + self.j("x.nhd"),
                                        "--export-extent=table"])
                self.assertEqual(status, 2, err)
                self.assertIn(text, err)
                self.assertEqual(sorted(os.listdir(self.dir)), before)


class NewImages(unittest.TestCase):
    """--create: a new blank disk image as the emulators make one, read back by our own
    reader."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="torvask-create-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.j = lambda name: os.path.join(self.dir, name)

    def test_each_container_and_size_rule(self):
        cases = [
            # (file, options, container, sector size, C, H, S, header)
            ("a.nhd", ["--size=40"], "nhd", 512, 603, 8, 17,
             mkimages.nhd_header(603, 8, 17, comment=b"")),
            ("a.hdi", ["--size=40"], "hdi", 512, 603, 8, 17, mkimages.hdi_header(603, 8, 17)),
            ("a.hdd", ["--size=40", "--export-format=vhd98"], "vhd98", 512, 603, 8, 17,
             mkimages.vhd98_header(603, 8, 17, 512, comment=b"")),
            ("a.img", ["--size=40"], "raw", 512, 603, 8, 17, b""),
            ("b.nhd", ["--size=5000"], "nhd", 512, 10159, 16, 63,
             mkimages.nhd_header(10159, 16, 63, comment=b"")),
            ("c.nhd", ["--size=10", "--export-geometry=16/63"], "nhd", 512, 21, 16, 63,
             mkimages.nhd_header(21, 16, 63, comment=b"")),
            ("d.nhd", ["--chs=65535/16/63"], "nhd", 512, 65535, 16, 63,
             mkimages.nhd_header(65535, 16, 63, comment=b"")),
            ("sasi.nhd", ["--size=40", "--sector-size=256"], "nhd", 256, 615, 8, 33,
             mkimages.nhd_header(615, 8, 33, 256, comment=b"")),
            ("sasi.hdi", ["--size=5", "--sector-size=256"], "hdi", 256, 153, 4, 33,
             mkimages.hdi_header(153, 4, 33, 256)),
        ]
        for name, options, container, size, c, h, s, header in cases:
            with self.subTest(file=name, options=options):
                path = self.j(name)
                status, out, err = run(["--create=" + path] + options)
                self.assertEqual((status, out, err), (0, "", ""))
                self.assertEqual(os.path.getsize(path), len(header) + c * h * s * size)
                with open(path, "rb") as f:
                    self.assertEqual(f.read(len(header)), header)
                # Sparse: nothing but the header's blocks.
                self.assertLessEqual(os.stat(path).st_blocks * 512, len(header) + 4096)
                status, out, err = run(["--json", "--disk=" + path])
                disk = json.loads(out)["disks"][0]
                self.assertEqual((disk["container"], disk["sector_size"], disk["sectors"]),
                                 (container, size, c * h * s))

    def test_an_hdi_of_4_gib_says_its_field_cannot_hold_the_size(self):
        path = self.j("big.hdi")
        status, out, err = run(["--create=" + path, "--chs=8192/16/64"])
        self.assertEqual(status, 0, err)
        self.assertEqual(err_lines(err), [
            "torvask: the HDI data size field cannot hold 4294967296 bytes: it says FFFFFFFFh, "
            "and readers take the size from the geometry"])
        with open(path, "rb") as f:
            self.assertEqual(struct.unpack("<I", f.read(16)[12:16])[0], 0xFFFFFFFF)
        status, out, err = run(["--json", "--disk=" + path])
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(json.loads(out)["disks"][0]["sectors"], 8192 * 16 * 64)

    def test_refusals(self):
        with open(self.j("taken.nhd"), "wb") as f:
            f.write(b"keep")
        cases = [
            (["--create=" + self.j("a.nhd")], "needs the new disk's size"),
            (["--create=" + self.j("taken.nhd"), "--size=10"], "exists; --create never writes"),
            (["--create=" + self.j("a.qcow2"), "--size=10"], "--export-format"),
            (["--create=" + self.j("a.hdd"), "--size=10"], "names both Virtual98 and plain raw"),
            (["--create=" + self.j("a.nhd"), "--chs=65536/16/63"], "at most 65535 cylinders"),
            (["--create=" + self.j("a.nhd"), "--chs=100/256/63"], "255 heads"),
            (["--create=" + self.j("a.nhd"), "--size=300000"], "even of 16 heads x 255"),
            (["--create=" + self.j("a.img"), "--size=40", "--sector-size=256"],
             "cannot hold 256-byte sectors"),
            (["--create=" + self.j("a.nhd"), "--size=25", "--sector-size=256"],
             "5, 10, 15, 20, 30 or 40 MiB"),
            (["--create=" + self.j("a.nhd"), "--size=10", "--disk=" + self.j("taken.nhd")],
             "drop --disk"),
        ]
        before = sorted(os.listdir(self.dir))
        for args, text in cases:
            with self.subTest(args=args):
                status, out, err = run(args)
                self.assertEqual(status, 2, err)
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertIn(text, err)
                self.assertEqual(sorted(os.listdir(self.dir)), before)
        self.assertEqual(whole(self.j("taken.nhd")), b"keep")



class ReadHolder:
    """Holds each read of one file until the test lets it go, with fanotify's permission
    events (root, and a kernel that has them): a reader of the file waits in its read meanwhile,
    whatever the machine's load. None from open() where they cannot be had."""
    _INIT, _MARK = "fanotify_init", "fanotify_mark"
    CLASS_CONTENT, CLOEXEC, ACCESS_PERM, MARK_ADD, ALLOW = 0x4, 0x1, 0x20000, 0x1, 0x1
    EVENT = struct.Struct("=IBBHQii")  # event_len, vers, reserved, metadata_len, mask, fd, pid

    @classmethod
    def open(cls, path):
        try:
            import ctypes
            libc = ctypes.CDLL(None, use_errno=True)
            init, mark = getattr(libc, cls._INIT), getattr(libc, cls._MARK)
        except (OSError, AttributeError):
            return None
        mark.argtypes = [ctypes.c_int, ctypes.c_uint, ctypes.c_uint64, ctypes.c_int,
                         ctypes.c_char_p]
        fd = init(cls.CLASS_CONTENT | cls.CLOEXEC, os.O_RDONLY)
        if fd < 0:
            return None
        if mark(fd, cls.MARK_ADD, cls.ACCESS_PERM, -100, os.fsencode(path)) != 0:  # AT_FDCWD
            os.close(fd)
            return None
        return cls(fd)

    def __init__(self, fd):
        self.fd = fd
        self.pending = []

    def next_read(self, timeout=60):
        """Waits for the next read of the file; the reader waits in it until allow()."""
        deadline = time.monotonic() + timeout
        while not self.pending:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                raise AssertionError("the file was not read within %d s" % timeout)
            data = os.read(self.fd, 4096)
            while data:
                length, _, _, _, _, fd, _ = self.EVENT.unpack_from(data)
                self.pending.append(fd)
                data = data[length:]
        return self.pending.pop(0)

    def allow(self, event):
        os.write(self.fd, struct.pack("=iI", event, self.ALLOW))
        os.close(event)

    def close(self):
        """Lets every read go, those held and those to come."""
        if self.fd is None:
            return
        for event in self.pending:
            self.allow(event)
        self.pending = []
        os.close(self.fd)
        self.fd = None


@unittest.skipUnless(os.path.exists(BIN), "torvask not built")
@unittest.skipUnless(tmux_available(), "tmux not installed")
class ExportProgress(unittest.TestCase):
    def test_one_line_updated_in_place_then_the_size_and_time(self):
        d = tempfile.mkdtemp(prefix="torvask-progress-")
        self.addCleanup(shutil.rmtree, d, True)
        # 128 MiB and a little, in whole cylinders of 8 x 17: no padding line.
        src = os.path.join(d, "d.img")
        dense_image(src, 128)
        with open(src, "r+b") as f:
            f.truncate(1928 * 136 * 512)
        # Short names, so that the last line fits the pane's 80 columns.
        holder = ReadHolder.open(src)
        if holder is not None:
            self.addCleanup(holder.close)
        with TmuxSession(["sh", "-c", 'kill -STOP $$; exec "$0" "$@"', BIN, "--disk=d.img",
                          "--export=d.nhd"], env=runs.UTF8, cwd=d) as t:
            pid = t.command_pid()
            wait_state(pid, "T")
            # The share done in three columns, as any line before the end has it.
            line_re = re.compile(r"^(?:  \d| \d\d)%  \d+\.\d of 128\.0 MiB  \d+\.\d MiB/s  "
                                 r"\d+:\d\d left *$")
            shown = lambda: any(line_re.match(line) for line in t.lines())
            if holder is not None:
                self.progress_while_a_read_is_held(t, pid, holder, d, shown)
            else:
                # A little at a time, with pauses, so that a few updates fall due on the way.
                self.assertTrue(step_until(pid, shown, run_for=0.001, pause=0.05),
                                "no progress line before the end:\n" + t.capture())
            progress = [line for line in t.lines() if line.strip()]
            self.assertEqual(len(progress), 1, progress)  # one line, rewritten in place
            if holder is not None:
                holder.close()
            os.kill(pid, signal.SIGCONT)
            self.assertEqual(t.wait_for_exit(timeout=60), 0)
            # A dead pane's lines go to its history (tmux puts its own line at the bottom).
            history = t._run("capture-pane", "-p", "-t", "0", "-S", "-100")
            screen = [line.rstrip() for line in history.split("\n")
                      if line.strip() and not line.startswith("Pane is dead")]
            self.assertEqual(len(screen), 1, screen)
            self.assertRegex(screen[0], r"^Exported d\.nhd: 128\.0 MiB, 262208 sectors of 512 "
                                        r"bytes \(nhd\), in \d+\.\d s$")
        self.assertEqual(sorted(os.listdir(d)), ["d.img", "d.nhd"])

    def progress_while_a_read_is_held(self, t, pid, holder, folder, shown):
        """The copy's first read of the source held for longer than the time between two
        updates; the next one held until the pane shows the update that the block between them
        brought."""
        os.kill(pid, signal.SIGCONT)
        while True:  # the reads before the new file is made are no part of the copy
            event = holder.next_read()
            if any(".torvask-" in n for n in os.listdir(folder)):
                break
            holder.allow(event)
        time.sleep(0.3)  # the updates come 250 ms apart
        holder.allow(event)
        event = holder.next_read()
        deadline = time.monotonic() + 30
        while not shown():
            self.assertLess(time.monotonic(), deadline,
                            "no progress line before the end:\n" + t.capture())
            time.sleep(0.05)
        holder.pending.insert(0, event)  # let go with the rest


if __name__ == "__main__":
    runner.main()
