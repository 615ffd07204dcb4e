// The software triangle: which pixels a triangle covers (the whole-part
// rule, the bottom row left out, the lower part restarting at the middle
// corner's row, any corner order), the texels its spans sample (gradients,
// clipping, the range test), its refusals, the pixel rules of every blend
// mode and switch against the channel-by-channel reference, and random
// calls with wild corners that must write only inside the clip rectangle
// and read only inside the source.

#include "Image/QnMemImg.h"
#include "QnMemImgTriangleTestSupport.h"
#include "QnTestRandom.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <deque>
#include <set>
#include <utility>
#include <vector>

using namespace Quarn;
namespace Ref = QnTest::TriangleReference;

namespace {

// One texel S over one destination pixel D at (0, 0): a 1 x 1 source and a
// triangle whose other pixels fall outside it.
struct Anchor {
    // Label printed with a failing comparison so the anchor can be found in the table.
    const char *what;
    // Copied straight into the draw state by SetDraw as blendMode and blendParam, without the
    // setters' clamping.
    int mode, param;
    // Stored as the draw state's brightColor.
    uint32_t bright;
    // alpha is the source's alpha flag, given to Image; transparent is the transparent argument of
    // MemImageTriangle.
    int alpha, transparent;
    // Transparent colour given to Image when the source is made; unused for FLAT_COLOUR anchors.
    uint32_t key;
    int g;   // blend weight, -1 without blend image
    // s is the source value (where it goes is set by AnchorSource), d is written to destination
    // pixel (0, 0) before drawing, and want is that pixel's value afterwards.
    uint32_t s, d, want;
};

// Where an anchor's s goes: the texel (with alpha as the flag says), entry
// 0 of a palette whose texel is index 0, or the flat colour.
enum AnchorSource { TEXEL, PALETTE_ENTRY, FLAT_COLOUR };

// Fixture for the single-triangle tests, with the draw-state saving and image ownership of
// DrawStateTest plus an anchor checker.
class MemImgTriangle : public Ref::DrawStateTest {
protected:
    // Draws each anchor on fresh images and compares only destination pixel (0, 0). Type 1 is the
    // 32-bit format (four bytes compared) and type 0 the 16-bit one (two bytes).
    template <size_t N> void CheckAnchors(int type, const Anchor (&anchors)[N], AnchorSource source = TEXEL)
    {
        // u and v equal x and y at each corner, so pixel (0, 0) samples texel (0, 0). On a 1 x 1
        // source every other pixel's texel falls outside the source and is not drawn.
        const MemImgTriVertex corners[3] = {{0, 0, 0, 0}, {4, 0, 4, 0}, {0, 4, 0, 4}};
        for (const Anchor &a : anchors) {
            // Each anchor gets its own destination and source, so no anchor sees pixels left by
            // another; src stays null for the flat colour.
            MEMIMG *src = nullptr, *dst = Image(type, 4, 4), *blend = nullptr;
            if (source != FLAT_COLOUR) {
                // A palette source is made with the palette flag, and alpha and key come from the
                // anchor.
                src = Image(type, 1, 1, source == PALETTE_ENTRY, a.alpha, a.key);
                uint8_t *p = static_cast<uint8_t *>(src->pixels);
                if (source == PALETTE_ENTRY) {
                    *p = 0;
                    // A palette entry is four bytes at 32 bits and two at 16 bits; the texel index
                    // 0 set just above selects entry 0.
                    std::memcpy(src->store->palette, &a.s, type == 1 ? 4 : 2);
                } else {
                    // As many bytes of s are copied as the source pixel holds, so higher bytes of
                    // s are dropped for narrower pixels.
                    std::memcpy(p, &a.s, size_t(MemImgBytesPerPixel(*src->store)));
                }
            }
            // Only pixel (0, 0) of the destination is seeded; the rest stay zero.
            std::memcpy(dst->pixels, &a.d, type == 1 ? 4 : 2);
            // g >= 0 adds a 1 x 1 single-channel blend image whose value 9 indexes the shared
            // blendGraphTable, so the weight seen at pixel (0, 0) is exactly g.
            if (a.g >= 0) {
                blend = Image(2, 1, 1);
                *static_cast<uint8_t *>(blend->pixels) = 9;
                // blendGraphTable lives in the global draw state; the fixture's TearDown restores
                // the saved state.
                MemImgDrawState.blendGraphTable[9] = uint8_t(a.g);
            }
            SetDraw(a.mode, a.param, a.bright);
            // a.s is also passed as the flat colour; for FLAT_COLOUR anchors that is the only
            // place s goes.
            MemImageTriangle(dst, src, corners, a.transparent, blend, a.s);
            // got starts at zero so a two-byte read leaves its upper half zero when compared with
            // want.
            uint32_t got = 0;
            std::memcpy(&got, dst->pixels, type == 1 ? 4 : 2);
            EXPECT_EQ(got, a.want) << std::hex << a.what;
        }
    }
};

// Pixel reads and writes go through the shared support header, which copies only the pixel's own
// bytes.
uint32_t Get(const MEMIMG *m, int x, int y) { return Ref::PixelAt(m, x, y); }
void Put(MEMIMG *m, int x, int y, uint32_t v) { Ref::PutPixel(m, x, y, v); }

// Sets every pixel of m to v, row by row, through Put.
void Fill(MEMIMG *m, uint32_t v)
{
    for (int y = 0; y < m->height; ++y)
        for (int x = 0; x < m->width; ++x) Put(m, x, y, v);
}

using Pixels = std::set<std::pair<int, int>>;   // (x, y)

// Collects every pixel whose value differs from background; coverage tests draw non-zero colours
// on a zero background so the set is exactly what was drawn.
Pixels Changed(const MEMIMG *m, uint32_t background)
{
    Pixels out;
    for (int y = 0; y < m->height; ++y)
        for (int x = 0; x < m->width; ++x)
            if (Get(m, x, y) != background) out.insert({x, y});
    return out;
}

// Rows of (row, first x, last x).
Pixels Spans(std::initializer_list<std::array<int, 3>> rows)
{
    // Expands the inclusive (row, first x, last x) triples into the same (x, y) set type that
    // Changed returns.
    Pixels out;
    for (const auto &r : rows)
        for (int x = r[1]; x <= r[2]; ++x) out.insert({x, r[0]});
    return out;
}

// u and v default to 0 for the coverage tests, which draw the flat colour and ignore texel
// coordinates.
MemImgTriVertex V(int x, int y, int u = 0, int v = 0) { return {x, y, u, v}; }

// ---- Coverage ------------------------------------------------------------------------------

TEST_F(MemImgTriangle, CoversTheSamePixelsInEveryCornerOrder)
{
    // One triangle and the exact pixel set it must cover; an empty set means a degenerate triangle
    // that draws nothing.
    struct Case {
        const char *what;
        MemImgTriVertex corners[3];
        Pixels expected;
    };
    // Each case is drawn in all six corner orders below and must give the same set each time.
    const Case cases[] = {
        {"flat top, bottom row left out", {V(0, 0), V(4, 0), V(0, 4)}, Spans({{0, 0, 4}, {1, 0, 3}, {2, 0, 2}, {3, 0, 1}})},
        {"flat bottom", {V(2, 2), V(6, 6), V(2, 6)}, Spans({{2, 2, 2}, {3, 2, 3}, {4, 2, 4}, {5, 2, 5}})},
        // Row -0.5 is row 0 by truncation: one row lower than a shift gives.
        {"top half a pixel above row 0", {V(0, -1), V(4, -1), V(0, 3)}, Spans({{0, 0, 4}, {1, 0, 3}, {2, 0, 2}, {3, 0, 1}})},
        // A right end at x -0.5 is column 0, where a shift would give -1.
        {"right end at x -0.5", {V(-5, 0), V(-1, 0), V(-5, 4)}, Spans({{0, 0, 0}})},
        // Middle corner on the right: the lower right part starts one unit
        // right of it.
        {"middle corner on the right", {V(1, 0), V(6, 3), V(2, 6)},
         Spans({{0, 1, 1}, {1, 1, 3}, {2, 1, 4}, {3, 1, 6}, {4, 2, 5}, {5, 2, 3}})},
        {"collinear", {V(0, 0), V(3, 3), V(6, 6)}, {}},
        {"one row", {V(0, 2), V(5, 2), V(9, 2)}, {}},
        {"one column", {V(3, 0), V(3, 4), V(3, 9)}, {}},
        {"coincident corners", {V(2, 2), V(2, 2), V(7, 5)}, {}},
    };
    // A 32-bit 12 x 12 destination, cleared before every draw by the loop.
    MEMIMG *dst = Image(1, 12, 12);
    Clip(0, 0, 12, 12);
    // All six permutations of the three corners.
    const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const Case &c : cases)
        for (const auto &o : orders) {
            Fill(dst, 0);
            const MemImgTriVertex corners[3] = {c.corners[o[0]], c.corners[o[1]], c.corners[o[2]]};
            // Null source draws the flat colour 0xFFFFFFFF with the fixture's default mode 0, so
            // every covered pixel becomes non-zero.
            MemImageTriangle(dst, nullptr, corners, 0, nullptr, 0xFFFFFFFFu);
            EXPECT_EQ(Changed(dst, 0), c.expected) << c.what << ", order " << o[0] << o[1] << o[2];
        }
}

TEST_F(MemImgTriangle, LowerPartRestartsAtTheMiddleRow)
{
    // The upper part ends on the middle corner's row and the lower part
    // starts on it again: in mode 2 that row is added twice. Four rows
    // lower, the truncation no longer moves the top and no row repeats.
    MEMIMG *dst = Image(1, 12, 16);
    // Mode 2 adds the flat colour 1 to the pixel, so after the draw each pixel holds the number of
    // times it was written.
    SetDraw(2, 255, 0xFFFFFF);
    // The middle corner (0, 3) puts the boundary between the two parts on row 3.
    const MemImgTriVertex high[3] = {V(5, -2), V(0, 3), V(8, 8)};
    MemImageTriangle(dst, nullptr, high, 0, nullptr, 0x000001);
    for (int x = 0; x < 12; ++x) {
        // On row 3, x 1 to 6 are written by both parts (2), x 0 by one part only (1), and the rest
        // not at all.
        const uint32_t want = x >= 1 && x <= 6 ? 2 : x == 0 ? 1 : 0;
        EXPECT_EQ(Get(dst, x, 3), want) << "row 3, x " << x;
    }
    Fill(dst, 0);
    // The same triangle four rows lower; here no pixel may be written twice.
    const MemImgTriVertex low[3] = {V(5, 2), V(0, 7), V(8, 12)};
    MemImageTriangle(dst, nullptr, low, 0, nullptr, 0x000001);
    int drawn = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 12; ++x) {
            // A 2 anywhere would mean a repeated row.
            EXPECT_LE(Get(dst, x, y), 1u) << x << "," << y;
            drawn += Get(dst, x, y) != 0;
        }
    // Guards against the check passing because nothing was drawn at all.
    EXPECT_GT(drawn, 20);
}

TEST_F(MemImgTriangle, WritesStayInsideTheClipRectangleAndTheDestination)
{
    // dst is a 10 x 10 view at (5, 5) of the canvas, so any write outside the view shows up on the
    // canvas pixels around it.
    MEMIMG *canvas = Image(1, 20, 20), *dst = View(canvas, 5, 5, 10, 10);
    // In view coordinates the hypotenuse runs along x + y = 30, well beyond the view's far corner
    // at 10 + 10, so the triangle covers every pixel of the view.
    const MemImgTriVertex big[3] = {V(-30, -30), V(60, -30), V(-30, 60)};
    struct Case {
        // The clip rectangle is given in the view's coordinates, as the second case shows by
        // matching drawn exactly.
        RECT clip;
        RECT drawn;   // in the view
    } cases[] = {
        {{0, 0, 10, 10}, {0, 0, 10, 10}},
        {{2, 3, 7, 9}, {2, 3, 7, 9}},
        {{-100, -100, 1000, 1000}, {0, 0, 10, 10}},   // cut to the view's own size
        {{8, 8, 3, 3}, {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        // The 0x5A5A5A5A background is distinct from the flat colour 0 written by mode 0.
        Fill(canvas, 0x5A5A5A5A);
        Clip(c.clip.left, c.clip.top, c.clip.right, c.clip.bottom);
        MemImageTriangle(dst, nullptr, big, 0, nullptr, 0);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) {
                // Converts canvas coordinates to view coordinates before testing against the drawn
                // rectangle.
                const int vx = x - 5, vy = y - 5;
                const bool in = vx >= c.drawn.left && vx < c.drawn.right && vy >= c.drawn.top && vy < c.drawn.bottom;
                // Drawn pixels hold the flat colour 0, and every other canvas pixel, including
                // those outside the view, must keep the background.
                EXPECT_EQ(Get(canvas, x, y), in ? 0u : 0x5A5A5A5Au) << x << "," << y;
            }
    }
}

// ---- Texels ----------------------------------------------------------------------------------

TEST_F(MemImgTriangle, SpansSampleTheirTexels)
{
    // A source whose texel (x, y) is 0x00YYXX00 + 1, never 0.
    MEMIMG *src = Image(1, 16, 16);
    // Texel values are distinct and never zero, so any drawn pixel shows which texel it sampled
    // and differs from the cleared destination.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) Put(src, x, y, uint32_t(y) << 16 | uint32_t(x) << 8 | 1u);
    MEMIMG *dst = Image(1, 24, 24);

    // Truncated gradients: dudx = T(0.3 x 2^18) = 78,643, and ten steps of
    // it stay below texel 3.
    const MemImgTriVertex wide[3] = {V(0, 0, 0, 0), V(10, 0, 3, 0), V(0, 10, 0, 3)};
    // Pixel (9, 0) gets u = 9 x 78,643 = 707,787, which is 2.7 texels, so it samples texel 2 like
    // the corner pixel (10, 0).
    MemImageTriangle(dst, src, wide, 0, nullptr, 0);
    EXPECT_EQ(Get(dst, 10, 0), Get(src, 2, 0));
    EXPECT_EQ(Get(dst, 9, 0), Get(src, 2, 0));
    EXPECT_EQ(Get(dst, 0, 9), Get(src, 0, 2));

    // On a 4 x 4 source dudx is exactly half a texel: the corner pixel
    // (8, 0) reaches u = width and is left; every other pixel is drawn.
    MEMIMG *small = Image(1, 4, 4);
    // Texel values are distinct and never zero, so Changed sees every drawn pixel.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) Put(small, x, y, 0x00800000u | uint32_t(y * 4 + x + 1));
    Fill(dst, 0);
    const MemImgTriVertex half[3] = {V(0, 0, 0, 0), V(8, 0, 4, 0), V(0, 8, 0, 4)};
    MemImageTriangle(dst, small, half, 0, nullptr, 0);
    // Row 0 would reach x 8, but that pixel's u is 8 x 0.5 = 4, equal to the width, so it fails
    // the range test.
    Pixels want = Spans({{0, 0, 7}});
    // Rows 1 to 7 reach x = 8 - y; row 8 is the left-out bottom row.
    for (int y = 1; y < 8; ++y)
        for (int x = 0; x <= 8 - y; ++x) want.insert({x, y});
    EXPECT_EQ(Changed(dst, 0), want);
    // Pixel (7, 0) has u = 3.5 and samples texel 3; in general pixel (x, y) samples texel (x / 2,
    // y / 2).
    for (const auto &[x, y] : want) EXPECT_EQ(Get(dst, x, y), Get(small, x / 2, y / 2)) << x << "," << y;

    // Clipped on the left: a span starts at clip x1 with that pixel's own
    // texel; clip x2 and y2 are exclusive.
    const MemImgTriVertex identity[3] = {V(0, 0, 0, 0), V(16, 0, 16, 0), V(0, 16, 0, 16)};
    Fill(dst, 0);
    // Clip x 5 to 8 and y 2 to 5; all these pixels lie inside the identity triangle (x + y <= 16).
    Clip(5, 2, 9, 6);
    MemImageTriangle(dst, src, identity, 0, nullptr, 0);
    Pixels clipped;
    for (int y = 2; y < 6; ++y)
        for (int x = 5; x < 9; ++x) clipped.insert({x, y});
    EXPECT_EQ(Changed(dst, 0), clipped);
    // With u = x and v = y, each clipped pixel must hold its own texel, not the texel of the
    // span's first unclipped pixel.
    for (const auto &[x, y] : clipped) EXPECT_EQ(Get(dst, x, y), Get(src, x, y)) << x << "," << y;

    // Texel coordinates outside the source are neither wrapped nor
    // clamped: u from -1 at the left corner leaves the first column.
    Fill(dst, 0);
    Clip(0, 0, 24, 24);
    // u = x - 1 at every pixel, while v = y.
    const MemImgTriVertex shifted[3] = {V(0, 0, -1, 0), V(16, 0, 15, 0), V(0, 16, -1, 16)};
    MemImageTriangle(dst, src, shifted, 0, nullptr, 0);
    for (int y = 0; y < 16; ++y) {
        // Column 0 has u = -1, outside the source, so the pixel keeps its cleared value.
        EXPECT_EQ(Get(dst, 0, y), 0u) << "row " << y;
        if (16 - y >= 1) {
            // Column 1 has u = 0, the first source column.
            EXPECT_EQ(Get(dst, 1, y), Get(src, 0, y)) << "row " << y;
        }
    }
}

TEST_F(MemImgTriangle, TransparentColourNeedsTheStoreSwitch)
{
    // A 32-bit source given transparent colour 0x00123456; every texel but (1, 1) is set to that
    // colour.
    MEMIMG *src = Image(1, 4, 4, 0, 0, 0x00123456), *dst = Image(1, 8, 8);
    Fill(src, 0x00123456);
    Put(src, 1, 1, 0x00ABCDEF);
    const MemImgTriVertex identity[3] = {V(0, 0, 0, 0), V(4, 0, 4, 0), V(0, 4, 0, 4)};
    // With the transparent argument 1 and the store's switch as Image set it up, only the one
    // texel that differs from the key is drawn.
    MemImageTriangle(dst, src, identity, 1, nullptr, 0);
    EXPECT_EQ(Changed(dst, 0), Pixels({{1, 1}}));
    // With the store's switch cleared, the same call draws the keyed texels too; the source's
    // out-of-range column still limits each row.
    src->store->transparentEnable = 0;
    MemImageTriangle(dst, src, identity, 1, nullptr, 0);
    EXPECT_EQ(Changed(dst, 0).size(), 13u);   // rows of 4, 4, 3 and 2 pixels
}

TEST_F(MemImgTriangle, RefusalsDrawNothing)
{
    MEMIMG *src = Image(1, 4, 4), *dst = Image(1, 8, 8);
    Fill(src, 0x00FFFFFF);
    // Sources of the wrong format for the 32-bit destination (16-bit, single-channel) and
    // destinations with a palette or alpha, each expected to be refused.
    MEMIMG *src16 = Image(0, 4, 4), *single = Image(2, 4, 4), *pal = Image(1, 8, 8, 1), *alp = Image(1, 8, 8, 0, 1);
    // Blend images one pixel short of the 4 x 4 source in width or in height.
    MEMIMG *narrowBlend = Image(2, 3, 4), *lowBlend = Image(2, 4, 3);
    Fill(src16, 0xFFFF);
    const MemImgTriVertex identity[3] = {V(0, 0, 0, 0), V(4, 0, 4, 0), V(0, 4, 0, 4)};
    // Each case pairs a draw state with images the triangle must refuse.
    struct Case {
        const char *what;
        int mode, param;
        MEMIMG *dst;
        const MEMIMG *src, *blend;
    } cases[] = {
        {"mode 5", 5, 255, dst, src, nullptr},    {"mode 9", 9, 255, dst, src, nullptr},
        {"mode 12", 12, 255, dst, src, nullptr},  {"mode -1", -1, 255, dst, src, nullptr},
        {"mode 1 p 0", 1, 0, dst, src, nullptr},  {"mode 2 p 0", 2, 0, dst, src, nullptr},
        {"mode 3 p 0", 3, 0, dst, src, nullptr},  {"flat mode 1 p 0", 1, 0, dst, nullptr, nullptr},
        {"flat mode 3 p 0", 3, 0, dst, nullptr, nullptr},
        {"16-bit source", 0, 255, dst, src16, nullptr},
        {"single-channel source", 0, 255, dst, single, nullptr},
        {"blend image narrower than the source", 0, 255, dst, src, narrowBlend},
        {"blend image lower than the source", 0, 255, dst, src, lowBlend},
        {"palette destination", 0, 255, pal, src, nullptr},
        {"alpha destination", 0, 255, alp, src, nullptr},
        {"flat on a palette destination", 0, 255, pal, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        // Every pixel gets the same non-zero fill value, truncated to the pixel's own width.
        Fill(c.dst, 0x01020304);
        // before holds every pixel, because the fill is non-zero; this step alone cannot see a
        // pixel overwritten with another non-zero value.
        const Pixels before = Changed(c.dst, 0);
        SetDraw(c.mode, c.param, 0xFFFFFF);
        MemImageTriangle(c.dst, c.src, identity, 0, c.blend, 0x00FFFFFF);
        EXPECT_EQ(Changed(c.dst, 0), before) << c.what;
        // The real check: pixel (7, 7) lies outside the identity triangle, so every pixel must
        // still equal that untouched fill value.
        for (const auto &[x, y] : before) EXPECT_EQ(Get(c.dst, x, y), Get(c.dst, 7, 7)) << c.what;
    }
    SetDraw(0, 255, 0xFFFFFF);
    Fill(dst, 0);
    // A null corner array and a null destination must both return without drawing.
    MemImageTriangle(dst, src, nullptr, 0, nullptr, 0);
    MemImageTriangle(nullptr, src, identity, 0, nullptr, 0);
    EXPECT_TRUE(Changed(dst, 0).empty());
}

// ---- Pixel rules -----------------------------------------------------------------------------

TEST_F(MemImgTriangle, FormulaAnchors32)
{
    // Fields in order: label, mode, param, bright, alpha flag, transparent flag, key, blend weight
    // (-1 for none), texel, destination, expected result.
    const Anchor anchors[] = {
        {"mode 1 p 128: 255 over 0", 1, 128, 0xFFFFFF, 0, 0, 0, -1, 0x00FFFFFF, 0, 0x007F7F7F},
        {"mode 1 p 128: 0 over 255 floors", 1, 128, 0xFFFFFF, 0, 0, 0, -1, 0, 0x00FFFFFF, 0x007F7F7F},
        {"mode 0 alpha 0 keyed: left", 0, 255, 0xFFFFFF, 1, 1, 0, -1, 0x00FFFFFF, 0x11223344, 0x11223344},
        {"mode 0 alpha 255 keyed: whole word", 0, 255, 0xFFFFFF, 1, 1, 0, -1, 0xFF102030, 0x11223344, 0xFF102030},
        {"mode 0 alpha 128 keyed", 0, 255, 0xFFFFFF, 1, 1, 0, -1, 0x80FFFFFF, 0x55000000, 0x557F7F7F},
        {"mode 0 alpha 255 not keyed: 254", 0, 255, 0xFFFFFF, 1, 0, 0, -1, 0xFFFFFFFF, 0, 0x00FEFEFE},
        {"mode 0 alpha 0 not keyed: left", 0, 255, 0xFFFFFF, 1, 0, 0, -1, 0x00FFFFFF, 0x11223344, 0x11223344},
        {"key differs in byte 3 only: drawn", 0, 255, 0xFFFFFF, 0, 1, 0x00ABCDEF, -1, 0x01ABCDEF, 0, 0x01ABCDEF},
        {"key equal: left", 0, 255, 0xFFFFFF, 0, 1, 0x00ABCDEF, -1, 0x00ABCDEF, 0, 0},
        {"mode 10 compares before inverting", 10, 255, 0xFFFFFF, 0, 1, 0x00FFFFFF, -1, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF},
        {"mode 2: 1 + 1", 2, 255, 0xFFFFFF, 0, 0, 0, -1, 0x00010101, 0x00010101, 0x00010102},
        {"mode 2: blue carry into green", 2, 255, 0xFFFFFF, 0, 0, 0, -1, 0x000000FF, 0x00000001, 0x000001FF},
        {"mode 2: 128 + 128", 2, 255, 0xFFFFFF, 0, 0, 0, -1, 0x00808080, 0x00808080, 0x01FFFFFF},
        {"mode 2: black clears byte 3", 2, 255, 0xFFFFFF, 0, 0, 0, -1, 0, 0x12345678, 0x00345678},
        {"mode 3: black - black", 3, 255, 0xFFFFFF, 0, 0, 0, -1, 0, 0xAA000000, 0x00010100},
        {"mode 4: 255 x 255", 4, 255, 0xFFFFFF, 0, 0, 0, -1, 0x00FFFFFF, 0x00FFFFFF, 0x00FEFEFE},
        {"mode 4 alpha 0 keyed: black", 4, 17, 0xFFFFFF, 1, 1, 0, -1, 0x00FFFFFF, 0x33FFFFFF, 0x33000000},
        {"mode 4 alpha 0: black", 4, 17, 0xFFFFFF, 1, 0, 0, -1, 0x00FFFFFF, 0x00FFFFFF, 0},
        {"mode 4 alpha 255 keyed", 4, 0, 0xFFFFFF, 1, 1, 0, -1, 0xFFFFFFFF, 0x00FFFFFF, 0x00FEFEFE},
        {"mode 4 alpha 255 not keyed", 4, 0, 0xFFFFFF, 1, 0, 0, -1, 0xFFFFFFFF, 0x00FFFFFF, 0x00FDFDFD},
        {"mode 10: black on black", 10, 255, 0xFFFFFF, 0, 0, 0, -1, 0, 0, 0x00FEFEFE},
        {"mode 11 p 255", 11, 255, 0xFFFFFF, 0, 0, 0, -1, 0x00FFFFFF, 0x00FFFFFF, 0x00FEFEFE},
        {"mode 11 p 0", 11, 0, 0xFFFFFF, 0, 0, 0, -1, 0x00FFFFFF, 0x00808080, 0x00808080},
        {"mode 10 p 0", 10, 0, 0xFFFFFF, 0, 0, 0, -1, 0x00FFFFFF, 0x00808080, 0x00808080},
        {"g 0 mode 0", 0, 255, 0xFFFFFF, 0, 0, 0, 0, 0x00FFFFFF, 0x77123456, 0x77123456},
        {"g 0 mode 1", 1, 100, 0xFFFFFF, 0, 0, 0, 0, 0x00FFFFFF, 0x77123456, 0x77123456},
        {"g 0 mode 10", 10, 255, 0xFFFFFF, 0, 0, 0, 0, 0x00FFFFFF, 0x77123456, 0x77123456},
        {"g 0 mode 11", 11, 255, 0xFFFFFF, 0, 0, 0, 0, 0x00FFFFFF, 0x77123456, 0x77123456},
        {"g 0 mode 4", 4, 255, 0xFFFFFF, 0, 0, 0, 0, 0x00FFFFFF, 0x77123456, 0x77000000},
        {"g 0 mode 2", 2, 255, 0xFFFFFF, 0, 0, 0, 0, 0x00FFFFFF, 0x77123456, 0x00123456},
        {"g 0 mode 3", 3, 255, 0xFFFFFF, 0, 0, 0, 0, 0x00FFFFFF, 0x77123456, 0x00133556},
        {"mode 2 g 255 scales by shifts", 2, 255, 0xFFFFFF, 0, 0, 0, 255, 0x00000080, 0, 0x0000007F},
        {"bright red 254", 0, 255, 0xFEFFFF, 0, 0, 0, -1, 0x00FF8001, 0x44000000, 0x44FE8001},
        {"bright red 254 on 128", 0, 255, 0xFEFFFF, 0, 0, 0, -1, 0x00808080, 0, 0x007F8080},
        {"bright with a top byte is off", 0, 255, 0xFFFFFFFF, 0, 0, 0, -1, 0x99808080, 0, 0x99808080},
        {"mode 1 p 255 is mode 0", 1, 255, 0xFFFFFF, 0, 0, 0, -1, 0x99808080, 0, 0x99808080},
    };
    // Type 1 is the 32-bit format; every anchor here is a plain texel.
    CheckAnchors(1, anchors);
}

TEST_F(MemImgTriangle, FormulaAnchors16)
{
    // A texel with alpha is the colour in bits 0-15 and the alpha in 16-23.
    const Anchor anchors[] = {
        {"mode 1 p 128: white over black", 1, 128, 0xFFFFFF, 0, 0, 0, -1, 0xFFFF, 0, 0x7BEF},
        {"mode 1 p 128: black over white truncates", 1, 128, 0xFFFFFF, 0, 0, 0, -1, 0, 0xFFFF, 0x8410},
        {"alpha 0 keyed: left", 0, 255, 0xFFFFFF, 1, 1, 0, -1, 0x0000FFFF, 0x1234, 0x1234},
        {"alpha 255 keyed: the colour word", 0, 255, 0xFFFFFF, 1, 1, 0, -1, 0xABFF4321, 0x1234, 0x4321},
        {"alpha 128 keyed", 0, 255, 0xFFFFFF, 1, 1, 0, -1, 0x0080FFFF, 0, 0x7BEF},
        {"alpha 255 not keyed", 0, 255, 0xFFFFFF, 1, 0, 0, -1, 0x00FFFFFF, 0, 0xF7DE},
        {"mode 10 alpha 0 keyed: left", 10, 255, 0xFFFFFF, 1, 1, 0, -1, 0x00001234, 0x4321, 0x4321},
        {"mode 11 alpha 0 keyed: unchanged", 11, 255, 0xFFFFFF, 1, 1, 0, -1, 0x00001234, 0x4321, 0x4321},
        {"key: left", 0, 255, 0xFFFFFF, 0, 1, 0x1234, -1, 0x1234, 0, 0},
        {"mode 10 compares before inverting", 10, 255, 0xFFFFFF, 0, 1, 0xFFFF, -1, 0xFFFF, 0xFFFF, 0xFFFF},
        {"mode 2: white + white", 2, 255, 0xFFFFFF, 0, 0, 0, -1, 0xFFFF, 0xFFFF, 0xFFFF},
        {"mode 2: blue carry into green", 2, 255, 0xFFFFFF, 0, 0, 0, -1, 0x001F, 0x0001, 0x003F},
        {"mode 2: green 1 + 1", 2, 255, 0xFFFFFF, 0, 0, 0, -1, 0x0020, 0x0020, 0x0020},
        {"mode 2: black leaves", 2, 255, 0xFFFFFF, 0, 0, 0, -1, 0, 0x1234, 0x1234},
        {"mode 3: black - black", 3, 255, 0xFFFFFF, 0, 0, 0, -1, 0, 0, 0x0800},
        {"mode 3: white - white", 3, 255, 0xFFFFFF, 0, 0, 0, -1, 0xFFFF, 0xFFFF, 0x0800},
        {"mode 4: white on white", 4, 255, 0xFFFFFF, 0, 0, 0, -1, 0xFFFF, 0xFFFF, 0xF7DE},
        {"mode 4 alpha 0 keyed: black", 4, 255, 0xFFFFFF, 1, 1, 0, -1, 0x0000FFFF, 0xFFFF, 0},
        {"mode 4 alpha 0: black", 4, 255, 0xFFFFFF, 1, 0, 0, -1, 0x0000FFFF, 0xFFFF, 0},
        {"mode 4 alpha 255 keyed", 4, 9, 0xFFFFFF, 1, 1, 0, -1, 0x00FFFFFF, 0xFFFF, 0xF7DE},
        {"mode 4 alpha 255 not keyed", 4, 9, 0xFFFFFF, 1, 0, 0, -1, 0x00FFFFFF, 0xFFFF, 0xEFBD},
        {"mode 10: black on black", 10, 255, 0xFFFFFF, 0, 0, 0, -1, 0, 0, 0xFFFF},
        {"mode 11 p 255: white on white", 11, 255, 0xFFFFFF, 0, 0, 0, -1, 0xFFFF, 0xFFFF, 0xF7DE},
        {"mode 11 p 0", 11, 0, 0xFFFFFF, 0, 0, 0, -1, 0xFFFF, 0x1234, 0x1234},
        {"g 0 mode 0", 0, 255, 0xFFFFFF, 0, 0, 0, 0, 0xFFFF, 0x1234, 0x1234},
        {"g 0 mode 1", 1, 77, 0xFFFFFF, 0, 0, 0, 0, 0xFFFF, 0x1234, 0x1234},
        {"g 0 mode 10", 10, 255, 0xFFFFFF, 0, 0, 0, 0, 0xFFFF, 0x1234, 0x1234},
        {"g 0 mode 11", 11, 255, 0xFFFFFF, 0, 0, 0, 0, 0xFFFF, 0x1234, 0x1234},
        {"g 0 mode 2", 2, 255, 0xFFFFFF, 0, 0, 0, 0, 0xFFFF, 0x1234, 0x1234},
        {"g 0 mode 4", 4, 255, 0xFFFFFF, 0, 0, 0, 0, 0xFFFF, 0x1234, 0},
        {"g 0 mode 3", 3, 255, 0xFFFFFF, 0, 0, 0, 0, 0xFFFF, 0x1234, 0x1A14},
        {"bright red 254: 31", 0, 255, 0xFEFFFF, 0, 0, 0, -1, 0xFFFF, 0, 0xF7FF},
        {"bright red 254: 16", 0, 255, 0xFEFFFF, 0, 0, 0, -1, 0x8000, 0, 0x7800},
        {"bright red 254: 1", 0, 255, 0xFEFFFF, 0, 0, 0, -1, 0x0800, 0x1234, 0},
        {"bright with a top byte is off", 0, 255, 0x12FFFFFF, 0, 0, 0, -1, 0x8000, 0, 0x8000},
    };
    // Type 0 is the 16-bit format.
    CheckAnchors(0, anchors);
}

TEST_F(MemImgTriangle, FlatColourAnchors)
{
    // Anchors whose s is the flat colour: there is no source, so the alpha and key fields have no
    // effect.
    const Anchor flat32[] = {
        {"bright grey", 0, 255, 0x808080, 0, 0, 0, -1, 0xAA405060, 0, 0xAA202830},
        {"bright black keeps byte 3", 0, 255, 0, 0, 0, 0, -1, 0xAA405060, 0, 0xAA000000},
        // The colour is darkened before mode 10 inverts it.
        {"bright black, mode 10", 10, 255, 0, 0, 0, 0, -1, 0xAA405060, 0x00102030, 0x00FEFEFE},
        {"transparent flag and blend image ignored", 1, 128, 0xFFFFFF, 0, 1, 0, 0, 0x00FFFFFF, 0, 0x007F7F7F},
        {"mode 1 p 0", 1, 0, 0xFFFFFF, 0, 0, 0, -1, 0x00FFFFFF, 0x00123456, 0x00123456},
        {"mode 2 p 0", 2, 0, 0xFFFFFF, 0, 0, 0, -1, 0x00FFFFFF, 0x00123456, 0x00123456},
        {"mode 3 p 0", 3, 0, 0xFFFFFF, 0, 0, 0, -1, 0x00FFFFFF, 0x00123456, 0x00123456},
        {"mode 2 plain", 2, 255, 0xFFFFFF, 0, 0, 0, -1, 0x00010101, 0x00010101, 0x00010102},
    };
    // FLAT_COLOUR leaves src null, so MemImageTriangle draws a.s as the flat colour.
    CheckAnchors(1, flat32, FLAT_COLOUR);
    // At 16 bits only the lower two bytes of the flat colour reach the pixel.
    const Anchor flat16[] = {
        {"bright grey", 0, 255, 0x808080, 0, 0, 0, -1, 0xFFFF, 0, 0x7BEF},
        {"bright black, mode 10", 10, 255, 0, 0, 0, 0, -1, 0xFFFF, 0x1234, 0xFFFF},
        {"upper bits of the colour dropped", 0, 255, 0xFFFFFF, 0, 0, 0, -1, 0xABCD1234, 0, 0x1234},
        {"transparent flag and blend image ignored", 1, 128, 0xFFFFFF, 0, 1, 0, 0, 0xFFFF, 0, 0x7BEF},
        {"mode 3 p 0", 3, 0, 0xFFFFFF, 0, 0, 0, -1, 0xFFFF, 0x1234, 0x1234},
    };
    CheckAnchors(0, flat16, FLAT_COLOUR);
    // The textured twin of the mode 10 case inverts first and darkens
    // after: black.
    const Anchor textured[] = {
        {"textured, bright black, mode 10", 10, 255, 0, 0, 0, 0, -1, 0x00405060, 0x00102030, 0},
    };
    // Differs from the flat mode 10 case only in drawing s as a texel.
    CheckAnchors(1, textured);
}

TEST_F(MemImgTriangle, PaletteAnchors)
{
    // The source is a palette image whose only texel is index 0, and s becomes palette entry 0.
    const Anchor palette32[] = {
        {"mode 0 carries the entry's fourth byte", 0, 255, 0xFFFFFF, 0, 0, 0, -1, 0x9A123456, 0, 0x9A123456},
        {"index 0 keyed: left", 0, 255, 0xFFFFFF, 0, 1, 0, -1, 0x9A123456, 0, 0},
        {"key 256 never matches", 0, 255, 0xFFFFFF, 0, 1, 256, -1, 0x9A123456, 0, 0x9A123456},
        // No short-cut at p 0: a zero contribution through the packed subtract.
        {"mode 3 p 0: black", 3, 0, 0xFFFFFF, 0, 0, 0, -1, 0x00FFFFFF, 0x55000000, 0x00010100},
        {"mode 1 p 0", 1, 0, 0xFFFFFF, 0, 0, 0, -1, 0x00FFFFFF, 0x55000000, 0x55000000},
        {"mode 2 p 0", 2, 0, 0xFFFFFF, 0, 0, 0, -1, 0x00FFFFFF, 0x55000000, 0x55000000},
    };
    // The transparent key is compared with the index, so key 0 matches index 0 while key 256 can
    // never equal a one-byte index.
    CheckAnchors(1, palette32, PALETTE_ENTRY);
    // At 16 bits the entry is two bytes; mode 3 p 0 still draws through a palette source.
    const Anchor palette16[] = {
        {"mode 3 p 0: white", 3, 0, 0xFFFFFF, 0, 0, 0, -1, 0xFFFF, 0xFFFF, 0xFFDF},
        {"mode 3 p 0: black", 3, 0, 0xFFFFFF, 0, 0, 0, -1, 0xFFFF, 0, 0x0800},
        {"mode 0", 0, 255, 0xFFFFFF, 0, 0, 0, -1, 0xBEEF, 0, 0xBEEF},
    };
    CheckAnchors(0, palette16, PALETTE_ENTRY);
    // The direct-texel twin of the palette mode 3 p 0 case, which is refused as in
    // RefusalsDrawNothing.
    const Anchor direct16[] = {
        {"direct mode 3 p 0 leaves", 3, 0, 0xFFFFFF, 0, 0, 0, -1, 0xFFFF, 0xFFFF, 0xFFFF},
    };
    CheckAnchors(0, direct16);

    // A skipped index is compared, not its colour: entries 7 and 8 alike.
    MEMIMG *src = Image(1, 2, 1, 1, 0, 7), *dst = Image(1, 4, 4);
    // Index 7 is the key passed to Image just above; index 8 is not.
    static_cast<uint8_t *>(src->pixels)[0] = 7;
    static_cast<uint8_t *>(src->pixels)[1] = 8;
    uint32_t *entries = static_cast<uint32_t *>(src->store->palette);
    // Both entries hold the same colour, so only the index can tell the two texels apart.
    entries[7] = entries[8] = 0x00C0FFEE;
    // Four pixels span two texels, so pixel x samples texel x / 2.
    const MemImgTriVertex corners[3] = {V(0, 0, 0, 0), V(4, 0, 2, 0), V(0, 4, 0, 2)};
    SetDraw(0, 255, 0xFFFFFF);
    MemImageTriangle(dst, src, corners, 1, nullptr, 0);
    // Pixel (0, 0) samples index 7, the key, and is left at zero.
    EXPECT_EQ(Get(dst, 0, 0), 0u);
    // Pixel (2, 0) samples index 8 and is drawn with the colour that the keyed entry also holds.
    EXPECT_EQ(Get(dst, 2, 0), 0x00C0FFEEu);
}

} // namespace

// Random 16 x 16 images drawn through the triangle whose pixel (x, y)
// samples texel (x, y), in every mode, parameter and switch, against the
// reference.
class MemImgTriangleCombinations : public MemImgTriangle {
public:
    // Forwards to the fixture's Image.
    MEMIMG *Make(int type, int w, int h, int palette, int alpha, uint32_t key)
    {
        return Image(type, w, h, palette, alpha, key);
    }
    // For one depth and source kind, draws the identity triangle over every mode, switch
    // combination and parameter, and compares each destination pixel with Ref::Expected.
    void Run(int depth, Ref::Kind kind)
    {
        // The seed depends only on depth and kind, so each test repeats the same pictures on every
        // run.
        uint64_t seed = 0x7A1u + uint64_t(depth) * 31 + uint64_t(kind);
        auto rnd = [&](uint32_t n) { return uint32_t(QnTest::SplitMix(seed) % n); };
        const int type = depth == 32 ? 1 : 0;
        // Only the modes that draw; 5, 9, 12 and -1 are refused elsewhere.
        const int modes[] = {0, 1, 2, 3, 4, 10, 11};
        // -1 draws a fresh random parameter for that combination.
        const int params[] = {0, 1, 128, 254, 255, -1};
        for (int mode : modes)
            for (int sw = 0; sw < 8; ++sw)
                for (int param : params) {
                    // Bit 0 adds a blend image, bit 1 a non-white bright colour, and bit 2 passes
                    // the transparent flag.
                    const bool graph = sw & 1, bright = sw & 2, trans = sw & 4;
                    const int p = param < 0 ? int(rnd(256)) : param;
                    // The destination starts as random pixels so every rule works on arbitrary
                    // underlying values.
                    MEMIMG *src = nullptr, *dst = Make(type, 16, 16, 0, 0, 0), *blend = nullptr;
                    for (int y = 0; y < 16; ++y)
                        for (int x = 0; x < 16; ++x) Put(dst, x, y, uint32_t(QnTest::SplitMix(seed)));
                    // flat is drawn even for textured kinds, which keeps the random sequence the
                    // same shape across kinds.
                    uint32_t key = 0, flat = uint32_t(QnTest::SplitMix(seed));
                    if (kind != Ref::FLAT) {
                        src = Make(type, 16, 16, kind == Ref::PALETTE, kind == Ref::ALPHA, 0);
                        Ref::Scatter(src, kind, depth, seed);
                        // Taking the key from texel (3, 3) makes at least one texel match it.
                        key = Get(src, 3, 3);
                        // A quarter of palette runs raise the key above 255, out of a one-byte
                        // index's reach.
                        if (kind == Ref::PALETTE && rnd(4) == 0) key = 256 + key;   // never matches
                        // The key is stored into the source's store after Image made it with key
                        // 0.
                        src->store->transparentColor = key;
                    }
                    if (graph) {
                        // 16 to 18 pixels on each side, never smaller than the source, so the
                        // blend image is never refused.
                        blend = Make(2, 16 + int(rnd(3)), 16 + int(rnd(3)), 0, 0, 0);
                        Ref::ScatterBlend(blend, seed);
                    }
                    // With the switch, a third of the runs use 0xFEFFFF and the rest a random
                    // 24-bit colour; without it, white, half the time with top byte 0x01.
                    const uint32_t brightColor = bright ? (rnd(3) == 0 ? 0xFEFFFFu : uint32_t(QnTest::SplitMix(seed)) & 0xFFFFFF)
                                                        : 0xFFFFFFu | (rnd(2) << 24);
                    SetDraw(mode, p, brightColor);
                    // A snapshot of the destination before drawing, since the draw overwrites it
                    // and the reference needs the old value d.
                    std::vector<uint32_t> before(256);
                    for (int i = 0; i < 256; ++i) before[size_t(i)] = Get(dst, i % 16, i / 16);
                    // Identity mapping: pixel (x, y) samples texel (x, y).
                    const MemImgTriVertex corners[3] = {V(0, 0, 0, 0), V(16, 0, 16, 0), V(0, 16, 0, 16)};
                    MemImageTriangle(dst, src, corners, trans, blend, flat);

                    // The same settings the draw used, passed to the channel-by-channel reference.
                    Ref::Rules rules;
                    rules.depth = depth;
                    rules.kind = kind;
                    rules.mode = mode;
                    rules.param = p;
                    rules.bright = brightColor;
                    rules.transparent = trans;
                    rules.key = key;
                    rules.graph = graph;
                    for (int y = 0; y < 16; ++y)
                        for (int x = 0; x < 16; ++x) {
                            const uint32_t d = before[size_t(y * 16 + x)];
                            uint32_t want = d;
                            // Covered pixels are those with x + y <= 16; uncovered ones must keep
                            // d.
                            if (x + y <= 16 && x < 16) want = Ref::Expected(rules, d, src, blend, x, y, flat);
                            const uint32_t got = Get(dst, x, y);
                            if (got != want) {
                                ADD_FAILURE() << "depth " << depth << " kind " << kind << " mode " << mode << " p " << p
                                              << " graph " << graph << " bright " << std::hex << brightColor << " trans "
                                              << trans << " at " << std::dec << x << "," << y << std::hex << ": d " << d
                                              << " got " << got << " want " << want;
                                // Stops the whole run at the first mismatch, so one wrong rule
                                // reports a single failure instead of thousands.
                                return;
                            }
                        }
                }
    }
};

// One test per depth and source kind: direct, alpha, palette and flat at 32 and 16 bits.
TEST_F(MemImgTriangleCombinations, Direct32MatchesTheReference) { Run(32, Ref::DIRECT); }
TEST_F(MemImgTriangleCombinations, Alpha32MatchesTheReference) { Run(32, Ref::ALPHA); }
TEST_F(MemImgTriangleCombinations, Palette32MatchesTheReference) { Run(32, Ref::PALETTE); }
TEST_F(MemImgTriangleCombinations, Flat32MatchesTheReference) { Run(32, Ref::FLAT); }
TEST_F(MemImgTriangleCombinations, Direct16MatchesTheReference) { Run(16, Ref::DIRECT); }
TEST_F(MemImgTriangleCombinations, Alpha16MatchesTheReference) { Run(16, Ref::ALPHA); }
TEST_F(MemImgTriangleCombinations, Palette16MatchesTheReference) { Run(16, Ref::PALETTE); }
TEST_F(MemImgTriangleCombinations, Flat16MatchesTheReference) { Run(16, Ref::FLAT); }

namespace {

// ---- Bad input -------------------------------------------------------------------------------

TEST_F(MemImgTriangle, RandomCallsStayInsideTheirImages)
{
    // Fixed seed; Run gives each call a destination view, a guarded source and sometimes a blend
    // image, and checks the guard band after each batch.
    Ref::RandomCalls calls(0x7E1A);
    // Corners anywhere in the int32 range, near its ends, or near the image.
    auto coordinate = [&]() -> int32_t {
        // Each of the four cases below is picked with equal chance per coordinate.
        switch (calls.Rnd(4)) {
        case 0: return int32_t(calls.Word());
        // Within three of either end of the int32 range.
        case 1: return calls.Rnd(2) ? INT32_MAX - int32_t(calls.Rnd(4)) : INT32_MIN + int32_t(calls.Rnd(4));
        case 2: return int32_t(calls.Rnd(20000)) - 10000;
        // Near the 40 x 40 destination, with some margin on every side.
        default: return int32_t(calls.Rnd(120)) - 30;
        }
    };
    // 100 batches of 1,000 calls each.
    calls.Run(100, 1000, [&](MEMIMG *dst, const MEMIMG *source, const MEMIMG *blend) {
        MemImgTriVertex corners[3];
        // x, y, u and v are each drawn independently, so texel coordinates can be as wild as the
        // pixel ones.
        for (MemImgTriVertex &c : corners) c = {coordinate(), coordinate(), coordinate(), coordinate()};
        if (calls.Rnd(2))
            for (MemImgTriVertex &c : corners) c.u = int32_t(calls.Rnd(80)) - 8, c.v = int32_t(calls.Rnd(80)) - 8;
        // A quarter of the calls draw the flat colour.
        MemImageTriangle(dst, calls.Rnd(4) == 0 ? nullptr : source, corners, int(calls.Rnd(2)), blend, calls.Word());
    });
}

} // namespace
