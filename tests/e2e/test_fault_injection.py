"""Every system call of every write path of the real program made to fail in turn, or stopped
before and the process signalled or killed there, with a small LD_PRELOAD library of ours
(tests/fault/fault_shim.c), in tmux (80x25) on images that the test makes.

For each write path (the conversion, the restore, the make run, --restore-backup, and --export
both with renameat2 and, on a file system without its flags, with a hard link) a clean run
records the calls that touch the test's folder from the first open for writing on. Then, for
each of those calls, each case of one table: the call fails with an errno that matters for it,
moves half its bytes or none, or the process is stopped before it and sent SIGTERM or SIGKILL.
After each case:
- a failure status whenever the write did not fully happen;
- the image as it was, or exactly the intended result (for the make run also its first write
  alone: never a new sector 0 with old sectors 1 to 15);
- a call that the program retries (EINTR, a partial transfer, a taken backup name) changes
  nothing: the run ends 0 with the intended result;
- every backup file is complete (8192 bytes, the old sectors, mode 0600), the one the log
  names exists, and no temporary or empty file is left;
- an export leaves no FILE with a failure status, or FILE complete: with status 0, or after a
  signal that came while it was named (128 + n), or with a line that names what is left;
- the terminal modes as they were (stty -g before and after), unless the process was killed.
"""

import concurrent.futures
import errno
import hashlib
import os
import shutil
import signal
import stat
import sys
import tempfile
import time
import unittest
from collections import Counter

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import runner  # noqa: E402
from runner import whole  # noqa: E402
import test_runs as runs  # noqa: E402
from tmuxlib import TmuxSession, sh_quote, tmux_available  # noqa: E402

BIN = runs.BIN
SHIM = os.environ.get("TORVASK_FAULT_SHIM", "")
SECTOR = runs.SECTOR
AREA = 16 * SECTOR
WORKERS = 8


# The write paths: the image each starts from, its options and the keys that answer its
# questions (typed at once: the terminal keeps them until the program reads them). The restore
# and make runs show a failed write in a box that waits for a key: one more is typed for it.
def pc98(path):
    runs.mkimages.pc98_disk(path, runs.PC98_CYLINDERS, runs.PC98_HEADS, runs.PC98_SECTORS)


def combined(path):
    pc98(path)
    with open(path, "r+b") as f:
        f.write(runs.converted_sector0(whole(path, SECTOR)))


def mbr(path):
    runs.mkimages.mbr_disk(path)


PATHS = {
    "conversion": dict(image=pc98, args=[], keys=["Enter", "y", "y", "y"], stdin="8\\n17\\n"),
    "restore": dict(image=combined, args=["/r"], keys=["Enter", "y", "y", "Enter"]),
    "make": dict(image=mbr, args=["/m"], keys=["Enter", "Enter", "y", "y", "Enter"]),
    "restore-backup": dict(image=pc98, args=["--restore-backup={backup}"], keys=["y"]),
    # The export reads the disk into a new image beside it in the watched folder.
    "export": dict(image=pc98, args=["--export={watched}/out.nhd"], keys=[], output="out.nhd"),
    "export-link": dict(image=pc98, args=["--export={watched}/out.nhd"], keys=[],
                        output="out.nhd", env={"TORVASK_FAULT_NO_RENAME2": "1"}),
}

# What each kind of call is made to do: (name, environment, the program must get through).
FAIL, SHORT, EOF_, STOP_TERM, STOP_KILL = "fail", "short", "eof", "stop+TERM", "stop+KILL"
OPENS = ("open", "open64", "openat", "openat64")
READS = ("read", "pread", "pread64")
WRITES = ("write", "pwrite", "pwrite64")


def variants(call, export=False):
    v = [(STOP_TERM, {"TORVASK_FAULT_STOP": "1"}, False),
         (STOP_KILL, {"TORVASK_FAULT_STOP": "1"}, False)]

    def fail(err, survives=False):
        v.append(("%s %s" % (FAIL, errno.errorcode[err]),
                  {"TORVASK_FAULT_ERRNO": str(err)}, survives))

    if call in OPENS:
        fail(errno.EIO), fail(errno.EACCES), fail(errno.EINTR, True)
    elif call in READS:
        fail(errno.EIO), fail(errno.EINTR, True)
        v.append((SHORT, {"TORVASK_FAULT_SHORT": "half"}, True))
        v.append((EOF_, {"TORVASK_FAULT_SHORT": "eof"}, False))
    elif call in WRITES:
        fail(errno.EIO), fail(errno.ENOSPC), fail(errno.EINTR, True)
        v.append((SHORT, {"TORVASK_FAULT_SHORT": "half"}, True))
    elif call in ("fsync", "fdatasync"):
        fail(errno.EIO), fail(errno.EINTR, True)
    elif call == "flock":
        fail(errno.ENOLCK), fail(errno.EINTR, True)
    elif call == "linkat" and export:
        fail(errno.EIO), fail(errno.EINTR, True)
    elif call == "linkat":
        fail(errno.EIO), fail(errno.EINTR, True)
        fail(errno.EEXIST, True)  # the next free name is taken
    elif call in ("ftruncate", "ftruncate64", "renameat2"):
        fail(errno.EIO), fail(errno.EINTR, True)
    elif call == "close":
        # Every close of a file written comes after its sync: nothing is lost by one that fails.
        fail(errno.EIO, True), fail(errno.EINTR, True)
    elif call == "unlinkat" and export:
        fail(errno.EIO), fail(errno.EINTR, True)
    elif call == "fchmod":
        fail(errno.EPERM)
    else:  # fstat, ioctl, unlinkat
        fail(errno.EIO)
    return v


@unittest.skipUnless(os.path.exists(BIN), "torvask not built")
@unittest.skipUnless(tmux_available(), "tmux not installed")
@unittest.skipUnless(os.path.exists(SHIM), "the fault library is not built (a sanitizer build "
                     "cannot load it with LD_PRELOAD)")
class FaultInjection(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="torvask-faults-")
        self.addCleanup(shutil.rmtree, self.root, True)

    def prepare(self, path_name, case_name):
        """A folder of the case's own: the disk image and the backups folder inside it (the
        files the library watches); the backup to restore, the log of calls and the pid file
        beside it."""
        run_path = PATHS[path_name]
        base = os.path.join(self.root, "%s-%s" % (path_name, case_name.replace(" ", "_")))
        watched = os.path.join(base, "watched")
        os.makedirs(os.path.join(watched, "bak"))
        disk = os.path.join(watched, "disk.img")
        run_path["image"](disk)
        backup = os.path.join(base, "restore.bak")
        if path_name == "restore-backup":
            other = os.path.join(base, "other.img")
            combined(other)
            with open(backup, "wb") as f:
                f.write(whole(other, AREA))
        return base, watched, disk, backup

    def run_case(self, path_name, case_name, env, stop_signal=None):
        run_path = PATHS[path_name]
        base, watched, disk, backup = self.prepare(path_name, case_name)
        old = whole(disk, AREA)
        env = dict(env, TORVASK_FAULT_DIR=watched,
                   TORVASK_FAULT_PIDFILE=os.path.join(base, "pid"), **run_path.get("env", {}))
        exports = " ".join("%s=%s" % (k, sh_quote(v)) for k, v in env.items())
        args = [a.format(backup=backup, watched=watched) for a in run_path["args"]]
        command = " ".join(sh_quote(a) for a in
                           [BIN, "--lang=en", "--disk=" + disk, "--backup-dir=" +
                            os.path.join(watched, "bak")] + args)
        stdin = "printf '%s' | " % run_path["stdin"] if "stdin" in run_path else ""
        script = ("stty -g > before.txt; %senv LD_PRELOAD=%s %s %s 2> err.txt; s=$?; "
                  "stty -g > after.txt; (exit $s)" % (stdin, sh_quote(SHIM), exports, command))
        t = TmuxSession(["sh", "-c", script], env=runs.UTF8)
        try:
            for k in run_path["keys"]:
                t.send_keys(k)
            if stop_signal is not None:
                self.signal_when_stopped(os.path.join(base, "pid"), stop_signal, t)
            status = t.wait_for_exit(timeout=20)
            after_ok = os.path.exists(t.path("after.txt")) and (
                whole(t.path("before.txt")) == whole(t.path("after.txt")))
            err = whole(t.path("err.txt")) if os.path.exists(t.path("err.txt")) else b""
            calls = whole(env["TORVASK_FAULT_LOG"]).decode().split() if "TORVASK_FAULT_LOG" \
                in env and os.path.exists(env["TORVASK_FAULT_LOG"]) else []
        finally:
            t.kill()
        # An export's image by its digest: a case's result stays small.
        output = os.path.join(watched, run_path.get("output", "disk.img"))
        image = whole(disk, AREA) if "output" not in run_path else (
            hashlib.sha256(whole(output)).digest() if os.path.exists(output) else None)
        return dict(status=status, old=old, image=image, err=err,
                    terminal_kept=after_ok, bak=os.path.join(watched, "bak"), calls=calls,
                    backup=whole(backup) if os.path.exists(backup) else None,
                    disk_kept=whole(disk, AREA) == old,
                    leftovers=[n for n in os.listdir(watched)
                               if n not in ("disk.img", "bak", run_path.get("output"))])

    @staticmethod
    def signal_when_stopped(pidfile, sig, t):
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            if t.exit_status() is not None:
                return  # it never reached the call
            try:
                pid = int(whole(pidfile).decode().strip() or 0)
                if runner.process_state(pid) == "T":
                    os.kill(pid, sig)
                    os.kill(pid, signal.SIGCONT)
                    return
            except (OSError, ValueError):
                pass
            time.sleep(0.02)

    def intended(self):
        """The calls and the result of each path without any fault."""
        out = {}
        for name in PATHS:
            log = os.path.join(self.root, "calls-%s.txt" % name)
            r = self.run_case(name, "clean", {"TORVASK_FAULT_LOG": log})
            self.assertEqual(r["status"], 0, (name, r["err"]))
            self.assertNotIn(r["image"], (r["old"], None), name)
            calls = r["calls"]
            out[name] = dict(result=r["image"], calls=[(int(calls[i]), calls[i + 1])
                                                       for i in range(0, len(calls), 2)])
        return out

    def check_export(self, intended, r, survives, killed):
        image, status, err = r["image"], r["status"], r["err"]
        self.assertTrue(r["disk_kept"], "the export changed its source")
        self.assertIn(image, (None, intended), "FILE holds a partial image")
        if survives:
            self.assertEqual((status, image == intended), (0, True), err)
        if status == 0:
            self.assertEqual(image, intended, "success without the image")
        elif image is not None and not killed:
            # Complete but not a success: a signal while it was named, or a line about FILE.
            self.assertTrue(status > 128 or b"out.nhd" in err, (status, err))
        left_said = all(name.encode() in err for name in r["leftovers"])
        if not killed and not left_said:
            self.assertEqual(r["leftovers"], [])
        if not killed:
            self.assertTrue(r["terminal_kept"], "the terminal modes changed")

    def check(self, path_name, intended, r, survives, killed):
        if "output" in PATHS[path_name]:
            return self.check_export(intended, r, survives, killed)
        old, image, status = r["old"], r["image"], r["status"]
        allowed = [old, intended]
        if path_name == "make":  # the PC-98 sectors written, sector 0 not yet
            allowed.append(old[:SECTOR] + intended[SECTOR:])
        self.assertIn(image, allowed, "the image is neither as it was nor as intended")
        if survives:
            self.assertEqual((status, image == intended), (0, True), r["err"])
        if image != intended:
            self.assertNotEqual(status, 0, "a write that did not happen reported success")
        # Every backup is whole; the one the log names is there; nothing else is left.
        named = [line.split(b": ", 1)[1].strip().decode() for line in r["err"].splitlines()
                 if line.startswith(b"Backup of sectors 0 to 15 of ")]
        for name in named:
            self.assertTrue(os.path.exists(name), name)
        for name in os.listdir(r["bak"]):
            full = os.path.join(r["bak"], name)
            self.assertTrue(name.startswith("torvask-") and name.endswith(".bak"),
                            "left in the backup folder: %s" % name)
            self.assertEqual(whole(full), old, name)
            self.assertEqual(stat.S_IMODE(os.stat(full).st_mode), 0o600, name)
        self.assertEqual(r["leftovers"], [])
        if not killed:
            self.assertTrue(r["terminal_kept"], "the terminal modes changed")

    def test_every_call_of_every_write_path(self):
        intended = self.intended()
        cases = []
        for path_name, info in intended.items():
            for k, call in info["calls"]:
                for label, env, survives in variants(call, "output" in PATHS[path_name]):
                    sig = {STOP_TERM: signal.SIGTERM, STOP_KILL: signal.SIGKILL}.get(label)
                    cases.append((path_name, k, call, label,
                                  dict(env, TORVASK_FAULT_AT=str(k)), survives, sig))

        def one(case):
            path_name, k, call, label, env, survives, sig = case
            return case, self.run_case(path_name, "%d-%s-%s" % (k, call, label), env, sig)

        outcomes = Counter()
        with concurrent.futures.ThreadPoolExecutor(max_workers=WORKERS) as pool:
            for case, r in pool.map(one, cases):
                path_name, k, call, label, _, survives, sig = case
                with self.subTest(path=path_name, call="%d %s" % (k, call), case=label):
                    self.check(path_name, intended[path_name]["result"], r, survives,
                               sig == signal.SIGKILL)
                result = ("written" if r["image"] == intended[path_name]["result"] else
                          "untouched" if r["image"] in (r["old"], None) else "first write only")
                outcomes[(label.split(" ")[0], result, r["status"] == 0)] += 1

        print("\nwrite paths: %d; calls: %s; cases: %d" % (
            len(intended), ", ".join("%s %d" % (n, len(i["calls"])) for n, i in
                                     intended.items()), len(cases)))
        for (kind, result, ok), n in sorted(outcomes.items()):
            print("  %-10s %-17s %-14s %4d" % (kind, result, "status 0" if ok else
                                               "failure status", n))


if __name__ == "__main__":
    runner.main()
