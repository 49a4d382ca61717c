#!/usr/bin/env python3
"""Says whether the text in an area of a screenshot is drawn with glyphs or with boxes.

Usage: glyph_shapes.py IMAGE.pgm  (a binary PGM, as ImageMagick writes it)
The dark pixels are cut into characters at the columns without any; each character's shape
is its bitmap trimmed to its ink. Prints the number of characters, of distinct shapes, and
the share of the most common shape, and exits 1 when the characters look like boxes: at
least 4 characters of which more than half share one shape, or fewer than 4 in all.
"""
import sys


def read_pgm(path):
    data = open(path, "rb").read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    assert fields[0] == b"P5", "a binary PGM is expected"
    width, height = int(fields[1]), int(fields[2])
    pixels = data[pos + 1:pos + 1 + width * height]
    return width, height, pixels


def characters(width, height, pixels, dark=110):
    ink = [[pixels[y * width + x] < dark for x in range(width)] for y in range(height)]
    columns = [any(ink[y][x] for y in range(height)) for x in range(width)]
    shapes, x = [], 0
    while x < width:
        if not columns[x]:
            x += 1
            continue
        start = x
        while x < width and columns[x]:
            x += 1
        rows = [y for y in range(height) if any(ink[y][start:x])]
        shapes.append(tuple("".join("#" if ink[y][c] else "." for c in range(start, x))
                            for y in range(rows[0], rows[-1] + 1)))
    return shapes


def main():
    width, height, pixels = read_pgm(sys.argv[1])
    shapes = characters(width, height, pixels)
    counts = {}
    for s in shapes:
        counts[s] = counts.get(s, 0) + 1
    top = max(counts.values()) if counts else 0
    print(f"{len(shapes)} characters, {len(counts)} shapes, the most common {top} times")
    boxes = len(shapes) < 4 or top * 2 > len(shapes)
    sys.exit(1 if boxes else 0)


if __name__ == "__main__":
    main()
