#!/usr/bin/env python3
"""Draws the product logo (square RGBA PNG) with anti-aliased shapes: an indigo tile holding an
open book in gold with a red ribbon. Writes the PNG given as the only argument."""
import math
import struct
import sys
import zlib

SIZE = 512


def rounded_box(x, y, cx, cy, hw, hh, r):
    qx = abs(x - cx) - hw + r
    qy = abs(y - cy) - hh + r
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - r


def polygon(x, y, points):
    # Signed distance to a convex polygon given clockwise in image coordinates.
    d = float("inf")
    inside = True
    n = len(points)
    for i in range(n):
        ax, ay = points[i]
        bx, by = points[(i + 1) % n]
        ex, ey = bx - ax, by - ay
        wx, wy = x - ax, y - ay
        t = max(0.0, min(1.0, (wx * ex + wy * ey) / (ex * ex + ey * ey)))
        d = min(d, math.hypot(wx - ex * t, wy - ey * t))
        if ex * wy - ey * wx < 0:
            inside = False
    return -d if inside else d


def coverage(distance):
    return max(0.0, min(1.0, 0.5 - distance))


def over(dst, colour, alpha):
    r, g, b, a = dst
    out_a = alpha + a * (1 - alpha)
    if out_a == 0:
        return (0.0, 0.0, 0.0, 0.0)
    mix = lambda c, d: (c * alpha + d * a * (1 - alpha)) / out_a
    return (mix(colour[0], r), mix(colour[1], g), mix(colour[2], b), out_a)


LEFT_PAGE = [(96, 170), (252, 196), (252, 380), (96, 352)]
RIGHT_PAGE = [(260, 196), (416, 170), (416, 352), (260, 380)]
RIBBON = [(330, 188), (358, 184), (358, 290), (344, 306), (330, 290)]


def pixel(x, y):
    px = (0.0, 0.0, 0.0, 0.0)
    tile = coverage(rounded_box(x, y, 256, 256, 240, 240, 96))
    if tile > 0:
        t = y / SIZE
        indigo = (59 - 20 * t, 74 - 22 * t, 140 - 36 * t)
        px = over(px, indigo, tile)
    for page in (LEFT_PAGE, RIGHT_PAGE):
        c = coverage(polygon(x, y, page))
        if c > 0:
            px = over(px, (232, 176, 74), c)
            # Lines of text on the page.
            for k in range(5):
                top, bottom = page[0][1], page[3][1]
                line_y = 0.0
                left = page[0][0] + 22
                right = page[1][0] - 22
                if left <= x <= right:
                    f = (x - page[0][0]) / (page[1][0] - page[0][0])
                    y0 = page[0][1] + (page[1][1] - page[0][1]) * f
                    line_y = y0 + 40 + 30 * k
                    lc = coverage(abs(y - line_y) - 4)
                    if lc > 0:
                        px = over(px, (90, 70, 40), lc * c * 0.8)
    rc = coverage(polygon(x, y, RIBBON))
    if rc > 0:
        px = over(px, (196, 58, 58), rc)
    return px


def main():
    rows = []
    for y in range(SIZE):
        row = bytearray([0])
        for x in range(SIZE):
            r, g, b, a = pixel(x + 0.5, y + 0.5)
            row += bytes((round(r), round(g), round(b), round(a * 255)))
        rows.append(bytes(row))
    raw = b"".join(rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(sys.argv[1], "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main()
