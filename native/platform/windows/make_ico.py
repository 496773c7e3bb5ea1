#!/usr/bin/env python3
"""Writes .ico files for the resource compiler.

  make_ico.py png OUT.ico A.png B.png ...   icon group of PNG images (sizes read from the files)
  make_ico.py noalpha OUT.ico               32x32 32-bit BMP icon, alpha all zero, left half masked out
  make_ico.py mono OUT.ico                  32x32 monochrome icon
  make_ico.py pixels IN.png OUT.h           the PNG's RGBA pixels as a C array, for the tests
"""
import struct
import sys
import zlib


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


def png_rgba(path):
    """Decodes an 8-bit RGBA, non-interlaced PNG (what png_entry accepts)."""
    data = open(path, 'rb').read()
    w, h = struct.unpack('>II', data[16:24])
    if data[28] != 0:
        sys.exit(f'{path}: interlaced PNG')
    i, idat = 8, b''
    while i < len(data):
        n = struct.unpack('>I', data[i:i + 4])[0]
        if data[i + 4:i + 8] == b'IDAT':
            idat += data[i + 8:i + 8 + n]
        i += 12 + n
    raw, stride, prev, out = zlib.decompress(idat), w * 4, bytearray(w * 4), bytearray()
    for y in range(h):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - 4] if x >= 4 else 0
            b = prev[x]
            c = prev[x - 4] if x >= 4 else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        out += line
        prev = line
    return w, h, bytes(out)


def main():
    kind, out = sys.argv[1], sys.argv[2]
    if kind == 'pixels':
        w, h, rgba = png_rgba(sys.argv[2])
        with open(sys.argv[3], 'w') as f:
            f.write(f'constexpr int kExpectedIconSize = {w};\n')
            f.write('constexpr unsigned char kExpectedIconRgba[] = {' + ','.join(map(str, rgba)) + '};\n')
        return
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
