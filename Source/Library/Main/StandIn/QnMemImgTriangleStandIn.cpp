// Temporary software triangle until the rasteriser exists: it records its
// calls (StandIn/QnMemImgTriangleStandIn.h) and draws nothing, so filled
// triangles and quadrangles and thick slanted lines leave the image as it was.

#include "StandIn/QnMemImgTriangleStandIn.h"

namespace Quarn {

TriangleStandInRecord TriangleStandIn = {};

void MemImageTriangle(MEMIMG *dest, const MEMIMG *source, const MemImgTriVertex *vertices, int transparent,
                      const MEMIMG *blendImage, uint32_t color)
{
    TriangleStandInRecord &r = TriangleStandIn;
    if (r.callCount < TRIANGLE_STANDIN_CALLS) {
        TriangleStandInCall &call = r.calls[r.callCount];
        call = {dest, source, {vertices[0], vertices[1], vertices[2]}, transparent, blendImage, color};
    }
    r.callCount += 1;
}

} // namespace Quarn
