// The DirectDraw 7 object the engine keeps beside the software renderer (and
// beside Direct3D 9) to find the vertical blank: its creation and release,
// the measurement of the refresh interval, the frame pacing the software flip
// runs before every copy, the wait for a number of blanks and the video-memory
// query. Owns DDraw7TimingState. Called by the device choice and the screen
// reset (creation, measurement, release), by the flips (pacing) and by the
// hardware dispatchers.

#include "Windows/Graphics/QnDDraw7.h"

#include "Base/QnLateBoundApi.h"
#include "Base/QnLog.h"
#include "System/QnSystem.h"
#include "System/QnWindow.h"
#include "Windows/Graphics/QnGraphicsWin.h"

#include <ddraw.h>

namespace Quarn {

DDraw7TimingStateRecord DDraw7TimingState = {nullptr, -1, 0, 0, nullptr, nullptr};

namespace {

constexpr GUID DirectDraw7Class = {0x3C305196, 0x50DB, 0x11D3, {0x9C, 0xFE, 0x00, 0xC0, 0x4F, 0xD9, 0x30, 0xC5}};
constexpr GUID DirectDraw7Interface = {0x15E65EC0, 0x3B9C, 0x11D2, {0xB9, 0x2F, 0x00, 0x60, 0x97, 0x97, 0xEA, 0x5B}};

constexpr int64_t MEASURE_AGREEMENT_US = 1000;   // consecutive deltas must differ by less
constexpr int MEASURE_RUN = 10;
constexpr int MEASURE_MAX_WAITS = 60;
constexpr int64_t PACING_MARGIN_US = 3000;       // wake this long before the expected blank
constexpr int64_t UNMEASURED_THRESHOLD_US = 4000;

int64_t Now()
{
    const DDraw7TimingStateRecord &s = DDraw7TimingState;
    return s.clockForTest != nullptr ? s.clockForTest() : GetMicrosecondCount();
}

void Pause(DWORD milliseconds)
{
    const DDraw7TimingStateRecord &s = DDraw7TimingState;
    if (s.sleepForTest != nullptr) s.sleepForTest(milliseconds);
    else Sleep(milliseconds);
}

void WaitBlankBegin(IDirectDraw7 *object) { object->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr); }

// Polls the blank status, pumping between polls, while it equals status;
// false when the pump reported the end.
bool PollWhileStatus(BOOL status)
{
    BOOL current = status;
    if (PumpWindowMessages() != 0) return false;
    while (current == status && DDraw7TimingState.object != nullptr) {
        DDraw7TimingState.object->GetVerticalBlankStatus(&current);
        if (PumpWindowMessages() != 0) return false;
    }
    return true;
}

} // namespace

int SetDDraw7CreateFailuresForTest(int count)
{
    const int previous = DDraw7TimingState.createFailuresForTest;
    DDraw7TimingState.createFailuresForTest = count;
    return previous;
}

IDirectDraw7 *G_DDraw7_GetObject() { return DDraw7TimingState.object; }

int G_DDraw7_Release()
{
    if (DDraw7TimingState.object != nullptr) DDraw7TimingState.object->Release();
    DDraw7TimingState.object = nullptr;
    return 0;
}

int G_DDraw7_Create(HWND window)
{
    DDraw7TimingStateRecord &s = DDraw7TimingState;
    G_DDraw7_Release();
    WriteLogTextUtf16(L"DirectDraw オブジェクトの取得を行います....  ");
    void *created = nullptr;
    HRESULT result = E_FAIL;
    if (s.createFailuresForTest > 0) {
        --s.createFailuresForTest;
    } else if (LateBoundApi.CoCreateInstance != nullptr) {
        result = LateBoundApi.CoCreateInstance(DirectDraw7Class, nullptr, CLSCTX_ALL, DirectDraw7Interface, &created);
    }
    if (FAILED(result) || created == nullptr)
        return WriteLogTextUtf16WithCode(0x01020001, L"オブジェクトの取得に失敗しました\n");
    s.object = static_cast<IDirectDraw7 *>(created);

    WriteLogTextUtf16(L"成功\n");
    WriteLogTextUtf16(L"引き続き初期化処理... ");
    if (FAILED(s.object->Initialize(nullptr))) {
        WriteLogTextUtf16WithCode(0x01020002, L"DirectDrawオブジェクトの初期化に失敗しました\n");
        G_DDraw7_Release();
        return -1;
    }
    WriteLogTextUtf16(L"初期化に成功しました\n");
    // Beside a Direct3D 9 device the object only times the blank and is bound
    // to no window: under Wine a cooperative level gives the object a drawing
    // surface of its own in that window, whose pixel format fights the
    // device's, so every present rebuilds the window's surface and a present
    // answering the first paint never returns.
    const DWORD level = WindowState.fpuPreserve ? DDSCL_NORMAL | DDSCL_FPUPRESERVE : DDSCL_NORMAL;
    if (window != nullptr) s.object->SetCooperativeLevel(window, level);
    if (GraphicsPlatformState.desktopCompositionOption == 2) SetDesktopComposition(0);
    return 0;
}

int G_DDraw7_GetVideoMemory(DWORD *total, DWORD *available)
{
    if (DDraw7TimingState.object == nullptr) return -1;
    DDSCAPS2 caps = {};
    caps.dwCaps = DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM;
    DWORD totalBytes = 0, freeBytes = 0;
    DDraw7TimingState.object->GetAvailableVidMem(&caps, &totalBytes, &freeBytes);
    if (total != nullptr) *total = totalBytes;
    if (available != nullptr) *available = freeBytes;
    return 0;
}

void G_DDraw7_MeasureRefresh()
{
    DDraw7TimingStateRecord &s = DDraw7TimingState;
    s.refreshInterval = -1;
    WaitBlankBegin(s.object);
    int64_t t = Now();
    int count = 0;
    int64_t sum = 0, previousDelta = 0;
    for (int wait = 0; wait < MEASURE_MAX_WAITS && count < MEASURE_RUN; ++wait) {
        WaitBlankBegin(s.object);
        const int64_t now = Now();
        const int64_t delta = now - t;
        const int64_t jump = previousDelta > delta ? previousDelta - delta : delta - previousDelta;
        if (jump < MEASURE_AGREEMENT_US) {
            sum += delta;
            ++count;
        } else {
            count = 0;
            sum = 0;
        }
        if (count == MEASURE_RUN) s.refreshInterval = sum / count;
        previousDelta = delta;
        t = now;
        Pause(5);
    }
    G_DDraw7_WaitFrameInterval();
}

void G_DDraw7_WaitFrameInterval()
{
    DDraw7TimingStateRecord &s = DDraw7TimingState;
    const int64_t threshold = s.refreshInterval == -1 ? UNMEASURED_THRESHOLD_US : s.refreshInterval - PACING_MARGIN_US;
    if (Now() - s.lastPacedBlank >= threshold) {
        WaitBlankBegin(s.object);
        s.lastPacedBlank = Now();
        Pause(0);
        return;
    }
    Pause(0);
    while (Now() - s.lastPacedBlank < threshold) Pause(1);
    WaitBlankBegin(s.object);
    s.lastPacedBlank = Now();
}

int G_DDraw7_WaitVBlank(int count)
{
    if (!WindowState.active) WaitWhileInactive();
    if (DDraw7TimingState.object == nullptr) return -1;
    if (count == 0) {
        PollWhileStatus(FALSE);
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        // Finish a blank in progress, then wait for the next one to begin.
        if (!PollWhileStatus(TRUE) || !PollWhileStatus(FALSE)) return -1;
        if (PumpWindowMessages() < 0) return -1;
    }
    return 0;
}

} // namespace Quarn
