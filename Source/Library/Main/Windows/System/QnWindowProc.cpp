// The main window's procedure and the two mouse logs it keeps for the
// program. The procedure turns window messages into engine state: activation
// and minimisation (queued while the pump dispatches), end requests, painting,
// user resizing, menu and tool-bar commands, dropped files, mouse buttons and
// the wheel, touch frames, typed characters, IME messages and the engine's
// private messages. What it does not answer goes to DefWindowProcW, or to the
// previous procedure of a window the program supplied. The wheel and the log
// readers are called by programs.

#include "System/QnInput.h"
#include "Base/QnLateBoundApi.h"
#include "Base/QnLibraryFlags.h"
#include "Base/QnLog.h"
#include "Base/QnMemory.h"
#include "Graphics/QnGraphics.h"
#include "Movie/QnMovie.h"
#include "Network/QnNetwork.h"
#include "Sound/QnSound.h"
#include "System/QnInputString.h"
#include "Filter/QnMask.h"
#include "System/QnMenu.h"
#include "System/QnWindow.h"

namespace Quarn {

namespace {

constexpr int WHEEL_NOTCH = 120;
constexpr UINT MESSAGE_SYS_KEY_A = 0x46F;
constexpr UINT MESSAGE_SYS_KEY_B = 0x470;
constexpr UINT MESSAGE_SOCKET = 0x505;
// A frame with up to this many touch points is read into a stack array; a larger frame needs a
// heap allocation.
constexpr int TOUCH_STACK_INPUTS = 16;

// Keys that stand for a control character in the character buffer.
struct KeyCharacter {
    WPARAM key;
    wchar_t character;
};
// WM_KEYDOWN pushes these codes, so editing keys that bring no WM_CHAR still reach the character
// buffer.
constexpr KeyCharacter KEY_CHARACTERS[] = {
    {VK_DELETE, 0x10}, {VK_LEFT, 0x1D}, {VK_RIGHT, 0x1C}, {VK_UP, 0x1E},   {VK_DOWN, 0x1F},
    {VK_HOME, 0x1A},   {VK_END, 0x19},  {VK_PRIOR, 0x17}, {VK_NEXT, 0x15},
};

// Control characters that editing needs; the others are dropped.
bool IsKeptControlCharacter(WPARAM c)
{
    // 0x0A is handled separately, as a carriage return; every other control character below 0x20
    // is dropped.
    switch (c) {
    case 0x01: case 0x03: case 0x08: case 0x09: case 0x0D: case 0x10: case 0x16: case 0x18: case 0x1B:
        return true;
    default:
        return false;
    }
}

// A full log drops the new entry and returns -1, so the oldest entries are kept.
int AppendMouseLog(MouseLogRecord &log, int word, int button, int x, int y)
{
    if (log.count >= MOUSE_LOG_MAX) return -1;
    log.entries[log.count++] = {word, button, x, y};
    return 0;
}

// Reads the oldest entry first. A remove value of 1 takes the entry out by shifting the rest down
// one place; any other value only peeks, and an empty log gives -1.
int ReadMouseLog(MouseLogRecord &log, MouseLogEntry *entry, int remove)
{
    if (log.count <= 0) return -1;
    *entry = log.entries[0];
    if (remove == 1) {
        --log.count;
        for (int i = 0; i < log.count; ++i) log.entries[i] = log.entries[i + 1];
    }
    return 0;
}

// A notch count truncated toward zero; reset keeps what is left of a notch.
int TakeWheelNotches(int32_t &accumulator, int reset)
{
    // Division truncates toward zero. Example: 250 gives 2 notches and a reset leaves 10; -250
    // gives -2 and leaves -10.
    const int notches = accumulator / WHEEL_NOTCH;
    if (reset) accumulator -= notches * WHEEL_NOTCH;
    return notches;
}

// A turn in the other direction replaces what was gathered.
void AddWheelDelta(int32_t &accumulator, int delta)
{
    // Example: a stored 60 followed by a delta of -120 becomes -120, not -60.
    if ((delta < 0 && accumulator > 0) || (delta > 0 && accumulator < 0)) accumulator = delta;
    else accumulator += delta;
}

// The halves are sign-extended, so a negative coordinate stays negative: 0xFFF6 gives -10.
int SignedLow(LPARAM value) { return static_cast<short>(value & 0xFFFF); }
int SignedHigh(LPARAM value) { return static_cast<short>((value >> 16) & 0xFFFF); }

// While the engine keeps the cursor hidden, this removes the cursor image and pushes the display
// count below zero. Messages that may bring the cursor back call it.
void HideCursorWhileHidden()
{
    if (WindowState.cursorShown) return;
    SetCursor(nullptr);
    for (int i = 0; i < 256 && ShowCursor(FALSE) > -1; ++i) {
    }
}

void OnMouseButton(int button, LPARAM lParam, int released)
{
    const int x = SignedLow(lParam), y = SignedHigh(lParam);
    // Presses go to both logs; releases go only to the button log, with the released flag as the
    // event.
    if (!released) LogMouseClick(button, x, y);
    LogMouseButtonEvent(button, x, y, released);
    HideCursorWhileHidden();
}

// Keeps the stored window rectangle current. In window mode it also moves the client rectangle to
// the new client origin from lParam, except during a mode change, which sets that rectangle
// itself.
void OnMove(LPARAM lParam)
{
    WindowStateRecord &w = WindowState;
    GetWindowRect(w.mainWindow, &w.windowRect);
    if (w.windowModeFlag == 1 && !w.modeChangeRunning) {
        RECT client;
        if (GetClientRect(w.mainWindow, &client)) {
            const int x = SignedLow(lParam);
            const int y = static_cast<int>(lParam >> 16);
            w.clientScreenRect = {x, y, x + client.right, y + client.bottom};
        }
    }
    if (GetTargetScreen() == SCREEN_FRONT) {
        // The front screen is presented by a timer; toggling the mask pass
        // makes it follow the window.
        const int mask = IsMaskDrawEnabled();
        EnableMaskDraw(0);
        EnableMaskDraw(mask);
    }
}

void OnSize(WPARAM wParam, LPARAM lParam)
{
    WindowStateRecord &w = WindowState;
    GetWindowRect(w.mainWindow, &w.windowRect);
    // Any size change other than a maximise clears the maximised state, so the next placement no
    // longer uses the maximised rectangle.
    if (wParam != SIZE_MAXIMIZED) w.maximised = 0;
    w.minimised = wParam == SIZE_MINIMIZED;
    if (wParam == SIZE_MAXIMIZED) OnWindowMaximised();
    else UpdateWindowPlacement();
    ResizeToolBar(wParam, lParam);
}

void OnClose()
{
    WindowStateRecord &w = WindowState;
    WriteLogTextUtf16(L"ウインドウを閉じようとしています\n");
    // If the program handles closing, the window is destroyed only when the end state is already
    // 1. An end state of 0 becomes 4.
    if (!w.closeHandledByProgram || w.endState == 1) DestroyWindow(w.mainWindow);
    if (w.endState == 0) w.endState = 4;
}

void OnDestroy()
{
    WindowStateRecord &w = WindowState;
    WriteLogTextUtf16(L"ウインドウが破棄されようとしています\n");
    w.windowDestroyed = 1;
    // When noQuitOnDestroy is set, no WM_QUIT is posted, but the end request is still recorded.
    if (!w.noQuitOnDestroy) PostQuitMessage(0);
    w.endRequested = 1;
    SetQuitRequested();
    WriteLogTextUtf16(L"ソフトを終了する準備が整いました\n");
}

// Holds the system's shutdown with the program's reason while its callback
// runs.
void OnEndSession(HWND window)
{
    const WindowStateRecord &w = WindowState;
    // The callback runs only when both late-bound shutdown functions exist, so a block reason
    // created here is always destroyed.
    if (w.shutdownCallback == nullptr || LateBoundApi.ShutdownBlockReasonCreate == nullptr ||
        LateBoundApi.ShutdownBlockReasonDestroy == nullptr) {
        return;
    }
    LateBoundApi.ShutdownBlockReasonCreate(window, w.shutdownReason);
    w.shutdownCallback(w.shutdownData);
    LateBoundApi.ShutdownBlockReasonDestroy(window);
}

void OnDisplayChange(WPARAM wParam)
{
    WindowStateRecord &w = WindowState;
    // Only a display change made outside the engine, in window mode, is handled; wParam carries
    // the new bits per pixel.
    if (w.windowModeFlag != 1 || w.modeChangeRunning) return;
    int width = 0, height = 0, bits = 0;
    GetScreenModeInfo(&width, &height, &bits);
    const int newBits = static_cast<int>(wParam);
    if (newBits != bits) {
        if (HasGraphRestoreHandler() && newBits != 24 && newBits != 8) {
            PrepareMoviesForDisplayChange();
            ResumeAllMoviePlayback();
        } else {
            WriteLogTextUtf16(L"復元関数が登録されていないためか画面が24ビットカラー、又は8ビットカラーに変更されたため終了します\n");
            // WM_CLOSE is posted only once, however many display changes arrive.
            if (!w.closePosted) {
                w.closePosted = 1;
                PostMessageW(w.mainWindow, WM_CLOSE, 0, 0);
            }
            return;
        }
    }
    w.displayChanged = 1;
}

void OnSetCursor(LPARAM lParam)
{
    WindowStateRecord &w = WindowState;
    // A modal move or menu loop whose end was not seen is closed here, on the next cursor message.
    if (w.movingOrMenu) {
        w.movingOrMenu = 0;
        ProcessActivationDeferred(1, 0, 0, 1);
    }
    if (w.windowModeFlag == 0 && IsHardwareRendererInUse() && w.menuInUse) {
        const int hit = LOWORD(lParam);
        if (hit == HTMENU || hit == HTCAPTION) {
            // At most five entries into dialog box mode are made. Pointing anywhere but the menu,
            // the caption or nowhere leaves the mode and resets the count.
            if (w.dialogBoxModeCount < 5) {
                G_Hw_SetDialogBoxMode(1);
                DrawMenuBar(w.mainWindow);
                ++w.dialogBoxModeCount;
                SetMouseDisplay(-1);
            }
        } else if (hit != HTNOWHERE && w.dialogBoxModeCount > 0) {
            G_Hw_SetDialogBoxMode(0);
            w.dialogBoxModeCount = 0;
        }
    }
    HideCursorWhileHidden();
}

// Enters a modal move or menu loop: the window counts as inactive until it
// ends, and that must take effect before the loop starts, so it is not queued.
void EnterModalLoop()
{
    if (WindowState.windowModeFlag == 1 && !WindowState.movingOrMenu) {
        WindowState.movingOrMenu = 1;
        ProcessActivation(0, 0, 0, 1);
    }
}

void LeaveModalLoop()
{
    if (WindowState.movingOrMenu) {
        WindowState.movingOrMenu = 0;
        ProcessActivationDeferred(1, 0, 0, 1);
    }
}

// Reads a touch message into a frame of drawing-screen points; false leaves
// the message to the default procedure.
bool OnTouch(WPARAM wParam, LPARAM lParam)
{
    // Without the touch functions, the message goes to the default procedure. Once the touch data
    // is read, the message counts as answered even if the read fails, and the handle is closed.
    if (LateBoundApi.GetTouchInputInfo == nullptr) return false;
    const UINT count = LOWORD(wParam);
    TOUCHINPUT stackInputs[TOUCH_STACK_INPUTS];
    TOUCHINPUT *inputs = stackInputs;
    if (count > TOUCH_STACK_INPUTS) {
        inputs = static_cast<TOUCHINPUT *>(QN_ALLOC(sizeof(TOUCHINPUT) * count));
        if (inputs == nullptr) return false;
    }
    const HTOUCHINPUT handle = reinterpret_cast<HTOUCHINPUT>(lParam);
    if (LateBoundApi.GetTouchInputInfo(handle, count, inputs, sizeof(TOUCHINPUT))) {
        TOUCHINPUTDATA frame = {};
        // dwTime is in milliseconds, so the frame time is scaled by 1000.
        frame.time = static_cast<uint64_t>(count > 0 ? inputs[0].dwTime : 0) * 1000;
        for (UINT i = 0; i < count && frame.pointCount < TOUCH_POINT_MAX; ++i) {
            if (inputs[i].dwFlags & TOUCHEVENTF_UP) continue;
            TOUCHINPUTPOINT &point = frame.points[frame.pointCount++];
            point.device = 0;
            point.id = static_cast<int32_t>(inputs[i].dwID);
            // TOUCHINPUT coordinates are in hundredths of a pixel, so they are divided by 100
            // before the conversion to drawing-screen points.
            WindowPointToScreen(inputs[i].x / 100, inputs[i].y / 100, &point.x, &point.y);
        }
        UpdateTouchInput(&frame);
    }
    if (LateBoundApi.CloseTouchInputHandle != nullptr) LateBoundApi.CloseTouchInputHandle(handle);
    if (inputs != stackInputs) QN_FREE(inputs);
    return true;
}

// The answer of the message's own row; false sends it on to the default.
bool AnswerMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT *result)
{
    // A true result means *result is the message's answer. False lets MainWindowProc use the
    // program's result or DefWindowProcW.
    WindowStateRecord &w = WindowState;
    *result = 0;
    switch (message) {
    case WM_CREATE:
        ApplyWindowRegion(window, FALSE);
        return false;
    case WM_DESTROY:
        // A window the program supplied keeps its own destroy and close handling.
        if (w.userWindowMode) return false;
        OnDestroy();
        return false;
    case WM_MOVE:
        OnMove(lParam);
        // WM_MOVE is answered with 0 and never reaches the default procedure.
        return true;
    case WM_SIZE:
        OnSize(wParam, lParam);
        return false;
    case WM_ACTIVATE:
        ProcessActivationDeferred(static_cast<int>(wParam), static_cast<int>(lParam), 0, 0);
        return false;
    case WM_PAINT: {
        // The painted flag is set on every paint; the window's contents are drawn only in window
        // mode.
        w.painted = 1;
        PAINTSTRUCT paint;
        const HDC dc = BeginPaint(window, &paint);
        if (w.windowModeFlag == 1) {
            w.painting = 1;
            PaintWindow(dc, &paint.rcPaint, 0);
            w.painting = 0;
        }
        EndPaint(window, &paint);
        return false;
    }
    case WM_CLOSE:
        if (w.userWindowMode) return false;
        OnClose();
        // WM_CLOSE is answered here, so the default procedure does not destroy the window; OnClose
        // decides whether it is destroyed.
        return true;
    case WM_ENDSESSION:
        OnEndSession(window);
        return false;
    case WM_ACTIVATEAPP:
        // Only the application's deactivation is queued; activation comes through WM_ACTIVATE.
        if (wParam == 0) ProcessActivationDeferred(0, static_cast<int>(lParam), 1, 0);
        return false;
    case WM_SETCURSOR:
        OnSetCursor(lParam);
        return false;
    case WM_DISPLAYCHANGE:
        OnDisplayChange(wParam);
        return false;
    case WM_NCHITTEST:
        // In full screen with the hardware renderer, the top eight screen rows count as menu. As
        // an unsigned value, a negative y is large and is not counted.
        if (IsHardwareRendererInUse() && w.windowModeFlag == 0 && static_cast<unsigned>(HIWORD(lParam)) < 8) {
            *result = HTMENU;
            return true;
        }
        return false;
    case WM_NCRBUTTONDOWN:
    case WM_ENTERMENULOOP:
    case WM_ENTERSIZEMOVE:
        EnterModalLoop();
        return false;
    case WM_EXITMENULOOP:
    case WM_EXITSIZEMOVE:
        LeaveModalLoop();
        return false;
    case WM_KEYDOWN:
        for (const KeyCharacter &k : KEY_CHARACTERS)
            if (k.key == wParam) PushInputCharW(k.character);
        return false;
    case WM_CHAR:
        if (wParam == 0x0A) PushInputCharW(0x0D);
        else if (wParam >= 0x20 || IsKeptControlCharacter(wParam)) PushInputCharW(static_cast<wchar_t>(wParam));
        return false;
    case WM_SYSCHAR:
        w.lastSystemChar = static_cast<uint16_t>(wParam);
        // With mode switching allowed, Alt+Enter queues a toggle. Every system character is
        // answered with 0, so none reaches the default procedure.
        if (wParam == 0x0D && w.modeSwitchAllowed) w.pendingModeToggle = 1;
        return true;
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_ENDCOMPOSITION:
    case WM_IME_COMPOSITION:
    case WM_IME_SETCONTEXT:
    case WM_IME_NOTIFY:
    case WM_IME_REQUEST:
        *result = HandleImeMessage(window, message, wParam, lParam);
        return true;
    case WM_COMMAND:
        HandleMenuCommand(LOWORD(wParam));
        return false;
    case WM_SYSCOMMAND:
        switch (wParam & 0xFFF0) {
        case SC_MOVE: EnterModalLoop(); return false;
        // While the message hook module is in use, keyboard menu activation is answered here and
        // stops.
        case SC_KEYMENU: return IsMessageHookModuleInUse();
        case SC_MONITORPOWER:
        // Answering these without the default procedure keeps the screen saver and the monitor
        // power-off from starting.
        case SC_SCREENSAVE: *result = 1; return true;
        default: return false;
        }
    case WM_MOUSEMOVE:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
        HideCursorWhileHidden();
        return false;
    case WM_LBUTTONDOWN: OnMouseButton(1, lParam, 0); return false;
    case WM_RBUTTONDOWN: OnMouseButton(2, lParam, 0); return false;
    case WM_MBUTTONDOWN: OnMouseButton(4, lParam, 0); return false;
    case WM_LBUTTONUP: OnMouseButton(1, lParam, 1); return false;
    case WM_RBUTTONUP: OnMouseButton(2, lParam, 1); return false;
    case WM_MBUTTONUP: OnMouseButton(4, lParam, 1); return false;
    case WM_MOUSEWHEEL:
        // The wheel's delta is the signed high word of wParam, in multiples of WHEEL_NOTCH per
        // notch.
        AddWheelDelta(w.verticalWheel, SignedHigh(static_cast<LPARAM>(wParam)));
        return false;
    case WM_MOUSEHWHEEL:
        AddWheelDelta(w.horizontalWheel, SignedHigh(static_cast<LPARAM>(wParam)));
        return false;
    case WM_SIZING:
        if (w.windowModeFlag == 1 && !w.userWindowMode) AdjustSizingRect(static_cast<int>(wParam), reinterpret_cast<RECT *>(lParam));
        return false;
    case WM_MOVING:
        GetWindowRect(w.mainWindow, &w.windowRect);
        // In full screen the drag rectangle is replaced by the current one, so the window does not
        // move.
        if (w.windowModeFlag == 0) *reinterpret_cast<RECT *>(lParam) = w.windowRect;
        return false;
    case WM_DROPFILES:
        AddDroppedFiles(reinterpret_cast<HDROP>(wParam));
        // The names are taken first; DragFinish then frees the drop handle.
        DragFinish(reinterpret_cast<HDROP>(wParam));
        return false;
    case WM_TOUCH:
        return OnTouch(wParam, lParam);
    case MM_MCINOTIFY:
        OnMidiMciNotify(wParam, lParam);
        return false;
    case MESSAGE_SYS_KEY_A:
        if (wParam == 1) SetSysKeyFlagA();
        else ClearSysKeyFlagA();
        return false;
    case MESSAGE_SYS_KEY_B:
        if (wParam == 1) SetSysKeyFlagB();
        else ClearSysKeyFlagB();
        return false;
    case MESSAGE_SOCKET:
        *result = HandleSocketEvent(window, message, wParam, lParam);
        return true;
    default:
        return false;
    }
}

} // namespace

// The program's own procedure, if any, is always called first and its result is held. A message
// hook can then claim the message by setting messageHookHandled. The engine's answer comes next,
// and the program's result or DefWindowProcW is used only when the engine gives none.
LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowStateRecord &w = WindowState;
    LRESULT userResult = 0;
    if (w.userWindowMode && w.userWindowProc != nullptr)
        userResult = CallWindowProcW(w.userWindowProc, window, message, wParam, lParam);
    if (w.messageHook != nullptr) {
        w.messageHookHandled = 0;
        const LRESULT hooked = w.messageHook(window, message, wParam, lParam);
        if (w.messageHookHandled) return hooked;
    }
    LRESULT result;
    if (AnswerMessage(window, message, wParam, lParam, &result)) return result;
    if (w.userWindowMode) return userResult;
    return DefWindowProcW(window, message, wParam, lParam);
}

// ---- Mouse logs and the wheel ------------------------------------------------------

int LogMouseClick(int button, int x, int y)
{
    return AppendMouseLog(WindowState.mouseClickLog, 0, button, x, y);
}

int LogMouseButtonEvent(int button, int x, int y, int event)
{
    // The release flag is stored as the entry's event word; click entries always carry 0.
    return AppendMouseLog(WindowState.mouseButtonLog, event, button, x, y);
}

// Returns -1 when the log is empty; null pointers are skipped.
int GetMouseClickLog(int *button, int *x, int *y, int remove)
{
    MouseLogEntry entry;
    if (ReadMouseLog(WindowState.mouseClickLog, &entry, remove) != 0) return -1;
    if (button != nullptr) *button = entry.button;
    if (x != nullptr) *x = entry.x;
    if (y != nullptr) *y = entry.y;
    return 0;
}

int GetMouseButtonLog(int *button, int *x, int *y, int *event, int remove)
{
    MouseLogEntry entry;
    if (ReadMouseLog(WindowState.mouseButtonLog, &entry, remove) != 0) return -1;
    if (button != nullptr) *button = entry.button;
    if (x != nullptr) *x = entry.x;
    if (y != nullptr) *y = entry.y;
    if (event != nullptr) *event = entry.word;
    return 0;
}

int GetMouseWheelRotation(int reset)
{
    // With a DirectInput mouse, the wheel is read from DirectInput and the window messages' total
    // is not used.
    if (UsesDirectInputMouse()) return GetDirectInputWheel(reset);
    return TakeWheelNotches(WindowState.verticalWheel, reset);
}

float GetMouseWheelRotationF(int reset)
{
    if (UsesDirectInputMouse()) return GetDirectInputWheelF(reset);
    // Keeps the fraction: a total of 180 gives 1.5. A reset clears the whole total, unlike the
    // integer reader, which keeps the part of a notch.
    const float notches = static_cast<float>(WindowState.verticalWheel) / static_cast<float>(WHEEL_NOTCH);
    if (reset) WindowState.verticalWheel = 0;
    return notches;
}

// The horizontal wheel is read only from window messages; it has no DirectInput path.
int GetMouseHWheelRotation(int reset)
{
    return TakeWheelNotches(WindowState.horizontalWheel, reset);
}

} // namespace Quarn
