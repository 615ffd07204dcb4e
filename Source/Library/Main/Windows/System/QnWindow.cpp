// The window layer's global record and the window side of library start-up
// and end: resetting the record while keeping the program's pre-start
// settings, the asynchronous-load and "File" set-up, the memory report, the
// timer choice, the random seed, the screen saver, the second-instance check,
// the main window (through its own area) and the 32 asynchronous-load
// workers; COM around it all; and the wait that freezes a caller while the
// window is in the background. Library start-up and end call the start and
// end here; public operations call the inactive wait.

#include "Base/QnASyncLoad.h"
#include "System/QnInput.h"
#include "Base/QnLateBoundApi.h"
#include "Base/QnLibraryFlags.h"
#include "Base/QnLog.h"
#include "System/QnSystem.h"
#include "Graphics/QnGraphics.h"
#include "Movie/QnMovie.h"
#include "Sound/QnSound.h"
#include "System/QnInputString.h"
#include "File/QnFileHandle.h"
#include "System/QnUseCLib.h"
#include "System/QnWindow.h"

#include <cstddef>
#include <cwchar>
#include <cstring>

namespace Quarn {

// Brings the window side of the library up and down around the shared WindowState record.
// StartupWindowSystem first resets the run state while keeping the settings. It then sets up
// asynchronous loading and file access, fixes the class name, reports memory, picks a clock, seeds
// the random numbers and turns the screen saver off. Unless the library runs without a window, it
// then checks for a second instance and creates the window, and it starts the loader workers last.
// EndWindowSystem undoes these steps, even after a start-up that stopped half-way. During a
// message pump, activation changes are queued; otherwise they are applied at once, pausing or
// resuming playback and devices.
WindowStateRecord WindowState;

namespace {

// Used as the class name only when the class name is still empty and no title was set.
constexpr wchar_t DEFAULT_CLASS_NAME[] = L"D123987X";
// The timer check ends after 60 changes of either clock or after 1000 ms, whichever comes first.
constexpr int TIMER_CHECK_CHANGES = 60;
constexpr DWORD TIMER_CHECK_LIMIT_MS = 1000;

// The run state starts afresh; the settings stay, and so does the API lock,
// a record of its own held by the caller of the start-up.
void ResetWindowRunState()
{
    // What the run state owns goes before it is forgotten.
    DiscardInactivePicture();
    ReleaseLayeredBitmap();
    UnloadMessageHookModule();
    // Only the WindowRunRecord base part of WindowState is value-initialised, so the members that
    // belong to the derived record keep their values.
    static_cast<WindowRunRecord &>(WindowState) = WindowRunRecord{};
    // -1 marks that no inactive wait has started, because value-initialisation alone would leave
    // 0; WaitWhileInactive later stores a millisecond count here.
    WindowState.inactiveWaitStartTime = -1;
}

void LogMemoryAmounts(double totalBytes, double availableBytes)
{
    // Byte counts are divided by 1048576 (1024 × 1024) to give MB, so 8589934592 bytes is logged
    // as 8192.00MB.
    WriteLogFormatUtf16(L"メモリ総量:%.2fMB  空きメモリ領域:%.2fMB ", totalBytes / 1048576.0,
                        availableBytes / 1048576.0);
}

void ReportMemory()
{
    PcInformation &info = WindowState.pcInformation;
    // The extended query is tried only when osVersionCode is at least 0x106, and it is looked up
    // by name with GetProcAddress at run time.
    if (WindowState.osVersionCode >= 0x106) {
        const HMODULE kernel = LoadLibraryW(L"Kernel32.dll");
        if (kernel != nullptr) {
            using StatusEx = BOOL(WINAPI *)(MEMORYSTATUSEX *);
            const auto statusEx = reinterpret_cast<StatusEx>(
                reinterpret_cast<void *>(GetProcAddress(kernel, "GlobalMemoryStatusEx")));
            MEMORYSTATUSEX status = {};
            status.dwLength = sizeof status;
            if (statusEx != nullptr && statusEx(&status)) {
                LogMemoryAmounts(static_cast<double>(status.ullTotalPhys), static_cast<double>(status.ullAvailPhys));
                info.freePhysicalMemory = status.ullAvailPhys;
                info.totalPhysicalMemory = status.ullTotalPhys;
            }
            // The library is freed whether or not the query succeeded; the looked-up pointer is
            // not used after this.
            FreeLibrary(kernel);
        }
    }
    // A nonzero total, such as one just set by the extended query, skips the older query below.
    if (info.totalPhysicalMemory != 0) return;
    MEMORYSTATUS status = {};
    status.dwLength = sizeof status;
    GlobalMemoryStatus(&status);
    LogMemoryAmounts(static_cast<double>(status.dwTotalPhys), static_cast<double>(status.dwAvailPhys));
    wchar_t text[64];
    _snwprintf(text, 64, L"%.2fMB\n", static_cast<double>(status.dwAvailPhys) / 1048576.0);
    // _snwprintf leaves the buffer unterminated when the text fills all 64 units, so the last unit
    // is forced to zero.
    text[63] = 0;
    OutputDebugStringW(text);
    info.freePhysicalMemory = status.dwAvailPhys;
    info.totalPhysicalMemory = status.dwTotalPhys;
}

// Raises the timer resolution and picks the clock that changes more often
// within about a second: the multimedia timer or the performance counter.
void ChooseTimer()
{
    LARGE_INTEGER frequency;
    // A failed query counts as frequency 0, which turns the performance counter off.
    if (!QueryPerformanceFrequency(&frequency)) frequency.QuadPart = 0;
    WindowState.performanceFrequency = frequency.QuadPart;
    WindowState.usePerformanceCounter = frequency.QuadPart != 0;
    // If any of the three late-bound multimedia calls is missing, no period is raised and the
    // performance counter stays chosen whenever its frequency is nonzero.
    if (LateBoundApi.timeGetDevCaps == nullptr || LateBoundApi.timeBeginPeriod == nullptr ||
        LateBoundApi.timeGetTime == nullptr) {
        return;
    }
    TIMECAPS caps = {};
    LateBoundApi.timeGetDevCaps(&caps, sizeof caps);
    // A zero period means no raise is in force, so a repeated start-up does not raise it twice.
    // The stored value is what RestoreTimerResolution passes back to timeEndPeriod.
    if (WindowState.raisedTimerPeriod == 0 && LateBoundApi.timeBeginPeriod(caps.wPeriodMin) == TIMERR_NOERROR)
        WindowState.raisedTimerPeriod = caps.wPeriodMin;
    if (!WindowState.usePerformanceCounter) return;

    WriteLogTextUtf16(L"タイマーの精度を検査します\n");
    DWORD lastTime = LateBoundApi.timeGetTime();
    LARGE_INTEGER lastCounter;
    QueryPerformanceCounter(&lastCounter);
    const DWORD start = LateBoundApi.timeGetTime();
    int timeChanges = 0, counterChanges = 0;
    // The DWORD subtraction stays right across a wrap of timeGetTime: with start 0xFFFFFF00 and
    // now 0x00000010, the difference is 0x110, which is 272 ms.
    while (timeChanges < TIMER_CHECK_CHANGES && counterChanges < TIMER_CHECK_CHANGES &&
           LateBoundApi.timeGetTime() - start < TIMER_CHECK_LIMIT_MS) {
        LARGE_INTEGER counter;
        QueryPerformanceCounter(&counter);
        if (counter.QuadPart != lastCounter.QuadPart) {
            ++counterChanges;
            lastCounter = counter;
        }
        const DWORD time = LateBoundApi.timeGetTime();
        if (time != lastTime) {
            ++timeChanges;
            lastTime = time;
        }
    }
    WriteLogFormatUtf16(L"精度結果 更新回数 マルチメディアタイマー：%d  パフォーマンスカウンター：%d", timeChanges,
                        counterChanges);
    WriteLogTextUtf16(L" ");
    // Ties go to the performance counter. For example, 60 counter changes against 15 time changes
    // keeps the counter; the multimedia timer wins only when it changed strictly more often.
    if (timeChanges > counterChanges) {
        WriteLogFormatUtf16(L"Multi Media Timer を使用します Timer 精度 : %d.00 ms ", static_cast<int>(caps.wPeriodMin));
        WindowState.usePerformanceCounter = 0;
    } else {
        WriteLogFormatUtf16(L"パフォーマンスカウンターを使用します タイマー精度 : %lf KHz ",
                            static_cast<double>(frequency.QuadPart) / 1000.0);
    }
    WriteLogTextUtf16(L" ");
}

void RestoreTimerResolution()
{
    if (WindowState.raisedTimerPeriod == 0) return;
    if (LateBoundApi.timeEndPeriod != nullptr) LateBoundApi.timeEndPeriod(WindowState.raisedTimerPeriod);
    // Clearing the period makes a second call do nothing.
    WindowState.raisedTimerPeriod = 0;
}

void SetScreenSaverActive(int active)
{
    // The argument 0 switches the screen saver off and 1 switches it back on; SPIF_SENDCHANGE
    // broadcasts the change.
    SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, active, nullptr, SPIF_SENDCHANGE);
}

// Sets both end flags and records the failure with its code; -1.
int FailStartup(int code, const wchar_t *text)
{
    WindowState.endRequested = 1;
    SetQuitRequested();
    return WriteLogTextUtf16WithCode(code, text);
}

// 0 when start-up may go on.
int CheckSecondInstance()
{
    WriteLogTextUtf16(L"ソフトの二重起動検査... ");
    // An existing window of the same class counts as another instance, which is why the class name
    // must be filled in before this check.
    if (FindWindowW(WindowState.className, nullptr) == nullptr) {
        WriteLogTextUtf16(L"二重起動はされていませんでした\n");
        return 0;
    }
    if (!WindowState.allowDoubleStart) return FailStartup(0x01010002, L"二重起動されています、ソフトを終了します\n");
    WriteLogTextUtf16(L"二重起動されていますが続行します\n");
    return 0;
}

} // namespace

// ---- Window-system start-up and end -------------------------------------------

int StartupWindowSystem()
{
    // This must come first, because every later step writes into the run state it resets.
    ResetWindowRunState();
    WindowState.instance = GetModuleHandleW(nullptr);
    WindowState.windowThreadId = GetCurrentThreadId();

    // This receives the window thread id recorded on the line above, so the two lines must stay in
    // this order.
    InitAsyncLoadSystem(WindowState.windowThreadId);
    InitializeFileAccess();

    // An empty class name takes the title when one was set, otherwise the default. The copy
    // includes the terminator, so the title "Game" copies 5 units, which is 10 bytes.
    if (WindowState.className[0] == 0) {
        const wchar_t *name = WindowState.titleSet ? WindowState.title : DEFAULT_CLASS_NAME;
        std::memcpy(WindowState.className, name, (wcslen(name) + 1) * sizeof(wchar_t));
    }

    ReportMemory();
    ChooseTimer();
    // The seed comes from the millisecond count, after ChooseTimer has picked the clock.
    SeedRandom(GetMillisecondCount());
    SetScreenSaverActive(0);
    // This flag lets EndWindowSystem turn the screen saver back on only when start-up turned it
    // off.
    WindowState.screenSaverSwitchedOff = 1;

    if (!LibraryFlags.notWindow) {
        // Both helpers have already set the end flags and logged the failure before returning
        // nonzero.
        if (CheckSecondInstance() != 0) return -1;
        if (CreateMainWindow() != 0) return -1;
    }

    // The workers start even without a window, and a failure here also sets both end flags.
    if (StartAsyncLoadWorkers(WindowState.logicalProcessorCount) != 0)
        return FailStartup(0x01010004, L"非同期読み込み処理を行うスレッドの立ち上げに失敗しました\n");
    return 0;
}

// Also ends what a start-up that stopped half-way began: the workers, the
// "File" handles and the timer resolution go whether or not a window exists.
int EndWindowSystem()
{
    if (WindowState.screenSaverSwitchedOff) {
        SetScreenSaverActive(1);
        // Clearing the flag keeps a repeated end from touching the screen saver again.
        WindowState.screenSaverSwitchedOff = 0;
    }
    if (LibraryFlags.notWindow || WindowState.mainWindow == nullptr) {
        // Nothing is left to answer WM_QUIT, so the end is requested here.
        WindowState.endRequested = 1;
        SetQuitRequested();
    } else {
        CloseMainWindow();
        DeleteAllTextInputs();
        DiscardInactivePicture();
        ReleaseLayeredBitmap();
        ClearDroppedFiles();
    }
    // The workers stop before file access ends and before the asynchronous-load system shuts down.
    StopAsyncLoadWorkers();
    TerminateFileAccess();
    ShutdownAsyncLoadSystem();
    RestoreTimerResolution();
    return 0;
}

int InitializeCom()
{
    // A second call fails instead of nesting; each success is matched by one UninitializeCom.
    if (WindowState.comInitialised) return -1;
    WriteLogTextUtf16(L"ＣＯＭの初期化... ");
    // A missing CoInitializeEx counts as a failure through E_NOTIMPL, which leaves comInitialised
    // at 0.
    const HRESULT result = LateBoundApi.CoInitializeEx != nullptr
                               ? LateBoundApi.CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)
                               : E_NOTIMPL;
    if (FAILED(result)) {
        WriteLogTextUtf16(L"失敗\n");
        return -1;
    }
    WriteLogTextUtf16(L"成功\n");
    WindowState.comInitialised = 1;
    return 0;
}

int UninitializeCom()
{
    if (!WindowState.comInitialised) return -1;
    if (LateBoundApi.CoUninitialize != nullptr) LateBoundApi.CoUninitialize();
    WriteLogTextUtf16(L"ＣＯＭを終了... 完了\n");
    WindowState.comInitialised = 0;
    return 0;
}

// ---- Inactive wait and activation -----------------------------------------------

int CheckInactiveWait()
{
    const WindowStateRecord &w = WindowState;
    if (IsScreenPresenting() || w.painting) return 0;
    if (w.active && !w.minimised) return 0;
    if (w.userWindowMode || LibraryFlags.notWindow) return 0;
    // Window mode flags other than 0 and 1 never wait.
    if (w.windowModeFlag != 0 && w.windowModeFlag != 1) return 0;
    if (w.alwaysRun) return 0;
    // The result 1 means the caller should freeze until the window comes back.
    return 1;
}

int WaitWhileInactive()
{
    const int wait = CheckInactiveWait();
    // The check result is returned without pumping when no wait is needed, when an end is
    // requested or when there is no main window.
    if (wait != 1 || WindowState.endRequested != 0 || WindowState.mainWindow == nullptr) return wait;
    WindowState.inactiveWaitStartTime = GetMillisecondCount();
    WindowState.inactiveWaitStarted = 1;
    int result;
    do {
        result = PumpWindowMessages();
    } while (result == 0 && (!WindowState.active || WindowState.minimised));
    return result;
}

int ProcessActivationDeferred(int activationWord, int lParam, int fromActivateApp, int noRepaint)
{
    DeferredActivationQueue &queue = WindowState.deferredActivation;
    // Inside a pump, with effects not suppressed, the change goes into a ring buffer whose write
    // index wraps to 0 after the last slot. When the buffer is full, or outside a pump, the change
    // is applied at once.
    if (WindowState.inPump == 1 && WindowState.suppressActivationEffects == 0 &&
        queue.count < DEFERRED_ACTIVATION_MAX) {
        const int i = queue.writeIndex;
        queue.activationWord[i] = activationWord;
        queue.lParam[i] = lParam;
        queue.fromActivateApp[i] = fromActivateApp;
        queue.noRepaint[i] = noRepaint;
        queue.writeIndex = (i + 1) % DEFERRED_ACTIVATION_MAX;
        ++queue.count;
        return 0;
    }
    // ProcessActivation's result is not passed on, so this function always returns 0.
    ProcessActivation(activationWord, lParam, fromActivateApp, noRepaint);
    return 0;
}

namespace {

void ResumePlayback()
{
    ResumeAllMoviePlayback();
    SuspendAllSounds(0);
    SuspendSoftSoundPlayers(0);
}

void PausePlayback()
{
    PauseAllMoviePlayback();
    SuspendAllSounds(1);
    SuspendSoftSoundPlayers(1);
}

void BecomeActive()
{
    const WindowStateRecord &w = WindowState;
    NoteImeOpenOnActivation();
    if (w.windowModeFlag == 1) G_Hw_CheckDeviceLost();
    // In full screen, after library start-up, the screen device is recreated and the lost flag
    // cleared before playback resumes. Otherwise playback resumes unless alwaysRun is set, in
    // which case it was never paused.
    if (w.windowModeFlag == 0 && LibraryFlags.initialised) {
        RecreateScreenDevice();
        WindowState.deviceLost = 0;
        ResumePlayback();
    } else if (!w.alwaysRun) {
        ResumePlayback();
    }
    ReacquireInputDevices();
}

// -1 when the program must end: a full-screen device that will be lost
// cannot be restored without a restore handler.
int BecomeInactive(int noRepaint)
{
    WindowStateRecord &w = WindowState;
    if (w.windowModeFlag == 0) {
        if (!LibraryFlags.notDraw) G_Hw_ReleaseDeviceObjects();
        // Display settings are restored and the window minimised when osVersionCode is at least
        // 0x108 or when no hardware renderer is in use.
        if (w.osVersionCode >= 0x108 || !IsHardwareRendererInUse()) {
            ChangeDisplaySettingsA(nullptr, 0);
            ShowWindow(w.mainWindow, SW_MINIMIZE);
        }
    }
    if (IsFullScreenMode() && G_Hw_GetDirectDraw() != nullptr) {
        if (w.compositionDisabled) {
            if (LateBoundApi.DwmEnableComposition != nullptr) LateBoundApi.DwmEnableComposition(1);
            w.compositionDisabled = 0;
        }
        if (!HasGraphRestoreHandler() && !w.userWindowMode) {
            WriteLogTextUtf16(L"復元関数が登録されていないため終了します\n");
            // closePosted makes sure WM_CLOSE is posted only once.
            if (!w.closePosted) {
                w.closePosted = 1;
                PostMessageW(w.mainWindow, WM_CLOSE, 0, 0);
            }
            return -1;
        }
        PausePlayback();
        w.deviceLost = 1;
    } else {
        if (!w.alwaysRun) PausePlayback();
        ReacquireInputDevices();
    }
    if (w.cursorClipEnabled) {
        ClipCursor(nullptr);
        // Clearing the applied flag lets the clip be set again later.
        w.cursorClipApplied = 0;
    }
    if (!noRepaint) {
        // In the program's own window mode the picture goes to the program's child window when
        // there is one.
        const HWND output = w.userWindowMode && w.userChildWindow != nullptr ? w.userChildWindow : w.mainWindow;
        const HDC dc = GetDC(output);
        if (dc != nullptr) {
            DrawInactivePicture();
            ReleaseDC(output, dc);
        }
    }
    return 0;
}

int ApplyActivation(int activationWord, int fromActivateApp, int noRepaint)
{
    WindowStateRecord &w = WindowState;
    if (w.suppressActivationEffects == 1) {
        // While effects are suppressed, only the active flag is taken from the low word, with no
        // pausing or callbacks.
        w.active = (activationWord & 0xFFFF) != 0;
        return 0;
    }
    // Active and not minimised: the high word carries the minimised state.
    const int state = (activationWord & 0xFFFF) != 0 && ((activationWord >> 16) & 0xFFFF) == 0;
    // An unchanged state returns early, so repeated messages never pause or resume twice.
    if (state == w.active) return 0;
    w.active = state;
    if (state) BecomeActive();
    else if (BecomeInactive(noRepaint) != 0) return -1;
    RefreshVibrationOutput();
    // The program's callback is skipped for changes that come from app activation.
    if (w.activationCallback != nullptr && !fromActivateApp) w.activationCallback(state, w.activationData);
    if (IsMessageHookModuleInUse()) UpdateMessageHookOnActivation(state);
    return 0;
}

} // namespace

int ProcessActivation(int activationWord, int, int fromActivateApp, int noRepaint)
{
    // The flag is cleared after the call on every path, including when ApplyActivation returns -1.
    WindowState.activationInProgress = 1;
    const int result = ApplyActivation(activationWord, fromActivateApp, noRepaint);
    WindowState.activationInProgress = 0;
    return result;
}

} // namespace Quarn
