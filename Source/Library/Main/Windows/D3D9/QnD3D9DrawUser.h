// The Direct3D 9 user-vertex and batched 3D draws (QnD3D9DrawUser.cpp) with
// the arguments the front end's dispatchers do not pass: a 2D array drawn
// with a graph piece other than the first or with the 3D settings, and the
// batched 3D primitives asked only for the screen rectangle they cover.
#pragma once

#include "Graphics/QnGraph.h"
#include "Quarn/QnGraphicsPolygon.h"

#include <windows.h>

namespace Quarn {

// The 2D array twin with the 3D-settings flag and the graph's piece number;
// -1 for a piece the graph does not have.
int G_D3D9_DrawVertices2DAt(const VTX2D_TEX *vertices, int count, int primitiveType, GRAPHDATA *graph,
                            int transFlag, int settings3D, int piece);

// With drawFlag 0 nothing is drawn and no device is needed: the rectangle
// (when rect is not null) receives the whole pixels the projected corners
// span, one more on every side. Otherwise the primitive joins the batch as
// the twins append it (-1 without a device).
int G_D3D9_DrawSegment3DAt(const VEC3F *first, const VEC3F *second, uint32_t color, int drawFlag, RECT *rect);
int G_D3D9_DrawPoint3DAt(const VEC3F *position, uint32_t color, int drawFlag, RECT *rect);
int G_D3D9_DrawSpaceTriangleAt(const VEC3F *points, uint32_t color, int fill, int drawFlag, RECT *rect);

} // namespace Quarn
