// Graphs drawn into free quadrilaterals, caller-built 2D vertex arrays and
// billboards on Direct3D 11. The integer free-quad draw hands an
// axis-parallel rectangle to the stretched draw and, in quad draw mode 0
// without a blend graph, everything else to the float form; what it keeps it
// maps through the graph's two triangle frames. The float form draws a
// parallelogram as two triangles and any other shape as an 8 x 8 vertex grid
// in indexed strips through the general buffers, so the texture follows the
// bilinear shape. 2D vertex arrays go through the general buffers at once,
// their colours in the device's byte order. Billboards put each graph piece
// on a camera-facing quad: world-space vertices into the 3D batch, or, with a
// blend graph, screen-space vertices into the 2D batch. The geometry both
// back ends share lives in Graphics/QnGraphFreeQuad.h and
// Graphics/QnGraphicsBillboard.h. The front end (PutGraphQuad and its float
// twin, the tiles, the vertex-list draws, the billboards) calls these
// through G_Hw_ with handles already checked; main thread only.

#include "Windows/D3D11/QnD3D11GraphDraw.h"

#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphFreeQuad.h"
#include "Graphics/QnGraphicsBillboard.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsState.h"
#include "Quarn/QnGraphicsPolygon.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace Quarn {

namespace {

using namespace D3D11GraphDraw;

// Flags of the vertex-array and billboard draws, besides the textured bit
// and the image's alpha bits that GraphFlags adds.
constexpr uint32_t FLAGS_ARRAY_2D = D3D11_DRAW_CULLING | D3D11_DRAW_ADDRESS_MODES;   // 0x5000
constexpr uint32_t FLAGS_BILLBOARD = D3D11_DRAW_ADDRESS_MODES | D3D11_DRAW_DEPTH_3D | D3D11_DRAW_FOG;   // 0x1880

// ---- Free quadrilaterals --------------------------------------------------------------------------------

// The integer form's own drawing: each piece corner mapped through the frame
// its flag names, no clipping, both triangles turned one way on the screen.
int DrawQuadFrames(const float (&x)[4], const float (&y)[4], GRAPHDATA *graph, GRAPHDATA *blend, int transFlag)
{
    const DrawContext c =
        BeginGraphDraw(graph, blend, GraphFlags(graph, static_cast<uint32_t>(transFlag) | D3D11_DRAW_INTEGER_POSITION));
    const float w = graph->widthF, h = graph->heightF;
    return DrawPieces(
        c,
        [&](int i, const GRAPHDRAWPIECE &p, int kind, GraphQuadCorner(&q)[4]) {
            for (int k = 0; k < 4; ++k) {
                const float px = p.vertices[k][0], py = p.vertices[k][1];
                const bool upper = PieceCornerUsesUpperFrame(p, k);
                q[k] = {QuadFramePoint(x, px, py, w, h, upper), QuadFramePoint(y, px, py, w, h, upper),
                        p.vertices[k][2], p.vertices[k][3], 0.0f, 0.0f};
                if (kind == 2) BlendCoordinates(q[k], px, py, BlendPiece(c, i));
            }
        },
        [](const DrawContext &context, int kind, const GraphQuadCorner(&q)[4]) {
            return AppendCorners(context, kind, q, FrameQuadOrder(q), 6);
        });
}

// ---- Vertex arrays --------------------------------------------------------------------------------------

// The Direct3D 11 topologies a caller's array may name: point list to
// triangle strip. The front end's triangle fan has none.
bool IsArrayTopology(int type)
{
    return type >= D3D11_PRIMITIVE_TOPOLOGY_POINTLIST && type <= D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP;
}

// The opening of a 2D array draw: the batch out, the graph's first piece or
// no texture, the preparation when anything changed.
void OpenArray2D(GRAPHDATA *graph, int transFlag)
{
    G_D3D11_FlushVertexBatch(-1, 0);
    uint32_t flags = FLAGS_ARRAY_2D | static_cast<uint32_t>(transFlag);
    if (graph != nullptr && graph->drawList.count > 0) {
        SetPieceTexture(GraphDrawPieces(graph)[0]);
        flags = GraphFlags(graph, flags);
    } else {
        G_D3D11_SetDrawTexture(nullptr, nullptr);
    }
    PrepareIfNeeded(flags);
}

// The vertices as the device reads them. A layout with R8G8B8A8 colours
// (feature levels 9.x) takes red and blue exchanged: the exchange is made in
// a copy, since the caller's array may be read-only, and the caller's array
// is left as it was.
const VTX2D_TEX *DeviceOrderVertices(const VTX2D_TEX *vertices, int count, std::vector<VTX2D_TEX> &copy)
{
    if (GraphicsState.vertexColorBgra != 0 || count <= 0) return vertices;
    copy.assign(vertices, vertices + count);
    for (VTX2D_TEX &v : copy) v.color = (v.color & 0xFF00FF00u) | (v.color >> 16 & 0xFFu) | (v.color & 0xFFu) << 16;
    return copy.data();
}

// ---- Billboards -----------------------------------------------------------------------------------------

// One billboard piece on its way into the batch.
struct BillboardPiece {
    BillboardPieceQuad quad;
    BillboardScreenQuad screen;
};

// Writes a billboard piece: world-space VTX3D_TEX vertices into the 3D group
// or, with the blend texture, screen-space VTX2D_BLEND vertices (one depth,
// one rhw) into the 2D group; (TL, TR, BL), (BR, BL, TR), every vertex
// coloured.
struct AppendBillboardPiece {
    const BillboardPiece *piece;
    bool operator()(const DrawContext &c, int kind, const GraphQuadCorner(&q)[4]) const
    {
        const int group = kind == 2 ? 0 : 1;
        unsigned char *at = G_D3D11_BatchAppend(group, TRIANGLE_LIST, 6);
        if (at == nullptr) return false;
        const int stride = D3D11VertexStride[G_D3D11_BatchVertexKind(group, kind)];
        for (int k = 0; k < 6; ++k, at += stride) {
            const int m = QuadOrder[k];
            if (kind == 2) {
                PutVertex(at, 2, q[m], piece->screen.z, c.color, piece->screen.rhw);
                continue;
            }
            const VEC3F &w = piece->quad.world[m];
            const float position[3] = {w.x, w.y, w.z}, uv[2] = {q[m].u, q[m].v};
            std::memcpy(at, position, sizeof position);
            std::memcpy(at + offsetof(VTX3D_TEX, color), &c.color, sizeof c.color);
            std::memcpy(at + offsetof(VTX3D_TEX, u), uv, sizeof uv);
        }
        return true;
    }
};

// The billboard piece loop: place(piece, quad) puts a piece's corners in
// the world with their texture coordinates.
template <class Place> int DrawBillboard(GRAPHDATA *graph, GRAPHDATA *blend, int transFlag, Place place)
{
    if (NoDevice()) return -1;
    if (graph->drawList.count < 1) return 0;
    const DrawContext c =
        BeginGraphDraw(graph, blend, GraphFlags(graph, static_cast<uint32_t>(transFlag) | FLAGS_BILLBOARD));
    BillboardPiece piece = {};
    return DrawPieces(
        c,
        [&](int i, const GRAPHDRAWPIECE &p, int kind, GraphQuadCorner(&q)[4]) {
            place(p, &piece.quad);
            if (kind == 2) ProjectBillboardPiece(piece.quad, &piece.screen);
            for (int k = 0; k < 4; ++k) {
                q[k] = {0.0f, 0.0f, piece.quad.u[k], piece.quad.v[k], 0.0f, 0.0f};
                if (kind != 2) continue;
                q[k].x = piece.screen.x[k], q[k].y = piece.screen.y[k];
                BlendCoordinates(q[k], piece.quad.graphX[k], piece.quad.graphY[k], BlendPiece(c, i));
            }
        },
        AppendBillboardPiece{&piece});
}

} // namespace

// ---- Free quadrilaterals --------------------------------------------------------------------------------

int G_D3D11_SetQuadDrawMode(int flag)
{
    D3D11DeviceState.quadDrawMode = flag;
    return 0;
}

int G_D3D11_DrawGraphQuad(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, GRAPHDATA *graph,
                          GRAPHDATA *blendGraph, int transFlag, int quadFlag)
{
    const int x[4] = {x1, x2, x3, x4}, y[4] = {y1, y2, y3, y4};
    const auto f = [](int value) { return static_cast<float>(value); };
    switch (ChooseQuadRoute(x, y, D3D11DeviceState.quadDrawMode)) {
    case QuadRoute::Stretched:
        return G_D3D11_DrawGraphStretched(x1, y1, x4, y4, f(x1), f(y1), f(x4), f(y4), graph, blendGraph, transFlag,
                                          1);
    case QuadRoute::FloatForm:
        return G_D3D11_DrawGraphQuadF(f(x1), f(y1), f(x2), f(y2), f(x3), f(y3), f(x4), f(y4), graph, blendGraph,
                                      transFlag, quadFlag);
    case QuadRoute::Frames: break;
    }
    if (NoDevice()) return -1;
    const float xf[4] = {f(x1), f(x2), f(x3), f(x4)}, yf[4] = {f(y1), f(y2), f(y3), f(y4)};
    return DrawQuadFrames(xf, yf, graph, blendGraph, transFlag);
}

int G_D3D11_DrawGraphQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                           GRAPHDATA *graph, GRAPHDATA *blendGraph, int transFlag, int quadFlag)
{
    if (NoDevice()) return -1;
    // The grid carries no blend texture coordinates: a blend graph takes the
    // integer form, and the corners lose their fractions.
    if (FloatQuadNeedsIntegerForm())
        return G_D3D11_DrawGraphQuad(QuadCornerToInt(x1), QuadCornerToInt(y1), QuadCornerToInt(x2),
                                     QuadCornerToInt(y2), QuadCornerToInt(x3), QuadCornerToInt(y3),
                                     QuadCornerToInt(x4), QuadCornerToInt(y4), graph, blendGraph, transFlag,
                                     quadFlag);
    BeginGraphDraw(graph, blendGraph, GraphFlags(graph, static_cast<uint32_t>(transFlag)));
    const GRAPHDRAWPIECE *pieces = GraphDrawPieces(graph);
    const int count = graph->drawList.count;
    if (count == 1) return G_D3D11_DrawGraphQuadPiece(x1, y1, x2, y2, x3, y3, x4, y4, &pieces[0], 0) < 0 ? -1 : 0;
    const float x[4] = {x1, x2, x3, x4}, y[4] = {y1, y2, y3, y4};
    DrawPiecesInQuad(x, y, pieces, count, graph->widthF, graph->heightF,
                     [](const float (&px)[4], const float (&py)[4], const GRAPHDRAWPIECE *piece) {
                         G_D3D11_DrawGraphQuadPiece(px[0], py[0], px[1], py[1], px[2], py[2], px[3], py[3], piece, 0);
                     });
    return 0;
}

int G_D3D11_DrawGraphQuadPiece(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                               const GRAPHDRAWPIECE *piece, int parallelogram)
{
    if (NoDevice() || piece == nullptr) return -1;
    SetPieceTexture(*piece);
    if (D3D11DrawMode.textureChanged) G_D3D11_SelectDrawShading();
    // One-texture vertices only: nothing shows without the piece's texture.
    if (D3D11VertexBatch.textureKind != 1) return 0;
    const float x[4] = {x1, x2, x3, x4}, y[4] = {y1, y2, y3, y4};
    const uint32_t colour = D3D11VertexBatch.drawColor;
    const float z = GraphicsState.depth2D;
    if (parallelogram == 0 && !IsQuadParallelogram(x, y)) {
        VTX2D_TEX grid[FREE_QUAD_GRID_VERTICES];
        FillQuadGrid(x, y, *piece, colour, z, grid);
        G_D3D11_DrawVertexGrid(grid, FREE_QUAD_GRID_SIDE, FREE_QUAD_GRID_SIDE);
        return 0;
    }
    GraphQuadCorner q[4];
    InsetParallelogramCorners(x, y, *piece, q);
    const DrawContext c = {colour, z, nullptr, nullptr};
    AppendCorners(c, 1, q, ParallelogramOrder(x, y), 6);
    return 0;
}

int G_D3D11_DrawVertexGrid(const VTX2D_TEX *vertices, int columns, int rows)
{
    if (NoDevice() || vertices == nullptr || !GridFitsStrips(columns, rows)) return -1;
    G_D3D11_FlushVertexBatch(-1, 0);
    return DrawGridStrips(columns, rows, [&](const uint16_t *indices, int count) {
        G_D3D11_DrawGeneralIndexed(D3D11_VTX2D_TEX, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, vertices, columns * rows,
                                   indices, count, DXGI_FORMAT_R16_UINT, 1);
    });
}

// ---- 2D vertex arrays -----------------------------------------------------------------------------------

int G_D3D11_DrawVertices2D(const VTX2D_TEX *vertices, int count, int primitiveType, GRAPHDATA *graph, int transFlag)
{
    if (NoDevice() || count < 0 || (count > 0 && vertices == nullptr)) return -1;
    if (!IsArrayTopology(primitiveType)) return 0;
    OpenArray2D(graph, transFlag);
    std::vector<VTX2D_TEX> copy;
    const VTX2D_TEX *sent = DeviceOrderVertices(vertices, count, copy);
    G_D3D11_DrawGeneral(D3D11_VTX2D_TEX, primitiveType, sent, count, 1);
    return 0;
}

int G_D3D11_DrawIndexedVertices2D(const VTX2D_TEX *vertices, int vertexCount, const uint16_t *indices,
                                  int indexCount, int primitiveType, GRAPHDATA *graph, int transFlag)
{
    if (NoDevice() || vertexCount < 0 || indexCount < 0) return -1;
    if ((vertexCount > 0 && vertices == nullptr) || (indexCount > 0 && indices == nullptr)) return -1;
    if (!IsArrayTopology(primitiveType)) return 0;
    OpenArray2D(graph, transFlag);
    std::vector<VTX2D_TEX> copy;
    const VTX2D_TEX *sent = DeviceOrderVertices(vertices, vertexCount, copy);
    G_D3D11_DrawGeneralIndexed(D3D11_VTX2D_TEX, primitiveType, sent, vertexCount, indices, indexCount,
                               DXGI_FORMAT_R16_UINT, 1);
    return 0;
}

// ---- Billboards -----------------------------------------------------------------------------------------

int G_D3D11_DrawGraphBillboard(const VEC3F *position, float centreX, float centreY, float size, float angle,
                               GRAPHDATA *graph, GRAPHDATA *blendGraph, int transFlag, int turnFlag, int, int)
{
    if (position == nullptr || graph == nullptr) return -1;
    return DrawBillboard(graph, blendGraph, transFlag, [&](const GRAPHDRAWPIECE &p, BillboardPieceQuad *quad) {
        PlaceBillboardPiece(*position, *graph, p, centreX, centreY, size, angle, turnFlag == 1, quad);
    });
}

int G_D3D11_DrawGraphQuadBillboard(const VEC3F *position, const float *corners, GRAPHDATA *graph,
                                   GRAPHDATA *blendGraph, int transFlag, int, int)
{
    if (position == nullptr || corners == nullptr || graph == nullptr) return -1;
    return DrawBillboard(graph, blendGraph, transFlag, [&](const GRAPHDRAWPIECE &p, BillboardPieceQuad *quad) {
        PlaceQuadBillboardPiece(*position, corners, *graph, p, quad);
    });
}

} // namespace Quarn
