// The vector rows of the memory-image blits' add, subtract and multiply
// (blend modes 2, 3 and 4) on 32-bit pixels, without blend graph or bright
// colour. The loop template of QnMemImgDrawFunction3 hands them whole blocks
// of rows of its unscaled loops when the MMX flag is set (the fast loops of
// modes 2 and 3 under both flags); QnMemImgDrawFunction3Packed.cpp draws
// them in SSE2 or, where the replace rows' record allows it, AVX2. Every
// form gives the loop's scalar pixels bit for bit.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace Quarn {

// A block of rows: destination rows dstPitch bytes apart, source rows
// srcPitch apart. With a run table (runs not null) each row draws only its
// stretches of adjacent drawn runs.
struct PackedBlock {
    uint8_t *dst;
    ptrdiff_t dstPitch;
    const uint8_t *src;
    ptrdiff_t srcPitch;
    int width, height;
    const uint8_t *runs, *runsEnd;
    uint32_t key;    // the colour key, compared in all 32 bits
    int param;       // p, 0-255 (modes 2 and 3)
};

enum class PackedOp { Add, Sub, Multiply };

// Which formula a pixel takes: every pixel the opaque one (a direct
// source), the same with a pixel equal to the key left (a direct source's
// colour-key loop), every pixel the translucent one by its alpha (an alpha
// source's opaque loop), or by alpha as the colour-key loops and run walk
// do: 0 left, 255 opaque, others translucent.
enum class PackedRule { Opaque, KeyTest, Translucent, Keyed };

void PackedRows32(const PackedBlock &block, PackedOp op, PackedRule rule);

// The fast loops of modes 2 and 3 at p = 255 on a direct source:
// saturating byte by byte (the MMX flag set) or the guarded forms without
// the low-bit term; with keyed a pixel equal to the key is left.
void FastRows32(const PackedBlock &block, bool subtract, bool saturating, bool keyed);

// Calls stretch(row, from, count) for each row's stretches of adjacent
// drawn runs of a run table (transparent runs end a stretch), rows from 0
// to height - 1. The whole source is visible to the run walk, so a run
// never leaves the image; a run longer than the rest of its row is cut at
// the row end.
template <class Stretch>
inline void ForEachStretch(const uint8_t *runs, const uint8_t *runsEnd, int width, int height, Stretch stretch)
{
    const uint8_t *run = runs;
    for (int row = 0; row < height; ++row) {
        int x = 0, from = 0;
        while (run < runsEnd) {
            const uint8_t code = *run++;
            if (code >= 0xC0) break;
            const int n = std::min((code & 63) + 1, width - x);
            if (code >> 6 == 0) {
                if (x > from) stretch(row, from, x - from);
                from = x + n;
            }
            x += n;
        }
        if (x > from) stretch(row, from, x - from);
    }
}

} // namespace Quarn
