#!/usr/bin/env python3
"""Draws the application's desktop icon into packaging/icons: a rounded square in the
application's purple-to-pink gradient with a white ring, its tail and a play mark (a "Q"
that plays), as PNGs of the usual launcher sizes (hicolor/<N>x<N>/apps/quvela.png) and as
an SVG of the same shapes (hicolor/scalable/apps/quvela.svg). Only the standard library;
run from anywhere after changing the drawing:
    python3 scripts/make_icons.py
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_filter_files import clamp, png  # noqa: E402

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "packaging", "icons", "hicolor")
SIZES = (16, 24, 32, 48, 64, 128, 256, 512)

# The drawing on a unit square (y down).
MARGIN = 0.06                     # launchers expect a little air around the tile
CORNER = 0.20
TOP, BOTTOM = (0x5A, 0x1A, 0x6E), (0xFF, 0x06, 0xD8)   # the guide's last page
RING_CENTRE, RING_OUTER, RING_INNER = (0.47, 0.47), 0.27, 0.195
TAIL_FROM, TAIL_TO, TAIL_WIDTH = (0.555, 0.635), (0.755, 0.735), 0.08
PLAY = ((0.405, 0.355), (0.405, 0.585), (0.60, 0.47))


def in_tile(x, y):
    lo, hi = MARGIN, 1 - MARGIN
    cx = min(max(x, lo + CORNER), hi - CORNER)
    cy = min(max(y, lo + CORNER), hi - CORNER)
    return lo <= x <= hi and lo <= y <= hi and (x - cx) ** 2 + (y - cy) ** 2 <= CORNER ** 2


def in_ring(x, y):
    d = math.hypot(x - RING_CENTRE[0], y - RING_CENTRE[1])
    return RING_INNER <= d <= RING_OUTER


def in_tail(x, y):
    (ax, ay), (bx, by) = TAIL_FROM, TAIL_TO
    dx, dy = bx - ax, by - ay
    t = clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy))
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy)) <= TAIL_WIDTH / 2


def in_play(x, y):
    (x1, y1), (x2, y2), (x3, y3) = PLAY
    def side(ax, ay, bx, by):
        return (bx - ax) * (y - ay) - (by - ay) * (x - ax)
    s1, s2, s3 = side(x1, y1, x2, y2), side(x2, y2, x3, y3), side(x3, y3, x1, y1)
    return (s1 <= 0 and s2 <= 0 and s3 <= 0) or (s1 >= 0 and s2 >= 0 and s3 >= 0)


def colour(x, y):
    """Premultiplied RGBA at a point of the unit square."""
    if not in_tile(x, y):
        return (0.0, 0.0, 0.0, 0.0)
    if in_ring(x, y) or in_tail(x, y) or in_play(x, y):
        return (1.0, 1.0, 1.0, 1.0)
    t = clamp((x + y) / 2)  # along the diagonal, top left to bottom right
    return tuple((a + (b - a) * t) / 255 for a, b in zip(TOP, BOTTOM)) + (1.0,)


def draw(size):
    # Several samples per pixel give the edges their coverage.
    n = 6 if size <= 64 else 4 if size <= 256 else 3
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(n):
                for sx in range(n):
                    c = colour((px + (sx + 0.5) / n) / size, (py + (sy + 0.5) / n) / size)
                    a = c[3]
                    acc[0] += c[0] * a
                    acc[1] += c[1] * a
                    acc[2] += c[2] * a
                    acc[3] += a
            alpha = acc[3] / (n * n)
            if alpha <= 0:
                row.extend((0, 0, 0, 0))
                continue
            row.extend(int(round(clamp(v / acc[3]) * 255)) for v in acc[:3])
            row.append(int(round(alpha * 255)))
        rows.append(row)
    return png(size, size, rows)


def svg():
    s = 512
    def p(v):
        return f"{v * s:g}"
    lo, side, r = MARGIN * s, (1 - 2 * MARGIN) * s, CORNER * s
    mid = (RING_OUTER + RING_INNER) / 2
    play = " ".join(f"{p(x)},{p(y)}" for x, y in PLAY)
    hex_ = lambda c: "#%02x%02x%02x" % c
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="{s}" height="{s}" viewBox="0 0 {s} {s}">
  <defs>
    <linearGradient id="tile" x1="0" y1="0" x2="{s}" y2="{s}" gradientUnits="userSpaceOnUse">
      <stop offset="0" stop-color="{hex_(TOP)}"/>
      <stop offset="1" stop-color="{hex_(BOTTOM)}"/>
    </linearGradient>
  </defs>
  <rect x="{lo:g}" y="{lo:g}" width="{side:g}" height="{side:g}" rx="{r:g}" fill="url(#tile)"/>
  <circle cx="{p(RING_CENTRE[0])}" cy="{p(RING_CENTRE[1])}" r="{p(mid)}" fill="none" stroke="#fff"
          stroke-width="{p(RING_OUTER - RING_INNER)}"/>
  <line x1="{p(TAIL_FROM[0])}" y1="{p(TAIL_FROM[1])}" x2="{p(TAIL_TO[0])}" y2="{p(TAIL_TO[1])}" stroke="#fff"
        stroke-width="{p(TAIL_WIDTH)}" stroke-linecap="round"/>
  <polygon points="{play}" fill="#fff"/>
</svg>
"""


def main():
    for size in SIZES:
        folder = os.path.join(OUT, f"{size}x{size}", "apps")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "quvela.png"), "wb") as f:
            f.write(draw(size))
    folder = os.path.join(OUT, "scalable", "apps")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "quvela.svg"), "w", encoding="utf-8") as f:
        f.write(svg())


if __name__ == "__main__":
    main()
