// The main window as a program sees it: settings made before or after
// start-up (caption, class name, icon, running while inactive, what closing
// does) and queries of its state.
#pragma once

#include <cstdint>

#include <windows.h>

namespace Quarn {

using ActivationCallback = int (*)(int state, void *data);
using ModeSwitchCallback = void (*)(void *data);
using ShutdownCallback = void (*)(void *data);
using MessageHookCallback = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
using MenuCommandCallback = void (*)(int itemId);
using MenuNameCallbackW = void (*)(const wchar_t *itemName, int itemId);
using MenuNameCallback = void (*)(const char *itemName, int itemId);   // narrow encoding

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
// 1 unless the program hid the menu (SetMenuVisible (0)); unlike IsMenuVisible
// it does not ask whether a menu exists or the window shows it now.
int IsMenuSettingShown();
int UsesPerformanceCounter();
int GetMmxUsableFlag();
int GetSseUsableFlag();
int GetSse2UsableFlag();

// ---- Mode, size and the mouse ------------------------------------------------

int ChangeWindowMode(int windowMode);   // 1 window, 0 full screen
int SetWindowStyleNumber(int number);   // 0..11, else -1
double GetWindowExtendRate(double *x, double *y);
int SetWindowExtendRate(double x, double y);   // y <= 0 means y = x
int SetWindowClientSize(int width, int height);
int SetMouseDisplay(int flag);   // -1 re-applies the current request
int GetMouseClickLog(int *button, int *x, int *y, int remove);                // -1 when empty
int GetMouseButtonLog(int *button, int *x, int *y, int *event, int remove);   // -1 when empty
int GetMouseWheelRotation(int reset);   // notches; reset keeps the part of a notch
float GetMouseWheelRotationF(int reset);
int GetMouseHWheelRotation(int reset);

// ---- Menu ------------------------------------------------------------------------
//
// Items are named by text (case-sensitive) or, with a null name, by id. Ids
// are 0..65535; the ones the tool bar uses start at 0x500. Every text-taking
// operation has a wide form (W) and a narrow one in the narrow encoding.

constexpr int MENU_TOP_LEVEL = static_cast<int>(0xABABABAB);   // parent id of the menu bar itself

int SetUseMenu(int flag);   // 1 makes an empty menu bar, 0 removes it
int GetUseMenu();
int LoadMenuResource(int resourceId);   // from the resource module
// From the program's own module, with a callback for every command; -1 as
// the id switches menus off.
int SetMenuResource(int resourceId, MenuCommandCallback callback);
int ClearMenu();
// kind 0 appends under the parent (a new pull-down when the parent had none;
// the menu bar when the parent is MENU_TOP_LEVEL or not found); kind 1
// inserts before the item named as the parent. An id of -1 takes the first
// free id from the item count upward. -1 with 128 items, while the library
// ends, or for a kind or id out of range.
int AddMenuItemW(int kind, const wchar_t *parentName, int parentId, int separator, const wchar_t *name, int id);
int AddMenuItem(int kind, const char *parentName, int parentId, int separator, const char *name, int id);
int DeleteMenuItemW(const wchar_t *name, int id);
int DeleteMenuItem(const char *name, int id);
// 1 when the item was chosen since the last call (each choice is reported
// once), 0 when not, -1 without a menu.
int CheckMenuItemSelectW(const wchar_t *name, int id);
int CheckMenuItemSelect(const char *name, int id);
int IsAnyMenuItemSelected();
int ClearMenuItemSelect();
int SetMenuItemEnableW(const wchar_t *name, int id, int flag);   // 1 enabled, else greyed
int SetMenuItemEnable(const char *name, int id, int flag);
int SetMenuItemMarkW(const wchar_t *name, int id, int mark);     // 0 none, 1 check, 2 radio
int SetMenuItemMark(const char *name, int id, int mark);
int GetMenuItemIdW(const wchar_t *name);
int GetMenuItemId(const char *name);
int GetMenuItemNameW(int id, wchar_t *buffer);   // up to 128 units with the terminator
int GetMenuItemName(int id, char *buffer);
int SetMenuVisible(int flag);
int IsMenuVisible();
// 1: in full screen the menu shows only while the cursor is near the top.
int SetFullScreenMenuAutoHide(int flag);
int SetMenuNameCallbackW(MenuNameCallbackW callback);
int SetMenuNameCallback(MenuNameCallback callback);

// Accelerators: a key (engine key code) with modifiers chooses a menu item.
int AddKeyAccelW(const wchar_t *name, int id, int keyCode, int ctrl, int alt, int shift);
int AddKeyAccel(const char *name, int id, int keyCode, int ctrl, int alt, int shift);
int ClearKeyAccel();
int SetUseKeyAccel(int flag);

// ---- Tool bar and further windows ------------------------------------------------

// A tool bar of buttonCount images side by side in one bitmap, from a file
// or else an RT_BITMAP resource; no file and a negative id remove it.
int SetupToolBarW(const wchar_t *bitmapFile, int buttonCount, int resourceId);
int SetupToolBar(const char *bitmapFile, int buttonCount, int resourceId);
// kind 0 push, 1 check, 2 check group, 3 separator; state 0 enabled up,
// 1 enabled down, 2 disabled up, 3 disabled down.
int AddToolbarButton(int kind, int state, int image, int id);
int AddToolbarSeparator();
int DeleteAllToolbarButtons();
// A push button: 1 while held down by its state, else whether it was clicked
// since the last call. Check buttons: whether checked.
int GetToolbarButtonState(int id);
int SetToolbarButtonState(int id, int state);
int GetToolbarHeight();
// Windows whose messages the pump also serves (up to 100), and the one
// modeless dialog whose messages go through the dialog manager.
int AddExtraWindow(HWND window);
int RemoveExtraWindow(HWND window);
int SetDialogWindow(HWND window);

// ---- Clipboard ------------------------------------------------------------------

// With a null buffer: the size a buffer needs, in bytes (the wide form may ask
// for a little more than the text). Else the text is copied and 0 returned.
// -1 when the clipboard cannot be opened or holds no text; the buffer is then
// left alone.
int GetClipboardTextW(wchar_t *buffer);
int GetClipboardText(char *buffer);   // narrow encoding
int SetClipboardTextW(const wchar_t *text);   // -1 when the text cannot be placed
int SetClipboardText(const char *text);

// ---- Files dropped on the window ---------------------------------------------------

int SetAcceptDroppedFiles(int flag);
int GetDroppedFileCount();
// The most recently dropped path: with a null buffer the size it needs in
// bytes, terminator included; else the path is copied, removed from the list
// and 0 returned. -1 when no path is left.
int GetDroppedFileW(wchar_t *buffer);
int GetDroppedFile(char *buffer);   // narrow encoding
int ClearDroppedFiles();

// ---- Resources ---------------------------------------------------------------------

int SetResourceModule(HMODULE module);   // null: the program's own module
HINSTANCE GetInstanceHandle();
// The resource's data as the system holds it (not to be freed) and its size;
// each output may be null. -1 when the resource is missing or empty. Names
// and types may be ids (MAKEINTRESOURCE).
int LoadResourceDataW(const wchar_t *name, const wchar_t *type, void **data, int *size);
int LoadResourceData(const char *name, const char *type, void **data, int *size);   // narrow encoding
// An uncompressed RT_BITMAP resource as two tracked blocks the caller frees
// with TrackedFree: the 40-byte header followed by the palette (4 << bits
// bytes, for 8 bits or fewer), the three colour masks (16 and 32 bits and bit
// fields) or four zero bytes; and the pixel rows, each a whole number of
// 32-bit words. -1 when the resource is missing, compressed or shorter than
// its header says. 0 with both blocks null when memory ran out.
int LoadBitmapResource(int resourceId, void **headerBlock, void **pixelBlock);

// ---- Layered window, window region, inactive picture and painting -----------

struct BASEIMAGE;

int SetLayeredWindowMode(int flag);        // per-pixel alpha through UpdateLayeredWindow
int SetTransparentColorWindow(int flag);   // pixels of the transparent colour are clear
// The window's shape from the non-zero pixels of an image file; NULL removes
// it. 0, or -1 when the file cannot be read.
int SetWindowRegionFromImage(const wchar_t *path);
int SetWindowRegionFromImageA(const char *path);   // narrow encoding
// The window's shape from the pixels of the screen that are not the
// transparent colour.
int UpdateWindowRegionFromScreen();
int HasWindowRegion();
// One-row rectangles of the non-zero pixels (bytesPerPixel 1..4), or of the
// pixels that are not the key colour; NULL for unusable arguments.
HRGN CreateRegionFromMask(int width, int height, const void *pixels, int pitch, int bytesPerPixel);
HRGN CreateRegionFromColorKey(const BASEIMAGE *image, int red, int green, int blue);
// The picture shown while the window is inactive; 0, or -1 when it cannot be
// read.
int SetInactivePicture(const wchar_t *path);
int SetInactivePictureA(const char *path);   // narrow encoding
int SetInactivePictureFromMemory(const void *data, int size);   // NULL data: nothing, 0
int SetWindowPaintEnabled(int flag);

// ---- The message-hook module -------------------------------------------------

// Keeps the system's keys (the Windows keys, Alt+Tab, the window menu) in the
// game while the window is active, through the engine's own hook module or the
// one at path. 0, or -1 when the module cannot be written to the temporary
// folder.
int SetUseMessageHook(int flag, const wchar_t *path);
int SetUseMessageHookA(int flag, const char *path);   // narrow encoding

} // namespace Quarn
