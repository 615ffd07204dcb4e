// Temporary monitors and device-loss handling until they exist: no display
// mode of any monitor is known, the full-screen mode is the requested one on
// the primary monitor, and there is no restore handler to run.

#include "QnGraphics.h"
#include "QnWindow.h"
#include "Windows/QnGraphicsWin.h"

namespace Quarn {

int GetFullScreenMonitorIndex() { return 0; }
int GetMonitorDisplayModeCount(int monitorIndex) { return monitorIndex == 0 ? 0 : -1; }

DISPLAYMODEDATA GetMonitorDisplayMode(DISPLAYMODEDATA *out, int, int)
{
    *out = {-1, -1, -1, -1};
    return *out;
}

int SetGraphRestoreHandler(void (*)()) { return 0; }

// The software renderer's full-screen display mode arrives with the monitors.
int ApplyFullScreenDisplayMode() { return 0; }

void FreeMonitorTable() {}

} // namespace Quarn

// What the main window reads of the screen and the device: the requested mode
// is also the full-screen mode, the monitor is the primary one, and there is
// no device to lose, release or restore.
namespace Quarn {

int ChooseFullScreenDisplayMode(int *width, int *height) { return GetMainScreenSize(width, height); }

int GetFullScreenMonitorRect(RECT *rect)
{
    *rect = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    return 0;
}

} // namespace Quarn
