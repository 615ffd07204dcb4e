// The software hue/saturation/brightness and brightness-scale filters on a
// 32-bit software screen: tables of pixels through ApplyGraphFilter against
// hand-worked results of the integer model, parameters far out of range,
// the premultiplied twins, and the values handed to the back end.

#include "Filter/QnGraphFilterTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Quarn;
using QnTest::Argb;
using QnTest::Picture;

namespace {

uint32_t Grey(uint32_t v, uint32_t a = 255) { return Argb(a, v, v, v); }
uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return Argb(255, r, g, b); }

const uint32_t RED = Rgb(255, 0, 0), YELLOW = Rgb(255, 255, 0);

class HslFilters : public QnTest::FilterGraphs {};

TEST_F(HslFilters, HsbTurnsHueAndScalesSaturationAndBrightness)
{
    const Picture in = {RED, Grey(255), Grey(128), Rgb(200, 100, 50)};
    const struct {
        int kind, hue, saturation, brightness;
        Picture out;
    } cases[] = {
        // Not an exact identity: red's lightness is 127.
        {0, 0, 0, 0, {Rgb(253, 0, 0), Grey(254), Grey(128), Rgb(198, 99, 49)}},
        {0, 120, 0, 0, {Rgb(0, 253, 0), Grey(254), Grey(128), Rgb(49, 198, 99)}},
        {1, 240, 0, 0, {Rgb(0, 0, 253), Grey(254), Grey(128), Rgb(49, 49, 198)}},
        {0, 0, -255, 0, {Grey(127), Grey(254), Grey(128), Grey(125)}},
        {0, 0, 0, 255, {Grey(254), Grey(254), Grey(254), Grey(254)}},
        {0, 0, 0, -255, {Grey(0), Grey(0), Grey(0), Grey(0)}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Filtered(in, GRAPH_FILTER_HSB, c.kind, c.hue, c.saturation, c.brightness), c.out)
            << c.kind << " " << c.hue << " " << c.saturation << " " << c.brightness;
}

TEST_F(HslFilters, HsbParametersSaturate)
{
    const Picture in = {RED, Rgb(200, 100, 50), Rgb(10, 20, 240), Grey(77), Argb(3, 90, 0, 180)};
    const struct {
        int kind, hue, saturation, brightness;
        int sameKind, sameHue, sameSaturation, sameBrightness;
    } cases[] = {
        {0, 270, 0, 0, 0, 180, 0, 0},   // a relative turn of at most half a circle
        {0, -270, 0, 0, 0, -180, 0, 0},
        {1, 400, 0, 0, 1, 360, 0, 0},
        {1, 360, 0, 0, 1, 0, 0, 0},
        {2, -90, 0, 0, 2, 0, 0, 0},
        {0, 0, 10000, 0, 0, 0, 255, 0},
        {0, 0, -10000, 0, 0, 0, -255, 0},
        {0, 0, 0, 10000, 0, 0, 0, 255},
        {0, 0, 0, -10000, 0, 0, 0, -255},
        {7, 30, 0, 0, 2, 30, 0, 0},   // every mode but 0 and 1 turns relative to [0, 1]
    };
    for (const auto &c : cases)
        EXPECT_EQ(Filtered(in, GRAPH_FILTER_HSB, c.kind, c.hue, c.saturation, c.brightness),
                  Filtered(in, GRAPH_FILTER_HSB, c.sameKind, c.sameHue, c.sameSaturation, c.sameBrightness))
            << c.kind << " " << c.hue << " " << c.saturation << " " << c.brightness;
    // Red turned by 180 degrees is cyan; a fixed hue leaves grey grey (the
    // upper half of the lightness loses a little on the way, as without one).
    EXPECT_EQ(Filtered({RED}, GRAPH_FILTER_HSB, 0, 270, 0, 0), Picture{Rgb(0, 253, 253)});
    EXPECT_EQ(Filtered({Grey(77), Grey(200)}, GRAPH_FILTER_HSB, 1, 100, 0, 0), (Picture{Grey(77), Grey(199)}));
}

TEST_F(HslFilters, BrightnessScaleStretchesLightness)
{
    const Picture in = {Grey(255), Grey(128), Grey(100), YELLOW, Grey(0)};
    const struct {
        int low, high;
        Picture out;
    } cases[] = {
        // The two equal maxima of yellow take different values.
        {0, 255, {Grey(254), Grey(128), Grey(100), Rgb(253, 254, 0), Grey(0)}},
        {50, 150, {Grey(254), Grey(197), Grey(127), Rgb(255, 255, 135), Grey(0)}},
        // Lightness 128 from 0..252: the 256 of the second maximum is 255.
        {0, 252, {Grey(254), Grey(128), Grey(101), Rgb(255, 255, 0), Grey(0)}},
        // A reversed range inverts the lightness.
        {255, 0, {Grey(0), Grey(126), Grey(154), Rgb(253, 254, 0), Grey(254)}},
    };
    for (const auto &c : cases) EXPECT_EQ(Filtered(in, GRAPH_FILTER_BRIGHTNESS_SCALE, c.low, c.high), c.out) << c.low;
    const Picture colours = {Rgb(200, 100, 50), Rgb(10, 20, 240), Rgb(0, 255, 255), Rgb(255, 0, 255), Rgb(1, 2, 3)};
    EXPECT_EQ(Filtered(colours, GRAPH_FILTER_BRIGHTNESS_SCALE, 100, 100),
              Filtered(colours, GRAPH_FILTER_BRIGHTNESS_SCALE, 100, 101));
    EXPECT_EQ(Filtered(colours, GRAPH_FILTER_BRIGHTNESS_SCALE, 300, -5),
              Filtered(colours, GRAPH_FILTER_BRIGHTNESS_SCALE, 254, 1));
    EXPECT_EQ(Filtered(colours, GRAPH_FILTER_BRIGHTNESS_SCALE, 255, 255),
              Filtered(colours, GRAPH_FILTER_BRIGHTNESS_SCALE, 254, 255));
}

TEST_F(HslFilters, PremultipliedTwinsEqualThePlainFiltersOnOpaquePixels)
{
    Picture opaque;
    for (int i = 0; i < 64; ++i) opaque.push_back(QnTest::Pattern(i, i / 8, 4) | 0xFF000000u);
    EXPECT_EQ(Filtered(opaque, GRAPH_FILTER_PMA_HSB, 0, 75, 120, -40),
              Filtered(opaque, GRAPH_FILTER_HSB, 0, 75, 120, -40));
    EXPECT_EQ(Filtered(opaque, GRAPH_FILTER_PMA_BRIGHTNESS_SCALE, 30, 200),
              Filtered(opaque, GRAPH_FILTER_BRIGHTNESS_SCALE, 30, 200));
    const Picture clear = {Argb(0, 200, 100, 50), Argb(0, 255, 255, 255)};
    EXPECT_EQ(Filtered(clear, GRAPH_FILTER_PMA_HSB, 0, 75, 120, 100), (Picture{0, 0}));
    EXPECT_EQ(Filtered(clear, GRAPH_FILTER_PMA_BRIGHTNESS_SCALE, 0, 10), (Picture{0, 0}));
}

class HslFilterShaderPath : public QnTest::FilterShaderPath {};

TEST_F(HslFilterShaderPath, TheClampedValuesGoToTheBackEnd)
{
    const int g = MakeGraph(4, 4, 1);
    const Picture before = Pixels(g);
    ASSERT_EQ(ApplyGraphFilter(g, GRAPH_FILTER_HSB, 0, 90, 0, 0), 0);
    EXPECT_EQ(Find("FilterHsb")->args, QnTest::HwPack(Find("FilterHsb")->args[0], 0, 1.5f, 0.0f, 0.0f, 0));
    QnTest::RecordingState().calls.clear();
    ASSERT_EQ(ApplyGraphFilter(g, GRAPH_FILTER_PMA_HSB, 1, 720, -255, 510), 0);
    EXPECT_EQ(Find("FilterHsb")->args, QnTest::HwPack(Find("FilterHsb")->args[0], 1, 6.0f, -1.0f, 2.0f, 1));
    ASSERT_EQ(ApplyGraphFilter(g, GRAPH_FILTER_BRIGHTNESS_SCALE, 300, -5), 0);
    EXPECT_EQ(Find("FilterBrightScale")->args, QnTest::HwPack(Find("FilterBrightScale")->args[0], 254, 1, 0));
    EXPECT_EQ(Pixels(g), before);
}

} // namespace
