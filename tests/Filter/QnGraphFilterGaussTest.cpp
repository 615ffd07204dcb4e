// The software Gaussian blur and down-scale on a 32-bit software screen: the
// kernel's weights, how far one bright pixel spreads for each width, the
// loss of a uniform area, exact copies, edge pixels read for missing
// neighbours, one front-end call equal to one direct call; block averages,
// unread leftovers and the in-place clear of the down-scale; the hand-overs.

#include "Filter/QnGraphFilterTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Quarn;
using QnTest::Argb;
using QnTest::Picture;

namespace {

uint32_t Grey(uint32_t v, uint32_t a = 255) { return Argb(a, v, v, v); }

// The block average of each byte, as the down-scale makes it.
uint32_t BlockAverage(const Picture &p, int width, int x0, int y0, int factor, int shift)
{
    uint32_t out = 0;
    for (int byte = 0; byte < 4; ++byte) {
        uint32_t sum = 0;
        for (int y = y0; y < y0 + factor; ++y)
            for (int x = x0; x < x0 + factor; ++x) sum += (p[size_t(y) * width + x] >> (8 * byte)) & 0xFF;
        out |= (sum >> shift) << (8 * byte);
    }
    return out;
}

class GaussFilter : public QnTest::FilterGraphs {};

TEST_F(GaussFilter, KernelOfParameterOneAndWidthEight)
{
    const int g = MakeGraph(4, 4, 1);
    ASSERT_EQ(ApplyGraphFilter(g, GRAPH_FILTER_GAUSS, 8, 100), 0);
    const GaussKernelCacheRecord &kernel = GraphFilter.gaussKernelCache;
    EXPECT_EQ(kernel.width, 8);
    EXPECT_FLOAT_EQ(kernel.parameter, 1.0f);
    // 1, e^-0.5, e^-2 and e^-4.5 over their total.
    const float weights[4] = {0.3991f, 0.2420f, 0.0540f, 0.0044f};
    const int taps[4] = {26152, 15862, 3539, 290};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(kernel.weights[i], weights[i], 0.0001f) << i;
        EXPECT_EQ(int(kernel.weights[i] * 65536.0f), taps[i]) << i;
    }
}

TEST_F(GaussFilter, AUniformAreaLosesALittleInEachPass)
{
    // The taps sum to 65,534: 255 becomes 254 across and 253 down.
    for (int h : {10, 1}) {
        const int g = MakeGraph(12, h, Picture(size_t(12 * h), 0xFFFFFFFFu));
        ASSERT_EQ(ApplyGraphFilter(g, GRAPH_FILTER_GAUSS, 8, 100), 0);
        EXPECT_EQ(Pixels(g), Picture(size_t(12 * h), Argb(253, 253, 253, 253))) << h;
    }
}

TEST_F(GaussFilter, ABrightPixelSpreadsAsFarAsTheKernelReaches)
{
    // A nearly flat kernel, so that even the farthest taps leave a trace.
    const struct {
        int width, span;
    } cases[] = {{-5, 13}, {0, 13}, {1, 13}, {8, 13}, {9, 29}, {16, 29}, {17, 61}, {100, 61}};
    for (const auto &c : cases) {
        Picture row(80, 0);
        row[40] = 0xFFFFFFFFu;
        const Picture out = Filtered(row, GRAPH_FILTER_GAUSS, c.width, 1000000);
        int first = -1, last = -1;
        for (int x = 0; x < 80; ++x)
            if (out[size_t(x)] != 0) {
                if (first < 0) first = x;
                last = x;
            }
        EXPECT_EQ(first, 40 - c.span / 2) << c.width;
        EXPECT_EQ(last, 40 + c.span / 2) << c.width;
    }
}

TEST_F(GaussFilter, ParametersBelowTheSmallestCopyExactly)
{
    const int g = MakeGraph(9, 7, 3);
    const Picture before = Pixels(g);
    for (int parameter : {0, -500}) {
        ASSERT_EQ(ApplyGraphFilter(g, GRAPH_FILTER_GAUSS, 8, parameter), 0);
        EXPECT_EQ(Pixels(g), before) << parameter;
    }
}

TEST_F(GaussFilter, AOnePixelWideRectangleReadsItsOwnEdge)
{
    // Column 2 of a graph otherwise black: blurred alone, it never sees the
    // black columns beside it.
    Picture pixels(20, Grey(0));
    for (int y = 0; y < 4; ++y) pixels[size_t(y) * 5 + 2] = 0xFFFFFFFFu;
    const int g = MakeGraph(5, 4, pixels);
    ASSERT_EQ(ApplyGraphFilterRectTo(g, g, 2, 0, 3, 4, 2, 0, GRAPH_FILTER_GAUSS, 16, 300), 0);
    Picture expected = pixels;
    for (int y = 0; y < 4; ++y) expected[size_t(y) * 5 + 2] = Argb(253, 253, 253, 253);
    EXPECT_EQ(Pixels(g), expected);
}

TEST_F(GaussFilter, TheFrontEndBlursOnce)
{
    const int viaFrontEnd = MakeGraph(20, 14, 4), direct = MakeGraph(20, 14, 4);
    ASSERT_EQ(ApplyGraphFilter(viaFrontEnd, GRAPH_FILTER_GAUSS, 8, 100), 0);
    FilterCallRecord info = {};
    info.source = info.destination = direct;
    info.blendGraph = -1;
    info.sourceRect[2] = 20;
    info.sourceRect[3] = 14;
    ASSERT_EQ(SoftFilterGauss(&info, 8, 1.0f), 0);
    EXPECT_EQ(Pixels(viaFrontEnd), Pixels(direct));
}

TEST_F(GaussFilter, DownScaleAveragesWholeBlocks)
{
    // 5 x 3 by 2: two pixels; the fifth column and the third row are no
    // block's.
    const int s = MakeGraph(5, 3, 1), d = MakeGraph(4, 4, 2);
    const Picture source = Pixels(s);
    Picture expected = Pixels(d);
    expected[0] = BlockAverage(source, 5, 0, 0, 2, 2);
    expected[1] = BlockAverage(source, 5, 2, 0, 2, 2);
    ASSERT_EQ(ApplyGraphFilterTo(s, d, GRAPH_FILTER_DOWN_SCALE, 2), 0);
    EXPECT_EQ(Pixels(d), expected);
    EXPECT_EQ(Pixels(s), source);

    // 3 shifted right by 2.
    const int block = MakeGraph(2, 2, Picture{0, 0x01010101u, 0x01010101u, 0x01010101u});
    const int one = MakeGraph(1, 1, Picture{Grey(9)});
    ASSERT_EQ(ApplyGraphFilterTo(block, one, GRAPH_FILTER_DOWN_SCALE, 2), 0);
    EXPECT_EQ(Pixels(one), Picture{0});

    // Factors 4 and 8 into a corner of a bigger graph.
    const int big = MakeGraph(16, 16, 5);
    const Picture bigPixels = Pixels(big);
    for (int factor : {4, 8}) {
        const int out = MakeGraph(4, 4, 6);
        Picture want = Pixels(out);
        for (int y = 0; y < 16 / factor; ++y)
            for (int x = 0; x < 16 / factor; ++x)
                want[size_t(y) * 4 + x] = BlockAverage(bigPixels, 16, x * factor, y * factor, factor, factor == 4 ? 4 : 6);
        ASSERT_EQ(ApplyGraphFilterTo(big, out, GRAPH_FILTER_DOWN_SCALE, factor), 0);
        EXPECT_EQ(Pixels(out), want) << factor;
    }
}

TEST_F(GaussFilter, DownScaleInPlaceClearsTheRestOfTheArea)
{
    const int g = MakeGraph(64, 64, 7);
    const Picture before = Pixels(g);
    ASSERT_EQ(ApplyGraphFilter(g, GRAPH_FILTER_DOWN_SCALE, 2), 0);
    const Picture after = Pixels(g);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(after[size_t(y) * 64 + x], x < 32 && y < 32 ? BlockAverage(before, 64, 2 * x, 2 * y, 2, 2) : 0u)
                << x << "," << y;

    // An output too small for one pixel writes nothing and clears nothing.
    const int narrow = MakeGraph(1, 6, 8);
    const Picture narrowBefore = Pixels(narrow);
    ASSERT_EQ(ApplyGraphFilter(narrow, GRAPH_FILTER_DOWN_SCALE, 2), 0);
    EXPECT_EQ(Pixels(narrow), narrowBefore);
    FilterCallRecord info = {};
    info.source = info.destination = narrow;
    info.sourceRect[2] = 1;
    info.sourceRect[3] = 6;
    EXPECT_EQ(SoftFilterDownScale(&info, 3), -1);
}

class GaussFilterShaderPath : public QnTest::FilterShaderPath {};

TEST_F(GaussFilterShaderPath, TheKernelAndFactorGoToTheBackEnd)
{
    const int g = MakeGraph(8, 8, 1);
    ASSERT_EQ(ApplyGraphFilter(g, GRAPH_FILTER_GAUSS, 12, 400), 0);
    const QnTest::HwCall *gauss = Find("FilterGauss");
    ASSERT_NE(gauss, nullptr);
    EXPECT_EQ(gauss->args,
              QnTest::HwPack(gauss->args[0], 16, 4.0f, static_cast<const float *>(GraphFilter.gaussKernelCache.weights)));
    EXPECT_EQ(GraphFilter.gaussKernelCache.width, 16);
    EXPECT_FLOAT_EQ(GraphFilter.gaussKernelCache.parameter, 4.0f);
    ASSERT_EQ(ApplyGraphFilter(g, GRAPH_FILTER_DOWN_SCALE, 3), 0);
    EXPECT_EQ(Find("FilterDownScale")->args[1], 4u);
}

} // namespace
