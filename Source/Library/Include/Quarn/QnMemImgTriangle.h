// Public header of the software renderer's triangle: one triangle of a 16-bit
// or 32-bit memory image, filled with a flat colour or with texels of a
// source memory image, in the software renderer's blend mode, bright colour
// and clip rectangle. The front end's untextured triangles and quadrangles
// and its textured quadrangles are drawn through it.
#pragma once

#include "Quarn/QnMemImg.h"

#include <cstdint>

namespace Quarn {

// One corner: destination pixel (x, y) and source texel (u, v).
struct MemImgTriVertex {
    int32_t x;
    int32_t y;
    int32_t u;
    int32_t v;
};
static_assert(sizeof(MemImgTriVertex) == 16);

// source null: the flat colour, a raw pixel of the destination's format.
// Corners in any order and winding.
void MemImageTriangle(MEMIMG *dest, const MEMIMG *source, const MemImgTriVertex *vertices, int transparent,
                      const MEMIMG *blendImage, uint32_t color);

} // namespace Quarn
