// Public header of the 2D shapes drawn onto the current draw target with the
// global draw state (blend mode and parameter, bright colour, draw area):
// rectangles, lines, circles, ellipses, triangles, quadrangles, rounded
// rectangles, pixels and the flood fill. Rectangles are x1, y1, x2, y2 with
// the right column and bottom row excluded. Colours are colour codes made by
// PackScreenColor. Each call returns 0, or the back end's -1.
#pragma once

#include "Quarn/QnMemImgShape.h"

#include <cstdint>

namespace Quarn {

// fill 0: the outline; any other value: the filled box.
int DrawRectangle(int x1, int y1, int x2, int y2, uint32_t color, int fill);
int FillRectangle(int x1, int y1, int x2, int y2, uint32_t color);
int OutlineRectangle(int x1, int y1, int x2, int y2, uint32_t color);

// A thickness of 1 or less draws the one-pixel line (its end point
// excluded); above 1 the thick line.
int DrawLineShape(int x1, int y1, int x2, int y2, uint32_t color, int thickness);
int DrawThickLineShape(int x1, int y1, int x2, int y2, uint32_t color, int thickness);
int DrawLineSegments(const PLOTSEGMENT *segments, int count);

// Thickness 1: filled (fill non-zero) or the one-pixel outline; any other
// thickness: the ring of that width around the radius, never filled.
int DrawCircleShape(int cx, int cy, int radius, uint32_t color, int fill, int thickness);
int DrawEllipseShape(int cx, int cy, int rx, int ry, uint32_t color, int fill, int thickness);
// The circle or ellipse that covers exactly x1 .. x2 - 1, y1 .. y2 - 1.
int DrawEllipseInRect(int x1, int y1, int x2, int y2, uint32_t color, int fill);

int DrawTriangleShape(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t color, int fill);
// Corners clockwise from the top left.
int DrawQuadShape(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, uint32_t color, int fill);
// Elliptic corners of radii rx, ry (clamped to half the size); the corners
// may come in any order.
int DrawRoundedRectangle(int x1, int y1, int x2, int y2, int rx, int ry, uint32_t color, int fill);

int PlotPixel(int x, int y, uint32_t color);
int PlotPixels(const PLOTPOINT *points, int count);

// Fills the region around (x, y): with boundary FLOOD_NO_BOUNDARY the pixels
// of the seed's colour, otherwise everything up to pixels of the boundary
// colour.
constexpr uint64_t FLOOD_NO_BOUNDARY = ~0ull;
int FloodFillTarget(int x, int y, uint32_t fillColor, uint64_t boundaryColor);

} // namespace Quarn
