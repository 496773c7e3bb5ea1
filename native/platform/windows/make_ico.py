#!/usr/bin/env python3
"""Writes .ico files for the resource compiler.

  make_ico.py png OUT.ico A.png B.png ...   icon group of PNG images (sizes read from the files)
  make_ico.py noalpha OUT.ico               32x32 32-bit BMP icon, alpha all zero, left half masked out
  make_ico.py mono OUT.ico                  32x32 monochrome icon
"""
import struct
import sys


def ico(entries):
    """entries: list of (width, height, bit_count, data)."""
    head = struct.pack('<HHH', 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    table, blobs = b'', b''
    for w, h, bits, data in entries:
        table += struct.pack('<BBBBHHII', w % 256, h % 256, 0, 0, 1, bits, len(data), offset + len(blobs))
        blobs += data
    return head + table + blobs


def png_entry(path):
    data = open(path, 'rb').read()
    if data[:8] != b'\x89PNG\r\n\x1a\n' or data[12:16] != b'IHDR':
        sys.exit(f'{path}: not a PNG file')
    w, h, depth, colour = struct.unpack('>IIBB', data[16:26])
    if depth != 8 or colour != 6:
        sys.exit(f'{path}: must be 8-bit RGBA (32-bit)')
    return (w, h, 32, data)


def bmp_entry(size, bits, xor_rows, and_rows, palette=b''):
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, bits, 0, 0, 0, 0, 0, 0)
    return (size, size, bits, header + palette + b''.join(xor_rows) + b''.join(and_rows))


def mask_row(size, transparent_left):
    bits = ''.join('1' if x < transparent_left else '0' for x in range(size))
    raw = int(bits, 2).to_bytes(size // 8, 'big')
    return raw + b'\0' * ((4 - len(raw) % 4) % 4)


def main():
    kind, out = sys.argv[1], sys.argv[2]
    size = 32
    if kind == 'png':
        entries = [png_entry(p) for p in sys.argv[3:]]
    elif kind == 'noalpha':
        # Opaque red pixels (B, G, R, A=0); the mask alone says the left half is transparent.
        xor = [b'\x00\x00\xff\x00' * size for _ in range(size)]
        entries = [bmp_entry(size, 32, xor, [mask_row(size, size // 2)] * size)]
    elif kind == 'mono':
        palette = b'\x00\x00\x00\x00\xff\xff\xff\x00'
        xor = [mask_row(size, size // 2)] * size
        entries = [bmp_entry(size, 1, xor, [mask_row(size, 0)] * size, palette)]
    else:
        sys.exit(f'unknown kind {kind}')
    with open(out, 'wb') as f:
        f.write(ico(entries))


if __name__ == '__main__':
    main()
