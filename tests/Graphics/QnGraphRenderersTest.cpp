// Graphs as every renderer makes and shows them: one suite run on the
// software renderer, on Direct3D 9 and on Direct3D 11 (QnEveryRenderer.h).
// A PNG loaded by a worker draws on the screen texel for texel as the same
// PNG loaded on the main thread, and on a device every call of the worker's
// load ran on the main thread; a drawable graph filled with a colour reads
// that colour back (opaque on the software renderer, whose drawable graphs
// have no alpha); graphs put land texel for texel, a divided graph as the
// whole one, a graph rotated by exactly 0 as the unrotated put, turned or
// not, and a graph's alpha blends it onto the screen.
// The back ends' own texture and graph-drawing tests (D3D9/, D3D11/) keep
// what one back end alone has: pools, staging, DXT, cube and float targets,
// the vertices each sends.

#include "QnApiObserver.h"
#include "QnEveryRenderer.h"
#include "QnLogCapture.h"
#include "Graphics/QnGraphTestImage.h"
#include "Base/QnHandle.h"
#include "Filter/QnGraphFilter.h"
#include "Graphics/QnGraph.h"
#include "Windows/D3D11/QnD3D11.h"
#include "Windows/D3D9/QnD3D9.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace Quarn;

namespace {

template <class Renderer> class GraphOnEveryRenderer : public QnTest::LibraryOnEveryRenderer<Renderer> {};
TYPED_TEST_SUITE(GraphOnEveryRenderer, QnTest::EveryRenderer, QnTest::RendererName);

// An opaque picture whose pixel (x, y) is Texel(x, y).
uint32_t Texel(int x, int y)
{
    return 0xFF000000u | uint32_t(x * 2) << 16 | uint32_t(y * 2) << 8 | uint32_t((x + y) & 0xFF);
}

// The creations a graph's texture takes on each device renderer.
using QnTest::ScreenPixels;
const std::vector<std::string> TEXTURE_CALLS[3] = {{}, {"CreateTexture"}, {"CreateTexture2D", "UpdateSubresource"}};

void KeepCall(Direct3DApiCall &call) { QnTest::ObservedCalls<Direct3DApiCall>::Add(call); }

} // namespace

TYPED_TEST(GraphOnEveryRenderer, APngLoadedByAWorkerDrawsAsOneLoadedOnTheMainThread)
{
    constexpr int W = 100, H = 60;
    QnTest::TemporaryFolder folder;
    BASEIMAGE image = QnTest::MakePatternImage(W, H, Texel);
    const std::wstring path = folder.file(L"picture.png");
    ASSERT_EQ(SaveBaseImageAsPng(path.c_str(), &image, 6), 0);
    FreeBaseImagePixels(&image);

    const int direct = this->Keep(LoadImageAsGraphW(path.c_str(), 0));
    ASSERT_GT(direct, 0);
    const QnTest::SetDeviceObserver setObserver = QnTest::OBSERVER_SETTERS[TypeParam::ROW];
    const Direct3DApiObserver previous = this->Hardware() ? setObserver(KeepCall) : nullptr;
    QnTest::ObservedCalls<Direct3DApiCall>::Take();
    SetAsyncLoadEnabled(1);
    const int loaded = this->Keep(LoadImageAsGraphW(path.c_str(), 0));
    SetAsyncLoadEnabled(0);
    ASSERT_GT(loaded, 0);
    // On a device the texture waits for the main thread, which serves it
    // only below.
    if (this->Hardware()) {
        EXPECT_EQ(IsHandleLoading(loaded), 1);
    }
    WaitHandleAsyncLoad(loaded);
    ASSERT_EQ(IsHandleLoading(loaded), 0);
    if (this->Hardware()) setObserver(previous);
    const std::vector<Direct3DApiCall> calls = QnTest::ObservedCalls<Direct3DApiCall>::Take();
    for (const Direct3DApiCall &call : calls) EXPECT_EQ(call.threadId, GetCurrentThreadId()) << call.method;
    for (const std::string &method : TEXTURE_CALLS[TypeParam::ROW]) {
        int made = 0;
        for (const Direct3DApiCall &call : calls) made += method == call.method ? 1 : 0;
        EXPECT_GE(made, 1) << method;
    }

    // Both drawn unscaled on a black screen: each shows the picture.
    ASSERT_EQ(FillRectangle(0, 0, 320, 240, PackScreenColor(0, 0, 0)), 0);
    ASSERT_EQ(PutGraph(0, 0, direct, 0), 0);
    ASSERT_EQ(PutGraph(120, 100, loaded, 0), 0);
    const std::vector<uint32_t> shown[2] = {ScreenPixels(0, 0, W, H), ScreenPixels(120, 100, W, H)};
    for (const std::vector<uint32_t> &pixels : shown) {
        ASSERT_EQ(pixels.size(), size_t(W) * H);
        int differing = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if ((pixels[size_t(y) * W + x] | 0xFF000000u) != Texel(x, y) && ++differing <= 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << std::hex << ": " << pixels[size_t(y) * W + x]
                                  << " expected " << Texel(x, y);
        EXPECT_EQ(differing, 0);
    }
    EXPECT_EQ(shown[0], shown[1]);
}

// The software renderer's drawable graphs have no alpha channel: one with
// alpha is refused there, and one without reads the fill opaque.
TYPED_TEST(GraphOnEveryRenderer, AFilledDrawableGraphReadsItsColour)
{
    constexpr QnTest::Tolerance WITH_ALPHA = {{0, 1, 1}};
    constexpr uint32_t EXPECTED[3] = {0xFF0A141Eu, 0x280A141Eu, 0x280A141Eu};
    const int alpha = this->ToleranceOf(WITH_ALPHA);
    if (alpha == 0) {
        EXPECT_EQ(CreateScreenGraph(8, 8, 1), -1);
    }
    const int graph = this->Keep(CreateScreenGraph(8, 8, alpha));
    ASSERT_GT(graph, 0);
    ASSERT_EQ(FillGraphColor(graph, 10, 20, 30, 40, 0), 0);
    BASEIMAGE image = {};
    ASSERT_EQ(CopyGraphToBaseImage(graph, &image, nullptr), 0);
    ASSERT_EQ(image.width, 8);
    ASSERT_EQ(image.height, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            uint32_t pixel;
            std::memcpy(&pixel, static_cast<const uint8_t *>(image.pixels) + size_t(image.pitch) * y + x * 4, 4);
            EXPECT_EQ(pixel, EXPECTED[TypeParam::ROW]) << x << "," << y;
        }
    FreeBaseImagePixels(&image);
}

// ---- Drawing -------------------------------------------------------------------------------------

namespace {

// A graph of Texel made from a picture, as a device renderer divides it
// into pieces no larger than the limit.
int PatternGraph(int width, int height, int limit = 4096)
{
    GraphicsState.maxTextureWidth = GraphicsState.maxTextureHeight = limit;
    BASEIMAGE image = QnTest::MakePatternImage(width, height, Texel);
    const int graph = MakeGraphFromBaseImage(&image);
    FreeBaseImagePixels(&image);
    GraphicsState.maxTextureWidth = GraphicsState.maxTextureHeight = 4096;
    return graph;
}

} // namespace

// The unscaled graph's texels on its pixels exactly, nothing around them;
// a graph divided into pieces draws as the whole one. (Where a turned graph
// lands is each renderer's own rule: D3D9/, D3D11/.)
TYPED_TEST(GraphOnEveryRenderer, GraphsPutTheirTexelsOnTheirPixels)
{
    const int plain = this->Keep(PatternGraph(32, 32));
    ASSERT_GT(plain, 0);
    ASSERT_EQ(FillRectangle(0, 0, 320, 240, PackScreenColor(0, 0, 0)), 0);
    ASSERT_EQ(PutGraph(10, 20, plain, 0), 0);
    const std::vector<uint32_t> s = ScreenPixels(0, 0, 320, 240);
    ASSERT_EQ(s.size(), size_t(320 * 240));
    const auto at = [&](int x, int y) { return s[static_cast<size_t>(y) * 320 + x] & 0xFFFFFFu; };
    for (int y : {0, 13, 31})
        for (int x : {0, 7, 31}) EXPECT_EQ(at(10 + x, 20 + y), Texel(x, y) & 0xFFFFFFu) << x << "," << y;
    EXPECT_EQ(at(9, 20), 0u);
    EXPECT_EQ(at(42, 20), 0u);
    EXPECT_EQ(at(10, 52), 0u);

    // Partly outside on the right and at the top: the pieces there are clamped.
    const int divided = this->Keep(PatternGraph(120, 120, 64)), whole = this->Keep(PatternGraph(120, 120));
    ASSERT_GT(divided, 0);
    ASSERT_GT(whole, 0);
    if (this->Hardware()) {
        EXPECT_GT(LookupGraph(divided, 0)->drawList.count, 1);
    }
    std::vector<uint32_t> pictures[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(FillRectangle(0, 0, 320, 240, PackScreenColor(0, 0, 0)), 0);
        ASSERT_EQ(PutGraph(250, -20, i == 0 ? divided : whole, 0), 0);
        pictures[i] = ScreenPixels(0, 0, 320, 240);
    }
    ASSERT_EQ(pictures[0].size(), size_t(320 * 240));
    EXPECT_TRUE(pictures[0] == pictures[1]);
    EXPECT_EQ(pictures[0][size_t(0) * 320 + 250] & 0xFFFFFFu, Texel(0, 20) & 0xFFFFFFu);
    EXPECT_EQ(pictures[0][size_t(99) * 320 + 319] & 0xFFFFFFu, Texel(69, 119) & 0xFFFFFFu);
    EXPECT_EQ(pictures[0][size_t(100) * 320 + 300] & 0xFFFFFFu, 0u);
}

// A rotation by exactly 0 at scale 1 is no rotation: each rotated call
// draws what the unrotated put draws at the graph's top-left corner about
// the centre, turned or not. (Where an odd size puts its extra pixel is each
// renderer's own rule: D3D9/, D3D11/, Software/.)
TYPED_TEST(GraphOnEveryRenderer, ARotationByExactlyZeroDrawsAsTheUnrotatedPut)
{
    using Rotated = int (*)(int graph, int cx, int cy, int turn);
    const struct {
        const char *name;
        Rotated draw;
    } calls[] = {
        {"PutGraphRotated", [](int g, int x, int y, int t) { return PutGraphRotated(x, y, 1.0, 0.0, g, 0, t); }},
        {"PutGraphRotatedF",
         [](int g, int x, int y, int t) { return PutGraphRotatedF(float(x), float(y), 1.0, 0.0, g, 0, t); }},
        {"PutGraphRotatedFast",
         [](int g, int x, int y, int t) { return PutGraphRotatedFast(x, y, 1.0f, 0.0f, g, 0, t); }},
        {"PutGraphRotatedFastF",
         [](int g, int x, int y, int t) { return PutGraphRotatedFastF(float(x), float(y), 1.0f, 0.0f, g, 0, t); }},
    };
    constexpr int CX = 100, CY = 80;
    for (const auto &[w, h] : {std::pair{32, 32}, std::pair{40, 24}}) {
        const int graph = this->Keep(PatternGraph(w, h));
        ASSERT_GT(graph, 0);
        for (const int turn : {0, 1}) {
            ASSERT_EQ(FillRectangle(0, 0, 320, 240, PackScreenColor(0, 0, 0)), 0);
            const int left = CX - w / 2, top = CY - h / 2;
            ASSERT_EQ(turn ? PutGraphTurned(left, top, graph, 0) : PutGraph(left, top, graph, 0), 0);
            const std::vector<uint32_t> put = ScreenPixels(0, 0, 320, 240);
            ASSERT_EQ(put.size(), size_t(320 * 240));
            for (const auto &call : calls) {
                SCOPED_TRACE(testing::Message() << call.name << ", " << w << " x " << h << ", turn " << turn);
                ASSERT_EQ(FillRectangle(0, 0, 320, 240, PackScreenColor(0, 0, 0)), 0);
                ASSERT_EQ(call.draw(graph, CX, CY, turn), 0);
                const std::vector<uint32_t> rotated = ScreenPixels(0, 0, 320, 240);
                ASSERT_EQ(rotated.size(), put.size());
                int differing = 0;
                for (size_t i = 0; i < put.size(); ++i)
                    if (rotated[i] != put[i] && ++differing <= 3)
                        ADD_FAILURE() << "pixel " << i % 320 << "," << i / 320 << std::hex << ": " << rotated[i]
                                      << ", put " << put[i];
                EXPECT_EQ(differing, 0);
            }
        }
    }
}

// A graph with an alpha channel drawn with transparency in the plain blend
// mode onto the screen (which keeps no alpha) is blended by its alpha;
// drawn without transparency it is copied opaque. The devices round half
// red over blue, the software renderer's loops drop the fraction.
TYPED_TEST(GraphOnEveryRenderer, AGraphWithAlphaDrawnWithTransparencyBlendsOntoTheScreen)
{
    constexpr uint32_t HALF_RED_OVER_BLUE[3] = {0x7F007Fu, 0x80007Fu, 0x80007Fu};
    BASEIMAGE image = {};
    ASSERT_EQ(CreateArgb8BaseImage(3, 1, &image), 0);
    const uint32_t texels[3] = {0x00FF0000u, 0x80FF0000u, 0xFF00FF00u};   // ARGB: clear, half red, green
    std::memcpy(image.pixels, texels, sizeof texels);
    const int graph = this->Keep(MakeGraphFromBaseImage(&image));
    FreeBaseImagePixels(&image);
    ASSERT_GT(graph, 0);
    ASSERT_EQ(FillRectangle(0, 0, 320, 240, PackScreenColor(0, 0, 255)), 0);
    ASSERT_EQ(PutGraph(10, 10, graph, 1), 0);
    ASSERT_EQ(PutGraph(10, 11, graph, 0), 0);
    const std::vector<uint32_t> s = ScreenPixels(0, 0, 320, 240);
    ASSERT_EQ(s.size(), size_t(320 * 240));
    const auto at = [&](int x, int y) { return s[static_cast<size_t>(y) * 320 + x] & 0xFFFFFFu; };
    EXPECT_EQ(at(10, 10), 0x0000FFu) << "the clear texel leaves the screen";
    EXPECT_EQ(at(11, 10), HALF_RED_OVER_BLUE[TypeParam::ROW]) << "half red over blue";
    EXPECT_EQ(at(12, 10), 0x00FF00u);
    EXPECT_EQ(at(10, 11), 0xFF0000u) << "without transparency every texel is copied";
    EXPECT_EQ(at(11, 11), 0xFF0000u);
}
