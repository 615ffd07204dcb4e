// The Direct3D 9 untextured 2D shapes on a real device under Wine: the
// vertices each shape sends (seen by the wrappers' observer, copied as they
// pass), the calls the immediate shapes split into, the pixel-centre probe
// (read back through GetRenderTargetData), and a scene of the front end's
// shapes drawn by the software renderer and by this back end, compared
// pixel for pixel. What both device back ends answer alike (bad input, no
// device, the pixels lit, the cull order) is Graphics/QnDeviceRenderersTest.cpp.

#include "Windows/D3D9/QnD3D9Shape.h"

#include "QnD3D9TestDevice.h"
#include "../Graphics/QnShapeScene.h"
#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsState.h"
#include "Windows/D3D9/QnD3D9.h"
#include "Windows/D3D9/QnD3D9DrawPrep.h"
#include "Windows/Graphics/QnGraphicsWin.h"
#include "Quarn.h"
#include "Quarn/QnGraphicsShape.h"
#include "Quarn/QnMemImgShape.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

constexpr int W = 320, H = 240;

// ---- What reached the device, with copies of the data the pointers showed ----

struct DeviceCall {
    std::string method;
    uintptr_t type = 0, primitives = 0;
    std::vector<VTX2D_COLOR> vertices;
    std::vector<uint16_t> indices;
};
std::vector<DeviceCall> Seen;

int VerticesOf(uintptr_t type, uintptr_t primitives)
{
    switch (type) {
    case D3DPT_POINTLIST: return static_cast<int>(primitives);
    case D3DPT_LINELIST: return static_cast<int>(2 * primitives);
    case D3DPT_LINESTRIP: return static_cast<int>(primitives + 1);
    case D3DPT_TRIANGLELIST: return static_cast<int>(3 * primitives);
    default: return static_cast<int>(primitives + 2);
    }
}

void Observe(D3D9ApiCall &call)
{
    DeviceCall seen;
    seen.method = call.method;
    if (seen.method == "DrawPrimitiveUP") {
        seen.type = call.arguments[0];
        seen.primitives = call.arguments[1];
        const auto *bytes = reinterpret_cast<const uint8_t *>(call.arguments[2]);
        for (int i = 0; i < VerticesOf(seen.type, seen.primitives); ++i) {
            VTX2D_COLOR v;
            std::memcpy(&v, bytes + i * call.arguments[3], sizeof v);
            seen.vertices.push_back(v);
        }
    } else if (seen.method == "DrawIndexedPrimitiveUP") {
        seen.type = call.arguments[0];
        seen.primitives = call.arguments[3];
        const auto *indices = reinterpret_cast<const uint16_t *>(call.arguments[4]);
        seen.indices.assign(indices, indices + seen.primitives + 2);
    }
    Seen.push_back(seen);
}

std::vector<DeviceCall> Draws()
{
    std::vector<DeviceCall> draws;
    for (const DeviceCall &c : Seen)
        if (c.method.rfind("Draw", 0) == 0) draws.push_back(c);
    Seen.clear();
    return draws;
}

struct Observing {
    Observing() : previous(SetD3D9ApiObserver(Observe)) { Seen.clear(); }
    ~Observing() { SetD3D9ApiObserver(previous); }
    D3D9ApiObserver previous;
};

std::vector<std::pair<float, float>> Positions(const DeviceCall &call)
{
    std::vector<std::pair<float, float>> at;
    for (const VTX2D_COLOR &v : call.vertices) at.emplace_back(v.x, v.y);
    return at;
}

using Rows = std::set<float>;
Rows RowsOf(const std::vector<DeviceCall> &draws)
{
    Rows rows;
    for (const DeviceCall &c : draws)
        for (const VTX2D_COLOR &v : c.vertices) rows.insert(v.y);
    return rows;
}

// ---- The device and the pictures ----

std::vector<uint32_t> ReadBack()
{
    IDirect3DDevice9 *device = D3D9DeviceState.device;
    G_D3D9_FlushVertexBatch(-1, 0);
    G_D3D9_EndSceneIfNeeded();
    IDirect3DSurface9 *back = nullptr, *copy = nullptr;
    std::vector<uint32_t> pixels;
    if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) return pixels;
    D3DSURFACE_DESC desc = {};
    back->GetDesc(&desc);
    if (SUCCEEDED(device->CreateOffscreenPlainSurface(W, H, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr)) &&
        SUCCEEDED(device->GetRenderTargetData(back, copy))) {
        D3DLOCKED_RECT locked = {};
        if (SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    pixels.push_back(static_cast<const uint32_t *>(
                                         static_cast<const void *>(static_cast<const uint8_t *>(locked.pBits) +
                                                                   y * locked.Pitch))[x] & 0xFFFFFF);
            copy->UnlockRect();
        }
    }
    if (copy != nullptr) copy->Release();
    back->Release();
    return pixels;
}

void ClearTarget() { D3D9DeviceState.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0); }

std::set<std::pair<int, int>> Lit(const std::vector<uint32_t> &pixels, uint32_t value)
{
    std::set<std::pair<int, int>> lit;
    for (int i = 0; i < static_cast<int>(pixels.size()); ++i)
        if (pixels[i] == value) lit.emplace(i % W, i / W);
    return lit;
}

// The library on the software renderer, a test-made device as the
// Direct3D 9 back end, the front end drawing through it.
class D3D9ShapeTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(QnTest::StartD3D9TestSuite());
        D3D9DeviceState.screenFormat = D3DFMT_X8R8G8B8;
    }
    static void TearDownTestSuite() { QnTest::EndD3D9TestSuite(); }
    void SetUp() override
    {
        ASSERT_NE(D3D9DeviceState.device, nullptr);
        saved_ = std::make_unique<GraphicsStateRecord>(GraphicsState);
        savedBackEnd_ = GraphicsPlatformState.backEnd;
        RegisterGraphicsBackEnd(GRAPHICS_BACKEND_D3D9, &Direct3D9BackEndRecord);
        GraphicsPlatformState.backEnd = GRAPHICS_BACKEND_D3D9;
        D3D9StateCache = {};
        ASSERT_EQ(G_D3D9_SetDefaultStates(), 0);
        G_D3D9_DropBatchVertices();
        // Untextured draws write the untextured store (the blend programme's choice).
        D3D9VertexBatch.kind = 0;
        D3D9VertexBatch.drawColor = 0xFFFFFFFFu;
        D3D9DeviceState.pixelCentreX = D3D9DeviceState.pixelCentreY = -0.5f;
        GraphicsState.drawArea = {0, 0, W, H};
        GraphicsState.depth2D = 0.0f;
        GraphicsState.cullMode = 0;
        ClearTarget();
    }
    void TearDown() override
    {
        G_D3D9_DropBatchVertices();
        G_D3D9_EndSceneIfNeeded();
        D3D9VertexBatch.kind = 1;
        QnTest::RestoreGraphicsState(*saved_);
        GraphicsPlatformState.backEnd = savedBackEnd_;
        RegisterGraphicsBackEnd(GRAPHICS_BACKEND_D3D9, nullptr);
        D3D9StateCache = {};
    }
    // Flushes and returns what the batch drew.
    std::vector<DeviceCall> Flushed()
    {
        G_D3D9_FlushVertexBatch(-1, 0);
        return Draws();
    }

    std::unique_ptr<GraphicsStateRecord> saved_;
    int savedBackEnd_ = 0;
};

using Corners = std::vector<std::pair<float, float>>;

// ---- Batched shapes ----

TEST_F(D3D9ShapeTest, BoxesSendTheirClippedCornersAndColourTheFirstVertexOfEachTriangle)
{
    Observing observe;
    const Corners box = {{0, 0}, {10, 0}, {0, 10}, {10, 10}, {0, 10}, {10, 0}};
    for (const RECT &r : {RECT{0, 0, 10, 10}, RECT{10, 10, 0, 0}}) {
        ASSERT_EQ(G_D3D9_FillBox(r.left, r.top, r.right, r.bottom, 0x102030), 0);
        const std::vector<DeviceCall> drawn = Flushed();
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(drawn[0].type, static_cast<uintptr_t>(D3DPT_TRIANGLELIST));
        EXPECT_EQ(Positions(drawn[0]), box);
        EXPECT_EQ(drawn[0].vertices[0].color, 0xFF102030u);
        EXPECT_EQ(drawn[0].vertices[3].color, 0xFF102030u);
    }
    // Clipped to the draw area.
    GraphicsState.drawArea = {2, 3, 8, 9};
    G_D3D9_FillBox(-5, -5, 100, 100, 0xFFFFFF);
    EXPECT_EQ(Positions(Flushed()[0]), (Corners{{2, 3}, {8, 3}, {2, 9}, {8, 9}, {2, 9}, {8, 3}}));

    // Wholly outside: no preparation and no device call at all.
    D3D9StateCache.lastDrawFlags = 0;
    Seen.clear();
    EXPECT_EQ(G_D3D9_FillBox(20, 20, 30, 30, 0xFFFFFF), 0);
    EXPECT_EQ(G_D3D9_FillBox(5, 5, 5, 9, 0xFFFFFF), 0);
    EXPECT_TRUE(Seen.empty());
    EXPECT_EQ(D3D9StateCache.lastDrawFlags, 0u);
}

TEST_F(D3D9ShapeTest, TheVertexColourScalesEachChannelByTheDrawColourAndTakesItsAlpha)
{
    Observing observe;
    D3D9VertexBatch.drawColor = 0x80FF8040u;
    G_D3D9_DrawPoint(1, 1, 0xFFFFFF);
    G_D3D9_DrawPoint(2, 1, 0x80FF10);
    const std::vector<DeviceCall> drawn = Flushed();
    ASSERT_EQ(drawn.size(), 1u);
    ASSERT_EQ(drawn[0].vertices.size(), 2u);
    EXPECT_EQ(drawn[0].vertices[0].color, 0x80FF8040u);
    // 0x80 * 0xFF / 255, 0xFF * 0x80 / 255 (floor 0x7F... exactly 0x80), 0x40 * 0x10 / 255 = 4.
    EXPECT_EQ(drawn[0].vertices[1].color, 0x80808004u);
}

TEST_F(D3D9ShapeTest, SegmentsStopShortOfAnAxisAlignedEnd)
{
    Observing observe;
    struct Case {
        int x1, y1, x2, y2;
        Corners sent;
    };
    const Case cases[] = {
        {0, 5, 10, 5, {{0, 5}, {9.9f, 5}}},  {10, 5, 0, 5, {{10, 5}, {0.1f, 5}}}, {3, 0, 3, 7, {{3, 0}, {3, 6.9f}}},
        {3, 7, 3, 0, {{3, 7}, {3, 0.1f}}},   {0, 0, 3, 7, {{0, 0}, {3, 7}}},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(G_D3D9_DrawSegment(c.x1, c.y1, c.x2, c.y2, 0xFFFFFF), 0);
        const std::vector<DeviceCall> drawn = Flushed();
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(drawn[0].type, static_cast<uintptr_t>(D3DPT_LINELIST));
        EXPECT_EQ(Positions(drawn[0]), c.sent) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
    }
    Seen.clear();
    EXPECT_EQ(G_D3D9_DrawSegment(4, 4, 4, 4, 0xFFFFFF), 0);
    EXPECT_TRUE(Seen.empty());
}

TEST_F(D3D9ShapeTest, BatchedShapesShareOneDrawPerPrimitiveType)
{
    Observing observe;
    G_D3D9_FillBox(0, 0, 4, 4, 0xFFFFFF);
    G_D3D9_DrawBoxOutline(10, 10, 20, 20, 0xFFFFFF);
    G_D3D9_DrawTriangle2D(0, 0, 10, 0, 0, 10, 0xFFFFFF, 1);
    G_D3D9_DrawPoint(3, 3, 0xFFFFFF);
    G_D3D9_DrawPoint(4, 3, 0xFFFFFF);
    G_D3D9_DrawTriangle2D(0, 0, 10, 0, 0, 10, 0xFFFFFF, 0);
    const std::vector<DeviceCall> drawn = Flushed();
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(drawn[0].type, static_cast<uintptr_t>(D3DPT_TRIANGLELIST));
    EXPECT_EQ(drawn[0].primitives, 2u + 8u + 1u);
    EXPECT_EQ(drawn[1].primitives, 2u);
    EXPECT_EQ(drawn[2].type, static_cast<uintptr_t>(D3DPT_LINELIST));
    EXPECT_EQ(Positions(drawn[2]), (Corners{{0, 0}, {10, 0}, {10, 0}, {0, 10}, {0, 10}, {0, 0}}));
}

// ---- Immediate shapes ----

TEST_F(D3D9ShapeTest, QuadsGoOutAtOnceAsAStripInTheOrderTheCrossProductsChoose)
{
    Observing observe;
    G_D3D9_DrawPoint(1, 1, 0xFFFFFF);
    ASSERT_EQ(G_D3D9_DrawQuad(0, 0, 0, 10, 10, 10, 10, 0, 0xFFFFFF, 1), 0);
    std::vector<DeviceCall> drawn = Draws();
    // The pending point goes first.
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].type, static_cast<uintptr_t>(D3DPT_POINTLIST));
    EXPECT_EQ(drawn[1].type, static_cast<uintptr_t>(D3DPT_TRIANGLESTRIP));
    EXPECT_EQ(Positions(drawn[1]), (Corners{{0, 0}, {10, 0}, {0, 10}, {10, 10}}));
    G_D3D9_DrawQuad(0, 0, 10, 0, 10, 10, 0, 10, 0xFFFFFF, 1);
    EXPECT_EQ(Positions(Draws()[0]), (Corners{{0, 0}, {10, 0}, {0, 10}, {10, 10}}));
    G_D3D9_DrawQuad(0, 0, 10, 0, 10, 10, 0, 10, 0xFFFFFF, 0);
    drawn = Draws();
    EXPECT_EQ(drawn[0].type, static_cast<uintptr_t>(D3DPT_LINESTRIP));
    EXPECT_EQ(drawn[0].primitives, 4u);
    EXPECT_EQ(D3D9VertexBatch.vertexCount, 0);
}

TEST_F(D3D9ShapeTest, ListsSplitIntoCallsAndColourEachEntryByItself)
{
    Observing observe;
    D3D9VertexBatch.drawColor = 0x40102030u;   // has no say over list colours
    std::vector<PLOTSEGMENT> lines(1001, PLOTSEGMENT{0, 0, 5, 5, 0, 255});
    ASSERT_EQ(G_D3D9_DrawLineList(lines.data(), 1001), 0);
    std::vector<DeviceCall> drawn = Draws();
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(drawn[0].primitives, 500u);
    EXPECT_EQ(drawn[1].primitives, 500u);
    EXPECT_EQ(drawn[2].primitives, 1u);
    EXPECT_EQ(drawn[2].vertices[1].color, 0xFF000000u);

    std::vector<PLOTPOINT> points(2500, PLOTPOINT{1, 2, 0xFF8001, 0x180});
    ASSERT_EQ(G_D3D9_DrawPointList(points.data(), 2500), 0);
    drawn = Draws();
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(drawn[0].primitives, 1000u);
    EXPECT_EQ(drawn[2].primitives, 500u);
    EXPECT_EQ(drawn[2].vertices[0].color, 0x80FF8001u);   // the alpha's low 8 bits

    // Nothing to draw: no draw; a hundred thousand points: a hundred calls.
    EXPECT_EQ(G_D3D9_DrawPointList(points.data(), 0), 0);
    EXPECT_TRUE(Draws().empty());
    std::vector<PLOTPOINT> many(100000, PLOTPOINT{1, 2, 0xFFFFFF, 255});
    EXPECT_EQ(G_D3D9_DrawPointList(many.data(), 100000), 0);
    EXPECT_EQ(Draws().size(), 100u);
}

TEST_F(D3D9ShapeTest, ListColoursWidenNarrowChannelsToTheirFullRange)
{
    Observing observe;
    D3D9DeviceState.screenFormat = D3DFMT_R5G6B5;
    // 5-6-5: full red, half green (32 of 63), one step of blue.
    const PLOTPOINT point = {1, 1, 0xF800 | (32 << 5) | 1, 255};
    G_D3D9_DrawPointList(&point, 1);
    D3D9DeviceState.screenFormat = D3DFMT_X8R8G8B8;
    const std::vector<DeviceCall> drawn = Draws();
    ASSERT_EQ(drawn.size(), 1u);
    // (256c - 1) / (2^w - 1): 31 -> 255, 32 -> 130, 1 -> 8.
    EXPECT_EQ(drawn[0].vertices[0].color, 0xFFFF8208u);
}

TEST_F(D3D9ShapeTest, CirclesAndEllipsesEmitTheirPointsAndOneSpanPerRow)
{
    Observing observe;
    // Radius 0: the centre four times; filled: one one-pixel span.
    ASSERT_EQ(G_D3D_DrawCircle(50, 60, 0, 0xFFFFFF, 0, 0, 0), 0);
    std::vector<DeviceCall> drawn = Draws();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(Positions(drawn[0]), (Corners(4, {50.0f, 60.0f})));
    G_D3D_DrawCircle(50, 60, 0, 0xFFFFFF, 1, 0, 0);
    drawn = Draws();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(Positions(drawn[0]), (Corners{{49.5f, 60}, {50.5f, 60}}));

    // Filled ellipse 6 x 6: 13 rows; 10 x 4 with both shrink flags: cy - 4 .. cy + 3.
    G_D3D9_DrawEllipse(100, 100, 6, 6, 0xFFFFFF, 1, 0, 0);
    Rows rows;
    for (int r = 94; r <= 106; ++r) rows.insert(float(r));
    EXPECT_EQ(RowsOf(Draws()), rows);
    G_D3D9_DrawEllipse(100, 100, 10, 4, 0xFFFFFF, 1, 1, 1);
    drawn = Draws();
    rows.clear();
    for (int r = 96; r <= 103; ++r) rows.insert(float(r));
    EXPECT_EQ(RowsOf(drawn), rows);
    int middle = 0;
    for (size_t i = 0; i + 1 < drawn[0].vertices.size(); i += 2) {
        const VTX2D_COLOR &a = drawn[0].vertices[i], &b = drawn[0].vertices[i + 1];
        EXPECT_EQ(drawn[0].vertices.size() % 2, 0u);
        if (a.y == 99.0f || a.y == 100.0f) {
            ++middle;
            EXPECT_EQ(a.x, 90.0f - 0.5f);
            EXPECT_EQ(b.x, 110.0f - 0.5f);
        }
    }
    EXPECT_EQ(middle, 2);

    // A circle partly above the draw area: rows from its top, each once.
    GraphicsState.drawArea = {0, 20, W, H};
    G_D3D_DrawCircle(50, 20, 8, 0xFFFFFF, 1, 0, 0);
    drawn = Draws();
    rows.clear();
    for (int r = 20; r <= 28; ++r) rows.insert(float(r));
    EXPECT_EQ(RowsOf(drawn), rows);
    EXPECT_EQ(drawn[0].vertices.size(), 2 * rows.size());
}

TEST_F(D3D9ShapeTest, TheGridJoinsItsRowsIntoOneStrip)
{
    Observing observe;
    std::vector<VTX2D_TEX> grid(600 * 2);
    ASSERT_EQ(G_D3D9_DrawVertexGrid(grid.data(), 3, 3), 0);
    std::vector<DeviceCall> drawn = Draws();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].type, static_cast<uintptr_t>(D3DPT_TRIANGLESTRIP));
    EXPECT_EQ(drawn[0].primitives, 12u);
    EXPECT_EQ(drawn[0].indices, (std::vector<uint16_t>{3, 0, 4, 1, 5, 2, 2, 6, 6, 3, 7, 4, 8, 5}));
    // 8 x 8: 124 indices in one call.
    std::vector<VTX2D_TEX> eight(64);
    G_D3D9_DrawVertexGrid(eight.data(), 8, 8);
    EXPECT_EQ(Draws()[0].primitives, 122u);
    // 100 x 20: bands of 202 indices (the first 201), four to a call.
    std::vector<VTX2D_TEX> wide(2000);
    G_D3D9_DrawVertexGrid(wide.data(), 100, 20);
    drawn = Draws();
    ASSERT_EQ(drawn.size(), 5u);
    EXPECT_EQ(drawn[0].indices.size(), 201u + 3 * 202);

    EXPECT_EQ(G_D3D9_DrawVertexGrid(grid.data(), 1, 3), -1);
    EXPECT_EQ(G_D3D9_DrawVertexGrid(grid.data(), 3, 1), -1);
    EXPECT_EQ(G_D3D9_DrawVertexGrid(grid.data(), 500, 2), -1);   // a band passes 1,000 indices
    EXPECT_EQ(G_D3D9_DrawVertexGrid(grid.data(), 300, 300), -1);   // past 16-bit indices
    EXPECT_EQ(QnTest::WithoutD3D9Device([&] { return G_D3D9_DrawVertexGrid(grid.data(), 3, 3); }), 0);
    EXPECT_TRUE(Draws().empty());
}

// ---- Pixels ----

// The probe keeps -0.5 where the filled circle lands right at once, takes
// -0.1 where the second try does, else 0.
TEST_F(D3D9ShapeTest, ThePixelCentreProbeKeepsWhatWinesRasteriserNeeds)
{
    GraphicsState.hardware = 1;
    static int answers = 0;
    const auto readBack = [](int x, int y) { return static_cast<int>(ReadBack()[static_cast<size_t>(y * W + x)]); };
    PixelCentreProbe(readBack);
    EXPECT_EQ(D3D9DeviceState.pixelCentreX, -0.5f);
    EXPECT_EQ(D3D9DeviceState.pixelCentreY, -0.5f);
    // The circle was erased with the background box.
    EXPECT_TRUE(Lit(ReadBack(), 0xFFFFFF).empty());

    struct Case {
        int wrongTries;
        float x;
    };
    for (const Case &c : {Case{1, -0.1f}, Case{2, 0.0f}, Case{5, 0.0f}}) {
        answers = 2 * c.wrongTries;   // reads still to answer wrongly
        PixelCentreProbe([](int x, int) { return answers-- > 0 ? 1 : (x == 5 ? 0 : 0xFFFFFF); });
        EXPECT_EQ(D3D9DeviceState.pixelCentreX, c.x) << c.wrongTries;
        EXPECT_EQ(D3D9DeviceState.pixelCentreY, -0.5f);
    }
    // A read that fails counts as wrong.
    PixelCentreProbe([](int, int) { return -1; });
    EXPECT_EQ(D3D9DeviceState.pixelCentreX, 0.0f);
}

// ---- What a person sees: the software renderer's shape scene on both renderers ----

TEST_F(D3D9ShapeTest, TheShapeSceneLooksTheSameOnBothRenderers)
{
    // Software: the library's own screen at 32 bits.
    GraphicsState.hardware = 0;
    SelectDrawTarget(SCREEN_BACK);
    GraphicsState.drawArea = {0, 0, W, H};
    FillRectangle(0, 0, W, H, PackScreenColor(0, 0, 0));
    QnTest::DrawShapeScene();
    std::vector<uint32_t> software;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) software.push_back(static_cast<uint32_t>(PeekScreenPixel(x, y)) & 0xFFFFFF);

    GraphicsState.hardware = 1;
    GraphicsState.drawArea = {0, 0, W, H};
    ClearTarget();
    QnTest::DrawShapeScene();
    const std::vector<uint32_t> device = ReadBack();
    ASSERT_EQ(device.size(), software.size());

    // Boxes, axis-aligned lines and the thick rings' spans: exactly.
    for (const RECT &exact : QnTest::ShapeSceneExactRegions()) {
        int differ = 0;
        for (int y = exact.top; y < exact.bottom; ++y)
            for (int x = exact.left; x < exact.right; ++x) differ += software[y * W + x] != device[y * W + x];
        EXPECT_EQ(differ, 0) << exact.left << "," << exact.top;
    }
    // Circles and ellipses: within a pixel of their edges. (Wine's lines
    // starting or ending on a pixel's edge light it or not by position.)
    EXPECT_EQ(QnTest::PixelsOutsideTheBand(software, device, W, H), 0);
    EXPECT_EQ(QnTest::PixelsOutsideTheBand(device, software, W, H), 0);
    EXPECT_GT(Lit(device, 0xFFFFFF).size(), 500u);
}

// The same scene drawn through the base pixel shaders reads back as on the
// fixed stages once the front end turns the shader path off.
TEST_F(D3D9ShapeTest, TheShapeSceneLooksTheSameOnTheShaderPath)
{
    QnTest::D3D9ShaderPathScope shaders;
    ASSERT_EQ(GraphicsState.shaderPipeline, 1);
    GraphicsState.hardware = 1;
    ASSERT_EQ(SetShaderPipelineUse(1), 0);
    ClearTarget();
    QnTest::DrawShapeScene();
    const std::vector<uint32_t> shader = ReadBack();
    EXPECT_EQ(D3D9StateCache.pixelShaderIsBase, 1);
    ASSERT_EQ(SetShaderPipelineUse(0), 0);
    ClearTarget();
    QnTest::DrawShapeScene();
    const std::vector<uint32_t> fixed = ReadBack();
    EXPECT_EQ(D3D9StateCache.pixelShader, nullptr);
    ASSERT_EQ(shader.size(), fixed.size());
    int differing = 0;
    for (size_t i = 0; i < fixed.size(); ++i)
        for (int shift = 0; shift < 24; shift += 8) {
            const int d = int(shader[i] >> shift & 0xFF) - int(fixed[i] >> shift & 0xFF);
            if (d > 1 || d < -1) {
                if (++differing <= 10)
                    ADD_FAILURE() << i % W << "," << i / W << std::hex << ": shader " << shader[i] << ", fixed "
                                  << fixed[i];
                break;
            }
        }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(Lit(fixed, 0xFFFFFF).size(), 500u);
}

} // namespace
