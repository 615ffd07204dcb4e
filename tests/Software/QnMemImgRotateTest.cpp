// The rotated and scaled blit and the textured quadrangle: the inverse
// mapping against a reference written from its description (box, texel of
// every pixel, row starts), the pixel rules against the triangle's
// channel-by-channel reference in every depth, source kind, mode and
// switch, the placements of the plain, mirrored and flipped cases, the
// quadrangle's two triangles and its early exit, the refusals, and random
// calls with wild angles, scales and centres that must write only inside the
// clip rectangle and read only inside the source.

#include "Image/QnMemImg.h"
#include "QnMemImgTriangleTestSupport.h"
#include "QnTestRandom.h"
#include "Quarn.h"
#include "Quarn/QnMemImgTriangle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <vector>

using namespace Quarn;
namespace Ref = QnTest::TriangleReference;

namespace {

// Thin wrappers over the triangle reference's pixel accessors, used for every read and write of a
// test image below, so each comparison reads pixels the way the reference does.
uint32_t Get(const MEMIMG *m, int x, int y) { return Ref::PixelAt(m, x, y); }
void Put(MEMIMG *m, int x, int y, uint32_t v) { Ref::PutPixel(m, x, y, v); }

// Copies the image row by row into a flat vector indexed y * width + x, the layout Restore expects
// and the one the combination test indexes as before[y * 48 + x].
std::vector<uint32_t> Pixels(const MEMIMG *m)
{
    std::vector<uint32_t> out;
    for (int y = 0; y < m->height; ++y)
        for (int x = 0; x < m->width; ++x) out.push_back(Get(m, x, y));
    return out;
}

// Writes a flat vector back in the same y * width + x order; the vector must hold at least width *
// height values.
void Restore(MEMIMG *m, const std::vector<uint32_t> &pixels)
{
    for (int y = 0; y < m->height; ++y)
        for (int x = 0; x < m->width; ++x) Put(m, x, y, pixels[size_t(y * m->width + x)]);
}

// Converts toward zero, so -1.5 gives -1 and 1.9 gives 1; every fixed-point value in Mapping is
// truncated this way.
int32_t Trunc(float v) { return int32_t(v); }   // in range wherever the tests use it

// The texel the rotated blit samples at destination pixel (X, Y), from its
// description: false outside the box or the source.
struct Mapping {
    // Destination box, half open: columns left to right - 1 and rows top to bottom - 1, already
    // cut to the clip.
    int left, top, right, bottom;
    // Source coordinates in 18-bit fixed point, since Texel takes the whole texel with >> 18: the
    // value at the box's top-left pixel, the step per row down its left edge, the step per column,
    // and the source size in the same units for the bounds test.
    uint32_t uTop, vTop, uRow, vRow, du, dv, width, height;

    // Builds the box from the source's four rotated and scaled corners, then the start value and
    // the steps of an inverse walk over that box.
    Mapping(const MEMIMG *src, int cx, int cy, float angle, float xs, float ys, const RECT &clip)
    {
        float s, c;
        // The sine and cosine of -angle, scaled by 2^18 and truncated, drive the inverse mapping
        // from destination to source; those of +angle, computed next, place the corners.
        FloatSinCos(-angle, &s, &c);
        const int32_t sm = Trunc(s * 262144.0f), cm = Trunc(c * 262144.0f);
        FloatSinCos(angle, &s, &c);
        const int32_t sp = Trunc(s * 262144.0f), cp = Trunc(c * 262144.0f);
        // Half the scaled source size; a 16 x 12 source at scales 1.5 and 0.75 gives 12 and 4.5,
        // the half extents of the 24 x 9 picture that the combination test expects.
        const float hw = float(src->width) * xs * 0.5f, hh = float(src->height) * ys * 0.5f;
        // Corner offsets from the centre before rotation, in the order (-,-), (-,+), (+,+), (+,-).
        const float lx[4] = {-hw, -hw, hw, hw}, ly[4] = {-hh, hh, hh, -hh};
        int32_t minX = INT_MAX, maxX = INT_MIN, minY = INT_MAX, maxY = INT_MIN;
        for (int k = 0; k < 4; ++k) {
            // Rotates each corner with the scaled cosine and sine and adds the centre in the same
            // 2^18 units; the extremes over all four corners give the box.
            const int32_t x = Trunc(lx[k] * float(cp) - ly[k] * float(sp)) + cx * 262144;
            const int32_t y = Trunc(lx[k] * float(sp) + ly[k] * float(cp)) + cy * 262144;
            minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
        // The corners' whole-pixel extremes are widened by 2 on the left and top and by 4 on the
        // right and bottom, then cut to the clip; pixels of the widened strip that map outside the
        // source are rejected by the bounds test in Texel.
        left = std::max<int>(minX / 262144 - 2, clip.left);
        top = std::max<int>(minY / 262144 - 2, clip.top);
        right = std::min<int>(maxX / 262144 + 4, clip.right);
        bottom = std::min<int>(maxY / 262144 + 4, clip.bottom);
        // Per-column steps: one pixel to the right adds cos / xs to u and the sine of -angle over
        // ys to v. At angle 0 and scale 1, du is 262144, one texel per pixel, and dv is 0.
        du = uint32_t(Trunc(float(cp) / xs));
        dv = uint32_t(Trunc(float(sm) / ys));
        // Source column of destination pixel (X, Y): the offset from the centre turned by -angle
        // and divided by the scale, plus half the source width. Worked: angle 0, scale 1, a
        // 16-wide source and cx 20 give, at X = 12, (12 - 20) * 2^18 + 8 * 2^18 = 0, which is
        // column 0, matching the placement test's cx - 8.
        auto u = [&](int X, int Y) {
            return uint32_t(Trunc(float((X - cx) * cm - (Y - cy) * sm) / xs)) + uint32_t(src->width >> 1) * 262144u;
        };
        // The same for rows, with the sine term added rather than subtracted; a result below zero
        // wraps to a huge unsigned value, which the bounds test in Texel rejects.
        auto v = [&](int X, int Y) {
            return uint32_t(Trunc(float((Y - cy) * cm + (X - cx) * sm) / ys)) + uint32_t(src->height >> 1) * 262144u;
        };
        // Only the top-left pixel is mapped directly; Texel reaches every other pixel by adding
        // whole steps to it, so rounding in the steps builds up across the box.
        uTop = u(left, top);
        vTop = v(left, top);
        // At least one row, so a box the clip has emptied does not divide by zero.
        const int rows = std::max(bottom - top, 1);
        // The row step is the change down the left edge over the whole box divided by its height.
        // The change is taken as signed so that a negative change divides correctly before it is
        // stored wrapped.
        uRow = uint32_t(int32_t(u(left, bottom) - uTop) / rows);
        vRow = uint32_t(int32_t(v(left, bottom) - vTop) / rows);
        // Source size in fixed point; because u and v are unsigned, one >= test rejects both
        // wrapped negative coordinates and ones past the far edge.
        width = uint32_t(src->width) * 262144u;
        height = uint32_t(src->height) * 262144u;
    }
    // Returns false outside the box or where the walked coordinate leaves the source; otherwise it
    // returns the whole texel, found by dropping the 18 fraction bits.
    bool Texel(int X, int Y, int *tx, int *ty) const
    {
        if (X < left || X >= right || Y < top || Y >= bottom) return false;
        // Top-left value plus whole row steps and column steps, all modulo 2^32, so negative steps
        // work through wrap-around.
        const uint32_t u = uTop + uint32_t(Y - top) * uRow + uint32_t(X - left) * du;
        const uint32_t v = vTop + uint32_t(Y - top) * vRow + uint32_t(X - left) * dv;
        if (u >= width || v >= height) return false;
        *tx = int(u >> 18);
        *ty = int(v >> 18);
        return true;
    }
};

// Fixture built on the reference's draw-state test; Numbered makes sources whose texels can each
// be told apart.
class MemImgRotate : public Ref::DrawStateTest {
protected:
    // Every texel distinct and non-zero.
    MEMIMG *Numbered(int type, int width, int height)
    {
        // Value 0x0101 + 64y + 3x. With widths up to 16, 3x stays below 64, so no two texels match
        // and none is zero; for example (15, 7) is 257 + 448 + 45 = 0x2EE. A wrong texel or an
        // unwritten pixel therefore shows.
        MEMIMG *m = Image(type, width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) Put(m, x, y, uint32_t(0x0101 + y * 64 + x * 3));
        return m;
    }
};

// ---- Placement ----------------------------------------------------------------------------------

TEST_F(MemImgRotate, UnrotatedMirroredAndFlippedPlacement)
{
    // Both image types, with a 16 x 8 source centred at (20, 10) on a 40 x 24 destination that
    // starts at 0 everywhere.
    for (int type : {0, 1}) {
        MEMIMG *src = Numbered(type, 16, 8), *dst = Image(type, 40, 24);
        const int cx = 20, cy = 10;
        auto expectPlaced = [&](bool mirrored, const char *what) {
            for (int y = 0; y < 24; ++y)
                for (int x = 0; x < 40; ++x) {
                    // Expected source column: unmirrored it is x - 12, so columns 12 to 27 show 0
                    // to 15; mirrored it is 28 - x, so column 28 shows 0 and column 13 shows 15.
                    // Rows 6 to 13 show source rows 0 to 7.
                    const int i = mirrored ? cx + 8 - x : x - (cx - 8), j = y - (cy - 4);
                    const bool in = i >= 0 && i < 16 && j >= 0 && j < 8;
                    ASSERT_EQ(Get(dst, x, y), in ? Get(src, i, j) : 0u) << what << " type " << type << " at " << x << "," << y;
                }
        };
        // The top-left texel lands at (cx - 8, cy - 4); the copy is exact.
        MemImageBlitRotated(dst, src, cx, cy, 0.0f, 1.0f, 1.0f, 0, 0, nullptr);
        expectPlaced(false, "angle 0");
        // x scale -1 mirrors by the mapping: column 0 at cx + 8, one right of
        // where column 15 lands unmirrored.
        Restore(dst, std::vector<uint32_t>(40 * 24, 0));
        MemImageBlitRotated(dst, src, cx, cy, 0.0f, -1.0f, 1.0f, 0, 0, nullptr);
        expectPlaced(true, "x scale -1");
        // The flip flag hands the mirrored corners to the quadrangle.
        Restore(dst, std::vector<uint32_t>(40 * 24, 0));
        MemImageBlitRotated(dst, src, cx, cy, 0.0f, 1.0f, 1.0f, 0, 1, nullptr);
        expectPlaced(true, "flip");
        // The flipped result is kept and compared with a direct quadrangle call, so both calls
        // must produce identical pixels.
        const std::vector<uint32_t> flipped = Pixels(dst);
        Restore(dst, std::vector<uint32_t>(40 * 24, 0));
        // Corners as x, y pairs in the order top-left, top-right, bottom-left, bottom-right, with
        // left and right exchanged: (28, 6), (12, 6), (28, 14), (12, 14).
        const int32_t points[8] = {cx + 8, cy - 4, cx - 8, cy - 4, cx + 8, cy + 4, cx - 8, cy + 4};
        MemImageQuad(dst, src, points, 0, nullptr);
        EXPECT_EQ(Pixels(dst), flipped);
    }
}

// ---- Mapping and rules against the reference ---------------------------------------------------

class MemImgRotateCombinations : public MemImgRotate {
public:
    // Tries every mode, all eight settings of the three switches, three angles and three
    // parameters, each on fresh images filled from one running seed, so a reported failure can be
    // reproduced.
    void Run(int depth, Ref::Kind kind)
    {
        // The seed depends on depth and kind, so each of the six tests draws a different but fixed
        // sequence.
        uint64_t seed = 0x40A7u + uint64_t(depth) * 7 + uint64_t(kind);
        auto rnd = [&](uint32_t n) { return uint32_t(QnTest::SplitMix(seed) % n); };
        // Type 1 images serve the 32-bit depth and type 0 images the 16-bit depth.
        const int type = depth == 32 ? 1 : 0;
        const int modes[] = {0, 1, 2, 3, 4, 10, 11};
        const float angles[] = {0.3f, 1.5707964f, -2.0f};
        for (int mode : modes)
            for (int sw = 0; sw < 8; ++sw)
                for (float angle : angles)
                    for (int param : {0, 255, -1}) {
                        // Bit 0 of sw adds a blend image, bit 1 a tint colour and bit 2 the
                        // transparency argument.
                        const bool graph = sw & 1, bright = sw & 2, trans = sw & 4;
                        // -1 stands for a random parameter from 1 to 254, between the two fixed
                        // ends 0 and 255.
                        const int p = param < 0 ? int(1 + rnd(254)) : param;
                        MEMIMG *dst = Image(type, 48, 40), *src = Image(type, 16, 12, kind == Ref::PALETTE, kind == Ref::ALPHA);
                        MEMIMG *blend = nullptr;
                        for (int y = 0; y < 40; ++y)
                            for (int x = 0; x < 48; ++x) Put(dst, x, y, uint32_t(QnTest::SplitMix(seed)));
                        Ref::Scatter(src, kind, depth, seed);
                        // The key is a texel taken from the source itself, so keyed texels occur
                        // in every picture.
                        const uint32_t key = Get(src, 5, 5);
                        src->store->transparentColor = key;
                        if (graph) {
                            // The blend image is 0 to 2 pixels larger than the source in each
                            // direction; RefusalsDrawNothing shows that a narrower one makes the
                            // call draw nothing.
                            blend = Image(2, 16 + int(rnd(3)), 12 + int(rnd(3)));
                            Ref::ScatterBlend(blend, seed);
                        }
                        // Without the tint switch the colour is white, sometimes with 1 in its top
                        // byte; the rule anchors show that a colour with a non-zero top byte
                        // counts as no tint.
                        const uint32_t brightColor = bright ? uint32_t(QnTest::SplitMix(seed)) & 0xFFFFFF : 0xFFFFFFu | rnd(2) << 24;
                        SetDraw(mode, p, brightColor);
                        // Sometimes a clip rectangle that cuts the picture.
                        RECT clip = {0, 0, 48, 40};
                        const bool cut = rnd(3) == 0;
                        // A cut clip has left and top from 0 to 19, right from 28 to 47 and bottom
                        // from 20 to 39, so it is never empty.
                        if (cut) clip = RECT{LONG(rnd(20)), LONG(rnd(20)), LONG(28 + rnd(20)), LONG(20 + rnd(20))};
                        Clip(clip.left, clip.top, clip.right, clip.bottom);
                        // Centre from (20, 16) to (27, 23), which keeps the uncut picture on the
                        // 48 x 40 destination.
                        const int cx = 20 + int(rnd(8)), cy = 16 + int(rnd(8));
                        const std::vector<uint32_t> before = Pixels(dst);
                        MemImageBlitRotated(dst, src, cx, cy, angle, 1.5f, 0.75f, trans, 0, blend);

                        // The mapping gets the same clip as the blit, so pixels outside the clip
                        // must keep their old values.
                        const Mapping map(src, cx, cy, angle, 1.5f, 0.75f, clip);
                        Ref::Rules rules;
                        rules.depth = depth;
                        rules.kind = kind;
                        rules.mode = mode;
                        rules.param = p;
                        rules.bright = brightColor;
                        rules.transparent = trans;
                        rules.key = key;
                        rules.graph = graph;
                        int drawn = 0;
                        for (int y = 0; y < 40; ++y)
                            for (int x = 0; x < 48; ++x) {
                                const uint32_t d = before[size_t(y * 48 + x)];
                                uint32_t want = d;
                                int tx, ty;
                                if (map.Texel(x, y, &tx, &ty)) {
                                    ++drawn;
                                    // Inside the mapped area the reference combines the old pixel
                                    // with texel (tx, ty) under the same rules; outside it, the
                                    // pixel must be unchanged.
                                    want = Ref::Expected(rules, d, src, blend, tx, ty, 0);
                                }
                                const uint32_t got = Get(dst, x, y);
                                if (got != want) {
                                    ADD_FAILURE() << "depth " << depth << " kind " << kind << " mode " << mode << " p " << p
                                                  << " sw " << sw << " angle " << angle << " at " << x << "," << y
                                                  << std::hex << ": d " << d << " got " << got << " want " << want;
                                    // Stops at the first mismatch, so one wrong rule does not
                                    // flood the log.
                                    return;
                                }
                            }
                        // An uncut picture must cover more than 60 pixels; a cut one needs only a
                        // single pixel.
                        ASSERT_GT(drawn, cut ? 0 : 60);   // the picture is 24 x 9 pixels, turned
                    }
    }
};

// One test for each depth and source kind, so a failure names its combination.
TEST_F(MemImgRotateCombinations, Direct32) { Run(32, Ref::DIRECT); }
TEST_F(MemImgRotateCombinations, Alpha32) { Run(32, Ref::ALPHA); }
TEST_F(MemImgRotateCombinations, Palette32) { Run(32, Ref::PALETTE); }
TEST_F(MemImgRotateCombinations, Direct16) { Run(16, Ref::DIRECT); }
TEST_F(MemImgRotateCombinations, Alpha16) { Run(16, Ref::ALPHA); }
TEST_F(MemImgRotateCombinations, Palette16) { Run(16, Ref::PALETTE); }

TEST_F(MemImgRotate, BoxOutsideTheRectangleAndTheClip)
{
    // A 10 x 10 source doubled to 20 x 20 and turned 45 degrees about (30, 30) reaches about 14
    // pixels from the centre along the axes. So (30, 17), 13 pixels above the centre, lies inside,
    // while (17, 17), a corner of the widened box, lies outside the picture.
    MEMIMG *src = Numbered(1, 10, 10), *dst = Image(1, 60, 60);
    // Rotated by 45 degrees: the box's corners lie outside the picture and
    // keep their values.
    MemImageBlitRotated(dst, src, 30, 30, 0.7853982f, 2.0f, 2.0f, 0, 0, nullptr);
    EXPECT_EQ(Get(dst, 17, 17), 0u);
    EXPECT_EQ(Get(dst, 43, 43), 0u);
    EXPECT_NE(Get(dst, 30, 30), 0u);
    EXPECT_NE(Get(dst, 30, 17), 0u);
    // Wholly outside the clip: nothing.
    const std::vector<uint32_t> blank(60 * 60, 0);
    Restore(dst, blank);
    // With the clip at 0 to 9 and the picture about 10 pixels across around (40, 40), no pixel of
    // the box survives.
    Clip(0, 0, 10, 10);
    MemImageBlitRotated(dst, src, 40, 40, 0.3f, 1.0f, 1.0f, 0, 0, nullptr);
    EXPECT_EQ(Pixels(dst), blank);
    // Partly outside: cut at the clip edges.
    Clip(0, 0, 35, 33);
    // Unrotated about (35, 33), the source's top-left texel lands at (30, 28), so only its
    // top-left 5 x 5 texels fall inside the clip.
    MemImageBlitRotated(dst, src, 35, 33, 0.0f, 1.0f, 1.0f, 0, 0, nullptr);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x) {
            const bool in = x >= 30 && x < 35 && y >= 28 && y < 33;
            EXPECT_EQ(Get(dst, x, y), in ? Get(src, x - 30, y - 28) : 0u) << x << "," << y;
        }
}

// ---- Rules singled out ----------------------------------------------------------------------------

TEST_F(MemImgRotate, RuleAnchors)
{
    // A 2 x 2 source of one texel at angle 0 covers destination (0, 0)-(1, 1).
    struct Anchor {
        const char *what;
        // Image type (1 for 32-bit), the source's palette and alpha flags, the transparency
        // argument of the call, and the store's enable switch.
        int type, palette, alpha, transparent, enable;
        int mode, param;
        // Tint colour, key, the source texel (palette entry 0 when palette is set), the
        // destination's old pixel, and the expected result.
        uint32_t bright, key, s, d, want;
    } anchors[] = {
        {"palette mode 3 p 0, 32-bit", 1, 1, 0, 0, 1, 3, 0, 0xFFFFFF, 0, 0x00FFFFFF, 0x77000000, 0x00010100},
        {"palette mode 3 p 0, 16-bit 0", 0, 1, 0, 0, 1, 3, 0, 0xFFFFFF, 0, 0xFFFF, 0, 0x0800},
        {"palette mode 3 p 0, 16-bit white", 0, 1, 0, 0, 1, 3, 0, 0xFFFFFF, 0, 0xFFFF, 0xFFFF, 0xFFDF},
        {"direct mode 3 p 0 leaves", 0, 0, 0, 0, 1, 3, 0, 0xFFFFFF, 0, 0xFFFF, 0xFFFF, 0xFFFF},
        {"alpha 0 keyed, mode 0", 1, 0, 1, 1, 1, 0, 255, 0xFFFFFF, 0, 0x00FFFFFF, 0x00123456, 0x00123456},
        {"alpha 0 keyed, mode 3", 1, 0, 1, 1, 1, 3, 255, 0xFFFFFF, 0, 0x00FFFFFF, 0x00123456, 0x00123456},
        {"alpha 0 keyed, mode 4 black", 1, 0, 1, 1, 1, 4, 255, 0xFFFFFF, 0, 0x00FFFFFF, 0x00123456, 0},
        {"alpha 0 keyed, mode 10", 1, 0, 1, 1, 1, 10, 255, 0xFFFFFF, 0, 0x00FFFFFF, 0x00123456, 0x00123456},
        {"alpha 0 keyed, mode 11", 1, 0, 1, 1, 1, 11, 255, 0xFFFFFF, 0, 0x00FFFFFF, 0x00123456, 0x00123456},
        {"bright with a top byte is none", 1, 0, 0, 0, 1, 0, 255, 0xFFFFFFFF, 0, 0x99123456, 0, 0x99123456},
        {"key differs in byte 3: drawn", 1, 0, 0, 1, 1, 0, 255, 0xFFFFFF, 0x00123456, 0x01123456, 0, 0x01123456},
        {"key equal: left", 1, 0, 0, 1, 1, 0, 255, 0xFFFFFF, 0x00123456, 0x00123456, 0, 0},
        {"key without the store's switch: drawn", 1, 0, 0, 1, 0, 0, 255, 0xFFFFFF, 0x00123456, 0x00123456, 0, 0x00123456},
        {"mode 1 p 128, 16-bit truncates", 0, 0, 0, 0, 1, 1, 128, 0xFFFFFF, 0, 0, 0x0001, 0x0001},
        {"mode 1 p 128, 32-bit floors", 1, 0, 0, 0, 1, 1, 128, 0xFFFFFF, 0, 0, 0x00000001, 0},
        {"mode 1 p 255 is replace", 1, 0, 0, 0, 1, 1, 255, 0xFFFFFF, 0, 0x55123456, 0, 0x55123456},
        {"mode 1 p 0 draws nothing", 1, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 0, 0x55123456, 0x00ABCDEF, 0x00ABCDEF},
        {"mode 2 p 0 draws nothing", 1, 0, 0, 0, 1, 2, 0, 0xFFFFFF, 0, 0x55123456, 0x44ABCDEF, 0x44ABCDEF},
    };
    for (const Anchor &a : anchors) {
        MEMIMG *src = Image(a.type, 2, 2, a.palette, a.alpha, a.key), *dst = Image(a.type, 4, 4);
        src->store->transparentEnable = a.enable;
        // A palette source holds index 0 everywhere, and s becomes palette entry 0, copied as 4 or
        // 2 bytes depending on the image type.
        for (int i = 0; i < 4; ++i) Put(src, i % 2, i / 2, a.palette ? 0 : a.s);
        if (a.palette) std::memcpy(src->store->palette, &a.s, a.type ? 4 : 2);
        // Only (0, 0) is checked; with the centre at (1, 1) and angle 0, the mapping gives it
        // texel (0, 0).
        Put(dst, 0, 0, a.d);
        SetDraw(a.mode, a.param, a.bright);
        // Passes the anchor's transparency argument, with no flip and no blend image.
        MemImageBlitRotated(dst, src, 1, 1, 0.0f, 1.0f, 1.0f, a.transparent, 0, nullptr);
        EXPECT_EQ(Get(dst, 0, 0), a.want) << std::hex << a.what;
    }
}

TEST_F(MemImgRotate, RefusalsDrawNothing)
{
    MEMIMG *src32 = Numbered(1, 8, 8), *dst16 = Image(0, 20, 20);
    // Palette and alpha images used as destinations, each 20 x 20.
    MEMIMG *pal = Image(1, 20, 20, 1), *alp = Image(1, 20, 20, 0, 1), *dst32 = Image(1, 20, 20);
    // One column narrower than the 8 x 8 source.
    MEMIMG *smallBlend = Image(2, 7, 8);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char *what;
        MEMIMG *dst;
        const MEMIMG *src, *blend;
        int cx;
        float angle, xs, ys;
        int mode;
    } cases[] = {
        {"32-bit source on a 16-bit destination", dst16, src32, nullptr, 10, 0.2f, 1, 1, 0},
        {"palette destination", pal, src32, nullptr, 10, 0.2f, 1, 1, 0},
        {"alpha destination", alp, src32, nullptr, 10, 0.2f, 1, 1, 0},
        {"zero scale", dst32, src32, nullptr, 10, 0.2f, 0, 1, 0},
        {"zero y scale", dst32, src32, nullptr, 10, 0.2f, 1, 0, 0},
        {"NaN scale", dst32, src32, nullptr, 10, 0.2f, nan, 1, 0},
        {"infinite scale", dst32, src32, nullptr, 10, 0.2f, 1, inf, 0},
        {"NaN angle", dst32, src32, nullptr, 10, nan, 1, 1, 0},
        {"blend image narrower than the source", dst32, src32, smallBlend, 10, 0.2f, 1, 1, 0},
        {"centre past 8,191", dst32, src32, nullptr, 9000, 0.2f, 1, 1, 0},
        {"corner past 8,191", dst32, src32, nullptr, 8180, 0.2f, 4, 4, 0},
        {"mode 7", dst32, src32, nullptr, 10, 0.2f, 1, 1, 7},
        {"mode 12", dst32, src32, nullptr, 10, 0.2f, 1, 1, 12},
    };
    for (const Case &c : cases) {
        // Each destination is compared with its own earlier state, since the cases share images.
        const std::vector<uint32_t> before = Pixels(c.dst);
        SetDraw(c.mode, 255, 0xFFFFFF);
        // Each case is tried without and then with the flip flag, so the quadrangle path must also
        // draw nothing.
        MemImageBlitRotated(c.dst, c.src, c.cx, 10, c.angle, c.xs, c.ys, 0, 0, c.blend);
        MemImageBlitRotated(c.dst, c.src, c.cx, 10, c.angle, c.xs, c.ys, 0, 1, c.blend);
        EXPECT_EQ(Pixels(c.dst), before) << c.what;
    }
}

// ---- The quadrangle ------------------------------------------------------------------------------

TEST_F(MemImgRotate, QuadrangleIsTwoTriangles)
{
    // A 6 x 4 source, so the texture corners given to the triangles are (0, 0), (6, 0), (0, 4) and
    // (6, 4).
    MEMIMG *src = Numbered(1, 6, 4), *dst = Image(1, 30, 24), *check = Image(1, 30, 24);
    // Draws the reference on check as the triangles starting at v[0] and at v[1], from the same
    // points; the quadrangle must match it pixel for pixel.
    auto triangles = [&](const int32_t *p) {
        const MemImgTriVertex v[4] = {{p[0], p[1], 0, 0}, {p[2], p[3], 6, 0}, {p[4], p[5], 0, 4}, {p[6], p[7], 6, 4}};
        MemImageTriangle(check, src, &v[0], 0, nullptr, 0);
        MemImageTriangle(check, src, &v[1], 0, nullptr, 0);
    };
    // Top-left, top-right, bottom-left, bottom-right: the source stretched.
    const int32_t straight[8] = {2, 3, 20, 3, 2, 15, 20, 15};
    MemImageQuad(dst, src, straight, 0, nullptr);
    triangles(straight);
    EXPECT_EQ(Pixels(dst), Pixels(check));
    // The top-left point takes texel (0, 0), and (19, 14), the last pixel inside the right and
    // bottom edges, takes the last texel (5, 3).
    EXPECT_EQ(Get(dst, 2, 3), Get(src, 0, 0));
    EXPECT_EQ(Get(dst, 19, 14), Get(src, 5, 3));
    // Points 0 and 1, 2 and 3 swapped: mirrored.
    Restore(dst, std::vector<uint32_t>(30 * 24, 0));
    Restore(check, std::vector<uint32_t>(30 * 24, 0));
    const int32_t mirrored[8] = {20, 3, 2, 3, 20, 15, 2, 15};
    MemImageQuad(dst, src, mirrored, 0, nullptr);
    triangles(mirrored);
    EXPECT_EQ(Pixels(dst), Pixels(check));
    // (20, 3) now takes texel (0, 0) and (3, 14) the last texel, so the mirrored picture spans
    // columns 3 to 20 rather than 2 to 19.
    EXPECT_EQ(Get(dst, 20, 3), Get(src, 0, 0));
    EXPECT_EQ(Get(dst, 3, 14), Get(src, 5, 3));
    // A box that, widened by 2 and 4, still misses the clip: nothing.
    Restore(dst, std::vector<uint32_t>(30 * 24, 0));
    const std::vector<uint32_t> blank(30 * 24, 0);
    Clip(10, 10, 30, 24);
    // Each quadrangle lies wholly left of or above the clip, so every pixel must stay 0.
    const int32_t leftOf[8] = {0, 12, 5, 12, 0, 20, 5, 20};
    MemImageQuad(dst, src, leftOf, 0, nullptr);
    EXPECT_EQ(Pixels(dst), blank);
    const int32_t above[8] = {12, 0, 20, 0, 12, 7, 20, 7};
    MemImageQuad(dst, src, above, 0, nullptr);
    EXPECT_EQ(Pixels(dst), blank);
    // Passes only if the call completes; its pixels are not checked.
    const int32_t extreme[8] = {INT_MIN, INT_MIN, INT_MAX, INT_MIN, INT_MIN, INT_MAX, INT_MAX, INT_MAX};
    MemImageQuad(dst, src, extreme, 0, nullptr);   // no overflow in the box
}

// ---- Bad input ------------------------------------------------------------------------------------

TEST_F(MemImgRotate, RandomCallsStayInsideTheirImages)
{
    // Run hands each generated call a destination, a source and a blend image; the lambda picks
    // only the remaining arguments.
    Ref::RandomCalls calls(0x40A7);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    calls.Run(100, 1000, [&](MEMIMG *dst, const MEMIMG *source, const MEMIMG *blend) {
        // Angles up to 1e6 and NaN, scales -8 to 8 and 0, centres anywhere.
        float angle = (float(calls.Rnd(2000001)) - 1000000.0f) * (calls.Rnd(2) ? 1.0f : 0.000001f);
        if (calls.Rnd(40) == 0) angle = nan;
        // Scales in steps of 0.1 from -8 to 8, including 0, which RefusalsDrawNothing shows draws
        // nothing.
        const float xs = float(int(calls.Rnd(161)) - 80) / 10.0f, ys = float(int(calls.Rnd(161)) - 80) / 10.0f;
        // Centres range from -40 to 79. A quarter of each are replaced by a full random word, and
        // one x centre in 20 is set to an int limit.
        int cx = int(calls.Rnd(120)) - 40, cy = int(calls.Rnd(120)) - 40;
        if (calls.Rnd(4) == 0) cx = int32_t(calls.Word());
        if (calls.Rnd(4) == 0) cy = int32_t(calls.Word());
        if (calls.Rnd(20) == 0) cx = calls.Rnd(2) ? INT_MAX : INT_MIN;
        // Transparency is on half the time, and the flip flag on in one call out of three.
        MemImageBlitRotated(dst, source, cx, cy, angle, xs, ys, int(calls.Rnd(2)), int(calls.Rnd(3) == 0), blend);
    });
}

} // namespace
