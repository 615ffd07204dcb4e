// The graphics area's engine-only half: its state record (QnGraphicsState.h),
// the numeric helpers every drawing path relies on for its exact rounding,
// what library start-up, end and the pump call, and the drawing services the
// heap block map uses. The hardware dispatchers are declared in QnGraphicsHw.h.
// The parts not built yet are provided by StandIn/QnGraphicsStandIn.cpp and
// StandIn/QnGraphicsDrawStandIn.cpp.
#pragma once

#include "QnGraphicsHw.h"
#include "QnGraphicsState.h"
#include "Quarn/QnGraphics.h"

#include <windows.h>

#include <cstdint>

namespace Quarn {

// Truncation toward zero whatever the rounding mode; out of range and NaN give
// INT32_MIN (0x80000000).
int32_t TruncDoubleToInt(double value);
int32_t TruncFloatToInt(float value);
// Sine and cosine from the engine's sine table for |angle| <= 10 (resolution
// 2 pi / 65536), computed exactly beyond.
void FastSinCos(float angle, float *sine, float *cosine);
// 16-bit units before the terminating zero.
int32_t WideStringLength(const wchar_t *text);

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
int IsHardwareRendererInUse();
int IsGraphicsDeviceResetting();   // a pending window position survives a device reset
int GetTargetScreen();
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
