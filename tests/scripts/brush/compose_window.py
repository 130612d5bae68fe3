#!/usr/bin/env python3
"""compose_window.py PICTURE.png WIDTH HEIGHT RRGGBB OUT.ppm

Writes the window a DisplayBrush of PICTURE at #CENTER must show: a WIDTH x
HEIGHT binary PPM of the background colour RRGGBB with the picture composed
over it through its alpha channel, the way the player blends
(d + ((s - d) * a >> 8), alpha 255 storing the source). Reads 8-bit RGBA or
RGB PNG files without interlace; anything else is refused."""
import struct
import sys
import zlib


def read_png(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit("not a PNG file")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        sys.exit("unsupported PNG layout")
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous, pos = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                pred = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[i] = (line[i] + pred) & 255
        rows.append([tuple(line[x * channels:x * channels + channels]) + ((255,) if channels == 3 else ())
                     for x in range(width)])
        previous = line
    return width, height, rows


def blend(d, s, a):
    if a == 255:
        return s
    return d + (((s - d) * a) >> 8)


def main():
    picture, width, height, background, out = sys.argv[1:6]
    width, height = int(width), int(height)
    bg = tuple(int(background[i:i + 2], 16) for i in (0, 2, 4))
    pw, ph, rows = read_png(picture)
    left, top = (width - pw) // 2, (height - ph) // 2
    pixels = bytearray()
    for y in range(height):
        for x in range(width):
            px, py = x - left, y - top
            if 0 <= px < pw and 0 <= py < ph:
                r, g, b, a = rows[py][px]
                pixels += bytes((blend(bg[0], r, a), blend(bg[1], g, a), blend(bg[2], b, a)))
            else:
                pixels += bytes(bg)
    with open(out, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height) + bytes(pixels))


if __name__ == "__main__":
    main()
