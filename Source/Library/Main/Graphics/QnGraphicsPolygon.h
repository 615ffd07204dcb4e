// The engine-only side of the vertex records (the public records are in
// Quarn/QnGraphicsPolygon.h): the Direct3D 11 input-element lists that
// describe each record to the device, for the back ends to build their input
// layouts from. Formats carry DXGI's numbers, so a back end casts them
// straight to DXGI_FORMAT; no Direct3D header is needed here. The shapes and
// the gauge draw their quadrangles through DrawSimpleVertexList2D.
#pragma once

#include "Quarn/QnGraphicsPolygon.h"

#include <cstdint>

namespace Quarn {

// DXGI_FORMAT values of the element formats the records use.
constexpr int VERTEX_FORMAT_R32G32B32A32_FLOAT = 2;
constexpr int VERTEX_FORMAT_R32G32B32_FLOAT = 6;
constexpr int VERTEX_FORMAT_R32G32_FLOAT = 16;
constexpr int VERTEX_FORMAT_R8G8B8A8_UNORM = 28;

// One element of an input layout: input slot 0, per-vertex data.
struct VertexElementDesc {
    const char *semantic;
    uint32_t semanticIndex;
    int32_t format;
    uint32_t offset;
};

struct VertexLayoutDesc {
    const VertexElementDesc *elements;
    int32_t count;
    int32_t stride;
};

// The records a back end describes to the device, in this order.
enum VertexLayoutId {
    VERTEX_LAYOUT_2D_COLOR,
    VERTEX_LAYOUT_2D_TEX,
    VERTEX_LAYOUT_2D_BLEND,
    VERTEX_LAYOUT_3D_COLOR,
    VERTEX_LAYOUT_3D_TEX,
    VERTEX_LAYOUT_3D_LIT,
    VERTEX_LAYOUT_3D_SHADER,
    VERTEX_LAYOUT_FILTER_2UV,
    VERTEX_LAYOUT_FILTER_8UV,
    VERTEX_LAYOUT_COUNT
};

// The element list of one record (QnGraphicsPolygon.cpp).
const VertexLayoutDesc &GetVertexLayout(VertexLayoutId id);

} // namespace Quarn
