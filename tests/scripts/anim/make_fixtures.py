#!/usr/bin/env python3
"""Writes the tiny anim files the anim scripts load (run it in this folder).

colours.gif   3 frames 4x4: red, green, blue; delays 50, 100, 150 ms
overlay.gif   2 frames 4x4: red, then blue over the right half only (the
              left half transparent, the frame kept: disposal 1)
still.gif     1 frame: a picture, not an anim
colours.iff   IFF ANIM 16x4, 2 planes: red (BODY), green and blue (DLTA 5)
delays.iff    as colours.iff with a fourth frame, red again; the deltas wait
              6, 9 and 12 jiffies before their frames (frames 1-3 show 100,
              150 and 200 ms)
long_delays.iff as delays.iff, the deltas waiting 2^31, 2^32 - 1 and 6
              jiffies: a damaged file, its first two delays far beyond what
              an anim holds
badframe.iff  as colours.iff, its last delta of an unknown method (4)
broken.iff    the first 40 bytes of colours.iff: a header cut short
huge.iff      76 bytes claiming a 16000x16000 picture of 8 planes
ovtanim.iff   colours.iff under a name the ovt_pixels plugin's anim loader
              reads too
strip.png     12x4: three 4x4 frames side by side, red, green, blue
"""
import struct
import zlib

PALETTE = [(0, 0, 0), (255, 0, 0), (0, 255, 0), (0, 0, 255)]


def lzw(indices, min_code=2):
    # Plain codes only, with a clear code before the table would grow past
    # the starting code size: valid LZW that any reader decodes.
    clear, end = 1 << min_code, (1 << min_code) + 1
    size = min_code + 1
    codes = []
    for i, v in enumerate(indices):
        if i % ((1 << size) - end - 2) == 0:
            codes.append(clear)
        codes.append(v)
    codes.append(end)
    bits = nbits = 0
    out = bytearray()
    for c in codes:
        bits |= c << nbits
        nbits += size
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8
    if nbits:
        out.append(bits & 0xFF)
    blocks = bytearray([min_code])
    for i in range(0, len(out), 255):
        chunk = out[i:i + 255]
        blocks += bytes([len(chunk)]) + chunk
    return bytes(blocks + b"\0")


def gif(name, w, h, frames):
    """frames: (indices, delay_cs, transparent index or None, disposal, x, y, fw, fh)"""
    d = bytearray(b"GIF89a" + struct.pack("<HHBBB", w, h, 0xF1, 0, 0))
    for c in PALETTE:
        d += bytes(c)
    if len(frames) > 1:
        d += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"
    for idx, delay, trans, disposal, x, y, fw, fh in frames:
        packed = (disposal << 2) | (1 if trans is not None else 0)
        d += b"\x21\xF9\x04" + struct.pack("<BHB", packed, delay, trans or 0) + b"\0"
        d += b"\x2C" + struct.pack("<HHHHB", x, y, fw, fh, 0)
        d += lzw(idx)
    d += b"\x3B"
    open(name, "wb").write(d)


def chunk(cid, data):
    c = cid + struct.pack(">I", len(data)) + data
    return c + (b"\0" if len(data) & 1 else b"")


def form(ftype, data):
    return b"FORM" + struct.pack(">I", len(data) + 4) + ftype + data


def planes(w, h, depth, index):
    rb = ((w + 15) // 16) * 2
    out = []
    for p in range(depth):
        plane = bytearray(rb * h)
        if index & (1 << p):
            for y in range(h):
                for x in range(w):
                    plane[y * rb + x // 8] |= 0x80 >> (x % 8)
        out.append(bytes(plane))
    return out, rb


def iff_anim(name, w, h, colours, reltimes=None, methods=None):
    depth = 2
    cmap = b"".join(bytes(c) for c in PALETTE)
    bmhd = struct.pack(">HHhhBBBBHBBhh", w, h, 0, 0, depth, 0, 0, 0, 0, 1, 1, w, h)
    first, rb = planes(w, h, depth, colours[0])
    body = b"".join(first[p][y * rb:(y + 1) * rb] for y in range(h) for p in range(depth))
    anhd0 = bytes([0]) + bytes(13) + struct.pack(">I", 3) + bytes(22)
    forms = [form(b"ILBM", chunk(b"BMHD", bmhd) + chunk(b"ANHD", anhd0) + chunk(b"CMAP", cmap) + chunk(b"BODY", body))]
    for k, c in enumerate(colours[1:]):
        target, _ = planes(w, h, depth, c)
        # Every plane rewrites every column in full: right whatever frame
        # the delta is applied to.
        dlta = bytearray(16 * 4)
        for p in range(depth):
            struct.pack_into(">I", dlta, p * 4, len(dlta))
            for col in range(rb):
                dlta += bytes([1, 0x80 | h]) + bytes(target[p][y * rb + col] for y in range(h))
        method = methods[k] if methods else 5
        anhd = bytes([method]) + bytes(13) + struct.pack(">I", reltimes[k] if reltimes else 6) + bytes(22)
        forms.append(form(b"ILBM", chunk(b"ANHD", anhd) + chunk(b"DLTA", bytes(dlta))))
    data = form(b"ANIM", b"".join(forms))
    open(name, "wb").write(data)
    return data


def huge_iff(name):
    # The BODY claims enough bytes to fill the planes; the file holds 16.
    bmhd = struct.pack(">HHhhBBBBHBBhh", 16000, 16000, 0, 0, 8, 0, 1, 0, 0, 1, 1, 16000, 16000)
    ilbm = chunk(b"BMHD", bmhd) + b"BODY" + struct.pack(">I", 0x400000) + bytes(16)
    open(name, "wb").write(form(b"ANIM", form(b"ILBM", ilbm)))


def png(name, w, h, rows):
    raw = b"".join(b"\0" + bytes(v for px in row for v in px) for row in rows)
    d = b"\x89PNG\r\n\x1a\n"

    def c(t, data):
        return struct.pack(">I", len(data)) + t + data + struct.pack(">I", zlib.crc32(t + data) & 0xFFFFFFFF)

    d += c(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) + c(b"IDAT", zlib.compress(raw)) + c(b"IEND", b"")
    open(name, "wb").write(d)


full = lambda i: [i] * 16
gif("colours.gif", 4, 4, [(full(1), 5, None, 1, 0, 0, 4, 4), (full(2), 10, None, 1, 0, 0, 4, 4),
                          (full(3), 15, None, 1, 0, 0, 4, 4)])
gif("overlay.gif", 4, 4, [(full(1), 5, 0, 1, 0, 0, 4, 4), ([0, 0, 3, 3] * 4, 5, 0, 1, 0, 0, 4, 4)])
gif("still.gif", 4, 4, [(full(2), 0, None, 0, 0, 0, 4, 4)])
colours = iff_anim("colours.iff", 16, 4, [1, 2, 3])
iff_anim("delays.iff", 16, 4, [1, 2, 3, 1], reltimes=[6, 9, 12])
iff_anim("long_delays.iff", 16, 4, [1, 2, 3, 1], reltimes=[2 ** 31, 2 ** 32 - 1, 6])
iff_anim("badframe.iff", 16, 4, [1, 2, 3], methods=[5, 4])
open("broken.iff", "wb").write(colours[:40])
open("ovtanim.iff", "wb").write(colours)
huge_iff("huge.iff")
png("strip.png", 12, 4, [[PALETTE[1 + x // 4] for x in range(12)] for _ in range(4)])
