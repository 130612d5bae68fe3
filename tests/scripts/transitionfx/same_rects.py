#!/usr/bin/env python3
"""same_rects.py WINDOW.ppm PAIRS

Checks that rectangles of a window that ovgrab saved show the same pixels.
Every line of the file PAIRS reads "W H X Y REFX REFY NAME...": the W x H
pixels at X,Y must equal those at REFX,REFY. Prints the NAME of each pair
that differs, with how many pixels do, and exits 1 when one does.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "text"))
from window_ink import read_ppm  # noqa: E402


def main():
    width, height, pixels = read_ppm(sys.argv[1])

    def row(x, y, w):
        i = (y * width + x) * 3
        return pixels[i:i + 3 * w]

    failed = False
    with open(sys.argv[2]) as pairs:
        for line in pairs:
            w, h, x, y, rx, ry, name = line.split(maxsplit=6)
            w, h, x, y, rx, ry = (int(v) for v in (w, h, x, y, rx, ry))
            if min(x, y, rx, ry) < 0 or max(x, rx) + w > width or max(y, ry) + h > height:
                sys.exit("outside the window: " + name.strip())
            differ = 0
            for j in range(h):
                a, b = row(x, y + j, w), row(rx, ry + j, w)
                differ += sum(a[i:i + 3] != b[i:i + 3] for i in range(0, 3 * w, 3))
            if differ:
                print("differs:", name.strip(), "(%d pixels)" % differ)
                failed = True
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
