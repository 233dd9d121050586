#!/usr/bin/env python3
"""Draws the edit screen's filter buttons into resources/images (filter_*@2x.png, 100 x 100):
one small landscape with a face, shown through each filter's look. The cube looks come from
make_filter_files.py; the engine's named looks are the same colour maths as the filter
engine's. Only the standard library; run after changing a look:
    python3 scripts/make_edit_images.py
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_filter_files import LOOKS, clamp, png  # noqa: E402

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "images")
SIZE = 100


def luma(c):
    return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]


def saturate(c, s):
    l = luma(c)
    return tuple(l + (v - l) * s for v in c)


def contrast(c, k):
    out = []
    for v in c:
        x = clamp(v)
        out.append(v + (x * x * (3 - 2 * x) - v) * k)
    return tuple(out)


def affine(c, scale, offset):
    return tuple(v * s + o for v, s, o in zip(c, scale, offset))


def to_srgb(v):
    return v * 12.92 if v <= 0.0031308 else 1.055 * v ** (1 / 2.4) - 0.055


def to_linear(v):
    return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4


def noir(c):
    l = luma(c)
    return contrast((l, l, l), 0.6)


ENGINE = {
    "crema": lambda c: tuple(to_srgb(clamp(v)) for v in c),
    "nashville": lambda c: saturate(contrast(c, 0.35), 1.25),
    "beauty": lambda c: affine(saturate(c, 0.9), (0.99, 0.94, 0.85), (0.04, 0.03, 0.06)),
    "lofi": lambda c: affine(saturate(contrast(c, 0.3), 0.85), (0.9, 1.0, 1.05), (0.0, 0.03, 0.04)),
    "brannan": lambda c: affine(saturate(contrast(c, 0.25), 1.1), (1.08, 1.02, 0.85), (0.02, 0.0, 0.0)),
    "fade": lambda c: affine(saturate(c, 0.7), (0.82, 0.82, 0.82), (0.1, 0.1, 0.11)),
    "noir": noir,
}

BUTTONS = {
    "filter_empty": lambda c: c,
    "filter_xpro2": LOOKS["filter-033"],
    "filter_crema": ENGINE["crema"],
    "filter_nashville": ENGINE["nashville"],
    "filter_mayfair": LOOKS["filter-032"],
    "filter_amaro": LOOKS["filter-036"],
    "filter_juno": LOOKS["filter-034"],
    "filter_beauty": ENGINE["beauty"],
    "filter_chome": LOOKS["filter-038"],
    "filter_lofi": ENGINE["lofi"],
    "filter_brannan": ENGINE["brannan"],
    "filter_fade": ENGINE["fade"],
    "filter_noir": ENGINE["noir"],
}


def scene(x, y):
    """A sky, a sun, green hills and a face, in 0..1 colour."""
    u, v = x / SIZE, y / SIZE
    c = (0.45 + 0.3 * v, 0.7 + 0.15 * v, 0.95 - 0.1 * v)
    if (u - 0.75) ** 2 + (v - 0.22) ** 2 < 0.012:
        c = (1.0, 0.86, 0.35)
    hill = 0.62 + 0.08 * math.sin(u * 6.0)
    if v > hill:
        c = (0.25 + 0.2 * u, 0.62 - 0.2 * (v - hill), 0.3)
    if (u - 0.36) ** 2 / 0.04 + (v - 0.5) ** 2 / 0.06 < 1:
        c = (0.93, 0.72, 0.6)
        if (u - 0.30) ** 2 + (v - 0.45) ** 2 < 0.0006 or (u - 0.42) ** 2 + (v - 0.45) ** 2 < 0.0006:
            c = (0.2, 0.15, 0.15)
        if abs(v - 0.6) < 0.012 and abs(u - 0.36) < 0.06:
            c = (0.85, 0.35, 0.45)
    return c


def main():
    base = [[scene(x, y) for x in range(SIZE)] for y in range(SIZE)]
    for name, look in sorted(BUTTONS.items()):
        rows = []
        for y in range(SIZE):
            row = bytearray()
            for x in range(SIZE):
                row.extend(int(round(clamp(v) * 255)) for v in look(base[y][x]))
                row.append(255)
            rows.append(row)
        path = os.path.join(OUT, name + "@2x.png")
        with open(path, "wb") as f:
            f.write(png(SIZE, SIZE, rows))
        print(path)


if __name__ == "__main__":
    main()
