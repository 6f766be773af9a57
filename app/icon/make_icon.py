#!/usr/bin/env python3
"""Turns Vesperon's icon grid into the icon file, PNG pictures and a scalable picture.

The icon file holds one 32 x 32 image of 16 colours in 766 bytes: the 6-byte header, one 16-byte
directory entry, a 40-byte bitmap header, the 16-entry palette, the colour image (4 bits a pixel,
bottom row first) and the transparency mask (1 bit a pixel, 1 = transparent, bottom row first).
All numbers are little-endian.

A PNG of any side is drawn from the grid by nearest neighbour: each pixel of the picture takes
the grid pixel under its centre, which keeps the hard edges of pixel art (no blur, no new colours).
The SVG draws each run of one colour in a grid row as one rectangle on a 32 x 32 canvas.
"""
import argparse
import struct
import sys
import zlib

SIZE = 32
# The standard 16-colour palette, in its usual order, as (red, green, blue).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (128, 128, 128),
    (192, 192, 192), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
LEGEND = {"K": 0, "r": 1, "g": 2, "O": 3, "n": 4, "p": 5, "t": 6, "G": 7,
          "S": 8, "R": 9, "L": 10, "Y": 11, "B": 12, "M": 13, "C": 14, "W": 15}
TRANSPARENT = "."


def read_grid(path):
    """The grid's rows, top first: a palette index or None (transparent) per pixel."""
    rows = []
    with open(path, encoding="ascii") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if line.startswith("#") or not line.strip():
                continue
            if len(line) != SIZE:
                sys.exit(f"{path}:{number}: a row needs {SIZE} pixels, this one has {len(line)}")
            row = []
            for ch in line:
                if ch == TRANSPARENT:
                    row.append(None)
                elif ch in LEGEND:
                    row.append(LEGEND[ch])
                else:
                    sys.exit(f"{path}:{number}: '{ch}' is not in the legend")
            rows.append(row)
    if len(rows) != SIZE:
        sys.exit(f"{path}: the grid needs {SIZE} rows, it has {len(rows)}")
    return rows


def icon_bytes(rows):
    colour_size = SIZE * SIZE // 2  # 4 bits a pixel; 16-byte rows need no padding
    mask_size = SIZE * SIZE // 8    # 1 bit a pixel; 4-byte rows need no padding
    image_size = 40 + 4 * len(PALETTE) + colour_size + mask_size
    header = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 16, 0, 0, 0, image_size, 6 + 16)
    info = struct.pack("<IiiHHIIiiII", 40, SIZE, 2 * SIZE, 1, 4, 0,
                       colour_size + mask_size, 0, 0, 0, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in PALETTE)
    colour = bytearray()
    mask = bytearray()
    for row in reversed(rows):  # bottom row first
        indexes = [0 if p is None else p for p in row]
        for x in range(0, SIZE, 2):
            colour.append(indexes[x] << 4 | indexes[x + 1])
        bits = 0
        for x, p in enumerate(row):
            if p is None:
                bits |= 1 << (SIZE - 1 - x)
        mask += struct.pack(">I", bits)  # most significant bit first
    data = header + entry + info + palette + bytes(colour) + bytes(mask)
    assert len(data) == 766, len(data)
    return data


def resample(rows, side):
    """The grid at side x side pixels, nearest neighbour: output pixel i takes grid pixel
    floor((i + 0.5) * 32 / side)."""
    pick = [min(SIZE - 1, (2 * i + 1) * SIZE // (2 * side)) for i in range(side)]
    return [[rows[y][x] for x in pick] for y in pick]


def png_bytes(rows, side):
    def chunk(kind, payload):
        body = kind + payload
        return struct.pack(">I", len(payload)) + body + struct.pack(">I", zlib.crc32(body))

    raw = bytearray()
    for row in resample(rows, side):
        raw.append(0)  # filter type: none
        for p in row:
            raw += bytes((0, 0, 0, 0) if p is None else PALETTE[p] + (255,))
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) +
            chunk(b"IEND", b""))


def svg_text(rows):
    shapes = []
    for y, row in enumerate(rows):
        x = 0
        while x < SIZE:
            p = row[x]
            run = 1
            while x + run < SIZE and row[x + run] == p:
                run += 1
            if p is not None:
                colour = "#%02x%02x%02x" % PALETTE[p]
                shapes.append(f'<rect x="{x}" y="{y}" width="{run}" height="1" fill="{colour}"/>')
            x += run
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            f'<svg xmlns="http://www.w3.org/2000/svg" width="{SIZE}" height="{SIZE}" '
            f'viewBox="0 0 {SIZE} {SIZE}" shape-rendering="crispEdges">\n'
            '<title>Vesperon</title>\n' + "\n".join(shapes) + "\n</svg>\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("grid")
    parser.add_argument("--ico", required=True, help="the icon file to write")
    parser.add_argument("--png", action="append", default=[], metavar="SIDE:FILE",
                        help="a PNG of SIDE x SIDE pixels, for example 32:vesperon.png")
    parser.add_argument("--svg", help="the scalable picture to write")
    args = parser.parse_args()
    rows = read_grid(args.grid)
    with open(args.ico, "wb") as f:
        f.write(icon_bytes(rows))
    for picture in args.png:
        side, _, path = picture.partition(":")
        with open(path, "wb") as f:
            f.write(png_bytes(rows, int(side)))
    if args.svg:
        with open(args.svg, "w", encoding="ascii") as f:
            f.write(svg_text(rows))


if __name__ == "__main__":
    main()
