// The software colour filters on a 32-bit software screen: rows of pixels
// put through ApplyGraphFilter and compared with hand-computed results (the
// luminance-driven filters at and around their thresholds, the level curve
// at every input value, the premultiplied variants against the plain ones),
// refusals that leave the graph as it was, and the level filter's curve
// graph and the other hand-overs through the recording back end.

#include "Filter/QnGraphFilterTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Quarn;
using QnTest::Argb;
using QnTest::Picture;

namespace {

uint32_t Grey(uint32_t v, uint32_t a = 255) { return Argb(a, v, v, v); }

// An opaque colour whose 12-bit luminance is exactly the value given.
uint32_t PixelOfLuminance(int target)
{
    for (uint32_t r = 0; r < 256; ++r)
        for (uint32_t b = 0; b < 256; ++b) {
            const int rest = target - 1224 * int(r) - 466 * int(b);
            if (rest >= 0 && rest % 2404 == 0 && rest / 2404 < 256) return Argb(255, r, uint32_t(rest / 2404), b);
        }
    ADD_FAILURE() << "no pixel of luminance " << target;
    return 0;
}

class ColorFilters : public QnTest::FilterGraphs {};

TEST_F(ColorFilters, MonoTintsTheLuminanceAndKeepsAlpha)
{
    const Picture in = {Grey(255, 0x80), Grey(0, 0x33), Argb(7, 200, 100, 50)};
    const struct {
        int cb, cr;
        Picture out;
    } cases[] = {
        // L12 >> 12 for every channel; (200, 100, 50) has L12 = 508,500.
        {0, 0, {Grey(254, 0x80), Grey(0, 0x33), Grey(124, 7)}},
        // Cb' 0.5: offB 925,409 and offG 179,723, so black is (B 225, G 43).
        {255, 0, {Argb(0x80, 254, 255, 255), Argb(0x33, 0, 43, 225), Argb(7, 124, 168, 255)}},
        // Cr' 0.5: offR 732,180 and offG -372,952.
        {0, 255, {Argb(0x80, 255, 163, 254), Argb(0x33, 178, 0, 0), Argb(7, 255, 33, 124)}},
        // The tints saturate at +-0.5.
        {10000, -10000, {Argb(0x80, 76, 255, 255), Argb(0x33, 0, 134, 225), Argb(7, 0, 255, 255)}},
    };
    for (const auto &c : cases) EXPECT_EQ(Filtered(in, GRAPH_FILTER_MONO, c.cb, c.cr), c.out) << c.cb << "," << c.cr;
}

TEST_F(ColorFilters, AlphaConversions)
{
    EXPECT_EQ(Filtered({Grey(255), Argb(128, 100, 50, 200), Argb(0, 9, 9, 9)}, GRAPH_FILTER_PREMULTIPLIED_ALPHA),
              (Picture{Grey(254), Argb(128, 50, 25, 100), 0}));
    EXPECT_EQ(Filtered({Argb(0, 100, 200, 255), Argb(128, 100, 0, 128), Argb(100, 200, 50, 100)},
                       GRAPH_FILTER_INTERPOLATED_ALPHA),
              (Picture{0, Argb(128, 199, 0, 255), Argb(100, 255, 127, 255)}));
}

TEST_F(ColorFilters, BrightClipComparesStrictlyAgainstTheThreshold)
{
    const int t = 100;
    const uint32_t at = PixelOfLuminance(t * 4096), above = PixelOfLuminance(t * 4096 + 2404),
                   below = PixelOfLuminance(t * 4096 - 2404);
    const Picture in = {at, above, below, Argb(0x40, 255, 255, 255)};
    const uint32_t fill = Argb(0x66, 0x12, 0x34, 0x56);
    const struct {
        int compare, threshold, fillFlag;
        Picture out;
    } cases[] = {
        {5, t, 1, {at, fill, below, fill}},
        {2, t, 1, {at, above, fill, Argb(0x40, 255, 255, 255)}},
        {5, t, 7, {at, fill, below, fill}},   // any non-zero flag fills
        // The threshold is held to 0..255.
        {5, 300, 1, in},
        {2, -20, 1, in},
        {5, -20, 1, {fill, fill, fill, fill}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Filtered(in, GRAPH_FILTER_BRIGHT_CLIP, c.compare, c.threshold, c.fillFlag, 0x123456, 0x66), c.out)
            << c.compare << " " << c.threshold;

    // Without a fill the pixels beyond the threshold keep what the
    // destination graph held; in place that is their own value.
    const int source = MakeGraph(4, 1, in), dest = MakeGraph(4, 1, {1, 2, 3, 4});
    ASSERT_EQ(ApplyGraphFilterTo(source, dest, GRAPH_FILTER_BRIGHT_CLIP, 5, t, 0, 0, 0), 0);
    EXPECT_EQ(Pixels(dest), (Picture{at, 2, below, 4}));
    EXPECT_EQ(Filtered(in, GRAPH_FILTER_BRIGHT_CLIP, 2, t, 0, 0, 0), in);

    // The premultiplied twin fills with the colour premultiplied by its alpha.
    EXPECT_EQ(Filtered({Grey(255)}, GRAPH_FILTER_PMA_BRIGHT_CLIP, 5, 10, 1, 0xFF8000, 0x80),
              (Picture{Argb(0x80, 0x80, 0x40, 0)}));
}

TEST_F(ColorFilters, BrightClipRefusesBadCodesAndMissingColours)
{
    const int g = MakeGraph(6, 3, 1);
    const Picture before = Pixels(g);
    for (int code : {0, 1, 3, 4, 6, -1}) EXPECT_EQ(ApplyGraphFilter(g, GRAPH_FILTER_BRIGHT_CLIP, code, 50, 1, 0, 255), -1);
    EXPECT_EQ(Pixels(g), before);
    // A direct caller's fill flag without a colour, whatever its value.
    FilterCallRecord info = {};
    for (int flag : {1, 2, -1}) EXPECT_EQ(SoftFilterBrightClip(&info, 5, 50.0f, flag, nullptr, 0), -1) << flag;
    const float colour[4] = {1, 1, 1, 1};
    EXPECT_EQ(SoftFilterTwoColor(&info, 50.0f, nullptr, colour, 0), -1);
    EXPECT_EQ(SoftFilterTwoColor(&info, 50.0f, colour, nullptr, 0), -1);
}

TEST_F(ColorFilters, TwoColorSplitsAtTheThresholdWithoutClampingIt)
{
    const Picture in = {Grey(255, 9), Grey(0, 9), PixelOfLuminance(100 * 4096), PixelOfLuminance(100 * 4096 - 1224)};
    const uint32_t low = Argb(0x11, 0xFF, 0, 0), high = Argb(0xEE, 0, 0, 0xFF);
    const struct {
        int threshold;
        Picture out;
    } cases[] = {
        {255, {low, low, low, low}},   // white's 1,043,970 is below 1,044,480
        {0, {high, high, high, high}},
        {100, {high, low, high, low}},
        {1000000000, {low, low, low, low}},
        {-1000000000, {high, high, high, high}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Filtered(in, GRAPH_FILTER_TWO_COLOR, c.threshold, 0xFF0000, 0x11, 0x0000FF, 0xEE), c.out)
            << c.threshold;
    // Premultiplied, each colour by its own alpha.
    EXPECT_EQ(Filtered({Grey(0), Grey(255)}, GRAPH_FILTER_PMA_TWO_COLOR, 128, 0xFF0000, 0x80, 0x00FF00, 0x40),
              (Picture{Argb(0x80, 0x80, 0, 0), Argb(0x40, 0, 0x40, 0)}));
}

TEST_F(ColorFilters, GradientMapPicksTheGradientColumnByLuminance)
{
    Picture gradientPixels;
    for (uint32_t x = 0; x < 10; ++x) gradientPixels.push_back(Argb(10 + x, x * 20, 200 - x, 7));
    const int gradient = MakeGraph(10, 1, gradientPixels);
    const uint32_t mid = PixelOfLuminance(128 * 4096);
    const Picture in = {Grey(255, 1), Grey(0, 2), mid};
    // Entry i is column i * 10 / 256: white's 254 -> 9, black's 0 -> 0,
    // 128 -> 5; reversed, entry i holds column (255 - i) * 10 / 256.
    EXPECT_EQ(Filtered(in, GRAPH_FILTER_GRADIENT_MAP, gradient, 0),
              (Picture{gradientPixels[9], gradientPixels[0], gradientPixels[5]}));
    EXPECT_EQ(Filtered(in, GRAPH_FILTER_GRADIENT_MAP, gradient, 1),
              (Picture{gradientPixels[0], gradientPixels[9], gradientPixels[4]}));
    // Premultiplied: the entries' colours by their alphas.
    const auto premultiplied = [](uint32_t p) {
        const uint32_t a = p >> 24;
        return Argb(a, ((p >> 16) & 0xFF) * a / 255, ((p >> 8) & 0xFF) * a / 255, (p & 0xFF) * a / 255);
    };
    EXPECT_EQ(Filtered({Grey(0)}, GRAPH_FILTER_PMA_GRADIENT_MAP, gradient, 1),
              (Picture{premultiplied(gradientPixels[9])}));

    // A graph that is its own gradient reads its first row as it was.
    Picture self = {Grey(255), Argb(3, 1, 2, 3), Grey(0), Argb(4, 5, 6, 7), Grey(255), Grey(0), Grey(0), Grey(255)};
    const int g = MakeGraph(4, 2, self);
    ASSERT_EQ(ApplyGraphFilter(g, GRAPH_FILTER_GRADIENT_MAP, g, 0), 0);
    // Entry 254 is column 3, entry 0 column 0 of the row before the call.
    EXPECT_EQ(Pixels(g), (Picture{self[3], self[0], self[0], self[0], self[3], self[0], self[0], self[3]}));

    // A gradient that is no graph changes nothing.
    const Picture before = Pixels(g);
    EXPECT_EQ(ApplyGraphFilter(g, GRAPH_FILTER_GRADIENT_MAP, 0x7123456, 0), -1);
    EXPECT_EQ(ApplyGraphFilter(g, GRAPH_FILTER_GRADIENT_MAP, -1, 1), -1);
    EXPECT_EQ(Pixels(g), before);
}

TEST_F(ColorFilters, LevelMapsEveryInputThroughItsCurve)
{
    Picture ramp;
    for (uint32_t i = 0; i < 256; ++i) ramp.push_back(Argb(255 - i, i, 255 - i, (i * 7) & 0xFF));
    const auto expectEveryChannel = [&](const Picture &out, auto map, const char *what) {
        for (size_t i = 0; i < ramp.size(); ++i) {
            uint32_t expected = ramp[i] & 0xFF000000u;
            for (int shift : {0, 8, 16}) expected |= uint32_t(map(int((ramp[i] >> shift) & 0xFF))) << shift;
            ASSERT_EQ(out[i], expected) << what << " at " << i;
        }
    };
    // Identity curve: i becomes floor(255 i / 256), 255 becomes 254.
    expectEveryChannel(Filtered(ramp, GRAPH_FILTER_LEVEL, 0, 255, 100, 0, 255), [](int c) { return 255 * c / 256; },
                       "gamma 1");
    // Levels far outside 0..255 are held there.
    expectEveryChannel(Filtered(ramp, GRAPH_FILTER_LEVEL, -500, 9999, 100, -1, 300), [](int c) { return 255 * c / 256; },
                       "clamped");
    // An empty input range is a step at its value, not a division by zero.
    expectEveryChannel(Filtered(ramp, GRAPH_FILTER_LEVEL, 100, 100, 100, 0, 255), [](int c) { return c < 100 ? 0 : 254; },
                       "input 100..100");
    expectEveryChannel(Filtered(ramp, GRAPH_FILTER_LEVEL, 200, 50, 100, 0, 255), [](int c) { return c < 50 ? 0 : 254; },
                       "reversed input");
    // The output range scales the curve; a reversed one collapses to its low end.
    expectEveryChannel(Filtered(ramp, GRAPH_FILTER_LEVEL, 0, 255, 100, 50, 200),
                       [](int c) { return (50 * 256 + 150 * c) >> 8; }, "output 50..200");
    expectEveryChannel(Filtered(ramp, GRAPH_FILTER_LEVEL, 0, 255, 100, 200, 50), [](int) { return 50; },
                       "reversed output");

    // Gamma 2: the curve is (i / 255)^(1/2) * 255.
    const Picture out = Filtered({Grey(1), Grey(64), Grey(128)}, GRAPH_FILTER_LEVEL, 0, 255, 200, 0, 255);
    EXPECT_EQ(GraphFilter.levelGammaTable.gamma, 2.0f);
    EXPECT_EQ(GraphFilter.levelGammaTable.curve[1], 15);
    EXPECT_EQ(GraphFilter.levelGammaTable.curve[64], 127);
    EXPECT_EQ(GraphFilter.levelGammaTable.curve[128], 180);
    EXPECT_EQ(out, (Picture{Grey(14), Grey(126), Grey(179)}));

    // Premultiplied: a pixel of alpha 0 comes out without colour.
    EXPECT_EQ(Filtered({Argb(0, 200, 100, 50), Grey(128)}, GRAPH_FILTER_PMA_LEVEL, 0, 255, 100, 0, 255),
              (Picture{0, Grey(127)}));
}

TEST_F(ColorFilters, PremultipliedTwinsEqualThePlainFiltersOnOpaquePixels)
{
    Picture opaque;
    for (int i = 0; i < 64; ++i) opaque.push_back(QnTest::Pattern(i, i / 8, 3) | 0xFF000000u);
    EXPECT_EQ(Filtered(opaque, GRAPH_FILTER_PMA_BRIGHT_CLIP, 5, 90, 1, 0x204060, 255),
              Filtered(opaque, GRAPH_FILTER_BRIGHT_CLIP, 5, 90, 1, 0x204060, 255));
    EXPECT_EQ(Filtered(opaque, GRAPH_FILTER_PMA_LEVEL, 20, 230, 150, 10, 240),
              Filtered(opaque, GRAPH_FILTER_LEVEL, 20, 230, 150, 10, 240));
    EXPECT_EQ(Filtered(opaque, GRAPH_FILTER_PMA_TWO_COLOR, 120, 0x102030, 255, 0x405060, 255),
              Filtered(opaque, GRAPH_FILTER_TWO_COLOR, 120, 0x102030, 255, 0x405060, 255));
    // The gradient's own alphas are premultiplied in, so only its colour
    // pattern with opaque entries compares.
    const int opaqueGradient = MakeGraph(16, 1, 6, 0xFF000000u);
    EXPECT_EQ(Filtered(opaque, GRAPH_FILTER_PMA_GRADIENT_MAP, opaqueGradient, 1),
              Filtered(opaque, GRAPH_FILTER_GRADIENT_MAP, opaqueGradient, 1));
}

// ---- The shader path -------------------------------------------------------------------------

class ColorFilterShaderPath : public QnTest::FilterShaderPath {
protected:
    static float SlotGamma()
    {
        float gamma;
        std::memcpy(&gamma, &GraphFilter.shaderCache[LEVEL_GAMMA_GRAPH_GAMMA_SLOT], sizeof gamma);
        return gamma;
    }
};

TEST_F(ColorFilterShaderPath, LevelKeepsItsCurveInAGraphRebuiltOnlyForANewGamma)
{
    ResetGraphFilterShaderCache();
    FilterCallRecord info = {};
    ASSERT_EQ(SoftFilterLevel(&info, 0.0f, 255.0f, 1.0f, 0.0f, 255.0f, 0), 0);
    const int curve = GraphFilter.shaderCache[LEVEL_GAMMA_GRAPH_SLOT];
    ASSERT_GE(curve, 0);
    EXPECT_EQ(Width(curve), 256);
    EXPECT_EQ(SlotGamma(), 1.0f);
    for (int i : {0, 1, 128, 255}) EXPECT_EQ(QnTest::GraphPixel(curve, i, 0) & 0xFFFFFFu, uint32_t(i) * 0x010101u) << i;
    ASSERT_EQ(Count("FilterLevel"), 1);
    EXPECT_EQ(Find("FilterLevel")->args, QnTest::HwPack(&info, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0));

    // Within 0.0001 the curve serves as it is.
    ASSERT_EQ(SoftFilterLevel(&info, 0.0f, 255.0f, 1.00005f, 0.0f, 255.0f, 1), 0);
    EXPECT_EQ(GraphFilter.shaderCache[LEVEL_GAMMA_GRAPH_SLOT], curve);
    EXPECT_EQ(SlotGamma(), 1.0f);
    // A new gamma rebuilds the same graph.
    ASSERT_EQ(SoftFilterLevel(&info, 0.0f, 255.0f, 1.5f, 0.0f, 255.0f, 1), 0);
    EXPECT_EQ(GraphFilter.shaderCache[LEVEL_GAMMA_GRAPH_SLOT], curve);
    EXPECT_EQ(SlotGamma(), 1.5f);
    EXPECT_EQ(QnTest::GraphPixel(curve, 64, 0) & 0xFF, 101u);   // (64/255)^(2/3) * 255
    EXPECT_EQ(Count("FilterLevel"), 3);

    // Deleting the graph forgets it; the next level filter makes a new one.
    ASSERT_EQ(ReleaseGraph(curve), 0);
    EXPECT_EQ(GraphFilter.shaderCache[LEVEL_GAMMA_GRAPH_SLOT], -1);
    const int g = MakeGraph(4, 4, 1);
    ASSERT_EQ(ApplyGraphFilter(g, GRAPH_FILTER_LEVEL, 0, 255, 150, 0, 255), 0);
    const int remade = GraphFilter.shaderCache[LEVEL_GAMMA_GRAPH_SLOT];
    EXPECT_GE(remade, 0);
    EXPECT_EQ(SlotGamma(), 1.5f);
    ReleaseGraph(remade);
}

TEST_F(ColorFilterShaderPath, OtherFiltersHandOverTheirClampedValues)
{
    const int g = MakeGraph(4, 4, 1), gradient = MakeGraph(8, 1, 2);
    const Picture before = Pixels(g);
    ASSERT_EQ(ApplyGraphFilter(g, GRAPH_FILTER_MONO, 255, -10000), 0);
    EXPECT_EQ(Find("FilterMono")->args, QnTest::HwPack(Find("FilterMono")->args[0], 0.5f, -0.5f));
    ASSERT_EQ(ApplyGraphFilter(g, GRAPH_FILTER_PMA_BRIGHT_CLIP, 2, 510, 0, 0, 0), 0);
    const QnTest::HwCall *clip = Find("FilterBrightClip");
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->args[1], 2u);
    EXPECT_EQ(clip->args[2], QnTest::HwBits(1.0f));
    EXPECT_EQ(clip->args[5], 1u);
    ASSERT_EQ(ApplyGraphFilter(g, GRAPH_FILTER_TWO_COLOR, 999, 0, 255, 0xFFFFFF, 255), 0);
    EXPECT_EQ(Find("FilterTwoColor")->args[1], QnTest::HwBits(999.0f));
    ASSERT_EQ(ApplyGraphFilter(g, GRAPH_FILTER_GRADIENT_MAP, gradient, 1), 0);
    EXPECT_EQ(Find("FilterGradientMap")->args[1], uint64_t(gradient));
    ASSERT_EQ(ApplyGraphFilter(g, GRAPH_FILTER_PREMULTIPLIED_ALPHA), 0);
    ASSERT_EQ(ApplyGraphFilter(g, GRAPH_FILTER_INTERPOLATED_ALPHA), 0);
    EXPECT_EQ(Count("FilterPremulAlpha"), 1);
    EXPECT_EQ(Count("FilterInterpAlpha"), 1);
    EXPECT_EQ(Pixels(g), before);
}

} // namespace
