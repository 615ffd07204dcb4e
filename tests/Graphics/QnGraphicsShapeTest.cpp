// The 2D shapes with the real window in software: which pixels of the screen
// each shape paints, the thick line's box and quadrangle forms, the circles
// and ellipses inscribed in rectangles, the rounded rectangle's corners and
// its draw area, the flood fill on the target's own image, the bracket's mask
// rectangles, and the span buffer. The hardware paths run against the
// recording back end: what reaches each dispatcher, the subtraction
// emulation's rectangle and the flood-fill emulation.

#include "Graphics/QnGraphics.h"
#include "QnGraphicsRecordingBackEnd.h"
#include "Graphics/QnGraphicsShape.h"
#include "Graphics/QnGraphicsState.h"
#include "Filter/QnMask.h"
#include "Filter/QnMaskTestSupport.h"
#include "Image/QnMemImg.h"
#include "System/QnWindow.h"
#include "QnSoftwareScreen.h"
#include "Software/QnMemImgTriangleReference.h"
#include "Quarn.h"
#include "Quarn/QnMemImgTriangle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace Quarn;

namespace {

using Pixels = std::set<std::pair<int, int>>;

constexpr int SCREEN_W = 320;
constexpr int SCREEN_H = 240;

// The library started in software at 320 x 240 x 16, drawing on the back
// screen cleared to black.
struct ShapeScreen : testing::Test {
    uint32_t ink = 0;

    void SetUp() override
    {
        SetSkipSound(1);
        SetSkipInput(1);
        ChangeWindowMode(1);
        ASSERT_EQ(SelectGraphicsApi(0), 0);
        ASSERT_EQ(RequestScreenMode(SCREEN_W, SCREEN_H, 16, 0), 0);
        ASSERT_EQ(InitLibraryLocked(), 0);
        ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
        ink = PackScreenColor(255, 255, 255);
        Clear();
    }
    void TearDown() override
    {
        MaskScreenState.maskActive = 0;
        QnTest::EndSoftwareScreen();
    }

    static void Clear()
    {
        SetScreenClearColor(0, 0, 0);
        const RECT whole = {-1, 0, 0, 0};
        ClearTargetScreen(&whole);
    }
    // Every pixel of the screen that is not black.
    static Pixels Painted()
    {
        Pixels painted;
        for (int y = 0; y < SCREEN_H; ++y)
            for (int x = 0; x < SCREEN_W; ++x)
                if (PeekScreenPixel(x, y) != 0) painted.insert({x, y});
        return painted;
    }
    static Pixels Box(int x1, int y1, int x2, int y2)
    {
        Pixels box;
        for (int y = y1; y < y2; ++y)
            for (int x = x1; x < x2; ++x) box.insert({x, y});
        return box;
    }
    static Pixels Border(int x1, int y1, int x2, int y2)
    {
        Pixels border = Box(x1, y1, x2, y2);
        for (const auto &inner : Box(x1 + 1, y1 + 1, x2 - 1, y2 - 1)) border.erase(inner);
        return border;
    }
    // The pixels the triangles paint when drawn straight into an image of
    // the screen's size with the draw state of a plain draw.
    Pixels TrianglePixels(std::initializer_list<std::array<MemImgTriVertex, 3>> triangles) const
    {
        const MemImgDrawStateRecord saved = MemImgDrawState;
        MEMIMG image = {};
        EXPECT_EQ(SetupMemImg(&image, SCREEN_W, SCREEN_H, -1, 0, 0, 0, 0, 0, nullptr), 0);
        const RECT all = {0, 0, SCREEN_W, SCREEN_H};
        FillMemImgRect(&image, &all, 0);
        SetMemImgDrawArea(&all);
        SetMemImgDrawBlendMode(0, 255);
        SetMemImgDrawBright(0xFFFFFF);
        for (const auto &t : triangles) MemImageTriangle(&image, nullptr, t.data(), 0, nullptr, ink);
        Pixels painted;
        for (int y = 0; y < SCREEN_H; ++y)
            for (int x = 0; x < SCREEN_W; ++x)
                if (GetMemImgPixel(&image, x, y) != 0) painted.insert({x, y});
        ReleaseMemImg(&image);
        MemImgDrawState = saved;
        return painted;
    }
    static RECT Bounds(const Pixels &pixels)
    {
        RECT r = {INT_MAX, INT_MAX, INT_MIN, INT_MIN};
        for (const auto &[x, y] : pixels) {
            r.left = std::min<LONG>(r.left, x);
            r.top = std::min<LONG>(r.top, y);
            r.right = std::max<LONG>(r.right, x + 1);
            r.bottom = std::max<LONG>(r.bottom, y + 1);
        }
        return r;
    }
    static std::string Text(const RECT &r)
    {
        return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
               std::to_string(r.bottom);
    }
    // Whether the picture is its own mirror image across both axes of the
    // rectangle x1 .. x2 - 1, y1 .. y2 - 1.
    static bool MirrorsWithin(const Pixels &pixels, int x1, int y1, int x2, int y2)
    {
        for (const auto &[x, y] : pixels)
            if (!pixels.count({x1 + x2 - 1 - x, y}) || !pixels.count({x, y1 + y2 - 1 - y})) return false;
        return true;
    }
};

// The calls that reached the recording back end, as text, without the
// preambles every hardware draw sends.
std::vector<std::string> DrawCalls()
{
    std::vector<std::string> seen;
    for (const QnTest::HwCall &call : QnTest::RecordingState().calls) {
        if (call.op == "FlushVertexBatch" || call.op == "RefreshProjectionMatrix") continue;
        std::string text = call.op;
        for (uint64_t a : call.args) text += " " + std::to_string(static_cast<int64_t>(a));
        seen.push_back(text);
    }
    return seen;
}

// The mask steps the recording back end saw since its record was cleared:
// both steps once over one rectangle reads "before r;after r;".
std::string MaskCalls()
{
    const auto text = [](const RECT &r) {
        return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
               std::to_string(r.bottom);
    };
    std::string seen;
    for (const QnTest::HwCall &call : QnTest::RecordingState().calls) {
        if (call.op != "MaskBeginDraw" && call.op != "MaskEndDraw") continue;
        seen += (call.op == "MaskBeginDraw" ? "before " : "after ") + (call.rects.empty() ? "null" : text(call.rects[0])) + ";";
    }
    return seen;
}

// Plugs the recording Direct3D 9 back end in as the drawing device while
// the library runs in software, and puts the software renderer back.
struct RecordingHardware {
    QnTest::ScopedRecordingBackEnds backEnds{true, false};
    int savedHardware = GraphicsState.hardware;
    RecordingHardware()
    {
        GraphicsPlatformState.backEnd = 1;
        GraphicsState.hardware = 1;
        QnTest::RecordingState().calls.clear();
    }
    ~RecordingHardware() { GraphicsState.hardware = savedHardware; }
};

} // namespace

// ---- Rectangles ------------------------------------------------------------------------------------

TEST_F(ShapeScreen, RectangleFillFlagAndOutline)
{
    EXPECT_EQ(DrawRectangle(10, 10, 20, 15, ink, 0), 0);
    EXPECT_EQ(Painted(), Border(10, 10, 20, 15));
    for (int fill : {1, 7, -1}) {
        Clear();
        EXPECT_EQ(DrawRectangle(10, 10, 20, 15, ink, fill), 0);
        EXPECT_EQ(Painted(), Box(10, 10, 20, 15)) << "fill " << fill;
    }
    // The bridge alone: each border pixel of columns 10-19, rows 10-14.
    Clear();
    EXPECT_EQ(G_Sw_DrawBoxOutline(10, 10, 20, 15, ink), 0);
    EXPECT_EQ(Painted(), Border(10, 10, 20, 15));
    // Corners in any order outline and fill the one box (70, 40)-(110, 60).
    const int corners[][4] = {{110, 60, 70, 40}, {110, 40, 70, 60}, {70, 60, 110, 40}};
    for (const auto &c : corners) {
        for (int fill : {0, 1}) {
            Clear();
            EXPECT_EQ(DrawRectangle(c[0], c[1], c[2], c[3], ink, fill), 0);
            EXPECT_EQ(Painted(), fill ? Box(70, 40, 110, 60) : Border(70, 40, 110, 60))
                << c[0] << "," << c[1] << "-" << c[2] << "," << c[3] << " fill " << fill;
        }
    }

    // An empty draw area draws nothing, whatever the shape.
    Clear();
    SetDrawClipRect(40, 40, 40, 100);
    EXPECT_EQ(DrawRectangle(0, 0, 100, 100, ink, 1), 0);
    EXPECT_EQ(PlotPixel(50, 50, ink), 0);
    EXPECT_EQ(DrawCircleShape(50, 50, 5, ink, 1, 1), 0);
    EXPECT_TRUE(Painted().empty());
}

// ---- Lines ---------------------------------------------------------------------------------------------

TEST_F(ShapeScreen, LineThicknessPicksTheForm)
{
    struct Case {
        int x1, y1, x2, y2, thickness;
        Pixels expected;
    };
    const Case cases[] = {
        {0, 5, 10, 5, 0, Box(0, 5, 10, 6)},       // one pixel wide, end excluded
        {0, 5, 10, 5, 1, Box(0, 5, 10, 6)},
        {0, 5, 10, 5, -7, Box(0, 5, 10, 6)},
        {10, 0, 10, 20, 3, Box(9, 0, 12, 20)},    // odd and vertical: a box centred on the line
        {0, 10, 20, 10, 3, Box(0, 9, 20, 12)},    // odd and horizontal
        {10, 0, 10, 20, 5, Box(8, 0, 13, 20)},
        {10, 20, 10, 0, 3, Box(9, 0, 12, 20)},    // reversed ends, the same box
    };
    for (const Case &c : cases) {
        Clear();
        EXPECT_EQ(DrawLineShape(c.x1, c.y1, c.x2, c.y2, ink, c.thickness), 0);
        EXPECT_EQ(Painted(), c.expected) << c.x1 << "," << c.y1 << "-" << c.x2 << "," << c.y2 << " t" << c.thickness;
    }

    // Even and vertical: the quadrangle, as two flat triangles 1-2-4 and 3-4-2
    // of the corners (11, 0), (11, 20), (9, 20), (9, 0): the pixels of those
    // two triangles drawn directly.
    Clear();
    EXPECT_EQ(DrawLineShape(10, 0, 10, 20, ink, 2), 0);
    const Pixels line = Painted();
    EXPECT_EQ(line, TrianglePixels({{{{11, 0, 0, 0}, {11, 20, 0, 0}, {9, 0, 0, 0}}},
                                   {{{9, 20, 0, 0}, {9, 0, 0, 0}, {11, 20, 0, 0}}}}));
    EXPECT_EQ(Bounds(line).left, 9);
    EXPECT_EQ(Bounds(line).right, 12);

    // A slanted 3-pixel line is a filled quadrangle of the same kind.
    Clear();
    EXPECT_EQ(DrawLineShape(10, 10, 40, 25, ink, 3), 0);
    const Pixels slanted = Painted();
    EXPECT_GT(slanted.size(), 60u);
    EXPECT_TRUE(slanted.count({25, 17}) == 1);
    EXPECT_TRUE(slanted.count({25, 22}) == 0);

    // Coincident ends with an even thickness have no direction: nothing.
    Clear();
    for (int thickness : {2, 4}) EXPECT_EQ(DrawLineShape(5, 5, 5, 5, ink, thickness), 0);
    EXPECT_TRUE(Painted().empty());
}

// Filled shapes blended on the 16-bit screen, as the window shows them: the
// triangle and the quadrangle's two triangles (1-2-4, 3-4-2, so the shared
// diagonal is blended twice) against the reference's rules over the
// triangles' own pixels, and a thick slanted line in the plain mode.
TEST_F(ShapeScreen, FilledShapesShowInTheWindow)
{
    namespace Ref = QnTest::TriangleReference;
    SetScreenClearColor(40, 80, 120);
    Clear();
    const uint32_t background = static_cast<uint32_t>(PeekScreenPixel(0, 0));
    const uint32_t colour = PackScreenColor(250, 30, 200);
    ASSERT_EQ(SelectBlendMode(1, 128), 0);
    EXPECT_EQ(DrawTriangleShape(10, 10, 60, 30, 20, 70, colour, 1), 0);
    EXPECT_EQ(DrawQuadShape(100, 20, 160, 30, 150, 90, 90, 60, colour, 1), 0);
    ASSERT_EQ(SelectBlendMode(0, 255), 0);
    EXPECT_EQ(DrawLineShape(200, 20, 280, 100, colour, 3), 0);

    std::vector<uint32_t> expected(static_cast<size_t>(SCREEN_W) * SCREEN_H, background);
    Ref::Rules blend;
    blend.depth = 16;
    blend.kind = Ref::FLAT;
    blend.mode = 1;
    blend.param = 128;
    const std::array<MemImgTriVertex, 3> triangles[] = {
        {{{10, 10, 0, 0}, {60, 30, 0, 0}, {20, 70, 0, 0}}},
        {{{100, 20, 0, 0}, {160, 30, 0, 0}, {90, 60, 0, 0}}},
        {{{150, 90, 0, 0}, {90, 60, 0, 0}, {160, 30, 0, 0}}},
    };
    for (const auto &t : triangles)
        for (const auto &[x, y] : TrianglePixels({t})) {
            uint32_t &e = expected[static_cast<size_t>(y) * SCREEN_W + x];
            e = Ref::Pixel(blend, e, 0, 0, 0, colour);
        }
    int linePixels = 0;
    for (int y = 0; y < SCREEN_H; ++y)
        for (int x = 190; x < SCREEN_W; ++x)
            if (static_cast<uint32_t>(PeekScreenPixel(x, y)) != background) {
                expected[static_cast<size_t>(y) * SCREEN_W + x] = colour;
                ++linePixels;
            }
    EXPECT_GT(linePixels, 200);
    EXPECT_EQ(expected[60 * SCREEN_W + 240], colour);        // on the line's axis
    EXPECT_EQ(expected[70 * SCREEN_W + 240], background);    // well off it
    for (int y = 0; y < SCREEN_H; ++y)
        for (int x = 0; x < SCREEN_W; ++x)
            ASSERT_EQ(static_cast<uint32_t>(PeekScreenPixel(x, y)), expected[static_cast<size_t>(y) * SCREEN_W + x])
                << x << "," << y;
    QnTest::ExpectPresentedScreen(SCREEN_W, SCREEN_H, [&](int x, int y) {
        return QnTest::WidenedPixel(static_cast<uint16_t>(expected[static_cast<size_t>(y) * SCREEN_W + x]));
    });
}

TEST_F(ShapeScreen, HugeThicknessesAndCoordinatesStayInRange)
{
    // A box of INT_MAX columns centred on x 10 covers every column.
    EXPECT_EQ(DrawLineShape(10, 0, 10, 5, ink, INT_MAX), 0);
    EXPECT_EQ(Painted(), Box(0, 0, SCREEN_W, 5));
    // Centred near the ends of the int range the box lies far off screen
    // instead of wrapping round onto it.
    Clear();
    EXPECT_EQ(DrawLineShape(INT_MIN + 5, 0, INT_MIN + 5, 5, ink, INT_MAX), 0);
    EXPECT_EQ(DrawLineShape(0, INT_MAX - 2, 5, INT_MAX - 2, ink, INT_MAX), 0);
    EXPECT_EQ(DrawLineShape(INT_MIN, INT_MIN, INT_MAX, INT_MAX, ink, 1000000), 0);
    EXPECT_EQ(DrawRoundedRectangle(INT_MIN, INT_MIN, INT_MAX, INT_MAX, INT_MAX, INT_MAX, ink, 0), 0);
    EXPECT_EQ(DrawEllipseInRect(INT_MAX - 1, INT_MAX - 1, INT_MAX, INT_MAX, ink, 1), 0);
    EXPECT_TRUE(Painted().empty());
}

// ---- Circles and ellipses -------------------------------------------------------------------------

TEST_F(ShapeScreen, CirclesAndEllipses)
{
    EXPECT_EQ(DrawCircleShape(50, 50, 5, ink, 1, 1), 0);
    Pixels disc = Painted();
    EXPECT_TRUE(disc.count({50, 50})) << "thickness 1 with fill fills";
    EXPECT_EQ(Text(Bounds(disc)), "45,45,56,56");

    Clear();
    EXPECT_EQ(DrawCircleShape(50, 50, 5, ink, 0, 1), 0);
    EXPECT_FALSE(Painted().count({50, 50}));
    EXPECT_EQ(Text(Bounds(Painted())), "45,45,56,56");

    // Thickness 2 draws the ring only: the fill flag is not passed on.
    Clear();
    EXPECT_EQ(DrawCircleShape(50, 50, 5, ink, 1, 2), 0);
    EXPECT_FALSE(Painted().count({50, 50}));
    EXPECT_TRUE(Painted().count({56, 50}) && Painted().count({55, 50})) << "outer radius 6, inner 5";

    // Thickness 3 around radius 10: one or two runs a row, both ends drawn.
    Clear();
    EXPECT_EQ(DrawCircleShape(50, 40, 10, ink, 1, 3), 0);
    const Pixels ring = Painted();
    EXPECT_EQ(Text(Bounds(ring)), "39,29,62,52");
    const auto row = [&](int y) {
        Pixels pixels;
        for (const auto &p : ring)
            if (p.second == y) pixels.insert(p);
        return pixels;
    };
    Pixels axis = Box(39, 40, 42, 41);
    for (const auto &p : Box(59, 40, 62, 41)) axis.insert(p);
    EXPECT_EQ(row(40), axis);
    EXPECT_EQ(row(29), Box(47, 29, 54, 30));
    EXPECT_EQ(row(31), Box(44, 31, 57, 32)) << "inner 50 to 50 is no hole";
    EXPECT_TRUE(MirrorsWithin(ring, 39, 29, 62, 52));

    // A thick ellipse whose inner radius comes out at 0 is refused.
    Clear();
    EXPECT_EQ(DrawEllipseShape(50, 40, 3, 3, ink, 0, 7), -1);
    EXPECT_TRUE(Painted().empty());
    EXPECT_EQ(DrawEllipseShape(50, 40, 4, 4, ink, 0, 7), 0);
    EXPECT_FALSE(Painted().empty());

    // Rejected: a negative radius, an ellipse radius of 0, an empty rectangle.
    Clear();
    EXPECT_EQ(DrawCircleShape(50, 50, -1, ink, 1, 1), 0);
    EXPECT_EQ(DrawEllipseShape(50, 50, 0, 5, ink, 1, 1), 0);
    EXPECT_EQ(DrawEllipseShape(50, 50, 5, -2, ink, 1, 1), 0);
    EXPECT_EQ(DrawEllipseInRect(10, 10, 10, 20, ink, 1), 0);
    EXPECT_EQ(DrawEllipseInRect(10, 20, 20, 19, ink, 1), 0);
    EXPECT_TRUE(Painted().empty());
    EXPECT_EQ(DrawCircleShape(50, 50, 0, ink, 1, 1), 0);
    EXPECT_FALSE(Painted().empty()) << "radius 0 is drawn";

    // Inscribed shapes fill exactly their rectangle, the same on both sides.
    struct Case {
        int x1, y1, x2, y2, fill;
    };
    for (const Case &c : {Case{0, 0, 10, 10, 1}, Case{0, 0, 11, 7, 1}, Case{100, 50, 140, 66, 1},
                          Case{100, 50, 140, 66, 0}, Case{20, 20, 21, 21, 1}}) {
        Clear();
        EXPECT_EQ(DrawEllipseInRect(c.x1, c.y1, c.x2, c.y2, ink, c.fill), 0);
        const Pixels shape = Painted();
        const std::string name = Text(RECT{c.x1, c.y1, c.x2, c.y2}) + " fill " + std::to_string(c.fill);
        EXPECT_EQ(Text(Bounds(shape)), Text(RECT{c.x1, c.y1, c.x2, c.y2})) << name;
        EXPECT_TRUE(MirrorsWithin(shape, c.x1, c.y1, c.x2, c.y2)) << name;
    }
}

// ---- Rounded rectangle ------------------------------------------------------------------------------

TEST_F(ShapeScreen, RoundedRectangle)
{
    const auto draw = [&](int x1, int y1, int x2, int y2, int rx, int ry, int fill) {
        Clear();
        EXPECT_EQ(DrawRoundedRectangle(x1, y1, x2, y2, rx, ry, ink, fill), 0);
        return Painted();
    };
    for (int fill : {0, 1}) {
        const Pixels shape = draw(10, 10, 40, 30, 6, 4, fill);
        EXPECT_EQ(Text(Bounds(shape)), "10,10,40,30") << fill;
        EXPECT_TRUE(MirrorsWithin(shape, 10, 10, 40, 30)) << "corner centres, fill " << fill;
        EXPECT_FALSE(shape.count({10, 10})) << "the corner is rounded";
        EXPECT_TRUE(shape.count({25, 10}) && shape.count({25, 29}) && shape.count({10, 20}) && shape.count({39, 20}));
        EXPECT_EQ(shape.count({25, 20}), fill ? 1u : 0u);
        // The corners given the other way round draw the same.
        EXPECT_EQ(draw(40, 30, 10, 10, 6, 4, fill), shape) << fill;
        // Radii beyond half the size are clamped to it.
        EXPECT_EQ(draw(10, 10, 40, 30, 100, 100, fill), draw(10, 10, 40, 30, 15, 10, fill)) << fill;
    }

    // The draw area, its float copy and the requested area come back as they were.
    SetDrawClipRect(-20, 5, 300, 200);
    const GraphicsStateRecord &g = GraphicsState;
    const RECT area = g.drawArea, requested = g.requestedDrawArea;
    float areaF[4];
    std::memcpy(areaF, g.drawAreaF, sizeof areaF);
    for (int fill : {0, 1}) {
        const Pixels shape = draw(0, 0, 60, 40, 8, 8, fill);
        EXPECT_EQ(Text(g.drawArea), Text(area));
        EXPECT_EQ(Text(g.requestedDrawArea), Text(requested));
        EXPECT_EQ(std::memcmp(areaF, g.drawAreaF, sizeof areaF), 0);
        EXPECT_EQ(g.drawAreaEmpty, 0);
        EXPECT_EQ(Text(MemImgDrawState.clipRect), Text(area));
        // Clipped by the kept area: nothing above row 5.
        EXPECT_EQ(Text(Bounds(shape)), "0,5,60,40") << fill;
    }
}

// ---- Pixels --------------------------------------------------------------------------------------------

TEST_F(ShapeScreen, PixelsAndPixelArrays)
{
    EXPECT_EQ(PlotPixel(3, 4, ink), 0);
    EXPECT_EQ(PlotPixel(-1, 4, ink), 0);
    const PLOTPOINT points[] = {{7, 8, ink, 255}, {9, 10, 0x07E0, 0}, {SCREEN_W, 0, ink, 255}};
    EXPECT_EQ(PlotPixels(points, 3), 0);
    EXPECT_EQ(PlotPixels(nullptr, 3), 0);
    EXPECT_EQ(Painted(), (Pixels{{3, 4}, {7, 8}, {9, 10}}));
    EXPECT_EQ(PeekScreenPixel(9, 10), 0x07E0);

    Clear();
    const PLOTSEGMENT lines[] = {{0, 0, 5, 0, ink, 255}, {0, 2, 0, 4, ink, 255}};
    EXPECT_EQ(DrawLineSegments(lines, 2), 0);
    EXPECT_EQ(DrawLineSegments(lines, 0), 0);
    EXPECT_EQ(Painted(), (Pixels{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {0, 2}, {0, 3}}));
}

// ---- The bracket with an active mask ---------------------------------------------------------------

TEST_F(ShapeScreen, MaskBracketRectangles)
{
    struct Case {
        const char *name;
        std::function<int()> draw;
        // Clamped rectangle of both mask steps, null for none or an empty one.
        // With the mask on, shapes draw into the mask's work image, so their
        // own pixels join the rectangle: a filled triangle covers its
        // rightmost corner's column, one past the corners' bounds, and a
        // thick line, which runs no bracket, shows only its pixels.
        const char *rect;
    };
    const PLOTPOINT point = {1, 1, ink, 255};
    const PLOTSEGMENT line = {1, 1, 5, 5, ink, 255};
    const uint32_t c = ink;
    const Case cases[] = {
        {"thick slanted line", [&] { return DrawLineShape(20, 30, 60, 50, c, 3); }, "19,28,61,51"},
        {"thick odd vertical line", [&] { return DrawLineShape(10, 0, 10, 20, c, 3); }, "9,0,12,20"},
        {"one-pixel line", [&] { return DrawLineShape(30, 20, 10, 40, c, 1); }, "9,19,32,42"},
        {"line of thickness 0", [&] { return DrawLineShape(30, 20, 10, 40, c, 0); }, "10,20,31,41"},
        {"pixel array", [&] { return PlotPixels(&point, 1); }, "0,0,320,240"},
        {"line array", [&] { return DrawLineSegments(&line, 1); }, "0,0,320,240"},
        {"pixel at the int maximum", [&] { return PlotPixel(INT_MAX, INT_MAX, c); }, nullptr},
        {"box partly off screen", [&] { return FillRectangle(-10, -10, 50, 50, c); }, "0,0,50,50"},
        {"outline", [&] { return OutlineRectangle(5, 6, 7, 8, c); }, "5,6,7,8"},
        {"circle", [&] { return DrawCircleShape(100, 100, 10, c, 0, 1); }, "89,89,111,111"},
        {"thick circle widens by half the thickness", [&] { return DrawCircleShape(100, 100, 10, c, 0, 6); },
         "86,86,114,114"},
        {"ellipse", [&] { return DrawEllipseShape(100, 100, 10, 4, c, 1, 1); }, "89,95,111,105"},
        {"thick ellipse", [&] { return DrawEllipseShape(100, 100, 10, 4, c, 0, 5); }, "87,93,113,107"},
        {"ellipse in a rectangle", [&] { return DrawEllipseInRect(0, 0, 10, 10, c, 1); }, "0,0,11,11"},
        {"triangle", [&] { return DrawTriangleShape(5, 50, 30, 10, 60, 40, c, 1); }, "5,10,61,50"},
        {"quadrangle", [&] { return DrawQuadShape(5, 5, 50, 8, 40, 60, 2, 30, c, 1); }, "2,5,51,60"},
        {"flood fill", [&] { return FloodFillTarget(0, 0, c, FLOOD_NO_BOUNDARY); }, nullptr},
        {"rejected circle", [&] { return DrawCircleShape(100, 100, -1, c, 0, 1); }, nullptr},
    };
    QnTest::MaskBracketProbe probe;
    ASSERT_TRUE(probe.Opened());
    for (const Case &k : cases) {
        probe.Arm();
        EXPECT_EQ(k.draw(), 0) << k.name;
        const std::string expected =
            k.rect == nullptr ? "" : std::string("before ") + k.rect + ";after " + k.rect + ";";
        EXPECT_EQ(probe.Calls(), expected) << k.name;
    }
}

// ---- Flood fill ------------------------------------------------------------------------------------------

TEST_F(ShapeScreen, FloodFillInSoftware)
{
    const uint32_t red = PackScreenColor(255, 0, 0);
    const uint32_t blue = PackScreenColor(0, 0, 255);
    // Region form: the black pixels connected to the seed, inside the box.
    DrawRectangle(10, 10, 30, 30, red, 0);
    EXPECT_EQ(FloodFillTarget(20, 20, blue, FLOOD_NO_BOUNDARY), 0);
    Pixels blueOnes, redOnes;
    for (const auto &p : Painted()) (PeekScreenPixel(p.first, p.second) == static_cast<int>(blue) ? blueOnes : redOnes).insert(p);
    EXPECT_EQ(blueOnes, Box(11, 11, 29, 29));
    EXPECT_EQ(redOnes, Border(10, 10, 30, 30));

    // Boundary form: everything up to the red border, over other colours too.
    Clear();
    DrawRectangle(10, 10, 30, 30, red, 0);
    PlotPixel(15, 15, PackScreenColor(0, 255, 0));
    EXPECT_EQ(FloodFillTarget(20, 20, blue, red), 0);
    blueOnes.clear();
    for (const auto &p : Painted())
        if (PeekScreenPixel(p.first, p.second) == static_cast<int>(blue)) blueOnes.insert(p);
    EXPECT_EQ(blueOnes, Box(11, 11, 29, 29));

    // The fill goes to the target's own image even while software drawing is
    // redirected elsewhere (as into the mask).
    Clear();
    MEMIMG elsewhere = {};
    ASSERT_EQ(CreateMemImg(&elsewhere, 16, 16, MEMIMG_COLOR_16), 0);
    FillMemImgRect(&elsewhere, nullptr, 0);
    MEMIMG *const drawImage = GraphicsState.softDrawImage;
    GraphicsState.softDrawImage = &elsewhere;
    EXPECT_EQ(FloodFillTarget(0, 0, blue, FLOOD_NO_BOUNDARY), 0);
    GraphicsState.softDrawImage = drawImage;
    EXPECT_EQ(PeekScreenPixel(100, 100), static_cast<int>(blue));
    EXPECT_EQ(GetMemImgPixel(&elsewhere, 0, 0), 0u);
    ReleaseMemImg(&elsewhere);
}

// ---- The span buffer of thick rings --------------------------------------------------------------

TEST_F(ShapeScreen, SpanBufferOnlyGrowsAndSurvivesAFailedGrowth)
{
    GraphicsStateRecord &g = GraphicsState;
    SetDrawClipRect(0, 0, SCREEN_W, 100);
    EXPECT_EQ(DrawCircleShape(50, 50, 10, ink, 0, 3), 0);
    void *const buffer = g.tempBuffers[1];
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(g.tempBufferSizes[1], 1000u) << "10 bytes a row down to the area's bottom";

    // A taller area needs a growth; when it fails the old buffer stays.
    SetDrawClipRect(0, 0, SCREEN_W, SCREEN_H);
    g.scratchGrowthFailuresForTest = 1;
    Clear();
    EXPECT_EQ(DrawCircleShape(50, 50, 10, ink, 0, 3), -1);
    EXPECT_TRUE(Painted().empty());
    EXPECT_EQ(DrawEllipseShape(50, 50, 10, 5, ink, 0, 3), 0) << "one failure only";
    EXPECT_EQ(g.tempBufferSizes[1], 2400u);
    const void *grown = g.tempBuffers[1];

    // A smaller area afterwards draws with the buffer it has.
    SetDrawClipRect(0, 0, SCREEN_W, 100);
    g.scratchGrowthFailuresForTest = 1;
    Clear();
    EXPECT_EQ(DrawCircleShape(50, 50, 10, ink, 0, 3), 0);
    EXPECT_EQ(Text(Bounds(Painted())), "39,39,62,62");
    EXPECT_EQ(g.scratchGrowthFailuresForTest, 1) << "no growth was asked for";
    EXPECT_EQ(g.tempBuffers[1], grown);
    EXPECT_EQ(g.tempBufferSizes[1], 2400u);
    g.scratchGrowthFailuresForTest = 0;

    // The same growth for the back ends' buffers.
    for (int bad : {3, -1, 100}) EXPECT_EQ(ReserveDrawScratchBuffer(bad, 16), -1) << bad;
    EXPECT_EQ(ReserveDrawScratchBuffer(0, 64), 0);
    void *const first = g.tempBuffers[0];
    EXPECT_EQ(ReserveDrawScratchBuffer(0, 8), 0);
    EXPECT_EQ(g.tempBufferSizes[0], 64u) << "never shrinks";
    g.scratchGrowthFailuresForTest = 1;
    EXPECT_EQ(ReserveDrawScratchBuffer(0, 128), -1);
    EXPECT_EQ(g.tempBuffers[0], first);
    EXPECT_EQ(g.tempBufferSizes[0], 64u);
    EXPECT_EQ(ReserveDrawScratchBuffer(0, 128), 0);
    EXPECT_EQ(g.tempBufferSizes[0], 128u);
}

// ---- Hardware paths against the recording back end ---------------------------------------------

TEST_F(ShapeScreen, HardwareShapesReachTheirDispatchers)
{
    const PLOTPOINT point = {1, 2, 3, 4};
    const PLOTSEGMENT line = {1, 2, 3, 4, 5, 6};
    const auto pointAddress = std::to_string(reinterpret_cast<uintptr_t>(&point));
    const auto lineAddress = std::to_string(reinterpret_cast<uintptr_t>(&line));
    struct Case {
        const char *name;
        std::function<int()> draw;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"outline", [] { return DrawRectangle(1, 2, 3, 4, 9, 0); }, {"DrawBoxOutline 1 2 3 4 9"}},
        {"filled", [] { return DrawRectangle(1, 2, 3, 4, 9, 2); }, {"FillBox 1 2 3 4 9"}},
        {"line", [] { return DrawLineShape(1, 2, 3, 4, 9, 1); }, {"DrawSegment 1 2 3 4 9"}},
        {"odd vertical line", [] { return DrawLineShape(10, 0, 10, 20, 9, 3); }, {"FillBox 9 0 12 20 9"}},
        {"line array", [&] { return DrawLineSegments(&line, 1); }, {"DrawLineList " + lineAddress + " 1"}},
        {"circle", [] { return DrawCircleShape(50, 60, 5, 9, 1, 1); }, {"DrawCircle 50 60 5 9 1 0 0"}},
        {"thick circle drops the fill", [] { return DrawCircleShape(50, 60, 5, 9, 1, 2); },
         {"DrawCircleThick 50 60 5 9 2"}},
        {"circle of thickness 0", [] { return DrawCircleShape(50, 60, 5, 9, 0, 0); }, {"DrawCircleThick 50 60 5 9 0"}},
        {"negative radius", [] { return DrawCircleShape(50, 60, -5, 9, 1, 1); }, {}},
        {"ellipse", [] { return DrawEllipseShape(50, 60, 5, 3, 9, 0, 1); }, {"DrawEllipse 50 60 5 3 9 0 0 0"}},
        {"thick ellipse", [] { return DrawEllipseShape(50, 60, 5, 3, 9, 1, 4); },
         {"DrawEllipseThick 50 60 5 3 9 4"}},
        {"square inscribed", [] { return DrawEllipseInRect(0, 0, 10, 10, 9, 1); }, {"DrawCircle 5 5 5 9 1 1 1"}},
        {"odd rectangle inscribed", [] { return DrawEllipseInRect(0, 0, 11, 7, 9, 1); },
         {"DrawEllipse 5 3 5 3 9 1 0 0"}},
        {"triangle", [] { return DrawTriangleShape(1, 2, 3, 4, 5, 6, 9, 1); }, {"DrawTriangle2D 1 2 3 4 5 6 9 1"}},
        {"quadrangle", [] { return DrawQuadShape(1, 2, 3, 4, 5, 6, 7, 8, 9, 0); },
         {"DrawQuad 1 2 3 4 5 6 7 8 9 0"}},
        {"pixel", [] { return PlotPixel(7, 8, 9); }, {"DrawPoint 7 8 9"}},
        {"pixel array", [&] { return PlotPixels(&point, 1); }, {"DrawPointList " + pointAddress + " 1"}},
    };
    RecordingHardware hardware;
    QnTest::RecordingState().answers[{1, "FillBox"}] = 0;
    for (const Case &c : cases) {
        QnTest::RecordingState().calls.clear();
        c.draw();
        EXPECT_EQ(DrawCalls(), c.calls) << c.name;
    }

    // A thick slanted line goes through the 2D vertex list, not through a
    // shape dispatcher.
    QnTest::RecordingState().calls.clear();
    EXPECT_EQ(DrawLineShape(0, 0, 10, 20, 9, 3), 0);
    for (const std::string &call : DrawCalls())
        for (const char *shape : {"FillBox", "DrawSegment", "DrawQuad", "DrawTriangle2D", "DrawLineList"})
            EXPECT_NE(call.rfind(shape, 0), 0u) << call;
    // Four untextured vertices of a triangle strip.
    int strips = 0;
    for (const QnTest::HwCall &call : QnTest::RecordingState().calls) {
        if (call.op != "DrawGraphVertices2D") continue;
        ++strips;
        EXPECT_EQ(call.args[1], 4u);
        EXPECT_EQ(call.args[2], 5u);
        EXPECT_EQ(call.args[3], 0u);
    }
    EXPECT_EQ(strips, 1);

    // A dispatcher's failure is passed on, and the mask is still applied.
    QnTest::RecordingState().answers[{1, "FillBox"}] = -1;
    MaskScreenState.maskActive = 1;
    QnTest::RecordingState().calls.clear();
    EXPECT_EQ(FillRectangle(0, 0, 5, 5, 9), -1);
    EXPECT_EQ(MaskCalls(), "before 0,0,5,5;after 0,0,5,5;");
    MaskScreenState.maskActive = 0;
    QnTest::RecordingState().calls.clear();
    FillRectangle(0, 0, 5, 5, 9);
    EXPECT_EQ(MaskCalls(), "") << "no mask, no bracket";

    // Blend mode 3 on a device that cannot subtract: the shape between the
    // two inversions, which cover its clamped rectangle.
    QnTest::RecordingState().answers[{1, "FillBox"}] = 0;
    QnTest::RecordingState().answers[{1, "DrawCircle"}] = 0;
    SelectBlendMode(BLEND_SUB, 100);
    GraphicsState.canSubtractBlend = 0;
    QnTest::RecordingState().calls.clear();
    EXPECT_EQ(DrawCircleShape(0, 0, 4, 9, 1, 1), 0);
    const std::string whiteBox = "FillBox 0 0 5 5 " + std::to_string(0xFFFFFFFFu);
    const std::vector<std::string> emulated = {"ApplyBlendMode 3 255", whiteBox, "ApplyBlendMode 5 100",
                                               "DrawCircle 0 0 4 9 1 0 0", "ApplyBlendMode 3 255", whiteBox,
                                               "ApplyBlendMode 3 100"};
    std::vector<std::string> seen;
    for (const std::string &call : DrawCalls())
        if (call.rfind("ApplyBlendMode", 0) == 0 || call.rfind("FillBox", 0) == 0 || call.rfind("DrawCircle", 0) == 0)
            seen.push_back(call);
    EXPECT_EQ(seen, emulated);
    GraphicsState.canSubtractBlend = 1;
    QnTest::RecordingState().calls.clear();
    EXPECT_EQ(DrawCircleShape(0, 0, 4, 9, 1, 1), 0);
    EXPECT_EQ(DrawCalls(), std::vector<std::string>{"DrawCircle 0 0 4 9 1 0 0"});
}

TEST_F(ShapeScreen, HardwareFloodFillEmulation)
{
    RecordingHardware hardware;
    GraphicsStateRecord &g = GraphicsState;
    SelectBlendMode(BLEND_ALPHA, 100);
    SetTextureFilterMode(1);
    SetBrightColor(10, 20, 30);
    SetDrawClipRect(5, 5, 100, 100);
    const auto keep = [&] {
        return std::vector<int>{g.blendMode, g.blendParam, g.textureFilterMode, static_cast<int>(g.brightColor),
                                static_cast<int>(g.drawArea.left), static_cast<int>(g.drawArea.top),
                                static_cast<int>(g.drawArea.right), static_cast<int>(g.drawArea.bottom),
                                static_cast<int>(g.requestedDrawArea.left)};
    };
    const std::vector<int> before = keep();

    // A back end with a flood fill of its own answers for itself.
    QnTest::RecordingState().answers[{1, "FloodFill"}] = 0;
    QnTest::RecordingState().calls.clear();
    EXPECT_EQ(FloodFillTarget(3, 4, 0xFF0000, FLOOD_NO_BOUNDARY), 0);
    EXPECT_EQ(DrawCalls(), std::vector<std::string>{"FloodFill 3 4 16711680 -1 -1"});

    // 2: no flood fill on the device. With a target that cannot be locked the
    // emulation gives up before anything changes.
    QnTest::RecordingState().answers[{1, "FloodFill"}] = 2;
    QnTest::RecordingState().answers[{1, "LockDrawTarget"}] = -1;
    QnTest::RecordingState().calls.clear();
    EXPECT_EQ(FloodFillTarget(3, 4, 0xFF0000, 0x00FF00), -1);
    std::vector<std::string> ops;
    for (const QnTest::HwCall &call : QnTest::RecordingState().calls) ops.push_back(call.op);
    EXPECT_EQ(ops, (std::vector<std::string>{"FloodFill", "LockDrawTarget"}));
    EXPECT_EQ(DrawCalls().front(), "FloodFill 3 4 16711680 65280 0");
    EXPECT_EQ(keep(), before);
    EXPECT_EQ(g.targetLocked, 0);

    // A lock that succeeds: the copy is drawn as an opaque copy over the
    // whole target, and every setting comes back.
    std::vector<uint32_t> target(static_cast<size_t>(SCREEN_W) * SCREEN_H, 0);
    QnTest::RecordingState().answers[{1, "LockDrawTarget"}] = 0;
    QnTest::RecordingState().effects[{1, "LockDrawTarget"}] = [&] {
        auto *image = reinterpret_cast<BASEIMAGE *>(QnTest::RecordingState().calls.back().args[1]);
        CreateXrgb8BaseImage(1, 1, image);
        FreeBaseImagePixels(image);
        image->width = SCREEN_W;
        image->height = SCREEN_H;
        image->pitch = SCREEN_W * 4;
        image->pixels = target.data();
    };
    QnTest::RecordingState().calls.clear();
    FloodFillTarget(3, 4, 0xFF0000, FLOOD_NO_BOUNDARY);
    bool copyMode = false;
    for (const std::string &call : DrawCalls())
        if (call == "ApplyBlendMode 14 255") copyMode = true;
    EXPECT_TRUE(copyMode);
    EXPECT_EQ(keep(), before);
    EXPECT_EQ(g.targetLocked, 0);
    EXPECT_EQ(DrawCalls().back().rfind("ApplyDrawArea 5 5 100 100", 0), 0u) << DrawCalls().back();
}
