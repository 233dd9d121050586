#!/usr/bin/env python3
"""Writes the edit screen's built-in colour filters as filter files (resources/filters/
filter-0NN.cisf): each is a binary property list whose root is a KtFilter record around a
"CIColorCube" filter, the cube given as a PNG tile image (16 tiles of 16 x 16 pixels, 4
columns by 4 rows: tile (r, c) is blue slice r * 4 + c, x is red and y is green).

Every look is computed here from plain colour maths; only the standard library is used.
Run from anywhere after changing a look, then regenerate the golden images:
    python3 scripts/make_filter_files.py
    QV_REGENERATE_GOLDEN=1 build/dev/tests/capture_kit_tests --gtest_filter='*Golden*'
"""
import os
import plistlib
import struct
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
OUT = os.path.join(ROOT, "resources", "filters")
N = 16          # entries per side
COLUMNS = 4     # tiles per row of the image; N / COLUMNS rows


def clamp(v):
    return 0.0 if v < 0.0 else 1.0 if v > 1.0 else v


def luma(r, g, b):
    return 0.299 * r + 0.587 * g + 0.114 * b


def saturate(rgb, k):
    l = luma(*rgb)
    return tuple(l + (c - l) * k for c in rgb)


def lift(rgb, gamma):
    """Brightens mid-tones (gamma below 1) while black and white stay."""
    return tuple(clamp(c) ** gamma for c in rgb)


def tint(rgb, colour, k):
    return tuple(c + (t - c) * k for c, t in zip(rgb, colour))


def soft_contrast(rgb, k):
    out = []
    for c in rgb:
        x = clamp(c)
        out.append(c + (x * x * (3 - 2 * x) - c) * k)
    return tuple(out)


# The five looks, by file name: soft pinks and a porcelain white.
LOOKS = {
    # Porcelain doll: bright, low saturation, a faint cool-pink cast.
    "filter-032": lambda c: tint(saturate(lift(c, 0.78), 0.72), (1.0, 0.94, 0.97), 0.10),
    # Cute tender pink: lifted mid-tones pulled towards pink.
    "filter-033": lambda c: tint(lift(c, 0.85), (1.0, 0.78, 0.86), 0.16),
    # Sparkling pink: more contrast and saturation, magenta highlights.
    "filter-034": lambda c: tint(saturate(soft_contrast(c, 0.35), 1.15), (1.0, 0.70, 0.92), 0.12),
    # Tender rose red: warm pink with a little extra red.
    "filter-036": lambda c: (lambda t: (t[0] * 1.05, t[1] * 0.97, t[2]))(tint(lift(c, 0.9), (1.0, 0.72, 0.78), 0.14)),
    # Bright pink: strong lift, soft pink wash.
    "filter-038": lambda c: tint(lift(c, 0.7), (1.0, 0.85, 0.92), 0.12),
}


def png(width, height, rows):
    def chunk(kind, data):
        c = kind + data
        return struct.pack(">I", len(data)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)
    raw = bytearray()
    for row in rows:
        raw.append(0)
        raw.extend(row)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def cube_image(look):
    width, height = N * COLUMNS, N * (N // COLUMNS)
    rows = []
    for py in range(height):
        row = bytearray()
        tile_row, g = divmod(py, N)
        for px in range(width):
            tile_col, r = divmod(px, N)
            b = tile_row * COLUMNS + tile_col
            rgb = look((r / (N - 1), g / (N - 1), b / (N - 1)))
            row.extend(int(round(clamp(v) * 255)) for v in rgb)
            row.append(255)
        rows.append(row)
    return png(width, height, rows)


def filter_record(name, cube_png):
    return {
        "$class": "KtFilter",
        "CoreImageFilter": {"FilterName": "CIColorCube", "Parameters": {"inputCubeDimension": N}},
        "Enabled": True,
        "VectorsData": [],
        "UnwrappedValues": {"inputCubeData": cube_png},
        "SubFilters": [],
        "Name": name,
        "Animations": [],
    }


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, look in sorted(LOOKS.items()):
        data = plistlib.dumps(filter_record(name, cube_image(look)), fmt=plistlib.FMT_BINARY, sort_keys=True)
        path = os.path.join(OUT, name + ".cisf")
        with open(path, "wb") as f:
            f.write(data)
        print(path, len(data), "bytes")


if __name__ == "__main__":
    main()
