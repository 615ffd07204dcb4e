// Library start-up, library end and the per-frame pump: the three calls a
// program makes (each under the API lock), the ordered lists that bring up and
// tear down every other area of the engine, and the pump that drains the
// window's messages and then runs every area's per-frame housekeeping. Owns
// the order of those steps; the steps themselves belong to their areas.

#include "Base/QnASyncLoad.h"
#include "Image/QnBaseImage.h"
#include "Base/QnChar.h"
#include "Base/QnHandle.h"
#include "File/QnFile.h"
#include "Base/QnLateBoundApi.h"
#include "Base/QnLibraryFlags.h"
#include "Base/QnLog.h"
#include "Base/QnMemory.h"
#include "Base/QnRuntime.h"
#include "System/QnSystem.h"
#include "Graphics/QnGraphics.h"
#include "Image/QnImage.h"
#include "System/QnInput.h"
#include "Movie/QnMovie.h"
#include "Network/QnNetwork.h"
#include "Base/QnScreenLog.h"
#include "Sound/QnSound.h"
#include "System/QnInputString.h"
#include "File/QnArchive_FileSystem.h"
#include "System/QnMenu.h"
#include "System/QnWindow.h"

namespace Quarn {

namespace {

constexpr int REPAINT_INTERVAL_MS = 64;
constexpr int ENDING_PUMP_ITERATIONS = 10;

bool IsWindowThread()
{
    return GetCurrentThreadId() == WindowState.windowThreadId;
}

// Full screen only: a requested mode the monitor lacks is reported, and the
// common 640 x 480 x 16 request falls back to 32 bits once.
void CheckFullScreenMode()
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int bits = QueryColorBitDepth();
        int width = 0, height = 0;
        GetMainScreenSize(&width, &height);
        WriteLogFormatUtf16(L"設定されている画面設定 %dx%d %dbit color", width, height, bits);
        const int monitor = GetFullScreenMonitorIndex();
        const int count = GetMonitorDisplayModeCount(monitor);
        for (int i = 0; i < count; ++i) {
            DISPLAYMODEDATA mode;
            GetMonitorDisplayMode(&mode, i, monitor);
            if (mode.width == width && mode.height == height && mode.colorBits == bits) return;
        }
        WriteLogTextUtf16(L"対応している画面モードなし");
        if (attempt > 0 || width != 640 || height != 480 || bits != 16) return;
        RequestScreenMode(640, 480, 32, GetScreenModeRefreshRate());
    }
}

// A 24-bit desktop in window mode, or a 24-bit request, cannot be drawn to.
bool IsTwentyFourBitColour()
{
    const HDC screen = GetDC(nullptr);
    const int depth = GetDeviceCaps(screen, PLANES) * GetDeviceCaps(screen, BITSPIXEL);
    ReleaseDC(nullptr, screen);
    return (depth == 24 && WindowState.windowModeFlag == 1) || QueryColorBitDepth() == 24;
}

// Before any area ends, no load may still be on its way: loads that have not
// started are cancelled, and those running are waited for while the devices,
// the sound buffers and the handle tables they reach still exist (their
// requests to the main thread are served meanwhile).
void SettleAsyncLoads()
{
    CancelQueuedHandleLoads();
    WaitForAsyncLoads();
}

// The library's end, step by step. Every step tolerates an area that never
// started, so a start-up that failed half-way runs it too.
void RunEndSequence()
{
    WindowState.endState = 1;

    SettleAsyncLoads();

    DeleteAllSoftImages();
    EndScreenLog();
    ShutdownNetwork();
    StopBackgroundMusic();
    ShutdownGraphics();
    TermBaseImageModule();
    TermSoftImageModule();
    ShutdownMovieSystem();
    TerminateInput();
    ShutdownSoundSystem();
    ShutdownSoundDecoders();
    EndWindowSystem();
    UninitializeCom();
    EndLogFile();

    LibraryFlags.initialised = 0;

    if (!LibraryFlags.notWindow) {
        while (WindowState.endRequested == 0 && WindowState.windowDestroyed == 0 && PumpWindowMessages() == 0) {
        }
    }
    UnregisterClassW(WindowState.className, WindowState.instance);
    if (!LibraryFlags.notWindow && WindowState.mainWindow != nullptr) {
        while (FindWindowW(WindowState.className, nullptr) == WindowState.mainWindow) {
            DestroyWindow(WindowState.mainWindow);
            Sleep(100);
        }
    }
    // The engine's own window is gone; a program's window stays its own.
    if (!WindowState.userWindowMode) WindowState.mainWindow = nullptr;

    FileAccessSetCurrentDir(WindowState.savedCurrentFolder);
    TerminateArchiveSystem();
    DumpAllocations();
    TerminateTextInput();
    ShutdownMemorySystem();
    FreeLateBoundApis();
}

int FailInitLibrary()
{
    RunEndSequence();
    DecreaseLogIndent();
    WriteLogTextUtf16(L"ＱＮライブラリの初期化処理失敗\n");
    LibraryFlags.initialising = 0;
    return -1;
}

} // namespace

// ---- The locked entry points ------------------------------------------------------

int InitLibraryLocked()
{
    if (LibraryFlags.initialised) return 0;
    EnterApiLock();
    const int result = InitLibrary();
    LeaveApiLock();
    return result;
}

int PumpWindowMessagesLocked()
{
    EnterApiLock();
    const int result = PumpWindowMessages();
    LeaveApiLock();
    return result;
}

int EndLibraryLocked()
{
    if (!LibraryFlags.initialised) return 0;
    EnterApiLock();
    const int result = EndLibrary();
    LeaveApiLock();
    DestroyApiLock();
    return result;
}

// ---- Start-up and end ---------------------------------------------------------------

int InitLibrary()
{
    if (LibraryFlags.initialised) return 0;

    WriteLogFormatUtf16(L"ＱＮライブラリの初期化処理開始");
    IncreaseLogIndent();
    LibraryFlags.initialising = 1;
    WindowState.endRequested = 0;
    ClearQuitRequested();

    BuildCodePageTables();
    BuildSineTable();
    InitDefaultTextEncoding();
    LoadLateBoundApis();
    SetupOggGlue();
    InitializeArchiveSystem();
    ChangeFileAccessFunctions(nullptr);
    FileAccessGetCurrentDir(WindowState.savedCurrentFolder, sizeof WindowState.savedCurrentFolder);
    OpenLogFile();

    if (WindowState.windowModeFlag == 0) CheckFullScreenMode();

    if (!LibraryFlags.notWindow && IsTwentyFourBitColour()) {
        WriteLogTextUtf16(L"ＱＮライブラリは２４ビットカラーモードに対応していません\n");
        DecreaseLogIndent();
        // A later start-up must not find the library still starting.
        LibraryFlags.initialising = 0;
        return WriteLogFormatUtf16WithCode(0x01010001, L"ＱＮライブラリの初期化処理失敗");
    }

    LARGE_INTEGER frequency;
    if (!QueryPerformanceFrequency(&frequency)) frequency.QuadPart = 0;
    WindowState.performanceFrequency = frequency.QuadPart;
    WindowState.usePerformanceCounter = frequency.QuadPart != 0;

    LogSystemInformation();
    SetGraphRestoreHandler(nullptr);
    InitializeCom();

    if (StartupWindowSystem() != 0) return FailInitLibrary();
    if (!LibraryFlags.notInput && InitializeInput() != 0) return FailInitLibrary();
    if (!LibraryFlags.notSound) {
        SetupSoundDecoders();
        SetupSoundSystem();
    }
    if (!LibraryFlags.notDraw) {
        InitBaseImageModule();
        InitSoftImageModule();
        SetupMovieSystem();
        if (StartupGraphics() < 0) return FailInitLibrary();
    }
    InitializeTextInput();

    LibraryFlags.initialised = 1;

    if (WindowState.windowModeFlag == 0 && !WindowState.userWindowMode && WindowState.mainWindow != nullptr)
        ForceForegroundWindow(WindowState.mainWindow, 1);
    SetupScreenLog();
    SelectDrawTarget(SCREEN_BACK);
    SelectDrawTarget(SCREEN_FRONT);
    ClearUserWindowSizeAfterStartup();

    LibraryFlags.initialising = 0;
    DecreaseLogIndent();
    WriteLogFormatUtf16(L"ＱＮライブラリの初期化処理終了");
    return 0;
}

int EndLibrary()
{
    if (!LibraryFlags.initialised) return 0;
    RunEndSequence();
    return 0;
}

// ---- The pump -------------------------------------------------------------------------

namespace {

bool IsInactiveOrMinimised()
{
    return !WindowState.active || WindowState.minimised;
}

void ClipCursorOnceInside()
{
    WindowStateRecord &w = WindowState;
    if (!w.cursorClipEnabled || !w.active || w.minimised || w.windowModeFlag != 1 || w.cursorClipApplied) return;
    POINT p;
    if (!GetCursorPos(&p)) return;
    const RECT &r = w.clientScreenRect;
    if (r.left < p.x && p.x <= r.right && r.top < p.y && p.y <= r.bottom) {
        w.cursorClipApplied = 1;
        ClipCursor(&r);
    }
}

// Takes the next message for this thread: any window's first, then thread
// messages, then the main window's. False when none is waiting.
bool TakeMessage(MSG *message)
{
    if (PeekMessageW(message, nullptr, 0, 0, PM_NOREMOVE)) return PeekMessageW(message, nullptr, 0, 0, PM_REMOVE);
    if (PeekMessageW(message, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE)) return true;
    return PeekMessageW(message, WindowState.mainWindow, 0, 0, PM_REMOVE);
}

void ServeDialogAndExtraWindows()
{
    MSG message;
    if (WindowState.dialogWindow != nullptr &&
        PeekMessageW(&message, WindowState.dialogWindow, 0, 0, PM_REMOVE)) {
        IsDialogMessageW(WindowState.dialogWindow, &message);
    }
    for (int i = 0; i < WindowState.extraWindowCount; ++i) {
        if (PeekMessageW(&message, WindowState.extraWindows[i], 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

// Drains every waiting message; false when a message arrived after an end
// was requested, which ends the message loop.
bool DrainMessages(int *dispatched)
{
    WindowStateRecord &w = WindowState;
    for (;;) {
        MSG message;
        const bool found = TakeMessage(&message);
        if (found) {
            if (w.dialogWindow == nullptr || !IsDialogMessageW(w.dialogWindow, &message)) {
                if (message.message == WM_ACTIVATEAPP && w.windowModeFlag == 1)
                    w.active = LOWORD(message.wParam);
                if (w.endRequested) return false;
                if (message.message == WM_QUIT) {
                    w.endRequested = 1;
                    SetQuitRequested();
                }
                if (!TranslateAcceleratorW(w.mainWindow, w.acceleratorTable, &message)) {
                    TranslateMessage(&message);
                    DispatchMessageW(&message);
                }
                ++*dispatched;
            }
        }
        ServeDialogAndExtraWindows();
        if (!found) return true;
    }
}

// With a single processor there is no sound streaming thread, so the pump
// streams the sounds itself.
void ServiceSoundsAndStagingTextures()
{
    if (WindowState.logicalProcessorCount <= 1) {
        ServiceStreamSounds();
        ServiceSoftSoundPlayers();
        PrunePlayingSoundList();
    }
    DeleteFinishedAutoDeleteSounds();
    G_Hw_ReleaseIdleStagingTextures();
}

// While the window waits in the background the engine is kept alive: memory,
// network, sound and the workers' requests.
void KeepAliveWhileInactive()
{
    UpdateMemoryClock();
    PumpNetworkMessages(1);
    ServiceSoundsAndStagingTextures();
    ServiceMainThreadRequests();
    Sleep(24);
}

void RunMessageLoop()
{
    WindowStateRecord &w = WindowState;
    if (w.pendingModeToggle == 1 && w.modeSwitchAllowed == 1 && IsWindowThread()) {
        w.pendingModeToggle = 0;
        ChangeWindowMode(w.windowModeFlag != 1);
        if (w.modeSwitchCallback != nullptr) w.modeSwitchCallback(w.modeSwitchData);
    }
    bool first = true;
    bool waitRecorded = false;
    int dispatchedBefore = 0;
    for (int iteration = 1;; ++iteration) {
        const bool waiting = w.closePosted == 0 && w.deferredActivation.count == 0 && w.alwaysRun == 0 &&
                             IsInactiveOrMinimised();
        if (w.endRequested && first) break;
        if (!waiting && !first && (dispatchedBefore == 0 || w.endRequested)) break;
        first = false;
        if (waiting && !waitRecorded) {
            waitRecorded = true;
            w.inactiveWaitStartTime = GetMillisecondCount();
            w.inactiveWaitStarted = 1;
        }
        if (IsInactiveOrMinimised() && !w.alwaysRun) {
            Sleep(1);
            const int now = GetMillisecondCount();
            if (w.repaintRequested && now - w.lastRepaintTime > REPAINT_INTERVAL_MS) {
                if (w.inactivePictureGraph == 0) PresentScreen();
                w.lastRepaintTime = now;
                w.repaintRequested = 0;
            }
        }
        int dispatched = 0;
        if (!DrainMessages(&dispatched)) break;
        dispatchedBefore = dispatched;
        if (IsInactiveOrMinimised() && !w.alwaysRun) KeepAliveWhileInactive();
        if (w.endRequested || !IsWindowThread() || (w.endState != 0 && iteration >= ENDING_PUMP_ITERATIONS)) break;
    }
    if (IsWindowThread() && w.fullScreenMenuAlwaysShown == 0) UpdateFullScreenMenu();
}

void ReplayDeferredActivations()
{
    DeferredActivationQueue &queue = WindowState.deferredActivation;
    while (WindowState.closePosted == 0 && queue.count > 0) {
        const int i = queue.readIndex;
        queue.readIndex = (i + 1) % DEFERRED_ACTIVATION_MAX;
        --queue.count;
        ProcessActivation(queue.activationWord[i], queue.lParam[i], queue.fromActivateApp[i], 0);
    }
}

void RunHousekeeping()
{
    ServiceSoundsAndStagingTextures();
    if (WindowState.endRequested == 0) ServiceMainThreadRequests();
    UpdateMusicPlayState();
    RefreshKeyboardMouseGuarded(0);
    UpdateJoypadVibration();
    PumpNetworkMessages(1);
    UpdateMemoryClock();
    WindowState.pumpReentryGuard = 1;
    ServiceImeAndTextInput();
    WindowState.pumpReentryGuard = 0;
}

int PumpResult()
{
    WindowState.inPump = 0;
    return WindowState.endRequested == 1 ? -1 : 0;
}

} // namespace

int PumpWindowMessages()
{
    if (WindowState.pumpReentryGuard) return 0;
    WindowState.inPump = 1;
    ClipCursorOnceInside();
    if (!LibraryFlags.notWindow) {
        if (WindowState.mainWindow == nullptr) return PumpResult();
        if (!WindowState.userWindowMode) RunMessageLoop();
        ReplayDeferredActivations();
    }
    RunHousekeeping();
    return PumpResult();
}

} // namespace Quarn
