// The graphics area's engine-only half: its state record (for now only
// what the math builders read, in QnGraphicsState.cpp), what library
// start-up, end and the pump call, and the drawing services the heap block
// map uses. Provided by StandIn/QnGraphicsStandIn.cpp and
// StandIn/QnGraphicsDrawStandIn.cpp until the area is built.
#pragma once

#include "Quarn/QnGraphics.h"

#include <windows.h>

#include <cstdint>

namespace Quarn {

struct GraphicsStateRecord {
    // Non-zero flips the float viewport matrix's y scale to +height / 2, for
    // back ends whose screen y runs upwards.
    int32_t ViewportYSignFlag;
    // 1 while a hardware back end draws; colour codes are then 0xFFRRGGBB.
    int32_t hardware;
    // Colour depth of the screen mode (16 or 32).
    int32_t colorBits;
};
extern GraphicsStateRecord GraphicsState;

constexpr int SCREEN_FRONT = -4;
constexpr int SCREEN_BACK = -2;

struct DisplayModeRecord {
    int32_t width;
    int32_t height;
    int32_t bits;
    int32_t refreshRate;
};

int StartupGraphics();   // negative on failure
int ShutdownGraphics();
int QueryColorBitDepth();
int GetMainScreenSize(int *width, int *height);
int GetScreenModeRefreshRate();
int GetFullScreenMonitorIndex();   // the chosen monitor, else 0
int GetMonitorDisplayModeCount(int monitorIndex);   // -1 for an unknown monitor
DisplayModeRecord GetMonitorDisplayMode(DisplayModeRecord *out, int modeIndex, int monitorIndex);
int SetGraphRestoreHandler(void (*handler)());
int SelectDrawTarget(int target);
int PresentScreen();
int G_Hw_ReleaseIdleStagingTextures();
int IsScreenPresenting();
// Test hook of the temporary graphics start-up: a non-zero result makes the
// next starts fail with it. Returns the previous value.
int SetGraphicsStartupResultForTest(int result);

// ---- What the main window, its procedure and its activation need -----------------

int GetScreenModeInfo(int *width, int *height, int *bits);
int ChooseFullScreenDisplayMode(int *width, int *height);   // the picked mode's size
int GetFullScreenMonitorRect(RECT *rect);                    // the chosen monitor, else monitor 0
int ChangeScreenMode(int width, int height, int bits, int recreate, int refreshRate);
int RecreateScreenDevice();
int IsFullScreenMode();
int HasGraphRestoreHandler();
int IsHardwareRendererInUse();
int IsGraphicsDeviceResetting();   // a pending window position survives a device reset
int GetTargetScreen();
int G_Hw_CheckDeviceLost();
int G_Hw_ReleaseDeviceObjects();
void *G_Hw_GetDirectDraw();
int G_Hw_SetDialogBoxMode(int flag);
int WindowToScreenPoint(int x, int y, int *screenX, int *screenY);   // full screen; negative on failure
int ScreenToWindowPoint(int x, int y, int *windowX, int *windowY);

// ---- What the heap block map draws with ---------------------------------------

int GetBlendModeAndParam(int *mode, int *param);
int SelectBlendMode(int mode, int param);
int GetBrightColorRGB(int *red, int *green, int *blue);
int SetBrightColor(int red, int green, int blue);
int GetDrawClipRect(RECT *rect);
int SetDrawClipRect(const RECT *rect);
int DrawRectangle(int x1, int y1, int x2, int y2, uint32_t color, int fill);

} // namespace Quarn
