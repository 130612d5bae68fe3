#!/usr/bin/env python3
"""same_gif_frames.py DIR NAME[=RRGGBB]...: ffmpeg, an outside decoder, reads
every frame of DIR/NAME.gif as the pictures DIR/NAME_1.png, DIR/NAME_2.png,
... hold. With a colour, pixels of that colour in the pictures are the
GIF's transparent ones: ffmpeg reads them as clear, whatever colour it
gives them."""
import subprocess
import sys


def decode(inputs):
    """Every (file or pattern, pixel format) read by one ffmpeg, which is slow
    to start: the raw pixels of each."""
    args = ["ffmpeg", "-v", "error", "-y"]
    for path, _ in inputs:
        args += ["-i", path]
    outputs = []
    for n, (path, pix_fmt) in enumerate(inputs):
        outputs.append(f"{path.replace('%d', 'all')}.{pix_fmt}")
        args += ["-map", str(n), "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", pix_fmt, outputs[-1]]
    subprocess.run(args, check=True)
    result = []
    for out in outputs:
        with open(out, "rb") as f:
            result.append(f.read())
    return result


def main():
    folder = sys.argv[1]
    failed = False
    names = [arg.partition("=") for arg in sys.argv[2:]]
    inputs = []
    for name, _, _ in names:
        inputs += [(f"{folder}/{name}.gif", "rgba"), (f"{folder}/{name}_%d.png", "rgb24")]
    decoded = decode(inputs)
    for n, (name, _, key) in enumerate(names):
        key = bytes.fromhex(key) if key else None
        shown, written = decoded[2 * n], decoded[2 * n + 1]
        pixels = len(written) // 3
        if len(shown) != 4 * pixels:
            print(f"{name}.gif: ffmpeg reads {len(shown) // 4} pixels, {pixels} were written")
            failed = True
            continue
        for i in range(pixels):
            want = written[3 * i:3 * i + 3]
            got = shown[4 * i:4 * i + 4]
            clear = key is not None and want == key
            if (got[3] != 0) if clear else (got[3] != 255 or got[:3] != want):
                print(f"{name}.gif: pixel {i} reads {got.hex()} for {want.hex()}{' (clear)' if clear else ''}")
                failed = True
                break
    sys.exit(1 if failed else 0)


main()
