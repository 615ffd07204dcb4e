// What the temporary software triangle keeps for tests: every call it was
// given, so that the quadrangles and triangles of the front end can be
// checked before the rasteriser exists. It draws nothing.
#pragma once

#include "Quarn/QnMemImgTriangle.h"

#include <cstdint>

namespace Quarn {

constexpr int TRIANGLE_STANDIN_CALLS = 64;

struct TriangleStandInCall {
    const MEMIMG *dest;
    const MEMIMG *source;
    MemImgTriVertex vertices[3];
    int32_t transparent;
    const MEMIMG *blendImage;
    uint32_t color;
};

struct TriangleStandInRecord {
    int32_t callCount;   // calls seen; only the first TRIANGLE_STANDIN_CALLS are kept
    TriangleStandInCall calls[TRIANGLE_STANDIN_CALLS];
};
extern TriangleStandInRecord TriangleStandIn;

} // namespace Quarn
