#!/usr/bin/env python3
"""Draws the toolkit's widget images (resource set `gui`) and writes them as PNG files.

Usage: python3 tools/make_gui_images.py [resources-dir]   (default: resources next to tools)
Needs nothing beyond the Python standard library; the output is committed.
"""
import os
import struct
import sys
import zlib

SAMPLES = 4  # supersampling per axis for smooth edges


class Canvas:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.pixels = [[(0.0, 0.0, 0.0, 0.0)] * width for _ in range(height)]

    def fill(self, inside, color):
        """Blends `color(y)` (r, g, b, a in 0..255) over every pixel, weighted by the share of
        the pixel's sample points for which `inside(x, y)` holds."""
        for py in range(self.height):
            for px in range(self.width):
                hits = sum(inside(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES)
                           for sy in range(SAMPLES) for sx in range(SAMPLES))
                if hits:
                    self.blend(px, py, color(py + 0.5), hits / SAMPLES ** 2)

    def blend(self, px, py, color, coverage):
        r, g, b, a = color
        src_a = a / 255.0 * coverage
        dr, dg, db, da = self.pixels[py][px]
        out_a = src_a + da * (1 - src_a)
        if out_a == 0:
            return
        mix = lambda s, d: (s * src_a + d * da * (1 - src_a)) / out_a
        self.pixels[py][px] = (mix(r, dr), mix(g, dg), mix(b, db), out_a * 255)

    def save(self, path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        raw = b"".join(b"\x00" + bytes(int(round(max(0, min(255, c)))) for p in row for c in p)
                       for row in self.pixels)
        chunk = lambda kind, data: (struct.pack(">I", len(data)) + kind + data
                                    + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0)
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
                    + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def rounded_rect(x0, y0, x1, y1, radius):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + radius), x1 - radius)
        cy = min(max(y, y0 + radius), y1 - radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2
    return inside


def circle(cx, cy, radius):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def solid(r, g, b, a=255):
    return lambda y: (r, g, b, a)


def gradient(top, bottom, height):
    def color(y):
        t = min(max(y / height, 0.0), 1.0)
        return tuple(a + (b - a) * t for a, b in zip(top, bottom)) + (255,)
    return color


def button(outline, top, bottom, highlight, size=16):
    c = Canvas(size, size)
    c.fill(rounded_rect(0, 0, size, size, 3), solid(*outline))
    c.fill(rounded_rect(1, 1, size - 1, size - 1, 2), gradient(top, bottom, size))
    if highlight:
        c.fill(lambda x, y: 2 <= x <= size - 2 and 1 <= y <= 2, solid(*highlight))
    return c


def near_segment(x, y, ax, ay, bx, by, width):
    """Whether (x, y) lies within width/2 of the segment from (ax, ay) to (bx, by)."""
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return (x - ax - t * dx) ** 2 + (y - ay - t * dy) ** 2 <= (width / 2) ** 2


def check_mark(x, y):
    """A tick inside a 14-pixel box: two thick strokes."""
    return near_segment(x, y, 3.5, 7.0, 6.0, 9.8, 2.0) or near_segment(x, y, 6.0, 9.8, 10.8, 4.0, 2.0)


def checkbox(border, fill, mark):
    c = Canvas(14, 14)
    c.fill(rounded_rect(0, 0, 14, 14, 2), solid(*border))
    c.fill(rounded_rect(1, 1, 13, 13, 1.5), solid(*fill))
    if mark:
        c.fill(check_mark, solid(*mark))
    return c


def radio(ring, fill, dot):
    c = Canvas(14, 14)
    c.fill(circle(7, 7, 6.5), solid(*ring))
    c.fill(circle(7, 7, 5.5), solid(*fill))
    if dot:
        c.fill(circle(7, 7, 3), solid(*dot))
    return c


def arrow():
    c = Canvas(9, 6)
    c.fill(lambda x, y: 0.5 <= y <= 5.0 and abs(x - 4.5) <= (5.0 - y) * 0.9, solid(198, 213, 210))
    return c


def fold_arrow(open_):
    """A filled triangle in a 14-pixel box: pointing right when closed, down when open."""
    c = Canvas(14, 14)
    if open_:
        inside = lambda x, y: 4.0 <= y <= 10.5 and abs(x - 7.0) <= (10.5 - y) * 0.85
    else:
        inside = lambda x, y: 4.0 <= x <= 10.5 and abs(y - 7.0) <= (10.5 - x) * 0.85
    c.fill(inside, solid(198, 213, 210))
    return c


def chevron(up):
    """An open arrow head in a 14-pixel box, pointing up or down."""
    c = Canvas(14, 14)
    tip, ends = (4.5, 9.5) if up else (9.5, 4.5)
    c.fill(lambda x, y: near_segment(x, y, 2.5, ends, 7.0, tip, 1.8) or near_segment(x, y, 7.0, tip, 11.5, ends, 1.8),
           solid(198, 213, 210))
    return c


def panel_border(topless):
    top = -4 if topless else 0  # topless: the frame starts above the image, so the top edge stays open
    c = Canvas(9, 9)
    outer = rounded_rect(0, top, 9, 9, 2.5)
    inner = rounded_rect(1, top + 1, 8, 8, 1.5)
    hole = rounded_rect(2, top + 2, 7, 7, 1)
    c.fill(lambda x, y: outer(x, y) and not inner(x, y), solid(30, 30, 30))
    c.fill(lambda x, y: inner(x, y) and not hole(x, y), solid(88, 88, 88))
    return c


def images():
    light, normal, dim = (198, 213, 210), (99, 99, 99), (70, 70, 70)
    yield "button/dark_normal.png", button((28, 28, 28), (74, 74, 74), (60, 60, 60), (92, 92, 92))
    yield "button/dark_pressed.png", button((24, 24, 24), (38, 38, 38), (48, 48, 48), None)
    yield "button/header_normal.png", button((34, 34, 34), (82, 82, 82), (62, 62, 62), (108, 108, 108), 24)
    yield "button/header_pressed.png", button((30, 30, 30), (44, 44, 44), (54, 54, 54), None, 24)
    yield "button/blank_normal.png", Canvas(16, 16)
    blank_pressed = Canvas(16, 16)
    blank_pressed.fill(rounded_rect(0, 0, 16, 16, 3), solid(255, 255, 255, 20))
    yield "button/blank_pressed.png", blank_pressed
    yield "checkbox/unchecked.png", checkbox(normal, (38, 38, 38), None)
    yield "checkbox/checked.png", checkbox(normal, (38, 38, 38), light)
    yield "checkbox/disabled_unchecked.png", checkbox(dim, (47, 47, 47), None)
    yield "checkbox/disabled_checked.png", checkbox(dim, (47, 47, 47), (100, 100, 100))
    yield "radio/unchecked.png", radio(normal, (38, 38, 38), None)
    yield "radio/checked.png", radio(normal, (38, 38, 38), light)
    yield "radio/disabled_unchecked.png", radio(dim, (47, 47, 47), None)
    yield "radio/disabled_checked.png", radio(dim, (47, 47, 47), (100, 100, 100))
    yield "combobox/arrow.png", arrow()
    yield "panel/border.png", panel_border(False)
    yield "panel/border_topless.png", panel_border(True)
    yield "fold_closed.png", fold_arrow(False)
    yield "fold_open.png", fold_arrow(True)
    yield "checkbox/icon_arrow_down_2.png", chevron(False)
    yield "checkbox/icon_arrow_up_2.png", chevron(True)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "resources")
    for name, canvas in images():
        canvas.save(os.path.join(root, "gui", name))


if __name__ == "__main__":
    main()
