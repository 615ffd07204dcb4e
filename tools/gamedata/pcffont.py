"""The game's font: the 10-dot bitmap fonts of Debian's xfonts-mplus turned
into an outline font whose pixels are squares of 100 units.

Read by generate.py. The outline font keeps the bitmaps exact at 10 pixels
per em: em 1000, ascent 900, descent 200, every lit pixel an aligned square.
Its `prep` program switches hinting off and a `gasp` table asks for plain
grid fitting, because without instructions the system's rasteriser autohints
small sizes and merges neighbouring strokes.
"""

import gzip
import io
import struct

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import newTable
from fontTools.ttLib.tables import ttProgram

FONT_DIR = "/usr/share/fonts/X11/misc"
JIS_FONT = "mplus_j10r.pcf.gz"
ISO_FONT = "mplus_j10r-iso.pcf.gz"

FAMILY = "PixelMplus10"
POSTSCRIPT = "PixelMplus10-Regular"
UNITS = 100          # font units per pixel
ASCENT_PX = 9
DESCENT_PX = 2

PCF_PROPERTIES, PCF_METRICS, PCF_BITMAPS, PCF_ENCODINGS = 1, 4, 8, 32


class FontSourceError(Exception):
    pass


class Glyph:
    """One bitmap glyph: rows top to bottom of booleans, placed at (left, top)
    relative to the pen position and the baseline (top counts upward)."""

    def __init__(self, width, left, ascent, rows, advance):
        self.width = width
        self.left = left
        self.ascent = ascent
        self.rows = rows
        self.advance = advance


def read_pcf(path):
    """Glyphs of a PCF file keyed by encoding (byte1 << 8 | byte2)."""
    try:
        data = gzip.open(path).read()
    except OSError as error:
        raise FontSourceError("cannot read the source font %s (package xfonts-mplus): %s" % (path, error))
    if data[:4] != b"\x01fcp":
        raise FontSourceError("%s is not a PCF font" % path)
    count = struct.unpack_from("<i", data, 4)[0]
    tables = {}
    for i in range(count):
        kind, fmt, size, offset = struct.unpack_from("<iiii", data, 8 + 16 * i)
        tables[kind] = (fmt, offset)
    for needed in (PCF_METRICS, PCF_BITMAPS, PCF_ENCODINGS):
        if needed not in tables:
            raise FontSourceError("%s lacks PCF table %d" % (path, needed))

    def endian(fmt):
        return ">" if fmt & 4 else "<"

    fmt, at = tables[PCF_METRICS]
    e = endian(fmt)
    metrics = []
    if fmt & 0x100:
        n = struct.unpack_from(e + "h", data, at + 4)[0]
        for i in range(n):
            left, right, width, asc, desc = (b - 0x80 for b in data[at + 6 + 5 * i:at + 11 + 5 * i])
            metrics.append((left, right, width, asc, desc))
    else:
        n = struct.unpack_from(e + "i", data, at + 4)[0]
        for i in range(n):
            metrics.append(struct.unpack_from(e + "hhhhh", data, at + 8 + 12 * i))

    fmt, at = tables[PCF_BITMAPS]
    e = endian(fmt)
    if fmt & 8 == 0:
        raise FontSourceError("%s stores its bits least significant first" % path)
    pad = 1 << (fmt & 3)
    n = struct.unpack_from(e + "i", data, at + 4)[0]
    offsets = struct.unpack_from(e + "%di" % n, data, at + 8)
    bits_at = at + 8 + 4 * n + 16

    glyphs = []
    for index, (left, right, width, asc, desc) in enumerate(metrics):
        w = right - left
        stride = (w + 7) // 8
        stride = (stride + pad - 1) // pad * pad
        rows = []
        for r in range(asc + desc):
            row_at = bits_at + offsets[index] + r * stride
            rows.append([bool(data[row_at + c // 8] & (0x80 >> (c % 8))) for c in range(w)])
        glyphs.append(Glyph(w, left, asc, rows, width))

    fmt, at = tables[PCF_ENCODINGS]
    e = endian(fmt)
    min2, max2, min1, max1, _default = struct.unpack_from(e + "hhhhh", data, at + 4)
    span = max2 - min2 + 1
    count = span * (max1 - min1 + 1)
    indices = struct.unpack_from(e + "%dH" % count, data, at + 14)
    result = {}
    for i, glyph_index in enumerate(indices):
        if glyph_index != 0xFFFF:
            result[((min1 + i // span) << 8) | (min2 + i % span)] = glyphs[glyph_index]
    return result


def jis_unicode_values(code):
    """The Unicode values of a JIS X 0208 code under EUC-JP and under cp932."""
    b1, b2 = code >> 8, code & 0xFF
    values = []
    try:
        values.append(bytes([b1 | 0x80, b2 | 0x80]).decode("euc_jp"))
    except UnicodeDecodeError:
        pass
    # JIS to Shift-JIS.
    s1 = (b1 + 1) // 2 + (0x70 if b1 <= 0x5E else 0xB0)
    s2 = b2 + (0x1F if b1 % 2 else 0x7D)
    if b1 % 2 and s2 >= 0x7F:
        s2 += 1
    try:
        values.append(bytes([s1, s2]).decode("cp932"))
    except UnicodeDecodeError:
        pass
    return sorted({ord(v) for v in values if len(v) == 1})


def outline(glyph, pen):
    """Draws the lit pixels as rectangles, one per horizontal run, clockwise."""
    for r, row in enumerate(glyph.rows):
        top = (glyph.ascent - r) * UNITS
        c = 0
        while c < len(row):
            if not row[c]:
                c += 1
                continue
            start = c
            while c < len(row) and row[c]:
                c += 1
            x0, x1 = (glyph.left + start) * UNITS, (glyph.left + c) * UNITS
            pen.moveTo((x0, top))
            pen.lineTo((x1, top))
            pen.lineTo((x1, top - UNITS))
            pen.lineTo((x0, top - UNITS))
            pen.closePath()


def build_font(font_dir=FONT_DIR):
    """The font as bytes, and a map of Unicode value to source Glyph for checks."""
    jis = read_pcf("%s/%s" % (font_dir, JIS_FONT))
    iso = read_pcf("%s/%s" % (font_dir, ISO_FONT))

    by_unicode = {}
    # Latin 1 from the half-width font owns U+0020-U+00FF.
    for code, glyph in iso.items():
        if 0x20 <= code <= 0xFF:
            by_unicode[code] = glyph
    for code in sorted(jis):
        for value in jis_unicode_values(code):
            if value not in by_unicode:
                by_unicode[value] = jis[code]

    order = [".notdef"]
    names = {}
    glyph_of_name = {}
    cmap = {}
    for value in sorted(by_unicode):
        glyph = by_unicode[value]
        key = id(glyph)
        if key not in names:
            name = "g%05d" % len(order)
            names[key] = name
            order.append(name)
            glyph_of_name[name] = glyph
        cmap[value] = names[key]

    glyf = {}
    metrics = {}
    pen = TTGlyphPen(None)
    pen.moveTo((100, 0))
    pen.lineTo((100, 800))
    pen.lineTo((400, 800))
    pen.lineTo((400, 0))
    pen.closePath()
    glyf[".notdef"] = pen.glyph()
    metrics[".notdef"] = (500, 100)
    for name in order[1:]:
        glyph = glyph_of_name[name]
        pen = TTGlyphPen(None)
        outline(glyph, pen)
        glyf[name] = pen.glyph()
        lit = [glyph.left + c for row in glyph.rows for c, on in enumerate(row) if on]
        metrics[name] = (glyph.advance * UNITS, (min(lit) if lit else 0) * UNITS)

    fb = FontBuilder(1000, isTTF=True)
    fb.font.recalcTimestamp = False
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap(cmap)
    fb.setupGlyf(glyf)
    fb.setupHorizontalMetrics(metrics)
    ascent, descent = ASCENT_PX * UNITS, DESCENT_PX * UNITS
    fb.setupHorizontalHeader(ascent=ascent, descent=-descent, lineGap=0)
    fb.setupHead(unitsPerEm=1000, created=0x7C259DC0, modified=0x7C259DC0, fontRevision=1.0)
    fb.setupNameTable({
        "familyName": FAMILY,
        "styleName": "Regular",
        "uniqueFontIdentifier": POSTSCRIPT + ";1.0",
        "fullName": FAMILY + " Regular",
        "version": "Version 1.0",
        "psName": POSTSCRIPT,
    })
    fb.setupOS2(
        sTypoAscender=ascent, sTypoDescender=-descent, sTypoLineGap=0,
        usWinAscent=ascent, usWinDescent=descent,
        fsType=0, usWeightClass=400, achVendID="QNRN", fsSelection=0x40,
        ulCodePageRange1=(1 << 0) | (1 << 17), ulCodePageRange2=0,
    )
    os2 = fb.font["OS/2"]
    # Basic Latin, Latin-1, CJK symbols, hiragana, katakana, CJK ideographs, half/full-width forms.
    os2.ulUnicodeRange1 = (1 << 0) | (1 << 1)
    os2.ulUnicodeRange2 = (1 << (48 - 32)) | (1 << (49 - 32)) | (1 << (50 - 32)) | (1 << (59 - 32))
    os2.ulUnicodeRange3 = 1 << (68 - 64)
    os2.ulUnicodeRange4 = 0
    os2.xAvgCharWidth = 500
    fb.setupPost(isFixedPitch=0)

    prep = newTable("prep")
    prep.program = ttProgram.Program()
    prep.program.fromAssembly(["PUSHW[ ]", "511", "SCANCTRL[ ]", "PUSHB[ ]", "4", "SCANTYPE[ ]"])
    fb.font["prep"] = prep
    gasp = newTable("gasp")
    gasp.version = 1
    gasp.gaspRange = {0xFFFF: 0x0001}
    fb.font["gasp"] = gasp
    maxp = fb.font["maxp"]
    maxp.maxZones = 1
    maxp.maxStackElements = 2
    maxp.maxFunctionDefs = 0
    maxp.maxInstructionDefs = 0
    maxp.maxStorage = 0
    maxp.maxTwilightPoints = 0
    maxp.maxSizeOfInstructions = 0

    out = io.BytesIO()
    fb.font.save(out)
    return out.getvalue(), by_unicode
