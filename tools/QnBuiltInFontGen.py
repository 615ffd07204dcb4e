#!/usr/bin/python3
"""Writes the engine's built-in bitmap font source: the default font that
stands in when no system font can be made.

Two blocks: the glyph image, 128 glyphs of 8 x 16 pixels (codes 0-127, 16
across and 8 down, 128 x 128 pixels of 32-bit X8R8G8B8, white on magenta)
drawn from the 8x16 font of Debian's xfonts-base (public domain), as an
archive LZ block in packed binary text; and the 79-byte font data file
whose one glyph record the default font is loaded from.

The LZ blocks are encoded here, greedily, in the engine's block format
(any valid block decodes the same). The output depends on the source font
alone, so the build makes it again byte for byte.

Usage: QnBuiltInFontGen.py <output.cpp> [<8x16.pcf.gz>]
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "gamedata"))
from pcffont import read_pcf  # noqa: E402

SOURCE = "/usr/share/fonts/X11/misc/8x16.pcf.gz"
CELL_W, CELL_H, ACROSS, DOWN = 8, 16, 16, 8
MAGENTA = b"\xff\x00\xff\x00"   # B, G, R, X
WHITE = b"\xff\xff\xff\x00"
DATA_FILE_SIZE = 79


def lz_encode(data):
    """An archive LZ block: 9-byte header (decoded size, encoded size, key),
    then literals and tokens key, code, [length byte], distance bytes."""
    counts = [0] * 256
    for b in data:
        counts[b] += 1
    key = counts.index(min(counts))
    out = bytearray()
    heads = {}
    i, n = 0, len(data)
    while i < n:
        best_len, best_dist = 0, 0
        if i + 4 <= n:
            for j in reversed(heads.get(data[i:i + 4], [])[-64:]):
                dist = i - j
                if dist > 0xFFFFFF:
                    break
                length = 4
                while i + length < n and length < 8195 and data[j + length] == data[i + length]:
                    length += 1
                if length > best_len:
                    best_len, best_dist = length, dist
        if best_len >= 4:
            extra = (best_len - 4) >> 5
            d = best_dist - 1
            dbytes = 1 if d < 0x100 else 2 if d < 0x10000 else 3
            code = ((best_len - 4) & 31) << 3 | (4 if extra else 0) | (dbytes - 1)
            out += bytes([key, code + 1 if code >= key else code])
            if extra:
                out.append(extra)
            out += d.to_bytes(dbytes, "little")
            step = best_len
        else:
            out += bytes([key, key]) if data[i] == key else bytes([data[i]])
            step = 1
        for k in range(i, min(i + step, n - 3)):
            heads.setdefault(data[k:k + 4], []).append(k)
        i += step
    return struct.pack("<IIB", n, len(out) + 9, key) + bytes(out)


ALPHABET = ("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz!#$%&'()*+,-./:;<=>?@[]^_`{|}~")


def pack_text(data):
    """Packed binary text: a 5-character size, then 8 characters for every 7 bytes."""
    chars = [ord(c) for c in ALPHABET] + list(range(0xC0, 0xC0 + 128 - len(ALPHABET)))

    def group(chunk, count):
        g = list(chunk) + [0] * (7 - len(chunk))
        v = [g[0] >> 1, (g[0] & 1) << 6 | g[1] >> 2, (g[1] & 3) << 5 | g[2] >> 3, (g[2] & 7) << 4 | g[3] >> 4,
             (g[3] & 15) << 3 | g[4] >> 5, (g[4] & 31) << 2 | g[5] >> 6, (g[5] & 63) << 1 | g[6] >> 7, g[6] & 127]
        return [chars[x] for x in v[:count]]

    text = group(struct.pack("<I", len(data)), 5)
    for at in range(0, len(data), 7):
        chunk = data[at:at + 7]
        text += group(chunk, len(chunk) + 1)
    return text


def literal(text, name):
    lines, line = [], ""
    for c in text:
        line += chr(c) if c < 0x80 else "\\%03o" % c
        if len(line) >= 110:
            lines.append(line)
            line = ""
    if line:
        lines.append(line)
    body = "\n".join('    "%s"' % l for l in lines)
    return "extern const char %s[];\nconst char %s[] =\n%s;\n" % (name, name, body)


def glyph_image(source):
    glyphs = read_pcf(source)
    pixels = bytearray(MAGENTA * (CELL_W * ACROSS * CELL_H * DOWN))
    ascent = 12   # the 8x16 font's baseline within its cell
    for code in range(128):
        glyph = glyphs.get(code)
        if glyph is None:
            continue
        cx, cy = code % ACROSS * CELL_W, code // ACROSS * CELL_H
        for r, row in enumerate(glyph.rows):
            y = cy + ascent - glyph.ascent + r
            for c, lit in enumerate(row):
                x = cx + glyph.left + c
                if lit and cx <= x < cx + CELL_W and cy <= y < cy + CELL_H:
                    at = (y * CELL_W * ACROSS + x) * 4
                    pixels[at:at + 4] = WHITE
    return bytes(pixels)


def data_file():
    """The font data file: its header names a 16-pixel face of 16-pixel
    cells and holds one record (the space, advance 8); the image data
    offset is the file's size, so there is no image data."""
    header = bytearray(368 + 32)
    for i, ch in enumerate("8x16"):
        header[24 + 2 * i] = ord(ch)
    # thickness, size, height, leading extra, italic + 0, cell size, char
    # set id, text encoding (the narrow encoding), ascent, 0
    struct.pack_into("<HHHHBBHHHHH", header, 280, 6, 16, 16, 0, 0, 0, 16, 0, 0xFFFF, 12, 0)
    header[300] = 0
    struct.pack_into("<IBBhhhHHII", header, 368, 0x20, 0, 0, 0, 0, 8, 0, 0, 0, 0)
    block = lz_encode(bytes(header[24:]))
    if 24 + len(block) > DATA_FILE_SIZE:
        raise SystemExit("the built-in font data header does not fit %d bytes" % DATA_FILE_SIZE)
    head = b"FNTF" + struct.pack("<IIIII", 0, DATA_FILE_SIZE, 0, 1, 0)
    return (head + block).ljust(DATA_FILE_SIZE, b"\0")


def main():
    output = sys.argv[1]
    source = sys.argv[2] if len(sys.argv) > 2 else SOURCE
    image = pack_text(lz_encode(glyph_image(source)))
    data = data_file()
    with open(output, "w", encoding="latin-1", newline="\n") as f:
        f.write("// Generated by tools/QnBuiltInFontGen.py from %s: the built-in default\n" % os.path.basename(source))
        f.write("// font's glyph image (an archive LZ block as packed binary text) and its\n")
        f.write("// font data file.\n")
        f.write(literal(image, "FontBuiltInGlyphsPacked"))
        f.write("extern const unsigned char FontBuiltInFontData[%d];\n" % len(data))
        f.write("const unsigned char FontBuiltInFontData[%d] = {\n" % len(data))
        for at in range(0, len(data), 16):
            f.write("    " + ", ".join("0x%02X" % b for b in data[at:at + 16]) + ",\n")
        f.write("};\n")


if __name__ == "__main__":
    main()
