// Graphs as every renderer makes and shows them: one suite run on the
// software renderer, on Direct3D 9 and on Direct3D 11 (QnEveryRenderer.h).
// A PNG loaded by a worker draws on the screen texel for texel as the same
// PNG loaded on the main thread, and on a device every call of the worker's
// load ran on the main thread; a drawable graph filled with a colour reads
// that colour back (opaque on the software renderer, whose drawable graphs
// have no alpha). The back ends' own texture tests (D3D9/, D3D11/) keep
// what one back end alone has: pools, staging, DXT, cube and float targets.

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

// The wrapper observer of each device renderer (none for software) and the
// creations a graph's texture takes there.
using SetObserver = Direct3DApiObserver (*)(Direct3DApiObserver);
constexpr SetObserver OBSERVER_SETTERS[3] = {nullptr, SetD3D9ApiObserver, SetD3D11ApiObserver};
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
    const SetObserver setObserver = OBSERVER_SETTERS[TypeParam::ROW];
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
    const std::vector<uint32_t> shown[2] = {QnTest::ScreenPixels(0, 0, W, H), QnTest::ScreenPixels(120, 100, W, H)};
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
