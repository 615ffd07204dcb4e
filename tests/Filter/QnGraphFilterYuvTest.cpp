// The software YUV to RGB filter on a 32-bit software screen: luma in the
// source's blue byte, chroma in the UV graph's blue and green bytes, for the
// plane layouts, a rectangle away from the corner, the RRA forms' alpha
// picture, pixels outside whole blocks, sizes that fit no layout and the
// types without a UV graph; the hand-over to the back end.

#include "Filter/QnGraphFilterTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

using namespace Quarn;
using QnTest::Argb;
using QnTest::Picture;

namespace {

uint32_t Luma(uint32_t y) { return Argb(9, 200, 100, y); }          // only blue counts
uint32_t Chroma(uint32_t u, uint32_t v) { return Argb(1, 77, v, u); }   // U blue, V green

// Full-range conversion with 15 fraction bits.
uint32_t Rgb(int y, int u, int v, uint32_t alpha = 255)
{
    const auto channel = [](int value) { return value < 0 ? 0u : uint32_t(std::min(value >> 15, 255)); };
    return alpha << 24 | channel(y * 32768 + (v - 128) * 45940) << 16 |
           channel(y * 32768 - (u - 128) * 11272 - (v - 128) * 23396) << 8 | channel(y * 32768 + (u - 128) * 58064);
}

class YuvFilter : public QnTest::FilterGraphs {};

TEST_F(YuvFilter, FullPlaneConvertsEachPixel)
{
    const int y = MakeGraph(4, 1, {Luma(77), Luma(255), Luma(0), Luma(0)});
    const int uv = MakeGraph(4, 1, {Chroma(128, 128), Chroma(128, 128), Chroma(255, 128), Chroma(30, 220)});
    ASSERT_EQ(ApplyGraphFilter(y, GRAPH_FILTER_Y2UV1_TO_RGB, uv), 0);
    // Grey, white, blue 225 (127 x 58064 >> 15), and a colour out of range.
    EXPECT_EQ(Pixels(y), (Picture{Argb(255, 77, 77, 77), 0xFFFFFFFFu, Argb(255, 0, 0, 225), Rgb(0, 30, 220)}));
}

TEST_F(YuvFilter, SubsampledPlanesShareOneSamplePerBlock)
{
    Picture lumas;
    for (uint32_t i = 0; i < 32; ++i) lumas.push_back(Luma(i * 7));
    const struct {
        int uvWidth, uvHeight, blockWidth, blockHeight;
    } layouts[] = {{4, 2, 2, 2}, {4, 4, 2, 1}, {8, 2, 1, 2}, {2, 4, 4, 1}};
    for (const auto &l : layouts) {
        Picture samples;
        for (int i = 0; i < l.uvWidth * l.uvHeight; ++i) samples.push_back(Chroma(uint32_t(40 + 20 * i), uint32_t(200 - 9 * i)));
        const int y = MakeGraph(8, 4, lumas), uv = MakeGraph(l.uvWidth, l.uvHeight, samples);
        ASSERT_EQ(ApplyGraphFilter(y, GRAPH_FILTER_Y2UV1_TO_RGB, uv), 0);
        const Picture out = Pixels(y);
        for (int py = 0; py < 4; ++py)
            for (int px = 0; px < 8; ++px) {
                const uint32_t sample = samples[size_t(py / l.blockHeight) * l.uvWidth + px / l.blockWidth];
                ASSERT_EQ(out[size_t(py) * 8 + px],
                          Rgb(int(lumas[size_t(py) * 8 + px] & 0xFF), int(sample & 0xFF), int((sample >> 8) & 0xFF)))
                    << l.uvWidth << "x" << l.uvHeight << " at " << px << "," << py;
            }
    }
}

// A 4 x 2 luma graph over a 2 x 2 plane: half width, full height, so each
// row's pair of pixels shares the sample (pair, row).
TEST_F(YuvFilter, RectanglesReadChromaFromTheCornerAndLeaveBrokenBlocks)
{
    const int y = MakeGraph(4, 2, {Luma(10), Luma(20), Luma(30), Luma(40), Luma(50), Luma(60), Luma(70), Luma(80)});
    const int uv = MakeGraph(2, 2, {Chroma(100, 150), Chroma(200, 50), Chroma(0, 0), Chroma(255, 255)});
    const struct {
        const char *what;
        int x1, x2;
        std::vector<std::pair<int, uint32_t>> written;   // destination index, pixel
    } cases[] = {
        // Away from the corner the chroma still starts at sample (0, 0).
        {"right half", 2, 4, {{0, Rgb(30, 100, 150)}, {1, Rgb(40, 100, 150)}, {4, Rgb(70, 0, 0)}, {5, Rgb(80, 0, 0)}}},
        // The third column has no whole block and keeps the destination's pixel.
        {"three columns", 0, 3, {{0, Rgb(10, 100, 150)}, {1, Rgb(20, 100, 150)}, {4, Rgb(50, 0, 0)}, {5, Rgb(60, 0, 0)}}},
    };
    for (const auto &c : cases) {
        const int dest = MakeGraph(4, 2, 3);
        Picture expected = Pixels(dest);
        ASSERT_EQ(ApplyGraphFilterRectTo(y, dest, c.x1, 0, c.x2, 2, 0, 0, GRAPH_FILTER_Y2UV1_TO_RGB, uv), 0) << c.what;
        for (const auto &[index, pixel] : c.written) expected[size_t(index)] = pixel;
        EXPECT_EQ(Pixels(dest), expected) << c.what;
    }
}

TEST_F(YuvFilter, SizesWithoutALayoutAndTypesWithoutAPlaneChangeNothing)
{
    const int y = MakeGraph(8, 4, 5), quarterHalf = MakeGraph(2, 2, 6), full = MakeGraph(8, 4, 7);
    const Picture before = Pixels(y);
    EXPECT_EQ(ApplyGraphFilter(y, GRAPH_FILTER_Y2UV1_TO_RGB, quarterHalf), -1);
    EXPECT_EQ(ApplyGraphFilter(y, GRAPH_FILTER_Y2UV2_TO_RGB), -1);
    EXPECT_EQ(ApplyGraphFilter(y, GRAPH_FILTER_Y2UV2_TO_RGB_RRA), -1);
    // The RRA forms convert exactly the left half.
    EXPECT_EQ(ApplyGraphFilter(y, GRAPH_FILTER_Y2UV1_TO_RGB_RRA, full), -1);
    EXPECT_EQ(ApplyGraphFilterRectTo(y, y, 0, 0, 4, 3, 0, 0, GRAPH_FILTER_Y2UV1_TO_RGB_RRA, full), -1);
    EXPECT_EQ(Pixels(y), before);
}

TEST_F(YuvFilter, RraTakesAlphaFromTheRightHalfPicture)
{
    // Colour pictures on the left, alpha pictures on the right of both graphs.
    const int y = MakeGraph(4, 1, {Luma(100), Luma(200), Luma(255), Luma(0)});
    const int uv = MakeGraph(4, 1, {Chroma(128, 128), Chroma(60, 90), Chroma(7, 128), Chroma(7, 128)});
    const int dest = MakeGraph(4, 1, 8);
    Picture expected = Pixels(dest);
    ASSERT_EQ(ApplyGraphFilterRectTo(y, dest, 0, 0, 2, 1, 0, 0, GRAPH_FILTER_Y2UV1_TO_RGB_RRA, uv), 0);
    expected[0] = Rgb(100, 128, 128, 255);   // alpha luma 255, Vr 128
    expected[1] = Rgb(200, 60, 90, 0);       // alpha luma 0
    EXPECT_EQ(Pixels(dest), expected);
}

// A movie's planes take the limited-range rule of its own frames: luma
// 16-235 and chroma 16-240 in 2.14 fixed point, floored; the alpha picture's
// alpha is that rule's red.
TEST_F(YuvFilter, AMoviesPlanesTakeTheLimitedRangeRule)
{
    const auto limited = [](int y, int u, int v, uint32_t alpha = 255) {
        const auto channel = [](int value) { return uint32_t(std::clamp(value >> 14, 0, 255)); };
        const int l = 19070 * (y - 16);
        return alpha << 24 | channel(l + 26148 * (v - 128)) << 16 |
               channel(l - 6406 * (u - 128) - 13320 * (v - 128)) << 8 | channel(l + 33062 * (u - 128));
    };
    // Two rows over a half-width, half-height plane: each 2 x 2 block one sample.
    const int y = MakeGraph(4, 2, {Luma(16), Luma(235), Luma(81), Luma(126), Luma(41), Luma(200), Luma(0), Luma(255)});
    const int uv = MakeGraph(2, 1, {Chroma(128, 128), Chroma(90, 240)});
    const int dest = MakeGraph(4, 2, 3);
    ASSERT_EQ(ConvertMoviePlanesToGraph(y, uv, dest, 4, 2, false, YUV_RANGE_LIMITED), 0);
    EXPECT_EQ(Pixels(dest), (Picture{limited(16, 128, 128), limited(235, 128, 128), limited(81, 90, 240),
                                     limited(126, 90, 240), limited(41, 128, 128), limited(200, 128, 128),
                                     limited(0, 90, 240), limited(255, 90, 240)}));
    // The colour in the left halves, the alpha picture in the right ones.
    const int alphaDest = MakeGraph(2, 2, 3);
    ASSERT_EQ(ConvertMoviePlanesToGraph(y, uv, alphaDest, 4, 2, true, YUV_RANGE_LIMITED), 0);
    const auto alphaOf = [&](int luma) { return limited(luma, 128, 240) >> 16 & 0xFF; };
    EXPECT_EQ(Pixels(alphaDest), (Picture{limited(16, 128, 128, alphaOf(81)), limited(235, 128, 128, alphaOf(126)),
                                          limited(41, 128, 128, alphaOf(0)), limited(200, 128, 128, alphaOf(255))}));
}

class YuvFilterShaderPath : public QnTest::FilterShaderPath {};

TEST_F(YuvFilterShaderPath, TheUvGraphGoesToTheBackEnd)
{
    const int y = MakeGraph(8, 4, 1), uv = MakeGraph(4, 2, 2);
    ASSERT_EQ(ApplyGraphFilter(y, GRAPH_FILTER_Y2UV1_TO_RGB, uv), 0);
    EXPECT_EQ(Find("FilterYuvToRgb")->args[1], uint64_t(uv));
    ASSERT_EQ(ApplyGraphFilter(y, GRAPH_FILTER_Y2UV2_TO_RGB_RRA), 0);
    EXPECT_EQ(Count("FilterYuvToRgb"), 2);
}

} // namespace
