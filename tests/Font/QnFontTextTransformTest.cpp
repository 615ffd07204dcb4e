// Scaled, rotated and quadrangle text and the number members with the
// software renderer on a 320 x 240 16-bit screen and DejaVu Sans Mono 16:
// each transformed text against the plain text drawn into the same screen
// (a scale of 2 doubles every pixel, angle 0 and scale 1 shifts by the
// centre, the text's own rectangle as quadrangle gives the plain text), the
// mask rectangles, the number texts, narrow members against their UTF-16
// twins, bad handles and hostile input kept inside the draw area.

#include "Filter/QnMask.h"
#include "Filter/QnMaskTestSupport.h"
#include "Font/QnFont.h"
#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphicsState.h"
#include "Image/QnMemImg.h"
#include "QnLogCapture.h"
#include "QnSoftwareScreen.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

constexpr int W = 320;
constexpr int H = 240;

class TransformText : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        SetDefaultFontName("DejaVu Sans Mono", 0);
        SetDefaultFontSize(16);
        // The result is kept in a static and asserted in SetUp, so each test stops at once if the
        // screen failed to start.
        started_ = QnTest::StartSoftwareScreen(W, H, 16);
    }
    static void TearDownTestSuite() { QnTest::EndSoftwareScreen(); }
    // Resets the draw target, blend, bright colour, clip and mask that an earlier test may have
    // changed, then makes a fresh font so no test sees another's state.
    void SetUp() override
    {
        ASSERT_TRUE(started_);
        SelectDrawTarget(SCREEN_BACK);
        SelectBlendMode(BLEND_NONE, 255);
        SetBrightColor(255, 255, 255);
        ResetDrawClipRect();
        MaskScreenState.maskActive = 0;
        // A handle of at least 1 is required; TearDown deletes it even when a test stops partway.
        font_ = CreateFontToHandleW(L"DejaVu Sans Mono", 16, -1, FONT_TYPE_PLAIN, 0);
        ASSERT_GT(font_, 0);
        // Packed for the 16-bit screen; ScaledFormattedMembersEdgeAsTheirRowSays compares pixels
        // with static_cast<uint16_t>(white_), which relies on the packed value fitting in 16 bits.
        white_ = PackScreenColor(255, 255, 255);
        Clear();
    }
    void TearDown() override
    {
        DeleteFontHandle(font_);
        MaskScreenState.maskActive = 0;
    }

    // A null rectangle fills the whole screen image with 0, so 0 is the background and any nonzero
    // pixel came from a draw.
    static void Clear() { FillMemImgRect(&GraphicsState.screenImage, nullptr, 0); }
    static std::vector<uint16_t> Screen() { return QnTest::ReadScreenPixels16(W, H); }
    // What draw paints on a cleared screen.
    static std::vector<uint16_t> Drawn(const std::function<void()> &draw)
    {
        // Clearing first makes two Drawn results comparable with ==, whatever was on the screen
        // before.
        Clear();
        draw();
        return Screen();
    }
    // Counts nonzero pixels, the ones a draw painted on the cleared screen.
    static size_t Lit(const std::vector<uint16_t> &s)
    {
        size_t n = 0;
        for (uint16_t p : s) n += p != 0 ? 1 : 0;
        return n;
    }
    // plain moved by (dx, dy) and scaled by k about the screen's origin.
    static std::vector<uint16_t> Transformed(const std::vector<uint16_t> &plain, int dx, int dy, int k)
    {
        // Each output pixel (x, y) takes plain's pixel at ((x - dx) / k, (y - dy) / k). With k = 2
        // and dx = 10, output columns 10 and 11 both take plain column 0, and columns 12 and 13
        // take column 1, so each source pixel becomes a k by k block offset by (dx, dy).
        std::vector<uint16_t> out(plain.size(), 0);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const int sx = x - dx, sy = y - dy;
                // Negative offsets are skipped because integer division truncates toward zero: -1
                // / 2 is 0, which would copy column 0 into the margin.
                if (sx < 0 || sy < 0) continue;
                // Source pixels past the screen are left 0.
                if (sx / k < W && sy / k < H) out[static_cast<size_t>(y) * W + x] = plain[static_cast<size_t>(sy / k) * W + sx / k];
            }
        return out;
    }

    int font_ = -1;
    uint32_t white_ = 0;

private:
    // Inline so the static needs no definition outside the class.
    static inline bool started_ = false;
};

} // namespace

TEST_F(TransformText, ScaledTextDoublesEveryPixel)
{
    for (const int vertical : {0, 1}) {
        SCOPED_TRACE(vertical ? "vertical" : "horizontal");
        // The text at the origin is the source for Transformed; the Lit check keeps the later
        // comparisons from passing on two empty screens.
        const auto plain = Drawn([&] { DrawFontTextW(0, 0, L"Ab", white_, font_, 0, vertical); });
        ASSERT_GT(Lit(plain), 20u);
        const auto shifted = Drawn([&] { DrawFontTextW(10, 20, L"Ab", white_, font_, 0, vertical); });
        // A scale of 1 must paint exactly what the plain draw at the same point paints.
        EXPECT_TRUE(Drawn([&] { DrawFontTextScaledW(10, 20, 1.0, 1.0, L"Ab", white_, font_, 0, vertical); }) ==
                    shifted);
        const auto doubled = Transformed(plain, 10, 20, 2);
        EXPECT_TRUE(Drawn([&] { DrawFontTextScaledW(10, 20, 2.0, 2.0, L"Ab", white_, font_, 0, vertical); }) ==
                    doubled);
        // The fractional position gives the same image as (10, 20), so the fractions are dropped;
        // rounding 10.7 would give 11 and shift every pixel.
        EXPECT_TRUE(Drawn([&] { DrawFontTextScaledFW(10.7f, 20.2f, 2.0, 2.0, L"Ab", white_, font_, 0, vertical); }) ==
                    doubled);
        EXPECT_TRUE(Drawn([&] { DrawFontTextScaled(10, 20, 2.0, 2.0, "Ab", white_, font_, 0, vertical); }) == doubled);
    }
    // The vertical flag 1 is the reference that the dedicated vertical members must match.
    const auto vertical = Drawn([&] { DrawFontTextScaledW(10, 20, 2.0, 2.0, L"Ab", white_, font_, 0, 1); });
    EXPECT_TRUE(Drawn([&] { DrawFontTextScaledVerticalW(10, 20, 2.0, 2.0, L"Ab", white_, font_); }) == vertical);
    // "%c%c" with 'A' and 'b' builds "Ab", so the format member is compared with the same text.
    EXPECT_TRUE(Drawn([&] { DrawFontTextScaledVerticalFormat(10, 20, 2.0, 2.0, white_, font_, "%c%c", 'A', 'b'); }) ==
                vertical);
}

TEST_F(TransformText, RotatedTextShiftsByItsCentre)
{
    const auto at45 = Drawn([&] { DrawFontTextW(45, 45, L"Ab", white_, font_); });
    // Angle 0 and scale 1 with centre (5, 5) at (50, 50) put the text's origin at 50 - 5 = 45.
    EXPECT_TRUE(Drawn([&] { DrawFontTextRotatedW(50, 50, 1.0, 1.0, 5.0, 5.0, 0.0, white_, font_, 0, 0, L"Ab"); }) ==
                at45);
    // 50.9 also lands at 45: the fractions are dropped, as with the scaled F member.
    EXPECT_TRUE(Drawn([&] { DrawFontTextRotatedFW(50.9f, 50.9f, 1.0, 1.0, 5.0, 5.0, 0.0, white_, font_, 0, 0, L"Ab"); }) ==
                at45);
    const auto scaled = Drawn([&] { DrawFontTextScaledW(40, 40, 2.0, 2.0, L"Ab", white_, font_); });
    // With scale 2 the centre is scaled too: 50 - 2 * 5 = 40.
    EXPECT_TRUE(Drawn([&] { DrawFontTextRotatedW(50, 50, 2.0, 2.0, 5.0, 5.0, 0.0, white_, font_, 0, 0, L"Ab"); }) ==
                scaled);
    // A quarter turn: as many pixels, standing upright to the left of the
    // centre's landing point.
    const auto turned =
        Drawn([&] { DrawFontTextRotatedW(160, 120, 1.0, 1.0, 0.0, 0.0, 1.5707963267948966, white_, font_, 0, 0, L"Ab"); });
    // A 15% margin allows for resampling the turned glyphs.
    EXPECT_NEAR(static_cast<double>(Lit(turned)), static_cast<double>(Lit(at45)), Lit(at45) * 0.15);
    int minX = W, maxX = 0, minY = H, maxY = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (turned[static_cast<size_t>(y) * W + x] != 0) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
    // With the centre at the text's own origin, the quarter turn keeps all of the text at or left
    // of x 160 and at or below y 120, with a pixel of slack for sampling.
    EXPECT_LE(maxX, 161);
    EXPECT_GE(minY, 119);
    EXPECT_GT(maxY - minY, maxX - minX) << "taller than wide";
}

TEST_F(TransformText, QuadrangleOntoTheTextsOwnRectangle)
{
    int w = 0, h = 0;
    // The measured width and height give the corners of the text's own rectangle for the
    // quadrangle below.
    MeasureFontTextSizeW(&w, &h, nullptr, L"Ab", -1, font_);
    ASSERT_GT(w, 0);
    const auto plain = Drawn([&] { DrawFontTextW(10, 20, L"Ab", white_, font_); });
    const auto quad =
        Drawn([&] { DrawFontTextQuadW(10, 20, 10 + w, 20, 10 + w, 20 + h, 10, 20 + h, white_, font_, 0, 0, L"Ab"); });
    // Corners in the order top-left, top-right, bottom-right, bottom-left onto that rectangle
    // reproduce the plain text pixel for pixel.
    EXPECT_TRUE(quad == plain);
    const auto doubled = Drawn([&] { DrawFontTextScaledW(10, 20, 2.0, 1.0, L"Ab", white_, font_); });
    // Twice as wide and the same height as the plain rectangle, so it is compared with a
    // horizontal scale of 2.
    const auto wide = Drawn(
        [&] { DrawFontTextQuadW(10, 20, 10 + 2 * w, 20, 10 + 2 * w, 20 + h, 10, 20 + h, white_, font_, 0, 0, L"Ab"); });
    size_t differ = 0;
    for (size_t i = 0; i < wide.size(); ++i) differ += wide[i] != doubled[i] ? 1 : 0;
    EXPECT_LE(differ, Lit(doubled) / 10) << "the stretched quadrangle is the scaled text, up to sampling";
    EXPECT_TRUE(Drawn([&] {
                    // Every corner truncates to the plain rectangle's integers (10.5 to 10, 20.5
                    // to 20), so the image is the plain text again.
                    DrawFontTextQuadFW(10.5f, 20.5f, 10.5f + w, 20, 10.5f + w, 20.5f + h, 10, 20.5f + h, white_, font_,
                                       0, 0, L"Ab");
                }) == plain);
}

TEST_F(TransformText, MaskRectangles)
{
    // The probe records the rectangle of each mask call before and after a draw as text, in the
    // form checked below.
    QnTest::MaskBracketProbe probe;
    ASSERT_TRUE(probe.Opened());
    struct Case {
        const char *name;
        std::function<int()> draw;
        std::string rect;
    };
    // With a vertical scale of 2 and a size of 16, the scaled case expects a bottom of 20 + 32 + 3
    // = 55, and the rectangle runs from the draw point to the screen's right edge. The vertical
    // case expects a right of 10 + 35 = 45 and runs to the bottom edge.
    const int size = QueryFontSize(font_);
    const Case cases[] = {
        {"scaled", [&] { return DrawFontTextScaledW(10, 20, 1.0, 2.0, L"Ab", white_, font_); },
         "10,20,320," + std::to_string(20 + 2 * size + 3)},
        {"scaled vertical", [&] { return DrawFontTextScaledW(10, 20, 1.0, 2.0, L"Ab", white_, font_, 0, 1); },
         "10,20," + std::to_string(10 + 2 * size + 3) + ",240"},
        {"quadrangle", [&] { return DrawFontTextQuadW(10, 20, 50, 20, 50, 40, 10, 40, white_, font_, 0, 0, L"Ab"); },
         "0,0,320,240"},
        {"rotated", [&] { return DrawFontTextRotatedW(50, 50, 1.0, 1.0, 0.0, 0.0, 1.0, white_, font_, 0, 0, L"Ab"); },
         "0,0,320,240"},
    };
    for (const Case &k : cases) {
        probe.Arm();
        EXPECT_EQ(k.draw(), 0) << k.name;
        // Each draw brackets its work with one call before and one after, both on the same
        // rectangle.
        EXPECT_EQ(probe.Calls(), "before " + k.rect + ";after " + k.rect + ";") << k.name;
    }
    // Scaled text from the draw area's right edge on draws nothing at all.
    probe.Arm();
    // x = 320 equals W, so the text starts past the last column.
    EXPECT_EQ(DrawFontTextScaledW(320, 20, 1.0, 1.0, L"Ab", white_, font_), 0);
    EXPECT_EQ(probe.Calls(), "");
}

TEST_F(TransformText, NumbersDrawTheirText)
{
    // Draws the expected text with the plain member, then the number member into a cleared screen;
    // the two must match and the member must return 0. The text's length labels a failure.
    const auto expect = [&](const wchar_t *text, const std::function<int()> &draw) {
        const auto reference = Drawn([&] { DrawFontTextW(0, 0, text, white_, font_); });
        int result = -2;
        EXPECT_TRUE(Drawn([&] { result = draw(); }) == reference) << std::wstring(text).size();
        EXPECT_EQ(result, 0);
    };
    expect(L"x=1.50", [&] { return DrawFontTextLabeledFloatW(0, 0, L"x", 1.5, 2, white_, font_); });
    expect(L"x=1.50", [&] { return DrawFontTextLabeledFloat(0, 0, "x", 1.5, 2, white_, font_); });
    // A negative value in radix 16 gives "-ff" after the label and '='.
    expect(L"n=-ff", [&] { return DrawFontTextLabeledIntW(0, 0, L"n", -255, 16, white_, font_); });
    expect(L"ff", [&] { return DrawFontTextInt(0, 0, 255, 16, white_, font_); });
    expect(L"3.142", [&] { return DrawFontTextFloat(0, 0, 3.14159, 3, white_, font_); });

    // 1792 characters is the longest label accepted; one more makes both the float and the int
    // member return -1 without drawing.
    const std::wstring longest(1792, L'a'), tooLong(1793, L'a');
    EXPECT_EQ(DrawFontTextLabeledFloatW(0, 0, longest.c_str(), 1.0, 1, white_, font_), 0);
    EXPECT_EQ(DrawFontTextLabeledFloatW(0, 0, tooLong.c_str(), 1.0, 1, white_, font_), -1);
    EXPECT_EQ(DrawFontTextLabeledIntW(0, 0, tooLong.c_str(), 1, 10, white_, font_), -1);
    // A null label is refused with -1 by both the wide and the narrow member.
    EXPECT_EQ(DrawFontTextLabeledIntW(0, 0, nullptr, 1, 10, white_, font_), -1);
    EXPECT_EQ(DrawFontTextLabeledFloat(0, 0, nullptr, 1.0, 1, white_, font_), -1);
    // Odd digit counts and radixes give bounded text.
    for (const int digits : {-1, 0, 300}) EXPECT_GE(DrawFontTextFloat(0, 0, 1e300, digits, white_, font_), 0);
    // INT32_MIN in each radix, including 0, 1 and 37, may return -1 but nothing lower.
    for (const int radix : {0, 1, 2, 36, 37}) EXPECT_GE(DrawFontTextInt(0, 0, INT32_MIN, radix, white_, font_), -1);
}

TEST_F(TransformText, NarrowMembersDrawAsTheirTwins)
{
    struct Pair {
        const char *name;
        std::function<int()> narrow, wide;
    };
    const int f = font_;
    const uint32_t c = white_;
    // Each pair calls a narrow member and its UTF-16 twin with the same arguments; the format
    // pairs build "42", "Ab" and "7".
    const Pair pairs[] = {
        {"scaled F", [&] { return DrawFontTextScaledF(5.5f, 6, 1.5, 2.0, "Ab", c, f, 0, 0); },
         [&] { return DrawFontTextScaledFW(5.5f, 6, 1.5, 2.0, L"Ab", c, f, 0, 0); }},
        {"default scaled", [&] { return DrawDefaultFontTextScaled(5, 6, 2.0, 2.0, "Ab", c); },
         [&] { return DrawDefaultFontTextScaledW(5, 6, 2.0, 2.0, L"Ab", c); }},
        {"scaled format", [&] { return DrawFontTextScaledFormat(5, 6, 2.0, 1.0, c, f, "%d", 42); },
         [&] { return DrawFontTextScaledFormatW(5, 6, 2.0, 1.0, c, f, L"%d", 42); }},
        {"quad", [&] { return DrawFontTextQuad(5, 6, 80, 10, 90, 60, 10, 50, c, f, 0, 0, "Ab"); },
         [&] { return DrawFontTextQuadW(5, 6, 80, 10, 90, 60, 10, 50, c, f, 0, 0, L"Ab"); }},
        {"quad F", [&] { return DrawFontTextQuadF(5, 6, 80, 10, 90, 60, 10, 50, c, f, 0, 1, "Ab"); },
         [&] { return DrawFontTextQuadFW(5, 6, 80, 10, 90, 60, 10, 50, c, f, 0, 1, L"Ab"); }},
        {"default quad format", [&] { return DrawDefaultFontTextQuadFormat(5, 6, 80, 10, 90, 60, 10, 50, c, 0, 0, "%s", "Ab"); },
         [&] { return DrawDefaultFontTextQuadW(5, 6, 80, 10, 90, 60, 10, 50, c, 0, 0, L"Ab"); }},
        {"rotated", [&] { return DrawFontTextRotated(100, 100, 1.0, 1.0, 5.0, 5.0, 0.5, c, f, 0, 0, "Ab"); },
         [&] { return DrawFontTextRotatedW(100, 100, 1.0, 1.0, 5.0, 5.0, 0.5, c, f, 0, 0, L"Ab"); }},
        {"default rotated F", [&] { return DrawDefaultFontTextRotatedF(100, 100, 2.0, 1.0, 5.0, 5.0, 0.0, c, 0, 1, "Ab"); },
         [&] { return DrawDefaultFontTextRotatedFW(100, 100, 2.0, 1.0, 5.0, 5.0, 0.0, c, 0, 1, L"Ab"); }},
        {"rotated format", [&] { return DrawFontTextRotatedFormat(100, 100, 1.0, 1.0, 0, 0, 0.3, c, f, 0, 0, "%d", 7); },
         [&] { return DrawFontTextRotatedFormatFW(100, 100, 1.0, 1.0, 0, 0, 0.3, c, f, 0, 0, L"%d", 7); }},
    };
    for (const Pair &p : pairs) {
        int a = -2, b = -2;
        const auto narrow = Drawn([&] { a = p.narrow(); });
        // The narrow draw must paint more than 10 pixels, so the equality below cannot pass on two
        // empty screens.
        ASSERT_GT(Lit(narrow), 10u) << p.name;
        // The wide twin must paint the identical screen and both must return 0.
        EXPECT_TRUE(Drawn([&] { b = p.wide(); }) == narrow) << p.name;
        EXPECT_EQ(a, 0) << p.name;
        EXPECT_EQ(b, 0) << p.name;
    }
}

TEST_F(TransformText, BadHandlesEmptyTextsAndHostileInput)
{
    {
        QnTest::LogCapture log;
        EXPECT_EQ(DrawFontTextScaledW(0, 0, 1, 1, L"A", white_, -1), -1);
        EXPECT_EQ(DrawFontTextQuadFW(0, 0, 9, 0, 9, 9, 0, 9, white_, 12345, 0, 0, L"A"), -1);
        EXPECT_EQ(DrawFontTextRotatedW(0, 0, 1, 1, 0, 0, 0, white_, -1, 0, 0, L"A"), -1);
        // The wide members log the same message once for each failing call, three in all.
        EXPECT_EQ(log.count(L"フォントハンドル値が異常です\n"), 3);
    }
    {
        QnTest::LogCapture log;
        // The narrow members also return -1 for a bad handle but log nothing.
        EXPECT_EQ(DrawFontTextScaled(0, 0, 1, 1, "A", white_, -1), -1);
        EXPECT_EQ(DrawFontTextRotatedFormat(0, 0, 1, 1, 0, 0, 0, white_, -1, 0, 0, "%d", 1), -1);
        EXPECT_TRUE(log.entries().empty());
    }
    // A null or empty text is not an error: each returns 0.
    EXPECT_EQ(DrawFontTextScaledW(0, 0, 1, 1, nullptr, white_, font_), 0);
    EXPECT_EQ(DrawFontTextQuad(0, 0, 9, 0, 9, 9, 0, 9, white_, font_, 0, 0, ""), 0);
    EXPECT_EQ(DrawFontTextRotatedW(0, 0, 1, 1, 0, 0, 0, white_, font_, 0, 0, L""), 0);

    // Whatever the numbers, nothing lands outside the draw area.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The check below treats this rectangle's right and bottom as exclusive: x from 40 to 279, y
    // from 30 to 209.
    SetDrawClipRect(40, 30, 280, 210);
    // Zero, negative, huge and NaN scales, huge angles in both directions, a quadrangle far past
    // the screen, one shrunk to a point and a crossed one.
    const std::vector<std::function<void()>> draws = {
        [&] { DrawFontTextScaledW(50, 50, 0.0, 0.0, L"Ab", white_, font_); },
        [&] { DrawFontTextScaledW(50, 50, -1.0, -1.0, L"Ab", white_, font_); },
        [&] { DrawFontTextScaledW(50, 50, 1e9, 1e9, L"Ab", white_, font_, 0, 1); },
        [&] { DrawFontTextScaledFW(50, 50, nan, 2.0, L"Ab", white_, font_); },
        [&] { DrawFontTextRotatedW(100, 100, 2.0, 2.0, 3.0, 3.0, 1e9, white_, font_, 0, 0, L"Ab"); },
        [&] { DrawFontTextRotatedW(100, 100, 2.0, 2.0, 3.0, 3.0, -1e9, white_, font_, 0, 1, L"Ab"); },
        [&] { DrawFontTextRotatedW(100, 100, nan, 1e9, 3.0, 3.0, 0.0, white_, font_, 0, 0, L"Ab"); },
        [&] { DrawFontTextQuadW(-1000000, -1000000, 1000000, -1000000, 1000000, 1000000, -1000000, 1000000, white_,
                                font_, 0, 0, L"Ab"); },
        [&] { DrawFontTextQuadW(60, 60, 60, 60, 60, 60, 60, 60, white_, font_, 0, 0, L"Ab"); },
        [&] { DrawFontTextQuadFW(60, 60, 200, 60, 60, 60, 200, 60, white_, font_, 0, 0, L"Ab"); },
    };
    for (size_t i = 0; i < draws.size(); ++i) {
        const auto screen = Drawn(draws[i]);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (x < 40 || x >= 280 || y < 30 || y >= 210) {
                    // ASSERT stops at the first stray pixel instead of reporting thousands.
                    ASSERT_EQ(screen[static_cast<size_t>(y) * W + x], 0) << i << " at " << x << "," << y;
                }
        RECT area;
        // The draw must also leave the clip rectangle as it was set.
        GetDrawClipRect(&area);
        EXPECT_EQ(area.left, 40);
        EXPECT_EQ(area.bottom, 210);
    }
}

TEST_F(TransformText, ScaledFormattedMembersEdgeAsTheirRowSays)
{
    // An edged default type, so both format members draw text with an edge.
    SetDefaultFontType(FONT_TYPE_PLAIN_EDGE);
    // A grey background makes black edge pixels countable.
    const uint16_t grey = 0x8410;
    for (const bool vertical : {false, true}) {
        SCOPED_TRACE(vertical ? "vertical: edge in the text colour" : "horizontal: edge in 0");
        FillMemImgRect(&GraphicsState.screenImage, nullptr, grey);
        const int result = vertical ? DrawDefaultFontTextScaledVerticalFormat(150, 20, 2.0, 2.0, white_, "%d", 42)
                                    : DrawDefaultFontTextScaledFormat(10, 20, 2.0, 2.0, white_, "%d", 42);
        EXPECT_EQ(result, 0);
        const std::vector<uint16_t> got = Screen();
        EXPECT_GT(std::count(got.begin(), got.end(), static_cast<uint16_t>(white_)), 40);
        // A horizontal draw edges in 0 and leaves more than 40 black pixels; a vertical one edges
        // in the text colour and must not.
        EXPECT_EQ(std::count(got.begin(), got.end(), 0) > 40, !vertical);
    }
    // Restores the plain default type so later tests are unaffected.
    SetDefaultFontType(FONT_TYPE_PLAIN);
}
