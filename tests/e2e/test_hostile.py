"""The Linux layer of the real program under hostile conditions, on images that the test makes:
a terminal description whose strings would crash or stall it (compiled into a folder of the
test's own with tic); an export whose source or folder another program changes while it runs
(the export stopped at a chosen call by the fault library, tests/fault/fault_shim.c, changed,
and let go on); standard descriptors closed, or on a pipe without a reader."""

import os
import shutil
import hashlib
import errno
import itertools
import signal
import subprocess
import sys
import re
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import runner  # noqa: E402
from runner import whole  # noqa: E402
import test_runs as runs  # noqa: E402
from tmuxlib import TmuxSession, _terminal_name, tmux_available  # noqa: E402

BIN = runs.BIN
UTF8 = runs.UTF8
SHIM = os.environ.get("TORVASK_FAULT_SHIM", "")


def torvask_pid(t):
    """The torvask process under the pane's shell."""
    program = os.path.realpath(BIN)
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        todo = [t.pane_pid()]
        while todo:
            pid = todo.pop()
            try:
                if os.path.realpath("/proc/%d/exe" % pid) == program:
                    return pid
                with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
                    todo += [int(c) for c in f.read().split()]
            except OSError:
                pass
        time.sleep(0.05)
    raise AssertionError("no torvask process in the pane")


# Descriptions built on the one tmux gives its panes, each with strings that a careless reader
# expands or sends as they are: a string taken where a number is passed (a crash in tparm),
# a parameter that is never passed, and delay padding of ten seconds on every cursor move.
HOSTILE = """\
hostile-string|colours and moves that take a string,
\tsetaf=%p1%s, setab=%p1%s, cup=%p1%s%p2%d, use={base},
hostile-param|a colour from a parameter never passed,
\tsetaf=\\E[3%p9%dm, setab=\\E[4%p1%l%dm, use={base},
hostile-pad|ten seconds after every move and every plain pen, waited for (no pad character),
\tnpc, cup=\\E[%i%p1%d;%p2%dH$<9999/>, sgr0=\\E[m$<9999*/>, cnorm=\\E[?25h$<9999/>,
\tuse={base},
"""


@unittest.skipUnless(os.path.exists(BIN), "torvask not built")
@unittest.skipUnless(tmux_available(), "tmux not installed")
@unittest.skipUnless(shutil.which("tic"), "tic (ncurses-bin) not installed")
class HostileTerminfo(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="torvask-terminfo-")
        source = os.path.join(cls.dir, "hostile.src")
        with open(source, "w") as f:
            f.write(HOSTILE.format(base=_terminal_name()))
        cls.terminfo = os.path.join(cls.dir, "terminfo")
        subprocess.run(["tic", "-x", "-o", cls.terminfo, source], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        cls.mbr = runs.mkimages.mbr_disk(os.path.join(cls.dir, "mbr.img"))
        cls.pc98 = os.path.join(cls.dir, "pc98.img")
        runs.mkimages.pc98_disk(cls.pc98, runs.PC98_CYLINDERS, runs.PC98_HEADS,
                                runs.PC98_SECTORS)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def listing(self, env):
        """The /stat screen drawn under `env`, with its colours, and its status. The pane's shell
        writes a mark after the program and stays: once the mark shows, tmux has taken all that
        the program wrote, and nothing moves the screen after it."""
        t = TmuxSession(["sh", "-c", '"$@"; echo $? > st; printf "<end>"; exec sleep 600', "sh",
                         BIN, "--lang=en", "--disk=" + self.mbr, "/stat", "--screen=always"],
                        env=dict(UTF8, **env))
        self.addCleanup(t.kill)
        # Within 8 s: padding sent would be waited for over and over.
        screen = t.wait_for_text("<end>", timeout=8, escapes=True)
        with open(t.path("st")) as f:
            return int(f.read()), screen

    def test_hostile_strings_fall_back_to_ansi_and_padding_is_never_sent(self):
        _, plain = self.listing({})
        self.assertIn("DiskDrive[80]", plain)
        cases = [(name, {"TERM": name, "TERMINFO": self.terminfo})
                 for name in ("hostile-string", "hostile-param", "hostile-pad")]
        # The user's own folder is searched as well (a sudo that keeps HOME reads it for root).
        home = os.path.join(self.dir, "home")
        if not os.path.exists(home):
            os.makedirs(home)
            shutil.copytree(self.terminfo, os.path.join(home, ".terminfo"))
        cases.append(("HOME", {"TERM": "hostile-string", "HOME": home}))
        for name, env in cases:
            with self.subTest(terminal=name):
                status, screen = self.listing(env)
                self.assertEqual(status, 0, screen)  # not 139: no crash
                self.assertEqual(screen, plain)  # the same screen, colours and all

    def test_a_description_that_is_no_file_is_never_read(self):
        # A FIFO under the entry's name: a read of it would wait for a writer for ever.
        fifos = os.path.join(self.dir, "fifos")
        home = os.path.join(self.dir, "fifo-home")
        for folder in (os.path.join(fifos, "h"), os.path.join(home, ".terminfo", "h")):
            os.makedirs(folder, exist_ok=True)
            if not os.path.exists(os.path.join(folder, "hostile-fifo")):
                os.mkfifo(os.path.join(folder, "hostile-fifo"))
        for where, env in (("TERMINFO", {"TERMINFO": fifos}), ("HOME", {"HOME": home})):
            with self.subTest(folder=where):
                status, screen = self.listing(dict(env, TERM="hostile-fifo"))
                # No description: the listing as text, as on a terminal that has none.
                self.assertEqual(status, 0, screen)
                self.assertIn("DiskDrive[80]", screen)
                self.assertNotIn("[ TORVASK ]", screen)

    def test_the_device_list_and_its_hangup_under_padding(self):
        t = TmuxSession(["sh", "-c", "stty -g > before.txt; %s --lang=en --disk=%s; s=$?; "
                         "stty -g > after.txt; exit $s" % (BIN, self.pc98)],
                        env=dict(UTF8, TERM="hostile-pad", TERMINFO=self.terminfo))
        self.addCleanup(t.kill)
        t.wait_for_text("Select DISK DRIVE")
        os.kill(torvask_pid(t), signal.SIGHUP)
        # The clean-up's moves are not padded either.
        self.assertEqual(t.wait_for_exit(timeout=5), 128 + signal.SIGHUP)
        self.assertEqual(whole(t.path("before.txt")), whole(t.path("after.txt")))


def run_with(args, closed=(), readonly=(), stdin=None):
    """Runs torvask with the descriptors in `closed` closed and those in `readonly` on /dev/null
    opened read-only; standard input from the file `stdin` (else /dev/null), the outputs into
    files. The status and the two outputs' bytes (None for a descriptor not left open)."""
    def arrange():
        for fd in readonly:
            null = os.open("/dev/null", os.O_RDONLY)
            os.dup2(null, fd)
            os.close(null)
        for fd in closed:
            os.close(fd)

    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err, \
            open(stdin or os.devnull, "rb") as inp:
        r = subprocess.run([BIN] + args, stdin=inp, stdout=out, stderr=err, preexec_fn=arrange,
                           timeout=60, start_new_session=True)
        outputs = []
        for fd, f in ((1, out), (2, err)):
            f.seek(0)
            outputs.append(None if fd in closed or fd in readonly else f.read())
        return r.returncode, outputs[0], outputs[1]


# A name whose bytes, sent raw, set the terminal's title and clear its screen.
EVIL = "\x1b]0;pwned\x07\x1b[2J"


@unittest.skipUnless(os.path.exists(BIN), "torvask not built")
@unittest.skipUnless(tmux_available(), "tmux not installed")
class EscapesInLines(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="torvask-escapes-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.mbr = runs.mkimages.mbr_disk(os.path.join(self.dir, "mbr.img"))

    def cases(self):
        missing = os.path.join(self.dir, "missing" + EVIL + ".img")
        backup = os.path.join(self.dir, EVIL + ".bak")
        return [
            ("--restore-backup", ["--disk=" + self.mbr, "--restore-backup=" + backup]),
            ("--json", ["--json", "--disk=" + missing]),
            ("export", ["--disk=" + self.mbr, "--export=" + os.path.join(self.dir, EVIL, "x.img")]),
            ("listing", ["--screen=never", "--disk=" + missing, "/stat"]),
            ("--keys", ["--disk=" + self.mbr, "--keys=Enter," + EVIL]),
            ("option", ["--export-format=" + EVIL, "--disk=" + self.mbr, "--export=x"]),
        ] + ([
            # The loop devices' runs name the disk once they know they can set some up.
            ("--attach", ["--attach", "--disk=" + missing]),
            ("--detach", ["--detach", "--disk=" + missing]),
        ] if os.geteuid() == 0 and os.path.exists("/dev/loop-control") else [])

    def test_names_and_input_are_quoted_on_a_terminal_and_raw_when_redirected(self):
        for name, args in self.cases():
            with self.subTest(run=name, stream="terminal"):
                t = TmuxSession(["sh", "-c", 'echo "<start>"; "$@"; printf "<end>"; exec sleep 600',
                                 "sh", BIN, "--lang=en"] + args, env=UTF8)
                self.addCleanup(t.kill)
                screen = t.wait_for_text("<end>")
                title = t._run("display-message", "-p", "-t", "0", "#{pane_title}").strip()
                self.assertNotEqual(title, "pwned")
                self.assertIn("<start>", screen)  # not cleared
                self.assertIn("$'\\033'']0;pwned'$'\\a\\033''[2J", screen.replace("\n", ""))
            with self.subTest(run=name, stream="file"):
                status, out, err = run_with(["--lang=en"] + args)
                self.assertIn(EVIL.encode(), out + err)  # the bytes as they were given


@unittest.skipUnless(os.path.exists(BIN), "torvask not built")
class StandardDescriptors(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="torvask-descriptors-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.fresh = os.path.join(self.dir, "fresh.img")
        runs.mkimages.pc98_disk(self.fresh, 60, runs.PC98_HEADS, runs.PC98_SECTORS)
        self.disk = os.path.join(self.dir, "disk.img")
        self.numbers = os.path.join(self.dir, "numbers")
        with open(self.numbers, "wb") as f:
            f.write(b"8\n17\n")
        # A backup folder whose path is longer than a sector: its line, written into the disk,
        # would reach the PC-98 table.
        self.backups = os.path.join(self.dir, *["b" * 60] * 10)
        os.makedirs(self.backups)
        self.out = os.path.join(self.dir, "out.nhd")

    def outcome(self, args, closed=(), readonly=()):
        """A run on a fresh copy of the disk: what it said and left, backups' names aside."""
        shutil.copyfile(self.fresh, self.disk)
        for name in os.listdir(self.backups):
            os.remove(os.path.join(self.backups, name))
        if os.path.exists(self.out):
            os.remove(self.out)
        stdin = None if 0 in closed or 0 in readonly else self.numbers
        status, out, err = run_with(args, closed, readonly, stdin)
        named = lambda b: None if b is None else re.sub(rb"torvask-disk\.img-[0-9-]+\.bak", b"BAK", b)
        backups = sorted(whole(os.path.join(self.backups, n)) for n in os.listdir(self.backups))
        digest = lambda path: hashlib.sha256(whole(path)).hexdigest() if os.path.exists(
            path) else None
        return dict(status=status, out=named(out), err=named(err),
                    first=whole(self.disk)[:16 * runs.SECTOR], disk=digest(self.disk),
                    backups=backups, image=digest(self.out))

    def test_a_closed_descriptor_is_as_one_open_on_dev_null_read_only(self):
        kinds = {
            "conversion": ["--lang=en", "--disk=" + self.disk, "--keys=Enter,y,y,y",
                           "--screen=never", "--backup-dir=" + self.backups],
            "listing": ["--lang=en", "--disk=" + self.disk, "/stat", "--screen=never"],
            "json": ["--json", "--disk=" + self.disk],
            "export": ["--disk=" + self.disk, "--export=" + self.out],
        }
        before = whole(self.fresh)[:16 * runs.SECTOR]
        fresh = hashlib.sha256(whole(self.fresh)).hexdigest()
        arrangements = [fds for n in (1, 2, 3) for fds in itertools.combinations((0, 1, 2), n)]
        for kind, args in kinds.items():
            for fds in arrangements:
                with self.subTest(run=kind, closed=fds):
                    expected = self.outcome(args, readonly=fds)
                    self.assertEqual(self.outcome(args, closed=fds), expected)
                    if kind == "conversion" and 0 in fds:
                        pass  # no numbers to read: as with an empty input, whatever that gives
                    elif kind == "conversion":  # the numbers were read
                        self.assertEqual(expected["status"], 0, expected["err"])
                        self.assertNotEqual(expected["first"][:runs.SECTOR], before[:runs.SECTOR])
                        self.assertEqual(expected["first"][runs.SECTOR:], before[runs.SECTOR:])
                    else:
                        self.assertEqual(expected["disk"], fresh)
                    if kind == "json" and 1 in fds:  # the document cannot be written
                        self.assertEqual(expected["status"], 1)

    def test_lines_on_a_pipe_without_a_reader_never_end_the_run_by_sigpipe(self):
        mbr = runs.mkimages.mbr_disk(os.path.join(self.dir, "mbr.img"))  # not whole cylinders
        taken = os.path.join(self.dir, "taken.img")
        open(taken, "wb").close()
        cases = [
            # The line of the zeros added comes before anything else of the export.
            (["--disk=" + mbr, "--export=" + self.out], 0),
            (["--disk=" + mbr, "--export=" + taken], 2),  # FILE exists
            (["--bogus"], 2),
            # The document is printed; no disk could be read: 32.
            (["--json", "--disk=" + os.path.join(self.dir, "missing.img")], 32),
            (["--disk=" + os.path.join(self.dir, "missing.img"), "/stat"], 254),  # no drive
        ]
        for args, status in cases:
            with self.subTest(args=args):
                if os.path.exists(self.out):
                    os.remove(self.out)
                read_end, write_end = os.pipe()
                os.close(read_end)  # gone before the program starts: every write is EPIPE
                try:
                    r = subprocess.run([BIN] + args, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=write_end,
                                       timeout=60, start_new_session=True)
                finally:
                    os.close(write_end)
                self.assertEqual(r.returncode, status)  # never 141
                self.assertEqual(os.path.exists(self.out), status == 0 and "--export=" +
                                 self.out in args)

    def test_a_read_error_on_standard_input_is_said(self):
        shutil.copyfile(self.fresh, self.disk)
        folder = os.open(self.dir, os.O_RDONLY)  # read() on it: EISDIR
        try:
            r = subprocess.run([BIN, "--lang=en", "--disk=" + self.disk, "--keys=Enter,y,y,y",
                                "--screen=never", "--no-backup"], stdin=folder,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60,
                               start_new_session=True)
        finally:
            os.close(folder)
        self.assertIn(b"cannot read standard input: Is a directory; taken as its end\n",
                      r.stderr)


@unittest.skipUnless(os.path.exists(BIN), "torvask not built")
@unittest.skipUnless(tmux_available(), "tmux not installed")
@unittest.skipUnless(os.path.exists(SHIM), "the fault library is not built (a sanitizer build "
                     "cannot load it with LD_PRELOAD)")
class InterruptedOpen(unittest.TestCase):
    def test_the_terminal_is_opened_again_after_eintr(self):
        folder = tempfile.mkdtemp(prefix="torvask-tty-")
        self.addCleanup(shutil.rmtree, folder, True)
        mbr = runs.mkimages.mbr_disk(os.path.join(folder, "mbr.img"))
        # The first call on /dev/tty, its open, is interrupted once.
        env = dict(UTF8, LD_PRELOAD=SHIM, TORVASK_FAULT_DIR="/dev/tty", TORVASK_FAULT_ARMED="1",
                   TORVASK_FAULT_AT="1", TORVASK_FAULT_ERRNO=str(errno.EINTR))
        t = TmuxSession(["sh", "-c", '"$@"; printf "<end>"; exec sleep 600', "sh", BIN,
                         "--lang=en", "--disk=" + mbr, "/stat", "--screen=always"], env=env)
        self.addCleanup(t.kill)
        screen = t.wait_for_text("<end>")
        self.assertIn("[ TORVASK ]", screen)  # the program's screen, not the text listing


@unittest.skipUnless(os.path.exists(BIN), "torvask not built")
class ExportOfAShortImage(unittest.TestCase):
    def test_the_zeros_past_the_end_of_a_short_image_are_no_shrink(self):
        folder = tempfile.mkdtemp(prefix="torvask-short-")
        self.addCleanup(shutil.rmtree, folder, True)
        # An HDI header of 300 x 8 x 17 sectors over 64 KiB of data: the rest reads as zeros.
        source = os.path.join(folder, "short.hdi")
        data = bytes(range(1, 256)) * 257
        with open(source, "wb") as f:
            f.write(runs.mkimages.hdi_header(300, 8, 17) + data)
        out = os.path.join(folder, "out.img")
        r = subprocess.run([BIN, "--disk=" + source, "--export=" + out], stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertNotIn(b"shorter", r.stderr)
        self.assertEqual(whole(out), data + bytes(300 * 8 * 17 * 512 - len(data)))


@unittest.skipUnless(os.path.exists(BIN), "torvask not built")
@unittest.skipUnless(os.path.exists(SHIM), "the fault library is not built (a sanitizer build "
                     "cannot load it with LD_PRELOAD)")
class ExportUnderAnotherProgram(unittest.TestCase):
    SIZE = 8 << 20  # 8 MiB of data: eight blocks of the copy, none of them zeros

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="torvask-export-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.folder = os.path.join(self.dir, "d")
        os.mkdir(self.folder)
        self.source = os.path.join(self.dir, "source.img")
        with open(self.source, "wb") as f:
            f.write(bytes((i * 7 + 1) % 251 + 1 for i in range(1 << 16)) * (self.SIZE >> 16))

    def export_stopped_at(self, call, change, nth=1, sig=None, fail=None):
        """Exports the source into d/out.img, stopped before the export's `nth` call of `call`
        in the test's folder; `change` runs while it is stopped, and `sig` is sent then. The
        status and standard error."""
        pidfile = os.path.join(self.dir, "pid")
        env = dict(os.environ, LD_PRELOAD=SHIM, TORVASK_FAULT_DIR=self.dir,
                   TORVASK_FAULT_ON=call, TORVASK_FAULT_AT=str(nth), TORVASK_FAULT_STOP="1",
                   TORVASK_FAULT_PIDFILE=pidfile)
        if fail is not None:  # the call fails once the export goes on
            env["TORVASK_FAULT_ERRNO"] = str(fail)
        p = subprocess.Popen([BIN, "--disk=" + self.source, "--export=" + self.out()],
                             env=env, stdin=subprocess.DEVNULL, stderr=subprocess.PIPE,
                             start_new_session=True)
        self.addCleanup(p.kill)
        deadline = time.monotonic() + 10
        while not self.stopped(p.pid):
            self.assertIsNone(p.poll(), "the export ended before its %s" % call)
            self.assertLess(time.monotonic(), deadline, "the export never stopped")
            time.sleep(0.01)
        change()
        if sig is not None:
            os.kill(p.pid, sig)
        os.kill(p.pid, signal.SIGCONT)
        _, err = p.communicate(timeout=30)
        return p.returncode, err.decode()

    @staticmethod
    def stopped(pid):
        return runner.process_state(pid) == "T"

    def out(self):
        return os.path.join(self.folder, "out.img")

    def temporaries(self, folder):
        return [n for n in os.listdir(folder) if ".torvask-" in n]

    def test_a_source_that_shrinks_or_grows_fails_the_export(self):
        cases = [
            # Cut inside the copy's second block: its read ends early.
            ("pread", 2, lambda: os.truncate(self.source, (1 << 20) + 512), "became shorter"),
            # Cut after the last block was read: only the length checked after the copy shows it.
            ("fstat", 1, lambda: os.truncate(self.source, 4 << 20), "changed its length"),
            ("fstat", 1, lambda: os.truncate(self.source, self.SIZE * 2), "changed its length"),
        ]
        for call, nth, change, said in cases:
            with self.subTest(call=call, said=said):
                os.truncate(self.source, self.SIZE)
                if os.path.lexists(self.out()):
                    os.remove(self.out())
                status, err = self.export_stopped_at(call, change, nth)
                self.assertEqual(status, 253, err)
                self.assertIn(said, err)
                self.assertEqual(err.count("\n"), 1, err)
                self.assertFalse(os.path.lexists(self.out()))
                self.assertEqual(self.temporaries(self.folder), [])

    def test_a_folder_that_cannot_be_synced_takes_away_only_the_image(self):
        # The folder's sync after the naming (the export's last fsync) fails: FILE goes again,
        # but only while it names the image; a file that another program put there stays.
        log = os.path.join(self.dir, "calls.log")
        r = subprocess.run([BIN, "--disk=" + self.source, "--export=" + self.out()],
                           env=dict(os.environ, LD_PRELOAD=SHIM, TORVASK_FAULT_DIR=self.dir,
                                    TORVASK_FAULT_ON="fsync", TORVASK_FAULT_LOG=log),
                           stdin=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        os.remove(self.out())
        with open(log) as f:
            last = len(f.read().splitlines())
        theirs = os.path.join(self.dir, "theirs")

        def put_another_file_there():
            with open(theirs, "wb") as f:
                f.write(b"another program's file\n")
            os.rename(theirs, self.out())

        for change, left in ((lambda: None, None), (put_another_file_there,
                                                     b"another program's file\n")):
            with self.subTest(left=left):
                status, err = self.export_stopped_at("fsync", change, last, fail=errno.EIO)
                self.assertEqual(status, 253, err)
                self.assertIn("into its folder", err)
                if left is None:
                    self.assertFalse(os.path.lexists(self.out()))
                else:
                    self.assertEqual(whole(self.out()), left)
                    os.remove(self.out())
                self.assertEqual(self.temporaries(self.folder), [])

    def test_file_must_name_the_image_written(self):
        moved = os.path.join(self.dir, "d.old")
        other = os.path.join(self.dir, "d2")
        decoy = os.path.join(self.dir, "decoy")

        def move_the_folder():
            os.rename(self.folder, moved)
            os.mkdir(other)
            os.symlink("d2", self.folder)

        def swap_the_temporary():
            name = self.temporaries(self.folder)[0]
            with open(decoy, "wb"):
                pass
            os.rename(os.path.join(self.folder, name), os.path.join(self.dir, "taken"))
            os.symlink(decoy, os.path.join(self.folder, name))

        # A signal that waits while the image is named ends the run after that line.
        for change, sig in ((move_the_folder, None), (swap_the_temporary, None),
                            (move_the_folder, signal.SIGTERM)):
            with self.subTest(change=change.__name__, signal=sig):
                if os.path.lexists(self.out()):
                    os.remove(self.out())
                status, err = self.export_stopped_at("renameat2", change, sig=sig)
                self.assertEqual(status, 253 if sig is None else 128 + sig, err)
                self.assertIn("does not name the new image", err)
                if change is move_the_folder:
                    self.assertEqual(os.listdir(other), [])
                    with open(os.path.join(moved, "out.img"), "rb") as f, \
                            open(self.source, "rb") as g:
                        self.assertEqual(f.read(), g.read())  # complete where it went
                    os.remove(self.folder)
                    shutil.rmtree(other)
                    shutil.rmtree(moved)
                    os.mkdir(self.folder)
                else:
                    self.assertTrue(os.path.islink(self.out()))


if __name__ == "__main__":
    runner.main()
