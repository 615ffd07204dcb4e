// The Direct3D 11 untextured 2D shapes on Wine's real device, with the
// library started on Direct3D 11: the vertices each batched shape leaves in
// the batch (read in the mapped buffer) and the chunks the circles,
// ellipses and rings send through the general buffer (read from the
// scratch array at each Draw), their colours, when they flush, and how
// blending rounds, read back from the screen's render target. What both
// device back ends answer alike (bad input, no device, the pixels lit, the
// cull order) is Graphics/QnDeviceRenderersTest.cpp.

#include "Windows/D3D11/QnD3D11State.h"

#include "QnApiObserver.h"
#include "QnD3D11TestSupport.h"
#include "QnLogCapture.h"
#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsHwShape.h"
#include "Graphics/QnGraphicsState.h"
#include "Windows/Graphics/QnGraphicsWin.h"
#include "Quarn.h"
#include "Quarn/QnGraphicsShape.h"
#include "Quarn/QnMemImgShape.h"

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
using namespace QnD3D11Test;

namespace {

// Tests drive the library's Direct3D 11 shape functions and check their output in three places.
// Pending copies the vertices still waiting in the mapped batch. The Observing guard installs
// Observe as the API observer, so each Draw appends a DrawCall to the shared Drawn list, and
// TakeDraws hands that list over and empties it. ReadScreen flushes the batch and reads back the
// screen's render target as 0xRRGGBB pixels. The fixture saves the draw area and cull mode, resets
// blending and the draw colour, clears the screen to black, and restores all of these in TearDown.
constexpr int W = 320, H = 240;
// The topologies are kept as plain ints so they compare directly with the batch's and the bound
// state's topology fields; a case's topology of 0 means no topology is checked.
constexpr int POINT_LIST = D3D11_PRIMITIVE_TOPOLOGY_POINTLIST;
constexpr int LINE_LIST = D3D11_PRIMITIVE_TOPOLOGY_LINELIST;
constexpr int TRIANGLE_LIST = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;

// ---- What reached the device ----

// One Draw: its vertex count and topology, and for a draw from the general
// buffer the vertices the scratch array held (what the shape uploaded).
struct DrawCall {
    // Vertex count, taken from the first argument of the Draw call.
    int count = 0;
    // Topology bound at the moment of the Draw, not when the vertices were queued.
    int topology = 0;
    // True when the bound vertex buffer is the general buffer rather than the batch; only then are
    // vertices captured.
    bool general = false;
    std::vector<VTX2D_COLOR> vertices;
};
// Filled by Observe and shared by every test; the Observing constructor clears it so draws from
// earlier code do not leak in.
std::vector<DrawCall> Drawn;

void Observe(D3D11ApiCall &call)
{
    // Only Draw calls are recorded; Map, state changes and any other calls are ignored.
    if (std::strcmp(call.method, "Draw") != 0) return;
    DrawCall draw;
    draw.count = static_cast<int>(call.arguments[0]);
    draw.topology = D3D11BoundState.topology;
    draw.general = D3D11BoundState.vertexBuffer == D3D11GeneralBuffers.vertexBuffer;
    if (draw.general) {
        // The scratch array is read during the Draw itself, before the shape can overwrite it for
        // its next chunk, so each DrawCall keeps exactly the vertices that chunk uploaded.
        const auto *v = static_cast<const VTX2D_COLOR *>(GraphicsState.tempBuffers[0]);
        draw.vertices.assign(v, v + draw.count);
    }
    Drawn.push_back(draw);
}

struct Observing {
    // Saves the previous observer so the destructor can put it back, even when an ASSERT leaves
    // the test early.
    Observing() : previous(SetD3D11ApiObserver(Observe)) { Drawn.clear(); }
    ~Observing() { SetD3D11ApiObserver(previous); }
    D3D11ApiObserver previous;
};

std::vector<DrawCall> TakeDraws()
{
    std::vector<DrawCall> taken;
    // Swapping leaves Drawn empty, so each call returns only the draws made since the previous
    // call.
    taken.swap(Drawn);
    return taken;
}

std::vector<int> Counts(const std::vector<DrawCall> &draws)
{
    std::vector<int> counts;
    for (const DrawCall &d : draws) counts.push_back(d.count);
    return counts;
}

// The vertices waiting in the batch.
std::vector<VTX2D_COLOR> Pending()
{
    const D3D11VertexBatchRecord &v = D3D11VertexBatch;
    std::vector<VTX2D_COLOR> vertices(static_cast<size_t>(v.vertexCount));
    // With nothing mapped or no vertices pending, the vector stays default-constructed; 20 bytes
    // are copied per vertex.
    if (v.vertexCount > 0 && v.mapped != nullptr) std::memcpy(vertices.data(), v.mapped, vertices.size() * 20);
    return vertices;
}

using Corners = std::vector<std::pair<float, float>>;

Corners Positions(const std::vector<VTX2D_COLOR> &vertices)
{
    Corners at;
    for (const VTX2D_COLOR &v : vertices) at.emplace_back(v.x, v.y);
    return at;
}

// Positions equal to within float rounding of the tenths.
::testing::AssertionResult SamePositions(const Corners &got, const Corners &want)
{
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << got.size() << " vertices, " << want.size() << " expected";
    for (size_t i = 0; i < got.size(); ++i)
        if (std::fabs(got[i].first - want[i].first) > 1e-4f || std::fabs(got[i].second - want[i].second) > 1e-4f)
            return ::testing::AssertionFailure() << "vertex " << i << " at (" << got[i].first << ", "
                                                 << got[i].second << "), expected (" << want[i].first << ", "
                                                 << want[i].second << ")";
    return ::testing::AssertionSuccess();
}

// ---- The screen read back ----

// 0xRRGGBB of every pixel of the screen's render target, after the batch drew.
std::vector<uint32_t> ReadScreen()
{
    // The flush is needed so that shapes still waiting in the batch reach the target before it is
    // read.
    G_D3D11_FlushVertexBatch(-1, 0);
    auto *texture = static_cast<ID3D11Texture2D *>(const_cast<void *>(G_D3D11_GetScreenTexture()));
    D3D11_TEXTURE2D_DESC desc = {};
    texture->GetDesc(&desc);
    std::vector<uint32_t> pixels = ReadPixels(texture);
    for (uint32_t &p : pixels) {
        // For R8G8B8A8 the red byte is lowest, so red and blue swap places: 0xFF0000FF (red, alpha
        // 255) becomes 0xFF0000. Other formats keep their layout, and only alpha is masked off.
        if (desc.Format == DXGI_FORMAT_R8G8B8A8_UNORM) p = (p & 0xFF) << 16 | (p & 0xFF00) | (p >> 16 & 0xFF);
        p &= 0xFFFFFF;
    }
    return pixels;
}

// The library started on Direct3D 11 in a 320 x 240 window; each test
// starts with an empty batch, the whole screen as draw area, black.
class D3D11ShapeTest : public LibraryOnD3D11Suite {
protected:
    void SetUp() override
    {
        // Every expectation below relies on the Direct3D 11 back end being the one in use.
        ASSERT_EQ(G_Hw_GetApiKind(), GRAPHICS_API_KIND_D3D11);
        SelectBlendMode(BLEND_NONE, 255);
        SetBrightColor(255, 255, 255);
        savedArea_ = GraphicsState.drawArea;
        savedCull_ = GraphicsState.cullMode;
        // A full-screen draw area and a cull mode of 0 keep clipping out of the cases that do not
        // set their own area.
        GraphicsState.drawArea = {0, 0, W, H};
        GraphicsState.cullMode = 0;
        // The black fill goes through the batch, so it is flushed at once, leaving each test with
        // an empty batch and a black screen.
        ASSERT_EQ(FillRectangle(0, 0, W, H, PackScreenColor(0, 0, 0)), 0);
        ASSERT_EQ(G_D3D11_FlushVertexBatch(-1, 0), 0);
    }
    void TearDown() override
    {
        // Flushing first keeps this test's leftover vertices from being drawn under the next
        // test's state.
        G_D3D11_FlushVertexBatch(-1, 0);
        SelectBlendMode(BLEND_NONE, 255);
        SetBrightColor(255, 255, 255);
        GraphicsState.drawArea = savedArea_;
        GraphicsState.cullMode = savedCull_;
        // The scratch-growth failure counter is reset as well, so a value left behind by one test
        // cannot carry into the next.
        GraphicsState.scratchGrowthFailuresForTest = 0;
    }

    RECT savedArea_ = {};
    int savedCull_ = 0;
};

uint32_t White() { return PackScreenColor(255, 255, 255); }

} // namespace

// ---- Batched shapes --------------------------------------------------------------------------------

TEST_F(D3D11ShapeTest, BatchedShapesPlaceTheirVerticesByTheRasterisersRule)
{
    // A case with no expected vertices (nothing drawn) also has topology 0, so only the empty
    // batch is checked.
    struct Case {
        const char *name;
        std::function<int()> draw;
        int topology;
        Corners at;
    };
    // A 10 x 5 outline is four filled strips of six vertices each: the top row spans 0..10, the
    // right and left columns cover rows 1..5, and the bottom row spans 1..9, so no pixel is
    // covered twice.
    const Corners outline = {{0, 0}, {10, 0}, {0, 1}, {10, 1}, {0, 1}, {10, 0},   // top
                             {9, 1}, {10, 1}, {9, 5}, {10, 5}, {9, 5}, {10, 1},   // right
                             {0, 1}, {1, 1}, {0, 5}, {1, 5}, {0, 5}, {1, 1},      // left
                             {1, 4}, {9, 4}, {1, 5}, {9, 5}, {1, 5}, {9, 4}};     // bottom
    // The filled quad is two triangles over the corner box, like FillBox, rather than four edges.
    const Corners quadFill = {{0, 0}, {10, 0}, {0, 10}, {10, 10}, {0, 10}, {10, 0}};
    const std::vector<Case> cases = {
        {"box in order", [] { return G_D3D11_FillBox(4, 4, 10, 10, 0xFFFFFF); }, TRIANGLE_LIST,
         {{4, 4}, {10, 4}, {4, 10}, {10, 10}, {4, 10}, {10, 4}}},
        {"box reversed", [] { return G_D3D11_FillBox(10, 10, 4, 4, 0xFFFFFF); }, TRIANGLE_LIST,
         {{4, 4}, {10, 4}, {4, 10}, {10, 10}, {4, 10}, {10, 4}}},
        {"box clipped", [] { return G_D3D11_FillBox(-5, 230, 8, 250, 0xFFFFFF); }, TRIANGLE_LIST,
         {{0, 230}, {8, 230}, {0, 240}, {8, 240}, {0, 240}, {8, 230}}},
        {"box outside", [] { return G_D3D11_FillBox(320, 0, 330, 10, 0xFFFFFF); }, 0, {}},
        {"outline", [] { return G_D3D11_DrawBoxOutline(0, 0, 10, 5, 0xFFFFFF); }, TRIANGLE_LIST, outline},
        {"outline, mixed corners", [] { return G_D3D11_DrawBoxOutline(10, 0, 0, 5, 0xFFFFFF); }, TRIANGLE_LIST, outline},
        {"outline, not clipped", [] { return G_D3D11_DrawBoxOutline(-2, -2, 1, 1, 0xFFFFFF); }, TRIANGLE_LIST,
         {{-2, -2}, {1, -2}, {-2, -1}, {1, -1}, {-2, -1}, {1, -2}, {0, -1}, {1, -1}, {0, 1}, {1, 1}, {0, 1}, {1, -1},
          {-2, -1}, {-1, -1}, {-2, 1}, {-1, 1}, {-2, 1}, {-1, -1}, {-1, 0}, {0, 0}, {-1, 1}, {0, 1}, {-1, 1}, {0, 0}}},
        {"segment right", [] { return G_D3D11_DrawSegment(0, 5, 10, 5, 0xFFFFFF); }, LINE_LIST, {{0.4f, 5.5f}, {10.4f, 5.5f}}},
        {"segment left", [] { return G_D3D11_DrawSegment(10, 5, 0, 5, 0xFFFFFF); }, LINE_LIST, {{10.6f, 5.5f}, {0.6f, 5.5f}}},
        {"segment down", [] { return G_D3D11_DrawSegment(3, 0, 3, 10, 0xFFFFFF); }, LINE_LIST, {{3.5f, 0.4f}, {3.5f, 10.4f}}},
        {"segment up", [] { return G_D3D11_DrawSegment(3, 10, 3, 0, 0xFFFFFF); }, LINE_LIST, {{3.5f, 10.6f}, {3.5f, 0.6f}}},
        {"segment slanted", [] { return G_D3D11_DrawSegment(0, 0, 4, 2, 0xFFFFFF); }, LINE_LIST, {{0.5f, 0.5f}, {4.5f, 2.5f}}},
        {"segment of one point", [] { return G_D3D11_DrawSegment(5, 5, 5, 5, 0xFFFFFF); }, 0, {}},
        {"point", [] { return G_D3D11_DrawPoint(3, 4, 0xFFFFFF); }, POINT_LIST, {{3.1f, 4.1f}}},
        {"triangle outline", [] { return G_D3D11_DrawTriangle2D(0, 0, 5, 0, 0, 5, 0xFFFFFF, 0); }, LINE_LIST,
         {{0, 0}, {5, 0}, {5, 0}, {0, 5}, {0, 5}, {0, 0}}},
        {"quad outline", [] { return G_D3D11_DrawQuad(0, 0, 10, 0, 10, 10, 0, 10, 0xFFFFFF, 0); }, LINE_LIST,
         {{0, 0}, {10, 0}, {10, 0}, {10, 10}, {10, 10}, {0, 10}, {0, 10}, {0, 0}}},
        {"quad filled", [] { return G_D3D11_DrawQuad(0, 0, 10, 0, 10, 10, 0, 10, 0xFFFFFF, 1); }, TRIANGLE_LIST, quadFill},
    };
    for (const Case &c : cases) {
        // The flush before each case leaves in Pending only that case's vertices.
        ASSERT_EQ(G_D3D11_FlushVertexBatch(-1, 0), 0);
        EXPECT_EQ(c.draw(), 0) << c.name;
        // Reversed corners give the same box. The clipped box (-5, 230)..(8, 250) becomes (0,
        // 230)..(8, 240). The unclipped outline keeps negative coordinates. A segment's start
        // moves 0.4 along its direction, or 0.6 when it runs backwards, plus 0.5 across it, and a
        // point moves 0.1 on both axes.
        EXPECT_TRUE(SamePositions(Positions(Pending()), c.at)) << c.name;
        if (c.topology != 0) {
            EXPECT_EQ(D3D11VertexBatch.topology, c.topology) << c.name;
        }
        for (const VTX2D_COLOR &v : Pending()) {
            // Every batched 2D vertex carries the shared 2D depth and an rhw of 1.
            EXPECT_EQ(v.z, GraphicsState.depth2D) << c.name;
            EXPECT_EQ(v.rhw, 1.0f) << c.name;
        }
    }
}

TEST_F(D3D11ShapeTest, ListEntriesMoveOnlyTheirSecondEndAndPointsATenth)
{
    const PLOTSEGMENT lines[4] = {{0, 5, 10, 5, 0xFFFFFF, 255}, {10, 6, 0, 6, 0xFFFFFF, 255},
                                  {3, 0, 3, 10, 0xFFFFFF, 255}, {0, 0, 4, 2, 0xFFFFFF, 255}};
    ASSERT_EQ(G_D3D11_DrawLineList(lines, 4), 0);
    EXPECT_EQ(D3D11VertexBatch.topology, LINE_LIST);
    // A list segment's second end is pulled a tenth back toward its first end along the axis it
    // runs on (10 to 9.9 going right, 0 to 0.1 going left). The slanted entry keeps both ends, and
    // first ends never move.
    EXPECT_TRUE(SamePositions(Positions(Pending()), {{0, 5}, {9.9f, 5}, {10, 6}, {0.1f, 6}, {3, 0}, {3, 9.9f},
                                                     {0, 0}, {4, 2}}));
    const PLOTPOINT points[2] = {{3, 4, 0xFFFFFF, 255}, {-1, 7, 0xFFFFFF, 255}};
    ASSERT_EQ(G_D3D11_DrawPointList(points, 2), 0);
    EXPECT_EQ(D3D11VertexBatch.topology, POINT_LIST);
    // List points move a tenth like single points, and the point at x = -1 is not clipped away.
    EXPECT_TRUE(SamePositions(Positions(Pending()), {{3.1f, 4.1f}, {-0.9f, 7.1f}}));
}

// ---- Colours ---------------------------------------------------------------------------------------

// A single shape's colour is the caller's times the draw colour, rounded
// down, with the draw colour's alpha; list entries keep their own colour
// and alpha.
TEST_F(D3D11ShapeTest, ShapesTakeTheDrawColourAndListsTheirOwn)
{
    ASSERT_EQ(GraphicsState.vertexColorBgra, 1);   // feature level 11: blue in the lowest byte
    SetBrightColor(128, 255, 19);
    SelectBlendMode(BLEND_ALPHA, 77);
    // The packed draw colour reads 0x4D, 0x80, 0xFF, 0x13: alpha 77, then red 128, green 255 and
    // blue 19.
    ASSERT_EQ(D3D11VertexBatch.drawColor, 0x4D80FF13u);
    ASSERT_EQ(G_D3D11_FillBox(0, 0, 4, 4, PackScreenColor(255, 100, 128)), 0);
    // Red is 255 x 128 / 255 = 128 and green is 100 x 255 / 255 = 100, both exact.
    for (const VTX2D_COLOR &v : Pending()) EXPECT_EQ(v.color, 0x4D806409u);   // 128, 100, 19 x 128 / 255 = 9
    ASSERT_EQ(G_D3D11_DrawPoint(0, 0, PackScreenColor(255, 255, 255)), 0);
    // A white shape multiplied by the draw colour gives the draw colour itself.
    EXPECT_EQ(Pending()[0].color, 0x4D80FF13u);

    const PLOTPOINT entries[2] = {{0, 0, PackScreenColor(255, 0, 128), 200}, {1, 0, PackScreenColor(1, 2, 3), 0}};
    ASSERT_EQ(G_D3D11_DrawPointList(entries, 2), 0);
    const std::vector<VTX2D_COLOR> listed = Pending();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].color >> 24, 200u);
    // Green is bits 8..15 in this layout, and entry 0's green of 0 must come out as 0.
    EXPECT_EQ(listed[0].color >> 8 & 0xFF, 0u);   // a channel of 0 stays 0
    EXPECT_EQ(listed[1].color >> 24, 0u);

    // The colours as the rasteriser shows them: red, green and blue in place.
    SelectBlendMode(BLEND_NONE, 255);
    SetBrightColor(255, 255, 255);
    const PLOTPOINT shown[3] = {{40, 40, PackScreenColor(255, 0, 0), 255}, {41, 40, PackScreenColor(0, 255, 0), 255},
                                {42, 40, PackScreenColor(0, 0, 255), 255}};
    ASSERT_EQ(G_D3D11_DrawPointList(shown, 3), 0);
    ASSERT_EQ(G_D3D11_DrawPoint(43, 40, PackScreenColor(255, 128, 0)), 0);
    const std::vector<uint32_t> pixels = ReadScreen();
    EXPECT_EQ(pixels[40 * W + 40], 0xFF0000u);
    EXPECT_EQ(pixels[40 * W + 41], 0x00FF00u);
    EXPECT_EQ(pixels[40 * W + 42], 0x0000FFu);
    EXPECT_EQ(pixels[40 * W + 43], 0xFF8000u);
}

// Narrow channels widen to the full byte as (v 256 - 1) / (2^bits - 1).
TEST_F(D3D11ShapeTest, ListColoursWidenNarrowChannels)
{
    COLORFORMAT format = {};
    // A 5-6-5 layout: red in bits 11..15, green in bits 5..10, blue in bits 0..4.
    format.redMask = 0xF800, format.redShift = 11, format.redWidth = 5;
    format.greenMask = 0x07E0, format.greenShift = 5, format.greenWidth = 6;
    format.blueMask = 0x001F, format.blueShift = 0, format.blueWidth = 5;
    struct Case {
        uint32_t code, red, green, blue;
    };
    for (const Case &c : {Case{0xFFFF, 255, 255, 255}, Case{0x0821, 8, 4, 8}, Case{0x0000, 0, 0, 0},
                          Case{0x8410, 132, 130, 132}}) {
        const HwListChannels got = WidenListColour(&format, c.code);
        EXPECT_EQ(got.red, c.red) << std::hex << c.code;
        EXPECT_EQ(got.green, c.green) << std::hex << c.code;
        EXPECT_EQ(got.blue, c.blue) << std::hex << c.code;
    }
}

// ---- Batching ------------------------------------------------------------------------------------

TEST_F(D3D11ShapeTest, RunsOfShapesShareOneDrawAndListsStartAfresh)
{
    Observing observe;
    // Two boxes of six vertices and a filled triangle of three share the triangle-list topology,
    // so all fifteen vertices wait in the batch.
    G_D3D11_FillBox(0, 0, 4, 4, White());
    G_D3D11_FillBox(8, 0, 12, 4, White());
    G_D3D11_DrawTriangle2D(0, 0, 5, 0, 0, 5, White(), 1);
    EXPECT_TRUE(TakeDraws().empty());
    EXPECT_EQ(D3D11VertexBatch.vertexCount, 15);
    G_D3D11_DrawSegment(0, 0, 9, 9, White());   // another topology
    EXPECT_EQ(Counts(TakeDraws()), std::vector<int>{15});
    const PLOTPOINT one = {1, 1, 0xFFFFFF, 255};
    // The single entry's draw is the segment's two vertices, flushed before the list starts.
    G_D3D11_DrawPointList(&one, 1);              // lists empty the batch first
    EXPECT_EQ(Counts(TakeDraws()), std::vector<int>{2});
    G_D3D11_DrawQuad(0, 0, 4, 0, 4, 4, 0, 4, White(), 1);
    // The quad flushes the one listed point, then queues its own six vertices.
    EXPECT_EQ(Counts(TakeDraws()), std::vector<int>{1});
    EXPECT_EQ(D3D11VertexBatch.vertexCount, 6);
}

// Lists of a million entries go through the batch in draws that stop
// short of its capacity.
TEST_F(D3D11ShapeTest, LongListsFinishInBoundedDraws)
{
    Observing observe;
    std::vector<PLOTPOINT> points(1000000, PLOTPOINT{5, 5, 0xFFFFFF, 255});
    ASSERT_EQ(G_D3D11_DrawPointList(points.data(), static_cast<int>(points.size())), 0);
    G_D3D11_FlushVertexBatch(-1, 0);
    std::vector<DrawCall> draws = TakeDraws();
    int total = 0;
    for (const DrawCall &d : draws) {
        EXPECT_LT(d.count, 3276);
        total += d.count;
    }
    // The exact total shows that no entry was dropped or drawn twice across the draw boundaries.
    EXPECT_EQ(total, 1000000);
    EXPECT_EQ(draws.size(), 306u);

    std::vector<PLOTSEGMENT> segments(1000000, PLOTSEGMENT{0, 0, 3, 3, 0xFFFFFF, 255});
    ASSERT_EQ(G_D3D11_DrawLineList(segments.data(), static_cast<int>(segments.size())), 0);
    G_D3D11_FlushVertexBatch(-1, 0);
    total = 0;
    for (const DrawCall &d : TakeDraws()) total += d.count;
    // Each segment entry gives two vertices.
    EXPECT_EQ(total, 2000000);

    // A count of zero, a null array and a negative count each return 0 and queue nothing, which
    // the flush below confirms.
    EXPECT_EQ(G_D3D11_DrawPointList(points.data(), 0), 0);
    EXPECT_EQ(G_D3D11_DrawLineList(nullptr, 5), 0);
    EXPECT_EQ(G_D3D11_DrawPointList(points.data(), -3), 0);
    G_D3D11_FlushVertexBatch(-1, 0);
    EXPECT_TRUE(TakeDraws().empty());
}

// ---- Circles, ellipses and rings -----------------------------------------------------------------

TEST_F(D3D11ShapeTest, CirclesSendTheirPointsAndOneSpanPerRowThroughTheGeneralBuffer)
{
    Observing observe;
    // Radius 0: the centre four times, a tenth into the pixel.
    ASSERT_EQ(G_D3D11_DrawCircle(50, 60, 0, White(), 0, 0, 0), 0);
    std::vector<DrawCall> draws = TakeDraws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_TRUE(draws[0].general);
    EXPECT_EQ(draws[0].topology, POINT_LIST);
    // A circle draws straight from the general buffer rather than through the batch.
    EXPECT_TRUE(SamePositions(Positions(draws[0].vertices), Corners(4, {50.1f, 60.1f})));

    // Filled, radius 5 at (20, 20): one span on each of the rows 15 to 25.
    ASSERT_EQ(G_D3D11_DrawCircle(20, 20, 5, White(), 1, 0, 0), 0);
    draws = TakeDraws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].topology, LINE_LIST);
    const std::map<int, std::pair<int, int>> widths = {
        {15, {18, 22}}, {16, {17, 23}}, {17, {16, 24}}, {18, {15, 25}}, {19, {15, 25}}, {20, {15, 25}},
        {21, {15, 25}}, {22, {15, 25}}, {23, {16, 24}}, {24, {17, 23}}, {25, {18, 22}}};
    std::map<int, std::pair<int, int>> spans;
    const std::vector<VTX2D_COLOR> &v = draws[0].vertices;
    ASSERT_EQ(v.size(), 2 * widths.size());
    for (size_t i = 0; i + 1 < v.size(); i += 2) {
        const int row = static_cast<int>(std::floor(v[i].y));
        // Filled spans sit two tenths below the row's top and start a tenth into their first
        // pixel.
        EXPECT_NEAR(v[i].y, row + 0.2f, 1e-4f);
        EXPECT_EQ(v[i + 1].y, v[i].y);
        EXPECT_NEAR(v[i].x - std::floor(v[i].x), 0.1f, 1e-4f);
        // The second end lies one pixel past the last lit one, so row 15's span (18, 22) has
        // vertices at 18.1 and 23.1. The emplace fails for a row seen twice.
        EXPECT_TRUE(spans.emplace(row, std::make_pair(static_cast<int>(std::floor(v[i].x)),
                                                      static_cast<int>(std::floor(v[i + 1].x)) - 1))
                        .second)
            << "row " << row << " twice";
    }
    EXPECT_EQ(spans, widths);

    // A circle partly above the draw area: rows from the area's top, each once.
    GraphicsState.drawArea = {0, 20, W, H};
    ASSERT_EQ(G_D3D11_DrawCircle(50, 20, 8, White(), 1, 0, 0), 0);
    std::set<float> rows;
    draws = TakeDraws();
    for (const DrawCall &d : draws)
        for (const VTX2D_COLOR &p : d.vertices) rows.insert(std::floor(p.y));
    // Radius 8 centred on row 20 reaches row 28, so with the area's top at 20 there are nine rows,
    // 20 to 28.
    EXPECT_EQ(rows.size(), 9u);
    EXPECT_EQ(*rows.begin(), 20.0f);
    // All nine spans, two vertices each, go out in the first draw.
    EXPECT_EQ(draws[0].vertices.size(), 18u);
}

// Outline points go out 2,000 to a draw: a circle of 2,500 points in two.
TEST_F(D3D11ShapeTest, LargeOutlinesGoOutInChunksOfTwoThousand)
{
    Observing observe;
    // The larger area keeps every radius tried (up to 459 around 1000, 1000) fully inside, so no
    // point is clipped.
    GraphicsState.drawArea = {0, 0, 2000, 2000};
    int radius = 0;
    // The search stops at the first radius whose outline totals 2,500 points.
    for (int r = 420; r < 460 && radius == 0; ++r) {
        ASSERT_EQ(G_D3D11_DrawCircle(1000, 1000, r, White(), 0, 0, 0), 0);
        int total = 0;
        for (const DrawCall &d : TakeDraws()) total += d.count;
        if (total == 2500) radius = r;
    }
    ASSERT_NE(radius, 0) << "no radius near 440 gives 2,500 points";
    ASSERT_EQ(G_D3D11_DrawCircle(1000, 1000, radius, White(), 0, 0, 0), 0);
    EXPECT_EQ(Counts(TakeDraws()), (std::vector<int>{2000, 500}));
}

TEST_F(D3D11ShapeTest, EllipsesAndRingsPlaceTheirSpansAsTheirKindAsks)
{
    Observing observe;
    // Filled 10 x 4 with both adjust flags: rows cy - 4 .. cy + 3.
    ASSERT_EQ(G_D3D11_DrawEllipse(100, 100, 10, 4, White(), 1, 1, 1), 0);
    std::set<int> rows;
    for (const DrawCall &d : TakeDraws())
        for (const VTX2D_COLOR &p : d.vertices) rows.insert(static_cast<int>(std::floor(p.y)));
    // That is eight rows rather than the nine from cy - 4 to cy + 4.
    EXPECT_EQ(rows, (std::set<int>{96, 97, 98, 99, 100, 101, 102, 103}));
    // Radius 0 draws nothing; negative radii count as their size.
    EXPECT_EQ(G_D3D11_DrawEllipse(100, 100, 0, 4, White(), 1, 0, 0), 0);
    EXPECT_TRUE(TakeDraws().empty());
    ASSERT_EQ(G_D3D11_DrawEllipse(100, 100, -6, 3, White(), 0, 0, 0), 0);
    std::vector<DrawCall> draws = TakeDraws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].topology, POINT_LIST);
    for (const VTX2D_COLOR &p : draws[0].vertices) {
        // Radius -6 is drawn as 6, so x stays within cx - 6 = 94 and one pixel past cx + 6.
        EXPECT_GE(p.x, 94.0f);
        EXPECT_LE(p.x, 107.0f);
    }
    // A ring's spans lie a tenth below the row's top.
    ASSERT_EQ(G_D3D11_DrawCircleThick(100, 100, 20, White(), 4), 0);
    draws = TakeDraws();
    ASSERT_FALSE(draws.empty());
    EXPECT_EQ(draws[0].topology, LINE_LIST);
    // A ring's spans sit one tenth below the row's top, where filled circles sit two tenths below.
    for (const VTX2D_COLOR &p : draws[0].vertices) EXPECT_NEAR(p.y - std::floor(p.y), 0.1f, 1e-4f);
    ASSERT_EQ(G_D3D11_DrawEllipseThick(100, 100, 30, 15, White(), 3), 0);
    EXPECT_FALSE(TakeDraws().empty());
}

// ---- Pixels ------------------------------------------------------------------------------------------

// Blending rounds, where the software renderer floors: red at alpha 128
// over blue.
TEST_F(D3D11ShapeTest, BlendedShapesRound)
{
    G_D3D11_FillBox(0, 0, 8, 8, PackScreenColor(0, 0, 255));
    SelectBlendMode(BLEND_ALPHA, 128);
    G_D3D11_FillBox(0, 0, 8, 8, PackScreenColor(255, 0, 0));
    G_D3D11_DrawPoint(20, 20, PackScreenColor(255, 255, 255));
    const std::vector<uint32_t> pixels = ReadScreen();
    // With a = 128 / 255, red over blue gives red 255 x a = 128 (0x80) and blue 255 x (1 - a) =
    // 127 (0x7F).
    EXPECT_EQ(pixels[4 * W + 4], 0x80007Fu);
    // White at alpha 128 over black gives 128 in each channel.
    EXPECT_EQ(pixels[20 * W + 20], 0x808080u);
}
