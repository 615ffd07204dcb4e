// Rotated and quadrangle drawing of graphs inside a started library (real
// window, 320 x 240, 16 bits): the pixels each call leaves on the back screen
// against the pixels the software renderer draws when called directly with
// the arguments the call should hand it; the identity fallbacks against
// PutGraph and its stretched relatives; the mask bracket's rectangle; what
// reaches the hardware dispatchers through the recording back end; bad
// handles, empty areas, the rectangle variants' temporary graphs, and scales
// and angles that no float-to-int conversion can hold.

#include "QnGraphicsHardwareGraph.h"
#include "QnGraphicsPatternGraph.h"
#include "QnGraphicsRecordingBackEnd.h"
#include "QnGraphicsTestLibrary.h"

#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphicsSoftBridge.h"
#include "Graphics/QnGraphicsState.h"
#include "Filter/QnMask.h"
#include "Filter/QnMaskTestSupport.h"
#include "Quarn/QnMemImgTriangle.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

// Checks the rotated, scaled and quadrangle graph draws by pixels and by recorded calls. Each
// pixel case clears the back screen to BACKGROUND, draws through the front end, keeps the picture,
// clears again, performs the expected equivalent (a direct software-renderer call or a simpler
// draw such as PutGraph or PutGraphStretched) and compares the two pixel by pixel. Mask cases arm
// a MaskBracketProbe and compare the save and restore rectangles it records. The hardware fixture
// installs a HardwareGraphScope on the test graph, so draws reach the recording back end as
// operation names with argument words instead of pixels. Every test must leave no loaded graph,
// which TearDown checks.
constexpr int SCREEN_W = 320, SCREEN_H = 240;
constexpr uint16_t BACKGROUND = 0x4208;   // no graph pixel has this value

// Registered during static initialisation so the library is started once before any test;
// googletest owns the environment, and the pointer is kept only so the initialiser runs.
const testing::Environment *const Environment =
    testing::AddGlobalTestEnvironment(new QnTest::SoftwareLibraryEnvironment);

using QnTest::MakePatternGraph;

using Screen = std::vector<uint16_t>;

// Every pixel a draw touches then differs from BACKGROUND, which Untouched and SameScreen rely on.
void ClearScreen() { FillMemImgRect(&GraphicsState.screenImage, nullptr, BACKGROUND); }

Screen ReadScreen()
{
    // Row-major, index y * SCREEN_W + x; y is widened to size_t before the multiply.
    Screen shot(SCREEN_W * SCREEN_H);
    for (int y = 0; y < SCREEN_H; ++y)
        for (int x = 0; x < SCREEN_W; ++x)
            shot[static_cast<size_t>(y) * SCREEN_W + x] =
                static_cast<uint16_t>(GetMemImgPixel(&GraphicsState.screenImage, x, y));
    return shot;
}

// Equal, or the number of differing pixels and the first of them.
testing::AssertionResult SameScreen(const Screen &expected, const Screen &actual)
{
    int differences = 0, first = -1;
    for (size_t i = 0; i < expected.size(); ++i)
        if (expected[i] != actual[i] && differences++ == 0) first = static_cast<int>(i);
    if (differences == 0) return testing::AssertionSuccess();
    // The first index splits into its column (first % SCREEN_W) and row (first / SCREEN_W) for the
    // message.
    return testing::AssertionFailure() << differences << " pixels differ, first (" << first % SCREEN_W << ", "
                                       << first / SCREEN_W << ") expected " << expected[first] << " got "
                                       << actual[first];
}

bool Untouched(const Screen &shot)
{
    for (uint16_t p : shot)
        if (p != BACKGROUND) return false;
    return true;
}

MEMIMG *Target() { return &GraphicsState.screenImage; }

void Triangles(const MEMIMG *source, const std::vector<MemImgTriVertex> &v, int trans)
{
    // Vertices are taken three at a time, each three making one triangle; i + 2 < size avoids
    // unsigned wrap, and one or two trailing vertices are ignored.
    for (size_t i = 0; i + 2 < v.size(); i += 3) MemImageTriangle(Target(), source, &v[i], trans, nullptr, 0);
}

// Each test draws on a background-filled back screen with the default draw
// state and a 32 x 32 pattern graph, and leaves no graph behind.
class DrawGraphRotate : public testing::Test {
protected:
    void SetUp() override
    {
        // The depth is set before the pattern graph is made so that the graph is created at 16
        // bits like the screen.
        SetNewGraphColorDepth(16);
        ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
        ASSERT_EQ(ResetDrawClipRect(), 0);
        ClearScreen();
        graph_ = MakePatternGraph(32, 32);
        ASSERT_GT(graph_, 0);
    }
    void TearDown() override
    {
        // Some tests force maskActive directly, so it is cleared here; releasing all graphs and
        // expecting a count of 0 also shows that no call left a temporary graph behind.
        MaskScreenState.maskActive = 0;
        ResetDrawClipRect();
        ReleaseAllGraphs(0);
        EXPECT_EQ(GetGraphCount(), 0);
    }
    // Points into the loaded graph's record, so it is valid only while that graph stays loaded.
    const MEMIMG *View(int graph) const { return &LookupLoadedGraph(graph)->view; }

    int graph_ = -1;
};

struct PixelCase {
    // Shown by SCOPED_TRACE when a case fails.
    const char *name;
    std::function<int(int graph)> draw;              // through the front end
    std::function<void(int graph)> expected;         // straight into the software renderer or a known call
};

void CheckPixelCases(const std::vector<PixelCase> &cases, int graph)
{
    // The front-end draw must succeed and change at least one pixel, so a case that draws nothing
    // cannot pass by matching an empty expected picture; then the expected drawing on a fresh
    // screen must match it exactly.
    for (const PixelCase &c : cases) {
        SCOPED_TRACE(c.name);
        ClearScreen();
        ASSERT_EQ(c.draw(graph), 0);
        const Screen drawn = ReadScreen();
        EXPECT_FALSE(Untouched(drawn));
        ClearScreen();
        c.expected(graph);
        EXPECT_TRUE(SameScreen(ReadScreen(), drawn));
    }
}

} // namespace

// ---- What reaches the software renderer ------------------------------------------------------------------------

TEST_F(DrawGraphRotate, QuadranglesAreTwoTexturedTrianglesOfTheReorderedCorners)
{
    // The quadrangle's corners are given clockwise from the top left, and the expected triangles
    // are top-left, top-right, bottom-left and top-right, bottom-left, bottom-right.
    const MEMIMG *view = View(graph_);
    CheckPixelCases(
        {
            {"square", [](int g) { return PutGraphQuad(0, 0, 31, 0, 31, 31, 0, 31, g, 0); },
             [&](int) {
                 // Each vertex holds a screen corner and then a graph coordinate; the corners at
                 // 31 map to 32, the graph's full size.
                 Triangles(view, {{0, 0, 0, 0}, {31, 0, 32, 0}, {0, 31, 0, 32},
                                  {31, 0, 32, 0}, {0, 31, 0, 32}, {31, 31, 32, 32}}, 0);
             }},
            {"skewed, transparent", [](int g) { return PutGraphQuad(10, 5, 200, 20, 170, 190, 5, 160, g, 1); },
             [&](int) {
                 Triangles(view, {{10, 5, 0, 0}, {200, 20, 32, 0}, {5, 160, 0, 32},
                                  {200, 20, 32, 0}, {5, 160, 0, 32}, {170, 190, 32, 32}}, 1);
             }},
            // Float corners are truncated toward zero, negative ones too.
            {"float", [](int g) { return PutGraphQuadF(0.9f, 0.9f, 10.9f, 0.9f, 10.9f, 10.9f, 0.9f, 10.9f, g, 0); },
             [](int g) { PutGraphQuad(0, 0, 10, 0, 10, 10, 0, 10, g, 0); }},
            {"float beyond the left edge",
             [](int g) { return PutGraphQuadF(-5.9f, 3.5f, 60.2f, 3.5f, 60.2f, 80.7f, -5.9f, 80.7f, g, 1); },
             [](int g) { PutGraphQuad(-5, 3, 60, 3, 60, 80, -5, 80, g, 1); }},
        },
        graph_);
}

TEST_F(DrawGraphRotate, TheQuadrangleBridgesTruncateAndFillWithoutAGraph)
{
    ClearScreen();
    // The bridges take the corners as top-left, top-right, bottom-left, bottom-right, not
    // clockwise; the float one must truncate 0.9 and 10.9 to the int bridge's 0 and 10.
    G_Sw_DrawGraphQuadF(0.9f, 0.9f, 10.9f, 0.9f, 0.9f, 10.9f, 10.9f, 10.9f, LookupLoadedGraph(graph_), 0);
    const Screen viaFloat = ReadScreen();
    ClearScreen();
    G_Sw_DrawGraphQuad(0, 0, 10, 0, 0, 10, 10, 10, LookupLoadedGraph(graph_), 0);
    EXPECT_TRUE(SameScreen(ReadScreen(), viaFloat));

    // No graph: the two triangles in colour 0.
    ClearScreen();
    // Without a graph the two triangles are filled with colour 0, as the null-source triangles
    // draw them, so a pixel inside reads 0.
    G_Sw_DrawGraphQuad(20, 20, 40, 20, 20, 40, 40, 40, nullptr, 0);
    const Screen flat = ReadScreen();
    ClearScreen();
    Triangles(nullptr, {{20, 20, 0, 0}, {40, 20, 0, 0}, {20, 40, 0, 0},
                        {40, 20, 0, 0}, {20, 40, 0, 0}, {40, 40, 0, 0}}, 0);
    EXPECT_TRUE(SameScreen(ReadScreen(), flat));
    EXPECT_EQ(GetMemImgPixel(Target(), 30, 30), 0u);
}

TEST_F(DrawGraphRotate, RotatedDrawsAreOneRotatedBlitAtTheTruncatedCentre)
{
    const MEMIMG *view = View(graph_);
    // Builds the expected call with one scale for both axes; note that the blit takes the angle
    // before the scale, the reverse of PutGraphRotated's order.
    const auto blit = [&](int x, int y, float angle, float scale, int trans, int turn) {
        return [=](int) { MemImageBlitRotated(Target(), view, x, y, angle, scale, scale, trans, turn, nullptr); };
    };
    CheckPixelCases(
        {
            {"int centre", [](int g) { return PutGraphRotated(100, 80, 1.5, 0.7, g, 1, 0); },
             blit(100, 80, 0.7f, 1.5f, 1, 0)},
            {"turned", [](int g) { return PutGraphRotated(100, 80, 1.5, 0.7, g, 0, 1); },
             blit(100, 80, 0.7f, 1.5f, 0, 1)},
            // The double angle and scale are narrowed to float, not rounded otherwise.
            {"double narrowed", [](int g) { return PutGraphRotated(160, 120, 0.3333333333333, 2.0000001, g, 0, 0); },
             blit(160, 120, static_cast<float>(2.0000001), static_cast<float>(0.3333333333333), 0, 0)},
            {"float centre", [](int g) { return PutGraphRotatedF(100.9f, 3.5f, 1.0, -0.4, g, 1, 0); },
             blit(100, 3, -0.4f, 1.0f, 1, 0)},
            {"negative float centre", [](int g) { return PutGraphRotatedF(-3.7f, 50.2f, 2.0, 1.0, g, 0, 0); },
             blit(-3, 50, 1.0f, 2.0f, 0, 0)},
            {"fast", [](int g) { return PutGraphRotatedFast(200, 100, 0.5f, 2.0f, g, 0, 1); },
             blit(200, 100, 2.0f, 0.5f, 0, 1)},
            {"fast float centre", [](int g) { return PutGraphRotatedFastF(50.99f, 60.01f, 3.0f, 0.25f, g, 1, 0); },
             blit(50, 60, 0.25f, 3.0f, 1, 0)},
        },
        graph_);
}

// The graph's chosen point lands on (x, y): rotated about it, only the
// graph's centre moves, by the rotated and scaled offset of the centre from
// the chosen point.
TEST_F(DrawGraphRotate, RotatedAboutAPointMovesTheCentreAndFallsBackAtTheIdentity)
{
    const MEMIMG *view = View(graph_);
    const double a = 0.5;
    // The centre (16, 16) of the graph is (16 - 4, 16 - 8) = (12, 8) from the point (4, 8); scale 2 doubles it.
    const double dx = 24, dy = 16;
    // The offset (24, 16) rotated by 0.5: x = 24 * 0.8776 - 16 * 0.4794 = 13.39 and y = 16 *
    // 0.8776 + 24 * 0.4794 = 25.55, so the centre lands at (113, 145) after truncation.
    const int cx = static_cast<int>(100 + dx * std::cos(a) - dy * std::sin(a));
    const int cy = static_cast<int>(120 + dy * std::cos(a) + dx * std::sin(a));
    CheckPixelCases(
        {
            {"rotated about (4, 8)", [&](int g) { return PutGraphRotatedAt(100, 120, 4, 8, 2.0, a, g, 1, 0); },
             [&](int) { MemImageBlitRotated(Target(), view, cx, cy, 0.5f, 2.0f, 2.0f, 1, 0, nullptr); }},
            {"fast float twin", [&](int g) { return PutGraphRotatedAtFastF(100, 120, 4, 8, 2.0f, 0.5f, g, 1, 0); },
             [&](int) { MemImageBlitRotated(Target(), view, cx, cy, 0.5f, 2.0f, 2.0f, 1, 0, nullptr); }},
            {"identity is PutGraph", [](int g) { return PutGraphRotatedAt(100, 100, 16, 16, 1.0, 0.0, g, 1, 0); },
             [](int g) { PutGraph(84, 84, g, 1); }},
            {"identity turned", [](int g) { return PutGraphRotatedAtFast(100, 100, 16, 16, 1.0f, 0.0f, g, 1, 1); },
             [](int g) { PutGraphTurned(84, 84, g, 1); }},
            {"float identity", [](int g) { return PutGraphRotatedAtF(10.5f, 20.5f, 0.5f, 0.5f, 1.0, 0.0, g, 0, 0); },
             [](int g) { PutGraph(10, 20, g, 0); }},
            {"unrotated scale 2", [](int g) { return PutGraphRotatedAtF(10, 20, 0, 0, 2.0, 0.0, g, 1, 0); },
             [](int g) { PutGraphStretched(10, 20, 74, 84, g, 1); }},
            {"unrotated scale 2 turned", [](int g) { return PutGraphRotatedAtF(10, 20, 0, 0, 2.0, 0.0, g, 1, 1); },
             [](int g) { PutGraphStretched(74, 20, 10, 84, g, 1); }},
            {"unrotated, scaled about (16, 8)",
             [](int g) { return PutGraphRotatedAt(100, 100, 16, 8, 0.5, 0.0, g, 0, 0); },
             [](int g) { PutGraphStretched(92, 96, 108, 112, g, 0); }},
            {"separate scales unrotated", [](int g) { return PutGraphRotatedXY(50, 60, 0, 0, 2.0, 3.0, 0.0, g, 0, 1); },
             [](int g) { PutGraphStretched(114, 60, 50, 156, g, 0); }},
            {"separate scales identity", [](int g) { return PutGraphRotatedXYFast(50, 60, 2, 3, 1.0f, 1.0f, 0.0f, g, 0, 0); },
             [](int g) { PutGraph(48, 57, g, 0); }},
            // Both scales 1 and a rotation: the one-scale path.
            {"separate scales of 1 rotated",
             [](int g) { return PutGraphRotatedXY(100, 120, 4, 8, 1.0, 1.0, 0.5, g, 1, 0); },
             [](int g) { PutGraphRotatedAt(100, 120, 4, 8, 1.0, 0.5, g, 1, 0); }},
        },
        graph_);
}

TEST_F(DrawGraphRotate, SeparateScalesDrawAMirrorableQuadrangle)
{
    // Scaled 2 across and 1 down, unrotated by a tiny angle: nearly the
    // stretched rectangle, drawn as a quadrangle; turned, its left and right
    // corners change places.
    ClearScreen();
    // An angle of 1e-9 is not zero, so the quadrangle path runs, yet its corners truncate to the
    // stretched rectangle: 40.5 to 40, 40 + 64 = 104 across, 30 + 32 = 62 down.
    ASSERT_EQ(PutGraphRotatedXYF(40.5f, 30.5f, 0, 0, 2.0, 1.0, 1e-9, graph_, 0, 0), 0);
    const Screen drawn = ReadScreen();
    ClearScreen();
    PutGraphQuad(40, 30, 104, 30, 104, 62, 40, 62, graph_, 0);
    EXPECT_TRUE(SameScreen(ReadScreen(), drawn));

    ClearScreen();
    ASSERT_EQ(PutGraphRotatedXYFastF(40.5f, 30.5f, 0, 0, 2.0f, 1.0f, 1e-9f, graph_, 0, 1), 0);
    const Screen turned = ReadScreen();
    ClearScreen();
    PutGraphQuad(104, 30, 40, 30, 40, 62, 104, 62, graph_, 0);
    EXPECT_TRUE(SameScreen(ReadScreen(), turned));
}

TEST_F(DrawGraphRotate, RectangleVariantsDrawTheCellAndLeaveNoGraph)
{
    // The expected picture is a separate 16 x 8 graph made before the count is taken.
    const int cell = MakePatternGraph(16, 8, 8, 4);   // what (8, 4, 16, 8) of the graph holds
    ASSERT_GT(cell, 0);
    const MEMIMG *view = View(cell);
    const auto blit = [&](int x, int y, float angle, float scale, int trans, int turn) {
        return [=](int) { MemImageBlitRotated(Target(), view, x, y, angle, scale, scale, trans, turn, nullptr); };
    };
    // The count includes cell, so it coming back unchanged shows each rectangle variant released
    // the temporary graph it made for its cell.
    const int count = GetGraphCount();
    CheckPixelCases(
        {
            {"quad", [](int g) { return PutGraphRectQuad(10, 10, 90, 20, 80, 70, 5, 60, 8, 4, 16, 8, g, 0); },
             [&](int) { PutGraphQuad(10, 10, 90, 20, 80, 70, 5, 60, cell, 0); }},
            {"quad float", [](int g) { return PutGraphRectQuadF(10.5f, 10, 90, 20, 80, 70, 5, 60, 8, 4, 16, 8, g, 0); },
             [&](int) { PutGraphQuad(10, 10, 90, 20, 80, 70, 5, 60, cell, 0); }},
            {"rotated", [](int g) { return PutGraphRectRotated(100, 80, 8, 4, 16, 8, 1.5, 0.7, g, 1, 1); },
             blit(100, 80, 0.7f, 1.5f, 1, 1)},
            {"rotated float", [](int g) { return PutGraphRectRotatedF(100.5f, 80.5f, 8, 4, 16, 8, 1.5, 0.7, g, 1, 0); },
             blit(100, 80, 0.7f, 1.5f, 1, 0)},
            {"rotated fast", [](int g) { return PutGraphRectRotatedFast(100, 80, 8, 4, 16, 8, 2.0f, 1.0f, g, 0, 0); },
             blit(100, 80, 1.0f, 2.0f, 0, 0)},
            {"rotated fast float",
             [](int g) { return PutGraphRectRotatedFastF(100.5f, 80.5f, 8, 4, 16, 8, 2.0f, 1.0f, g, 0, 0); },
             blit(100, 80, 1.0f, 2.0f, 0, 0)},
            {"at", [](int g) { return PutGraphRectRotatedAt(50, 50, 8, 4, 16, 8, 2, 1, 1.0, 0.0, g, 0, 0); },
             [&](int) { PutGraph(48, 49, cell, 0); }},
            {"at float", [](int g) { return PutGraphRectRotatedAtF(50, 50, 8, 4, 16, 8, 2, 1, 1.0, 0.0, g, 0, 0); },
             [&](int) { PutGraph(48, 49, cell, 0); }},
            {"at fast", [](int g) { return PutGraphRectRotatedAtFast(50, 50, 8, 4, 16, 8, 2, 1, 1.0f, 0.0f, g, 0, 1); },
             [&](int) { PutGraphTurned(48, 49, cell, 0); }},
            {"at fast float",
             [](int g) { return PutGraphRectRotatedAtFastF(50, 50, 8, 4, 16, 8, 0, 0, 2.0f, 0.0f, g, 0, 0); },
             [&](int) { PutGraphStretched(50, 50, 82, 66, cell, 0); }},
            {"xy", [](int g) { return PutGraphRectRotatedXY(50, 50, 8, 4, 16, 8, 0, 0, 2.0, 3.0, 0.0, g, 0, 0); },
             [&](int) { PutGraphStretched(50, 50, 82, 74, cell, 0); }},
            {"xy float",
             [](int g) { return PutGraphRectRotatedXYF(50, 50, 8, 4, 16, 8, 0, 0, 2.0, 3.0, 0.0, g, 0, 1); },
             [&](int) { PutGraphStretched(82, 50, 50, 74, cell, 0); }},
            {"xy fast",
             [](int g) { return PutGraphRectRotatedXYFast(50, 50, 8, 4, 16, 8, 0, 0, 1.0f, 1.0f, 0.0f, g, 1, 0); },
             [&](int) { PutGraph(50, 50, cell, 1); }},
            {"xy fast float",
             [](int g) { return PutGraphRectRotatedXYFastF(50, 50, 8, 4, 16, 8, 0, 0, 1.0f, 2.0f, 0.0f, g, 1, 0); },
             [&](int) { PutGraphStretched(50, 50, 66, 66, cell, 1); }},
        },
        graph_);
    EXPECT_EQ(GetGraphCount(), count);
}

// ---- Refusals --------------------------------------------------------------------------------------------------

TEST_F(DrawGraphRotate, BadGraphsAreRefusedAndEmptyAreasAnsweredFirst)
{
    // Released right after being made, so the handle was once valid; each draw is also tried with
    // 0 and with a handle far past the test graph.
    const int stale = MakePatternGraph(8, 8);
    ASSERT_EQ(ReleaseGraph(stale), 0);
    const std::function<int(int)> draws[] = {
        [](int g) { return PutGraphQuad(0, 0, 31, 0, 31, 31, 0, 31, g, 0); },
        [](int g) { return PutGraphQuadF(0, 0, 31, 0, 31, 31, 0, 31, g, 0); },
        [](int g) { return PutGraphRotated(50, 50, 1.0, 0.5, g, 0, 0); },
        [](int g) { return PutGraphRotatedF(50, 50, 1.0, 0.5, g, 0, 0); },
        [](int g) { return PutGraphRotatedFast(50, 50, 1.0f, 0.5f, g, 0, 0); },
        [](int g) { return PutGraphRotatedFastF(50, 50, 1.0f, 0.5f, g, 0, 0); },
        [](int g) { return PutGraphRotatedAt(50, 50, 1, 1, 1.0, 0.5, g, 0, 0); },
        [](int g) { return PutGraphRotatedAt(50, 50, 1, 1, 1.0, 0.0, g, 0, 0); },
        [](int g) { return PutGraphRotatedAtF(50, 50, 1, 1, 2.0, 0.0, g, 0, 0); },
        [](int g) { return PutGraphRotatedAtFast(50, 50, 1, 1, 2.0f, 0.5f, g, 0, 0); },
        [](int g) { return PutGraphRotatedAtFastF(50, 50, 1, 1, 1.0f, 0.0f, g, 0, 0); },
        [](int g) { return PutGraphRotatedXY(50, 50, 1, 1, 2.0, 1.0, 0.5, g, 0, 0); },
        [](int g) { return PutGraphRotatedXYF(50, 50, 1, 1, 1.0, 1.0, 0.5, g, 0, 0); },
        [](int g) { return PutGraphRotatedXYFast(50, 50, 1, 1, 1.0f, 1.0f, 0.0f, g, 0, 0); },
        [](int g) { return PutGraphRotatedXYFastF(50, 50, 1, 1, 3.0f, 1.0f, 0.0f, g, 0, 0); },
    };
    for (size_t i = 0; i < std::size(draws); ++i) {
        SCOPED_TRACE(i);
        // Every bad handle must be refused with -1, and the screen must stay as SetUp cleared it.
        EXPECT_EQ(draws[i](stale), -1);
        EXPECT_EQ(draws[i](0), -1);
        EXPECT_EQ(draws[i](graph_ + 12345), -1);
    }
    EXPECT_TRUE(Untouched(ReadScreen()));

    // An empty draw area answers 0 before anything looks at the handle.
    GraphicsState.drawAreaEmpty = 1;
    for (size_t i = 0; i < std::size(draws); ++i) {
        SCOPED_TRACE(i);
        // With the flag set even the stale handle answers 0; TearDown does not clear this flag, so
        // the test resets it itself.
        EXPECT_EQ(draws[i](stale), 0);
    }
    GraphicsState.drawAreaEmpty = 0;
}

TEST_F(DrawGraphRotate, RectangleVariantsRefuseEmptyRectanglesAndSwallowBadGraphs)
{
    const int count = GetGraphCount();
    // A zero width, a negative height and a zero height are each refused with -1 before any
    // temporary graph is made.
    EXPECT_EQ(PutGraphRectRotated(50, 50, 0, 0, 0, 8, 1.0, 0.5, graph_, 0, 0), -1);
    EXPECT_EQ(PutGraphRectRotatedXYFastF(50, 50, 0, 0, 8, -1, 0, 0, 1, 1, 0.5f, graph_, 0, 0), -1);
    EXPECT_EQ(PutGraphRectQuad(0, 0, 31, 0, 31, 31, 0, 31, 0, 0, 8, 0, graph_, 0), -1);
    EXPECT_EQ(GetGraphCount(), count);
    // A bad graph: nothing derived, nothing drawn, and still 0.
    EXPECT_EQ(PutGraphRectRotated(50, 50, 0, 0, 8, 8, 1.0, 0.5, graph_ + 12345, 0, 0), 0);
    // A handle of -1 is also answered with 0 by the float quadrangle variant.
    EXPECT_EQ(PutGraphRectQuadF(0, 0, 31, 0, 31, 31, 0, 31, 0, 0, 8, 8, -1, 0), 0);
    EXPECT_EQ(GetGraphCount(), count);
    EXPECT_TRUE(Untouched(ReadScreen()));
}

// Scales and angles no int can hold: the bounds and corners saturate, the
// draw lands nowhere on the screen, and the call still succeeds.
TEST_F(DrawGraphRotate, UnrepresentableTransformsDrawNothing)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    QnTest::MaskBracketProbe probe;
    ASSERT_TRUE(probe.Opened());
    // Each case names the rectangle, as left, top, right, bottom, that the mask bracket must save
    // and restore, or an empty string when the bounds come out nowhere and nothing is saved.
    const struct {
        std::function<int(int)> draw;
        const char *rect;
    } cases[] = {
        {[](int g) { return PutGraphRotated(50, 50, 1e30, 0.5, g, 0, 0); }, "0,0,320,240"},
        {[](int g) { return PutGraphRotatedFast(50, 50, 1e30f, 0.5f, g, 0, 0); }, "0,0,320,240"},
        {[=](int g) { return PutGraphRotated(50, 50, 1.0, nan, g, 0, 0); }, ""},
        {[=](int g) { return PutGraphRotatedFastF(50, 50, 1.0f, inf, g, 0, 0); }, ""},
        {[](int g) { return PutGraphRotatedF(1e30f, -1e30f, 1.0, 0.5, g, 0, 0); }, ""},
        {[](int g) { return PutGraphRotatedXYF(50, 50, 0, 0, 1e30, 1e30, 0.5, g, 0, 0); }, "0,50,320,240"},
        {[](int g) { return PutGraphQuadF(-1e30f, -1e30f, 1e30f, -1e30f, 1e30f, 1e30f, -1e30f, 1e30f, g, 0); },
         "0,0,320,240"},
        {[=](int g) { return PutGraphRotatedAtF(50, 50, 0, 0, 1.0, nan, g, 0, 0); }, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rect);
        ClearScreen();
        // Each case draws twice: unmasked to check the screen stays untouched, then with
        // maskActive forced on to record the bracket; the probe is re-armed before each draw.
        probe.Arm();
        EXPECT_EQ(c.draw(graph_), 0);
        EXPECT_TRUE(Untouched(ReadScreen()));
        MaskScreenState.maskActive = 1;
        probe.Arm();
        EXPECT_EQ(c.draw(graph_), 0);
        MaskScreenState.maskActive = 0;
        // A box that lies nowhere saves nothing.
        EXPECT_EQ(probe.Calls(), *c.rect ? std::string("before ") + c.rect + ";after " + c.rect + ";" : "");
    }
}

// ---- The mask bracket ------------------------------------------------------------------------------------------

TEST_F(DrawGraphRotate, TheMaskIsSavedOverTheTransformedBounds)
{
    const int small = MakePatternGraph(10, 10);
    const int odd = MakePatternGraph(11, 7);
    QnTest::MaskBracketProbe probe;
    ASSERT_TRUE(probe.Opened());
    // Rotated boxes are grown by 5 and truncated, for example 44.53 - 5 to 39; quadrangle boxes
    // run from the smallest corner to the largest plus one (5 .. 200 gives 5 .. 201) and are
    // clamped to the screen, so 330.9 becomes 320 and -10.9 becomes 0.
    const struct {
        std::function<int()> draw;
        const char *rect;
    } cases[] = {
        // Corners at 44.53 .. 55.47, grown by 5 and truncated.
        {[&] { return PutGraphRotated(50, 50, 1.0, 0.1, small, 1, 0); }, "39,39,60,60"},
        {[&] { return PutGraphRotatedFast(50, 50, 1.0f, 0.1f, small, 1, 0); }, "39,39,60,60"},
        // Unrotated odd sizes: -5 .. 6 across, -3 .. 4 down, doubled.
        {[&] { return PutGraphRotatedF(100.5f, 100.5f, 2.0, 0.0, odd, 1, 0); }, "85,89,117,113"},
        // Clamped into the area where it leaves it.
        {[&] { return PutGraphRotated(2, 238, 1.0, 0.1, small, 1, 0); }, "0,227,12,240"},
        {[&] { return PutGraphQuad(10, 5, 200, 20, 170, 190, 5, 160, graph_, 1); }, "5,5,201,191"},
        {[&] { return PutGraphQuadF(-10.9f, 5.9f, 330.9f, 5.9f, 330.9f, 20.2f, -10.9f, 20.2f, graph_, 1); },
         "0,5,320,21"},
        {[&] { return PutGraphRotatedXYF(300, 100, 0, 0, 2.0, 1.0, -1.5707963267948966, graph_, 0, 0); },
         "300,36,320,101"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rect);
        probe.Arm();
        ASSERT_EQ(c.draw(), 0);
        // Each draw saves and restores the mask exactly once, over the same rectangle.
        EXPECT_EQ(probe.Calls(), std::string("before ") + c.rect + ";after " + c.rect + ";");
    }
}

// Under a mask that lets everything through, every quadrangle draw leaves
// the picture it leaves without one: the triangles draw both ends of their
// spans, so the mask's box must hold the largest corner's column.
TEST_F(DrawGraphRotate, AnOpenMaskKeepsEveryPixelOfAQuadrangle)
{
    // Float corners, int corners, a separate-scale quadrangle and a rotated blit, each under the
    // same open mask.
    const std::function<int(int)> draws[] = {
        [](int g) { return PutGraphQuadF(30.7f, 20.2f, 140.9f, 40.1f, 120.5f, 160.5f, 10.2f, 120.8f, g, 0); },
        [](int g) { return PutGraphQuad(30, 20, 140, 40, 120, 160, 10, 120, g, 0); },
        [](int g) { return PutGraphRotatedXYF(120, 90, 8, 4, 2.5, 0.7, 1.1, g, 0, 1); },
        [](int g) { return PutGraphRotated(200, 120, 1.5, 0.3, g, 0, 1); },
    };
    ASSERT_EQ(OpenMaskScreen(), 0);
    ASSERT_EQ(PaintMaskScreen(0), 0);
    // An odd-sized graph exercises the rounding of the box edges; the graphs made here are
    // released by TearDown.
    for (const int graph : {graph_, MakePatternGraph(24, 20), MakePatternGraph(11, 7)})
        for (size_t i = 0; i < std::size(draws); ++i) {
            SCOPED_TRACE(testing::Message() << "graph " << graph << " draw " << i);
            ClearScreen();
            ASSERT_EQ(draws[i](graph), 0);
            const Screen unmasked = ReadScreen();
            ClearScreen();
            // The mask is enabled only around the second draw, so the first gives the unmasked
            // reference.
            ASSERT_EQ(EnableMaskDraw(1), 0);
            ASSERT_EQ(draws[i](graph), 0);
            EnableMaskDraw(0);
            EXPECT_TRUE(SameScreen(unmasked, ReadScreen()));
        }
    ASSERT_EQ(CloseMaskScreen(), 0);
}

// ---- What reaches the hardware dispatchers -------------------------------------------------------------------

class DrawGraphRotateHardware : public DrawGraphRotate {
protected:
    void SetUp() override
    {
        DrawGraphRotate::SetUp();
        // Made after the base SetUp has created graph_, and reset before the base TearDown
        // releases all graphs, so the scope always ends while its graph is still loaded.
        hardware_ = std::make_unique<QnTest::HardwareGraphScope>(graph_);
    }
    void TearDown() override
    {
        hardware_.reset();
        DrawGraphRotate::TearDown();
    }
    // The calls of one operation, each as its recorded argument words.
    static std::vector<std::vector<uint64_t>> Calls(const std::string &op)
    {
        // Keeps the argument words of every recorded call with the given operation name, in the
        // order they were made.
        std::vector<std::vector<uint64_t>> seen;
        for (const QnTest::HwCall &call : QnTest::RecordingState().calls)
            if (call.op == op) seen.push_back(call.args);
        return seen;
    }
    static float F(uint64_t word)
    {
        // A float travels in the low 32 bits of its word; memcpy reinterprets the bits without
        // breaking aliasing rules.
        const uint32_t bits = static_cast<uint32_t>(word);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    uint64_t G() const { return QnTest::HwBits(LookupLoadedGraph(graph_)); }
    template <class T> static uint64_t B(T value) { return QnTest::HwBits(value); }
    // Sign-extends, so a recorded -3 compares equal to I(-3).
    static uint64_t I(int value) { return static_cast<uint64_t>(static_cast<int64_t>(value)); }

    std::unique_ptr<QnTest::HardwareGraphScope> hardware_;
};

TEST_F(DrawGraphRotateHardware, QuadranglesReachTheDispatcherTopLeftTopRightBottomLeftBottomRight)
{
    // PutGraphQuad's clockwise corners must arrive as top-left, top-right, bottom-left,
    // bottom-right, and with the dispatcher in place nothing is drawn in software.
    ASSERT_NE(PutGraphQuad(0, 0, 31, 0, 31, 31, 0, 31, graph_, 0), -1);
    ASSERT_NE(PutGraphQuadF(0.5f, 1.5f, 30.5f, 2.5f, 29.5f, 33.5f, -1.5f, 30.5f, graph_, 1), -1);
    const std::vector<std::vector<uint64_t>> quads = {{0, 0, 31, 0, 0, 31, 31, 31, G(), 0, 0, 0}};
    EXPECT_EQ(Calls("DrawGraphQuad"), quads);
    const std::vector<std::vector<uint64_t>> floats = {{B(0.5f), B(1.5f), B(30.5f), B(2.5f), B(-1.5f), B(30.5f),
                                                         B(29.5f), B(33.5f), G(), 0, 1, 0}};
    EXPECT_EQ(Calls("DrawGraphQuadF"), floats);
    EXPECT_TRUE(Untouched(ReadScreen()));
}

TEST_F(DrawGraphRotateHardware, RotatedCoresPassBothCentresAndTheirPrecision)
{
    ASSERT_NE(PutGraphRotated(10, -3, 1.25, 0.3, graph_, 1, 0), -1);
    ASSERT_NE(PutGraphRotatedF(10.9f, -0.5f, 1.25, 0.3, graph_, 0, 1), -1);
    ASSERT_NE(PutGraphRotatedFast(7, 8, 2.5f, -1.0f, graph_, 1, 1), -1);
    ASSERT_NE(PutGraphRotatedFastF(-7.5f, 8.25f, 2.5f, -1.0f, graph_, 0, 0), -1);
    // Each call carries the integer centre, truncated toward zero (10.9 to 10, -0.5 to 0), beside
    // the float centre, with scale and angle as given; by these expectations the last word is 1
    // for the integer-centred calls and 0 for the float-centred ones.
    const std::vector<std::vector<uint64_t>> doubles = {
        {I(10), I(-3), B(10.0f), B(-3.0f), B(1.25), B(0.3), G(), 0, 1, 0, 1},
        {I(10), I(0), B(10.9f), B(-0.5f), B(1.25), B(0.3), G(), 0, 0, 1, 0},
    };
    EXPECT_EQ(Calls("DrawGraphRotated"), doubles);
    const std::vector<std::vector<uint64_t>> floats = {
        {I(7), I(8), B(7.0f), B(8.0f), B(2.5f), B(-1.0f), G(), 0, 1, 1, 1},
        {I(-7), I(8), B(-7.5f), B(8.25f), B(2.5f), B(-1.0f), G(), 0, 0, 0, 0},
    };
    EXPECT_EQ(Calls("DrawGraphRotatedF"), floats);
}

// Scale 2 across, 1 down, turned a quarter clockwise: the top edge runs
// downward from (x, y) and the quadrangle flag is 1.
TEST_F(DrawGraphRotateHardware, SeparateScalesSendAQuadrangleWithFlagOne)
{
    ASSERT_NE(PutGraphRotatedXYF(100, 50, 0, 0, 2.0, 1.0, 1.5707963267948966, graph_, 0, 0), -1);
    ASSERT_NE(PutGraphRotatedXYFastF(100, 50, 0, 0, 2.0f, 1.0f, 1.5707964f, graph_, 0, 1), -1);
    const auto calls = Calls("DrawGraphQuadF");
    ASSERT_EQ(calls.size(), 2u);
    // Dispatcher order: top-left, top-right, bottom-left, bottom-right.
    const float plain[8] = {100, 50, 100, 114, 68, 50, 68, 114};
    const float turned[8] = {100, 114, 100, 50, 68, 114, 68, 50};
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(F(calls[0][i]), plain[i], 1e-3) << i;
        EXPECT_NEAR(F(calls[1][i]), turned[i], 1e-3) << i;
    }
    // The twelfth word is 1 for both separate-scale draws.
    EXPECT_EQ(calls[0][11], 1u);
    EXPECT_EQ(calls[1][11], 1u);
}

TEST_F(DrawGraphRotateHardware, UnrotatedScalesStretchAndTurnedSwapLeftAndRight)
{
    ASSERT_NE(PutGraphRotatedAtF(10.5f, 20, 0, 0, 2.0, 0.0, graph_, 1, 0), -1);
    ASSERT_NE(PutGraphRotatedAtF(10.5f, 20, 0, 0, 2.0, 0.0, graph_, 1, 1), -1);
    const auto calls = Calls("DrawGraphStretched");
    ASSERT_EQ(calls.size(), 2u);
    // The stretch corners are words 4 to 7 and keep the untruncated 10.5, with 10.5 + 64 = 74.5;
    // turned, the x ends are swapped, and no rotated call may appear.
    const float plain[4] = {10.5f, 20, 74.5f, 84}, turned[4] = {74.5f, 20, 10.5f, 84};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(F(calls[0][4 + i]), plain[i]) << i;
        EXPECT_EQ(F(calls[1][4 + i]), turned[i]) << i;
    }
    EXPECT_TRUE(Calls("DrawGraphRotated").empty());
}

// Within +-10 radians the fast family takes the table's sine, whose angle is
// the nearest of 65536 steps; beyond, the library's. The centre that
// PutGraphRotatedAtFastF computes shows which: the graph's centre is 16, 16
// from its top-left corner, rotated.
TEST_F(DrawGraphRotateHardware, TheFastFamilyUsesTheTableUpToTenRadians)
{
    // 65536 steps to a full turn; 10430.378 is 65536 / (2 pi), the steps per radian.
    const double step = 2 * 3.14159265358979323846 / 65536;
    const auto expectedX = [](double sine, double cosine) { return 100 + 16 * cosine - 16 * sine; };
    struct Case {
        float angle;
        double tableAngle;   // the angle the expected sine belongs to
    } cases[] = {
        {10.0f, std::fmod(std::nearbyint(10.0 * 10430.378), 65536) * step},
        {-10.0f, (65536 - std::fmod(std::nearbyint(10.0 * 10430.378), 65536)) * step},
        {10.5f, 10.5},
        {-12.25f, -12.25},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.angle);
        QnTest::RecordingState().calls.clear();
        ASSERT_NE(PutGraphRotatedAtFastF(100, 100, 0, 0, 1.0f, c.angle, graph_, 0, 0), -1);
        const auto calls = Calls("DrawGraphRotatedF");
        ASSERT_EQ(calls.size(), 1u);
        // Word 2 is the float centre's x: 100 plus the x of the offset (16, 16) rotated.
        const double x = F(calls[0][2]);
        EXPECT_NEAR(x, expectedX(std::sin(c.tableAngle), std::cos(c.tableAngle)), 2e-5);
        // The two sines differ enough to tell apart.
        if (c.tableAngle != c.angle) {
            EXPECT_GT(std::abs(expectedX(std::sin(c.angle), std::cos(c.angle)) -
                               expectedX(std::sin(c.tableAngle), std::cos(c.tableAngle))),
                      5e-5);
        }
    }
}
