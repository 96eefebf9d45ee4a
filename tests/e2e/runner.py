"""How the end-to-end scripts end: as unittest.main, except that a script whose every test was
skipped (no tmux, not root, no loop device, a sanitizer build) prints why and exits with 77,
which CTest reports as skipped rather than passed. Also the small helpers that several scripts
share: finding a tool, a loop device for one test, the state of a process."""

import os
import shutil
import subprocess
import sys
import unittest

SKIPPED = 77


def main():
    program = unittest.main(exit=False)
    result = program.result
    if not result.wasSuccessful():
        sys.exit(1)
    if result.testsRun > 0 and len(result.skipped) == result.testsRun:
        for test, reason in result.skipped:
            print("skipped: %s: %s" % (test.id(), reason))
        sys.exit(SKIPPED)
    sys.exit(0)


def tool(name):
    """The path of the program `name`, also in /usr/sbin and /sbin (which a user's PATH may
    leave out), or None."""
    return shutil.which(name, path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin")


def attach_loop(test, path, *options):
    """A loop device over the file `path` (with losetup's `options`), detached when `test`
    ends; the test is skipped when losetup cannot make one."""
    r = subprocess.run([tool("losetup") or "losetup", "-f", "--show"] + list(options) + [path],
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if r.returncode != 0:
        test.skipTest("losetup cannot make a loop device: " + r.stderr.decode().strip())
    device = r.stdout.decode().strip()
    test.addCleanup(subprocess.run, [tool("losetup") or "losetup", "-d", device])
    return device


def process_state(pid):
    """The state letter of the process (R, S, T for stopped, ...); OSError once it is gone."""
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()[0]


def whole(path, size=None):
    """The bytes of the file, or its first `size`."""
    with open(path, "rb") as f:
        return f.read(size)
