// Temporary menu and tool-bar services until menus exist: no menu is ever in
// use and there is no tool bar, so nothing is attached, shown, resized or
// commanded, and the tool bar takes no height.

#include "QnMenu.h"

namespace Quarn {

int UpdateFullScreenMenu() { return 0; }
int RebuildMenuItemTable() { return 0; }
int ReleaseMenuAndToolBar() { return 0; }
int GetToolbarHeight() { return 0; }
int ResizeToolBar(WPARAM, LPARAM) { return 0; }
int HandleMenuCommand(int) { return 0; }
int AttachMenuForWindowMode(int) { return 0; }
int IsMenuVisible() { return 0; }

} // namespace Quarn
