// What both device back ends do alike, held to Direct3D 9 and Direct3D 11
// in one suite (QnEveryRenderer.h's library started on each in turn), the
// draws reaching the back end through the front end's dispatchers: the
// untextured shapes' answers for bad input, the pixels Wine's rasteriser
// lights for them, the corner order the cull setting gives a filled
// triangle, the row table that cannot be had, and every graph and vertex
// draw refused without a device. A row per renderer holds what the two
// may answer differently. The back ends' own shape and draw tests (D3D9/,
// D3D11/) keep the vertices and calls only one of them sends.

#include "QnEveryRenderer.h"
#include "QnLogCapture.h"
#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphTestImage.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsState.h"
#include "Windows/D3D11/QnD3D11GraphDraw.h"
#include "Windows/D3D11/QnD3D11State.h"
#include "Windows/D3D9/QnD3D9Shape.h"
#include "Quarn.h"
#include "Quarn/QnGraphicsShape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace Quarn;

namespace {

constexpr int W = 320, H = 240;

// ---- What reached the device -----------------------------------------------------------------------

using Corners = std::vector<std::pair<float, float>>;

// The draws the observer saw, and for Direct3D 9's DrawPrimitiveUP the
// positions of the vertices it handed over (copied while they lived).
struct SeenDraw {
    std::string method;
    Corners at;
};
std::vector<SeenDraw> Seen;

void Observe(Direct3DApiCall &call)
{
    if (std::strncmp(call.method, "Draw", 4) != 0) return;
    SeenDraw draw{call.method, {}};
    if (draw.method == "DrawPrimitiveUP" && call.arguments[0] == D3DPT_TRIANGLELIST) {
        const auto *bytes = reinterpret_cast<const uint8_t *>(call.arguments[2]);
        for (uintptr_t i = 0; i < 3 * call.arguments[1]; ++i) {
            float xy[2];
            std::memcpy(xy, bytes + i * call.arguments[3], sizeof xy);
            draw.at.emplace_back(xy[0], xy[1]);
        }
    }
    Seen.push_back(draw);
}

// Null devices for the call's length, both back ends' (the one not started
// has none anyway).
template <class Fn> auto WithoutDevice(Fn call)
{
    IDirect3DDevice9 *d3d9 = D3D9DeviceState.device;
    ID3D11Device *d3d11 = D3D11DeviceState.device;
    D3D9DeviceState.device = nullptr;
    D3D11DeviceState.device = nullptr;
    auto result = call();
    D3D9DeviceState.device = d3d9;
    D3D11DeviceState.device = d3d11;
    return result;
}

// The grid draw, which has no dispatcher.
using GridDraw = int (*)(const VTX2D_TEX *vertices, int columns, int rows);
constexpr GridDraw GRID_DRAWS[3] = {nullptr, G_D3D9_DrawVertexGrid, G_D3D11_DrawVertexGrid};

using Pixels = std::set<std::pair<int, int>>;

Pixels Lit(const std::vector<uint32_t> &pixels, uint32_t value)
{
    Pixels lit;
    for (int i = 0; i < static_cast<int>(pixels.size()); ++i)
        if ((pixels[static_cast<size_t>(i)] & 0xFFFFFF) == value) lit.emplace(i % W, i / W);
    return lit;
}

Pixels Block(int x1, int y1, int x2, int y2)
{
    Pixels block;
    for (int y = y1; y < y2; ++y)
        for (int x = x1; x < x2; ++x) block.emplace(x, y);
    return block;
}

// Positions equal to within float rounding.
testing::AssertionResult SamePositions(const Corners &got, const Corners &want)
{
    if (got.size() != want.size())
        return testing::AssertionFailure() << got.size() << " vertices, " << want.size() << " expected";
    for (size_t i = 0; i < got.size(); ++i)
        if (std::fabs(got[i].first - want[i].first) > 1e-4f || std::fabs(got[i].second - want[i].second) > 1e-4f)
            return testing::AssertionFailure() << "vertex " << i << " at (" << got[i].first << ", " << got[i].second
                                               << "), expected (" << want[i].first << ", " << want[i].second << ")";
    return testing::AssertionSuccess();
}

uint32_t White() { return PackScreenColor(255, 255, 255); }

// The library on the suite's device; each test starts on a black screen
// with an empty batch, the whole screen as draw area, no blending and no
// culling, the observer watching.
template <class Renderer> class DeviceOnEveryBackEnd : public QnTest::LibraryOnEveryRenderer<Renderer> {
protected:
    void SetUp() override
    {
        QnTest::LibraryOnEveryRenderer<Renderer>::SetUp();
        GraphicsState.cullMode = 0;
        this->PlainBlackScreen();
        ASSERT_EQ(G_Hw_FlushVertexBatch(0), 0);
        previous_ = QnTest::OBSERVER_SETTERS[Renderer::ROW](Observe);
        Seen.clear();
    }
    void TearDown() override
    {
        G_Hw_FlushVertexBatch(0);
        QnTest::OBSERVER_SETTERS[Renderer::ROW](previous_);
        SelectBlendMode(BLEND_NONE, 255);
        SetDrawClipRect(0, 0, W, H);
        GraphicsState.cullMode = 0;
        GraphicsState.scratchGrowthFailuresForTest = 0;
        QnTest::LibraryOnEveryRenderer<Renderer>::TearDown();
    }

    // The draws the device was asked for since the last look.
    static std::vector<SeenDraw> Draws()
    {
        std::vector<SeenDraw> taken;
        taken.swap(Seen);
        return taken;
    }
    // The corners of the one filled triangle just drawn, as the device
    // takes them: Direct3D 9 hands its batch over at the flush, Direct3D 11
    // keeps it in its mapped vertex buffer until then.
    static Corners SentTriangle()
    {
        Corners at;
        if (Renderer::ROW == QnTest::Direct3D11Renderer::ROW) {
            const D3D11VertexBatchRecord &v = D3D11VertexBatch;
            for (int i = 0; i < v.vertexCount && v.mapped != nullptr; ++i) {
                VTX2D_COLOR vertex;
                std::memcpy(&vertex, v.mapped + i * sizeof vertex, sizeof vertex);
                at.emplace_back(vertex.x, vertex.y);
            }
        }
        G_Hw_FlushVertexBatch(0);
        for (const SeenDraw &draw : Draws()) at.insert(at.end(), draw.at.begin(), draw.at.end());
        return at;
    }
    // A graph of the pattern, released at the end of the test.
    GRAPHDATA *Graph(int width, int height)
    {
        BASEIMAGE image = QnTest::MakePatternImage(width, height, [](int x, int y) {
            return 0xFF000000u | uint32_t(x * 8) << 16 | uint32_t(y * 8) << 8;
        });
        const int graph = this->Keep(MakeGraphFromBaseImage(&image));
        FreeBaseImagePixels(&image);
        EXPECT_GT(graph, 0);
        return LookupGraph(graph, 0);
    }

    Direct3DApiObserver previous_ = nullptr;
};
TYPED_TEST_SUITE(DeviceOnEveryBackEnd, QnTest::EveryDevice, QnTest::RendererName);

} // namespace

// ---- Shapes ------------------------------------------------------------------------------------------

TYPED_TEST(DeviceOnEveryBackEnd, ShapesRefuseBadInputAndAnswerWithoutADevice)
{
    // An ellipse with a radius of 0 draws nothing: Direct3D 9 answers -1.
    constexpr QnTest::Tolerance ZERO_RADIUS_ANSWER = {{0, -1, 0}};
    const uint32_t white = White();
    EXPECT_EQ(G_Hw_DrawEllipse(50, 50, 0, 5, white, 0, 0, 0), this->ToleranceOf(ZERO_RADIUS_ANSWER));
    EXPECT_EQ(G_Hw_DrawEllipse(50, 50, -5, 3, white, 0, 0, 0), 0);
    EXPECT_EQ(G_Hw_DrawCircleThick(50, 50, 10, white, 1), -1);
    EXPECT_EQ(G_Hw_DrawEllipseThick(50, 50, 0, 10, white, 4), -1);
    EXPECT_EQ(G_Hw_DrawEllipseThick(50, 50, 10, 1, white, 4), -1);
    // Flood fill is the front end's work.
    EXPECT_EQ(G_Hw_FloodFill(1, 1, white, 0, 0), 2);
    EXPECT_EQ(G_Hw_FloodFill(-5, 100000, 0, -1, 7), 2);
    // Radii whose squares pass 32 bits, centred anywhere, and very flat
    // ellipses: bounded work.
    EXPECT_EQ(G_Hw_DrawCircle(160, 120, 46341, white, 0, 0, 0), 0);
    EXPECT_EQ(G_Hw_DrawCircle(160, 120, 2000000000, white, 0, 0, 0), 0);
    EXPECT_EQ(G_Hw_DrawCircle(160, 120, 2000000000, white, 1, 0, 0), 0);
    EXPECT_EQ(G_Hw_DrawEllipse(160, 120, 2000000000, 1500000000, white, 1, 0, 0), 0);
    EXPECT_EQ(G_Hw_DrawEllipse(160, 120, 3000000, 1, white, 0, 0, 0), 0);
    EXPECT_EQ(G_Hw_DrawEllipse(160, 120, 1, 3000000, white, 1, 0, 0), 0);

    // A disc far wider than the target, drawn adding 1, fills every pixel once.
    ASSERT_EQ(FillRectangle(0, 0, W, H, PackScreenColor(0, 0, 0)), 0);
    SelectBlendMode(BLEND_ADD, 255);
    ASSERT_EQ(G_Hw_DrawCircle(160, 120, 100000, PackScreenColor(1, 1, 1), 1, 0, 0), 0);
    EXPECT_EQ(Lit(QnTest::ScreenPixels(0, 0, W, H), 0x010101).size(), static_cast<size_t>(W * H));
    SelectBlendMode(BLEND_NONE, 255);

    const std::vector<std::pair<const char *, std::function<int()>>> shapes = {
        {"box", [] { return G_Hw_FillBox(0, 0, 5, 5, 0); }},
        {"outline", [] { return G_Hw_DrawBoxOutline(0, 0, 5, 5, 0); }},
        {"segment", [] { return G_Hw_DrawSegment(0, 0, 5, 5, 0); }},
        {"point", [] { return G_Hw_DrawPoint(0, 0, 0); }},
        {"triangle", [] { return G_Hw_DrawTriangle2D(0, 0, 5, 0, 0, 5, 0, 1); }},
        {"quad", [] { return G_Hw_DrawQuad(0, 0, 5, 0, 5, 5, 0, 5, 0, 1); }},
        {"lines", [] { return G_Hw_DrawLineList(nullptr, 0); }},
        {"points", [] { return G_Hw_DrawPointList(nullptr, 0); }},
        {"circle", [] { return G_Hw_DrawCircle(5, 5, 3, 0, 1, 0, 0); }},
        {"ellipse", [] { return G_Hw_DrawEllipse(5, 5, 3, 2, 0, 1, 0, 0); }},
        {"ring", [] { return G_Hw_DrawCircleThick(5, 5, 3, 0, 2); }},
        {"oval ring", [] { return G_Hw_DrawEllipseThick(5, 5, 9, 8, 0, 2); }},
    };
    G_Hw_FlushVertexBatch(0);
    this->Draws();
    for (const auto &[name, draw] : shapes) EXPECT_EQ(WithoutDevice(draw), -1) << name;
    EXPECT_EQ(WithoutDevice([] { return G_Hw_FloodFill(0, 0, 0, 0, 0); }), 2);
    G_Hw_FlushVertexBatch(0);
    EXPECT_TRUE(this->Draws().empty());
}

TYPED_TEST(DeviceOnEveryBackEnd, ARowTableThatCannotBeHadIsLoggedAndRefused)
{
    // The vertex array is had first, so that only the row table is refused.
    ASSERT_EQ(G_Hw_DrawCircle(5, 5, 3, White(), 0, 0, 0), 0);
    G_Hw_FlushVertexBatch(0);
    this->Draws();
    QnTest::LogCapture log;
    // Ask for more rows than the table holds, and refuse its growth.
    GraphicsState.drawArea.bottom = static_cast<LONG>(GraphicsState.tempBufferSizes[1] + 1);
    GraphicsState.scratchGrowthFailuresForTest = 1;
    EXPECT_EQ(G_Hw_DrawCircle(5, 5, 3, White(), 1, 0, 0), -1);
    GraphicsState.scratchGrowthFailuresForTest = 1;
    EXPECT_EQ(G_Hw_DrawEllipse(5, 5, 3, 2, White(), 1, 0, 0), -1);
    GraphicsState.scratchGrowthFailuresForTest = 0;
    GraphicsState.drawArea = {0, 0, W, H};
    G_Hw_FlushVertexBatch(0);
    EXPECT_TRUE(this->Draws().empty());
    // The message ends no line, so the two may read as one entry.
    std::wstring text;
    for (const std::wstring &entry : log.entries()) text += entry;
    const std::wstring message = L"メモリの確保に失敗しました in G_D3D_DrawCircle";
    int logged = 0;
    for (size_t at = text.find(message); at != std::wstring::npos; at = text.find(message, at + 1)) ++logged;
    EXPECT_EQ(logged, 2);
}

TYPED_TEST(DeviceOnEveryBackEnd, WinesRasteriserLightsThePixelsTheShapesMean)
{
    // Where the reversed row ends (past its last pixel): Direct3D 9 pulls only
    // the second end a tenth towards the first, Direct3D 11 moves both ends
    // half a pixel on, and Wine lights x = 10 for the second alone.
    constexpr QnTest::Tolerance REVERSED_ROW_END = {{0, 10, 11}};
    const uint32_t white = White();
    G_Hw_DrawSegment(0, 5, 10, 5, white);     // x 0-9
    G_Hw_DrawSegment(10, 7, 0, 7, white);     // x 1-9 or 1-10
    G_Hw_DrawSegment(20, 0, 20, 10, white);   // rows 0-9
    G_Hw_DrawSegment(22, 10, 22, 0, white);   // rows 1-10
    G_Hw_DrawPoint(30, 3, white);
    G_Hw_FillBox(40, 0, 50, 10, white);
    G_Hw_DrawCircle(100, 100, 5, white, 1, 0, 0);
    std::vector<uint32_t> pixels = QnTest::ScreenPixels(0, 0, W, H);
    ASSERT_EQ(pixels.size(), static_cast<size_t>(W * H));
    Pixels expected = Block(0, 5, 10, 6);
    const Pixels reversed = Block(1, 7, this->ToleranceOf(REVERSED_ROW_END), 8), down = Block(20, 0, 21, 10), up = Block(22, 1, 23, 11),
                 box = Block(40, 0, 50, 10);
    for (const Pixels *p : {&reversed, &down, &up, &box}) expected.insert(p->begin(), p->end());
    expected.emplace(30, 3);
    for (const auto &[row, span] : std::map<int, std::pair<int, int>>{
             {95, {98, 102}}, {96, {97, 103}}, {97, {96, 104}}, {98, {95, 105}}, {99, {95, 105}}, {100, {95, 105}},
             {101, {95, 105}}, {102, {95, 105}}, {103, {96, 104}}, {104, {97, 103}}, {105, {98, 102}}}) {
        const Pixels line = Block(span.first, row, span.second + 1, row + 1);
        expected.insert(line.begin(), line.end());
    }
    EXPECT_EQ(Lit(pixels, 0xFFFFFF), expected);
    EXPECT_EQ(Lit(pixels, 0).size(), static_cast<size_t>(W * H) - expected.size());

    // Outlines drawn adding 1 touch each border pixel once, also with their
    // corners given the other way round, and one whose inside is two pixels.
    ASSERT_EQ(FillRectangle(0, 0, W, H, PackScreenColor(0, 0, 0)), 0);
    SelectBlendMode(BLEND_ADD, 255);
    const uint32_t one = PackScreenColor(1, 1, 1);
    G_Hw_DrawBoxOutline(0, 0, 10, 5, one);
    G_Hw_DrawBoxOutline(34, 20, 20, 30, one);
    G_Hw_DrawBoxOutline(50, 60, 40, 50, one);
    G_Hw_DrawBoxOutline(64, 13, 60, 10, one);
    pixels = QnTest::ScreenPixels(0, 0, W, H);
    SelectBlendMode(BLEND_NONE, 255);
    Pixels border;
    for (const RECT &r : {RECT{0, 0, 10, 5}, RECT{20, 20, 34, 30}, RECT{40, 50, 50, 60}, RECT{60, 10, 64, 13}}) {
        const Pixels outer = Block(r.left, r.top, r.right, r.bottom);
        const Pixels inner = Block(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1);
        for (const auto &p : outer)
            if (inner.count(p) == 0) border.insert(p);
    }
    EXPECT_EQ(Lit(pixels, 0x010101), border);
    EXPECT_TRUE(Lit(pixels, 0x020202).empty());
}

// The cull setting orders a filled triangle's corners by the sign of the
// cross product c: mode 1 turns it when c < 1, mode 2 when c >= 0.
TYPED_TEST(DeviceOnEveryBackEnd, FilledTriangleCornersFollowTheCullSetting)
{
    struct Case {
        int cull;
        int x2, y2, x3, y3;   // the first corner is (0, 0)
        bool turned;
    };
    // (10, 0), (0, 10): c = 100; reversed -100; a line: 0. The same with
    // corners above the draw area, which are not clipped.
    const Case cases[] = {{0, 10, 0, 0, 10, false}, {0, 0, 10, 10, 0, false}, {1, 10, 0, 0, 10, false},
                          {1, 0, 10, 10, 0, true},  {1, 5, 5, 9, 9, true},     {2, 10, 0, 0, 10, true},
                          {2, 0, 10, 10, 0, false}, {2, 5, 5, 9, 9, true},     {0, 5, 0, 0, -5, false},
                          {1, 5, 0, 0, -5, true},   {1, 5, 0, 9, 0, true},     {2, 5, 0, 0, -5, false},
                          {2, 5, 0, 9, 0, true}};
    for (const Case &c : cases) {
        GraphicsState.cullMode = c.cull;
        ASSERT_EQ(G_Hw_DrawTriangle2D(0, 0, c.x2, c.y2, c.x3, c.y3, White(), 1), 0);
        const Corners straight = {{0, 0}, {float(c.x2), float(c.y2)}, {float(c.x3), float(c.y3)}};
        const Corners turned = {{0, 0}, {float(c.x3), float(c.y3)}, {float(c.x2), float(c.y2)}};
        EXPECT_TRUE(SamePositions(this->SentTriangle(), c.turned ? turned : straight))
            << c.cull << " " << c.x2 << "," << c.y2 << " " << c.x3 << "," << c.y3;
    }
}

// ---- Graph and vertex draws without a device --------------------------------------------------------

TYPED_TEST(DeviceOnEveryBackEnd, WithoutADeviceEveryDrawRefuses)
{
    // Without a device the grid draws nothing: Direct3D 9 answers 0 for it.
    constexpr QnTest::Tolerance GRID_ANSWER = {{0, 0, -1}};
    GRAPHDATA *graph = this->Graph(16, 16);
    ASSERT_NE(graph, nullptr);
    TEXCORNER corners[4] = {};
    TEXPRIMLIST list = {1, corners, 0, 0};
    VTX2D_TEX flat[4] = {};
    VTX3D_LIT lit[3] = {};
    VTX2D_BLEND blend[3] = {};
    VTX3D_SHADER shader[3] = {};
    const uint16_t indices[3] = {0, 1, 2};
    const VEC3F at = {0, 0, 0};
    const float quadCorners[8] = {-1, 1, 1, 1, 1, -1, -1, -1};
    const int buffer = CreateVertexBufferHandle(3, 0);
    ASSERT_GT(buffer, 0);
    const std::vector<std::pair<const char *, std::function<int()>>> draws = {
        {"at a point", [&] { return G_Hw_DrawGraphAtPoint(0, 0, 0, 0, graph, nullptr, 0, 1); }},
        {"stretched", [&] { return G_Hw_DrawGraphStretched(0, 0, 8, 8, 0, 0, 8, 8, graph, nullptr, 0, 1); }},
        {"turned", [&] { return G_Hw_DrawGraphRotated(8, 8, 8, 8, 1.0, 0.0, graph, nullptr, 0, 0, 1); }},
        {"turned, float", [&] { return G_Hw_DrawGraphRotatedF(0, 0, 8, 8, 1.0f, 0.0f, graph, nullptr, 0, 0, 0); }},
        {"quad list", [&] { return G_Hw_DrawGraphQuadList(&list, graph, nullptr); }},
        {"triangle list", [&] { return G_Hw_DrawGraphTriangleList(&list, graph, nullptr); }},
        {"caller vertices", [&] { return G_Hw_DrawGraphVertices2D(flat, 3, 4, graph, 0, 0, 0, 0, 0, 0); }},
        {"no caller vertices", [&] { return G_Hw_DrawGraphVertices2D(nullptr, 0, 4, graph, 0, 0, 0, 0, 0, 0); }},
        {"quad", [&] { return G_Hw_DrawGraphQuad(0, 0, 16, 0, 2, 16, 18, 16, graph, nullptr, 0, 0); }},
        {"rectangle quad", [&] { return G_Hw_DrawGraphQuad(0, 0, 16, 0, 0, 16, 16, 16, graph, nullptr, 0, 0); }},
        {"quad, float", [&] { return G_Hw_DrawGraphQuadF(0, 0, 16, 0, 2, 16, 18, 16, graph, nullptr, 0, 0); }},
        {"vertices", [&] { return G_Hw_DrawVertices2D(flat, 3, 4, graph, 0); }},
        {"vertices, no graph", [&] { return G_Hw_DrawVertices2D(flat, 3, 4, nullptr, 0); }},
        {"indexed", [&] { return G_Hw_DrawIndexedVertices2D(flat, 3, indices, 3, 4, nullptr, 0); }},
        {"indexed lit", [&] { return G_Hw_DrawIndexedVertices3DLit(lit, 3, indices, 3, 4, nullptr, 0); }},
        {"billboard", [&] { return G_Hw_DrawGraphBillboard(&at, 0.5f, 0.5f, 1, 0, graph, nullptr, 0, 0, 1, 0); }},
        {"quad billboard", [&] { return G_Hw_DrawGraphQuadBillboard(&at, quadCorners, graph, nullptr, 0, 1, 0); }},
        {"user shader 2D", [&] { return G_Hw_DrawVerticesUserShader2D(blend, 3, 4); }},
        {"user shader 3D", [&] { return G_Hw_DrawVerticesUserShader3D(shader, 3, 4); }},
        {"3D point", [&] { return G_Hw_DrawPoint3D(&at, 0xFFFFFF); }},
        // A live buffer without a device refuses as its siblings do.
        {"buffer, user shader", [&] { return G_Hw_DrawVertexBufferUserShader3D(buffer, 4, 0, 3); }},
    };
    G_Hw_FlushVertexBatch(0);
    this->Draws();
    for (const auto &[name, draw] : draws) EXPECT_EQ(WithoutDevice(draw), -1) << name;
    const GridDraw grid = GRID_DRAWS[TypeParam::ROW];
    EXPECT_EQ(WithoutDevice([&] { return grid(flat, 2, 2); }), this->ToleranceOf(GRID_ANSWER));
    DeleteVertexBufferHandle(buffer);
    G_Hw_FlushVertexBatch(0);
    EXPECT_TRUE(this->Draws().empty());
}
