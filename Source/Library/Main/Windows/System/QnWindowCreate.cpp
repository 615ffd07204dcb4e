// Creation and closing of the engine's main window: the window class with
// the engine's procedure, the window in window mode (sized from the screen,
// the extend rate and the program's size, centred on the monitor) or full
// screen, how it is first shown, the IME and cursor set-up, and at the end
// the orderly WM_CLOSE that the pump answers until the window is gone. The
// window system's start-up and end call these; a program that supplied its
// own window gets its procedure wrapped and given back instead.

#include "Base/QnLateBoundApi.h"
#include "Base/QnLibraryFlags.h"
#include "Base/QnLog.h"
#include "System/QnSystem.h"
#include "Graphics/QnGraphics.h"
#include "System/QnInputString.h"
#include "System/QnMenu.h"
#include "System/QnWindow.h"

#include <cstring>

namespace Quarn {

namespace {

constexpr wchar_t DEFAULT_TITLE[] = L"Quarn";

void RequestEnd()
{
    WindowState.endRequested = 1;
    SetQuitRequested();
}

void RegisterWindowClass()
{
    WindowStateRecord &w = WindowState;
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = MainWindowProc;
    windowClass.hInstance = w.instance;
    windowClass.hIcon = w.iconHandle != nullptr
                            ? w.iconHandle
                            : LoadIconW(w.iconResourceId != 0 ? w.instance : nullptr,
                                        MAKEINTRESOURCEW(w.iconResourceId != 0 ? w.iconResourceId : 0x7F00));
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(0x7F00));
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    windowClass.lpszClassName = w.className;
    WriteLogTextUtf16(L"ウインドウクラスを登録します... ");
    if (RegisterClassExW(&windowClass) != 0) WriteLogTextUtf16(L"登録に成功しました\n");
    else RequestEnd();   // the window is still tried; the pump then ends at once
}

HWND CreateWindowThroughTable(DWORD exStyle, DWORD style, int x, int y, int width, int height, HMENU menu)
{
    const WindowStateRecord &w = WindowState;
    if (LateBoundApi.CreateWindowExW == nullptr) return nullptr;
    return LateBoundApi.CreateWindowExW(exStyle, w.className, w.title, style, x, y, width, height, nullptr, menu,
                                        w.instance, nullptr);
}

HWND CreateWindowModeWindow()
{
    WindowStateRecord &w = WindowState;
    WriteLogTextUtf16(L"ウインドウモード起動用のウインドウを作成します\n");
    const WindowStyle style = GetWindowStyleForCreation();
    w.cursorVisibleRequest = 1;

    int screenWidth = 0, screenHeight = 0;
    GetScreenSizeForWindow(&screenWidth, &screenHeight);
    int width, height;
    if (w.userSizeSet && w.fixedScale) {
        width = w.userWidth;
        height = w.userHeight;
    } else {
        // A size asked for while the drawing follows the window becomes the
        // extend rate, so that the drawing fills it.
        if (w.userSizeSet)
            SetWindowExtendRate(static_cast<double>(w.userWidth) / screenWidth,
                                static_cast<double>(w.userHeight) / screenHeight);
        double rateX = 1.0, rateY = 1.0;
        GetWindowExtendRate(&rateX, &rateY);
        width = static_cast<int>(screenWidth * rateX);
        height = static_cast<int>(screenHeight * rateY);
    }
    RECT outer = {0, 0, width, height};
    AdjustWindowRectEx(&outer, style.style, FALSE, style.exStyle);
    w.frameLeft = -outer.left;
    w.frameRight = outer.right - width;
    w.frameTop = -outer.top;
    w.frameBottom = outer.bottom - height;
    w.captionHeight = w.frameTop;
    const int outerWidth = outer.right - outer.left;
    const int outerHeight = outer.bottom - outer.top;

    int x, y;
    if (w.positionSet) {
        x = w.positionX;
        y = w.positionY;
    } else {
        RECT monitor;
        GetFullScreenMonitorRect(&monitor);
        x = CentreOnMonitor(monitor.left, monitor.right - monitor.left, outerWidth, outer.left);
        y = CentreOnMonitor(monitor.top, monitor.bottom - monitor.top, outerHeight, outer.top);
    }
    return CreateWindowThroughTable(style.exStyle, style.style, x, y, outerWidth, outerHeight,
                                    w.menuInUse ? w.menu : nullptr);
}

HWND CreateFullScreenWindow()
{
    WindowStateRecord &w = WindowState;
    WriteLogTextUtf16(L"フルスクリーンモード用のウインドウを作成します\n");
    w.cursorVisibleRequest = 0;
    const WindowStyle style = GetWindowStyleForCreation();
    RECT monitor;
    GetFullScreenMonitorRect(&monitor);
    int width = 0, height = 0;
    GetScreenSizeForWindow(&width, &height);
    return CreateWindowThroughTable(style.exStyle, style.style, monitor.left, monitor.top, width, height, nullptr);
}

void ShowNewWindow()
{
    WindowStateRecord &w = WindowState;
    if (w.hiddenAtStart) {
        ShowWindow(w.mainWindow, SW_HIDE);
    } else if (w.minimisedAtStart) {
        ShowWindow(w.mainWindow, SW_MINIMIZE);
        UpdateWindow(w.mainWindow);
    } else {
        WriteLogTextUtf16(L"ウインドウを表示します\n");
        ShowWindow(w.mainWindow, GetWindowStyleForCreation().showCommand);
        UpdateWindow(w.mainWindow);
    }
    if (LateBoundApi.RegisterTouchWindow != nullptr) LateBoundApi.RegisterTouchWindow(w.mainWindow, 0);
}

void SetUpImeAndCursor()
{
    WindowStateRecord &w = WindowState;
    if (w.windowModeFlag == 0) {
        WriteLogTextUtf16(L"カーソルを不可視にしました\n");
        SetCursor(nullptr);
    }
    WriteLogTextUtf16(L"ＩＭＥを無効にしました\n");
    if (LateBoundApi.WINNLSEnableIME == nullptr) return;
    const int useIme = GetImeUseSetting();
    if (!w.minimisedAtStart && !useIme) LateBoundApi.WINNLSEnableIME(w.mainWindow, FALSE);
    else if (useIme) LateBoundApi.WINNLSEnableIME(w.mainWindow, TRUE);
}

} // namespace

int CentreOnMonitor(int monitorStart, int monitorSize, int outerSize, int frameStart)
{
    // Integer division truncates toward zero, also for a window larger than
    // the monitor; the (negative) frame start moves the client, not the frame,
    // to the centre.
    return monitorStart + (monitorSize - outerSize) / 2 + frameStart;
}

int CreateMainWindow()
{
    WindowStateRecord &w = WindowState;
    if (w.menuInUse) RebuildMenuItemTable();

    if (w.userWindowMode) {
        // The program's window keeps its procedure, called first by ours.
        w.userWindowProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(w.mainWindow, GWLP_WNDPROC));
        SetWindowLongPtrW(w.mainWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(MainWindowProc));
    } else {
        w.suppressActivationEffects = 1;
        RegisterWindowClass();
        if (!w.titleSet) std::memcpy(w.title, DEFAULT_TITLE, sizeof DEFAULT_TITLE);
        w.mainWindow = w.windowModeFlag == 1 ? CreateWindowModeWindow() : CreateFullScreenWindow();
        if (w.mainWindow == nullptr) {
            w.suppressActivationEffects = 0;
            RequestEnd();
            return WriteLogTextUtf16WithCode(0x01010003, L"ウインドウの作成に失敗しました\n");
        }
        WriteLogTextUtf16(L"ウインドウの作成に成功しました\n");
        ShowNewWindow();
    }

    w.closePosted = 0;
    w.windowDestroyed = 0;
    w.active = 1;
    SetUpImeAndCursor();

    if (w.windowModeFlag == 1) {
        RECT client;
        const HWND output = GetOutputWindowHandle();
        GetClientRect(output, &client);
        POINT origin = {0, 0};
        ClientToScreen(output, &origin);
        w.clientScreenRect = {origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
        SetMouseDisplay(w.cursorVisibleRequest);
        w.endState = 0;
        if (!w.userWindowMode && !w.hiddenAtStart && !w.minimisedAtStart) {
            BringWindowToTop(w.mainWindow);
            UpdateWindowPlacement();
        }
        w.positionSet = 0;
    }
    // Also in full screen, or activation would never take effect again.
    w.suppressActivationEffects = 0;
    return 0;
}

int CloseMainWindow()
{
    WindowStateRecord &w = WindowState;
    if (LateBoundApi.WINNLSEnableIME != nullptr) LateBoundApi.WINNLSEnableIME(w.mainWindow, TRUE);
    SetMouseDisplay(1);
    UnloadMessageHookModule();
    RemoveWindowRegion();
    ReleaseMenuAndToolBar();
    if (w.userWindowMode) {
        SetWindowLongPtrW(w.mainWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(w.userWindowProc));
        RequestEnd();
        return 0;
    }
    if (!w.closePosted) {
        w.closePosted = 1;
        PostMessageW(w.mainWindow, WM_CLOSE, 0, 0);
    }
    while (PumpWindowMessages() == 0 && w.windowDestroyed == 0) {
    }
    UnregisterClassW(w.className, w.instance);
    return 0;
}

} // namespace Quarn
