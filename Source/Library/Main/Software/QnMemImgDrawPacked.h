// The vector rows of the memory-image blits' add, subtract and multiply
// (blend modes 2, 3 and 4) on 32-bit pixels, without blend graph or bright
// colour. The loop template of QnMemImgDrawFunction3 hands them whole blocks
// of rows of its unscaled loops when the MMX flag is set (the fast loops of
// modes 2 and 3 under both flags); QnMemImgDrawFunction3Packed.cpp draws
// them in SSE2 or, where the chosen form (QnMemImgDrawForms.h) allows it,
// AVX2 or AVX-512. Every form gives the loop's scalar pixels bit for bit.
#pragma once

#include "Software/QnMemImgDrawRowBlock.h"

namespace Quarn {

enum class PackedOp { Add, Sub, Multiply };

// Which formula a pixel takes: every pixel the opaque one (a direct
// source), the same with a pixel equal to the key left (a direct source's
// colour-key loop), every pixel the translucent one by its alpha (an alpha
// source's opaque loop), or by alpha as the colour-key loops and run walk
// do: 0 left, 255 opaque, others translucent.
enum class PackedRule { Opaque, KeyTest, Translucent, Keyed };

void PackedRows32(const RowBlock &block, PackedOp op, PackedRule rule);

// The run walk of modes 2, 3 and 4 on an alpha source, by the pixel masks
// that follow the run table's codes (QnMemImg.h), masks pointing at the
// first row's words; quartersApart is the table's quarters word.
void MaskedRunRows32(const RowBlock &block, const uint8_t *masks, bool quartersApart, PackedOp op);

// The fast loops of modes 2 and 3 at p = 255 on a direct source:
// saturating byte by byte (the MMX flag set) or the guarded forms without
// the low-bit term; with keyed a pixel equal to the key is left.
void FastRows32(const RowBlock &block, bool subtract, bool saturating, bool keyed);

} // namespace Quarn
