// Billboards of the Direct3D 9 back end on Wine's device: the world-space
// vertices a billboard leaves in the 3D batch (size, centre point, turn,
// mirror, colour), the corners of the quadrilateral form and the pieces of a
// divided graph inside it, the screen-space vertices of a billboard drawn
// with a blend graph, the full 3D batch drawn before the next billboard, and
// a camera's view of three billboards read back from the render target
// against the same graphs drawn as flat quadrilaterals by the software
// renderer.

#include "Windows/D3D9/QnD3D9DrawPrep.h"

#include "QnD3D9TestDevice.h"
#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphics3D.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsState.h"
#include "Windows/D3D9/QnD3D9.h"
#include "Windows/D3D9/QnD3D9Texture.h"
#include "Quarn.h"
#include "Quarn/QnGraphics3D.h"
#include "Quarn/QnGraphics3DDraw.h"
#include "Quarn/QnGraphicsPolygon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace Quarn;

namespace {

constexpr int W = 320, H = 240;
constexpr uint32_t UNTOUCHED = 0xDEADBEEFu;
constexpr uint32_t BACKGROUND = 0xFF203040u;
constexpr float PI = 3.14159265358979f;

IDirect3DDevice9 *Device() { return D3D9DeviceState.device; }

// Four coloured quarters, so that a turn or a mirror shows.
uint32_t Quarters(int x, int y, int width, int height)
{
    static constexpr uint32_t colours[4] = {0xFFE04020u, 0xFF20C040u, 0xFF4060E0u, 0xFFE0E020u};
    return colours[(x * 2 / width) + 2 * (y * 2 / height)];
}

std::vector<D3D9ApiCall> DrawCalls()
{
    std::vector<D3D9ApiCall> draws;
    for (const D3D9ApiCall &call : QnTest::TakeD3D9Calls(nullptr))
        if (std::string(call.method).rfind("Draw", 0) == 0) draws.push_back(call);
    return draws;
}

// A point of the billboard plane in the world, around the position.
VEC3F InPlane(const VEC3F &at, float x, float y)
{
    const MAT44F b = QueryCameraBillboardMatrix();
    return {at.x + x * b.m[0][0] + y * b.m[1][0], at.y + x * b.m[0][1] + y * b.m[1][1],
            at.z + x * b.m[0][2] + y * b.m[1][2]};
}

void ExpectNear(const VEC3F &got, const VEC3F &want, const char *what)
{
    EXPECT_NEAR(got.x, want.x, 1e-4f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-4f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-4f) << what;
}

class D3D9BillboardTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(QnTest::StartD3D9TestSuite()); }
    static void TearDownTestSuite() { QnTest::EndD3D9TestSuite(); }
    void SetUp() override
    {
        ASSERT_TRUE(QnTest::OpenD3D9DrawTest(saved_, savedBackEnd_));
        GraphicsState.textureFilterMode = 0;
        GraphicsState.zEnable3D = 0;
        GraphicsState.blendGraphX = GraphicsState.blendGraphY = 0;
        GraphicsState.blendGraphPosMode = 0;
        ASSERT_EQ(SetCameraClipRange(1.0f, 100.0f), 0);
        ASSERT_EQ(SetCameraLookAtUpY(VEC3F{3, 2, -9}, VEC3F{0, 0, 0}), 0);
        TransformsRecord &t = GraphicsState.transforms;
        t.state3DSent = t.worldSent = t.viewSent = t.projectionSent = 0;
    }
    void TearDown() override { QnTest::CloseD3D9DrawTest(saved_, savedBackEnd_); }
    // A graph of quarters, in textures of at most limit texels a side.
    int MakeGraph(int width, int height, int limit = 4096)
    {
        GraphicsState.maxTextureWidth = GraphicsState.maxTextureHeight = limit;
        BASEIMAGE image =
            QnTest::MakeArgbImage(width, height, [&](int x, int y) { return Quarters(x, y, width, height); });
        const int graph = MakeGraphFromBaseImage(&image);
        FreeBaseImagePixels(&image);
        GraphicsState.maxTextureWidth = GraphicsState.maxTextureHeight = 4096;
        EXPECT_GT(graph, 0);
        return graph;
    }
    // The 3D textured store's colours marked, so that a draw shows which it sets.
    static void MarkStore()
    {
        VTX3D_TEX *store = reinterpret_cast<VTX3D_TEX *>(D3D9VertexBatch.storage[1][1]);
        for (int v = 0; v < 64; ++v) store[v].color = UNTOUCHED;
    }
    static const VTX3D_TEX *Pending3D() { return reinterpret_cast<const VTX3D_TEX *>(D3D9VertexBatch.cursor) - 6; }
    static const VTX2D_BLEND *PendingBlend()
    {
        return reinterpret_cast<const VTX2D_BLEND *>(D3D9VertexBatch.cursor) - 6;
    }

    GraphicsStateRecord saved_ = {};
    int savedBackEnd_ = 0;
};

// ---- World-space billboards ----------------------------------------------------------------------

// A 64 x 32 graph of size 2 is 2 wide and 1 high in the billboard plane;
// the centre point names the point of the graph (y from its bottom) that
// lands on the position.
TEST_F(D3D9BillboardTest, SizeCentreAngleAndTurnPlaceTheCornersInThePlane)
{
    GRAPHDATA *graph = LookupGraph(MakeGraph(64, 32), 0);
    ASSERT_NE(graph, nullptr);
    ASSERT_EQ(graph->drawList.count, 1);
    const GRAPHDRAWPIECE &piece = GraphDrawPieces(graph)[0];
    const float uL = piece.vertices[0][2], uR = piece.vertices[1][2];
    const float vT = piece.vertices[0][3], vB = piece.vertices[2][3];
    const VEC3F at = {1, 2, 3};
    struct Case {
        const char *what;
        float cx, cy, angle;
        int turn;
        float corners[4][2];   // TL, TR, BL, BR in the plane
    };
    const Case cases[] = {
        {"centred", 0.5f, 0.5f, 0.0f, 0, {{-1, 0.5f}, {1, 0.5f}, {-1, -0.5f}, {1, -0.5f}}},
        {"bottom-left", 0, 0, 0.0f, 0, {{0, 1}, {2, 1}, {0, 0}, {2, 0}}},
        {"top-left", 0, 1, 0.0f, 0, {{0, 0}, {2, 0}, {0, -1}, {2, -1}}},
        {"top-right", 1, 1, 0.0f, 0, {{-2, 0}, {0, 0}, {-2, -1}, {0, -1}}},
        // A quarter turn counter-clockwise: the top edge goes to the left.
        {"quarter turn", 0.5f, 0.5f, PI / 2, 0, {{-0.5f, -1}, {-0.5f, 1}, {0.5f, -1}, {0.5f, 1}}},
        {"mirrored", 0.5f, 0.5f, 0.0f, 1, {{-1, 0.5f}, {1, 0.5f}, {-1, -0.5f}, {1, -0.5f}}},
    };
    static constexpr int order[6] = {0, 1, 2, 3, 2, 1};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        G_D3D9_DropBatchVertices();
        MarkStore();
        ASSERT_EQ(G_D3D9_DrawGraphBillboard(&at, c.cx, c.cy, 2.0f, c.angle, graph, nullptr, 1, c.turn, 1, 0), 0);
        EXPECT_EQ(D3D9StateCache.lastDrawFlags & 0xFFFFu, 0x9881u);
        EXPECT_EQ(D3D9VertexBatch.group, 1);
        ASSERT_EQ(D3D9VertexBatch.vertexCount, 6);
        EXPECT_EQ(D3D9VertexBatch.primitiveType, D3DPT_TRIANGLELIST);
        const VTX3D_TEX *v = Pending3D();
        for (int k = 0; k < 6; ++k) {
            const int m = order[k];
            ExpectNear(VEC3F{v[k].x, v[k].y, v[k].z}, InPlane(at, c.corners[m][0], c.corners[m][1]), "corner");
            const float left = c.turn ? uR : uL, right = c.turn ? uL : uR;
            EXPECT_EQ(v[k].u, (m & 1) ? right : left) << k;
            EXPECT_EQ(v[k].v, (m >> 1) ? vB : vT) << k;
            EXPECT_EQ(v[k].color, k == 0 || k == 3 ? 0xFFFFFFFFu : UNTOUCHED) << k;
        }
    }
    // Without a device nothing is appended.
    G_D3D9_DropBatchVertices();
    EXPECT_EQ(QnTest::WithoutD3D9Device(
                  [&] { return G_D3D9_DrawGraphBillboard(&at, 0.5f, 0.5f, 2.0f, 0, graph, nullptr, 0, 0, 1, 0); }),
              -1);
    const float corners[8] = {-1, 1, 1, 1, 1, -1, -1, -1};
    EXPECT_EQ(QnTest::WithoutD3D9Device(
                  [&] { return G_D3D9_DrawGraphQuadBillboard(&at, corners, graph, nullptr, 0, 1, 0); }),
              -1);
    EXPECT_EQ(D3D9VertexBatch.vertexCount, 0);
}

// The four corners run clockwise from the top-left; a divided graph puts
// each piece where its part of the graph falls inside the quadrilateral.
TEST_F(D3D9BillboardTest, TheQuadrilateralFormTakesItsCornersClockwiseAndPlacesPiecesInside)
{
    const VEC3F at = {-1, 0, 2};
    const float corners[8] = {-2, 1, 2, 1.5f, 2.5f, -1, -2, -1};   // 1 TL, 2 TR, 3 BR, 4 BL
    GRAPHDATA *single = LookupGraph(MakeGraph(40, 16), 0);
    ASSERT_EQ(single->drawList.count, 1);
    ASSERT_EQ(G_D3D9_DrawGraphQuadBillboard(&at, corners, single, nullptr, 0, 1, 0), 0);
    const int points[6] = {0, 1, 3, 2, 3, 1};
    const VTX3D_TEX *v = Pending3D();
    for (int k = 0; k < 6; ++k)
        ExpectNear(VEC3F{v[k].x, v[k].y, v[k].z}, InPlane(at, corners[points[k] * 2], corners[points[k] * 2 + 1]),
                   "single piece");

    // Pieces 32 and 8 texels across: the first ends at 0.8 of each edge.
    GRAPHDATA *divided = LookupGraph(MakeGraph(40, 16, 32), 0);
    ASSERT_EQ(divided->drawList.count, 2);
    G_D3D9_DropBatchVertices();
    QnTest::D3D9ObserverScope observer;
    ASSERT_EQ(G_D3D9_DrawGraphQuadBillboard(&at, corners, divided, nullptr, 0, 1, 0), 0);
    // Each piece has its own texture: the first quad was drawn with its own.
    const std::vector<D3D9ApiCall> draws = DrawCalls();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].arguments[1], 2u);
    const auto lerp = [](float a, float b, float t) { return a * (1 - t) + b * t; };
    const float s = 0.8f;
    const float topX = lerp(-2, 2, s), topY = lerp(1, 1.5f, s), bottomX = lerp(-2, 2.5f, s);
    v = Pending3D();
    ExpectNear(VEC3F{v[0].x, v[0].y, v[0].z}, InPlane(at, topX, topY), "second piece TL");
    ExpectNear(VEC3F{v[1].x, v[1].y, v[1].z}, InPlane(at, 2, 1.5f), "second piece TR");
    ExpectNear(VEC3F{v[2].x, v[2].y, v[2].z}, InPlane(at, bottomX, -1), "second piece BL");
    ExpectNear(VEC3F{v[3].x, v[3].y, v[3].z}, InPlane(at, 2.5f, -1), "second piece BR");
    EXPECT_EQ(v[0].u, GraphDrawPieces(divided)[1].vertices[0][2]);
    EXPECT_EQ(D3D9StateCache.drawTexture, D3D9PieceObjects(GraphDrawPieces(divided)[1].piece)->texture);
}

// A full 3D store is drawn before the next billboard's six vertices.
TEST_F(D3D9BillboardTest, AFullThreeDBatchIsDrawnBeforeTheNextBillboard)
{
    GRAPHDATA *graph = LookupGraph(MakeGraph(16, 16), 0);
    const VEC3F at = {0, 0, 0};
    QnTest::D3D9ObserverScope observer;
    for (int i = 0; i < 2724 / 6; ++i)
        ASSERT_EQ(G_D3D9_DrawGraphBillboard(&at, 0.5f, 0.5f, 1.0f, 0, graph, nullptr, 0, 0, 1, 0), 0);
    EXPECT_EQ(D3D9VertexBatch.vertexCount, 2724);
    EXPECT_TRUE(DrawCalls().empty());
    ASSERT_EQ(G_D3D9_DrawGraphBillboard(&at, 0.5f, 0.5f, 1.0f, 0, graph, nullptr, 0, 0, 1, 0), 0);
    const std::vector<D3D9ApiCall> draws = DrawCalls();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].arguments[1], 908u);
    EXPECT_EQ(draws[0].arguments[3], 24u);
    EXPECT_EQ(D3D9VertexBatch.vertexCount, 6);
}

// ---- With a blend graph ----------------------------------------------------------------------------

// The corners go to the screen here and into the 2D blend batch; a
// billboard without the blend graph after it starts a new 3D batch.
TEST_F(D3D9BillboardTest, WithABlendGraphTheCornersLandOnTheScreenInTheBlendBatch)
{
    GRAPHDATA *graph = LookupGraph(MakeGraph(64, 32), 0);
    GRAPHDATA *blend = LookupGraph(MakeGraph(64, 32), 0);
    const int mix = 128;
    ASSERT_EQ(G_D3D9_SetBlendGraph(blend, 0, &mix), 0);
    RefreshDerivedMatrices();
    const VEC3F at = {0.5f, -0.5f, 1};
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        GraphicsState.blendGraphPosMode = mode;
        G_D3D9_DropBatchVertices();
        ASSERT_EQ(G_D3D9_DrawGraphBillboard(&at, 0.5f, 0.5f, 2.0f, 0.3f, graph, blend, 0, 0, 1, 0), 0);
        ASSERT_EQ(D3D9VertexBatch.kind, 2);
        EXPECT_EQ(D3D9VertexBatch.group, 0);
        ASSERT_EQ(D3D9VertexBatch.vertexCount, 6);
        const VTX2D_BLEND *v = PendingBlend();
        const float sine = std::sin(0.3f), cosine = std::cos(0.3f);
        const float plane[4][2] = {{-1, 0.5f}, {1, 0.5f}, {-1, -0.5f}, {1, -0.5f}};
        static constexpr int order[6] = {0, 1, 2, 3, 2, 1};
        const VEC3F tl =
            InPlane(at, plane[0][0] * cosine - plane[0][1] * sine, plane[0][1] * cosine + plane[0][0] * sine);
        const MAT44F &m = GraphicsState.transforms.blend.f;
        const float w = tl.x * m.m[0][3] + tl.y * m.m[1][3] + tl.z * m.m[2][3] + m.m[3][3];
        for (int k = 0; k < 6; ++k) {
            const float *p = plane[order[k]];
            const VEC3F screen = WorldToScreen(InPlane(at, p[0] * cosine - p[1] * sine, p[1] * cosine + p[0] * sine));
            EXPECT_NEAR(v[k].x, screen.x, 0.01f) << k;
            EXPECT_NEAR(v[k].y, screen.y, 0.01f) << k;
            EXPECT_NEAR(v[k].z, screen.z, 1e-5f) << k;
            EXPECT_NEAR(v[k].rhw, 1.0f / w, 1e-6f) << k;
            const int m = order[k];
            EXPECT_EQ(v[k].su, GraphDrawPieces(graph)[0].vertices[m & 1][2]) << k;
            // Fixed to the screen or to the graph.
            const float bu = mode == 1 ? v[k].x / 64.0f : float((m & 1) * 64) / 64.0f;
            EXPECT_NEAR(v[k].u, bu, 1e-5f) << k;
        }
        EXPECT_EQ(D3D9StateCache.blendTexture, D3D9PieceObjects(GraphDrawPieces(blend)[0].piece)->texture);
    }
    // Without the blend graph the next billboard starts again in the 3D
    // group; the blend quad pending is drawn first.
    QnTest::D3D9ObserverScope observer;
    const int none = 0;
    ASSERT_EQ(G_D3D9_SetBlendGraph(nullptr, 0, &none), 0);
    ASSERT_EQ(G_D3D9_DrawGraphBillboard(&at, 0.5f, 0.5f, 2.0f, 0, graph, nullptr, 0, 0, 1, 0), 0);
    const std::vector<D3D9ApiCall> draws = DrawCalls();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].arguments[3], 40u);
    EXPECT_EQ(D3D9VertexBatch.group, 1);
    EXPECT_EQ(D3D9VertexBatch.vertexCount, 6);
}

// ---- What the camera shows -----------------------------------------------------------------------

// One billboard of the scene: its graph's size and texture limit, where it
// stands and how it is drawn.
struct SceneBillboard {
    int width, height, limit;
    VEC3F at;
    float size, angle;
    int turn;
};
constexpr SceneBillboard Scene[3] = {
    {64, 32, 4096, {-3.5f, 1.0f, 0.0f}, 3.0f, 0.0f, 1},   // mirrored
    {64, 32, 4096, {0.0f, -1.5f, 0.0f}, 3.0f, 0.6f, 0},   // turned
    {40, 16, 32, {3.0f, 1.5f, 0.0f}, 3.5f, 0.0f, 0},      // two pieces
};

// The screen corners TL, TR, BR, BL of a scene billboard: a quad facing
// the camera keeps its shape on the screen; mirrored, left and right trade.
void SceneCorners(const SceneBillboard &b, float (&x)[4], float (&y)[4])
{
    const float hw = b.size / 2, hh = b.size * float(b.height) / float(b.width) / 2;
    const float sine = std::sin(b.angle), cosine = std::cos(b.angle);
    float corners[4][2] = {{-hw, hh}, {hw, hh}, {hw, -hh}, {-hw, -hh}};
    if (b.turn) std::swap(corners[0], corners[1]), std::swap(corners[2], corners[3]);
    for (int k = 0; k < 4; ++k) {
        const float px = corners[k][0] * cosine - corners[k][1] * sine;
        const float py = corners[k][1] * cosine + corners[k][0] * sine;
        const VEC3F screen = WorldToScreen(InPlane(b.at, px, py));
        x[k] = screen.x, y[k] = screen.y;
    }
}

// A camera's view of a mirrored, a turned and a divided billboard, drawn
// through the front end, looks as the software renderer draws the same
// graphs into the projected quadrilaterals: the same colours inside the
// quarters, the outlines within one pixel.
TEST_F(D3D9BillboardTest, ACamerasViewOfThreeBillboardsLooksAsTheSoftwareRendererDrawsThem)
{
    ASSERT_EQ(SetCameraLookAtUpY(VEC3F{0, 0, -10}, VEC3F{0, 0, 0}), 0);
    const auto graphOf = [&](const SceneBillboard &b) { return MakeGraph(b.width, b.height, b.limit); };
    const std::vector<uint32_t> soft = QnTest::SoftwarePicture([&] {
        EXPECT_EQ(ClearDrawScreen(), 0);
        for (const SceneBillboard &b : Scene) {
            float x[4], y[4];
            SceneCorners(b, x, y);
            EXPECT_EQ(PutGraphQuadF(x[0], y[0], x[1], y[1], x[2], y[2], x[3], y[3], graphOf(b), 0), 0);
        }
    });
    std::vector<uint32_t> hard;
    {
        int graphs[3];
        for (int i = 0; i < 3; ++i) graphs[i] = graphOf(Scene[i]);
        ASSERT_EQ(LookupGraph(graphs[2], 0)->drawList.count, 2);
        QnTest::D3D9ObserverScope observer;
        SetD3D9ApiObserver(QnTest::BindDrawTexture);
        Device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        for (int i = 0; i < 3; ++i) {
            const SceneBillboard &b = Scene[i];
            EXPECT_EQ(DrawBillboardGraph(b.at, 0.5f, 0.5f, b.size, b.angle, graphs[i], 0, b.turn), 0);
        }
        G_D3D9_FlushVertexBatch(-1, 0);
        G_D3D9_EndSceneIfNeeded();
        IDirect3DSurface9 *target = QnTest::BoundD3D9Target();
        ASSERT_NE(target, nullptr);
        hard = QnTest::ReadD3D9Surface(target, W, H, UNTOUCHED);
        for (uint32_t &pixel : hard) pixel |= 0xFF000000u;
    }
    ASSERT_EQ(hard.size(), soft.size());
    const QnTest::PictureComparison result = QnTest::CompareWithSoftware(soft, hard, [](int, int) { return true; });
    EXPECT_EQ(result.outline, 0);
    EXPECT_EQ(result.inside, 0);
    EXPECT_GT(result.compared, 4000);
    int softDrawn = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) softDrawn += QnTest::PictureDrawn(soft, x, y) ? 1 : 0;
    EXPECT_GT(softDrawn, 6000);
}

} // namespace
