#!/usr/bin/env python3
"""The installer and bundle icons the build renders: each under its name, at its size, and the
.ico and .icns holding the images their platforms look for.
Usage: check_icons.py ICON_DIR"""
import struct
import sys

icons = sys.argv[1]
failures = []


def png_size(data):
    assert data[:8] == b'\x89PNG\r\n\x1a\n', 'not a PNG'
    return struct.unpack('>II', data[16:24])


def check(what, ok):
    print(('ok: ' if ok else 'FAILED: ') + what)
    if not ok:
        failures.append(what)


for name, size in [('32x32.png', 32), ('128x128.png', 128), ('128x128@2x.png', 256)]:
    with open(f'{icons}/{name}', 'rb') as f:
        check(f'{name} is {size} px square', png_size(f.read()) == (size, size))

with open(f'{icons}/icon.ico', 'rb') as f:
    ico = f.read()
reserved, kind, count = struct.unpack('<HHH', ico[:6])
sizes = []
for i in range(count):
    w, h, _, _, _, _, length, offset = struct.unpack('<BBBBHHII', ico[6 + 16 * i:22 + 16 * i])
    sizes.append(png_size(ico[offset:offset + length])[0])
check('icon.ico holds PNG images of 16 to 256 px', (reserved, kind) == (0, 1) and sizes == [16, 24, 32, 48, 64, 256])

with open(f'{icons}/icon.icns', 'rb') as f:
    icns = f.read()
check('icon.icns has its header and length', icns[:4] == b'icns' and struct.unpack('>I', icns[4:8])[0] == len(icns))
types, pos = {}, 8
while pos + 8 <= len(icns):
    kind, length = icns[pos:pos + 4], struct.unpack('>I', icns[pos + 4:pos + 8])[0]
    types[kind.decode()] = png_size(icns[pos + 8:pos + length])[0]
    pos += length
check('icon.icns ends with its last entry', pos == len(icns))
expected = {'icp4': 16, 'icp5': 32, 'ic11': 32, 'icp6': 64, 'ic12': 64, 'ic07': 128, 'ic08': 256, 'ic13': 256,
            'ic09': 512, 'ic14': 512, 'ic10': 1024}
check('icon.icns holds every size from 16 to 512@2x', types == expected)
sys.exit(1 if failures else 0)
