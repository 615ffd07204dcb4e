"""Writes the Theora tests' source clips as YUV4MPEG2 files, for the
encoder of Debian's libtheora-bin to turn into Ogg Theora at build time.

    make_theora_fixtures.py <folder>

a.y4m: 64 x 48, 24/1 fps, 4:2:0, 16 frames; frame i is a solid colour of
COLORS[i % 6] with a 16 x 16 white square at (4i mod 48, 16). The colours
are given as Y'CbCr, so the test knows the planes the decoder should give.
b.y4m, c.y4m: 32 x 32, 4:2:2 and 4:4:4, 4 frames of seeded noise, so that
every pixel takes its own chroma.
d.y4m: a 40 x 24 picture, 4:2:0, 4 frames of seeded noise; the encoder
codes it in a 48 x 32 frame with the picture inside.
e.y4m: 32 x 16, 4 frames, frame i solid COLORS[i].
f.y4m: 32 x 16, 4 frames of colour and alpha side by side: the left half
COLORS[i], the right half the grey of luma GREYS[i].
g.y4m: 320 x 240, 4 frames, frame i solid COLORS[i].
"""

import os
import random
import sys

# (Y, Cb, Cr), limited range; the tests carry the same table.
COLORS = [(81, 90, 240), (145, 54, 34), (41, 240, 110), (210, 16, 146), (170, 166, 16), (106, 202, 222)]
WHITE = (235, 128, 128)


def clip_a():
    w, h = 64, 48
    frames = []
    for i in range(16):
        y = bytearray([COLORS[i % 6][0]]) * (w * h)
        cb = bytearray([COLORS[i % 6][1]]) * (w * h // 4)
        cr = bytearray([COLORS[i % 6][2]]) * (w * h // 4)
        left = (4 * i) % 48
        for row in range(16, 32):
            y[row * w + left: row * w + left + 16] = bytes([WHITE[0]]) * 16
        for row in range(8, 16):
            cb[row * (w // 2) + left // 2: row * (w // 2) + left // 2 + 8] = bytes([WHITE[1]]) * 8
            cr[row * (w // 2) + left // 2: row * (w // 2) + left // 2 + 8] = bytes([WHITE[2]]) * 8
        frames.append(bytes(y) + bytes(cb) + bytes(cr))
    return "YUV4MPEG2 W%d H%d F24:1 Ip A1:1 C420jpeg\n" % (w, h), frames


# Luma of the alpha halves of clip f, limited range.
GREYS = [16, 80, 160, 235]


def solid(w, h, count, color_of):
    frames = []
    for i in range(count):
        y = bytearray(w * h)
        cb = bytearray(w * h // 4)
        cr = bytearray(w * h // 4)
        for row in range(h):
            for col in range(w):
                c = color_of(i, col)
                y[row * w + col] = c[0]
                if row % 2 == 0 and col % 2 == 0:
                    cb[row // 2 * (w // 2) + col // 2] = c[1]
                    cr[row // 2 * (w // 2) + col // 2] = c[2]
        frames.append(bytes(y) + bytes(cb) + bytes(cr))
    return "YUV4MPEG2 W%d H%d F24:1 Ip A1:1 C420jpeg\n" % (w, h), frames


def noise(w, h, chroma, seed):
    rng = random.Random(seed)
    cw, ch = {"420jpeg": (w // 2, h // 2), "422": (w // 2, h), "444": (w, h)}[chroma]
    frames = []
    for _ in range(4):
        planes = [bytes(rng.randrange(16, 236) for _ in range(w * h))]
        planes += [bytes(rng.randrange(16, 241) for _ in range(cw * ch)) for _ in range(2)]
        frames.append(b"".join(planes))
    return "YUV4MPEG2 W%d H%d F24:1 Ip A1:1 C%s\n" % (w, h, chroma), frames


def write(path, header, frames):
    with open(path, "wb") as f:
        f.write(header.encode("ascii"))
        for frame in frames:
            f.write(b"FRAME\n")
            f.write(frame)


def main(argv):
    folder = argv[1]
    os.makedirs(folder, exist_ok=True)
    write(os.path.join(folder, "a.y4m"), *clip_a())
    write(os.path.join(folder, "b.y4m"), *noise(32, 32, "422", 2))
    write(os.path.join(folder, "c.y4m"), *noise(32, 32, "444", 3))
    write(os.path.join(folder, "d.y4m"), *noise(40, 24, "420jpeg", 4))
    write(os.path.join(folder, "e.y4m"), *solid(32, 16, 4, lambda i, x: COLORS[i]))
    write(os.path.join(folder, "f.y4m"),
          *solid(32, 16, 4, lambda i, x: COLORS[i] if x < 16 else (GREYS[i], 128, 128)))
    write(os.path.join(folder, "g.y4m"), *solid(320, 240, 4, lambda i, x: COLORS[i]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
