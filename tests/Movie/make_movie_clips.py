"""Writes the raw RGB sources of the movie-file tests, for Debian's ffmpeg to
encode into container clips at build time.

    make_movie_clips.py <folder>

a.rgb: 64 x 48, 24 frames of packed R, G, B: frames 0-3 red, 4-7 green,
8-11 blue, 12-15 white, 16-19 yellow, 20-23 grey 128 (four frames a colour,
so a test that polls the frame index can tell which colour it should see).
b.rgb: 321 x 16, 8 frames: the upper eight rows the colour of frame i in
B_COLORS, the lower eight black, and the last column white, so that an odd
row length, a wrong pitch or an upside-down copy shows.
c.rgb: clip A's pictures for 30 frames (the colours repeat from frame 24),
for a rate of 30000/1001.
d.rgb: clip A at 40 x 24, whose decoded rows are not a multiple of 16 bytes.
e.rgba: 32 x 16, 4 frames of packed R, G, B, A: red whose alpha is eight
times the column (0 at the left, 248 at the right), for a 32-bit clip whose
frames carry their own alpha.
"""

import os
import sys

A_COLORS = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255), (255, 255, 0), (128, 128, 128)]
B_COLORS = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255),
            (255, 255, 0), (0, 255, 255), (255, 0, 255), (128, 128, 128)]


def clip_a(w=64, h=48, frames=24):
    out = bytearray()
    for i in range(frames):
        out += bytes(A_COLORS[i // 4 % len(A_COLORS)]) * (w * h)
    return out


def clip_b():
    w, h = 321, 16
    out = bytearray()
    for colour in B_COLORS:
        for row in range(h):
            line = bytearray(bytes(colour if row < h // 2 else (0, 0, 0)) * w)
            line[(w - 1) * 3:] = bytes((255, 255, 255))
            out += line
    return out


def clip_e(w=32, h=16, frames=4):
    row = bytearray()
    for x in range(w):
        row += bytes((255, 0, 0, x * 8))
    return bytes(row) * (h * frames)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "a.rgb"), "wb") as f:
        f.write(clip_a())
    with open(os.path.join(folder, "b.rgb"), "wb") as f:
        f.write(clip_b())
    with open(os.path.join(folder, "c.rgb"), "wb") as f:
        f.write(clip_a(frames=30))
    with open(os.path.join(folder, "d.rgb"), "wb") as f:
        f.write(clip_a(40, 24))
    with open(os.path.join(folder, "e.rgba"), "wb") as f:
        f.write(clip_e())


if __name__ == "__main__":
    main()
