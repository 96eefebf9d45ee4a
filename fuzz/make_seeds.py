#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets: a few well-formed inputs of each kind, built
from the on-disk byte layouts, so that replaying them covers the main paths."""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def put(buf, off, data):
    buf[off:off + len(data)] = data


def mbr_entry(boot, fsid, start, blocks):
    return struct.pack('<BBHBBHII', boot, 0xFE, 0xFFFF, fsid, 0xFE, 0xFFFF, start, blocks)


def mbr_sector(entries, signature=0x12345678, code=b''):
    s = bytearray(512)
    put(s, 0, code)
    put(s, 0x1B8, struct.pack('<I', signature))
    for i, e in enumerate(entries):
        put(s, 0x1BE + 16 * i, e)
    put(s, 0x1FE, b'\x55\xAA')
    return bytes(s)


def ipl_sector(with_mbr):
    s = bytearray(512)
    put(s, 0, b'\xEB\x0A\x90\x90IPL1')
    put(s, 0xFE, b'\x55\xAA')
    if with_mbr:
        put(s, 0x1BE, mbr_entry(0, 0x06, 136, 13600))
        put(s, 0x1FE, b'\x55\xAA')
    return bytes(s)


def pc98_table(entries):
    t = bytearray(512)
    for i, (sid, ipl_cyl, end_cyl, heads, sectors) in enumerate(entries):
        e = struct.pack('<BBHBBHBBHBBH16s', 0xA1, sid, 0, 0, 0, ipl_cyl, 0, 0, ipl_cyl,
                        sectors - 1, heads - 1, end_cyl, b'MS-DOS 6.20     ')
        put(t, 32 * i, e)
    return bytes(t)


def boot_menu():
    s = bytearray(512)
    put(s, 0, b'\xE9\xD1\x02')
    put(s, 0x53, b'NEC ')
    put(s, 0x8F, b'2.70')
    return bytes(s)


def fat_boot(kind):
    s = bytearray(512)
    put(s, 0, b'\xEB\x3C\x90MSWIN4.1')
    if kind == 'exfat':
        put(s, 3, b'EXFAT   ')
        s[109] = 9
    elif kind == 'fat32':
        put(s, 82, b'FAT32   ')
    else:
        put(s, 54, b'FAT16   ')
    put(s, 0x1FE, b'\x55\xAA')
    return bytes(s)


def write(target, name, data):
    folder = os.path.join(HERE, 'corpus', target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)


def main():
    table = pc98_table([(0xA1, 1, 100, 8, 17), (0x21, 101, 400, 8, 17)])
    # fuzz_scan: sector count, sector-size selector, heads, sectors per track, sectors 0..3
    head = struct.pack('<QBBB', 1 << 20, 0, 15, 63)
    write('fuzz_scan', 'pc98', head + ipl_sector(False) + table + boot_menu() + bytes(512))
    write('fuzz_scan', 'combined', head + ipl_sector(True) + table + boot_menu())
    write('fuzz_scan', 'mbr', head + mbr_sector([mbr_entry(0x80, 0x07, 2048, 4096)]))
    gpt1 = bytearray(512)
    put(gpt1, 0, b'EFI PART')
    protective = bytes.fromhex('000002 00EEFFFFFF01000000FFFFFFFF'.replace(' ', ''))
    write('fuzz_scan', 'gpt', head + mbr_sector([protective], 0) + bytes(gpt1))
    write('fuzz_scan', 'floppy', struct.pack('<QBBB', 2880, 0, 1, 18) + fat_boot('fat16'))
    write('fuzz_scan', 'big', struct.pack('<QBBB', (1 << 32) + 100, 0, 254, 63) +
          mbr_sector([mbr_entry(0, 0x83, 63, 1000)]))
    write('fuzz_scan', 'sector4096', struct.pack('<QBBB', 1000, 3, 15, 63) + bytes(2048))
    # fuzz_listing: sector count, style, DH, CH, CL, sector 0, partition boot sector
    for style in range(4):
        entries = [mbr_entry(0x80, 0x07, 63, 16002), mbr_entry(0, 0x0F, 0xFFFFF000, 0x2000),
                   mbr_entry(0, 0x00, 5, 0), mbr_entry(0, 0x83, 0, 0)]
        for kind in ('exfat', 'fat32', 'fat16'):
            write('fuzz_listing', f'style{style}-{kind}',
                  struct.pack('<QBBBB', 1 << 24, style, 254, 0xFF, 0xFF) +
                  mbr_sector(entries) + fat_boot(kind))
    write('fuzz_listing', 'hs0', struct.pack('<QBBBB', 1 << 20, 2, 0, 0, 0) +
          mbr_sector([mbr_entry(0, 0x06, 63, 1000)]) + bytes(512))
    # fuzz_translate: heads98, sectors98, atHeads, atSectors, table, sector 0
    for h98, s98, ah, asec in ((8, 17, 16, 63), (16, 63, 255, 63), (0, 0, 0, 0),
                               (-1, -1, 256, 63), (65535, 255, 16, 0)):
        write('fuzz_translate', f'g{h98}x{s98}-{ah}x{asec}',
              struct.pack('<iiHH', h98, s98, ah, asec) + table + ipl_sector(False))
    # fuzz_make: sector count, geometry row, sector 0
    for row in range(10):
        write('fuzz_make', f'row{row}', struct.pack('<IB', 4 << 20, row) +
              mbr_sector([mbr_entry(0x80, 0x06, 2048, 1048576), mbr_entry(0, 0x0C, 1050624, 2000000)]))
    write('fuzz_make', 'gpt', struct.pack('<IB', 1 << 20, 1) + mbr_sector([protective], 0))
    write('fuzz_make', 'empty', struct.pack('<IB', 1 << 20, 0) + mbr_sector([]))
    # fuzz_images: file size, name (0 .img, 1 .hdi, 2 .thd), the file's first 512 bytes
    nhd = bytearray(512)
    put(nhd, 0, b'T98HDDIMAGE.R0')
    put(nhd, 0x110, struct.pack('<IIHHH', 0x220, 100, 8, 17, 512))
    write('fuzz_images', 'nhd', struct.pack('<QB', 0x220 + 100 * 8 * 17 * 512, 0) + bytes(nhd))
    for size in (512, 256):
        hdi = struct.pack('<IIIIIIII', 0, 0, 4096, 100 * 8 * 17 * size, size, 17, 8, 100)
        write('fuzz_images', f'hdi{size}',
              struct.pack('<QB', 4096 + 100 * 8 * 17 * size, 1) + hdi + bytes(480))
    write('fuzz_images', 'raw', struct.pack('<QB', 1 << 30, 0) + bytes(512))
    write('fuzz_images', 'tiny', struct.pack('<QB', 100, 1))
    vhd = bytearray(512)
    put(vhd, 0, b'VHD1.00')
    put(vhd, 0x8C, struct.pack('<HHBBHI', 6, 256, 33, 8, 100, 26400))
    write('fuzz_images', 'vhd98', struct.pack('<QB', 220 + 26400 * 256, 0) + bytes(vhd))
    slh = bytearray(512)
    put(slh, 0, b'HDIM')
    put(slh, 4, struct.pack('<QIIII', 100 * 8 * 17 * 512, 512, 100, 8, 17))
    write('fuzz_images', 'slh', struct.pack('<QB', 512 + 100 * 8 * 17 * 512, 0) + bytes(slh))
    put(slh, 0x10, struct.pack('<III', 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF))  # wraps 64 bits
    write('fuzz_images', 'slh-wrap', struct.pack('<QB', 1 << 20, 0) + bytes(slh))
    thd = struct.pack('<I', 100) + bytes(508)
    write('fuzz_images', 'thd', struct.pack('<QB', 256 + 100 * 8 * 33 * 256, 2) + thd)
    return 0


if __name__ == '__main__':
    sys.exit(main())
