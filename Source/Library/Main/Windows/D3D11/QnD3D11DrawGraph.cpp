// Textured 2D graph drawing on Direct3D 11: the graph-drawing dispatchers'
// twins for a graph at a point, stretched into a rectangle, turned and scaled
// about its centre (double and float forms), as caller-given lists of
// textured quads or triangles, and from a caller-built 2D vertex array. Each
// batched draw turns the graph's pieces (one texture each) into one quad per
// piece in the vertex batch, with the blend graph's texture coordinates when
// a blend graph is set; positions are the graph's pixel coordinates as they
// are (this device needs no half-pixel offset). The geometry both back ends
// share (clamping, blend coordinates, the turned draw's cases and snapping)
// lives in Graphics/QnGraphQuadGeometry.h, the piece loop and the vertex
// writing this back end's graph draws share in QnD3D11GraphDraw.h. The front end
// (QnGraphicsDrawGraph*.cpp, the textured primitives, billboards and shadow
// maps) calls them through G_Hw_ with handles already checked; main thread
// only.

#include "Windows/D3D11/QnD3D11GraphDraw.h"

#include "Base/QnHandle.h"
#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphQuadGeometry.h"
#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphicsShadowMap.h"
#include "Graphics/QnGraphicsState.h"
#include "Quarn/QnGraphicsPolygon.h"
#include "Quarn/QnGraphicsShape.h"
#include "Windows/D3D11/QnD3D11Texture.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace Quarn {

namespace {

using namespace D3D11GraphDraw;

// The draw area as integers: whether [left, right) x [top, bottom) lies
// wholly inside it, or wholly outside.
bool InsideDrawArea(int64_t left, int64_t top, int64_t right, int64_t bottom)
{
    const RECT &a = GraphicsState.drawArea;
    return a.left <= left && right <= a.right && a.top <= top && bottom <= a.bottom;
}

bool OutsideDrawArea(int64_t left, int64_t top, int64_t right, int64_t bottom)
{
    const RECT &a = GraphicsState.drawArea;
    return left >= a.right || right <= a.left || top >= a.bottom || bottom <= a.top;
}

void ClampQuad(GraphQuadCorner (&q)[4], float du, float dv)
{
    const float *a = GraphicsState.drawAreaF;
    const float area[4] = {a[0], a[1], a[2], a[3]};
    ClampGraphQuad(q, area, du, dv, D3D11DrawMode.blendWidthInverse, D3D11DrawMode.blendHeightInverse);
}

// ---- Turned draws --------------------------------------------------------------------------------

// This back end's centre table: quads on whole pixels, no half-pixel offset.
TurnSetup CentreRow(TurnCase row, const TurnPoint &p)
{
    switch (row) {
    case TurnCase::Filtered: return FilteredTurn(p.fx, p.fy, p.graph, 0.0f);
    case TurnCase::Offset: return {p.ix + 0.5f, p.iy + 0.5f, p.hw, p.hh, false, HalfPixelRule::Fraction};
    case TurnCase::EvenSize:
        return {p.ix, p.iy, static_cast<float>(p.w / 2), static_cast<float>(p.h / 2), false, HalfPixelRule::None};
    case TurnCase::OddSize: return {p.ix - 0.5f, p.iy - 0.5f, p.hw, p.hh, true, HalfPixelRule::None};
    case TurnCase::MixedSize:
        return {p.ix, p.iy, (p.w & 1) != 0 ? p.hw - 0.5f : p.hw, (p.h & 1) != 0 ? p.hh - 0.5f : p.hh, false,
                HalfPixelRule::None};
    case TurnCase::Scaled: return {p.ix, p.iy, p.hw, p.hh, true, HalfPixelRule::None};
    }
    return {};
}

int DrawTurned(const TurnSetup &s, float scale, float angle, GRAPHDATA *graph, GRAPHDATA *blend, int transFlag,
               int turnFlag)
{
    const DrawContext c = BeginGraphDraw(graph, blend, GraphFlags(graph, static_cast<uint32_t>(transFlag)));
    float sine = 0.0f, cosine = 1.0f;
    if (angle != 0.0f) FastSinCos(angle, &sine, &cosine);
    const float sx = turnFlag == 1 ? -scale : scale, sy = scale;
    const bool single = graph->drawList.count == 1;
    const bool reflect = single && s.exact;
    return DrawPieces(c, [&](int i, const GRAPHDRAWPIECE &p, int kind, GraphQuadCorner(&q)[4]) {
        TurnPieceCorners(s, p, sx, sy, sine, cosine, reflect, q);
        // Blend-textured quads are never snapped.
        if (kind == 1 && angle != 0.0f) ShiftTurnedHalfPixel(q, s.rule, reflect, graph);
        if (kind == 2)
            for (int k = 0; k < 4; ++k) BlendCoordinates(q[k], p.vertices[k][0], p.vertices[k][1], BlendPiece(c, i));
    });
}

// ---- Lists -----------------------------------------------------------------------------------------

int DrawList(const TEXPRIMLIST *list, GRAPHDATA *graph, GRAPHDATA *blend, int cornersPer)
{
    if (NoDevice() || list == nullptr || graph->drawList.count != 1) return -1;
    if (list->count < 0 || (list->count > 0 && list->corners == nullptr)) return -1;
    const DrawContext c = BeginGraphDraw(graph, blend, GraphFlags(graph, static_cast<uint32_t>(list->transFlag)));
    const GRAPHDRAWPIECE &piece = GraphDrawPieces(graph)[0];
    const GRAPHDRAWPIECE *blendPiece = blend != nullptr ? &GraphDrawPieces(blend)[0] : nullptr;
    if (blendPiece != nullptr) {
        SetBlendPiece(*blendPiece);
        if (D3D11DrawMode.textureChanged) G_D3D11_SelectDrawShading();
    }
    const int kind = D3D11VertexBatch.textureKind;
    if (kind != 1 && (kind != 2 || blendPiece == nullptr)) return 0;
    static constexpr int TriangleOrder[3] = {0, 1, 2};
    const int *order = cornersPer == 4 ? QuadOrder : TriangleOrder;
    const int vertices = cornersPer == 4 ? 6 : 3;
    for (int n = 0; n < list->count; ++n) {
        const TEXCORNER *corners = list->corners + static_cast<ptrdiff_t>(n) * cornersPer;
        GraphQuadCorner q[4] = {};
        for (int m = 0; m < cornersPer; ++m) {
            q[m] = {corners[m].x, corners[m].y, corners[m].u, corners[m].v, 0.0f, 0.0f};
            // Fixed to the graph, every item takes the whole graph's corners.
            if (kind == 2) BlendCoordinates(q[m], piece.vertices[m][0], piece.vertices[m][1], *blendPiece);
        }
        if (!AppendCorners(c, kind, q, order, vertices)) return 0;
    }
    return 0;
}

} // namespace

int G_D3D11_DrawGraphAtPoint(int x, int y, float xf, float yf, GRAPHDATA *graph, GRAPHDATA *blendGraph, int transFlag,
                             int intFlag)
{
    if (NoDevice()) return -1;
    const int64_t right = int64_t{x} + graph->width, bottom = int64_t{y} + graph->height;
    if (OutsideDrawArea(x, y, right, bottom)) return 0;
    uint32_t flags = GraphFlags(graph, static_cast<uint32_t>(transFlag));
    if (intFlag) flags |= D3D11_DRAW_INTEGER_POSITION;
    const DrawContext c = BeginGraphDraw(graph, blendGraph, flags);
    const bool inside = InsideDrawArea(x, y, right, bottom);
    return DrawPieces(c, [&](int i, const GRAPHDRAWPIECE &p, int kind, GraphQuadCorner(&q)[4]) {
        for (int k = 0; k < 4; ++k) {
            q[k] = {p.vertices[k][0] + xf, p.vertices[k][1] + yf, p.vertices[k][2], p.vertices[k][3], 0.0f, 0.0f};
            if (kind == 2) BlendCoordinates(q[k], p.vertices[k][0], p.vertices[k][1], BlendPiece(c, i));
        }
        if (!inside)
            ClampQuad(q, 1.0f / static_cast<float>(p.piece->textureWidth),
                      1.0f / static_cast<float>(p.piece->textureHeight));
    });
}

int G_D3D11_DrawGraphStretched(int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f, float y2f,
                               GRAPHDATA *graph, GRAPHDATA *blendGraph, int transFlag, int intFlag)
{
    if (NoDevice() || x1 == x2 || y1 == y2) return -1;
    const int left = x1 < x2 ? x1 : x2, right = x1 < x2 ? x2 : x1;
    const int top = y1 < y2 ? y1 : y2, bottom = y1 < y2 ? y2 : y1;
    if (OutsideDrawArea(left, top, right, bottom)) return 0;
    uint32_t flags = GraphFlags(graph, static_cast<uint32_t>(transFlag));
    if (intFlag && GraphicsState.textureFilterMode != 1) flags |= D3D11_DRAW_INTEGER_POSITION;
    const DrawContext c = BeginGraphDraw(graph, blendGraph, flags);
    // Reversed corners give negative factors: the graph is mirrored.
    const float sx = (x2f - x1f) / graph->widthF, sy = (y2f - y1f) / graph->heightF;
    const bool inside = InsideDrawArea(left, top, right, bottom);
    return DrawPieces(c, [&](int i, const GRAPHDRAWPIECE &p, int kind, GraphQuadCorner(&q)[4]) {
        for (int k = 0; k < 4; ++k) {
            q[k] = {p.vertices[k][0] * sx + x1f, p.vertices[k][1] * sy + y1f, p.vertices[k][2], p.vertices[k][3],
                    0.0f, 0.0f};
            if (kind == 2) BlendCoordinates(q[k], p.vertices[k][0], p.vertices[k][1], BlendPiece(c, i));
        }
        if (!inside)
            ClampQuad(q, 1.0f / (static_cast<float>(p.piece->textureWidth) * sx),
                      1.0f / (static_cast<float>(p.piece->textureHeight) * sy));
    });
}

int G_D3D11_DrawGraphRotated(int x, int y, float xf, float yf, double scale, double angle, GRAPHDATA *graph,
                             GRAPHDATA *blendGraph, int transFlag, int turnFlag, int intFlag)
{
    if (NoDevice() || scale == 0.0) return -1;
    const float s = static_cast<float>(scale);
    const TurnSetup setup = ChooseTurnSetup(x, y, xf, yf, s, angle, graph, intFlag, CentreRow);
    return DrawTurned(setup, s, static_cast<float>(angle), graph, blendGraph, transFlag, turnFlag);
}

int G_D3D11_DrawGraphRotatedF(int, int, float xf, float yf, float scale, float angle, GRAPHDATA *graph,
                              GRAPHDATA *blendGraph, int transFlag, int turnFlag, int)
{
    if (NoDevice() || scale == 0.0f) return -1;
    return DrawTurned(FilteredTurn(xf, yf, graph, 0.0f), scale, angle, graph, blendGraph, transFlag, turnFlag);
}

int G_D3D11_DrawGraphQuadList(const TEXPRIMLIST *list, GRAPHDATA *graph, GRAPHDATA *blendGraph)
{
    return DrawList(list, graph, blendGraph, 4);
}

int G_D3D11_DrawGraphTriangleList(const TEXPRIMLIST *list, GRAPHDATA *graph, GRAPHDATA *blendGraph)
{
    return DrawList(list, graph, blendGraph, 3);
}

int G_D3D11_DrawGraphVertices2D(const VTX2D_TEX *vertices, int count, int primitiveType, void *graphOrShadowMap,
                                int transFlag, int textureFit, int mark3D, int turnFlag, int drawPiece,
                                int shadowMapFlag)
{
    if (NoDevice() || count < 0 || (count > 0 && vertices == nullptr)) return -1;
    GRAPHDATA *graph = nullptr;
    if (!shadowMapFlag && graphOrShadowMap != nullptr) {
        graph = static_cast<GRAPHDATA *>(graphOrShadowMap);
        if (drawPiece < 0 || drawPiece >= graph->drawList.count) return -1;
    }
    G_D3D11_FlushVertexBatch(-1, 0);
    uint32_t flags = textureFit == 1 ? 0x1000u : 0x5000u;
    if (mark3D) flags |= 0x880u;
    flags |= static_cast<uint32_t>(transFlag);
    bool prepare = true;
    if (shadowMapFlag) {
        // The map's block holds its depth texture and that texture's view.
        SHADOWMAPDATA *map = static_cast<SHADOWMAPDATA *>(graphOrShadowMap);
        const bool live = map != nullptr &&
                          HandleRecordOfType<SHADOWMAPDATA>(map->header.handle, HANDLE_TYPE_SHADOWMAP) == map &&
                          map->backEnd != nullptr && map->backEnd->texture != nullptr;
        if (live) {
            G_D3D11_SetDrawTexture(static_cast<ID3D11Texture2D *>(map->backEnd->texture),
                                   static_cast<ID3D11ShaderResourceView *>(map->backEnd->surface));
            flags |= D3D11_DRAW_TEXTURED;
        }
        prepare = live;
    } else if (graph != nullptr) {
        SetPieceTexture(GraphDrawPieces(graph)[drawPiece]);
        flags = GraphFlags(graph, flags);
    } else {
        G_D3D11_SetDrawTexture(nullptr, nullptr);
    }
    if (prepare) PrepareIfNeeded(flags);

    // The caller's array stays as it was: a fitted or colour-swapped draw
    // sends a copy.
    const bool fit = textureFit == 1 && graph != nullptr && count >= 6;
    const bool level9 = D3D11DeviceState.featureLevel < D3D_FEATURE_LEVEL_10_0;
    const VTX2D_TEX *send = vertices;
    std::vector<VTX2D_TEX> copy;
    if (fit || (level9 && count > 0)) {
        copy.assign(vertices, vertices + count);
        send = copy.data();
    }
    if (fit) {
        // The graph's first piece stretched over every group of six.
        const GRAPHDRAWPIECE &p = GraphDrawPieces(graph)[0];
        float left = p.vertices[0][2], right = p.vertices[3][2];
        const float top = p.vertices[0][3], bottom = p.vertices[3][3];
        if (turnFlag) std::swap(left, right);
        const float us[6] = {left, right, left, right, left, right}, vs[6] = {top, top, bottom, bottom, bottom, top};
        for (int n = 0; n + 6 <= count; n += 6)
            for (int k = 0; k < 6; ++k) copy[n + k].u = us[k], copy[n + k].v = vs[k];
    }
    if (level9) {
        // Colours of 9.x layouts are R8G8B8A8: red and blue change places.
        for (VTX2D_TEX &v : copy)
            v.color = (v.color & 0xFF00FF00u) | (v.color >> 16 & 0xFFu) | (v.color & 0xFFu) << 16;
    }
    return G_D3D11_DrawGeneral(D3D11_VTX2D_TEX, primitiveType, send, count, 1);
}

} // namespace Quarn
