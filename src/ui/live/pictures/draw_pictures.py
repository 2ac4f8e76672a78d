#!/usr/bin/env python3
"""Paints the pictures of the live windows as PNG files (run from this folder):

  arrows-down-stacked.png  (168) the download histogram's stacked downward arrows
  arrows-up-stacked.png    (166) the upload histogram's stacked upward arrows
  arrow-down-magenta.png   (171) a detail page download bar's arrow
  arrow-up-blue.png        (173) a detail page upload bar's arrow
  product-name.png         (194) the status bar's small product picture

Plain Python: shapes are filled with 4x4 supersampling and written with zlib.
"""
import struct
import zlib

SS = 4  # subsamples per pixel side


def inside(poly, x, y):
    hit = False
    j = len(poly) - 1
    for i in range(len(poly)):
        xi, yi = poly[i]
        xj, yj = poly[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            hit = not hit
        j = i
    return hit


def paint(width, height, shapes):
    """shapes: list of (polygon, (r, g, b)); later shapes cover earlier ones."""
    pixels = []
    for py in range(height):
        row = []
        for px in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SS):
                for sx in range(SS):
                    x = px + (sx + 0.5) / SS
                    y = py + (sy + 0.5) / SS
                    colour = None
                    for poly, rgb in shapes:
                        if inside(poly, x, y):
                            colour = rgb
                    if colour:
                        acc[0] += colour[0]
                        acc[1] += colour[1]
                        acc[2] += colour[2]
                        acc[3] += 1
            n = acc[3]
            if n:
                row.append((round(acc[0] / n), round(acc[1] / n), round(acc[2] / n),
                            round(255 * n / (SS * SS))))
            else:
                row.append((0, 0, 0, 0))
        pixels.append(row)
    return pixels


def write_png(path, pixels):
    height = len(pixels)
    width = len(pixels[0])
    raw = b"".join(b"\0" + bytes(c for p in row for c in p) for row in pixels)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def arrow(cx, top, width, height, down, shaft=0.42):
    """An arrow of `width` x `height` centred on cx, starting at `top`."""
    head = height * 0.55
    half = width / 2
    s = half * shaft
    if down:
        return [(cx - s, top), (cx + s, top), (cx + s, top + height - head),
                (cx + half, top + height - head), (cx, top + height),
                (cx - half, top + height - head), (cx - s, top + height - head)]
    return [(cx, top), (cx + half, top + head), (cx + s, top + head), (cx + s, top + height),
            (cx - s, top + height), (cx - s, top + head), (cx - half, top + head)]


def outlined(poly_fn, outline, fill, grow=1.0):
    return [(poly_fn(grow), outline), (poly_fn(0.0), fill)]


def chevron(cx, top, width, height, thickness, down):
    half = width / 2
    if down:
        return [(cx - half, top), (cx, top + height - thickness), (cx + half, top),
                (cx + half, top + thickness), (cx, top + height), (cx - half, top + thickness)]
    return [(cx - half, top + height), (cx, top + thickness), (cx + half, top + height),
            (cx + half, top + height - thickness), (cx, top), (cx - half, top + height - thickness)]


def stacked(down):
    w, h = 20, 48
    shapes = []
    light = (60, 235, 60)
    dark = (0, 110, 0)
    for i in range(4):
        top = 3 + i * 10.5
        shapes.append((chevron(w / 2, top - 1, 17, 11, 5.0, down), dark))
        shapes.append((chevron(w / 2, top, 14, 9, 3.4, down), light))
    return paint(w, h, shapes)


def single(down, fill, outline):
    w, h = 14, 16
    return paint(w, h, [(arrow(7, 0.5, 13.5, 15, down), outline),
                        (arrow(7, 1.7, 10.5, 12.6, down), fill)])


# 5x7 letters for the product picture.
LETTERS = {
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "V": ["10001", "10001", "10001", "10001", "01010", "01010", "00100"],
}


def product():
    w, h = 30, 16
    shapes = []
    # A rounded dark-blue plate.
    r = 3
    plate = []
    import math
    for cx, cy, a0 in ((w - r, r, -90), (w - r, h - r, 0), (r, h - r, 90), (r, r, 180)):
        for k in range(7):
            a = math.radians(a0 + k * 15)
            plate.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    shapes.append((plate, (20, 40, 110)))
    x = 4
    for letter in "OV":
        rows = LETTERS[letter]
        for j, line in enumerate(rows):
            for i, bit in enumerate(line):
                if bit == "1":
                    px, py = x + i * 2, 1 + j * 2
                    shapes.append(([(px, py), (px + 2, py), (px + 2, py + 2), (px, py + 2)],
                                   (255, 255, 255) if letter == "O" else (120, 230, 120)))
        x += 12
    return paint(w, h, shapes)


if __name__ == "__main__":
    write_png("arrows-down-stacked.png", stacked(True))
    write_png("arrows-up-stacked.png", stacked(False))
    write_png("arrow-down-magenta.png", single(True, (230, 0, 200), (110, 0, 95)))
    write_png("arrow-up-blue.png", single(False, (30, 90, 235), (0, 30, 120)))
    write_png("product-name.png", product())
