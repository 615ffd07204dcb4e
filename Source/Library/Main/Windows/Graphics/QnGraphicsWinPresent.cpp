// The presenting dispatchers: each hands over to the hardware back end that
// backEnd names, and otherwise runs the software renderer's own path. The
// software flip copies the screen memory image straight into the window
// through GDI (the bitmap header describes the image's own rows, so nothing
// is converted or copied on the way), paced by the DirectDraw 7 blank wait;
// here too the 32 ms timer that keeps the front screen visible, the blit of
// the screen into other windows, the extra output window and the GDI-drawing
// flag. The flip core (QnGraphicsPresent.cpp) and SelectDrawTarget call these.

#include "Windows/Graphics/QnDDraw7.h"
#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphicsState.h"
#include "Base/QnLateBoundApi.h"
#include "Image/QnMemImg.h"
#include "System/QnMenu.h"
#include "System/QnWindow.h"
#include "Windows/Graphics/QnGraphicsWin.h"

namespace Quarn {

namespace {

const GraphicsBackEndRecord *HardwareBackEnd()
{
    const int kind = GraphicsPlatformState.backEnd;
    return kind == GRAPHICS_BACKEND_D3D9 || kind == GRAPHICS_BACKEND_D3D11 ? GetGraphicsBackEnd(kind) : nullptr;
}

bool HasHardwareApi()
{
    const int kind = GraphicsPlatformState.backEnd;
    return kind == GRAPHICS_BACKEND_D3D9 || kind == GRAPHICS_BACKEND_D3D11;
}

// The window shows its picture through UpdateLayeredWindow only with both
// per-pixel-alpha settings on.
bool IsLayeredWindow() { return WindowState.layeredWindow && WindowState.transparentColourWindow; }

// A stored extend rate of 0 or less means "not set": 1.0, as everywhere else.
double StoredRate(double rate) { return rate <= 0.0 ? 1.0 : rate; }

// Each edge of d within one pixel of the same edge of r takes r's.
void SnapToRect(RECT *d, const RECT &r)
{
    const auto snap = [](LONG &edge, LONG to) {
        if (edge - to < 2 && to - edge < 2) edge = to;
    };
    snap(d->left, r.left);
    snap(d->top, r.top);
    snap(d->right, r.right);
    snap(d->bottom, r.bottom);
}

// The blank wait of the software renderer, when vertical sync is on and the
// timing object exists.
void PaceFrame()
{
    if (!GraphicsState.noVSync && G_DDraw7_GetObject() != nullptr) G_DDraw7_WaitFrameInterval();
}

// A bitmap header over a memory image's own rows: the width is the row pitch
// in pixels (a multiple of 8 at 16 bits, of 4 at 32), rows run from the top,
// and the masks are the image format's, so GDI reads the pixels in place.
struct ScreenBitmapInfo {
    BITMAPINFOHEADER header;
    DWORD masks[3];
};

void BuildScreenBitmapInfo(ScreenBitmapInfo *info, const MEMIMG &image, int height)
{
    const COLORFORMAT &format = *image.store->colorFormat;
    *info = {};
    info->header.biSize = sizeof(BITMAPINFOHEADER);
    info->header.biWidth = image.store->pitch / format.bytesPerPixel;
    info->header.biHeight = -height;
    info->header.biPlanes = 1;
    info->header.biBitCount = format.colorBits;
    info->header.biCompression = BI_BITFIELDS;
    info->masks[0] = format.redMask;
    info->masks[1] = format.greenMask;
    info->masks[2] = format.blueMask;
}

const BITMAPINFO *AsBitmapInfo(const ScreenBitmapInfo &info) { return reinterpret_cast<const BITMAPINFO *>(&info); }

// The sub-rectangle scaled into the whole auxiliary image with a plain copy,
// whatever the program's software draw state is.
void ScaleIntoAuxImage(const MEMIMG &view)
{
    MemImgDrawStateRecord &d = MemImgDrawState;
    const RECT clip = d.clipRect;
    const int32_t blendMode = d.blendMode, blendParam = d.blendParam;
    const uint32_t bright = d.brightColor;
    MEMIMG &aux = GraphicsState.auxScreenImage;
    const RECT whole = {0, 0, aux.width, aux.height};
    d.clipRect = whole;
    d.blendMode = BLEND_NONE;
    d.blendParam = 255;
    d.brightColor = 0xFFFFFFu;
    MemImageBlitScaled(&aux, &view, &whole, 0, nullptr);
    d.clipRect = clip;
    d.blendMode = blendMode;
    d.blendParam = blendParam;
    d.brightColor = bright;
}

void FullScreenCopy(HDC dc, const MEMIMG &source, const BITMAPINFO *info)
{
    GraphicsStateRecord &g = GraphicsState;
    GraphicsPlatformStateRecord &p = GraphicsPlatformState;
    if (p.blackFrameCount > 0) {
        --p.blackFrameCount;
        SetWindowPosition(0, 0);
        const RECT mode = {0, 0, g.displayMode.width, g.displayMode.height};
        FillRect(dc, &mode, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    }
    if (g.scalingMode == 0 || g.scalingMode == 2) {
        ComputeScreenLetterbox();
        const RECT &r = g.outputRect;
        StretchDIBits(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, 0, 0, g.graphWidth, g.graphHeight,
                      source.pixels, info, DIB_RGB_COLORS, SRCCOPY);
    } else if (g.scalingMode == 1) {
        SetDIBitsToDevice(dc, 0, 0, g.graphWidth, g.graphHeight, 0, 0, 0, g.graphHeight, source.pixels, info,
                          DIB_RGB_COLORS);
    }
}

int SoftwarePresentFrame()
{
    GraphicsStateRecord &g = GraphicsState;
    const bool windowMode = WindowState.windowModeFlag != 0;
    // With a tool bar its height asks the system for the bar's rectangle: once a flip.
    const int toolbarHeight = windowMode ? GetToolbarHeight() : 0;
    int destWidth = g.graphWidth, destHeight = g.graphHeight;
    if (windowMode) {
        double rateX = 1.0, rateY = 1.0;
        GetWindowExtendRate(&rateX, &rateY);
        int mainWidth = 0, mainHeight = 0;
        GetMainScreenSize(&mainWidth, &mainHeight);
        destWidth = TruncDoubleToInt(mainWidth * rateX);
        destHeight = toolbarHeight > 0 ? mainHeight : TruncDoubleToInt(mainHeight * rateY);
    }
    if (!IsMemImgValid(&g.screenImage) || !IsMemImgValid(&g.auxScreenImage)) return 0;
    PaceFrame();
    if (IsLayeredWindow()) return PresentScreenToLayeredWindow();

    const MEMIMG *source = &g.screenImage;
    if (g.presentSourceRectOn) {
        RECT shown = g.presentSourceRect;
        const RECT whole = {0, 0, g.graphWidth, g.graphHeight};
        ClipRectToRect(&shown, &whole);
        if (shown.right <= shown.left || shown.bottom <= shown.top) return -1;
        MEMIMG view = {};
        DeriveMemImgRect(&view, &g.screenImage, shown.left, shown.top, shown.right - shown.left,
                         shown.bottom - shown.top);
        ScaleIntoAuxImage(view);
        ReleaseMemImg(&view);
        source = &g.auxScreenImage;
    }

    ScreenBitmapInfo info;
    BuildScreenBitmapInfo(&info, *source, g.graphHeight);
    const HWND window = GraphicsPlatformState.outputWindow != nullptr ? GraphicsPlatformState.outputWindow
                                                                      : GetOutputWindowHandle();
    if (window == nullptr) return 0;
    const HDC dc = GetDC(window);
    if (dc == nullptr) return 0;
    // In window mode the picture lies below the tool bar, where the mouse
    // mapping and the window's size expect it, so that it never covers the bar.
    const int top = toolbarHeight;
    if (windowMode && g.emulate320x240) {
        StretchDIBits(dc, 0, top, 640, 480, 0, 0, 320, 240, source->pixels, AsBitmapInfo(info), DIB_RGB_COLORS,
                      SRCCOPY);
    } else if (!windowMode) {
        FullScreenCopy(dc, *source, AsBitmapInfo(info));
    } else if (destWidth == g.graphWidth && destHeight == g.graphHeight) {
        SetDIBitsToDevice(dc, 0, top, g.graphWidth, g.graphHeight, 0, 0, 0, g.graphHeight, source->pixels,
                          AsBitmapInfo(info), DIB_RGB_COLORS);
    } else {
        StretchDIBits(dc, 0, top, destWidth, destHeight, 0, 0, g.graphWidth, g.graphHeight, source->pixels,
                      AsBitmapInfo(info), DIB_RGB_COLORS, SRCCOPY);
    }
    ReleaseDC(window, dc);
    return 0;
}

} // namespace

void ArmFrontScreenTimer(TIMERPROC procedure)
{
    // Without the main window SetTimer would make a thread timer that the
    // tick's KillTimer could never stop.
    const HWND window = GetMainHwnd();
    if (window == nullptr || LateBoundApi.SetTimer == nullptr) return;
    LateBoundApi.SetTimer(window, FRONT_SCREEN_TIMER_ID, FRONT_SCREEN_TIMER_MS, procedure);
}

// ---- Where a windowed flip places the picture -------------------------------------------------

// The window fits its picture into the maximised client area (no fixed
// scale, no client size of the program's).
bool PresentFitsMaximisedWindow()
{
    const WindowStateRecord &w = WindowState;
    return w.maximised && !w.fixedScale && !w.userSizeSet;
}

// Where the picture goes in the output window (window mode).
RECT WindowedPresentDestination()
{
    const WindowStateRecord &w = WindowState;
    const GraphicsStateRecord &g = GraphicsState;
    const GraphicsPlatformStateRecord &p = GraphicsPlatformState;
    int mainWidth = 0, mainHeight = 0;
    GetMainScreenSize(&mainWidth, &mainHeight);
    if (p.outputWindow != nullptr) {
        return RECT{0, 0, TruncDoubleToInt(mainWidth * StoredRate(w.extendRateX) * p.outputScaleX),
                    TruncDoubleToInt(mainHeight * StoredRate(w.extendRateY) * p.outputScaleY)};
    }
    double rx = 1.0, ry = 1.0;
    GetWindowExtendRate(&rx, &ry);
    RECT d = {0, 0, TruncDoubleToInt(mainWidth * rx), TruncDoubleToInt(mainHeight * ry)};
    if (PresentFitsMaximisedWindow()) {
        // The left and top edges centre the graph-mode size, the right and
        // bottom ones add the main size: both are the same but for programs
        // that draw on a screen of their own size.
        const RECT &r = w.maximisedClientRect;
        d.left = (r.right - r.left - TruncDoubleToInt(g.graphWidth * rx)) / 2;
        d.top = (r.bottom - r.top - TruncDoubleToInt(g.graphHeight * ry)) / 2;
        d.right = d.left + TruncDoubleToInt(mainWidth * rx);
        d.bottom = d.top + TruncDoubleToInt(mainHeight * ry);
        SnapToRect(&d, r);
    }
    if (w.toolBarInUse) {
        d.bottom = w.clientScreenRect.bottom - w.clientScreenRect.top;
        d.top = d.bottom - mainHeight;
    }
    return d;
}

// ---- The layered window ------------------------------------------------------------------------

// The layered window takes the back screen as an image, on every renderer;
// the draw target and surface are put back on every way out.
int PresentScreenToLayeredWindow()
{
    GraphicsStateRecord &g = GraphicsState;
    PaceFrame();
    const int target = g.renderTargets[0], surface = g.renderTargetSurface[0];
    const int targetWidth = g.targetWidth, targetHeight = g.targetHeight;
    g.renderTargets[0] = SCREEN_BACK;
    g.renderTargetSurface[0] = 0;
    g.targetWidth = g.graphWidth;
    g.targetHeight = g.graphHeight;
    const RECT whole = {0, 0, g.graphWidth, g.graphHeight};
    BASEIMAGE image;
    const int locked = LockTargetScreenPixels(&whole, &image, -1, 0, 0, 1, 0);
    if (locked == 0) {
        UpdateLayeredWindowFromImage(&image, nullptr, nullptr, 0, 0);
        UnlockTargetScreenPixels();
    }
    g.renderTargets[0] = target;
    g.renderTargetSurface[0] = surface;
    g.targetWidth = targetWidth;
    g.targetHeight = targetHeight;
    return locked == 0 ? 0 : -1;
}

// ---- The flip ------------------------------------------------------------------------------

int G_Hw_PresentFrame()
{
    if (HasHardwareApi()) {
        const GraphicsBackEndRecord *backEnd = HardwareBackEnd();
        return backEnd != nullptr && backEnd->PresentFrame != nullptr ? backEnd->PresentFrame() : 0;
    }
    return SoftwarePresentFrame();
}

// ---- The front screen ----------------------------------------------------------------------------

int G_Hw_SetFrontScreenMode(int target)
{
    if (HasHardwareApi()) {
        const GraphicsBackEndRecord *backEnd = HardwareBackEnd();
        return backEnd != nullptr && backEnd->SetFrontScreenMode != nullptr ? backEnd->SetFrontScreenMode(target) : 0;
    }
    if (target == SCREEN_FRONT) ArmFrontScreenTimer(FrontScreenTimerProc);
    return 0;
}

void CALLBACK FrontScreenTimerProc(HWND, UINT, UINT_PTR, DWORD)
{
    const GraphicsStateRecord &g = GraphicsState;
    KillTimer(GetMainHwnd(), FRONT_SCREEN_TIMER_ID);
    // The first tick that finds another target, or graphics gone, lets the timer die.
    if (!g.started || g.renderTargets[0] != SCREEN_FRONT || g.renderTargetSurface[0] != 0 || IsLayeredWindow())
        return;
    if (IsWindowActive()) PresentScreen();
    ArmFrontScreenTimer(FrontScreenTimerProc);
}

// ---- Other windows ---------------------------------------------------------------------------------

int G_Hw_BltScreenToWindow(HWND window, const RECT *source, const RECT *destination)
{
    if (source->right - source->left <= 0 || source->bottom - source->top <= 0 ||
        destination->right - destination->left <= 0 || destination->bottom - destination->top <= 0)
        return -1;
    if (HasHardwareApi()) {
        const GraphicsBackEndRecord *backEnd = HardwareBackEnd();
        return backEnd != nullptr && backEnd->BltScreenToWindow != nullptr
                   ? backEnd->BltScreenToWindow(window, source, destination)
                   : 0;
    }
    const GraphicsStateRecord &g = GraphicsState;
    if (!IsMemImgValid(&g.screenImage)) return 0;
    PaceFrame();
    ScreenBitmapInfo info;
    BuildScreenBitmapInfo(&info, g.screenImage, g.graphHeight);
    const HDC dc = GetDC(window);
    if (dc == nullptr) return 0;
    // StretchDIBits counts the source's y from the bottom row.
    StretchDIBits(dc, destination->left, destination->top, destination->right - destination->left,
                  destination->bottom - destination->top, source->left, g.graphHeight - source->bottom,
                  source->right - source->left, source->bottom - source->top, g.screenImage.pixels,
                  AsBitmapInfo(info), DIB_RGB_COLORS, SRCCOPY);
    ReleaseDC(window, dc);
    return 0;
}

namespace {

int SetOutputWindowWith(int (*GraphicsBackEndRecord::*entry)(HWND, double, double), HWND window, double scaleX,
                        double scaleY)
{
    GraphicsPlatformStateRecord &p = GraphicsPlatformState;
    p.outputWindow = window;
    p.outputScaleX = scaleX;
    p.outputScaleY = scaleY;
    const GraphicsBackEndRecord *backEnd = HardwareBackEnd();
    if (backEnd == nullptr || backEnd->*entry == nullptr) return 0;
    return (backEnd->*entry)(window, scaleX, scaleY);
}

} // namespace

int G_Hw_SetOutputWindow(HWND window, double scaleX, double scaleY)
{
    return SetOutputWindowWith(&GraphicsBackEndRecord::SetOutputWindow, window, scaleX, scaleY);
}

int G_Hw_SetOutputWindowAlt(HWND window, double scaleX, double scaleY)
{
    return SetOutputWindowWith(&GraphicsBackEndRecord::SetOutputWindowAlt, window, scaleX, scaleY);
}

// ---- GDI drawing onto the window ---------------------------------------------------------------

int EnableGdiDrawing(int flag)
{
    GraphicsPlatformState.gdiDrawing = flag;
    // A live Direct3D 9 device shows GDI drawing only in its dialog-box mode.
    if (GraphicsPlatformState.backEnd == GRAPHICS_BACKEND_D3D9 && G_Hw_HasDevice()) {
        G_Hw_SetDialogBoxMode(0);
        if (flag != 0) G_Hw_SetDialogBoxMode(1);
    }
    return 0;
}

int IsGdiDrawingEnabled() { return GraphicsPlatformState.gdiDrawing; }

} // namespace Quarn
