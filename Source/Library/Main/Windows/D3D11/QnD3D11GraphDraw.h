// What the Direct3D 11 back end's graph draws share (QnD3D11DrawGraph.cpp,
// QnD3D11DrawQuad.cpp): the flag word of a graph, the prologue that binds
// the first piece and prepares when anything changed, the blend graph's
// piece pairing and texture coordinates, the writing of 2D vertices of the
// batch's texture kind, and the loop that draws a graph piece by piece.
// Positions are the graph's pixel coordinates as they are: this device needs
// no half-pixel offset. Main thread only.
#pragma once

#include "Windows/D3D11/QnD3D11State.h"

#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphQuadGeometry.h"
#include "Graphics/QnGraphicsState.h"
#include "Quarn/QnGraphicsPolygon.h"
#include "Windows/D3D11/QnD3D11Texture.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Quarn {
namespace D3D11GraphDraw {

constexpr int TRIANGLE_LIST = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;

inline bool NoDevice() { return D3D11DeviceState.device == nullptr; }

// What every piece of one draw shares.
struct DrawContext {
    uint32_t color;
    float z;
    GRAPHDATA *graph;
    GRAPHDATA *blend;
};

// A graph draw's flag word: textured, and the image's alpha bits.
inline uint32_t GraphFlags(const GRAPHDATA *graph, uint32_t flags)
{
    flags |= D3D11_DRAW_TEXTURED;
    if (graph->image->request.alphaChannel) flags |= D3D11_DRAW_GRAPH_ALPHA;
    if (graph->image->request.alphaTest) flags |= D3D11_DRAW_ALPHA_TEST_GRAPH;
    return flags;
}

inline void PrepareIfNeeded(uint32_t flags)
{
    if (GraphicsState.drawSettingsChanged || D3D11DrawMode.statesChanged ||
        static_cast<int32_t>(flags) != D3D11DrawMode.lastFlags)
        G_D3D11_PrepareDraw(static_cast<int>(flags));
}

inline void SetPieceTexture(const GRAPHDRAWPIECE &piece)
{
    const D3D11TexturePieceObjects *o = D3D11PieceObjects(piece.piece);
    G_D3D11_SetDrawTexture(o->texture, o->shaderResourceView);
}

// The prologue of every batched graph draw: the first piece's texture, the
// preparation when anything changed, the colour and depth of the vertices.
inline DrawContext BeginGraphDraw(GRAPHDATA *graph, GRAPHDATA *blend, uint32_t flags)
{
    SetPieceTexture(GraphDrawPieces(graph)[0]);
    PrepareIfNeeded(flags);
    return DrawContext{D3D11VertexBatch.drawColor, GraphicsState.depth2D, graph, blend};
}

// The blend graph's piece that goes with the graph's piece i: the same
// index when both have as many pieces, else the first.
inline const GRAPHDRAWPIECE &BlendPiece(const DrawContext &c, int i)
{
    return GraphDrawPieces(c.blend)[c.blend->drawList.count == c.graph->drawList.count ? i : 0];
}

inline void SetBlendPiece(const GRAPHDRAWPIECE &piece)
{
    const D3D11TexturePieceObjects *o = D3D11PieceObjects(piece.piece);
    G_D3D11_SetBlendTexture(o->texture, o->shaderResourceView, piece.piece->textureWidth,
                            piece.piece->textureHeight);
}

inline void BlendCoordinates(GraphQuadCorner &corner, float localX, float localY, const GRAPHDRAWPIECE &blendPiece)
{
    GraphBlendCoordinates(corner, localX, localY, blendPiece, D3D11DrawMode.blendWidthInverse,
                          D3D11DrawMode.blendHeightInverse);
}

// Writes one vertex of the batch's texture kind: VTX2D_TEX for kind 1;
// VTX2D_BLEND for kind 2, whose second colour is left as it is. Fields are
// written one by one: the mapped buffer is not read.
inline void PutVertex(unsigned char *at, int kind, const GraphQuadCorner &corner, float z, uint32_t color,
                      float rhw = 1.0f)
{
    const float head[4] = {corner.x, corner.y, z, rhw};
    std::memcpy(at, head, sizeof head);
    std::memcpy(at + 16, &color, sizeof color);
    if (kind == 2) {
        const float tail[4] = {corner.bu, corner.bv, corner.u, corner.v};
        std::memcpy(at + offsetof(VTX2D_BLEND, u), tail, sizeof tail);
        return;
    }
    const float tail[2] = {corner.u, corner.v};
    std::memcpy(at + offsetof(VTX2D_TEX, u), tail, sizeof tail);
}

// The corner order of a quad in the batch: (TL, TR, BL), (BR, BL, TR).
constexpr int QuadOrder[6] = {0, 1, 2, 3, 2, 1};

// Appends n corners of q in the given order, every vertex coloured; false
// when the batch cannot take them.
inline bool AppendCorners(const DrawContext &c, int kind, const GraphQuadCorner *q, const int *order, int n)
{
    unsigned char *at = G_D3D11_BatchAppend(0, TRIANGLE_LIST, n);
    if (at == nullptr) return false;
    const int stride = D3D11VertexStride[kind];
    for (int k = 0; k < n; ++k) PutVertex(at + k * stride, kind, q[order[k]], c.z, c.color);
    return true;
}

// Puts a piece quad into the 2D batch in the plain order.
struct AppendPlainQuad {
    bool operator()(const DrawContext &c, int kind, const GraphQuadCorner (&q)[4]) const
    {
        return AppendCorners(c, kind, q, QuadOrder, 6);
    }
};

// The piece loop: corners(i, piece, kind, quad) fills the quad's positions,
// texture and (for kind 2) blend coordinates of piece i, and append(context,
// kind, quad) puts it into the batch. Each piece after the first is another
// texture, so the batch has been flushed and the shading is chosen again;
// with a blend graph every piece binds its own pair and chooses again only
// when a texture changed.
template <class Corners, class Append = AppendPlainQuad>
int DrawPieces(const DrawContext &c, Corners corners, Append append = Append())
{
    const int count = c.graph->drawList.count;
    GRAPHDRAWPIECE *pieces = GraphDrawPieces(c.graph);
    for (int i = 0; i < count; ++i) {
        if (c.blend != nullptr) {
            SetPieceTexture(pieces[i]);
            SetBlendPiece(BlendPiece(c, i));
            if (D3D11DrawMode.textureChanged) G_D3D11_SelectDrawShading();
        } else if (i > 0) {
            SetPieceTexture(pieces[i]);
            G_D3D11_SelectDrawShading();
        }
        // Without a texture, or with a blend texture left from elsewhere
        // but no blend graph to take coordinates from, nothing shows.
        const int kind = D3D11VertexBatch.textureKind;
        if (kind != 1 && (kind != 2 || c.blend == nullptr)) return 0;
        GraphQuadCorner q[4];
        corners(i, pieces[i], kind, q);
        if (!append(c, kind, q)) return 0;
    }
    return 0;
}

} // namespace D3D11GraphDraw

// The float free-quad draw of one piece (QnD3D11DrawQuad.cpp): corners
// top-left, top-right, bottom-left, bottom-right; a parallelogram (or any
// shape when the flag is set) as two triangles into the batch, any other
// shape as the 8 x 8 grid. 0, or -1 without a device or piece.
int G_D3D11_DrawGraphQuadPiece(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                               const GRAPHDRAWPIECE *piece, int parallelogram);
// Draws columns x rows VTX2D_TEX vertices (row by row, the texture and the
// preparation already set) as indexed triangle strips through the general
// buffers, after flushing the batch. 0, or -1 without a device or vertices
// and for a grid GridFitsStrips refuses (then nothing is flushed or drawn).
int G_D3D11_DrawVertexGrid(const VTX2D_TEX *vertices, int columns, int rows);

} // namespace Quarn
