"""The game's icon (resource 102 of Game.exe): the heroine's standing frame
from her body sheet over the title's night picture, her head against its
moon, cut at 16 x 16, 32 x 32 and 48 x 48 pixels from those two pictures
without scaling.

Run at build time by CMake with Debian's /usr/bin/python3, apart from the
data tree so that the executable does not wait for the whole generation:

    gameicon.py <output .ico>

Every image is stored as a 32-bit DIB with its AND mask, the form every
version of the system reads. The bytes are the same on every run, and the
file is written only when they differ from what is there, so a generator
change that leaves the icon alone does not relink the game.
"""

import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import frontend  # noqa: E402
import pictures as px  # noqa: E402
import player  # noqa: E402

# Each size with the top row of the body cell it starts at: the smallest
# shows the head alone, the largest the whole figure.
SIZES = [(16, 4), (32, 2), (48, 0)]
# The head's centre in the standing frame's 64 x 64 cell (draw_figure with
# the feet at (32, 47)).
HEAD_CENTRE = (32, 14)


def icon_images():
    """The icon's pictures, smallest first, as opaque RGBA images."""
    backdrop = px.settle(frontend.title_backdrop())
    body, _anims = player.body_sheet_and_anims()
    standing = body.crop((0, 0, 64, 64))   # animation 0, frame 0
    moon_x, moon_y = frontend.moon_centre(backdrop.width)
    images = []
    for size, top in SIZES:
        left = HEAD_CENTRE[0] - size // 2
        x = moon_x - (HEAD_CENTRE[0] - left)
        y = moon_y - (HEAD_CENTRE[1] - top)
        image = backdrop.crop((x, y, x + size, y + size))
        image.alpha_composite(standing.crop((left, top, left + size, top + size)))
        images.append(image)
    return images


def dib_entry(image):
    """One image as an icon's DIB: the header (twice the height: colour
    rows and mask rows), the BGRA rows and the AND mask, both bottom-up."""
    width, height = image.size
    pixels = image.load()
    colour = bytearray()
    mask = bytearray()
    mask_pitch = (width + 31) // 32 * 4
    for y in range(height - 1, -1, -1):
        row = bytearray(mask_pitch)
        for x in range(width):
            r, g, b, a = pixels[x, y]
            colour += bytes((b, g, r, a))
            if a == 0:
                row[x >> 3] |= 0x80 >> (x & 7)
        mask += row
    header = struct.pack("<IiiHHIIiiII", 40, width, 2 * height, 1, 32, 0, len(colour) + len(mask), 0, 0, 0, 0)
    return header + bytes(colour) + bytes(mask)


def ico_bytes(images):
    entries = [dib_entry(image) for image in images]
    out = struct.pack("<HHH", 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    for image, data in zip(images, entries):
        width, height = image.size
        out += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(entries)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: gameicon.py <output .ico>\n")
        return 2
    data = ico_bytes(icon_images())
    target = argv[1]
    try:
        with open(target, "rb") as f:
            if f.read() == data:
                return 0
    except OSError:
        pass
    os.makedirs(os.path.dirname(os.path.abspath(target)), exist_ok=True)
    with open(target, "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
