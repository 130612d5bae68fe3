#!/usr/bin/env python3
"""window_ink.py PICTURE.ppm CHECK...

Reads a binary PPM that ovgrab saved and prints one word per CHECK, on one
line:
  ink:X,Y,W,H   the bounding box of the pixels that are not black inside
                the rectangle, as WxH ("0x0" when there are none);
  soft:X,Y,W,H  "soft" when the outline of a green edge in it is soft: some
                pixel next to a black one is partly green (red and blue 0,
                green between the ends); else "hard".
"""
import sys


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b"P6" or int(fields[3]) != 255:
        sys.exit("not an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[pos + 1:]


def main():
    width, height, pixels = read_ppm(sys.argv[1])

    def rgb(x, y):
        i = (y * width + x) * 3
        return pixels[i], pixels[i + 1], pixels[i + 2]

    words = []
    for check in sys.argv[2:]:
        kind, rect = check.split(":")
        x0, y0, w, h = (int(v) for v in rect.split(","))
        points = [(x, y) for y in range(y0, min(y0 + h, height)) for x in range(x0, min(x0 + w, width))]
        if kind == "ink":
            lit = [(x, y) for x, y in points if rgb(x, y) != (0, 0, 0)]
            if not lit:
                words.append("0x0")
                continue
            xs = [p[0] for p in lit]
            ys = [p[1] for p in lit]
            words.append("%dx%d" % (max(xs) - min(xs) + 1, max(ys) - min(ys) + 1))
        elif kind == "soft":
            def partly_green(x, y):
                r, g, b = rgb(x, y)
                return r == 0 and b == 0 and 0 < g < 255

            def by_black(x, y):
                near = ((x - 1, y), (x + 1, y), (x, y - 1), (x, y + 1))
                return any(0 <= u < width and 0 <= v < height and rgb(u, v) == (0, 0, 0) for u, v in near)

            soft = any(partly_green(x, y) and by_black(x, y) for x, y in points)
            words.append("soft" if soft else "hard")
        else:
            sys.exit("unknown check " + kind)
    print(" ".join(words))


if __name__ == "__main__":
    main()
