// Text of texture-cached fonts under the pretend graph device: the glyph
// drawer's placements (integer, float, vertical, rotated) read from the draws
// the device records with the bright colour, draw area and blend graph in
// force; edge and body passes and the layers; the blend graph lifted per
// glyph; the texture paths (plain, scaled, rotated, quadrangle with its
// text-image graphs); a lost cache graph; and input that must not crash.

#include "Font/QnFont.h"
#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphTestDevice.h"
#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphicsState.h"
#include "QnSoftwareScreen.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

// Every font the fixture creates uses this face.
constexpr wchar_t MonoFace[] = L"DejaVu Sans Mono";

// Fixture: one software screen serves the whole suite, while each test gets a fresh draw target,
// blend mode, bright colour, clip and pretend device, so draws recorded by one test never reach
// the next. Fonts made through Font() are deleted in TearDown.
class TextureText : public testing::Test {
protected:
    // started_ is static so the 320 x 240 screen is started once per suite; SetUp checks it on
    // every test.
    static void SetUpTestSuite() { started_ = QnTest::StartSoftwareScreen(320, 240, 16); }
    static void TearDownTestSuite() { QnTest::EndSoftwareScreen(); }
    void SetUp() override
    {
        // ASSERT in SetUp stops the test body, so no test draws when the screen failed to start.
        ASSERT_TRUE(started_);
        // Tests change the target, blend, bright colour and clip, so each one starts from the same
        // baseline.
        SelectDrawTarget(SCREEN_BACK);
        SelectBlendMode(BLEND_NONE, 255);
        SetBrightColor(255, 255, 255);
        ResetDrawClipRect();
        // A new pretend device per test starts with an empty draw list.
        device_ = std::make_unique<QnTest::PretendGraphDevice>();
    }
    void TearDown() override
    {
        // Fonts are deleted while the pretend device still exists, and only then is the device
        // dropped.
        for (int font : fonts_) DeleteFontHandle(font);
        device_.reset();
        // Every text call made by a test must have left textDrawing back at zero.
        EXPECT_EQ(GraphicsState.textDrawing, 0);
    }

    // Makes a font of the given type and size, keeps its handle for TearDown, and requires a
    // texture cache, since every test here goes through the texture path.
    int Font(int type, int size = 16)
    {
        const int font = CreateFontToHandleW(MonoFace, size, -1, type, 0);
        EXPECT_GT(font, 0);
        fonts_.push_back(font);
        EXPECT_EQ(LookupFontRecord(font)->textureCache, 1);
        return font;
    }
    // Returns a reference, so tests can clear the recorded draws between cases.
    static std::vector<QnTest::GraphDraw> &Draws() { return QnTest::GraphDevice().draws; }
    // Copies all draws except blend-mode switches, so counts and indices refer to glyph draws
    // only.
    static std::vector<QnTest::GraphDraw> GlyphDraws()
    {
        std::vector<QnTest::GraphDraw> glyphs;
        for (const QnTest::GraphDraw &d : Draws())
            if (d.op != "blend") glyphs.push_back(d);
        return glyphs;
    }

private:
    static inline bool started_ = false;
    std::unique_ptr<QnTest::PretendGraphDevice> device_;
    std::vector<int> fonts_;
};

// A synthetic glyph in cell (1, 2) of a font's cache.
FontGlyphEntry Glyph(int width, int height, int xOffset, int yOffset)
{
    // Zero-initialised, so every field not set below is 0.
    FontGlyphEntry g = {};
    g.valid = 1;
    g.width = static_cast<uint16_t>(width);
    g.height = static_cast<uint16_t>(height);
    g.xOffset = static_cast<int16_t>(xOffset);
    g.yOffset = static_cast<int16_t>(yOffset);
    // Cell (1, 2): its origin in the cache is (cellSize + 1, 2 * cellSize + 1), which the tests
    // call gx and gy.
    g.column = 1;
    g.row = 2;
    return g;
}

// Integer and float pens hold the same point, with scale 1 and cosine 1 so no scaling or turning
// applies; intPosition picks the integer or the float placement.
FontGlyphPlacement Pen(int x, int y, int intPosition)
{
    FontGlyphPlacement p = {};
    p.penX = x;
    p.penY = y;
    p.penXf = static_cast<float>(x);
    p.penYf = static_cast<float>(y);
    p.intPosition = intPosition;
    p.scaleX = p.scaleY = 1.0;
    p.cosine = 1.0f;
    return p;
}

// Formats a rectangle as "left,top,right,bottom" so a mismatch prints readably.
std::string Text(const RECT &r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

} // namespace

TEST_F(TextureText, HorizontalPlacementsDrawTheBareOrFramedRectangle)
{
    FontRecord *font = LookupFontRecord(Font(FONT_TYPE_PLAIN));
    const FontGlyphEntry glyph = Glyph(5, 7, 2, 3);
    // gx, gy locate the glyph's cell inside the cache graph.
    const int gx = font->cellSize + 1, gy = 2 * font->cellSize + 1;
    // White text with edge colour 0.
    const FontTextColors colors = PrepareFontTextColors(0xFFFFFF, 0);

    // Integer: the bare rectangle with its top left at (12, 23), the draw
    // area narrowed to it.
    DrawFontGlyphThroughTexture(&glyph, font, Pen(10, 20, 1), colors);
    ASSERT_EQ(Draws().size(), 1u);
    const QnTest::GraphDraw &integer = Draws()[0];
    EXPECT_EQ(integer.op, "point");
    EXPECT_EQ(integer.graph, LookupGraph(font->cacheGraph, 0));
    // The whole cache graph is placed so its cell lands at pen plus offset: 10 + 2 = 12 and 20 + 3
    // = 23.
    EXPECT_FLOAT_EQ(integer.at[0] + gx, 12.0f);
    EXPECT_FLOAT_EQ(integer.at[1] + gy, 23.0f);
    // The area is exactly the glyph, 5 wide (12..17) and 7 tall (23..30), so only that cell of the
    // cache shows.
    EXPECT_EQ(Text(integer.area), "12,23,17,30");
    EXPECT_EQ(integer.transFlag, 1);
    EXPECT_EQ(Text(GraphicsState.drawArea), "0,0,320,240") << "the caller's area back";

    // Float: the framed rectangle as its own graph at (11, 22).
    Draws().clear();
    DrawFontGlyphThroughTexture(&glyph, font, Pen(10, 20, 0), colors);
    ASSERT_EQ(Draws().size(), 1u);
    const QnTest::GraphDraw &framed = Draws()[0];
    // The framed rectangle starts one texel before the glyph: (10 + 2 - 1, 20 + 3 - 1) = (11, 22).
    EXPECT_FLOAT_EQ(framed.at[0], 11.0f);
    EXPECT_FLOAT_EQ(framed.at[1], 22.0f);
    // The source is the glyph grown by one texel on each side: 5 + 2 wide and 7 + 2 tall.
    EXPECT_EQ(Text(framed.source), Text(RECT{gx - 1, gy - 1, gx + 6, gy + 8}));

    // Scaled: the framed rectangle stretched.
    Draws().clear();
    FontGlyphPlacement scaled = Pen(10, 20, 1);
    scaled.scaled = 1;
    scaled.scaleX = 2.0;
    scaled.scaleY = 3.0;
    DrawFontGlyphThroughTexture(&glyph, font, scaled, colors);
    ASSERT_EQ(Draws().size(), 1u);
    EXPECT_EQ(Draws()[0].op, "stretched");
    // Worked: left 10 + (2 - 1) * 2 = 12, top 20 + (3 - 1) * 3 = 26, right 12 + 7 * 2 = 26, bottom
    // 26 + 9 * 3 = 53, where 7 and 9 are the framed width and height.
    const float expected[4] = {10 + 1 * 2.0f, 20 + 2 * 3.0f, 12 + 7 * 2.0f, 26 + 9 * 3.0f};
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(Draws()[0].at[i], expected[i]) << i;
}

TEST_F(TextureText, VerticalIntegerPlacementTurnsTheCacheUnderANarrowedArea)
{
    FontRecord *font = LookupFontRecord(Font(FONT_TYPE_PLAIN));
    // A glyph as tall as the font's height: it fills the column.
    const int H = font->height;
    const FontGlyphEntry glyph = Glyph(8, H, 0, 0);
    const int gx = font->cellSize + 1, gy = 2 * font->cellSize + 1;
    int gw = 0, gh = 0;
    // The whole cache size is needed because the turned quad covers the entire cache graph.
    QueryGraphSize(font->cacheGraph, &gw, &gh);
    for (const int centreMode : {0, 1}) {
        GraphicsState.pixelCenterOffset = centreMode;
        // With pixelCenterOffset 0 each corner shifts by -0.5; with 1 there is no shift.
        const float o = centreMode == 0 ? -0.5f : 0.0f;
        Draws().clear();
        FontGlyphPlacement p = Pen(100, 50, 1);
        p.vertical = 1;
        DrawFontGlyphThroughTexture(&glyph, font, p, PrepareFontTextColors(0xFFFFFF, 0));
        ASSERT_EQ(Draws().size(), 1u);
        const QnTest::GraphDraw &d = Draws()[0];
        EXPECT_EQ(d.op, "quadF");
        // The area is the glyph turned: x from 99 to 100 + H + 1 and y over the glyph's width of 8
        // from 50.
        EXPECT_EQ(Text(d.area), Text(RECT{99, 50, 100 + H + 1, 58}));
        // The source's top left corner, then its top right one: source x runs
        // down, source y to the left, so the glyph covers x 100 .. 100 + H.
        EXPECT_FLOAT_EQ(d.at[0], 100 + H + gy + o);
        EXPECT_FLOAT_EQ(d.at[1], 50 - gx + o);
        EXPECT_FLOAT_EQ(d.at[3], 50 - gx + gw + o);
        EXPECT_FLOAT_EQ(d.at[4], 100 + H + gy - gh + o);
        // Subtracting the cell's y and the glyph height from the first corner's x gives back the
        // pen x, 100.
        EXPECT_FLOAT_EQ(d.at[0] - o - gy - glyph.height, 100.0f);
        EXPECT_EQ(Text(GraphicsState.drawArea), "0,0,320,240");
    }
    // Restores the global for the tests that follow.
    GraphicsState.pixelCenterOffset = 0;

    // Through the core: the second column one line step further left.
    const int handle = Font(FONT_TYPE_PLAIN);
    Draws().clear();
    // The newline starts a second column in this vertical layout.
    EXPECT_EQ(DrawFontTextW(100, 50, L"A\nA", 0xFFFFFF, handle, 0, 1), 0);
    const std::vector<QnTest::GraphDraw> glyphs = GlyphDraws();
    ASSERT_EQ(glyphs.size(), 2u);
    const FontRecord *record = LookupFontRecord(handle);
    // The column step is the set line spacing if there is one, otherwise the font height.
    const int step = record->lineSpacingSet ? record->lineSpacing : record->height;
    EXPECT_EQ(glyphs[1].area.left, glyphs[0].area.left - step);
    EXPECT_EQ(glyphs[1].area.top, glyphs[0].area.top);
    EXPECT_EQ(Text(GraphicsState.drawArea), "0,0,320,240");
}

TEST_F(TextureText, EdgedFontsDrawEdgeThenBodyByLayer)
{
    const int handle = Font(FONT_TYPE_PLAIN_EDGE);
    FontRecord *font = LookupFontRecord(handle);
    const uint32_t red = 0xFF0000, blue = 0x0000FF;
    const GRAPHDATA *edge = LookupGraph(font->edgeGraph, 0), *body = LookupGraph(font->cacheGraph, 0);
    struct Case {
        int layer;
        std::vector<std::pair<const GRAPHDATA *, uint32_t>> draws;
    };
    // Layer 0 draws edge then body per glyph, layer 1 bodies only, layer 2 edges only; bodies take
    // the text colour red, edges blue.
    const Case cases[] = {
        {0, {{edge, blue}, {body, red}, {edge, blue}, {body, red}}},
        {1, {{body, red}, {body, red}}},
        {2, {{edge, blue}, {edge, blue}}},
    };
    for (const Case &k : cases) {
        Draws().clear();
        // The core leaves an edged font's glyph bright in force; the texture
        // path puts the program's back after it, as here.
        GraphicsState.brightColor = 0xFFFFFF;
        FontSystem.textScratch.glyphBright = 0xFFFFFF;
        FontTextCoreParams p;
        p.draw = 1;
        p.x = 10;
        p.y = 10;
        p.string = L"AB";
        p.colour = red;
        p.edgeColour = blue;
        p.font = font;
        p.transparent = 1;
        // Clips to the current draw area, which is the whole screen here.
        p.clip = &GraphicsState.drawArea;
        p.layer = k.layer;
        RenderFontTextCore(p);
        const std::vector<QnTest::GraphDraw> glyphs = GlyphDraws();
        ASSERT_EQ(glyphs.size(), k.draws.size()) << "layer " << k.layer;
        for (size_t i = 0; i < glyphs.size(); ++i) {
            // The edge graph shares the cache image, one half to the right.
            EXPECT_EQ(glyphs[i].source.left >= font->cacheWidth, k.draws[i].first == edge) << k.layer << " " << i;
            EXPECT_EQ(glyphs[i].bright, k.draws[i].second) << k.layer << " " << i;
        }
    }
    // Through the path the program's bright colour comes back after the text.
    GraphicsState.brightColor = 0xFFFFFF;
    FontSystem.textScratch.glyphBright = 0xFFFFFF;
    DrawFontTextW(10, 10, L"AB", red, handle, blue);
    // After the text call, the device's bright colour is white again, not red or blue.
    EXPECT_EQ(QnTest::GraphDevice().bright, 0xFFFFFFu);
}

TEST_F(TextureText, BlendGraphIsLiftedPerGlyphUnlessPlacedOnTheScreen)
{
    const int handle = Font(FONT_TYPE_PLAIN);
    GRAPHCREATEPARAM param;
    InitDrawableGraphCreateParams(&param, 32, 1);
    // A 64 x 64 drawable graph used as the blend graph.
    const int blend = CreateGraphFromParams(&param, 64, 64, 0, 0, 0, 0, 0);
    ASSERT_NE(blend, -1);
    // Border 100 with range 50; both must survive the text calls.
    ASSERT_EQ(SetBlendGraphWithBorder(blend, 100, 50), 0);
    for (const int positionMode : {0, 1}) {
        SetBlendGraphPositionMode(positionMode);
        Draws().clear();
        DrawFontTextW(10, 10, L"AB", 0xFFFFFF, handle);
        const std::vector<QnTest::GraphDraw> glyphs = GlyphDraws();
        ASSERT_EQ(glyphs.size(), 2u);
        // In position mode 0 no glyph draw carries the blend graph; in mode 1 each one does.
        for (const QnTest::GraphDraw &d : glyphs) EXPECT_EQ(d.blendGraph, positionMode == 1);
        // The global blend graph and its border are unchanged after each text call.
        EXPECT_EQ(GraphicsState.blendGraph, blend);
        EXPECT_EQ(GraphicsState.blendBorderPos, 100);
        EXPECT_EQ(GraphicsState.blendBorderRange, 50);
    }
    // Clears the blend graph and mode so later tests draw without one.
    SetBlendGraphPositionMode(0);
    SetBlendGraphWithBorder(-1, 0, 0);
    ReleaseGraph(blend);
}

TEST_F(TextureText, SubtractionEmulationBracketsTheGlyphs)
{
    const int handle = Font(FONT_TYPE_PLAIN);
    SelectBlendMode(BLEND_SUB, 100);
    // With subtraction reported as unsupported, the text path must emulate it.
    GraphicsState.canSubtractBlend = 0;
    Draws().clear();
    EXPECT_EQ(DrawFontTextW(10, 10, L"AB", 0xFFFFFF, handle), 0);
    std::string seen;
    for (const QnTest::GraphDraw &d : Draws())
        seen += d.op == "blend" ? "blend " + std::to_string(static_cast<int>(d.at[0])) + ";" : d.op + ";";
    // Two blend switches before the glyphs and two after bracket the two point draws.
    EXPECT_EQ(seen, "blend 3;blend 5;point;point;blend 3;blend 3;");
    GraphicsState.canSubtractBlend = 1;
    SelectBlendMode(BLEND_NONE, 255);
}

TEST_F(TextureText, RotatedGlyphsAreTexturedQuadsAboutTheCentre)
{
    const int handle = Font(FONT_TYPE_PLAIN);
    FontRecord *font = LookupFontRecord(handle);
    // Unrotated at scale 1: the same rectangle as the framed float placement.
    DrawFontTextFW(10.25f, 20.5f, L"A", 0xFFFFFF, handle);
    ASSERT_EQ(GlyphDraws().size(), 1u);
    const QnTest::GraphDraw framed = GlyphDraws()[0];
    const float w = static_cast<float>(framed.source.right - framed.source.left);
    const float h = static_cast<float>(framed.source.bottom - framed.source.top);
    Draws().clear();
    // Angle 0 and scale 1, with the same pens as the float draw above.
    DrawFontTextRotatedTexturePath(10, 20, 10.25f, 20.5f, 0, 1.0, 1.0, 0.0, 0.0, 0.0, L"A", 0xFFFFFF, font, 0, 0);
    ASSERT_EQ(GlyphDraws().size(), 1u);
    const QnTest::GraphDraw quad = GlyphDraws()[0];
    ASSERT_EQ(quad.op, "list");
    ASSERT_EQ(quad.corners.size(), 4u);
    // Corners 0 and 3 are opposite: top left and bottom right of the framed rectangle.
    EXPECT_FLOAT_EQ(quad.corners[0].x, framed.at[0]);
    EXPECT_FLOAT_EQ(quad.corners[0].y, framed.at[1]);
    EXPECT_FLOAT_EQ(quad.corners[3].x, framed.at[0] + w);
    EXPECT_FLOAT_EQ(quad.corners[3].y, framed.at[1] + h);
    // Texture coordinates from one texel before the glyph to w + 3 on.
    EXPECT_FLOAT_EQ(quad.corners[0].u, static_cast<float>(framed.source.left) * font->textureWidthInverse);
    EXPECT_FLOAT_EQ(quad.corners[3].u, static_cast<float>(framed.source.left + w + 1) * font->textureWidthInverse);

    // A quarter turn about (0, 0) takes (x, y) to (-y, x) about the pen.
    Draws().clear();
    DrawFontTextRotatedTexturePath(10, 20, 10.0f, 20.0f, 0, 1.0, 1.0, 0.0, 0.0, 1.5707963267948966, L"A", 0xFFFFFF,
                                   font, 0, 0);
    ASSERT_EQ(GlyphDraws().size(), 1u);
    const TEXCORNER turned = GlyphDraws()[0].corners[0];
    // The pen sits half the font's leading extra above the given point.
    const float shift = 0.5f * font->leadingExtra;
    // x0, y0 are corner 0's offset from the pen of the unrotated draw, with that pen raised by the
    // shift.
    const float x0 = quad.corners[0].x - 10.25f, y0 = quad.corners[0].y - (20.5f - shift);
    // Corner 0 should land at the pen plus (-y0, x0): x = 10 - y0 and y = (20 - shift) + x0. The
    // tolerance allows for the cosine of the float angle not being exactly zero.
    EXPECT_NEAR(turned.x, 10.0f - y0, 1e-3);
    EXPECT_NEAR(turned.y, 20.0f - shift + x0, 1e-3);

    // In the integer mode the pen moves by the pixel-centre offset.
    for (const int centreMode : {0, 1}) {
        GraphicsState.pixelCenterOffset = centreMode;
        Draws().clear();
        // Integer mode ignores the float pen (0, 0) and uses (10, 20).
        DrawFontTextRotatedTexturePath(10, 20, 0.0f, 0.0f, 1, 1.0, 1.0, 0.0, 0.0, 0.0, L"A", 0xFFFFFF, font, 0, 0);
        ASSERT_EQ(GlyphDraws().size(), 1u);
        // The reference quad sat at pen x 10.25, so subtracting 0.25 leaves the same pen, 10; the
        // difference is then -0.5 in mode 0 and 0 in mode 1.
        EXPECT_FLOAT_EQ(GlyphDraws()[0].corners[0].x - (quad.corners[0].x - 0.25f), centreMode == 0 ? -0.5f : 0.0f);
    }
    GraphicsState.pixelCenterOffset = 0;
}

TEST_F(TextureText, QuadTextImagesGrowOnceAndPutTheStateBack)
{
    const int handle = Font(FONT_TYPE_PLAIN_EDGE);
    FontRecord *font = LookupFontRecord(handle);
    // The same quadrilateral given as integers and as floats.
    const int corners[8] = {10, 10, 200, 20, 190, 60, 5, 50};
    const float cornersF[8] = {10, 10, 200, 20, 190, 60, 5, 50};
    // A blend mode and clip other than the defaults, so restoring them can be checked.
    SelectBlendMode(BLEND_ALPHA, 99);
    SetDrawClipRect(5, 6, 300, 200);
    // Baseline graph count, to prove temporary images do not outlive the call.
    const int graphs = GetGraphCount();

    EXPECT_EQ(DrawFontTextQuadTexturePath(corners, cornersF, 1, L"AB", 0xFFFFFF, font, 0xFF, 0), 0);
    // An edged font fills both text-image slots.
    const int first = font->quadGraphs[0];
    ASSERT_NE(first, -1);
    ASSERT_NE(font->quadGraphs[1], -1);
    int w1 = 0, h1 = 0;
    QueryGraphSize(first, &w1, &h1);
    // The image is as wide as the measured text and as tall as the size plus an edge on each side.
    EXPECT_EQ(w1, MeasureFontTextWidthW(L"AB", -1, handle));
    EXPECT_EQ(h1, font->size + 2 * font->edgeSize);
    EXPECT_EQ(GetGraphCount(), graphs + 2) << "the temporary images released";
    std::vector<std::string> quads;
    for (const QnTest::GraphDraw &d : Draws())
        if (d.op == "quad") quads.push_back(Text(d.area));
    // Two quad draws, each under the caller's clip.
    EXPECT_EQ(quads, (std::vector<std::string>{"5,6,300,200", "5,6,300,200"})) << "edges, then bodies";
    int mode = 0, param = 0;
    // The caller's blend mode, parameter, clip and target must all be back after the call.
    GetBlendModeAndParam(&mode, &param);
    EXPECT_EQ(mode, BLEND_ALPHA);
    EXPECT_EQ(param, 99);
    EXPECT_EQ(Text(GraphicsState.drawArea), "5,6,300,200");
    EXPECT_EQ(GetTargetScreen(), SCREEN_BACK);

    // Twice as wide: made anew once; narrower again: kept.
    DrawFontTextQuadTexturePath(corners, cornersF, 0, L"ABAB", 0xFFFFFF, font, 0xFF, 0);
    const int second = font->quadGraphs[0];
    int w2 = 0, h2 = 0;
    QueryGraphSize(second, &w2, &h2);
    // Text twice as wide replaces the image with one of double width.
    EXPECT_EQ(w2, 2 * w1);
    DrawFontTextQuadTexturePath(corners, cornersF, 0, L"A", 0xFFFFFF, font, 0xFF, 0);
    // Narrower text reuses the larger image, so the handle stays the same.
    EXPECT_EQ(font->quadGraphs[0], second);

    // Deleted from outside: the slot forgets it and the next text makes it again.
    ReleaseGraph(font->quadGraphs[0]);
    EXPECT_EQ(font->quadGraphs[0], -1);
    EXPECT_EQ(DrawFontTextQuadTexturePath(corners, cornersF, 1, L"A", 0xFFFFFF, font, 0xFF, 0), 0);
    EXPECT_NE(font->quadGraphs[0], -1);

    // A premultiplied cache: one image drawn in blend mode 17.
    font->premultiplied = 1;
    Draws().clear();
    EXPECT_EQ(DrawFontTextQuadTexturePath(corners, cornersF, 1, L"AB", 0xFFFFFF, font, 0xFF, 0), 0);
    int images = 0;
    bool premultipliedBlend = false;
    for (const QnTest::GraphDraw &d : Draws()) {
        images += d.op == "quad" ? 1 : 0;
        premultipliedBlend |= d.op == "blend" && d.at[0] == 17.0f;
    }
    EXPECT_EQ(images, 1);
    EXPECT_TRUE(premultipliedBlend);
    // Restores the flag so the font is deleted in its normal state.
    font->premultiplied = 0;

    // An empty string on the quad path returns -1.
    EXPECT_EQ(DrawFontTextQuadTexturePath(corners, cornersF, 1, L"", 0xFFFFFF, font, 0, 0), -1);
    // Resets the clip set above.
    ResetDrawClipRect();
}

TEST_F(TextureText, LostCacheAndHostileInput)
{
    const int handle = Font(FONT_TYPE_PLAIN);
    FontRecord *font = LookupFontRecord(handle);
    const int oldCache = font->cacheGraph;
    // Releasing the cache graph under the font marks it for creation.
    ReleaseGraph(oldCache);
    EXPECT_EQ(font->cacheGraphNeedsCreation, 1);
    // The next text call recreates the cache and clears the flag.
    EXPECT_EQ(DrawFontTextW(10, 10, L"A", 0xFFFFFF, handle), 0);
    EXPECT_EQ(font->cacheGraphNeedsCreation, 0);
    ASSERT_EQ(GlyphDraws().size(), 1u);
    // The glyph is drawn from the new cache graph's image.
    EXPECT_EQ(GlyphDraws()[0].graph->image, LookupGraph(font->cacheGraph, 0)->image);

    // Corners a million pixels off screen on every side must not crash.
    const int corners[8] = {-1000000, -1000000, 1000000, -1000000, 1000000, 1000000, -1000000, 1000000};
    const float cornersF[8] = {-1e6f, -1e6f, 1e6f, -1e6f, 1e6f, 1e6f, -1e6f, 1e6f};
    EXPECT_EQ(DrawFontTextQuadTexturePath(corners, cornersF, 1, L"AB", 0xFFFFFF, font, 0, 0), 0);
    // Scales of zero, negative and very large, each with both orientations, on both the integer
    // and float paths.
    for (const double scale : {0.0, -1.0, 1e4})
        for (const int vertical : {0, 1}) {
            EXPECT_EQ(DrawFontTextScaledTexturePath(5, 5, 5.0f, 5.0f, 1, scale, scale, L"AB", 0xFFFFFF, font, 0,
                                                    vertical),
                      0);
            EXPECT_EQ(DrawFontTextScaledTexturePath(5, 5, 5.0f, 5.0f, 0, scale, 1.0, L"AB", 0xFFFFFF, font, 0,
                                                    vertical),
                      0);
        }
    // Very large angles in both directions, rotated about (3, 3) at scale 2.
    for (const double angle : {1e9, -1e9})
        EXPECT_EQ(DrawFontTextRotatedTexturePath(5, 5, 5.0f, 5.0f, 1, 2.0, 2.0, 3.0, 3.0, angle, L"AB", 0xFFFFFF,
                                                 font, 0, 1),
                  0);
    // An empty string on the plain texture path returns 0.
    EXPECT_EQ(DrawFontTextTexturePath(5, 5, 5.0f, 5.0f, 1, L"", 0xFFFFFF, font, 0, 0), 0);
    // None of these calls may leave the draw area changed.
    EXPECT_EQ(Text(GraphicsState.drawArea), "0,0,320,240");

    // Without a device the core refuses and nothing reaches the device.
    QnTest::GraphDevice().device = 0;
    Draws().clear();
    EXPECT_EQ(DrawFontTextW(10, 10, L"A", 0xFFFFFF, handle), 0);
    EXPECT_TRUE(GlyphDraws().empty());
    // Turns the device back on for later tests.
    QnTest::GraphDevice().device = 1;
}
