#!/usr/bin/env python3
"""Runs two TORVASK binaries over the same generated images and reports every difference.

    differential.py OLD_BINARY NEW_BINARY [--count N] [--seed S] [--jobs J] [--tmux N]
                    [--loop N] [--only I[,I...]] [--keep] [--list] [--show]

From the seed it builds N cases, each a few images (PC-98 disks with various tables and
geometries, combined, MBR, GPT, blank, malformed headers, every container, 256- and
1024-byte sectors, paths that cannot be opened, several disks at once) and a list of runs
on them: the listings (/stat, /c, /z, --json) in English and Japanese with and without
--screen, the three writing runs answered by --keys (the conversion's two numbers on
standard input), --restore-backup of a backup a run made, --export to each container, and
a listing of what the runs left. Each case runs twice, in two folders that hold identical
copies of its images, once per binary, with the same environment and no terminal; after
every run the standard output, standard error, exit status and every file of the folder
(size, mode, bytes) are compared. Only what differs between any two runs is normalised:
the folder's and the binary's paths, the time in a backup's name, temporary names.

With --tmux N, N cases also run their screen runs in an 80x25 tmux pane per binary and
compare the last screen (colours included) and the status. With --loop N (root), N cases run
on loop devices of their image files, one set per binary, detached at the end.

Prints a summary and each difference (the first lines of a unified diff); exit status 0
when there is none, 1 when there is one, 2 when the harness cannot run.
"""

import argparse
import concurrent.futures
import difflib
import hashlib
import os
import random
import re
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import mkimages as mk  # noqa: E402

SECTOR = 512
RUN_TIMEOUT = 30
SHOW = False
DIFF_LINES = 24

# --- images --------------------------------------------------------------------------------
# Each maker takes the case's random generator and returns (file name, description, kind,
# build), where build(path) writes the image; kind tells which writing runs suit the disk.

SJIS_NAMES = ["ＭＳ－ＤＯＳ", "ﾃﾞｰﾀ", "日本語ドライブ", "Ｗｉｎｄｏｗｓ９５"]
PC98_SIDS = [0x01, 0x11, 0x14, 0x20, 0x21, 0x44, 0x61, 0x62, 0x81, 0xE1]
PC98_MIDS = [0x00, 0x14, 0x20, 0x80, 0xA0, 0xA1, 0xD0]
MBR_TYPES = [0x00, 0x01, 0x04, 0x05, 0x06, 0x07, 0x0B, 0x0C, 0x0E, 0x0F, 0x11, 0x16, 0x17,
             0x1B, 0x1C, 0x1E, 0x82, 0x83, 0xA5, 0xC4, 0xC6, 0xEE, 0xEF, 0xFB]
GEOMETRIES = [(8, 17), (8, 25), (8, 32), (4, 17), (15, 17), (16, 17), (8, 63), (16, 63),
              (15, 63), (13, 17)]
# Containers of 512-byte disks: (format, extension); raw ones under several names.
CONTAINERS = [("raw", ".img"), ("raw", ".bin"), ("raw", ".hdn"), ("raw", ".HDS"), ("raw", ""),
              ("nhd", ".nhd"), ("nhd", ".NHD"), ("hdi", ".hdi"), ("hdi", ".Hdi"),
              ("vhd98", ".hdd"), ("vhd98", ".img"), ("slh", ".slh"), ("nhd", ".img")]


def container(rng):
    return rng.choice(CONTAINERS)


def pc98_table(rng, cylinders, heads, sectors):
    """One to four entries, mostly the usual split, sometimes odd ones: inactive, other ids,
    Shift-JIS names, gaps, an entry past the disk's end, overlaps."""
    count = rng.choice([1, 2, 2, 2, 3, 4])
    bounds = sorted(rng.sample(range(1, max(cylinders, count + 2)), count)) + [cylinders]
    entries = []
    for i in range(count):
        start, end = bounds[i], max(bounds[i], bounds[i + 1] - 1)
        if rng.random() < 0.08:
            end = cylinders + rng.randint(1, 50)
        if rng.random() < 0.05 and i:
            start = bounds[i - 1]
        name = rng.choice(["MS-DOS 6.20", "MS-DOS DATA", "WINDOWS", "", "OS/2"])
        e = bytearray(mk.pc98_entry(start, end, heads, sectors, name,
                                    active=rng.random() < 0.85,
                                    sid=rng.choice(PC98_SIDS) if rng.random() < 0.3 else 0x21,
                                    mid=rng.choice(PC98_MIDS) if rng.random() < 0.3 else 0xA0))
        if rng.random() < 0.2:
            e[16:32] = rng.choice(SJIS_NAMES).encode("cp932").ljust(16)[:16]
        entries.append(bytes(e))
    if rng.random() < 0.1:
        entries.insert(rng.randrange(len(entries) + 1), bytes(32))
    return entries, [bounds[i] for i in range(count)]


def pc98_sectors(rng, disk, cylinders, heads, sectors, ipl=True):
    entries, starts = pc98_table(rng, cylinders, heads, sectors)
    disk.put(1, b"".join(entries)[:SECTOR].ljust(SECTOR, b"\0"))
    if rng.random() < 0.8:
        disk.put(2, mk.boot_menu_sector(rng.choice([b"2.70", b"2.50", b"3.10", b"1.00"])))
    for start in starts:
        if rng.random() < 0.7:
            kind = rng.choice(["FAT12", "FAT16", "FAT32"])
            disk.put(start * heads * sectors, mk.fat_boot_sector(kind, b"NEC 5.0 "))
    if ipl:
        sector0 = bytearray(mk.pc98_ipl_sector())
        if rng.random() < 0.1:
            sector0[4:8] = rng.choice([b"IPL2", b"    ", b"ipl1"])
        disk.put(0, bytes(sector0))
    return starts


def make_pc98(rng):
    heads, sectors = rng.choice(GEOMETRIES)
    cylinders = rng.randint(30, 700)
    fmt, ext = container(rng)
    seed = rng.getrandbits(32)

    def build(path):
        disk = mk.Disk(cylinders * heads * sectors)
        pc98_sectors(random.Random(seed), disk, cylinders, heads, sectors)
        mk.save(disk, path, fmt, (cylinders, heads, sectors))
    return ("pc98" + ext, "PC-98 %d x %d x %d %s" % (cylinders, heads, sectors, fmt), "pc98",
            build)


def make_plain_pc98(rng):
    heads, sectors = rng.choice(GEOMETRIES)
    cylinders = rng.randint(20, 600)
    fmt, ext = container(rng)
    menu = rng.random() < 0.8
    return ("std98" + ext, "PC-98 (standard) %d x %d x %d %s" % (cylinders, heads, sectors, fmt),
            "pc98", lambda p: mk.pc98_disk(p, cylinders, heads, sectors, fmt, boot_menu=menu))


def make_combined(rng):
    heads, sectors = rng.choice(GEOMETRIES)
    cylinders = rng.randint(30, 700)
    fmt, ext = container(rng)
    signature = rng.getrandbits(32) if rng.random() < 0.8 else 0
    odd = rng.random() < 0.2
    seed = rng.getrandbits(32)

    def build(path):
        if not odd:
            mk.combined_disk(path, cylinders, heads, sectors, fmt, signature)
            return
        r = random.Random(seed)
        count = cylinders * heads * sectors
        disk = mk.Disk(count)
        starts = pc98_sectors(r, disk, cylinders, heads, sectors, ipl=False)
        per = heads * sectors
        entries = [mk.mbr_entry(r.choice(MBR_TYPES), s * per, per * r.randint(1, 40),
                                r.random() < 0.3, mk.lba_assisted(count)) for s in starts[:4]]
        disk.put(0, mk.with_mbr_table(mk.pc98_ipl_sector(), entries, signature))
        mk.save(disk, path, fmt, (cylinders, heads, sectors))
    return ("comb" + ext, "combined %d x %d x %d %s%s" % (cylinders, heads, sectors, fmt,
                                                          " odd MBR" if odd else ""),
            "combined", build)


def make_mbr(rng):
    count = rng.choice([20000, 32768, 65536, 131072, 250000, 1 << 20])
    fmt, ext = container(rng)
    if rng.random() < 0.4:
        signature = rng.getrandbits(32)
        code = rng.random() < 0.7
        shift = rng.choice([0, 3, 9, 12])
        return ("mbr" + ext, "MBR (standard) %d %s" % (count, fmt), "mbr",
                lambda p: mk.mbr_disk(p, count, fmt, signature, code, shift))
    seed = rng.getrandbits(32)

    def build(path):
        r = random.Random(seed)
        disk = mk.Disk(count)
        entries, lba = [], r.choice([2048, 63, 1, 8, 15, 16, 34, 4096])  # some inside 1-15
        geometry = mk.lba_assisted(count)
        for _ in range(r.randint(1, 4)):
            size = r.randint(1, max(2, count // 4))
            fsid = r.choice(MBR_TYPES)
            entries.append(mk.mbr_entry(fsid, lba, size, r.random() < 0.3, geometry))
            if fsid in (0x06, 0x0B, 0x0C, 0x0E, 0x07) and lba < count:
                boot = r.choice([mk.fat_boot_sector("FAT16"), mk.fat_boot_sector("FAT32"),
                                 mk.ntfs_boot_sector(), mk.exfat_boot_sector(r.randint(0, 20))])
                disk.put(lba, boot)
            lba += size + r.choice([0, 0, 1, 63, 2048])
        code = mk.MBR_CODE if r.random() < 0.7 else b""
        sector0 = bytearray(mk.with_mbr_table(code.ljust(SECTOR, b"\0"), entries,
                                              r.getrandbits(32)))
        if r.random() < 0.05:
            sector0[0x1FF] = 0x00  # no signature: not an MBR
        disk.put(0, bytes(sector0))
        mk.save(disk, path, fmt, mk.chs_for(count))
    return ("mbrx" + ext, "MBR (random table) %d %s" % (count, fmt), "mbr", build)


def make_gpt(rng):
    hybrid = rng.random() < 0.5
    count = rng.choice([65536, 131072])
    return ("gpt.img", "GPT%s %d" % (" hybrid" if hybrid else "", count), "mbr",
            lambda p: mk.gpt_disk(p, count, hybrid))


def make_blank(rng):
    count = rng.choice([16, 100, 2048, 65536, 1 << 21])
    fmt, ext = container(rng)
    return ("blank" + ext, "blank %d %s" % (count, fmt), "other",
            lambda p: mk.blank_disk(p, count, fmt))


def make_odd_sectors(rng):
    size = rng.choice([256, 256, 1024])
    choices = [("nhd", ".nhd"), ("hdi", ".hdi"), ("vhd98", ".hdd"), ("slh", ".slh")]
    if size == 256:
        choices.append(("thd", ".thd"))
    fmt, ext = rng.choice(choices)
    cylinders = rng.randint(10, 200)
    heads, sectors = (8, 33) if fmt == "thd" or rng.random() < 0.5 else rng.choice(GEOMETRIES)

    def build(path):
        disk = mk.Disk(cylinders * heads * sectors, size)
        for lba in (0, 1, 2, 33, disk.count // 2, disk.count - 1):
            disk.put(lba, mk.pattern_sector(lba, size, 7))
        mk.save(disk, path, fmt, (cylinders, heads, sectors))
    return ("sect%d%s" % (size, ext), "%d-byte sectors %d x %d x %d %s" % (
        size, cylinders, heads, sectors, fmt), "other", build)


def make_big(rng):
    return ("huge.img", "MBR over 2 TiB", "mbr", lambda p: mk.huge_disk(p))


def _pc98_payload(cylinders=100, heads=8, sectors=17, fmt="raw", header=None, path=None,
                  file_bytes=None):
    disk = mk.Disk(cylinders * heads * sectors)
    disk.put(0, mk.pc98_ipl_sector())
    disk.put(1, b"".join(mk.pc98_entry(s, e, heads, sectors, n)
                         for s, e, n in mk.pc98_layout(cylinders, heads, sectors)).ljust(SECTOR,
                                                                                          b"\0"))
    if header is None:
        return mk.save(disk, path, fmt, (cylinders, heads, sectors), file_bytes=file_bytes)
    return disk.save(path, header, file_bytes)


def _patched(header, offset, fmt, value):
    h = bytearray(header)
    struct.pack_into(fmt, h, offset, value)
    return bytes(h)


def malformed_makers():
    """Headers that do not hold together, files too short, bytes of noise."""
    nhd = mk.nhd_header(100, 8, 17)
    hdi = mk.hdi_header(100, 8, 17)
    vhd = mk.vhd98_header(100, 8, 17, 512)
    slh = mk.slh_header(100, 8, 17)

    def header(name, h, **kw):
        return (name, lambda p, r: _pc98_payload(header=h, path=p, **kw))
    return [
        header("nhd-size-small.nhd", _patched(nhd, 0x110, "<I", 0x100)),
        header("nhd-size-past.nhd", _patched(nhd, 0x110, "<I", 1 << 30)),
        header("nhd-sector-100.nhd", _patched(nhd, 0x11C, "<H", 100)),
        header("nhd-sector-8192.nhd", _patched(nhd, 0x11C, "<H", 8192)),
        header("nhd-zero-heads.nhd", _patched(nhd, 0x118, "<H", 0)),
        header("nhd-r1.nhd", b"T98HDDIMAGE.R1" + nhd[14:]),
        header("hdi-reserved.hdi", _patched(hdi, 0, "<I", 1)),
        header("hdi-header-16.hdi", _patched(hdi, 8, "<I", 16)),
        header("hdi-header-past.hdi", _patched(hdi, 8, "<I", 1 << 31)),
        header("hdi-sector-333.hdi", _patched(hdi, 0x10, "<I", 333)),
        header("hdi-datasize.hdi", _patched(hdi, 0x0C, "<I", 12345)),
        header("hdi-zero-cyl.hdi", _patched(hdi, 0x1C, "<I", 0)),
        header("hdi-as-raw.img", hdi),
        header("vhd-sector-2048.hdd", _patched(vhd, 0x8E, "<H", 2048)),
        header("vhd-total-0.hdd", _patched(vhd, 0x94, "<I", 0)),
        header("vhd-total-huge.hdd", _patched(vhd, 0x94, "<I", 0xFFFFFFFF)),
        header("vhd-110.hdd", b"VHD1.10" + vhd[7:]),
        header("slh-sector-0.slh", _patched(slh, 0x0C, "<I", 0)),
        header("slh-sector-8192.slh", _patched(slh, 0x0C, "<I", 8192)),
        header("slh-zero-heads.slh", _patched(slh, 0x14, "<I", 0)),
        ("thd-wrong-size.thd", lambda p, r: _pc98_payload(header=mk.thd_header(10), path=p)),
        ("thd-nonzero.thd", lambda p, r: _thd_nonzero(p)),
        ("nhd-truncated.nhd", lambda p, r: _pc98_payload(fmt="nhd", path=p, file_bytes=512 + 4096)),
        ("hdi-truncated.hdi", lambda p, r: _pc98_payload(fmt="hdi", path=p, file_bytes=4096 + 700)),
        ("hdi-header-only.hdi", lambda p, r: _pc98_payload(fmt="hdi", path=p, file_bytes=4096)),
        ("short.img", lambda p, r: mk.short_file(p, 100)),
        ("odd-size.img", lambda p, r: mk.short_file(p, 5 * SECTOR + 77)),
        ("empty.img", lambda p, r: mk.short_file(p, 0)),
        ("one-sector.img", lambda p, r: mk.short_file(p, SECTOR)),
        ("noise.img", lambda p, r: _noise(p, r)),
        ("noise-ipl.img", lambda p, r: _noise(p, r, ipl=True)),
    ]


def _thd_nonzero(path):
    cylinders = 20
    header = bytearray(mk.thd_header(cylinders))
    header[100] = 1
    disk = mk.Disk(cylinders * 8 * 33, 256)
    disk.put(0, mk.pattern_sector(0, 256))
    disk.save(path, bytes(header))


def _noise(path, r, ipl=False):
    disk = mk.Disk(4096)
    for lba in range(16):
        disk.put(lba, bytes(r.getrandbits(8) for _ in range(SECTOR)))
    if ipl:
        sector0 = bytearray(disk.chunks[0])
        sector0[0:8] = b"\xEB\x0A\x90\x90IPL1"
        sector0[0xFE:0x100] = b"\x55\xAA"
        disk.put(0, bytes(sector0))
    disk.save(path)


MALFORMED = malformed_makers()


def make_malformed(rng):
    name, build = rng.choice(MALFORMED)
    seed = rng.getrandbits(32)
    return (name, "malformed " + name, "other", lambda p: build(p, random.Random(seed)))


def make_unopenable(rng):
    """A path that gets no drive: missing, a folder, a FIFO, a dangling link; None is an
    empty --disk=."""
    what = rng.choice(["missing", "folder", "fifo", "dangling", "empty"])
    builds = {"missing": lambda p: None, "folder": os.mkdir, "fifo": os.mkfifo,
              "dangling": lambda p: os.symlink("nowhere.img", p), "empty": None}
    return (what if what != "empty" else "", "unopenable " + what, "none", builds[what])


def make_link(rng):
    heads, sectors = rng.choice(GEOMETRIES)

    def build(path):
        mk.pc98_disk(path + ".target", 100, heads, sectors)
        os.symlink(os.path.basename(path) + ".target", path)
    return ("linked.img", "symlink to a PC-98 disk", "pc98", build)


MAKERS = [(make_pc98, 20), (make_plain_pc98, 8), (make_combined, 14), (make_mbr, 16),
          (make_gpt, 4), (make_blank, 5), (make_odd_sectors, 8), (make_malformed, 14),
          (make_unopenable, 4), (make_link, 2), (make_big, 1)]


# --- cases ---------------------------------------------------------------------------------

class Run:
    """One run of the binary: its arguments (`{backup}` stands for the newest backup a run
    made), extra environment, standard input."""

    def __init__(self, label, args, env=None, stdin=b"", screen=False):
        self.label, self.args, self.env, self.stdin = label, args, env or {}, stdin
        self.screen = screen  # also worth a run in the tmux pane


class Case:
    def __init__(self, index, images, runs):
        self.index, self.images, self.runs = index, images, runs
        self.name = "c%04d" % index


ENGLISH = [(["--lang=en"], {}), ([], {"LANG": "C"}), ([], {"LANG": "en_US.UTF-8"}), ([], {}),
           (["--lang=en"], {"LANG": "ja_JP.UTF-8"})]
JAPANESE = [(["--lang=ja"], {}), ([], {"LANG": "ja_JP.UTF-8"}), ([], {"LC_ALL": "ja_JP.UTF-8"}),
            ([], {"LC_MESSAGES": "ja_JP.eucJP", "LANG": "C"}), (["--lang=ja"], {"LANG": "C"})]
SCREENS = [[], [], ["--screen=never"], ["--screen=auto"], ["--screen=always"]]


def language(rng, japanese=None):
    if japanese is None:
        japanese = rng.random() < 0.4
    args, env = rng.choice(JAPANESE if japanese else ENGLISH)
    return list(args), dict(env)


def disk_args(names):
    return ["--disk=" + n for n in names]


def listing_runs(rng, names, tag=""):
    runs = []
    for option in ["/stat", "/c", "/z", "--json"]:
        for japanese in (False, True):
            args, env = language(rng, japanese)
            extra = list(rng.choice(SCREENS)) if option != "--json" else []
            if rng.random() < 0.1:
                extra.append("--geometry=%d/%d" % rng.choice([(255, 63), (16, 63), (1, 1),
                                                             (256, 63), (64, 32)]))
            program = [option] if option != "/stat" or rng.random() < 0.8 else [
                rng.choice(["/s", "-S", "/STAT", "/stat,/z", "/c /z"])]
            runs.append(Run("%s%s %s" % (tag, option, "ja" if japanese else "en"),
                            args + extra + disk_args(names) + program, env, screen=True))
    return runs


def write_options(rng, step):
    args, env = language(rng)
    screen = rng.choice([[], [], ["--screen=never"], ["--screen=auto"]])
    backup = ["--no-backup"] if rng.random() < 0.1 else ["--backup-dir=bk%d" % step]
    return args + screen + backup, env


def numbers(rng, geometry):
    if geometry and rng.random() < 0.7:
        return b"%d\n%d\n" % geometry
    return rng.choice([b"16\n63\n", b"0\n0\n", b"8\n", b"x\n17\n", b"", b"300\n17\n",
                       b"8\n17\n", b"255\n255\n", b"-1\n8\n"])


def writing_runs(rng, images, names):
    """The writing runs that suit the disks: the conversion of a PC-98 disk, the restore of
    a combined one (also after a conversion), the make run on an MBR disk, some on the wrong
    kind of disk, some answered short or no."""
    runs, step = [], 0
    drives = [i for i, img in enumerate(images) if img[2] != "none"]
    kinds = [img[2] for img in images]
    plan = []
    for i, kind in enumerate(kinds):
        if kind == "pc98":
            plan += ["convert"] + (["restore"] if rng.random() < 0.5 else [])
        elif kind == "combined":
            plan += ["restore"] + (["convert"] if rng.random() < 0.3 else [])
        elif kind == "mbr":
            plan += ["make"] + (["convert"] if rng.random() < 0.4 else [])
    if not plan or rng.random() < 0.3:
        plan.append(rng.choice(["convert", "restore", "make"]))
    plan = plan[:4]
    for what in plan:
        step += 1
        options, env = write_options(rng, step)
        down = ["Down"] * rng.randrange(max(1, len(drives))) if len(drives) > 1 else []
        if what == "convert":
            keys = down + ["Enter", "y", "y", "y"]
            program, stdin = [], numbers(rng, None)
        elif what == "restore":
            keys = down + ["Enter", "y", "y"]
            program, stdin = ["/r"], b""
        else:
            keys = down + ["Enter"] + ["Down"] * rng.randrange(10) + ["Enter", "y", "y"]
            program, stdin = ["/m"], b""
        roll = rng.random()
        if roll < 0.12:
            keys = keys[:rng.randrange(1, len(keys))]
        elif roll < 0.2:
            keys[-1] = rng.choice(["n", "Esc", "N"])
        elif roll < 0.24:
            keys = [rng.choice(["Up", "PgDn", "PgUp", "End", "Home", "Tab", "Space", "F1", "Left",
                                "Right", "Enter", "y", "Esc"]) for _ in range(rng.randint(1, 8))]
        if what == "convert" and stdin == b"" and rng.random() < 0.5:
            stdin = b"8\n17\n"
        runs.append(Run("%s %s" % (what, ",".join(keys)),
                        options + disk_args(names) + ["--keys=" + ",".join(keys)] + program,
                        env, stdin, screen=True))
    return runs, step


def restore_backup_runs(rng, names, step):
    """--restore-backup of the newest backup a run made, into each disk in turn (one --disk),
    answered y, n or nothing."""
    runs = []
    for name in [n for n in names if n][:2]:
        step += 1
        args, env = language(rng)
        answer = rng.choice(["y", "y", "y", "n", "Enter", None])
        keys = ["--keys=" + answer] if answer else []
        backup = ["--no-backup"] if rng.random() < 0.15 else ["--backup-dir=bk%d" % step]
        source = "{backup}" if rng.random() < 0.85 else rng.choice(["missing.bak", name, "bk1"])
        runs.append(Run("restore-backup %s %s" % (name, answer),
                        args + backup + ["--disk=" + name, "--restore-backup=" + source] + keys,
                        env))
    return runs, step


EXPORTS = [("x.img", []), ("x.nhd", []), ("x.hdi", []), ("x.hdd", []),
           ("x.bin", ["--export-format=nhd"]), ("x.out", ["--export-format=hdi"]),
           ("x.dat", ["--export-format=vhd98"]), ("x.nhd", ["--export-format=raw"])]


def export_runs(rng, names):
    """Every container once from one disk, sometimes with a geometry, then the listing of
    what was written; an export over an existing file, into a missing folder, of two disks,
    with a bad format."""
    runs = []
    sources = [n for n in names if n]
    if not sources:
        return runs
    source = rng.choice(sources)
    outputs = []
    for i, (name, extra) in enumerate(EXPORTS[:4] + rng.sample(EXPORTS[4:], 2)):
        target = "e%d-%s" % (i, name)
        extra = list(extra)
        if rng.random() < 0.25:
            extra.append("--export-geometry=%d/%d" % rng.choice([(8, 17), (16, 63), (255, 255),
                                                                (256, 256), (1, 1), (0, 17)]))
        args, env = language(rng)
        runs.append(Run("export %s %s" % (target, " ".join(extra)),
                        args + ["--disk=" + source, "--export=" + target] + extra, env))
        outputs.append(target)
    odd = rng.choice([
        ["--export=" + outputs[0]],
        ["--export=nofolder/x.img"],
        ["--export=y.img", "--export-format=slh"],
        ["--export=y.img", "/stat"],
        ["--export=y.img", "--json"],
        ["--export=y.img", "--keys=y"],
        ["--export=y.img", "--export-geometry=8"],
    ])
    runs.append(Run("export refused " + " ".join(odd), ["--disk=" + source] + odd, {}))
    if len(sources) > 1:
        runs.append(Run("export of two disks", disk_args(sources[:2]) + ["--export=z.img"], {}))
    args, env = language(rng)
    runs.append(Run("json of exports", args + ["--json"] + disk_args(outputs), env))
    runs.append(Run("stat of exports", args + disk_args(outputs) + ["/stat"], env))
    return runs


def make_case(seed, index):
    rng = random.Random("case:%s:%d" % (seed, index))
    count = rng.choice([1, 1, 1, 1, 2, 2, 3, 4])
    images = []
    makers, weights = zip(*MAKERS)
    for i in range(count):
        name, desc, kind, build = rng.choices(makers, weights)[0](rng)
        if name:
            name = "d%d-%s" % (i, name)
        images.append((name, desc, kind, build))
    names = [img[0] for img in images]
    runs = listing_runs(rng, names)
    writes, step = writing_runs(rng, images, names)
    runs += writes
    backups, step = restore_backup_runs(rng, names, step)
    runs += backups
    runs += export_runs(rng, names)
    args, env = language(rng)
    runs.append(Run("final --json", args + ["--json"] + disk_args(names), env))
    runs.append(Run("final /stat", args + disk_args(names) + ["/stat"], env, screen=True))
    return Case(index, images, runs)


def general_case(index):
    """Options and refusals that need no particular disk."""
    images = [("pc98.img", "PC-98 600 x 8 x 17", "pc98", lambda p: mk.pc98_disk(p)),
              ("mbr.img", "MBR 65536", "mbr", lambda p: mk.mbr_disk(p, 65536))]
    d = ["--disk=pc98.img"]
    runs = [Run(" ".join(a), a, e) for a, e in [
        (["--help"], {}), (["--help"], {"LANG": "ja_JP.UTF-8"}), (["--version"], {}),
        (d + ["/?"], {}), (d + ["?"], {}), (d + ["/s?"], {}), (d + ["/?"], {"LANG": "ja_JP"}),
        (["--bogus"], {}), (["--lang=fr"] + d, {}), (["--screen=sometimes"] + d, {}),
        (d + ["--keys=Bogus"], {}), (d + ["--keys="], {}), (d + ["--keys=y,,y"], {}),
        (d + ["--geometry=0/0", "/stat"], {}), (d + ["--geometry=257/63", "/stat"], {}),
        (d + ["--geometry=16/64", "/stat"], {}), (d + ["--geometry=16", "/stat"], {}),
        (d + ["--geometry=16/63", "/stat"], {}), (d + ["--backup-dir=", "--keys=y"], {}),
        (d + ["--backup-dir=missing", "--keys=Enter,y,y,y"], {}),
        (d + ["--restore-backup=missing.bak"], {}), (["--restore-backup=pc98.img"], {}),
        (d + ["--disk=mbr.img", "--restore-backup=mbr.img"], {}),
        (d + ["--json", "/stat"], {}), (d + ["--json", "--keys=y"], {}),
        (d + ["--json", "--restore-backup=x"], {}), (d + ["--", "/stat"], {}),
        (d + ["--", "--json"], {}), (d + ["/x", "/stat"], {}), (d + ["/stat", "junk"], {}),
        (d + ["/" + "s" * 130], {}), (d + ["/z"] + ["/c"] * 40, {}), (d + ["-c,-z"], {}),
        (["--disk=pc98.img"] * 17 + ["/stat"], {}), (["--disk="] * 16 + d + ["/stat"], {}),
        (d + ["--export-format=nhd", "/stat"], {}), (d + ["--export-geometry=8/17"], {}),
        (d + ["--no-backup", "--keys=Enter,y,y,y"], {}),
        (d + ["--screen=never", "--keys=Enter,y"], {}),
        (["--lang=en", "--lang=ja"] + d + ["/stat"], {}),
    ]]
    return Case(index, images, runs)


def build_cases(seed, count):
    return [general_case(0)] + [make_case(seed, i) for i in range(1, count)]


# --- running -------------------------------------------------------------------------------

def sparse_copy(src, dst):
    """Copies a regular file's data regions only, so that the copy is as sparse."""
    with open(src, "rb") as fi, open(dst, "wb") as fo:
        size = os.fstat(fi.fileno()).st_size
        for start, end in extents(fi.fileno(), size):
            fi.seek(start)
            fo.seek(start)
            left = end - start
            while left:
                block = fi.read(min(left, 1 << 20))
                fo.write(block)
                left -= len(block)
        fo.truncate(size)
    shutil.copymode(src, dst)


def extents(fd, size):
    """The (start, end) data regions of a file, from SEEK_DATA and SEEK_HOLE."""
    result, offset = [], 0
    while offset < size:
        try:
            start = os.lseek(fd, offset, os.SEEK_DATA)
        except OSError:
            break
        end = os.lseek(fd, start, os.SEEK_HOLE)
        result.append((start, end))
        offset = end
    return result


def copy_tree(src, dst):
    os.mkdir(dst)
    for name in sorted(os.listdir(src)):
        s, d = os.path.join(src, name), os.path.join(dst, name)
        st = os.lstat(s)
        if stat.S_ISLNK(st.st_mode):
            os.symlink(os.readlink(s), d)
        elif stat.S_ISDIR(st.st_mode):
            copy_tree(s, d)
        elif stat.S_ISFIFO(st.st_mode):
            os.mkfifo(d)
        else:
            sparse_copy(s, d)


ZERO_BLOCK = bytes(4096)


def digest(path, size):
    """A hash of a file's bytes that does not depend on where its holes are: the offsets and
    contents of its 4 KiB blocks that are not all zero."""
    h = hashlib.sha256()
    done = 0
    with open(path, "rb") as f:
        for start, end in extents(f.fileno(), size):
            start = max(done, start - start % 4096)
            f.seek(start)
            offset = start
            while offset < end:
                block = f.read(4096)
                if not block:
                    break
                if block != ZERO_BLOCK[:len(block)]:
                    h.update(struct.pack("<QI", offset, len(block)))
                    h.update(block)
                offset += len(block)
            done = offset
    return h.hexdigest()[:16]


class Snapshot(dict):
    """Normalised name -> state; `paths` gives each name's real path."""

    def __init__(self):
        super().__init__()
        self.paths = {}


def snapshot(folder, norm):
    """Every entry under the folder: its kind and mode, and for a file its size and bytes."""
    result = Snapshot()
    for dirpath, dirs, files in os.walk(folder):
        dirs.sort()
        for name in sorted(dirs + files):
            path = os.path.join(dirpath, name)
            rel = norm(os.fsencode(os.path.relpath(path, folder))).decode("utf-8", "replace")
            st = os.lstat(path)
            result.paths[rel] = path
            mode = "%o" % stat.S_IMODE(st.st_mode)
            if stat.S_ISREG(st.st_mode):
                result[rel] = ("file", mode, st.st_size, digest(path, st.st_size))
            elif stat.S_ISLNK(st.st_mode):
                result[rel] = ("link", os.readlink(path))
            elif stat.S_ISDIR(st.st_mode):
                result[rel] = ("folder", mode)
            else:
                result[rel] = ("other", mode)
    return result


class Normaliser:
    """What legitimately differs between two runs: the case folder's and the binary's paths,
    the time in a backup's name, temporary names."""

    def __init__(self, folder, binary, devices=None):
        self.pairs = [(os.fsencode(folder), b"<CASE>"), (os.fsencode(binary), b"<BIN>")]
        # A loop device's number (in its path and in its backup's name) as its disk's place.
        self.loops = {os.path.basename(d).encode(): b"loop<%d>" % i
                      for i, d in enumerate((devices or {}).values())}

    def __call__(self, data):
        for old, new in self.pairs:
            data = data.replace(old, new)
        if self.loops:
            data = re.sub(rb"(?<![0-9A-Za-z])loop[0-9]+(?![0-9])",
                          lambda m: self.loops.get(m.group(), m.group()), data)
        data = re.sub(rb"(torvask-[^\s/]*?-)\d{8}-\d{6}(?:-\d+)?\.bak", rb"\1<TIME>.bak", data)
        data = re.sub(rb"\.torvask-backup-\d+-\d+\.tmp", rb".torvask-backup-<PID>.tmp", data)
        data = re.sub(rb"\.torvask-[A-Za-z0-9]{6,}", rb".torvask-<TMP>", data)
        return data


def environment(folder, extra):
    env = {"PATH": "/usr/bin:/bin", "HOME": folder, "TZ": "UTC"}
    env.update(extra)
    return env


def newest_backup(folder, disk):
    """The backup of the latest run that made one, of `disk` where there is one."""
    found = []
    for name in os.listdir(folder):
        m = re.fullmatch(r"bk(\d+)", name)
        if m and os.path.isdir(os.path.join(folder, name)):
            for backup in os.listdir(os.path.join(folder, name)):
                if backup.endswith(".bak"):
                    mine = backup.startswith("torvask-%s-" % os.path.basename(disk))
                    found.append((mine, int(m.group(1)), os.path.join(name, backup)))
    return max(found)[2] if found else SAVED


def resolve(args, folder):
    """The arguments with `{backup}` replaced by the backup of the run's disk."""
    if not any("{backup}" in a for a in args):
        return list(args)
    disk = next((a.split("=", 1)[1] for a in args if a.startswith("--disk=")), "")
    backup = newest_backup(folder, disk)
    return [a.replace("{backup}", backup) for a in args]


def run_binary(binary, folder, run, devices=None):
    """Runs the binary in `folder` in a session of its own (no terminal), with each --disk
    that `devices` names given as its loop device; (status, stdout, stderr, arguments)."""
    args = resolve(run.args, folder)
    if devices:
        args = ["--disk=" + devices[a[7:]] if a.startswith("--disk=") and a[7:] in devices
                else a for a in args]
    p = subprocess.Popen(["torvask"] + args, executable=binary, cwd=folder,
                         env=environment(folder, run.env), stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
    try:
        out, err = p.communicate(run.stdin, timeout=RUN_TIMEOUT)
        status = p.returncode
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        out, err = p.communicate()
        status = "timeout"
    return status, out, err, args


class Difference:
    def __init__(self, case, run, what, detail):
        self.case, self.run, self.what, self.detail = case, run, what, detail

    def text(self):
        lines = ["== %s: %s: %s differs" % (self.case.name, self.run.label, self.what),
                 "   images: " + "; ".join("%s (%s)" % (n or "--disk=", d)
                                          for n, d, _, _ in self.case.images),
                 "   args: " + " ".join(self.run.args)]
        if self.run.env:
            lines.append("   env: " + " ".join("%s=%s" % kv for kv in sorted(self.run.env.items())))
        return "\n".join(lines + ["   " + line for line in self.detail]) + "\n"


def unified(old, new):
    a = old.decode("utf-8", "backslashreplace").splitlines()
    b = new.decode("utf-8", "backslashreplace").splitlines()
    diff = list(difflib.unified_diff(a, b, "old", "new", lineterm="", n=1))
    if not diff:  # the same lines: the difference is in line ends or a final newline
        diff = ["old: %r" % old[-80:], "new: %r" % new[-80:]]
    return diff[:DIFF_LINES] + (["... (%d more lines)" % (len(diff) - DIFF_LINES)]
                                if len(diff) > DIFF_LINES else [])


def first_difference(a, b):
    """The first offset at which two files differ, holes read as zeros."""
    with open(a, "rb") as fa, open(b, "rb") as fb:
        sa, sb = os.fstat(fa.fileno()).st_size, os.fstat(fb.fileno()).st_size
        regions = sorted(extents(fa.fileno(), sa) + extents(fb.fileno(), sb))
        for start, end in regions:
            start -= start % SECTOR
            fa.seek(start)
            fb.seek(start)
            offset = start
            while offset < end:
                x, y = fa.read(SECTOR), fb.read(SECTOR)
                if x.ljust(SECTOR, b"\0") != y.ljust(SECTOR, b"\0"):
                    i = next(i for i in range(SECTOR)
                             if x.ljust(SECTOR, b"\0")[i] != y.ljust(SECTOR, b"\0")[i])
                    return offset + i, x[i:i + 16].hex(" "), y[i:i + 16].hex(" ")
                offset += SECTOR
    return None


def compare_files(before, old, new):
    """The entries whose state differs between the two folders where the run changed either
    side (a difference left by an earlier run is reported once)."""
    lines = []
    for rel in sorted(set(old) | set(new)):
        a, b = old.get(rel), new.get(rel)
        if a == b or (a, b) == (before[0].get(rel), before[1].get(rel)):
            continue
        lines.append("%s: old %s, new %s" % (rel, a or "absent", b or "absent"))
        if a and b and a[0] == b[0] == "file":
            where = first_difference(old.paths[rel], new.paths[rel])
            if where:
                lines.append("  first byte that differs: %d (file's sector %d, offset %Xh): "
                             "old %s, new %s" % (where[0], where[0] // SECTOR, where[0] % SECTOR,
                                         where[1], where[2]))
        changed = "changed by this run" if before[0].get(rel) != a else "as before this run"
        lines.append("  (old side %s)" % changed)
    return lines


# A backup of the harness's own, for a --restore-backup where no run made one: the first
# sectors of a combined disk.
SAVED = "saved.bak"


def saved_backup(path):
    disk = mk.Disk(16)
    entries = [mk.mbr_entry(0x06, 136, 40800, False, (16, 63))]
    disk.put(0, mk.with_mbr_table(mk.pc98_ipl_sector(), entries, 0x12345678))
    disk.put(1, mk.pc98_entry(1, 299, 8, 17, "SAVED").ljust(SECTOR, b"\0"))
    disk.put(2, mk.boot_menu_sector())
    disk.save(path)


def build_images(case, folder):
    os.mkdir(folder)
    if any("{backup}" in a for run in case.runs for a in run.args):
        saved_backup(os.path.join(folder, SAVED))
    for run in case.runs:  # the backup folders of the case's runs
        for arg in run.args:
            if re.fullmatch(r"--backup-dir=bk\d+", arg):
                os.makedirs(os.path.join(folder, arg.split("=", 1)[1]), exist_ok=True)
    for name, _, _, build in case.images:
        if name and build:
            build(os.path.join(folder, name))


LOOP_LIMIT = 128 << 20  # larger images stay files: a device's zeros are all read


def attach_loops(case, folder):
    """Loop devices of the case's image files (up to two, raw ones first), {name: device}."""
    devices = {}
    for name, _, kind, _ in sorted(case.images, key=lambda img: " raw" not in img[1]):
        path = os.path.join(folder, name)
        if (kind == "none" or not name or not os.path.isfile(path) or os.path.islink(path)
                or not 8192 <= os.path.getsize(path) <= LOOP_LIMIT or len(devices) == 2):
            continue
        r = subprocess.run(["losetup", "-f", "--show", path], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, check=True)
        devices[name] = r.stdout.decode().strip()
    return devices


def detach_loops(devices):
    for device in devices.values():
        subprocess.run(["losetup", "-d", device], stderr=subprocess.DEVNULL)


def run_case(case, binaries, root, tmux, loop=False):
    """Runs every run of the case on both binaries, alternately, each in its own folder, with
    its image files as loop devices where `loop`; returns (statuses, differences)."""
    template = os.path.join(root, "img", case.name)
    build_images(case, template)
    dirs = [os.path.join(root, side, case.name) for side in ("old", "new")]
    for d in dirs:
        copy_tree(template, d)
    devices = [{}, {}]
    try:
        if loop:
            devices = [attach_loops(case, d) for d in dirs]
        return run_runs(case, binaries, root, tmux, template, dirs, devices)
    finally:
        for d in devices:
            detach_loops(d)


def run_runs(case, binaries, root, tmux, template, dirs, devices):
    norms = [Normaliser(d, b, m) for d, b, m in zip(dirs, binaries, devices)]
    states = [snapshot(d, n) for d, n in zip(dirs, norms)]
    differences, statuses = [], []
    for run in case.runs:
        results = [run_binary(b, d, run, m) for b, d, m in zip(binaries, dirs, devices)]
        (s0, o0, e0, a0), (s1, o1, e1, _) = results
        statuses.append((("loop-" if devices[0] else "") + run.label.split(" ")[0], s0))
        if SHOW:
            print("%s old: %s [%s] -> %s\n%s" % (case.name, run.label, " ".join(a0), s0,
                                                 (o0[:300] + e0[-600:]).decode(
                                                     "utf-8", "backslashreplace")))
        if s0 != s1:
            differences.append(Difference(case, run, "status", ["old %s, new %s" % (s0, s1)]))
        for what, x, y in (("stdout", o0, o1), ("stderr", e0, e1)):
            x, y = norms[0](x), norms[1](y)
            if x != y:
                differences.append(Difference(case, run, what, unified(x, y)))
        before = states
        states = [snapshot(d, n) for d, n in zip(dirs, norms)]
        lines = compare_files(before, states[0], states[1])
        if lines:
            differences.append(Difference(case, run, "files", lines))
    if tmux:
        more, found = run_case_tmux(case, binaries, root, template)
        statuses += more
        differences += found
    return statuses, differences


# --- tmux ----------------------------------------------------------------------------------

# The pane's shell runs the program, then sets the pane's title to its status and waits: tmux
# takes the title after everything the program wrote, and no line about an ended pane comes.
PANE_SCRIPT = ('cd "$1"; shift; "$@" < ../stdin.txt; '
               'printf "\\033]2;torvask-status-%s\\033\\\\" $?; exec sleep 600')


def pane_status(t, deadline):
    """The program's status once the pane shows all that it wrote; None after the deadline."""
    while time.monotonic() < deadline:
        title = t._run("display-message", "-p", "-t", "0", "#{pane_title}").strip()
        if title.startswith("torvask-status-"):
            return int(title[len("torvask-status-"):])
        time.sleep(0.02)
    return None


# Between two characters of a text on the screen: nothing, or the end of a row and the
# colours the next row starts with.
ROW_BREAK = rb"(?:\n(?:\x1b\[[0-9;]*m)*)?"


def replace_wrapped(screen, text, placeholder):
    """Each occurrence of `text` on the screen, whole or split over rows, as `placeholder`
    followed by the row ends it spanned."""
    pattern = ROW_BREAK.join(re.escape(bytes([c])) for c in text)
    return re.sub(pattern, lambda m: placeholder + b"\n" * m.group().count(b"\n"), screen)


def screen_times(screen, folder):
    """The screen with the folder's path and the time of each backup's name in it replaced,
    wherever the screen's rows split them."""
    for _, _, files in os.walk(folder):
        for name in files:
            m = re.fullmatch(r"torvask-.*-(\d{8}-\d{6}(?:-\d+)?)\.bak", name)
            if m:
                screen = replace_wrapped(screen, m.group(1).encode(), b"<TIME>")
    return replace_wrapped(screen, os.fsencode(folder), b"<CASE>")


def run_case_tmux(case, binaries, root, template):
    """The case's screen runs in an 80x25 tmux pane per binary, with the keys of the list;
    compares the last screen with its colours, the status and the files."""
    sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "e2e"))
    from tmuxlib import TmuxSession  # noqa: E402
    dirs = [os.path.join(root, "tmux-" + side, case.name, "t") for side in ("old", "new")]
    for d in dirs:
        os.makedirs(os.path.dirname(d))
    for d in dirs:
        copy_tree(template, d)
    norms = [Normaliser(d, b) for d, b in zip(dirs, binaries)]
    differences, statuses = [], []
    for run in [r for r in case.runs if r.screen][::3]:
        results = []
        for binary, folder, norm in zip(binaries, dirs, norms):
            with open(os.path.join(folder, "..", "stdin.txt"), "wb") as f:
                f.write(run.stdin)
            env = {"PATH": "/usr/bin:/bin", "HOME": folder, "TZ": "UTC"}
            env.update(run.env)
            args = resolve(run.args, folder)
            if not any(a.startswith(("--keys=", "--json", "--export")) for a in args):
                args.append("--keys=Enter")  # a key for any "Hit any key", none from the pane
            command = ["sh", "-c", PANE_SCRIPT, "sh", folder, binary] + args
            with TmuxSession(command, env=env, cwd=folder) as t:
                status = pane_status(t, time.monotonic() + RUN_TIMEOUT)
                screen = t.capture(escapes=True).encode()
            if status is None and SHOW:
                print("tmux timeout: %s %s %s" % (case.name, run.label, " ".join(run.args)))
            results.append(("timeout" if status is None else status,
                            norm(screen_times(screen, folder)), snapshot(folder, norm)))
        (s0, c0, f0), (s1, c1, f1) = results
        statuses.append(("tmux-" + run.label.split(" ")[0], s0))
        if s0 != s1:
            differences.append(Difference(case, run, "tmux status", ["old %s, new %s" % (s0, s1)]))
        if c0 != c1:
            differences.append(Difference(case, run, "tmux screen", unified(c0, c1)))
        lines = compare_files(({}, {}), f0, f1)
        if lines:
            differences.append(Difference(case, run, "tmux files", lines))
    return statuses, differences


# --- main ----------------------------------------------------------------------------------

def main(argv=None):
    parser = argparse.ArgumentParser(description="Compare two TORVASK binaries over "
                                     "generated images.")
    parser.add_argument("old", help="the binary whose behaviour is the reference")
    parser.add_argument("new", help="the binary to compare with it")
    parser.add_argument("--count", type=int, default=300, help="cases (default 300)")
    parser.add_argument("--seed", default="1", help="seed of the generated cases (default 1)")
    parser.add_argument("--jobs", type=int, default=8, help="cases run at once (default 8)")
    parser.add_argument("--tmux", type=int, default=0, metavar="N",
                        help="also run the screen runs of N cases in a tmux pane")
    parser.add_argument("--loop", type=int, default=0, metavar="N",
                        help="run N cases on loop devices of their image files (root)")
    parser.add_argument("--only", help="run only these case numbers (comma-separated)")
    parser.add_argument("--keep", action="store_true", help="keep the cases' folders")
    parser.add_argument("--list", action="store_true", help="print the cases and end")
    parser.add_argument("--show", action="store_true",
                        help="print each run of the old binary, its status and output")
    args = parser.parse_args(argv)
    global SHOW
    SHOW = args.show

    binaries = [os.path.abspath(args.old), os.path.abspath(args.new)]
    for b in binaries:
        if not os.access(b, os.X_OK):
            print("differential: %s is not an executable program" % b, file=sys.stderr)
            return 2
    if args.tmux and not shutil.which("tmux"):
        print("differential: --tmux needs tmux", file=sys.stderr)
        return 2
    if args.loop and mk.loop_unavailable():
        print("differential: --loop needs loop devices: " + mk.loop_unavailable(), file=sys.stderr)
        return 2
    cases = build_cases(args.seed, max(1, args.count))
    if args.only:
        wanted = {int(x) for x in args.only.split(",")}
        cases = [c for c in cases if c.index in wanted]
    if args.list:
        for c in cases:
            print("%s: %s; %d runs" % (c.name, "; ".join(d for _, d, _, _ in c.images),
                                       len(c.runs)))
        return 0

    root = tempfile.mkdtemp(prefix="torvask-diff-")
    for side in ("img", "old", "new"):
        os.mkdir(os.path.join(root, side))
    started = time.monotonic()
    tally, differences, failed = {}, [], []
    tmux_cases = {c.index for c in cases[:args.tmux]}
    # The loop cases from the end, so that they are not the tmux ones.
    loop_cases = {c.index for c in cases[::-1][:args.loop] if c.index}
    # Ctrl-C or SIGTERM: the cases not started are dropped, those under way end (and detach
    # their loop devices), the folders are removed.
    signal.signal(signal.SIGTERM, signal.default_int_handler)
    pool = concurrent.futures.ThreadPoolExecutor(max(1, args.jobs))
    try:
        futures = {pool.submit(run_case, c, binaries, root, c.index in tmux_cases,
                               c.index in loop_cases): c for c in cases}
        for future in concurrent.futures.as_completed(futures):
            case = futures[future]
            try:
                statuses, found = future.result()
            except Exception:  # a fault of the harness, not of a binary
                failed.append("%s: harness error:\n%s" % (case.name, traceback.format_exc()))
                continue
            for kind, status in statuses:
                tally.setdefault(kind, {}).setdefault(status, 0)
                tally[kind][status] += 1
            differences += found
    except KeyboardInterrupt:
        pool.shutdown(wait=True, cancel_futures=True)
        shutil.rmtree(root, ignore_errors=True)
        print("differential: interrupted", file=sys.stderr)
        return 130
    pool.shutdown()
    differences.sort(key=lambda d: (d.case.index, d.case.runs.index(d.run)))
    for d in differences:
        sys.stdout.write(d.text())
    for line in failed:
        print(line)
    cases_with = len({d.case.index for d in differences})
    total = sum(sum(t.values()) for t in tally.values())
    for kind in sorted(tally):
        print("differential: %-16s %s" % (kind, ", ".join(
            "status %s: %d" % (s, n) for s, n in sorted(tally[kind].items(), key=str))))
    print("differential: %d cases, %d runs per binary, %d differences in %d cases, "
          "%d harness errors, %.1f s (seed %s)" % (len(cases), total, len(differences),
                                                   cases_with, len(failed),
                                                   time.monotonic() - started, args.seed))
    if differences:
        print("differential: one case again: %s OLD NEW --seed %s --count %d --only %d --keep"
              % (sys.argv[0], args.seed, args.count, differences[0].case.index))
    print("differential: old %s" % binaries[0])
    print("differential: new %s" % binaries[1])
    if args.keep:
        print("differential: folders kept in %s" % root)
    else:
        shutil.rmtree(root, ignore_errors=True)
    if failed:
        return 2
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
