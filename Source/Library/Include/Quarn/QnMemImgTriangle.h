// Public header of the software renderer's triangle: one triangle of a 16-bit
// or 32-bit memory image, filled with a flat colour or with texels of a
// source memory image, in the software renderer's blend mode, bright colour
// and clip rectangle, and the textured quadrangles and rotated blits drawn
// by the same pixel rules. The front end's untextured triangles and
// quadrangles and its textured quadrangles are drawn through it.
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

// The whole source mapped onto a quadrangle as the two triangles 0-1-2 and
// 1-2-3: points (x, y pairs) 0 to 3 receive the source's top-left,
// top-right, bottom-left and bottom-right corners.
void MemImageQuad(MEMIMG *dest, const MEMIMG *source, const int32_t *points, int transparent,
                  const MEMIMG *blendImage);

// The source rotated by angle (radians, clockwise on screen) about its
// centre, scaled along its own axes, with its centre at (centerX, centerY)
// of dest; flip mirrors it left to right. Draws nothing for a zero or
// non-finite scale or angle, or a centre or corner beyond 8,191 pixels.
void MemImageBlitRotated(MEMIMG *dest, const MEMIMG *source, int centerX, int centerY, float angle, float xScale,
                         float yScale, int transparent, int flip, const MEMIMG *blendImage);

} // namespace Quarn
