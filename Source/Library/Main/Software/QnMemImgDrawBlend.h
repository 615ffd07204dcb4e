// The vector rows of the memory-image blits' steps by the parameter p on
// 32-bit pixels, without blend graph or bright colour: mode 1's weighted
// steps towards the source, mode 10's towards the inverted source and mode
// 11's towards the product of source and destination. The loop template of
// QnMemImgDrawFunction3 hands them whole blocks of rows of its unscaled
// loops when the MMX flag is set; QnMemImgDrawFunction3Blend.cpp draws them
// in SSE2 or, where the chosen form (QnMemImgDrawForms.h) allows it,
// AVX2. Every form gives the loop's scalar pixels bit for bit.
#pragma once

#include "Software/QnMemImgDrawRowBlock.h"

namespace Quarn {

// What every channel steps towards: the source, the inverted source, or
// (s d) >> 8.
enum class BlendTarget { Source, Inverted, Product };

// Which formula a pixel takes: every pixel the opaque one, W(p, 8) (a
// direct source), the same with a pixel equal to the key left (a direct
// source's colour-key loop), every pixel the translucent one, W(p a, 16)
// (an alpha source's opaque loop), or by alpha as the colour-key loops and
// the run walk's stretches do: 0 left, 255 opaque, others translucent.
enum class BlendRule { Opaque, KeyTest, Translucent, Keyed };

void BlendRows32(const RowBlock &block, BlendTarget target, BlendRule rule);

} // namespace Quarn
