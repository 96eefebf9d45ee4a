#!/usr/bin/env python3
"""Measures `torvask /stat` on sixteen sample images against the floor program (bench/floor.c:
open each image, read its first 8 KiB, write a line per image) without a terminal, --json and
--partitions of the same images against /stat, and `fdisk -l` of them on a terminal; the bytes
/stat reads from the image files against the floor of its algorithm; the bytes the device list
writes to the terminal per arrow key; the export against cp. Prints the tables. Run through
bench/run, which builds the binaries, installs the tools and gives this script a terminal of its
own."""

import argparse
import os
import pty
import random
import re
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import fcntl
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tools"))
import mkimages  # noqa: E402

RUNS = 20
PRESSES = 20


def log(msg):
    print("bench: " + msg, file=sys.stderr, flush=True)


# How a command runs: "pty" as a user at a terminal runs it with `> out.txt` (standard output
# to a file, standard input and error on the terminal the bench runs in); "detached" as from
# cron or a script: every stream redirected and no controlling terminal (a new session).
MODE = {"detached": False}


def run_redirected(cmd, out_path, prefix=()):
    with open(out_path, "wb") as out:
        if MODE["detached"]:
            with open(out_path + ".err", "wb") as err:
                return subprocess.run(list(prefix) + cmd, stdin=subprocess.DEVNULL, stdout=out,
                                      stderr=err, start_new_session=True).returncode
        return subprocess.run(list(prefix) + cmd, stdout=out).returncode


def callgrind_ir(cmd, work, name):
    out = os.path.join(work, name + ".callgrind")
    run_redirected(cmd, os.path.join(work, name + ".out"),
                   ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out,
                    "--log-file=" + out + ".log"])
    with open(out) as f:
        for line in f:
            if line.startswith("summary:") or line.startswith("totals:"):
                return int(line.split()[1])
    raise RuntimeError("no callgrind summary in " + out)


def strace_calls(cmd, work, name):
    out = os.path.join(work, name + ".strace-c")
    run_redirected(cmd, os.path.join(work, name + ".out"), ["strace", "-f", "-c", "-o", out])
    with open(out) as f:
        for line in f:
            fields = line.split()
            # % time, seconds, usecs/call, calls, [errors], "total"
            if fields and fields[-1] == "total":
                return int(fields[3])
    raise RuntimeError("no strace total in " + out)


def peak_rss_kib(cmd, work, name, runs=9):
    """The median of `runs` runs: how much of a shared library is resident varies from run to
    run with what the page cache holds."""
    out = os.path.join(work, name + ".time")
    peaks = []
    for _ in range(runs):
        run_redirected(cmd, os.path.join(work, name + ".out"),
                       ["/usr/bin/time", "-f", "%M", "-o", out])
        with open(out) as f:
            peaks.append(int(f.read().split()[-1]))
    return int(statistics.median(peaks))


def wall_times(cmds, work):
    """Median wall time of RUNS runs of each command, run alternately."""
    times = [[] for _ in cmds]
    for _ in range(RUNS):
        for i, cmd in enumerate(cmds):
            t0 = time.perf_counter()
            run_redirected(cmd, os.path.join(work, "wall%d.out" % i))
            times[i].append(time.perf_counter() - t0)
    return [statistics.median(t) for t in times]


READ_RE = re.compile(r'^(?:\[pid\s+\d+\]\s+|\d+\s+)?(pread64|read|preadv2?|readv)\((\d+)<([^>]*)>'
                     r'.*\)\s+=\s+(-?\d+)')


def image_bytes_read(cmd, work, images):
    """Bytes returned by the reads of /stat on the image files, from strace -y."""
    out = os.path.join(work, "reads.strace")
    run_redirected(cmd, os.path.join(work, "reads.out"),
                   ["strace", "-f", "-y", "-e", "trace=pread64,read,readv,preadv,preadv2",
                    "-e", "signal=none", "-o", out])
    real = {os.path.realpath(p) for p in images}
    total = 0
    calls = 0
    with open(out) as f:
        for line in f:
            m = READ_RE.match(line)
            if m and os.path.realpath(m.group(3)) in real and int(m.group(4)) > 0:
                total += int(m.group(4))
                calls += 1
    return total, calls


def layout_of(path):
    """(header bytes, sector size) of an image, as the Linux disk layer recognises it."""
    with open(path, "rb") as f:
        head = f.read(512)
    if head.startswith(b"T98HDDIMAGE.R0\0") and len(head) >= 0x11E:
        size, _, _, _, ss = struct.unpack_from("<IIHHH", head, 0x110)
        return size, ss
    if path.endswith(".hdi") and len(head) >= 32:
        _, _, size, _, ss = struct.unpack_from("<5I", head, 0)
        return size, ss
    return 0, 512


def scan_sectors(sector_size):
    return {512: 4, 1024: 4, 2048: 2, 4096: 1}.get(sector_size, 0)


def floor_bytes(images, stat_text):
    """4 sectors per disk (the scan) plus 1 sector per type-07h partition the listing shows."""
    scan = sum(scan_sectors(layout_of(p)[1]) * layout_of(p)[1] for p in images)
    type07 = stat_text.count("[07]=")
    headers = sum(min(layout_of(p)[0], 512) for p in images if layout_of(p)[0] > 0)
    # The opening of a drive for its listing reads sectors 0 to 7: 4 more per drive listed
    # with its partitions (512-byte sectors, drives 80h to 8Ch).
    opened = sum(1 for m in re.finditer(r"DiskDrive\[([0-9A-F]{2})\].*, 512 *$", stat_text, re.M)
                 if int(m.group(1), 16) <= 0x8C)
    return scan, type07, headers, opened


# --- the terminal ------------------------------------------------------------------------

CLEAR_RE = re.compile(rb"\x1b\[H\x1b\[2J|\x1b\[2J")


def read_until_quiet(fd, quiet, limit=10.0):
    data = b""
    end = time.monotonic() + limit
    while time.monotonic() < end:
        r, _, _ = select.select([fd], [], [], quiet)
        if not r:
            if data:
                break
            continue
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        data += chunk
    return data


def terminal_bytes(binary, images, work):
    """Bytes written to the terminal per Down and per Up key in the device list, after the
    first full draw, and how many of those writes cleared the screen."""
    copies = []
    for p in images:
        c = os.path.join(work, "copy-" + os.path.basename(p))
        subprocess.run(["cp", "--sparse=always", p, c], check=True)
        copies.append(c)
    argv = [binary, "--lang=en"] + ["--disk=" + c for c in copies]
    pid, fd = pty.fork()
    if pid == 0:
        os.environ["TERM"] = "xterm-256color"
        os.environ["LC_ALL"] = "C.UTF-8"
        os.execv(binary, argv)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    first = read_until_quiet(fd, 0.5)
    keys = {"Down": b"\x1b[B", "Up": b"\x1b[A"}
    counts = {k: [] for k in keys}
    redraws = 0
    for _ in range(PRESSES):
        for name, seq in keys.items():
            os.write(fd, seq)
            out = read_until_quiet(fd, 0.15, 3.0)
            counts[name].append(len(out))
            if CLEAR_RE.search(out):
                redraws += 1
    os.write(fd, b"\x1b")
    tail = read_until_quiet(fd, 0.5, 3.0)
    status = None
    for _ in range(30):
        done, st = os.waitpid(pid, os.WNOHANG)
        if done:
            status = os.waitstatus_to_exitcode(st)
            break
        time.sleep(0.1)
    if status is None:
        os.kill(pid, signal.SIGTERM)
        os.waitpid(pid, 0)
    os.close(fd)
    for c in copies:
        with open(c, "rb") as a, open(c.replace("copy-", ""), "rb") as b:
            if a.read(65536) != b.read(65536):
                log("warning: " + c + " changed")
    per = {k: statistics.mean(v) for k, v in counts.items()}
    return len(first), per, redraws, status, len(tail)


def ratio(a, b):
    return "%.2f" % (a / b) if b else "-"


# --- the export ----------------------------------------------------------------------------

EXPORT_MIB = 2048
EXPORT_RUNS = 5


def export_source(path, zeros_written):
    """A raw image of EXPORT_MIB MiB: half of its 1 MiB blocks random data, scattered (a fixed
    seed), the rest zeros, left as holes or written out as a dump of a whole disk has them."""
    rng = random.Random(13)
    data = set(rng.sample(range(EXPORT_MIB), EXPORT_MIB // 2))
    zeros = bytes(1 << 20)
    with open(path, "wb") as f:
        f.truncate(EXPORT_MIB << 20)
        for block in range(EXPORT_MIB):
            if block in data:
                f.seek(block << 20)
                f.write(rng.randbytes(1 << 19) + rng.randbytes(1 << 19))
            elif zeros_written:
                f.seek(block << 20)
                f.write(zeros)
        os.fsync(f.fileno())
    return path


def timed(cmd, stderr_path):
    """Wall time of one run, every earlier write flushed first so that none is counted."""
    os.sync()
    with open(stderr_path, "ab") as err:
        t0 = time.perf_counter()
        subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=err, check=True)
        return time.perf_counter() - t0


def allocated_kib(path):
    return os.stat(path).st_blocks * 512 // 1024


def export_rows(binary, work):
    """TORVASK --export of a 2 GiB raw image to NHD against cp --sparse=always --reflink=never
    of the same file on the same file system, the runs taken alternately; the export syncs
    its file, so cp is also timed with a sync of its copy."""
    fstype = subprocess.run(["findmnt", "-n", "-o", "FSTYPE", "--target", work],
                            capture_output=True, text=True).stdout.strip() or "?"
    rows = []
    notes = []
    err = os.path.join(work, "export.err")
    for zeros_written in (False, True):
        kind = "zeros written" if zeros_written else "zeros as holes"
        log("export: making the %d MiB image (%s)" % (EXPORT_MIB, kind))
        src = export_source(os.path.join(work, "export-src.img"), zeros_written)
        out = os.path.join(work, "export-out.nhd")
        copy = os.path.join(work, "export-cp.img")
        tv, cp, cp_sync = [], [], []
        for _ in range(EXPORT_RUNS):
            for p in (out, copy):
                if os.path.exists(p):
                    os.remove(p)
            tv.append(timed([binary, "--disk=" + src, "--export=" + out], err))
            cp.append(timed(["cp", "--sparse=always", "--reflink=never", src, copy], err))
            os.remove(copy)
            # The export syncs its file before it names it: cp with the same sync.
            cp_sync.append(timed(["sh", "-c", 'cp --sparse=always --reflink=never "$0" "$1" &&'
                                  ' sync "$1"', src, copy], err))
        rss_file = os.path.join(work, "export.time")
        os.remove(out)
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", rss_file, binary, "--disk=" + src,
                        "--export=" + out], stderr=subprocess.DEVNULL, check=True)
        with open(rss_file) as f:
            rss = int(f.read().split()[-1])
        mib = float(EXPORT_MIB)
        rate = mib / statistics.median(tv)
        cp_rate = mib / statistics.median(cp)
        cp_sync_rate = mib / statistics.median(cp_sync)
        src_kib, out_kib, cp_kib = allocated_kib(src), allocated_kib(out), allocated_kib(copy)
        rows += [
            ("Export, %s (MiB/s)" % kind, "%.0f" % rate, "%.0f" % cp_rate, ratio(rate, cp_rate),
             ">= 0.80"),
            ("  against cp && sync COPY", "%.0f" % rate, "%.0f" % cp_sync_rate,
             ratio(rate, cp_sync_rate), ">= 0.80"),
            ("  peak RSS (KiB)", "%d" % rss, "-", "-", "< 16384"),
            ("  allocated KiB (input %d)" % src_kib, "%d" % out_kib, "%d" % cp_kib,
             "%.4f" % (out_kib / src_kib), "<= 1.00 of input"),
        ]
        shm = "/dev/shm"
        if not zeros_written and os.path.isdir(shm) and shutil.disk_usage(shm).free > 3 << 30:
            # The copy itself, where a sync costs nothing: both onto tmpfs.
            shm_out = os.path.join(shm, "torvask-bench-export.nhd")
            shm_copy = os.path.join(shm, "torvask-bench-cp.img")
            shm_tv, shm_cp = [], []
            try:
                for _ in range(EXPORT_RUNS):
                    for p in (shm_out, shm_copy):
                        if os.path.exists(p):
                            os.remove(p)
                    shm_tv.append(timed([binary, "--disk=" + src, "--export=" + shm_out], err))
                    shm_cp.append(timed(["cp", "--sparse=always", "--reflink=never", src,
                                         shm_copy], err))
            finally:
                for p in (shm_out, shm_copy):
                    if os.path.exists(p):
                        os.remove(p)
            a, b = mib / statistics.median(shm_tv), mib / statistics.median(shm_cp)
            rows.append(("  onto tmpfs (MiB/s)", "%.0f" % a, "%.0f" % b, ratio(a, b), "-"))
        with open(out, "rb") as a, open(src, "rb") as b:
            a.seek(512)
            if a.read(1 << 24) != b.read(1 << 24):
                log("warning: the export's first 16 MiB differ from the source's")
        os.remove(src)
    notes.append("Export: %d MiB raw image, %d random 1 MiB blocks scattered among zeros, to NHD;"
                 " median of %d runs each, alternately, on %s (%s)."
                 % (EXPORT_MIB, EXPORT_MIB // 2, EXPORT_RUNS, fstype, work))
    notes.append("The export's time includes its fsync (the image is synced before it is"
                 " named); cp's first row has none, its second the sync of its copy.")
    notes.append("Ratio of allocated KiB: TORVASK's output to the input. 'onto tmpfs': the same"
                 " source, the copies written to /dev/shm.")
    return rows, notes


BIG_EXPORT_MIB = 8192
BIG_EXPORT_RUNS = 3
DEVICE_MIB = 1024
DEVICE_RUNS = 5


def half_data_image(path, mib, seed=13):
    """A raw image of `mib` MiB, half of its 1 MiB blocks random data (scattered), the rest
    holes."""
    rng = random.Random(seed)
    data = set(rng.sample(range(mib), mib // 2))
    with open(path, "wb") as f:
        f.truncate(mib << 20)
        for block in sorted(data):
            f.seek(block << 20)
            f.write(rng.randbytes(1 << 20))
        os.fsync(f.fileno())
    return path


def big_export_rows(binary, work):
    """The 8 GiB sparse case: TORVASK --export to NHD against cp && sync of its copy."""
    if shutil.disk_usage(work).free < 3 * (BIG_EXPORT_MIB << 20) // 2 + (1 << 30):
        return [("Export of 8 GiB sparse", "-", "-", "-", "no room")], []
    log("export: making the %d MiB sparse image" % BIG_EXPORT_MIB)
    src = half_data_image(os.path.join(work, "big-src.img"), BIG_EXPORT_MIB)
    out, copy = os.path.join(work, "big-out.nhd"), os.path.join(work, "big-cp.img")
    err = os.path.join(work, "export.err")
    tv, cp_sync = [], []
    try:
        for _ in range(BIG_EXPORT_RUNS):
            for p in (out, copy):
                if os.path.exists(p):
                    os.remove(p)
            tv.append(timed([binary, "--disk=" + src, "--export=" + out], err))
            os.remove(out)
            cp_sync.append(timed(["sh", "-c", 'cp --sparse=always --reflink=never "$0" "$1" &&'
                                  ' sync "$1"', src, copy], err))
            os.remove(copy)
    finally:
        os.remove(src)
    a, b = BIG_EXPORT_MIB / statistics.median(tv), BIG_EXPORT_MIB / statistics.median(cp_sync)
    return [("Export, 8 GiB sparse (MiB/s)", "%.0f" % a, "%.0f" % b, ratio(a, b),
             ">= 1.00 of cp && sync")], [
        "8 GiB sparse: half of the 1 MiB blocks data, the rest holes, to NHD; median of %d "
        "runs each, alternately, against cp --sparse=always && sync of the copy." %
        BIG_EXPORT_RUNS]


def device_rows(binary, work):
    """--to-device onto a loop device over tmpfs against dd bs=1M oflag=direct conv=fsync, and
    the read back against dd iflag=direct of the device."""
    shm = "/dev/shm"
    if os.geteuid() != 0 or shutil.which("losetup") is None or not os.path.isdir(shm):
        return [("--to-device", "-", "-", "-", "needs root and losetup")], []
    src = half_data_image(os.path.join(work, "device-src.img"), DEVICE_MIB)
    card = os.path.join(shm, "torvask-bench-card")
    with open(card, "wb") as f:
        f.truncate((DEVICE_MIB + 16) << 20)
    device = subprocess.run(["losetup", "-f", "--show", card], capture_output=True, text=True,
                            check=True).stdout.strip()
    err = os.path.join(work, "device.err")
    write, write_dd, verified, read_dd = [], [], [], []
    try:
        for _ in range(DEVICE_RUNS):
            write.append(timed([binary, "--disk=" + src, "--export=" + device, "--to-device",
                                "--no-backup", "--no-verify"], err))
            write_dd.append(timed(["dd", "if=" + src, "of=" + device, "bs=1M", "oflag=direct",
                                   "conv=fsync", "status=none"], err))
            verified.append(timed([binary, "--disk=" + src, "--export=" + device,
                                   "--to-device", "--no-backup"], err))
            read_dd.append(timed(["dd", "if=" + device, "of=/dev/null", "bs=1M",
                                  "count=%d" % DEVICE_MIB, "iflag=direct", "status=none"], err))
    finally:
        subprocess.run(["losetup", "-d", device])
        os.remove(card)
        os.remove(src)
    mib = float(DEVICE_MIB)
    w, d = mib / statistics.median(write), mib / statistics.median(write_dd)
    # The read back alone: the verified run less the write.
    v = mib / max(statistics.median(verified) - statistics.median(write), 1e-6)
    r = mib / statistics.median(read_dd)
    return [("--to-device, write (MiB/s)", "%.0f" % w, "%.0f" % d, ratio(w, d),
             ">= 0.90 of dd oflag=direct"),
            ("  its read back (MiB/s)", "%.0f" % v, "%.0f" % r, ratio(v, r),
             "read speed (dd iflag=direct)")], [
        "--to-device: a %d MiB image (half data) onto a loop device over tmpfs, median of %d "
        "runs each; the read back is the verified run less the --no-verify one." %
        (DEVICE_MIB, DEVICE_RUNS)]


def format_table(rows, head):
    widths = [max(len(r[i]) for r in rows + [head]) for i in range(5)]

    def fmt(r):
        return "| " + " | ".join(c.ljust(widths[i]) for i, c in enumerate(r)) + " |"

    return [fmt(head), "|" + "|".join("-" * (w + 2) for w in widths) + "|"] + [fmt(r)
                                                                                 for r in rows]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", required=True)
    ap.add_argument("--floor", help="the floor program (bench/floor.c, built)")
    ap.add_argument("--table", help="also write the table to this file")
    ap.add_argument("--keep", action="store_true", help="keep the work folder")
    ap.add_argument("--export-only", action="store_true", help="only the export rows")
    ap.add_argument("--stat-only", action="store_true", help="no export rows")
    args = ap.parse_args()
    binary = os.path.abspath(args.binary)
    work = tempfile.mkdtemp(prefix="torvask-bench.")
    try:
        lines = []
        if not args.export_only:
            images = mkimages.bench16_set(work)
            log("images in " + work)
            if args.floor:
                lines += floor_table(binary, os.path.abspath(args.floor), images, work) + [""]
            lines += stat_table(binary, images, work) + [""]
        if not args.stat_only:
            rows, notes = export_rows(binary, work)
            for more in (big_export_rows, device_rows):
                more_rows, more_notes = more(binary, work)
                rows += more_rows
                notes += more_notes
            lines += (format_table(rows, ("Figure", "TORVASK", "cp", "Ratio", "Goal")) + [""] +
                      notes)
        table = "\n".join(lines) + "\n"
        print(table, end="")
        if args.table:
            with open(args.table, "w") as f:
                f.write(table)
    finally:
        if args.keep:
            log("kept " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)


def floor_table(binary, floor, images, work):
    """The /stat rows against the floor program, both without a terminal."""
    tv = [binary] + ["--disk=" + p for p in images] + ["/stat"]
    fl = [floor] + images
    MODE["detached"] = True
    try:
        log("without a terminal: instructions, system calls, memory, wall time")
        ir = (callgrind_ir(tv, work, "torvask-detached"), callgrind_ir(fl, work, "floor"))
        sc = (strace_calls(tv, work, "torvask-detached"), strace_calls(fl, work, "floor"))
        rss = (peak_rss_kib(tv, work, "torvask-detached"), peak_rss_kib(fl, work, "floor"))
        wall = wall_times([tv, fl], work)
    finally:
        MODE["detached"] = False
    disks = len(images)
    rows = [
        ("Instructions (Ir)", "%d" % ir[0], "%d" % ir[1], ratio(ir[0], ir[1]), "<= 3.00"),
        ("System calls", "%d" % sc[0], "%d" % sc[1], ratio(sc[0], sc[1]),
         "<= floor + %d (%d)" % (disks, sc[1] + disks)),
        ("  above the floor, per disk", "%.1f" % ((sc[0] - sc[1]) / disks), "-", "-", "<= 1.0"),
        ("Peak RSS (KiB)", "%d" % rss[0], "%d" % rss[1], ratio(rss[0], rss[1]), "<= 1.30"),
        ("Median wall time (ms)", "%.2f" % (wall[0] * 1000), "%.2f" % (wall[1] * 1000),
         ratio(wall[0], wall[1]), "-"),
    ]
    # The listings for programs and for people, against /stat of the same images.
    MODE["detached"] = True
    try:
        for listing in ("--json", "--partitions"):
            cmd = [binary] + ["--disk=" + p for p in images] + [listing]
            n = callgrind_ir(cmd, work, "torvask" + listing)
            rows.append(("Instructions, %s (Ir)" % listing, "%d" % n, "-",
                         "%.2f x /stat" % (n / ir[0]), "<= 1.00 x /stat"))
    finally:
        MODE["detached"] = False
    notes = [
        "Without a terminal: standard input, output and error redirected, a new session (no"
        " controlling terminal). The floor program (bench/floor.c) opens each of the %d images,"
        " reads its first 8 KiB in one call, closes it, and writes one line per image in one"
        " call; nothing is parsed." % disks,
    ]
    return format_table(rows, ("Figure", "TORVASK", "floor", "Ratio", "Goal")) + [""] + notes


def stat_table(binary, images, work):
    """The /stat rows against fdisk -l on a terminal, with their notes."""
    # --screen=always: standard output is a file, and the screen is still drawn as at a
    # terminal, which is what these rows measure.
    tv = [binary, "--screen=always"] + ["--disk=" + p for p in images] + ["/stat"]
    fd = ["fdisk", "-l"] + images
    with open(os.path.join(work, "stat.txt"), "wb") as out:
        subprocess.run(tv, stdout=out, check=True)
    with open(os.path.join(work, "stat.txt"), encoding="latin-1") as f:
        stat_text = f.read()

    log("instructions (callgrind)")
    ir = (callgrind_ir(tv, work, "torvask"), callgrind_ir(fd, work, "fdisk"))
    log("system calls (strace -c -f)")
    sc = (strace_calls(tv, work, "torvask"), strace_calls(fd, work, "fdisk"))
    log("peak resident memory (/usr/bin/time, median of 9 runs)")
    rss = (peak_rss_kib(tv, work, "torvask"), peak_rss_kib(fd, work, "fdisk"))
    log("wall time (%d runs each, alternately)" % RUNS)
    wall = wall_times([tv, fd], work)
    log("bytes read from the images (strace -y)")
    got, reads = image_bytes_read(tv, work, images)
    fd_got, fd_reads = image_bytes_read(fd, work, images)
    scan, type07, headers, opened = floor_bytes(images, stat_text)
    floor = scan + 512 * type07
    built = floor + 4 * 512 * opened + headers
    log("terminal bytes per arrow key (pty, 80x25)")
    first, per, redraws, status, _ = terminal_bytes(binary, images, work)

    rows = [
        ("Instructions (Ir)", "%d" % ir[0], "%d" % ir[1], ratio(ir[0], ir[1]), "<= 0.20"),
        ("System calls", "%d" % sc[0], "%d" % sc[1], ratio(sc[0], sc[1]), "TORVASK <= 120"),
        ("Peak RSS (KiB)", "%d" % rss[0], "%d" % rss[1], ratio(rss[0], rss[1]),
         "TORVASK <= 3072"),
        ("Median wall time (ms)", "%.2f" % (wall[0] * 1000), "%.2f" % (wall[1] * 1000),
         ratio(wall[0], wall[1]), "-"),
        ("Image bytes read", "%d" % got, "%d" % fd_got, ratio(got, fd_got), "-"),
        ("  read calls on images", "%d" % reads, "%d" % fd_reads, ratio(reads, fd_reads), "-"),
        ("Image bytes: TORVASK vs floor", "%d" % got, "%d floor" % floor, ratio(got, floor),
         "1.00"),
        ("  floor + image headers", "%d" % got, "%d" % (floor + headers),
         ratio(got, floor + headers), "(see note)"),
        ("  + sectors 4-7 of opened drives", "%d" % got, "%d" % built, ratio(got, built),
         "(see note)"),
    ]
    for name in ("Down", "Up"):
        rows.append(("Terminal bytes per %s" % name, "%.1f" % per[name], "205 goal",
                     ratio(per[name], 205), "<= 1.00"))
    rows.append(("Full redraws on %d keys" % (2 * PRESSES), "%d" % redraws, "0 goal", "-",
                 "0"))
    rows.append(("First full draw (bytes)", "%d" % first, "-", "-", "-"))

    lines = format_table(rows, ("Figure", "TORVASK", "fdisk -l", "Ratio", "Goal"))
    notes = [
        "On a terminal (a pty of the bench's own): torvask --screen=always ... /stat > out.txt"
        " and fdisk -l ... > out.txt.",
        "16 images; floor = %d disks' scan sectors (%d bytes) + %d type-07h boot sectors;"
        % (len(images), scan, type07),
        "image headers = the first 512 bytes of each NHD/HDI header (%d bytes), read to"
        " find sector 0." % headers,
        "opened drives = %d drives listed with their partitions; OpenDrive reads sectors 0-7"
        " of each." % opened,
        "Device list exit status after Esc: %s." % status,
    ]
    return lines + [""] + notes


if __name__ == "__main__":
    main()
