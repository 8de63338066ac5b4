#!/usr/bin/env python3
"""Writes the program's icons as XPM files (a format Qt reads without plugins).

The toolbar buttons are drawn as pixel art below; the application and document icons are drawn
from shapes at 16, 32 and 48 pixels. Run it in this folder after changing a drawing.

The same two icons also go into hicolor/, laid out as the icon theme of the installed program
(the application icon, and the document icon for ensemble files): an SVG of the shapes, PNGs at
16, 32 and 48 pixels exactly as the program shows them, and larger PNGs drawn from the SVG's
shapes with smoothed edges.
"""

import struct
import zlib

PALETTE = {
    ".": "None",
    "k": "#000000",
    "w": "#FFFFFF",
    "g": "#C0C0C0",
    "d": "#808080",
    "y": "#FFD84A",
    "b": "#1F4FA8",
    "r": "#C02020",
}

TOOLBAR = {
    "new": """
..kkkkkkkk......
..kwwwwwwkk.....
..kwwwwwwkwk....
..kwwwwwwkkkk...
..kwwwwwwwwwk...
..kwwwwwwwwwk...
..kwwwwwwwwwk...
..kwwwwwwwwwk...
..kwwwwwwwwwk...
..kwwwwwwwwwk...
..kwwwwwwwwwk...
..kwwwwwwwwwk...
..kwwwwwwwwwk...
..kkkkkkkkkkk...
................""",
    "open": """
................
................
..kkkk..........
.kyyyyk.........
kkkkkkkkkkkkk...
kyyyyyyyyyyyk...
kyyyyyyyyyyyk...
kyyyyyyyyyyyk...
kyyyyyyyyyyyk...
kyyyyyyyyyyyk...
kyyyyyyyyyyyk...
kyyyyyyyyyyyk...
kkkkkkkkkkkkk...
................
................""",
    "save": """
kkkkkkkkkkkkkkk.
kbkwwwwwwwwwkbk.
kbkwwwwwwwwwkbk.
kbkwwwwwwwwwkbk.
kbkwwwwwwwwwkbk.
kbbkkkkkkkkkbbk.
kbbbbbbbbbbbbbk.
kbbbkkkkkkkbbbk.
kbbbkggkwwkbbbk.
kbbbkggkwwkbbbk.
kbbbkggkwwkbbbk.
.kbbkkkkkkkbbbk.
..kkkkkkkkkkkkk.
................
................""",
    "cut": """
................
....k.....k.....
....k.....k.....
....k.....k.....
.....k...k......
.....k...k......
......k.k.......
.......k........
......k.k.......
....rrr.rrr.....
...r..r.r..r....
...r..r.r..r....
...r..r.r..r....
....rr...rr.....
................""",
    "copy": """
kkkkkkk.........
kwwwwwk.........
kwkkkwk.........
kwwwwwk.........
kwkkkkkkkkk.....
kwwwkwwwwwk.....
kwkkkwkkkwk.....
kwwwkwwwwwk.....
kkkkkwkkkwk.....
....kwwwwwk.....
....kwkkkwk.....
....kwwwwwk.....
....kkkkkkk.....
................
................""",
    "paste": """
....kkkk........
.kkkwwwwkkk.....
.kddkkkkddk.....
.kddddddddk.....
.kddkkkkkkkkk...
.kddkwwwwwwwk...
.kddkwkkkkkwk...
.kddkwwwwwwwk...
.kddkwkkkkkwk...
.kddkwwwwwwwk...
.kddkwkkkkwwk...
.kkkkwwwwwwwk...
....kkkkkkkkk...
................
................""",
    "print": """
................
....kkkkkkkk....
....kwwwwwwk....
....kwkkkkwk....
....kwwwwwwk....
..kkkkkkkkkkkk..
.kggggggggggggk.
.kggggggggggbgk.
.kggggggggggggk.
.kkkkkkkkkkkkkk.
.kgkwwwwwwwwkgk.
..kkwkkkkkkwkk..
....kwwwwwwk....
....kkkkkkkk....
................""",
    "about": """
................
.....bbbbbb.....
....bb....bb....
....bb....bb....
..........bb....
.........bb.....
........bb......
.......bb.......
.......bb.......
.......bb.......
................
.......bb.......
.......bb.......
................
................""",
}


def write_xpm(name, rows):
    width = len(rows[0])
    used = sorted({c for row in rows for c in row})
    lines = [f'"{width} {len(rows)} {len(used)} 1",']
    lines += [f'"{c} c {PALETTE[c]}",' for c in used]
    lines += [f'"{row}",' for row in rows]
    lines[-1] = lines[-1].rstrip(",")
    ident = name.replace("-", "_")
    with open(f"{name}.xpm", "w", encoding="ascii") as out:
        out.write("/* XPM */\n")
        out.write(f"static const char* {ident}[] = {{\n")
        out.write("\n".join(lines))
        out.write("\n};\n")


def draw(size, with_note, with_lines):
    """A page with a folded corner, text lines and an eighth note, in a 32-unit design."""
    scale = size / 32.0
    grid = [["." for _ in range(size)] for _ in range(size)]

    def inside(x, y, x0, y0, x1, y1):
        return x0 <= x < x1 and y0 <= y < y1

    for py in range(size):
        for px in range(size):
            x = (px + 0.5) / scale
            y = (py + 0.5) / scale
            if not inside(x, y, 5, 1, 27, 31):
                continue
            fold = x - 20 > y - 1  # the cut-off top right corner
            if fold:
                continue
            edge = (x < 5 + 1 / scale * 1.0 or x >= 27 - 1 / scale or y < 1 + 1 / scale
                    or y >= 31 - 1 / scale or abs((x - 20) - (y - 1)) < 1 / scale)
            colour = "k" if edge else "w"
            if with_lines and colour == "w" and 8 <= x < 24 and int(y) % 4 == 0 and 6 <= y < 14:
                colour = "g"
            if with_note and colour != "k":
                head = ((x - 12) / 4.2) ** 2 + ((y - 24) / 3.0) ** 2 <= 1
                stem = 15 <= x < 17 and 8 <= y <= 24
                flag = 17 <= x < 22 and (x - 17) * 0.8 - 0.5 <= y - 8 <= (x - 17) * 0.8 + 3
                if head or stem or flag:
                    colour = "b"
            grid[py][px] = colour
    return ["".join(row) for row in grid]


APP_ID = "org.tonwrit.Tonwrit"
ENSEMBLE_MIME_ICON = "application-x-tonwrit-ensemble+json"
THEME_SIZES = (16, 32, 48, 64, 128, 256)
PIXEL_SIZES = (16, 32, 48)  # the sizes the program draws itself; larger ones are smoothed

# The shapes of draw() as outlines in its 32-unit design: the page with its cut-off corner, the
# page inset by one unit (the rest of the page is its black edge), the note, the text lines.
PAGE = [(5, 1), (20, 1), (27, 8), (27, 31), (5, 31)]
INNER_CUT = 19 - 2 ** 0.5  # the corner's edge, one unit inwards
INNER = [(6, 2), (2 + INNER_CUT, 2), (26, 26 - INNER_CUT), (26, 30), (6, 30)]
NOTE_HEAD = (12, 24, 4.2, 3.0)  # centre x, y, radius x, y
NOTE_STEM = (15, 8, 17, 24)  # x0, y0, x1, y1
NOTE_FLAG = [(17, 7.5), (22, 11.5), (22, 15), (17, 11)]
TEXT_LINES = [(8, 8, 24, 9), (8, 12, 24, 13)]

RGBA = {"k": (0, 0, 0, 255), "w": (255, 255, 255, 255), "g": (0xC0, 0xC0, 0xC0, 255),
        "b": (0x1F, 0x4F, 0xA8, 255), ".": (0, 0, 0, 0)}


def shape_colour(x, y, with_lines):
    """The palette letter at design point (x, y), from the outlines above."""
    if not (5 <= x < 27 and 1 <= y < 31 and x - y <= 19):
        return "."
    if not (6 <= x < 26 and 2 <= y < 30 and x - y <= INNER_CUT):
        return "k"
    cx, cy, rx, ry = NOTE_HEAD
    head = ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1
    sx0, sy0, sx1, sy1 = NOTE_STEM
    stem = sx0 <= x < sx1 and sy0 <= y <= sy1
    flag = 17 <= x < 22 and (x - 17) * 0.8 - 0.5 <= y - 8 <= (x - 17) * 0.8 + 3
    if head or stem or flag:
        return "b"
    if with_lines and any(x0 <= x < x1 and y0 <= y < y1 for x0, y0, x1, y1 in TEXT_LINES):
        return "g"
    return "w"


def smooth_pixels(size, with_lines, samples=4):
    """RGBA rows at any size: each pixel the mean of samples x samples points of the shapes."""
    scale = size / 32.0
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            total = [0, 0, 0]
            opaque = 0
            for sy in range(samples):
                for sx in range(samples):
                    x = (px + (sx + 0.5) / samples) / scale
                    y = (py + (sy + 0.5) / samples) / scale
                    r, g, b, a = RGBA[shape_colour(x, y, with_lines)]
                    if a:
                        total[0] += r
                        total[1] += g
                        total[2] += b
                        opaque += 1
            if opaque:
                row.append(tuple(round(c / opaque) for c in total) + (round(255 * opaque / samples ** 2),))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def write_png(path, rows):
    """An 8-bit RGBA PNG, written with the standard library only."""
    height = len(rows)
    width = len(rows[0])
    raw = b"".join(b"\0" + bytes(c for pixel in row for c in pixel) for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", header))
        out.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        out.write(chunk(b"IEND", b""))


def write_svg(path, with_lines):
    def points(outline):
        return " ".join(f"{x:g},{y:g}" for x, y in outline)

    cx, cy, rx, ry = NOTE_HEAD
    sx0, sy0, sx1, sy1 = NOTE_STEM
    parts = [
        f'<polygon points="{points(PAGE)}" fill="#000000"/>',
        f'<polygon points="{points([(x, round(y, 3)) for x, y in INNER])}" fill="#FFFFFF"/>',
    ]
    if with_lines:
        parts += [f'<rect x="{x0}" y="{y0}" width="{x1 - x0}" height="{y1 - y0}" fill="#C0C0C0"/>'
                  for x0, y0, x1, y1 in TEXT_LINES]
    parts += [
        f'<ellipse cx="{cx}" cy="{cy}" rx="{rx}" ry="{ry}" fill="#1F4FA8"/>',
        f'<rect x="{sx0}" y="{sy0}" width="{sx1 - sx0}" height="{sy1 - sy0}" fill="#1F4FA8"/>',
        f'<polygon points="{points(NOTE_FLAG)}" fill="#1F4FA8"/>',
    ]
    with open(path, "w", encoding="ascii") as out:
        out.write('<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" '
                  'viewBox="0 0 32 32">\n')
        out.write("".join(f"  {part}\n" for part in parts))
        out.write("</svg>\n")


def write_theme():
    import os

    icons = [("apps", APP_ID, False), ("mimetypes", ENSEMBLE_MIME_ICON, True)]
    for context, name, with_lines in icons:
        folder = os.path.join("hicolor", "scalable", context)
        os.makedirs(folder, exist_ok=True)
        write_svg(os.path.join(folder, f"{name}.svg"), with_lines)
        for size in THEME_SIZES:
            folder = os.path.join("hicolor", f"{size}x{size}", context)
            os.makedirs(folder, exist_ok=True)
            if size in PIXEL_SIZES:
                grid = draw(size, with_note=True, with_lines=with_lines)
                rows = [[RGBA[c] for c in line] for line in grid]
            else:
                rows = smooth_pixels(size, with_lines)
            write_png(os.path.join(folder, f"{name}.png"), rows)


def main():
    for name, art in TOOLBAR.items():
        write_xpm(f"tb_{name}", art.strip().splitlines())
    for size in (16, 32, 48):
        write_xpm(f"tonwrit{size}", draw(size, with_note=True, with_lines=False))
        write_xpm(f"document{size}", draw(size, with_note=True, with_lines=True))
    write_theme()


if __name__ == "__main__":
    main()
