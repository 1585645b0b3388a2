#!/usr/bin/env python3
"""Draws the application icon, icons/icon.png (512 x 512 RGBA).

Run by hand when the artwork changes; the build only reads the PNG it
writes. Standard library only, so it runs on any developer machine: shapes
are polygons filled by a small anti-aliasing scanline rasteriser.

    python3 tools/make_icon.py icons/icon.png
"""
import math
import struct
import sys
import zlib

SIZE = 512
SUBROWS = 8  # vertical samples per pixel; horizontal coverage is exact

# The launcher page's palette, so window icon and page belong together.
TILE_TOP = (0x16, 0x15, 0x12)
TILE_BOTTOM = (0x0A, 0x0A, 0x08)
EDGE = (0x2A, 0x28, 0x24)
GOLD_STOPS = [(0.0, (0xD9, 0xC4, 0x8A)), (0.6, (0xC9, 0xA2, 0x27)), (1.0, (0x9B, 0x7A, 0x19))]


def quad(p0, p1, p2, steps=48):
    """Points of a quadratic Bezier curve, without its first point."""
    pts = []
    for i in range(1, steps + 1):
        t = i / steps
        a, b, c = (1 - t) ** 2, 2 * (1 - t) * t, t * t
        pts.append((a * p0[0] + b * p1[0] + c * p2[0], a * p0[1] + b * p1[1] + c * p2[1]))
    return pts


def rounded_rect(x0, y0, x1, y1, r, steps=32):
    pts = []
    corners = [(x1 - r, y0 + r, -90), (x1 - r, y1 - r, 0), (x0 + r, y1 - r, 90), (x0 + r, y0 + r, 180)]
    for cx, cy, start in corners:
        for i in range(steps + 1):
            a = math.radians(start + 90 * i / steps)
            pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


def circle(cx, cy, r, steps=160):
    return [(cx + r * math.cos(2 * math.pi * i / steps), cy + r * math.sin(2 * math.pi * i / steps))
            for i in range(steps)]


def shield(cx, top, half_w, shoulder, bottom, crown):
    """A heraldic shield: arched top, straight flanks, curved sides to a point."""
    left, right = cx - half_w, cx + half_w
    pts = [(left, top)]
    pts += quad((left, top), (cx, top - crown), (right, top))
    pts.append((right, shoulder))
    pts += quad((right, shoulder), (right - 4, bottom - (bottom - shoulder) * 0.35), (cx, bottom))
    pts += quad((cx, bottom), (left + 4, bottom - (bottom - shoulder) * 0.35), (left, shoulder))
    return pts


def scaled(points, cx, cy, k):
    return [(cx + (x - cx) * k, cy + (y - cy) * k) for x, y in points]


def coverage(poly):
    """Per-pixel area coverage (0..1) of a closed polygon, even-odd rule."""
    cov = [0.0] * (SIZE * SIZE)
    edges = list(zip(poly, poly[1:] + poly[:1]))
    weight = 1.0 / SUBROWS
    for row in range(SIZE):
        base = row * SIZE
        for s in range(SUBROWS):
            y = row + (s + 0.5) / SUBROWS
            xs = []
            for (ax, ay), (bx, by) in edges:
                if (ay <= y < by) or (by <= y < ay):
                    xs.append(ax + (y - ay) * (bx - ax) / (by - ay))
            xs.sort()
            for i in range(0, len(xs) - 1, 2):
                a = max(0.0, min(SIZE, xs[i]))
                b = max(0.0, min(SIZE, xs[i + 1]))
                if b <= a:
                    continue
                ia, ib = int(a), int(b)
                if ia == ib:
                    cov[base + ia] += (b - a) * weight
                    continue
                cov[base + ia] += (ia + 1 - a) * weight
                for px in range(ia + 1, min(ib, SIZE)):
                    cov[base + px] += weight
                if ib < SIZE:
                    cov[base + ib] += (b - ib) * weight
    return [min(1.0, c) for c in cov]


def gold(t):
    t = max(0.0, min(1.0, t))
    for (t0, c0), (t1, c1) in zip(GOLD_STOPS, GOLD_STOPS[1:]):
        if t <= t1:
            k = (t - t0) / (t1 - t0)
            return tuple(c0[i] + (c1[i] - c0[i]) * k for i in range(3))
    return GOLD_STOPS[-1][1]


def over(dst, colour, alpha):
    """Straight-alpha source-over of one colour onto one pixel."""
    r, g, b, a = dst
    out_a = alpha + a * (1 - alpha)
    if out_a <= 0:
        return (0.0, 0.0, 0.0, 0.0)
    mix = lambda s, d: (s * alpha + d * a * (1 - alpha)) / out_a
    return (mix(colour[0], r), mix(colour[1], g), mix(colour[2], b), out_a)


def main(path):
    tile = coverage(rounded_rect(16, 16, 496, 496, 104))
    tile_inner = coverage(rounded_rect(22, 22, 490, 490, 98))
    ring = coverage(rounded_rect(40, 40, 472, 472, 84))
    ring_inner = coverage(rounded_rect(43, 43, 469, 469, 81))

    outline = shield(256, 120, 150, 250, 440, 46)
    body = coverage(outline)
    inlay = coverage(scaled(outline, 256, 268, 0.86))
    inlay_inner = coverage(scaled(outline, 256, 268, 0.84))

    key_poly = [(240, 268), (226, 352), (286, 352), (272, 268)]
    key_head = coverage(circle(256, 248, 38))
    key_stem = coverage(key_poly)

    pixels = bytearray()
    for y in range(SIZE):
        pixels.append(0)  # PNG filter type "none" for this row
        for x in range(SIZE):
            i = y * SIZE + x
            px = (0.0, 0.0, 0.0, 0.0)
            t = y / (SIZE - 1)
            bg = tuple(TILE_TOP[c] + (TILE_BOTTOM[c] - TILE_TOP[c]) * t for c in range(3))
            # A hairline edge around the tile keeps it visible on dark panels.
            px = over(px, EDGE, tile[i])
            px = over(px, bg, tile_inner[i])
            shade = gold((x + y - 80) / 832)
            px = over(px, shade, (ring[i] - ring_inner[i]) * 0.35)
            px = over(px, gold((x + y - 212) / 600), body[i])
            px = over(px, TILE_BOTTOM, (inlay[i] - inlay_inner[i]) * 0.55)
            hole = max(key_head[i], key_stem[i])
            px = over(px, TILE_BOTTOM, hole)
            pixels += bytes(max(0, min(255, round(v))) for v in px[:3])
            pixels.append(max(0, min(255, round(px[3] * 255))))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(pixels), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "icons/icon.png")
