// The Direct3D 9 untextured 2D shapes (QnD3D9Shape.cpp, QnD3D9ShapeCircle.cpp):
// what the back end's shape sources share besides the twins the hardware
// list declares, and the indexed grid draw that the free-quadrilateral graph
// drawing calls directly.
#pragma once

#include "Quarn/QnGraphicsPolygon.h"

#include <cstdint>

namespace Quarn {

static_assert(sizeof(VTX2D_COLOR) == 20, "the untextured 2D stride");

// Most vertices an immediate shape sends in one call.
constexpr int D3D9_SHAPE_CALL_VERTICES = 2000;

// The opening every shape but the flood fill and the grid shares once it
// knows it will draw: scene, no texture, the untextured preparation when
// something changed since the last one. Returns the vertex colour of a
// screen colour code: each channel scaled by the packed draw colour, whose
// alpha it takes.
uint32_t G_D3D9_OpenShapeDraw(uint32_t color);
// The same opening with the draw's own flags word (the batched 3D primitives).
uint32_t G_D3D9_OpenShapeDraw(uint32_t color, uint32_t drawFlags);

// Draws W x H textured vertices (row by row) as triangle strips between
// neighbouring rows, the texture and the preparation already set by the
// caller, in calls of at most 1,000 indices (Graphics/QnGraphFreeQuad.h).
// 0 (also without a device), or -1 for no vertices, fewer than 2 columns or
// rows, a row wider than one call's indices can join, or more vertices than
// 16-bit indices reach.
int G_D3D9_DrawVertexGrid(const VTX2D_TEX *vertices, int width, int height);

} // namespace Quarn
