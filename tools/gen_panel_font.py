#!/usr/bin/env python3
"""Converts a bitmap font in the X11 PCF format (gzipped, as Debian installs it) into the
glyphs of the view's LED panels: every character of code page 1250 and U+FFFD, as a JSON
object {"name", "width", "height", "glyphs": {"code point": [row, ...]}}, each row a number
whose bit (width - 1 - x) lights column x. The font must be of fixed width and cover every
character, or the conversion fails.

A font drawn for a screen rounds a dot as a cross of five pixels, which the screen's pixels,
touching, show as a round dot; LEDs, each a dot of its own with a gap around it, show it as a
plus sign, so that "hl.n. 10:15" reads "hl+n+ 10+15". Each such cross that stands alone becomes a
square of four LEDs, its centre, the LED right of it and the two above them (where the font's
comma has its head), which LEDs show as a dot. misc-fixed 6x13 draws its period, colon and
semicolon so; every other glyph is kept as it is.

Usage: gen_panel_font.py FONT.pcf.gz OUTPUT.json
"""

import gzip
import json
import struct
import sys
from pathlib import Path

# Table types of the PCF format.
METRICS, BITMAPS, BDF_ENCODINGS, BDF_ACCELERATORS = 1 << 2, 1 << 3, 1 << 5, 1 << 8
# Format bits of a table.
GLYPH_PAD_MASK, BYTE_MSB_FIRST, BIT_MSB_FIRST, COMPRESSED_METRICS = 3, 1 << 2, 1 << 3, 0x100
NO_GLYPH = 0xFFFF
REPLACEMENT = 0xFFFD


class Table:
    """One table of the font: its format, and reading its numbers in its byte order."""

    def __init__(self, data: bytes, offset: int):
        self.data = data
        self.format, = struct.unpack_from("<i", data, offset)
        self.order = ">" if self.format & BYTE_MSB_FIRST else "<"
        self.offset = offset + 4

    def read(self, kind: str, count: int = 1):
        values = struct.unpack_from(f"{self.order}{count}{kind}", self.data, self.offset)
        self.offset += struct.calcsize(f"{self.order}{count}{kind}")
        return values if count > 1 else values[0]


def tables(data: bytes) -> dict:
    if data[:4] != b"\x01fcp":
        sys.exit("not a PCF font")
    count, = struct.unpack_from("<i", data, 4)
    found = {}
    for i in range(count):
        kind, _, _, offset = struct.unpack_from("<iiii", data, 8 + 16 * i)
        found[kind] = offset
    return found


def read_metrics(table: Table) -> list:
    """(left bearing, right bearing, width, ascent, descent) of each glyph."""
    if table.format & COMPRESSED_METRICS:
        count = table.read("h")
        return [tuple(b - 0x80 for b in table.read("B", 5)) for _ in range(count)]
    count = table.read("i")
    metrics = []
    for _ in range(count):
        metrics.append(table.read("h", 6)[:5])
    return metrics


def read_bitmaps(table: Table, metrics: list) -> list:
    """Each glyph's rows of ink, as lists of 0 and 1, left to right."""
    count = table.read("i")
    offsets = table.read("i", count)
    table.offset += 16  # the bitmap sizes for each padding
    start = table.offset
    pad = 1 << (table.format & GLYPH_PAD_MASK)
    msb_bit = table.format & BIT_MSB_FIRST
    glyphs = []
    for (left, right, _, ascent, descent), offset in zip(metrics, offsets):
        width = right - left
        row_bytes = ((width + 7) // 8 + pad - 1) // pad * pad
        rows = []
        for y in range(ascent + descent):
            row = table.data[start + offset + y * row_bytes:start + offset + (y + 1) * row_bytes]
            bits = []
            for byte in row:
                order = range(7, -1, -1) if msb_bit else range(8)
                bits += [(byte >> k) & 1 for k in order]
            rows.append(bits[:width])
        glyphs.append(rows)
    return glyphs


def read_encoding(table: Table) -> dict:
    """Glyph index by code point."""
    min2, max2, min1, max1, _ = table.read("h", 5)
    span = max2 - min2 + 1
    indices = table.read("H", span * (max1 - min1 + 1))
    return {b1 * 256 + b2: indices[(b1 - min1) * span + b2 - min2]
            for b1 in range(min1, max1 + 1) for b2 in range(min2, max2 + 1)
            if indices[(b1 - min1) * span + b2 - min2] != NO_GLYPH}


def cross_centres(rows: list, width: int) -> list:
    """The centres (x, y) of the crosses of five lit pixels that nothing else touches, even at a
    corner."""
    height = len(rows)

    def lit(x, y):
        return 0 <= x < width and 0 <= y < height and rows[y] >> (width - 1 - x) & 1

    centres = []
    for y in range(height):
        for x in range(width):
            cross = {(x, y), (x - 1, y), (x + 1, y), (x, y - 1), (x, y + 1)}
            around = {(x + dx, y + dy) for dx in range(-2, 3) for dy in range(-2, 3)} - cross
            if all(lit(*at) for at in cross) and not any(lit(*at) for at in around):
                centres.append((x, y))
    return centres


def squared_dots(rows: list, width: int) -> list:
    """The glyph's rows with each lone cross of five pixels redrawn as a square of four."""
    rows = list(rows)
    for x, y in cross_centres(rows, width):
        for cx, cy in [(x - 1, y), (x + 1, y), (x, y - 1), (x, y + 1)]:
            rows[cy] &= ~(1 << (width - 1 - cx))
        for cx, cy in [(x, y - 1), (x + 1, y - 1), (x, y), (x + 1, y)]:
            rows[cy] |= 1 << (width - 1 - cx)
    return rows


def wanted_characters() -> list:
    """The printable characters of code page 1250, from Python's codec, and U+FFFD."""
    chars = []
    for byte in range(0x20, 0x100):
        try:
            char = bytes([byte]).decode("cp1250")
        except UnicodeDecodeError:
            continue  # one of the five bytes the code page leaves undefined
        if char.isprintable() or char == "\u00a0" or char == "\u00ad":
            chars.append(ord(char))
    return chars + [REPLACEMENT]


def main():
    source, output = Path(sys.argv[1]), Path(sys.argv[2])
    data = gzip.decompress(source.read_bytes())
    found = tables(data)
    metrics = read_metrics(Table(data, found[METRICS]))
    bitmaps = read_bitmaps(Table(data, found[BITMAPS]), metrics)
    encoding = read_encoding(Table(data, found[BDF_ENCODINGS]))
    accelerators = Table(data, found[BDF_ACCELERATORS])
    accelerators.offset += 8  # the flags
    ascent, descent = accelerators.read("i", 2)

    wanted = wanted_characters()
    missing = [f"U+{c:04X}" for c in wanted if c not in encoding]
    if missing:
        sys.exit(f"{source.name} lacks {', '.join(missing)}")
    widths = {metrics[encoding[c]][2] for c in wanted}
    if len(widths) != 1:
        sys.exit(f"{source.name} is not of fixed width: {sorted(widths)}")
    width, height = widths.pop(), ascent + descent

    glyphs = {}
    for code_point in wanted:
        index = encoding[code_point]
        left, _, _, glyph_ascent, _ = metrics[index]
        rows = [0] * height
        for y, bits in enumerate(bitmaps[index]):
            cell_y = ascent - glyph_ascent + y
            for x, bit in enumerate(bits):
                cell_x = left + x
                if bit and 0 <= cell_x < width and 0 <= cell_y < height:
                    rows[cell_y] |= 1 << (width - 1 - cell_x)
        glyphs[str(code_point)] = squared_dots(rows, width)
    font = {"name": source.name.removesuffix(".pcf.gz"), "width": width, "height": height,
            "glyphs": glyphs}
    output.write_text(json.dumps(font, separators=(",", ":")) + "\n")


if __name__ == "__main__":
    main()
