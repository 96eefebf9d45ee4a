"""Scripted keys (--keys=LIST) on images that the test makes: each disk-writing run, and the
restore of a backup, driven by a key list without a terminal (a new session, standard input a
pipe or /dev/null) writes the same sectors as the same run driven by hand under tmux
(test_runs.py, test_backup.py); every shorter list, and a list that answers no, writes nothing;
a bad key name is refused before anything is opened; standard error gets a transcript of the
boxes (each text, its prompt and the key that answered it) where it is not the terminal; with
a terminal the screen is drawn as usual while the keys come from the list."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import runner  # noqa: E402
from runner import whole  # noqa: E402
import test_runs as runs  # noqa: E402
from tmuxlib import tmux_available  # noqa: E402

BIN = runs.BIN
SECTOR = runs.SECTOR
NUMBERS = b"8\n17\n"  # the PC-98 heads and sectors of the test's PC-98 disk

# Each writing run: its program options, the keys that answer every question yes, and what
# it leaves in sectors 0 to 15, from the sectors before it.
CONVERT_KEYS = ["Enter", "y", "y", "y"]
RESTORE_KEYS = ["Enter", "y", "y"]
MAKE_KEYS = ["Enter", "Down", "Down", "Enter", "y", "y"]  # row 2 of the geometries: 15 x 63


def converted(before):
    return runs.converted_sector0(before) + before[SECTOR:]


def restored(before):
    sector0 = bytearray(runs.IPL_IMAGE + bytes(256))
    sector0[0x0FC] = 0x0D  # boot menu 2.70
    sector0[0x1FE:0x200] = b"\x55\xAA"
    return bytes(sector0) + before[SECTOR:]


def made(before):
    return runs.made_sectors(before, 15, 63)


RUNS = [
    ("conversion", "pc98", [], CONVERT_KEYS, converted),
    ("restore", "combined", ["/r"], RESTORE_KEYS, restored),
    ("make", "mbr", ["/m"], MAKE_KEYS, made),
]


@unittest.skipUnless(os.path.exists(BIN), "torvask not built")
class ScriptedKeys(unittest.TestCase):
    image = runs.Runs.image

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="torvask-keys-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.backups = os.path.join(self.dir, "backups")
        os.mkdir(self.backups)

    def run_torvask(self, args, stdin=b""):
        """The program in a session of its own (no controlling terminal)."""
        r = subprocess.run([BIN, "--lang=en", "--backup-dir=" + self.backups] + args,
                           input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=60, start_new_session=True, cwd=self.dir)
        return r.returncode, r.stderr.decode("utf-8", errors="replace")

    def backup_files(self):
        return sorted(os.path.join(self.backups, n) for n in os.listdir(self.backups))

    def clear_backups(self):
        for name in self.backup_files():
            os.remove(name)

    def test_each_run_writes_what_the_run_by_hand_writes(self):
        for name, kind, options, keys, expected in RUNS:
            with self.subTest(run=name):
                self.clear_backups()
                path = self.image(kind)
                before = runs.read(path)
                status, err = self.run_torvask(
                    ["--disk=" + path, "--keys=" + ",".join(keys)] + options, NUMBERS)
                self.assertEqual(status, 0, err)
                self.assertIn("Completed.", err)
                self.assertEqual(runs.read(path), expected(before))
                # The backup is made as in a run by hand.
                [backup] = self.backup_files()
                self.assertEqual(whole(backup), before)

    def test_a_short_list_or_a_no_writes_nothing(self):
        cases = []
        for name, kind, options, keys, _ in RUNS:
            for n in range(1, len(keys)):
                cases.append((name, kind, options, keys[:n]))
            cases.append((name, kind, options, keys[:-1] + ["n"]))
            cases.append((name, kind, options, keys[:-1] + ["Esc"]))
        # A make run whose list picks the geometry with a key that picks nothing.
        cases.append(("make", "mbr", ["/m"], ["Enter", "Down", "y", "y", "y"]))
        for name, kind, options, keys in cases:
            with self.subTest(run=name, keys=keys):
                self.clear_backups()
                path = self.image(kind)
                before = whole(path)
                status, err = self.run_torvask(
                    ["--disk=" + path, "--keys=" + ",".join(keys)] + options, NUMBERS)
                self.assertEqual(status, 254, err)
                self.assertIn("Canceled by [ESC] or [N] key.", err)
                self.assertEqual(whole(path), before)
                self.assertEqual(self.backup_files(), [])

    def test_the_restore_of_a_backup(self):
        path = self.image("pc98")
        original = whole(path)
        saved = os.path.join(self.dir, "saved.bak")
        replacement = converted(runs.read(path))
        with open(saved, "wb") as f:
            f.write(replacement)
        for keys in (["n"], ["Enter"], ["Esc", "y"]):
            with self.subTest(keys=keys):
                status, err = self.run_torvask(
                    ["--disk=" + path, "--restore-backup=" + saved, "--keys=" + ",".join(keys)])
                self.assertEqual(status, 254, err)
                self.assertEqual(whole(path), original)
                self.assertEqual(self.backup_files(), [])
        status, err = self.run_torvask(
            ["--disk=" + path, "--restore-backup=" + saved, "--keys=y"])
        self.assertEqual(status, 0, err)
        self.assertIn("Restored %s from %s." % (path, saved), err)
        self.assertEqual(runs.read(path), replacement)
        self.assertEqual(whole(path)[16 * SECTOR:], original[16 * SECTOR:])
        [own] = self.backup_files()
        self.assertEqual(whole(own), original[:16 * SECTOR])

    def test_a_scripted_run_leaves_a_transcript_of_its_boxes(self):
        # Standard error is no terminal: each box's text, then its prompt and the key that
        # answered it.
        banner = "TORVASK 1.30: NEC PC-98 / IBM PC-AT disk format converter\n Target Drive[80]\n"
        status, err = self.run_torvask(["--disk=" + self.image("mbr"), "--keys=Enter"])
        self.assertEqual((status, err), (255, banner + " This disk drive is NOT NEC98 formatted."
                                              "\n Hit any key to continue. Esc\nCanceled.\n"))
        path = self.image("pc98")
        before = whole(path)
        status, err = self.run_torvask(["--disk=" + path, "--keys=Enter,y,y,n"], NUMBERS)
        self.assertEqual(status, 254, err)
        self.assertTrue(err.startswith(banner + " Convert disk administration format from "
                                       "NEC98 to MBR.\n Sure? (y/n) y\n"), err)
        self.assertIn("\n PC98 BIOS head:Sector = 8:17\n Sure? (y/n) y\n", err)
        self.assertTrue(err.endswith("\nWish to WRITE to Disk ?\n Sure? (y/n) n\n"
                                     "Canceled by [ESC] or [N] key.\n"), err)
        self.assertEqual(whole(path), before)

    def test_a_bad_key_name_is_refused_before_anything_is_opened(self):
        path = self.image("pc98")
        before = whole(path)
        for value in ("Enter,yes", "Enter,,y", "Return", "Enter,y,y,y,"):
            with self.subTest(keys=value):
                status, err = self.run_torvask(["--disk=" + path, "--keys=" + value], NUMBERS)
                self.assertEqual(status, 2)
                self.assertEqual(err.count("\n"), 1, err)
                self.assertIn("--keys", err)
                self.assertEqual(whole(path), before)
                self.assertEqual(self.backup_files(), [])

    @unittest.skipUnless(tmux_available(), "tmux not installed")
    def test_with_a_terminal_the_screen_is_drawn_and_the_keys_come_from_the_list(self):
        path = self.image("pc98")
        before = runs.read(path)
        t = runs.Runs.start(self, path, "--keys=" + ",".join(CONVERT_KEYS),
                            "--backup-dir=" + self.backups, stdin="8\\n17\\n")
        self.assertEqual(t.wait_for_exit(), 0)
        screen = "".join(t.lines())
        self.assertIn("Completed.", screen)
        self.assertIn("NEC+", screen)  # the drive list drawn again after the write
        self.assertNotIn("Sure? (y/n) y", screen)  # the boxes were on the screen: no transcript
        self.assertEqual(runs.read(path), converted(before))


if __name__ == "__main__":
    runner.main()
