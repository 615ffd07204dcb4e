"""Text drawn into pictures with the game's own font.

The font is built once per run (pcffont.build_font). PIL renders it at 10
pixels without anti-aliasing, which gives the same pixels as the game's
text drawing. Larger captions are the same pixels scaled up by whole
numbers, with an optional one-pixel outline.
"""

import io

from PIL import Image, ImageDraw, ImageFont

import pcffont

_state = {}


def font_bytes():
    if "bytes" not in _state:
        data, glyphs = pcffont.build_font()
        _state["bytes"] = data
        _state["glyphs"] = glyphs
        _state["font"] = ImageFont.truetype(io.BytesIO(data), 10)
    return _state["bytes"]


def glyphs():
    font_bytes()
    return _state["glyphs"]


def width(text):
    """Advance width of the text at 10 pixels."""
    font_bytes()
    return int(_state["font"].getlength(text))


def mask(text):
    """A 1-bit image of the text, 11 pixels high (ascent 9, descent 2)."""
    font_bytes()
    w = max(1, width(text))
    img = Image.new("1", (w, 11), 0)
    d = ImageDraw.Draw(img)
    d.fontmode = "1"
    d.text((0, 0), text, font=_state["font"], fill=1)
    return img


def draw_text(image, x, y, text, color, scale=1, outline=None):
    """Draws the text with its top-left corner (ascent line) at (x, y)."""
    m = mask(text)
    if scale != 1:
        m = m.resize((m.width * scale, m.height * scale), Image.NEAREST)
    pixels = image.load()
    w, h = image.size
    lit = [(cx, cy) for cy in range(m.height) for cx in range(m.width) if m.getpixel((cx, cy))]
    if outline is not None:
        for cx, cy in lit:
            for dx, dy in ((-1, 0), (1, 0), (0, -1), (0, 1), (-1, -1), (1, 1), (-1, 1), (1, -1)):
                px_, py_ = x + cx + dx, y + cy + dy
                if 0 <= px_ < w and 0 <= py_ < h:
                    pixels[px_, py_] = outline
    for cx, cy in lit:
        if 0 <= x + cx < w and 0 <= y + cy < h:
            pixels[x + cx, y + cy] = color
    return m.width


def fits(text, cell_width, scale=1, margin=0):
    return width(text) * scale + 2 * margin <= cell_width


class NameTooLong(Exception):
    """A caption or name wider than the cell it is drawn in."""


def check_fits(text, cell_width, scale=1, margin=2):
    if not fits(text, cell_width, scale, margin):
        raise NameTooLong("%r is %d pixels wide and does not fit its %d-pixel cell"
                          % (text, width(text) * scale, cell_width))


def label(img, x, y, w, h, text, color, outline=None, scale=1, background=None):
    """Draws the text centred in the box (x, y, w, h); NameTooLong when it does not fit."""
    check_fits(text, w, scale)
    if background is not None:
        ImageDraw.Draw(img).rectangle([x, y, x + w - 1, y + h - 1], fill=background)
    tw = width(text) * scale
    tx = x + (w - tw) // 2
    ty = y + (h - 11 * scale) // 2 + scale
    draw_text(img, tx, ty, text, color, scale=scale, outline=outline)
