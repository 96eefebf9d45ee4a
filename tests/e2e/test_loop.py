"""The Linux block-device conventions of a write, on loop devices that the test makes (root,
losetup and /dev/loop-control needed, else skipped with the reason): the run waits, saying
so, while another holds flock(LOCK_EX) on the device; a device held open with O_EXCL (or a
held partition) is written all the same after a line that says it is in use; a disk in use
(held, a partition held or mounted, an image that a loop device reads) is said to be so at the
start, before any question; and after the write the kernel is asked to re-read the partition
table, with a line only when it refuses."""

import errno
import fcntl
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import runner  # noqa: E402
import test_runs as runs  # noqa: E402
from tmuxlib import tmux_available  # noqa: E402

BIN = runs.BIN
SHIM = os.environ.get("TORVASK_FAULT_SHIM", "")
BLKRRPART = 0x125F  # _IO(0x12, 95)
WAITS = "Another program holds a lock on %s; waiting for it."
IN_USE = ("%s is in use (a partition mounted or open); the kernel goes on using its old "
          "partition table until it re-reads it")
OLD_TABLE = "The kernel still uses the old partition table of %s; run partprobe or reboot."


def reread_refusal(device):
    """How the kernel answers a request to re-read the device's table from here right now:
    None when it takes it, else the errno."""
    fd = os.open(device, os.O_RDONLY)
    try:
        fcntl.ioctl(fd, BLKRRPART)
        return None
    except OSError as e:
        return e.errno
    finally:
        os.close(fd)


@unittest.skipUnless(os.path.exists(BIN), "torvask not built")
@unittest.skipUnless(tmux_available(), "tmux not installed")
@unittest.skipIf(runs.mkimages.loop_unavailable(), runs.mkimages.loop_unavailable() or "")
class LoopDevice(unittest.TestCase):
    start = runs.Runs.start
    wait_for = runs.Runs.wait_for
    answer = runs.Runs.answer
    choose_drive = runs.Runs.choose_drive
    wait_for_file_text = runs.Runs.wait_for_file_text

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="torvask-loop-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def loop(self, partscan=True, kind="pc98"):
        """A loop device over a new PC-98 image (or one of another kind of the run tests)."""
        return runner.attach_loop(self, runs.Runs.image(self, kind), *(["-P"] if partscan else []))

    def convert(self, device):
        """The conversion of the device, up to and including its last yes."""
        t = self.start(device, "--backup-dir=" + self.dir, stdin="8\\n17\\n",
                       suffix="2> err.txt")
        self.choose_drive(t)
        self.answer(t, "Convert disk administration format from NEC98 to MBR.", "y")
        self.answer(t, "PC98 BIOS head:Sector = 8:17", "y")
        self.answer(t, "Wish to WRITE to Disk ?", "y")
        return t

    def err(self, t):
        with open(t.path("err.txt"), "rb") as f:
            return f.read().decode("utf-8", errors="replace")

    def test_the_write_waits_for_the_lock(self):
        device = self.loop()
        before = runs.read(device)
        holder = os.open(device, os.O_RDONLY)
        try:
            fcntl.flock(holder, fcntl.LOCK_EX)
            t = self.convert(device)
            self.wait_for_file_text(t.path("err.txt"), WAITS % device)
            time.sleep(0.5)
            self.assertIsNone(t.exit_status())  # still waiting
            self.assertEqual(runs.read(device), before)
            fcntl.flock(holder, fcntl.LOCK_UN)
            self.assertEqual(t.wait_for_exit(), 0)
        finally:
            os.close(holder)
        self.assertEqual(runs.read(device)[:runs.SECTOR], runs.converted_sector0(before))
        text = self.err(t)
        self.assertEqual(text.count("waiting for it."), 1)
        self.assertNotIn("is in use", text)

    def test_a_device_in_use_is_written_after_the_line_that_says_so(self):
        device = self.loop()
        before = runs.read(device)
        holder = os.open(device, os.O_RDONLY | os.O_EXCL)
        try:
            t = self.convert(device)
            self.assertEqual(t.wait_for_exit(), 0)
            # The kernel re-reads a table only when no one else claims the disk: the line
            # says so exactly when the kernel refuses the same request from here.
            refused = reread_refusal(device) not in (None, errno.EINVAL)
        finally:
            os.close(holder)
        text = self.err(t)
        self.assertIn(IN_USE % device, text)
        self.assertEqual(OLD_TABLE % device in text, refused, text)
        self.assertEqual(runs.read(device)[:runs.SECTOR], runs.converted_sector0(before))

    def test_a_held_partition_makes_the_device_in_use(self):
        # A combined disk has an MBR table, whose partitions the kernel may show.
        device = self.loop(kind="combined")
        partition = device + "p1"
        deadline = time.monotonic() + 2
        while not os.path.exists(partition) and time.monotonic() < deadline:
            time.sleep(0.1)
        if not os.path.exists(partition) and shutil.which("addpart"):
            # A kernel without the MBR partition parser still adds one when told (BLKPG).
            subprocess.run(["addpart", device, "1", "136", "2048"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        if not os.path.exists(partition):
            self.skipTest("the kernel made no partition node %s (no MBR partition support?)"
                          % partition)
        holder = os.open(partition, os.O_RDONLY | os.O_EXCL)
        try:
            t = self.start(device, "/r", "--backup-dir=" + self.dir, suffix="2> err.txt")
            self.choose_drive(t)
            self.answer(t, "Generate NEC PC-98 IPL code", "y")
            self.answer(t, "Modifying disk data.", "y")
            self.assertEqual(t.wait_for_exit(), 0)
        finally:
            os.close(holder)
        text = self.err(t)
        self.assertIn(IN_USE % device, text)
        # A partition still open: the kernel cannot drop it, so it keeps its old table.
        self.assertIn(OLD_TABLE % device, text)

    def test_the_table_is_re_read_after_the_write(self):
        # With partition scanning the kernel takes the request: no line. Without it, the
        # kernel has no table to re-read and refuses with EINVAL: no table is old, so no line
        # either; any other refusal gets the one line. The run ends 0 in every case.
        for partscan in (True, False):
            with self.subTest(partscan=partscan):
                device = self.loop(partscan)
                t = self.convert(device)
                self.assertEqual(t.wait_for_exit(), 0)
                text = self.err(t)
                refusal = reread_refusal(device)
                self.assertEqual(OLD_TABLE % device in text,
                                 refusal not in (None, errno.EINVAL), text)
                if partscan:
                    self.assertNotIn(OLD_TABLE % device, text)
                self.assertNotIn("is in use", text)
                self.assertIn("Completed.", text)
                t.kill()

    def start_lines(self, disk):
        """What a conversion says on its way to its first question, Esc answering it: the
        lines of both outputs in their order."""
        r = subprocess.run([BIN, "--lang=en", "--disk=" + disk, "--keys=Esc", "--screen=never"],
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=30, start_new_session=True)
        return r.stdout.decode("utf-8", errors="replace").splitlines()

    def partition_of(self, device):
        partition = device + "p1"
        if not os.path.exists(partition) and shutil.which("addpart"):
            subprocess.run(["addpart", device, "1", "136", "20400"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        if not os.path.exists(partition):
            self.skipTest("the kernel made no partition node %s" % partition)
        return partition

    def test_a_disk_in_use_is_said_at_start(self):
        def held(path):
            fd = os.open(path, os.O_RDONLY | os.O_EXCL)
            return lambda: os.close(fd)

        def mounted(partition):
            if shutil.which("mkfs.ext2") is None:
                self.skipTest("mkfs.ext2 (e2fsprogs) is not installed")
            subprocess.run(["mkfs.ext2", "-q", partition], check=True)
            folder = tempfile.mkdtemp(dir=self.dir)
            if subprocess.run(["mount", partition, folder]).returncode != 0:
                self.skipTest("cannot mount an ext2 file system here")
            return lambda: subprocess.run(["umount", folder], check=True)

        cases = [
            ("held", lambda d: held(d), "another program holds it open"),
            ("partition held", lambda d: held(self.partition_of(d)),
             "another program holds it open"),
            ("partition mounted", lambda d: mounted(self.partition_of(d)),
             "a partition of it is mounted"),
        ]
        for name, use, why in cases:
            with self.subTest(case=name):
                device = self.loop(kind="combined")
                release = use(device)
                try:
                    lines = self.start_lines(device)
                finally:
                    release()
                line = "%s is in use (%s); a write to it goes on all the same" % (device, why)
                said = [i for i, text in enumerate(lines) if text.startswith(line)]
                self.assertEqual(len(said), 1, lines)
                self.assertLess(said[0], lines.index(
                    "TORVASK 1.30: NEC PC-98 / IBM PC-AT disk format converter"))
        with self.subTest(case="image of a loop device"):
            device = self.loop()
            image = os.path.join(self.dir, "pc98.img")
            self.assertIn("%s is in use (the loop device %s reads it)" % (image, device),
                          "\n".join(self.start_lines(image)))
            self.assertFalse(any("is in use" in text for text in self.start_lines(device)))

    @unittest.skipUnless(os.path.exists(SHIM), "the fault library is not built (a sanitizer "
                         "build cannot load it with LD_PRELOAD)")
    def test_a_device_whose_size_cannot_be_read_is_left_out_with_its_line(self):
        device = self.loop()
        # The device's first ioctl asks its size in bytes, the second its sector size.
        for at, asked in ((1, "BLKGETSIZE64"), (2, "BLKSSZGET")):
            with self.subTest(failing=asked):
                env = dict(os.environ, LD_PRELOAD=SHIM, TORVASK_FAULT_DIR=device,
                           TORVASK_FAULT_ARMED="1", TORVASK_FAULT_ON="ioctl",
                           TORVASK_FAULT_AT=str(at), TORVASK_FAULT_ERRNO=str(errno.EIO))
                r = subprocess.run([BIN, "--lang=en", "--disk=" + device, "/stat",
                                    "--screen=never"], env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30,
                                   start_new_session=True)
                # The device opened: the line says what failed.
                self.assertIn("torvask: cannot read the size of %s: Input/output error\n" %
                              device, r.stderr.decode())
                self.assertNotIn(b"DiskDrive[80]", r.stdout)


if __name__ == "__main__":
    runner.main()
