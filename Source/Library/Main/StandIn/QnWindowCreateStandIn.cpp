// Temporary main-window services until the main window, its procedure and
// its placement exist: no window is made, so the library runs as without a
// window; activation changes only set the active flag.

#include "QnWindow.h"

namespace Quarn {

int CreateMainWindow() { return 0; }
int CloseMainWindow() { return 0; }
int ForceForegroundWindow(HWND, int) { return 0; }
int ChangeWindowMode(int) { return 0; }
int UpdateFullScreenMenu() { return 0; }
int ClearUserWindowSizeAfterStartup() { return 0; }

int ProcessActivation(int activationWord, int, int, int)
{
    WindowState.active = (activationWord & 0xFFFF) != 0 && (activationWord >> 16 & 0xFFFF) == 0;
    return 0;
}

} // namespace Quarn
