// Textured 2D graph drawing on Direct3D 9: the graph-drawing dispatchers'
// twins for a graph at a point, stretched into a rectangle, turned and scaled
// about its centre (double and float forms), as lists of textured quads or
// triangles, and from caller-built 2D vertices. Each turns the graph's
// pieces (one texture each) into textured triangles in the vertex batch,
// with the second texture of a blend graph where the blend programme asks
// for it, and with the half-pixel conventions that put unscaled graphs
// exactly on pixels; and graphs drawn into free quadrilaterals, either as
// one quad per piece or, where the shape is no parallelogram, as an 8 x 8
// vertex grid drawn through the shapes' grid draw; and billboards, graphs
// on quads that face the camera in the 3D scene, as world-space vertices or,
// with a blend graph, turned to the screen here. The geometry this shares
// with the Direct3D 11 draws (the quadrilateral forms, the grid, billboard
// corners) lives in Graphics/QnGraphFreeQuad.h and
// Graphics/QnGraphicsBillboard.h; the half-pixel offset stays here. The front end
// (QnGraphicsDrawGraph*.cpp, the textured primitives, billboards and shadow
// maps) calls them through G_Hw_ with handles already checked.

#include "Windows/D3D9/QnD3D9DrawPrep.h"

#include "Base/QnHandle.h"
#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphFreeQuad.h"
#include "Graphics/QnGraphQuadGeometry.h"
#include "Graphics/QnGraphics3D.h"
#include "Graphics/QnGraphicsBillboard.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsShadowMap.h"
#include "Graphics/QnGraphicsState.h"
#include "Quarn/QnGraphicsPolygon.h"
#include "Quarn/QnGraphicsShape.h"
#include "Quarn/QnRuntime.h"
#include "Windows/D3D9/QnD3D9.h"
#include "Windows/D3D9/QnD3D9Shape.h"
#include "Windows/D3D9/QnD3D9Texture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace Quarn {

namespace {

constexpr uint32_t DRAW_PIXEL_EXACT = 0x2, DRAW_GRAPH = 0x8000, DRAW_TEXTURE_ALPHA = 0x10000,
                   DRAW_TEXTURE_ALPHA_TEST = 0x20000;

using Corner = GraphQuadCorner;

// What every piece of one draw shares.
struct DrawContext {
    uint32_t color;
    float z;
    int kind;                       // 1 one texture, 2 with the blend texture
    GRAPHDATA *graph;
    GRAPHDATA *blend;
};

IDirect3DBaseTexture9 *PieceTexture(const GRAPHDRAWPIECE &piece)
{
    return D3D9PieceObjects(piece.piece)->texture;
}

uint32_t GraphFlags(const GRAPHDATA *graph, uint32_t flags)
{
    flags |= DRAW_GRAPH;
    if (graph->image->request.alphaChannel) flags |= DRAW_TEXTURE_ALPHA;
    if (graph->image->request.alphaTest) flags |= DRAW_TEXTURE_ALPHA_TEST;
    return flags;
}

void PrepareIfNeeded(uint32_t flags)
{
    if (GraphicsState.drawSettingsChanged || D3D9StateCache.dirty || flags != D3D9StateCache.lastDrawFlags)
        G_D3D9_PrepareDraw(flags);
}

// The prologue every batching graph draw opens with; the batch kind it leaves.
DrawContext BeginGraphDraw(GRAPHDATA *graph, GRAPHDATA *blend, uint32_t flags)
{
    G_D3D9_BeginSceneIfNeeded();
    IDirect3DBaseTexture9 *first = PieceTexture(GraphDrawPieces(graph)[0]);
    if (D3D9StateCache.drawTexture != first) G_D3D9_SetDrawTexture(first);
    PrepareIfNeeded(flags);
    return DrawContext{D3D9VertexBatch.drawColor, GraphicsState.depth2D, D3D9VertexBatch.kind, graph, blend};
}

// The blend graph's piece that goes with the graph's piece i.
GRAPHDRAWPIECE &BlendPiece(const DrawContext &c, int i)
{
    return GraphDrawPieces(c.blend)[c.blend->drawList.count == c.graph->drawList.count ? i : 0];
}

void BindBlendPiece(const GRAPHDRAWPIECE &piece)
{
    G_D3D9_SetDrawBlendTexture(PieceTexture(piece), piece.piece->textureWidth, piece.piece->textureHeight);
}

// Blend texture coordinates, from the final position or the graph-local one
// as the blend position mode says.
void BlendCoordinates(Corner &corner, float localX, float localY, const GRAPHDRAWPIECE &blendPiece)
{
    GraphBlendCoordinates(corner, localX, localY, blendPiece, D3D9StateCache.blendTextureInverseWidth,
                          D3D9StateCache.blendTextureInverseHeight);
}

void PutVertex(uint8_t *at, int kind, const Corner &corner, float z, const uint32_t *color)
{
    if (kind == 2) {
        VTX2D_BLEND v;
        std::memcpy(&v, at, sizeof v);
        v.x = corner.x, v.y = corner.y, v.z = z;
        if (color != nullptr) v.diffuse = *color;
        v.u = corner.bu, v.v = corner.bv, v.su = corner.u, v.sv = corner.v;
        std::memcpy(at, &v, sizeof v);
        return;
    }
    VTX2D_TEX v;
    std::memcpy(&v, at, sizeof v);
    v.x = corner.x, v.y = corner.y, v.z = z;
    if (color != nullptr) v.color = *color;
    v.u = corner.u, v.v = corner.v;
    std::memcpy(at, &v, sizeof v);
}

// The corner order of a piece quad: (TL, TR, BL), (BR, BL, TR).
constexpr int QuadOrder[6] = {0, 1, 2, 3, 2, 1};

// Appends a piece quad in the given corner order. Flat shading takes each
// triangle's colour from its first vertex, so unless every vertex is asked
// for only vertices 0 and 3 are coloured.
void AppendQuad(const DrawContext &c, const Corner (&q)[4], const int *order = QuadOrder, bool colourAll = false)
{
    uint8_t *at = G_D3D9_BatchAppend(0, D3DPT_TRIANGLELIST, 6);
    if (at == nullptr) return;
    const int stride = D3D9BatchStride[0][c.kind];
    for (int k = 0; k < 6; ++k)
        PutVertex(at + k * stride, c.kind, q[order[k]], c.z, colourAll || k == 0 || k == 3 ? &c.color : nullptr);
}

struct AppendPlainQuad {
    void operator()(const DrawContext &c, const Corner (&q)[4]) const { AppendQuad(c, q); }
};

// The piece loop: corners(i, piece, quad) fills the quad's positions,
// texture and blend coordinates for piece i; append(context, quad) puts it
// into the batch.
template <class Corners, class Append = AppendPlainQuad>
int DrawPieces(const DrawContext &c, Corners corners, Append append = Append())
{
    // Without a texture, or asked for a blend texture without a blend graph, nothing shows.
    if (c.kind != 1 && (c.kind != 2 || c.blend == nullptr)) return 0;
    const int count = c.graph->drawList.count;
    GRAPHDRAWPIECE *pieces = GraphDrawPieces(c.graph);
    for (int i = 0; i < count; ++i) {
        if (c.kind == 2) {
            G_D3D9_SetDrawTexture(PieceTexture(pieces[i]));
            BindBlendPiece(BlendPiece(c, i));
            if (D3D9StateCache.texturesStale) G_D3D9_ApplyBlendStages(nullptr, 0, 1, 1);
        }
        Corner q[4];
        corners(i, pieces[i], q);
        append(c, q);
        if (c.kind == 1 && i + 1 < count) {
            G_D3D9_SetDrawTexture(PieceTexture(pieces[i + 1]));
            G_D3D9_ApplyBlendStages(nullptr, 0, 1, 1);
        }
    }
    return 0;
}

// Moves each corner into [area] (left, top, right, bottom); a move of d in
// x moves u by d * du and the blend u by d / blend width, likewise in y.
void ClampQuad(Corner (&q)[4], const float (&area)[4], float du, float dv)
{
    ClampGraphQuad(q, area, du, dv, D3D9StateCache.blendTextureInverseWidth,
                   D3D9StateCache.blendTextureInverseHeight);
}

bool InsideDrawArea(int64_t left, int64_t top, int64_t right, int64_t bottom)
{
    const RECT &a = GraphicsState.drawArea;
    return a.left <= left && right <= a.right && a.top <= top && bottom <= a.bottom;
}

// ---- Turned draws --------------------------------------------------------------------------------

// This back end's centre table: origins half a pixel up and left of the
// pixel grid, as every quad of this back end.
TurnSetup OriginRow(TurnCase row, const TurnPoint &p)
{
    switch (row) {
    case TurnCase::Filtered: return FilteredTurn(p.fx, p.fy, p.graph, -0.5f);
    case TurnCase::Offset: return {p.ix, p.iy, p.hw, p.hh, false, HalfPixelRule::Fraction};
    case TurnCase::EvenSize: return {p.ix - 0.5f, p.iy - 0.5f, p.hw, p.hh, false, HalfPixelRule::None};
    case TurnCase::OddSize: return {p.ix, p.iy, p.hw, p.hh, true, HalfPixelRule::None};
    case TurnCase::MixedSize:
        return {p.ix, p.iy, (p.w & 1) != 0 ? p.hw : p.hw - 0.5f, (p.h & 1) != 0 ? p.hh : p.hh - 0.5f, false,
                HalfPixelRule::None};
    case TurnCase::Scaled: return {p.ix - 0.5f, p.iy - 0.5f, p.hw, p.hh, true, HalfPixelRule::None};
    }
    return {};
}

int DrawTurned(const TurnSetup &s, float scale, double angle, GRAPHDATA *graph, GRAPHDATA *blend, int transFlag,
               int turnFlag)
{
    const DrawContext c = BeginGraphDraw(graph, blend, GraphFlags(graph, static_cast<uint32_t>(transFlag)));
    float sine = 0.0f, cosine = 1.0f;
    if (angle != 0.0) {
        sine = std::sin(static_cast<float>(angle));
        cosine = std::cos(static_cast<float>(angle));
    }
    const float sx = turnFlag == 1 ? -scale : scale, sy = scale;
    const bool single = graph->drawList.count == 1;
    const bool reflect = single && s.exact;
    return DrawPieces(c, [&](int i, const GRAPHDRAWPIECE &p, Corner (&q)[4]) {
        TurnPieceCorners(s, p, sx, sy, sine, cosine, reflect, q);
        if (c.kind == 1 && angle != 0.0) ShiftTurnedHalfPixel(q, s.rule, reflect, graph);
        if (c.kind == 2)
            for (int k = 0; k < 4; ++k) BlendCoordinates(q[k], p.vertices[k][0], p.vertices[k][1], BlendPiece(c, i));
    });
}

// ---- Lists -----------------------------------------------------------------------------------------

int DrawList(const TEXPRIMLIST *list, GRAPHDATA *graph, GRAPHDATA *blend, int cornersPer)
{
    if (!G_D3D9_ApiHasDevice() || graph->drawList.count != 1) return -1;
    if (list == nullptr || (list->count > 0 && list->corners == nullptr)) return -1;
    const DrawContext c = BeginGraphDraw(graph, blend, GraphFlags(graph, static_cast<uint32_t>(list->transFlag)));
    if (c.kind != 1 && (c.kind != 2 || blend == nullptr)) return 0;
    const GRAPHDRAWPIECE &piece = GraphDrawPieces(graph)[0];
    const GRAPHDRAWPIECE *blendPiece = c.kind == 2 ? &GraphDrawPieces(blend)[0] : nullptr;
    if (blendPiece != nullptr) {
        BindBlendPiece(*blendPiece);
        if (D3D9StateCache.texturesStale) G_D3D9_ApplyBlendStages(nullptr, 0, 1, 1);
    }
    static constexpr int QuadOrder[6] = {0, 1, 2, 3, 2, 1}, TriangleOrder[3] = {0, 1, 2};
    const int *order = cornersPer == 4 ? QuadOrder : TriangleOrder;
    const int vertices = cornersPer == 4 ? 6 : 3;
    const int stride = D3D9BatchStride[0][c.kind];
    const GraphicsStateRecord &g = GraphicsState;
    const D3D9StateCacheRecord &cache = D3D9StateCache;
    for (int n = 0; n < list->count; ++n) {
        const TEXCORNER *corners = list->corners + static_cast<ptrdiff_t>(n) * cornersPer;
        uint8_t *at = G_D3D9_BatchAppend(0, D3DPT_TRIANGLELIST, vertices);
        if (at == nullptr) return 0;
        for (int k = 0; k < vertices; ++k) {
            const int m = order[k];
            Corner q = {corners[m].x, corners[m].y, corners[m].u, corners[m].v, 0.0f, 0.0f};
            if (blendPiece != nullptr) {
                if (g.blendGraphPosMode == 1) {
                    BlendCoordinates(q, 0.0f, 0.0f, *blendPiece);
                } else {
                    q.bu = (piece.vertices[m][0] - blendPiece->vertices[m][0] + static_cast<float>(g.blendGraphX)) *
                           cache.blendTextureInverseWidth;
                    q.bv = (piece.vertices[m][1] - blendPiece->vertices[m][1] + static_cast<float>(g.blendGraphY)) *
                           cache.blendTextureInverseHeight;
                }
            }
            PutVertex(at + k * stride, c.kind, q, c.z, &c.color);
            if (c.kind == 2) {
                const float rhw = 1.0f;
                std::memcpy(at + k * stride + 12, &rhw, sizeof rhw);
            }
        }
    }
    return 0;
}


// ---- Free quadrilaterals ---------------------------------------------------------------------------

// The integer form's own mapping: each piece corner goes through the frame
// of the graph's upper-left or lower-right triangle (split on the TR-BL
// diagonal) that its flag names, half a pixel up and left; the triangles
// keep their screen winding and every vertex is coloured.
int DrawQuadFrames(const float (&x)[4], const float (&y)[4], GRAPHDATA *graph, GRAPHDATA *blend, int transFlag)
{
    G_Hw_FlushVertexBatch(0);
    const DrawContext c =
        BeginGraphDraw(graph, blend, GraphFlags(graph, static_cast<uint32_t>(transFlag) | DRAW_PIXEL_EXACT));
    const float wf = graph->widthF, hf = graph->heightF;
    const auto map = [&](const float (&a)[4], float cx, float cy, bool upperLeft) {
        return QuadFramePoint(a, cx, cy, wf, hf, upperLeft) - 0.5f;
    };
    return DrawPieces(
        c,
        [&](int i, const GRAPHDRAWPIECE &p, Corner (&q)[4]) {
            for (int k = 0; k < 4; ++k) {
                const float cx = p.vertices[k][0], cy = p.vertices[k][1];
                const bool upperLeft = PieceCornerUsesUpperFrame(p, k);
                q[k] = {map(x, cx, cy, upperLeft), map(y, cx, cy, upperLeft), p.vertices[k][2], p.vertices[k][3],
                        0.0f, 0.0f};
                if (c.kind == 2) BlendCoordinates(q[k], cx, cy, BlendPiece(c, i));
            }
        },
        [](const DrawContext &context, const Corner (&q)[4]) { AppendQuad(context, q, FrameQuadOrder(q), true); });
}

// ---- Billboards ------------------------------------------------------------------------------------

constexpr uint32_t FLAGS_BILLBOARD = 0x1880;   // with the graph bit: 3D, fog, front addressing

// The corners of one billboard piece on their way into the batch: placed in
// the world (Graphics/QnGraphicsBillboard.h) and, for the blend vertices,
// projected to the screen with one depth and rhw.
struct BillboardPiece {
    BillboardPieceQuad quad;
    BillboardScreenQuad screen;
};

// Appends a billboard piece: world-space vertices into the 3D group, or the
// screen-space blend vertices into the 2D group; (TL, TR, BL), (BR, BL, TR),
// coloured in vertices 0 and 3.
struct AppendBillboardQuad {
    const BillboardPiece *piece;
    void operator()(const DrawContext &c, const Corner (&q)[4]) const
    {
        const int group = c.kind == 2 ? 0 : 1;
        uint8_t *at = G_D3D9_BatchAppend(group, D3DPT_TRIANGLELIST, 6);
        if (at == nullptr) return;
        const int stride = D3D9BatchStride[group][c.kind];
        for (int k = 0; k < 6; ++k, at += stride) {
            const int m = QuadOrder[k];
            const bool coloured = k == 0 || k == 3;
            if (c.kind == 2) {
                VTX2D_BLEND v;
                std::memcpy(&v, at, sizeof v);
                v.x = q[m].x, v.y = q[m].y, v.z = piece->screen.z, v.rhw = piece->screen.rhw;
                if (coloured) v.diffuse = c.color;
                v.u = q[m].bu, v.v = q[m].bv, v.su = q[m].u, v.sv = q[m].v;
                std::memcpy(at, &v, sizeof v);
                continue;
            }
            VTX3D_TEX v;
            std::memcpy(&v, at, sizeof v);
            const VEC3F &w = piece->quad.world[m];
            v.x = w.x, v.y = w.y, v.z = w.z;
            if (coloured) v.color = c.color;
            v.u = q[m].u, v.v = q[m].v;
            std::memcpy(at, &v, sizeof v);
        }
    }
};

// The billboard piece loop: place(piece, quad) puts the piece's corners in
// the world with their texture coordinates. With a blend graph the corners
// go to the screen here.
template <class Place> int DrawBillboard(GRAPHDATA *graph, GRAPHDATA *blend, int transFlag, Place place)
{
    if (!G_D3D9_ApiHasDevice()) return -1;
    const DrawContext c =
        BeginGraphDraw(graph, blend, GraphFlags(graph, static_cast<uint32_t>(transFlag) | FLAGS_BILLBOARD));
    BillboardPiece piece = {};
    return DrawPieces(
        c,
        [&](int i, const GRAPHDRAWPIECE &p, Corner (&q)[4]) {
            place(p, &piece.quad);
            if (c.kind == 2) ProjectBillboardPiece(piece.quad, &piece.screen);
            for (int k = 0; k < 4; ++k) {
                q[k] = {0.0f, 0.0f, piece.quad.u[k], piece.quad.v[k], 0.0f, 0.0f};
                if (c.kind != 2) continue;
                q[k].x = piece.screen.x[k], q[k].y = piece.screen.y[k];
                BlendCoordinates(q[k], piece.quad.graphX[k], piece.quad.graphY[k], BlendPiece(c, i));
            }
        },
        AppendBillboardQuad{&piece});
}

} // namespace

int G_D3D9_DrawGraphAtPoint(int x, int y, float xf, float yf, GRAPHDATA *graph, GRAPHDATA *blendGraph, int transFlag,
                            int intFlag)
{
    if (!G_D3D9_ApiHasDevice()) return -1;
    uint32_t flags = GraphFlags(graph, static_cast<uint32_t>(transFlag));
    if (intFlag) flags |= DRAW_PIXEL_EXACT;
    const DrawContext c = BeginGraphDraw(graph, blendGraph, flags);
    const float px = xf - 0.5f, py = yf - 0.5f;
    const bool inside = InsideDrawArea(x, y, int64_t{x} + graph->width, int64_t{y} + graph->height);
    return DrawPieces(c, [&](int i, const GRAPHDRAWPIECE &p, Corner (&q)[4]) {
        for (int k = 0; k < 4; ++k) {
            q[k] = {p.vertices[k][0] + px, p.vertices[k][1] + py, p.vertices[k][2], p.vertices[k][3], 0.0f, 0.0f};
            if (c.kind == 2) BlendCoordinates(q[k], p.vertices[k][0], p.vertices[k][1], BlendPiece(c, i));
        }
        if (!inside)
            ClampQuad(q, GraphicsState.drawAreaF, 1.0f / static_cast<float>(p.piece->textureWidth),
                      1.0f / static_cast<float>(p.piece->textureHeight));
    });
}

int G_D3D9_DrawGraphStretched(int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f, float y2f,
                              GRAPHDATA *graph, GRAPHDATA *blendGraph, int transFlag, int intFlag)
{
    if (!G_D3D9_ApiHasDevice() || x1 == x2 || y1 == y2) return -1;
    uint32_t flags = GraphFlags(graph, static_cast<uint32_t>(transFlag));
    if (intFlag && GraphicsState.textureFilterMode != 1) flags |= DRAW_PIXEL_EXACT;
    const DrawContext c = BeginGraphDraw(graph, blendGraph, flags);
    const float sx = (x2f - x1f) / graph->widthF, sy = (y2f - y1f) / graph->heightF;
    const bool inside = InsideDrawArea(x1 < x2 ? x1 : x2, y1 < y2 ? y1 : y2, x1 < x2 ? x2 : x1, y1 < y2 ? y2 : y1);
    const float *a = GraphicsState.drawAreaF;
    const float area[4] = {a[0] - 0.5f, a[1] - 0.5f, a[2] - 0.5f, a[3] - 0.5f};
    return DrawPieces(c, [&](int i, const GRAPHDRAWPIECE &p, Corner (&q)[4]) {
        for (int k = 0; k < 4; ++k) {
            q[k] = {p.vertices[k][0] * sx + x1f - 0.5f, p.vertices[k][1] * sy + y1f - 0.5f, p.vertices[k][2],
                    p.vertices[k][3], 0.0f, 0.0f};
            if (c.kind == 2) BlendCoordinates(q[k], p.vertices[k][0], p.vertices[k][1], BlendPiece(c, i));
        }
        if (!inside)
            ClampQuad(q, area, 1.0f / (static_cast<float>(p.piece->textureWidth) * sx),
                      1.0f / (static_cast<float>(p.piece->textureHeight) * sy));
    });
}

int G_D3D9_DrawGraphRotated(int x, int y, float xf, float yf, double scale, double angle, GRAPHDATA *graph,
                            GRAPHDATA *blendGraph, int transFlag, int turnFlag, int intFlag)
{
    if (!G_D3D9_ApiHasDevice() || scale == 0.0) return -1;
    const float s = static_cast<float>(scale);
    const TurnSetup setup = ChooseTurnSetup(x, y, xf, yf, s, angle, graph, intFlag, OriginRow);
    return DrawTurned(setup, s, angle, graph, blendGraph, transFlag, turnFlag);
}

int G_D3D9_DrawGraphRotatedF(int, int, float xf, float yf, float scale, float angle, GRAPHDATA *graph,
                             GRAPHDATA *blendGraph, int transFlag, int turnFlag, int)
{
    if (!G_D3D9_ApiHasDevice() || scale == 0.0f) return -1;
    return DrawTurned(FilteredTurn(xf, yf, graph, -0.5f), scale, angle, graph, blendGraph, transFlag, turnFlag);
}

int G_D3D9_DrawGraphQuadList(const TEXPRIMLIST *list, GRAPHDATA *graph, GRAPHDATA *blendGraph)
{
    return DrawList(list, graph, blendGraph, 4);
}

int G_D3D9_DrawGraphTriangleList(const TEXPRIMLIST *list, GRAPHDATA *graph, GRAPHDATA *blendGraph)
{
    return DrawList(list, graph, blendGraph, 3);
}

int G_D3D9_DrawGraphVertices2D(const VTX2D_TEX *vertices, int count, int primitiveType, void *graphOrShadowMap,
                               int transFlag, int textureFit, int mark3D, int turnFlag, int drawPiece,
                               int shadowMapFlag)
{
    if (!G_D3D9_ApiHasDevice() || count < 0 || (count > 0 && vertices == nullptr)) return -1;
    IDirect3DBaseTexture9 *texture = nullptr;
    uint32_t flags = textureFit == 1 ? (mark3D ? 0x1880u : 0x1000u) : (mark3D ? 0x58F8u : 0x5078u);
    flags |= static_cast<uint32_t>(transFlag);
    GRAPHDATA *graph = nullptr;
    if (shadowMapFlag) {
        // A map that is gone (or never had a texture) has nothing to draw with.
        SHADOWMAPDATA *map = static_cast<SHADOWMAPDATA *>(graphOrShadowMap);
        if (map == nullptr || HandleRecordOfType<SHADOWMAPDATA>(map->header.handle, HANDLE_TYPE_SHADOWMAP) != map ||
            map->backEnd == nullptr || map->backEnd->texture == nullptr)
            return -1;
        texture = static_cast<IDirect3DBaseTexture9 *>(map->backEnd->texture);
        flags |= DRAW_GRAPH;
    } else if (graphOrShadowMap != nullptr) {
        graph = static_cast<GRAPHDATA *>(graphOrShadowMap);
        if (drawPiece < 0 || drawPiece >= graph->drawList.count) return -1;
        flags = GraphFlags(graph, flags);
        texture = PieceTexture(GraphDrawPieces(graph)[drawPiece]);
    }
    G_Hw_FlushVertexBatch(0);
    G_D3D9_BeginSceneIfNeeded();
    G_D3D9_SetDrawBlendTexture(nullptr, 0, 0);
    G_D3D9_SetDrawTexture(texture);
    PrepareIfNeeded(flags);

    const VTX2D_TEX *send = vertices;
    std::vector<VTX2D_TEX> fitted;
    if (textureFit == 1 && graph != nullptr && count >= 6) {
        // The graph's first piece stretched over every group of six.
        const GRAPHDRAWPIECE &p = GraphDrawPieces(graph)[0];
        float left = p.vertices[0][2], right = p.vertices[3][2];
        const float top = p.vertices[0][3], bottom = p.vertices[3][3];
        if (turnFlag) std::swap(left, right);
        const float us[6] = {left, right, left, right, left, right}, vs[6] = {top, top, bottom, bottom, bottom, top};
        fitted.assign(vertices, vertices + count);
        for (int n = 0; n + 6 <= count; n += 6)
            for (int k = 0; k < 6; ++k) fitted[n + k].u = us[k], fitted[n + k].v = vs[k];
        send = fitted.data();
    }
    G_D3D9_SelectVertexType(2);
    G_D3D9_ApiDrawPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(primitiveType),
                              static_cast<UINT>(D3D9PrimitiveCount(primitiveType, count)), send, sizeof(VTX2D_TEX));
    return 0;
}

int G_D3D9_DrawGraphQuad(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, GRAPHDATA *graph,
                         GRAPHDATA *blendGraph, int transFlag, int quadFlag)
{
    if (!G_D3D9_ApiHasDevice()) return -1;
    const auto f = [](int value) { return static_cast<float>(value); };
    const int xi[4] = {x1, x2, x3, x4}, yi[4] = {y1, y2, y3, y4};
    switch (ChooseQuadRoute(xi, yi, D3D9DeviceState.quadDrawMode)) {
    case QuadRoute::Stretched:
        return G_D3D9_DrawGraphStretched(x1, y1, x4, y4, f(x1), f(y1), f(x4), f(y4), graph, blendGraph, transFlag, 1);
    case QuadRoute::FloatForm:
        return G_D3D9_DrawGraphQuadF(f(x1), f(y1), f(x2), f(y2), f(x3), f(y3), f(x4), f(y4), graph, blendGraph,
                                     transFlag, quadFlag);
    case QuadRoute::Frames: break;
    }
    const float x[4] = {f(x1), f(x2), f(x3), f(x4)}, y[4] = {f(y1), f(y2), f(y3), f(y4)};
    return DrawQuadFrames(x, y, graph, blendGraph, transFlag);
}

int G_D3D9_DrawGraphQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                          GRAPHDATA *graph, GRAPHDATA *blendGraph, int transFlag, int quadFlag)
{
    if (!G_D3D9_ApiHasDevice()) return -1;
    // The grid has no blend texture coordinates: blend graphs take the integer form.
    if (FloatQuadNeedsIntegerForm())
        return G_D3D9_DrawGraphQuad(QuadCornerToInt(x1), QuadCornerToInt(y1), QuadCornerToInt(x2),
                                    QuadCornerToInt(y2), QuadCornerToInt(x3), QuadCornerToInt(y3),
                                    QuadCornerToInt(x4), QuadCornerToInt(y4), graph, blendGraph, transFlag, quadFlag);
    BeginGraphDraw(graph, blendGraph, GraphFlags(graph, static_cast<uint32_t>(transFlag)));
    GRAPHDRAWPIECE *pieces = GraphDrawPieces(graph);
    const int count = graph->drawList.count;
    if (count == 1) {
        G_D3D9_DrawPieceQuadF(x1, y1, x2, y2, x3, y3, x4, y4, &pieces[0], 0);
        return 0;
    }
    const float x[4] = {x1, x2, x3, x4}, y[4] = {y1, y2, y3, y4};
    DrawPiecesInQuad(x, y, pieces, count, graph->widthF, graph->heightF,
                     [](const float (&px)[4], const float (&py)[4], GRAPHDRAWPIECE *piece) {
                         G_D3D9_DrawPieceQuadF(px[0], py[0], px[1], py[1], px[2], py[2], px[3], py[3], piece, 0);
                     });
    return 0;
}

void G_D3D9_DrawPieceQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                           GRAPHDRAWPIECE *piece, uint8_t noSubdivide)
{
    G_D3D9_SetDrawTexture(PieceTexture(*piece));
    G_D3D9_ApplyBlendStages(nullptr, 0, 1, 1);
    // One-texture vertices only: nothing without a texture, nor into the blend store.
    if (D3D9VertexBatch.kind != 1) return;
    const float x[4] = {x1, x2, x3, x4}, y[4] = {y1, y2, y3, y4};
    const uint32_t colour = D3D9VertexBatch.drawColor;
    const float z = GraphicsState.depth2D;
    if (noSubdivide == 0 && !IsQuadParallelogram(x, y)) {
        // A piece spread over the 8 x 8 vertex grid, kept after the call as
        // the device's user-pointer draw last saw it.
        static VTX2D_TEX grid[FREE_QUAD_GRID_VERTICES];
        FillQuadGrid(x, y, *piece, colour, z, grid);
        G_D3D9_DrawVertexGrid(grid, FREE_QUAD_GRID_SIDE, FREE_QUAD_GRID_SIDE);
        return;
    }
    Corner q[4];
    InsetParallelogramCorners(x, y, *piece, q);
    const DrawContext c = {colour, z, 1, nullptr, nullptr};
    AppendQuad(c, q, ParallelogramOrder(x, y));
}

// ---- Billboards ------------------------------------------------------------------------------------

int G_D3D9_DrawGraphBillboard(const VEC3F *position, float centreX, float centreY, float size, float angle,
                              GRAPHDATA *graph, GRAPHDATA *blendGraph, int transFlag, int turnFlag, int, int)
{
    return DrawBillboard(graph, blendGraph, transFlag, [&](const GRAPHDRAWPIECE &p, BillboardPieceQuad *quad) {
        PlaceBillboardPiece(*position, *graph, p, centreX, centreY, size, angle, turnFlag == 1, quad);
    });
}

int G_D3D9_DrawGraphQuadBillboard(const VEC3F *position, const float *corners, GRAPHDATA *graph,
                                  GRAPHDATA *blendGraph, int transFlag, int, int)
{
    return DrawBillboard(graph, blendGraph, transFlag, [&](const GRAPHDRAWPIECE &p, BillboardPieceQuad *quad) {
        PlaceQuadBillboardPiece(*position, corners, *graph, p, quad);
    });
}

} // namespace Quarn
