// The vector rows of the memory-image blits' steps by the parameter p on
// 32-bit pixels, without blend graph or bright colour: mode 1's weighted
// steps towards the source, mode 10's towards the inverted source and mode
// 11's towards the product of source and destination. The loop template of
// QnMemImgDrawFunction3 hands them whole blocks of rows of its unscaled
// loops when the MMX flag is set; QnMemImgDrawFunction3Blend.cpp draws them
// in SSE2 or, where the replace rows' record (QnMemImgDrawReplace.h)
// allows it, AVX2. Every form gives the loop's scalar pixels bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Quarn {

// A block of rows: destination rows dstPitch bytes apart, source rows
// srcPitch apart. With a run table (runs not null) each row draws only its
// stretches of adjacent drawn runs.
struct BlendBlock {
    uint8_t *dst;
    ptrdiff_t dstPitch;
    const uint8_t *src;
    ptrdiff_t srcPitch;
    int width, height;
    const uint8_t *runs, *runsEnd;
    uint32_t key;   // the colour key, compared in all 32 bits
    int param;      // p, 0-255
};

// What every channel steps towards: the source, the inverted source, or
// (s d) >> 8.
enum class BlendTarget { Source, Inverted, Product };

// Which formula a pixel takes: every pixel the opaque one, W(p, 8) (a
// direct source), the same with a pixel equal to the key left (a direct
// source's colour-key loop), every pixel the translucent one, W(p a, 16)
// (an alpha source's opaque loop), or by alpha as the colour-key loops and
// the run walk's stretches do: 0 left, 255 opaque, others translucent.
enum class BlendRule { Opaque, KeyTest, Translucent, Keyed };

void BlendRows32(const BlendBlock &block, BlendTarget target, BlendRule rule);

} // namespace Quarn
