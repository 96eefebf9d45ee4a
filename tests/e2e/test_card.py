"""--export=DEVICE --to-device, onto loop devices that the test makes over files (root,
losetup and /dev/loop-control needed, else skipped with the reason): the device holds the
image byte for byte, zeros included, and its bytes past the image as they were; its sectors
0 to 15 are backed up first; a write that fails part way says that the device is partly
written and where the backup is; the read back catches a device that returns other bytes; a
smaller device, one of other logical sectors, one a loop device reads through and one with a
mounted partition are refused with nothing written; a source that changes its length during the
write fails it (the device partly written), a close that fails after the sync does not."""

import errno
import hashlib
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
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import mkimages  # noqa: E402
import runner  # noqa: E402
import test_runs as runs  # noqa: E402

BIN = runs.BIN
SHIM = os.environ.get("TORVASK_FAULT_SHIM", "")
CARD_BYTES = 16 << 20
MARK = b"\xAA"


def run(args, env=None):
    r = subprocess.run([BIN] + args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=120, env=env)
    return r.returncode, r.stdout.decode(), r.stderr.decode()


def read_device(device, count=None):
    with open(device, "rb") as f:
        return f.read() if count is None else f.read(count)


@unittest.skipUnless(os.path.exists(BIN), "torvask not built")
@unittest.skipIf(mkimages.loop_unavailable(), mkimages.loop_unavailable() or "")
class ToDevice(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="torvask-card-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.j = lambda name: os.path.join(self.dir, name)
        # A PC-98 disk of 100 cylinders of 8 x 17 (13600 sectors) with data and zeros.
        self.image = mkimages.pc98_disk(self.j("pc98.img"), cylinders=100, heads=8, sectors=17)
        with open(self.image, "r+b") as f:
            f.seek(13599 * 512)
            f.write(b"\x5A" * 512)

    def calls_on_dev(self):
        """The fault library's numbered calls on /dev of an export to a card "first" that
        succeeds, as [number, name] pairs."""
        log = self.j("calls.log")
        env = dict(os.environ, LD_PRELOAD=SHIM, TORVASK_FAULT_DIR="/dev", TORVASK_FAULT_LOG=log)
        status, _, err = run(["--disk=" + self.image, "--export=" + self.card("first"),
                              "--to-device", "--no-backup"], env)
        self.assertEqual(status, 0, err)
        with open(log) as f:
            return [line.split() for line in f.read().splitlines()]

    def card(self, name="card", size=CARD_BYTES, *options):
        """A loop device over a file of `size` bytes of AAh: a card with old contents."""
        path = self.j(name)
        with open(path, "wb") as f:
            f.write(MARK * size)
        return runner.attach_loop(self, path, *options)

    def test_the_device_holds_the_image_and_its_own_bytes_past_it(self):
        nhd = mkimages.pc98_disk(self.j("pc98.nhd"), cylinders=100, heads=8, sectors=17,
                                 fmt="nhd")
        for source, offset in ((self.image, 0), (nhd, 512)):
            with self.subTest(source=os.path.basename(source)):
                device = self.card(os.path.basename(source) + ".card")
                backups = self.j(os.path.basename(source) + ".backups")
                os.mkdir(backups)
                status, out, err = run(["--disk=" + source, "--export=" + device, "--to-device",
                                        "--backup-dir=" + backups])
                self.assertEqual((status, out), (0, ""), err)
                disk = read_device(source)[offset:]
                now = read_device(device)
                # Every sector of the image, its zeros too, then the card's own bytes.
                self.assertEqual(now[:len(disk)], disk)
                self.assertEqual(now[len(disk):], MARK * (CARD_BYTES - len(disk)))
                names = os.listdir(backups)
                self.assertEqual(len(names), 1)
                self.assertEqual(read_device(os.path.join(backups, names[0])), MARK * 8192)
                self.assertEqual(err.splitlines(), ["torvask: Backup of sectors 0 to 15 of %s: %s"
                                                    % (device, os.path.join(backups, names[0]))])

    def test_refusals_write_nothing(self):
        small = self.card("small", 1 << 20)
        wide = self.card("wide", CARD_BYTES, "-b", "4096")
        read_through = self.card("read-through")
        runner.attach_loop(self, read_through)  # a loop device over the card itself
        plain = self.j("plain.img")
        with open(plain, "wb") as f:
            f.write(b"keep")
        target = self.card("target")
        cases = [
            (small, ["--to-device"], "holds 1048576 bytes, fewer than the image's 6963200"),
            (wide, ["--to-device"], "has logical sectors of 4096 bytes, the image 512-byte ones"),
            (read_through, ["--to-device"], "is in use (the loop device /dev/loop"),
            (target, [], target + " is a block device; add --to-device to write the image "
                         "onto it"),
            (target, ["--to-device", "--export-format=nhd"], "--to-device writes a raw image"),
            (target, ["--to-device", "--export-geometry=16/63"], "drop --export-geometry"),
            (plain, ["--to-device"], plain + " is not a block device"),
        ]
        for device, options, text in cases:
            with self.subTest(device=device, options=options):
                before = hashlib.sha256(read_device(device)).digest()
                status, out, err = run(["--disk=" + self.image, "--export=" + device,
                                        "--no-backup"] + options)
                self.assertEqual(status, 2, err)
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertIn(text, err)
                self.assertEqual(hashlib.sha256(read_device(device)).digest(), before)
        # --create makes files only: a device is a file that exists.
        before = hashlib.sha256(read_device(target)).digest()
        status, out, err = run(["--create=" + target, "--size=1"])
        self.assertEqual((status, err), (2, "torvask: %s exists; --create never writes over a "
                                            "file: choose a new name\n" % target))
        self.assertEqual(hashlib.sha256(read_device(target)).digest(), before)

    def refused_in_use(self, device, reason):
        before = hashlib.sha256(read_device(device)).digest()
        status, out, err = run(["--disk=" + self.image, "--export=" + device, "--to-device",
                                "--no-backup"])
        self.assertEqual(status, 2, err)
        self.assertEqual(err.splitlines(), [
            "torvask: %s is in use (%s); nothing written" % (device, reason)])
        self.assertEqual(hashlib.sha256(read_device(device)).digest(), before)

    def test_a_device_in_use_is_refused(self):
        # Another program holding the device exclusively.
        device = self.card("held")
        fd = os.open(device, os.O_RDONLY | os.O_EXCL)
        try:
            self.refused_in_use(device, "another program holds it open")
        finally:
            os.close(fd)
        # A mounted partition (the whole device where the kernel scans no partitions of
        # loop devices).
        mkfs = runner.tool("mkfs.ext2") or "/usr/sbin/mkfs.ext2"
        if not os.path.exists(mkfs):
            self.skipTest("mkfs.ext2 (e2fsprogs) is not installed")
        card = mkimages.mbr_disk(self.j("mbr.img"), sectors=32768)
        device = runner.attach_loop(self, card, "-P")
        partition = device + "p1"
        name = os.path.basename(device)
        numbers = "/sys/block/%s/%sp1/dev" % (name, name)
        if not os.path.exists(partition) and os.path.exists(numbers):
            # No udev to make the node: one of the test's own, from sysfs's numbers.
            with open(numbers) as f:
                major, minor = map(int, f.read().split(":"))
            partition = self.j(name + "p1")
            os.mknod(partition, 0o600 | 0o060000, os.makedev(major, minor))
        if not os.path.exists(partition):
            partition = device
        subprocess.run([mkfs, "-q", "-F", partition], check=True, capture_output=True)
        mount = self.j("mnt")
        os.mkdir(mount)
        r = subprocess.run(["mount", partition, mount], capture_output=True)
        if r.returncode != 0:
            self.skipTest("cannot mount an ext2 file system: " + r.stderr.decode().strip())
        self.addCleanup(subprocess.run, ["umount", mount])
        self.refused_in_use(device, "a partition of it is mounted")

    @unittest.skipUnless(SHIM, "the fault shim is not built (a sanitizer build)")
    def test_a_write_that_fails_part_way_says_the_device_is_partly_written(self):
        # The calls on /dev once as they go, to find the third write of the image; then again
        # with that write failing with EIO.
        backups = self.j("backups")
        os.mkdir(backups)
        calls = self.calls_on_dev()
        third = [int(n) for n, name in calls if name.startswith("pwrite")][2]
        device = self.card("second")
        env = dict(os.environ, LD_PRELOAD=SHIM, TORVASK_FAULT_DIR="/dev",
                   TORVASK_FAULT_AT=str(third), TORVASK_FAULT_ERRNO="5")
        status, _, err = run(["--disk=" + self.image, "--export=" + device, "--to-device",
                              "--backup-dir=" + backups], env)
        self.assertEqual(status, 253, err)
        names = os.listdir(backups)
        self.assertEqual(len(names), 1, err)
        backup = os.path.join(backups, names[0])
        self.assertEqual(err.splitlines()[-1], "torvask: %s is partly written; its sectors 0 to "
                         "15 as they were are in %s" % (device, backup))
        self.assertIn("cannot write " + device, err)
        self.assertEqual(read_device(backup), MARK * 8192)
        # The first two stretches went, the rest did not.
        now = read_device(device)
        self.assertEqual(now[:2 << 20], read_device(self.image)[:2 << 20])
        self.assertEqual(now[3 << 20:4 << 20], MARK * (1 << 20))

    @unittest.skipUnless(SHIM, "the fault shim is not built (a sanitizer build)")
    def test_the_read_back_catches_a_device_that_returns_other_bytes(self):
        # The calls on /dev from the write's open on, once as they go, to find the first read
        # of the read back (after the sync); then again with that read's byte 5 x 512 + 3
        # changed.
        log = self.j("calls.log")
        env = dict(os.environ, LD_PRELOAD=SHIM, TORVASK_FAULT_DIR="/dev", TORVASK_FAULT_LOG=log)
        device = self.card("first")
        status, _, err = run(["--disk=" + self.image, "--export=" + device, "--to-device",
                              "--no-backup"], env)
        self.assertEqual(status, 0, err)
        with open(log) as f:
            calls = [line.split() for line in f.read().splitlines()]
        synced = next(i for i, (_, name) in enumerate(calls) if name in ("fdatasync", "fsync"))
        first_read = next(int(n) for n, name in calls[synced:] if name.startswith("pread"))
        env = dict(os.environ, LD_PRELOAD=SHIM, TORVASK_FAULT_DIR="/dev",
                   TORVASK_FAULT_AT=str(first_read), TORVASK_FAULT_CORRUPT=str(5 * 512 + 3))
        device = self.card("second")
        status, _, err = run(["--disk=" + self.image, "--export=" + device, "--to-device",
                              "--no-backup"], env)
        self.assertEqual(status, 253, err)
        self.assertEqual(err.splitlines(), [
            "torvask: %s does not hold the image from sector 5 on (read back after the write)"
            % device,
            "torvask: %s is partly written" % device])
        # Without the read back the same fault goes unseen: the device took the image.
        device = self.card("third")
        status, _, err = run(["--disk=" + self.image, "--export=" + device, "--to-device",
                              "--no-backup", "--no-verify"], env)
        self.assertEqual(status, 0, err)
        self.assertEqual(read_device(device, 13600 * 512), read_device(self.image))

    @unittest.skipUnless(SHIM, "the fault shim is not built (a sanitizer build)")
    def test_the_source_changed_meanwhile_fails_and_a_close_after_the_sync_does_not(self):
        source = self.j("source.img")
        cases = [
            # Cut while the device is written: the next read ends early.
            ("shrinks", "pwrite", 3, lambda: os.truncate(source, (1 << 20) + 512), 253,
             "torvask: %s became shorter during the write" % source),
            # Grown once every byte is written: only the length checked after the write shows it.
            ("grows", "fdatasync", 1, lambda: os.truncate(source, 16 << 20), 253,
             "torvask: %s changed its length during the write (6963200 bytes, then 16777216)"
             % source),
            # The device's close after its sync and read back: nothing is lost by one that fails.
            ("close EINTR", "close", 1, None, 0, None),
            ("close EIO", "close", 1, None, 0, None),
        ]
        for name, call, nth, change, status, said in cases:
            with self.subTest(case=name):
                shutil.copyfile(self.image, source)
                device = self.card(name.replace(" ", "-"))
                env = dict(os.environ, LD_PRELOAD=SHIM, TORVASK_FAULT_DIR=device,
                           TORVASK_FAULT_ON=call, TORVASK_FAULT_AT=str(nth))
                if change is None:
                    env["TORVASK_FAULT_ERRNO"] = str(getattr(errno, name.split()[1]))
                else:
                    env.update(TORVASK_FAULT_STOP="1",
                               TORVASK_FAULT_PIDFILE=self.j(name + ".pid"))
                p = subprocess.Popen([BIN, "--disk=" + source, "--export=" + device,
                                      "--to-device", "--no-backup"], env=env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, start_new_session=True)
                self.addCleanup(p.kill)
                if change is not None:
                    wait_stopped(p)
                    change()
                    os.kill(p.pid, signal.SIGCONT)
                out, err = p.communicate(timeout=120)
                lines = err.decode().splitlines()
                self.assertEqual(p.returncode, status, lines)
                if said is None:
                    self.assertEqual(lines, [])
                    self.assertEqual(read_device(device, 13600 * 512), read_device(self.image))
                else:
                    self.assertEqual(lines, [said, "torvask: %s is partly written" % device])

    @unittest.skipUnless(SHIM, "the fault shim is not built (a sanitizer build)")
    def test_a_signal_ends_the_run_before_the_write_or_after_its_sync_and_says_which(self):
        # The calls on /dev once as they go; then SIGTERM while the process is stopped at one:
        # the lock (before any byte: the device as it was), and the third write of the image
        # (the signal waits until the image is written and synced; it is not read back).
        calls = self.calls_on_dev()
        lock = next(int(n) for n, name in calls if name == "flock")
        third = [int(n) for n, name in calls if name.startswith("pwrite")][2]
        backups = self.j("backups")
        os.mkdir(backups)
        image = read_device(self.image)
        for name, at, holds in (("lock", lock, False), ("write", third, True)):
            with self.subTest(stopped_at=name):
                device = self.card(name)
                env = dict(os.environ, LD_PRELOAD=SHIM, TORVASK_FAULT_DIR="/dev",
                           TORVASK_FAULT_AT=str(at), TORVASK_FAULT_STOP="1",
                           TORVASK_FAULT_PIDFILE=self.j(name + ".pid"))
                p = subprocess.Popen([BIN, "--disk=" + self.image, "--export=" + device,
                                      "--to-device", "--backup-dir=" + backups], env=env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, start_new_session=True)
                self.addCleanup(p.kill)
                wait_stopped(p)
                os.kill(p.pid, signal.SIGTERM)
                os.kill(p.pid, signal.SIGCONT)
                _, err = p.communicate(timeout=120)
                lines = err.decode().splitlines()
                self.assertEqual(p.returncode, 128 + signal.SIGTERM, lines)
                now = read_device(device)
                if holds:
                    backup = os.path.join(backups, os.listdir(backups)[0])
                    self.assertEqual(lines[-1], "torvask: %s holds the image, synced, but was "
                                     "not read back; its sectors 0 to 15 as they were are in %s"
                                     % (device, backup))
                    self.assertEqual(now[:len(image)], image)
                else:
                    self.assertEqual(lines[-1], "torvask: %s was not written" % device)
                    self.assertEqual(now, MARK * CARD_BYTES)


def wait_stopped(p, timeout=60):
    """Waits until the fault library has stopped `p` at its call; fails if it ends first."""
    deadline = time.monotonic() + timeout
    while True:
        if runner.process_state(p.pid) == "T":
            return
        if p.poll() is not None or time.monotonic() > deadline:
            raise AssertionError("the write never stopped at its call")
        time.sleep(0.01)


if __name__ == "__main__":
    runner.main()
