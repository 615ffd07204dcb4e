// The window layer's small public setters and queries. Each stores or reads
// one field of the window record, some with an immediate effect on a window
// that already exists. Settings a program makes before start-up survive the
// window system's start only for the fields the start-up keeps. Called by
// programs; the queries also by the other areas of the engine.

#include "Base/QnChar.h"
#include "Base/QnLateBoundApi.h"
#include "Graphics/QnGraphics.h"
#include "Base/QnLibraryFlags.h"
#include "Base/QnMemory.h"
#include "Base/QnRuntime.h"
#include "Base/QnCharWide.h"
#include "System/QnWindow.h"

#include <cstring>
#include <cwchar>

namespace Quarn {

namespace {

// Copies a terminated text into a field of `units` units; false (field
// unchanged) when it does not fit.
bool StoreWindowText(wchar_t *field, int units, const wchar_t *text)
{
    // A null text counts as empty, so passing null clears the field rather than failing.
    const size_t length = text == nullptr ? 0 : wcslen(text);
    // The terminator needs a unit of its own, so a field of N units holds at most N-1 characters;
    // a text of exactly N characters is refused.
    if (length >= static_cast<size_t>(units)) return false;
    if (length > 0) std::memcpy(field, text, length * sizeof(wchar_t));
    field[length] = 0;
    return true;
}

} // namespace

// ---- Setters ----------------------------------------------------------------------

int SetRunWhileInactive(int flag)
{
    WindowState.alwaysRun = flag;
    return 0;
}

int SetActivationCallback(ActivationCallback callback, void *data)
{
    WindowState.activationCallback = callback;
    WindowState.activationData = data;
    return 0;
}

int SetScreenModeSwitch(int allow, ModeSwitchCallback callback, void *data)
{
    WindowState.modeSwitchAllowed = allow;
    WindowState.modeSwitchCallback = callback;
    WindowState.modeSwitchData = data;
    // While the window-mode flag is 1, the window-mode style is applied again straight away, so
    // the new setting reaches the existing window without waiting for a mode change.
    if (WindowState.windowModeFlag == 1) ApplyWindowModeStyle(1);
    return 0;
}

int SetMessageHook(MessageHookCallback hook)
{
    WindowState.messageHook = hook;
    return 0;
}

int SetMessageHookHandled(int flag)
{
    WindowState.messageHookHandled = flag;
    return 0;
}

int SetAllowDoubleStart(int flag)
{
    WindowState.allowDoubleStart = flag;
    return 0;
}

int SetQuitOnDestroy(int flag)
{
    // The field is stored inverted: only exactly 1 turns quitting on destroy on, and 0, 2 or any
    // other value sets noQuitOnDestroy.
    WindowState.noQuitOnDestroy = flag != 1;
    return 0;
}

int SetCloseDestroysWindow(int flag)
{
    // Same inversion: only flag 1 clears closeHandledByProgram, and GetCloseRequest resets a close
    // request only while this field is set.
    WindowState.closeHandledByProgram = flag != 1;
    return 0;
}

int SetWindowClassNameW(const wchar_t *name)
{
    // The class name can change only before the main window exists; after that the call returns -1
    // and leaves the field as it was.
    if (WindowState.mainWindow != nullptr) return -1;
    return StoreWindowText(WindowState.className, WINDOW_TEXT_UNITS, name) ? 0 : -1;
}

// A title longer than the field is cut rather than refused: the caption is
// only shown.
int SetWindowCaptionW(const wchar_t *title)
{
    const wchar_t *text = title == nullptr ? L"" : title;
    // wcsnlen caps the count at one less than the field, so the terminator written at
    // title[length] always fits; with a field of 8 units, a 20-character title keeps its first 7.
    const size_t length = wcsnlen(text, WINDOW_TEXT_UNITS - 1);
    std::memcpy(WindowState.title, text, length * sizeof(wchar_t));
    WindowState.title[length] = 0;
    // titleSet is raised even for an empty title from null, marking the caption as one the program
    // chose.
    WindowState.titleSet = 1;
    if (WindowState.mainWindow != nullptr) SetWindowTextW(WindowState.mainWindow, WindowState.title);
    return 0;
}

int SetWindowCaption(const char *title)
{
    // When the narrow title cannot be converted, the call returns -1 and the stored title stays as
    // it was.
    const WideText wide(title);
    if (wide.failed()) return -1;
    return SetWindowCaptionW(wide.get());
}

int SetWindowIconResource(int resourceId)
{
    WindowState.iconResourceId = resourceId;
    if (WindowState.mainWindow != nullptr) {
        // Id 0 loads with a null instance, so the icon comes from the system's predefined icons
        // rather than from the program's resources.
        const HICON icon = LoadIconW(resourceId == 0 ? nullptr : WindowState.instance,
                                     MAKEINTRESOURCEW(resourceId == 0 ? 0x7F00 : resourceId));
        // GCLP_HICON sets the window class's icon, so it applies to every window of that class,
        // not only the main one.
        SetClassLongPtrW(WindowState.mainWindow, GCLP_HICON, reinterpret_cast<LONG_PTR>(icon));
    }
    return 0;
}

int SetWindowIconHandle(HICON icon)
{
    WindowState.iconHandle = icon;
    if (WindowState.mainWindow != nullptr)
        SetClassLongPtrW(WindowState.mainWindow, GCLP_HICON, reinterpret_cast<LONG_PTR>(icon));
    return 0;
}

int SetCharSet(int kind)
{
    static const TextEncoding Encodings[] = {ENCODING_SHIFTJIS, ENCODING_UHC,           ENCODING_BIG5,
                                             ENCODING_GB2312,   ENCODING_WINDOWS_1252, ENCODING_SINGLE_BYTE_TABLE};
    // Kinds 1 to 6 index the table (kind 3 gives ENCODING_BIG5); 0, 7 or a negative kind falls
    // back to ENCODING_SHIFTJIS and records id 0.
    const bool known = kind >= 1 && kind <= 6;
    SetNarrowTextEncoding(known ? Encodings[kind - 1] : ENCODING_SHIFTJIS);
    SetCharSetId(known ? kind : 0);
    return 0;
}

// ---- Settings for the program's own windows and the system ---------------------------

namespace {

// A program window the engine draws into: window mode, and a screen of the
// window's client size.
void TakeModeFromWindow(HWND window)
{
    // Window mode is switched on even when the window is null; only the screen request is skipped.
    ChangeWindowMode(1);
    if (window == nullptr) return;
    RECT client = {};
    GetClientRect(window, &client);
    // A client rectangle starts at 0,0, so its right and bottom are its width and height.
    RequestScreenMode(client.right, client.bottom, 32, 60);
}

} // namespace

int SetUserWindow(HWND window)
{
    // Accepted only before the library is initialised; afterwards the call returns -1 with nothing
    // changed.
    if (LibraryFlags.initialised) return -1;
    WindowState.mainWindow = window;
    // userWindowMode follows whether a window was given, so passing null both clears mainWindow
    // and turns the mode off.
    WindowState.userWindowMode = window != nullptr;
    TakeModeFromWindow(window);
    return 0;
}

int SetUserChildWindow(HWND window)
{
    if (LibraryFlags.initialised) return -1;
    // This leaves userWindowMode alone; GetOutputWindowHandle uses the child window only while
    // that mode is on.
    WindowState.userChildWindow = window;
    TakeModeFromWindow(window);
    return 0;
}

int SetFpuPreserve(int flag)
{
    if (LibraryFlags.initialised) return -1;
    WindowState.fpuPreserve = flag;
    return 0;
}

int SetDesktopComposition(int flag)
{
    const int disabled = !flag;
    // The flag is stored inverted and compared first, so asking for the current state (for
    // example, flag 5 while composition is already enabled) does nothing.
    if (disabled == WindowState.compositionDisabled) return 0;
    // The call is late-bound; when it is absent, the requested state is still recorded.
    if (LateBoundApi.DwmEnableComposition != nullptr) LateBoundApi.DwmEnableComposition(flag ? 1 : 0);
    WindowState.compositionDisabled = disabled;
    return 0;
}

int SetShutdownCallback(ShutdownCallback callback, void *data, const wchar_t *text)
{
    WindowState.shutdownCallback = callback;
    WindowState.shutdownData = data;
    // A null or empty text falls back to the default reason; longer texts are cut to the field, as
    // with the caption.
    const wchar_t *reason = text == nullptr || text[0] == 0 ? L"Wait..." : text;
    const size_t length = wcsnlen(reason, SHUTDOWN_REASON_UNITS - 1);
    std::memcpy(WindowState.shutdownReason, reason, length * sizeof(wchar_t));
    WindowState.shutdownReason[length] = 0;
    return 0;
}

int GetFullScreenMonitorInfo(int *width, int *height, int *bits, int *refreshRate, int *left, int *top,
                             int *desktopWidth, int *desktopHeight)
{
    // A monitor record, when there is one, supplies every value, and the system is not asked.
    if (const MONITORDATA *record = GetFullScreenMonitorRecord()) {
        if (width != nullptr) *width = record->width;
        if (height != nullptr) *height = record->height;
        if (bits != nullptr) *bits = record->colorBits;
        if (refreshRate != nullptr) *refreshRate = record->refreshRate;
        if (left != nullptr) *left = record->rect.left;
        if (top != nullptr) *top = record->rect.top;
        if (desktopWidth != nullptr) *desktopWidth = record->desktopWidth;
        if (desktopHeight != nullptr) *desktopHeight = record->desktopHeight;
        return 0;
    }
    // Without a monitor table: the primary display as the system reports it.
    RECT monitor;
    GetFullScreenMonitorRect(&monitor);
    DEVMODEW mode = {};
    mode.dmSize = sizeof mode;
    EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode);
    const int monitorWidth = monitor.right - monitor.left, monitorHeight = monitor.bottom - monitor.top;
    if (width != nullptr) *width = monitorWidth;
    if (height != nullptr) *height = monitorHeight;
    if (bits != nullptr) *bits = static_cast<int>(mode.dmBitsPerPel);
    if (refreshRate != nullptr) *refreshRate = static_cast<int>(mode.dmDisplayFrequency);
    if (left != nullptr) *left = monitor.left;
    if (top != nullptr) *top = monitor.top;
    // On this path the desktop size reported is the monitor's own size.
    if (desktopWidth != nullptr) *desktopWidth = monitorWidth;
    if (desktopHeight != nullptr) *desktopHeight = monitorHeight;
    return 0;
}

int GetSystemCharW(int reset)
{
    const int character = WindowState.lastSystemChar;
    // Any non-zero reset clears the stored character, whereas the other getters here reset only on
    // exactly 1.
    if (reset) WindowState.lastSystemChar = 0;
    return character;
}

int GetSystemChar(int reset)
{
    // The UTF-16 character is turned into the narrow encoding chosen by SetCharSet.
    return static_cast<int>(
        TranscodeChar(static_cast<uint32_t>(GetSystemCharW(reset)), ENCODING_UTF16LE, GetNarrowTextEncoding()));
}

// ---- Queries ----------------------------------------------------------------------

HWND GetMainHwnd() { return WindowState.mainWindow; }

HWND GetOutputWindowHandle()
{
    // The child window is the output only in user-window mode; otherwise output goes to the main
    // window, which may be null.
    if (WindowState.userWindowMode && WindowState.userChildWindow != nullptr) return WindowState.userChildWindow;
    return WindowState.mainWindow;
}

int IsWindowActive() { return WindowState.active; }
int GetAlwaysRunFlag() { return WindowState.alwaysRun; }
int GetWindowModeFlag() { return WindowState.windowModeFlag; }
int IsWindowMaximised() { return WindowState.maximised; }
int IsWindowMinimised() { return WindowState.minimised; }
int IsEndRequested() { return WindowState.endRequested; }
int IsClosePosted() { return WindowState.closePosted; }

int GetCloseRequest(int reset)
{
    // endState 4 marks a pending close; it is cleared only when reset is 1 and the program handles
    // closing, so otherwise the request stays visible to later calls.
    const int requested = WindowState.endState == 4;
    if (requested && reset == 1 && WindowState.closeHandledByProgram) WindowState.endState = 0;
    return requested;
}

int GetInactiveWaitStarted(int reset)
{
    const int started = WindowState.inactiveWaitStarted;
    if (reset == 1) WindowState.inactiveWaitStarted = 0;
    return started;
}

int GetPaintedFlag()
{
    // The flag is always cleared, so a second call returns 0 until a paint sets it again.
    const int painted = WindowState.painted;
    WindowState.painted = 0;
    return painted;
}

int GetMouseDisplayRequest() { return WindowState.cursorVisibleRequest; }
// Stored as hidden, so the result is inverted: 1 means the menu is shown.
int IsMenuSettingShown() { return !WindowState.menuHidden; }
int UsesPerformanceCounter() { return WindowState.usePerformanceCounter; }
int GetMmxUsableFlag() { return WindowState.mmxUsable; }
int GetSseUsableFlag() { return WindowState.sseUsable; }
int GetSse2UsableFlag() { return WindowState.sse2Usable; }
// Keeps the low 16 bits only; 0x12345 gives 0x2345, and -1 gives 0xFFFF.
int LowWord(int value) { return value & 0xFFFF; }

} // namespace Quarn
