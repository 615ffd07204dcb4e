// The menu and tool-bar area's engine-only functions: what the main window,
// its procedure, the pump, the mode switch and the end call. The area lives
// in Windows/System/QnWindowMenu.cpp (menus and accelerators) and
// Windows/System/QnWindowToolBar.cpp (tool bar and further windows); what programs
// call is in the public window header.
#pragma once

#include <windows.h>

namespace Quarn {

// The pump, in full screen with auto-hide: shows the menu near the top.
int UpdateFullScreenMenu();
int RebuildMenuItemTable();
// The end of the window: the menu is detached and destroyed, the tool bar removed.
int ReleaseMenuAndToolBar();
int RemoveToolBar();
int ResizeToolBar(WPARAM wParam, LPARAM lParam);   // WM_SIZE of the main window
// WM_COMMAND: a tool-bar button's click, or a menu item chosen.
int HandleMenuCommand(int id);
int HandleToolBarCommand(int id);   // 1 when a button took the command
// The mode flag changed: the menu bar is attached in window mode only.
int AttachMenuForWindowMode(int windowMode);

} // namespace Quarn
