#!/usr/bin/env python3
"""Draws the Lumirek icon and writes it as a Windows .ico file.

The drawing is a dark rounded tile with a cyan outline and five sound-wave bars, the program's
colours. Every size is rendered from the same vector description with analytic anti-aliasing,
so small sizes stay crisp. The small images are 32-bit BGRA bitmaps with alpha, which old shell
views draw best; the large ones are 8-bit RGBA PNG, which Windows reads in icons since Vista and
which is a tenth of the size. The output depends only on this script (and zlib's compressor).

Usage: draw_icon.py OUTPUT.ico
"""
import math
import struct
import sys
import zlib

SIZES = (16, 32, 48, 64, 128, 256)
# Images of this size and larger are stored as PNG.
PNG_FROM = 64

TILE_RADIUS = 0.22
TILE_MARGIN = 0.03
OUTLINE = 0.035
BACKGROUND_TOP = (0x11, 0x18, 0x27)
BACKGROUND_BOTTOM = (0x09, 0x0D, 0x16)
BAR_TOP = (0x22, 0xD3, 0xEE)
BAR_BOTTOM = (0x02, 0x84, 0xC7)
# Bars as (centre x, half height) in units of the tile; all share one width.
BARS = ((0.22, 0.12), (0.36, 0.22), (0.50, 0.32), (0.64, 0.22), (0.78, 0.12))
BAR_HALF_WIDTH = 0.055


def rounded_box_distance(x, y, cx, cy, half_w, half_h, radius):
    qx = abs(x - cx) - half_w + radius
    qy = abs(y - cy) - half_h + radius
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    inside = min(max(qx, qy), 0.0)
    return outside + inside - radius


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def over(dst, colour, alpha):
    """Source-over compositing with straight alpha; dst is (r, g, b, a) in 0..1."""
    r, g, b, a = dst
    out_a = alpha + a * (1 - alpha)
    if out_a == 0:
        return (0.0, 0.0, 0.0, 0.0)
    blend = lambda s, d: (s * alpha + d * a * (1 - alpha)) / out_a
    return (blend(colour[0], r), blend(colour[1], g), blend(colour[2], b), out_a)


def render(size):
    pixel = 1.0 / size
    coverage = lambda distance: min(max(0.5 - distance / pixel, 0.0), 1.0)
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            x, y = (px + 0.5) * pixel, (py + 0.5) * pixel
            half = 0.5 - TILE_MARGIN
            tile = rounded_box_distance(x, y, 0.5, 0.5, half, half, TILE_RADIUS)
            colour = (0.0, 0.0, 0.0, 0.0)
            background = [c / 255 for c in mix(BACKGROUND_TOP, BACKGROUND_BOTTOM, y)]
            colour = over(colour, background, coverage(tile))
            ring = max(tile, -(tile + max(OUTLINE, pixel)))
            colour = over(colour, [c / 255 for c in BAR_TOP], 0.55 * coverage(ring))
            for cx, half_height in BARS:
                bar = rounded_box_distance(x, y, cx, 0.5, max(BAR_HALF_WIDTH, 0.75 * pixel),
                                           half_height, max(BAR_HALF_WIDTH, 0.75 * pixel))
                shade = [c / 255 for c in mix(BAR_TOP, BAR_BOTTOM, (y - 0.18) / 0.64)]
                colour = over(colour, shade, coverage(bar))
            row.append(colour)
        rows.append(row)
    return rows


def to_byte(value):
    return max(0, min(255, round(value * 255)))


def bitmap_image(size, rows):
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):  # bottom-up
        for r, g, b, a in row:
            pixels += bytes((to_byte(b), to_byte(g), to_byte(r), to_byte(a)))
    mask_row = ((size + 31) // 32) * 4
    mask = bytes(mask_row * size)  # transparency comes from the alpha channel
    return header + bytes(pixels) + mask


def png_chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))


def paeth(left, up, up_left):
    estimate = left + up - up_left
    distances = (abs(estimate - left), abs(estimate - up), abs(estimate - up_left))
    return (left, up, up_left)[distances.index(min(distances))]


def filtered_rows(raw_rows, channels, kind):
    """The rows under one PNG filter type (0 none, 1 sub, 2 up, 3 average, 4 Paeth)."""
    out = bytearray()
    previous = bytes(len(raw_rows[0]))
    for row in raw_rows:
        out.append(kind)
        for i, value in enumerate(row):
            left = row[i - channels] if i >= channels else 0
            up = previous[i]
            up_left = previous[i - channels] if i >= channels else 0
            predictor = (0, left, up, (left + up) // 2, paeth(left, up, up_left))[kind]
            out.append((value - predictor) & 0xFF)
        previous = row
    return bytes(out)


def png_image(size, rows):
    """An 8-bit RGBA PNG with straight alpha, like the bitmaps; of the five filter types the one
    that compresses smallest is kept."""
    raw_rows = [bytes(to_byte(v) for pixel in row for v in (pixel[0], pixel[1], pixel[2], pixel[3]))
                for row in rows]
    data = min((zlib.compress(filtered_rows(raw_rows, 4, kind), 9) for kind in range(5)), key=len)
    header = struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)  # depth 8, colour type 6: RGBA
    return b'\x89PNG\r\n\x1a\n' + png_chunk(b'IHDR', header) + png_chunk(b'IDAT', data) + png_chunk(b'IEND', b'')


def write_icon(path):
    images = [(png_image if size >= PNG_FROM else bitmap_image)(size, render(size)) for size in SIZES]
    directory = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b''
    for size, image in zip(SIZES, images):
        dimension = 0 if size == 256 else size
        entries += struct.pack('<BBBBHHII', dimension, dimension, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    with open(path, 'wb') as out:
        out.write(directory + entries + b''.join(images))


if __name__ == '__main__':
    write_icon(sys.argv[1])
