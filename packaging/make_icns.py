#!/usr/bin/env python3
"""Writes an Apple icon file (.icns) from PNG images.

  make_icns.py OUT.icns A.png B.png ...

Each PNG goes in under every icon type of its pixel size (a 256 px image serves both 256 and
128@2x); sizes without a PNG-capable type are refused.
"""
import struct
import sys

# Pixel size -> the icon types that hold a PNG of that size.
TYPES = {
    16: [b'icp4'],
    32: [b'icp5', b'ic11'],
    64: [b'icp6', b'ic12'],
    128: [b'ic07'],
    256: [b'ic08', b'ic13'],
    512: [b'ic09', b'ic14'],
    1024: [b'ic10'],
}


def png_size(data, path):
    if data[:8] != b'\x89PNG\r\n\x1a\n' or data[12:16] != b'IHDR':
        sys.exit(f'{path}: not a PNG file')
    w, h = struct.unpack('>II', data[16:24])
    if w != h or w not in TYPES:
        sys.exit(f'{path}: {w}x{h} has no icon type')
    return w


def main(out, pngs):
    body = b''
    for path in pngs:
        data = open(path, 'rb').read()
        for kind in TYPES[png_size(data, path)]:
            body += kind + struct.pack('>I', 8 + len(data)) + data
    with open(out, 'wb') as f:
        f.write(b'icns' + struct.pack('>I', 8 + len(body)) + body)


if __name__ == '__main__':
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2:])
