// Presentation on the Direct3D 9 back end on Wine's device in the engine's
// window: the rectangles each window setting gives Present, the border bands
// of a maximised window as the window shows them, the sub back buffer (its
// making, the present source rectangle, the scaled transfer), the frames a
// minimised window leaves to the pacing, and the 32 ms timer that shows the
// front screen.

#include "QnTestProcess.h"
#include "QnD3D9TestDevice.h"
#include "Base/QnLateBoundApi.h"
#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphicsState.h"
#include "System/QnSystem.h"
#include "System/QnWindow.h"
#include "Windows/Graphics/QnDDraw7.h"
#include "Windows/Graphics/QnGraphicsWin.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <vector>

using namespace Quarn;

namespace {

constexpr D3DCOLOR GREEN = 0x0000FF00u, RED = 0x00FF0000u, BLUE = 0x000000FFu, WHITE = 0x00FFFFFFu;

struct PresentCall {
    bool whole;   // null rectangles
    RECT source, destination;
    HWND window;
};
std::vector<PresentCall> Presents;

// Keeps every call, and the rectangles of each Present while they live.
void ObservePresent(D3D9ApiCall &call)
{
    QnTest::ObserveD3D9Call(call);
    if (std::strcmp(call.method, "SwapChainPresent") != 0) return;
    const RECT *source = reinterpret_cast<const RECT *>(call.arguments[1]);
    const RECT *destination = reinterpret_cast<const RECT *>(call.arguments[2]);
    PresentCall kept = {source == nullptr, {}, {}, reinterpret_cast<HWND>(call.arguments[3])};
    if (source != nullptr) kept.source = *source;
    if (destination != nullptr) kept.destination = *destination;
    Presents.push_back(kept);
}

struct Observing : QnTest::ObserverScope<D3D9ApiCall, D3D9ApiObserver> {
    Observing() : ObserverScope(SetD3D9ApiObserver, ObservePresent) { Presents.clear(); }
};

bool SameRect(const RECT &a, const RECT &b) { return EqualRect(&a, &b) != 0; }

// What GDI finds at a client point of the window, as 0xRRGGBB. Wine's GDI
// sees what GDI painted there, not the device's picture: the border bands
// are checked this way, the pictures through the device's surfaces.
uint32_t WindowPixel(int x, int y)
{
    const HWND window = GetMainHwnd();
    const HDC dc = GetDC(window);
    const COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(window, dc);
    return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}

void PaintWindow(D3DCOLOR color)
{
    const HWND window = GetMainHwnd();
    RECT client = {};
    GetClientRect(window, &client);
    const HDC dc = GetDC(window);
    const HBRUSH brush = CreateSolidBrush(RGB((color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF));
    FillRect(dc, &client, brush);
    DeleteObject(brush);
    ReleaseDC(window, dc);
}


void Fill(IDirect3DSurface9 *surface, const RECT &r, D3DCOLOR color)
{
    ASSERT_EQ(D3D9DeviceState.device->ColorFill(surface, &r, color), D3D_OK);
}

// The front-screen timer's arming seen on its way to the system.
int TimerArmings = 0;
decltype(LateBoundApi.SetTimer) RealSetTimer = nullptr;
UINT_PTR WINAPI CountingSetTimer(HWND window, UINT_PTR id, UINT period, TIMERPROC procedure)
{
    if (id == FRONT_SCREEN_TIMER_ID && period == FRONT_SCREEN_TIMER_MS && procedure == G_D3D9_FrontScreenTimerProc)
        ++TimerArmings;
    return RealSetTimer(window, id, period, procedure);
}

// The window settings the flip reads, named once for the save and the restore.
auto WindowFields()
{
    WindowStateRecord &w = WindowState;
    return std::tie(w.active, w.minimised, w.alwaysRun, w.maximised, w.fixedScale, w.userSizeSet, w.toolBarInUse,
                    w.extendRateX, w.extendRateY, w.maximisedClientRect, w.clientScreenRect,
                    w.borderRepaintRequested);
}
using WindowValues = decltype(std::apply([](auto &...field) { return std::make_tuple(field...); }, WindowFields()));

// The library on the software renderer with the test's plain device, its
// back buffer held as start-up holds it and the front end pointed at this
// back end; the window settings the flip reads are put back after each test.
class D3D9PresentTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(QnTest::StartD3D9TestSuite()); }
    static void TearDownTestSuite() { QnTest::EndD3D9TestSuite(); }
    void SetUp() override
    {
        D3D9DeviceStateRecord &d = D3D9DeviceState;
        ASSERT_TRUE(QnTest::UseD3D9TestDevice(false));
        saved_ = GraphicsState;
        savedPlatform_ = GraphicsPlatformState;
        savedTiming_ = DDraw7TimingState;
        SaveWindow();
        savedBackEnd_ = QnTest::PointFrontEndAtD3D9();
        ASSERT_NE(savedBackEnd_, -1);
        ASSERT_EQ(d.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &d.backBuffer), D3D_OK);
        D3D9StateCache = {};
        ASSERT_EQ(G_D3D9_SetDefaultStates(), 0);
        ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
        ASSERT_EQ(G_D3D9_SetRenderTarget(d.backBuffer, 0), 0);
        d.borderRepaintCount = 0;
        WindowState.active = 1;
        WindowState.borderRepaintRequested = 0;
    }
    void TearDown() override
    {
        D3D9DeviceStateRecord &d = D3D9DeviceState;
        SelectDrawTarget(SCREEN_BACK);
        // The device lets go of a sub back buffer it still draws into.
        d.device->SetRenderTarget(0, d.backBuffer);
        for (IUnknown *held : {static_cast<IUnknown *>(d.subBackBufferSurface),
                               static_cast<IUnknown *>(d.subBackBufferTexture), static_cast<IUnknown *>(d.backBuffer)})
            if (held != nullptr) held->Release();
        d.subBackBufferSurface = nullptr;
        d.subBackBufferTexture = nullptr;
        d.backBuffer = nullptr;
        GraphicsPlatformState = savedPlatform_;
        RegisterGraphicsBackEnd(GRAPHICS_BACKEND_D3D9, nullptr);
        GraphicsState = saved_;
        DDraw7TimingState = savedTiming_;
        RestoreWindow();
    }
    void SaveWindow() { window_ = WindowFields(); }
    void RestoreWindow() { WindowFields() = window_; }
    std::vector<uint32_t> BackBufferPixels()
    {
        return QnTest::ReadD3D9Surface(D3D9DeviceState.backBuffer, 320, 240);
    }

    WindowValues window_;
    GraphicsStateRecord saved_ = {};
    GraphicsPlatformStateRecord savedPlatform_ = {};
    DDraw7TimingStateRecord savedTiming_ = {};
    int savedBackEnd_ = 0;
};

// ---- The rectangles of the flip ------------------------------------------------------------------

TEST_F(D3D9PresentTest, EachWindowSettingGivesPresentItsRectangles)
{
    const struct {
        const char *name;
        double rateX, rateY;
        int doubling, toolBar, outputWindow;
        double scaleX, scaleY;
        RECT source, destination;
    } cases[] = {
        {"plain", 1.0, 1.0, 0, 0, 0, 0, 0, {0, 0, 320, 240}, {0, 0, 320, 240}},
        {"extended", 1.5, 2.0, 0, 0, 0, 0, 0, {0, 0, 320, 240}, {0, 0, 480, 480}},
        // Rates of 0 or less were never set: 1.0.
        {"unset rates", 0.0, -1.0, 0, 0, 0, 0, 0, {0, 0, 320, 240}, {0, 0, 320, 240}},
        {"doubling", 1.5, 2.0, 1, 1, 0, 0, 0, {0, 0, 320, 240}, {0, 0, 640, 480}},
        // The client area is 280 high: the picture sits at its bottom.
        {"tool bar", 1.0, 1.0, 0, 1, 0, 0, 0, {0, 0, 320, 240}, {0, 40, 320, 280}},
        {"output window", 1.5, 1.0, 0, 0, 1, 2.0, 0.5, {0, 0, 320, 240}, {0, 0, 960, 120}},
        {"output window, unset rates", 0.0, -2.0, 0, 0, 1, 2.0, 1.0, {0, 0, 320, 240}, {0, 0, 640, 240}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WindowState.extendRateX = c.rateX;
        WindowState.extendRateY = c.rateY;
        WindowState.toolBarInUse = c.toolBar;
        WindowState.clientScreenRect = RECT{100, 100, 420, 380};
        GraphicsState.emulate320x240 = c.doubling;
        GraphicsPlatformState.outputWindow = c.outputWindow ? GetMainHwnd() : nullptr;
        GraphicsPlatformState.outputScaleX = c.scaleX;
        GraphicsPlatformState.outputScaleY = c.scaleY;
        Observing observe;
        ASSERT_EQ(G_D3D9_PresentFrame(), 0);
        ASSERT_EQ(Presents.size(), 1u);
        EXPECT_FALSE(Presents[0].whole);
        EXPECT_TRUE(SameRect(Presents[0].source, c.source));
        EXPECT_TRUE(SameRect(Presents[0].destination, c.destination))
            << Presents[0].destination.left << "," << Presents[0].destination.top << ","
            << Presents[0].destination.right << "," << Presents[0].destination.bottom;
        EXPECT_EQ(Presents[0].window, GetMainHwnd());
    }
}

// A maximised window centres the picture and paints the bands around it in
// the background colour on the present of a repaint request and the two
// after it; a picture that fills the client area (within a pixel) leaves
// nothing to paint. The program's screen is 200 x 240 in the 320 x 240
// client area.
TEST_F(D3D9PresentTest, AMaximisedWindowPaintsItsBordersOnThreePresents)
{
    WindowStateRecord &w = WindowState;
    GraphicsStateRecord &g = GraphicsState;
    w.maximised = 1;
    w.fixedScale = 0;
    w.userSizeSet = 0;
    w.maximisedClientRect = RECT{0, 0, 320, 240};
    g.graphWidth = g.mainWidth = 200;
    SetScreenClearColor(0, 0, 255);
    g.clearColorSet = 1;
    Fill(D3D9DeviceState.backBuffer, RECT{0, 0, 320, 240}, GREEN);

    Observing observe;
    w.borderRepaintRequested = 1;
    for (int present = 0; present < 5; ++present) {
        SCOPED_TRACE(present);
        PaintWindow(RED);
        ASSERT_EQ(G_D3D9_PresentSwapChain(), 0);
        const uint32_t band = present < 3 ? BLUE : RED;
        EXPECT_EQ(WindowPixel(10, 120), band);
        EXPECT_EQ(WindowPixel(310, 120), band);
    }
    ASSERT_EQ(Presents.size(), 5u);
    // (320 - trunc(200 x 239 / 240)) / 2 = 60; the bottom snaps to 240.
    EXPECT_TRUE(SameRect(Presents[0].source, RECT{0, 0, 200, 240}));
    EXPECT_TRUE(SameRect(Presents[0].destination, RECT{60, 0, 259, 240}));
    EXPECT_EQ(w.borderRepaintRequested, 0);

    // 320 x 239 / 240 makes 318 x 239, one pixel short at the right and the
    // bottom: snapped to the client area, there is nothing to paint.
    g.graphWidth = g.mainWidth = 320;
    w.borderRepaintRequested = 1;
    PaintWindow(RED);
    ASSERT_EQ(G_D3D9_PresentSwapChain(), 0);
    ASSERT_EQ(Presents.size(), 6u);
    EXPECT_TRUE(SameRect(Presents[5].destination, RECT{0, 0, 320, 240}));
    for (const POINT p : {POINT{0, 0}, POINT{319, 239}, POINT{319, 120}, POINT{160, 239}})
        EXPECT_EQ(WindowPixel(p.x, p.y), RED) << p.x << "," << p.y;
}

// A minimised window presents nothing; with the always-run flag and
// vertical sync on its frame is paced instead.
TEST_F(D3D9PresentTest, AMinimisedWindowPresentsNothingAndPacesWhenAlwaysRunning)
{
    ASSERT_NE(G_DDraw7_GetObject(), nullptr);
    WindowState.minimised = 1;
    for (const int alwaysRun : {0, 1}) {
        SCOPED_TRACE(alwaysRun);
        WindowState.alwaysRun = alwaysRun;
        GraphicsState.noVSync = 0;
        DDraw7TimingState.lastPacedBlank = 0;
        Observing observe;
        ASSERT_EQ(G_D3D9_PresentFrame(), 0);
        EXPECT_TRUE(Presents.empty());
        EXPECT_EQ(DDraw7TimingState.lastPacedBlank > 0, alwaysRun == 1);
    }
}

// ---- The sub back buffer -------------------------------------------------------------------------

TEST_F(D3D9PresentTest, TheSubBackBufferTakesOverTheScreenAndItsPicture)
{
    D3D9DeviceStateRecord &d = D3D9DeviceState;
    // In window mode there is none to make.
    EXPECT_EQ(G_D3D9_SetupSubBackBuffer(0), 0);
    EXPECT_EQ(d.subBackBufferSurface, nullptr);
    EXPECT_EQ(QnTest::WithoutD3D9Device([] { return G_D3D9_CreateSubBackBuffer(); }), -1);

    Fill(d.backBuffer, RECT{0, 0, 320, 240}, RED);
    GraphicsState.pow2TexturesOnly = 1;
    ASSERT_EQ(G_D3D9_CreateSubBackBuffer(), 0);
    ASSERT_NE(d.subBackBufferTexture, nullptr);
    D3DSURFACE_DESC desc = {};
    d.subBackBufferTexture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 512u);
    EXPECT_EQ(desc.Height, 256u);
    EXPECT_EQ(desc.Usage, DWORD(D3DUSAGE_RENDERTARGET));
    EXPECT_EQ(d.subBackBufferWidth, 512);
    EXPECT_EQ(d.subBackBufferHeight, 256);
    IDirect3DSurface9 *bound = nullptr;
    d.device->GetRenderTarget(0, &bound);
    EXPECT_EQ(bound, d.subBackBufferSurface);
    if (bound != nullptr) bound->Release();
    // What the screen held moves along; the back buffer is cleared.
    EXPECT_EQ(QnTest::ReadD3D9Surface(d.subBackBufferSurface, 320, 240)[0] & 0xFFFFFF, RED);
    EXPECT_EQ(BackBufferPixels()[0] & 0xFFFFFF, 0u);
    // A second call keeps it.
    IDirect3DSurface9 *made = d.subBackBufferSurface;
    EXPECT_EQ(G_D3D9_CreateSubBackBuffer(), 0);
    EXPECT_EQ(d.subBackBufferSurface, made);
    SelectDrawTarget(SCREEN_BACK);
    d.subBackBufferSurface->Release();
    d.subBackBufferTexture->Release();
    d.subBackBufferSurface = nullptr;
    d.subBackBufferTexture = nullptr;

    // Multisampled: a render target of the graph-mode size, no texture.
    GraphicsState.backBufferSamples = 4;
    GraphicsState.backBufferQuality = 0;
    ASSERT_EQ(G_D3D9_CreateSubBackBuffer(), 0);
    EXPECT_EQ(d.subBackBufferTexture, nullptr);
    ASSERT_NE(d.subBackBufferSurface, nullptr);
    d.subBackBufferSurface->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 320u);
    EXPECT_EQ(desc.Height, 240u);
    EXPECT_EQ(desc.MultiSampleType, D3DMULTISAMPLE_4_SAMPLES);

}

// In window mode the sub back buffer is copied into the back buffer, only
// the present source rectangle of it when one is set (point-filtered); a
// rectangle wholly off the screen presents nothing.
TEST_F(D3D9PresentTest, ThePresentSourceRectangleChoosesWhatIsShown)
{
    D3D9DeviceStateRecord &d = D3D9DeviceState;
    ASSERT_EQ(G_D3D9_CreateSubBackBuffer(), 0);
    Fill(d.subBackBufferSurface, RECT{0, 0, 160, 240}, RED);
    Fill(d.subBackBufferSurface, RECT{160, 0, 320, 240}, BLUE);
    GraphicsState.presentSourceRectOn = 1;
    const struct {
        RECT source;
        int result;
        uint32_t left, right;
        DWORD filter;
    } cases[] = {
        {{0, 0, 160, 240}, 0, RED, RED, D3DTEXF_POINT},
        {{-50, 0, 160, 240}, 0, RED, RED, D3DTEXF_POINT},   // clipped to the screen first
        {{160, 0, 999, 240}, 0, BLUE, BLUE, D3DTEXF_POINT},
        {{400, 300, 500, 400}, -1, 0, 0, 0},
        {{0, 100, 320, 100}, -1, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.source.left);
        Fill(d.backBuffer, RECT{0, 0, 320, 240}, WHITE);
        GraphicsState.presentSourceRect = c.source;
        Observing observe;
        ASSERT_EQ(G_D3D9_PresentSwapChain(), c.result);
        const std::vector<D3D9ApiCall> stretches = QnTest::TakeD3D9Calls("StretchRect");
        if (c.result != 0) {
            EXPECT_TRUE(Presents.empty());
            EXPECT_TRUE(stretches.empty());
            continue;
        }
        EXPECT_EQ(Presents.size(), 1u);
        ASSERT_EQ(stretches.size(), 1u);
        EXPECT_EQ(stretches[0].arguments[4], uintptr_t(c.filter));
        const std::vector<uint32_t> pixels = BackBufferPixels();
        EXPECT_EQ(pixels[120 * 320 + 0] & 0xFFFFFF, c.left);
        EXPECT_EQ(pixels[120 * 320 + 319] & 0xFFFFFF, c.right);
    }

    GraphicsState.presentSourceRectOn = 0;
    Observing observe;
    ASSERT_EQ(G_D3D9_PresentSwapChain(), 0);
    const std::vector<D3D9ApiCall> stretches = QnTest::TakeD3D9Calls("StretchRect");
    ASSERT_EQ(stretches.size(), 1u);
    EXPECT_EQ(stretches[0].arguments[4], uintptr_t(D3DTEXF_NONE));
    const std::vector<uint32_t> pixels = BackBufferPixels();
    EXPECT_EQ(pixels[120 * 320 + 0] & 0xFFFFFF, RED);
    EXPECT_EQ(pixels[120 * 320 + 319] & 0xFFFFFF, BLUE);
}

// The screen shown in another window: the sub back buffer copied whole,
// then the rectangles as given, with no pacing.
TEST_F(D3D9PresentTest, TheScreenGoesIntoAnotherWindowAsAsked)
{
    ASSERT_EQ(G_D3D9_CreateSubBackBuffer(), 0);
    Fill(D3D9DeviceState.subBackBufferSurface, RECT{0, 0, 320, 240}, GREEN);
    Fill(D3D9DeviceState.backBuffer, RECT{0, 0, 320, 240}, WHITE);
    const RECT source = {10, 20, 110, 120}, destination = {0, 0, 50, 50};
    Observing observe;
    ASSERT_EQ(G_Hw_BltScreenToWindow(GetMainHwnd(), &source, &destination), 0);
    const std::vector<D3D9ApiCall> stretches = QnTest::TakeD3D9Calls("StretchRect");
    ASSERT_EQ(stretches.size(), 1u);
    EXPECT_EQ(stretches[0].arguments[1], 0u);
    EXPECT_EQ(stretches[0].arguments[3], 0u);
    EXPECT_EQ(stretches[0].arguments[4], uintptr_t(D3DTEXF_NONE));
    EXPECT_EQ(BackBufferPixels()[0] & 0xFFFFFF, GREEN);
    ASSERT_EQ(Presents.size(), 1u);
    EXPECT_TRUE(SameRect(Presents[0].source, source));
    EXPECT_TRUE(SameRect(Presents[0].destination, destination));
    EXPECT_EQ(Presents[0].window, GetMainHwnd());
}

// Scaled full screen draws the sub back buffer's source rectangle as one
// quad into the letterbox, point-sampled with filter setting 1, and leaves
// the device as the state cache describes it.
TEST_F(D3D9PresentTest, TheScaledTransferDrawsTheSourceIntoTheLetterbox)
{
    D3D9DeviceStateRecord &d = D3D9DeviceState;
    GraphicsStateRecord &g = GraphicsState;
    ASSERT_EQ(G_D3D9_CreateSubBackBuffer(), 0);
    ASSERT_NE(d.subBackBufferTexture, nullptr);
    const D3DCOLOR quadrants[4] = {RED, GREEN, BLUE, WHITE};
    for (int q = 0; q < 4; ++q)
        Fill(d.subBackBufferSurface, RECT{q % 2 * 80, q / 2 * 60, q % 2 * 80 + 80, q / 2 * 60 + 60}, quadrants[q]);
    g.scalingMode = 2;
    g.scalingFilter = 1;
    g.displayMode.width = 320;
    g.displayMode.height = 240;
    const D3DVIEWPORT9 viewportBefore = D3D9StateCache.viewport;
    const int32_t magBefore = D3D9StateCache.magFilter[0];

    QnTest::D3D9ObserverScope observe;
    const RECT source = {0, 0, 160, 120};
    ASSERT_EQ(G_D3D9_TransferSubBackBuffer(&source), 0);
    const std::vector<D3D9ApiCall> draws = QnTest::TakeD3D9Calls("DrawPrimitiveUP");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].arguments[0], uintptr_t(D3DPT_TRIANGLESTRIP));
    EXPECT_EQ(draws[0].arguments[1], 2u);
    EXPECT_EQ(draws[0].arguments[3], 28u);

    const std::vector<uint32_t> pixels = BackBufferPixels();
    int wrong = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            if ((pixels[size_t(y) * 320 + x] & 0xFFFFFF) != quadrants[(y / 120) * 2 + x / 160]) ++wrong;
    EXPECT_EQ(wrong, 0);

    IDirect3DSurface9 *bound = nullptr;
    d.device->GetRenderTarget(0, &bound);
    EXPECT_EQ(bound, D3D9StateCache.renderTargets[0]);
    EXPECT_EQ(bound, d.subBackBufferSurface);
    if (bound != nullptr) bound->Release();
    D3DVIEWPORT9 viewport = {};
    d.device->GetViewport(&viewport);
    EXPECT_EQ(viewport.Width, viewportBefore.Width);
    EXPECT_EQ(viewport.Height, viewportBefore.Height);
    DWORD mag = 0;
    d.device->GetSamplerState(0, D3DSAMP_MAGFILTER, &mag);
    EXPECT_EQ(mag, DWORD(magBefore));
    EXPECT_EQ(D3D9StateCache.magFilter[0], magBefore);
}

// ---- The front screen ----------------------------------------------------------------------------

// Drawing to the front screen without a flip reaches the window through the
// timer; an inactive window keeps the timer going without presenting, and
// another draw target lets it die.
TEST_F(D3D9PresentTest, TheFrontScreenTimerShowsWhatIsDrawn)
{
    RealSetTimer = LateBoundApi.SetTimer;
    LateBoundApi.SetTimer = CountingSetTimer;
    TimerArmings = 0;
    Fill(D3D9DeviceState.backBuffer, RECT{0, 0, 320, 240}, BLUE);
    {
        Observing observe;
        ASSERT_EQ(SelectDrawTarget(SCREEN_FRONT), 0);
        EXPECT_EQ(TimerArmings, 1);
        GraphicsState.drawArea = {0, 0, 320, 240};
        GraphicsState.drawAreaEmpty = 0;
        ASSERT_EQ(DrawRectangle(20, 20, 60, 60, PackScreenColor(0, 255, 0), 1), 0);
        // The tick itself is the event waited for; the bound only stops a
        // broken timer from hanging the test.
        QnTest::PollUntil([] { return !Presents.empty(); }, [] {
            PumpWindowMessages();
            Sleep(1);
        });
        ASSERT_FALSE(Presents.empty());
        EXPECT_GE(TimerArmings, 2);
        const std::vector<uint32_t> shown = BackBufferPixels();
        EXPECT_EQ(shown[40 * 320 + 40] & 0xFFFFFF, GREEN);
        EXPECT_EQ(shown[100 * 320 + 100] & 0xFFFFFF, BLUE);
    }
    {
        Observing observe;
        WindowState.active = 0;
        const int armed = TimerArmings;
        G_D3D9_FrontScreenTimerProc(GetMainHwnd(), WM_TIMER, FRONT_SCREEN_TIMER_ID, 0);
        EXPECT_TRUE(Presents.empty());
        EXPECT_EQ(TimerArmings, armed + 1);
        WindowState.active = 1;

        // Leaving the front screen shows it once more; the next tick lets the timer die.
        ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
        Presents.clear();
        G_D3D9_FrontScreenTimerProc(GetMainHwnd(), WM_TIMER, FRONT_SCREEN_TIMER_ID, 0);
        EXPECT_TRUE(Presents.empty());
        EXPECT_EQ(TimerArmings, armed + 1);
    }
    LateBoundApi.SetTimer = RealSetTimer;
}

} // namespace
