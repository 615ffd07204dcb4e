// The window layer's state record, WindowState, and the API lock that
// serialises the library's entry points between threads. The record also
// holds what the system report finds out about the machine (PcInformation
// and the processor fields), which survives every window-system start-up.
#pragma once

#include "QnThread.h"

#include <cstdint>

#include <windows.h>

namespace Quarn {

// What the system report and the program's queries know about the machine.
// Texts are UTF-16 (the CPU name in the wide encoding); the DirectX and video
// fields are filled by the graphics side.
struct PcInformation {
    wchar_t osText[256];
    wchar_t directXText[256];
    wchar_t cpuName[256];
    int32_t cpuMhz;
    uint64_t freePhysicalMemory;    // bytes
    uint64_t totalPhysicalMemory;   // bytes
    wchar_t videoText[256];
    wchar_t videoDriverText[256];
    uint32_t freeVideoMemory;       // bytes
    uint32_t totalVideoMemory;      // bytes
};

constexpr int API_LOCK_QUEUE_SIZE = 4096;

struct ApiLockWaiter {
    uint32_t threadId;
    HANDLE event;   // manual-reset; belongs to the slot's thread while it waits
};

struct ApiLock {
    int32_t depth;                                // owner's recursion; 0 when free
    int32_t locked;
    uint32_t owner;                               // 0xFFFFFFFF after release
    ApiLockWaiter waiters[API_LOCK_QUEUE_SIZE];   // oldest first
    volatile LONG eventsCreated;
    int32_t waiterCount;
    TrackedLock guard;                            // protects every field above
};

constexpr int DEFERRED_ACTIVATION_MAX = 512;
constexpr int EXTRA_WINDOW_MAX = 100;
constexpr int DROPPED_FILE_MAX = 1000;
constexpr int WINDOW_TEXT_UNITS = 256;
constexpr int SAVED_FOLDER_UNITS = 1536;   // 3,072 bytes
constexpr int SHUTDOWN_REASON_UNITS = 512;

// Activation changes that arrive while the pump dispatches are replayed after
// it, so that device release and restore never run inside a nested dispatch.
struct DeferredActivationQueue {
    int32_t count;
    int32_t readIndex;
    int32_t writeIndex;
    int32_t activationWord[DEFERRED_ACTIVATION_MAX];
    int32_t lParam[DEFERRED_ACTIVATION_MAX];
    int32_t fromActivateApp[DEFERRED_ACTIVATION_MAX];
    int32_t noRepaint[DEFERRED_ACTIVATION_MAX];
};

using ModeSwitchCallback = void (*)(void *data);
using ShutdownCallback = void (*)(void *data);
using ActivationCallback = int (*)(int state, void *data);
using MessageHookCallback = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

constexpr int MOUSE_LOG_MAX = 64;

// One mouse event the window procedure logged for the program: the click log
// keeps `word` at 0, the button log stores the event there (0 pressed,
// 1 released). Buttons: 1 left, 2 right, 4 middle; client coordinates.
struct MouseLogEntry {
    int32_t word;
    int32_t button;
    int32_t x;
    int32_t y;
};

struct MouseLogRecord {
    int32_t count;
    MouseLogEntry entries[MOUSE_LOG_MAX];   // oldest first
};

// The window layer's single record. Window-system start-up zeroes it except
// the fields marked "kept": settings a program may make before start-up, what
// the system report found, the saved current folder and the API lock.
struct WindowStateRecord {
    PcInformation pcInformation;   // kept

    // Windows and basic state.
    HINSTANCE instance;
    HWND mainWindow;                  // kept
    HWND userChildWindow;             // kept
    int32_t logicalProcessorCount;    // kept
    int32_t compositionDisabled;
    int32_t captionHeight;
    HRGN windowRegion;                // kept
    int32_t windowStyle;              // kept
    int32_t zOrderKind;               // kept
    int32_t noActivate;
    int32_t userWindowMode;           // kept
    WNDPROC userWindowProc;
    uint32_t windowThreadId;
    RECT windowRect;
    RECT clientScreenRect;            // also the cursor clip rectangle
    int32_t windowModeFlag;           // kept; 1 window, 0 full screen
    int32_t modeChangeRunning;
    int32_t modeSwitchAllowed;        // kept
    ModeSwitchCallback modeSwitchCallback;   // kept
    void *modeSwitchData;                    // kept
    ShutdownCallback shutdownCallback;       // kept
    void *shutdownData;                      // kept
    wchar_t shutdownReason[SHUTDOWN_REASON_UNITS];   // kept

    // Message state.
    uint16_t lastSystemChar;
    int32_t endRequested;
    int32_t closePosted;
    int32_t windowDestroyed;
    int32_t displayChanged;
    int32_t repaintRequested;
    int32_t lastRepaintTime;
    int32_t active;
    int32_t minimised;
    int32_t inactiveWaitStarted;
    int32_t inactiveWaitStartTime;    // -1 after start-up
    int32_t deviceLost;
    int32_t pendingModeToggle;
    int32_t closeHandledByProgram;    // kept
    int32_t noQuitOnDestroy;          // kept
    int32_t endState;                 // 0 running, 1 library ending, 4 close requested
    int32_t painting;
    int32_t painted;
    int32_t paintDisabled;            // kept
    int32_t fpuPreserve;              // kept
    int32_t cursorVisibleRequest;
    int32_t cursorShown;
    int32_t verticalWheel;
    int32_t horizontalWheel;
    int32_t movingOrMenu;             // inside a size/move or menu loop
    int32_t dialogBoxModeCount;       // full-screen menu, 0..5

    MouseLogRecord mouseClickLog;
    MouseLogRecord mouseButtonLog;

    DeferredActivationQueue deferredActivation;

    int32_t activationInProgress;
    int32_t usePerformanceCounter;
    int64_t performanceFrequency;     // counts per second
    int32_t comInitialised;           // kept
    int32_t suppressActivationEffects;
    int32_t inPump;
    int32_t allowDoubleStart;         // kept

    int32_t inactivePictureGraph;
    ActivationCallback activationCallback;
    void *activationData;
    wchar_t savedCurrentFolder[SAVED_FOLDER_UNITS];   // kept
    int32_t titleSet;                                 // kept
    wchar_t title[WINDOW_TEXT_UNITS];                 // kept
    wchar_t className[WINDOW_TEXT_UNITS];             // kept
    int32_t alwaysRun;                                // kept
    int32_t drawingInactivePicture;
    int32_t iconResourceId;                           // kept
    HICON iconHandle;                                 // kept
    int32_t useAccelerators;
    HACCEL acceleratorTable;                          // kept

    // Menu.
    HMENU menu;                       // kept
    int32_t menuAttached;
    int32_t menuInUse;                // kept
    int32_t fullScreenMenuAlwaysShown;   // kept

    // Placement.
    int32_t sizeChangeable;           // kept
    double extendRateX;               // kept; <= 0 reads as 1.0
    double extendRateY;               // kept
    int32_t fixedScale;               // kept; 1: resizing leaves the drawing's rate alone
    int32_t userWidth;                // kept; a client size the program asked for
    int32_t userHeight;               // kept
    int32_t userSizeSet;              // kept
    int32_t userSizeTakenAtStartup;
    int32_t positionX;                // kept; outer position for the next placement
    int32_t positionY;                // kept
    int32_t positionSet;              // kept
    int32_t maximumWidth;             // kept; client-size limits
    int32_t maximumHeight;            // kept
    int32_t maximumSet;               // kept
    int32_t minimumWidth;             // kept
    int32_t minimumHeight;            // kept
    int32_t minimumSet;               // kept
    int32_t frameLeft;                // non-client sizes from AdjustWindowRectEx
    int32_t frameRight;
    int32_t frameTop;
    int32_t frameBottom;
    int32_t shownOnce;                // the style with WS_VISIBLE was applied
    int32_t hiddenAtStart;            // kept
    int32_t minimisedAtStart;         // kept
    int32_t maximised;
    RECT maximisedClientRect;
    RECT maximisedWindowRect;
    RECT lastAppliedMaximisedRect;
    int32_t cursorClipEnabled;        // kept
    int32_t cursorClipApplied;
    int32_t layeredWindow;            // kept
    int32_t transparentColourWindow;  // kept

    int32_t pumpReentryGuard;         // set while the IME service runs

    // Processor and system, filled by the system report.
    int32_t directXVersion;           // kept
    int32_t osVersionCode;            // kept
    int32_t mmxUsable;                // kept
    int32_t sseUsable;                // kept
    int32_t sse2Usable;               // kept
    int32_t timeStampCounterAvailable;   // kept
    uint64_t timeStampCountsPerSecond;   // kept
    MessageHookCallback messageHook;  // kept
    int32_t messageHookHandled;

    HWND extraWindows[EXTRA_WINDOW_MAX];
    int32_t extraWindowCount;
    HWND dialogWindow;
    int32_t acceptDroppedFiles;       // kept

    // Kept whole, queue and guard included, and never zeroed: it is held
    // while start-up resets the rest. Must stay the last field.
    ApiLock apiLock;
};
extern WindowStateRecord WindowState;

void EnterApiLock();
void LeaveApiLock();
void DestroyApiLock();

// ---- Window-system start-up and end ------------------------------------------

int StartupWindowSystem();   // 0, or -1 with the last error set
int EndWindowSystem();
int InitializeCom();         // -1 when already initialised
int UninitializeCom();       // -1 when not initialised

// ---- Inactive wait and activation --------------------------------------------

int CheckInactiveWait();     // 1 when a caller must wait for the window to become active
int WaitWhileInactive();
// Queues the change while the pump dispatches, else processes it at once.
int ProcessActivationDeferred(int activationWord, int lParam, int fromActivateApp, int noRepaint);
int ProcessActivation(int activationWord, int lParam, int fromActivateApp, int noRepaint);

// ---- The main window and its procedure -----------------------------------------

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
int GetMouseClickLog(int *button, int *x, int *y, int remove);                // -1 when empty
int GetMouseButtonLog(int *button, int *x, int *y, int *event, int remove);   // -1 when empty
int LogMouseClick(int button, int x, int y);
int LogMouseButtonEvent(int button, int x, int y, int event);
int GetMouseWheelRotation(int reset);   // notches; reset keeps the part of a notch
float GetMouseWheelRotationF(int reset);
int GetMouseHWheelRotation(int reset);

// ---- Window mode, style, size and placement -----------------------------------

constexpr int WINDOW_STYLE_COUNT = 12;

// The styles a new window gets for the current mode and style number.
struct WindowStyle {
    DWORD style;
    DWORD exStyle;
    int showCommand;
};
WindowStyle GetWindowStyleForCreation();
// Left (or top) edge that centres an outer size on a monitor; frameStart is
// what AdjustWindowRectEx gave as the outer left (or top), 0 or negative.
int CentreOnMonitor(int monitorStart, int monitorSize, int outerSize, int frameStart);

int ChangeWindowMode(int windowMode);   // 1 window, 0 full screen
int SetWindowModeFlag(int windowMode);
int SetWindowStyleNumber(int number);   // 0..11, else -1
int ApplyWindowModeStyle(int recentre);
int UpdateWindowPlacement();
int GetScreenSizeForWindow(int *width, int *height);
double GetWindowExtendRate(double *x, double *y);
int SetWindowExtendRate(double x, double y);   // y <= 0 means y = x
int SetWindowClientSize(int width, int height);
int SetMouseDisplay(int flag);   // -1 re-applies the current request
int SetCursorUnclipped(int flag);
int ForceForegroundWindow(HWND window, int topmost);
int OnWindowMaximised();   // WM_SIZE with SIZE_MAXIMIZED
// Maps a point of the window's client area to the drawing screen.
int WindowPointToScreen(int x, int y, int *screenX, int *screenY);
int GetMousePoint(int *x, int *y);   // the cursor in drawing-screen coordinates
int SetMousePoint(int x, int y);
// WM_SIZING: adjusts the proposed outer rectangle for the dragged edge.
int AdjustSizingRect(int edge, RECT *rect);

// What the resizing rules need to know about a drag (WMSZ_ edge 1..8).
struct SizingRequest {
    int edge;
    int frameWidth, frameHeight;       // outer minus client
    int monitorWidth, monitorHeight;
    int screenWidth, screenHeight;
    double rateX, rateY;               // the stored extend rates
    bool keepAspect;                   // the drawing follows the window, no program size
    bool minimumSet;
    int minimumWidth, minimumHeight;
    bool maximumSet;
    int maximumWidth, maximumHeight;
};
// Adjusts the proposed outer rectangle; with the aspect kept, *rate is the
// extend rate that goes with the new size.
void ComputeSizingRect(const SizingRequest &request, RECT *rect, double *rate);

int SetWindowSizeChangeEnable(int changeable, int drawingFollowsWindow);
int GetWindowSizeChangeEnable(int *drawingFollowsWindow);   // the changeable flag
int SetWindowPosition(int x, int y);          // used by the next placement
int SetWindowInitialPosition(int x, int y);   // stored only
int SetWindowMaxSize(int width, int height);
int SetWindowMinSize(int width, int height);
int SetWindowZOrder(int kind, int activate);  // 0 normal, 1 bottom, 2 top, 3 topmost; else -1
int SetWindowVisible(int flag);
int SetWindowMinimized(int flag);
int GetWindowFrameSize(int *left, int *right, int *top, int *bottom);
int GetWindowPosition(int *x, int *y);
int GetClientSize(int *width, int *height);
int GetClientScreenRect(int *left, int *top, int *right, int *bottom);
int GetWindowBounds(RECT *rect);
// The end of start-up forgets a one-shot window size the start-up placed.
int ClearUserWindowSizeAfterStartup();

// ---- Settings and queries -----------------------------------------------------

int SetRunWhileInactive(int flag);
int SetActivationCallback(ActivationCallback callback, void *data);
int SetAllowDoubleStart(int flag);
int SetQuitOnDestroy(int flag);
int SetCloseDestroysWindow(int flag);
int SetWindowClassNameW(const wchar_t *name);       // -1 once the window exists or when too long
int SetWindowCaptionW(const wchar_t *title);
int SetWindowCaption(const char *title);            // narrow encoding
int SetWindowIconResource(int resourceId);          // 0 for the system's default icon
int SetWindowIconHandle(HICON icon);
int SetCharSet(int kind);
int SetMessageHook(MessageHookCallback hook);
int SetMessageHookHandled(int flag);
int SetScreenModeSwitch(int allow, ModeSwitchCallback callback, void *data);
int SetUserWindow(HWND window);        // before start-up only, else -1
int SetUserChildWindow(HWND window);   // before start-up only, else -1
int SetFpuPreserve(int flag);          // before start-up only, else -1
int SetDesktopComposition(int flag);
// The text (up to 511 units; "Wait..." when empty) is the shutdown's block reason.
int SetShutdownCallback(ShutdownCallback callback, void *data, const wchar_t *text);
int GetFullScreenMonitorInfo(int *width, int *height, int *bits, int *refreshRate, int *left, int *top,
                             int *desktopWidth, int *desktopHeight);
int GetSystemCharW(int reset);   // the last WM_SYSCHAR character
int GetSystemChar(int reset);    // the same in the narrow encoding

HWND GetMainHwnd();
HWND GetOutputWindowHandle();
int IsWindowActive();
int GetAlwaysRunFlag();
int GetWindowModeFlag();
int IsWindowMaximised();
int IsWindowMinimised();
int IsEndRequested();
int IsClosePosted();
int GetCloseRequest(int reset);
int GetInactiveWaitStarted(int reset);
int GetPaintedFlag();
int GetMouseDisplayRequest();
int UsesPerformanceCounter();
int GetMmxUsableFlag();
int GetSseUsableFlag();
int GetSse2UsableFlag();
int LowWord(int value);

} // namespace Quarn
