"""The Linux layer of the real program under signals and other programs, in tmux (80x25) on
images that the test makes: a broken pipe and the ending signals leave the terminal as it was;
--restore-backup refuses a FIFO at once; paths that are not ASCII are named so that they can be
found; a write does not go to another disk put at the path, nor over sectors that another
program changed while the program asked; the make run refuses a hybrid GPT disk; the lock wait
is shown while it lasts and Ctrl-C ends it; a backup path longer than a row stays readable."""

import fcntl
import os
import shutil
import signal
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
from tmuxlib import TmuxSession, sh_quote, tmux_available  # noqa: E402

BIN = runs.BIN
SECTOR = runs.SECTOR
UTF8 = runs.UTF8


# A shell command that runs the rest of its words with descriptor N (its first word) on a pipe
# whose reader is already gone.
READERLESS_PIPE = sh_quote(sys.executable) + " -c " + sh_quote(
    "import os, sys; r, w = os.pipe(); os.close(r); os.dup2(w, int(sys.argv[1])); "
    "os.execvp(sys.argv[2], sys.argv[2:])")


@unittest.skipUnless(os.path.exists(BIN), "torvask not built")
@unittest.skipUnless(tmux_available(), "tmux not installed")
class Safety(unittest.TestCase):
    wait_for = runs.Runs.wait_for
    answer = runs.Runs.answer
    choose_drive = runs.Runs.choose_drive

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="torvask-safety-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def image(self, kind, name=None):
        return runs.Runs.image(self, kind, name)

    def session(self, script, **kw):
        """Runs `script` with sh in an 80x25 pane: the terminal modes before and after go to
        the files before.txt and after.txt of the session's folder."""
        t = TmuxSession(["sh", "-c", "stty -g > before.txt; " + script +
                         "; s=$?; stty -g > after.txt; exit $s"], env=UTF8, **kw)
        self.addCleanup(t.kill)
        return t

    def modes_kept(self, t):
        deadline = time.monotonic() + 5
        while not os.path.exists(t.path("after.txt")) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(whole(t.path("before.txt")), whole(t.path("after.txt")))

    def start_run(self, kind, *options, lang="en", disk=None, err_file=True):
        """A run on an image of `kind` under tmux; standard error into err.txt, or on the
        screen."""
        path = disk or self.image(kind)
        args = {"pc98": [], "combined": ["/r"], "mbr": ["/m"]}[kind]
        command = " ".join(sh_quote(a) for a in
                           [BIN, "--lang=" + lang, "--disk=" + path] + list(options) + args)
        stdin = "printf '8\\n17\\n' | " if kind == "pc98" else ""
        return path, self.session(stdin + command + (" 2> err.txt" if err_file else ""))

    def answer_write_error(self, t, kind):
        """The restore and make runs show a failed write in a box that waits for a key."""
        if kind != "pc98":
            self.answer(t, "Disk write error (MBR).", "Enter")

    def to_last_question(self, t, kind, lang="en"):
        if lang == "ja":  # the conversion, on a Japanese console
            self.answer(t, "キーで選択してください", "Enter")
            self.answer(t, "このディスクドライブをNEC PC-98形式からMBR形式に変更します.", "y")
            self.answer(t, "PC98 BIOS ヘッド数：セクタ数= 8：17", "y")
            self.wait_for(t, "パーティションテーブルを作成しディスクに書き込みます.")
            return
        self.choose_drive(t)
        if kind == "pc98":
            self.answer(t, "Convert disk administration format from NEC98 to MBR.", "y")
            self.answer(t, "PC98 BIOS head:Sector = 8:17", "y")
            self.wait_for(t, "Wish to WRITE to Disk ?")
        elif kind == "combined":
            self.answer(t, "Generate NEC PC-98 IPL code", "y")
            self.wait_for(t, "Modifying disk data.")
        else:
            self.answer(t, "Select PC-98 BIOS parameter", "Enter")
            self.answer(t, "The partition table will be converted", "y")
            self.wait_for(t, "Modifying disk data.")

    def err(self, t):
        with open(t.path("err.txt"), "rb") as f:
            return f.read()

    # --- signals and broken pipes ---

    def test_a_broken_pipe_ends_the_stream_not_the_program(self):
        path = self.image("mbr")
        # A listing whose standard output is closed at once goes on to its end (status 0);
        # a conversion whose standard error is: Esc ends it as usual (254). Either way the
        # terminal is as it was.
        for fd, status in ((1, 0), (2, 254)):
            with self.subTest(stream=fd, status=status):
                listing = " /stat" if status == 0 else ""
                # The reader is gone before the program starts, so that its writes meet EPIPE.
                t = self.session("%s %d %s --disk=%s%s"
                                 % (READERLESS_PIPE, fd, sh_quote(BIN), sh_quote(path), listing))
                if status == 254:
                    self.wait_for(t, "Select DISK DRIVE")
                    t.send_keys("Escape")
                self.assertEqual(t.wait_for_exit(), status)
                self.modes_kept(t)
                t.kill()

    def test_ending_signals_restore_the_terminal_and_give_128_plus_the_number(self):
        for sig in (signal.SIGQUIT, signal.SIGUSR1, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                path = self.image("pc98", "pc98-%s.img" % sig.name)
                before = whole(path)
                _, t = self.start_run("pc98", "--no-backup", disk=path)
                self.to_last_question(t, "pc98")
                os.kill(self.torvask_pid(t), sig)
                self.assertEqual(t.wait_for_exit(), 128 + sig)
                self.modes_kept(t)
                self.assertEqual(whole(path), before)
                t.kill()

    def torvask_pid(self, t):
        """The torvask process in the pane (below the pane's shell and the test's sh)."""
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            out = subprocess.run(["pgrep", "-f", "^" + BIN], stdout=subprocess.PIPE).stdout
            for pid in out.split():
                if self.belongs_to(int(pid), t.pane_pid()):
                    return int(pid)
            time.sleep(0.05)
        self.fail("no torvask process in the pane")

    @staticmethod
    def belongs_to(pid, ancestor):
        while pid > 1:
            if pid == ancestor:
                return True
            try:
                with open("/proc/%d/stat" % pid) as f:
                    pid = int(f.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                return False  # gone meanwhile: another test's torvask, which pgrep saw too
        return False

    # --- --restore-backup of a FIFO ---

    def test_restore_backup_refuses_a_fifo_at_once(self):
        fifo = os.path.join(self.dir, "backup.fifo")
        os.mkfifo(fifo)
        path = self.image("pc98")
        r = subprocess.run([BIN, "--disk=" + path, "--restore-backup=" + fifo],
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=10, start_new_session=True)
        self.assertEqual(r.returncode, 2)
        self.assertEqual(r.stderr.count(b"\n"), 1, r.stderr)
        self.assertIn(b"not a backup", r.stderr)

    # --- paths that are not ASCII ---

    def test_paths_that_are_not_ascii_can_be_found(self):
        folder = os.path.join(self.dir, "b\u00e4k")
        os.mkdir(folder)
        disk = os.path.join(self.dir, "disk\u00e4.img")

        def quoted(path):
            return subprocess.run(["ls", "-d", "--quoting-style=shell-escape", "--", path],
                                  env={"LC_ALL": "C", "PATH": os.environ["PATH"]},
                                  stdout=subprocess.PIPE).stdout.decode().strip()

        self.assertTrue(quoted(folder).endswith("/b'$'\\303\\244''k'"), quoted(folder))
        for lang, err_file in (("en", True), ("en", False), ("ja", False)):
            with self.subTest(lang=lang, redirected=err_file):
                for name in os.listdir(folder):
                    os.remove(os.path.join(folder, name))
                shutil.copyfile(self.image("pc98", "fresh.img"), disk)
                _, t = self.start_run("pc98", "--backup-dir=" + folder, lang=lang, disk=disk,
                                      err_file=err_file)
                self.to_last_question(t, "pc98", lang)
                t.send_keys("y")
                self.assertEqual(t.wait_for_exit(), 0)
                backup = [n for n in os.listdir(folder) if n.endswith(".bak")]
                self.assertEqual(len(backup), 1)
                full = os.path.join(folder, backup[0])
                if err_file:  # redirected: the paths' own bytes
                    self.assertIn(("Backup of sectors 0 to 15 of %s: %s" % (disk, full))
                                  .encode(), self.err(t))
                else:  # on the screen: quoted as ls quotes them, never as other characters
                    screen = "".join(r.rstrip() for r in t.lines())
                    self.assertIn(quoted(disk), screen)
                    self.assertIn(quoted(full), screen)
                    self.assertNotIn("\u251c", screen)  # the CP437 reading of C3h
                    self.assertNotIn("\uff83", screen)  # the CP932 reading of C3h
                t.kill()

    # --- another program at the disk while the program asks ---

    def test_a_write_refuses_another_disk_put_at_the_path(self):
        # The status each run ends with after a failed write: 253, or BBh for the make run.
        for kind, status in (("pc98", 253), ("combined", 253), ("mbr", 0xBB)):
            with self.subTest(run=kind):
                path, t = self.start_run(kind, "--no-backup")
                other = self.image(kind, "other-%s.img" % kind)
                other_bytes = whole(other)
                self.to_last_question(t, kind)
                os.rename(other, path)  # another image takes the path
                t.send_keys("y")
                self.answer_write_error(t, kind)
                self.assertEqual(t.wait_for_exit(), status)
                self.assertEqual(whole(path), other_bytes)
                self.assertIn(("The disk %s is no longer the one that was read; nothing "
                               "written." % path).encode(), self.err(t))
                t.kill()
        # The same while the run waits for another program's lock: it opened the file before
        # the other image took the path, and checks the path once it holds the lock.
        path, t = self.start_run("pc98", "--no-backup")
        other = self.image("pc98", "other-while-locked.img")
        other_bytes = whole(other)
        self.to_last_question(t, "pc98")
        fd = self.hold_lock(path)
        t.send_keys("y")
        deadline = time.monotonic() + 10
        while b"Another program holds a lock on" not in self.err(t):
            self.assertLess(time.monotonic(), deadline, self.err(t))
            time.sleep(0.05)
        os.rename(other, path)
        fcntl.flock(fd, fcntl.LOCK_UN)
        self.assertEqual(t.wait_for_exit(), 253)
        self.assertEqual(whole(path), other_bytes)
        self.assertIn(("The disk %s is no longer the one that was read; nothing written." % path)
                      .encode(), self.err(t))

    def test_a_write_refuses_sectors_changed_while_the_program_asked(self):
        # Each run checks the sectors it read before its questions; the make run also 8 to
        # 15, which it overwrites. A change elsewhere does not stop a run.
        cases = [("pc98", 0, 253), ("pc98", 3, 253), ("pc98", 40, 0),
                 ("combined", 2, 253), ("mbr", 0, 0xBB), ("mbr", 12, 0xBB),
                 ("mbr", 100, 0)]
        for kind, lba, status in cases:
            with self.subTest(run=kind, lba=lba):
                path, t = self.start_run(kind, "--no-backup")
                before = whole(path)
                self.to_last_question(t, kind)
                with open(path, "r+b") as f:  # another program writes one sector in place
                    f.seek(lba * SECTOR + 100)
                    f.write(b"another program")
                changed = whole(path)
                t.send_keys("y")
                if status != 0:
                    self.answer_write_error(t, kind)
                self.assertEqual(t.wait_for_exit(), status)
                if status == 0:
                    self.assertNotEqual(whole(path)[:16 * SECTOR], before[:16 * SECTOR])
                    self.assertEqual(whole(path)[lba * SECTOR:(lba + 1) * SECTOR],
                                     changed[lba * SECTOR:(lba + 1) * SECTOR])
                else:
                    self.assertEqual(whole(path), changed)
                    self.assertIn(b"The disk changed while TORVASK was waiting; nothing written.",
                                  self.err(t))
                t.kill()

    # --- the make run and a hybrid GPT ---

    def test_the_make_run_refuses_a_hybrid_gpt(self):
        path = os.path.join(self.dir, "hybrid.img")
        runs.mkimages.gpt_disk(path, hybrid=True)
        # The hybrid MBR's first entry from LBA 2048 only: no entry below LBA 16.
        with open(path, "r+b") as f:
            f.seek(0x1CE)
            f.write(bytes(16))
        before = whole(path)
        _, t = self.start_run("mbr", disk=path)
        self.choose_drive(t)
        self.answer(t, "This disk has a GPT partition table, which the PC-98 table would "
                    "overwrite.", "y")
        self.assertEqual(t.wait_for_exit(), 255)
        self.assertEqual(whole(path), before)

    # --- waiting for another program's lock ---

    def hold_lock(self, path):
        fd = os.open(path, os.O_RDONLY)
        fcntl.flock(fd, fcntl.LOCK_EX)
        self.addCleanup(os.close, fd)
        return fd

    def test_the_lock_wait_is_shown_while_it_lasts_and_ctrl_c_ends_it(self):
        path, t = self.start_run("pc98", "--no-backup", err_file=False)
        before = whole(path)
        self.to_last_question(t, "pc98")
        fd = self.hold_lock(path)
        t.send_keys("y")
        self.wait_for(t, "Another program holds a lock on")
        time.sleep(0.3)
        self.assertIsNone(t.exit_status())  # still waiting, and saying so
        t.send_keys("C-c")
        self.assertEqual(t.wait_for_exit(), 130)
        self.modes_kept(t)
        self.assertEqual(whole(path), before)
        fcntl.flock(fd, fcntl.LOCK_UN)

    # --- a backup path longer than a row ---

    def test_a_long_backup_path_stays_readable_on_the_screen(self):
        folder = os.path.join(self.dir, "a-folder-whose-name-alone-is-longer-than-a-whole-"
                              "row-of-the-eighty-column-screen-of-the-program")
        os.mkdir(folder)
        path, t = self.start_run("pc98", "--backup-dir=" + folder, err_file=False)
        self.to_last_question(t, "pc98")
        t.send_keys("y")
        self.assertEqual(t.wait_for_exit(), 0)
        backup = os.path.join(folder, os.listdir(folder)[0])
        rows = t.lines()
        flat = "".join(r.rstrip() for r in rows)
        self.assertIn(backup, flat)
        # "Completed." follows the backup's rows instead of covering one of them.
        last_path_row = max(i for i, r in enumerate(rows) if r.strip() and r.strip() in backup)
        self.assertIn("Completed.", "".join(rows[last_path_row + 1:]))


if __name__ == "__main__":
    runner.main()
