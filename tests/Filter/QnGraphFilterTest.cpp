// The graph filter and blend front end on a started 32-bit software screen,
// on A8R8G8B8 graphs whose pixels (alpha included) the test makes: refusals
// leave every graph as it was; the clipping of source, destination and blend
// positions checked on the pixels the invert filter and the RGBA mix blend
// really wrote; one graph as source, blend graph and destination at
// overlapping areas against separate graphs of the same pixels; the run table
// after a whole rewrite and a derived graph's rectangle; the UV size check; the converted parameters and the call
// record read from inside the recording back end's entries with the shader
// pipeline on; the pass loop's order and its failure; the shader slots.

#include "Base/QnHandle.h"
#include "Filter/QnGraphFilterTestSupport.h"
#include "Image/QnMemImg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Quarn;
using QnTest::Pattern;
using QnTest::Picture;

namespace {

uint32_t InvertColor(uint32_t p) { return (p & 0xFF000000u) | (~p & 0xFFFFFFu); }

class GraphFilterFrontEnd : public QnTest::FilterGraphs {};

// ---- Refusals -------------------------------------------------------------------------------

TEST_F(GraphFilterFrontEnd, BadTypesRectanglesAndHandlesAreRefusedWithNothingChanged)
{
    const int s = MakeGraph(16, 12, 1), b = MakeGraph(16, 12, 2), d = MakeGraph(16, 12, 3);
    const int uvThird = MakeGraph(5, 12, 4);
    const int gone = MakeGraph(4, 4, 5);
    graphs_.pop_back();
    ASSERT_EQ(ReleaseGraph(gone), 0);
    const Picture before[] = {Pixels(s), Pixels(b), Pixels(d)};

    const struct {
        const char *what;
        std::function<int()> call;
    } cases[] = {
        {"filter type 25", [&] { return ApplyGraphFilter(s, 25); }},
        {"filter type -1", [&] { return ApplyGraphFilterTo(s, d, -1); }},
        {"blend type 34", [&] { return ApplyGraphBlend(s, b, 255, 34); }},
        {"blend type -1", [&] { return ApplyGraphBlendTo(s, b, d, 255, -1); }},
        {"reversed x", [&] { return ApplyGraphFilterRectTo(s, d, 8, 0, 4, 4, 0, 0, GRAPH_FILTER_INVERT); }},
        {"empty y", [&] { return ApplyGraphFilterRectTo(s, d, 0, 3, 4, 3, 0, 0, GRAPH_FILTER_INVERT); }},
        {"reversed blend rect",
         [&] { return ApplyGraphBlendRectTo(s, b, d, 0, 5, 4, 1, 0, 0, 0, 0, 255, 1, 4, 5, 6, 7); }},
        {"unknown source", [&] { return ApplyGraphFilter(0x7123456, GRAPH_FILTER_INVERT); }},
        {"released source", [&] { return ApplyGraphFilterTo(gone, d, GRAPH_FILTER_INVERT); }},
        {"released destination", [&] { return ApplyGraphFilterTo(s, gone, GRAPH_FILTER_INVERT); }},
        {"bad blend graph", [&] { return ApplyGraphBlendTo(s, gone, d, 255, 1, 4, 5, 6, 7); }},
        {"UV a third as wide", [&] { return ApplyGraphFilterTo(s, d, GRAPH_FILTER_Y2UV1_TO_RGB, uvThird); }},
        {"UV a third as wide, RRA", [&] { return ApplyGraphFilterTo(s, d, GRAPH_FILTER_Y2UV1_TO_RGB_RRA, uvThird); }},
        {"UV not a graph", [&] { return ApplyGraphFilterTo(s, d, GRAPH_FILTER_Y2UV1_TO_RGB, gone); }},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.call(), -1) << c.what;
        EXPECT_EQ(Pixels(s), before[0]) << c.what;
        EXPECT_EQ(Pixels(b), before[1]) << c.what;
        EXPECT_EQ(Pixels(d), before[2]) << c.what;
    }

    // A graph still loading is refused as source, destination and blend graph.
    for (int loading : {s, d, b}) {
        ASSERT_EQ(BeginHandleAsyncLoad(loading, -1), 0);
        EXPECT_EQ(ApplyGraphBlendTo(s, b, d, 255, 1, 4, 5, 6, 7), -1) << loading;
        ASSERT_EQ(EndHandleAsyncLoad(loading), 0);
    }
    EXPECT_EQ(Pixels(d), before[2]);
}

TEST_F(GraphFilterFrontEnd, ScalingFiltersWithoutShadersSucceedAndChangeNothing)
{
    const int g = MakeGraph(16, 16, 1);
    const Picture before = Pixels(g);
    EXPECT_EQ(ApplyGraphFilter(g, GRAPH_FILTER_BICUBIC, 3, 4), 0);
    EXPECT_EQ(ApplyGraphFilter(g, GRAPH_FILTER_LANCZOS3, 3, 4), 0);
    EXPECT_EQ(Pixels(g), before);
}

// ---- Pixels ---------------------------------------------------------------------------------

TEST_F(GraphFilterFrontEnd, InvertChangesColoursAndKeepsAlpha)
{
    const int g = MakeGraph(20, 10, 1);
    const Picture before = Pixels(g);
    ASSERT_EQ(ApplyGraphFilter(g, GRAPH_FILTER_INVERT), 0);
    Picture expected = before;
    for (uint32_t &p : expected) p = InvertColor(p);
    EXPECT_EQ(Pixels(g), expected);

    // Premultiplied: each colour un-premultiplied, inverted and premultiplied
    // again with the pixel's alpha.
    const auto pma = [](uint32_t p) {
        const uint32_t a = p >> 24;
        uint32_t out = p & 0xFF000000u;
        for (int shift : {0, 8, 16}) {
            const uint32_t c = (p >> shift) & 0xFF;
            const uint32_t straight = a == 0 ? 0 : std::min<uint32_t>(255, 255 * c / a);
            out |= ((255 - straight) * a / 255) << shift;
        }
        return out;
    };
    const Picture inverted = Pixels(g);
    ASSERT_EQ(ApplyGraphFilter(g, GRAPH_FILTER_PMA_INVERT), 0);
    for (size_t i = 0; i < inverted.size(); ++i) ASSERT_EQ(Pixels(g)[i], pma(inverted[i])) << i;
}

// The invert filter's rectangle from s into d: the block of d at (dx, dy)
// of size w x h holds s from (sx, sy) inverted, the rest of d is unchanged.
TEST_F(GraphFilterFrontEnd, RectanglesAreClippedAgainstBothGraphs)
{
    const int s = MakeGraph(40, 12, 1);
    const struct {
        const char *what;
        int x1, y1, x2, y2, destX, destY;
        int sx, sy, dx, dy, w, h;   // the block written; w 0 for none
    } cases[] = {
        {"inside", 2, 1, 12, 5, 3, 4, 2, 1, 3, 4, 10, 4},
        {"negative x1 moves the destination", -10, 0, 20, 10, 0, 0, 0, 0, 10, 0, 20, 10},
        {"negative y1 too", 0, -3, 5, 4, 1, 1, 0, 0, 1, 4, 5, 4},
        {"negative destination moves the source", 0, 0, 10, 10, -4, -2, 4, 2, 0, 0, 6, 8},
        {"past the source is cut", 30, 8, 100, 50, 0, 0, 30, 8, 0, 0, 10, 4},
        {"past the destination is cut", 0, 0, 40, 12, 25, 10, 0, 0, 25, 10, 7, 2},
        {"destination position beyond it", 0, 0, 4, 4, 32, 0, 0, 0, 0, 0, 0, 0},
        {"source corner beyond it", 40, 0, 44, 4, 0, 0, 0, 0, 0, 0, 0, 0},
        {"nothing left after the clip", -10, 0, -2, 4, 0, 0, 0, 0, 0, 0, 0, 0},
        {"nothing left after the destination clip", 0, 0, 4, 4, -5, 0, 0, 0, 0, 0, 0, 0},
    };
    const Picture source = Pixels(s);
    for (const auto &c : cases) {
        const int d = MakeGraph(32, 12, 2);
        Picture expected = Pixels(d);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                expected[(c.dy + y) * 32 + c.dx + x] = InvertColor(source[(c.sy + y) * 40 + c.sx + x]);
        EXPECT_EQ(ApplyGraphFilterRectTo(s, d, c.x1, c.y1, c.x2, c.y2, c.destX, c.destY, GRAPH_FILTER_INVERT), 0)
            << c.what;
        EXPECT_EQ(Pixels(d), expected) << c.what;
    }
    EXPECT_EQ(Pixels(s), source);
}

TEST_F(GraphFilterFrontEnd, RgbaMixReadsTheBlendGraphAtItsPosition)
{
    const int s = MakeGraph(16, 12, 1), b = MakeGraph(16, 12, 2);
    const Picture source = Pixels(s), blend = Pixels(b);
    const auto channel = [](uint32_t p, int selector) { return (p >> (selector == 3 ? 24 : 16 - 8 * selector)) & 0xFF; };
    // Output red, green, blue, alpha from the selectors; 8 leaves zero.
    const auto mix = [&](uint32_t sp, uint32_t bp, const int (&sel)[4]) {
        uint32_t out = 0;
        const int shifts[4] = {16, 8, 0, 24};
        for (int i = 0; i < 4; ++i)
            if (sel[i] <= 7) out |= (sel[i] < 4 ? channel(sp, sel[i]) : channel(bp, sel[i] - 4)) << shifts[i];
        return out;
    };
    const struct {
        const char *what;
        int x1, y1, x2, y2, bx, by, dx, dy;
        int sel[4];
        int bsx, bsy;   // where the blend is read for the written block's corner
        int sx, sy, ox, oy, w, h;
    } cases[] = {
        {"blend position", 2, 3, 10, 8, 5, 6, 0, 0, {4, 5, 6, 7}, 5, 6, 2, 3, 0, 0, 8, 5},
        {"blend colours, source alpha", 0, 0, 6, 6, 1, 2, 3, 3, {4, 5, 6, 3}, 1, 2, 0, 0, 3, 3, 6, 6},
        {"swizzled", 1, 1, 5, 5, 0, 0, 0, 0, {2, 7, 0, 5}, 0, 0, 1, 1, 0, 0, 4, 4},
        {"selector past 7 stays zero", 0, 0, 4, 4, 0, 0, 0, 0, {4, 9, 6, 3}, 0, 0, 0, 0, 0, 0, 4, 4},
        {"clipped x1 moves the blend position", -3, 0, 5, 4, 4, 4, 0, 0, {4, 5, 6, 7}, 7, 4, 0, 0, 3, 0, 5, 4},
        {"clipped destination moves it too", 0, 0, 6, 4, 2, 1, -2, 0, {4, 5, 6, 7}, 4, 1, 2, 0, 0, 0, 4, 4},
    };
    for (const auto &c : cases) {
        const int d = MakeGraph(16, 12, 3);
        Picture expected = Pixels(d);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                expected[(c.oy + y) * 16 + c.ox + x] =
                    mix(source[(c.sy + y) * 16 + c.sx + x], blend[(c.bsy + y) * 16 + c.bsx + x], c.sel);
        EXPECT_EQ(ApplyGraphBlendRectTo(s, b, d, c.x1, c.y1, c.x2, c.y2, c.bx, c.by, c.dx, c.dy, 255,
                                        GRAPH_BLEND_RGBA_MIX, c.sel[0], c.sel[1], c.sel[2], c.sel[3]),
                  0)
            << c.what;
        EXPECT_EQ(Pixels(d), expected) << c.what;
    }

    // Without a position the blend graph is read under the source rectangle.
    ASSERT_EQ(ApplyGraphBlend(s, b, 0, GRAPH_BLEND_PMA_RGBA_MIX, 4, 5, 6, 7), 0);
    EXPECT_EQ(Pixels(s), blend);
}

TEST_F(GraphFilterFrontEnd, ABlendGraphSmallerThanTheAreaReadsZeroBeyondIt)
{
    const int s = MakeGraph(12, 10, 1), b = MakeGraph(8, 6, 2), d = MakeGraph(12, 10, 3);
    const Picture blend = Pixels(b);
    ASSERT_EQ(ApplyGraphBlendTo(s, b, d, 255, GRAPH_BLEND_RGBA_MIX, 4, 5, 6, 7), 0);
    const Picture out = Pixels(d);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x)
            ASSERT_EQ(out[y * 12 + x], x < 8 && y < 6 ? blend[y * 8 + x] : 0u) << x << "," << y;
    // The same from a blend position that runs off the blend graph.
    const int d2 = MakeGraph(12, 10, 3);
    ASSERT_EQ(ApplyGraphBlendRectTo(s, b, d2, 0, 0, 4, 4, 6, 4, 0, 0, 255, GRAPH_BLEND_RGBA_MIX, 4, 5, 6, 7), 0);
    const Picture out2 = Pixels(d2);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            ASSERT_EQ(out2[y * 12 + x], x < 2 && y < 2 ? blend[(4 + y) * 8 + 6 + x] : 0u) << x << "," << y;
}

TEST_F(GraphFilterFrontEnd, AFilteredGraphDrawsItsNewPixels)
{
    // Opaque, so the draw shows the colours as they are; the filter rewrites
    // only part of the graph, so whatever the draw keeps besides the pixels
    // must be brought up to date.
    const int g = MakeGraph(16, 8, 1, 0xFF000000u);
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    ASSERT_EQ(PutGraph(0, 0, g, 1), 0);
    ASSERT_EQ(ApplyGraphFilterRectTo(g, g, 4, 2, 12, 6, 4, 2, GRAPH_FILTER_INVERT), 0);
    ASSERT_EQ(PutGraph(0, 0, g, 1), 0);
    const Picture expected = Pixels(g);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            const uint32_t original = Pattern(x, y, 1) | 0xFF000000u;
            ASSERT_EQ(expected[y * 16 + x], x >= 4 && x < 12 && y >= 2 && y < 6 ? InvertColor(original) : original);
            ASSERT_EQ(GetMemImgPixel(&GraphicsState.screenImage, x, y) & 0xFFFFFFu, expected[y * 16 + x] & 0xFFFFFFu)
                << x << "," << y;
        }
}

// One graph as source (or blend graph) and destination at overlapping
// areas gives what two graphs of the same pixels give: each pixel is read as
// it was before the call, whichever way the areas overlap.
TEST_F(GraphFilterFrontEnd, OverlappingAreasOfOneGraphReadItsPixelsAsTheyWere)
{
    using Call = std::function<int(int source, int blend, int dest, const int (&r)[6])>;
    const struct {
        const char *what;
        Call call;
    } operations[] = {
        {"invert",
         [](int s, int, int d, const int(&r)[6]) {
             return ApplyGraphFilterRectTo(s, d, r[0], r[1], r[2], r[3], r[4], r[5], GRAPH_FILTER_INVERT);
         }},
        {"mono",
         [](int s, int, int d, const int(&r)[6]) {
             return ApplyGraphFilterRectTo(s, d, r[0], r[1], r[2], r[3], r[4], r[5], GRAPH_FILTER_MONO, 40, -30);
         }},
        {"bright clip keeping the rest",
         [](int s, int, int d, const int(&r)[6]) {
             return ApplyGraphFilterRectTo(s, d, r[0], r[1], r[2], r[3], r[4], r[5], GRAPH_FILTER_BRIGHT_CLIP, 2, 100,
                                           0, 0, 0);
         }},
        {"gauss",
         [](int s, int, int d, const int(&r)[6]) {
             return ApplyGraphFilterRectTo(s, d, r[0], r[1], r[2], r[3], r[4], r[5], GRAPH_FILTER_GAUSS, 8, 100);
         }},
        // The blend graph is the one graph too, read at the source corner
        // moved by one pixel.
        {"normal blend",
         [](int s, int b, int d, const int(&r)[6]) {
             return ApplyGraphBlendRectTo(s, b, d, r[0], r[1], r[2], r[3], r[0] + 1, r[1], r[4], r[5], 200,
                                          GRAPH_BLEND_NORMAL);
         }},
        {"multiple blend, alpha only",
         [](int s, int b, int d, const int(&r)[6]) {
             return ApplyGraphBlendRectTo(s, b, d, r[0], r[1], r[2], r[3], r[0], r[1] + 1, r[4], r[5], 255,
                                          GRAPH_BLEND_MULTIPLE_A_ONLY);
         }},
    };
    // x1, y1, x2, y2 and the destination corner.
    const int areas[][6] = {
        {0, 0, 10, 6, 3, 2}, {3, 2, 13, 8, 0, 0}, {0, 0, 16, 7, 0, 1}, {1, 0, 15, 8, 0, 0}, {2, 1, 12, 7, 2, 1},
    };
    for (const auto &operation : operations)
        for (const auto &area : areas) {
            const int one = MakeGraph(16, 8, 4);
            const int source = MakeGraph(16, 8, 4), blend = MakeGraph(16, 8, 4), dest = MakeGraph(16, 8, 4);
            ASSERT_EQ(operation.call(source, blend, dest, area), 0) << operation.what;
            ASSERT_EQ(operation.call(one, one, one, area), 0) << operation.what;
            EXPECT_EQ(Pixels(one), Pixels(dest)) << operation.what << " from " << area[0] << "," << area[1] << " to "
                                                 << area[4] << "," << area[5];
        }
}

// A filter that rewrites a whole graph leaves what a whole upload of the
// same pixels leaves: the run table rebuilt for the new alpha, so that the
// keyed draw shows the new pixels.
TEST_F(GraphFilterFrontEnd, AWholeGraphRewrittenKeepsItsRunTableCurrent)
{
    const int big = MakeGraph(32, 16, 5), pattern = MakeGraph(16, 8, 6);
    const struct {
        const char *what;
        std::function<int(int graph)> call;
    } cases[] = {
        {"alpha-only blend in place", [&](int g) { return ApplyGraphBlend(g, pattern, 255, GRAPH_BLEND_MULTIPLE_A_ONLY); }},
        {"down scale into it", [&](int g) { return ApplyGraphFilterTo(big, g, GRAPH_FILTER_DOWN_SCALE, 2); }},
    };
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    for (const auto &c : cases) {
        const int g = MakeGraph(16, 8, 7);
        ASSERT_EQ(c.call(g), 0) << c.what;
        const int fresh = MakeGraph(16, 8, Pixels(g));
        const MEMIMGSTORE &filtered = *GetGraphMemImg(g)->store, &uploaded = *GetGraphMemImg(fresh)->store;
        ASSERT_EQ(uploaded.runTableValid, 1) << c.what;
        EXPECT_EQ(filtered.runTableValid, 1) << c.what;
        // The codes up to each row's end code, then the masks and the
        // quarters word; what lies past the last end code is slack.
        size_t codes = 0;
        for (int row = 0; row < 8; ++row)
            while (uploaded.runTable[codes++] != 0xC0) {}
        EXPECT_EQ(std::memcmp(filtered.runTable, uploaded.runTable, codes), 0) << c.what;
        const size_t masks = MemImgRunMaskOffset(16, 8);
        EXPECT_EQ(std::memcmp(filtered.runTable + masks, uploaded.runTable + masks, MemImgRunTableBytes(16, 8) - masks), 0)
            << c.what;
        Picture drawn[2];
        for (int i = 0; i < 2; ++i) {
            FillMemImgRect(&GraphicsState.screenImage, nullptr, 0x00406080u);
            ASSERT_EQ(PutGraph(0, 0, i == 0 ? g : fresh, 1), 0);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 16; ++x) drawn[i].push_back(GetMemImgPixel(&GraphicsState.screenImage, x, y));
        }
        EXPECT_EQ(drawn[0], drawn[1]) << c.what;
    }
}

// A derived graph's pixels are its parent's: a filter on it rewrites only
// its rectangle of the parent, and the parent draws them.
TEST_F(GraphFilterFrontEnd, ADerivedGraphFiltersItsRectangleOfTheParent)
{
    const int parent = MakeGraph(16, 8, 1, 0xFF000000u);
    const int derived = DeriveGraphFromRect(4, 2, 8, 4, parent);
    ASSERT_GE(derived, 0);
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    ASSERT_EQ(PutGraph(0, 0, parent, 1), 0);
    ASSERT_EQ(ApplyGraphFilter(derived, GRAPH_FILTER_INVERT), 0);
    ASSERT_EQ(PutGraph(0, 0, parent, 1), 0);
    const Picture pixels = Pixels(parent);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            const uint32_t original = Pattern(x, y, 1) | 0xFF000000u;
            ASSERT_EQ(pixels[y * 16 + x], x >= 4 && x < 12 && y >= 2 && y < 6 ? InvertColor(original) : original)
                << x << "," << y;
            ASSERT_EQ(GetMemImgPixel(&GraphicsState.screenImage, x, y) & 0xFFFFFFu, pixels[y * 16 + x] & 0xFFFFFFu)
                << x << "," << y;
        }
    ReleaseGraph(derived);
}

TEST_F(GraphFilterFrontEnd, ShaderCacheResetClearsEverySlot)
{
    for (int32_t &slot : GraphFilter.shaderCache) slot = 7;
    EXPECT_EQ(ResetGraphFilterShaderCache(), 0);
    for (int i = 0; i < GRAPH_FILTER_SHADER_SLOTS; ++i) ASSERT_EQ(GraphFilterShaderCache()[i], -1) << i;
    EXPECT_EQ(RefreshGraphFilterPlatform(), 0);
}

// ---- The shader path, through the recording back end -----------------------------------------

class GraphFilterShaderPath : public QnTest::FilterShaderPath {};

// The size check alone: on the shader path an accepted call reaches the back end.
TEST_F(GraphFilterShaderPath, UvGraphsOfFullHalfOrQuarterSizeAreAccepted)
{
    const int s = MakeGraph(40, 20, 1);
    const struct {
        int w, h, result;
    } cases[] = {{40, 20, 0}, {20, 20, 0}, {10, 5, 0}, {40, 10, 0}, {20, 5, 0},
                 {13, 20, -1}, {30, 20, -1}, {40, 7, -1}, {80, 20, -1}, {21, 10, -1}};
    for (const auto &c : cases) {
        const int uv = MakeGraph(c.w, c.h, 2);
        EXPECT_EQ(ApplyGraphFilter(s, GRAPH_FILTER_Y2UV1_TO_RGB, uv), c.result) << c.w << "x" << c.h;
        EXPECT_EQ(ApplyGraphFilter(s, GRAPH_FILTER_Y2UV1_TO_RGB_RRA, uv), c.result) << c.w << "x" << c.h;
    }
}

TEST_F(GraphFilterShaderPath, OnePassRunsInOrderWithoutTheSoftwareLoop)
{
    const int g = MakeGraph(16, 8, 1);
    const Picture before = Pixels(g);
    ASSERT_EQ(ApplyGraphFilter(g, GRAPH_FILTER_INVERT), 0);
    EXPECT_EQ(FilterOps(), (std::vector<std::string>{"FilterBegin", "FilterPrepareGraphs", "FilterInvert", "FilterEnd",
                                                     "FilterTransferResult"}));
    ASSERT_NE(Find("FilterInvert"), nullptr);
    EXPECT_EQ(Find("FilterInvert")->args[1], 0u);
    EXPECT_EQ(Pixels(g), before);
    EXPECT_EQ(record_.kind, 0);
    EXPECT_EQ(record_.source, g);
    EXPECT_EQ(record_.destination, g);
    EXPECT_EQ(record_.blendGraph, -1);
    EXPECT_EQ(record_.scaleFactor, 1);
    EXPECT_EQ(record_.sourceRect[2], 16);
    EXPECT_EQ(record_.sourceRect[3], 8);

    QnTest::RecordingState().calls.clear();
    ASSERT_EQ(ApplyGraphFilter(g, GRAPH_FILTER_PMA_INVERT), 0);
    ASSERT_NE(Find("FilterInvert"), nullptr);
    EXPECT_EQ(Find("FilterInvert")->args[1], 1u);
}

TEST_F(GraphFilterShaderPath, AWorkGraphThatCannotBePreparedFailsTheCallButEndsIt)
{
    const int g = MakeGraph(8, 8, 1);
    QnTest::RecordingState().answers[{1, "FilterPrepareGraphs"}] = -1;
    EXPECT_EQ(ApplyGraphFilter(g, GRAPH_FILTER_INVERT), -1);
    EXPECT_EQ(FilterOps(), (std::vector<std::string>{"FilterBegin", "FilterPrepareGraphs", "FilterEnd",
                                                     "FilterTransferResult"}));
}

TEST_F(GraphFilterShaderPath, RatioIsClampedAndScaled)
{
    const int g = MakeGraph(8, 8, 1), b = MakeGraph(8, 8, 2);
    const struct {
        int ratio;
        float recorded;
    } cases[] = {{300, 1.0f}, {255, 1.0f}, {51, 0.2f}, {0, 0.0f}, {-5, 0.0f}};
    for (const auto &c : cases) {
        ASSERT_EQ(ApplyGraphBlend(g, b, c.ratio, GRAPH_BLEND_ADD), 0) << c.ratio;
        EXPECT_FLOAT_EQ(record_.blendRatio, c.recorded) << c.ratio;
        EXPECT_EQ(record_.kind, 1);
        EXPECT_EQ(record_.blendGraph, b);
        EXPECT_EQ(block_.pma, 0);
    }
    ASSERT_EQ(ApplyGraphBlend(g, b, 10, 17), 0);
    EXPECT_EQ(block_.pma, 1);
}

TEST_F(GraphFilterShaderPath, DownScaleFactorAndItsDestinationRule)
{
    const int g = MakeGraph(64, 48, 1), narrow = MakeGraph(4, 3, 2);
    const struct {
        int divisor, factor;
    } cases[] = {{-3, 2}, {1, 2}, {2, 2}, {3, 4}, {4, 4}, {5, 8}, {100, 8}};
    for (const auto &c : cases) {
        ASSERT_EQ(ApplyGraphFilter(g, GRAPH_FILTER_DOWN_SCALE, c.divisor), 0) << c.divisor;
        EXPECT_EQ(record_.scaleFactor, c.factor) << c.divisor;
        EXPECT_EQ(record_.clearSource, 1);
        EXPECT_EQ(block_.ints[0], c.factor) << c.divisor;
    }
    // Into a 4 x 3 graph by 8 only 32 x 24 source pixels fit.
    ASSERT_EQ(ApplyGraphFilterTo(g, narrow, GRAPH_FILTER_DOWN_SCALE, 8), 0);
    EXPECT_EQ(record_.sourceRect[2], 32);
    EXPECT_EQ(record_.sourceRect[3], 24);
    // Other filters are cut to the destination pixel for pixel.
    ASSERT_EQ(ApplyGraphFilterRectTo(g, narrow, 5, 5, 60, 40, 1, 1, GRAPH_FILTER_INVERT), 0);
    EXPECT_EQ(record_.sourceRect[0], 5);
    EXPECT_EQ(record_.sourceRect[2], 8);
    EXPECT_EQ(record_.sourceRect[3], 7);
}

TEST_F(GraphFilterShaderPath, ParametersArriveConverted)
{
    const int g = MakeGraph(8, 8, 1), gradient = MakeGraph(8, 1, 2);
    const float *f = block_.floats;
    const int32_t *n = block_.ints;
    ASSERT_EQ(ApplyGraphFilter(g, GRAPH_FILTER_MONO, 255, -51), 0);
    EXPECT_FLOAT_EQ(f[0], 100.0f);
    EXPECT_FLOAT_EQ(f[1], -20.0f);

    ASSERT_EQ(ApplyGraphFilter(g, GRAPH_FILTER_GAUSS, 16, 250), 0);
    EXPECT_EQ(n[0], 16);
    EXPECT_FLOAT_EQ(f[0], 2.5f);

    ASSERT_EQ(ApplyGraphFilter(g, GRAPH_FILTER_PMA_HSB, 1, 30, 255, 51), 0);
    EXPECT_EQ(n[0], 1);
    EXPECT_FLOAT_EQ(f[0], 30.0f);
    EXPECT_FLOAT_EQ(f[1], 100.0f);
    EXPECT_FLOAT_EQ(f[2], 20.0f);
    EXPECT_EQ(block_.pma, 1);

    ASSERT_EQ(ApplyGraphFilter(g, GRAPH_FILTER_LEVEL, 10, 240, 150, 5, 250), 0);
    const float level[5] = {10.0f, 240.0f, 1.5f, 5.0f, 250.0f};
    for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(f[i], level[i]) << i;
    EXPECT_EQ(block_.pma, 0);

    // Colours of the 32-bit screen split into four floats with their alphas.
    ASSERT_EQ(ApplyGraphFilter(g, GRAPH_FILTER_PMA_TWO_COLOR, 128, 0xFF3300, 51, 0x0000FF, 255), 0);
    EXPECT_FLOAT_EQ(f[0], 128.0f);
    const float low[4] = {1.0f, 0x33 / 255.0f, 0.0f, 0.2f}, high[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(f[4 + i], low[i]) << i;
        EXPECT_FLOAT_EQ(f[8 + i], high[i]) << i;
    }
    ASSERT_EQ(ApplyGraphFilter(g, GRAPH_FILTER_BRIGHT_CLIP, 5, 100, 0, 0xFFFFFF, 255), 0);
    EXPECT_FLOAT_EQ(f[0], 100.0f);
    EXPECT_FLOAT_EQ(f[4], 0.0f);   // no fill: no colour
    ASSERT_EQ(ApplyGraphFilter(g, GRAPH_FILTER_BRIGHT_CLIP, 2, 100, 1, 0x00FF00, 102), 0);
    EXPECT_EQ(n[0], 2);
    EXPECT_EQ(n[1], 1);
    EXPECT_FLOAT_EQ(f[5], 1.0f);
    EXPECT_FLOAT_EQ(f[7], 0.4f);

    ASSERT_EQ(ApplyGraphFilter(g, GRAPH_FILTER_GRADIENT_MAP, gradient, 1), 0);
    EXPECT_EQ(n[0], gradient);
    EXPECT_EQ(n[1], 1);
    ASSERT_EQ(ApplyGraphFilter(g, GRAPH_FILTER_Y2UV2_TO_RGB), 0);
    EXPECT_EQ(n[0], -1);
    ASSERT_EQ(ApplyGraphBlend(g, g, 9, GRAPH_BLEND_PMA_RGBA_MIX, 7, 6, 5, 4), 0);
    EXPECT_EQ(std::vector<int>(n, n + 4), (std::vector<int>{7, 6, 5, 4}));
    ASSERT_NE(Find("BlendRgbaMix"), nullptr);
    EXPECT_EQ(Find("BlendRgbaMix")->args, QnTest::HwPack(Find("BlendRgbaMix")->args[0], 7, 6, 5, 4, 1));
    ASSERT_EQ(ApplyGraphFilter(g, GRAPH_FILTER_BICUBIC, 7, 9), 0);
    ASSERT_NE(Find("FilterBicubic"), nullptr);
    EXPECT_EQ(Find("FilterBicubic")->args[1], 7u);
    EXPECT_EQ(Find("FilterBicubic")->args[2], 9u);
}

} // namespace
