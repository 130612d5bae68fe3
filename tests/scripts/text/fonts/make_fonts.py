#!/usr/bin/env python3
"""Writes the disk-font fixtures of the text scripts: "tiny" (4 rows,
proportional, characters a and b, with space and kern tables), "broken"
(the same with a glyph beyond its strip) and "paint" (a colour font of 2
rows, character a in red, blue and green). Run from this folder."""
import struct


def contents(entries):
    out = struct.pack('>HH', 0x0F00, len(entries))
    for name, size in entries:
        out += name.encode().ljust(256, b'\0') + struct.pack('>HBB', size, 0, 0x20)
    return out


def header(size, ysize, style, flags, xsize, baseline, hi, modulo):
    """A size file's header for the characters a to hi."""
    b = bytearray(size)
    struct.pack_into('>H', b, 50, 0x0F80)
    struct.pack_into('>H', b, 110, ysize)
    b[112], b[113] = style, flags
    struct.pack_into('>HH', b, 114, xsize, baseline)
    b[122], b[123] = ord('a'), ord(hi)
    struct.pack_into('>H', b, 128, modulo)
    return b


def size_file(b_offset=4):
    b = header(200, 4, 0, 0x20, 4, 3, 'b', 2)  # proportional
    struct.pack_into('>I', b, 124, 150 - 32)    # strip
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


def colour_size_file():
    b = header(214, 2, 0x40, 0, 4, 1, 'a', 1)  # colour
    struct.pack_into('>I', b, 130, 170 - 32)    # locations: a, fallback
    struct.pack_into('>HHHH', b, 170, 0, 4, 4, 4)
    b[144], b[148] = 2, 3                       # depth, planes picked
    struct.pack_into('>I', b, 150, 180 - 32)    # colour table
    struct.pack_into('>HHI', b, 180, 0, 4, 190 - 32)
    struct.pack_into('>HHHH', b, 190, 0x000, 0xF00, 0x00F, 0x0F0)
    # a: row 0 colours 1 2 3 0, row 1 colours 1 1 2 2.
    struct.pack_into('>II', b, 154, 206 - 32, 208 - 32)
    b[206], b[207] = 0xA0, 0xC0                 # plane 0
    b[208], b[209] = 0x60, 0x30                 # plane 1
    return bytes(b)


open('tiny.font', 'wb').write(contents([('tiny/6', 6), ('::incomplete', 4), ('tiny/4', 4)]))
open('tiny/4', 'wb').write(size_file())
open('broken.font', 'wb').write(contents([('broken/4', 4)]))
open('broken/4', 'wb').write(size_file(b_offset=15))
open('paint.font', 'wb').write(contents([('paint/2', 2)]))
open('paint/2', 'wb').write(colour_size_file())
