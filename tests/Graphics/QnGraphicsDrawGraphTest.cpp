// Drawing graphs in software inside a started library (real window, 320 x
// 240, 16 bits): the pixels each call of the PutGraph family leaves on the
// back screen, compared with an expected screen; the order of the draw
// bracket (empty area, start-up, handle checks, blend graph, mask, the
// subtraction emulation); what reaches the hardware dispatchers through the
// recording back end; the draw area around the rectangle calls; coordinates
// at the ends of the int range; PutBaseImage, the temporary graphs, copying
// the screen into a graph and loading an image to draw it once.

#include "QnGraphicsHardwareGraph.h"
#include "QnGraphicsPatternGraph.h"
#include "QnGraphicsRecordingBackEnd.h"
#include "QnGraphicsTestLibrary.h"
#include "QnLogCapture.h"

#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphicsState.h"
#include "Base/QnHandle.h"
#include "Base/QnLibraryFlags.h"
#include "Filter/QnMask.h"
#include "Image/QnMemImg.h"
#include "System/QnWindow.h"
#include "Filter/QnMaskTestSupport.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <algorithm>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

constexpr int SCREEN_W = 320, SCREEN_H = 240;
constexpr uint16_t BACKGROUND = 0x4208;   // no graph pixel has this value

const testing::Environment *const Environment =
    testing::AddGlobalTestEnvironment(new QnTest::SoftwareLibraryEnvironment);

// A drawn pixel of a pattern graph tells where in the graph it came from.
uint16_t GraphPixel(int x, int y) { return QnTest::PatternPixel(x, y); }
int SourceX(uint16_t pixel) { return pixel >> 11; }
int SourceY(uint16_t pixel) { return (pixel >> 6) & 0x1F; }

using QnTest::MakePatternGraph;
using QnTest::MakePatternImage;

// The back screen as 16-bit values, and the picture a test expects on it.
struct Picture {
    std::vector<uint16_t> pixels = std::vector<uint16_t>(SCREEN_W * SCREEN_H, BACKGROUND);
    uint16_t &at(int x, int y) { return pixels[static_cast<size_t>(y) * SCREEN_W + x]; }
    uint16_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * SCREEN_W + x]; }
    // The graph pixels source(i, j) over w x h at (x, y), clipped to the screen.
    void Paint(int x, int y, int w, int h, const std::function<uint16_t(int, int)> &source)
    {
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                if (x + i >= 0 && x + i < SCREEN_W && y + j >= 0 && y + j < SCREEN_H) at(x + i, y + j) = source(i, j);
    }
};

Picture ReadScreen()
{
    Picture shot;
    for (int y = 0; y < SCREEN_H; ++y)
        for (int x = 0; x < SCREEN_W; ++x)
            shot.at(x, y) = static_cast<uint16_t>(GetMemImgPixel(&GraphicsState.screenImage, x, y));
    return shot;
}

// Equal, or the number of differing pixels and the first of them.
testing::AssertionResult SamePicture(const Picture &expected, const Picture &actual)
{
    int differences = 0;
    std::string first;
    for (int y = 0; y < SCREEN_H; ++y)
        for (int x = 0; x < SCREEN_W; ++x)
            if (expected.at(x, y) != actual.at(x, y) && differences++ == 0)
                first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") expected " +
                        std::to_string(expected.at(x, y)) + " got " + std::to_string(actual.at(x, y));
    if (differences == 0) return testing::AssertionSuccess();
    return testing::AssertionFailure() << differences << " pixels differ, first " << first;
}

RECT DrawArea()
{
    RECT area;
    GetDrawClipRect(&area);
    return area;
}

bool SameRect(const RECT &a, const RECT &b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string Describe(const RECT &r)
{
    return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) + " " +
           std::to_string(r.bottom);
}

// Each test draws on a background-filled back screen with the default draw
// state and a 32 x 32 pattern graph, and leaves no graph behind.
class DrawGraph : public testing::Test {
protected:
    void SetUp() override
    {
        SetNewGraphColorDepth(16);
        ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
        ASSERT_EQ(ResetDrawClipRect(), 0);
        FillMemImgRect(&GraphicsState.screenImage, nullptr, BACKGROUND);
        graph_ = MakePatternGraph(32, 32);
        ASSERT_GT(graph_, 0);
    }
    void TearDown() override
    {
        MaskScreenState.maskActive = 0;
        SelectBlendMode(BLEND_NONE, 255);
        SetBlendGraphParams(-1, 2);
        SetBlendGraphPositionMode(0);
        ReleaseAllGraphs(0);
        EXPECT_EQ(GetGraphCount(), 0);
    }

    int graph_ = -1;
};

uint16_t Pattern(int i, int j) { return GraphPixel(i, j); }

} // namespace

// ---- What each call draws ------------------------------------------------------------------------------------

TEST_F(DrawGraph, AtAPointTheGraphLandsUnscaledAndClipped)
{
    Picture expected;
    ASSERT_EQ(PutGraph(10, 10, graph_, 1), 0);
    expected.Paint(10, 10, 32, 32, Pattern);
    ASSERT_EQ(PutGraph(-10, 220, graph_, 1), 0);   // cut at the left and bottom edges
    expected.Paint(-10, 220, 32, 32, Pattern);
    ASSERT_EQ(PutGraph(300, -5, graph_, 0), 0);
    expected.Paint(300, -5, 32, 32, Pattern);
    EXPECT_TRUE(SamePicture(expected, ReadScreen()));
}

TEST_F(DrawGraph, FloatPointsAreTruncatedTowardZeroForTheSoftwareRenderer)
{
    Picture expected;
    ASSERT_EQ(PutGraphF(10.9f, -0.5f, graph_, 0), 0);
    expected.Paint(10, 0, 32, 32, Pattern);
    ASSERT_EQ(PutGraphF(-20.7f, 100.2f, graph_, 1), 0);
    expected.Paint(-20, 100, 32, 32, Pattern);
    EXPECT_TRUE(SamePicture(expected, ReadScreen()));
}

TEST_F(DrawGraph, TurnedCoversThePutGraphPixelsMirrored)
{
    Picture expected;
    const auto mirrored = [](int i, int j) { return GraphPixel(31 - i, j); };
    ASSERT_EQ(PutGraphTurned(50, 60, graph_, 1), 0);
    expected.Paint(50, 60, 32, 32, mirrored);
    ASSERT_EQ(PutGraphTurnedF(100.5f, 60.9f, graph_, 1), 0);
    expected.Paint(100, 60, 32, 32, mirrored);
    ASSERT_EQ(PutGraphTurned(-16, 0, graph_, 1), 0);
    expected.Paint(-16, 0, 32, 32, mirrored);
    EXPECT_TRUE(SamePicture(expected, ReadScreen()));
}

// A reversed corner pair mirrors: every pixel of (0, 0)-(100, 50) comes from
// the graph, its columns running from the right edge of the graph to the
// left, and nothing outside the rectangle changes.
TEST_F(DrawGraph, StretchedWithReversedCornersMirrorsIntoTheNormalisedRectangle)
{
    for (const bool useFloat : {false, true}) {
        SCOPED_TRACE(useFloat ? "float" : "int");
        FillMemImgRect(&GraphicsState.screenImage, nullptr, BACKGROUND);
        ASSERT_EQ(useFloat ? PutGraphStretchedF(100.7f, 0.2f, 0.9f, 50.5f, graph_, 0)
                           : PutGraphStretched(100, 0, 0, 50, graph_, 0),
                  0);
        const Picture shot = ReadScreen();
        int previous = 32;
        for (int x = 0; x < SCREEN_W; ++x)
            for (int y = 0; y < SCREEN_H; ++y) {
                const bool inside = x < 100 && y < 50;
                ASSERT_EQ(shot.at(x, y) != BACKGROUND, inside) << x << ", " << y;
                if (!inside || y != 0) continue;
                const int sx = SourceX(shot.at(x, 0));
                EXPECT_LE(sx, previous) << "column " << x;
                previous = sx;
            }
        EXPECT_EQ(SourceX(shot.at(0, 0)), 31);
        EXPECT_EQ(SourceX(shot.at(99, 0)), 0);
        EXPECT_EQ(SourceY(shot.at(0, 49)), 31);
    }
}

TEST_F(DrawGraph, RectangleOfTheGraphLandsOnItsCellAndTheAreaComesBack)
{
    const RECT before = DrawArea();
    Picture expected;
    ASSERT_EQ(PutGraphRect(40, 40, 16, 0, 16, 16, graph_, 1, 0), 0);
    expected.Paint(40, 40, 16, 16, [](int i, int j) { return GraphPixel(16 + i, j); });
    EXPECT_TRUE(SamePicture(expected, ReadScreen()));
    EXPECT_TRUE(SameRect(DrawArea(), before)) << Describe(DrawArea());
    EXPECT_TRUE(SameRect(MemImgDrawState.clipRect, before)) << Describe(MemImgDrawState.clipRect);

    // Turned: the same columns mirrored on the same pixels.
    FillMemImgRect(&GraphicsState.screenImage, nullptr, BACKGROUND);
    expected = Picture();
    ASSERT_EQ(PutGraphRect(40, 40, 16, 0, 16, 16, graph_, 1, 1), 0);
    expected.Paint(40, 40, 16, 16, [](int i, int j) { return GraphPixel(31 - i, j); });
    ASSERT_EQ(PutGraphRect(100, 100, 3, 5, 10, 7, graph_, 1, 1), 0);
    expected.Paint(100, 100, 10, 7, [](int i, int j) { return GraphPixel(3 + 9 - i, 5 + j); });
    EXPECT_TRUE(SamePicture(expected, ReadScreen()));
    EXPECT_TRUE(SameRect(DrawArea(), before));
    EXPECT_EQ(GraphicsState.drawAreaF[2], static_cast<float>(before.right));
}

TEST_F(DrawGraph, RectangleStretchedCutsTheSourceOutOfTheWholeStretchedGraph)
{
    const RECT before = DrawArea();
    ASSERT_EQ(PutGraphRectStretched(0, 0, 64, 64, 8, 8, 8, 8, graph_, 1), 0);
    Picture expected;
    expected.Paint(0, 0, 64, 64, [](int i, int j) { return GraphPixel(8 + i / 8, 8 + j / 8); });
    EXPECT_TRUE(SamePicture(expected, ReadScreen()));
    EXPECT_TRUE(SameRect(DrawArea(), before));

    // Reversed corners mirror the cut-out on both axes.
    FillMemImgRect(&GraphicsState.screenImage, nullptr, BACKGROUND);
    ASSERT_EQ(PutGraphRectStretched(164, 164, 100, 100, 8, 8, 8, 8, graph_, 1), 0);
    expected = Picture();
    expected.Paint(100, 100, 64, 64, [](int i, int j) { return GraphPixel(15 - i / 8, 15 - j / 8); });
    EXPECT_TRUE(SamePicture(expected, ReadScreen()));
}

TEST_F(DrawGraph, BaseImagesDrawOpaqueUnlessTheirFormatHasAlpha)
{
    // The graph's transparent colour (black) is drawn: no alpha, no trans flag.
    BASEIMAGE opaque = MakePatternImage(8, 8);
    std::memset(opaque.pixels, 0, 2);
    EXPECT_EQ(PutBaseImage(5, 5, &opaque), 0);
    DiscardBaseImage(&opaque);
    Picture expected;
    expected.Paint(5, 5, 8, 8, [](int i, int j) { return i == 0 && j == 0 ? uint16_t{0} : GraphPixel(i, j); });

    // Alpha 0 pixels stay undrawn.
    BASEIMAGE alpha = {};
    CreateArgb8BaseImage(4, 1, &alpha);
    const uint32_t argb[4] = {0xFFFF0000u, 0x00FF0000u, 0xFF0000FFu, 0x000000FFu};
    std::memcpy(alpha.pixels, argb, sizeof argb);
    EXPECT_EQ(PutBaseImage(200, 5, &alpha), 0);
    DiscardBaseImage(&alpha);
    expected.at(200, 5) = 0xF800;
    expected.at(202, 5) = 0x001F;
    EXPECT_TRUE(SamePicture(expected, ReadScreen()));

    // No graph can be made of an empty image: still 0.
    BASEIMAGE empty = {};
    empty.format = *GetMemImgColorFormat(MEMIMG_COLOR_16, 0, 0);
    EXPECT_EQ(PutBaseImage(0, 0, &empty), 0);
    EXPECT_EQ(GetGraphCount(), 1);
}

TEST_F(DrawGraph, FloatRectanglesGoThroughATemporaryGraph)
{
    Picture expected;
    ASSERT_EQ(PutGraphRectF(40.6f, 40.2f, 16, 0, 16, 16, graph_, 1, 0), 0);
    expected.Paint(40, 40, 16, 16, [](int i, int j) { return GraphPixel(16 + i, j); });
    ASSERT_EQ(PutGraphRectF(100.0f, 40.0f, 16, 0, 16, 16, graph_, 1, 1), 0);
    expected.Paint(100, 40, 16, 16, [](int i, int j) { return GraphPixel(31 - i, j); });
    ASSERT_EQ(PutGraphRectStretchedF(0.0f, 100.0f, 32.0f, 132.0f, 8, 8, 16, 16, graph_, 1), 0);
    expected.Paint(0, 100, 32, 32, [](int i, int j) { return GraphPixel(8 + i / 2, 8 + j / 2); });
    EXPECT_TRUE(SamePicture(expected, ReadScreen()));
    EXPECT_EQ(GetGraphCount(), 1);

    // The derivation fails quietly: 0, nothing drawn, nothing left over.
    EXPECT_EQ(PutGraphRectF(0.0f, 0.0f, 40, 0, 16, 16, graph_, 1, 0), 0);
    EXPECT_EQ(PutGraphRectStretchedF(0.0f, 0.0f, 9.0f, 9.0f, 0, 0, 8, 8, 12345, 1), 0);
    EXPECT_EQ(PutGraphRectF(0.0f, 0.0f, 0, 0, 0, 16, graph_, 1, 0), -1);
    EXPECT_EQ(PutGraphRectStretchedF(0.0f, 0.0f, 9.0f, 9.0f, 0, 0, 8, -1, graph_, 1), -1);
    EXPECT_TRUE(SamePicture(expected, ReadScreen()));
    EXPECT_EQ(GetGraphCount(), 1);
}

// ---- Copying the screen and drawing a file once ------------------------------------------------------------

TEST_F(DrawGraph, TheScreenCopiesIntoAGraphOfExactlyItsSize)
{
    ASSERT_EQ(PutGraph(10, 10, graph_, 1), 0);
    const int copy = CreateBlankGraph(32, 32);
    ASSERT_GT(copy, 0);
    ASSERT_EQ(CopyScreenToGraph(10, 10, 42, 42, copy), 0);
    const MEMIMG *image = GetGraphMemImg(copy);
    ASSERT_NE(image, nullptr);
    int wrong = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) wrong += GetMemImgPixel(image, x, y) != GraphPixel(x, y);
    EXPECT_EQ(wrong, 0);
    // The sixth argument is not read.
    ASSERT_EQ(CopyScreenToGraph(0, 0, 32, 32, copy, 77), 0);
    EXPECT_EQ(GetMemImgPixel(image, 0, 0), BACKGROUND);
    EXPECT_EQ(GetMemImgPixel(image, 10, 10), GraphPixel(0, 0));

    EXPECT_EQ(CopyScreenToGraph(10, 10, 43, 42, copy), -1);
    EXPECT_EQ(CopyScreenToGraph(10, 10, 42, 41, copy), -1);
    EXPECT_EQ(CopyScreenToGraph(42, 42, 10, 10, copy), -1);
    EXPECT_EQ(CopyScreenToGraph(INT_MIN, 0, INT_MIN + 32, 32, copy), -1);   // beyond the target
    EXPECT_EQ(CopyScreenToGraph(0, 0, 32, 32, 12345), -1);
    EXPECT_EQ(GetMemImgPixel(image, 10, 10), GraphPixel(0, 0));
}

TEST_F(DrawGraph, AnImageFileIsDrawnOnceAndLeavesNoGraph)
{
    wchar_t folder[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, folder), 0u);
    const std::wstring path = std::wstring(folder) + L"qn-draw-once-" + std::to_wstring(GetCurrentProcessId()) +
                              L".png";
    BASEIMAGE image = {};
    CreateArgb8BaseImage(4, 1, &image);
    const uint32_t argb[4] = {0xFFF80000u, 0xFF00FC00u, 0x00FFFFFFu, 0xFF0000F8u};
    std::memcpy(image.pixels, argb, sizeof argb);
    ASSERT_EQ(SaveBaseImageAsPng(path.c_str(), &image, -1), 0);
    DiscardBaseImage(&image);

    const int count = GetGraphCount();
    SetAsyncLoadEnabled(1);   // drawing once never loads in the background
    EXPECT_EQ(LoadImageAndDrawOnceW(7, 9, path.c_str(), 1), 0);
    SetAsyncLoadEnabled(0);
    EXPECT_EQ(GetGraphCount(), count);
    Picture expected;
    expected.at(7, 9) = 0xF800;
    expected.at(8, 9) = 0x07E0;
    expected.at(10, 9) = 0x001F;
    EXPECT_TRUE(SamePicture(expected, ReadScreen()));

    QnTest::LogCapture log;
    EXPECT_EQ(LoadImageAndDrawOnceW(0, 0, (path + L".missing").c_str(), 1), -1);
    EXPECT_EQ(LoadImageAndDrawOnce(0, 0, "no such folder/no such file.png", 1), -1);
    EXPECT_EQ(GetGraphCount(), count);
    EXPECT_TRUE(SamePicture(expected, ReadScreen()));
    DeleteFileW(path.c_str());
}

// ---- One draw through a blend graph ----------------------------------------------------------------------------

// The draw through the blend graph matches the same draw with it selected
// by hand (and differs from a plain draw); the blend graph in force before,
// given as a ratio, comes back with its handle and border values, as kind 1.
TEST_F(DrawGraph, WithABlendGraphForOneDrawTheOldBlendGraphComesBack)
{
    const int previous = MakePatternGraph(32, 32);
    const int blend = MakePatternGraph(40, 40);
    ASSERT_EQ(SetBlendGraphParams(blend, 1, 60, 20), 0);
    ASSERT_EQ(PutGraph(10, 10, graph_, 1), 0);
    const Picture byHand = ReadScreen();
    ASSERT_EQ(SetBlendGraphParams(-1, 2), 0);
    ASSERT_EQ(PutGraph(10, 10, graph_, 1), 0);
    EXPECT_FALSE(SamePicture(byHand, ReadScreen())) << "the blend graph changes the draw";

    ASSERT_EQ(SetBlendGraphParams(previous, 1, 30, 40), 0);
    ASSERT_EQ(SetBlendGraphParams(previous, 0, 100), 0);
    ASSERT_EQ(SetBlendGraphPosition(7, 9), 0);
    const struct {
        const char *call;
        std::function<int()> draw;
    } calls[] = {
        {"PutGraphWithBlendGraph", [&] { return PutGraphWithBlendGraph(10, 10, graph_, 1, blend, 60, 20); }},
        {"PutGraphWithBlendGraphAt",
         [&] { return PutGraphWithBlendGraphAt(10, 10, graph_, 1, 50, 60, blend, 60, 20); }},
    };
    for (const auto &c : calls) {
        SCOPED_TRACE(c.call);
        FillMemImgRect(&GraphicsState.screenImage, nullptr, BACKGROUND);
        EXPECT_EQ(c.draw(), 0);
        EXPECT_TRUE(SamePicture(byHand, ReadScreen()));
        const GraphicsStateRecord &g = GraphicsState;
        EXPECT_EQ(g.blendGraph, previous);
        EXPECT_EQ(g.blendBorderPos, 30);
        EXPECT_EQ(g.blendBorderRange, 40);
        EXPECT_EQ(g.softBlendGraphImage, GetGraphMemImg(previous));
        EXPECT_EQ(g.blendGraphX, 7);
        EXPECT_EQ(g.blendGraphY, 9);
    }

    // Without a blend graph before, none after; a failed draw still gives 0.
    ASSERT_EQ(SetBlendGraphParams(-1, 2), 0);
    EXPECT_EQ(PutGraphWithBlendGraph(0, 0, -5, 1, blend, 60, 20), 0);
    EXPECT_EQ(GraphicsState.blendGraph, -1);
    EXPECT_EQ(GraphicsState.softBlendGraphImage, nullptr);
}

// ---- The bracket and bad input -----------------------------------------------------------------------------------

TEST_F(DrawGraph, AnEmptyAreaReturnsZeroBeforeTheHandleIsLookedAt)
{
    ASSERT_EQ(SetDrawClipRect(10, 10, 10, 50), 0);
    EXPECT_EQ(PutGraph(0, 0, 12345, 1), 0);
    EXPECT_EQ(PutGraphF(0.0f, 0.0f, 12345, 1), 0);
    EXPECT_EQ(PutGraphStretched(0, 0, 9, 9, 12345, 1), 0);
    EXPECT_EQ(PutGraph(0, 0, graph_, 1), 0);
    ResetDrawClipRect();
    EXPECT_TRUE(SamePicture(Picture(), ReadScreen()));
}

TEST_F(DrawGraph, BadHandlesAndSizesAreRefusedWithTheAreaUnchanged)
{
    const int stale = MakePatternGraph(8, 8);
    ASSERT_EQ(ReleaseGraph(stale), 0);
    const RECT before = DrawArea();
    for (const int bad : {12345, stale, -1, 0, SCREEN_BACK}) {
        SCOPED_TRACE("handle " + std::to_string(bad));
        EXPECT_EQ(PutGraph(0, 0, bad, 1), -1);
        EXPECT_EQ(PutGraphF(0.0f, 0.0f, bad, 1), -1);
        EXPECT_EQ(PutGraphStretched(0, 0, 9, 9, bad, 1), -1);
        EXPECT_EQ(PutGraphStretchedF(0.0f, 0.0f, 9.0f, 9.0f, bad, 1), -1);
        EXPECT_EQ(PutGraphTurned(0, 0, bad, 1), -1);
        EXPECT_EQ(PutGraphTurnedF(0.0f, 0.0f, bad, 1), -1);
        EXPECT_EQ(PutGraphRect(0, 0, 0, 0, 8, 8, bad, 1, 0), -1);
        EXPECT_EQ(PutGraphRect(0, 0, 0, 0, 8, 8, bad, 1, 1), -1);
        EXPECT_EQ(PutGraphRectStretched(0, 0, 9, 9, 0, 0, 8, 8, bad, 1), -1);
        EXPECT_TRUE(SameRect(DrawArea(), before));
        EXPECT_TRUE(SameRect(MemImgDrawState.clipRect, before));
    }
    for (const int w : {0, -1, INT_MIN}) {
        EXPECT_EQ(PutGraphRect(0, 0, 0, 0, w, 8, graph_, 1, 0), -1);
        EXPECT_EQ(PutGraphRect(0, 0, 0, 0, 8, w, graph_, 1, 1), -1);
        EXPECT_EQ(PutGraphRectStretched(0, 0, 9, 9, 0, 0, w, 8, graph_, 1), -1);
        EXPECT_EQ(PutGraphRectStretched(0, 0, 9, 9, 0, 0, 8, w, graph_, 1), -1);
    }
    EXPECT_TRUE(SameRect(DrawArea(), before));
    EXPECT_TRUE(SamePicture(Picture(), ReadScreen()));
}

TEST_F(DrawGraph, ALoadingGraphIsRefused)
{
    ASSERT_EQ(BeginHandleAsyncLoad(graph_, -1), 0);
    EXPECT_EQ(PutGraph(0, 0, graph_, 1), -1);
    EXPECT_EQ(PutGraphRect(0, 0, 0, 0, 8, 8, graph_, 1, 1), -1);
    EXPECT_EQ(PutGraphTurned(0, 0, graph_, 1), -1);
    ASSERT_EQ(EndHandleAsyncLoad(graph_), 0);
    EXPECT_EQ(PutGraph(0, 0, graph_, 1), 0);
}

TEST_F(DrawGraph, TheSoftwareRendererRefusesBlendGraphsItCannotUse)
{
    const int small = MakePatternGraph(16, 16);
    const int big = MakePatternGraph(32, 32);
    ASSERT_EQ(SetBlendGraphParams(small, 0, 128), 0);
    EXPECT_EQ(PutGraph(0, 0, graph_, 1), -1);          // smaller than the drawn graph
    EXPECT_EQ(PutGraphRect(0, 0, 0, 0, 8, 8, graph_, 1, 0), -1);
    ASSERT_EQ(SetBlendGraphParams(big, 0, 128), 0);
    ASSERT_EQ(SetBlendGraphPositionMode(1), 0);
    EXPECT_EQ(PutGraph(0, 0, graph_, 1), -1);          // position mode 1
    EXPECT_EQ(PutGraphStretched(0, 0, 9, 9, graph_, 1), -1);
    EXPECT_TRUE(SamePicture(Picture(), ReadScreen()));
}

TEST_F(DrawGraph, AnActiveMaskBracketsTheDrawWithItsClampedRectangle)
{
    QnTest::MaskBracketProbe probe;
    ASSERT_TRUE(probe.Opened());
    const struct {
        std::function<int(int)> draw;
        const char *rect;
    } cases[] = {
        {[](int g) { return PutGraph(-10, -10, g, 1); }, "0,0,22,22"},
        {[](int g) { return PutGraph(310, 230, g, 1); }, "310,230,320,240"},
        {[](int g) { return PutGraph(20, 30, g, 1); }, "20,30,52,62"},
        {[](int g) { return PutGraphF(-10.5f, 5.9f, g, 1); }, "0,5,22,37"},
        {[](int g) { return PutGraphStretched(100, 50, 0, 0, g, 1); }, "0,0,100,50"},
        {[](int g) { return PutGraphTurned(-10, -10, g, 1); }, "0,0,22,22"},
        {[](int g) { return PutGraphRect(40, 40, 16, 0, 16, 16, g, 1, 0); }, "40,40,56,56"},
    };
    for (const auto &c : cases) {
        probe.Arm();
        ASSERT_EQ(c.draw(graph_), 0);
        EXPECT_EQ(probe.Calls(), std::string("before ") + c.rect + ";after " + c.rect + ";");
    }
    // Without an active mask the bracket computes no rectangle and calls nothing.
    ASSERT_EQ(EnableMaskDraw(0), 0);
    probe.Arm();
    ASSERT_EQ(PutGraph(-10, -10, graph_, 1), 0);
    EXPECT_EQ(probe.Calls(), "");
}

TEST_F(DrawGraph, WithAMaskTheRectangleCallRestoresTheAreaThroughTheSetter)
{
    QnTest::MaskBracketProbe probe;
    ASSERT_TRUE(probe.Opened());
    ASSERT_EQ(SetDrawClipRect(5, 5, 300, 200), 0);
    GraphicsState.requestedDrawArea = RECT{-1, -1, -1, -1};
    ASSERT_EQ(PutGraphRect(40, 40, 0, 0, 8, 8, graph_, 1, 0), 0);
    EXPECT_EQ(Describe(GraphicsState.requestedDrawArea), "5 5 300 200");
    EXPECT_EQ(Describe(DrawArea()), "5 5 300 200");

    // Without a mask the area is written back and the setter is not run.
    MaskScreenState.maskActive = 0;
    GraphicsState.requestedDrawArea = RECT{-1, -1, -1, -1};
    ASSERT_EQ(PutGraphRect(40, 40, 0, 0, 8, 8, graph_, 1, 0), 0);
    EXPECT_EQ(Describe(GraphicsState.requestedDrawArea), "-1 -1 -1 -1");
    EXPECT_EQ(Describe(DrawArea()), "5 5 300 200");
    // The rectangle stretched form never tells the mask module.
    MaskScreenState.maskActive = 1;
    ASSERT_EQ(PutGraphRectStretched(0, 0, 64, 64, 8, 8, 8, 8, graph_, 1), 0);
    EXPECT_EQ(Describe(GraphicsState.requestedDrawArea), "-1 -1 -1 -1");
    EXPECT_EQ(Describe(DrawArea()), "5 5 300 200");
    ResetDrawClipRect();
}

// Positions at the ends of the int range draw nothing and never overflow
// the bounds rectangle handed to the mask.
TEST_F(DrawGraph, CoordinatesAtTheEndsOfTheIntRangeDrawNothing)
{
    QnTest::MaskBracketProbe probe;
    ASSERT_TRUE(probe.Opened());
    const RECT before = DrawArea();
    const std::function<int()> calls[] = {
        [&] { return PutGraph(INT_MAX, INT_MAX, graph_, 1); },
        [&] { return PutGraph(INT_MAX - 5, 0, graph_, 1); },
        [&] { return PutGraph(INT_MIN, INT_MIN, graph_, 1); },
        [&] { return PutGraphF(3.0e9f, -3.0e9f, graph_, 1); },
        [&] { return PutGraphF(NAN, INFINITY, graph_, 1); },
        [&] { return PutGraphTurned(INT_MAX - 5, INT_MAX - 5, graph_, 1); },
        [&] { return PutGraphStretched(INT_MIN, INT_MIN, INT_MAX, -1, graph_, 1); },
        [&] { return PutGraphRect(INT_MAX - 3, 0, 0, 0, 16, 16, graph_, 1, 0); },
        [&] { return PutGraphRect(INT_MIN, 0, INT_MAX, 0, 16, 16, graph_, 1, 1); },
        [&] { return PutGraphRect(0, 0, INT_MIN, INT_MAX, INT_MAX, INT_MAX, graph_, 1, 1); },
        [&] { return PutGraphRectStretched(INT_MIN, 0, INT_MAX, 10, INT_MAX, 0, 1, 1, graph_, 1); },
        [&] { return PutGraphRectStretched(0, 0, 10, 10, INT_MIN, INT_MIN, 1, 1, graph_, 1); },
    };
    int index = 0;
    for (const auto &call : calls) {
        SCOPED_TRACE("call " + std::to_string(index++));
        probe.Arm();
        EXPECT_EQ(call(), 0);
        // Nothing, or one balanced bracket that put back no more than it saved.
        const std::string calls = probe.Calls();
        EXPECT_TRUE(calls.empty() || calls.rfind("before ", 0) == 0) << calls;
        EXPECT_TRUE(SameRect(DrawArea(), before));
    }
    EXPECT_TRUE(SamePicture(Picture(), ReadScreen()));
}

// ---- Writes into a graph's pixels ------------------------------------------------------------------------------

// A 4 x 4 R5G6B5 graph of `colour`, its first `keyRows` rows `key`.
int KeyedGraph(uint16_t colour, uint16_t key = 0, int keyRows = 0)
{
    BASEIMAGE image = MakePatternImage(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const uint16_t v = y < keyRows ? key : colour;
            std::memcpy(static_cast<uint8_t *>(image.pixels) + y * image.pitch + x * 2, &v, 2);
        }
    const int graph = NewGraphFromBaseImage(&image, nullptr);
    DiscardBaseImage(&image);
    return graph;
}

// A 4 x 4 ARGB graph of one colour.
int AlphaGraph(int red, int green, int blue, int alpha)
{
    BASEIMAGE image = {};
    CreateArgb8BaseImage(4, 4, &image);
    FillBaseImage(&image, red, green, blue, alpha);
    const int graph = NewGraphFromBaseImage(&image, nullptr);
    FreeBaseImagePixels(&image);
    return graph;
}

// The 4 x 4 pixels PutGraph with transparency leaves at (100, 100).
std::vector<uint16_t> KeyedDraw(int graph)
{
    FillMemImgRect(&GraphicsState.screenImage, nullptr, BACKGROUND);
    EXPECT_EQ(PutGraph(100, 100, graph, 1), 0);
    std::vector<uint16_t> drawn;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            drawn.push_back(static_cast<uint16_t>(GetMemImgPixel(&GraphicsState.screenImage, 100 + x, 100 + y)));
    return drawn;
}

// A keyed graph whose top row holds the key colour: after each way of
// writing new pixels into it, a keyed draw shows what its pixels now hold,
// not what it held when it was made.
TEST_F(DrawGraph, AKeyedGraphDrawsWhatItsPixelsHoldAfterEveryWriteIntoThem)
{
    SetTransparentColorKey(255, 0, 255);
    const uint16_t red = static_cast<uint16_t>(PackScreenColor(255, 0, 0));
    const uint16_t blue = static_cast<uint16_t>(PackScreenColor(0, 0, 255));
    const uint16_t magenta = static_cast<uint16_t>(PackScreenColor(255, 0, 255));
    const struct {
        const char *name;
        std::function<void(int graph)> write;
        uint16_t colour;
    } cases[] = {
        {"as draw target",
         [&](int graph) {
             ASSERT_EQ(SelectDrawTarget(graph), 0);
             ASSERT_EQ(DrawRectangle(0, 0, 4, 4, blue, 1), 0);
             ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
         },
         blue},
        {"graph to graph",
         [&](int graph) {
             ASSERT_EQ(BltGraphToGraph(KeyedGraph(red), 0, 0, 4, 4, 0, 0, graph), 0);
         },
         red},
        {"screen to graph",
         [&](int graph) {
             const RECT area = {0, 0, 4, 4};
             FillMemImgRect(&GraphicsState.screenImage, &area, red);
             ASSERT_EQ(BltScreenToGraph(-1, 0, 0, 0, 0, 4, 4, 0, 0, graph), 0);
         },
         red},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Made with the key row in its pixels, as a loaded picture would be,
        // and drawable, so that it can be the draw target.
        ASSERT_EQ(SetNewGraphRenderTarget(1), 0);
        const int graph = KeyedGraph(red, magenta, 1);
        SetNewGraphRenderTarget(0);
        ASSERT_GT(graph, 0);
        const std::vector<uint16_t> before = KeyedDraw(graph);
        ASSERT_EQ(std::count(before.begin(), before.end(), BACKGROUND), 4);

        c.write(graph);
        EXPECT_EQ(KeyedDraw(graph), std::vector<uint16_t>(16, c.colour));
    }
    SetTransparentColorKey(0, 0, 0);
}

// The palette's key index is found once the palette has arrived, after the
// pixels: the pixels of that index are still left out.
TEST_F(DrawGraph, APaletteGraphLeavesOutThePixelsOfItsKeyIndex)
{
    SetTransparentColorKey(0, 0, 255);
    BASEIMAGE image = {};
    ASSERT_EQ(CreateRgb332PaletteBaseImage(4, 4, &image, 0), 0);
    int blueIndex = -1, redIndex = -1;
    for (int i = 0; i < 256; ++i) {
        const uint32_t entry = image.format.palette[i] & 0xFFFFFFu;
        if (entry == 0x0000FFu && blueIndex < 0) blueIndex = i;
        if (entry == 0xFF0000u && redIndex < 0) redIndex = i;
    }
    ASSERT_GE(blueIndex, 0);
    ASSERT_GE(redIndex, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) SetBaseImagePixelIndex(&image, x, y, x == y ? blueIndex : redIndex);
    const int graph = NewGraphFromBaseImage(&image, nullptr);
    FreeBaseImagePixels(&image);
    ASSERT_GT(graph, 0);
    ASSERT_EQ(GetGraphMemImg(graph)->store->paletteFlag, 1);
    const uint16_t red = static_cast<uint16_t>(PackScreenColor(255, 0, 0));
    std::vector<uint16_t> expected(16, red);
    for (int i = 0; i < 4; ++i) expected[static_cast<size_t>(i * 5)] = BACKGROUND;
    EXPECT_EQ(KeyedDraw(graph), expected);
    SetTransparentColorKey(0, 0, 0);
}

// An alpha graph half transparent everywhere, overwritten by an opaque one,
// draws as a graph made opaque from the start.
TEST_F(DrawGraph, AnAlphaGraphOverwrittenByABlitDrawsLikeAFreshOne)
{
    const int opaque = AlphaGraph(255, 0, 0, 255);
    const int faded = AlphaGraph(0, 255, 0, 128);
    ASSERT_EQ(GetGraphMemImg(faded)->store->alphaFlag, 1);
    const std::vector<uint16_t> fresh = KeyedDraw(opaque);
    ASSERT_EQ(BltGraphToGraph(opaque, 0, 0, 4, 4, 0, 0, faded), 0);
    EXPECT_EQ(KeyedDraw(faded), fresh);
}

// ---- What reaches the hardware dispatchers -------------------------------------------------------------------

// A graph whose image claims device textures goes to the dispatchers; the
// recording back end shows what they received.
class DrawGraphHardware : public DrawGraph {
protected:
    void SetUp() override
    {
        DrawGraph::SetUp();
        hardware_ = std::make_unique<QnTest::HardwareGraphScope>(graph_);
        image_ = hardware_->image();
    }
    void TearDown() override
    {
        hardware_.reset();
        DrawGraph::TearDown();
    }
    static std::vector<std::string> Calls(const std::vector<std::string> &ops)
    {
        std::vector<std::string> seen;
        for (const QnTest::HwCall &call : QnTest::RecordingState().calls) {
            if (std::find(ops.begin(), ops.end(), call.op) == ops.end()) continue;
            seen.push_back(call.op);
            for (uint64_t a : call.args) seen.back() += " " + std::to_string(static_cast<int64_t>(a));
        }
        return seen;
    }
    std::string Graph() const { return std::to_string(reinterpret_cast<intptr_t>(LookupLoadedGraph(graph_))); }
    static std::string F(float value) { return std::to_string(QnTest::HwBits(value)); }

    std::unique_ptr<QnTest::HardwareGraphScope> hardware_;
    ORIGIMAGE *image_ = nullptr;
};

TEST_F(DrawGraphHardware, IntFormsPassExactFloatsWithFlagOneAndFloatFormsTheirOwnWithZero)
{
    ASSERT_NE(PutGraph(10, -3, graph_, 1), -1);
    ASSERT_NE(PutGraphF(10.9f, -0.5f, graph_, 0), -1);
    ASSERT_NE(PutGraphStretched(100, 0, 0, 50, graph_, 1), -1);
    ASSERT_NE(PutGraphStretchedF(1.5f, 2.5f, -3.5f, 40.25f, graph_, 0), -1);
    ASSERT_NE(PutGraphTurnedF(4.5f, 6.0f, graph_, 1), -1);
    const std::string g = Graph();
    const std::vector<std::string> expected = {
        "DrawGraphAtPoint 10 -3 " + F(10.0f) + " " + F(-3.0f) + " " + g + " 0 1 1",
        "DrawGraphAtPoint 10 0 " + F(10.9f) + " " + F(-0.5f) + " " + g + " 0 0 0",
        "DrawGraphStretched 100 0 0 50 " + F(100.0f) + " " + F(0.0f) + " " + F(0.0f) + " " + F(50.0f) + " " + g +
            " 0 1 1",
        "DrawGraphStretched 1 2 -3 40 " + F(1.5f) + " " + F(2.5f) + " " + F(-3.5f) + " " + F(40.25f) + " " + g +
            " 0 0 0",
        "DrawGraphStretched 36 6 4 38 " + F(36.5f) + " " + F(6.0f) + " " + F(4.5f) + " " + F(38.0f) + " " + g +
            " 0 1 0",
    };
    EXPECT_EQ(Calls({"DrawGraphAtPoint", "DrawGraphStretched"}), expected);
    // Nothing reached the software screen.
    EXPECT_TRUE(SamePicture(Picture(), ReadScreen()));
}

TEST_F(DrawGraphHardware, RectangleStretchedHandsTheWholeStretchedGraphOver)
{
    ASSERT_NE(PutGraphRectStretched(0, 0, 64, 64, 8, 8, 8, 8, graph_, 1), -1);
    ASSERT_NE(PutGraphRectStretched(64, 64, 0, 0, 8, 8, 8, 8, graph_, 1), -1);
    const std::vector<std::string> calls = Calls({"DrawGraphStretched"});
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].rfind("DrawGraphStretched -64 -64 192 192 ", 0), 0u) << calls[0];
    EXPECT_EQ(calls[1].rfind("DrawGraphStretched 128 128 -128 -128 ", 0), 0u) << calls[1];
}

TEST_F(DrawGraphHardware, SubtractionIsEmulatedWithinTheClampedBox)
{
    GraphicsState.hardware = 1;
    GraphicsState.canSubtractBlend = 0;
    ASSERT_EQ(SelectBlendMode(BLEND_SUB, 100), 0);
    GraphicsState.transforms.state2DSent = 0;
    QnTest::RecordingState().calls.clear();
    ASSERT_NE(PutGraph(-10, -10, graph_, 1), -1);
    EXPECT_EQ(Calls({"RefreshProjectionMatrix"}).size(), 1u);   // the 2D state went first
    const std::string white = std::to_string(0xFFFFFFFFu);
    const std::vector<std::string> expected = {
        "ApplyBlendMode 3 255", "FillBox 0 0 22 22 " + white, "ApplyBlendMode 5 100",
        "DrawGraphAtPoint -10 -10 " + F(-10.0f) + " " + F(-10.0f) + " " + Graph() + " 0 1 1",
        "ApplyBlendMode 3 255", "FillBox 0 0 22 22 " + white, "ApplyBlendMode 3 100",
    };
    EXPECT_EQ(Calls({"ApplyBlendMode", "FillBox", "DrawGraphAtPoint"}), expected);
    int mode = 0, param = 0;
    GetBlendModeAndParam(&mode, &param);
    EXPECT_EQ(mode, BLEND_SUB);
    EXPECT_EQ(param, 100);

    // A device that subtracts needs no emulation; nor does a software graph.
    GraphicsState.canSubtractBlend = 1;
    QnTest::RecordingState().calls.clear();
    ASSERT_NE(PutGraph(-10, -10, graph_, 1), -1);
    EXPECT_EQ(Calls({"FillBox"}).size(), 0u);
    GraphicsState.canSubtractBlend = 0;
    image_->request.software = 1;
    QnTest::RecordingState().calls.clear();
    ASSERT_EQ(PutGraph(-10, -10, graph_, 1), 0);
    EXPECT_EQ(Calls({"FillBox", "DrawGraphAtPoint"}).size(), 0u);
    image_->request.software = 0;
}

// ---- Before start-up -------------------------------------------------------------------------------------------

TEST(DrawGraphBeforeStartUp, PutGraphRefusesWhileTheLibraryIsNotInitialised)
{
    const int32_t saved = LibraryFlags.initialised;
    LibraryFlags.initialised = 0;
    EXPECT_EQ(PutGraph(0, 0, 1, 0), -1);
    LibraryFlags.initialised = saved;
}
