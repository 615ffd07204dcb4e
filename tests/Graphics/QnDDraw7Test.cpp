// The vertical-blank timing of the DirectDraw 7 object against a scripted
// object whose blanks come on the test's own clock: the refresh
// measurement, the frame pacing and the wait for a number of blanks. Wine's
// object cannot show any of it (its blocking wait returns at once).

#include "Windows/Graphics/QnDDraw7.h"

#include "QnSoftwareScreen.h"
#include "Graphics/QnGraphicsState.h"
#include "System/QnWindow.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <ddraw.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace Quarn;

namespace {

constexpr int64_t BLANK_LENGTH_US = 1000;
constexpr int64_t STATUS_COST_US = 120;   // what one status query costs, as measured

int64_t FakeNow = 0;
int64_t Clock() { return FakeNow; }
void Pause(DWORD milliseconds) { FakeNow += int64_t(milliseconds) * 1000; }

// Blanks beginning at the given times; the blocking wait moves the clock to
// the next beginning, a status query costs STATUS_COST_US.
class ScriptedDirectDraw final : public IDirectDraw7 {
public:
    explicit ScriptedDirectDraw(std::vector<int64_t> starts) : starts_(std::move(starts)) {}
    // Blanks at round(k * 1e6 / rate).
    static ScriptedDirectDraw AtRate(double rate, int64_t span)
    {
        std::vector<int64_t> starts;
        for (int64_t k = 1;; ++k) {
            const int64_t at = std::llround(double(k) * 1e6 / rate);
            if (at > span) break;
            starts.push_back(at);
        }
        return ScriptedDirectDraw(starts);
    }
    int waits = 0, polls = 0;
    std::vector<int64_t> blockedReturns;

    bool InBlank(int64_t t) const
    {
        auto after = std::upper_bound(starts_.begin(), starts_.end(), t);
        return after != starts_.begin() && t - *(after - 1) < BLANK_LENGTH_US;
    }
    int64_t NextStart(int64_t t) const
    {
        auto after = std::upper_bound(starts_.begin(), starts_.end(), t);
        return after == starts_.end() ? t : *after;
    }

    HRESULT WINAPI WaitForVerticalBlank(DWORD flags, HANDLE) override
    {
        ++waits;
        if (flags == DDWAITVB_BLOCKBEGIN) FakeNow = NextStart(FakeNow);
        blockedReturns.push_back(FakeNow);
        return DD_OK;
    }
    HRESULT WINAPI GetVerticalBlankStatus(WINBOOL *inBlank) override
    {
        ++polls;
        FakeNow += STATUS_COST_US;
        *inBlank = InBlank(FakeNow) ? TRUE : FALSE;
        return DD_OK;
    }

    HRESULT WINAPI QueryInterface(REFIID, void **object) override { return *object = nullptr, E_NOINTERFACE; }
    ULONG WINAPI AddRef() override { return 1; }
    ULONG WINAPI Release() override { return 1; }
    HRESULT WINAPI Compact() override { return E_NOTIMPL; }
    HRESULT WINAPI CreateClipper(DWORD, LPDIRECTDRAWCLIPPER *, IUnknown *) override { return E_NOTIMPL; }
    HRESULT WINAPI CreatePalette(DWORD, LPPALETTEENTRY, LPDIRECTDRAWPALETTE *, IUnknown *) override
    {
        return E_NOTIMPL;
    }
    HRESULT WINAPI CreateSurface(LPDDSURFACEDESC2, LPDIRECTDRAWSURFACE7 *, IUnknown *) override { return E_NOTIMPL; }
    HRESULT WINAPI DuplicateSurface(LPDIRECTDRAWSURFACE7, LPDIRECTDRAWSURFACE7 *) override { return E_NOTIMPL; }
    HRESULT WINAPI EnumDisplayModes(DWORD, LPDDSURFACEDESC2, LPVOID, LPDDENUMMODESCALLBACK2) override
    {
        return E_NOTIMPL;
    }
    HRESULT WINAPI EnumSurfaces(DWORD, LPDDSURFACEDESC2, LPVOID, LPDDENUMSURFACESCALLBACK7) override
    {
        return E_NOTIMPL;
    }
    HRESULT WINAPI FlipToGDISurface() override { return E_NOTIMPL; }
    HRESULT WINAPI GetCaps(LPDDCAPS, LPDDCAPS) override { return E_NOTIMPL; }
    HRESULT WINAPI GetDisplayMode(LPDDSURFACEDESC2) override { return E_NOTIMPL; }
    HRESULT WINAPI GetFourCCCodes(LPDWORD, LPDWORD) override { return E_NOTIMPL; }
    HRESULT WINAPI GetGDISurface(LPDIRECTDRAWSURFACE7 *) override { return E_NOTIMPL; }
    HRESULT WINAPI GetMonitorFrequency(LPDWORD) override { return E_NOTIMPL; }
    HRESULT WINAPI GetScanLine(LPDWORD) override { return E_NOTIMPL; }
    HRESULT WINAPI Initialize(GUID *) override { return E_NOTIMPL; }
    HRESULT WINAPI RestoreDisplayMode() override { return E_NOTIMPL; }
    HRESULT WINAPI SetCooperativeLevel(HWND, DWORD) override { return E_NOTIMPL; }
    HRESULT WINAPI SetDisplayMode(DWORD, DWORD, DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
    HRESULT WINAPI GetAvailableVidMem(LPDDSCAPS2, LPDWORD, LPDWORD) override { return E_NOTIMPL; }
    HRESULT WINAPI GetSurfaceFromDC(HDC, LPDIRECTDRAWSURFACE7 *) override { return E_NOTIMPL; }
    HRESULT WINAPI RestoreAllSurfaces() override { return E_NOTIMPL; }
    HRESULT WINAPI TestCooperativeLevel() override { return E_NOTIMPL; }
    HRESULT WINAPI GetDeviceIdentifier(LPDDDEVICEIDENTIFIER2, DWORD) override { return E_NOTIMPL; }
    HRESULT WINAPI StartModeTest(LPSIZE, DWORD, DWORD) override { return E_NOTIMPL; }
    HRESULT WINAPI EvaluateMode(DWORD, DWORD *) override { return E_NOTIMPL; }

private:
    std::vector<int64_t> starts_;
};

// The library up, and the timing object replaced by a scripted one on the
// test's clock for the test's length.
class DDraw7TimingTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(QnTest::StartSoftwareScreen(320, 240, 16)); }
    static void TearDownTestSuite() { QnTest::EndSoftwareScreen(); }
    void SetUp() override
    {
        saved_ = DDraw7TimingState;
        savedActive_ = WindowState.active;
        savedNoVSync_ = GraphicsState.noVSync;
        WindowState.active = 1;
        // The pump inside the blank waits may repaint the window; that flip
        // must not pace on the scripted object.
        GraphicsState.noVSync = 1;
        FakeNow = 0;
        DDraw7TimingState.clockForTest = Clock;
        DDraw7TimingState.sleepForTest = Pause;
        DDraw7TimingState.lastPacedBlank = 0;
    }
    void TearDown() override
    {
        DDraw7TimingState = saved_;
        WindowState.active = savedActive_;
        GraphicsState.noVSync = savedNoVSync_;
    }
    void Use(ScriptedDirectDraw &object) { DDraw7TimingState.object = &object; }

    DDraw7TimingStateRecord saved_ = {};
    int32_t savedActive_ = 0, savedNoVSync_ = 0;
};

// ---- The refresh measurement -----------------------------------------------------------------

TEST_F(DDraw7TimingTest, TheMeasuredIntervalIsTheBlankToBlankTime)
{
    const struct {
        double rate;
        int64_t interval;
    } cases[] = {{60.0, 16667}, {59.94, 16683}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rate);
        ScriptedDirectDraw object = ScriptedDirectDraw::AtRate(c.rate, 10'000'000);
        Use(object);
        FakeNow = 0;
        G_DDraw7_MeasureRefresh();
        EXPECT_NEAR(double(DDraw7TimingState.refreshInterval), double(c.interval), 1.0);
        // The first delta is compared with 0 and starts the run again; ten
        // agreeing ones follow, then the closing pace.
        EXPECT_EQ(object.waits, 1 + 11 + 1);
        EXPECT_EQ(DDraw7TimingState.lastPacedBlank, object.blockedReturns.back());
    }
}

TEST_F(DDraw7TimingTest, DeltasThatKeepJumpingLeaveTheIntervalUnmeasured)
{
    std::vector<int64_t> starts;
    int64_t at = 0;
    for (int k = 0; k < 200; ++k) starts.push_back(at += (k % 2 == 0 ? 16667 : 18667));
    ScriptedDirectDraw object(starts);
    Use(object);
    DDraw7TimingState.refreshInterval = 16667;
    G_DDraw7_MeasureRefresh();
    EXPECT_EQ(DDraw7TimingState.refreshInterval, -1);
    EXPECT_EQ(object.waits, 1 + 60 + 1);
}

// ---- Frame pacing --------------------------------------------------------------------------------

// Whatever work lies between two frames, each paced return is the start of a
// blank and comes no sooner than the threshold after the one before.
TEST_F(DDraw7TimingTest, PacedFramesNeverComeSoonerThanTheThreshold)
{
    const struct {
        int64_t interval;      // stored measurement
        int64_t period;        // of the scripted blanks
        int64_t threshold;
    } cases[] = {{16667, 16667, 13667}, {-1, 1000, 4000}, {-1, 16667, 4000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.period);
        std::vector<int64_t> starts;
        for (int64_t t = c.period; t < 5'000'000; t += c.period) starts.push_back(t);
        ScriptedDirectDraw object(starts);
        Use(object);
        FakeNow = 0;
        DDraw7TimingState.refreshInterval = c.interval;
        DDraw7TimingState.lastPacedBlank = 0;
        uint32_t work = 12345;
        int64_t previous = 0;
        for (int frame = 0; frame < 40; ++frame) {
            work = work * 1103515245u + 12345u;
            const int64_t drawing = (work >> 8) % 20000;   // 0-20 ms
            FakeNow += drawing;
            G_DDraw7_WaitFrameInterval();
            const int64_t returned = DDraw7TimingState.lastPacedBlank;
            EXPECT_EQ(returned, FakeNow);
            EXPECT_FALSE(std::find(starts.begin(), starts.end(), returned) == starts.end()) << frame;
            if (frame > 0) {
                EXPECT_GE(returned - previous, c.threshold) << frame;
                // The first blank once the threshold passed (in 1 ms sleeps), not a later one.
                EXPECT_LT(returned - previous, std::max<int64_t>(c.threshold + 1000, drawing) + c.period) << frame;
            }
            previous = returned;
        }
        // One blocking wait per frame.
        EXPECT_EQ(object.waits, 40);
    }
}

// ---- Waiting for blanks --------------------------------------------------------------------------

TEST_F(DDraw7TimingTest, WaitingForBlanksCountsBlankStarts)
{
    ScriptedDirectDraw object = ScriptedDirectDraw::AtRate(60.0, 10'000'000);
    Use(object);
    const int64_t blank = object.NextStart(1'000'000);

    // Inside a blank: one look and back.
    FakeNow = blank + 100;
    EXPECT_EQ(G_DDraw7_WaitVBlank(0), 0);
    EXPECT_EQ(object.polls, 1);
    EXPECT_EQ(FakeNow, blank + 100 + STATUS_COST_US);

    object.polls = 0;
    EXPECT_EQ(G_DDraw7_WaitVBlank(-3), 0);
    EXPECT_EQ(object.polls, 0);

    // Two: the blank in progress ends first, then two more begin.
    FakeNow = blank + 100;
    EXPECT_EQ(G_DDraw7_WaitVBlank(2), 0);
    const int64_t second = object.NextStart(object.NextStart(blank));
    EXPECT_GE(FakeNow, second);
    EXPECT_LT(FakeNow, second + BLANK_LENGTH_US);
    EXPECT_EQ(object.waits, 0);

    // Outside a blank, 0 waits for the next one to begin.
    FakeNow = blank + 5000;
    EXPECT_EQ(G_DDraw7_WaitVBlank(0), 0);
    EXPECT_GE(FakeNow, object.NextStart(blank));
    EXPECT_LT(FakeNow, object.NextStart(blank) + BLANK_LENGTH_US);
}

} // namespace
