// Temporary graphics front end for library start-up, end and the pump until
// the graphics area exists: no device and no screens. It keeps the requested
// screen mode (640 x 480, 16 bits, 60 Hz until one is requested) so that the
// start-up's screen-mode check sees what the program asked for, knows no
// display mode of any monitor, and draws and presents nothing. Tests can make
// its start-up fail.

#include "QnGraphics.h"
#include "QnWindow.h"

namespace Quarn {

namespace {

DisplayModeRecord RequestedMode = {640, 480, 16, 60};
int StartupResult = 0;

} // namespace

int SetGraphicsStartupResultForTest(int result)
{
    const int previous = StartupResult;
    StartupResult = result;
    return previous;
}

int StartupGraphics() { return StartupResult; }
int ShutdownGraphics() { return 0; }
int QueryColorBitDepth() { return RequestedMode.bits; }

int GetMainScreenSize(int *width, int *height)
{
    if (width != nullptr) *width = RequestedMode.width;
    if (height != nullptr) *height = RequestedMode.height;
    return 0;
}

int GetScreenModeRefreshRate() { return RequestedMode.refreshRate; }
int GetFullScreenMonitorIndex() { return 0; }
int GetMonitorDisplayModeCount(int monitorIndex) { return monitorIndex == 0 ? 0 : -1; }

DisplayModeRecord GetMonitorDisplayMode(DisplayModeRecord *out, int, int)
{
    *out = {};
    return *out;
}

int RequestScreenMode(int width, int height, int bits, int refreshRate)
{
    RequestedMode = {width, height, bits, refreshRate};
    return 0;
}

int SetGraphRestoreHandler(void (*)()) { return 0; }
int SelectDrawTarget(int) { return 0; }
int PresentScreen() { return 0; }
int G_Hw_ReleaseIdleStagingTextures() { return 0; }
int IsScreenPresenting() { return 0; }

} // namespace Quarn

// What the main window reads of the screen and the device: the requested mode
// is also the full-screen mode, the monitor is the primary one, and there is
// no device to lose, release or restore.
namespace Quarn {

int GetScreenModeInfo(int *width, int *height, int *bits)
{
    GetMainScreenSize(width, height);
    if (bits != nullptr) *bits = RequestedMode.bits;
    return 0;
}

int ChooseFullScreenDisplayMode(int *width, int *height) { return GetMainScreenSize(width, height); }

int GetFullScreenMonitorRect(RECT *rect)
{
    *rect = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    return 0;
}

int ChangeScreenMode(int, int, int, int, int) { return 0; }
int RecreateScreenDevice() { return 0; }
int IsFullScreenMode() { return GetWindowModeFlag() == 0; }
int HasGraphRestoreHandler() { return 0; }
int IsHardwareRendererInUse() { return 0; }
int IsGraphicsDeviceResetting() { return 0; }
int GetTargetScreen() { return SCREEN_BACK; }
int G_Hw_CheckDeviceLost() { return 0; }
int G_Hw_ReleaseDeviceObjects() { return 0; }
void *G_Hw_GetDirectDraw() { return nullptr; }
int G_Hw_SetDialogBoxMode(int) { return 0; }
int WindowToScreenPoint(int, int, int *, int *) { return -1; }
int ScreenToWindowPoint(int, int, int *, int *) { return -1; }

} // namespace Quarn
