// Presenting with the software renderer in the real window, checked on the
// X screen as a person sees it: the flip magnified and 1:1, a screen whose
// rows are wider than the picture, the front screen refreshed by its timer,
// blits into a window, the flip's refusals; and the DirectDraw 7 timing
// object's life.

#include "Windows/Graphics/QnDDraw7.h"
#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphicsState.h"
#include "Base/QnLibraryFlags.h"
#include "QnLogCapture.h"
#include "QnScreenshot.h"
#include "QnSoftwareScreen.h"
#include "System/QnWindow.h"
#include "Quarn.h"
#include "Windows/Graphics/QnGraphicsWin.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

// Window mode, sound and input off, the settings of a run put back afterwards.
struct GraphicsPresent : testing::Test {
    // Runs before each test: sound and input are skipped and window mode is chosen while the
    // library is down, so every Start begins from the same settings.
    void SetUp() override
    {
        SetSkipSound(1);
        SetSkipInput(1);
        ChangeWindowMode(1);
        QnTest::ForgetScreenMode();
    }
    // Undoes what a test may leave behind: the software screen is ended, the magnification goes
    // back to 1.0 and noVSync is cleared, so a rate of 2 or a changed vsync flag never reaches the
    // next test.
    void TearDown() override
    {
        QnTest::EndSoftwareScreen();
        SetWindowExtendRate(1.0, -1.0);
        GraphicsState.noVSync = 0;
    }
    // Software renderer in a window magnified by rate.
    static void Start(double rate, int width, int height)
    {
        // The rate is set before start-up so that the window is built at the magnified size; only
        // the first argument is varied by these tests.
        SetWindowExtendRate(rate, -1.0);
        // An ASSERT in this helper returns only from Start, not from the calling test, so callers
        // go on after a failed start-up. The hardware check afterwards confirms the software path
        // is the one under test.
        ASSERT_EQ(SelectGraphicsApi(0), 0);
        // 16 bits is required because FillScreen and PatternPixel write 16-bit 5-6-5 pixels
        // straight into the locked memory.
        ASSERT_EQ(RequestScreenMode(width, height, 16, 60), 0);
        ASSERT_EQ(InitLibraryLocked(), 0);
        ASSERT_EQ(GraphicsState.hardware, 0);
    }
};

// Bands of the listed colours from the top, then a gradient over the rest.
uint16_t PatternPixel(int x, int y, int width, int height)
{
    // band = y * 6 / height splits the height into six parts. Five are solid colours and the last
    // is a gradient. For height 240, y = 40 gives 1, which is 0x07E0 for rows 40-79, and y = 200
    // gives 5, the gradient.
    static const uint16_t bands[] = {0xF800, 0x07E0, 0x001F, 0x0821, 0x8410};
    const int band = y * 6 / height;
    if (band < 5) return bands[band];
    // Red spans 0-31 across the width, green 0-63 down the height with the low three bits of x
    // mixed in by XOR, and blue wraps every 32. Each value stays inside its 5-, 6- or 5-bit field.
    // At x = 319 on a 320-wide screen, red is 319 * 31 / 319 = 31.
    const int red = x * 31 / (width - 1);
    const int green = (y * 63 / (height - 1)) ^ (x & 7);
    const int blue = (x + y) & 31;
    return static_cast<uint16_t>(red << 11 | green << 5 | blue);
}

// Writes the screen through the lock of the given screen.
void FillScreen(int target, const std::function<uint16_t(int, int)> &pixel)
{
    // The whole screen is locked. Row starts come from the pitch, not the width, because a
    // screen's rows can be wider than its picture, as the 321-pixel case shows.
    const GraphicsStateRecord &g = GraphicsState;
    const RECT whole = {0, 0, g.graphWidth, g.graphHeight};
    BASEIMAGE image;
    ASSERT_EQ(LockTargetScreenPixels(&whole, &image, target, 0, 0, 0, 0), 0);
    for (int y = 0; y < image.height; ++y) {
        auto *row = reinterpret_cast<uint16_t *>(static_cast<uint8_t *>(image.pixels) + y * image.pitch);
        for (int x = 0; x < image.width; ++x) row[x] = pixel(x, y);
    }
    // A failed lock returns through the ASSERT before this point, so the unlock pairs only with a
    // successful lock.
    UnlockTargetScreenPixels();
}

// Compares the client area's top-left width x height on the X screen with the
// expected colours.
void ExpectScreen(int width, int height, const std::function<uint32_t(int, int)> &expected)
{
    // An empty string means every pixel matched. Otherwise the text lists the differences and is
    // printed with the failure.
    const std::string differences = QnTest::CompareClientArea(GetMainHwnd(), width, height, expected);
    EXPECT_TRUE(differences.empty()) << differences;
}

} // namespace

// ---- The flip into the window ---------------------------------------------------------------

TEST_F(GraphicsPresent, TheFlipShowsTheScreenMagnifiedAndOneToOne)
{
    // Rate 2 doubles the window to 640x480. The two rate-1 cases differ only in width, which tests
    // rows padded wider than the picture.
    struct Case {
        double rate;
        int width, height;
    };
    // 321 pixels give rows of 328 pixels: a header of the picture's width would shear it.
    for (const Case c : {Case{2.0, 320, 240}, Case{1.0, 320, 240}, Case{1.0, 321, 240}}) {
        // The trace labels each failure with the case that produced it, since all three share one
        // test.
        SCOPED_TRACE("rate " + std::to_string(c.rate) + ", width " + std::to_string(c.width));
        Start(c.rate, c.width, c.height);
        // Window pixels map back to screen pixels by integer division. At rate 2, window pixel
        // (5,7) shows screen pixel (2,3).
        const int rate = static_cast<int>(c.rate);
        auto pattern = [&](int x, int y) { return PatternPixel(x, y, c.width, c.height); };
        FillScreen(SCREEN_BACK, pattern);
        ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
        // The direct flip has finished by the time it returns, so nothing is still presenting
        // afterwards.
        EXPECT_EQ(PresentScreenDirect(), 0);
        EXPECT_EQ(IsScreenPresenting(), 0);
        // Pumping messages for 60 ms lets the paint reach the X screen before it is read.
        QnTest::PumpWindowFor(60);
        ExpectScreen(c.width * rate, c.height * rate,
                     [&](int x, int y) { return QnTest::WidenedPixel(pattern(x / rate, y / rate)); });
        // Each case ends the library so that the next Start builds a new window at its own rate
        // and size.
        EndLibraryLocked();
    }
}

// The first blit squeezes the 320x40 green band into 160x40 at rows 200-239. Since the band is one
// colour, the squeezed result is plain green.
TEST_F(GraphicsPresent, WindowBlitsTakeTheirRectanglesAndClipToTheClientArea)
{
    Start(1.0, 320, 240);
    auto pattern = [](int x, int y) { return PatternPixel(x, y, 320, 240); };
    FillScreen(SCREEN_BACK, pattern);
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    // The whole screen is flipped once and pending paints are settled, so later repaints cannot
    // overwrite the blits being checked.
    ASSERT_EQ(PresentScreenDirect(), 0);
    const HWND window = GetMainHwnd();
    QnTest::SettleWindowPaints(window);

    // The green band (rows 40-79) over the bottom band, squeezed to half its width.
    EXPECT_EQ(BltScreenRectToWindow(window, 0, 40, 320, 80, 0, 200, 160, 240), 0);
    // The whole screen placed 100 left and 230 down: the client area keeps
    // columns 100.. of rows 0-9 at its bottom-left.
    EXPECT_EQ(BltScreenToWindowAt(window, -100, 230), 0);
    // The offset blit came last, so its area is tested first. Window (0,230) shows screen (100,0),
    // and only 320 - 100 = 220 columns of it fit. Below that, the squeezed green covers columns
    // 0-159 of rows 200-239, and everything else keeps the flipped pattern.
    QnTest::PumpWindowFor(60);
    ExpectScreen(320, 240, [&](int x, int y) {
        if (y >= 230 && x < 220) return QnTest::WidenedPixel(pattern(x + 100, y - 230));
        if (y >= 200 && x < 160) return QnTest::WidenedPixel(0x07E0);
        return QnTest::WidenedPixel(pattern(x, y));
    });

    // RECTs are left, top, right, bottom. Source {10,10,10,20} has zero width and {20,10,10,20}
    // has left past right. The destinations do the same with the height: bottom equal to top, then
    // bottom above top. Each of the four must return -1.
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

// The front screen is the default target. The window must be active for its timer to show the
// drawing, and 150 ms gives that timer time to fire.
TEST_F(GraphicsPresent, TheFrontScreenIsShownByItsTimerWithoutAFlip)
{
    Start(1.0, 320, 240);
    ASSERT_EQ(GetTargetScreen(), SCREEN_FRONT);
    ASSERT_EQ(IsWindowActive(), 1);
    FillScreen(SCREEN_FRONT, [](int x, int y) { return PatternPixel(x, y, 320, 240); });
    QnTest::PumpWindowFor(150);
    ExpectScreen(320, 240, [](int x, int y) { return QnTest::WidenedPixel(PatternPixel(x, y, 320, 240)); });

    // Another target stops the refresh: what is drawn now stays unseen.
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    // Blue is written to the back screen after the target changes. The window is expected to keep
    // the pattern, which proves the timer no longer copies the screen.
    FillScreen(SCREEN_BACK, [](int, int) { return uint16_t{0x001F}; });
    QnTest::PumpWindowFor(150);
    ExpectScreen(320, 240, [](int x, int y) { return QnTest::WidenedPixel(PatternPixel(x, y, 320, 240)); });
}

// Before any Start, both flips and the window blit return -1, even with a null window.
TEST_F(GraphicsPresent, TheFlipRefusesOutsideARunningLibrary)
{
    EXPECT_EQ(PresentScreenDirect(), -1);
    EXPECT_EQ(PresentScreen(), -1);
    EXPECT_EQ(BltScreenToWindowAt(nullptr, 0, 0), -1);
    EXPECT_EQ(IsScreenPresenting(), 0);

    Start(1.0, 320, 240);
    // From inside the log drawing a flip shows nothing and succeeds.
    GraphicsState.drawingScreenLog = 1;
    // While drawingScreenLog is set, the flip returns 0. The flag is cleared at once so that later
    // flips do their normal work.
    EXPECT_EQ(PresentScreenDirect(), 0);
    GraphicsState.drawingScreenLog = 0;
    EXPECT_EQ(IsScreenPresenting(), 0);

    // An empty shown rectangle refuses the flip.
    GraphicsState.presentSourceRectOn = 1;
    // The source rectangle begins at x = 400, beyond the 320-pixel screen, so nothing of it is
    // left and the flip fails.
    GraphicsState.presentSourceRect = RECT{400, 0, 500, 100};
    EXPECT_EQ(PresentScreenDirect(), -1);
    GraphicsState.presentSourceRectOn = 0;

    // A pending quit refuses the flip. Clearing the request makes the same call succeed again.
    SetQuitRequested();
    EXPECT_EQ(PresentScreenDirect(), -1);
    ClearQuitRequested();
    EXPECT_EQ(PresentScreenDirect(), 0);

    // Start-up options only before start-up.
    EXPECT_EQ(EnableVSyncWait(0), -1);
}

// The 160x120 bottom-left quarter (0,120)-(160,240) is stretched over the 320x240 window, a factor
// of 2. Window (x,y) therefore shows screen (x/2, 120 + y/2).
TEST_F(GraphicsPresent, AShownSubRectangleIsScaledOverTheWholeWindow)
{
    Start(1.0, 320, 240);
    auto pattern = [](int x, int y) { return PatternPixel(x, y, 320, 240); };
    FillScreen(SCREEN_BACK, pattern);
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    // The program's own draw state must not reach the scaling.
    ASSERT_EQ(SetDrawClipRect(0, 0, 10, 10), 0);
    ASSERT_EQ(SelectBlendMode(BLEND_ADD, 128), 0);
    QnTest::SettleWindowPaints(GetMainHwnd());
    GraphicsState.presentSourceRectOn = 1;
    GraphicsState.presentSourceRect = RECT{0, 120, 160, 240};
    EXPECT_EQ(PresentScreenDirect(), 0);
    GraphicsState.presentSourceRectOn = 0;
    QnTest::PumpWindowFor(60);
    ExpectScreen(320, 240, [&](int x, int y) { return QnTest::WidenedPixel(pattern(x / 2, 120 + y / 2)); });
}

// ---- The DirectDraw 7 timing object -----------------------------------------------------------

TEST_F(GraphicsPresent, TheTimingObjectLivesWithTheSoftwareScreen)
{
    // The capture collects log output from here on, so the start-up messages below can be found in
    // it.
    QnTest::LogCapture log;
    Start(1.0, 320, 240);
    EXPECT_NE(G_DDraw7_GetObject(), nullptr);
    // The hardware accessor returns the same object as the DirectDraw 7 accessor.
    EXPECT_EQ(G_Hw_GetDirectDraw(), static_cast<void *>(G_DDraw7_GetObject()));
    EXPECT_TRUE(log.contains(L"DirectDraw オブジェクトの取得を行います....  成功\n"));
    EXPECT_TRUE(log.contains(L"引き続き初期化処理... 初期化に成功しました\n"));
    // Both values start at 1, and only the return codes are checked. Null pointers are accepted
    // with the same result.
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

    // While the object exists, a negative, zero or positive count each returns 0.
    EXPECT_EQ(G_DDraw7_WaitVBlank(-3), 0);
    EXPECT_EQ(G_DDraw7_WaitVBlank(0), 0);
    EXPECT_EQ(G_DDraw7_WaitVBlank(1), 0);

    // Graphics end releases it, so nothing outlives COM.
    EndLibraryLocked();
    // After the library ends, the object is gone and calls that need it return -1.
    EXPECT_EQ(G_DDraw7_GetObject(), nullptr);
    EXPECT_EQ(G_DDraw7_WaitVBlank(-3), -1);
    EXPECT_EQ(G_DDraw7_GetVideoMemory(&total, &available), -1);
}

TEST_F(GraphicsPresent, AFailedCreationLogsAndLeavesNoObject)
{
    QnTest::LogCapture log;
    // With the failure setting at 1, creation returns -1, records the exact error code and logs
    // the failure line. The setting is put back to 0 afterwards so that later starts create
    // normally.
    SetDDraw7CreateFailuresForTest(1);
    EXPECT_EQ(G_DDraw7_Create(GetMainHwnd()), -1);
    EXPECT_EQ(G_DDraw7_GetObject(), nullptr);
    EXPECT_EQ(LibraryFlags.lastErrorCode, 0x01020001);
    EXPECT_TRUE(log.contains(L"DirectDraw オブジェクトの取得を行います....  オブジェクトの取得に失敗しました\n"));
    SetDDraw7CreateFailuresForTest(0);
}

// ---- Monitors, display modes and the letterbox --------------------------------------------------

namespace {

// One fake monitor: its desktop rectangle, size, depth and refresh, and the display modes it
// offers.
struct MonitorSpec {
    RECT rect;
    int width, height, bits, refresh;
    std::vector<DISPLAYMODEDATA> modes;
};

// Puts a monitor table of its own in place, from the process heap as the
// engine's is, so the engine's end frees it; the settings it touches come back.
struct InjectedMonitors {
    // The whole graphics state is copied first so the destructor can restore it. Any table already
    // in place is freed before it is replaced. HEAP_ZERO_MEMORY zeroes every field not set here,
    // including the name's last unit, which wcsncpy never writes. That keeps the name terminated.
    explicit InjectedMonitors(const std::vector<MonitorSpec> &specs)
        : saved(GraphicsState)
    {
        FreeMonitorTable();
        auto *table = static_cast<MONITORDATA *>(
            HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, specs.size() * sizeof(MONITORDATA)));
        for (size_t i = 0; i < specs.size(); ++i) {
            const MonitorSpec &s = specs[i];
            MONITORDATA &m = table[i];
            m.rect = s.rect;
            m.width = m.desktopWidth = s.width;
            m.height = m.desktopHeight = s.height;
            m.colorBits = s.bits;
            m.refreshRate = s.refresh;
            const std::wstring name = L"\\\\.\\DISPLAY" + std::to_wstring(i + 1);
            wcsncpy(m.deviceName, name.c_str(), MONITOR_NAME_UNITS - 1);
            m.displayModeCount = static_cast<int32_t>(s.modes.size());
            m.displayModes = static_cast<DISPLAYMODEDATA *>(
                HeapAlloc(GetProcessHeap(), 0, (s.modes.size() + 1) * sizeof(DISPLAYMODEDATA)));
            for (size_t k = 0; k < s.modes.size(); ++k) m.displayModes[k] = s.modes[k];
        }
        GraphicsState.monitors = table;
        GraphicsState.monitorCount = static_cast<int32_t>(specs.size());
    }
    // The table is freed through the engine, then only the fields these tests change are copied
    // back from the saved state.
    ~InjectedMonitors()
    {
        FreeMonitorTable();
        GraphicsStateRecord &g = GraphicsState;
        g.graphWidth = saved.graphWidth;
        g.graphHeight = saved.graphHeight;
        g.mainWidth = saved.mainWidth;
        g.mainHeight = saved.mainHeight;
        g.colorBits = saved.colorBits;
        g.refreshRate = saved.refreshRate;
        g.requestedScalingMode = saved.requestedScalingMode;
        g.scalingMode = saved.scalingMode;
        g.displayMode = saved.displayMode;
        g.monitorIndex = saved.monitorIndex;
        g.useMonitorIndex = saved.useMonitorIndex;
        g.outputRect = saved.outputRect;
    }
    const GraphicsStateRecord saved;
};

// StoreScreenSize sets the size. The requested and current scaling modes are set equal so each
// case starts with no earlier choice of its own.
void SetScreen(int width, int height, int bits, int refresh, int scalingMode)
{
    GraphicsStateRecord &g = GraphicsState;
    StoreScreenSize(width, height);
    g.colorBits = bits;
    g.refreshRate = refresh;
    g.requestedScalingMode = g.scalingMode = scalingMode;
}

// Formats a RECT as "left,top,right,bottom" so that comparisons print readably.
std::string Text(const RECT &r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// Formats a mode as width x height x bits @ refresh.
std::string Text(const DISPLAYMODEDATA &m)
{
    return std::to_string(m.width) + "x" + std::to_string(m.height) + "x" + std::to_string(m.colorBits) + "@" +
           std::to_string(m.refreshRate);
}

} // namespace

// Worked cases: 320x240 on 1920x1080 scales by 1080/240 = 4.5 to a width of 1440, so the left edge
// is (1920 - 1440)/2 = 240. 640x480 on 1280x1024 scales by 2 to a height of 960, so the top is 32.
// In mode 2 the box is fitted into the display mode instead: 640x400 gives a width of 640 * 400 /
// 480 = 533 and a left edge of 53.
TEST(GraphicsMonitors, TheLetterboxAndThePointMappings)
{
    struct Case {
        int monitorWidth, monitorHeight, screenWidth, screenHeight, scalingMode;
        DISPLAYMODEDATA displayMode;
        const char *box;
    };
    const Case cases[] = {
        {1920, 1080, 320, 240, 0, {}, "240,0,1680,1080"},
        {1280, 1024, 640, 480, 0, {}, "0,32,1280,992"},
        // Mode 2 scales into the chosen display mode, not the monitor.
        {1920, 1080, 640, 480, 2, {800, 480, 32, 60}, "80,0,720,480"},
        {1920, 1080, 640, 480, 2, {640, 400, 32, 60}, "53,0,586,400"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.monitorWidth) + "x" + std::to_string(c.monitorHeight) + " mode " +
                     std::to_string(c.scalingMode));
        InjectedMonitors table({{{0, 0, c.monitorWidth, c.monitorHeight}, c.monitorWidth, c.monitorHeight, 32, 60, {}}});
        SetScreen(c.screenWidth, c.screenHeight, 16, 0, c.scalingMode);
        GraphicsState.displayMode = c.displayMode;
        ASSERT_EQ(ComputeScreenLetterbox(), 0);
        const RECT box = GraphicsState.outputRect;
        EXPECT_EQ(Text(box), c.box);
        // Outputs start at -7 so that a call which writes nothing is visible. The box's corners
        // must map to the screen's corners and back. A null y pointer is accepted.
        int x = -7, y = -7;
        EXPECT_EQ(WindowToScreenPoint(box.left, box.top, &x, &y), 0);
        EXPECT_EQ(x, 0);
        EXPECT_EQ(y, 0);
        EXPECT_EQ(WindowToScreenPoint(box.right, box.bottom, &x, nullptr), 0);
        EXPECT_EQ(x, c.screenWidth);
        EXPECT_EQ(ScreenToWindowPoint(0, c.screenHeight, &x, &y), 0);
        EXPECT_EQ(x, box.left);
        EXPECT_EQ(y, box.bottom);
    }

    // Mode 1 maps window points to screen points unchanged. Working out the letterbox succeeds
    // there and leaves outputRect as it was.
    InjectedMonitors table({{{0, 0, 1920, 1080}, 1920, 1080, 32, 60, {}}});
    SetScreen(320, 240, 16, 0, 1);
    int x = -7, y = -7;
    EXPECT_EQ(WindowToScreenPoint(33, 44, &x, &y), 0);
    EXPECT_EQ(x, 33);
    EXPECT_EQ(y, 44);
    GraphicsState.outputRect = RECT{1, 2, 3, 4};
    EXPECT_EQ(ComputeScreenLetterbox(), 0);
    EXPECT_EQ(Text(GraphicsState.outputRect), "1,2,3,4");
    // Any other mode leaves the points alone.
    SetScreen(320, 240, 16, 0, 3);
    x = y = -7;
    EXPECT_EQ(WindowToScreenPoint(33, 44, &x, &y), 0);
    EXPECT_EQ(ScreenToWindowPoint(33, 44, &x, &y), 0);
    EXPECT_EQ(x, -7);
    EXPECT_EQ(y, -7);
    // Mode 0 without a table cannot be worked out.
    FreeMonitorTable();
    SetScreen(320, 240, 16, 0, 0);
    EXPECT_EQ(ComputeScreenLetterbox(), -1);
    EXPECT_EQ(WindowToScreenPoint(0, 0, &x, &y), -1);
}

// Traced cases: for a 320x240 screen, 640x480 (factor 2) wins over 1280x960 (factor 4), and the
// screen's own size wins with scaling 1. The wanted 16 bits outrank a smaller factor, and the
// wanted bits at another refresh still beat other bits. When no mode divides evenly, the monitor's
// own mode is used with scaling 0. When the monitor is too small, the largest mode is taken,
// preferring the wanted bits.
TEST(GraphicsMonitors, TheFullScreenModeChoice)
{
    const DISPLAYMODEDATA m640 = {640, 480, 16, 60}, m1280 = {1280, 960, 16, 60}, m320 = {320, 240, 16, 60},
                          m320x32 = {320, 240, 32, 60}, m1024 = {1024, 768, 16, 60}, m1024x32 = {1024, 768, 32, 60};
    struct Case {
        const char *what;
        int monitorWidth, monitorHeight;
        std::vector<DISPLAYMODEDATA> modes;
        int screenWidth, screenHeight, bits, refresh, requested;
        const char *mode;
        int scalingMode;
    };
    const Case cases[] = {
        {"multiple: the smallest factor", 1920, 1080, {m1280, m640}, 320, 240, 16, 60, 1, "640x480x16@60", 2},
        {"multiple: the screen's own size", 1920, 1080, {m640, m320x32, m320}, 320, 240, 16, 60, 1, "320x240x16@60", 1},
        {"multiple: the wanted bits and refresh before a smaller factor", 1920, 1080, {m320x32, m640}, 320, 240, 16, 60,
         1, "640x480x16@60", 2},
        {"multiple: the wanted bits at another refresh", 1920, 1080, {{640, 480, 16, 75}, m320x32}, 320, 240, 16, 60,
         1, "640x480x16@75", 2},
        {"multiple: other bits only", 1920, 1080, {m320x32}, 320, 240, 16, 60, 1, "320x240x32@60", 2},
        {"multiple: none, then the monitor's own", 1920, 1080, {m1024}, 320, 240, 16, 0, 1, "1920x1080x32@60", 0},
        {"monitor too small: the largest mode", 1024, 768, {m640, m1024x32, m1024}, 1280, 720, 16, 0, 0,
         "1024x768x16@60", 2},
        {"largest of the wanted bits only when as large", 1024, 768, {m1024x32, m640}, 1280, 720, 16, 0, 2,
         "1024x768x32@60", 2},
        {"unknown scaling mode chooses nothing", 1920, 1080, {m640}, 320, 240, 16, 0, 5, "0x0x0@0", 5},
    };
    // Each case gets a fresh table, and its destructor restores the state before the next case.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        InjectedMonitors table({{{0, 0, c.monitorWidth, c.monitorHeight}, c.monitorWidth, c.monitorHeight, 32, 60, c.modes}});
        SetScreen(c.screenWidth, c.screenHeight, c.bits, c.refresh, c.requested);
        // The mode is cleared so that "0x0x0@0" shows when nothing was chosen, as with the unknown
        // mode 5.
        GraphicsState.displayMode = {};
        EXPECT_EQ(ChooseFullScreenDisplayMode(), 0);
        EXPECT_EQ(Text(GraphicsState.displayMode), c.mode);
        EXPECT_EQ(GraphicsState.scalingMode, c.scalingMode);
    }
}

// Monitor 0 offers three modes and monitor 1 none. Indexes outside 0-1 return -1.
TEST(GraphicsMonitors, QueriesOverTheTable)
{
    InjectedMonitors table({{{0, 0, 1280, 1024}, 1280, 1024, 32, 60, {{800, 600, 32, 60}, {1024, 768, 16, 60}, {768, 1024, 32, 60}}},
                            {{1280, 0, 2560, 1024}, 1280, 1024, 16, 75, {}}});
    EXPECT_EQ(GetMonitorCount(), 2);
    EXPECT_EQ(GetMonitorDisplayModeCount(0), 3);
    EXPECT_EQ(GetMonitorDisplayModeCount(1), 0);
    EXPECT_EQ(GetMonitorDisplayModeCount(2), -1);
    EXPECT_EQ(GetMonitorDisplayModeCount(-1), -1);
    DISPLAYMODEDATA mode = {};
    // The mode is both returned and written through the pointer. A bad mode or monitor index
    // yields -1 in every field.
    EXPECT_EQ(Text(GetMonitorDisplayMode(&mode, 1, 0)), "1024x768x16@60");
    EXPECT_EQ(Text(mode), "1024x768x16@60");
    for (auto [modeIndex, monitorIndex] : {std::pair{3, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, 2}})
        EXPECT_EQ(Text(GetMonitorDisplayMode(&mode, modeIndex, monitorIndex)), "-1x-1x-1@-1")
            << modeIndex << " of " << monitorIndex;
    // The first of the largest areas.
    int width = 0, height = 0;
    // 1024x768 and 768x1024 tie at 786432 pixels, and the first listed wins. A monitor with no
    // modes reports a width of 0.
    EXPECT_EQ(GetMonitorMaxDisplaySize(&width, &height, 0), 0);
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 768);
    EXPECT_EQ(GetMonitorMaxDisplaySize(&width, nullptr, 1), 0);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(GetMonitorMaxDisplaySize(&width, &height, 2), -1);

    // Refused selections leave useMonitorIndex at its saved value.
    EXPECT_EQ(SelectDisplayMonitor(2), -1);
    EXPECT_EQ(SelectDisplayMonitorAlt(-1), -1);
    EXPECT_EQ(GraphicsState.useMonitorIndex, table.saved.useMonitorIndex);
    EXPECT_EQ(SelectDisplayMonitor(1), 0);
    EXPECT_EQ(GetFullScreenMonitorIndex(), 1);
    RECT rect = {};
    GetFullScreenMonitorRect(&rect);
    EXPECT_EQ(Text(rect), "1280,0,2560,1024");
    // The window module reads the chosen monitor's record.
    int info[8] = {};
    // The eight values are the width, height, bits and refresh, the rectangle's left and top, then
    // two values equal to the size that was set.
    EXPECT_EQ(GetFullScreenMonitorInfo(&info[0], &info[1], &info[2], &info[3], &info[4], &info[5], &info[6], &info[7]),
              0);
    EXPECT_EQ(std::vector<int>(info, info + 8), (std::vector<int>{1280, 1024, 16, 75, 1280, 0, 1280, 1024}));

    struct Overlap {
        RECT rect;
        int expected;   // monitor index, -1 none
    };
    // The monitor with the larger overlap wins. For 1000-1300 that is 280 against 20, so monitor
    // 0; for 1200-1500 it is 80 against 220, so monitor 1. Equal overlaps pick the first monitor.
    for (const Overlap &o : {Overlap{{1000, 0, 1300, 10}, 0}, Overlap{{1200, 0, 1500, 10}, 1},
                             Overlap{{1180, 0, 1380, 10}, 0},   // a tie: the first monitor
                             Overlap{{1280, 1024, 1400, 1100}, -1},   // edges are half-open
                             Overlap{{3000, 0, 3100, 10}, -1}}) {
        // The index is recovered by pointer difference from the table's start, and null maps to
        // -1.
        const MONITORDATA *found = FindMonitorForRect(&o.rect);
        EXPECT_EQ(found == nullptr ? -1 : static_cast<int>(found - GraphicsState.monitors), o.expected) << Text(o.rect);
    }
}

TEST(GraphicsMonitors, AModeOfUnusableDepthIsRefusedBeforeTheDisplayChanges)
{
    QnTest::LogCapture log;
    // The monitor runs at 24 bits while the screen asks for 16 in mode 0. The call fails with that
    // error and log line, and displayModeChanged stays 0.
    InjectedMonitors table({{{0, 0, 1280, 1024}, 1280, 1024, 24, 60, {}}});
    SetScreen(640, 480, 16, 0, 0);
    EXPECT_EQ(ApplyFullScreenDisplayMode(), -1);
    EXPECT_EQ(LibraryFlags.lastErrorCode, 0x01020003);
    EXPECT_TRUE(log.contains(L"画面モードの変更処理を開始します 640 x 480  16 bit 失敗しました\n"));
    EXPECT_EQ(GraphicsPlatformState.displayModeChanged, 0);
}

TEST_F(GraphicsPresent, TheRealMonitorsAreListedAndLogged)
{
    QnTest::LogCapture log;
    Start(1.0, 320, 240);
    // After the table is freed, the count is asked for again. The capture, running since before
    // Start, must hold the setup lines and the first monitor's name and size.
    FreeMonitorTable();
    const int count = GetMonitorCount();
    ASSERT_GE(count, 1);
    EXPECT_TRUE(log.contains(L"ディスプレイ情報のセットアップ開始\n"));
    EXPECT_TRUE(log.contains(L"モニターの数：" + std::to_wstring(count) + L"  ディスプレイデバイスの数："));
    const MONITORDATA &first = GraphicsState.monitors[0];
    EXPECT_GT(first.width, 0);
    EXPECT_TRUE(log.contains(L"No.0  モニター名：" + std::wstring(first.deviceName) + L"\u3000" +
                             std::to_wstring(first.width) + L"x" + std::to_wstring(first.height) + L"\u3000"));
    EXPECT_TRUE(log.contains(L"ディスプレイ情報のセットアップ完了\n"));
    EXPECT_GT(GetMonitorDisplayModeCount(0), 0);
    for (int i = 0; i < GetMonitorDisplayModeCount(0); ++i) {
        DISPLAYMODEDATA mode;
        // Every mode listed for the real first monitor has at least 16 bits.
        EXPECT_GE(GetMonitorDisplayMode(&mode, i, 0).colorBits, 16);
    }
    EXPECT_EQ(SelectDisplayMonitor(count), -1);
    // Graphics end frees the table.
    EndLibraryLocked();
    EXPECT_EQ(GraphicsState.monitors, nullptr);
}

// Skip level 2 starts without a window. The front screen stays the target, and a flip still
// returns 0.
TEST_F(GraphicsPresent, AWindowlessStartArmsNoTimer)
{
    SetSkipWindow(2);
    ASSERT_EQ(InitLibraryLocked(), 0);
    EXPECT_EQ(GetMainHwnd(), nullptr);
    EXPECT_EQ(GetTargetScreen(), SCREEN_FRONT);
    EXPECT_EQ(PresentScreenDirect(), 0);
    Sleep(100);
    MSG message;
    // After 100 ms, the thread's queue is checked for WM_TIMER with a null window, which finds
    // timers not tied to any window.
    EXPECT_FALSE(PeekMessageW(&message, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)) << "a thread timer was made";
    EndLibraryLocked();
    // The skip is reset here because TearDown does not touch it.
    SetSkipWindow(0);
}
