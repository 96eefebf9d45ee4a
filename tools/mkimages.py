#!/usr/bin/env python3
"""Sample disk images for TORVASK, built from the published byte layouts of the MBR, the
PC-98 IPL sector, the PC-98 partition table, the NEC boot menu, GPT, and the hard-disk image
headers of the PC-98 emulators: T98-Next (NHD), Anex86 / Neko Project (HDI), Virtual98 (HDD),
SL9821 (SLH) and T98 (THD).

Every image is a sparse file: only the sectors written take room on the disk.

    mkimages.py DIR [--set demo|e2e|bench16|emulators]

prints the path of each image it creates. The functions are importable:

    import mkimages
    mkimages.pc98_disk("/tmp/pc98.img", cylinders=300, heads=8, sectors=17)
"""

import argparse
import os
import shutil
import struct
import sys
import zlib

SECTOR = 512


# --- writing sparse images ---------------------------------------------------------------

class Disk:
    """A disk of `count` sectors of `sector_size` bytes; only written sectors are stored."""

    def __init__(self, count, sector_size=SECTOR):
        self.count = count
        self.sector_size = sector_size
        self.chunks = {}  # byte offset -> bytes

    def put(self, lba, data):
        self.chunks[lba * self.sector_size] = bytes(data)
        return self

    def save(self, path, header=b"", file_bytes=None):
        """Writes the header, then the sectors after it; the file is sized with truncate."""
        size = len(header) + self.count * self.sector_size if file_bytes is None else file_bytes
        with open(path, "wb") as f:
            f.truncate(size)
            f.seek(0)
            f.write(header)
            for offset, data in sorted(self.chunks.items()):
                if len(header) + offset >= size:
                    continue
                f.seek(len(header) + offset)
                f.write(data[: size - len(header) - offset])
        return path


def nhd_header(cylinders, heads, sectors, sector_size=SECTOR, comment=b"TORVASK sample"):
    """T98-Next: "T98HDDIMAGE.R0" and a zero byte, a comment, then at 110h the header size
    (u32), cylinders (u32), heads (u16), sectors (u16) and sector size (u16)."""
    h = bytearray(512)
    h[0:15] = b"T98HDDIMAGE.R0\0"
    h[0x10 : 0x10 + len(comment)] = comment
    struct.pack_into("<IIHHH", h, 0x110, len(h), cylinders, heads, sectors, sector_size)
    return bytes(h)


def hdi_header(cylinders, heads, sectors, sector_size=SECTOR, header_size=4096, hdd_type=0,
               data_size=None):
    """Anex86 / Neko Project: eight u32 fields, reserved 0, type, header size, data size (its
    low 32 bits, unless `data_size` gives another), sector size, sectors, heads, cylinders;
    the header is padded to its size."""
    data = cylinders * heads * sectors * sector_size if data_size is None else data_size
    h = bytearray(header_size)
    struct.pack_into("<8I", h, 0, 0, hdd_type, header_size, data & 0xFFFFFFFF, sector_size,
                     sectors, heads, cylinders)
    return bytes(h)


VHD98_HEADER = 220


def vhd98_header(cylinders, heads, sectors, sector_size=256, total=None,
                 comment=b"TORVASK sample"):
    """Virtual98: "VHD1.00" at 0, a 128-byte comment at 08h, then at 8Ch the size in MiB
    (u16), the sector size (u16), sectors (u8), heads (u8), cylinders (u16) and at 94h the
    total sector count (u32), which may differ from C x H x S; 220 bytes, the data right after."""
    total = cylinders * heads * sectors if total is None else total
    h = bytearray(VHD98_HEADER)
    h[0:7] = b"VHD1.00"
    h[0x08 : 0x08 + len(comment)] = comment
    struct.pack_into("<HHBBHI", h, 0x8C, (total * sector_size) >> 20, sector_size, sectors,
                     heads, cylinders, total)
    return bytes(h)


def slh_header(cylinders, heads, sectors, sector_size=SECTOR, model=b"TORVASK SAMPLE DISK"):
    """SL9821: "HDIM" at 0, the drive's size in bytes (u64) at 04h, then sector size,
    cylinders, heads, sectors (u32 each), a 20-byte serial at 1Ch, an 8-byte revision at 30h,
    a 40-byte model at 38h; 512 bytes."""
    h = bytearray(512)
    h[0:4] = b"HDIM"
    struct.pack_into("<QIIII", h, 0x04, cylinders * heads * sectors * sector_size, sector_size,
                     cylinders, heads, sectors)
    h[0x1C : 0x1C + 8] = b"12345678"
    h[0x30 : 0x30 + 4] = b"1.00"
    h[0x38 : 0x38 + len(model)] = model
    return bytes(h)


def thd_header(cylinders):
    """T98: the cylinder count (u32) and zeros up to 256 bytes; always 8 heads of 33 sectors
    of 256 bytes."""
    return struct.pack("<I", cylinders) + bytes(252)


def save(disk, path, fmt="raw", chs=None, file_bytes=None, **header_fields):
    """Saves `disk` as a raw image (also .hdn / .hds: no header), or with the header of an
    emulator ("nhd", "hdi", "vhd98", "slh", "thd") carrying the geometry `chs`."""
    if fmt == "raw":
        return disk.save(path, file_bytes=file_bytes)
    cylinders, heads, sectors = chs
    if fmt == "nhd":
        header = nhd_header(cylinders, heads, sectors, disk.sector_size)
    elif fmt == "hdi":
        header = hdi_header(cylinders, heads, sectors, disk.sector_size, **header_fields)
    elif fmt == "vhd98":
        header = vhd98_header(cylinders, heads, sectors, disk.sector_size, **header_fields)
    elif fmt == "slh":
        header = slh_header(cylinders, heads, sectors, disk.sector_size)
    elif fmt == "thd":
        if (heads, sectors, disk.sector_size) != (8, 33, 256):
            raise ValueError("a T98 image has 8 heads of 33 sectors of 256 bytes")
        header = thd_header(cylinders)
    else:
        raise ValueError("unknown image format " + fmt)
    return disk.save(path, header, file_bytes)


# --- the PC/AT side ------------------------------------------------------------------------

def lba_assisted(count):
    """Heads and sectors per track that a PC/AT BIOS with LBA-assisted translation reports."""
    cyl16 = count // 1008
    for limit, heads in ((1024, 16), (2048, 32), (4096, 64), (8192, 128)):
        if cyl16 <= limit:
            return heads, 63
    return 255, 63


def chs_bytes(lba, heads, sectors):
    """Head, sector (bits 0-5) with cylinder bits 8-9 (bits 6-7), cylinder bits 0-7; the
    marker FE FF FF when the cylinder does not fit 10 bits."""
    cylinder, rest = divmod(lba, heads * sectors)
    head, sector = divmod(rest, sectors)
    if cylinder > 1023:
        return bytes([0xFE, 0xFF, 0xFF])
    return bytes([head, ((cylinder >> 8) << 6) | (sector + 1), cylinder & 0xFF])


def mbr_entry(fsid, start, blocks, active=False, geometry=(16, 63)):
    """A 16-byte MBR partition entry."""
    heads, sectors = geometry
    return (bytes([0x80 if active else 0x00]) + chs_bytes(start, heads, sectors) +
            bytes([fsid]) + chs_bytes(start + blocks - 1, heads, sectors) +
            struct.pack("<II", start, blocks))


def with_mbr_table(sector0, entries, disk_signature=0):
    """Puts the disk signature (1B8h), up to four entries (1BEh) and 55h AAh (1FEh)."""
    s = bytearray(sector0)
    struct.pack_into("<I", s, 0x1B8, disk_signature)
    for i, entry in enumerate(entries):
        s[0x1BE + 16 * i : 0x1BE + 16 * (i + 1)] = entry
    s[0x1FE:0x200] = b"\x55\xAA"
    return bytes(s)


# A made-up loader start: clear AX, set up the stack; the rest of the code area stays zero.
MBR_CODE = bytes([0x33, 0xC0, 0x8E, 0xD0, 0xBC, 0x00, 0x7C, 0xFB, 0x50, 0x07, 0x50, 0x1F])


def fat_boot_sector(kind, oem=b"MSWIN4.1"):
    """A volume boot sector: jump and NOP, OEM name at 3, the file-system text of FAT12/16
    (at 36h) or FAT32 (at 52h), 55h AAh."""
    s = bytearray(SECTOR)
    s[0:3] = b"\xEB\x3C\x90" if kind != "FAT32" else b"\xEB\x58\x90"
    s[3:11] = oem.ljust(8)[:8]
    struct.pack_into("<H", s, 11, 512)
    if kind == "FAT32":
        s[0x42] = 0x29
        s[0x52:0x5A] = b"FAT32   "
    else:
        s[0x26] = 0x29
        s[0x36:0x3E] = kind.encode().ljust(8)
    s[0x1FE:0x200] = b"\x55\xAA"
    return bytes(s)


def exfat_boot_sector(cluster_shift):
    """An exFAT boot sector: "EXFAT   " at 3 and the sectors-per-cluster shift at 6Dh."""
    s = bytearray(SECTOR)
    s[0:3] = b"\xEB\x76\x90"
    s[3:11] = b"EXFAT   "
    struct.pack_into("<B", s, 0x6C, 9)  # bytes per sector shift: 512
    s[0x6D] = cluster_shift
    s[0x1FE:0x200] = b"\x55\xAA"
    return bytes(s)


def ntfs_boot_sector():
    s = bytearray(SECTOR)
    s[0:3] = b"\xEB\x52\x90"
    s[3:11] = b"NTFS    "
    s[0x1FE:0x200] = b"\x55\xAA"
    return bytes(s)


def mbr_disk(path, sectors=131072, fmt="raw", disk_signature=0x1A2B3C4D, boot_code=True,
             exfat_shift=9):
    """An MBR disk: an active FAT16 partition, a type-07h exFAT partition, a type-07h FAT32
    partition and a Linux partition, each with its boot sector where the listing looks."""
    geometry = lba_assisted(sectors)
    quarter = (sectors - 2048) // 4
    parts = [(0x06, 2048, quarter, True, fat_boot_sector("FAT16")),
             (0x07, 2048 + quarter, quarter, False, exfat_boot_sector(exfat_shift)),
             (0x07, 2048 + 2 * quarter, quarter, False, fat_boot_sector("FAT32")),
             (0x83, 2048 + 3 * quarter, quarter, False, None)]
    disk = Disk(sectors)
    code = MBR_CODE if boot_code else b""
    entries = [mbr_entry(f, s, n, a, geometry) for f, s, n, a, _ in parts]
    disk.put(0, with_mbr_table(code.ljust(SECTOR, b"\0"), entries, disk_signature))
    for _, start, _, _, boot in parts:
        if boot is not None:
            disk.put(start, boot)
    return save(disk, path, fmt, chs_for(sectors))


def gpt_disk(path, sectors=131072, hybrid=False):
    """A GPT disk: a protective MBR (type EEh from LBA 1; size FFFFFFFFh, as for a disk the
    MBR cannot describe) or, with `hybrid`, an MBR entry for the partition as well; the GPT
    header "EFI PART" at LBA 1 with its CRCs, one partition entry at LBA 2 and the backup."""
    disk = Disk(sectors)
    first, last = 2048, sectors - 2048
    protective = bytes([0x00, 0x00, 0x02, 0x00, 0xEE, 0xFF, 0xFF, 0xFF]) + struct.pack(
        "<II", 1, 0xFFFFFFFF)
    entries = [protective]
    if hybrid:
        entries = [mbr_entry(0x07, first, last - first + 1, True, lba_assisted(sectors)),
                   protective]
    disk.put(0, with_mbr_table(b"\0" * SECTOR, entries))

    basic_data = bytes.fromhex("a2a0d0ebe5b9334487c068b6b72699c7")
    part = bytearray(128)
    part[0:16] = basic_data
    part[16:32] = bytes(range(1, 17))
    struct.pack_into("<QQQ", part, 32, first, last, 0)
    part[56 : 56 + 12] = "sample".encode("utf-16-le")
    table = bytes(part) + bytes(128 * 127)

    def header(current, backup, table_lba):
        h = bytearray(92)
        h[0:8] = b"EFI PART"
        struct.pack_into("<IIIIQQQQ", h, 8, 0x00010000, 92, 0, 0, current, backup, 34,
                         sectors - 34)
        h[56:72] = bytes(range(0x10, 0x20))
        struct.pack_into("<QIII", h, 72, table_lba, 128, 128, zlib.crc32(table))
        struct.pack_into("<I", h, 16, zlib.crc32(bytes(h)))
        return bytes(h).ljust(SECTOR, b"\0")

    disk.put(1, header(1, sectors - 1, 2))
    for i in range(0, len(table), SECTOR):
        disk.put(2 + i // SECTOR, table[i : i + SECTOR])
        disk.put(sectors - 33 + i // SECTOR, table[i : i + SECTOR])
    disk.put(sectors - 1, header(sectors - 1, 1, sectors - 33))
    return save(disk, path)


def blank_disk(path, sectors=65536, fmt="raw"):
    """A disk whose sectors are all zero."""
    return save(Disk(sectors), path, fmt, chs_for(sectors))


def huge_disk(path, sectors=(1 << 32) + 100):
    """An MBR disk of more than 2^32 sectors (a sparse file of over 2 TiB)."""
    disk = Disk(sectors)
    entries = [mbr_entry(0x07, 2048, 0xFFFFFFFF - 2048, False, (255, 63))]
    disk.put(0, with_mbr_table(MBR_CODE.ljust(SECTOR, b"\0"), entries, 0x00C0FFEE))
    disk.put(2048, ntfs_boot_sector())
    return save(disk, path)


def chs_for(sectors, heads=16, spt=63):
    """An emulator geometry (cylinders, heads, sectors) that holds `sectors` sectors."""
    return (max(1, sectors // (heads * spt)), heads, spt)


# --- the PC-98 side ------------------------------------------------------------------------

def pc98_ipl_sector():
    """A PC-98 IPL sector: EBh 0Ah (jump to 0Ch), 90h 90h, "IPL1", the far-call fields, a
    stand-in for the IPL code (a far return), the menu version code 0, and 55h AAh at 0FEh."""
    s = bytearray(SECTOR)
    s[0:4] = b"\xEB\x0A\x90\x90"
    s[4:8] = b"IPL1"
    s[0x0C] = 0xCB
    s[0xFE:0x100] = b"\x55\xAA"
    return bytes(s)


def pc98_entry(start_cyl, end_cyl, heads, sectors, name, active=True, sid=0x21, mid=0xA0):
    """A 32-byte PC-98 partition entry: mid, sid (bit 7 active), IPL and start addresses at
    sector 0 / head 0 of the first cylinder, the end at the cylinder's last head and sector,
    and a 16-character name."""
    e = bytearray(32)
    e[0] = mid
    e[1] = sid | (0x80 if active else 0)
    struct.pack_into("<BBH", e, 4, 0, 0, start_cyl)
    struct.pack_into("<BBH", e, 8, 0, 0, start_cyl)
    struct.pack_into("<BBH", e, 12, sectors - 1, heads - 1, end_cyl)
    e[16:32] = name.encode("ascii").ljust(16)[:16]
    return bytes(e)


def boot_menu_sector(version=b"2.70"):
    """The first sector of the NEC boot menu: E9h and its displacement, "NEC " at 053h, the
    version text at 08Fh."""
    s = bytearray(SECTOR)
    s[0:3] = b"\xE9\x90\x00"
    s[0x53:0x57] = b"NEC "
    s[0x8F:0x93] = version
    return bytes(s)


def pc98_layout(cylinders, heads, sectors, names=("MS-DOS 6.20", "MS-DOS DATA")):
    """Two active partitions splitting cylinders 1 to the last one."""
    split = 1 + (cylinders - 1) // 2
    return [(1, split - 1, names[0]), (split, cylinders - 1, names[1])]


def _pc98_sectors(disk, cylinders, heads, sectors, boot_menu, version):
    parts = pc98_layout(cylinders, heads, sectors)
    table = b"".join(pc98_entry(s, e, heads, sectors, n) for s, e, n in parts)
    disk.put(1, table.ljust(SECTOR, b"\0"))
    if boot_menu:
        disk.put(2, boot_menu_sector(version))
    per_cyl = heads * sectors
    for start, _, _ in parts:  # a FAT16 boot sector at each partition's start
        disk.put(start * per_cyl, fat_boot_sector("FAT16", b"NEC 5.0 "))
    return parts


def pc98_disk(path, cylinders=600, heads=8, sectors=17, fmt="raw", boot_menu=True,
              version=b"2.70"):
    """A PC-98 disk: the IPL sector, a PC-98 table with two active partitions whose end
    fields give the PC-98 geometry (`heads` x `sectors`), the boot menu from sector 2."""
    disk = Disk(cylinders * heads * sectors)
    disk.put(0, pc98_ipl_sector())
    _pc98_sectors(disk, cylinders, heads, sectors, boot_menu, version)
    return save(disk, path, fmt, (cylinders, heads, sectors))


def combined_disk(path, cylinders=600, heads=8, sectors=17, fmt="raw",
                  disk_signature=0x98A7B6C5):
    """A disk in the combined format: the PC-98 IPL in the first half of sector 0 and, in its
    second half, an MBR table for the same partitions with the PC/AT geometry's CHS fields."""
    count = cylinders * heads * sectors
    disk = Disk(count)
    parts = _pc98_sectors(disk, cylinders, heads, sectors, True, b"2.70")
    geometry = lba_assisted(count)
    per_cyl = heads * sectors
    entries = [mbr_entry(0x06, s * per_cyl, (e - s + 1) * per_cyl, False, geometry)
               for s, e, _ in parts]
    disk.put(0, with_mbr_table(pc98_ipl_sector(), entries, disk_signature))
    return save(disk, path, fmt, (cylinders, heads, sectors))


def short_file(path, size=100):
    """A file too short to hold one sector."""
    with open(path, "wb") as f:
        f.write(b"\x42" * size)
    return path


# --- loop devices over the images --------------------------------------------------------

def loop_unavailable():
    """Why no loop device can be made over an image here, or None."""
    if os.geteuid() != 0:
        return "not root: cannot make a loop device"
    if shutil.which("losetup") is None:
        return "losetup is not installed"
    if not os.path.exists("/dev/loop-control"):
        return "no /dev/loop-control"
    return None


# --- sets ----------------------------------------------------------------------------------

def emulator_set(d):
    """One PC-98 disk (300 cylinders of 8 x 17) in every container that is read, and a SASI
    disk of 256-byte sectors in each container that holds it."""
    j = lambda name: os.path.join(d, name)
    pc98 = [pc98_disk(j("pc98." + ext), cylinders=300, heads=8, sectors=17, fmt=fmt)
            for ext, fmt in (("img", "raw"), ("nhd", "nhd"), ("hdi", "hdi"), ("hdd", "vhd98"),
                             ("slh", "slh"), ("hdn", "raw"), ("hds", "raw"))]
    sasi = [sasi_disk(j("sasi." + ext), fmt=fmt)
            for ext, fmt in (("thd", "thd"), ("nhd", "nhd"), ("hdi", "hdi"), ("hdd", "vhd98"))]
    return pc98 + sasi


def demo_set(d):
    """The images of scripts/demo: every kind the listing tells apart."""
    return [
        pc98_disk(os.path.join(d, "pc98.img"), cylinders=600, heads=8, sectors=17),
        combined_disk(os.path.join(d, "combined.img"), cylinders=400, heads=16, sectors=63),
        mbr_disk(os.path.join(d, "mbr.img")),
        gpt_disk(os.path.join(d, "gpt.img")),
        blank_disk(os.path.join(d, "blank.img")),
        pc98_disk(os.path.join(d, "pc98.nhd"), cylinders=300, heads=8, sectors=17, fmt="nhd"),
        pc98_disk(os.path.join(d, "pc98.hdi"), cylinders=200, heads=16, sectors=63, fmt="hdi"),
    ]


def e2e_set(d):
    """The images of the end-to-end listing tests."""
    j = lambda name: os.path.join(d, name)
    return [
        mbr_disk(j("mbr.img"), sectors=65536),
        pc98_disk(j("pc98.nhd"), cylinders=300, heads=8, sectors=17, fmt="nhd"),
        combined_disk(j("combined.hdi"), cylinders=200, heads=8, sectors=17, fmt="hdi"),
        huge_disk(j("huge.img")),
        hdi_256(j("sect256.hdi")),
        short_file(j("short.img")),
    ]


def hdi_256(path, cylinders=100, heads=8, sectors=33):
    """An HDI image of 256-byte sectors (older PC-98 disks)."""
    disk = Disk(cylinders * heads * sectors, 256)
    return save(disk, path, "hdi", (cylinders, heads, sectors))


def sasi_disk(path, cylinders=153, fmt="thd", pattern_seed=98):
    """A SASI disk of 8 heads x 33 sectors of 256 bytes (the T98 geometry) with a few
    patterned sectors, first and last among them, so that a copy can be checked byte for byte;
    in any container that holds 256-byte sectors."""
    count = cylinders * 8 * 33
    disk = Disk(count, 256)
    for lba in (0, 1, 2, 33, 264, count // 2, count - 1):
        disk.put(lba, pattern_sector(lba, 256, pattern_seed))
    return save(disk, path, fmt, (cylinders, 8, 33))


def pattern_sector(lba, size=SECTOR, seed=0):
    """A sector's worth of bytes that differ from those of every other sector."""
    return bytes((lba * 7 + i * 13 + seed) & 0xFF or 1 for i in range(size))


def bench16_set(d):
    """Sixteen images, each of another kind or geometry."""
    j = lambda name: os.path.join(d, name)
    return [
        pc98_disk(j("b00-pc98.img")),
        pc98_disk(j("b01-pc98-16x63.img"), cylinders=500, heads=16, sectors=63),
        pc98_disk(j("b02-pc98-nomenu.img"), boot_menu=False),
        pc98_disk(j("b03-pc98.nhd"), fmt="nhd"),
        pc98_disk(j("b04-pc98.hdi"), fmt="hdi"),
        combined_disk(j("b05-combined.img")),
        combined_disk(j("b06-combined.nhd"), fmt="nhd"),
        mbr_disk(j("b07-mbr.img")),
        mbr_disk(j("b08-mbr-nocode.img"), boot_code=False, disk_signature=0),
        mbr_disk(j("b09-mbr.hdi"), fmt="hdi"),
        gpt_disk(j("b10-gpt.img")),
        gpt_disk(j("b11-gpt-hybrid.img"), hybrid=True),
        blank_disk(j("b12-blank.img")),
        hdi_256(j("b13-sect256.hdi")),
        huge_disk(j("b14-huge.img")),
        mbr_disk(j("b15-mbr-big.img"), sectors=4194304),
    ]


SETS = {"demo": demo_set, "e2e": e2e_set, "bench16": bench16_set, "emulators": emulator_set}


def main(argv=None):
    parser = argparse.ArgumentParser(description="Make sample disk images for TORVASK.")
    parser.add_argument("dir", help="folder for the images (created if missing)")
    parser.add_argument("--set", default="demo", choices=sorted(SETS), help="which images")
    args = parser.parse_args(argv)
    os.makedirs(args.dir, exist_ok=True)
    for path in SETS[args.set](args.dir):
        print(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
