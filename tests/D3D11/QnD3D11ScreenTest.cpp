// The Direct3D 11 back end's screen on Wine's real device, with the library
// started on Direct3D 11 through the device choice: the start-up log, the
// depth buffer and its bit depth, the screen as render target and its
// clears, a view of the program's own and a shadow map as draw targets, the
// magnified flip as the X screen shows it, the full-screen placement in the
// back buffer, the present area, the vertical-blank wait on the test's clock, the
// front-screen timer, the restore reset, and the shut-down's object dump.
// With d3d11.dll switched off for the process, start-up falls through to
// Direct3D 9.

#include "Windows/D3D11/QnD3D11Screen.h"
#include "Windows/D3D11/QnD3D11State.h"
#include "Windows/D3D11/QnD3D11Texture.h"
#include "Windows/D3D9/QnD3D9.h"
#include "Windows/D3D9/QnD3D9Shader.h"

#include "QnApiObserver.h"
#include "QnD3D11TestSupport.h"
#include "QnLogCapture.h"
#include "QnScreenshot.h"
#include "Base/QnLateBoundApi.h"
#include "Base/QnLibraryFlags.h"
#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphicsState.h"
#include "System/QnWindow.h"
#include "Windows/Graphics/QnGraphicsWin.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Quarn;
using namespace QnD3D11Test;

namespace {

bool NoD3D11Run() { return std::getenv("QN_TEST_NO_D3D11") != nullptr; }

// True when some entry holds `wanted` (entries carry the log's indent).
bool Logged(const std::vector<std::wstring> &entries, const std::wstring &wanted)
{
    for (const std::wstring &entry : entries)
        if (entry.find(wanted) != std::wstring::npos) return true;
    return false;
}

// The calls the observer saw, by method name.
void Observe(D3D11ApiCall &call) { QnTest::ObservedCalls<D3D11ApiCall>::Add(call); }
struct ObserverScope : QnTest::ObserverScope<D3D11ApiCall, D3D11ApiObserver> {
    ObserverScope() : QnTest::ObserverScope<D3D11ApiCall, D3D11ApiObserver>(SetD3D11ApiObserver, Observe) {}
};
// Presents answered here, so that the back buffer keeps what the flip put
// into it for the read-back.
void AnswerPresents(D3D11ApiCall &call)
{
    Observe(call);
    if (std::strcmp(call.method, "SwapChainPresent") != 0) return;
    call.answered = 1;
    call.result = S_OK;
}
struct KeptBackBufferScope : QnTest::ObserverScope<D3D11ApiCall, D3D11ApiObserver> {
    KeptBackBufferScope() : QnTest::ObserverScope<D3D11ApiCall, D3D11ApiObserver>(SetD3D11ApiObserver, AnswerPresents) {}
};
int CountCalls(const char *method)
{
    int count = 0;
    for (const D3D11ApiCall &call : QnTest::ObservedCalls<D3D11ApiCall>::Take())
        if (std::strcmp(call.method, method) == 0) ++count;
    return count;
}

// The vertical-blank seam: sleeps are counted, not slept.
std::vector<DWORD> Sleeps;
void CountSleep(DWORD milliseconds) { Sleeps.push_back(milliseconds); }

// The front-screen timer's arming on its way to the system.
int TimerArmings = 0;
decltype(LateBoundApi.SetTimer) RealSetTimer = nullptr;
UINT_PTR WINAPI CountingSetTimer(HWND window, UINT_PTR id, UINT period, TIMERPROC procedure)
{
    if (id == FRONT_SCREEN_TIMER_ID && period == 32 && procedure == G_D3D11_FrontScreenTimerProc) ++TimerArmings;
    return RealSetTimer(window, id, period, procedure);
}

// 0xAABBGGRR of an R8G8B8A8 pixel.
constexpr uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return a << 24 | b << 16 | g << 8 | r; }

// What the device itself has bound as render target 0 and depth view.
struct DeviceTargets {
    ID3D11RenderTargetView *target = nullptr;
    ID3D11DepthStencilView *depth = nullptr;
};
DeviceTargets BoundOnDevice()
{
    DeviceTargets bound;
    D3D11DeviceState.context->OMGetRenderTargets(1, &bound.target, &bound.depth);
    // Only the addresses are compared: the references go back at once.
    if (bound.target != nullptr) bound.target->Release();
    if (bound.depth != nullptr) bound.depth->Release();
    return bound;
}

// The piece objects of a graph's first piece.
D3D11TexturePieceObjects *PieceOf(int graph) { return G_D3D11_FirstDrawnPiece(LookupLoadedGraph(graph)); }

// A drawable graph without depth of its own, made with the creation
// settings that the caller sets up (all put back to their defaults after).
int CreateTargetGraph(int width, int height, const std::function<void()> &settings)
{
    SetNewGraphRenderTarget(1);
    SetNewGraphRenderTargetDepthBuffer(0);
    settings();
    const int graph = CreateBlankGraph(width, height);
    SetNewGraphRenderTarget(0);
    SetNewGraphCubeMap(0);
    SetNewGraphRenderTargetMipCount(1);
    SetNewGraphRenderTargetDepthBuffer(1);
    SetNewGraphMultisample(0, 0);
    return graph;
}

// 0xRRGGBB of a pixel of an R8G8B8A8 or a B8G8R8A8 / B8G8R8X8 texture.
uint32_t RgbOf(ID3D11Texture2D *texture, uint32_t pixel)
{
    D3D11_TEXTURE2D_DESC desc = {};
    texture->GetDesc(&desc);
    if (desc.Format == DXGI_FORMAT_R8G8B8A8_UNORM)
        return (pixel & 0xFF) << 16 | (pixel & 0xFF00) | (pixel >> 16 & 0xFF);
    return pixel & 0xFFFFFF;
}
uint32_t RgbAt(ID3D11Texture2D *texture, int x, int y) { return RgbOf(texture, ReadPixel(texture, x, y)); }

// The whole suite runs on one library started on Direct3D 11 in a 320 x 240
// window magnified twice, background (255, 128, 0).
class D3D11ScreenTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (NoD3D11Run()) return;
        SetWindowExtendRate(2.0, 2.0);
        SetScreenClearColor(255, 128, 0);
        StartLibraryForSuite();
        startup_ = SuiteLog()->entries();
    }
    static void TearDownTestSuite()
    {
        if (NoD3D11Run()) return;
        EndLibraryForSuite();
    }
    void SetUp() override
    {
        if (NoD3D11Run()) GTEST_SKIP() << "the run without d3d11.dll";
        ASSERT_EQ(G_Hw_GetApiKind(), GRAPHICS_API_KIND_D3D11);
        saved_ = GraphicsState;
    }
    void TearDown() override
    {
        GraphicsStateRecord &g = GraphicsState;
        g.presentSourceRectOn = saved_.presentSourceRectOn;
        g.scalingFilter = saved_.scalingFilter;
        g.scalingMode = saved_.scalingMode;
    }

    // The window's back buffer after a few flips of a cleared screen.
    static void ClearAndFlip(int times)
    {
        for (int i = 0; i < times; ++i) {
            ClearDrawScreen();
            PresentScreen();
        }
    }

    static std::vector<std::wstring> startup_;
    GraphicsStateRecord saved_;
};
std::vector<std::wstring> D3D11ScreenTest::startup_;

} // namespace

// ---- Start-up --------------------------------------------------------------------------------------

TEST_F(D3D11ScreenTest, StartsInOrderWithADepthBufferAndTheTransferButNoSubBackBufferInAWindow)
{
    EXPECT_TRUE(Logged(startup_, L"d3d11.dll の読み込み.... 成功\n"));
    EXPECT_TRUE(Logged(startup_, L"深度バッファを作成します.... 成功\n"));
    EXPECT_TRUE(Logged(startup_, L"画像の単純転送処理の初期化... 成功\n"));
    EXPECT_EQ(GraphicsState.hardware, 1);
    EXPECT_NE(D3D11SimpleTransfer.pointSampler, nullptr);
    EXPECT_NE(D3D11SimpleTransfer.alphaBlend, nullptr);
    ASSERT_NE(D3D11ScreenBuffers.depthTexture, nullptr);
    EXPECT_EQ(D3D11ScreenBuffers.depthBits, 16);
    EXPECT_EQ(D3D11BoundState.depthView, D3D11ScreenBuffers.depthView);
    EXPECT_EQ(G_D3D11_GetDepthTexture(), D3D11ScreenBuffers.depthTexture);
    EXPECT_NE(D3D11ScreenBuffers.screenReadBack, nullptr) << "the screen's read-back texture is made at start-up";
    // Settings that must come before start-up are refused now.
    const D3D_FEATURE_LEVEL level = D3D11DeviceState.minFeatureLevel;
    EXPECT_EQ(G_D3D11_SetMinFeatureLevel(D3D_FEATURE_LEVEL_9_1), -1);
    EXPECT_EQ(D3D11DeviceState.minFeatureLevel, level);
    EXPECT_EQ(G_D3D11_SetUseWarpDevice(1), -1);
    EXPECT_EQ(D3D11DeviceState.useWarp, 0);
    EXPECT_EQ(G_D3D11_SetZBufferFormat(0, 0, 20), 0);   // with a device nothing happens
}

// ---- The magnified flip ------------------------------------------------------------------------------

TEST_F(D3D11ScreenTest, TheMagnifiedScreenFillsTheClientAreaInTheBackgroundColour)
{
    ClearAndFlip(4);
    ASSERT_NE(D3D11ScreenBuffers.subTexture, nullptr);
    EXPECT_EQ(D3D11ScreenBuffers.subWidth, 320);
    EXPECT_EQ(G_D3D11_GetScreenTexture(), D3D11ScreenBuffers.subTexture);
    EXPECT_EQ(D3D11BoundState.targetViews[0], D3D11ScreenBuffers.subRtv);
    const D3D11OutputWindow &main = D3D11DeviceState.outputWindows[0];
    EXPECT_EQ(main.backBufferDesc.Width, 640u);
    EXPECT_EQ(main.backBufferDesc.Height, 480u);
    QnTest::PumpWindowFor(60);
    EXPECT_EQ(QnTest::CompareClientArea(GetMainHwnd(), 640, 480, [](int, int) { return 0xFF8000u; }), "");
}

TEST_F(D3D11ScreenTest, WithTheScalingFilterSetEachScreenPixelBecomesAnExactTwoByTwoBlock)
{
    ClearAndFlip(1);
    ASSERT_NE(D3D11ScreenBuffers.subTexture, nullptr);
    // A 4 x 4 checker of black and white at (100, 100) of the screen.
    uint32_t checker[16];
    for (int i = 0; i < 16; ++i) checker[i] = ((i % 4 + i / 4) % 2) != 0 ? 0xFFFFFFFFu : 0xFF000000u;
    const D3D11_BOX box = {100, 100, 0, 104, 104, 1};
    GraphicsState.scalingFilter = 1;
    for (int frame = 0; frame < 4; ++frame) {
        ClearDrawScreen();
        G_D3D11_ApiUpdateSubresource(D3D11ScreenBuffers.subTexture, 0, &box, checker, 16, 0);
        PresentScreen();
    }
    QnTest::PumpWindowFor(60);
    EXPECT_EQ(QnTest::CompareClientArea(GetMainHwnd(), 640, 480,
                                        [](int x, int y) {
                                            const int sx = x / 2 - 100, sy = y / 2 - 100;
                                            if (sx < 0 || sy < 0 || sx >= 4 || sy >= 4) return 0xFF8000u;
                                            return (sx + sy) % 2 != 0 ? 0xFFFFFFu : 0x000000u;
                                        }),
              "");
}

TEST_F(D3D11ScreenTest, AnEmptyPresentAreaPresentsNothing)
{
    ClearAndFlip(1);
    GraphicsStateRecord &g = GraphicsState;
    g.presentSourceRectOn = 1;
    g.presentSourceRect = {10, 10, 5, 5};
    ObserverScope observing;
    EXPECT_EQ(G_D3D11_PresentFrame(), -1);
    EXPECT_EQ(CountCalls("SwapChainPresent"), 0);
}

// Full screen cannot be shown reliably under Xvfb: its placement is read
// back from the window's back buffer, with the window mode taken away for
// one flip.
TEST_F(D3D11ScreenTest, FullScreenKindOneDrawsTheScreenOneToOneAndTheRestInTheBackground)
{
    ClearAndFlip(1);
    const D3D11ScreenBuffersRecord &s = D3D11ScreenBuffers;
    ASSERT_NE(s.subTexture, nullptr);
    const FLOAT blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    G_D3D11_ApiClearRenderTargetView(s.subRtv, blue);
    GraphicsState.scalingMode = 1;
    WindowState.windowModeFlag = 0;
    KeptBackBufferScope keeping;
    const int result = G_D3D11_PresentFrame();
    WindowState.windowModeFlag = 1;
    EXPECT_EQ(result, 0);
    const std::vector<uint32_t> pixels = ReadPixels(D3D11DeviceState.outputWindows[0].backBuffer);
    ASSERT_EQ(pixels.size(), 640u * 480u);
    int wrong = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const uint32_t want = x < 320 && y < 240 ? Rgba(0, 0, 255, 255) : Rgba(255, 128, 0, 0);
            const uint32_t seen = pixels[static_cast<size_t>(y) * 640 + x];
            if (seen != want && wrong++ == 0)
                ADD_FAILURE() << "first wrong pixel at " << x << ", " << y << ": " << std::hex << seen;
        }
    EXPECT_EQ(wrong, 0);
}

TEST_F(D3D11ScreenTest, ADestinationWiderThanTheBackBufferIsCutOnTheSourceSide)
{
    ClearAndFlip(1);
    const D3D11ScreenBuffersRecord &s = D3D11ScreenBuffers;
    ASSERT_NE(s.subTexture, nullptr);
    // Columns 0-199 green, 200-319 red: a 200-wide back buffer shows only green, unscaled.
    const FLOAT red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    G_D3D11_ApiClearRenderTargetView(s.subRtv, red);
    std::vector<uint32_t> green(200 * 240, 0xFF00FF00u);
    const D3D11_BOX box = {0, 0, 0, 200, 240, 1};
    G_D3D11_ApiUpdateSubresource(s.subTexture, 0, &box, green.data(), 200 * 4, 0);
    ASSERT_EQ(G_D3D11_ResizeOutputWindow(0, 200, 240), 0);
    RECT client = {0, 0, 200, 240};
    std::swap(client, WindowState.clientScreenRect);
    GraphicsState.scalingMode = 1;
    WindowState.windowModeFlag = 0;
    KeptBackBufferScope keeping;
    const int result = G_D3D11_PresentFrame();
    WindowState.windowModeFlag = 1;
    std::swap(client, WindowState.clientScreenRect);
    EXPECT_EQ(result, 0);
    const std::vector<uint32_t> pixels = ReadPixels(D3D11DeviceState.outputWindows[0].backBuffer);
    ASSERT_EQ(pixels.size(), 200u * 240u);
    for (uint32_t pixel : pixels) ASSERT_EQ(pixel, Rgba(0, 255, 0, 255));
    ClearAndFlip(1);   // the window's own size again
    EXPECT_EQ(D3D11DeviceState.outputWindows[0].backBufferDesc.Width, 640u);
}

// ---- Render targets, clears and the draw area ---------------------------------------------------------

TEST_F(D3D11ScreenTest, AClearTakesTheBackgroundColourWithAlphaZeroAndDepthOne)
{
    ClearAndFlip(1);
    ObserverScope observing;
    ASSERT_EQ(G_D3D11_ClearDrawTarget(nullptr), 0);
    const std::vector<D3D11ApiCall> calls = QnTest::ObservedCalls<D3D11ApiCall>::Take();
    ASSERT_EQ(Methods(calls), (std::vector<std::string>{"ClearRenderTargetView", "ClearDepthStencilView"}));
    EXPECT_EQ(reinterpret_cast<ID3D11RenderTargetView *>(calls[0].arguments[0]), D3D11ScreenBuffers.subRtv);
    EXPECT_EQ(ReadPixel(D3D11ScreenBuffers.subTexture, 5, 5), Rgba(255, 128, 0, 0));
    EXPECT_EQ(calls[1].arguments[1], static_cast<uintptr_t>(D3D11_CLEAR_DEPTH));
    const float one = 1.0f;
    uint32_t bits = 0;
    std::memcpy(&bits, &one, sizeof bits);
    EXPECT_EQ(calls[1].arguments[2], bits);
}

TEST_F(D3D11ScreenTest, AViewOfTheProgramsOwnBecomesTheDrawTargetWithItsSizeAndCamera)
{
    D3D11_TEXTURE2D_DESC desc = {};
    desc.Width = 1280;
    desc.Height = 720;
    desc.MipLevels = desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.BindFlags = D3D11_BIND_RENDER_TARGET;
    ID3D11Texture2D *texture = nullptr;
    ID3D11RenderTargetView *view = nullptr;
    ASSERT_EQ(G_D3D11_ApiCreateTexture2D(&desc, nullptr, &texture), S_OK);
    ASSERT_EQ(G_D3D11_ApiCreateRenderTargetView(texture, nullptr, &view), S_OK);

    const GraphicsStateRecord &g = GraphicsState;
    ASSERT_EQ(G_Hw_SetD3D11DrawTargetView(view, nullptr), 0);
    EXPECT_EQ(g.renderTargets[0], SCREEN_VIEW);
    EXPECT_EQ(D3D11BoundState.targetViews[0], view);
    EXPECT_EQ(D3D11BoundState.targetTextures[0], texture);
    EXPECT_EQ(D3D11BoundState.viewport.Width, 1280.0f);
    EXPECT_TRUE(EqualRect(&g.drawArea, std::make_unique<RECT>(RECT{0, 0, 1280, 720}).get()));
    const float distance = 360.0f / 0.57735026f;
    EXPECT_NEAR(g.cameraState.nearZ, distance * 0.1f, 1e-3);
    EXPECT_NEAR(g.cameraState.farZ, distance + 20000.0f, 1e-2);
    // A clear of the view reaches the view.
    ObserverScope observing;
    G_D3D11_ClearDrawTarget(nullptr);
    const std::vector<D3D11ApiCall> calls = QnTest::ObservedCalls<D3D11ApiCall>::Take();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(reinterpret_cast<ID3D11RenderTargetView *>(calls[0].arguments[0]), view);

    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    EXPECT_EQ(D3D11BoundState.targetViews[0], G_D3D11_GetScreenRtv());
    EXPECT_EQ(D3D11BoundState.depthView, D3D11ScreenBuffers.depthView);
    G_D3D11_ApiReleaseRenderTargetView(view);
    G_D3D11_ApiReleaseTexture2D(texture);
}

// A graph drawn into tests depth against the screen's buffer only when it
// has the buffer's size.
TEST_F(D3D11ScreenTest, AGraphTargetOfTheDepthBuffersSizeBindsItAndAnotherSizeBindsNone)
{
    const int small = CreateTargetGraph(256, 256, [] {});
    const int screenSized = CreateTargetGraph(320, 240, [] {});
    ASSERT_NE(small, -1);
    ASSERT_NE(screenSized, -1);
    ASSERT_EQ(D3D11ScreenBuffers.depthWidth, 320);
    ASSERT_EQ(SelectDrawTarget(small), 0);
    EXPECT_EQ(D3D11BoundState.depthView, nullptr);
    EXPECT_EQ(D3D11BoundState.depthTexture, nullptr);
    ASSERT_EQ(SelectDrawTarget(screenSized), 0);
    EXPECT_EQ(D3D11BoundState.depthView, D3D11ScreenBuffers.depthView);
    ASSERT_EQ(SelectDrawTarget(small), 0);
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    EXPECT_EQ(D3D11BoundState.depthView, D3D11ScreenBuffers.depthView);
    ReleaseGraph(small);
    ReleaseGraph(screenSized);
}

// Face 2, level 1 of a cube target with three levels is drawn through its
// own view: a clear lands in subresource 2 x 3 + 1 only, at the level's size,
// and the device has that view bound.
TEST_F(D3D11ScreenTest, ACubeTargetsFaceAndLevelAreDrawnThroughTheirOwnView)
{
    const int cube = CreateTargetGraph(32, 32, [] {
        SetNewGraphCubeMap(1);
        SetNewGraphRenderTargetMipCount(3);
    });
    ASSERT_GT(cube, 0);
    const D3D11TexturePieceObjects *objects = PieceOf(cube);
    ASSERT_NE(objects, nullptr);
    ASSERT_NE(objects->renderTargetViews, nullptr);
    ASSERT_EQ(BindRenderTargetSlot(0, cube, 2, 1), 0);
    EXPECT_EQ(D3D11BoundState.targetViews[0], objects->renderTargetViews[7]);
    EXPECT_EQ(BoundOnDevice().target, objects->renderTargetViews[7]);
    EXPECT_EQ(D3D11BoundState.viewport.Width, 16.0f);
    ASSERT_EQ(ClearDrawScreen(), 0);
    const std::vector<uint8_t> drawn = ReadSubresource(objects->texture, 7);
    const std::vector<uint8_t> beside = ReadSubresource(objects->texture, 6);
    ASSERT_EQ(drawn.size(), 16u * 16u * 4u);
    uint32_t first = 0, other = 0;
    std::memcpy(&first, drawn.data(), 4);
    std::memcpy(&other, beside.data(), 4);
    EXPECT_EQ(RgbOf(objects->texture, first), 0xFF8000u);
    EXPECT_EQ(RgbOf(objects->texture, other), 0u) << "level 0 of the face stays as made";
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    EXPECT_EQ(BoundOnDevice().target, G_D3D11_GetScreenRtv());
    ReleaseGraph(cube);
}

// What is drawn into a multisampled graph reaches the texture draws sample
// once the target moves on; meanwhile the graph tests depth against its own
// multisampled depth, which the screen's single-sampled buffer cannot be.
TEST_F(D3D11ScreenTest, AMultisampledGraphIsResolvedWhenDrawingMovesOn)
{
    const int graph = CreateTargetGraph(64, 32, [] { SetNewGraphMultisample(4, 0); });
    ASSERT_GT(graph, 0);
    const D3D11TexturePieceObjects *objects = PieceOf(graph);
    ASSERT_NE(objects, nullptr);
    // Whether four samples of the graph's format are there is the device's
    // answer (feature level 10 and above); when they are, the graph has them.
    int samples = 4, quality = 0;
    const DXGI_FORMAT format = G_D3D11_ImageFormat(LookupLoadedGraph(graph)->image);
    if (D3D11DeviceState.featureLevel < D3D_FEATURE_LEVEL_10_0 ||
        G_D3D11_ApiCheckMultiSampleParam(format, &samples, &quality, 1) != 0)
        GTEST_SKIP() << "the device takes no four samples of the graph's format here";
    ASSERT_NE(objects->multisampleTexture, nullptr) << "the device takes four samples, yet the graph has none";
    ASSERT_NE(objects->depthStencilViews, nullptr);
    ASSERT_EQ(SelectDrawTarget(graph), 0);
    const DeviceTargets bound = BoundOnDevice();
    EXPECT_EQ(bound.target, objects->renderTargetViews[0]);
    EXPECT_EQ(bound.depth, objects->depthStencilViews[0]);
    ASSERT_EQ(ClearDrawScreen(), 0);
    EXPECT_EQ(RgbAt(objects->texture, 10, 10), 0u) << "nothing resolved while it is drawn into";
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    EXPECT_EQ(RgbAt(objects->texture, 10, 10), 0xFF8000u);
    EXPECT_EQ(RgbAt(objects->texture, 63, 31), 0xFF8000u);
    ReleaseGraph(graph);
}

// A graph with its own depth draws with it at every level; one without, of
// another size than the screen, draws with none; the device takes each pair.
TEST_F(D3D11ScreenTest, AGraphWithItsOwnDepthDrawsWithItAtEachLevel)
{
    const int own = CreateTargetGraph(256, 256, [] {
        SetNewGraphRenderTargetDepthBuffer(1);
        SetNewGraphRenderTargetMipCount(2);
    });
    const int plain = CreateTargetGraph(256, 256, [] {});
    ASSERT_GT(own, 0);
    ASSERT_GT(plain, 0);
    const D3D11TexturePieceObjects *objects = PieceOf(own);
    ASSERT_NE(objects->depthStencilViews, nullptr);
    ASSERT_EQ(SelectDrawTarget(own), 0);
    DeviceTargets bound = BoundOnDevice();
    EXPECT_EQ(bound.target, objects->renderTargetViews[0]);
    EXPECT_EQ(bound.depth, objects->depthStencilViews[0]);
    ASSERT_EQ(BindRenderTargetSlot(0, own, 0, 1), 0);
    bound = BoundOnDevice();
    EXPECT_EQ(bound.target, objects->renderTargetViews[1]);
    EXPECT_EQ(bound.depth, objects->depthStencilViews[1]);
    ASSERT_EQ(SelectDrawTarget(plain), 0);
    bound = BoundOnDevice();
    EXPECT_EQ(bound.target, PieceOf(plain)->renderTargetViews[0]);
    EXPECT_EQ(bound.depth, nullptr);
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    EXPECT_EQ(BoundOnDevice().depth, D3D11ScreenBuffers.depthView);
    ReleaseGraph(own);
    ReleaseGraph(plain);
}

// The program's depth-buffer graph stands in for the depth of every target
// of its size, the screen's included; a target of another size keeps its
// own rule.
TEST_F(D3D11ScreenTest, TheDepthBufferGraphServesTargetsOfItsSize)
{
    const int depth = CreateTargetGraph(320, 240, [] { SetNewGraphRenderTargetDepthBuffer(1); });
    const int same = CreateTargetGraph(320, 240, [] {});
    const int smaller = CreateTargetGraph(128, 128, [] {});
    ASSERT_GT(depth, 0);
    ASSERT_GT(same, 0);
    ASSERT_GT(smaller, 0);
    ID3D11DepthStencilView *const depthView = PieceOf(depth)->depthStencilViews[0];
    ASSERT_NE(depthView, nullptr);
    ASSERT_EQ(SelectDepthBufferGraph(depth), 0);
    EXPECT_EQ(BoundOnDevice().depth, depthView) << "the screen";
    ASSERT_EQ(SelectDrawTarget(same), 0);
    DeviceTargets bound = BoundOnDevice();
    EXPECT_EQ(bound.target, PieceOf(same)->renderTargetViews[0]);
    EXPECT_EQ(bound.depth, depthView);
    ASSERT_EQ(SelectDrawTarget(smaller), 0);
    bound = BoundOnDevice();
    EXPECT_EQ(bound.target, PieceOf(smaller)->renderTargetViews[0]);
    EXPECT_EQ(bound.depth, nullptr);
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    ASSERT_EQ(SelectDepthBufferGraph(-1), 0);
    EXPECT_EQ(BoundOnDevice().depth, D3D11ScreenBuffers.depthView);
    ReleaseGraph(depth);
    ReleaseGraph(same);
    ReleaseGraph(smaller);
}

// A copy of the screen into a drawable graph draws from the sub back
// buffer, through its own shader view.
TEST_F(D3D11ScreenTest, TheScreenCopiedIntoADrawableGraphComesFromTheSubBackBuffer)
{
    ClearAndFlip(1);
    ASSERT_NE(D3D11ScreenBuffers.subTexture, nullptr);
    const FLOAT blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    G_D3D11_ApiClearRenderTargetView(D3D11ScreenBuffers.subRtv, blue);
    const int graph = CreateTargetGraph(32, 32, [] {});
    ASSERT_GT(graph, 0);
    ASSERT_EQ(BltScreenToGraph(-1, 0, 0, 10, 10, 26, 26, 4, 4, graph), 0);
    ID3D11Texture2D *texture = PieceOf(graph)->texture;
    EXPECT_EQ(RgbAt(texture, 4, 4), 0x0000FFu);
    EXPECT_EQ(RgbAt(texture, 19, 19), 0x0000FFu);
    EXPECT_EQ(RgbAt(texture, 20, 20), 0u) << "outside the copied rectangle";
    EXPECT_EQ(RgbAt(texture, 3, 3), 0u) << "outside the copied rectangle";
    ReleaseGraph(graph);
}

TEST_F(D3D11ScreenTest, TheDrawAreaBecomesTheViewportAndAnEmptyOneIsRefused)
{
    ASSERT_EQ(SetDrawClipRect(10, 20, 110, 70), 0);
    EXPECT_EQ(D3D11BoundState.viewport.TopLeftX, 10.0f);
    EXPECT_EQ(D3D11BoundState.viewport.TopLeftY, 20.0f);
    EXPECT_EQ(D3D11BoundState.viewport.Width, 100.0f);
    EXPECT_EQ(D3D11BoundState.viewport.Height, 50.0f);
    EXPECT_EQ(GraphicsState.transforms.projectionSent, 1);
    GraphicsStateRecord &g = GraphicsState;
    const RECT kept = g.drawArea;
    g.drawArea = {10, 10, 10, 50};
    EXPECT_EQ(G_D3D11_ApplyDrawArea(0, 0, 0, 0), -1);
    g.drawArea = kept;
    ResetDrawClipRect();
}

// ---- The vertical blank and the front screen ----------------------------------------------------------

TEST_F(D3D11ScreenTest, WithoutABlankToWaitForEachWaitSleepsOneFrame)
{
    Sleeps.clear();
    const D3D11FrameSleep previous = SetD3D11FrameSleep(CountSleep);
    G_D3D11_WaitVBlank(3);
    G_D3D11_WaitVBlank(0);
    // Wine's outputs cannot wait for the blank: one 60 Hz frame each.
    EXPECT_EQ(Sleeps, (std::vector<DWORD>{17, 17, 17}));

    // A minimised window presents nothing but still waits one frame.
    Sleeps.clear();
    ObserverScope observing;
    WindowState.minimised = 1;
    const int result = G_D3D11_PresentFrame();
    WindowState.minimised = 0;
    SetD3D11FrameSleep(previous);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(CountCalls("SwapChainPresent"), 0);
    EXPECT_EQ(Sleeps.size(), 1u);
}

TEST_F(D3D11ScreenTest, TheFrontScreenTimerRearmsOnlyWhileTheFrontScreenIsDrawnOn)
{
    RealSetTimer = LateBoundApi.SetTimer;
    LateBoundApi.SetTimer = CountingSetTimer;
    TimerArmings = 0;
    ASSERT_EQ(SelectDrawTarget(SCREEN_FRONT), 0);
    EXPECT_EQ(TimerArmings, 1);
    G_D3D11_FrontScreenTimerProc(GetMainHwnd(), WM_TIMER, FRONT_SCREEN_TIMER_ID, 0);
    EXPECT_EQ(TimerArmings, 2);
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    G_D3D11_FrontScreenTimerProc(GetMainHwnd(), WM_TIMER, FRONT_SCREEN_TIMER_ID, 0);
    EXPECT_EQ(TimerArmings, 2);
    LateBoundApi.SetTimer = RealSetTimer;
}

// ---- Shadow maps as targets --------------------------------------------------------------------------------

// The first texel of a one-channel shadow-map texture as a float.
float FirstDepthTexel(ID3D11Texture2D *texture)
{
    D3D11_TEXTURE2D_DESC desc = {};
    texture->GetDesc(&desc);
    const std::vector<uint8_t> bytes = ReadSubresource(texture, 0);
    if (bytes.size() < 4) return -1.0f;
    uint16_t half = 0;
    std::memcpy(&half, bytes.data(), 2);
    float single = 0.0f;
    std::memcpy(&single, bytes.data(), 4);
    switch (desc.Format) {
    case DXGI_FORMAT_R32_FLOAT: return single;
    case DXGI_FORMAT_R16_UNORM: return float(half) / 65535.0f;
    case DXGI_FORMAT_R16_FLOAT:   // 0 to 1: 10 bits of mantissa under a 5-bit exponent
        return (half & 0x7FFF) == 0 ? 0.0f : std::ldexp(float(1024 + (half & 0x3FF)), ((half >> 10) & 0x1F) - 25);
    default: return -1.0f;
    }
}

// A shadow map drawn into is render target 0 with the depth buffer made
// beside it, on the device too, and the draw's start clears it to the far
// end (1.0); once drawing ends the screen has its own pair back.
TEST_F(D3D11ScreenTest, AShadowMapDrawnIntoIsTheTargetWithItsOwnDepthAndIsClearedToTheFarEnd)
{
    const int map = CreateShadowMapHandle(64, 32);
    ASSERT_GT(map, 0);
    const D3D11ShadowMapObjects &o = *D3D11MapObjects(LookupShadowMap(map, 0));
    ASSERT_NE(o.renderTargetView, nullptr);
    ASSERT_NE(o.depthStencilView, nullptr);
    EXPECT_EQ(FirstDepthTexel(o.texture), 0.0f) << "as made";

    ASSERT_EQ(StartShadowMapDraw(map), 0);
    EXPECT_EQ(D3D11BoundState.targetViews[0], o.renderTargetView);
    EXPECT_EQ(D3D11BoundState.depthView, o.depthStencilView);
    const DeviceTargets bound = BoundOnDevice();
    EXPECT_EQ(bound.target, o.renderTargetView);
    EXPECT_EQ(bound.depth, o.depthStencilView);
    EXPECT_EQ(D3D11BoundState.viewport.Width, 64.0f);
    EXPECT_EQ(FirstDepthTexel(o.texture), 1.0f);

    ASSERT_EQ(FinishShadowMapDraw(), 0);
    EXPECT_EQ(BoundOnDevice().target, G_D3D11_GetScreenRtv());
    EXPECT_EQ(BoundOnDevice().depth, D3D11ScreenBuffers.depthView);
    DeleteShadowMapHandle(map);
}

// ---- Depth bit depth, reset ------------------------------------------------------------------------------

TEST_F(D3D11ScreenTest, TwentyFourBitsSetBeforeStartUpMakeAD24S8DepthBuffer)
{
    G_D3D11_Terminate();
    EXPECT_EQ(G_D3D11_SetZBufferFormat(0, 0, 20), -1);
    EXPECT_EQ(G_D3D11_SetZBufferFormat(0, 0, 24), 0);
    QnTest::LogCapture log;
    ASSERT_EQ(G_D3D11_Initialize(), 0);
    // A windowed start makes no sub back buffer: the first flip does.
    EXPECT_EQ(D3D11ScreenBuffers.subTexture, nullptr);
    EXPECT_EQ(G_D3D11_GetScreenTexture(), D3D11DeviceState.outputWindows[0].backBuffer);
    EXPECT_EQ(G_D3D11_GetScreenRtv(), D3D11DeviceState.outputWindows[0].backBufferRtv);
    G_D3D11_PostInitialize();
    G_Hw_SetRenderTargetGraph(SCREEN_BACK, 0, 0, nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(Logged(log.entries(), L"深度バッファを作成します.... 成功\n"));
    ASSERT_NE(D3D11ScreenBuffers.depthTexture, nullptr);
    D3D11_TEXTURE2D_DESC desc = {};
    D3D11ScreenBuffers.depthTexture->GetDesc(&desc);
    EXPECT_EQ(desc.Format, D3D11DeviceState.depthFormats.resourceFormats[1]);
    D3D11_DEPTH_STENCIL_VIEW_DESC view = {};
    D3D11ScreenBuffers.depthView->GetDesc(&view);
    EXPECT_EQ(view.Format, DXGI_FORMAT_D24_UNORM_S8_UINT);
    EXPECT_EQ(D3D11BoundState.depthView, D3D11ScreenBuffers.depthView);
    ClearAndFlip(2);
}

TEST_F(D3D11ScreenTest, ARestoreResetKeepsTheDrawAreaAndTheMatrices)
{
    GraphicsStateRecord &g = GraphicsState;
    ASSERT_EQ(SetDrawClipRect(10, 10, 200, 100), 0);
    const MAT44D view = g.transforms.view.d, projection = g.transforms.projection.d;
    const MAT44D viewport = g.transforms.viewport.d;
    int lost = 0, restored = 0;
    SetDeviceLostCallback([](void *count) { ++*static_cast<int *>(count); }, &lost);
    SetDeviceRestoreCallback([](void *count) { ++*static_cast<int *>(count); }, &restored);
    EXPECT_EQ(RecreateScreenDevice(), 0);
    SetDeviceLostCallback(nullptr, nullptr);
    SetDeviceRestoreCallback(nullptr, nullptr);
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(restored, 1);
    EXPECT_TRUE(G_D3D11_ApiHasDevice());
    EXPECT_EQ(g.drawArea.left, 10);
    EXPECT_EQ(g.drawArea.bottom, 100);
    EXPECT_EQ(std::memcmp(&view, &g.transforms.view.d, sizeof view), 0);
    EXPECT_EQ(std::memcmp(&projection, &g.transforms.projection.d, sizeof projection), 0);
    EXPECT_EQ(std::memcmp(&viewport, &g.transforms.viewport.d, sizeof viewport), 0);
    ResetDrawClipRect();
    ClearAndFlip(2);
    EXPECT_EQ(ReadPixel(D3D11ScreenBuffers.subTexture, 0, 0) & 0xFFFFFFu, Rgba(255, 128, 0, 0));
}

TEST_F(D3D11ScreenTest, AResetWithoutDrawingStopsAfterStoringTheMode)
{
    int lost = 0;
    SetDeviceLostCallback([](void *count) { ++*static_cast<int *>(count); }, &lost);
    ID3D11Device *const device = D3D11DeviceState.device;
    ID3D11Texture2D *const depth = D3D11ScreenBuffers.depthTexture;
    const int bits = GraphicsState.colorBits, rate = GraphicsState.refreshRate;
    LibraryFlags.notDraw = 1;
    EXPECT_EQ(G_D3D11_ResetScreen(1, 320, 240, 16, 75), 0);
    LibraryFlags.notDraw = 0;
    SetDeviceLostCallback(nullptr, nullptr);
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(GraphicsState.colorBits, 16);
    EXPECT_EQ(GraphicsState.refreshRate, 75);
    // Nothing on the device was released or made again.
    EXPECT_EQ(D3D11DeviceState.device, device);
    EXPECT_EQ(D3D11ScreenBuffers.depthTexture, depth);
    GraphicsState.colorBits = bits;
    GraphicsState.refreshRate = rate;
}

// ---- The layered window ------------------------------------------------------------------------------

// The layered window shows the screen as the draw-target lock reads it
// back, in its own colours, below the caption rows.
TEST_F(D3D11ScreenTest, TheLayeredWindowShowsTheScreenReadBackThroughTheLock)
{
    ClearAndFlip(1);
    const D3D11ScreenBuffersRecord &s = D3D11ScreenBuffers;
    ASSERT_NE(s.subTexture, nullptr);
    ASSERT_EQ(SetLayeredWindowMode(1), 0);
    // The left half (0x30, 0xC0, 0x60), the right half (0xC0, 0x20, 0x40).
    std::vector<uint32_t> halves(320 * 240);
    for (int i = 0; i < 320 * 240; ++i) halves[i] = i % 320 < 160 ? Rgba(0x30, 0xC0, 0x60, 255) : Rgba(0xC0, 0x20, 0x40, 255);
    const D3D11_BOX box = {0, 0, 0, 320, 240, 1};
    int result = 0;
    for (int frame = 0; frame < 3; ++frame) {
        G_D3D11_ApiUpdateSubresource(s.subTexture, 0, &box, halves.data(), 320 * 4, 0);
        result |= PresentScreenDirect();
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(s.drawTargetLock, nullptr) << "the lock was given back";
    QnTest::PumpWindowFor(150);
    QnTest::Screenshot shot;
    const bool taken = QnTest::TakeScreenshot(&shot);
    RECT outer;
    GetWindowRect(GetMainHwnd(), &outer);
    const int top = outer.top + WindowState.captionHeight;
    SetLayeredWindowMode(0);
    ClearAndFlip(2);
    ASSERT_TRUE(taken);
    EXPECT_EQ(QnTest::CompareScreenshotArea(shot, outer.left, top, 320, 240,
                                            [](int x, int) { return x < 160 ? 0x30C060u : 0xC02040u; }),
              "");
}

// ---- Capturing the screen ------------------------------------------------------------------------------

// A capture of the screen into a plain graph copies into the one staging
// texture the screen keeps: no capture makes a texture once it exists,
// each holds what the screen showed at its time, and a lock of the screen
// gives it back unmapped for the next one.
TEST_F(D3D11ScreenTest, ScreenCapturesCopyIntoOneKeptStagingTexture)
{
    const int graph = CreateBlankGraph(320, 240, 0);
    ASSERT_GT(graph, 0);
    const uint32_t colours[2][2] = {{0xFF0000u, 0x00FF00u}, {0x0000FFu, 0xFFFFFFu}};
    ID3D11Texture2D *kept = nullptr;
    for (int round = 0; round < 2; ++round) {
        SelectDrawTarget(SCREEN_BACK);
        ClearTargetScreen(nullptr);
        const uint32_t *halves = colours[round];
        DrawRectangle(0, 0, 160, 240, PackScreenColor(halves[0] >> 16, halves[0] >> 8 & 0xFF, halves[0] & 0xFF), 1);
        DrawRectangle(160, 0, 320, 240, PackScreenColor(halves[1] >> 16, halves[1] >> 8 & 0xFF, halves[1] & 0xFF), 1);
        {
            ObserverScope observer;
            ASSERT_EQ(CopyScreenToGraph(0, 0, 320, 240, graph), 0);
            const int made = CountCalls("CreateTexture2D");
            if (round == 0) {
                kept = D3D11ScreenBuffers.screenReadBack;
                ASSERT_NE(kept, nullptr);
            } else {
                EXPECT_EQ(made, 0) << "the second capture made a texture";
                EXPECT_EQ(D3D11ScreenBuffers.screenReadBack, kept);
            }
        }
        EXPECT_EQ(D3D11ScreenBuffers.drawTargetLock, nullptr);
        // The capture drawn back over a cleared screen shows both halves.
        ClearTargetScreen(nullptr);
        PutGraph(0, 0, graph, 0);
        EXPECT_EQ(static_cast<uint32_t>(G_D3D11_ReadPixel(20, 100)), 0xFF000000u | halves[0]) << round;
        EXPECT_EQ(static_cast<uint32_t>(G_D3D11_ReadPixel(300, 100)), 0xFF000000u | halves[1]) << round;
        EXPECT_EQ(D3D11ScreenBuffers.screenReadBack, kept) << "the pixel reads use the same texture";
    }
    ReleaseGraph(graph);
}

// ---- Without d3d11.dll ---------------------------------------------------------------------------------------

TEST(D3D11NoD3D11Test, StartUpFallsThroughToDirect3D9)
{
    if (!NoD3D11Run()) GTEST_SKIP() << "only with d3d11.dll switched off";
    QnTest::LogCapture log;
    SelectGraphicsApi(3);
    ASSERT_EQ(StartWindowedLibrary(), 0);
    EXPECT_TRUE(Logged(log.entries(), L"d3d11.dll の読み込み.... 失敗\n"));
    EXPECT_EQ(D3D11DeviceState.d3d11Module, nullptr);
    EXPECT_EQ(D3D11DeviceState.dxgiModule, nullptr);
    EXPECT_EQ(G_D3D11_InitializeHardware(), -1);
    EXPECT_EQ(G_Hw_GetApiKind(), GRAPHICS_API_KIND_D3D9EX);
    if (D3D9DeviceState.device != nullptr) G_D3D9_StopDevice();
    G_D3D9_FreeBaseShaderCode();
    EndLibraryLocked();
    SelectGraphicsApi(0);
}
