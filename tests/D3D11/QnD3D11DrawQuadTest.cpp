// Free-quadrilateral graph drawing, 2D vertex arrays and billboards of the
// Direct3D 11 back end on Wine's device, with the library started on
// Direct3D 11: which form a quadrilateral takes (the stretched draw, two
// inset triangles, the frames of the integer form with their winding, the
// 8 x 8 grid in indexed strips, read from the general buffers), the grid's
// chunks and refusals, a divided graph placed piece by piece, the caller's
// vertex colours in the device's byte order on a 9.x layout and unchanged
// afterwards, the world-space corners of billboards (size, centre, turn, the
// free corners, a divided graph's pieces inside them) and the screen-space
// vertices of a blended one, and a piece refused without a device (the
// draws both back ends refuse alike are Graphics/QnDeviceRenderersTest.cpp).

#include "Windows/D3D11/QnD3D11GraphDraw.h"
#include "Windows/D3D11/QnD3D11Shader.h"
#include "Windows/D3D11/QnD3D11State.h"
#include "Windows/D3D11/QnD3D11Texture.h"

#include "QnD3D11TestSupport.h"
#include "QnLogCapture.h"
#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphTestImage.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsState.h"
#include "Windows/Graphics/QnGraphicsWin.h"
#include "Quarn.h"
#include "Quarn/QnGraphics3D.h"
#include "Quarn/QnGraphicsPolygon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Quarn;
using namespace QnD3D11Test;

namespace {

constexpr int W = 320;
constexpr int TRIANGLE_LIST = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
constexpr int TRIANGLE_STRIP = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP;

uint32_t Texel(int x, int y)
{
    return 0xFF000000u | uint32_t(x * 4 & 0xFF) << 16 | uint32_t(y * 4 & 0xFF) << 8 | 0x55u;
}

// The last n vertices appended, as the next flush will draw them.
template <class Vertex> const Vertex *Last(int n)
{
    return reinterpret_cast<const Vertex *>(D3D11VertexBatch.cursor) - n;
}

// ---- What reached the device ----

struct Call {
    std::string method;
    int count;
};
std::vector<Call> Calls;

void Observe(D3D11ApiCall &call)
{
    if (std::strcmp(call.method, "Draw") == 0 || std::strcmp(call.method, "DrawIndexed") == 0)
        Calls.push_back({call.method, static_cast<int>(call.arguments[0])});
}

struct Observing {
    Observing() : previous(SetD3D11ApiObserver(Observe)) { Calls.clear(); }
    ~Observing() { SetD3D11ApiObserver(previous); }
    D3D11ApiObserver previous;
};

std::vector<int> IndexedCounts()
{
    std::vector<int> counts;
    for (const Call &c : Calls)
        if (c.method == "DrawIndexed") counts.push_back(c.count);
    return counts;
}

template <class T> std::vector<T> GeneralContents(ID3D11Buffer *buffer, int count)
{
    const std::vector<uint8_t> bytes = ReadBuffer(buffer);
    std::vector<T> items(static_cast<size_t>(count));
    if (bytes.size() >= items.size() * sizeof(T)) std::memcpy(items.data(), bytes.data(), items.size() * sizeof(T));
    return items;
}

// Twice the signed area of the screen triangle: above 0 for one winding.
float Turn(const VTX2D_TEX &a, const VTX2D_TEX &b, const VTX2D_TEX &c)
{
    return (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
}

class D3D11DrawQuadTest : public LibraryOnD3D11Suite {
protected:
    void SetUp() override
    {
        ASSERT_EQ(G_Hw_GetApiKind(), GRAPHICS_API_KIND_D3D11);
        saved_ = GraphicsState;
        GraphicsState.textureFilterMode = 0;
        GraphicsState.depth2D = 0.25f;
        GraphicsState.blendGraphX = GraphicsState.blendGraphY = 0;
        GraphicsState.blendGraphPosMode = 0;
        GraphicsState.blendGraph = -1;
        G_D3D11_SetQuadDrawMode(0);
        G_D3D11_FlushVertexBatch(-1, 0);
        D3D11VertexBatch.drawColor = 0xFFFFFFFFu;
    }
    void TearDown() override
    {
        G_D3D11_FlushVertexBatch(-1, 0);
        G_D3D11_SetBlendGraph(nullptr, 0, nullptr);
        G_D3D11_SetQuadDrawMode(0);
        for (int graph : graphs_) ReleaseGraph(graph);
        GraphicsState.textureFilterMode = saved_.textureFilterMode;
        GraphicsState.depth2D = saved_.depth2D;
        GraphicsState.blendGraphPosMode = saved_.blendGraphPosMode;
        GraphicsState.blendGraph = saved_.blendGraph;
    }
    // A graph of the pattern, with textures of at most limit texels a side.
    GRAPHDATA *Graph(int width, int height, int limit = 4096)
    {
        GraphicsState.maxTextureWidth = GraphicsState.maxTextureHeight = limit;
        BASEIMAGE image = QnTest::MakePatternImage(width, height, Texel);
        const int graph = MakeGraphFromBaseImage(&image);
        FreeBaseImagePixels(&image);
        GraphicsState.maxTextureWidth = GraphicsState.maxTextureHeight = 4096;
        EXPECT_GT(graph, 0);
        graphs_.push_back(graph);
        return LookupGraph(graph, 0);
    }
    static int AlphaBits(const GRAPHDATA *graph)
    {
        return (graph->image->request.alphaChannel ? 0x10000 : 0) | (graph->image->request.alphaTest ? 0x20000 : 0);
    }

    GraphicsStateRecord saved_;
    std::vector<int> graphs_;
};

// ---- Which form a quadrilateral takes --------------------------------------------------------------------

// The integer form: an axis-parallel rectangle goes to the stretched draw at
// whole pixels; in mode 0 anything else goes to the float form (here a
// trapezoid, so a grid); in mode 1 it stays and draws two triangles through
// its frames, with the corners where they were given.
TEST_F(D3D11DrawQuadTest, TheIntegerFormHandsOverByShapeAndMode)
{
    GRAPHDATA *graph = Graph(64, 64);
    struct Case {
        const char *what;
        int mode;
        int x[4], y[4];
        int pending;         // vertices left in the batch
        int gridDraws;       // indexed draws of a grid
        int integerFlag;     // the integer-position bit of the preparation
    };
    const Case cases[] = {
        {"rectangle, mode 0", 0, {0, 64, 0, 64}, {0, 0, 64, 64}, 6, 0, 0x2},
        {"rectangle, mode 1", 1, {0, 64, 0, 64}, {0, 0, 64, 64}, 6, 0, 0x2},
        {"trapezoid, mode 0", 0, {0, 64, -16, 80}, {0, 0, 64, 64}, 0, 1, 0},
        {"trapezoid, mode 1", 1, {0, 64, -16, 80}, {0, 0, 64, 64}, 6, 0, 0x2},
    };
    for (const Case &c : cases) {
        G_D3D11_SetQuadDrawMode(c.mode);
        G_D3D11_FlushVertexBatch(-1, 0);
        Observing observing;
        ASSERT_EQ(G_D3D11_DrawGraphQuad(c.x[0], c.y[0], c.x[1], c.y[1], c.x[2], c.y[2], c.x[3], c.y[3], graph, nullptr,
                                        0, 0),
                  0)
            << c.what;
        EXPECT_EQ(D3D11VertexBatch.vertexCount, c.pending) << c.what;
        EXPECT_EQ(IndexedCounts().size(), static_cast<size_t>(c.gridDraws)) << c.what;
        EXPECT_EQ(D3D11DrawMode.lastFlags, 0x8000 | c.integerFlag | AlphaBits(graph)) << c.what;
        if (c.pending == 0) continue;
        // Corners where they were given: TL first, BR fourth, with the graph's corners' texture coordinates.
        const VTX2D_TEX *v = Last<VTX2D_TEX>(6);
        EXPECT_EQ(v[0].x, float(c.x[0])) << c.what;
        EXPECT_EQ(v[0].y, float(c.y[0])) << c.what;
        EXPECT_EQ(v[3].x, float(c.x[3])) << c.what;
        EXPECT_EQ(v[3].y, float(c.y[3])) << c.what;
        EXPECT_EQ(v[0].u, 0.0f) << c.what;
        EXPECT_EQ(v[3].u, 1.0f) << c.what;
        EXPECT_EQ(v[3].v, 1.0f) << c.what;
    }
}

// Corners given mirrored (the top-right left of the top-left, or the bottom
// above the top) still make two triangles of one winding in the integer
// form, and a blend graph sends the float form to the integer form.
TEST_F(D3D11DrawQuadTest, TheIntegerFormKeepsOneWindingAndTakesBlendGraphsFromTheFloatForm)
{
    GRAPHDATA *graph = Graph(64, 64);
    G_D3D11_SetQuadDrawMode(1);
    const int shapes[3][8] = {{10, 10, 74, 14, 12, 50, 70, 44},
                              {74, 14, 10, 10, 70, 44, 12, 50},
                              {12, 50, 70, 44, 10, 10, 74, 14}};
    for (const auto &s : shapes) {
        ASSERT_EQ(G_D3D11_DrawGraphQuad(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], graph, nullptr, 0, 0), 0);
        const VTX2D_TEX *v = Last<VTX2D_TEX>(6);
        EXPECT_GT(Turn(v[0], v[1], v[2]), 0.0f) << s[0];
        EXPECT_GT(Turn(v[3], v[4], v[5]), 0.0f) << s[0];
    }
    // Float corners with a blend graph set: truncated, then the frames (no grid).
    GRAPHDATA *blend = Graph(64, 64);
    GraphicsState.blendGraph = blend->header.handle;
    G_D3D11_SetBlendGraphParam(0, std::vector<int>{128}.data());
    G_D3D11_SetQuadDrawMode(0);
    Observing observing;
    ASSERT_EQ(G_D3D11_DrawGraphQuadF(0.9f, 0.5f, 64.7f, 0, -16.2f, 64, 80, 64.9f, graph, blend, 0, 0), 0);
    EXPECT_TRUE(IndexedCounts().empty());
    ASSERT_EQ(D3D11VertexBatch.textureKind, 2);
    const VTX2D_BLEND *b = Last<VTX2D_BLEND>(6);
    EXPECT_EQ(b[0].x, 0.0f);
    EXPECT_EQ(b[1].x, 64.0f);
    EXPECT_EQ(b[3].y, 64.0f);
    EXPECT_EQ(D3D11DrawMode.lastFlags & 0x2, 0x2);
}

// A parallelogram in the float form: two triangles with the texture pulled
// in by a sixteenth of a texel on every side.
TEST_F(D3D11DrawQuadTest, AParallelogramDrawsTwoTrianglesInsetASixteenthOfATexel)
{
    GRAPHDATA *graph = Graph(64, 64);
    Observing observing;
    ASSERT_EQ(G_D3D11_DrawGraphQuadF(0, 0, 64, 0, 16, 64, 80, 64, graph, nullptr, 0, 0), 0);
    EXPECT_TRUE(IndexedCounts().empty());
    ASSERT_EQ(D3D11VertexBatch.vertexCount, 6);
    EXPECT_EQ(D3D11VertexBatch.topology, TRIANGLE_LIST);
    const float in = 0.0625f / 64.0f;
    const float xs[6] = {0, 64, 16, 80, 16, 64}, ys[6] = {0, 0, 64, 64, 64, 0};
    const float us[6] = {in, 1 - in, in, 1 - in, in, 1 - in}, vs[6] = {in, in, 1 - in, 1 - in, 1 - in, in};
    const VTX2D_TEX *v = Last<VTX2D_TEX>(6);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(v[k].x, xs[k]) << k;
        EXPECT_EQ(v[k].y, ys[k]) << k;
        EXPECT_FLOAT_EQ(v[k].u, us[k]) << k;
        EXPECT_FLOAT_EQ(v[k].v, vs[k]) << k;
        EXPECT_EQ(v[k].z, 0.25f) << k;
        EXPECT_EQ(v[k].color, 0xFFFFFFFFu) << k;
    }
    EXPECT_EQ(D3D11DrawMode.lastFlags, 0x8000 | AlphaBits(graph));
}

// A trapezoid in the float form: the batch is drawn first, then one indexed
// strip draw of the 64-vertex grid (7 row pairs of 16 indices joined by 12
// repeated ones), read from the general buffers.
TEST_F(D3D11DrawQuadTest, ATrapezoidDrawsTheGridAsOneChunkOfStrips)
{
    GRAPHDATA *graph = Graph(64, 64);
    ASSERT_EQ(G_D3D11_DrawGraphAtPoint(100, 100, 100, 100, graph, nullptr, 0, 1), 0);
    Observing observing;
    D3D11VertexBatch.drawColor = 0xFF804020u;
    ASSERT_EQ(G_D3D11_DrawGraphQuadF(0, 0, 64, 0, -16, 64, 80, 64, graph, nullptr, 0, 0), 0);
    ASSERT_EQ(Calls.size(), 2u);
    EXPECT_EQ(Calls[0].method, "Draw");   // the pending quad, flushed first
    EXPECT_EQ(Calls[0].count, 6);
    EXPECT_EQ(IndexedCounts(), std::vector<int>{124});
    EXPECT_EQ(D3D11VertexBatch.vertexCount, 0);
    EXPECT_EQ(D3D11BoundState.topology, TRIANGLE_STRIP);
    EXPECT_EQ(D3D11BoundState.indexFormat, DXGI_FORMAT_R16_UINT);

    const std::vector<VTX2D_TEX> grid = GeneralContents<VTX2D_TEX>(D3D11GeneralBuffers.vertexBuffer, 64);
    struct Expect {
        int index;
        float x, y, u, v;
    };
    // The rows run from the top edge to the bottom one, each split in 7; a
    // whole-graph piece has no inset (its edges meet no other piece).
    const Expect expected[] = {{0, 0, 0, 0, 0},       {7, 64, 0, 1, 0},      {56, -16, 64, 0, 1},
                               {63, 80, 64, 1, 1},    {8, -16.0f / 7, 64.0f / 7, 0, 1.0f / 7},
                               {36, 1856.0f / 49, 4 * 64.0f / 7, 4.0f / 7, 4.0f / 7}};
    for (const Expect &e : expected) {
        const VTX2D_TEX &g = grid[static_cast<size_t>(e.index)];
        EXPECT_NEAR(g.x, e.x, 1e-4f) << e.index;
        EXPECT_NEAR(g.y, e.y, 1e-4f) << e.index;
        EXPECT_NEAR(g.u, e.u, 1e-6f) << e.index;
        EXPECT_NEAR(g.v, e.v, 1e-6f) << e.index;
        EXPECT_EQ(g.z, 0.25f) << e.index;
        EXPECT_EQ(g.rhw, 1.0f) << e.index;
        EXPECT_EQ(g.color, 0xFF804020u) << e.index;
    }
    const std::vector<uint16_t> indices = GeneralContents<uint16_t>(D3D11GeneralBuffers.indexBuffer, 124);
    const std::vector<uint16_t> head(indices.begin(), indices.begin() + 20);
    // Lower then upper vertex per column; the pair's last index and the
    // next pair's first index repeated.
    EXPECT_EQ(head, (std::vector<uint16_t>{8, 0, 9, 1, 10, 2, 11, 3, 12, 4, 13, 5, 14, 6, 15, 7, 7, 16, 16, 8}));
    EXPECT_EQ(indices[122], 63);
    EXPECT_EQ(indices[123], 55);
}

// A divided graph in the float form: each piece placed where its part of
// the graph falls inside the quadrilateral, one grid per piece; a piece
// that fills only part of its texture has its grid's texture coordinates
// inset by a thousandth of a pixel where it meets another piece.
TEST_F(D3D11DrawQuadTest, ADividedGraphPlacesEachPieceInsideTheQuadrilateral)
{
    GRAPHDATA *graph = Graph(64, 64, 32);
    ASSERT_EQ(graph->drawList.count, 4);
    Observing observing;
    ASSERT_EQ(G_D3D11_DrawGraphQuadF(0, 0, 64, 0, -16, 64, 80, 64, graph, nullptr, 0, 0), 0);
    EXPECT_EQ(IndexedCounts(), (std::vector<int>{124, 124, 124, 124}));
    // The last grid is the bottom-right quarter: from the middle of the
    // quadrilateral to its bottom-right corner, its left and top edges inset.
    const std::vector<VTX2D_TEX> grid = GeneralContents<VTX2D_TEX>(D3D11GeneralBuffers.vertexBuffer, 64);
    EXPECT_NEAR(grid[0].x, 32.0f, 1e-4f);
    EXPECT_NEAR(grid[0].y, 32.0f, 1e-4f);
    EXPECT_NEAR(grid[63].x, 80.0f, 1e-4f);
    EXPECT_NEAR(grid[63].y, 64.0f, 1e-4f);
    EXPECT_EQ(grid[0].u, 0.0f);
    EXPECT_EQ(grid[63].v, 1.0f);
    EXPECT_EQ(D3D11DrawMode.drawTexture, D3D11PieceObjects(GraphDrawPieces(graph)[3].piece)->texture);

    // The same piece as if it filled the middle half of its texture across.
    GRAPHDRAWPIECE inner = GraphDrawPieces(graph)[3];
    for (int k = 0; k < 4; ++k) inner.vertices[k][2] = (k & 1) != 0 ? 0.75f : 0.25f;
    Calls.clear();
    ASSERT_EQ(G_D3D11_DrawGraphQuadPiece(0, 0, 64, 0, -16, 64, 80, 64, &inner, 0), 0);
    EXPECT_EQ(IndexedCounts(), std::vector<int>{124});
    const std::vector<VTX2D_TEX> inset = GeneralContents<VTX2D_TEX>(D3D11GeneralBuffers.vertexBuffer, 64);
    const float du = 0.001f * 0.5f / 32.0f;
    EXPECT_FLOAT_EQ(inset[0].u, 0.25f + du);
    EXPECT_FLOAT_EQ(inset[63].u, 0.75f - du);
    EXPECT_EQ(inset[0].v, 0.0f);   // v still runs over the whole texture
    EXPECT_EQ(inset[63].v, 1.0f);
    // Flag set: two triangles whatever the shape.
    ASSERT_EQ(G_D3D11_DrawGraphQuadPiece(0, 0, 64, 0, -16, 64, 80, 64, &inner, 1), 0);
    EXPECT_EQ(D3D11VertexBatch.vertexCount, 6);
}

// The grid draw by itself: row pairs too many for one chunk of 1,000
// indices go out in several; a grid that cannot be drawn with 16-bit indices
// or whose row pair outgrows a chunk is refused before anything is flushed.
TEST_F(D3D11DrawQuadTest, TheGridGoesOutInChunksAndRefusesWhatItCannotIndex)
{
    GRAPHDATA *graph = Graph(16, 16);
    ASSERT_EQ(G_D3D11_DrawGraphAtPoint(0, 0, 0, 0, graph, nullptr, 0, 1), 0);
    std::vector<VTX2D_TEX> vertices(400 * 4, VTX2D_TEX{1, 1, 0, 1, 0xFFFFFFFFu, 0, 0});
    Observing observing;
    struct Refused {
        int columns, rows;
    };
    for (const Refused &r : {Refused{1, 8}, Refused{8, 1}, Refused{0, 0}, Refused{500, 2}, Refused{257, 256},
                             Refused{300, 219}}) {
        std::vector<VTX2D_TEX> big(static_cast<size_t>(std::max(r.columns * r.rows, 1)));
        EXPECT_EQ(G_D3D11_DrawVertexGrid(big.data(), r.columns, r.rows), -1) << r.columns << " x " << r.rows;
    }
    EXPECT_EQ(G_D3D11_DrawVertexGrid(nullptr, 8, 8), -1);
    EXPECT_TRUE(Calls.empty());
    EXPECT_EQ(D3D11VertexBatch.vertexCount, 6);   // nothing was flushed

    // 400 columns: 800 indices a row pair, so each pair is a chunk of its
    // own (the first two with their trailing repeat).
    ASSERT_EQ(G_D3D11_DrawVertexGrid(vertices.data(), 400, 4), 0);
    EXPECT_EQ(IndexedCounts(), (std::vector<int>{801, 801, 800}));
    EXPECT_EQ(D3D11VertexBatch.vertexCount, 0);
    // 499 columns is the widest row pair a chunk takes.
    Calls.clear();
    std::vector<VTX2D_TEX> wide(499 * 2, VTX2D_TEX{1, 1, 0, 1, 0xFFFFFFFFu, 0, 0});
    EXPECT_EQ(G_D3D11_DrawVertexGrid(wide.data(), 499, 2), 0);
    EXPECT_EQ(IndexedCounts(), std::vector<int>{998});
}

// ---- 2D vertex arrays ------------------------------------------------------------------------------------

// On a layout with R8G8B8A8 colours (the flag of 9.x devices, forced here
// with layouts made for it) the caller's blue-green-red-alpha bytes reach
// the screen as meant, and the caller's array reads as it did; a primitive
// type without a topology draws nothing.
TEST_F(D3D11DrawQuadTest, AVertexArraysColoursReachTheDeviceInItsByteOrderAndStayAsTheyWere)
{
    const int32_t bgra = GraphicsState.vertexColorBgra;
    const uint8_t bytes[4] = {10, 20, 30, 40};
    uint32_t colour = 0;
    std::memcpy(&colour, bytes, 4);
    VTX2D_TEX square[6] = {{0, 0, 0, 1, colour, 0, 0}, {8, 0, 0, 1, colour, 0, 0}, {0, 8, 0, 1, colour, 0, 0},
                           {8, 8, 0, 1, colour, 0, 0}, {0, 8, 0, 1, colour, 0, 0}, {8, 0, 0, 1, colour, 0, 0}};
    const uint16_t indices[6] = {0, 1, 2, 3, 4, 5};
    for (int flag : {1, 0}) {
        GraphicsState.vertexColorBgra = flag;
        ASSERT_EQ(G_D3D11_ReleaseInputLayouts(), 0);
        ASSERT_EQ(G_D3D11_CreateInputLayouts(), 0);
        for (int indexed = 0; indexed < 2; ++indexed) {
            ClearScreen();
            const int result = indexed ? G_D3D11_DrawIndexedVertices2D(square, 6, indices, 6, TRIANGLE_LIST, nullptr, 0)
                                       : G_D3D11_DrawVertices2D(square, 6, TRIANGLE_LIST, nullptr, 0);
            ASSERT_EQ(result, 0);
            EXPECT_EQ(D3D11DrawMode.drawTexture, nullptr);
            EXPECT_EQ(D3D11DrawMode.lastFlags, 0x5000);
            EXPECT_EQ(Screen()[4 * W + 4], 0x1E140Au) << "flag " << flag << ", indexed " << indexed;   // R 30 G 20 B 10
            for (const VTX2D_TEX &v : square) EXPECT_EQ(std::memcmp(&v.color, bytes, 4), 0);
        }
    }
    GraphicsState.vertexColorBgra = bgra;
    ASSERT_EQ(G_D3D11_ReleaseInputLayouts(), 0);
    ASSERT_EQ(G_D3D11_CreateInputLayouts(), 0);

    Observing observing;
    for (int type : {0, 6, 7, -1}) {
        EXPECT_EQ(G_D3D11_DrawVertices2D(square, 6, type, nullptr, 0), 0) << type;
        EXPECT_EQ(G_D3D11_DrawIndexedVertices2D(square, 6, indices, 6, type, nullptr, 0), 0) << type;
    }
    EXPECT_TRUE(Calls.empty());
    EXPECT_EQ(G_D3D11_DrawVertices2D(nullptr, 6, TRIANGLE_LIST, nullptr, 0), -1);
    EXPECT_EQ(G_D3D11_DrawVertices2D(square, -1, TRIANGLE_LIST, nullptr, 0), -1);
    EXPECT_EQ(G_D3D11_DrawIndexedVertices2D(square, 6, nullptr, 6, TRIANGLE_LIST, nullptr, 0), -1);
    EXPECT_EQ(G_D3D11_DrawIndexedVertices2D(square, 6, indices, -1, TRIANGLE_LIST, nullptr, 0), -1);
    EXPECT_TRUE(Calls.empty());
}

// With a graph: its first piece is the texture, the flag word carries the
// graph's bits, and its texels land where the coordinates say.
TEST_F(D3D11DrawQuadTest, AVertexArrayWithAGraphDrawsItsTexels)
{
    GRAPHDATA *graph = Graph(8, 8);
    const uint32_t white = 0xFFFFFFFFu;
    const VTX2D_TEX square[4] = {{20, 20, 0, 1, white, 0, 0},
                                 {28, 20, 0, 1, white, 1, 0},
                                 {20, 28, 0, 1, white, 0, 1},
                                 {28, 28, 0, 1, white, 1, 1}};
    const uint16_t indices[6] = {0, 1, 2, 3, 2, 1};
    ClearScreen();
    ASSERT_EQ(G_D3D11_DrawIndexedVertices2D(square, 4, indices, 6, TRIANGLE_LIST, graph, 1), 0);
    EXPECT_EQ(D3D11DrawMode.drawTexture, D3D11PieceObjects(GraphDrawPieces(graph)[0].piece)->texture);
    EXPECT_EQ(D3D11DrawMode.lastFlags, 0xD001 | AlphaBits(graph));
    const std::vector<uint32_t> s = Screen();
    for (int y : {0, 3, 7})
        for (int x : {0, 5, 7}) EXPECT_EQ(s[static_cast<size_t>(20 + y) * W + 20 + x], Texel(x, y) & 0xFFFFFFu);
    EXPECT_EQ(s[19 * W + 20], 0u);
    EXPECT_EQ(s[20 * W + 28], 0u);
    ClearScreen();
    ASSERT_EQ(G_D3D11_DrawVertices2D(square, 4, TRIANGLE_STRIP, graph, 0), 0);
    EXPECT_EQ(Screen()[27 * W + 27], Texel(7, 7) & 0xFFFFFFu);
}

// ---- Billboards ------------------------------------------------------------------------------------------

class D3D11BillboardTest : public D3D11DrawQuadTest {
protected:
    void SetUp() override
    {
        D3D11DrawQuadTest::SetUp();
        // Looking along +z: the right axis is +x and the up axis +y.
        ASSERT_EQ(SetCameraClipRange(1.0f, 100.0f), 0);
        ASSERT_EQ(SetCameraLookAtUpY(VEC3F{0, 0, -10}, VEC3F{0, 0, 0}), 0);
    }
    static const VTX3D_TEX *Pending3D() { return Last<VTX3D_TEX>(6); }
    static void ExpectCorners(const VTX3D_TEX *v, float left, float right, float top, float bottom, float z,
                              const char *what)
    {
        // (TL, TR, BL), (BR, BL, TR).
        const float xs[6] = {left, right, left, right, left, right}, ys[6] = {top, top, bottom, bottom, bottom, top};
        for (int k = 0; k < 6; ++k) {
            EXPECT_NEAR(v[k].x, xs[k], 1e-5f) << what << " " << k;
            EXPECT_NEAR(v[k].y, ys[k], 1e-5f) << what << " " << k;
            EXPECT_NEAR(v[k].z, z, 1e-5f) << what << " " << k;
        }
    }
};

// A 100 x 50 graph of size 2 is 2 wide and 1 high; the centre names the
// point of the graph (y from the bottom) that lands on the position; the
// turn flag exchanges the left and right u and nothing else.
TEST_F(D3D11BillboardTest, SizeCentreAndTurnPlaceTheCornersInTheWorld)
{
    GRAPHDATA *graph = Graph(100, 50);
    const VEC3F at = {1, 2, 3};
    struct Case {
        const char *what;
        float cx, cy;
        int turn;
        float left, right, top, bottom;
    };
    const Case cases[] = {
        {"centred", 0.5f, 0.5f, 0, 0, 2, 2.5f, 1.5f},
        {"left-bottom", 0.0f, 0.0f, 0, 1, 3, 3, 2},
        {"turned", 0.5f, 0.5f, 1, 0, 2, 2.5f, 1.5f},
    };
    D3D11VertexBatch.drawColor = 0xFF102030u;
    for (const Case &c : cases) {
        ASSERT_EQ(G_D3D11_DrawGraphBillboard(&at, c.cx, c.cy, 2.0f, 0.0f, graph, nullptr, 1, c.turn, 1, 0), 0);
        EXPECT_EQ(D3D11VertexBatch.group, 1) << c.what;
        EXPECT_EQ(D3D11VertexBatch.topology, TRIANGLE_LIST) << c.what;
        EXPECT_EQ(D3D11VertexBatch.textureKind, 1) << c.what;
        const VTX3D_TEX *v = Pending3D();
        ExpectCorners(v, c.left, c.right, c.top, c.bottom, 3, c.what);
        const float uL = c.turn ? 1.0f : 0.0f, uR = 1.0f - uL;
        const float us[6] = {uL, uR, uL, uR, uL, uR}, vs[6] = {0, 0, 1, 1, 1, 0};
        for (int k = 0; k < 6; ++k) {
            EXPECT_EQ(v[k].u, us[k]) << c.what << " " << k;
            EXPECT_EQ(v[k].v, vs[k]) << c.what << " " << k;
            EXPECT_EQ(v[k].color, 0xFF102030u) << c.what << " " << k;
        }
    }
    EXPECT_EQ(D3D11VertexBatch.vertexCount, 18);   // one open batch
    EXPECT_EQ(D3D11DrawMode.lastFlags, 0x9881 | AlphaBits(graph));
    // A quarter turn about the position: the 2 x 1 rectangle stands 1 x 2.
    ASSERT_EQ(G_D3D11_DrawGraphBillboard(&at, 0.5f, 0.5f, 2.0f, 3.14159265f / 2, graph, nullptr, 0, 0, 1, 0), 0);
    const VTX3D_TEX *v = Pending3D();
    EXPECT_NEAR(v[0].x, 0.5f, 1e-5f);
    EXPECT_NEAR(v[0].y, 1.0f, 1e-5f);
    EXPECT_NEAR(v[3].x, 1.5f, 1e-5f);
    EXPECT_NEAR(v[3].y, 3.0f, 1e-5f);
}

// The free billboard: corners (-1, 1), (1, 1), (1, -1), (-1, -1) show the
// image upright and unmirrored; a divided graph puts each piece in its part
// of the quadrilateral (the last piece, bottom right, stays pending) instead
// of every piece over all of it.
TEST_F(D3D11BillboardTest, TheFreeBillboardIsUprightAndPlacesEachPieceOfADividedGraph)
{
    const VEC3F at = {0, 0, 0};
    const float corners[8] = {-1, 1, 1, 1, 1, -1, -1, -1};
    GRAPHDATA *single = Graph(64, 64), *divided = Graph(64, 64, 32);
    ASSERT_EQ(G_D3D11_DrawGraphQuadBillboard(&at, corners, single, nullptr, 0, 1, 0), 0);
    const VTX3D_TEX *v = Pending3D();
    ExpectCorners(v, -1, 1, 1, -1, 0, "single");
    EXPECT_EQ(v[0].u, 0.0f);
    EXPECT_EQ(v[0].v, 0.0f);
    EXPECT_EQ(v[3].u, 1.0f);
    EXPECT_EQ(v[3].v, 1.0f);

    ASSERT_EQ(divided->drawList.count, 4);
    Observing observing;
    ASSERT_EQ(G_D3D11_DrawGraphQuadBillboard(&at, corners, divided, nullptr, 0, 1, 0), 0);
    EXPECT_EQ(Calls.size(), 4u);   // the single one and three pieces went out as the texture changed
    ExpectCorners(Pending3D(), 0, 1, 0, -1, 0, "last piece");
    EXPECT_EQ(D3D11DrawMode.drawTexture, D3D11PieceObjects(GraphDrawPieces(divided)[3].piece)->texture);

    // A graph without texture pieces draws nothing.
    const int32_t pieces = divided->drawList.count;
    divided->drawList.count = 0;
    EXPECT_EQ(G_D3D11_DrawGraphQuadBillboard(&at, corners, divided, nullptr, 0, 1, 0), 0);
    EXPECT_EQ(G_D3D11_DrawGraphBillboard(&at, 0.5f, 0.5f, 1, 0, divided, nullptr, 0, 0, 1, 0), 0);
    divided->drawList.count = pieces;
    EXPECT_EQ(D3D11VertexBatch.vertexCount, 6);
}

// With a blend graph the corners go to the screen: six blend vertices in the
// 2D batch sharing one depth and one rhw, the blend texture fixed to the
// graph (its coordinates from the graph's own corners).
TEST_F(D3D11BillboardTest, ABlendedBillboardLandsInThe2DBatchAtOneDepth)
{
    GRAPHDATA *graph = Graph(64, 32), *blend = Graph(64, 32);
    G_D3D11_SetBlendGraphParam(0, std::vector<int>{128}.data());
    const VEC3F at = {0.5f, -0.25f, 2};
    ASSERT_EQ(G_D3D11_DrawGraphBillboard(&at, 0.5f, 0.5f, 2.0f, 0.3f, graph, blend, 0, 0, 1, 0), 0);
    EXPECT_EQ(D3D11VertexBatch.group, 0);
    ASSERT_EQ(D3D11VertexBatch.textureKind, 2);
    const VTX2D_BLEND *v = Last<VTX2D_BLEND>(6);
    for (int k = 1; k < 6; ++k) {
        EXPECT_EQ(v[k].z, v[0].z) << k;
        EXPECT_EQ(v[k].rhw, v[0].rhw) << k;
    }
    EXPECT_GT(v[0].rhw, 0.0f);
    EXPECT_GT(v[0].z, 0.0f);
    EXPECT_LT(v[0].z, 1.0f);
    // Turned by 0.3 about the middle of the screen's view of the position.
    EXPECT_NE(v[0].y, v[1].y);
    const float us[6] = {0, 1, 0, 1, 0, 1}, vs[6] = {0, 0, 1, 1, 1, 0};
    for (int k = 0; k < 6; ++k) {
        EXPECT_FLOAT_EQ(v[k].u, us[k]) << k;
        EXPECT_FLOAT_EQ(v[k].v, vs[k]) << k;
        EXPECT_FLOAT_EQ(v[k].su, us[k]) << k;
        EXPECT_FLOAT_EQ(v[k].sv, vs[k]) << k;
    }
}

// ---- Without a device ------------------------------------------------------------------------------------

TEST_F(D3D11DrawQuadTest, WithoutADeviceAPieceRefusesAndTheModeIsStored)
{
    GRAPHDATA *graph = Graph(16, 16);
    G_D3D11_SetQuadDrawMode(1);
    ID3D11Device *device = D3D11DeviceState.device;
    D3D11DeviceState.device = nullptr;
    EXPECT_EQ(G_D3D11_DrawGraphQuadPiece(0, 0, 16, 0, 2, 16, 18, 16, &GraphDrawPieces(graph)[0], 0), -1);
    // The mode is stored without a device, and without a flush.
    EXPECT_EQ(G_D3D11_SetQuadDrawMode(0), 0);
    D3D11DeviceState.device = device;
    EXPECT_EQ(D3D11DeviceState.quadDrawMode, 0);
}

} // namespace
