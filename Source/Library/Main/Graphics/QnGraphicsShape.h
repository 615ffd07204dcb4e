// The software renderer's twins of the shape dispatchers (G_Sw_ in place of
// G_Hw_): each hands one shape to the memory-image functions on the software
// draw target, shaping the arguments their way (a rectangle record, line
// records for outlines, two triangles for a quadrangle, horizontal runs for a
// thick ring). The shape calls run their bracket (mask, subtraction
// emulation) before; the bridges test nothing. All return 0 except the thick
// rings.
#pragma once

#include <algorithm>
#include <cstdint>

namespace Quarn {

// Coordinates worked out in 64 bits, brought back into the int range: a
// shape near either end of it must not wrap round to the other side.
inline int SaturateToInt(int64_t value)
{
    return static_cast<int>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

int G_Sw_FillBox(int x1, int y1, int x2, int y2, uint32_t color);
int G_Sw_DrawSegment(int x1, int y1, int x2, int y2, uint32_t color);
// The border of x1 .. x2 - 1, y1 .. y2 - 1 as four line records.
int G_Sw_DrawBoxOutline(int x1, int y1, int x2, int y2, uint32_t color);
int G_Sw_DrawCircle(int x, int y, int radius, uint32_t color, int fill, int evenWidth, int evenHeight);
// -1 when the span buffer cannot be had.
int G_Sw_DrawCircleThick(int x, int y, int radius, uint32_t color, int thickness);
int G_Sw_DrawEllipse(int x, int y, int radiusX, int radiusY, uint32_t color, int fill, int evenWidth,
                     int evenHeight);
// -1 when the span buffer cannot be had or a radius of the ring is 0 or less.
int G_Sw_DrawEllipseThick(int x, int y, int radiusX, int radiusY, uint32_t color, int thickness);
// Corners clockwise from the top left: filled as triangles 1-2-4 and 3-4-2.
int G_Sw_DrawQuad(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, uint32_t color, int fill);
int G_Sw_DrawTriangle2D(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t color, int fill);

} // namespace Quarn
