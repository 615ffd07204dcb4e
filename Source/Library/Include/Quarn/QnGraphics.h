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
// The draw target while a render-target view of the program's own is drawn
// into (Direct3D 11); its size is the view's.
constexpr int SCREEN_VIEW = -6;

// Before the window exists only stores the mode; 0, -2 or -1.
int RequestScreenMode(int width, int height, int bits, int refreshRate);

// ---- Device choice: before library start-up only (-1 afterwards) ----

// The kinds SelectGraphicsApi takes.
enum GraphicsApiChoice {
    GRAPHICS_API_SOFTWARE = 0,
    GRAPHICS_API_D3D9 = 1,
    GRAPHICS_API_D3D9_EXTENDED = 2,
    GRAPHICS_API_ANY = 3,   // Direct3D 11 first
};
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
// The function run after a device reset to put the graphs' pixels back; null
// brings back the default, ReloadAllGraphs.
int SetGraphRestoreHandler(int (*handler)());
int GetShaderVersion();          // 300, 200 or 0
int GetVideoMemory(int *total, int *available);
int IsVSyncWaitEnabled();
int RefreshFogEnable();
int RefreshTargetAlpha();
int FlushVertexBatchNow();

} // namespace Quarn

#include "Quarn/QnImage.h"

#include <cstdint>
#include <windows.h>

namespace Quarn {

// Clips rect into clip: an inverted rectangle becomes empty (not swapped),
// then y2, y1, x2, x1 are clamped in that order. Always 0.
int ClipRectToRect(RECT *rect, const RECT *clip);

// ---- Screens, graph mode and draw target ----

// -1 in width, height, bits or refresh keeps the current value; 0 or -1.
int ChangeScreenMode(int width, int height, int bits, int force, int refreshRate);
int SetEmulate320x240(int flag);                 // before start-up only
int SetBackBufferMultiSample(int samples, int quality);
int SetScalingMode(int mode);                    // before start-up only
int SetScalingFilter(int filter, int spare);
int GetScalingModes(int *requested, int *effective);
int GetScreenModeInfo(int *width, int *height, int *bits);
int GetMainScreenSize(int *width, int *height);
int QueryColorBitDepth();
int GetScreenBitsPerPixel();
int IsFullScreenMode();
int GetDisplayRefreshRate();                     // Hz, or -1
// A screen id, graph or shadow map; -1 for anything else.
int QueryGraphSize(int graph, int *width, int *height);
int QueryGraphSizeF(int graph, float *width, float *height);
int SelectDrawTarget(int target);
int GetTargetScreen();
int SetScreenClearColor(int red, int green, int blue);
int GetScreenClearColor(int *red, int *green, int *blue);
int SetBackBufferAlphaFlag(int flag);            // has no effect
// A rectangle with a negative x1 or y1 means the whole target.
int ClearTargetScreen(const RECT *rect);
int ClearDrawScreen();
// Copies (x1, y1)-(x2, y2) of the current draw target into a graph of
// exactly that size; the last argument is not read. -1 for a bad graph or a
// size that differs.
int CopyScreenToGraph(int x1, int y1, int x2, int y2, int graph, int unused = 0);
// (x1, y1)-(x2, y2) of the current draw target into the image at (destX,
// destY), converted to its format; -1 for an empty rectangle, one beyond the
// target or one that does not fit the image there.
int CopyScreenRectToBaseImage(int x1, int y1, int x2, int y2, BASEIMAGE *image);
int CopyScreenRectToBaseImageAt(int x1, int y1, int x2, int y2, BASEIMAGE *image, int destX, int destY);
// A rectangle of the desktop into a graph at (destX, destY), cut to the
// desktop and the graph; -1 when nothing of it is left.
int CaptureDesktopToGraph(int x1, int y1, int x2, int y2, int graph, int destX, int destY);

// ---- Saving the screen and graphs ----

// Save types: 0 BMP, 1 JPEG (quality and sampling flag), 2 PNG (level), 3 DDS.
// 0, or -1 for a bad rectangle, graph or type and when the file could not be
// written. A drawable hardware graph saved whole as DDS keeps every face and
// mip level.
int SaveScreenRectW(int x1, int y1, int x2, int y2, const wchar_t *path, int saveType, int jpegQuality,
                    int jpegSampling, int pngLevel);
int SaveScreenRect(int x1, int y1, int x2, int y2, const char *path, int saveType, int jpegQuality,
                   int jpegSampling, int pngLevel);
int SaveGraphRectW(int x1, int y1, int x2, int y2, int graph, const wchar_t *path, int saveType, int jpegQuality,
                   int jpegSampling, int pngLevel);
int SaveGraphRect(int x1, int y1, int x2, int y2, int graph, const char *path, int saveType, int jpegQuality,
                  int jpegSampling, int pngLevel);
// One entry per format: JPEG quality 80 and sampling 1 where not given; the
// PNG entries always write with the writer's default level.
int SaveScreenRectAsBmp(int x1, int y1, int x2, int y2, const char *path);
int SaveScreenRectAsBmpW(int x1, int y1, int x2, int y2, const wchar_t *path);
int SaveScreenRectAsDds(int x1, int y1, int x2, int y2, const char *path);
int SaveScreenRectAsDdsW(int x1, int y1, int x2, int y2, const wchar_t *path);
int SaveScreenRectAsJpeg(int x1, int y1, int x2, int y2, const char *path, int quality, int sampling);
int SaveScreenRectAsJpegW(int x1, int y1, int x2, int y2, const wchar_t *path, int quality, int sampling);
int SaveScreenRectAsPng(int x1, int y1, int x2, int y2, const char *path, int level);
int SaveScreenRectAsPngW(int x1, int y1, int x2, int y2, const wchar_t *path, int level);
int SaveGraphRectAsBmp(int x1, int y1, int x2, int y2, int graph, const char *path);
int SaveGraphRectAsBmpW(int x1, int y1, int x2, int y2, int graph, const wchar_t *path);
int SaveGraphRectAsDds(int x1, int y1, int x2, int y2, int graph, const char *path);
int SaveGraphRectAsDdsW(int x1, int y1, int x2, int y2, int graph, const wchar_t *path);
int SaveGraphRectAsJpeg(int x1, int y1, int x2, int y2, int graph, const char *path, int quality, int sampling);
int SaveGraphRectAsJpegW(int x1, int y1, int x2, int y2, int graph, const wchar_t *path, int quality, int sampling);
int SaveGraphRectAsPng(int x1, int y1, int x2, int y2, int graph, const char *path, int level);
int SaveGraphRectAsPngW(int x1, int y1, int x2, int y2, int graph, const wchar_t *path, int level);

int ClearZBufferRect(const RECT *rect);
// A view of the target's pixels, not a copy; target -1 the current one.
int LockTargetScreenPixels(const RECT *rect, BASEIMAGE *image, int target, int surface, int mip, int readOnly,
                           int reserved);
int UnlockTargetScreenPixels();
int PeekScreenPixel(int x, int y);               // the raw pixel value, or -1 outside
struct COLOR4F;
// The pixel as four floats from 0 to 1; all four -1 outside the target.
COLOR4F *PeekScreenPixelF(COLOR4F *out, int x, int y);
int SelectDepthBufferGraph(int graph);
int SetZBufferFormat(int width, int height, int bits);
int RebindDepthBuffer();
int GetRenderTargetSlotCount();
int GetMultiSampleQualityLevels(int samples);

// ---- Presenting ----

// The flip: draws the on-screen log over the picture and shows it in the
// window. 0, or -1 before start-up, while quitting or for an empty shown rectangle.
int PresentScreen();
int PresentScreenEx(int option);
int PresentScreenDirect();                       // the per-frame flip
// Full-screen output: a window client point to the screen and back; -1 when
// the letterbox cannot be worked out. Either out pointer may be null.
int WindowToScreenPoint(int x, int y, int *screenX, int *screenY);
int ScreenToWindowPoint(int x, int y, int *windowX, int *windowY);
// The screen into another window (window mode only): whole at (x, y) of the
// client area, clipped to it; or one rectangle into another. -1 for empty
// rectangles.
int BltScreenToWindowAt(HWND window, int x, int y);
int BltScreenRectToWindow(HWND window, int sourceX1, int sourceY1, int sourceX2, int sourceY2, int destX1,
                          int destY1, int destX2, int destY2);
int EnableGdiDrawing(int flag);
int IsGdiDrawingEnabled();
int EnableVSyncWait(int flag);                   // before start-up only

// ---- Monitors and display modes ----

// A display mode; {-1, -1, -1, -1} stands for none.
struct DISPLAYMODEDATA {
    int32_t width;
    int32_t height;
    int32_t colorBits;
    int32_t refreshRate;
};

int GetMonitorCount();                           // -1 when the monitors cannot be listed
int GetMonitorDisplayModeCount(int monitorIndex);   // -1 for an unknown monitor
DISPLAYMODEDATA GetMonitorDisplayMode(DISPLAYMODEDATA *out, int modeIndex, int monitorIndex);
// The mode of the largest area (0 x 0 without modes); either out may be null.
int GetMonitorMaxDisplaySize(int *width, int *height, int monitorIndex);
int SelectDisplayMonitor(int monitorIndex);      // the full-screen monitor; -1 out of range
int SelectDisplayMonitorAlt(int monitorIndex);

// ---- Draw state ----

enum BlendModeId {
    BLEND_NONE = 0,
    BLEND_ALPHA = 1,
    BLEND_ADD = 2,
    BLEND_SUB = 3,
    BLEND_MUL = 4,
    BLEND_ADD2 = 5,
    BLEND_ZONLY = 8,
    BLEND_INVSRC = 10,
    BLEND_MULA = 11,
    BLEND_LAST = 22,   // the back ends know ids 0..22
};

int SelectBlendMode(int mode, int param);        // -1 for an id outside 0..22
int GetBlendModeAndParam(int *mode, int *param);
int SetAlphaTestMode(int mode, int param);
int SetBrightColor(int red, int green, int blue);
int GetBrightColorRGB(int *red, int *green, int *blue);
uint32_t GetDrawColorArgb();
int SetTextureFilterMode(int mode);
int GetTextureFilterMode();
int SetIgnoreGraphColor(int flag);
int SetDrawClipRect(int x1, int y1, int x2, int y2);   // -1 when the draw target is not valid
int ResetDrawClipRect();
int GetDrawClipRect(RECT *rect);
int SetBlendGraphParams(int graph, int kind, ...);     // kind 0 ratio; 1 border position, range; 2 none
int SetBlendGraphWithBorder(int graph, int borderPosition, int borderRange);
int SetBlendGraphCore(int graph, int kind, const int *params);
int SetBlendGraphPosition(int x, int y);
int SetBlendGraphPositionMode(int mode);
// PutGraph through a blend graph with the border given; the blend graph in
// force before comes back afterwards (as kind 1). Always 0.
int PutGraphWithBlendGraph(int x, int y, int graph, int transFlag, int blendGraph, int borderPosition,
                           int borderRange);
// The same with the blend graph's position replaced by (blendX, blendY) for the draw.
int PutGraphWithBlendGraphAt(int x, int y, int graph, int transFlag, int blendX, int blendY, int blendGraph,
                             int borderPosition, int borderRange);
int GetPixelCentreMode();
int GetTargetScreenAlt();

// ---- Drawing graphs ----
// 0 on success and when the draw area is empty; -1 for a bad or loading graph
// handle, or a blend graph the software renderer cannot use. The trans flag
// leaves the graph's transparent pixels undrawn.

int PutGraph(int x, int y, int graph, int transFlag);   // -1 before library start-up
int PutGraphF(float x, float y, int graph, int transFlag);
// x1 > x2 mirrors left to right, y1 > y2 top to bottom.
int PutGraphStretched(int x1, int y1, int x2, int y2, int graph, int transFlag);
int PutGraphStretchedF(float x1, float y1, float x2, float y2, int graph, int transFlag);
// Mirrored left to right on the pixels PutGraph would cover.
int PutGraphTurned(int x, int y, int graph, int transFlag);
int PutGraphTurnedF(float x, float y, int graph, int transFlag);
// The source rectangle (srcX, srcY, width, height) of the graph at (x, y);
// -1 for a width or height of 0 or less.
int PutGraphRect(int x, int y, int srcX, int srcY, int width, int height, int graph, int transFlag, int turnFlag);
// Through a temporary derived graph; 0 whatever the draw gave.
int PutGraphRectF(float x, float y, int srcX, int srcY, int width, int height, int graph, int transFlag,
                  int turnFlag);
int PutGraphRectStretched(int x1, int y1, int x2, int y2, int srcX, int srcY, int width, int height, int graph,
                          int transFlag);
int PutGraphRectStretchedF(float x1, float y1, float x2, float y2, int srcX, int srcY, int width, int height,
                           int graph, int transFlag);
// ---- Rotated and quadrangle drawing of graphs ----
// Results as for PutGraph. Angles are radians, clockwise on the screen; the
// turn flag mirrors the graph left to right about its own centre.

// The graph's top-left, top-right, bottom-right and bottom-left corners at
// (x1, y1) .. (x4, y4).
int PutGraphQuad(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int graph, int transFlag);
int PutGraphQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int graph,
                  int transFlag);
// Rotated and scaled about the graph's centre, which lands on (x, y). The
// Fast forms take sines from a table (angles within +-10 radians) and work
// in float.
int PutGraphRotated(int x, int y, double scale, double angle, int graph, int transFlag, int turnFlag);
int PutGraphRotatedF(float x, float y, double scale, double angle, int graph, int transFlag, int turnFlag);
int PutGraphRotatedFast(int x, int y, float scale, float angle, int graph, int transFlag, int turnFlag);
int PutGraphRotatedFastF(float x, float y, float scale, float angle, int graph, int transFlag, int turnFlag);
// Rotated and scaled about the graph's point (cx, cy), which lands on (x, y);
// angle 0 and scale 1 is PutGraph (or PutGraphTurned) at (x - cx, y - cy).
int PutGraphRotatedAt(int x, int y, int cx, int cy, double scale, double angle, int graph, int transFlag,
                      int turnFlag);
int PutGraphRotatedAtF(float x, float y, float cx, float cy, double scale, double angle, int graph, int transFlag,
                       int turnFlag);
int PutGraphRotatedAtFast(int x, int y, int cx, int cy, float scale, float angle, int graph, int transFlag,
                          int turnFlag);
int PutGraphRotatedAtFastF(float x, float y, float cx, float cy, float scale, float angle, int graph, int transFlag,
                           int turnFlag);
// The same with separate x and y scales.
int PutGraphRotatedXY(int x, int y, int cx, int cy, double xScale, double yScale, double angle, int graph,
                      int transFlag, int turnFlag);
int PutGraphRotatedXYF(float x, float y, float cx, float cy, double xScale, double yScale, double angle, int graph,
                       int transFlag, int turnFlag);
int PutGraphRotatedXYFast(int x, int y, int cx, int cy, float xScale, float yScale, float angle, int graph,
                          int transFlag, int turnFlag);
int PutGraphRotatedXYFastF(float x, float y, float cx, float cy, float xScale, float yScale, float angle, int graph,
                           int transFlag, int turnFlag);
// The source rectangle (srcX, srcY, width, height) of the graph drawn by the
// call named after it, through a temporary graph: -1 for a width or height
// of 0 or less, else 0 whatever the draw gave.
int PutGraphRectQuad(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int srcX, int srcY, int width,
                     int height, int graph, int transFlag);
int PutGraphRectQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int srcX,
                      int srcY, int width, int height, int graph, int transFlag);
int PutGraphRectRotated(int x, int y, int srcX, int srcY, int width, int height, double scale, double angle,
                        int graph, int transFlag, int turnFlag);
int PutGraphRectRotatedF(float x, float y, int srcX, int srcY, int width, int height, double scale, double angle,
                         int graph, int transFlag, int turnFlag);
int PutGraphRectRotatedFast(int x, int y, int srcX, int srcY, int width, int height, float scale, float angle,
                            int graph, int transFlag, int turnFlag);
int PutGraphRectRotatedFastF(float x, float y, int srcX, int srcY, int width, int height, float scale, float angle,
                             int graph, int transFlag, int turnFlag);
int PutGraphRectRotatedAt(int x, int y, int srcX, int srcY, int width, int height, int cx, int cy, double scale,
                          double angle, int graph, int transFlag, int turnFlag);
int PutGraphRectRotatedAtF(float x, float y, int srcX, int srcY, int width, int height, float cx, float cy,
                           double scale, double angle, int graph, int transFlag, int turnFlag);
int PutGraphRectRotatedAtFast(int x, int y, int srcX, int srcY, int width, int height, int cx, int cy, float scale,
                              float angle, int graph, int transFlag, int turnFlag);
int PutGraphRectRotatedAtFastF(float x, float y, int srcX, int srcY, int width, int height, float cx, float cy,
                               float scale, float angle, int graph, int transFlag, int turnFlag);
int PutGraphRectRotatedXY(int x, int y, int srcX, int srcY, int width, int height, int cx, int cy, double xScale,
                          double yScale, double angle, int graph, int transFlag, int turnFlag);
int PutGraphRectRotatedXYF(float x, float y, int srcX, int srcY, int width, int height, float cx, float cy,
                           double xScale, double yScale, double angle, int graph, int transFlag, int turnFlag);
int PutGraphRectRotatedXYFast(int x, int y, int srcX, int srcY, int width, int height, int cx, int cy, float xScale,
                              float yScale, float angle, int graph, int transFlag, int turnFlag);
int PutGraphRectRotatedXYFastF(float x, float y, int srcX, int srcY, int width, int height, float cx, float cy,
                               float xScale, float yScale, float angle, int graph, int transFlag, int turnFlag);

// Through a temporary graph, transparent when the image's format has alpha.
// Always 0.
int PutBaseImage(int x, int y, BASEIMAGE *image);
// Loads the image into a temporary graph (never in the background), draws it
// with PutGraph and deletes it; -1 when the image cannot be loaded.
int LoadImageAndDrawOnce(int x, int y, const char *path, int transFlag);
int LoadImageAndDrawOnceW(int x, int y, const wchar_t *path, int transFlag);

} // namespace Quarn
