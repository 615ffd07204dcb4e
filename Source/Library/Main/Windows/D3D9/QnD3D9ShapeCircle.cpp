// The Direct3D 9 circles and ellipses: outlines as point lists and filled
// shapes as one horizontal line per row, and thick rings from the front
// end's per-row span records. The walks are the graphics front end's
// (Graphics/QnGraphicsHwShape.h); this side empties the batch, opens the
// draw, places the vertices by the probed pixel centre and sends each chunk
// of at most 2,000 vertices at once. The front end's circle and ellipse
// dispatchers (and the start-up's pixel-centre probe through them) call
// these.

#include "Windows/D3D9/QnD3D9Shape.h"

#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsHwShape.h"
#include "Windows/D3D9/QnD3D9.h"
#include "Windows/D3D9/QnD3D9DrawPrep.h"

namespace Quarn {

namespace {

static_assert(D3D9_SHAPE_CALL_VERTICES == HW_SHAPE_CHUNK_VERTICES, "one chunk per call");

void DrawChunk(bool lines, const VTX2D_COLOR *vertices, int count)
{
    const D3DPRIMITIVETYPE type = lines ? D3DPT_LINELIST : D3DPT_POINTLIST;
    G_D3D9_ApiDrawPrimitiveUP(type, static_cast<UINT>(D3D9PrimitiveCount(type, count)), vertices,
                              sizeof(VTX2D_COLOR));
}

// Points where they are; filled rows from the probed pixel centre; the
// rings' rows on the pixel edges.
HwRoundDevice Placement()
{
    const float cx = D3D9DeviceState.pixelCentreX, cy = D3D9DeviceState.pixelCentreY;
    return {0.0f, 0.0f, cx, cy, 0.0f, 0.0f, 0.0f, 0.0f, DrawChunk};
}

// What every circle, ellipse and ring does before its walk: empty the batch,
// check the device, open the draw. false: return -1.
bool OpenImmediateShape(uint32_t color, uint32_t *colour)
{
    G_Hw_FlushVertexBatch(0);
    if (!G_D3D9_ApiHasDevice()) return false;
    *colour = G_D3D9_OpenShapeDraw(color);
    G_D3D9_SelectVertexType(1);
    return true;
}

} // namespace

int G_D3D_DrawCircle(int x, int y, int radius, uint32_t color, int fill, int evenWidth, int evenHeight)
{
    uint32_t colour = 0;
    if (!OpenImmediateShape(color, &colour)) return -1;
    return DrawHwCircle(Placement(), x, y, radius, colour, fill, evenWidth, evenHeight);
}

int G_D3D9_DrawEllipse(int x, int y, int radiusX, int radiusY, uint32_t color, int fill, int evenWidth,
                       int evenHeight)
{
    G_Hw_FlushVertexBatch(0);
    if (!G_D3D9_ApiHasDevice() || radiusX == 0 || radiusY == 0) return -1;
    uint32_t colour = 0;
    if (!OpenImmediateShape(color, &colour)) return -1;
    return DrawHwEllipse(Placement(), x, y, radiusX, radiusY, colour, fill, evenWidth, evenHeight);
}

int G_D3D9_DrawCircleThick(int x, int y, int radius, uint32_t color, int thickness)
{
    uint32_t colour = 0;
    if (thickness < 2 || !OpenImmediateShape(color, &colour)) return -1;
    return DrawHwCircleRing(Placement(), x, y, radius, colour, thickness);
}

int G_D3D9_DrawEllipseThick(int x, int y, int radiusX, int radiusY, uint32_t color, int thickness)
{
    uint32_t colour = 0;
    if (thickness < 2 || !OpenImmediateShape(color, &colour)) return -1;
    return DrawHwEllipseRing(Placement(), x, y, radiusX, radiusY, colour, thickness);
}

} // namespace Quarn
