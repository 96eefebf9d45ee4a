"""The three disk-writing runs of the real program under tmux (80x25), on images that the test
makes: the conversion with the numbers typed or piped, the restore and its refusal of a pure
PC-98 disk, the make run on an MBR disk and its refusal of a GPT disk, every cancel, a disk
that cannot be written, and a conversion on a Japanese console."""

import os
import shutil
import struct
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
from tmuxlib import TmuxSession, tmux_available  # noqa: E402

BUILD = os.environ.get("TORVASK_BUILD", os.path.join(HERE, "..", "..", "build"))
BIN = os.environ.get("TORVASK_BIN", os.path.join(BUILD, "torvask"))
UTF8 = {"LC_ALL": "C.UTF-8"}
SECTOR = 512

# The PC-98 IPL that the restore and make runs write to bytes 000h to 0FFh of sector 0.
IPL_IMAGE = bytes.fromhex(
    "EB0A909049504C31 0000001EA08405B4 8ECD1BA820742232 DBB414CD1B721A80"
    "FB847515E8960073 03EB6B90B424BB00 04B93012BA4001CD 1BBB0001B484CD1B"
    "B40633C933D2508C C82DC0038EC05833 EDCD1B7241B406BA 010081C50008CD1B"
    "7234BA0400F7C300 AA7403BA0200B406 BB001C81C50008CD 1B721B508BC5B104"
    "D3E88CC103C18BF0 58E815002E89360A 002EFF1E0800E808 00B40ECD1BB90100"
    "CB56A0840532DBB4 14CD1B720E80FB84 75092EC606D40000 E802005EC3B4B0BE"
    "D000BA06001E0E1F CD1BB4B0CD1B1FC3 1E00000001000000 0000000000000000"
    + "00" * 16 + "00" * 14 + "55AA")
assert len(IPL_IMAGE) == 256

# The PC-98 disk of the tests: 600 cylinders of 8 x 17, two active partitions (kind 21h) on
# cylinders 1 to 299 and 300 to 599, boot menu 2.70.
PC98_CYLINDERS, PC98_HEADS, PC98_SECTORS = 600, 8, 17
PC98_PARTS = [(1, 299), (300, 599)]


def read(path, lba=0, count=16):
    with open(path, "rb") as f:
        f.seek(lba * SECTOR)
        return f.read(count * SECTOR)


def sleep_for_keys():
    # Longer than the wait that tells a lone Esc from an escape sequence.
    time.sleep(0.2)


def converted_sector0(before):
    """Sector 0 as the conversion leaves the test's PC-98 disk: the IPL kept but CBh at 00Ch,
    one MBR slot per active partition (kind 21h is type 0Eh, which ends inside CHS reach and
    so becomes 06h), placed on the PC/AT geometry that the program reports for the image,
    slots 2 and 3 as they were, 55h AAh at 1FEh."""
    s = bytearray(before[:SECTOR])
    s[0x00C] = 0xCB
    count = PC98_CYLINDERS * PC98_HEADS * PC98_SECTORS
    geometry = mkimages.lba_assisted(count)
    per_cyl = PC98_HEADS * PC98_SECTORS
    for slot, (first, last) in enumerate(PC98_PARTS):
        entry = mkimages.mbr_entry(0x06, first * per_cyl, (last - first + 1) * per_cyl, False,
                                   geometry)
        s[0x1BE + 16 * slot: 0x1CE + 16 * slot] = entry
    s[0x1FE:0x200] = b"\x55\xAA"
    return bytes(s)


SYSTEM_IDS = {0x81: (0x01, 0x02, 0x04, 0x14), 0xA1: (0x06, 0x0E, 0x16, 0x1E, 0xC4, 0xC6),
              0xB1: (0x07, 0x17), 0xE1: (0x0B, 0x0C, 0x1B, 0x1C)}


def made_sectors(sector0, heads, sectors):
    """Sectors 0 to 15 as the make run writes them for the MBR in `sector0` and the chosen
    PC-98 geometry: the IPL with menu code 0Dh, one PC-98 entry per used MBR slot, the stub."""
    out = bytearray(16 * SECTOR)
    out[0:256] = IPL_IMAGE
    out[0x0FC] = 0x0D
    out[0x1FE:0x200] = b"\x55\xAA"
    hs = heads * sectors
    k = 0
    for slot in range(4):
        fsid = sector0[0x1BE + 16 * slot + 4]
        start, blocks = struct.unpack_from("<II", sector0, 0x1BE + 16 * slot + 8)
        if start == 0 or blocks == 0:
            continue
        c0 = (start // hs) & 0xFFFF
        c1 = ((blocks // hs) + c0 - 1) & 0xFFFF
        sid = next((s for s, types in SYSTEM_IDS.items() if fsid in types), 0)
        e = bytearray(32)
        e[0], e[1] = 0xA1, sid
        # A start off a cylinder boundary is given by head and sector too.
        r = start % hs
        e[4], e[5], e[8], e[9] = r % sectors, r // sectors, r % sectors, r // sectors
        struct.pack_into("<H", e, 6, c0)
        struct.pack_into("<H", e, 10, c0)
        struct.pack_into("<BBH", e, 12, sectors - 1, heads - 1, c1)
        e[16:32] = b"PC-98 Partition\0"
        out[SECTOR + 32 * k: SECTOR + 32 * (k + 1)] = e
        k += 1
    stub = 2 * SECTOR
    out[stub: stub + 3] = b"\xE9\xD1\x02"
    out[stub + 0x53: stub + 0x57] = b"NEC "
    out[stub + 0x8F: stub + 0x93] = b"2.70"
    out[stub + 0x2D4] = 0xCB
    return bytes(out)


@unittest.skipUnless(os.path.exists(BIN), "torvask not built")
@unittest.skipUnless(tmux_available(), "tmux not installed")
class Runs(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="torvask-runs-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def image(self, kind, name=None):
        path = os.path.join(self.dir, name or kind + ".img")
        if kind == "pc98":
            mkimages.pc98_disk(path, PC98_CYLINDERS, PC98_HEADS, PC98_SECTORS)
        elif kind == "combined":
            mkimages.pc98_disk(path, PC98_CYLINDERS, PC98_HEADS, PC98_SECTORS)
            with open(path, "r+b") as f:
                f.write(converted_sector0(read(path, 0, 1)))
        elif kind == "mbr":
            mkimages.mbr_disk(path)
        elif kind == "gpt":
            mkimages.gpt_disk(path)
        return path

    def start(self, disk, *args, lang="en", stdin=None, suffix=""):
        command = [BIN, "--lang=" + lang, "--disk=" + disk] + list(args)
        if stdin is not None:
            # A pipe into the program: its standard input; the keys still come from the pane.
            t = TmuxSession(["printf", stdin], env=UTF8,
                            shell_suffix="| " + " ".join(command) + " " + suffix)
        else:
            t = TmuxSession(command, env=UTF8, shell_suffix=suffix)
        self.addCleanup(t.kill)
        return t

    def wait_for(self, t, text, timeout=10.0):
        """Waits for `text` on the pane, also where it wraps from one row to the next (the
        console goes on at the next row's start after column 79); returns the screen with its
        rows joined."""
        deadline = time.monotonic() + timeout
        flat = ""
        while time.monotonic() < deadline:
            flat = "".join(t.lines())
            if text in flat:
                return flat
            time.sleep(0.05)
        self.fail("%r did not appear within %ss; the pane shows:\n%s" % (text, timeout,
                                                                          t.capture()))

    def answer(self, t, text, *keys, timeout=10.0):
        """Waits for `text` on the pane, then presses the keys."""
        self.wait_for(t, text, timeout=timeout)
        for k in keys:
            t.send_keys(k)
            sleep_for_keys()

    def type_line(self, t, text):
        t.send_keys(text, literal=True)
        t.send_keys("Enter")
        sleep_for_keys()

    def choose_drive(self, t):
        self.answer(t, "Select DISK DRIVE", "Enter")

    # --- the conversion ---

    def convert_to_the_numbers(self, t):
        self.choose_drive(t)
        self.answer(t, "Convert disk administration format from NEC98 to MBR.", "y")

    def finish_conversion(self, t):
        self.answer(t, "PC98 BIOS head:Sector = 8:17", "y")
        self.answer(t, "Wish to WRITE to Disk ?", "y")
        self.assertEqual(t.wait_for_exit(), 0)

    def check_converted(self, path, before):
        after = read(path)
        self.assertEqual(after[:SECTOR], converted_sector0(before))
        self.assertEqual(after[0x004:0x008], b"IPL1")
        self.assertEqual(after[0x0FE:0x100], b"\x55\xAA")
        self.assertEqual(after[SECTOR:], before[SECTOR:])

    def test_conversion_with_the_numbers_typed(self):
        path = self.image("pc98")
        before = read(path)
        t = self.start(path)
        self.convert_to_the_numbers(t)
        screen = self.wait_for(t, "Please enter BIOS head number   ==>")
        self.assertIn("Auto recgonization of PC98 BIOS head:Sector = [8]:[17]", screen)
        self.type_line(t, "8")
        self.answer(t, "Please enter BIOS sector number ==>")
        self.type_line(t, "17")
        self.finish_conversion(t)
        screen = "".join(t.lines())
        self.assertIn("Completed.", screen)
        self.assertIn("==>8", screen)  # the numbers were echoed where they were typed
        self.assertIn("NEC+", screen)  # the list redrawn after the rescan
        self.check_converted(path, before)

    def test_conversion_with_the_numbers_piped(self):
        path = self.image("pc98")
        before = read(path)
        t = self.start(path, stdin="8\\n17\\n")
        self.convert_to_the_numbers(t)
        self.finish_conversion(t)
        self.assertIn("Completed.", t.capture())
        self.check_converted(path, before)

    # --- the restore ---

    def test_restore_then_a_second_restore_is_refused(self):
        path = self.image("combined")
        before = read(path)
        t = self.start(path, "/r")
        self.choose_drive(t)
        self.answer(t, "Generate NEC PC-98 IPL code to MBR & NEC98 formatted disk.", "y")
        self.answer(t, "Modifying disk data.", "y")
        self.assertEqual(t.wait_for_exit(), 0)
        self.assertIn("Completed.", t.capture())
        after = read(path)
        expected = bytearray(IPL_IMAGE + bytes(256))
        expected[0x0FC] = 0x0D  # boot menu 2.70
        expected[0x1FE:0x200] = b"\x55\xAA"
        self.assertEqual(after[:SECTOR], bytes(expected))
        self.assertEqual(after[SECTOR:], before[SECTOR:])

        t = self.start(path, "/r")
        self.choose_drive(t)
        self.answer(t, "This disk drive is true NEC98 format (No MBR). Unable to restore.",
                    "Space")
        self.assertEqual(t.wait_for_exit(), 255)
        self.assertIn("Canceled.", t.capture())
        self.assertEqual(read(path), after)

    # --- the make run ---

    def test_make_on_an_mbr_disk_then_it_lists_as_pc98(self):
        path = self.image("mbr")
        before = read(path)
        t = self.start(path, "/m")
        self.choose_drive(t)
        # Row 2: 15 x 63, which fits none of the partitions by whole cylinders.
        self.answer(t, "Select PC-98 BIOS parameter", "Down", "Down", "Enter")
        self.answer(t, "The partition table will be converted to PC-98 system", "y")
        self.answer(t, "Modifying disk data.", "y")
        self.assertEqual(t.wait_for_exit(), 0)
        screen = t.capture()
        self.assertIn("Completed.", screen)
        self.assertEqual(read(path), made_sectors(before, 15, 63))

        listing = subprocess.run([BIN, "--lang=en", "--disk=" + path, "/stat"],
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, timeout=30, start_new_session=True)
        self.assertEqual(listing.returncode, 0)
        out = listing.stdout.decode()
        self.assertIn("PC98", out)
        self.assertIn("NEC PC-98 system", out)

    def test_make_on_a_gpt_disk_is_refused(self):
        path = self.image("gpt")
        before = read(path, 0, 64)
        t = self.start(path, "/m")
        self.choose_drive(t)
        self.answer(t, "A partition lies in sectors 1 to 15, where the PC-98 table goes.",
                    "Space")
        self.assertEqual(t.wait_for_exit(), 255)
        self.assertEqual(read(path, 0, 64), before)

    # --- Esc and n ---

    def test_esc_and_no_cancel_every_run_and_write_nothing(self):
        convert = ["Select DISK DRIVE", "Convert disk administration format from NEC98 to MBR.",
                   "PC98 BIOS head:Sector", "Wish to WRITE to Disk ?"]
        restore = ["Select DISK DRIVE", "Generate NEC PC-98 IPL code", "Modifying disk data."]
        make = ["Select DISK DRIVE", "Select PC-98 BIOS parameter",
                "The partition table will be converted", "Modifying disk data."]
        runs = [("pc98", [], convert), ("combined", ["/r"], restore), ("mbr", ["/m"], make)]
        for kind, args, questions in runs:
            for stop, question in enumerate(questions):
                with self.subTest(run=kind, question=question):
                    path = self.image(kind)
                    before = read(path)
                    t = self.start(path, *args, stdin="8\\n17\\n" if kind == "pc98" else None)
                    for earlier in questions[:stop]:
                        if earlier == "Select DISK DRIVE" or earlier.startswith("Select PC-98"):
                            self.answer(t, earlier, "Enter")
                        else:
                            self.answer(t, earlier, "y")
                    lists = question == "Select DISK DRIVE" or question.startswith("Select PC-98")
                    self.answer(t, question, "Escape" if lists else "n")
                    self.assertEqual(t.wait_for_exit(), 254)
                    # The final line may begin anywhere on its row and wrap at column 80.
                    self.assertIn("Canceled by [ESC] or [N] key.",
                                  t.capture().replace("\n", ""))
                    self.assertEqual(read(path), before)
                    t.kill()

    # --- a disk that cannot be written ---

    def read_only_disk(self, path):
        """The image as a disk that refuses writes: a read-only loop device when root may make
        one, else the file without write permission."""
        if os.geteuid() == 0 and shutil.which("losetup"):
            r = subprocess.run(["losetup", "-r", "-f", "--show", path], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
            if r.returncode == 0:
                device = r.stdout.decode().strip()
                self.addCleanup(subprocess.run, ["losetup", "-d", device])
                return device
        # A file without write permission: the test's user may not write it, and the program
        # takes a file without write bits as write-protected even for root.
        os.chmod(path, 0o444)
        return path

    def test_a_disk_that_cannot_be_written(self):
        cases = [
            ("pc98", [], ["Select DISK DRIVE", "Convert disk administration format",
                          "PC98 BIOS head:Sector", "Wish to WRITE to Disk ?"], 253),
            ("combined", ["/r"], ["Select DISK DRIVE", "Generate NEC PC-98 IPL code",
                                  "Modifying disk data.", "Disk write error (MBR).[80]"], 253),
            ("mbr", ["/m"], ["Select DISK DRIVE", "Select PC-98 BIOS parameter",
                             "The partition table will be converted", "Modifying disk data.",
                             "Disk write error (MBR).[80]"], 3),
        ]
        for kind, args, questions, status in cases:
            with self.subTest(run=kind):
                path = self.image(kind)
                before = read(path)
                disk = self.read_only_disk(path)
                t = self.start(disk, *args, stdin="8\\n17\\n" if kind == "pc98" else None)
                for question in questions:
                    if question == "Select DISK DRIVE" or question.startswith("Select PC-98"):
                        self.answer(t, question, "Enter")
                    else:
                        self.answer(t, question, "y")
                self.assertEqual(t.wait_for_exit(), status)
                self.assertIn("Aborted: Device Error.", t.capture())
                self.assertEqual(read(path), before)
                t.kill()

    # --- a Japanese console ---

    def test_conversion_on_a_japanese_console(self):
        path = self.image("pc98")
        before = read(path)
        t = self.start(path, lang="ja", suffix="2> err.txt")
        err = t.path("err.txt")
        self.answer(t, "キーで選択してください", "Enter")
        screen = t.wait_for_text("このディスクドライブをNEC PC-98形式からMBR形式に変更します.")
        self.assertIn("よろしいですか？(y/n)", screen)
        t.send_keys("y")
        self.wait_for_file_text(err, "BIOSヘッド数は==>")
        self.type_line(t, "8")
        self.wait_for_file_text(err, "BIOSセクタ数は==>")
        self.type_line(t, "17")
        self.answer(t, "PC98 BIOS ヘッド数：セクタ数= 8：17", "y")
        self.answer(t, "パーティションテーブルを作成しディスクに書き込みます.", "y")
        self.assertEqual(t.wait_for_exit(), 0)
        with open(err, "rb") as f:
            text = f.read().decode("utf-8")
        self.assertIn("PC-98でのBIOSパラメータを自動認識しました. BIOS head:Sector = [8]:[17]", text)
        last = text.splitlines()[-1]
        self.assertEqual(last.rstrip(" "), "完了しました.")
        self.check_converted(path, before)

    def wait_for_file_text(self, path, text, timeout=10.0):
        deadline = time.monotonic() + timeout
        content = ""
        while time.monotonic() < deadline:
            try:
                with open(path, "rb") as f:
                    content = f.read().decode("utf-8", errors="replace")
            except FileNotFoundError:
                content = ""
            if text in content:
                return content
            time.sleep(0.05)
        self.fail("%r did not reach %s; it holds:\n%s" % (text, path, content))


if __name__ == "__main__":
    runner.main()
