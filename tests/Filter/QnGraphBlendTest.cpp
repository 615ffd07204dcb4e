// The software graph blends on a 32-bit software screen: tables of (type,
// ratio, source pixel, blend pixel) through ApplyGraphBlend against
// hand-computed results, the alpha-channel forms and their premultiplied
// twins worked out by hand, a blend graph read beyond its edges, and the
// hand-over to the back end through the recording back end.

#include "Filter/QnGraphFilterTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Quarn;
using QnTest::Argb;
using QnTest::Picture;

namespace {

uint32_t Grey(uint32_t v, uint32_t a = 255) { return Argb(a, v, v, v); }

// The source channel moved towards x at ratio 255 over an opaque blend
// pixel: k = 256 x 255.
int MixFull(int s, int x) { return (s * 65536 + (x - s) * 65280) >> 16; }

class GraphBlends : public QnTest::FilterGraphs {};

TEST_F(GraphBlends, RatioZeroAndBlendAlphaZeroLeaveTheSource)
{
    const Picture source = {Argb(200, 10, 128, 250), Argb(1, 255, 0, 77)};
    const Picture blend = {Argb(255, 200, 3, 90), Argb(255, 0, 255, 128)};
    Picture transparent = blend;
    for (uint32_t &p : transparent) p &= 0xFFFFFFu;
    for (int type = 0; type <= GRAPH_BLEND_EXCLUSION; ++type) {
        if (type == GRAPH_BLEND_RGBA_MIX) continue;
        EXPECT_EQ(Blended(source, blend, 0, type), source) << "ratio 0, type " << type;
        EXPECT_EQ(Blended(source, transparent, 255, type), source) << "blend alpha 0, type " << type;
    }
    // Premultiplied, the colour still goes through both tables: 100 at
    // alpha 200 is 127 straight and 99 again.
    for (int type = GRAPH_BLEND_PMA_FIRST; type <= GRAPH_BLEND_PMA_FIRST + GRAPH_BLEND_EXCLUSION; ++type) {
        if (type == GRAPH_BLEND_PMA_RGBA_MIX) continue;
        EXPECT_EQ(Blended({Grey(100, 200)}, {Grey(40, 0)}, 255, type), Picture{Grey(99, 200)}) << type;
    }
}

TEST_F(GraphBlends, EachFormulaAtFullRatio)
{
    // x is the target colour of the formula for (s, b); the result is the
    // source moved almost all the way to it.
    const struct {
        int type, s, b, x;
    } cases[] = {
        {GRAPH_BLEND_NORMAL, 0, 255, 255},   // 254 in the end, not 255
        {GRAPH_BLEND_MULTIPLE, 200, 100, 78},
        {GRAPH_BLEND_DIFFERENCE, 10, 200, 0},
        {GRAPH_BLEND_DIFFERENCE, 200, 10, 190},
        {GRAPH_BLEND_ADD, 200, 100, 255},
        {GRAPH_BLEND_ADD, 20, 30, 50},
        {GRAPH_BLEND_SCREEN, 0, 0, 1},
        {GRAPH_BLEND_SCREEN, 100, 200, 222},
        {GRAPH_BLEND_OVERLAY, 100, 200, 156},   // the source picks the lower half
        {GRAPH_BLEND_OVERLAY, 200, 100, 188},
        {GRAPH_BLEND_HARD_LIGHT, 100, 200, 188},   // the blend picks the upper half
        {GRAPH_BLEND_HARD_LIGHT, 200, 100, 156},
        {GRAPH_BLEND_DODGE, 0, 255, 255},
        {GRAPH_BLEND_DODGE, 100, 254, 255},
        {GRAPH_BLEND_DODGE, 100, 155, 255},
        {GRAPH_BLEND_DODGE, 50, 155, 128},
        {GRAPH_BLEND_BURN, 255, 0, 255},
        {GRAPH_BLEND_BURN, 0, 0, 0},
        {GRAPH_BLEND_BURN, 200, 127, 145},   // 255 + trunc(-14080 / 128)
        {GRAPH_BLEND_DARKEN, 90, 60, 60},
        {GRAPH_BLEND_LIGHTEN, 90, 60, 90},
        {GRAPH_BLEND_EXCLUSION, 255, 255, 1},
        {GRAPH_BLEND_EXCLUSION, 0, 255, 255},
        {GRAPH_BLEND_EXCLUSION, 100, 100, 121},
    };
    for (const auto &c : cases) {
        const Picture out = Blended({Argb(77, c.s, c.s, c.s)}, {Argb(255, c.b, c.b, c.b)}, 255, c.type);
        const uint32_t v = uint32_t(MixFull(c.s, c.x));
        EXPECT_EQ(out, Picture{Argb(77, v, v, v)}) << "type " << c.type << " s " << c.s << " b " << c.b;
    }
    EXPECT_EQ(Blended({Grey(0)}, {Grey(255)}, 255, GRAPH_BLEND_NORMAL), Picture{Grey(254)});

    // Soft light against the formula in single precision (the last bit of
    // the power is the platform's).
    for (int b : {64, 200}) {
        const float e = b >= 128 ? 0.5f / (b / 255.0f) : 2.0f * (1.0f - b / 255.0f);
        const int x = int(255.0f * std::pow(128 / 255.0f, e));
        const int out = int(Blended({Grey(128)}, {Grey(uint32_t(b))}, 255, GRAPH_BLEND_SOFT_LIGHT)[0] & 0xFF);
        EXPECT_NEAR(out, MixFull(128, x), 1) << b;
    }
}

TEST_F(GraphBlends, AlphaChannelFormsAndTheirPremultipliedTwins)
{
    // Ratio 128 (R 128) of blend (50, alpha 100) over source (100, alpha
    // 200): k 12,800, v 50, w 206, A 54,000; straight 127 and 127 for the
    // premultiplied forms.
    const struct {
        int type;
        uint32_t out;
    } cases[] = {
        {GRAPH_BLEND_NORMAL_ALPHA_CH, Grey(88, 210)},
        {GRAPH_BLEND_ADD_ALPHA_CH, Grey(107, 210)},
        {GRAPH_BLEND_MULTIPLE_A_ONLY, Grey(100, 139)},
        {GRAPH_BLEND_PMA_FIRST + GRAPH_BLEND_NORMAL_ALPHA_CH, Grey(104, 210)},
        {GRAPH_BLEND_PMA_FIRST + GRAPH_BLEND_ADD_ALPHA_CH, Grey(124, 210)},
        {GRAPH_BLEND_PMA_FIRST + GRAPH_BLEND_MULTIPLE_A_ONLY, Grey(69, 139)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Blended({Grey(100, 200)}, {Grey(50, 100)}, 128, c.type), Picture{c.out}) << c.type;

    // A combined alpha of 0 writes nothing: the pixel holds zero.
    for (int type : {int(GRAPH_BLEND_NORMAL_ALPHA_CH), int(GRAPH_BLEND_ADD_ALPHA_CH),
                     GRAPH_BLEND_PMA_FIRST + GRAPH_BLEND_NORMAL_ALPHA_CH, GRAPH_BLEND_PMA_FIRST + GRAPH_BLEND_ADD_ALPHA_CH})
        EXPECT_EQ(Blended({Argb(0, 50, 60, 70), Grey(1, 1)}, {Argb(0, 1, 2, 3), Grey(1, 0)}, 0, type),
                  (Picture{0, Grey(1, 1)}))
            << type;
}

TEST_F(GraphBlends, PremultipliedFlagFromADirectCallerAppliesToStraightTypes)
{
    // Type Normal with the flag behaves as its premultiplied twin.
    const int s = MakeGraph(4, 3, 1), b = MakeGraph(4, 3, 2), twin = MakeGraph(4, 3, 1);
    ASSERT_EQ(ApplyGraphBlend(twin, b, 180, GRAPH_BLEND_PMA_FIRST + GRAPH_BLEND_SCREEN), 0);
    FilterCallRecord info = {};
    info.kind = 1;
    info.type = GRAPH_BLEND_SCREEN;
    info.source = info.destination = s;
    info.blendGraph = b;
    info.blendRatio = 180 / 255.0f;
    info.sourceRect[2] = 4;
    info.sourceRect[3] = 3;
    ASSERT_EQ(SoftBlendBasic(&info, 1), 0);
    EXPECT_EQ(Pixels(s), Pixels(twin));
    info.type = GRAPH_BLEND_RGBA_MIX;
    EXPECT_EQ(SoftBlendBasic(&info, 0), -1);
}

TEST_F(GraphBlends, ABlendGraphOfAnotherSizeReadsZeroBeyondIt)
{
    // Beyond the blend graph the blend alpha is 0, so Normal leaves the
    // source there.
    const int s = MakeGraph(6, 5, 1, 0xFF000000u), b = MakeGraph(3, 3, 2, 0xFF000000u), d = MakeGraph(6, 5, 3);
    const Picture source = Pixels(s), blend = Pixels(b);
    ASSERT_EQ(ApplyGraphBlendRectTo(s, b, d, 0, 0, 6, 5, -2, -1, 0, 0, 255, GRAPH_BLEND_NORMAL), 0);
    const Picture out = Pixels(d);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            const int bx = x - 2, by = y - 1;
            uint32_t expected = source[size_t(y) * 6 + x];
            if (bx >= 0 && bx < 3 && by >= 0 && by < 3) {
                expected &= 0xFF000000u;
                for (int shift : {0, 8, 16})
                    expected |= uint32_t(MixFull(int((source[size_t(y) * 6 + x] >> shift) & 0xFF),
                                                 int((blend[size_t(by) * 3 + bx] >> shift) & 0xFF)))
                                << shift;
            }
            ASSERT_EQ(out[size_t(y) * 6 + x], expected) << x << "," << y;
        }
}

class GraphBlendShaderPath : public QnTest::FilterShaderPath {};

TEST_F(GraphBlendShaderPath, BlendsGoToTheBackEndWithTheirPremultipliedFlag)
{
    const int g = MakeGraph(4, 4, 1), b = MakeGraph(4, 4, 2);
    const Picture before = Pixels(g);
    ASSERT_EQ(ApplyGraphBlend(g, b, 255, GRAPH_BLEND_PMA_FIRST + GRAPH_BLEND_DIFFERENCE), 0);
    ASSERT_NE(Find("BlendBasic"), nullptr);
    EXPECT_EQ(Find("BlendBasic")->args[1], 1u);
    QnTest::RecordingState().calls.clear();
    ASSERT_EQ(ApplyGraphBlend(g, b, 255, GRAPH_BLEND_OVERLAY), 0);
    EXPECT_EQ(Find("BlendBasic")->args[1], 0u);
    EXPECT_EQ(Pixels(g), before);
}

} // namespace
