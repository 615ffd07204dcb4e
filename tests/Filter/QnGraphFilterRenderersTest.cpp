// The graph filters and blends as every renderer draws them: one suite run
// on the software renderer, on Direct3D 9 and on Direct3D 11, each started
// through the public device choice in a 320 x 240 window. On the hardware
// renderers each filter, basic blend, channel mix and YUV conversion runs
// through the front end once on the shader path and once by the software
// loops (shader pipeline off) on the same 64 x 64 fixtures, the two results
// read back and compared channel by channel within the renderer's
// tolerance; on every renderer the calls the filters refuse answer alike
// and leave the destination, a bright clip fills with any fill flag, an
// in-place clip without fill keeps its pixels, and a graph cut from another
// or divided is filtered where its pixels lie. The renderers' own passes
// (work textures, shader loading, state) are the back ends' tests.

#include "QnEveryRenderer.h"
#include "QnFilterRendererPixels.h"
#include "QnLogCapture.h"
#include "QnSplitMix64.h"
#include "Filter/QnGraphFilter.h"
#include "Filter/QnGraphFilterPixels.h"
#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsState.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Quarn;
using namespace QnFilterTest;

namespace {

using QnTest::Direct3D11Renderer;
using QnTest::Direct3D9Renderer;
using QnTest::RENDERER_NAMES;
using QnTest::SoftwareRenderer;
using QnTest::Tolerance;

// The device rounds in floats where the software floors in fixed point.
constexpr Tolerance DEVICE_ROUNDING = {{0, 2, 2}};

// The straight colour's luma (0-255) of a fixture pixel as the software
// filters take it.
int SoftLuma(uint32_t pixel, bool premultiplied)
{
    if (premultiplied) {
        const uint32_t a = pixel >> 24;
        uint8_t bytes[4];
        std::memcpy(bytes, &pixel, 4);
        int bgr[3];
        StraightColor(bytes, 1, bgr);
        pixel = a << 24 | uint32_t(bgr[2]) << 16 | uint32_t(bgr[1]) << 8 | uint32_t(bgr[0]);
    }
    return FilterLuminance(pixel & 0xFF, pixel >> 8 & 0xFF, pixel >> 16 & 0xFF) / 4096;
}

// The library on the suite's renderer (QnEveryRenderer.h), and the calls
// run on both paths against a fresh destination.
template <class Renderer> class GraphFilterOnEveryRenderer : public QnTest::LibraryOnEveryRenderer<Renderer> {
protected:
    // A fresh destination filled with the marker colour.
    int MarkedDestination() { return this->Keep(GraphOf(SIDE, SIDE, Marker)); }

    // The call on a fresh destination, once on the shader path and once by
    // the software loops; both results.
    using Results = ShaderAndSoftware;
    template <class Call> Results RunBoth(Call call)
    {
        return RunShaderAndSoftware([this] { return MarkedDestination(); }, CopiedGraphPixels, [](int) {}, call);
    }
};

TYPED_TEST_SUITE(GraphFilterOnEveryRenderer, QnTest::EveryRenderer, QnTest::RendererName);

} // namespace

// ---- Filters and blends against the software loops ---------------------------------------------

namespace {

constexpr int GRADIENT = -2;   // stands for the test's gradient graph

struct FilterCase {
    const char *name;
    int type;
    bool premultiplied;   // the fixture holds premultiplied colour
    int params[5];
    int threshold;        // -1, or the luma threshold (0-255) whose neighbours may differ
    Tolerance tolerance = DEVICE_ROUNDING;
};

} // namespace

TYPED_TEST(GraphFilterOnEveryRenderer, EachFilterLooksAsTheSoftwareLoopsMakeIt)
{
    if (!this->Hardware()) GTEST_SKIP() << "the software loops are the reference";
    const FilterCase cases[] = {
        {"mono", GRAPH_FILTER_MONO, false, {0, 0}, -1},
        {"mono tinted", GRAPH_FILTER_MONO, false, {-90, 120}, -1},
        {"invert", GRAPH_FILTER_INVERT, false, {}, -1},
        {"invert premultiplied", GRAPH_FILTER_PMA_INVERT, true, {}, -1},
        {"premultiply", GRAPH_FILTER_PREMULTIPLIED_ALPHA, false, {}, -1},
        {"interpolate", GRAPH_FILTER_INTERPOLATED_ALPHA, true, {}, -1},
        {"two colour", GRAPH_FILTER_TWO_COLOR, false, {100, 0x102030, 200, 0xE0D0C0, 255}, 100},
        {"two colour premultiplied", GRAPH_FILTER_PMA_TWO_COLOR, true, {60, 0x204080, 128, 0xFFFFFF, 90}, 60},
        {"clip less", GRAPH_FILTER_BRIGHT_CLIP, false, {2, 90, 0, 0, 0}, 90},
        {"clip less filled", GRAPH_FILTER_BRIGHT_CLIP, false, {2, 90, 1, 0x336699, 180}, 90},
        {"clip greater", GRAPH_FILTER_BRIGHT_CLIP, false, {5, 140, 0, 0, 0}, 140},
        {"clip greater filled", GRAPH_FILTER_BRIGHT_CLIP, false, {5, 140, 1, 0xFF8000, 255}, 140},
        {"clip greater filled by flag 2", GRAPH_FILTER_BRIGHT_CLIP, false, {5, 140, 2, 0xFF8000, 255}, 140},
        {"clip greater filled premultiplied", GRAPH_FILTER_PMA_BRIGHT_CLIP, true, {5, 70, 1, 0x80FF40, 100}, 70},
        {"clip less premultiplied", GRAPH_FILTER_PMA_BRIGHT_CLIP, true, {2, 70, 0, 0, 0}, 70},
        // The software's colour model floors at each of its steps (channel
        // distances, saturation, tone, rebuild): a channel may lie three off,
        // five once premultiplied.
        {"brightness scale", GRAPH_FILTER_BRIGHTNESS_SCALE, false, {40, 200}, -1, {{0, 3, 3}}},
        {"brightness scale reversed", GRAPH_FILTER_BRIGHTNESS_SCALE, false, {230, 20}, -1, {{0, 3, 3}}},
        {"brightness scale premultiplied", GRAPH_FILTER_PMA_BRIGHTNESS_SCALE, true, {0, 128}, -1, {{0, 5, 5}}},
        {"down-scale 2", GRAPH_FILTER_DOWN_SCALE, false, {2}, -1},
        {"down-scale 3 as 4", GRAPH_FILTER_DOWN_SCALE, false, {3}, -1},
        {"down-scale 4", GRAPH_FILTER_DOWN_SCALE, false, {4}, -1},
        {"down-scale 8", GRAPH_FILTER_DOWN_SCALE, false, {8}, -1},
        {"level", GRAPH_FILTER_LEVEL, false, {30, 220, 100, 10, 240}, -1},
        {"level with gamma", GRAPH_FILTER_LEVEL, false, {0, 255, 250, 0, 255}, -1},
        {"level empty range", GRAPH_FILTER_LEVEL, false, {128, 128, 60, 20, 200}, -1},
        // Premultiplied: the tables' floored straight colour moves a level's
        // place, or a gradient's column, by a step or two.
        {"level premultiplied", GRAPH_FILTER_PMA_LEVEL, true, {20, 200, 100, 50, 255}, -1, {{0, 4, 4}}},
        {"gradient", GRAPH_FILTER_GRADIENT_MAP, false, {GRADIENT, 0}, -1},
        {"gradient reversed", GRAPH_FILTER_GRADIENT_MAP, false, {GRADIENT, 1}, -1},
        {"gradient premultiplied", GRAPH_FILTER_PMA_GRADIENT_MAP, true, {GRADIENT, 0}, -1, {{0, 4, 4}}},
        {"gradient reversed premultiplied", GRAPH_FILTER_PMA_GRADIENT_MAP, true, {GRADIENT, 1}, -1, {{0, 4, 4}}},
        // Strengths that reach well into each kernel's outer taps.
        {"gauss 8", GRAPH_FILTER_GAUSS, false, {8, 150}, -1},
        {"gauss 16", GRAPH_FILTER_GAUSS, false, {16, 900}, -1},
        {"gauss 32", GRAPH_FILTER_GAUSS, false, {32, 4000}, -1},
        // Hue turned by degrees, saturation and brightness in 255ths. The
        // software's model floors its distances, hue, saturation and tone
        // in 256ths: a channel may lie four off, six where the saturation is
        // raised two and a half times. Direct3D 9 brightens in one pass and
        // turns in a second, Direct3D 11 does both in one: the same bounds.
        {"hsb", GRAPH_FILTER_HSB, false, {0, 100, 80, -60}, -1, {{0, 6, 6}}},
        {"hsb desaturated brighter", GRAPH_FILTER_HSB, false, {0, -150, -200, 90}, -1, {{0, 4, 4}}},
        {"hsb hue lock", GRAPH_FILTER_HSB, false, {1, 200, 50, 30}, -1, {{0, 4, 4}}},
        {"hsb premultiplied", GRAPH_FILTER_PMA_HSB, true, {0, -45, 120, 40}, -1, {{0, 4, 4}}},
        {"hsb hue lock premultiplied", GRAPH_FILTER_PMA_HSB, true, {1, 300, -100, -20}, -1, {{0, 4, 4}}},
    };
    const int gradient = this->Keep(GraphOf(256, 3, GradientPixel));
    for (const FilterCase &c : cases) {
        const int source = this->Keep(GraphOf(SIDE, SIDE, c.premultiplied ? Premultiplied : Straight));
        const std::vector<uint32_t> input = CopiedGraphPixels(source);
        int p[5];
        std::copy_n(c.params, 5, p);
        if (p[0] == GRADIENT) p[0] = gradient;
        const auto results = this->RunBoth([&](int destination) {
            return ApplyGraphFilterTo(source, destination, c.type, p[0], p[1], p[2], p[3], p[4]);
        });
        // Thresholds are compared in floats on the device and in 12-bit
        // fixed point by the software: one step either side may fall apart.
        const auto away = [&](int i) {
            return c.threshold < 0 || std::abs(SoftLuma(input[size_t(i)], c.premultiplied) - c.threshold) > 1;
        };
        EXPECT_EQ(CountDiffering(results.shader, results.software, this->ToleranceOf(c.tolerance), c.name, away), 0)
            << c.name;
    }
}

TYPED_TEST(GraphFilterOnEveryRenderer, EachBasicBlendLooksAsTheSoftwareLoopsMakeIt)
{
    if (!this->Hardware()) GTEST_SKIP() << "the software loops are the reference";
    // Every formula; type 1 is the RGBA mix.
    const int formulas[] = {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    for (const bool premultiplied : {false, true}) {
        const int source = this->Keep(GraphOf(SIDE, SIDE, premultiplied ? Premultiplied : Straight));
        const int blend = this->Keep(GraphOf(SIDE, SIDE, premultiplied ? BlendPremultiplied : BlendStraight));
        for (const int formula : formulas) {
            const int type = formula + (premultiplied ? GRAPH_BLEND_PMA_FIRST : 0);
            for (const int ratio : {255, 128}) {
                const auto results = this->RunBoth([&](int destination) {
                    return ApplyGraphBlendTo(source, blend, destination, ratio, type);
                });
                const std::string what = "blend type " + std::to_string(type) + " ratio " + std::to_string(ratio);
                // The software floors where the device rounds: through the
                // un-premultiply and premultiply tables twice, and once more
                // in the alpha-channel forms' division by the combined alpha,
                // which all grow as alpha falls; a premultiplied light formula
                // may take the other half for a channel at 128.
                const bool alphaForm = formula == GRAPH_BLEND_NORMAL_ALPHA_CH || formula == GRAPH_BLEND_ADD_ALPHA_CH;
                const Tolerance tolerance = premultiplied ? Tolerance{{0, 5, 5}}
                                            : alphaForm   ? Tolerance{{0, 4, 4}}
                                                          : DEVICE_ROUNDING;
                // Dodge and burn divide by the blend's distance from white
                // and from black: where that is under a quarter of the range,
                // one step of the un-premultiplied colours moves the result
                // by more than four; those pixels are not compared.
                const auto conditioned = [&](int i) {
                    if (!premultiplied || (formula != GRAPH_BLEND_DODGE && formula != GRAPH_BLEND_BURN)) return true;
                    const uint32_t pixel = BlendPixel(i % SIDE, i / SIDE, true);
                    uint8_t bytes[4];
                    std::memcpy(bytes, &pixel, 4);
                    int bgr[3];
                    StraightColor(bytes, 1, bgr);
                    for (const int c : bgr)
                        if (formula == GRAPH_BLEND_DODGE ? c > 191 : c < 63) return false;
                    return true;
                };
                EXPECT_EQ(CountDiffering(results.shader, results.software, this->ToleranceOf(tolerance), what,
                                         conditioned),
                          0)
                    << what;
            }
        }
    }
}

// Channel moves only: exact. Every kind of shader choice first (the pack,
// also with the graphs exchanged; grey and kept colour with the blend's
// alpha, also exchanged; the general shader), each also with the blend
// graph read at a place of its own and the result put elsewhere; then
// mixes drawn at random.
TYPED_TEST(GraphFilterOnEveryRenderer, EachChannelMixMovesTheChannelsAsTheSoftwareMix)
{
    if (!this->Hardware()) GTEST_SKIP() << "the software loops are the reference";
    struct Mix {
        int r, g, b, a;
    };
    std::vector<Mix> mixes = {{0, 1, 2, 3}, {2, 1, 0, 3}, {4, 5, 6, 7}, {7, 4, 4, 5}, {5, 5, 5, 0}, {1, 1, 1, 7},
                              {0, 1, 2, 6}, {4, 5, 6, 3}, {3, 7, 0, 4}, {3, 3, 3, 4}, {6, 1, 4, 2}};
    const size_t chosen = mixes.size();
    for (const uint64_t seed : {0x3A11u, 0x3D11u}) {
        QnTools::SplitMix64 rng(seed);
        for (int i = 0; i < 16; ++i) {
            const uint64_t draw = rng.Next();
            mixes.push_back({int(draw & 7), int(draw >> 8 & 7), int(draw >> 16 & 7), int(draw >> 24 & 7)});
        }
    }
    const int source = this->Keep(GraphOf(SIDE, SIDE, Straight));
    const int blend = this->Keep(GraphOf(SIDE, SIDE, BlendStraight));
    for (size_t i = 0; i < mixes.size(); ++i) {
        const Mix &m = mixes[i];
        const std::string what = "mix " + std::to_string(m.r) + std::to_string(m.g) + std::to_string(m.b) +
                                 std::to_string(m.a);
        const auto whole = this->RunBoth([&](int destination) {
            return ApplyGraphBlendTo(source, blend, destination, 100, GRAPH_BLEND_RGBA_MIX, m.r, m.g, m.b, m.a);
        });
        EXPECT_EQ(CountDiffering(whole.shader, whole.software, 0, what), 0) << what;
        if (i >= chosen) continue;
        const auto placed = this->RunBoth([&](int destination) {
            return ApplyGraphBlendRectTo(source, blend, destination, 8, 4, 40, 36, 20, 11, 3, 5, 255,
                                         GRAPH_BLEND_RGBA_MIX, m.r, m.g, m.b, m.a);
        });
        EXPECT_EQ(CountDiffering(placed.shader, placed.software, 0, what + " placed"), 0) << what;
    }
}

// Luma in blue, chroma in the UV graph's blue (Cb) and green (Cr), each
// running through its range; the other channels hold noise the conversion
// must not read. The UV graph at full size, halved either way or both, and
// quartered across; a program's full-range conversion and a movie's
// limited-range one.
TYPED_TEST(GraphFilterOnEveryRenderer, YuvToRgbConvertsAsTheSoftwareLoopsDo)
{
    const int luma = this->Keep(GraphOf(SIDE, SIDE, [](int x, int y) {
        return 0xFF000000u | uint32_t((x * 37) & 0xFF) << 16 | uint32_t((x * 3 + y * 5) & 0xFF) | uint32_t(y * 4) << 8;
    }));
    if (this->Hardware()) {
        struct Case {
            const char *name;
            int type, uvWidth, uvHeight;
        };
        const Case cases[] = {
            {"full", GRAPH_FILTER_Y2UV1_TO_RGB, 64, 64},
            {"half both", GRAPH_FILTER_Y2UV1_TO_RGB, 32, 32},
            {"half across", GRAPH_FILTER_Y2UV1_TO_RGB, 32, 64},
            {"half down", GRAPH_FILTER_Y2UV1_TO_RGB, 64, 32},
            {"quarter across", GRAPH_FILTER_Y2UV1_TO_RGB, 16, 64},
            {"alpha picture", GRAPH_FILTER_Y2UV1_TO_RGB_RRA, 32, 32},
            {"alpha picture full", GRAPH_FILTER_Y2UV1_TO_RGB_RRA, 64, 64},
        };
        for (const Case &c : cases) {
            const int uv = this->Keep(GraphOf(c.uvWidth, c.uvHeight, [](int x, int y) {
                return 0xFF000000u | uint32_t((x * 29 + y * 7) & 0xFF) << 16 | uint32_t((y * 11 + x) & 0xFF) << 8 |
                       uint32_t((x * 9 + 200 - y * 3) & 0xFF);
            }));
            const bool rra = c.type == GRAPH_FILTER_Y2UV1_TO_RGB_RRA;
            const auto results = this->RunBoth([&](int destination) {
                return ApplyGraphFilterRectTo(luma, destination, 0, 0, rra ? SIDE / 2 : SIDE, SIDE, 0, 0, c.type, uv);
            });
            // The device rounds where the software floors, minus just under
            // a half step: they part only where a result lies within a
            // hundredth of a step above a whole one.
            EXPECT_EQ(CountDiffering(results.shader, results.software, 1, c.name), 0) << c.name;
            // A movie's planes, by the limited-range rule of its frames.
            const auto movie = this->RunBoth([&](int destination) {
                return ConvertMoviePlanesToGraph(luma, uv, destination, SIDE, SIDE, rra, YUV_RANGE_LIMITED);
            });
            EXPECT_EQ(CountDiffering(movie.shader, movie.software, 1, c.name), 0) << c.name << ", limited range";
        }
    }
    // Without a UV graph no source graph says where its chroma lies: every
    // renderer refuses the conversion and leaves the destination, by the
    // software loops and on the shader path, whose pass has no shader to
    // load and says so in the log on every call.
    for (const int type : {GRAPH_FILTER_Y2UV2_TO_RGB, GRAPH_FILTER_Y2UV2_TO_RGB_RRA}) {
        const bool rra = type == GRAPH_FILTER_Y2UV2_TO_RGB_RRA;
        const std::wstring line = std::wstring(L"フィルター用シェーダーの作成に失敗しました ") +
                                  (rra ? L"Y2uv2ToRgb_RRA.pso" : L"Y2uv2ToRgb.pso");
        for (const int shaders : {1, 0}) {
            if (this->Hardware()) GraphicsState.shaderPipeline = shaders;
            const int logged = this->Hardware() && shaders == 1 ? 1 : 0;
            for (int call = 0; call < 2; ++call) {
                SCOPED_TRACE(testing::Message() << "type " << type << ", shaders " << shaders << ", call " << call);
                const int destination = this->MarkedDestination();
                const std::vector<uint32_t> before = CopiedGraphPixels(destination);
                this->SuiteLog()->clear();
                EXPECT_EQ(ApplyGraphFilterRectTo(luma, destination, 0, 0, rra ? SIDE / 2 : SIDE, SIDE, 0, 0, type), -1);
                const std::vector<std::wstring> entries = this->SuiteLog()->entries();
                EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                                        [&](const std::wstring &e) { return e.find(line) != std::wstring::npos; }),
                          logged);
                EXPECT_EQ(CountDiffering(CopiedGraphPixels(destination), before, 0, "no UV graph"), 0);
            }
        }
        if (this->Hardware()) GraphicsState.shaderPipeline = 1;
    }
}

// A graph that starts 16 texels into its parent's texture, and one divided
// into pieces (on a device: the software renderer's graph is one piece),
// inverted into a marked destination: the pixels are checked against the
// inverted fixture (the software loops cannot read such graphs on a
// device), the rest of the destination keeps its marker.
TYPED_TEST(GraphFilterOnEveryRenderer, ACutOrDividedGraphIsFilteredWhereItsPixelsLie)
{
    const int parent = this->Keep(GraphOf(SIDE, SIDE, Straight));
    const int cut = this->Keep(DeriveGraphFromRect(16, 8, 32, 40, parent));
    ASSERT_GT(cut, 0);
    BASEIMAGE image = QnTest::MakePatternImage(SIDE, SIDE, Straight);
    const int32_t maxWidth = GraphicsState.maxTextureWidth, maxHeight = GraphicsState.maxTextureHeight;
    GraphicsState.maxTextureWidth = GraphicsState.maxTextureHeight = 32;
    const int divided = this->Keep(MakeGraphFromBaseImage(&image));
    GraphicsState.maxTextureWidth = maxWidth;
    GraphicsState.maxTextureHeight = maxHeight;
    FreeBaseImagePixels(&image);
    ASSERT_GT(divided, 0);
    if (this->Hardware()) {
        ASSERT_GT(LookupLoadedGraph(divided)->drawList.count, 1);
    }
    struct Case {
        int graph, left, top, width, height;
        const char *name;
    };
    for (const Case &c : {Case{cut, 16, 8, 32, 40, "cut"}, Case{divided, 0, 0, SIDE, SIDE, "divided"}}) {
        const int destination = this->MarkedDestination();
        ASSERT_EQ(ApplyGraphFilterTo(c.graph, destination, GRAPH_FILTER_INVERT), 0);
        std::vector<uint32_t> want(size_t(SIDE) * SIDE, MARKER);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                want[size_t(y) * SIDE + x] = Pixel(c.left + x, c.top + y, false) ^ 0x00FFFFFFu;
        EXPECT_EQ(CountDiffering(CopiedGraphPixels(destination), want, 0, c.name), 0) << c.name;
    }
}

// ---- Answers every renderer gives alike ------------------------------------------------------------

// A gradient map without a gradient graph has no colour to map to: every
// renderer refuses it before anything is drawn.
TYPED_TEST(GraphFilterOnEveryRenderer, AGradientMapWithoutAGradientIsRefusedAndLeavesTheDestination)
{
    const int source = this->Keep(GraphOf(SIDE, SIDE, Straight));
    const int destination = this->MarkedDestination();
    const std::vector<uint32_t> before = CopiedGraphPixels(destination);
    const int released = GraphOf(4, 1, GradientPixel);
    ReleaseGraph(released);
    for (const int gradient : {-1, 0, released}) {
        for (const int type : {GRAPH_FILTER_GRADIENT_MAP, GRAPH_FILTER_PMA_GRADIENT_MAP}) {
            for (const int reverse : {0, 1}) {
                EXPECT_EQ(ApplyGraphFilterTo(source, destination, type, gradient, reverse), -1)
                    << "gradient " << gradient << " type " << type << " reverse " << reverse;
            }
        }
        EXPECT_EQ(ApplyGraphFilter(destination, GRAPH_FILTER_GRADIENT_MAP, gradient, 0), -1) << "in place";
    }
    EXPECT_EQ(CountDiffering(CopiedGraphPixels(destination), before, 0, "refused gradient map"), 0);
}

// Any non-zero fill flag fills the clipped pixels with the fill colour, as
// flag 1 does; flag 0 leaves them as the destination held them.
TYPED_TEST(GraphFilterOnEveryRenderer, ABrightClipFillsWithAnyNonZeroFillFlag)
{
    const int source = this->Keep(GraphOf(SIDE, SIDE, Straight));
    const std::vector<uint32_t> input = CopiedGraphPixels(source);
    const auto clip = [&](int flag) {
        const int destination = this->MarkedDestination();
        EXPECT_EQ(ApplyGraphFilterTo(source, destination, GRAPH_FILTER_BRIGHT_CLIP, 5, 140, flag, 0xFF8000, 255), 0)
            << "flag " << flag;
        return CopiedGraphPixels(destination);
    };
    const std::vector<uint32_t> marked = CopiedGraphPixels(this->MarkedDestination());
    const std::vector<uint32_t> none = clip(0), one = clip(1);
    const auto beyond = [&](int i) { return SoftLuma(input[size_t(i)], false) > 141; };
    const auto within = [&](int i) { return SoftLuma(input[size_t(i)], false) < 139; };
    ASSERT_GT(std::count_if(input.begin(), input.end(), [](uint32_t p) { return SoftLuma(p, false) > 141; }), 100);
    EXPECT_EQ(CountDiffering(none, marked, 0, "no fill keeps the destination", beyond), 0);
    const int copied = this->ToleranceOf(DEVICE_ROUNDING);
    EXPECT_EQ(CountDiffering(none, input, copied, "no fill copies the rest", within), 0);
    EXPECT_EQ(CountDiffering(one, input, copied, "fill copies the rest", within), 0);
    for (const int flag : {2, -1, 255}) {
        EXPECT_EQ(CountDiffering(clip(flag), one, 0, "fill flag " + std::to_string(flag)), 0);
    }
}

TYPED_TEST(GraphFilterOnEveryRenderer, AnInPlaceClipWithoutFillKeepsTheClippedPixels)
{
    // The work texture of this size holds another graph's pixels first.
    const int other = this->Keep(GraphOf(SIDE, SIDE, BlendStraight, false));
    ASSERT_EQ(ApplyGraphFilter(other, GRAPH_FILTER_INVERT), 0);
    // A clip without fill in place changes nothing, where it clips or not,
    // on a drawable graph and on one that cannot be drawn to.
    for (const bool drawable : {true, false}) {
        const int graph = this->Keep(GraphOf(SIDE, SIDE, Straight, drawable));
        const std::vector<uint32_t> before = CopiedGraphPixels(graph);
        ASSERT_EQ(ApplyGraphFilter(graph, GRAPH_FILTER_BRIGHT_CLIP, 5, 120, 0, 0, 0), 0);
        EXPECT_EQ(CountDiffering(CopiedGraphPixels(graph), before, 0, drawable ? "drawable" : "ordinary"), 0);
    }
}
