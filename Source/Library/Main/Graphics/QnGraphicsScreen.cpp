// The screen as a drawing surface: the graph mode (size, colour depth,
// refresh rate) and its change at run time, the choice of the draw target
// among the screens, drawable graphs and shadow maps, clearing the target,
// locking and peeking its pixels, and the small screen settings. Programs set
// the mode before library start-up (the setters then only store), select
// SCREEN_BACK, clear, draw and flip once a frame; the window module reads the
// mode and the changingMode flag.

#include "Graphics/QnGraphics.h"

#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphics3D.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsObjects.h"
#include "Graphics/QnGraphicsState.h"
#include "Font/QnFont.h"
#include "Base/QnLibraryFlags.h"
#include "Base/QnLog.h"
#include "Filter/QnMask.h"
#include "Math/QnMath.h"
#include "Image/QnMemImg.h"
#include "Movie/QnMovie.h"
#include "System/QnSystem.h"
#include "System/QnWindow.h"

#include <cwchar>

namespace Quarn {

namespace {

// Chooses between the G_Hw_ device path and the software MEMIMG path in every function below.
bool HardwareMode() { return GraphicsState.hardware != 0; }

bool IsScreenId(int target)
{
    // Only these four ids count as screens: their size comes from graphWidth and graphHeight, and
    // software drawing goes to screenImage. SCREEN_VIEW is not one of them, so QueryDrawTargetSize
    // handles it on its own.
    return target == SCREEN_BACK || target == SCREEN_FRONT || target == SCREEN_OTHER_3 || target == SCREEN_OTHER_16;
}

// Any depth other than 32 maps to the 16-bit memory-image type, so 8 bits also gives
// MEMIMG_COLOR_16.
int DefaultMemImgType(int bits) { return bits == 32 ? MEMIMG_COLOR_32 : MEMIMG_COLOR_16; }

// The image software drawing of the current target goes into (not the mask).
MEMIMG *TargetImage()
{
    // Only render-target slot 0 decides. A graph id without a memory image falls back to the
    // screen image.
    const int target = GraphicsState.renderTargets[0];
    if (!IsScreenId(target)) {
        MEMIMG *image = GetGraphMemImg(target);
        if (image != nullptr) return image;
    }
    return &GraphicsState.screenImage;
}

} // namespace

// ---- Graph mode ---------------------------------------------------------------------------------

void StoreScreenSize(int width, int height)
{
    GraphicsStateRecord &g = GraphicsState;
    g.graphWidth = width;
    g.graphHeight = height;
    // Zero is kept as it is in graphWidth and graphHeight, but the main size and the projection
    // use 640 x 480 instead. For example, (0, 0) stores a graph size of 0 x 0 and a main size of
    // 640 x 480.
    g.mainWidth = width != 0 ? width : 640;
    g.mainHeight = height != 0 ? height : 480;
    SetProjectionScreenSize(g.mainWidth, g.mainHeight);
}

namespace {

// Graph size, main size, projection size, bits, refresh and memory-image type
// in one go: what start-up reads.
void StoreScreenMode(int width, int height, int bits, int refreshRate)
{
    StoreScreenSize(width, height);
    GraphicsState.refreshRate = refreshRate;
    GraphicsState.colorBits = bits;
    SetMemImgDefaultColorType(DefaultMemImgType(bits));
}

} // namespace

int RequestScreenMode(int width, int height, int bits, int refreshRate)
{
    GraphicsStateRecord &g = GraphicsState;
    // A depth of 0 means 16. With emulation on, the size given is replaced by 320 x 240, so the
    // size check is skipped.
    if (bits == 0) bits = 16;
    if (g.emulate320x240) {
        width = 320;
        height = 240;
    } else if (width <= 0 || height <= 0) {
        return -1;
    }
    // Only 8, 16 and 32 are accepted. For example, 24 returns -1 before any state is touched.
    if (bits != 8 && bits != 16 && bits != 32) return -1;

    // Before start-up the record is only written; the device takes the mode when graphics start.
    if (!LibraryFlags.initialised) {
        StoreScreenMode(width, height, bits, refreshRate);
        return 0;
    }

    // Kept so that a mode that changed to something else can be told apart from one that did not
    // change.
    const int oldWidth = g.graphWidth, oldHeight = g.graphHeight, oldBits = g.colorBits, oldRefresh = g.refreshRate;
    ChangeScreenMode(width, height, bits, 0, refreshRate);
    const bool fullScreen = WindowState.windowModeFlag == 0;
    // Success needs the requested size. In full screen the depth and refresh rate are not
    // compared; in a window they must match as well.
    if (g.graphWidth == width && g.graphHeight == height &&
        (fullScreen || (g.colorBits == bits && g.refreshRate == refreshRate)))
        return 0;
    const bool changed =
        g.graphWidth != oldWidth || g.graphHeight != oldHeight || g.colorBits != oldBits || g.refreshRate != oldRefresh;
    // -2 means the mode changed but ended on 640 x 480 (in a window, at 16 bits with refresh 0),
    // which is one of RestartInMode's fallbacks. Any other mismatch returns -1.
    if (changed && g.graphWidth == 640 && g.graphHeight == 480 &&
        (fullScreen || (g.colorBits == 16 && g.refreshRate == 0)))
        return -2;
    return -1;
}

namespace {

// What a full restart keeps of the default font.
struct SavedDefaultFont {
    // Set only after the font info has been read, and PutBackDefaultFont does nothing while it is
    // false.
    bool valid = false;
    wchar_t faceName[256] = {};
    int size = 0, thickness = 0, type = 0, charSet = 0, edgeSize = 0, italic = 0, spacing = 0;
};

SavedDefaultFont RememberDefaultFont()
{
    SavedDefaultFont saved;
    const int font = QueryDefaultFontHandle();
    // Nothing is saved before graphics have started or when there is no valid default font handle.
    if (!GraphicsState.started || !IsFontHandleValid(font)) return saved;
    // If the info read fails, valid stays false, so a partly filled record is never put back.
    if (GetFontHandleInfoW(saved.faceName, &saved.size, &saved.thickness, font, &saved.type, &saved.charSet,
                           &saved.edgeSize, &saved.italic) < 0)
        return saved;
    saved.spacing = QueryFontCharSpacing(font);
    saved.valid = true;
    return saved;
}

void PutBackDefaultFont(const SavedDefaultFont &saved)
{
    if (!saved.valid) return;
    ConfigureDefaultFontW(saved.faceName, saved.size, saved.thickness, saved.type, saved.charSet, saved.edgeSize,
                          saved.italic);
    SetDefaultFontCharSpacing(saved.spacing);
}

int EndModeChange(int result)
{
    // Closes the log indent that ChangeScreenModeSteps opened. The success line is written only
    // for 0, and the result is returned unchanged.
    DecreaseLogIndent();
    if (result == 0) WriteLogTextUtf16(L"画面モード変更処理は正常に終了しました\n");
    return result;
}

// The graph mode and the projection size at once, for the restart's tries.
void StoreTry(int width, int height, int bits, int refreshRate)
{
    StoreScreenMode(width, height, bits, refreshRate);
}

// Restarts graphics in the requested mode, falling back step by step.
int RestartInMode(int width, int height, int bits, int refreshRate, int oldWidth, int oldHeight, int oldBits,
                  int oldRefresh)
{
    GraphicsStateRecord &g = GraphicsState;
    // First try: the mode the caller has already stored.
    if (StartupGraphics() == 0) return 0;
    // A 320 x 240 mode the display cannot show is shown doubled on 640 x 480.
    if (width == 320 && height == 240) {
        // The display size becomes 640 x 480.
        StoreScreenSize(640, 480);
        // Emulation is switched on only before the library has finished start-up.
        // RequestScreenMode then stores 320 x 240 through StoreScreenMode.
        if (!LibraryFlags.initialised) {
            g.emulate320x240 = 1;
            RequestScreenMode(320, 240, bits, refreshRate);
        }
        if (StartupGraphics() == 0) return 0;
    }
    // Fallback order: the mode used before the change, then 640 x 480 at 16 bits, then 640 x 480
    // at 32 bits, the last two at refresh 0. The first StartupGraphics call that returns 0 ends
    // the search.
    StoreTry(oldWidth, oldHeight, oldBits, oldRefresh);
    if (StartupGraphics() == 0) return 0;
    StoreTry(640, 480, 16, 0);
    if (StartupGraphics() == 0) return 0;
    StoreTry(640, 480, 32, 0);
    if (StartupGraphics() == 0) return 0;
    // Every try failed, and the stored mode is the last one tried, 640 x 480 at 32 bits.
    WriteLogTextUtf16(L"予期せぬ画面モード変更不能現象が起きました2\n");
    return -1;
}

// A render target other than the screen's first level gets the matrices anew.
void SendTransformsToDevice()
{
    TransformsRecord &t = GraphicsState.transforms;
    // The world, view and projection matrices are sent in that order from the stored transforms
    // record.
    G_Hw_RefreshWorldMatrix(&t.world.f);
    G_Hw_RefreshViewMatrix(&t.view.f);
    G_Hw_RefreshProjectionMatrix(&t.projection.f);
}

void RebindRenderTargets()
{
    GraphicsStateRecord &g = GraphicsState;
    // With no slots there is nothing to rebind.
    if (g.renderTargetSlotCount <= 0) return;
    // A slot-0 target at surface 0 and mip 0 goes back through SelectDrawTarget, which redoes the
    // size, clip and camera. Other surfaces or mips are bound directly, and only in hardware mode.
    if (g.renderTargetSurface[0] == 0 && g.renderTargetMip[0] == 0) {
        SelectDrawTarget(g.renderTargets[0]);
    } else if (HardwareMode()) {
        int width = 0, height = 0;
        QueryGraphSize(g.renderTargets[0], &width, &height);
        // The target size follows the bound mip level, not the full size of the graph.
        g.targetWidth = CalcMipLevelSize(width, g.renderTargetMip[0]);
        g.targetHeight = CalcMipLevelSize(height, g.renderTargetMip[0]);
        // Target alpha is re-evaluated before each slot bind, in the same order SelectDrawTarget
        // uses.
        G_Hw_RefreshTargetAlpha();
        // The matrices are sent again only when the bind reports 0.
        if (G_Hw_SetRenderTargetSlot(0, g.renderTargets[0], g.renderTargetSurface[0], g.renderTargetMip[0]) == 0)
            SendTransformsToDevice();
    }
    if (!HardwareMode()) return;
    // Slots 1 and up are emptied after a restart. -1 marks a slot as unbound, and
    // StoreTargetKeepsAlpha treats it the same as 0.
    for (int slot = 1; slot < g.renderTargetSlotCount; ++slot) {
        g.renderTargets[slot] = -1;
        g.renderTargetSurface[slot] = 0;
        g.renderTargetMip[slot] = 0;
        G_Hw_RefreshTargetAlpha();
        G_Hw_SetRenderTargetSlot(slot, -1, 0, 0);
    }
}

int ChangeScreenModeSteps(int width, int height, int bits, int force, int refreshRate)
{
    GraphicsStateRecord &g = GraphicsState;
    // Pending vertices are drawn before anything about the device changes.
    G_Hw_FlushVertexBatch(0);
    // -1 in any argument keeps that part of the current mode.
    if (width == -1) width = g.graphWidth;
    if (height == -1) height = g.graphHeight;
    if (bits == -1) bits = g.colorBits;
    if (refreshRate == -1) refreshRate = g.refreshRate;
    // An identical mode does nothing unless force is non-zero, and nothing is logged.
    if (width == g.graphWidth && height == g.graphHeight && bits == g.colorBits && refreshRate == g.refreshRate &&
        force == 0)
        return 0;

    WriteLogTextUtf16(L"画面モード変更処理を開始します\n");
    IncreaseLogIndent();
    // The default font is read before shutdown so it can be configured again before the restart
    // tries.
    const SavedDefaultFont font = RememberDefaultFont();
    const int oldWidth = g.graphWidth, oldHeight = g.graphHeight, oldBits = g.colorBits, oldRefresh = g.refreshRate;
    // Outside start-up and run time only the log entries are written; the mode record is not
    // changed.
    if (!LibraryFlags.initialised && !LibraryFlags.initialising) return EndModeChange(0);

    // Reset path: the device is reset in place instead of going through the shutdown and restart
    // below.
    if (g.modeChangeByReset == 1) {
        // A window larger than its monitor cannot be shown: the reset is not
        // tried and the mode stays as it is.
        const MONITORDATA *monitor = WindowState.windowModeFlag == 1 ? GetFullScreenMonitorRecord() : nullptr;
        // A monitor is checked only in window mode. When the mode does not fit, the function
        // returns 0 with the mode unchanged, closing the indent without the success line.
        if (monitor != nullptr && (monitor->width < width || monitor->height < height)) {
            DecreaseLogIndent();
            return 0;
        }
        G_Hw_ResetScreen(1, width, height, bits, refreshRate);
        if (!LibraryFlags.notDraw) RestoreMoviesAfterModeChange();
        // The software renderer's screen images are remade for the new mode.
        if (!HardwareMode()) {
            ReleaseScreenMemImgs();
            CreateScreenMemImgs();
        }
        if (WindowState.windowModeFlag == 1) ApplyWindowModeStyle(1);
        const int result = EndModeChange(0);
        ApplyDragAcceptFiles();
        return result;
    }

    // Restart path: graphics are shut down first, and the new mode is then stored so
    // StartupGraphics reads it.
    if (g.started) ShutdownGraphics();
    StoreScreenSize(width, height);
    // The scaling mode goes back to the one the program requested with SetScalingMode.
    g.scalingMode = g.requestedScalingMode;
    g.refreshRate = refreshRate;
    g.colorBits = bits;
    SetMemImgDefaultColorType(DefaultMemImgType(bits));
    PutBackDefaultFont(font);
    if (RestartInMode(width, height, bits, refreshRate, oldWidth, oldHeight, oldBits, oldRefresh) < 0)
        return EndModeChange(-1);
    if (WindowState.windowModeFlag == 1) ApplyWindowModeStyle(1);
    // The change is logged as finished before messages are pumped and targets are rebound.
    EndModeChange(0);
    PumpWindowMessages();
    // Draw targets selected before the change are bound again on the restarted device.
    RebindRenderTargets();
    ApplyDragAcceptFiles();
    return 0;
}

} // namespace

int ChangeScreenMode(int width, int height, int bits, int force, int refreshRate)
{
    // The window module reads the flag while it places the window; it is
    // cleared on every way out.
    GraphicsState.changingMode = 1;
    const int result = ChangeScreenModeSteps(width, height, bits, force, refreshRate);
    GraphicsState.changingMode = 0;
    return result;
}

int ResetScreenDevice(int sizeFlag, int width, int height, int bits, int refreshRate)
{
    // Unlike ChangeScreenMode, this does not set changingMode. Movies are restored only when
    // drawing is enabled.
    const int result = G_Hw_ResetScreen(sizeFlag, width, height, bits, refreshRate);
    if (!LibraryFlags.notDraw) RestoreMoviesAfterModeChange();
    return result;
}

// Passes sizeFlag 0 and -1 for every mode value.
int RecreateScreenDevice() { return ResetScreenDevice(0, -1, -1, -1, -1); }

// changingMode is non-zero only while ChangeScreenMode runs, not during ResetScreenDevice.
int IsGraphicsDeviceResetting() { return GraphicsState.changingMode; }

int SetEmulate320x240(int flag)
{
    // Only allowed before start-up. Turning emulation on stores 320 x 240 at the current depth and
    // rate; turning it off leaves the stored size as it is.
    if (LibraryFlags.initialised) return -1;
    GraphicsState.emulate320x240 = flag;
    if (flag != 0) RequestScreenMode(320, 240, GraphicsState.colorBits, GraphicsState.refreshRate);
    return 0;
}

int SetBackBufferMultiSample(int samples, int quality)
{
    // After start-up the call is ignored but still returns 0, whereas SetScalingMode returns -1.
    if (LibraryFlags.initialised) return 0;
    GraphicsState.backBufferSamples = samples;
    GraphicsState.backBufferQuality = quality;
    return 0;
}

int SetScalingMode(int mode)
{
    if (LibraryFlags.initialised) return -1;
    // Both fields are set. The requested value survives mode-change restarts, which copy it back
    // into scalingMode.
    GraphicsState.requestedScalingMode = mode;
    GraphicsState.scalingMode = mode;
    return 0;
}

int SetScalingFilter(int filter, int spare)
{
    GraphicsState.scalingFilter = filter;
    GraphicsState.scalingFilterSpare = spare;
    return 0;
}

int GetScalingModes(int *requested, int *effective)
{
    if (requested != nullptr) *requested = GraphicsState.requestedScalingMode;
    if (effective != nullptr) *effective = GraphicsState.scalingMode;
    return 0;
}

int GetScreenModeInfo(int *width, int *height, int *bits)
{
    if (width != nullptr) *width = GraphicsState.graphWidth;
    if (height != nullptr) *height = GraphicsState.graphHeight;
    if (bits != nullptr) *bits = GraphicsState.colorBits;
    return 0;
}

int GetMainScreenSize(int *width, int *height)
{
    // Zero main sizes read as 640 x 480, the same default StoreScreenSize applies.
    if (width != nullptr) *width = GraphicsState.mainWidth != 0 ? GraphicsState.mainWidth : 640;
    if (height != nullptr) *height = GraphicsState.mainHeight != 0 ? GraphicsState.mainHeight : 480;
    return 0;
}

// A depth of 0, before any mode has been stored, reads as 16.
int QueryColorBitDepth() { return GraphicsState.colorBits != 0 ? GraphicsState.colorBits : 16; }
int GetScreenBitsPerPixel() { return QueryColorBitDepth(); }
int GetScreenModeRefreshRate() { return GraphicsState.refreshRate; }
int IsFullScreenMode() { return WindowState.windowModeFlag == 0; }
int IsHardwareRendererInUse() { return GraphicsState.hardware; }

const COLORFORMAT *GetScreenColorData()
{
    // In hardware mode the device is asked. In software mode the screen image's format is used,
    // or, before that image exists, the default format for the current depth.
    if (HardwareMode()) return G_Hw_GetScreenColorData();
    const MEMIMG &screen = GraphicsState.screenImage;
    if (screen.store != nullptr) return screen.store->colorFormat;
    return GetMemImgColorFormat(QueryColorBitDepth() == 16 ? MEMIMG_COLOR_16 : MEMIMG_COLOR_32, 0, 0);
}

int GetDisplayRefreshRate()
{
    HDC dc = GetDC(WindowState.mainWindow);
    if (dc == nullptr) return -1;
    const int rate = GetDeviceCaps(dc, VREFRESH);
    ReleaseDC(WindowState.mainWindow, dc);
    // Rates below 20 count as unknown and return -1, as does a missing device context.
    return rate < 20 ? -1 : rate;
}

// ---- Sizes of screens and draw targets ------------------------------------------------------

int QueryGraphSize(int graph, int *width, int *height)
{
    // Screens use the graph mode size. Other ids are tried first as shadow maps, then as graph
    // records.
    if (IsScreenId(graph)) {
        if (width != nullptr) *width = GraphicsState.graphWidth;
        if (height != nullptr) *height = GraphicsState.graphHeight;
        return 0;
    }
    if (QueryShadowMapSize(graph, width, height) == 0) return 0;
    return QueryGraphRecordSize(graph, width, height);
}

int QueryGraphSizeF(int graph, float *width, float *height)
{
    int w = 0, h = 0;
    // This version checks shadow maps before screen ids, the reverse of the order QueryGraphSize
    // uses.
    if (QueryShadowMapSize(graph, &w, &h) == 0) {
        if (width != nullptr) *width = static_cast<float>(w);
        if (height != nullptr) *height = static_cast<float>(h);
        return 0;
    }
    if (!IsScreenId(graph)) return QueryGraphRecordSizeF(graph, width, height);
    if (width != nullptr) *width = static_cast<float>(GraphicsState.graphWidth);
    if (height != nullptr) *height = static_cast<float>(GraphicsState.graphHeight);
    return 0;
}

int QueryDrawTargetSize(int *width, int *height)
{
    const GraphicsStateRecord &g = GraphicsState;
    const int target = g.renderTargets[0];
    // width and height must not be null here, unlike in the other size queries.
    if (IsScreenId(target)) {
        *width = g.graphWidth;
        *height = g.graphHeight;
        return 0;
    }
    // SCREEN_VIEW reports the stored target size, not the graph mode size.
    if (target == SCREEN_VIEW) {
        *width = g.targetWidth;
        *height = g.targetHeight;
        return 0;
    }
    int w = 0, h = 0;
    // Graph and shadow-map sizes are scaled to the mip level bound in slot 0.
    if (QueryShadowMapSize(target, &w, &h) == 0 || QueryGraphRecordSize(target, &w, &h) == 0) {
        *width = CalcMipLevelSize(w, g.renderTargetMip[0]);
        *height = CalcMipLevelSize(h, g.renderTargetMip[0]);
        return 0;
    }
    return -1;
}

// ---- Draw target ------------------------------------------------------------------------------------

int SelectDrawTarget(int target)
{
    GraphicsStateRecord &g = GraphicsState;
    if (!g.started) return -1;
    WaitWhileInactive();

    // Every refusal comes before anything changes.
    const bool shadowSetUp = g.shadowMapSetUp != 0;
    int width = 0, height = 0;
    MEMIMG *graphImage = nullptr;
    // While shadow-map drawing is set up, the target must be a shadow map, so screens and graphs
    // are refused.
    if (shadowSetUp) {
        if (QueryShadowMapSize(target, &width, &height) < 0) return -1;
    } else if (IsScreenId(target)) {
        width = g.graphWidth;
        height = g.graphHeight;
    } else {
        // Only drawable graphs with a known size are accepted.
        if (!IsDrawableGraph(target) || QueryGraphRecordSize(target, &width, &height) < 0) return -1;
        if (!HardwareMode()) {
            // The software renderer cannot draw into a graph whose image carries alpha.
            graphImage = GetGraphMemImg(target);
            if (graphImage == nullptr || graphImage->store->alphaFlag) return -1;
        }
    }
    // Whatever is drawn from now on lands in the graph's pixels, past its
    // run table and premultiplied plane.
    MarkMemImgPixelsChanged(graphImage);

    const int previous = g.renderTargets[0];
    // Leaving the front screen presents it first, after setting up the sub back buffer in hardware
    // mode.
    if (previous == SCREEN_FRONT) {
        if (HardwareMode()) G_Hw_SetupSubBackBuffer(1);
        PresentScreenBase();
    }
    // An unfinished shadow-map draw is closed before the target changes.
    if (g.shadowMapDrawing) FinishShadowMapDraw();

    // Mask drawing is switched off during the change and set back to its old value at the end.
    const int maskDraw = IsMaskDrawEnabled();
    EnableMaskDraw(0);
    // The mask screen buffer is remade at the new target's size when a mask screen exists.
    if (!shadowSetUp && MaskScreenState.maskScreenCreated) CreateMaskScreenBuffer(1, width, height);

    // The hardware bind needs the old surface and mip. The new target always starts at surface 0,
    // mip 0.
    const int previousSurface = g.renderTargetSurface[0];
    const int previousMip = g.renderTargetMip[0];
    g.renderTargets[0] = target;
    g.renderTargetSurface[0] = 0;
    g.renderTargetMip[0] = 0;
    g.targetWidth = width;
    g.targetHeight = height;
    // Target alpha is re-evaluated as soon as slot 0 has changed.
    G_Hw_RefreshTargetAlpha();

    if (HardwareMode()) {
        G_Hw_SetRenderTargetGraph(target, previousSurface, previousMip, LookupLoadedGraph(target),
                                  LookupLoadedGraph(previous), shadowSetUp ? LookupShadowMap(target) : nullptr,
                                  LookupShadowMap(previous));
    } else if (MaskScreenState.maskActive) {
        // In software mode an active mask receives the drawing instead of the target image.
        g.softDrawImage = &MaskScreenState.maskImage;
    } else {
        g.softDrawImage = graphImage != nullptr ? graphImage : &g.screenImage;
    }

    // By default the clip covers the whole new target and the camera is reset for it. When
    // settings are kept, a shadow map still gets a full clip, with requestedDrawArea saved and put
    // back; other targets get the requested area again.
    if (!g.keepSettingsOnTargetChange) {
        SetDrawClipRect(0, 0, width, height);
        ResetCameraForDrawTarget(target);
    } else if (shadowSetUp) {
        const RECT kept = g.requestedDrawArea;
        SetDrawClipRect(0, 0, width, height);
        g.requestedDrawArea = kept;
    } else {
        const RECT r = g.requestedDrawArea;
        SetDrawClipRect(r.left, r.top, r.right, r.bottom);
    }

    EnableMaskDraw(maskDraw);
    if (shadowSetUp) BeginShadowMapDrawOn(target);
    G_Hw_SetFrontScreenMode(target);
    return 0;
}

int GetTargetScreen() { return GraphicsState.renderTargets[0]; }

// ---- Clearing -------------------------------------------------------------------------------------

int SetScreenClearColor(int red, int green, int blue)
{
    GraphicsStateRecord &g = GraphicsState;
    g.clearColor[0] = red;
    g.clearColor[1] = green;
    g.clearColor[2] = blue;
    // clearColorSet records that a colour was chosen. Hardware receives the colour at once;
    // software reads it at clear time through PackClearColor.
    g.clearColorSet = 1;
    if (HardwareMode()) G_Hw_SetBackgroundColor(red, green, blue);
    return 0;
}

int GetScreenClearColor(int *red, int *green, int *blue)
{
    if (red != nullptr) *red = GraphicsState.clearColor[0];
    if (green != nullptr) *green = GraphicsState.clearColor[1];
    if (blue != nullptr) *blue = GraphicsState.clearColor[2];
    return 0;
}

int SetBackBufferAlphaFlag(int) { return 0; }

uint32_t PackClearColor(const MEMIMG *image)
{
    const int *c = GraphicsState.clearColor;
    // Packed in the image's own format with alpha 0.
    return PackFormatColor(image->store->colorFormat, c[0], c[1], c[2], 0);
}

int ClearTargetScreen(const RECT *rect)
{
    // A rect with a negative left or top is treated as null, so for example {-1, 0, 10, 10} clears
    // the whole target.
    if (rect != nullptr && (rect->left < 0 || rect->top < 0)) rect = nullptr;
    if (HardwareMode()) {
        G_Hw_ClearDrawTarget(rect);
        return 0;
    }
    MEMIMG *image = TargetImage();
    // A software target image that is not set up is left untouched, and the call still returns 0.
    if (image->initCheck != MEMIMG_INIT_CHECK) return 0;
    const RECT whole = {0, 0, image->width, image->height};
    FillMemImgRect(image, rect != nullptr ? rect : &whole, PackClearColor(image));
    return 0;
}

int ClearDrawScreen() { return ClearTargetScreen(nullptr); }

int ClearZBufferRect(const RECT *rect)
{
    // The same negative-corner rule applies. In software mode nothing is cleared.
    if (rect != nullptr && (rect->left < 0 || rect->top < 0)) rect = nullptr;
    if (HardwareMode()) G_Hw_ClearZBuffer(rect);
    return 0;
}

// ---- Pixels ---------------------------------------------------------------------------------------

int LockTargetScreenPixels(const RECT *rect, BASEIMAGE *image, int target, int surface, int mip, int readOnly,
                           int reserved)
{
    GraphicsStateRecord &g = GraphicsState;
    // A target of -1 takes slot 0's target together with its surface and mip. For an explicit
    // target, a surface or mip of -1 becomes 0.
    if (target == -1) {
        target = g.renderTargets[0];
        surface = g.renderTargetSurface[0];
        mip = g.renderTargetMip[0];
    } else {
        if (surface == -1) surface = 0;
        if (mip == -1) mip = 0;
    }
    // Starts from the stored target size. A non-screen target that is a loaded graph uses the size
    // of its mip level instead.
    int width = g.targetWidth, height = g.targetHeight;
    if (!IsScreenId(target)) {
        int w = 0, h = 0;
        if (QueryLoadedGraphSize(target, &w, &h) == 0) {
            width = CalcMipLevelSize(w, mip);
            height = CalcMipLevelSize(h, mip);
        }
    }
    // rect must not be null, and it must be non-empty and lie inside the target. On 640 x 480, {0,
    // 0, 640, 480} passes and {0, 0, 641, 480} returns -1.
    if (!(0 <= rect->left && rect->left < rect->right && rect->right <= width && 0 <= rect->top &&
          rect->top < rect->bottom && rect->bottom <= height))
        return -1;

    if (HardwareMode()) {
        if (G_Hw_LockDrawTarget(rect, image, target, LookupLoadedGraph(target), surface, mip, readOnly, reserved) < 0)
            return -1;
    } else {
        MEMIMG *source = IsScreenId(target) ? &g.screenImage : GetGraphMemImg(target);
        if (source == nullptr || source->initCheck != MEMIMG_INIT_CHECK) return -1;
        const MEMIMGSTORE &store = *source->store;
        *image = {};
        image->format = *store.colorFormat;
        image->width = rect->right - rect->left;
        image->height = rect->bottom - rect->top;
        image->pitch = store.pitch;
        // The result points straight into the source pixels at top * pitch + left * bytesPerPixel.
        // For example, top 2, left 3, pitch 1280 and 2 bytes per pixel give 2566.
        image->pixels = static_cast<uint8_t *>(source->pixels) + rect->top * store.pitch +
                        rect->left * store.colorFormat->bytesPerPixel;
    }
    // Set on both paths. UnlockTargetScreenPixels calls the device unlock only when this is set
    // and hardware is in use.
    g.targetLocked = 1;
    return 0;
}

int UnlockTargetScreenPixels()
{
    if (GraphicsState.targetLocked && HardwareMode()) G_Hw_UnlockDrawTarget();
    GraphicsState.targetLocked = 0;
    return 0;
}

int PeekScreenPixel(int x, int y)
{
    const GraphicsStateRecord &g = GraphicsState;
    // Bounds come from the stored target size, not from the target image itself.
    if (x < 0 || x >= g.targetWidth || y < 0 || y >= g.targetHeight) return -1;
    if (HardwareMode()) return G_Hw_ReadPixel(x, y);
    const MEMIMG *image = TargetImage();
    if (image->initCheck != MEMIMG_INIT_CHECK) return -1;
    const uint8_t *row = static_cast<const uint8_t *>(image->pixels) + y * image->store->pitch;
    // Returns the raw stored value, not RGB. Depths other than 16 and 32 return -1.
    if (g.colorBits == 16) return reinterpret_cast<const uint16_t *>(row)[x];
    if (g.colorBits == 32) return static_cast<int>(reinterpret_cast<const uint32_t *>(row)[x]);
    return -1;
}

COLOR4F *PeekScreenPixelF(COLOR4F *out, int x, int y)
{
    const GraphicsStateRecord &g = GraphicsState;
    // Out of range, all four channels are filled with -1.
    if (x < 0 || x >= g.targetWidth || y < 0 || y >= g.targetHeight) {
        *out = {-1.0f, -1.0f, -1.0f, -1.0f};
        return out;
    }
    if (HardwareMode()) {
        G_Hw_ReadPixelF(&out->r, x, y);
        return out;
    }
    // The software value is unpacked with the screen image's colour type, or the 16-bit type when
    // there is no store, and each 0 to 255 channel is divided by 255.
    const uint32_t value = static_cast<uint32_t>(PeekScreenPixel(x, y));
    int r = 0, gr = 0, b = 0, a = 0;
    const COLORFORMAT *format =
        GetMemImgColorFormat(g.screenImage.store != nullptr ? g.screenImage.store->colorType : MEMIMG_COLOR_16, 0, 0);
    UnpackFormatColor(format, value, &r, &gr, &b, &a);
    *out = {r / 255.0f, gr / 255.0f, b / 255.0f, a / 255.0f};
    return out;
}

// ---- Depth buffer and device questions -----------------------------------------------------------

int SelectDepthBufferGraph(int graph)
{
    if (!GraphicsState.started) return -1;
    WaitWhileInactive();
    GRAPHDATA *record = LookupLoadedGraph(graph);
    // The device checks the graph first. If it refuses, depthGraph keeps its old value and nothing
    // is bound.
    if (G_Hw_CheckDepthBufferGraph(graph, record) < 0) return -1;
    GraphicsState.depthGraph = graph;
    G_Hw_BindDepthBuffer();
    return 0;
}

int SetZBufferFormat(int width, int height, int bits) { return G_Hw_SetZBufferFormat(width, height, bits); }
int RebindDepthBuffer() { return G_Hw_BindDepthBuffer(); }
int GetRenderTargetSlotCount() { return GraphicsState.renderTargetSlotCount; }
int GetMultiSampleQualityLevels(int samples) { return G_Hw_QueryMultiSampleLevels(samples); }

} // namespace Quarn
