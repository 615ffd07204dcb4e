// The window layer's state record, WindowState, and the API lock (a record of
// its own) that serialises the library's entry points between threads. The record also
// holds what the system report finds out about the machine (PcInformation
// and the processor fields), which survives every window-system start-up.
#pragma once

#include "Quarn/QnImage.h"
#include "Quarn/QnSystem.h"
#include "Quarn/QnWindow.h"
#include "Base/QnThread.h"

#include <cstdint>

#include <windows.h>
#include <shellapi.h>

namespace Quarn {

constexpr int API_LOCK_QUEUE_SIZE = 4096;

struct ApiLockWaiter {
    uint32_t threadId;
    HANDLE event;   // manual-reset; belongs to the slot's thread while it waits
};

// The API lock's own record: never reset, since start-up runs while it is
// held.
struct ApiLockRecord {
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
constexpr int HOOK_MODULE_PATH_UNITS = 1536;

// The hook module's one export: (window, the engine's two hook words, 1 set / 0 remove).
using MessageHookModuleFunction = int (*)(HWND window, int *data, int flag);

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


constexpr int MOUSE_LOG_MAX = 64;

// ---- Menu and tool-bar records -------------------------------------------------

constexpr int MENU_ITEM_MAX = 128;
constexpr int MENU_ITEM_NAME_UNITS = 128;
constexpr int MENU_SELECTED_MAX = 64;
constexpr int TOOLBAR_BUTTON_MAX = 64;

// One named menu item (separators have none): the menu that holds it and its
// place there, as the system's menu calls address items by position.
struct MenuItemRecord {
    HMENU menu;
    int16_t position;
    uint16_t id;
    wchar_t name[MENU_ITEM_NAME_UNITS];
};

// kind: 0 push, 1 check, 2 check group, 3 separator. state: 0 enabled up,
// 1 enabled down, 2 disabled up, 3 disabled down. clicked: a push button
// was pressed since the program last asked.
struct ToolbarButtonRecord {
    int32_t id;
    int32_t image;
    int32_t kind;
    int32_t state;
    int32_t clicked;
};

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

// The window layer's record, in two parts. The settings survive every
// window-system start-up: what a program may set before start-up, what the
// system report found, the saved current folder and what start-up changed in
// the system for the end to undo. The run state is what start-up resets, by
// assigning a fresh WindowRunRecord.
struct WindowSettingsRecord {
    PcInformation pcInformation;
    HWND mainWindow;
    HWND userChildWindow;
    int32_t logicalProcessorCount;
    HRGN windowRegion;
    int32_t windowStyle;
    int32_t zOrderKind;
    int32_t userWindowMode;
    int32_t windowModeFlag;   // 1 window, 0 full screen
    int32_t modeSwitchAllowed;
    ModeSwitchCallback modeSwitchCallback;
    void *modeSwitchData;
    ShutdownCallback shutdownCallback;
    void *shutdownData;
    wchar_t shutdownReason[SHUTDOWN_REASON_UNITS];
    int32_t closeHandledByProgram;
    int32_t noQuitOnDestroy;
    int32_t paintDisabled;
    int32_t fpuPreserve;
    int32_t comInitialised;
    int32_t allowDoubleStart;
    wchar_t savedCurrentFolder[SAVED_FOLDER_UNITS];
    int32_t titleSet;
    wchar_t title[WINDOW_TEXT_UNITS];
    wchar_t className[WINDOW_TEXT_UNITS];
    int32_t alwaysRun;
    int32_t iconResourceId;
    HICON iconHandle;
    HACCEL acceleratorTable;
    HMENU menu;
    int32_t menuInUse;
    int32_t fullScreenMenuAlwaysShown;
    int32_t sizeChangeable;
    double extendRateX;   // <= 0 reads as 1.0
    double extendRateY;
    int32_t fixedScale;   // 1: resizing leaves the drawing's rate alone
    int32_t userWidth;   // a client size the program asked for
    int32_t userHeight;
    int32_t userSizeSet;
    int32_t positionX;   // outer position for the next placement
    int32_t positionY;
    int32_t positionSet;
    int32_t maximumWidth;   // client-size limits
    int32_t maximumHeight;
    int32_t maximumSet;
    int32_t minimumWidth;
    int32_t minimumHeight;
    int32_t minimumSet;
    int32_t hiddenAtStart;
    int32_t minimisedAtStart;
    int32_t cursorClipEnabled;
    int32_t layeredWindow;
    int32_t transparentColourWindow;
    int32_t directXVersion;
    int32_t osVersionCode;
    int32_t mmxUsable;
    int32_t sseUsable;
    int32_t sse2Usable;
    int32_t timeStampCounterAvailable;
    uint64_t timeStampCountsPerSecond;
    MessageHookCallback messageHook;
    int32_t acceptDroppedFiles;
    // What start-up changed in the system: the raised timer resolution (0 when
    // not raised) and whether the screen saver was switched off.
    UINT raisedTimerPeriod;
    int32_t screenSaverSwitchedOff;
    HMODULE resourceModule;   // null: the program's own module
    MenuCommandCallback menuCommandCallback;
    MenuNameCallbackW menuNameCallbackW;
    MenuNameCallback menuNameCallback;
    int32_t menuHidden;
};

struct WindowRunRecord {
    // Windows and basic state.
    HINSTANCE instance;
    int32_t compositionDisabled;
    int32_t captionHeight;
    int32_t noActivate;
    WNDPROC userWindowProc;
    uint32_t windowThreadId;
    RECT windowRect;
    RECT clientScreenRect;            // also the cursor clip rectangle
    int32_t modeChangeRunning;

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
    int32_t endState;                 // 0 running, 1 library ending, 4 close requested
    int32_t painting;
    int32_t painted;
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
    int32_t suppressActivationEffects;
    int32_t inPump;

    BASEIMAGE inactivePictureImage;   // a picture counts as set while this has pixels
    BASEIMAGE inactivePictureAlpha;   // its separate alpha image, or no pixels
    int32_t inactivePictureGraph;     // 0 none
    ActivationCallback activationCallback;
    void *activationData;
    int32_t drawingInactivePicture;
    int32_t useAccelerators;

    int32_t menuAttached;

    int32_t userSizeTakenAtStartup;
    int32_t frameLeft;                // non-client sizes from AdjustWindowRectEx
    int32_t frameRight;
    int32_t frameTop;
    int32_t frameBottom;
    int32_t shownOnce;                // the style with WS_VISIBLE was applied
    int32_t maximised;
    RECT maximisedClientRect;
    RECT maximisedWindowRect;
    RECT lastAppliedMaximisedRect;
    int32_t cursorClipApplied;

    int32_t pumpReentryGuard;         // set while the IME service runs

    int32_t messageHookHandled;

    // The message-hook module: the program's switch, the two words handed to
    // the module ([0] hook set, cleared after unloading; [1] set after each
    // activation change), the module's file and whether the engine wrote it.
    int32_t hookInUse;
    int hookData[2];
    wchar_t hookModulePath[HOOK_MODULE_PATH_UNITS];
    int32_t hookModuleWritten;
    HMODULE hookModule;
    MessageHookModuleFunction hookFunction;

    // The layered window's 32-bit top-down DIB section, kept while the
    // image size stays the same, and the painting record.
    HBITMAP layeredBitmap;
    void *layeredBits;
    int32_t layeredWidth;
    int32_t layeredHeight;            // image rows, without the caption rows
    int32_t layeredCaptionRows;
    COLORFORMAT layeredFormat;
    int32_t paintedOnce;              // set by every WM_PAINT answer
    int32_t borderRepaintRequested;   // set by painting, taken by the Direct3D 9 flip's border bands

    HWND extraWindows[EXTRA_WINDOW_MAX];
    int32_t extraWindowCount;
    HWND dialogWindow;

    // Menu: items chosen and not yet polled (oldest first), the named items,
    // the visibility last applied with SetMenu, and in full screen with the
    // software renderer whether the cursor is near the top.
    int32_t menuLastVisibility;
    int32_t menuMouseNearTop;
    int32_t selectedMenuItems[MENU_SELECTED_MAX];
    int32_t selectedMenuItemCount;
    MenuItemRecord menuItems[MENU_ITEM_MAX];
    int32_t menuItemCount;

    int32_t toolBarInUse;
    HWND toolBarWindow;
    HBITMAP toolBarBitmap;
    int32_t toolBarButtonCount;
    ToolbarButtonRecord toolBarButtons[TOOLBAR_BUTTON_MAX];

    // Paths dropped on the window (tracked UTF-16 blocks), read from the end.
    wchar_t *droppedFiles[DROPPED_FILE_MAX];
    int32_t droppedFileCount;
};

struct WindowStateRecord : WindowSettingsRecord, WindowRunRecord {};
extern WindowStateRecord WindowState;
extern ApiLockRecord ApiLock;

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
int LogMouseClick(int button, int x, int y);
int LogMouseButtonEvent(int button, int x, int y, int event);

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

int SetWindowModeFlag(int windowMode);
int ApplyWindowModeStyle(int recentre);
int UpdateWindowPlacement();
int GetScreenSizeForWindow(int *width, int *height);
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

int LowWord(int value);

// ---- Creating and closing the main window (Windows/System/QnWindowCreate.cpp) --------

// Registers the class and creates and shows the main window (nothing in
// user-window mode beyond taking over its procedure); -1 with the last error
// set when the window cannot be made.
int CreateMainWindow();
// Everything the end does to the main window before the asynchronous-load
// workers stop: hook module, region, menu, tool bar, closing the window.
int CloseMainWindow();

// ---- Dropped files (Windows/System/QnWindowClipboard.cpp) ------------------------------

int AddDroppedFiles(HDROP drop);   // from WM_DROPFILES, before DragFinish
int ApplyDragAcceptFiles();   // the window's drag-and-drop acceptance, again

// ---- Resources (Windows/System/QnWindowResource.cpp) -----------------------------------

HMODULE GetResourceModule();   // the module set by the program, else the program's own

// ---- The message-hook module that blocks system keys (Windows/System/QnMessageHookWin.cpp)

int IsMessageHookModuleInUse();
// The end: the module unloaded and its copy in the temporary folder deleted.
int UnloadMessageHookModule();
int UpdateMessageHookOnActivation(int active);
// The module the engine carries, unpacked into a new block (freed with
// QN_FREE); its size, or -1.
int DecodeMessageHookModule(void **bytes);

// ---- Window region, inactive picture, painting and the layered window
// (Windows/System/QnWindowRegion.cpp, Windows/System/QnWindowPaint.cpp, Windows/System/QnWindowLayered.cpp)

// WM_PAINT in window mode: the inactive picture, the background fill and the
// repaint of the last screen.
int PaintWindow(HDC dc, const RECT *updateRect, int force);
int DrawInactivePicture();   // -1 when no picture is set or its graph cannot be made
int HasInactivePicture();
int DiscardInactivePicture();
int RemoveWindowRegion();
// Gives the window (when it exists) a copy of the kept region, which the
// system then owns; the engine's own region stays the engine's to delete.
int ApplyWindowRegion(HWND window, BOOL redraw);
int ReleaseLayeredBitmap();
struct BASEIMAGE;
// The image (or a rectangle of it), or with a source DC that DC's picture
// keyed by the transparent colour, into the layered window; 0, or -1 when
// the image cannot be prepared.
int UpdateLayeredWindowFromImage(const BASEIMAGE *image, const RECT *sourceRect, HDC sourceDc, int alphaFlag,
                                 int premultiplied);

// How an image becomes the 32-bit rows of the layered window's bitmap.
struct LayeredConversion {
    int alphaFlag;               // per-pixel alpha from the image
    int premultiplied;           // the image's colours are already multiplied by its alpha
    int transparentWindow;       // pixels of the transparent colour become fully clear
    uint32_t transparentColor;   // 0x00RRGGBB
    int colorKeyMode;            // systems before Vista, no alpha flag: XRGB rows shown through the colour key
};
// Writes image->width x image->height pixels as premultiplied A8R8G8B8 (or
// X8R8G8B8 in colour-key mode) into dest; -1 for compressed images, pixels of
// less than a byte and sizes of 0 or less.
int ConvertLayeredPixels(const BASEIMAGE *image, void *dest, int destPitch, const LayeredConversion &how);

} // namespace Quarn
