"""Writes the Theora decode workload's source clip: 240 frames of 640 x 480
at 24/1 fps, frame i the 640 x 480 window of the image-like data at
(i, i / 2), as 4:2:0 YUV4MPEG2 (chroma from the top-left pixel of each 2 x 2
block). The build encodes it with libtheora-bin's encoder.

    make_theora_bench.py <output.y4m>
"""

import sys

import numpy as np


def image_like():
    """The 1024 x 1024 image-like data (R, G, B planes), one splitmix64 draw
    per pixel from seed 0x1A2B3C4D."""
    with np.errstate(over="ignore"):
        k = np.arange(1, 1024 * 1024 + 1, dtype=np.uint64)
        z = np.uint64(0x1A2B3C4D) + k * np.uint64(0x9E3779B97F4A7C15)
        z = (z ^ (z >> np.uint64(30))) * np.uint64(0xBF58476D1CE4E5B9)
        z = (z ^ (z >> np.uint64(27))) * np.uint64(0x94D049BB133111EB)
        z = z ^ (z >> np.uint64(31))
    noise = [((z >> np.uint64(8 * b)) & np.uint64(15)).astype(np.int32).reshape(1024, 1024) - 8 for b in range(3)]
    y, x = np.mgrid[0:1024, 0:1024].astype(np.int32)
    r = np.clip(x // 4 + noise[0], 0, 255)
    g = np.clip(y // 4 + noise[1], 0, 255)
    b = np.clip((x + y) // 8 + noise[2], 0, 255)
    return r, g, b


def main(argv):
    r, g, b = image_like()
    with open(argv[1], "wb") as out:
        out.write(b"YUV4MPEG2 W640 H480 F24:1 Ip A1:1 C420jpeg\n")
        for i in range(240):
            wr, wg, wb = (p[i // 2:i // 2 + 480, i:i + 640] for p in (r, g, b))
            luma = ((66 * wr + 129 * wg + 25 * wb + 128) >> 8) + 16
            cr, cg, cb = wr[::2, ::2], wg[::2, ::2], wb[::2, ::2]
            u = ((-38 * cr - 74 * cg + 112 * cb + 128) >> 8) + 128
            v = ((112 * cr - 94 * cg - 18 * cb + 128) >> 8) + 128
            out.write(b"FRAME\n")
            for plane in (luma, u, v):
                out.write(plane.astype(np.uint8).tobytes())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
