"""The Linux layer of the real program under hostile conditions, on images that the test makes:
a terminal description whose strings would crash or stall it (compiled into a folder of the
test's own with tic); an export whose source or folder another program changes while it runs
(the export stopped at a chosen call by the fault library, tests/fault/fault_shim.c, changed,
and let go on)."""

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
import test_runs as runs  # noqa: E402
from tmuxlib import TmuxSession, _terminal_name, tmux_available  # noqa: E402

BIN = runs.BIN
UTF8 = runs.UTF8
SHIM = os.environ.get("TORVASK_FAULT_SHIM", "")


def whole(path):
    with open(path, "rb") as f:
        return f.read()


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
        """The /stat screen drawn under `env`: its status and the pane with its colours."""
        t = TmuxSession([BIN, "--lang=en", "--disk=" + self.mbr, "/stat", "--screen=always"],
                        env=dict(UTF8, **env))
        self.addCleanup(t.kill)
        status = t.wait_for_exit(timeout=8)
        return status, t.capture(escapes=True).split("Pane is dead")[0]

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
                # Within 8 s: padding sent would be waited for over and over.
                status, screen = self.listing(env)
                self.assertEqual(status, 0, screen)  # not 139: no crash
                self.assertEqual(screen, plain)  # the same screen, colours and all

    def test_the_device_list_and_its_hangup_under_padding(self):
        t = TmuxSession(["sh", "-c", "stty -g > before.txt; %s --lang=en --disk=%s; s=$?; "
                         "stty -g > after.txt; exit $s" % (BIN, self.pc98)],
                        env=dict(UTF8, TERM="hostile-pad", TERMINFO=self.terminfo))
        self.addCleanup(t.kill)
        t.wait_for_text("Select DISK DRIVE", timeout=5)
        os.kill(torvask_pid(t), signal.SIGHUP)
        # The clean-up's moves are not padded either.
        self.assertEqual(t.wait_for_exit(timeout=5), 128 + signal.SIGHUP)
        self.assertEqual(whole(t.path("before.txt")), whole(t.path("after.txt")))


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

    def export_stopped_at(self, call, change, nth=1):
        """Exports the source into d/out.img, stopped before the export's `nth` call of `call`
        in the test's folder; `change` runs while it is stopped. The status and standard
        error."""
        pidfile = os.path.join(self.dir, "pid")
        env = dict(os.environ, LD_PRELOAD=SHIM, TORVASK_FAULT_DIR=self.dir,
                   TORVASK_FAULT_ON=call, TORVASK_FAULT_AT=str(nth), TORVASK_FAULT_STOP="1",
                   TORVASK_FAULT_PIDFILE=pidfile)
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
        os.kill(p.pid, signal.SIGCONT)
        _, err = p.communicate(timeout=30)
        return p.returncode, err.decode()

    @staticmethod
    def stopped(pid):
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "T"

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

        for change in (move_the_folder, swap_the_temporary):
            with self.subTest(change=change.__name__):
                status, err = self.export_stopped_at("renameat2", change)
                self.assertEqual(status, 253, err)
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
