#!/usr/bin/env python3
"""same_as_ffmpeg.py DIR NAME...: ffmpeg, an outside decoder, reads every
DIR/NAME.bmp with the pixels of DIR/NAME.png, which the player saved of its
own load of the BMP."""
import subprocess
import sys


def rgb24(path):
    return subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                          check=True, capture_output=True).stdout


def main():
    folder = sys.argv[1]
    failed = False
    for name in sys.argv[2:]:
        outside, saved = rgb24(f"{folder}/{name}.bmp"), rgb24(f"{folder}/{name}.png")
        if len(outside) != len(saved):
            print(f"{name}.bmp: ffmpeg reads {len(outside) // 3} pixels, the player {len(saved) // 3}")
            failed = True
            continue
        differ = [i for i in range(0, len(saved), 3) if outside[i:i + 3] != saved[i:i + 3]]
        if differ:
            i = differ[0]
            print(f"{name}.bmp: {len(differ)} of {len(saved) // 3} pixels differ; pixel {i // 3} is "
                  f"{saved[i:i + 3].hex()} for ffmpeg's {outside[i:i + 3].hex()}")
            failed = True
    sys.exit(1 if failed else 0)


main()
