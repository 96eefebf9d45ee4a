"""The backups of the real program under tmux (80x25), on images that the test makes: each
run leaves a backup of sectors 0 to 15 as they were, mode 0600, named in the log; --no-backup
leaves none; a backup that cannot be made stops the write; --restore-backup brings an image
back byte for byte after a y, leaves it after an n, and refuses a file of the wrong size."""

import os
import random
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import runner  # noqa: E402
from runner import whole  # noqa: E402
import test_runs as runs  # noqa: E402
from tmuxlib import tmux_available  # noqa: E402

BIN = runs.BIN
SECTOR = runs.SECTOR
BACKUP_BYTES = 16 * SECTOR


@unittest.skipUnless(os.path.exists(BIN), "torvask not built")
@unittest.skipUnless(tmux_available(), "tmux not installed")
class Backups(unittest.TestCase):
    # The drivers of the run tests: start under tmux, wait for a text, answer.
    start = runs.Runs.start
    wait_for = runs.Runs.wait_for
    answer = runs.Runs.answer
    choose_drive = runs.Runs.choose_drive
    wait_for_file_text = runs.Runs.wait_for_file_text

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="torvask-backup-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.backups = os.path.join(self.dir, "backups")
        os.mkdir(self.backups)

    def image(self, kind):
        path = runs.Runs.image(self, kind)
        # Sectors the runs never write but the backup must hold: a pattern in 12 to 15.
        rng = random.Random(kind)
        with open(path, "r+b") as f:
            f.seek(12 * SECTOR)
            f.write(bytes(rng.randrange(256) for _ in range(4 * SECTOR)))
        return path

    def backup_files(self, where=None):
        where = where or self.backups
        return sorted(os.path.join(where, n) for n in os.listdir(where) if n.endswith(".bak"))

    # The three runs to their write, answering yes to each question.
    def run_to_the_end(self, kind, path, *options):
        args = {"pc98": [], "combined": ["/r"], "mbr": ["/m"]}[kind]
        t = self.start(path, *(list(options) + args), stdin="8\\n17\\n" if kind == "pc98"
                       else None, suffix="2> err.txt")
        self.choose_drive(t)
        if kind == "pc98":
            self.answer(t, "Convert disk administration format from NEC98 to MBR.", "y")
            self.answer(t, "PC98 BIOS head:Sector = 8:17", "y")
            self.answer(t, "Wish to WRITE to Disk ?", "y")
        elif kind == "combined":
            self.answer(t, "Generate NEC PC-98 IPL code", "y")
            self.answer(t, "Modifying disk data.", "y")
        else:
            self.answer(t, "Select PC-98 BIOS parameter", "Enter")
            self.answer(t, "The partition table will be converted", "y")
            self.answer(t, "Modifying disk data.", "y")
        return t

    def err_text(self, t):
        with open(t.path("err.txt"), "rb") as f:
            return f.read().decode("utf-8", errors="replace")

    def test_each_run_leaves_a_backup_of_the_sectors_as_they_were(self):
        for kind in ("pc98", "combined", "mbr"):
            with self.subTest(run=kind):
                for name in self.backup_files():
                    os.remove(name)
                path = self.image(kind)
                before = runs.read(path)
                t = self.run_to_the_end(kind, path, "--backup-dir=" + self.backups)
                self.assertEqual(t.wait_for_exit(), 0)
                self.assertNotEqual(runs.read(path), before)  # the run did write
                files = self.backup_files()
                self.assertEqual(len(files), 1, files)
                self.assertEqual(whole(files[0]), before)
                self.assertEqual(stat.S_IMODE(os.stat(files[0]).st_mode), 0o600)
                name = os.path.basename(files[0])
                self.assertRegex(name, r"^torvask-%s\.img-\d{8}-\d{6}\.bak$" % kind)
                self.assertIn("Backup of sectors 0 to 15 of %s: %s" % (path, files[0]),
                              self.err_text(t))
                t.kill()

    def test_the_backup_goes_to_the_current_directory_by_default(self):
        path = self.image("pc98")
        before = runs.read(path)
        t = self.run_to_the_end("pc98", path)
        self.assertEqual(t.wait_for_exit(), 0)
        files = self.backup_files(t.dir)
        self.assertEqual(len(files), 1)
        self.assertEqual(whole(files[0]), before)

    def test_no_backup_leaves_none(self):
        path = self.image("pc98")
        t = self.run_to_the_end("pc98", path, "--no-backup", "--backup-dir=" + self.backups)
        self.assertEqual(t.wait_for_exit(), 0)
        self.assertEqual(self.backup_files(), [])
        self.assertEqual(self.backup_files(t.dir), [])
        self.assertNotIn("Backup of", self.err_text(t))

    def test_a_folder_that_cannot_take_the_backup_is_refused_before_anything(self):
        # No such folder, and a file in place of a folder: one line that names it, status 2,
        # before the screen is drawn or any question asked.
        blocker = os.path.join(self.dir, "a-file")
        with open(blocker, "w") as f:
            f.write("x")
        for kind in ("pc98", "combined", "mbr", "restore"):
            for where in (os.path.join(self.dir, "missing"), blocker):
                with self.subTest(run=kind, where=where):
                    path = self.image("pc98" if kind == "restore" else kind)
                    before = whole(path)
                    args = {"pc98": [], "combined": ["/r"], "mbr": ["/m"],
                            "restore": ["--restore-backup=" + blocker]}[kind]
                    if kind == "restore":
                        with open(blocker, "wb") as f:
                            f.write(bytes(BACKUP_BYTES))
                    t = self.start(path, "--backup-dir=" + where, *args, suffix="2> err.txt")
                    self.assertEqual(t.wait_for_exit(), 2)
                    text = self.err_text(t)
                    self.assertEqual(text.count("\n"), 1, text)
                    self.assertIn("--backup-dir=" + where, text)
                    self.assertNotIn("NEC PC-98", t.capture())  # no title: nothing drawn
                    self.assertEqual(whole(path), before)
                    t.kill()

    def test_a_backup_that_cannot_be_made_at_the_write_stops_it(self):
        # The folder is there when the run starts and gone when it writes; the conversion and
        # the restore end with 253 ("Aborted: Device Error."), the make run with the status of
        # the write, CCh (write fault), as for any failed write.
        for kind, status in (("pc98", 253), ("combined", 253), ("mbr", 0xCC)):
            with self.subTest(run=kind):
                where = os.path.join(self.dir, "going-" + kind)
                os.mkdir(where)
                path = self.image(kind)
                before = whole(path)
                args = {"pc98": [], "combined": ["/r"], "mbr": ["/m"]}[kind]
                t = self.start(path, "--backup-dir=" + where, *args,
                               stdin="8\\n17\\n" if kind == "pc98" else None,
                               suffix="2> err.txt")
                self.choose_drive(t)
                last = {"pc98": "Wish to WRITE to Disk ?", "combined": "Modifying disk data.",
                        "mbr": "Modifying disk data."}[kind]
                if kind == "pc98":
                    self.answer(t, "Convert disk administration format from NEC98 to MBR.", "y")
                    self.answer(t, "PC98 BIOS head:Sector = 8:17", "y")
                elif kind == "combined":
                    self.answer(t, "Generate NEC PC-98 IPL code", "y")
                else:
                    self.answer(t, "Select PC-98 BIOS parameter", "Enter")
                    self.answer(t, "The partition table will be converted", "y")
                self.wait_for(t, last)
                os.rmdir(where)
                t.send_keys("y")
                if kind != "pc98":
                    self.answer(t, "Disk write error (MBR).[80]", "Space")
                self.assertEqual(t.wait_for_exit(), status)
                self.assertIn("Aborted: Device Error.", self.err_text(t))
                self.assertEqual(whole(path), before)
                self.assertIn("No backup, nothing written: cannot use the backup folder "
                              + where, self.err_text(t))
                t.kill()

    # --- --restore-backup ---

    def restore(self, backup, disk, *options):
        t = self.start(disk, "--restore-backup=" + backup, *options, suffix="2> err.txt")
        self.wait_for_file_text(t.path("err.txt"), "(y/n)")
        return t

    def converted_with_backup(self):
        path = self.image("pc98")
        original = whole(path)
        t = self.run_to_the_end("pc98", path, "--backup-dir=" + self.backups)
        self.assertEqual(t.wait_for_exit(), 0)
        t.kill()
        self.assertNotEqual(whole(path), original)
        [backup] = self.backup_files()
        os.rename(backup, os.path.join(self.dir, "saved.bak"))
        return path, original, os.path.join(self.dir, "saved.bak")

    def test_restore_brings_the_image_back_byte_for_byte(self):
        path, original, backup = self.converted_with_backup()
        converted = runs.read(path)
        converted_file = whole(path)
        t = self.restore(backup, path, "--backup-dir=" + self.backups)
        question = self.err_text(t)
        self.assertIn("Write the backup %s to sectors 0 to 15 of %s? (y/n)" % (backup, path),
                      question)
        self.assertEqual(whole(path), converted_file)  # nothing written before the answer
        t.send_keys("y")
        self.assertEqual(t.wait_for_exit(), 0)
        self.assertEqual(whole(path), original)
        self.assertIn("Restored %s from %s." % (path, backup), self.err_text(t))
        # It too kept what it overwrote.
        [own] = self.backup_files()
        self.assertEqual(whole(own), converted)

    def test_restore_answered_no_writes_nothing(self):
        path, original, backup = self.converted_with_backup()
        converted = whole(path)
        for key in ("n", "Escape"):
            with self.subTest(key=key):
                t = self.restore(backup, path, "--backup-dir=" + self.backups)
                time.sleep(0.2)
                t.send_keys(key)
                self.assertEqual(t.wait_for_exit(), 254)
                self.assertEqual(whole(path), converted)
                self.assertEqual(self.backup_files(), [])
                t.kill()

    def test_restore_without_a_terminal_writes_nothing(self):
        path, original, backup = self.converted_with_backup()
        converted = whole(path)
        r = subprocess.run([BIN, "--disk=" + path, "--restore-backup=" + backup, "--no-backup"],
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=30, start_new_session=True)
        self.assertEqual(r.returncode, 254)
        self.assertIn(b"(y/n)", r.stderr)
        self.assertEqual(whole(path), converted)

    def test_restore_refuses_a_wrong_file_or_disk_count(self):
        path = self.image("pc98")
        before = whole(path)
        cases = []
        for size in (0, 512, BACKUP_BYTES - 1, BACKUP_BYTES + 1):
            name = os.path.join(self.dir, "size%d.bak" % size)
            with open(name, "wb") as f:
                f.write(b"\xAA" * size)
            cases.append(([path], name, "is not a backup"))
        good = os.path.join(self.dir, "good.bak")
        with open(good, "wb") as f:
            f.write(b"\xAA" * BACKUP_BYTES)
        cases.append(([path], self.dir, "is not a backup"))  # a folder
        cases.append(([path], os.path.join(self.dir, "none.bak"), "cannot open the backup"))
        cases.append(([], good, "exactly one --disk"))
        cases.append(([path, path], good, "exactly one --disk"))
        for disks, backup, text in cases:
            with self.subTest(disks=len(disks), backup=backup):
                r = subprocess.run([BIN] + ["--disk=" + d for d in disks] +
                                   ["--restore-backup=" + backup], stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30,
                                   start_new_session=True)
                self.assertEqual(r.returncode, 2)
                self.assertIn(text, r.stderr.decode())
                self.assertNotIn("(y/n)", r.stderr.decode())
                self.assertEqual(whole(path), before)


if __name__ == "__main__":
    runner.main()
