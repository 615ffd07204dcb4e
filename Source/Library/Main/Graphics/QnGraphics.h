// The graphics area's engine-only half: its state record (QnGraphicsState.h),
// the numeric helpers every drawing path relies on for its exact rounding,
// what library start-up, end and the pump call, and (through the public shape
// header) what the heap block map draws with. The hardware dispatchers are
// declared in QnGraphicsHw.h.
#pragma once

#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsState.h"
#include "Base/QnHandle.h"
#include "Math/QnMath.h"
#include "Quarn/QnGraphics.h"
#include "Quarn/QnGraphicsShape.h"
#include "Quarn/QnGraphicsSwitch.h"
#include "Quarn/QnMemImg.h"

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

// ---- Handle records graphics registers ----

struct GraphicsHandleRecordInfo {
    int32_t recordSize;
    HandleCallback create;
    HandleCallback remove;
};

// ---- Start-up, end and the draw-state reset ----

int CreateScreenMemImgs();
int ReleaseScreenMemImgs();
int FreeGraphicsTempBuffers();
// Grows draw scratch buffer index (0-2) to at least bytes; a failed growth
// keeps the old buffer and capacity and gives -1, as does an index above 2.
int ReserveDrawScratchBuffer(int index, int bytes);
int ResetDrawStateDefaults();

// A snapshot of the screen draw settings, saved and restored around foreign
// drawing.
struct SCREENDRAWSETTINGS {
    int32_t hardware;
    int32_t reserved;
    int32_t backgroundColor[3];
    int32_t blendMode;
    int32_t blendParam;
    int32_t filterMode;
    int32_t vsyncWait;
    int32_t drawScreen;
    MAT44D view;
    MAT44D projection;
    MAT44D viewport;
    MAT44D world;
    int32_t projectionKind;
    double fieldOfView;
    double orthoHeight;
    double nearZ;
    double farZ;
    double pixelAspect;
    MAT44D projectionMatrix;
    RECT drawArea;
};
void SaveDrawSettings(SCREENDRAWSETTINGS *out);
int RestoreDrawSettings(const SCREENDRAWSETTINGS *in);

// What every hardware draw runs first.
int BeginHardware2DDraw();
void BeginHardware3DDraw(int keepWorld);
// Around one hardware draw in blend mode 3 on a device that cannot subtract.
void BeginSubtractBlendEmulation(int x1, int y1, int x2, int y2);
void EndSubtractBlendEmulation(int x1, int y1, int x2, int y2);

// ---- Screens ----

// Graph size and main size (640 x 480 where 0), handed to the projection builders.
void StoreScreenSize(int width, int height);
int ResetScreenDevice(int sizeFlag, int width, int height, int bits, int refreshRate);
// Size of the current draw target; -1 when it is no valid target.
int QueryDrawTargetSize(int *width, int *height);
// The background colour packed in an image's format (alpha 0).
uint32_t PackClearColor(const MEMIMG *image);
// ---- Presenting (QnGraphicsPresent.cpp, Windows/Graphics/QnGraphicsWinPresent.cpp) ----

// The flip core every flip entry runs.
int PresentScreenBase();
int IsScreenPresenting();
// outputRect of scaling modes 0 and 2; -1 without a monitor table in mode 0.
int ComputeScreenLetterbox();
void CALLBACK FrontScreenTimerProc(HWND window, UINT message, UINT_PTR id, DWORD time);
constexpr UINT_PTR FRONT_SCREEN_TIMER_ID = 0x7FFF;
constexpr UINT FRONT_SCREEN_TIMER_MS = 32;

// ---- Monitors and display modes (Windows/Graphics/QnGraphicsWinMonitor.cpp) ----

int EnumerateMonitors();
void FreeMonitorTable();
// Sets displayMode and scalingMode for the screen size; 0.
int ChooseFullScreenDisplayMode();
// The same, for the window module: the picked mode's size.
int ChooseFullScreenDisplayMode(int *width, int *height);
// The monitor overlapping rect most (the first of a tie), or null.
MONITORDATA *FindMonitorForRect(const RECT *rect);
// The full-screen monitor's record (the chosen one, else monitor 0), the
// table built on first use; null when it cannot be built.
const MONITORDATA *GetFullScreenMonitorRecord();

int StartupGraphics();   // negative on failure
int ShutdownGraphics();
int QueryColorBitDepth();
int GetMainScreenSize(int *width, int *height);
int GetScreenModeRefreshRate();
int GetFullScreenMonitorIndex();   // the chosen monitor, else 0
int SelectDrawTarget(int target);

// ---- What the main window, its procedure and its activation need -----------------

int GetScreenModeInfo(int *width, int *height, int *bits);
int GetFullScreenMonitorRect(RECT *rect);                    // the chosen monitor, else monitor 0
int ChangeScreenMode(int width, int height, int bits, int recreate, int refreshRate);
int RecreateScreenDevice();
int IsFullScreenMode();
int IsHardwareRendererInUse();
int IsGraphicsDeviceResetting();   // a pending window position survives a device reset
int GetTargetScreen();

} // namespace Quarn
