// Presenting with the software renderer in the real window, checked on the
// X screen as a person sees it: the flip magnified and 1:1, a screen whose
// rows are wider than the picture, the front screen refreshed by its timer,
// blits into a window, the flip's refusals; and the DirectDraw 7 timing
// object's life.

#include "QnDDraw7.h"
#include "QnGraphics.h"
#include "QnGraphicsState.h"
#include "QnLibraryFlags.h"
#include "QnLogCapture.h"
#include "QnScreenshot.h"
#include "QnWindow.h"
#include "Quarn.h"
#include "Windows/QnGraphicsWin.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

// Window mode, sound and input off, the settings of a run put back afterwards.
struct GraphicsPresent : testing::Test {
    void SetUp() override
    {
        SetSkipSound(1);
        SetSkipInput(1);
        ChangeWindowMode(1);
        ForgetScreenMode();
    }
    void TearDown() override
    {
        EndLibraryLocked();
        SetSkipSound(0);
        SetSkipInput(0);
        SetWindowExtendRate(1.0, -1.0);
        GraphicsState.noVSync = 0;
        SelectGraphicsApi(3);
        ForgetScreenMode();
        ClearQuitRequested();
    }
    static void ForgetScreenMode()
    {
        GraphicsState.graphWidth = GraphicsState.graphHeight = 0;
        GraphicsState.mainWidth = GraphicsState.mainHeight = 0;
        GraphicsState.colorBits = 0;
        GraphicsState.refreshRate = 0;
    }
    // Software renderer in a window magnified by rate.
    static void Start(double rate, int width, int height)
    {
        SetWindowExtendRate(rate, -1.0);
        ASSERT_EQ(SelectGraphicsApi(0), 0);
        ASSERT_EQ(RequestScreenMode(width, height, 16, 60), 0);
        ASSERT_EQ(InitLibraryLocked(), 0);
        ASSERT_EQ(GraphicsState.hardware, 0);
    }
};

// Bands of the listed colours from the top, then a gradient over the rest.
uint16_t PatternPixel(int x, int y, int width, int height)
{
    static const uint16_t bands[] = {0xF800, 0x07E0, 0x001F, 0x0821, 0x8410};
    const int band = y * 6 / height;
    if (band < 5) return bands[band];
    const int red = x * 31 / (width - 1);
    const int green = (y * 63 / (height - 1)) ^ (x & 7);
    const int blue = (x + y) & 31;
    return static_cast<uint16_t>(red << 11 | green << 5 | blue);
}

// A 5-6-5 pixel as the 24-bit X screen shows it: each channel widened by
// repeating its top bits.
uint32_t Widened(uint16_t pixel)
{
    const uint32_t r5 = pixel >> 11, g6 = (pixel >> 5) & 63, b5 = pixel & 31;
    return (r5 << 3 | r5 >> 2) << 16 | (g6 << 2 | g6 >> 4) << 8 | (b5 << 3 | b5 >> 2);
}

// Writes the screen through the lock of the given screen.
void FillScreen(int target, const std::function<uint16_t(int, int)> &pixel)
{
    const GraphicsStateRecord &g = GraphicsState;
    const RECT whole = {0, 0, g.graphWidth, g.graphHeight};
    BASEIMAGE image;
    ASSERT_EQ(LockTargetScreenPixels(&whole, &image, target, 0, 0, 0, 0), 0);
    for (int y = 0; y < image.height; ++y) {
        auto *row = reinterpret_cast<uint16_t *>(static_cast<uint8_t *>(image.pixels) + y * image.pitch);
        for (int x = 0; x < image.width; ++x) row[x] = pixel(x, y);
    }
    UnlockTargetScreenPixels();
}

void PumpFor(int milliseconds)
{
    const DWORD start = GetTickCount();
    do {
        PumpWindowMessagesLocked();
        Sleep(5);
    } while (GetTickCount() - start < static_cast<DWORD>(milliseconds));
}

POINT ClientOrigin()
{
    POINT origin = {0, 0};
    ClientToScreen(GetMainHwnd(), &origin);
    return origin;
}

// Compares the client area's top-left width x height on the X screen with the
// expected colours; reports the first difference and the count.
void ExpectScreen(int width, int height, const std::function<uint32_t(int, int)> &expected)
{
    QnTest::Screenshot shot;
    ASSERT_TRUE(QnTest::TakeScreenshot(&shot)) << "no screenshot of the X screen";
    const POINT origin = ClientOrigin();
    ASSERT_LE(origin.x + width, shot.width);
    ASSERT_LE(origin.y + height, shot.height);
    int wrong = 0;
    std::string first;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t seen = shot.at(origin.x + x, origin.y + y), want = expected(x, y);
            if (seen == want) continue;
            if (wrong++ == 0) {
                char text[96];
                snprintf(text, sizeof text, "first at (%d, %d): %06X, expected %06X", x, y, seen, want);
                first = text;
            }
        }
    EXPECT_EQ(wrong, 0) << first;
}

} // namespace

// ---- The flip into the window ---------------------------------------------------------------

TEST_F(GraphicsPresent, TheFlipShowsTheScreenMagnifiedAndOneToOne)
{
    struct Case {
        double rate;
        int width, height;
    };
    // 321 pixels give rows of 328 pixels: a header of the picture's width would shear it.
    for (const Case c : {Case{2.0, 320, 240}, Case{1.0, 320, 240}, Case{1.0, 321, 240}}) {
        SCOPED_TRACE("rate " + std::to_string(c.rate) + ", width " + std::to_string(c.width));
        Start(c.rate, c.width, c.height);
        const int rate = static_cast<int>(c.rate);
        auto pattern = [&](int x, int y) { return PatternPixel(x, y, c.width, c.height); };
        FillScreen(SCREEN_BACK, pattern);
        ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
        EXPECT_EQ(PresentScreenDirect(), 0);
        EXPECT_EQ(IsScreenPresenting(), 0);
        PumpFor(60);
        ExpectScreen(c.width * rate, c.height * rate,
                     [&](int x, int y) { return Widened(pattern(x / rate, y / rate)); });
        EndLibraryLocked();
    }
}

TEST_F(GraphicsPresent, WindowBlitsTakeTheirRectanglesAndClipToTheClientArea)
{
    Start(1.0, 320, 240);
    auto pattern = [](int x, int y) { return PatternPixel(x, y, 320, 240); };
    FillScreen(SCREEN_BACK, pattern);
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    ASSERT_EQ(PresentScreenDirect(), 0);
    const HWND window = GetMainHwnd();

    // The green band (rows 40-79) over the bottom band, squeezed to half its width.
    EXPECT_EQ(BltScreenRectToWindow(window, 0, 40, 320, 80, 0, 200, 160, 240), 0);
    // The whole screen placed 100 left and 230 down: the client area keeps
    // columns 100.. of rows 0-9 at its bottom-left.
    EXPECT_EQ(BltScreenToWindowAt(window, -100, 230), 0);
    PumpFor(60);
    ExpectScreen(320, 240, [&](int x, int y) {
        if (y >= 230 && x < 220) return Widened(pattern(x + 100, y - 230));
        if (y >= 200 && x < 160) return Widened(0x07E0);
        return Widened(pattern(x, y));
    });

    struct Refusal {
        const char *what;
        RECT source, dest;
    };
    for (const Refusal &r : {Refusal{"empty source", {10, 10, 10, 20}, {0, 0, 10, 10}},
                             Refusal{"inverted source", {20, 10, 10, 20}, {0, 0, 10, 10}},
                             Refusal{"empty destination", {0, 0, 10, 10}, {5, 5, 15, 5}},
                             Refusal{"inverted destination", {0, 0, 10, 10}, {5, 9, 15, 5}}}) {
        EXPECT_EQ(BltScreenRectToWindow(window, r.source.left, r.source.top, r.source.right, r.source.bottom,
                                        r.dest.left, r.dest.top, r.dest.right, r.dest.bottom),
                  -1)
            << r.what;
    }
    // Wholly outside the client area nothing is left to copy.
    EXPECT_EQ(BltScreenToWindowAt(window, 400, 0), -1);
}

TEST_F(GraphicsPresent, TheFrontScreenIsShownByItsTimerWithoutAFlip)
{
    Start(1.0, 320, 240);
    ASSERT_EQ(GetTargetScreen(), SCREEN_FRONT);
    ASSERT_EQ(IsWindowActive(), 1);
    FillScreen(SCREEN_FRONT, [](int x, int y) { return PatternPixel(x, y, 320, 240); });
    PumpFor(150);
    ExpectScreen(320, 240, [](int x, int y) { return Widened(PatternPixel(x, y, 320, 240)); });

    // Another target stops the refresh: what is drawn now stays unseen.
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    FillScreen(SCREEN_BACK, [](int, int) { return uint16_t{0x001F}; });
    PumpFor(150);
    ExpectScreen(320, 240, [](int x, int y) { return Widened(PatternPixel(x, y, 320, 240)); });
}

TEST_F(GraphicsPresent, TheFlipRefusesOutsideARunningLibrary)
{
    EXPECT_EQ(PresentScreenDirect(), -1);
    EXPECT_EQ(PresentScreen(), -1);
    EXPECT_EQ(BltScreenToWindowAt(nullptr, 0, 0), -1);
    EXPECT_EQ(IsScreenPresenting(), 0);

    Start(1.0, 320, 240);
    // From inside the log drawing a flip shows nothing and succeeds.
    GraphicsState.drawingScreenLog = 1;
    EXPECT_EQ(PresentScreenDirect(), 0);
    GraphicsState.drawingScreenLog = 0;
    EXPECT_EQ(IsScreenPresenting(), 0);

    // An empty shown rectangle refuses the flip.
    GraphicsState.presentSourceRectOn = 1;
    GraphicsState.presentSourceRect = RECT{400, 0, 500, 100};
    EXPECT_EQ(PresentScreenDirect(), -1);
    GraphicsState.presentSourceRectOn = 0;

    SetQuitRequested();
    EXPECT_EQ(PresentScreenDirect(), -1);
    ClearQuitRequested();
    EXPECT_EQ(PresentScreenDirect(), 0);

    // Start-up options only before start-up.
    EXPECT_EQ(EnableVSyncWait(0), -1);
}

TEST_F(GraphicsPresent, AShownSubRectangleIsScaledOverTheWholeWindow)
{
    Start(1.0, 320, 240);
    auto pattern = [](int x, int y) { return PatternPixel(x, y, 320, 240); };
    FillScreen(SCREEN_BACK, pattern);
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    // The program's own draw state must not reach the scaling.
    ASSERT_EQ(SetDrawClipRect(0, 0, 10, 10), 0);
    ASSERT_EQ(SelectBlendMode(BLEND_ADD, 128), 0);
    GraphicsState.presentSourceRectOn = 1;
    GraphicsState.presentSourceRect = RECT{0, 120, 160, 240};
    EXPECT_EQ(PresentScreenDirect(), 0);
    GraphicsState.presentSourceRectOn = 0;
    PumpFor(60);
    ExpectScreen(320, 240, [&](int x, int y) { return Widened(pattern(x / 2, 120 + y / 2)); });
}

// ---- The DirectDraw 7 timing object -----------------------------------------------------------

TEST_F(GraphicsPresent, TheTimingObjectLivesWithTheSoftwareScreen)
{
    QnTest::LogCapture log;
    Start(1.0, 320, 240);
    EXPECT_NE(G_DDraw7_GetObject(), nullptr);
    EXPECT_EQ(G_Hw_GetDirectDraw(), static_cast<void *>(G_DDraw7_GetObject()));
    EXPECT_TRUE(log.contains(L"DirectDraw オブジェクトの取得を行います....  成功\n"));
    EXPECT_TRUE(log.contains(L"引き続き初期化処理... 初期化に成功しました\n"));
    DWORD total = 1, available = 1;
    EXPECT_EQ(G_DDraw7_GetVideoMemory(&total, &available), 0);
    EXPECT_EQ(G_DDraw7_GetVideoMemory(nullptr, nullptr), 0);

    // Measuring ends within its 60 waits whatever the blanks do; the interval
    // is either unmeasured or a positive mean.
    const DWORD start = GetTickCount();
    G_DDraw7_MeasureRefresh();
    EXPECT_LT(GetTickCount() - start, 5000u);
    EXPECT_TRUE(DDraw7TimingState.refreshInterval == -1 || DDraw7TimingState.refreshInterval > 0);
    EXPECT_GT(DDraw7TimingState.lastPacedBlank, 0);

    EXPECT_EQ(G_DDraw7_WaitVBlank(-3), 0);
    EXPECT_EQ(G_DDraw7_WaitVBlank(0), 0);
    EXPECT_EQ(G_DDraw7_WaitVBlank(1), 0);

    // Graphics end releases it, so nothing outlives COM.
    EndLibraryLocked();
    EXPECT_EQ(G_DDraw7_GetObject(), nullptr);
    EXPECT_EQ(G_DDraw7_WaitVBlank(-3), -1);
    EXPECT_EQ(G_DDraw7_GetVideoMemory(&total, &available), -1);
}

TEST_F(GraphicsPresent, AFailedCreationLogsAndLeavesNoObject)
{
    QnTest::LogCapture log;
    SetDDraw7CreateFailuresForTest(1);
    EXPECT_EQ(G_DDraw7_Create(), -1);
    EXPECT_EQ(G_DDraw7_GetObject(), nullptr);
    EXPECT_EQ(LibraryFlags.lastErrorCode, 0x01020001);
    EXPECT_TRUE(log.contains(L"DirectDraw オブジェクトの取得を行います....  オブジェクトの取得に失敗しました\n"));
    SetDDraw7CreateFailuresForTest(0);
}
