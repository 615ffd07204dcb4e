// Textured graph drawing of the Direct3D 11 back end on Wine's device, with
// the library started on Direct3D 11: the vertices a draw leaves pending in
// the batch (positions without a half-pixel offset, texture coordinates,
// colour and depth of every vertex, the clamp into the draw area, stretching
// and mirroring, the turned draws' centre table and snapping, divided graphs
// and blend-graph pairing, quad and triangle lists), the refusals, the
// caller-built vertex array (its colours left as they were on a 9.x layout),
// and the sampler forwarders. The pixels graphs put on the screen through the
// front end, alike on every renderer, are Graphics/QnGraphRenderersTest.cpp.

#include "Windows/D3D11/QnD3D11Screen.h"
#include "Windows/D3D11/QnD3D11State.h"
#include "Windows/D3D11/QnD3D11Texture.h"

#include "QnD3D11TestSupport.h"
#include "QnLogCapture.h"
#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphTestImage.h"
#include "Graphics/QnGraphicsState.h"
#include "Windows/Graphics/QnGraphicsWin.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <cstring>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace Quarn;
using namespace QnD3D11Test;

namespace {

uint32_t Texel(int x, int y) { return 0xFF000000u | uint32_t(x * 4 & 0xFF) << 16 | uint32_t(y * 4 & 0xFF) << 8 | 0x55u; }

// The last n vertices appended, as the next flush will draw them.
template <class Vertex> const Vertex *Last(int n)
{
    return reinterpret_cast<const Vertex *>(D3D11VertexBatch.cursor) - n;
}
const VTX2D_TEX *Pending(int n = 6) { return Last<VTX2D_TEX>(n); }

// The library on Direct3D 11 in a 320 x 240 window; each test draws into the
// whole screen with point sampling, no blend graph, white at depth 0.25.
class D3D11DrawGraphTest : public LibraryOnD3D11Suite {
protected:
    void SetUp() override
    {
        ASSERT_EQ(G_Hw_GetApiKind(), GRAPHICS_API_KIND_D3D11);
        saved_ = GraphicsState;
        GraphicsState.textureFilterMode = 0;
        GraphicsState.depth2D = 0.25f;
        GraphicsState.blendGraphX = GraphicsState.blendGraphY = 0;
        GraphicsState.blendGraphPosMode = 0;
        SetArea(0, 0, 320, 240);
        G_D3D11_FlushVertexBatch(-1, 0);
        D3D11VertexBatch.drawColor = 0xFFFFFFFFu;
    }
    void TearDown() override
    {
        G_D3D11_FlushVertexBatch(-1, 0);
        G_D3D11_SetBlendGraph(nullptr, 0, nullptr);
        for (int graph : graphs_) ReleaseGraph(graph);
        GraphicsState.textureFilterMode = saved_.textureFilterMode;
        GraphicsState.depth2D = saved_.depth2D;
        GraphicsState.blendGraphPosMode = saved_.blendGraphPosMode;
        SetArea(0, 0, 320, 240);
    }
    static void SetArea(int left, int top, int right, int bottom)
    {
        GraphicsState.drawArea = RECT{left, top, right, bottom};
        GraphicsState.drawAreaF[0] = float(left), GraphicsState.drawAreaF[1] = float(top);
        GraphicsState.drawAreaF[2] = float(right), GraphicsState.drawAreaF[3] = float(bottom);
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
    static ID3D11Texture2D *PieceTexture(GRAPHDATA *graph, int i)
    {
        return D3D11PieceObjects(GraphDrawPieces(graph)[i].piece)->texture;
    }

    GraphicsStateRecord saved_;
    std::vector<int> graphs_;
};

} // namespace

// ---- Unscaled and stretched ----------------------------------------------------------------------------

TEST_F(D3D11DrawGraphTest, AnUnscaledGraphLandsOnItsPixelsWithEveryVertexColoured)
{
    GRAPHDATA *graph = Graph(32, 32);
    ASSERT_EQ(graph->drawList.count, 1);
    ASSERT_EQ(OrigImagePieces(graph->image)->textureWidth, 32);
    D3D11VertexBatch.drawColor = 0xFF123456u;
    ASSERT_EQ(G_D3D11_DrawGraphAtPoint(10, 20, 10.0f, 20.0f, graph, nullptr, 1, 1), 0);
    ASSERT_EQ(D3D11VertexBatch.vertexCount, 6);
    EXPECT_EQ(D3D11VertexBatch.topology, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    EXPECT_EQ(D3D11VertexBatch.textureKind, 1);
    EXPECT_EQ(D3D11DrawMode.drawTexture, PieceTexture(graph, 0));
    // (TL, TR, BL), (BR, BL, TR), no offset.
    const float xs[6] = {10, 42, 10, 42, 10, 42}, ys[6] = {20, 20, 52, 52, 52, 20};
    const float us[6] = {0, 1, 0, 1, 0, 1}, vs[6] = {0, 0, 1, 1, 1, 0};
    for (int k = 0; k < 6; ++k) {
        const VTX2D_TEX &v = Pending()[k];
        EXPECT_EQ(v.x, xs[k]) << k;
        EXPECT_EQ(v.y, ys[k]) << k;
        EXPECT_EQ(v.u, us[k]) << k;
        EXPECT_EQ(v.v, vs[k]) << k;
        EXPECT_EQ(v.z, 0.25f) << k;
        EXPECT_EQ(v.rhw, 1.0f) << k;
        EXPECT_EQ(v.color, 0xFF123456u) << k;
    }
    int flags = 0x8003;
    if (graph->image->request.alphaChannel) flags |= 0x10000;
    EXPECT_EQ(D3D11DrawMode.lastFlags, flags);
}

TEST_F(D3D11DrawGraphTest, APartlyHiddenGraphIsClampedWithItsTextureCoordinatesAndAHiddenOneAddsNothing)
{
    GRAPHDATA *graph = Graph(32, 32);
    struct Case {
        int x, y;
        RECT area;
        float left, right, top, bottom;   // of TL and BR
        float u0, u1, v0, v1;
    };
    const Case cases[] = {
        {-8, 20, {0, 0, 320, 240}, 0, 24, 20, 52, 8.0f / 32, 1, 0, 1},
        {300, 230, {0, 0, 320, 240}, 300, 320, 230, 240, 0, 20.0f / 32, 0, 10.0f / 32},
        {10, 10, {20, 15, 30, 40}, 20, 30, 15, 40, 10.0f / 32, 20.0f / 32, 5.0f / 32, 30.0f / 32},
    };
    for (const Case &c : cases) {
        SetArea(c.area.left, c.area.top, c.area.right, c.area.bottom);
        ASSERT_EQ(G_D3D11_DrawGraphAtPoint(c.x, c.y, float(c.x), float(c.y), graph, nullptr, 0, 1), 0);
        const VTX2D_TEX &tl = Pending()[0], &br = Pending()[3];
        EXPECT_FLOAT_EQ(tl.x, c.left) << c.x;
        EXPECT_FLOAT_EQ(br.x, c.right) << c.x;
        EXPECT_FLOAT_EQ(tl.y, c.top) << c.x;
        EXPECT_FLOAT_EQ(br.y, c.bottom) << c.x;
        EXPECT_FLOAT_EQ(tl.u, c.u0) << c.x;
        EXPECT_FLOAT_EQ(br.u, c.u1) << c.x;
        EXPECT_FLOAT_EQ(tl.v, c.v0) << c.x;
        EXPECT_FLOAT_EQ(br.v, c.v1) << c.x;
    }
    // Wholly right of, below or left of the area: nothing at all.
    SetArea(0, 0, 320, 240);
    const int before = D3D11VertexBatch.vertexCount;
    EXPECT_EQ(G_D3D11_DrawGraphAtPoint(320, 20, 320.0f, 20.0f, graph, nullptr, 0, 1), 0);
    EXPECT_EQ(G_D3D11_DrawGraphAtPoint(10, 240, 10.0f, 240.0f, graph, nullptr, 0, 1), 0);
    EXPECT_EQ(G_D3D11_DrawGraphAtPoint(-32, 0, -32.0f, 0.0f, graph, nullptr, 0, 1), 0);
    EXPECT_EQ(G_D3D11_DrawGraphStretched(400, 0, 500, 10, 400, 0, 500, 10, graph, nullptr, 0, 1), 0);
    EXPECT_EQ(D3D11VertexBatch.vertexCount, before);
}

TEST_F(D3D11DrawGraphTest, AStretchScalesFromTheFirstCornerMirrorsWhenReversedAndRefusesAnEmptyRectangle)
{
    GRAPHDATA *graph = Graph(32, 32);
    struct Case {
        int x1, y1, x2, y2;
        float tlx, tly, brx, bry;
    };
    const Case cases[] = {
        {0, 0, 64, 32, 0, 0, 64, 32},       // sx 2, sy 1
        {100, 0, 68, 32, 100, 0, 68, 32},   // mirrored left-right
        {10, 50, 26, 10, 10, 50, 26, 10},   // half across, upside down
    };
    for (const Case &c : cases) {
        ASSERT_EQ(G_D3D11_DrawGraphStretched(c.x1, c.y1, c.x2, c.y2, float(c.x1), float(c.y1), float(c.x2),
                                             float(c.y2), graph, nullptr, 0, 1),
                  0);
        const VTX2D_TEX &tl = Pending()[0], &br = Pending()[3];
        EXPECT_EQ(tl.x, c.tlx) << c.x1;
        EXPECT_EQ(tl.y, c.tly) << c.x1;
        EXPECT_EQ(br.x, c.brx) << c.x1;
        EXPECT_EQ(br.y, c.bry) << c.x1;
        EXPECT_EQ(tl.u, 0.0f) << c.x1;   // the texture keeps its corners: reversed corners mirror it
        EXPECT_EQ(br.u, 1.0f) << c.x1;
    }
    // Clamped while mirrored: the right edge at 320 cuts texels from the left of the texture.
    ASSERT_EQ(G_D3D11_DrawGraphStretched(330, 0, 298, 32, 330, 0, 298, 32, graph, nullptr, 0, 1), 0);
    EXPECT_FLOAT_EQ(Pending()[0].x, 320.0f);
    EXPECT_FLOAT_EQ(Pending()[0].u, 10.0f / 32);
    const int before = D3D11VertexBatch.vertexCount;
    EXPECT_EQ(G_D3D11_DrawGraphStretched(5, 0, 5, 32, 5, 0, 5, 32, graph, nullptr, 0, 1), -1);
    EXPECT_EQ(G_D3D11_DrawGraphStretched(0, 7, 32, 7, 0, 7, 32, 7, graph, nullptr, 0, 1), -1);
    EXPECT_EQ(D3D11VertexBatch.vertexCount, before);
    // The integer-position bit goes with point sampling only.
    GraphicsState.textureFilterMode = 1;
    ASSERT_EQ(G_D3D11_DrawGraphStretched(0, 0, 64, 64, 0, 0, 64, 64, graph, nullptr, 0, 1), 0);
    EXPECT_EQ(D3D11DrawMode.lastFlags & 0x2, 0);
}

// ---- Turned -----------------------------------------------------------------------------------------------

TEST_F(D3D11DrawGraphTest, TheTurnedDrawsCentreTableLandsUnturnedGraphsOnWholePixels)
{
    struct Case {
        const char *what;
        int w, h;
        float fx, fy;
        double scale;
        int intFlag, filter;
        float tlx, tly, brx, bry;
    };
    const Case cases[] = {
        {"even", 32, 32, 100, 100, 1.0, 1, 0, 84, 84, 116, 116},
        {"odd", 31, 31, 100, 100, 1.0, 1, 0, 84, 84, 115, 115},
        {"odd width", 31, 32, 100, 100, 1.0, 1, 0, 85, 84, 116, 116},
        {"scaled", 32, 32, 100, 100, 2.0, 1, 0, 68, 68, 132, 132},
        {"off the integer position", 32, 32, 100.25f, 100, 1.0, 1, 0, 84.5f, 84.5f, 116.5f, 116.5f},
        {"filtered float call", 31, 31, 100.25f, 100, 1.0, 0, 1, 84.75f, 84.5f, 115.75f, 115.5f},
    };
    for (const Case &c : cases) {
        GRAPHDATA *graph = Graph(c.w, c.h);
        GraphicsState.textureFilterMode = c.filter;
        ASSERT_EQ(G_D3D11_DrawGraphRotated(100, 100, c.fx, c.fy, c.scale, 0.0, graph, nullptr, 0, 0, c.intFlag), 0);
        const VTX2D_TEX &tl = Pending()[0], &br = Pending()[3];
        EXPECT_EQ(tl.x, c.tlx) << c.what;
        EXPECT_EQ(tl.y, c.tly) << c.what;
        EXPECT_EQ(br.x, c.brx) << c.what;
        EXPECT_EQ(br.y, c.bry) << c.what;
    }
    // Turned over: the left corners take the right edge.
    GRAPHDATA *graph = Graph(32, 32);
    GraphicsState.textureFilterMode = 0;
    ASSERT_EQ(G_D3D11_DrawGraphRotated(100, 100, 100, 100, 1.0, 0.0, graph, nullptr, 0, 1, 1), 0);
    EXPECT_EQ(Pending()[0].x, 116.0f);
    EXPECT_EQ(Pending()[0].u, 0.0f);
    ASSERT_EQ(G_D3D11_DrawGraphRotatedF(0, 0, 50.5f, 60, 0.5f, 0.0f, graph, nullptr, 0, 0, 0), 0);
    EXPECT_EQ(Pending()[0].x, 42.5f);
    EXPECT_EQ(Pending()[3].y, 68.0f);
    const int before = D3D11VertexBatch.vertexCount;
    EXPECT_EQ(G_D3D11_DrawGraphRotated(100, 100, 100, 100, 0.0, 1.0, graph, nullptr, 0, 0, 1), -1);
    EXPECT_EQ(G_D3D11_DrawGraphRotatedF(0, 0, 100, 100, 0.0f, 1.0f, graph, nullptr, 0, 0, 0), -1);
    EXPECT_EQ(D3D11VertexBatch.vertexCount, before);
}

// A 31 x 32 graph a quarter turn round from the integer call: the turned
// left edge (the top-right x of the unturned graph) lies on a whole pixel and
// the width is odd, so every x moves half a pixel; y (even height) stays. Out
// of the 4-degree windows nothing moves.
TEST_F(D3D11DrawGraphTest, AnOddGraphNearARightAngleSnapsHalfAPixel)
{
    GRAPHDATA *graph = Graph(31, 32);
    const double quarter = 1.5707963267948966;
    ASSERT_EQ(G_D3D11_DrawGraphRotated(100, 100, 100, 100, 1.0, quarter, graph, nullptr, 0, 0, 1), 0);
    const VTX2D_TEX *q = Pending();
    EXPECT_NEAR(q[0].x, 115.5f, 0.002f);
    EXPECT_NEAR(q[0].y, 85.0f, 0.002f);
    EXPECT_NEAR(q[2].x, 83.5f, 0.002f);   // bottom-left
    // The float call never snaps.
    ASSERT_EQ(G_D3D11_DrawGraphRotated(100, 100, 100, 100, 1.0, quarter, graph, nullptr, 0, 0, 0), 0);
    EXPECT_NEAR(Pending()[0].x, 116.0f, 0.002f);
    // Past the window (95.7 degrees) the integer call lands where the float one does.
    const double past = quarter + 0.1;
    ASSERT_EQ(G_D3D11_DrawGraphRotated(100, 100, 100, 100, 1.0, past, graph, nullptr, 0, 0, 0), 0);
    const float unsnapped = Pending()[0].x;
    ASSERT_EQ(G_D3D11_DrawGraphRotated(100, 100, 100, 100, 1.0, past, graph, nullptr, 0, 0, 1), 0);
    EXPECT_EQ(Pending()[0].x, unsnapped);
}

// ---- Pieces and blend graphs --------------------------------------------------------------------------

// Each piece is its own quad with its own texture: the first is drawn when
// the second texture is set. A blend graph of as many pieces pairs piece by
// piece; one of another count gives every piece its first piece.
TEST_F(D3D11DrawGraphTest, PiecesDrawOneQuadEachAndPairWithBlendPiecesOnlyWhenTheCountsMatch)
{
    GRAPHDATA *graph = Graph(32, 16, 16);
    ASSERT_EQ(graph->drawList.count, 2);
    ASSERT_EQ(G_D3D11_DrawGraphAtPoint(0, 0, 0, 0, graph, nullptr, 0, 1), 0);
    EXPECT_EQ(D3D11VertexBatch.vertexCount, 6);
    EXPECT_EQ(D3D11DrawMode.drawTexture, PieceTexture(graph, 1));
    EXPECT_EQ(Pending()[0].x, 16.0f);
    EXPECT_EQ(Pending()[3].x, 32.0f);

    GRAPHDATA *pairedBlend = Graph(32, 16, 16), *oneBlend = Graph(32, 16);
    ASSERT_EQ(oneBlend->drawList.count, 1);
    struct Case {
        GRAPHDATA *blend;
        int lastBlendPiece;
    } cases[] = {{pairedBlend, 1}, {oneBlend, 0}};
    for (const Case &c : cases) {
        G_D3D11_SetBlendGraphParam(0, std::vector<int>{128}.data());
        ASSERT_EQ(G_D3D11_DrawGraphAtPoint(0, 0, 0, 0, graph, c.blend, 0, 1), 0);
        EXPECT_EQ(D3D11VertexBatch.textureKind, 2);
        EXPECT_EQ(D3D11DrawMode.blendTexture, PieceTexture(c.blend, c.lastBlendPiece));
        // Fixed to the graph: the second piece's left edge is 16 texels into a 16-wide blend piece 1 (0 u) or
        // into the 32-wide blend piece 0 (half way).
        const VTX2D_BLEND *v = Last<VTX2D_BLEND>(6);
        EXPECT_FLOAT_EQ(v[0].u, c.lastBlendPiece == 1 ? 0.0f : 0.5f);
        EXPECT_FLOAT_EQ(v[0].su, 0.0f);
        EXPECT_EQ(v[0].x, 16.0f);
        G_D3D11_SetBlendGraph(nullptr, 0, nullptr);
    }
}

TEST_F(D3D11DrawGraphTest, ListsAddTheirItemsAsTheyAreAndRefuseADividedGraph)
{
    GRAPHDATA *graph = Graph(16, 16);
    TEXCORNER corners[7] = {{0, 0, 0, 0},     {10, 0, 1, 0},    {0, 10, 0, 1}, {10, 10, 1, 1},
                            {20, 20, 0.5f, 0}, {30, 20, 1, 0.5f}, {20, 30, 0, 1}};
    TEXPRIMLIST quads = {1, corners, 0, 1};
    ASSERT_EQ(G_D3D11_DrawGraphQuadList(&quads, graph, nullptr), 0);
    EXPECT_EQ(D3D11DrawMode.lastFlags & 0xF, 1);
    const int order[6] = {0, 1, 2, 3, 2, 1};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(Pending()[k].x, corners[order[k]].x) << k;
        EXPECT_EQ(Pending()[k].v, corners[order[k]].v) << k;
        EXPECT_EQ(Pending()[k].rhw, 1.0f) << k;
    }
    TEXPRIMLIST triangles = {1, corners + 4, 0, 1};
    const int before = D3D11VertexBatch.vertexCount;
    ASSERT_EQ(G_D3D11_DrawGraphTriangleList(&triangles, graph, nullptr), 0);
    EXPECT_EQ(D3D11VertexBatch.vertexCount, before + 3);
    EXPECT_EQ(Pending(3)[1].u, 1.0f);
    EXPECT_EQ(Pending(3)[2].y, 30.0f);

    // A thousand quads run through as many flushes as the batch needs; the
    // last one waits in the batch.
    std::vector<TEXCORNER> many(4 * 1000, TEXCORNER{1, 1, 0, 0});
    many[4 * 999] = TEXCORNER{7, 7, 0, 0};
    TEXPRIMLIST big = {1000, many.data(), 0, 0};
    ASSERT_EQ(G_D3D11_DrawGraphQuadList(&big, graph, nullptr), 0);
    EXPECT_GT(D3D11VertexBatch.vertexCount, 0);
    EXPECT_LE(D3D11VertexBatch.vertexCount, 2334);
    EXPECT_EQ(Pending()[0].x, 7.0f);

    GRAPHDATA *divided = Graph(32, 16, 16);
    const int pending = D3D11VertexBatch.vertexCount;
    EXPECT_EQ(G_D3D11_DrawGraphQuadList(&quads, divided, nullptr), -1);
    EXPECT_EQ(G_D3D11_DrawGraphTriangleList(&triangles, divided, nullptr), -1);
    EXPECT_EQ(G_D3D11_DrawGraphQuadList(nullptr, graph, nullptr), -1);
    TEXPRIMLIST missing = {3, nullptr, 0, 0};
    EXPECT_EQ(G_D3D11_DrawGraphQuadList(&missing, graph, nullptr), -1);
    EXPECT_EQ(D3D11VertexBatch.vertexCount, pending);
}

// ---- Caller-built vertices ------------------------------------------------------------------------------

// On a device of feature level 9.x the colours go to the device with red
// and blue exchanged (here, on a level 11 device told it is 9.3, red shows
// as blue), and the caller's array is the same afterwards.
TEST_F(D3D11DrawGraphTest, AVertexArrayLeavesTheCallersColoursAsTheyWere)
{
    const uint32_t red = 0xFFFF0000u;
    VTX2D_TEX square[6] = {{0, 0, 0, 1, red, 0, 0},  {8, 0, 0, 1, red, 0, 0}, {0, 8, 0, 1, red, 0, 0},
                           {8, 8, 0, 1, red, 0, 0},  {0, 8, 0, 1, red, 0, 0}, {8, 0, 0, 1, red, 0, 0}};
    struct Case {
        D3D_FEATURE_LEVEL level;
        uint32_t shown;
    } cases[] = {{D3D11DeviceState.featureLevel, 0xFF0000u}, {D3D_FEATURE_LEVEL_9_3, 0x0000FFu}};
    const D3D_FEATURE_LEVEL real = D3D11DeviceState.featureLevel;
    for (const Case &c : cases) {
        ClearScreen();
        D3D11DeviceState.featureLevel = c.level;
        const int result = G_D3D11_DrawGraphVertices2D(square, 6, 4, nullptr, 0, 0, 0, 0, 0, 0);
        D3D11DeviceState.featureLevel = real;
        ASSERT_EQ(result, 0);
        EXPECT_EQ(Screen()[4 * 320 + 4], c.shown) << c.level;
        for (const VTX2D_TEX &v : square) EXPECT_EQ(v.color, red);
    }
    EXPECT_EQ(G_D3D11_DrawGraphVertices2D(nullptr, 6, 4, nullptr, 0, 0, 0, 0, 0, 0), -1);
    EXPECT_EQ(G_D3D11_DrawGraphVertices2D(square, -1, 4, nullptr, 0, 0, 0, 0, 0, 0), -1);
    // The fitted draw stretches the graph's texture over each group of six
    // and leaves the caller's coordinates alone.
    GRAPHDATA *graph = Graph(8, 8);
    for (VTX2D_TEX &v : square) v.color = 0xFFFFFFFFu;
    ClearScreen();
    ASSERT_EQ(G_D3D11_DrawGraphVertices2D(square, 6, 4, graph, 0, 1, 0, 0, 0, 0), 0);
    const std::vector<uint32_t> pixels = Screen();
    EXPECT_EQ(pixels[7 * 320 + 7], Texel(7, 7) & 0xFFFFFFu);
    EXPECT_EQ(square[3].u, 0.0f);
    EXPECT_EQ(G_D3D11_DrawGraphVertices2D(square, 6, 4, graph, 0, 1, 0, 0, 1, 0), -1);   // no piece 1
}

// Through the front end: the odd graph turned by 0 lands on (84, 84)-(114,
// 114), nothing around it.
TEST_F(D3D11DrawGraphTest, AnOddGraphTurnedByNothingLandsOnWholePixels)
{
    GRAPHDATA *odd = Graph(31, 31);
    ClearScreen();
    ASSERT_EQ(PutGraphRotated(100, 100, 1.0, 0.0, odd->header.handle, 0, 0), 0);
    const std::vector<uint32_t> s = Screen();
    const auto at = [&](int x, int y) { return s[static_cast<size_t>(y) * 320 + x]; };
    EXPECT_EQ(at(84, 84), Texel(0, 0) & 0xFFFFFFu);
    EXPECT_EQ(at(114, 114), Texel(30, 30) & 0xFFFFFFu);
    EXPECT_EQ(at(83, 84), 0u);
    EXPECT_EQ(at(115, 114), 0u);
}

// ---- Forwarders ------------------------------------------------------------------------------------------

TEST_F(D3D11DrawGraphTest, SamplerForwardersReachEverySlotAndFloodFillIsLeftToTheFrontEnd)
{
    EXPECT_EQ(G_D3D11_FloodFill(1, 2, 0xFFFFFF, 0, 0), 2);
    EXPECT_EQ(G_D3D11_FloodFill(-5, 100000, 0, -1, 7), 2);
    ASSERT_EQ(G_D3D11_SetSampleFilter(1), 0);
    EXPECT_EQ(D3D11SamplerStateCache.filterMode, 1);
    EXPECT_EQ(G_D3D11_SetSampleFilter(7), 0);   // refused by the cache, answered 0
    EXPECT_EQ(D3D11SamplerStateCache.filterMode, 1);
    EXPECT_EQ(G_D3D11_ApplyTextureAddressUV(1, 3, -1), 0);
    for (int slot = 0; slot < D3D11_SAMPLER_SLOTS; ++slot) {
        EXPECT_EQ(D3D11SamplerStateCache.descs[slot].AddressU, D3D11_TEXTURE_ADDRESS_WRAP) << slot;
        EXPECT_EQ(D3D11SamplerStateCache.descs[slot].AddressV, D3D11_TEXTURE_ADDRESS_CLAMP) << slot;
    }
    EXPECT_EQ(G_D3D11_ApplyTextureAddress(2, 5), 0);
    EXPECT_EQ(D3D11SamplerStateCache.descs[5].AddressU, D3D11_TEXTURE_ADDRESS_MIRROR);
    EXPECT_EQ(D3D11SamplerStateCache.descs[5].AddressW, D3D11_TEXTURE_ADDRESS_MIRROR);
    EXPECT_EQ(D3D11SamplerStateCache.descs[4].AddressV, D3D11_TEXTURE_ADDRESS_CLAMP);
    const int anisotropy = D3D11SamplerStateCache.maxAnisotropy;
    EXPECT_EQ(G_D3D11_ApplyMaxAnisotropy(16), 0);
    EXPECT_EQ(D3D11SamplerStateCache.maxAnisotropy, anisotropy);
    G_D3D11_SetSampleFilter(0);
    G_D3D11_ApplyTextureAddress(D3D11_TEXTURE_ADDRESS_CLAMP, -1);
}
