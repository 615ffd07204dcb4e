// Window mode, style, size and placement of the engine's main window. The
// window shows the screen (the graph mode) magnified by the extend rate; this
// source owns the style table, applies the window-mode or full-screen style,
// computes the outer rectangle from the screen size, the extend rate and the
// program's one-shot size and position, switches between window mode and
// full screen, and keeps the cursor's visibility and clip. Called by the
// window's creation, the window procedure, the pump and the program's setters.

#include "Base/QnLateBoundApi.h"
#include "Base/QnLibraryFlags.h"
#include "Base/QnLog.h"
#include "Graphics/QnGraphics.h"
#include "System/QnMenu.h"
#include "System/QnWindow.h"

namespace Quarn {

namespace {

struct WindowStyleRow {
    DWORD style;              // window mode
    DWORD exStyle;
    DWORD fullScreenStyle;
    DWORD fullScreenExStyle;
    int showCommand;          // how the window is first shown
};

// Indexed by the window style number.
constexpr WindowStyleRow WINDOW_STYLES[WINDOW_STYLE_COUNT] = {
    {0x80CA0000, 0x100, 0x80000000, 0x8, SW_SHOW}, {0x80080000, 0x100, 0x80000000, 0x8, SW_SHOW},
    {0x80080000, 0x000, 0x80000000, 0x8, SW_SHOW}, {0x80CA0000, 0x080, 0x80000000, 0x8, SW_SHOW},
    {0x80080000, 0x080, 0x80000000, 0x8, SW_SHOW}, {0x80C80000, 0x100, 0x80000000, 0x8, SW_SHOW},
    {0x80CA0000, 0x100, 0x80000000, 0x8, SW_SHOW}, {0x80CB0000, 0x100, 0x80000000, 0x8, SW_SHOW},
    {0x81CB0000, 0x100, 0x80000000, 0x8, SW_SHOWMAXIMIZED}, {0x80CA0000, 0x100, 0x80000000, 0x8, SW_SHOW},
    {0x80CB0000, 0x100, 0x80000000, 0x8, SW_SHOW}, {0x80C00000, 0x100, 0x80000000, 0x8, SW_SHOW},
};

const WindowStyleRow &CurrentStyleRow()
{
    const int number = WindowState.windowStyle;
    return WINDOW_STYLES[number >= 0 && number < WINDOW_STYLE_COUNT ? number : 0];
}

double RateOrOne(double rate) { return rate <= 0.0 ? 1.0 : rate; }

int Truncate(double value) { return static_cast<int>(value); }

bool InWindowMode() { return WindowState.windowModeFlag == 1; }

// The drawing follows the window's size and the program asked for no size:
// the case in which a maximised window changes the extend rate.
bool DrawingFollowsWithoutUserSize() { return !WindowState.fixedScale && !WindowState.userSizeSet; }

void ClientRectOnScreen(HWND window, RECT *rect)
{
    GetClientRect(window, rect);
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    OffsetRect(rect, origin.x, origin.y);
}

// Puts the window at (x, y) with the size given and the z-order kind's
// insert-after window. Kind 0 first drops a topmost state, then goes on top.
void PlaceWithZOrder(int x, int y, int width, int height, UINT flags, bool afterShift)
{
    const HWND window = WindowState.mainWindow;
    switch (WindowState.zOrderKind) {
    case 1: SetWindowPos(window, HWND_BOTTOM, x, y, width, height, flags); break;
    case 2: SetWindowPos(window, HWND_TOP, x, y, width, height, flags); break;
    case 3: SetWindowPos(window, HWND_TOPMOST, x, y, width, height, flags); break;
    default:
        if (!afterShift) SetWindowPos(window, HWND_NOTOPMOST, x, y, width, height, flags);
        SetWindowPos(window, HWND_TOP, x, y, width, height, flags);
        break;
    }
}

// Switches the window to its window-mode styles, then sizes, places and, if needed, shifts it so
// its client area is visible. The client size comes from the first case that holds: the program's
// one-shot size, then the current client size when the drawing keeps its rate, then the screen
// size times the extend rate plus the tool bar.
void ApplyWindowModeStyleToWindow(int recentre, const RECT &windowRect, const RECT &clientRect)
{
    WindowStateRecord &w = WindowState;
    WriteLogTextUtf16(L"ウインドウスタイルをウインドウモード用に変更します... ");
    const WindowStyleRow &row = CurrentStyleRow();
    DWORD exStyle = row.exStyle;
    // A layered or transparent-colour window needs the layered extended style, or its transparency
    // would be lost on each restyle.
    if (w.layeredWindow || w.transparentColourWindow) exStyle |= WS_EX_LAYERED;
    DWORD style = row.style;
    // WS_VISIBLE is added only after the window has been shown once, so restyling a window that is
    // still hidden does not show it.
    if (w.shownOnce) style |= WS_VISIBLE;
    if (w.modeSwitchAllowed) style |= WS_MAXIMIZEBOX;
    if (w.sizeChangeable) style |= WS_THICKFRAME;
    SetWindowLongPtrW(w.mainWindow, GWL_EXSTYLE, static_cast<LONG_PTR>(exStyle));
    SetWindowLongPtrW(w.mainWindow, GWL_STYLE, static_cast<LONG_PTR>(style));

    int width, height;
    if (w.userSizeSet) {
        width = w.userWidth;
        height = w.userHeight;
    } else if (w.fixedScale) {
        width = clientRect.right - clientRect.left;
        height = clientRect.bottom - clientRect.top;
    } else {
        int screenWidth = 0, screenHeight = 0;
        double rateX = 1.0, rateY = 1.0;
        GetScreenSizeForWindow(&screenWidth, &screenHeight);
        GetWindowExtendRate(&rateX, &rateY);
        // Example: a 640x480 screen at rate 1.5 gives a 960x720 client area, and the tool bar's
        // height is added below it.
        width = Truncate(screenWidth * rateX);
        height = Truncate(screenHeight * rateY) + GetToolbarHeight();
    }
    RECT outer = {0, 0, width, height};
    // An attached menu bar lies between the caption and the client area.
    AdjustWindowRectEx(&outer, style, w.menuAttached ? TRUE : FALSE, exStyle);
    // AdjustWindowRectEx grows the rectangle out from (0,0), so the negative left and top are the
    // left frame and the whole top frame. Example: for 960x720 it might give {-8,-31,968,728}, so
    // the frames are 8, 8, 31 and 8. UpdateWindowPlacement later adds these frames to a client
    // size.
    w.frameLeft = -outer.left;
    w.frameRight = outer.right - width;
    w.frameTop = -outer.top;
    w.frameBottom = outer.bottom - height;
    // The caption height is taken as the whole top frame, so it also counts the border and any
    // attached menu bar.
    w.captionHeight = w.frameTop;
    const int outerWidth = outer.right - outer.left;
    const int outerHeight = outer.bottom - outer.top;

    // The window keeps its current top-left corner unless it is recentred. A position the program
    // set overrides both, and it stays set here; UpdateWindowPlacement clears it.
    int x = windowRect.left, y = windowRect.top;
    if (recentre) {
        RECT monitor;
        GetFullScreenMonitorRect(&monitor);
        x = CentreOnMonitor(monitor.left, monitor.right - monitor.left, outerWidth, 0);
        y = CentreOnMonitor(monitor.top, monitor.bottom - monitor.top, outerHeight, 0);
    }
    if (w.positionSet) {
        x = w.positionX;
        y = w.positionY;
    }
    // The frame is recomputed from the new style only when told so.
    const UINT flags = SWP_FRAMECHANGED | (w.noActivate ? SWP_NOACTIVATE : 0);
    PlaceWithZOrder(x, y, outerWidth, outerHeight, flags, false);

    // A client area that starts left of or above the monitor would hide the
    // screen's first columns or rows: the window moves to show them.
    ClientRectOnScreen(w.mainWindow, &w.clientScreenRect);
    RECT monitor;
    GetFullScreenMonitorRect(&monitor);
    int shiftX = 0, shiftY = 0;
    // The shift moves the client's edge to screen coordinate 0. Example: a client left edge of -8
    // gives shiftX 8, and the window moves 8 pixels right.
    if (w.clientScreenRect.left < monitor.left) shiftX = -w.clientScreenRect.left;
    if (w.clientScreenRect.top < monitor.top) shiftY = -w.clientScreenRect.top;
    if (shiftX != 0 || shiftY != 0) {
        OffsetRect(&w.clientScreenRect, shiftX, shiftY);
        // This is the second placement, so the style is already applied: SWP_FRAMECHANGED is left
        // out, and afterShift skips the no-topmost step.
        PlaceWithZOrder(x + shiftX, y + shiftY, outerWidth, outerHeight, w.noActivate ? SWP_NOACTIVATE : 0, true);
    }
    // Window mode asks for a visible cursor; full screen asks for a hidden one.
    SetMouseDisplay(1);
}

// Gives the window its full-screen styles. It then covers the display mode's size from (0,0) as a
// topmost window and asks for a hidden cursor.
void ApplyFullScreenStyleToWindow()
{
    WindowStateRecord &w = WindowState;
    WriteLogTextUtf16(L"ウインドウスタイルをフルスクリーンモード用に変更します... ");
    const WindowStyleRow &row = CurrentStyleRow();
    SetWindowLongPtrW(w.mainWindow, GWL_EXSTYLE, static_cast<LONG_PTR>(row.fullScreenExStyle));
    SetWindowLongPtrW(w.mainWindow, GWL_STYLE, static_cast<LONG_PTR>(row.fullScreenStyle));
    int width = 0, height = 0;
    GetScreenSizeForWindow(&width, &height);
    // In full screen the client area is the whole screen at the origin; GetClientScreenRect reads
    // this rectangle.
    w.clientScreenRect = {0, 0, width, height};
    ShowWindow(w.mainWindow, SW_SHOW);
    UpdateWindow(w.mainWindow);
    // A topmost state set here is what the no-topmost step in PlaceWithZOrder drops on the way
    // back to window mode.
    SetWindowPos(w.mainWindow, HWND_TOPMOST, 0, 0, width, height, SWP_NOREDRAW);
    SetMouseDisplay(0);
}

// Raises the size to the minimum and lowers it to the target and the maximum.
void LimitClientSize(int *width, int *height, int targetWidth, int targetHeight)
{
    const WindowStateRecord &w = WindowState;
    if (*width > targetWidth) *width = targetWidth;
    if (*height > targetHeight) *height = targetHeight;
    if (w.minimumSet) {
        if (*width < w.minimumWidth) *width = w.minimumWidth;
        if (*height < w.minimumHeight) *height = w.minimumHeight;
    }
    if (w.maximumSet) {
        if (*width > w.maximumWidth) *width = w.maximumWidth;
        if (*height > w.maximumHeight) *height = w.maximumHeight;
    }
}

// Stores a limit and marks it set. The limit takes effect only at the next UpdateWindowPlacement,
// through LimitClientSize, and this always returns 0.
int StoreSizeLimit(int32_t &width, int32_t &height, int32_t &set, int newWidth, int newHeight)
{
    width = newWidth;
    height = newHeight;
    set = 1;
    return 0;
}

// In full screen nothing happens; the new setting is used at the next restyle in window mode.
void RestyleInWindowMode()
{
    if (InWindowMode()) ApplyWindowModeStyle(1);
}

} // namespace

// Returns the styles for creating the window. It uses the same table row and flags as the
// window-mode restyle, or the row's full-screen pair when not in window mode.
WindowStyle GetWindowStyleForCreation()
{
    const WindowStateRecord &w = WindowState;
    const WindowStyleRow &row = CurrentStyleRow();
    if (!InWindowMode()) return {row.fullScreenStyle, row.fullScreenExStyle, row.showCommand};
    // WS_VISIBLE comes only with the later restyles.
    WindowStyle style = {row.style, row.exStyle, row.showCommand};
    if (w.layeredWindow || w.transparentColourWindow) style.exStyle |= WS_EX_LAYERED;
    if (w.modeSwitchAllowed) style.style |= WS_MAXIMIZEBOX;
    if (w.sizeChangeable) style.style |= WS_THICKFRAME;
    return style;
}

// Returns 0 in every case, and does nothing before the window exists. For a window the program
// supplied, it only refreshes the client rectangle from the output window and the cursor display;
// the styles are left alone.
int ApplyWindowModeStyle(int recentre)
{
    WindowStateRecord &w = WindowState;
    if (w.mainWindow == nullptr) return 0;
    RECT windowRect, clientRect;
    GetWindowRect(w.mainWindow, &windowRect);
    GetClientRect(w.mainWindow, &clientRect);
    if (w.userWindowMode) {
        ClientRectOnScreen(GetOutputWindowHandle(), &w.clientScreenRect);
        SetMouseDisplay(InWindowMode() ? 1 : 0);
    } else {
        if (InWindowMode()) ApplyWindowModeStyleToWindow(recentre, windowRect, clientRect);
        else ApplyFullScreenStyleToWindow();
        WriteLogTextUtf16(L"完了\n");
        if (!w.noActivate) SetActiveWindow(w.mainWindow);
    }
    // The posted WM_SETCURSOR makes the window procedure apply the cursor's hidden state again
    // after the restyle.
    PostMessageW(w.mainWindow, WM_SETCURSOR, reinterpret_cast<WPARAM>(w.mainWindow), 0);
    return 0;
}

// Resizes the window to the client size it should have and moves it to the program's position or
// the maximised rectangle. It also gives the window its full window-mode style the first time it
// is shown.
int UpdateWindowPlacement()
{
    WindowStateRecord &w = WindowState;
    if (w.userWindowMode || w.mainWindow == nullptr) return 0;
    int screenWidth = 0, screenHeight = 0;
    double rateX = 1.0, rateY = 1.0;
    GetScreenSizeForWindow(&screenWidth, &screenHeight);
    GetWindowExtendRate(&rateX, &rateY);
    const int targetWidth = Truncate(screenWidth * rateX);
    const int targetHeight = Truncate(screenHeight * rateY);

    RECT windowRect, clientRect;
    GetWindowRect(w.mainWindow, &windowRect);
    if (!GetClientRect(w.mainWindow, &clientRect)) return 0;
    // GetClientRect's left and top are 0, so right and bottom are the client width and height; the
    // stored left and top are kept.
    w.clientScreenRect.right = w.clientScreenRect.left + clientRect.right;
    w.clientScreenRect.bottom = w.clientScreenRect.top + clientRect.bottom;

    int width, height;
    // When the drawing follows the window and the program set no size, the client area is exactly
    // screen times rate, and the size limits are not applied.
    if (DrawingFollowsWithoutUserSize()) {
        width = targetWidth;
        height = targetHeight;
    } else {
        if (w.userSizeSet) {
            width = w.userWidth;
            height = w.userHeight;
            // The size is a one-shot request when the window's size is the
            // user's or the drawing keeps its rate; start-up clears it only
            // at its end, since later start-up steps place the window again.
            if (w.sizeChangeable || w.fixedScale) {
                if (LibraryFlags.initialising) w.userSizeTakenAtStartup = 1;
                else w.userSizeSet = 0;
            }
        } else {
            width = clientRect.right;
            height = clientRect.bottom;
        }
        LimitClientSize(&width, &height, targetWidth, targetHeight);
    }

    // The outer size is the client size plus the frames recorded at the last window-mode restyle
    // plus the tool bar. Example: width 960 with frames 8 and 8 gives an outer width of 976.
    RECT outer = {windowRect.left, windowRect.top, 0, 0};
    outer.right = outer.left + w.frameLeft + width + w.frameRight;
    outer.bottom = outer.top + w.frameTop + height + w.frameBottom + GetToolbarHeight();
    if (w.positionSet) {
        OffsetRect(&outer, w.positionX - outer.left, w.positionY - outer.top);
        // The position is a one-shot request, except during initialisation or a graphics device
        // reset, whose later placements still need it.
        if (!LibraryFlags.initialising && !IsGraphicsDeviceResetting()) w.positionSet = 0;
        // A layered or transparent-colour window is sized to the main screen with no side frames.
        // Only the caption height is added, and only when the style has a full caption.
        if (w.layeredWindow || w.transparentColourWindow) {
            int mainWidth = 0, mainHeight = 0;
            GetMainScreenSize(&mainWidth, &mainHeight);
            const LONG_PTR style = GetWindowLongPtrW(w.mainWindow, GWL_STYLE);
            outer.right = outer.left + mainWidth;
            outer.bottom = outer.top + mainHeight + ((style & WS_CAPTION) == WS_CAPTION ? w.captionHeight : 0);
        }
    } else if (w.maximised) {
        // The rectangle used is recorded so OnWindowMaximised can measure how far the window moved
        // since then.
        outer = w.maximisedWindowRect;
        w.lastAppliedMaximisedRect = outer;
    }
    MoveWindow(w.mainWindow, outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top, TRUE);

    // This is the first placement of a window that was not asked to stay hidden: it is marked
    // shown and restyled so it gets WS_VISIBLE.
    if (InWindowMode() && !w.shownOnce && !w.hiddenAtStart) {
        w.shownOnce = 1;
        ApplyWindowModeStyle(1);
    }
    return 0;
}

// Window mode uses the main screen's size; full screen uses the size of the chosen display mode.
int GetScreenSizeForWindow(int *width, int *height)
{
    if (InWindowMode()) return GetMainScreenSize(width, height);
    return ChooseFullScreenDisplayMode(width, height);
}

// Returns rateX and writes both rates to the pointers that are not null. In full screen both rates
// are 1.0.
double GetWindowExtendRate(double *x, double *y)
{
    const WindowStateRecord &w = WindowState;
    double rateX = 1.0, rateY = 1.0;
    if (InWindowMode()) {
        if (w.maximised && DrawingFollowsWithoutUserSize()) {
            int screenWidth = 0, screenHeight = 0;
            GetScreenSizeForWindow(&screenWidth, &screenHeight);
            const RECT &r = w.maximisedClientRect;
            // A maximised window that the drawing follows gets one uniform rate, the smaller of
            // the two fits. The rate fits one pixel less than the client, so the scaled size stays
            // under it. Example: a 1280x1024 client and a 640x480 screen give 1279/640 ≈ 1.998 and
            // 1023/480 ≈ 2.131, so the rate is 1.998.
            const double byWidth = static_cast<double>(r.right - r.left - 1) / screenWidth;
            const double byHeight = static_cast<double>(r.bottom - r.top - 1) / screenHeight;
            rateX = rateY = byWidth < byHeight ? byWidth : byHeight;
        } else {
            rateX = RateOrOne(w.extendRateX);
            rateY = RateOrOne(w.extendRateY);
        }
    }
    if (x != nullptr) *x = rateX;
    if (y != nullptr) *y = rateY;
    return rateX;
}

// A y of zero or less copies x, so one argument sets both rates. Setting a rate drops the
// program's one-shot size, so the new rate decides the size at the next restyle.
int SetWindowExtendRate(double x, double y)
{
    WindowStateRecord &w = WindowState;
    if (y <= 0.0) y = x;
    // The comparison uses the raw arguments, before they are mapped to 1.0. So a call with 0 when
    // 1.0 is stored counts as a change.
    if (x == w.extendRateX && y == w.extendRateY) return 0;
    w.extendRateX = RateOrOne(x);
    w.extendRateY = RateOrOne(y);
    w.userSizeSet = 0;
    RestyleInWindowMode();
    return 0;
}

// Before the window exists, or while the drawing keeps its rate, the size is stored as a one-shot
// size. Otherwise it becomes an extend rate: 960x720 on a 640x480 screen gives 1.5 and 1.5.
int SetWindowClientSize(int width, int height)
{
    WindowStateRecord &w = WindowState;
    if (w.mainWindow == nullptr || w.fixedScale) {
        w.userWidth = width;
        w.userHeight = height;
        w.userSizeSet = 1;
        UpdateWindowPlacement();
        return 0;
    }
    int screenWidth = 0, screenHeight = 0;
    GetScreenSizeForWindow(&screenWidth, &screenHeight);
    return SetWindowExtendRate(static_cast<double>(width) / screenWidth, static_cast<double>(height) / screenHeight);
}

int SetWindowStyleNumber(int number)
{
    // An out-of-range number is rejected with -1, and the stored style is left unchanged.
    if (number < 0 || number >= WINDOW_STYLE_COUNT) return -1;
    WindowState.windowStyle = number;
    RestyleInWindowMode();
    if (WindowState.mainWindow != nullptr) UpdateWindow(WindowState.mainWindow);
    return 0;
}

// Ends a one-shot size that was used during initialisation; UpdateWindowPlacement could not clear
// it then.
int ClearUserWindowSizeAfterStartup()
{
    if (WindowState.userSizeTakenAtStartup) {
        WindowState.userSizeSet = 0;
        WindowState.userSizeTakenAtStartup = 0;
    }
    return 0;
}

// When mode switching is allowed, maximising only queues a mode toggle and the window is not
// placed. Otherwise the first maximise records the client and window rectangles that the placement
// and the extend rate then use.
int OnWindowMaximised()
{
    WindowStateRecord &w = WindowState;
    if (w.modeSwitchAllowed) {
        w.pendingModeToggle = 1;
        return 0;
    }
    if (!w.maximised && !w.minimised) {
        const RECT previousClient = w.maximisedClientRect;
        const RECT previousWindow = w.maximisedWindowRect;
        GetClientRect(w.mainWindow, &w.maximisedClientRect);
        RECT window;
        GetWindowRect(w.mainWindow, &window);
        // Moving the new rectangle by the difference between the stored and the last applied
        // rectangle keeps it comparable with the stored one.
        OffsetRect(&window, previousWindow.left - w.lastAppliedMaximisedRect.left,
                   previousWindow.top - w.lastAppliedMaximisedRect.top);
        w.maximisedWindowRect = window;
        // The same maximised place as before, give or take one edge: keep the
        // rectangles the last placement worked from.
        const int same = (window.left == previousWindow.left) + (window.top == previousWindow.top) +
                         (window.right == previousWindow.right) + (window.bottom == previousWindow.bottom);
        if (same >= 3) {
            w.maximisedClientRect = previousClient;
            w.maximisedWindowRect = previousWindow;
        }
    }
    w.maximised = 1;
    return UpdateWindowPlacement();
}

// Converts a screen-space point to a drawing-screen point. Window mode removes the client origin
// and the tool bar, then the centring margin of a maximised window, then divides by the rate.
// Example: rate 2, client left 100 and x 300 give (300-100)/2 = 100.
int WindowPointToScreen(int x, int y, int *screenX, int *screenY)
{
    const WindowStateRecord &w = WindowState;
    if (!InWindowMode()) {
        // If the full-screen conversion fails, the point is returned unchanged.
        if (WindowToScreenPoint(x, y, screenX, screenY) < 0) {
            *screenX = x;
            *screenY = y;
        }
        return 0;
    }
    double rateX = 1.0, rateY = 1.0;
    GetWindowExtendRate(&rateX, &rateY);
    double px = x - w.clientScreenRect.left;
    double py = y - w.clientScreenRect.top - GetToolbarHeight();
    if (w.maximised && DrawingFollowsWithoutUserSize()) {
        int screenWidth = 0, screenHeight = 0;
        GetScreenSizeForWindow(&screenWidth, &screenHeight);
        const RECT &r = w.maximisedClientRect;
        // The margin is half the unused client width, rounded toward zero: a client 1000 wide
        // showing an 800-wide drawing has a margin of 100.
        px -= ((r.right - r.left) - Truncate(screenWidth * rateX)) / 2;
        py -= ((r.bottom - r.top) - Truncate(screenHeight * rateY)) / 2;
    }
    *screenX = Truncate(px / rateX);
    *screenY = Truncate(py / rateY);
    return 0;
}

int GetMousePoint(int *x, int *y)
{
    POINT cursor = {0, 0};
    GetCursorPos(&cursor);
    int screenX = 0, screenY = 0;
    WindowPointToScreen(cursor.x, cursor.y, &screenX, &screenY);
    if (x != nullptr) *x = screenX;
    if (y != nullptr) *y = screenY;
    return 0;
}

// Converts a drawing-screen point to screen space, the inverse of WindowPointToScreen, and moves
// the cursor there. The scaled point is clamped to [0, width], so the cursor never leaves the
// drawn area; the far edge itself is allowed.
int SetMousePoint(int x, int y)
{
    const WindowStateRecord &w = WindowState;
    int windowX = x, windowY = y;
    if (InWindowMode()) {
        double rateX = 1.0, rateY = 1.0;
        GetWindowExtendRate(&rateX, &rateY);
        int screenWidth = 0, screenHeight = 0;
        GetScreenSizeForWindow(&screenWidth, &screenHeight);
        const int width = Truncate(screenWidth * rateX), height = Truncate(screenHeight * rateY);
        windowX = Truncate(x * rateX);
        windowY = Truncate(y * rateY);
        windowX = windowX < 0 ? 0 : (windowX > width ? width : windowX);
        windowY = windowY < 0 ? 0 : (windowY > height ? height : windowY);
        windowX += w.clientScreenRect.left;
        windowY += w.clientScreenRect.top + GetToolbarHeight();
        if (w.maximised && DrawingFollowsWithoutUserSize()) {
            const RECT &r = w.maximisedClientRect;
            windowX += ((r.right - r.left) - width) / 2;
            windowY += ((r.bottom - r.top) - height) / 2;
        }
    } else if (ScreenToWindowPoint(x, y, &windowX, &windowY) < 0) {
        windowX = x;
        windowY = y;
    }
    SetCursorPos(windowX, windowY);
    return 0;
}


// ---- Window mode --------------------------------------------------------------

int SetWindowModeFlag(int windowMode)
{
    // Sets only the flag, the log line and the menu. The window's style changes only through
    // ChangeWindowMode or a later restyle.
    WindowState.windowModeFlag = windowMode;
    WriteLogTextUtf16(windowMode ? L"ウインドウモードフラグが立てられました\n" : L"ウインドウモードフラグが倒されました\n");
    if (WindowState.menuInUse) AttachMenuForWindowMode(windowMode);
    return 0;
}

// Does nothing if the mode is unchanged. Before the window exists, or for a window the program
// supplied, only the flag changes.
int ChangeWindowMode(int windowMode)
{
    WindowStateRecord &w = WindowState;
    WriteLogTextUtf16(L"ChangeWindowMode実行 \n");
    if (windowMode == w.windowModeFlag) return 0;
    // The window counts as shown, so the window-mode restyle includes WS_VISIBLE.
    w.shownOnce = 1;
    w.displayChanged = 0;
    SetWindowModeFlag(windowMode);
    if (w.mainWindow == nullptr || w.userWindowMode) return 0;
    // While this is set, the window procedure's WM_MOVE and WM_DISPLAYCHANGE handling skip their
    // window-mode updates.
    w.modeChangeRunning = 1;
    ApplyWindowModeStyle(1);
    const int result = ChangeScreenMode(-1, -1, -1, 1, -1);
    // On entering full screen, the count of dialog-box-mode entries that OnSetCursor limits starts
    // again at 0.
    if (windowMode == 0) w.dialogBoxModeCount = 0;
    w.modeChangeRunning = 0;
    return result;
}

// ---- Cursor -------------------------------------------------------------------------

int SetMouseDisplay(int flag)
{
    // A flag of -1 keeps the stored request and always runs the display-count loop. The cursor is
    // also shown while the menu is visible.
    WindowStateRecord &w = WindowState;
    if (flag != -1) w.cursorVisibleRequest = flag;
    const int show = w.cursorVisibleRequest == 1 || IsMenuVisible();
    if (show == w.cursorShown && flag != -1) return 0;
    // The display count moves by one per call; the bound only guards against
    // a system that never reports the count we wait for.
    for (int i = 0; i < 256; ++i) {
        // ShowCursor changes a display counter by one per call, and the cursor shows while the
        // counter is 0 or more. The loop stops as soon as the counter is on the wanted side.
        if (show ? ShowCursor(TRUE) >= 0 : ShowCursor(FALSE) < 0) break;
    }
    if (w.mainWindow != nullptr) PostMessageW(w.mainWindow, WM_SETCURSOR, reinterpret_cast<WPARAM>(w.mainWindow), 0);
    w.cursorShown = show;
    return 0;
}

int SetCursorUnclipped(int flag)
{
    WindowStateRecord &w = WindowState;
    // A nonzero flag turns clipping off.
    w.cursorClipEnabled = !flag;
    // Enabling leaves the clipping to the pump's next call, which clips once
    // the cursor is inside the client area.
    if (w.cursorClipEnabled && LibraryFlags.initialising == 0 && LibraryFlags.initialised && w.active &&
        InWindowMode()) {
        w.cursorClipApplied = 0;
        return 0;
    }
    // In every other case any clip is released at once.
    ClipCursor(nullptr);
    w.cursorClipApplied = 0;
    return 0;
}

// Attaches this thread's input to the foreground window's thread and zeroes the foreground lock
// timeout, so SetForegroundWindow takes effect. It restores the timeout and detaches afterwards,
// and can also make the main window topmost.
int ForceForegroundWindow(HWND window, int topmost)
{
    const DWORD self = GetCurrentThreadId();
    const HWND foreground = GetForegroundWindow();
    const DWORD foregroundThread = foreground != nullptr ? GetWindowThreadProcessId(foreground, nullptr) : 0;
    const bool attached = foregroundThread != 0 && foregroundThread != self &&
                          AttachThreadInput(self, foregroundThread, TRUE);
    DWORD timeout = 0;
    SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &timeout, 0);
    SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, nullptr, 0);
    SetForegroundWindow(window);
    // SPI_SETFOREGROUNDLOCKTIMEOUT takes the value itself in the pointer argument.
    SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, reinterpret_cast<void *>(static_cast<uintptr_t>(timeout)), 0);
    if (attached) AttachThreadInput(self, foregroundThread, FALSE);
    if (topmost)
        SetWindowPos(WindowState.mainWindow, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOREDRAW);
    return 0;
}


// ---- The program's placement settings ---------------------------------------------

int SetWindowSizeChangeEnable(int changeable, int drawingFollowsWindow)
{
    WindowStateRecord &w = WindowState;
    // Only 1 means the drawing follows the window; any other value, for example 2, keeps the scale
    // fixed.
    const int fixedScale = drawingFollowsWindow != 1;
    if (w.sizeChangeable == changeable && w.fixedScale == fixedScale) return 0;
    w.sizeChangeable = changeable;
    w.fixedScale = fixedScale;
    RestyleInWindowMode();
    return 0;
}

int GetWindowSizeChangeEnable(int *drawingFollowsWindow)
{
    if (drawingFollowsWindow != nullptr) *drawingFollowsWindow = !WindowState.fixedScale;
    return WindowState.sizeChangeable;
}

// Before the window exists, the placement returns at once, and the stored position is used by a
// later placement.
int SetWindowPosition(int x, int y)
{
    SetWindowInitialPosition(x, y);
    return UpdateWindowPlacement();
}

// Stores the position without moving the window; the next UpdateWindowPlacement uses it.
int SetWindowInitialPosition(int x, int y)
{
    WindowState.positionX = x;
    WindowState.positionY = y;
    WindowState.positionSet = 1;
    return 0;
}

int SetWindowMaxSize(int width, int height)
{
    return StoreSizeLimit(WindowState.maximumWidth, WindowState.maximumHeight, WindowState.maximumSet, width, height);
}

int SetWindowMinSize(int width, int height)
{
    return StoreSizeLimit(WindowState.minimumWidth, WindowState.minimumHeight, WindowState.minimumSet, width, height);
}

int SetWindowZOrder(int kind, int activate)
{
    WindowStateRecord &w = WindowState;
    // Kinds 0 to 3 match the cases of PlaceWithZOrder; any other kind is rejected with -1.
    if (kind < 0 || kind > 3) return -1;
    w.zOrderKind = kind;
    // The no-activate request lasts only for this call and is cleared below.
    w.noActivate = !activate;
    // A recentre value of 0 keeps the window where it is while the z-order changes.
    if (InWindowMode()) ApplyWindowModeStyle(0);
    if (w.mainWindow != nullptr) UpdateWindow(w.mainWindow);
    w.noActivate = 0;
    return 0;
}

int SetWindowVisible(int flag)
{
    WindowStateRecord &w = WindowState;
    // The hidden flag also keeps UpdateWindowPlacement from doing the first show on its own.
    w.hiddenAtStart = !flag;
    if (w.mainWindow == nullptr) return 0;
    ShowWindow(w.mainWindow, flag ? SW_SHOW : SW_HIDE);
    UpdateWindow(w.mainWindow);
    // A window first shown here gets its full style now.
    if (flag && InWindowMode() && !w.shownOnce) {
        w.shownOnce = 1;
        ApplyWindowModeStyle(1);
    }
    return 0;
}

int SetWindowMinimized(int flag)
{
    // The flag is kept for the window's creation, so it works before the window exists.
    WindowState.minimisedAtStart = flag;
    if (WindowState.mainWindow == nullptr) return 0;
    ShowWindow(WindowState.mainWindow, flag ? SW_MINIMIZE : SW_RESTORE);
    UpdateWindow(WindowState.mainWindow);
    return 0;
}

// ---- Placement queries ------------------------------------------------------------------

int GetWindowFrameSize(int *left, int *right, int *top, int *bottom)
{
    const WindowStateRecord &w = WindowState;
    // These are the frames from the last window-mode restyle; they are not read from the window.
    if (left != nullptr) *left = w.frameLeft;
    if (right != nullptr) *right = w.frameRight;
    if (top != nullptr) *top = w.frameTop;
    if (bottom != nullptr) *bottom = w.frameBottom;
    return 0;
}

int GetWindowPosition(int *x, int *y)
{
    // The position comes from the window rectangle that WM_MOVE, WM_SIZE and WM_MOVING store.
    if (x != nullptr) *x = WindowState.windowRect.left;
    if (y != nullptr) *y = WindowState.windowRect.top;
    return 0;
}

int GetClientSize(int *width, int *height)
{
    RECT client = {};
    GetClientRect(GetOutputWindowHandle(), &client);
    if (width != nullptr) *width = client.right;
    if (height != nullptr) *height = client.bottom;
    return 0;
}

int GetClientScreenRect(int *left, int *top, int *right, int *bottom)
{
    const RECT &r = WindowState.clientScreenRect;
    if (left != nullptr) *left = r.left;
    // The top is moved down past the tool bar; the bottom is not changed.
    if (top != nullptr) *top = r.top + GetToolbarHeight();
    if (right != nullptr) *right = r.right;
    if (bottom != nullptr) *bottom = r.bottom;
    return 0;
}

int GetWindowBounds(RECT *rect)
{
    const HWND window = WindowState.mainWindow;
    constexpr DWORD EXTENDED_FRAME_BOUNDS = 9;
    // Reads the desktop window manager's extended frame bounds when that function was found and
    // succeeds. Otherwise the stored window rectangle is used, and the result is 0 either way.
    if (LateBoundApi.DwmGetWindowAttribute != nullptr &&
        SUCCEEDED(LateBoundApi.DwmGetWindowAttribute(window, EXTENDED_FRAME_BOUNDS, rect, sizeof *rect)))
        return 0;
    *rect = WindowState.windowRect;
    return 0;
}

} // namespace Quarn
