#!/usr/bin/env python3
"""Writes the disk-font fixtures of the text scripts: "tiny" (4 rows,
proportional, characters a and b, with space and kern tables) and "broken"
(the same with a glyph beyond its strip). Run from this folder."""
import struct


def contents(entries):
    out = struct.pack('>HH', 0x0F00, len(entries))
    for name, size in entries:
        out += name.encode().ljust(256, b'\0') + struct.pack('>HBB', size, 0, 0x20)
    return out


def size_file(b_offset=4):
    b = bytearray(200)
    struct.pack_into('>H', b, 50, 0x0F80)
    struct.pack_into('>H', b, 110, 4)          # ysize
    b[113] = 0x20                               # proportional
    struct.pack_into('>HH', b, 114, 4, 3)       # xsize, baseline
    b[122], b[123] = ord('a'), ord('b')
    struct.pack_into('>I', b, 124, 150 - 32)    # strip
    struct.pack_into('>H', b, 128, 2)           # modulo
    # a: a 3x4 block; b: a 2-pixel column pair with a gap in row 1.
    rows = [0xEC, 0xE0, 0xEC, 0xEC]
    for r, v in enumerate(rows):
        b[150 + r * 2] = v
    struct.pack_into('>I', b, 130, 160 - 32)    # locations
    for g, (off, w) in enumerate([(0, 3), (b_offset, 2), (0, 1)]):
        struct.pack_into('>HH', b, 160 + g * 4, off, w)
    struct.pack_into('>I', b, 134, 172 - 32)    # spaces
    struct.pack_into('>hhh', b, 172, 4, 3, 2)
    struct.pack_into('>I', b, 138, 178 - 32)    # kerns
    struct.pack_into('>hhh', b, 178, 0, -1, 0)
    return bytes(b)


open('tiny.font', 'wb').write(contents([('tiny/6', 6), ('::incomplete', 4), ('tiny/4', 4)]))
open('tiny/4', 'wb').write(size_file())
open('broken.font', 'wb').write(contents([('broken/4', 4)]))
open('broken/4', 'wb').write(size_file(b_offset=15))
