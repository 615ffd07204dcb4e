// The main window as a program sees it: settings made before or after
// start-up (caption, class name, icon, running while inactive, what closing
// does) and queries of its state.
#pragma once

#include <cstdint>

#include <windows.h>

namespace Quarn {

using ActivationCallback = int (*)(int state, void *data);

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

HWND GetMainHwnd();
HWND GetOutputWindowHandle();
int IsWindowActive();
int GetAlwaysRunFlag();
int GetWindowModeFlag();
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

} // namespace Quarn
