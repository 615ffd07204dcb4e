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

// ---- Anti-aliased shapes ----
// Float coordinates; the edges get a one-pixel coverage ramp drawn through
// tiny alpha patterns with bilinear filtering, tinted by the shape's colour.
// Only a hardware back end draws them: with the software renderer they
// change nothing (small triangles excepted, which fall back to the plain
// triangle). Every state they change for the draw comes back before they
// return; the result is always 0.

// One corner of a textured primitive: screen position and pattern
// coordinates (0 to 1 across the graph).
struct TEXCORNER {
    float x, y;
    float u, v;
};

// Primitives for DrawTexturedQuadF (four corners each, covered by the
// triangles 0-1-2 and 3-2-1) or DrawTexturedTrianglesF (three corners each).
struct TEXPRIMLIST {
    int32_t count;
    TEXCORNER *corners;
    int32_t graph;
    int32_t transFlag;
};

// The drawing cores: -1 before library start-up, for a bad graph or a blend
// graph that does not fit; 0 when nothing draws (an empty draw area, a graph
// without a device texture); otherwise the back end's result.
int DrawTexturedQuadF(const TEXPRIMLIST *list);
int DrawTexturedTrianglesF(const TEXPRIMLIST *list);

int DrawSmoothRectangle(float x1, float y1, float x2, float y2, uint32_t color, int fill, float thickness);
int DrawSmoothLine(float x1, float y1, float x2, float y2, uint32_t color, float thickness);
// segments: corners of the polygon standing for the circle (at most 256).
int DrawSmoothCircle(float cx, float cy, float r, int segments, uint32_t color, int fill, float thickness);
int DrawSmoothEllipse(float cx, float cy, float rx, float ry, int segments, uint32_t color, int fill,
                      float thickness);
int DrawSmoothTriangle(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t color, int fill,
                       float thickness);
int DrawSmoothQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, uint32_t color,
                   int fill, float thickness);
// segments: points per corner arc, 2 to 64.
int DrawSmoothRoundedRectangle(float x1, float y1, float x2, float y2, float rx, float ry, int segments,
                               uint32_t color, int fill, float thickness);

int FillSmoothRectangle(float x1, float y1, float x2, float y2, uint32_t color);
int OutlineSmoothRectangle(float x1, float y1, float x2, float y2, uint32_t color, float thickness);
int FillSmoothCircle(float cx, float cy, float r, int segments, uint32_t color);
int OutlineSmoothCircle(float cx, float cy, float r, int segments, uint32_t color, float thickness);
int FillSmoothEllipse(float cx, float cy, float rx, float ry, int segments, uint32_t color);
int OutlineSmoothEllipse(float cx, float cy, float rx, float ry, int segments, uint32_t color, float thickness);
int FillSmoothTriangle(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t color);
int OutlineSmoothTriangle(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t color,
                          float thickness);
int FillSmoothQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, uint32_t color);
int OutlineSmoothQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                      uint32_t color, float thickness);
// The rectangle and radii as DrawSmoothRoundedRectangle leaves them:
// ordered corners, radii within half the size, 2 to 64 segments.
int FillSmoothRoundedRectangle(float x1, float y1, float x2, float y2, float rx, float ry, int segments,
                               uint32_t color);
int OutlineSmoothRoundedRectangle(float x1, float y1, float x2, float y2, float rx, float ry, int segments,
                                  uint32_t color, float thickness);

} // namespace Quarn
