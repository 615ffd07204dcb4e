// What the shapes use of the 2D vertex lists: the simple vertex record and
// the list call that brackets, converts and hands it to the back end. The
// hardware thick line is drawn through it. Provided by
// StandIn/QnShapesNeedsStandIn.cpp until the vertex lists are built.
#pragma once

#include <cstdint>

namespace Quarn {

// Input of DrawSimpleVertexList2D only; never sent to a back end.
struct VTX2D_SIMPLE {
    float x;
    float y;
    float u;
    float v;
    uint32_t color;   // 0xAARRGGBB
};
static_assert(sizeof(VTX2D_SIMPLE) == 20);

// Primitive type codes of the vertex lists.
constexpr int PRIMITIVE_TRIANGLE_STRIP = 5;

int DrawSimpleVertexList2D(const VTX2D_SIMPLE *vertices, int vertexCount, int primitiveType, int graph,
                           int transFlag, int fitFlag);

} // namespace Quarn
