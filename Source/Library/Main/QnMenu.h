// The menu and tool-bar area's engine-only functions: what the main window,
// its procedure and the mode switch call. Provided by
// StandIn/QnMenuStandIn.cpp until the area is built.
#pragma once

#include <windows.h>

namespace Quarn {

int UpdateFullScreenMenu();
int RebuildMenuItemTable();
int ReleaseMenuAndToolBar();
int GetToolbarHeight();
int ResizeToolBar(WPARAM wParam, LPARAM lParam);
int HandleMenuCommand(int id);
int AttachMenuForWindowMode(int windowMode);
int IsMenuVisible();

} // namespace Quarn
