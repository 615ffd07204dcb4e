// The graphics front end's calls that programs make before and after
// start-up: the screen (graph) mode, the choice of the device, the device-loss
// callbacks and the small queries of the graphics settings.
#pragma once

namespace Quarn {

// Screen ids: a draw target or a size query names a screen by a negative id.
constexpr int SCREEN_BACK = -2;    // shown by the next flip
constexpr int SCREEN_FRONT = -4;   // the visible screen
// Further screen ids, accepted as draw targets and treated as the back screen.
constexpr int SCREEN_OTHER_3 = -3;
constexpr int SCREEN_OTHER_16 = -16;
// Graph id that stands for drawing without a texture.
constexpr int UNTEXTURED_GRAPH = -5;

// Before the window exists only stores the mode; 0, -2 or -1.
int RequestScreenMode(int width, int height, int bits, int refreshRate);

// ---- Device choice: before library start-up only (-1 afterwards) ----

// 0 software renderer, 1 Direct3D 9, 2 Direct3D 9 with the extended device,
// 3 any (Direct3D 11 first).
int SelectGraphicsApi(int kind);
int EnableDirect3DRendering(int flag);
int SetDirect3D11Allowed(int flag);
int EnableHardwareRenderingAlt(int flag);
int SetUseMultiThreadedDevice(int flag);
int SetDisableDesktopComposition(int flag);
int SetDisableDesktopCompositionAlt(int flag);

// Called with the argument before the device objects are released on a
// device loss, and after they were made again.
int SetDeviceLostCallback(void (*callback)(void *), void *argument);
int SetDeviceRestoreCallback(void (*callback)(void *), void *argument);

// Before library start-up: 1 unless hardware is switched off; afterwards
// whether a hardware back end draws.
int IsHardwareRendering();
int IsSoftwareRendering();

// ---- Small queries ----
int GetGraphAlphaSetting();
int GetGraphAlphaSettingAlt();
int GetGraphAlphaTestSetting();
int GetGraphAlphaTestSettingAlt();
int GetBlendGraphCreateSetting();
int GetUnmanagedTextureSetting();
int GetTextureCreateOption();
int IsRestoreDataKept();
int GetCullMode();
int GetFalseSetting();
int GetTrueSetting();
int HasGraphRestoreHandler();
int GetShaderVersion();          // 300, 200 or 0
int GetVideoMemory(int *total, int *available);
int IsVSyncWaitEnabled();
int RefreshFogEnable();
int RefreshTargetAlpha();
int FlushVertexBatchNow();

} // namespace Quarn

#include <windows.h>

namespace Quarn {

// Clips rect into clip: an inverted rectangle becomes empty (not swapped),
// then y2, y1, x2, x1 are clamped in that order. Always 0.
int ClipRectToRect(RECT *rect, const RECT *clip);

} // namespace Quarn
