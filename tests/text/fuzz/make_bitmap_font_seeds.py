#!/usr/bin/env python3
"""Writes the seeds of bitmap_font_fuzz into bitmap_font_seeds/: valid
bitmap font files behind the harness's first byte (odd: a contents file and
the size wanted, (size << 1) | 1; even: a size file). The text scripts' disk
fonts (tests/scripts/text/fonts, made by its make_fonts.py) give a contents
file with an incomplete entry, a proportional size file with space and kern
tables and a colour size file; a fixed-width font of the printable ASCII
characters is made here. Run from this folder."""
import os
import struct

FONTS = os.path.join('..', '..', 'scripts', 'text', 'fonts')


def read(name):
    with open(os.path.join(FONTS, name), 'rb') as f:
        return f.read()


def fixed_size_file():
    """8 pixels wide and tall, characters 32 to 126 and the fallback, each
    glyph a different pattern, no space or kern table."""
    lo, hi, ysize, width = 32, 126, 8, 8
    count = hi + 2 - lo
    modulo = count * width // 8
    strip_at, loc_at = 150, 150 + modulo * ysize
    b = bytearray(loc_at + 4 * count)
    struct.pack_into('>H', b, 50, 0x0F80)
    struct.pack_into('>H', b, 110, ysize)
    b[112], b[113] = 0, 0                      # plain style, fixed width
    struct.pack_into('>HHHH', b, 114, width, 6, 1, 0)
    b[122], b[123] = lo, hi
    struct.pack_into('>I', b, 124, strip_at - 32)
    struct.pack_into('>H', b, 128, modulo)
    struct.pack_into('>I', b, 130, loc_at - 32)
    for g in range(count):
        for row in range(ysize):
            b[strip_at + row * modulo + g] = (g * 37 + row * 11) & 0xFF
        struct.pack_into('>HH', b, loc_at + 4 * g, g * width, width)
    return bytes(b)


seeds = {
    'contents_tiny_4': bytes([4 << 1 | 1]) + read('tiny.font'),
    'contents_paint_2': bytes([2 << 1 | 1]) + read('paint.font'),
    'size_tiny_4': bytes([0]) + read(os.path.join('tiny', '4')),
    'size_paint_2': bytes([0]) + read(os.path.join('paint', '2')),
    'size_fixed_8': bytes([0]) + fixed_size_file(),
}
os.makedirs('bitmap_font_seeds', exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join('bitmap_font_seeds', name), 'wb') as f:
        f.write(data)
