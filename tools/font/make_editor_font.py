#!/usr/bin/env python3
"""Builds the editor's 8 x 8 font as C++ tables of glyph ranges.

The glyphs come from three places, first match wins:
  1. Allegro's own built-in font (allegro_8x8.txt), unchanged;
  2. our drawings and recipes (glyphs.txt);
  3. Debian's 8-pixel console fonts (console-setup-linux, public domain), only for the blocks
     listed in CONSOLE_SOURCES, whose glyphs were checked by eye: where a console font draws a
     character with the same glyph as one of Allegro's (Cyrillic a, Greek A), Allegro's is taken.
Letters that Unicode composes from a letter and one accent above or below, and that none of
those gives, are made from the letter's glyph and the accent of one of Allegro's letters.

usage: make_editor_font.py --console-fonts DIR --allegro allegro_8x8.txt --glyphs glyphs.txt
                           --output editor_font_glyphs.cpp [--sheet review.pgm] [--report]
"""

import argparse
import gzip
import os
import re
import struct
import sys
import unicodedata

# The console fonts and the blocks taken from each, best first. The 8-pixel Greek fonts and
# several Cyrillic ones label CP437 glyphs as Greek or Cyrillic letters: Greek comes from
# glyphs.txt, Cyrillic from FullCyrSlav, the one whose Cyrillic reads right.
CONSOLE_SOURCES = [
    ("FullCyrSlav-VGA8.psf.gz", [(0x0400, 0x04FF)]),
    ("Uni2-VGA8.psf.gz", [(0x0180, 0x024F), (0x0400, 0x04FF)]),
    ("Hebrew-VGA8.psf.gz", [(0x05D0, 0x05EA)]),
    ("Uni2-VGA8.psf.gz", [(0x2010, 0x2027), (0x2030, 0x205E), (0x2100, 0x214F),
                          (0x2190, 0x21FF), (0x2200, 0x22FF), (0x2300, 0x23FF),
                          (0x2500, 0x25FF), (0x2600, 0x26FF)]),
    ("Uni1-VGA8.psf.gz", [(0x2010, 0x2027), (0x2030, 0x205E), (0x2100, 0x214F),
                          (0x2190, 0x21FF), (0x2200, 0x22FF), (0x2500, 0x25FF)]),
]

# Glyphs of those fonts that are wrong for the character they are listed under: FullCyrSlav
# draws the capitals S, I, I with diaeresis and J of Cyrillic as small letters.
CONSOLE_REJECTED = {("FullCyrSlav-VGA8.psf.gz", c) for c in (0x0405, 0x0406, 0x0407, 0x0408)}

# Blocks in which letters are composed from a letter and an accent where nothing else gives one.
COMPOSED_BLOCKS = [(0x0100, 0x024F), (0x0370, 0x03FF), (0x0400, 0x04FF), (0x1E00, 0x1EFF)]

# The accents, each taken from one of Allegro's accented letters (capital, small): its first
# two rows, or the last row for an accent below.
ACCENT_DONORS = {
    0x0300: (0x00C0, 0x00E0),  # grave
    0x0301: (0x00C1, 0x00E1),  # acute
    0x0302: (0x00C2, 0x00E2),  # circumflex
    0x0303: (0x00C3, 0x00E3),  # tilde
    0x0304: (0x0100, 0x0101),  # macron
    0x0306: (0x0102, 0x0103),  # breve
    0x0307: (0x017B, 0x017C),  # dot above
    0x0308: (0x00C4, 0x00E4),  # diaeresis
    0x030A: (0x00C5, 0x00E5),  # ring above
    0x030B: (0x0150, 0x0151),  # double acute
    0x030C: (0x010C, 0x010D),  # caron
    0x0327: (0x00C7, 0x00E7),  # cedilla
    0x0328: (0x0104, 0x0105),  # ogonek
}
BELOW = {0x0327, 0x0328, 0x0326, 0x0323, 0x0331, 0x032D, 0x0330, 0x032E}

# The glyph drawn for every character that the font has no glyph for.
MISSING_GLYPH = 0xFFFD


def fail(message):
    sys.exit("make_editor_font: " + message)


def read_psf(path):
    """Reads a PSF1 console font of 8 x 8 glyphs: its glyphs and, per glyph, its characters."""
    with gzip.open(path) as f:
        data = f.read()
    if len(data) < 4 or data[0:2] != b"\x36\x04":
        fail(f"{path}: not a PSF1 console font")
    mode, height = data[2], data[3]
    if height != 8 or not mode & 0x02:
        fail(f"{path}: not an 8-pixel font with a Unicode table")
    count = 512 if mode & 0x01 else 256
    glyphs = [data[4 + i * 8: 12 + i * 8] for i in range(count)]
    at, entries = 4 + count * 8, []
    for _ in range(count):
        chars, in_sequence = [], False
        while True:
            if at + 2 > len(data):
                fail(f"{path}: the Unicode table ends early")
            (u,) = struct.unpack_from("<H", data, at)
            at += 2
            if u == 0xFFFF:
                break
            if u == 0xFFFE:
                in_sequence = True  # sequences of characters: not for a one-glyph font
            elif not in_sequence:
                chars.append(u)
        entries.append(chars)
    return glyphs, entries


def read_allegro(path):
    """Reads Allegro's glyphs: a line per glyph, hexadecimal code point and eight row bytes."""
    glyphs = {}
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.split("#", 1)[0].split()
            if not line:
                continue
            if len(line) != 9:
                fail(f"{path}:{n}: expected a code point and eight bytes")
            glyphs[int(line[0], 16)] = bytes(int(b, 16) for b in line[1:])
    return glyphs


def parse_code(word, where):
    if not word.startswith("U+"):
        fail(f"{where}: expected U+XXXX, found {word!r}")
    return int(word[2:], 16)


def read_glyphs(path):
    """Reads glyphs.txt: drawings (a 'U+XXXX' line and eight rows of '#' and '.'), accents
    (the same after 'accent', for a combining mark), and recipes ('U+XXXX = TERM | TERM ...',
    a TERM being U+YYYY, U+YYYY[a-b] for some of its rows only, then any of >N, <N, ^N, _N
    for the glyph moved N pixels right, left, up or down, then ~ for it mirrored), in file
    order."""
    items = []
    with open(path, encoding="utf-8") as f:
        lines = [(n, l.rstrip("\n")) for n, l in enumerate(f, 1)]
    i = 0
    while i < len(lines):
        n, line = lines[i]
        i += 1
        if not line.strip() or line.startswith("#"):
            continue
        where = f"{path}:{n}"
        words = line.split()
        kind = "drawing"
        if words[0] == "accent":
            kind, words = "accent", words[1:]
        code = parse_code(words[0], where)
        if "=" in words:
            terms = " ".join(words[words.index("=") + 1:]).split("|")
            items.append((code, "recipe", [t.strip() for t in terms], where))
            continue
        rows = []
        for _ in range(8):
            if i >= len(lines):
                fail(f"{where}: the drawing has fewer than eight rows")
            row = lines[i][1]
            i += 1
            if len(row) != 8 or set(row) - {"#", "."}:
                fail(f"{path}:{lines[i - 1][0]}: a row is eight '#' or '.'")
            rows.append(sum(1 << (7 - k) for k, c in enumerate(row) if c == "#"))
        items.append((code, kind, bytes(rows), where))
    return items


TERM = re.compile(r"U\+([0-9A-Fa-f]{4,6})(?:\[(\d)-(\d)\])?((?:[<>^_]\d)*)(~?)$")


def evaluate(terms, font, where):
    """The glyph a recipe makes from glyphs the font has already."""
    out = bytearray(8)
    for term in terms:
        match = TERM.match(term.replace(" ", ""))
        if not match:
            fail(f"{where}: cannot read the term {term!r}")
        code = int(match.group(1), 16)
        if code not in font:
            fail(f"{where}: U+{code:04X} has no glyph yet")
        first, last = (int(match.group(2)), int(match.group(3))) if match.group(2) else (0, 7)
        moves = match.group(4)
        right = sum(int(moves[i + 1]) * (1 if moves[i] == ">" else -1)
                    for i in range(0, len(moves), 2) if moves[i] in "<>")
        down = sum(int(moves[i + 1]) * (1 if moves[i] == "_" else -1)
                   for i in range(0, len(moves), 2) if moves[i] in "^_")
        for r in range(first, last + 1):
            row = font[code][r]
            if match.group(5):  # mirrored within the seven columns a glyph uses
                row = sum(1 << (7 - (6 - k)) for k in range(7) if row >> (7 - k) & 1)
            row = (row >> right if right >= 0 else row << -right) & 0xFF
            if 0 <= r + down < 8:
                out[r + down] |= row
    return bytes(out)


def decomposed(code):
    """A character's canonical decomposition as code points, [] where it has none."""
    parts = unicodedata.decomposition(chr(code)).split()
    if not parts or parts[0].startswith("<"):
        return []
    return [int(p, 16) for p in parts]


def short_capital(base, font, allegro):
    """A capital five rows high (rows 2-6), to carry an accent above: the shorter capital that
    Allegro draws under one of its accents, or else the capital without the rows it repeats."""
    glyph = font[base]
    latin = [c for c in range(0x41, 0x5B) if allegro[c] == glyph]
    for letter in [base] + latin:
        for accented in sorted(allegro):
            parts = decomposed(accented)
            if len(parts) == 2 and parts[0] == letter and parts[1] in ACCENT_DONORS \
                    and parts[1] not in BELOW and parts[1] != 0x030A:
                return b"\0\0" + allegro[accented][2:]
    rows = list(glyph[:7])
    if glyph[7] or decomposed(base):
        return None
    while len(rows) > 5:
        repeats = [i for i in range(1, len(rows)) if rows[i] == rows[i - 1]]
        if not repeats:
            return None
        del rows[repeats[len(repeats) // 2]]
    return b"\0\0" + bytes(rows) + b"\0"


def compose(code, font, allegro, accents):
    """Composes a letter from its letter and one accent, as Allegro draws its own accented
    letters: a small letter keeps its shape and takes the accent where it has no pixels, a
    capital takes its five-row form under the accent; an accent below goes into the last row."""
    parts = decomposed(code)
    if len(parts) == 1:
        return font.get(parts[0])
    if len(parts) != 2 or parts[0] not in font:
        return None
    base, mark = parts
    capital = chr(base).isupper()
    if mark in accents:
        donor = small_donor = accents[mark]
    elif mark in ACCENT_DONORS:
        donor = allegro[ACCENT_DONORS[mark][0 if capital else 1]]
        small_donor = allegro[ACCENT_DONORS[mark][1]]
    else:
        return None
    if mark in BELOW:
        # The small letter's accent, in the last row, where the letter has no pixels.
        if font[base][7]:
            return None
        return font[base][:7] + small_donor[7:]
    accent = donor[:2] + bytes(6)
    if capital:
        body = short_capital(base, font, allegro)
        if body is None:
            return None
    else:
        body = bytearray(font[base])
        if base in (0x69, 0x6A):  # i and j lose their dot under an accent
            body[0:2] = b"\0\0"
        if body[0] or body[1]:
            return None
    return bytes(b | a for b, a in zip(body, accent))


def build(args):
    allegro = read_allegro(args.allegro)
    font = dict(allegro)
    source = {code: "Allegro" for code in font}

    # Console fonts, for their blocks only.
    for name, blocks in CONSOLE_SOURCES:
        glyphs, entries = read_psf(os.path.join(args.console_fonts, name))
        for index, chars in enumerate(entries):
            same_as_allegro = sorted(c for c in chars if c in allegro)
            for c in chars:
                if c in font or (name, c) in CONSOLE_REJECTED:
                    continue
                if not any(first <= c <= last for first, last in blocks):
                    continue
                if same_as_allegro:
                    font[c] = allegro[same_as_allegro[0]]
                    source[c] = f"{name} as U+{same_as_allegro[0]:04X}"
                else:
                    font[c] = glyphs[index]
                    source[c] = name

    # Our drawings, then our recipes in file order, over the console fonts' glyphs but never
    # over Allegro's.
    items = read_glyphs(args.glyphs)
    accents = {code: value for code, kind, value, _ in items if kind == "accent"}
    items = [item for item in items if item[1] != "accent"]
    for code, kind, value, where in sorted(items, key=lambda item: item[1] != "drawing"):
        if code in allegro:
            fail(f"{where}: U+{code:04X} is one of Allegro's own glyphs")
        font[code] = value if kind == "drawing" else evaluate(value, font, where)
        source[code] = kind

    # Letters composed from a letter and an accent.
    for first, last in COMPOSED_BLOCKS:
        for code in range(first, last + 1):
            if code in font:
                continue
            glyph = compose(code, font, allegro, accents)
            if glyph is not None:
                font[code] = glyph
                source[code] = "composed"

    if MISSING_GLYPH not in font:
        fail(f"glyphs.txt has no glyph for U+{MISSING_GLYPH:04X}, drawn for missing characters")
    return font, source


def ranges_of(codes):
    """Runs of consecutive code points: (first, one past the last)."""
    runs = []
    for code in sorted(codes):
        if runs and runs[-1][1] == code:
            runs[-1][1] = code + 1
        else:
            runs.append([code, code + 1])
    return runs


def write_cpp(path, font):
    runs = ranges_of(font)
    lines = [
        "// The editor's 8 x 8 font, written by tools/font/make_editor_font.py at build time.",
        '#include "theme/editor_font_data.h"',
        "",
        "const EDITOR_FONT_RANGE editor_font_ranges[] = {",
    ]
    at = 0
    for first, end in runs:
        lines.append(f"    {{0x{first:04X}, 0x{end:04X}, {at}}},")
        at += (end - first) * 8
    lines += ["};", f"const int editor_font_range_count = {len(runs)};", "",
              "const unsigned char editor_font_rows[] = {"]
    for first, end in runs:
        for code in range(first, end):
            row = ", ".join(f"0x{b:02X}" for b in font[code])
            lines.append(f"    {row}, // U+{code:04X}")
    lines += ["};", f"const int editor_font_missing_glyph = 0x{MISSING_GLYPH:04X};", ""]
    text = "\n".join(lines)
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                # Unchanged: newer than its sources all the same, so that the build does not
                # run this again on every build.
                os.utime(path)
                return
    except OSError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def write_sheet(path, font, first, last):
    """A picture of a span of code points, 32 a row, for checking the glyphs by eye: grey
    where the font has no glyph."""
    codes = list(range(first, last + 1))
    per = 32
    rows_out = []
    for start in range(0, len(codes), per):
        chunk = codes[start:start + per]
        for r in range(10):
            line = []
            for code in chunk + [None] * (per - len(chunk)):
                g = font.get(code) if code is not None else None
                for k in range(8):
                    if r >= 8:
                        line.append(230)
                    elif g is None:
                        line.append(200)
                    else:
                        line.append(0 if g[r] >> (7 - k) & 1 else 255)
                line += [230, 230]
            rows_out.append(line)
    with open(path, "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (len(rows_out[0]), len(rows_out)))
        f.write(bytes(v for line in rows_out for v in line))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--console-fonts", required=True)
    parser.add_argument("--allegro", required=True)
    parser.add_argument("--glyphs", required=True)
    parser.add_argument("--output", required=True)
    parser.add_argument("--sheet", nargs=3, metavar=("PGM", "FIRST", "LAST"))
    parser.add_argument("--report", action="store_true")
    args = parser.parse_args()
    font, source = build(args)
    write_cpp(args.output, font)
    if args.sheet:
        write_sheet(args.sheet[0], font, int(args.sheet[1], 16), int(args.sheet[2], 16))
    if args.report:
        for code in sorted(font):
            print(f"U+{code:04X} {chr(code)} {source[code]}")


if __name__ == "__main__":
    main()
