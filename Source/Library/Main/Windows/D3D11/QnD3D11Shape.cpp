// The Direct3D 11 side of the front end's untextured 2D shapes. Boxes, box
// outlines, segments, points, triangles and quadrangles, and the entries of
// line and point lists, join the vertex batch as VTX2D_COLOR vertices
// (prepared with the untextured flag word 0x20); circles, ellipses and
// thick rings come from the graphics front end's walks and go through the
// general-purpose vertex buffer in chunks. The front end's shape
// dispatchers call these twins after their own checks and mask bracket.
//
// Where the vertices sit inside a pixel is this back end's own rule, taken
// from what the rasteriser lights: boxes and triangles on the pixel edges;
// segments from pixel centre to pixel centre, an axis-parallel one pulled
// back 0.1 so that its last pixel stays dark; points and the walks' points
// 0.1 into their pixel; the walks' rows as lines 0.2 (filled shapes) or 0.1
// (thick rings) below the row's top, from 0.1 into the first pixel to 0.1
// past the last.

#include "Windows/D3D11/QnD3D11State.h"

#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsHwShape.h"
#include "Graphics/QnGraphicsState.h"
#include "Quarn/QnGraphics.h"
#include "Quarn/QnGraphicsPolygon.h"
#include "Quarn/QnMemImgShape.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

namespace Quarn {

namespace {

constexpr int SHAPE_FLAGS = D3D11_DRAW_UNTEXTURED_2D;
constexpr int POINT_LIST = D3D11_PRIMITIVE_TOPOLOGY_POINTLIST;
constexpr int LINE_LIST = D3D11_PRIMITIVE_TOPOLOGY_LINELIST;
constexpr int TRIANGLE_LIST = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;

bool NoDevice() { return D3D11DeviceState.device == nullptr; }

float F(int64_t v) { return static_cast<float>(v); }

struct At {
    float x, y;
};

// Every shape's beginning: no draw texture, and the untextured preparation
// when something changed since the last draw or another kind of draw ran.
void OpenShapeDraw()
{
    D3D11DrawModeRecord &m = D3D11DrawMode;
    if (m.drawTexture != nullptr) {
        if (!D3D11BoundState.refreshAll) G_Hw_FlushVertexBatch(0);
        m.drawTexture = nullptr;
        m.drawTextureView = nullptr;
        m.textureChanged = 1;
        m.shadingDirty = 1;
        m.statesChanged = 1;
    }
    if (GraphicsState.drawSettingsChanged || m.statesChanged || m.lastFlags != SHAPE_FLAGS)
        G_D3D11_PrepareDraw(SHAPE_FLAGS);
}

bool RedLowest() { return GraphicsState.vertexColorBgra == 0; }

// A single shape's vertex colour: the caller's colour times the draw colour.
uint32_t ShapeColour(uint32_t color) { return ModulateShapeColour(D3D11VertexBatch.drawColor, color, RedLowest()); }

// A list entry's colour: the screen format's first three channels widened
// into the three low bytes in their order, the entry's alpha on top.
uint32_t ListColour(const COLORFORMAT *format, uint32_t code, int32_t alpha)
{
    const HwListChannels c = WidenListColour(format, code);
    return (static_cast<uint32_t>(alpha) & 0xFF) << 24 | c.blue << 16 | c.green << 8 | c.red;
}

// Appends the vertices to the 2D batch, written at the batch's stride; a
// batch that cannot take them (its buffer would not map) drops them.
template <size_t N> void Append(int topology, const At (&at)[N], uint32_t colour)
{
    unsigned char *out = G_D3D11_BatchAppend(0, topology, static_cast<int>(N));
    if (out == nullptr) return;
    const D3D11VertexBatchRecord &v = D3D11VertexBatch;
    const int stride = D3D11VertexStride[G_D3D11_BatchVertexKind(v.group, v.textureKind)];
    for (size_t i = 0; i < N; ++i, out += stride) {
        const VTX2D_COLOR vertex = {at[i].x, at[i].y, GraphicsState.depth2D, 1.0f, colour};
        std::memcpy(out, &vertex, sizeof vertex);
    }
}

// A rectangle as two triangles: (L, T), (R, T), (L, B), (R, B), (L, B), (R, T).
void AppendBox(float left, float top, float right, float bottom, uint32_t colour)
{
    Append(TRIANGLE_LIST, {{left, top}, {right, top}, {left, bottom}, {right, bottom}, {left, bottom}, {right, top}},
           colour);
}

void DrawChunk(bool lines, const VTX2D_COLOR *vertices, int count)
{
    G_D3D11_DrawGeneral(D3D11_VTX2D_COLOR, lines ? LINE_LIST : POINT_LIST, vertices, count, 1);
}

constexpr HwRoundDevice ROUND_PLACEMENT = {0.1f, 0.1f, 0.1f, 0.1f, 0.2f, 0.1f, 0.1f, 0.1f, DrawChunk};

// What every circle, ellipse and ring does first: empty the batch, check
// the device, open the draw; the vertex colour, or false for -1.
bool OpenImmediateShape(uint32_t color, uint32_t *colour)
{
    G_D3D11_FlushVertexBatch(-1, 0);
    if (NoDevice()) return false;
    OpenShapeDraw();
    *colour = ShapeColour(color);
    return true;
}

// The list operations' common part: an empty batch, then each entry's
// vertices by the batch's own rule (which flushes whenever it fills).
template <class Entry, class Add> int DrawList(const Entry *entries, int count, Add add)
{
    G_D3D11_FlushVertexBatch(-1, 0);
    if (NoDevice()) return -1;
    if (entries == nullptr || count <= 0) return 0;
    OpenShapeDraw();
    const COLORFORMAT *format = G_D3D11_GetScreenColorData();
    for (int i = 0; i < count; ++i) add(entries[i], ListColour(format, entries[i].color, entries[i].alpha));
    return 0;
}

} // namespace

// ---- Batched shapes ----------------------------------------------------------------------------------

int G_D3D11_FillBox(int x1, int y1, int x2, int y2, uint32_t color)
{
    if (NoDevice()) return -1;
    RECT box = {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    ClipRectToRect(&box, &GraphicsState.drawArea);
    if (box.left >= box.right || box.top >= box.bottom) return 0;
    OpenShapeDraw();
    AppendBox(F(box.left), F(box.top), F(box.right), F(box.bottom), ShapeColour(color));
    return 0;
}

// Each corner is put in order on its own axis: corners given as (right,
// top) and (left, bottom) make the same outline as the ordered pair.
int G_D3D11_DrawBoxOutline(int x1, int y1, int x2, int y2, uint32_t color)
{
    if (NoDevice()) return -1;
    OpenShapeDraw();
    const uint32_t colour = ShapeColour(color);
    const int64_t l = std::min(x1, x2), t = std::min(y1, y2), r = std::max(x1, x2), b = std::max(y1, y2);
    // Top, right, left, bottom: each pixel of the border once.
    AppendBox(F(l), F(t), F(r), F(t + 1), colour);
    AppendBox(F(r - 1), F(t + 1), F(r), F(b), colour);
    AppendBox(F(l), F(t + 1), F(l + 1), F(b), colour);
    AppendBox(F(l + 1), F(b - 1), F(r - 1), F(b), colour);
    return 0;
}

int G_D3D11_DrawSegment(int x1, int y1, int x2, int y2, uint32_t color)
{
    if (NoDevice()) return -1;
    if (x1 == x2 && y1 == y2) return 0;
    OpenShapeDraw();
    At from = {F(x1) + 0.5f, F(y1) + 0.5f}, to = {F(x2) + 0.5f, F(y2) + 0.5f};
    // Both ends move back along the segment, so that the end pixel stays dark.
    if (x1 == x2) {
        const float shift = y1 < y2 ? -0.1f : 0.1f;
        from.y += shift, to.y += shift;
    } else if (y1 == y2) {
        const float shift = x1 < x2 ? -0.1f : 0.1f;
        from.x += shift, to.x += shift;
    }
    Append(LINE_LIST, {from, to}, ShapeColour(color));
    return 0;
}

int G_D3D11_DrawPoint(int x, int y, uint32_t color)
{
    if (NoDevice()) return -1;
    OpenShapeDraw();
    Append(POINT_LIST, {{F(x) + 0.1f, F(y) + 0.1f}}, ShapeColour(color));
    return 0;
}

int G_D3D11_DrawTriangle2D(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t color, int fill)
{
    if (NoDevice()) return -1;
    OpenShapeDraw();
    const uint32_t colour = ShapeColour(color);
    const At p1 = {F(x1), F(y1)}, p2 = {F(x2), F(y2)}, p3 = {F(x3), F(y3)};
    if (fill == 0) {
        Append(LINE_LIST, {p1, p2, p2, p3, p3, p1}, colour);
        return 0;
    }
    // The corners go in the order the cull setting keeps.
    const int64_t cross = (int64_t{x2} - x1) * (int64_t{y3} - y1) - (int64_t{x3} - x1) * (int64_t{y2} - y1);
    const int cull = GraphicsState.cullMode;
    const bool turn = (cull == 1 && cross < 1) || (cull == 2 && cross >= 0);
    if (turn) Append(TRIANGLE_LIST, {p1, p3, p2}, colour);
    else Append(TRIANGLE_LIST, {p1, p2, p3}, colour);
    return 0;
}

int G_D3D11_DrawQuad(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, uint32_t color, int fill)
{
    G_D3D11_FlushVertexBatch(-1, 0);
    if (NoDevice()) return -1;
    OpenShapeDraw();
    const uint32_t colour = ShapeColour(color);
    const At p1 = {F(x1), F(y1)}, p2 = {F(x2), F(y2)}, p3 = {F(x3), F(y3)}, p4 = {F(x4), F(y4)};
    if (fill == 0) {
        // Four segments, the batch's room checked before each.
        Append(LINE_LIST, {p1, p2}, colour);
        Append(LINE_LIST, {p2, p3}, colour);
        Append(LINE_LIST, {p3, p4}, colour);
        Append(LINE_LIST, {p4, p1}, colour);
        return 0;
    }
    Append(TRIANGLE_LIST, {p1, p2, p4, p3, p4, p2}, colour);
    return 0;
}

// Entries draw at their integer ends; an axis-parallel one pulls only its
// second end back by 0.1.
int G_D3D11_DrawLineList(const PLOTSEGMENT *segments, int count)
{
    return DrawList(segments, count, [](const PLOTSEGMENT &s, uint32_t colour) {
        At to = {F(s.x2), F(s.y2)};
        if (s.x1 == s.x2) to.y += s.y1 < s.y2 ? -0.1f : 0.1f;
        if (s.y1 == s.y2) to.x += s.x1 < s.x2 ? -0.1f : 0.1f;
        Append(LINE_LIST, {{F(s.x1), F(s.y1)}, to}, colour);
    });
}

int G_D3D11_DrawPointList(const PLOTPOINT *points, int count)
{
    return DrawList(points, count, [](const PLOTPOINT &p, uint32_t colour) {
        Append(POINT_LIST, {{F(p.x) + 0.1f, F(p.y) + 0.1f}}, colour);
    });
}

// ---- Circles, ellipses and rings ------------------------------------------------------------------

int G_D3D11_DrawCircle(int x, int y, int radius, uint32_t color, int fill, int evenWidth, int evenHeight)
{
    uint32_t colour = 0;
    if (!OpenImmediateShape(color, &colour)) return -1;
    return DrawHwCircle(ROUND_PLACEMENT, x, y, radius, colour, fill, evenWidth, evenHeight);
}

int G_D3D11_DrawEllipse(int x, int y, int radiusX, int radiusY, uint32_t color, int fill, int evenWidth,
                        int evenHeight)
{
    uint32_t colour = 0;
    if (!OpenImmediateShape(color, &colour)) return -1;
    return DrawHwEllipse(ROUND_PLACEMENT, x, y, radiusX, radiusY, colour, fill, evenWidth, evenHeight);
}

int G_D3D11_DrawCircleThick(int x, int y, int radius, uint32_t color, int thickness)
{
    uint32_t colour = 0;
    if (!OpenImmediateShape(color, &colour)) return -1;
    return DrawHwCircleRing(ROUND_PLACEMENT, x, y, radius, colour, thickness);
}

int G_D3D11_DrawEllipseThick(int x, int y, int radiusX, int radiusY, uint32_t color, int thickness)
{
    uint32_t colour = 0;
    if (!OpenImmediateShape(color, &colour)) return -1;
    return DrawHwEllipseRing(ROUND_PLACEMENT, x, y, radiusX, radiusY, colour, thickness);
}

} // namespace Quarn
