// Presenting what was drawn: the flip entries a program calls once a frame
// (PresentScreenDirect is the game's), the flip core that finishes pending
// mask work and draws the on-screen log over the picture before handing over
// to G_Hw_PresentFrame, the blits of the screen into other windows, and the
// letterbox and point mappings of scaled full-screen output. The software
// renderer's GDI side of those dispatchers is Windows/Graphics/QnGraphicsWinPresent.cpp.

#include "Graphics/QnGraphics.h"

#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsState.h"
#include "Base/QnLibraryFlags.h"
#include "Filter/QnMask.h"
#include "Base/QnScreenLog.h"
#include "System/QnWindow.h"

#include <cstdint>

namespace Quarn {

namespace {

bool LibraryRunning() { return LibraryFlags.initialised && !LibraryFlags.quitRequested; }

// The log lies on top of the picture being presented, drawn with a neutral
// state that is put back through the setters afterwards, so the next frame's
// drawing sees its own settings.
void DrawScreenLogOnTop()
{
    GraphicsStateRecord &g = GraphicsState;
    const RECT area = g.requestedDrawArea;
    const int blendMode = g.blendMode, blendParam = g.blendParam;
    const uint32_t bright = g.brightColor;

    SetDrawClipRect(0, 0, g.graphWidth, g.graphHeight);
    SelectBlendMode(BLEND_NONE, 0);
    if (g.brightColor != 0xFFFFFFu) {
        g.brightColor = 0xFFFFFFu;
        if (g.hardware) G_Hw_ApplyDrawBright(255, 255, 255);
        else SetMemImgDrawBright(0xFFFFFFu);
    }
    g.drawingScreenLog = 1;
    RenderScreenLog();
    g.drawingScreenLog = 0;

    SetDrawClipRect(area.left, area.top, area.right, area.bottom);
    SelectBlendMode(blendMode, blendParam);
    SetBrightColor(static_cast<int>(bright >> 16 & 0xFF), static_cast<int>(bright >> 8 & 0xFF),
                   static_cast<int>(bright & 0xFF));
}

// The letterbox corners for the mappings; false when it cannot be worked out.
bool LetterboxFor(RECT *box)
{
    if (ComputeScreenLetterbox() < 0) return false;
    *box = GraphicsState.outputRect;
    return box->right != box->left && box->bottom != box->top;
}

} // namespace

// ---- The flip ------------------------------------------------------------------------------

int PresentScreenBase()
{
    GraphicsStateRecord &g = GraphicsState;
    g.presenting = 1;
    // A flip asked for by the log drawing itself shows nothing.
    if (g.drawingScreenLog) {
        g.presenting = 0;
        return 0;
    }
    if (!LibraryRunning()) {
        g.presenting = 0;
        return -1;
    }
    if (MaskScreenState.deferredPending) {
        if (MaskScreenState.maskActive)
            ApplyMaskAfterDraw(g.drawArea.left, g.drawArea.top, g.drawArea.right, g.drawArea.bottom);
        MaskScreenState.deferredPending = 0;
    }
    if (IsScreenLogInUse()) DrawScreenLogOnTop();
    const int result = G_Hw_PresentFrame();
    g.presenting = 0;
    return result;
}

int PresentScreen()
{
    if (GraphicsState.hardware) G_Hw_SetupSubBackBuffer(0);
    return PresentScreenBase();
}

int PresentScreenEx(int option)
{
    if (GraphicsState.hardware) G_Hw_SetupSubBackBuffer(option);
    return PresentScreenBase();
}

int PresentScreenDirect() { return PresentScreenBase(); }

int IsScreenPresenting() { return GraphicsState.presenting; }

int EnableVSyncWait(int flag)
{
    if (LibraryFlags.initialised) return -1;
    GraphicsState.noVSync = flag == 0;
    return 0;
}

// ---- Letterbox and point mappings ------------------------------------------------------------

int ComputeScreenLetterbox()
{
    GraphicsStateRecord &g = GraphicsState;
    if (g.scalingMode != 0 && g.scalingMode != 2) return 0;
    int64_t width = 0, height = 0;
    if (g.scalingMode == 2) {
        width = g.displayMode.width;
        height = g.displayMode.height;
    } else {
        const int index = g.useMonitorIndex ? g.monitorIndex : 0;
        if (g.monitors == nullptr || index < 0 || index >= g.monitorCount) return -1;
        width = g.monitors[index].width;
        height = g.monitors[index].height;
    }
    if (g.graphWidth <= 0 || g.graphHeight <= 0 || width <= 0 || height <= 0) return -1;

    int64_t pictureWidth = g.graphWidth * height / g.graphHeight, pictureHeight = height;
    if (pictureWidth >= width) {
        pictureWidth = width;
        pictureHeight = g.graphHeight * width / g.graphWidth;
    }
    const int32_t x1 = static_cast<int32_t>((width - pictureWidth) / 2);
    const int32_t y1 = static_cast<int32_t>((height - pictureHeight) / 2);
    g.outputRect = RECT{x1, y1, x1 + static_cast<int32_t>(pictureWidth), y1 + static_cast<int32_t>(pictureHeight)};
    return 0;
}

int WindowToScreenPoint(int x, int y, int *screenX, int *screenY)
{
    const GraphicsStateRecord &g = GraphicsState;
    x -= g.outputOrigin.x;
    y -= g.outputOrigin.y;
    if (g.scalingMode == 0 || g.scalingMode == 2) {
        RECT box;
        if (!LetterboxFor(&box)) return -1;
        if (screenX != nullptr)
            *screenX = static_cast<int>(int64_t(x - box.left) * g.graphWidth / (box.right - box.left));
        if (screenY != nullptr)
            *screenY = static_cast<int>(int64_t(y - box.top) * g.graphHeight / (box.bottom - box.top));
    } else if (g.scalingMode == 1) {
        if (screenX != nullptr) *screenX = x;
        if (screenY != nullptr) *screenY = y;
    }
    return 0;
}

int ScreenToWindowPoint(int x, int y, int *windowX, int *windowY)
{
    const GraphicsStateRecord &g = GraphicsState;
    if (g.scalingMode == 0 || g.scalingMode == 2) {
        RECT box;
        if (!LetterboxFor(&box)) return -1;
        if (windowX != nullptr)
            *windowX = static_cast<int>(int64_t(x) * (box.right - box.left) / g.graphWidth + box.left);
        if (windowY != nullptr)
            *windowY = static_cast<int>(int64_t(y) * (box.bottom - box.top) / g.graphHeight + box.top);
    } else if (g.scalingMode == 1) {
        if (windowX != nullptr) *windowX = x;
        if (windowY != nullptr) *windowY = y;
    }
    return 0;
}

// ---- Blits into other windows ------------------------------------------------------------------

namespace {

bool WindowBlitAllowed() { return LibraryRunning() && WindowState.windowModeFlag == 1; }

} // namespace

int BltScreenToWindowAt(HWND window, int x, int y)
{
    if (!WindowBlitAllowed()) return -1;
    const GraphicsStateRecord &g = GraphicsState;
    RECT client = {};
    GetClientRect(window, &client);
    RECT source = {0, 0, g.graphWidth, g.graphHeight};
    RECT dest = {client.left + x, client.top + y, client.left + x + g.graphWidth, client.top + y + g.graphHeight};
    // Whatever sticks out of the client area is cut from both rectangles.
    if (dest.left < client.left) {
        source.left += client.left - dest.left;
        dest.left = client.left;
    }
    if (dest.top < client.top) {
        source.top += client.top - dest.top;
        dest.top = client.top;
    }
    if (dest.right > client.right) {
        source.right -= dest.right - client.right;
        dest.right = client.right;
    }
    if (dest.bottom > client.bottom) {
        source.bottom -= dest.bottom - client.bottom;
        dest.bottom = client.bottom;
    }
    return G_Hw_BltScreenToWindow(window, &source, &dest);
}

int BltScreenRectToWindow(HWND window, int sourceX1, int sourceY1, int sourceX2, int sourceY2, int destX1,
                          int destY1, int destX2, int destY2)
{
    if (!WindowBlitAllowed()) return -1;
    const RECT source = {sourceX1, sourceY1, sourceX2, sourceY2};
    const RECT dest = {destX1, destY1, destX2, destY2};
    return G_Hw_BltScreenToWindow(window, &source, &dest);
}

} // namespace Quarn
