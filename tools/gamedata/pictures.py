"""Drawing helpers shared by every picture the generator makes.

Every colour goes through `rgb`, which rounds it to what a 16-bit R5G6B5
screen shows (each channel widened again by bit replication), so a capture
of the game's screen compares exactly with the picture. Opaque pure black is
never used: `rgb` lifts it to the darkest grey. Pictures are RGBA with alpha
0 in their holes and 255 elsewhere.
"""

from PIL import Image, ImageDraw


def widen5(v):
    return (v << 3) | (v >> 2)


def widen6(v):
    return (v << 2) | (v >> 4)


def rgb(r, g, b):
    """The nearest 565-exact colour, never opaque pure black."""
    r5 = min(31, (r * 31 + 127) // 255)
    g6 = min(63, (g * 63 + 127) // 255)
    b5 = min(31, (b * 31 + 127) // 255)
    if r5 == 0 and g6 == 0 and b5 == 0:
        r5, g6, b5 = 1, 1, 1
    return (widen5(r5), widen6(g6), widen5(b5), 255)


def is_exact(color):
    r, g, b = color[:3]
    return rgb(r, g, b)[:3] == (r, g, b) and (r, g, b) != (0, 0, 0)


CLEAR = (0, 0, 0, 0)


def new(width, height, fill=CLEAR):
    return Image.new("RGBA", (width, height), fill)


def draw(image):
    return ImageDraw.Draw(image)


def mix(a, b, t):
    """Colour between a and b (t 0-1), rounded to 565."""
    return rgb(*(int(a[i] + (b[i] - a[i]) * t) for i in range(3)))


def vertical_gradient(image, box, top, bottom):
    x0, y0, x1, y1 = box
    d = draw(image)
    for y in range(y0, y1):
        t = (y - y0) / max(1, y1 - y0 - 1)
        d.line([(x0, y), (x1 - 1, y)], fill=mix(top, bottom, t))


def settle(image):
    """Makes every pixel either a hole (alpha 0, colour 0) or an opaque 565 colour."""
    pixels = image.load()
    w, h = image.size
    for y in range(h):
        for x in range(w):
            r, g, b, a = pixels[x, y]
            if a < 128:
                pixels[x, y] = CLEAR
            else:
                pixels[x, y] = rgb(r, g, b)
    return image


class Rng:
    """A small deterministic generator (the same numbers on every machine)."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self):
        self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
        return self.state >> 8

    def below(self, n):
        return self.next() % n

    def unit(self):
        return self.next() / float(1 << 23)
