// Textured graph drawing of the Direct3D 9 back end on Wine's device: the
// vertices a draw leaves pending in the batch (positions with their
// half-pixel offsets, texture coordinates, colours, the clamp into the draw
// area, stretching and mirroring, the turned draws' origin table and
// half-pixel rules, blend-graph coordinates), the refusals, caller-built
// vertices, graphs drawn into free quadrilaterals (one quad, two frames or
// the 8 x 8 grid), and the pixels unscaled, divided and quadrilateral graphs
// put on the back buffer, read back through system memory; and the shader
// path against the fixed stages: the scenes, and every blend mode drawn
// both ways.

#include "Windows/D3D9/QnD3D9DrawPrep.h"

#include "QnD3D9TestDevice.h"
#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsShadowMap.h"
#include "Graphics/QnGraphicsState.h"
#include "Image/QnMemImg.h"
#include "Windows/D3D9/QnD3D9Texture.h"
#include "Windows/Graphics/QnGraphicsWin.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace Quarn;

namespace {

constexpr uint32_t UNTOUCHED = 0xDEADBEEFu;   // colour left in the store before a draw
constexpr uint32_t BACKGROUND = 0xFF203040u;

// An A8R8G8B8 image whose pixel (x, y) is pixel(x, y).
template <class Pixel> BASEIMAGE MakeImage(int width, int height, Pixel pixel)
{
    return QnTest::MakeArgbImage(width, height, pixel);
}
uint32_t Texel(int x, int y) { return 0xFF000000u | uint32_t(x & 0xFF) << 16 | uint32_t(y & 0xFF) << 8 | 0x55u; }

// The last six vertices appended (the last quad), as the next flush would
// send them.
template <class Vertex> const Vertex *LastSix()
{
    return reinterpret_cast<const Vertex *>(D3D9VertexBatch.cursor) - 6;
}
const VTX2D_TEX *Pending() { return LastSix<VTX2D_TEX>(); }
const VTX2D_BLEND *PendingBlend() { return LastSix<VTX2D_BLEND>(); }

// The back buffer's pixels, read through system memory.
std::vector<uint32_t> ReadBackBuffer()
{
    G_D3D9_EndSceneIfNeeded();
    IDirect3DSurface9 *target = nullptr;
    D3D9DeviceState.device->GetRenderTarget(0, &target);
    if (target == nullptr) return std::vector<uint32_t>(320u * 240u, UNTOUCHED);
    std::vector<uint32_t> pixels = QnTest::ReadD3D9Surface(target, 320, 240, UNTOUCHED);
    target->Release();
    for (uint32_t &pixel : pixels) pixel |= 0xFF000000u;
    return pixels;
}

// The library on the software renderer with the test's own device as
// start-up makes it, its default states sent, and the front end's hardware
// path pointed at this back end; the draw area is the whole 320 x 240
// target.
class D3D9DrawGraphTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(QnTest::StartD3D9TestSuite()); }
    static void TearDownTestSuite() { QnTest::EndD3D9TestSuite(); }
    void SetUp() override
    {
        ASSERT_TRUE(QnTest::OpenD3D9DrawTest(saved_, savedBackEnd_));
        GraphicsState.textureFilterMode = 0;
        GraphicsState.depth2D = 0.25f;
        GraphicsState.blendGraphX = GraphicsState.blendGraphY = 0;
        GraphicsState.blendGraphPosMode = 0;
    }
    // Every graph goes with the fixture's end.
    void TearDown() override { QnTest::CloseD3D9DrawTest(saved_, savedBackEnd_); }
    static void SetArea(int left, int top, int right, int bottom)
    {
        GraphicsState.drawArea = RECT{left, top, right, bottom};
        GraphicsState.drawAreaF[0] = float(left), GraphicsState.drawAreaF[1] = float(top);
        GraphicsState.drawAreaF[2] = float(right), GraphicsState.drawAreaF[3] = float(bottom);
    }
    // A graph of the image, with textures of at most limit texels a side.
    template <class Pixel> GRAPHDATA *Graph(int width, int height, Pixel pixel, int limit = 4096)
    {
        GraphicsState.maxTextureWidth = GraphicsState.maxTextureHeight = limit;
        BASEIMAGE image = MakeImage(width, height, pixel);
        const int graph = MakeGraphFromBaseImage(&image);
        FreeBaseImagePixels(&image);
        GraphicsState.maxTextureWidth = GraphicsState.maxTextureHeight = 4096;
        EXPECT_GT(graph, 0);
        graphs_.push_back(graph);
        return LookupGraph(graph, 0);
    }
    GRAPHDATA *Plain(int width, int height) { return Graph(width, height, Texel); }
    // The textured store's colours marked, so that a draw shows which it sets.
    static void MarkStore()
    {
        VTX2D_TEX *store = reinterpret_cast<VTX2D_TEX *>(D3D9VertexBatch.storage[0][1]);
        for (int v = 0; v < 64; ++v) store[v].color = UNTOUCHED;
    }
    static void Clear()
    {
        D3D9DeviceState.device->Clear(0, nullptr, D3DCLEAR_TARGET, BACKGROUND, 1.0f, 0);
    }

    GraphicsStateRecord saved_ = {};
    int savedBackEnd_ = 0;
    std::vector<int> graphs_;
};

// ---- Vertices ----------------------------------------------------------------------------------

TEST_F(D3D9DrawGraphTest, AnUnscaledGraphLandsHalfAPixelUpLeftAndColoursTwoVertices)
{
    GRAPHDATA *graph = Plain(32, 32);
    ASSERT_EQ(graph->drawList.count, 1);
    ASSERT_EQ(OrigImagePieces(graph->image)->textureWidth, 32);
    MarkStore();
    D3D9VertexBatch.drawColor = 0xFF123456u;
    ASSERT_EQ(G_D3D9_DrawGraphAtPoint(10, 20, 10.0f, 20.0f, graph, nullptr, 1, 1), 0);
    ASSERT_EQ(D3D9VertexBatch.vertexCount, 6);
    EXPECT_EQ(D3D9VertexBatch.primitiveType, D3DPT_TRIANGLELIST);
    // (TL, TR, BL), (BR, BL, TR).
    const float xs[6] = {9.5f, 41.5f, 9.5f, 41.5f, 9.5f, 41.5f}, ys[6] = {19.5f, 19.5f, 51.5f, 51.5f, 51.5f, 19.5f};
    const float us[6] = {0, 1, 0, 1, 0, 1}, vs[6] = {0, 0, 1, 1, 1, 0};
    for (int k = 0; k < 6; ++k) {
        const VTX2D_TEX &v = Pending()[k];
        EXPECT_EQ(v.x, xs[k]) << k;
        EXPECT_EQ(v.y, ys[k]) << k;
        EXPECT_EQ(v.u, us[k]) << k;
        EXPECT_EQ(v.v, vs[k]) << k;
        EXPECT_EQ(v.z, 0.25f) << k;
        EXPECT_EQ(v.rhw, 1.0f) << k;
        EXPECT_EQ(v.color, k == 0 || k == 3 ? 0xFF123456u : UNTOUCHED) << k;
    }
    // Transparency, a graph, integer position.
    EXPECT_EQ(D3D9StateCache.lastDrawFlags & 0xFFFFu, 0x8003u);
}

TEST_F(D3D9DrawGraphTest, APartlyHiddenGraphIsClampedWithItsTextureCoordinates)
{
    GRAPHDATA *graph = Plain(32, 32);
    struct Case {
        int x, y;
        RECT area;
        float left, right, top, bottom;   // of TL and BR
        float u0, u1, v0, v1;
    };
    const Case cases[] = {
        {-8, 20, {0, 0, 320, 240}, 0.0f, 23.5f, 19.5f, 51.5f, 8.5f / 32, 1.0f, 0.0f, 1.0f},
        {300, 230, {0, 0, 320, 240}, 299.5f, 320.0f, 229.5f, 240.0f, 0.0f, 20.5f / 32, 0.0f, 10.5f / 32},
        {10, 10, {20, 15, 30, 40}, 20.0f, 30.0f, 15.0f, 40.0f, 10.5f / 32, 20.5f / 32, 5.5f / 32, 30.5f / 32},
    };
    for (const Case &c : cases) {
        SetArea(c.area.left, c.area.top, c.area.right, c.area.bottom);
        G_D3D9_DropBatchVertices();
        ASSERT_EQ(G_D3D9_DrawGraphAtPoint(c.x, c.y, float(c.x), float(c.y), graph, nullptr, 0, 1), 0);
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
    // Wholly outside: a quad of no area.
    G_D3D9_DropBatchVertices();
    SetArea(0, 0, 320, 240);
    ASSERT_EQ(G_D3D9_DrawGraphAtPoint(400, 20, 400.0f, 20.0f, graph, nullptr, 0, 1), 0);
    EXPECT_EQ(Pending()[0].x, 320.0f);
    EXPECT_EQ(Pending()[3].x, 320.0f);
}

TEST_F(D3D9DrawGraphTest, AStretchScalesFromTheFirstCornerAndMirrorsWhenReversed)
{
    GRAPHDATA *graph = Plain(32, 32);
    struct Case {
        int x1, y1, x2, y2;
        float tlx, tly, brx, bry;
    };
    const Case cases[] = {
        {0, 0, 64, 32, -0.5f, -0.5f, 63.5f, 31.5f},    // sx 2, sy 1
        {64, 0, 0, 32, 63.5f, -0.5f, -0.5f, 31.5f},    // mirrored
        {10, 50, 26, 10, 9.5f, 49.5f, 25.5f, 9.5f},    // half across, upside down
    };
    for (const Case &c : cases) {
        G_D3D9_DropBatchVertices();
        ASSERT_EQ(G_D3D9_DrawGraphStretched(c.x1, c.y1, c.x2, c.y2, float(c.x1), float(c.y1), float(c.x2),
                                            float(c.y2), graph, nullptr, 0, 1),
                  0);
        EXPECT_EQ(Pending()[0].x, c.tlx);
        EXPECT_EQ(Pending()[0].y, c.tly);
        EXPECT_EQ(Pending()[3].x, c.brx);
        EXPECT_EQ(Pending()[3].y, c.bry);
        EXPECT_EQ(Pending()[0].u, 0.0f);
        EXPECT_EQ(Pending()[3].u, 1.0f);
    }
    // Clamped at the shifted left edge: -0.5 plus 31 texels' worth at sx 2 = 15.5 / 32 of u.
    G_D3D9_DropBatchVertices();
    ASSERT_EQ(G_D3D9_DrawGraphStretched(-31, 0, 33, 32, -31.0f, 0.0f, 33.0f, 32.0f, graph, nullptr, 0, 1), 0);
    EXPECT_EQ(Pending()[0].x, -0.5f);
    EXPECT_FLOAT_EQ(Pending()[0].u, 31.0f / 64.0f);
    // Bit 0x2 only for integer coordinates without bilinear filtering.
    EXPECT_EQ(D3D9StateCache.lastDrawFlags & 0x2u, 0x2u);
    GraphicsState.textureFilterMode = 1;
    ASSERT_EQ(G_D3D9_DrawGraphStretched(0, 0, 64, 32, 0, 0, 64, 32, graph, nullptr, 0, 1), 0);
    EXPECT_EQ(D3D9StateCache.lastDrawFlags & 0x2u, 0u);
}

TEST_F(D3D9DrawGraphTest, TurnedGraphsFollowTheOriginTableAndTheHalfPixelRules)
{
    GRAPHDATA *odd = Plain(31, 31), *even = Plain(32, 32);
    struct Case {
        const char *what;
        GRAPHDATA *graph;
        float fx;
        double scale, angle;
        int intFlag;
        float tlx, tly;
    };
    const double right = 1.5707963, eighth = 0.78539816;
    const Case cases[] = {
        // (115.5, 84.5) moved by the odd-size rule.
        {"odd at 90", odd, 100.0f, 1.0, right, 1, 115.0f, 84.0f},
        // Off the right angles: no shift.
        {"odd at 45", odd, 100.0f, 1.0, eighth, 1, 100.0f, float(100.0 - 15.5 * std::sqrt(2.0))},
        // Even sizes turn about (99.5, 99.5).
        {"even at 90", even, 100.0f, 1.0, right, 1, 115.5f, 83.5f},
        // A fractional position turns about the integers; the fraction rule
        // moves a straight edge on a whole pixel.
        {"fraction at 90", even, 100.25f, 1.0, right, 1, 115.5f, 83.5f},
        // Angle exactly 0: no trigonometry and no shift at all.
        {"fraction at 0", even, 100.25f, 1.0, 0.0, 1, 84.0f, 84.0f},
        // Not an integer call, filtered: about the float position less half a pixel.
        {"float call", even, 100.25f, 1.0, 0.0, 0, 83.75f, 83.5f},
        // Scale 2 of an odd graph at 90: origin (99.5, 99.5), then the odd-size shift.
        {"odd scaled", odd, 100.0f, 2.0, right, 1, 130.0f, 68.0f},
    };
    for (const Case &c : cases) {
        GraphicsState.textureFilterMode = c.intFlag ? 0 : 1;
        G_D3D9_DropBatchVertices();
        ASSERT_EQ(G_D3D9_DrawGraphRotated(100, 100, c.fx, 100.0f, c.scale, c.angle, c.graph, nullptr, 0, 0, c.intFlag),
                  0)
            << c.what;
        EXPECT_NEAR(Pending()[0].x, c.tlx, 1e-4) << c.what;
        EXPECT_NEAR(Pending()[0].y, c.tly, 1e-4) << c.what;
    }
    // Mirrored: TL and TR trade places.
    G_D3D9_DropBatchVertices();
    GraphicsState.textureFilterMode = 0;
    ASSERT_EQ(G_D3D9_DrawGraphRotated(100, 100, 100.0f, 100.0f, 1.0, 0.0, even, nullptr, 0, 1, 1), 0);
    EXPECT_EQ(Pending()[0].x, 115.5f);
    EXPECT_EQ(Pending()[1].x, 83.5f);
    EXPECT_EQ(Pending()[0].u, 0.0f);
    // Bit 0x2 never, transparency as given.
    EXPECT_EQ(D3D9StateCache.lastDrawFlags & 0xFFFFu, 0x8000u);
}

TEST_F(D3D9DrawGraphTest, TheReflectedCornersOfACentredGraphEqualTheComputedOnes)
{
    GRAPHDATA *graph = Plain(31, 31);
    for (const double angle : {0.3, 1.1, 2.9, -0.7}) {
        for (const bool floatForm : {false, true}) {
            G_D3D9_DropBatchVertices();
            if (floatForm)
                ASSERT_EQ(G_D3D9_DrawGraphRotatedF(0, 0, 120.25f, 90.75f, 1.5f, float(angle), graph, nullptr, 0, 0, 0),
                          0);
            else
                ASSERT_EQ(G_D3D9_DrawGraphRotated(120, 90, 120.0f, 90.0f, 1.0, angle, graph, nullptr, 0, 0, 1), 0);
            const float ox = floatForm ? 119.75f : 120.0f, oy = floatForm ? 90.25f : 90.0f;
            const float scale = floatForm ? 1.5f : 1.0f;
            const float s = std::sin(float(angle)), c = std::cos(float(angle));
            // BR and BL computed as every other corner is.
            const float corners[2][2] = {{31.0f, 31.0f}, {0.0f, 31.0f}};
            for (int k = 0; k < 2; ++k) {
                const float dx = (corners[k][0] - 15.5f) * scale, dy = (corners[k][1] - 15.5f) * scale;
                const VTX2D_TEX &v = Pending()[3 + k];
                EXPECT_EQ(v.x, dx * c - dy * s + ox) << angle << " " << k;
                EXPECT_EQ(v.y, dy * c + dx * s + oy) << angle << " " << k;
            }
        }
    }
}

TEST_F(D3D9DrawGraphTest, RefusedDrawsLeaveTheBatchAlone)
{
    GRAPHDATA *graph = Plain(32, 32);
    GRAPHDATA *twoPieces = Graph(40, 16, Texel, 32);
    ASSERT_EQ(twoPieces->drawList.count, 2);
    TEXCORNER corners[4] = {{0, 0, 0, 0}, {8, 0, 1, 0}, {0, 8, 0, 1}, {8, 8, 1, 1}};
    const TEXPRIMLIST list = {1, corners, 0, 0};
    const int pending = D3D9VertexBatch.vertexCount;
    EXPECT_EQ(G_D3D9_DrawGraphRotated(10, 10, 10.0f, 10.0f, 0.0, 1.0, graph, nullptr, 0, 0, 1), -1);
    EXPECT_EQ(G_D3D9_DrawGraphRotatedF(0, 0, 10.0f, 10.0f, 0.0f, 1.0f, graph, nullptr, 0, 0, 0), -1);
    EXPECT_EQ(G_D3D9_DrawGraphStretched(5, 0, 5, 10, 5, 0, 5, 10, graph, nullptr, 0, 1), -1);
    EXPECT_EQ(G_D3D9_DrawGraphStretched(0, 5, 10, 5, 0, 5, 10, 5, graph, nullptr, 0, 1), -1);
    EXPECT_EQ(G_D3D9_DrawGraphQuadList(&list, twoPieces, nullptr), -1);
    EXPECT_EQ(G_D3D9_DrawGraphTriangleList(&list, twoPieces, nullptr), -1);
    const TEXPRIMLIST noCorners = {3, nullptr, 0, 0};
    EXPECT_EQ(G_D3D9_DrawGraphQuadList(&noCorners, graph, nullptr), -1);
    EXPECT_EQ(D3D9VertexBatch.vertexCount, pending);
    {
        // Caller vertices: a negative count, missing vertices or a piece the graph lacks.
        QnTest::D3D9ObserverScope observer;
        const VTX2D_TEX vertex = {};
        EXPECT_EQ(G_D3D9_DrawGraphVertices2D(&vertex, -3, D3DPT_TRIANGLELIST, graph, 0, 0, 0, 0, 0, 0), -1);
        EXPECT_EQ(G_D3D9_DrawGraphVertices2D(nullptr, 3, D3DPT_TRIANGLELIST, graph, 0, 0, 0, 0, 0, 0), -1);
        EXPECT_EQ(G_D3D9_DrawGraphVertices2D(&vertex, 1, D3DPT_POINTLIST, graph, 0, 0, 0, 0, 1, 0), -1);
        EXPECT_TRUE(QnTest::TakeD3D9Calls("DrawPrimitiveUP").empty());
    }
    IDirect3DDevice9 *device = D3D9DeviceState.device;
    D3D9DeviceState.device = nullptr;
    EXPECT_EQ(G_D3D9_DrawGraphAtPoint(0, 0, 0, 0, graph, nullptr, 0, 1), -1);
    EXPECT_EQ(G_D3D9_DrawGraphQuadList(&list, graph, nullptr), -1);
    EXPECT_EQ(G_D3D9_DrawGraphVertices2D(nullptr, 0, D3DPT_TRIANGLELIST, graph, 0, 0, 0, 0, 0, 0), -1);
    D3D9DeviceState.device = device;
    EXPECT_EQ(D3D9VertexBatch.vertexCount, pending);
}

TEST_F(D3D9DrawGraphTest, ListsTakeTheirCornersAsGivenAndColourEveryVertex)
{
    GRAPHDATA *graph = Plain(32, 32);
    TEXCORNER quad[4] = {{1, 2, 0.1f, 0.2f}, {30, 3, 0.9f, 0.2f}, {2, 40, 0.1f, 0.8f}, {33, 41, 0.9f, 0.8f}};
    const TEXPRIMLIST quads = {1, quad, 0, 1};
    MarkStore();
    D3D9VertexBatch.drawColor = 0xFF654321u;
    ASSERT_EQ(G_D3D9_DrawGraphQuadList(&quads, graph, nullptr), 0);
    ASSERT_EQ(D3D9VertexBatch.vertexCount, 6);
    const int order[6] = {0, 1, 2, 3, 2, 1};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(Pending()[k].x, quad[order[k]].x);
        EXPECT_EQ(Pending()[k].y, quad[order[k]].y);
        EXPECT_EQ(Pending()[k].u, quad[order[k]].u);
        EXPECT_EQ(Pending()[k].v, quad[order[k]].v);
        EXPECT_EQ(Pending()[k].color, 0xFF654321u);
    }
    EXPECT_EQ(D3D9StateCache.lastDrawFlags & 0xFFFFu, 0x8001u);
    const TEXPRIMLIST triangles = {2, quad, 0, 0};
    ASSERT_EQ(G_D3D9_DrawGraphTriangleList(&triangles, graph, nullptr), 0);
    // The new flags drew the quad first.
    ASSERT_EQ(D3D9VertexBatch.vertexCount, 6);
    EXPECT_EQ(Pending()[0].x, 1.0f);
    EXPECT_EQ(Pending()[3].x, 33.0f);
    EXPECT_EQ(D3D9StateCache.lastDrawFlags & 0xFFFFu, 0x8000u);
}

TEST_F(D3D9DrawGraphTest, BlendGraphCoordinatesFollowTheScreenOrTheGraph)
{
    GRAPHDATA *graph = Plain(32, 32);
    GRAPHDATA *blend = Plain(64, 64);
    // The blend graph set as the front end sets it: the blend programme
    // chooses the two-texture batch.
    const int mix = 128;
    ASSERT_EQ(G_D3D9_SetBlendGraph(blend, 0, &mix), 0);
    G_D3D9_DropBatchVertices();
    ASSERT_EQ(G_D3D9_DrawGraphAtPoint(10, 20, 10.0f, 20.0f, graph, blend, 0, 1), 0);
    ASSERT_EQ(D3D9VertexBatch.kind, 2);
    G_D3D9_DropBatchVertices();
    {
        // The two-texture batch without a blend graph draws nothing.
        TEXCORNER corners[4] = {{0, 0, 0, 0}, {8, 0, 1, 0}, {0, 8, 0, 1}, {8, 8, 1, 1}};
        const TEXPRIMLIST list = {1, corners, 0, 0};
        D3D9VertexBatch.kind = 2;
        EXPECT_EQ(G_D3D9_DrawGraphAtPoint(0, 0, 0, 0, graph, nullptr, 0, 1), 0);
        EXPECT_EQ(G_D3D9_DrawGraphQuadList(&list, graph, nullptr), 0);
        EXPECT_EQ(D3D9VertexBatch.vertexCount, 0);
    }
    D3D9VertexBatch.kind = 2;
    GraphicsState.blendGraphX = 4;
    GraphicsState.blendGraphY = 8;
    struct Case {
        int mode;
        float u, v;   // of TL, drawn at (10, 20)
    };
    for (const Case &c : {Case{1, (9.5f - 4) / 64, (19.5f - 8) / 64}, Case{0, 4.0f / 64, 8.0f / 64}}) {
        GraphicsState.blendGraphPosMode = c.mode;
        G_D3D9_DropBatchVertices();
        ASSERT_EQ(G_D3D9_DrawGraphAtPoint(10, 20, 10.0f, 20.0f, graph, blend, 0, 1), 0);
        EXPECT_EQ(D3D9StateCache.blendTexture, D3D9PieceObjects(OrigImagePieces(blend->image))->texture);
        const VTX2D_BLEND &tl = PendingBlend()[0], &br = PendingBlend()[3];
        EXPECT_FLOAT_EQ(tl.u, c.u) << c.mode;
        EXPECT_FLOAT_EQ(tl.v, c.v) << c.mode;
        EXPECT_FLOAT_EQ(br.u, c.u + 0.5f) << c.mode;
        EXPECT_EQ(tl.su, 0.0f);
        EXPECT_EQ(br.sv, 1.0f);
        EXPECT_EQ(tl.x, 9.5f);
    }
    // Clamped: the blend coordinates move with the corner.
    GraphicsState.blendGraphPosMode = 0;
    G_D3D9_DropBatchVertices();
    ASSERT_EQ(G_D3D9_DrawGraphAtPoint(-8, 20, -8.0f, 20.0f, graph, blend, 0, 1), 0);
    EXPECT_FLOAT_EQ(PendingBlend()[0].u, (4.0f + 8.5f) / 64);
}

TEST_F(D3D9DrawGraphTest, CallerVerticesAreDrawnAtOnceAndADeadShadowMapDrawsNothing)
{
    GRAPHDATA *graph = Plain(32, 32);
    VTX2D_TEX vertices[6] = {};
    for (VTX2D_TEX &v : vertices) v.rhw = 1.0f, v.color = 0xFFFFFFFFu, v.u = 7.0f;
    QnTest::D3D9ObserverScope observer;
    ASSERT_EQ(G_D3D9_DrawGraphVertices2D(vertices, 6, D3DPT_TRIANGLELIST, graph, 0, 1, 0, 0, 0, 0), 0);
    std::vector<D3D9ApiCall> draws = QnTest::TakeD3D9Calls("DrawPrimitiveUP");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].arguments[0], uintptr_t(D3DPT_TRIANGLELIST));
    EXPECT_EQ(draws[0].arguments[1], 2u);
    EXPECT_EQ(draws[0].arguments[3], 28u);
    EXPECT_EQ(D3D9StateCache.lastDrawFlags & 0xFFFFu, 0x9000u);
    EXPECT_EQ(vertices[0].u, 7.0f) << "the caller's vertices stay as they were";

    SHADOWMAPDATA gone = {};
    SHADOWMAPBACKENDDATA objects = {};
    gone.backEnd = &objects;
    EXPECT_EQ(G_D3D9_DrawGraphVertices2D(vertices, 6, D3DPT_TRIANGLELIST, &gone, 0, 0, 0, 0, 0, 1), -1);
    EXPECT_TRUE(QnTest::TakeD3D9Calls("DrawPrimitiveUP").empty());
}

TEST_F(D3D9DrawGraphTest, FittedCallerVerticesShowTheWholeGraphMirroredOnRequest)
{
    GRAPHDATA *graph = Plain(4, 4);
    // A 4 x 4 quad at (10, 10) whose own texture coordinates are nonsense.
    const float l = 9.5f, t = 9.5f, r = 13.5f, b = 13.5f;
    VTX2D_TEX vertices[6] = {{l, t, 0, 1, 0xFFFFFFFFu, 7, 7}, {r, t, 0, 1, 0xFFFFFFFFu, 7, 7},
                             {l, b, 0, 1, 0xFFFFFFFFu, 7, 7}, {r, b, 0, 1, 0xFFFFFFFFu, 7, 7},
                             {l, b, 0, 1, 0xFFFFFFFFu, 7, 7}, {r, t, 0, 1, 0xFFFFFFFFu, 7, 7}};
    for (const int mirror : {0, 1}) {
        QnTest::D3D9ObserverScope observer;
        SetD3D9ApiObserver(QnTest::BindDrawTexture);
        Clear();
        ASSERT_EQ(G_D3D9_DrawGraphVertices2D(vertices, 6, D3DPT_TRIANGLELIST, graph, 0, 1, 0, mirror, 0, 0), 0);
        const std::vector<uint32_t> pixels = ReadBackBuffer();
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(pixels[size_t(10 + j) * 320 + 10 + i], Texel(mirror ? 3 - i : i, j)) << i << "," << j;
    }
}

// ---- Pixels ------------------------------------------------------------------------------------

TEST_F(D3D9DrawGraphTest, AnUnscaledCheckerReadsBackTexelForTexel)
{
    GRAPHDATA *graph = Graph(4, 4, [](int x, int y) { return (x + y) & 1 ? 0xFFFF0000u : 0xFF00FF00u; });
    QnTest::D3D9ObserverScope observer;
    SetD3D9ApiObserver(QnTest::BindDrawTexture);
    Clear();
    // Flat shading takes each triangle's first colour: what the other vertices hold never shows.
    MarkStore();
    ASSERT_EQ(G_D3D9_DrawGraphAtPoint(10, 10, 10.0f, 10.0f, graph, nullptr, 0, 1), 0);
    ASSERT_EQ(G_D3D9_FlushVertexBatch(-1, 0), 0);
    const std::vector<uint32_t> pixels = ReadBackBuffer();
    for (int y = 9; y <= 14; ++y)
        for (int x = 9; x <= 14; ++x) {
            const bool inside = x >= 10 && x < 14 && y >= 10 && y < 14;
            const uint32_t expected = !inside ? BACKGROUND : (x + y) & 1 ? 0xFFFF0000u : 0xFF00FF00u;
            EXPECT_EQ(pixels[size_t(y) * 320 + x], expected) << x << "," << y;
        }
}

TEST_F(D3D9DrawGraphTest, ADividedGraphDrawsSeamlesslyAsOnePiece)
{
    const auto pixel = [](int x, int y) { return 0xFF000000u | uint32_t(x & 0xFF) << 16 | uint32_t(y & 0xFF) << 8 |
                                                 uint32_t((x >> 8) * 64 + (y >> 8) * 128); };
    GRAPHDATA *divided = Graph(300, 300, pixel, 128);
    GRAPHDATA *whole = Graph(300, 300, pixel);
    ASSERT_GT(divided->drawList.count, 1);
    ASSERT_EQ(whole->drawList.count, 1);
    QnTest::D3D9ObserverScope observer;
    SetD3D9ApiObserver(QnTest::BindDrawTexture);
    std::vector<uint32_t> pictures[2];
    int index = 0;
    for (GRAPHDATA *graph : {divided, whole}) {
        Clear();
        // Partly outside on the right and at the bottom: the pieces there are clamped.
        ASSERT_EQ(G_D3D9_DrawGraphAtPoint(5, -20, 5.0f, -20.0f, graph, nullptr, 0, 1), 0);
        ASSERT_EQ(G_D3D9_FlushVertexBatch(-1, 0), 0);
        pictures[index++] = ReadBackBuffer();
    }
    EXPECT_TRUE(pictures[0] == pictures[1]);
    for (int y = 0; y < 240; y += 7)
        for (int x = 0; x < 320; x += 3) {
            const uint32_t expected = x < 5 || x >= 305 ? BACKGROUND : pixel(x - 5, y + 20);
            ASSERT_EQ(pictures[0][size_t(y) * 320 + x], expected) << x << "," << y;
        }
    // Turned a right angle about (160, 120), each piece shifted by its own
    // half-pixel test: still one picture, the texels turned.
    index = 0;
    for (GRAPHDATA *graph : {divided, whole}) {
        Clear();
        ASSERT_EQ(G_D3D9_DrawGraphRotated(160, 120, 160.0f, 120.0f, 1.0, 1.5707963267948966, graph, nullptr, 0, 0, 1),
                  0);
        ASSERT_EQ(G_D3D9_FlushVertexBatch(-1, 0), 0);
        pictures[index++] = ReadBackBuffer();
    }
    EXPECT_TRUE(pictures[0] == pictures[1]);
    // Graph (gx, gy) lands on (309 - gy, gx - 30).
    for (int y = 0; y < 240; y += 5)
        for (int x = 10; x < 310; x += 3)
            ASSERT_EQ(pictures[0][size_t(y) * 320 + x], pixel(y + 30, 309 - x)) << x << "," << y;
}

// The sprite sheet: two 32 x 32 cells, each pixel opaque, fully transparent
// or (in a band of the second cell) half transparent.
uint32_t SheetPixel(int x, int y)
{
    const int cell = x / 32, i = x % 32;
    if ((i * 3 + y * 5) % 11 == 0) return 0x00FFFFFFu;
    const uint32_t alpha = cell == 1 && y >= 20 && y < 26 ? 0x80u : 0xFFu;
    const uint32_t r = cell == 0 ? 7 + i * 8 : 255 - i * 7;
    const uint32_t g = cell == 0 ? 3 + y * 8 : 100 + y * 4;
    const uint32_t b = cell == 0 ? 201u : uint32_t(i * y + 19) & 0xFF;
    return alpha << 24 | r << 16 | g << 8 | b;
}

// The same front-end calls, as a program makes them, drawn once by the
// software renderer onto its back screen and once by this back end onto
// the device's back buffer.
void DrawSheetScene(int sheet)
{
    PutGraph(10, 10, sheet, 1);
    PutGraphRect(100, 10, 32, 0, 32, 32, sheet, 1, 0);
    PutGraphRect(150, 10, 0, 0, 32, 32, sheet, 0, 0);
    PutGraphStretched(10, 60, 138, 124, sheet, 1);
    PutGraphStretched(290, 60, 162, 124, sheet, 1);
    PutGraph(300, 220, sheet, 1);   // partly outside
}

// The pixels of the back buffer's rectangle that differ from expected(x, y)
// by more than 1 on a channel; the first few are reported.
template <class Expected>
int CountDiffering(const std::vector<uint32_t> &picture, const RECT &area, Expected expected)
{
    int differing = 0;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) {
            const uint32_t got = picture[size_t(y) * 320 + x], want = expected(x, y);
            for (int shift = 0; shift < 24; shift += 8) {
                const int d = int(got >> shift & 0xFF) - int(want >> shift & 0xFF);
                if (d > 1 || d < -1) {
                    if (++differing <= 10) ADD_FAILURE() << x << "," << y << std::hex << ": " << got << " " << want;
                    break;
                }
            }
        }
    return differing;
}

// The graph drawn by draw(graph) onto a black back buffer; the picture
// read back.
template <class Draw> std::vector<uint32_t> DrawOnBlack(int graph, Draw draw)
{
    D3D9DeviceState.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    draw(graph);
    G_D3D9_FlushVertexBatch(-1, 0);
    return ReadBackBuffer();
}

// A sheet graph on the device, drawn by draw(sheet) onto a black back
// buffer with the draw texture bound; the picture read back.
template <class Draw> std::vector<uint32_t> DrawOnDevice(const BASEIMAGE &image, std::vector<int> &graphs, Draw draw)
{
    const int sheet = MakeGraphFromBaseImage(&image);
    graphs.push_back(sheet);
    EXPECT_GT(sheet, 0);
    QnTest::D3D9ObserverScope observer;
    SetD3D9ApiObserver(QnTest::BindDrawTexture);
    return DrawOnBlack(sheet, draw);
}

// The same, drawn by the software renderer onto its cleared back screen;
// the fixture's device back end is chosen again afterwards.
template <class Draw> std::vector<uint32_t> DrawInSoftware(const BASEIMAGE &image, Draw draw)
{
    return QnTest::SoftwarePicture([&] {
        const int sheet = MakeGraphFromBaseImage(&image);
        EXPECT_GT(sheet, 0);
        EXPECT_EQ(ClearDrawScreen(), 0);
        draw(sheet);
        ReleaseGraph(sheet);
    });
}

// The scene drawn from the image (freed here) by the software renderer and
// by this back end, in that order.
template <class Draw>
std::pair<std::vector<uint32_t>, std::vector<uint32_t>> DrawOnBoth(BASEIMAGE image, std::vector<int> &graphs, Draw draw)
{
    std::vector<uint32_t> soft = DrawInSoftware(image, draw);
    std::vector<uint32_t> hard = DrawOnDevice(image, graphs, draw);
    FreeBaseImagePixels(&image);
    return {std::move(soft), std::move(hard)};
}

TEST_F(D3D9DrawGraphTest, TheSheetLooksAsTheSoftwareRendererDrawsIt)
{
    const auto pictures = DrawOnBoth(MakeImage(64, 32, SheetPixel), graphs_, DrawSheetScene);
    const std::vector<uint32_t> &soft = pictures.first, &hard = pictures.second;
    // Equal where copied, within 1 where blended (the device rounds c * k / 255, the software floors).
    EXPECT_EQ(CountDiffering(hard, RECT{0, 0, 320, 240}, [&](int x, int y) { return soft[size_t(y) * 320 + x]; }), 0);
    int drawn = 0;
    for (uint32_t pixel : soft) drawn += pixel != 0xFF000000u ? 1 : 0;
    EXPECT_GT(drawn, 10000);
}

TEST_F(D3D9DrawGraphTest, ASheetTurnedARightAngleIsItsTexelsTurned)
{
    BASEIMAGE image = MakeImage(64, 32, SheetPixel);
    // Centred on (240, 180): 32 across from x 224, 64 down from y 148; the
    // graph's top edge becomes the right-hand column.
    const std::vector<uint32_t> hard = DrawOnDevice(
        image, graphs_,
        [](int sheet) { EXPECT_EQ(PutGraphRotated(240, 180, 1.0, 1.5707963267948966, sheet, 1, 0), 0); });
    FreeBaseImagePixels(&image);
    const auto turned = [](int x, int y) {
        const int gx = y - 148, gy = 255 - x;
        uint32_t expected = 0xFF000000u;
        if (gx < 0 || gx >= 64 || gy < 0 || gy >= 32) return expected;
        const uint32_t p = SheetPixel(gx, gy), alpha = p >> 24;
        for (int shift = 0; shift < 24; shift += 8) expected |= ((p >> shift & 0xFF) * alpha / 255) << shift;
        return expected;
    };
    EXPECT_EQ(CountDiffering(hard, RECT{216, 140, 264, 220}, turned), 0);
}

// ---- Blend graphs --------------------------------------------------------------------------------

// Blend graphs set through the front end, over a 64 x 64 graph sampled
// through the blend vertex's second coordinates. The blend graph's alpha
// rises by 4 a column: a border wipe with a hard edge shows, unblended,
// exactly the columns whose blend alpha reaches the border (x >= 32 for
// 128), a soft edge ramps across the range; a mix weighs the two graphs'
// colours.
TEST_F(D3D9DrawGraphTest, BlendGraphsSetThroughTheFrontEndWipeAndMix)
{
    ASSERT_NE(Plain(64, 64), nullptr);
    ASSERT_NE(Graph(64, 64, [](int x, int) { return uint32_t(x * 4) << 24 | 0x123456u; }), nullptr);
    const int blendHandle = graphs_[1];
    Clear();
    ASSERT_EQ(SetBlendGraphParams(blendHandle, 1, 128, 1), 0);
    EXPECT_NE(D3D9StateCache.blendTexture, nullptr);
    EXPECT_EQ(D3D9StateCache.blendGraphBorder, 128);
    ASSERT_EQ(PutGraph(10, 20, graphs_[0], 0), 0);
    EXPECT_EQ(D3D9VertexBatch.kind, 2);
    ASSERT_EQ(G_D3D9_FlushVertexBatch(-1, 0), 0);
    const std::vector<uint32_t> picture = ReadBackBuffer();
    for (int y = 20; y < 84; ++y)
        for (int x = 10; x < 74; ++x) {
            const uint32_t expected = x - 10 >= 32 ? Texel(x - 10, y - 20) : BACKGROUND;
            ASSERT_EQ(picture[size_t(y) * 320 + x], expected) << x << "," << y;
        }
    // At the last border nothing is drawn at all.
    Clear();
    ASSERT_EQ(SetBlendGraphParams(blendHandle, 1, 255, 1), 0);
    ASSERT_EQ(PutGraph(10, 20, graphs_[0], 0), 0);
    ASSERT_EQ(G_D3D9_FlushVertexBatch(-1, 0), 0);
    const std::vector<uint32_t> nothing = ReadBackBuffer();
    for (int x = 10; x < 74; ++x) ASSERT_EQ(nothing[size_t(50) * 320 + x], BACKGROUND) << x;
    // A soft edge over a range of 64 about border 128: the factor 97 taken
    // from the blend alpha, the rest four times over, blended.
    Clear();
    ASSERT_EQ(SetBlendGraphParams(blendHandle, 1, 128, 64), 0);
    ASSERT_EQ(PutGraph(10, 20, graphs_[0], 0), 0);
    ASSERT_EQ(G_D3D9_FlushVertexBatch(-1, 0), 0);
    const std::vector<uint32_t> soft = ReadBackBuffer();
    EXPECT_EQ(CountDiffering(soft, RECT{10, 20, 74, 84},
                             [](int x, int y) {
                                 const int alpha = std::min(255, 4 * std::max(0, (x - 10) * 4 - 97));
                                 const uint32_t graph = Texel(x - 10, y - 20);
                                 uint32_t expected = 0xFF000000u;
                                 for (int shift = 0; shift < 24; shift += 8)
                                     expected |= ((graph >> shift & 0xFF) * alpha +
                                                  (BACKGROUND >> shift & 0xFF) * (255 - alpha) + 127) /
                                                 255 << shift;
                                 return expected;
                             }),
              0);
    // A mix of 128: half the blend graph's colour, half the graph's.
    Clear();
    ASSERT_EQ(SetBlendGraphParams(blendHandle, 0, 128), 0);
    ASSERT_EQ(PutGraph(10, 20, graphs_[0], 0), 0);
    ASSERT_EQ(G_D3D9_FlushVertexBatch(-1, 0), 0);
    const std::vector<uint32_t> mixed = ReadBackBuffer();
    EXPECT_EQ(CountDiffering(mixed, RECT{10, 20, 74, 84},
                             [](int x, int y) {
                                 const uint32_t graph = Texel(x - 10, y - 20), blend = 0x123456u;
                                 uint32_t expected = 0xFF000000u;
                                 for (int shift = 0; shift < 24; shift += 8)
                                     expected |= ((blend >> shift & 0xFF) * 128 + (graph >> shift & 0xFF) * 127 + 127) /
                                                 255 << shift;
                                 return expected;
                             }),
              0);
    ASSERT_EQ(SetBlendGraphParams(-1, 0, 0), 0);
    EXPECT_EQ(D3D9StateCache.blendTexture, nullptr);
    EXPECT_EQ(GraphicsState.blendGraph, -1);
    // An unknown kind binds nothing.
    const int params[2] = {0, 0};
    EXPECT_EQ(G_D3D9_SetBlendGraph(LookupGraph(blendHandle, 0), 3, params), 0);
    EXPECT_EQ(D3D9StateCache.blendTexture, nullptr);
}

// Border wipes drawn by both renderers from the same front-end calls: a
// 64 x 64 graph through a blend graph whose value rises by 4 a column,
// border 128. Both renderers turn the blend value into an opacity, each by
// its own rule: the software renderer through its ramp table (slope
// 256 / (range + 1), crossing 256 at the border), the device through the
// texture factor added or subtracted and scaled by 4, 2 or 1. A hard edge
// (range 1) is the same picture within 2 a channel apart from the column
// whose value equals the border, which the table leaves half opaque; on a
// soft edge the two ramps differ by what their rules differ (up to 6 levels
// of opacity at range 64, 28 at range 200), and nowhere by more.
TEST_F(D3D9DrawGraphTest, BorderWipesLookAsTheSoftwareRendererDrawsThem)
{
    const auto ramp = [](int x, int) { const uint32_t v = uint32_t(x) * 4; return 0xFF000000u | v << 16 | v << 8 | v; };
    const auto colour = [](int x, int y) { return 0xFF000000u | uint32_t(255 - x * 3) << 16 | uint32_t(40 + y * 3) << 8 | 0xC8u; };
    struct Case {
        int range;
        int factor, scale;   // the device's opacity: (value - factor) * scale, clamped; scale 0: a hard edge
    };
    const Case cases[] = {{1, 128, 0}, {64, 97, 4}, {200, 1, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.range);
        uint8_t table[256] = {};
        const auto draw = [&](int graph) {
            BASEIMAGE blendImage = MakeImage(64, 64, ramp);
            SetNewGraphBlendImage(1);
            const int blend = MakeGraphFromBaseImage(&blendImage);
            SetNewGraphBlendImage(0);
            FreeBaseImagePixels(&blendImage);
            ASSERT_GT(blend, 0);
            ASSERT_EQ(SetBlendGraphParams(blend, 1, 128, c.range), 0);
            if (!GraphicsState.hardware) std::copy_n(MemImgDrawState.blendGraphTable, 256, table);
            EXPECT_EQ(PutGraph(10, 20, graph, 0), 0);
            if (GraphicsState.hardware) {
                EXPECT_EQ(G_D3D9_FlushVertexBatch(-1, 0), 0);
            }
            ASSERT_EQ(SetBlendGraphParams(-1, 2), 0);
            ReleaseGraph(blend);
        };
        BASEIMAGE image = MakeImage(64, 64, colour);
        const std::vector<uint32_t> soft = DrawInSoftware(image, draw);
        // On the device with the library's own blend programme.
        const int graph = MakeGraphFromBaseImage(&image);
        FreeBaseImagePixels(&image);
        ASSERT_GT(graph, 0);
        graphs_.push_back(graph);
        D3D9DeviceState.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        draw(graph);
        const std::vector<uint32_t> hard = ReadBackBuffer();
        int shown = 0, hidden = 0;
        for (int y = 20; y < 84; ++y)
            for (int x = 10; x < 74; ++x) {
                const int value = (x - 10) * 4;
                const int device = c.scale == 0 ? (value >= c.factor ? 255 : 0)
                                                : std::clamp((value - c.factor) * c.scale, 0, 255);
                const int apart = std::abs(device - int(table[value]));
                const uint32_t s = soft[size_t(y) * 320 + x], h = hard[size_t(y) * 320 + x], g = colour(x - 10, y - 20);
                shown += device >= 240 ? 1 : 0;
                hidden += device == 0 ? 1 : 0;
                for (int shift = 0; shift < 24; shift += 8) {
                    const int allowed = 2 + (int(g >> shift & 0xFF) * apart + 254) / 255;
                    const int d = std::abs(int(s >> shift & 0xFF) - int(h >> shift & 0xFF));
                    ASSERT_LE(d, allowed) << x << "," << y << std::hex << ": " << s << " " << h;
                }
            }
        EXPECT_GT(shown, 0);
        EXPECT_GT(hidden, 0);
        // Outside the graph both are the cleared screen.
        for (int x = 0; x < 320; ++x) ASSERT_EQ(hard[size_t(100) * 320 + x], soft[size_t(100) * 320 + x]) << x;
    }
}

// ---- Free quadrilaterals -----------------------------------------------------------------------

// Twice the signed screen area of the triangle of pending vertices first..first + 2.
float Winding(int first)
{
    const VTX2D_TEX *v = Pending() + first;
    return (v[1].x - v[0].x) * (v[2].y - v[0].y) - (v[2].x - v[0].x) * (v[1].y - v[0].y);
}

// The back buffer after draw() (which answers 0) on the background, with
// the draw texture bound.
template <class Draw> std::vector<uint32_t> DrawnPicture(Draw draw)
{
    QnTest::D3D9ObserverScope observer;
    SetD3D9ApiObserver(QnTest::BindDrawTexture);
    D3D9DeviceState.device->Clear(0, nullptr, D3DCLEAR_TARGET, BACKGROUND, 1.0f, 0);
    EXPECT_EQ(draw(), 0);
    EXPECT_EQ(G_D3D9_FlushVertexBatch(-1, 0), 0);
    return ReadBackBuffer();
}

// The grid vertices of the last indexed call among the kept calls.
const VTX2D_TEX *LastGrid(const std::vector<D3D9ApiCall> &draws)
{
    return draws.empty() ? nullptr : reinterpret_cast<const VTX2D_TEX *>(draws.back().arguments[6]);
}

TEST_F(D3D9DrawGraphTest, AnIntegerRectangleQuadIsTheStretchedDraw)
{
    GRAPHDATA *graph = Graph(32, 32, [](int x, int y) { return (x / 4 + y / 4) & 1 ? 0xFFE01010u : 0xFF10E010u; });
    D3D9DeviceState.quadDrawMode = 1;
    ASSERT_EQ(G_D3D9_DrawGraphQuad(10, 10, 74, 10, 10, 42, 74, 42, graph, nullptr, 0, 0), 0);
    VTX2D_TEX quad[6];
    std::memcpy(quad, Pending(), sizeof quad);
    G_D3D9_DropBatchVertices();
    ASSERT_EQ(G_D3D9_DrawGraphStretched(10, 10, 74, 42, 10, 10, 74, 42, graph, nullptr, 0, 1), 0);
    EXPECT_EQ(std::memcmp(quad, Pending(), sizeof quad), 0);
    G_D3D9_DropBatchVertices();

    const std::vector<uint32_t> quadPicture = DrawnPicture([&] {
        return G_D3D9_DrawGraphQuad(10, 10, 74, 10, 10, 42, 74, 42, graph, nullptr, 0, 0);
    });
    EXPECT_TRUE(quadPicture == DrawnPicture([&] {
                    return G_D3D9_DrawGraphStretched(10, 10, 74, 42, 10, 10, 74, 42, graph, nullptr, 0, 1);
                }));
    EXPECT_EQ(quadPicture[size_t(10) * 320 + 10], 0xFF10E010u);
    EXPECT_EQ(quadPicture[size_t(41) * 320 + 73], 0xFF10E010u);
    EXPECT_EQ(quadPicture[size_t(10) * 320 + 9], BACKGROUND);
    EXPECT_EQ(quadPicture[size_t(42) * 320 + 73], BACKGROUND);
}

TEST_F(D3D9DrawGraphTest, TheIntegerQuadMapsThroughTwoFramesOrHandsOverToTheFloatForm)
{
    GRAPHDATA *graph = Plain(32, 32);
    // Own mapping: every corner half a pixel up and left, all six vertices
    // coloured, integer placement asked for.
    D3D9DeviceState.quadDrawMode = 1;
    MarkStore();
    D3D9VertexBatch.drawColor = 0xFF335577u;
    ASSERT_EQ(G_D3D9_DrawGraphQuad(10, 10, 74, 14, 12, 50, 70, 44, graph, nullptr, 1, 0), 0);
    ASSERT_EQ(D3D9VertexBatch.vertexCount, 6);
    const float xs[6] = {9.5f, 73.5f, 11.5f, 69.5f, 11.5f, 73.5f}, ys[6] = {9.5f, 13.5f, 49.5f, 43.5f, 49.5f, 13.5f};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(Pending()[k].x, xs[k]) << k;
        EXPECT_EQ(Pending()[k].y, ys[k]) << k;
        EXPECT_EQ(Pending()[k].color, 0xFF335577u) << k;
    }
    EXPECT_EQ(D3D9StateCache.lastDrawFlags & 0xFFFFu, 0x8003u);
    const float straight[2] = {Winding(0), Winding(3)};
    // Mirrored left to right: the triangles keep their screen winding.
    G_D3D9_DropBatchVertices();
    ASSERT_EQ(G_D3D9_DrawGraphQuad(74, 14, 10, 10, 70, 44, 12, 50, graph, nullptr, 1, 0), 0);
    EXPECT_EQ(Pending()[0].x, 73.5f);
    EXPECT_EQ(Pending()[1].x, 69.5f) << "the bottom-left corner comes second";
    EXPECT_EQ(Pending()[0].u, 0.0f);
    EXPECT_GT(Winding(0) * straight[0], 0.0f);
    EXPECT_GT(Winding(3) * straight[1], 0.0f);
    G_D3D9_DropBatchVertices();

    // Mode 0: the same picture as the float form with the same corners.
    D3D9DeviceState.quadDrawMode = 0;
    const std::vector<uint32_t> intPicture = DrawnPicture([&] {
        return G_D3D9_DrawGraphQuad(10, 10, 74, 14, 12, 50, 70, 44, graph, nullptr, 0, 0);
    });
    EXPECT_TRUE(intPicture == DrawnPicture([&] {
                    return G_D3D9_DrawGraphQuadF(10, 10, 74, 14, 12, 50, 70, 44, graph, nullptr, 0, 0);
                }));
    EXPECT_NE(intPicture[size_t(30) * 320 + 40], BACKGROUND);
}

TEST_F(D3D9DrawGraphTest, AFloatParallelogramIsOneInsetQuadAndATrapezoidAGrid)
{
    GraphicsState.pow2TexturesOnly = 1;
    GRAPHDATA *graph = Plain(20, 16);   // in a 32 x 16 texture
    GraphicsState.pow2TexturesOnly = 0;
    ASSERT_EQ(OrigImagePieces(graph->image)->textureWidth, 32);
    // Within a pixel of a parallelogram: one quad, as placed, inset by 1/16 texel.
    MarkStore();
    D3D9VertexBatch.drawColor = 0xFF102030u;
    ASSERT_EQ(G_D3D9_DrawGraphQuadF(10, 10, 50, 10.5f, 20, 40, 60.25f, 40, graph, nullptr, 0, 0), 0);
    ASSERT_EQ(D3D9VertexBatch.vertexCount, 6);
    const float right = 20.0f / 32 - 0.0625f / 32, bottom = 1.0f - 0.0625f / 16;
    const float xs[6] = {10, 50, 20, 60.25f, 20, 50}, us[6] = {0.0625f / 32, right, 0.0625f / 32, right,
                                                               0.0625f / 32, right};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(Pending()[k].x, xs[k]) << k;
        EXPECT_FLOAT_EQ(Pending()[k].u, us[k]) << k;
        EXPECT_EQ(Pending()[k].color, k == 0 || k == 3 ? 0xFF102030u : UNTOUCHED) << k;
    }
    EXPECT_FLOAT_EQ(Pending()[0].v, 0.0625f / 16);
    EXPECT_FLOAT_EQ(Pending()[3].v, bottom);
    // Mirrored: both turns negative, so vertices 1, 2 and 4, 5 trade places.
    G_D3D9_DropBatchVertices();
    ASSERT_EQ(G_D3D9_DrawGraphQuadF(50, 10, 10, 10, 60, 40, 20, 40, graph, nullptr, 0, 0), 0);
    EXPECT_EQ(Pending()[1].x, 60.0f);
    EXPECT_EQ(Pending()[2].x, 10.0f);
    EXPECT_EQ(Pending()[4].x, 10.0f);
    EXPECT_EQ(Pending()[5].x, 60.0f);
    G_D3D9_DropBatchVertices();

    // The trapezoid: the 8 x 8 grid in one strip call, nothing batched.
    QnTest::D3D9ObserverScope observer;
    ASSERT_EQ(G_D3D9_DrawGraphQuadF(0, 0, 100, 0, 20, 50, 80, 50, graph, nullptr, 0, 0), 0);
    EXPECT_EQ(D3D9VertexBatch.vertexCount, 0);
    const std::vector<D3D9ApiCall> draws = QnTest::TakeD3D9Calls("DrawIndexedPrimitiveUP");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].arguments[0], uintptr_t(D3DPT_TRIANGLESTRIP));
    EXPECT_EQ(draws[0].arguments[2], 64u);
    EXPECT_EQ(draws[0].arguments[3] + 2, 124u);
    EXPECT_EQ(draws[0].arguments[7], sizeof(VTX2D_TEX));
    const VTX2D_TEX *grid = LastGrid(draws);
    // Corners as given; no inset at the texture's left and top edges, a
    // thousandth of a pixel inside the piece's right and bottom ones.
    struct Expect {
        int index;
        float x, y, u, v;
    };
    const float u1 = 0.625f - 0.001f * 0.625f / 20, v1 = 1.0f;
    for (const Expect &e : {Expect{0, 0, 0, 0, 0}, Expect{7, 100, 0, u1, 0}, Expect{56, 20, 50, 0, v1},
                            Expect{63, 80, 50, u1, v1}}) {
        EXPECT_FLOAT_EQ(grid[e.index].x, e.x) << e.index;
        EXPECT_FLOAT_EQ(grid[e.index].y, e.y) << e.index;
        EXPECT_FLOAT_EQ(grid[e.index].u, e.u) << e.index;
        EXPECT_FLOAT_EQ(grid[e.index].v, e.v) << e.index;
    }
    // Row 5, column 1: on the bilinear lines, the texture coordinates in even steps.
    const float t = 5.0f / 7, s = 1.0f / 7, l = 20 * t, r = 100 - 20 * t;
    EXPECT_NEAR(grid[41].x, l + (r - l) * s, 1e-4);
    EXPECT_NEAR(grid[41].y, 50 * t, 1e-4);
    EXPECT_NEAR(grid[41].u, u1 * s, 1e-6);
    EXPECT_NEAR(grid[41].v, v1 * t, 1e-6);
    for (int k = 0; k < 64; ++k) {
        EXPECT_EQ(grid[k].color, 0xFF102030u) << k;
        EXPECT_EQ(grid[k].z, 0.25f) << k;
        EXPECT_EQ(grid[k].rhw, 1.0f) << k;
    }
}

TEST_F(D3D9DrawGraphTest, AFloatQuadOfADividedGraphPlacesItsPiecesBilinearly)
{
    GRAPHDATA *graph = Graph(40, 16, Texel, 32);   // pieces 32 and 8 across, each its own texture
    ASSERT_EQ(graph->drawList.count, 2);
    QnTest::D3D9ObserverScope observer;
    // A parallelogram: each piece one quad, the second starting where the first ends.
    ASSERT_EQ(G_D3D9_DrawGraphQuadF(0, 0, 80, 0, 10, 32, 90, 32, graph, nullptr, 0, 0), 0);
    EXPECT_EQ(Pending()[0].x, 64.0f);
    EXPECT_EQ(Pending()[3].x, 90.0f);
    EXPECT_EQ(Pending()[3].y, 32.0f);
    EXPECT_TRUE(QnTest::TakeD3D9Calls("DrawIndexedPrimitiveUP").empty());
    G_D3D9_DropBatchVertices();
    // A trapezoid: a grid per piece; the second piece's left column on the
    // line 32/40 of the way across, its texture edges all whole (no inset).
    ASSERT_EQ(G_D3D9_DrawGraphQuadF(0, 0, 80, 0, 20, 40, 60, 40, graph, nullptr, 0, 0), 0);
    const std::vector<D3D9ApiCall> draws = QnTest::TakeD3D9Calls("DrawIndexedPrimitiveUP");
    ASSERT_EQ(draws.size(), 2u);
    const VTX2D_TEX *grid = LastGrid(draws);
    EXPECT_FLOAT_EQ(grid[0].x, 64.0f);
    EXPECT_FLOAT_EQ(grid[56].x, 20 + 40 * 0.8f);
    EXPECT_FLOAT_EQ(grid[63].x, 60.0f);
    EXPECT_EQ(grid[0].u, 0.0f);
    EXPECT_EQ(grid[63].u, 1.0f);
    EXPECT_EQ(grid[63].v, 1.0f);
}

TEST_F(D3D9DrawGraphTest, APieceWithoutATextureDrawsNothing)
{
    GRAPHDATA *graph = Plain(32, 32);
    // The graph's piece with device objects of its own, all empty.
    TEXTUREPIECE bare = *GraphDrawPieces(graph)[0].piece;
    void *objects[GRAPH_BACKEND_BLOCK_WORDS] = {};
    bare.deviceObjects = objects;
    ASSERT_EQ(D3D9PieceObjects(&bare)->texture, nullptr);
    GRAPHDRAWPIECE piece = GraphDrawPieces(graph)[0];
    piece.piece = &bare;
    // The blend programme run without a texture: the untextured batch.
    G_D3D9_SetDrawTexture(nullptr);
    D3D9StateCache.blendStagesStale = 1;
    G_D3D9_ApplyBlendStages(nullptr, 0, 1, 1);
    ASSERT_EQ(D3D9VertexBatch.kind, 0);
    QnTest::D3D9ObserverScope observer;
    G_D3D9_DrawPieceQuadF(10, 10, 50, 10, 20, 40, 60, 40, &piece, 0);   // a parallelogram
    G_D3D9_DrawPieceQuadF(0, 0, 100, 0, 20, 50, 80, 50, &piece, 0);    // a trapezoid
    EXPECT_EQ(D3D9VertexBatch.vertexCount, 0);
    EXPECT_TRUE(QnTest::TakeD3D9Calls("DrawIndexedPrimitiveUP").empty());
}

TEST_F(D3D9DrawGraphTest, WithABlendGraphFloatCornersAreTruncatedIntoTheIntegerForm)
{
    GRAPHDATA *graph = Plain(32, 32);
    GRAPHDATA *blend = Plain(64, 64);
    GraphicsState.blendGraph = graphs_.back();
    // Positions lead both the one-texture and the two-texture vertices.
    const auto at = [](int k, int axis) {
        float value;
        const uint8_t *vertex = D3D9VertexBatch.cursor + (k - 6) * D3D9BatchStride[0][D3D9VertexBatch.kind];
        std::memcpy(&value, vertex + axis * sizeof(float), sizeof value);
        return value;
    };
    ASSERT_EQ(G_D3D9_DrawGraphQuadF(10.9f, 10.9f, 50.2f, 12.0f, -0.5f, 40.7f, 60.3f, 44.0f, graph, blend, 0, 0), 0);
    ASSERT_EQ(D3D9VertexBatch.vertexCount, 6);
    // (10, 10), (50, 12), (0, 40), (60, 44) through the frames: half a pixel up and left.
    EXPECT_EQ(at(0, 0), 9.5f);
    EXPECT_EQ(at(0, 1), 9.5f);
    EXPECT_EQ(at(2, 0), -0.5f);
    EXPECT_EQ(at(2, 1), 39.5f);
    EXPECT_EQ(at(3, 0), 59.5f);
    EXPECT_EQ(D3D9StateCache.lastDrawFlags & 0x2u, 0x2u);
    // An axis-aligned result is the stretched draw.
    G_D3D9_DropBatchVertices();
    ASSERT_EQ(G_D3D9_DrawGraphQuadF(10.9f, 10.2f, 42.5f, 10.7f, 10.1f, 42.9f, 42.0f, 42.3f, graph, blend, 0, 0), 0);
    EXPECT_EQ(at(0, 0), 9.5f);
    EXPECT_EQ(at(3, 0), 41.5f);
    EXPECT_EQ(at(3, 1), 41.5f);
    G_D3D9_DropBatchVertices();
    GraphicsState.blendGraph = -1;

    // Without a device both forms refuse.
    const auto floatForm = [&] { return G_D3D9_DrawGraphQuadF(0, 0, 9, 0, 0, 9, 9, 9, graph, nullptr, 0, 0); };
    const auto intForm = [&] { return G_D3D9_DrawGraphQuad(0, 0, 9, 1, 0, 9, 9, 9, graph, nullptr, 0, 0); };
    EXPECT_EQ(QnTest::WithoutD3D9Device(floatForm), -1);
    EXPECT_EQ(QnTest::WithoutD3D9Device(intForm), -1);
}

// A checker of 8-pixel cells drawn into a trapezoid and into a square
// turned by about 31 degrees (corners in the public clockwise order).
uint32_t Checker(int x, int y) { return (x / 8 + y / 8) & 1 ? 0xFFE04010u : 0xFF2080F0u; }
void DrawQuadScene(int graph)
{
    EXPECT_EQ(PutGraphQuad(20, 20, 120, 20, 100, 70, 40, 70, graph, 0), 0);
    EXPECT_EQ(PutGraphQuad(220, 100, 270, 130, 240, 180, 190, 150, graph, 0), 0);
}

// What the grid spreads over the trapezoid: the checker texel at the
// bilinear position of the pixel centre, or 0 near a cell edge or outside.
uint32_t TrapezoidTexel(int x, int y)
{
    uint32_t texel = 0;
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) {
            const double t = (y + j - 20) / 50.0, left = 20 + 20 * t, right = 120 - 20 * t;
            const double s = (x + i - left) / (right - left);
            if (t < 0 || t >= 1 || s < 0 || s >= 1) return 0;
            const uint32_t here = Checker(int(s * 32), int(t * 32));
            if (texel != 0 && here != texel) return 0;
            texel = here;
        }
    return texel;
}

TEST_F(D3D9DrawGraphTest, QuadrilateralsLookAsTheSoftwareRendererDrawsThem)
{
    const auto pictures = DrawOnBoth(MakeImage(32, 32, Checker), graphs_, DrawQuadScene);
    const std::vector<uint32_t> &soft = pictures.first, &hard = pictures.second;
    // The turned square on the right is a parallelogram: the same picture.
    const QnTest::PictureComparison square = QnTest::CompareWithSoftware(soft, hard, [](int x, int) { return x >= 160; });
    EXPECT_EQ(square.outline, 0);
    EXPECT_EQ(square.inside, 0);
    // The software renderer maps the trapezoid on the left onto two
    // triangles, the grid bilinearly: inside, the grid's texels.
    int inside = 0, softDrawn = 0, trapezoid = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            softDrawn += QnTest::PictureDrawn(soft, x, y) ? 1 : 0;
            const uint32_t want = x < 160 ? TrapezoidTexel(x, y) : 0, got = hard[size_t(y) * 320 + x];
            if (want == 0) continue;
            ++trapezoid;
            if (!QnTest::ChannelsWithin(got, want, 2) && ++inside <= 5)
                ADD_FAILURE() << "trapezoid at " << x << "," << y << std::hex << ": " << got << " " << want;
        }
    EXPECT_EQ(inside, 0);
    EXPECT_GT(softDrawn, 3500);
    EXPECT_GT(trapezoid, 2000);
}

// ---- The shader path ------------------------------------------------------------------------------

// The sheet and the quadrilaterals drawn by the library's own blend
// programme with the base pixel shaders look as they do on the fixed
// stages once the front end turns the shader path off.
TEST_F(D3D9DrawGraphTest, TheScenesLookTheSameOnTheShaderPath)
{
    QnTest::D3D9ShaderPathScope shaders;
    ASSERT_EQ(GraphicsState.shaderPipeline, 1);
    struct Scene {
        const char *what;
        BASEIMAGE image;
        void (*draw)(int);
    };
    for (const Scene &scene :
         {Scene{"sheet", MakeImage(64, 32, SheetPixel), DrawSheetScene}, Scene{"quads", MakeImage(32, 32, Checker),
                                                                               DrawQuadScene}}) {
        SCOPED_TRACE(scene.what);
        BASEIMAGE image = scene.image;
        const int graph = MakeGraphFromBaseImage(&image);
        FreeBaseImagePixels(&image);
        ASSERT_GT(graph, 0);
        graphs_.push_back(graph);
        ASSERT_EQ(SetShaderPipelineUse(1), 0);
        const std::vector<uint32_t> shader = DrawOnBlack(graph, scene.draw);
        EXPECT_EQ(D3D9StateCache.pixelShaderIsBase, 1);
        ASSERT_EQ(SetShaderPipelineUse(0), 0);
        const std::vector<uint32_t> fixed = DrawOnBlack(graph, scene.draw);
        EXPECT_EQ(D3D9StateCache.pixelShader, nullptr);
        EXPECT_EQ(CountDiffering(shader, RECT{0, 0, 320, 240},
                                 [&](int x, int y) { return fixed[size_t(y) * 320 + x]; }),
                  0);
        EXPECT_GT(std::count_if(fixed.begin(), fixed.end(), [](uint32_t p) { return p != 0xFF000000u; }), 3000);
    }
}

constexpr int W = 320, H = 240, CELL = 16, COLUMNS = W / CELL;   // the cells of the blend cases

// A 16 x 16 graph whose colours run across the cell and whose alpha takes
// the values that matter to blending and to the alpha test (0, below and
// above the test's 16, half, almost and fully opaque).
uint32_t CellTexel(int x, int y)
{
    static constexpr uint32_t Alphas[8] = {0x00, 0x0C, 0x11, 0x40, 0x80, 0xC0, 0xF0, 0xFF};
    const uint32_t r = uint32_t(x * 16 + 8), g = uint32_t(y * 16 + 8), b = uint32_t(x * y * 7 + 30) & 0xFF;
    return Alphas[(x + 3 * y) % 8] << 24 | r << 16 | g << 8 | b;
}

// The background under cell i: a different colour for every cell, so that
// the modes that read the destination see many.
uint32_t Background(int i)
{
    return 0xFF000000u | uint32_t(i * 37 + 20) % 256 << 16 | uint32_t(i * 91 + 60) % 256 << 8 |
           uint32_t(250 - i * 13 % 240);
}

enum Transparency { NONE, BLEND, TEST };
const char *const TransparencyNames[3] = {"opaque", "blended", "alpha-tested"};

struct Case {
    int mode, textured, ignoreColor, transparency;
    std::string Name() const
    {
        char text[96];
        std::snprintf(text, sizeof text, "blend mode %d, %s, ignore colour %d, %s", mode,
                      textured ? "textured" : "untextured", ignoreColor, TransparencyNames[transparency]);
        return text;
    }
};

std::vector<Case> AllCases()
{
    std::vector<Case> cases;
    for (int mode = 0; mode < D3D9_BLEND_MODE_ROWS; ++mode)
        for (int textured = 0; textured < 2; ++textured)
            for (int ignoreColor = 0; ignoreColor < 2; ++ignoreColor)
                for (int transparency = NONE; transparency <= TEST; ++transparency)
                    cases.push_back({mode, textured, ignoreColor, transparency});
    return cases;
}

// Every case in its own cell over its own background (all copied in at
// once), drawn as a program
// draws: the blend mode with a parameter, a draw colour, the graph's colour
// ignored or not, then the graph (or a filled box of a colour) at the cell.
// An alpha-tested draw is that of a graph created for the alpha test, which
// this graph is made to be for the draw.
void DrawCases(const std::vector<Case> &cases, int graph)
{
    IDirect3DDevice9 *device = D3D9DeviceState.device;
    IDirect3DSurface9 *backgrounds = nullptr, *target = nullptr;
    D3DLOCKED_RECT locked = {};
    if (SUCCEEDED(device->CreateOffscreenPlainSurface(W, H, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &backgrounds,
                                                      nullptr)) &&
        SUCCEEDED(backgrounds->LockRect(&locked, nullptr, 0))) {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                static_cast<uint32_t *>(static_cast<void *>(static_cast<uint8_t *>(locked.pBits) + locked.Pitch * y))[x] =
                    Background(y / CELL * COLUMNS + x / CELL);
        backgrounds->UnlockRect();
        device->GetRenderTarget(0, &target);
        EXPECT_HRESULT_SUCCEEDED(device->UpdateSurface(backgrounds, nullptr, target, nullptr));
    }
    if (target != nullptr) target->Release();
    if (backgrounds != nullptr) backgrounds->Release();
    GRAPHDATA *data = LookupGraph(graph, 0);
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        const int x = int(i) % COLUMNS * CELL, y = int(i) / COLUMNS * CELL;
        SelectBlendMode(c.mode, 160);
        SetBrightColor(230, 170, 90);
        SetIgnoreGraphColor(c.ignoreColor);
        if (!c.textured) {
            DrawRectangle(x, y, x + CELL, y + CELL, PackScreenColor(200, 110, 40), 1);
            continue;
        }
        data->image->request.alphaChannel = c.transparency == TEST ? 0 : 1;
        data->image->request.alphaTest = c.transparency == TEST ? 1 : 0;
        PutGraph(x, y, graph, c.transparency != NONE);
        data->image->request.alphaChannel = 1;
        data->image->request.alphaTest = 0;
    }
    G_D3D9_FlushVertexBatch(-1, 0);
}

// The cell's first pixel that differs by more than 1 on a channel, or -1.
int FirstDiffering(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b, int i)
{
    const int x0 = i % COLUMNS * CELL, y0 = i / COLUMNS * CELL;
    for (int y = y0; y < y0 + CELL; ++y)
        for (int x = x0; x < x0 + CELL; ++x)
            for (int shift = 0; shift < 24; shift += 8) {
                const int d = int(a[size_t(y) * W + x] >> shift & 0xFF) - int(b[size_t(y) * W + x] >> shift & 0xFF);
                if (d > 1 || d < -1) return y * W + x;
            }
    return -1;
}

// Every blend mode, untextured and textured, with the graph's colour
// ignored or not, opaque, blended by the texture's alpha or alpha-tested,
// drawn once through the base pixel shaders and once on the fixed stages:
// cell by cell within 1 per channel (both paths round c * k / 255 on this
// device).
TEST_F(D3D9DrawGraphTest, EveryBlendModeDrawsOnTheShaderPathAsOnTheFixedStages)
{
    QnTest::D3D9ShaderPathScope shaders;
    ASSERT_EQ(GraphicsState.shaderPipeline, 1);
    BASEIMAGE image = {};
    ASSERT_EQ(CreateArgb8BaseImage(CELL, CELL, &image), 0);
    for (int y = 0; y < CELL; ++y)
        for (int x = 0; x < CELL; ++x) {
            const uint32_t texel = CellTexel(x, y);
            std::memcpy(static_cast<uint8_t *>(image.pixels) + size_t(image.pitch) * y + x * 4u, &texel, 4);
        }
    const int graph = MakeGraphFromBaseImage(&image);
    FreeBaseImagePixels(&image);
    ASSERT_GT(graph, 0);
    const std::vector<Case> cases = AllCases();
    ASSERT_LE(cases.size(), size_t(COLUMNS * (H / CELL)));

    DrawCases(cases, graph);
    EXPECT_EQ(D3D9StateCache.pixelShaderIsBase, 1) << "the shader path was not taken";
    const std::vector<uint32_t> shader = ReadBackBuffer();

    ASSERT_EQ(SetShaderPipelineUse(0), 0);
    DrawCases(cases, graph);
    EXPECT_EQ(D3D9StateCache.pixelShader, nullptr) << "the fixed path was not taken";
    const std::vector<uint32_t> fixed = ReadBackBuffer();
    ASSERT_EQ(SetShaderPipelineUse(1), 0);

    int untouched = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const int at = FirstDiffering(shader, fixed, int(i));
        if (at >= 0)
            ADD_FAILURE() << cases[i].Name() << ": (" << at % W << ", " << at / W << ") shader " << std::hex
                          << (shader[size_t(at)] & 0xFFFFFF) << ", fixed " << (fixed[size_t(at)] & 0xFFFFFF);
        const int x = int(i) % COLUMNS * CELL, y = int(i) / COLUMNS * CELL;
        untouched += (fixed[size_t(y + 5) * W + x + 6] & 0xFFFFFF) == (Background(int(i)) & 0xFFFFFF);
    }
    // The cells show the draws, not the backgrounds left alone.
    EXPECT_LT(untouched, int(cases.size()) / 4);
}

} // namespace
