// The Direct3D 9 side of the front end's untextured 2D shapes: boxes, box
// outlines, segments, points and filled or outlined triangles join the
// pending vertex batch; quadrangles and the line and point lists empty the
// batch and go to the device at once from vertices of their own. Also the
// flood fill's answer (the front end fills in software) and the indexed grid
// of the free-quadrilateral graph drawing. The front end's shape dispatchers
// call the twins after their own checks and mask bracket; circles and
// ellipses are in QnD3D9ShapeCircle.cpp.

#include "Windows/D3D9/QnD3D9Shape.h"

#include "Graphics/QnGraphFreeQuad.h"
#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsHwShape.h"
#include "Graphics/QnGraphicsState.h"
#include "Windows/D3D9/QnD3D9.h"
#include "Windows/D3D9/QnD3D9DrawPrep.h"
#include "Quarn/QnGraphicsPolygon.h"
#include "Quarn/QnMemImg.h"
#include "Quarn/QnMemImgShape.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

namespace Quarn {

namespace {

// Untextured draws: flat shading, no culling.
constexpr uint32_t SHAPE_DRAW_FLAGS = 0x20;

constexpr int LIST_LINES_PER_CALL = 500;
constexpr int LIST_POINTS_PER_CALL = 1000;

// The list operations' own vertex arrays.
struct ShapeListRecord {
    VTX2D_COLOR lines[2 * LIST_LINES_PER_CALL];
    VTX2D_COLOR points[LIST_POINTS_PER_CALL];
};
ShapeListRecord ShapeLists;

// Every vertex of a shape takes the colour, or only the first of each
// triangle (flat shading reads no other).
constexpr int COLOUR_ALL = 1, COLOUR_FIRST_OF_TRIANGLE = 3;

// Appends N vertices of the primitive type to the 2D batch and writes
// position and depth, and the colour into every colourEvery-th vertex. The
// batch's own stride is used: its vertices all start x, y, z, rhw, colour,
// and rhw stays at its pre-filled 1.0.
template <int N>
void AppendShape(int primitiveType, const float (&at)[N][2], uint32_t colour, int colourEvery = COLOUR_ALL)
{
    uint8_t *out = G_D3D9_BatchAppend(0, primitiveType, N);
    if (out == nullptr) return;
    const int stride = D3D9BatchStride[0][D3D9VertexBatch.kind];
    const float z = GraphicsState.depth2D;
    for (int i = 0; i < N; ++i, out += stride) {
        std::memcpy(out + offsetof(VTX2D_COLOR, x), &at[i][0], sizeof(float));
        std::memcpy(out + offsetof(VTX2D_COLOR, y), &at[i][1], sizeof(float));
        std::memcpy(out + offsetof(VTX2D_COLOR, z), &z, sizeof z);
        if (i % colourEvery == 0) std::memcpy(out + offsetof(VTX2D_COLOR, color), &colour, sizeof colour);
    }
}

float F(int64_t v) { return static_cast<float>(v); }

// The six corners of a box as two flat triangles: (left, top), (right, top),
// (left, bottom), then (right, bottom), (left, bottom), (right, top).
void BoxCorners(float left, float top, float right, float bottom, float (&at)[6][2])
{
    const float corners[6][2] = {{left, top}, {right, top}, {left, bottom}, {right, bottom}, {left, bottom},
                                 {right, top}};
    std::memcpy(at, corners, sizeof corners);
}

VTX2D_COLOR Vertex(float x, float y, uint32_t colour) { return {x, y, GraphicsState.depth2D, 1.0f, colour}; }

void DrawNow(D3DPRIMITIVETYPE type, int vertexCount, const VTX2D_COLOR *vertices)
{
    if (vertexCount == 0) return;
    G_D3D9_ApiDrawPrimitiveUP(type, static_cast<UINT>(D3D9PrimitiveCount(type, vertexCount)), vertices,
                              sizeof(VTX2D_COLOR));
}

// A list entry's own colour: each channel of the screen colour code widened
// to 8 bits, the entry's alpha on top; the draw colour does not apply.
uint32_t ListColour(const COLORFORMAT *format, uint32_t code, int32_t alpha)
{
    const HwListChannels c = WidenListColour(format, code);
    return (static_cast<uint32_t>(alpha) & 0xFF) << 24 | c.red << 16 | c.green << 8 | c.blue;
}

// The list operations' common part: per entry its vertices into the array,
// a draw whenever the array is full, the rest at the end.
template <class Entry, int PerEntry, int Capacity, class Place>
int DrawList(const Entry *entries, int count, D3DPRIMITIVETYPE type, VTX2D_COLOR (&array)[Capacity], Place place)
{
    if (!G_D3D9_ApiHasDevice()) return -1;
    G_Hw_FlushVertexBatch(0);
    G_D3D9_OpenShapeDraw(0);
    const COLORFORMAT *format = G_D3D9_GetScreenColorData();
    G_D3D9_SelectVertexType(1);
    int pending = 0;
    for (int i = 0; entries != nullptr && i < count; ++i) {
        place(entries[i], ListColour(format, entries[i].color, entries[i].alpha), &array[pending]);
        pending += PerEntry;
        if (pending == Capacity) {
            DrawNow(type, pending, array);
            pending = 0;
        }
    }
    DrawNow(type, pending, array);
    return 0;
}

} // namespace

uint32_t G_D3D9_OpenShapeDraw(uint32_t color) { return G_D3D9_OpenShapeDraw(color, SHAPE_DRAW_FLAGS); }

uint32_t G_D3D9_OpenShapeDraw(uint32_t color, uint32_t drawFlags)
{
    G_D3D9_BeginSceneIfNeeded();
    G_D3D9_SetDrawTexture(nullptr);
    const D3D9StateCacheRecord &c = D3D9StateCache;
    if (c.lastDrawFlags != drawFlags || GraphicsState.drawSettingsChanged || c.dirty)
        G_D3D9_PrepareDraw(drawFlags);
    return ModulateShapeColour(D3D9VertexBatch.drawColor, color, false);
}

// ---- Batched shapes ------------------------------------------------------------------------------

int G_D3D9_FillBox(int x1, int y1, int x2, int y2, uint32_t color)
{
    if (!G_D3D9_ApiHasDevice()) return -1;
    RECT box = {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    ClipRectToRect(&box, &GraphicsState.drawArea);
    if (box.left >= box.right || box.top >= box.bottom) return 0;
    const uint32_t colour = G_D3D9_OpenShapeDraw(color);
    float at[6][2];
    BoxCorners(F(box.left), F(box.top), F(box.right), F(box.bottom), at);
    AppendShape<6>(D3DPT_TRIANGLELIST, at, colour, COLOUR_FIRST_OF_TRIANGLE);
    return 0;
}

int G_D3D9_DrawBoxOutline(int x1, int y1, int x2, int y2, uint32_t color)
{
    if (!G_D3D9_ApiHasDevice()) return -1;
    const uint32_t colour = G_D3D9_OpenShapeDraw(color);
    const int64_t l = std::min(x1, x2), t = std::min(y1, y2), r = std::max(x1, x2), b = std::max(y1, y2);
    // Top, right, left, bottom: each pixel of the border once.
    const int64_t bands[4][4] = {{l, t, r, t + 1}, {r - 1, t + 1, r, b}, {l, t + 1, l + 1, b}, {l + 1, b - 1, r - 1, b}};
    float at[24][2];
    for (int i = 0; i < 4; ++i) {
        float band[6][2];
        BoxCorners(F(bands[i][0]), F(bands[i][1]), F(bands[i][2]), F(bands[i][3]), band);
        std::memcpy(at[6 * i], band, sizeof band);
    }
    AppendShape<24>(D3DPT_TRIANGLELIST, at, colour);
    return 0;
}

int G_D3D9_DrawSegment(int x1, int y1, int x2, int y2, uint32_t color)
{
    if (!G_D3D9_ApiHasDevice()) return -1;
    if (x1 == x2 && y1 == y2) return 0;
    const uint32_t colour = G_D3D9_OpenShapeDraw(color);
    // An axis-aligned segment stops short of its end pixel, as the
    // software renderer's lines do.
    float endX = F(x2), endY = F(y2);
    if (x1 == x2) endY = y2 > y1 ? endY - 0.1f : endY + 0.1f;
    if (y1 == y2) endX = x2 > x1 ? endX - 0.1f : endX + 0.1f;
    AppendShape<2>(D3DPT_LINELIST, {{F(x1), F(y1)}, {endX, endY}}, colour);
    return 0;
}

int G_D3D9_DrawPoint(int x, int y, uint32_t color)
{
    if (!G_D3D9_ApiHasDevice()) return -1;
    const uint32_t colour = G_D3D9_OpenShapeDraw(color);
    AppendShape<1>(D3DPT_POINTLIST, {{F(x), F(y)}}, colour);
    return 0;
}

int G_D3D9_DrawTriangle2D(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t color, int fill)
{
    if (!G_D3D9_ApiHasDevice()) return -1;
    const uint32_t colour = G_D3D9_OpenShapeDraw(color);
    if (fill == 0) {
        AppendShape<6>(D3DPT_LINELIST, {{F(x1), F(y1)}, {F(x2), F(y2)}, {F(x2), F(y2)}, {F(x3), F(y3)},
                                        {F(x3), F(y3)}, {F(x1), F(y1)}},
                       colour);
        return 0;
    }
    // The corners go in the order the cull setting keeps.
    const int64_t cross = (int64_t{x2} - x1) * (int64_t{y3} - y1) - (int64_t{x3} - x1) * (int64_t{y2} - y1);
    const int cull = GraphicsState.cullMode;
    const bool turn = (cull == 1 && cross <= 0) || (cull == 2 && cross >= 0);
    float second[2] = {F(x2), F(y2)}, third[2] = {F(x3), F(y3)};
    if (turn) std::swap(second, third);
    AppendShape<3>(D3DPT_TRIANGLELIST, {{F(x1), F(y1)}, {second[0], second[1]}, {third[0], third[1]}}, colour,
                   COLOUR_FIRST_OF_TRIANGLE);
    return 0;
}

// ---- Immediate shapes ----------------------------------------------------------------------------

int G_D3D9_DrawQuad(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, uint32_t color, int fill)
{
    G_Hw_FlushVertexBatch(0);
    if (!G_D3D9_ApiHasDevice()) return -1;
    const uint32_t colour = G_D3D9_OpenShapeDraw(color);
    G_D3D9_SelectVertexType(1);
    const VTX2D_COLOR p1 = Vertex(F(x1), F(y1), colour), p2 = Vertex(F(x2), F(y2), colour),
                          p3 = Vertex(F(x3), F(y3), colour), p4 = Vertex(F(x4), F(y4), colour);
    if (fill == 0) {
        const VTX2D_COLOR outline[5] = {p1, p2, p3, p4, p1};
        DrawNow(D3DPT_LINESTRIP, 5, outline);
        return 0;
    }
    const float c1 = (p2.x - p1.x) * (p4.y - p1.y) - (p2.y - p1.y) * (p4.x - p1.x);
    const float c2 = (p2.y - p3.y) * (p4.x - p3.x) - (p2.x - p3.x) * (p4.y - p3.y);
    VTX2D_COLOR strip[4] = {p1, p2, p4, p3};
    if (c1 < 0.0f || (c1 == 0.0f && c2 <= 0.0f)) std::swap(strip[1], strip[2]);
    DrawNow(D3DPT_TRIANGLESTRIP, 4, strip);
    return 0;
}

int G_D3D9_DrawLineList(const PLOTSEGMENT *segments, int count)
{
    return DrawList<PLOTSEGMENT, 2>(segments, count, D3DPT_LINELIST, ShapeLists.lines,
                                    [](const PLOTSEGMENT &s, uint32_t colour, VTX2D_COLOR *out) {
                                        out[0] = Vertex(F(s.x1), F(s.y1), colour);
                                        out[1] = Vertex(F(s.x2), F(s.y2), colour);
                                    });
}

int G_D3D9_DrawPointList(const PLOTPOINT *points, int count)
{
    return DrawList<PLOTPOINT, 1>(points, count, D3DPT_POINTLIST, ShapeLists.points,
                                  [](const PLOTPOINT &p, uint32_t colour, VTX2D_COLOR *out) {
                                      out[0] = Vertex(F(p.x), F(p.y), colour);
                                  });
}

// The device has no flood fill: the front end reads the target back, fills
// it in software and puts it back.
int G_D3D9_FloodFill(int, int, uint32_t, int, int) { return 2; }

// ---- The vertex grid -----------------------------------------------------------------------------

int G_D3D9_DrawVertexGrid(const VTX2D_TEX *vertices, int width, int height)
{
    if (!G_D3D9_ApiHasDevice()) return 0;
    if (vertices == nullptr || !GridFitsStrips(width, height)) return -1;
    G_Hw_FlushVertexBatch(0);
    return DrawGridStrips(width, height, [&](const uint16_t *indices, int count) {
        G_D3D9_SelectVertexType(2);
        G_D3D9_ApiDrawIndexedPrimitiveUP(D3DPT_TRIANGLESTRIP, 0, static_cast<UINT>(width * height),
                                         static_cast<UINT>(count - 2), indices, D3DFMT_INDEX16, vertices,
                                         sizeof(VTX2D_TEX));
    });
}

} // namespace Quarn
