#!/usr/bin/env python3
"""Draws the demonstration screen's pictures (gradient covers and an avatar) into
resources/images as PNG. Only the standard library: every picture is computed here."""
import math
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "images")


def png(path, width, height, pixel):
    """Writes a PNG of 8-bit RGB or RGBA pixels (as many channels as `pixel` gives) under
    a temporary name, renamed once whole."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))
    colour_type = 6 if len(pixel(0, 0)) == 4 else 2
    def chunk(kind, data):
        c = kind + data
        return struct.pack(">I", len(data)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(int(a[i] + (b[i] - a[i]) * t) for i in range(3))


def cover(top, bottom, sun):
    w, h = 240, 320
    def pixel(x, y):
        c = mix(top, bottom, y / (h - 1))
        # A soft disc and two hills.
        d = math.hypot(x - sun[0], y - sun[1])
        if d < 34:
            c = mix(c, (255, 244, 214), 0.85)
        elif d < 40:
            c = mix(c, (255, 244, 214), 0.85 * (40 - d) / 6)
        hill1 = h * 0.72 + 28 * math.sin(x / 38.0)
        hill2 = h * 0.80 + 20 * math.sin(x / 27.0 + 1.7)
        if y > hill1:
            c = mix(c, (0, 0, 0), 0.22)
        if y > hill2:
            c = mix(c, (0, 0, 0), 0.25)
        return (*c, 255)
    return w, h, pixel


def avatar():
    w = h = 96
    def pixel(x, y):
        c = mix((255, 138, 101), (236, 64, 122), (x + y) / (w + h))
        d = math.hypot(x - 48, y - 38)
        if d < 18:
            c = (255, 236, 224)
        body = math.hypot((x - 48) / 34.0, (y - 100) / 38.0)
        if body < 1:
            c = (255, 236, 224)
        return (*c, 255)
    return w, h, pixel


def main():
    os.makedirs(OUT, exist_ok=True)
    covers = [
        ((255, 154, 158), (250, 208, 196), (170, 90)),
        ((161, 196, 253), (194, 233, 251), (70, 110)),
        ((132, 250, 176), (143, 211, 244), (180, 70)),
        ((246, 211, 101), (253, 160, 133), (90, 80)),
        ((212, 252, 121), (150, 230, 161), (150, 120)),
        ((224, 195, 252), (142, 197, 252), (60, 70)),
    ]
    for i, (top, bottom, sun) in enumerate(covers, 1):
        png(os.path.join(OUT, "demo_cover_%d@2x.png" % i), *cover(top, bottom, sun))
    png(os.path.join(OUT, "demo_avatar@2x.png"), *avatar())


if __name__ == "__main__":
    main()
