// Painting the main window and the picture it shows while inactive. The
// window procedure answers WM_PAINT in window mode through PaintWindow: the
// inactive picture while the program waits in the background, the background
// colour before the library is up, and otherwise the last screen presented
// again. Deactivation draws the picture at once; the end sequence discards
// it. Programs set the picture and switch painting off.

#include "Base/QnCharWide.h"
#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphics.h"
#include "Base/QnLibraryFlags.h"
#include "System/QnWindow.h"
#include "Quarn/QnImageRead.h"

namespace Quarn {

namespace {

constexpr int REPAINT_PRESENT_MS = 64;

// The picture shows only while the program really waits in the background.
bool ShowsInactivePicture()
{
    const WindowStateRecord &w = WindowState;
    return !w.active && HasInactivePicture() && !w.alwaysRun;
}

void FillBackground(HDC dc, const RECT *rect)
{
    const GraphicsStateRecord &g = GraphicsState;
    HBRUSH brush = nullptr;
    if (g.clearColorSet) brush = CreateSolidBrush(RGB(g.clearColor[0], g.clearColor[1], g.clearColor[2]));
    FillRect(dc, rect, brush != nullptr ? brush : static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    if (brush != nullptr) DeleteObject(brush);
}

bool CoversClientArea(const RECT *rect)
{
    RECT client;
    if (!GetClientRect(GetOutputWindowHandle(), &client)) return false;
    return rect->left <= client.left && rect->top <= client.top && rect->right >= client.right &&
           rect->bottom >= client.bottom;
}

// The last screen again: at once for the whole client area; partial
// repaints, which come in bursts while something moves over the window, at
// most every 64 ms, the pump finishing the last one.
void RepaintScreen(const RECT *rect)
{
    WindowStateRecord &w = WindowState;
    GraphicsStateRecord &g = GraphicsState;
    const int32_t noVSync = g.noVSync;
    g.noVSync = 1;
    if (CoversClientArea(rect)) {
        PresentScreen();
    } else {
        const int now = GetMillisecondCount();
        if (!w.repaintRequested) {
            w.repaintRequested = 1;
            w.lastRepaintTime = now;
        } else if (now - w.lastRepaintTime > REPAINT_PRESENT_MS) {
            PresentScreen();
            w.lastRepaintTime = now;
        }
    }
    g.noVSync = noVSync;
}

int MakeInactivePictureGraph()
{
    WindowStateRecord &w = WindowState;
    const BASEIMAGE *alpha = w.inactivePictureAlpha.pixels != nullptr ? &w.inactivePictureAlpha : nullptr;
    const int graph = NewGraphFromBaseImage(&w.inactivePictureImage, alpha);
    w.inactivePictureGraph = graph > 0 ? graph : 0;
    return graph > 0 ? 0 : -1;
}

// Keeps a newly read picture in place of the old one.
int KeepInactivePicture(int readResult, const BASEIMAGE &color, const BASEIMAGE &alpha)
{
    if (readResult < 0) return -1;
    DiscardInactivePicture();
    WindowStateRecord &w = WindowState;
    w.inactivePictureImage = color;
    if (readResult == 0) w.inactivePictureAlpha = alpha;
    // Before graphics start the graph cannot be made yet; drawing makes it.
    const int32_t alwaysRun = w.alwaysRun;
    w.alwaysRun = 1;
    MakeInactivePictureGraph();
    w.alwaysRun = alwaysRun;
    return 0;
}

// The picture over the screen, presented, and the screen put back as it was.
int DrawPictureOverScreen()
{
    WindowStateRecord &w = WindowState;
    GraphicsStateRecord &g = GraphicsState;
    if (!IsGraphHandleValid(w.inactivePictureGraph) && MakeInactivePictureGraph() != 0) return -1;
    w.drawingInactivePicture = 1;
    SCREENDRAWSETTINGS settings;
    SaveDrawSettings(&settings);
    const int32_t noVSync = g.noVSync;
    SelectDrawTarget(SCREEN_BACK);
    SetTextureFilterMode(1);
    SelectBlendMode(BLEND_NONE, 0);
    g.noVSync = 1;

    const int width = g.graphWidth, height = g.graphHeight;
    const int saved = CreateScreenGraph(width, height, 0);
    if (saved > 0) CopyScreenToGraph(0, 0, width, height, saved);
    int pictureWidth = 0, pictureHeight = 0;
    QueryGraphSize(w.inactivePictureGraph, &pictureWidth, &pictureHeight);
    // A picture with alpha lies over the screen; any other covers it.
    const int transparent = w.inactivePictureImage.format.alphaWidth != 0 || w.inactivePictureAlpha.pixels != nullptr;
    if (pictureWidth == width && pictureHeight == height) PutGraph(0, 0, w.inactivePictureGraph, transparent);
    else PutGraphStretched(0, 0, width, height, w.inactivePictureGraph, transparent);
    PresentScreen();
    if (saved > 0) {
        PutGraph(0, 0, saved, FALSE);
        ReleaseGraph(saved);
    }

    g.noVSync = noVSync;
    RestoreDrawSettings(&settings);
    w.drawingInactivePicture = 0;
    return 0;
}

} // namespace

int PaintWindow(HDC dc, const RECT *updateRect, int force)
{
    WindowStateRecord &w = WindowState;
    w.paintedOnce = 1;
    if (w.paintDisabled) return 0;
    if (ShowsInactivePicture()) {
        if (!w.minimised) DrawInactivePicture();
        return 0;
    }
    const bool initialised = LibraryFlags.initialised != 0;
    // What lies around a centred picture was painted over: the hardware flip
    // paints its border bands again.
    if (initialised) w.borderRepaintRequested = 1;
    if ((!initialised && w.windowRegion == nullptr) || force) FillBackground(dc, updateRect);
    if ((initialised || w.windowRegion != nullptr) && GetTargetScreen() == SCREEN_BACK) RepaintScreen(updateRect);
    return 0;
}

int DrawInactivePicture()
{
    WindowStateRecord &w = WindowState;
    if (w.endState == 1) return 0;
    if (!HasInactivePicture()) return -1;
    // The drawing calls would otherwise wait for the window to become active.
    const int32_t alwaysRun = w.alwaysRun;
    w.alwaysRun = 1;
    const int result = DrawPictureOverScreen();
    w.alwaysRun = alwaysRun;
    return result;
}

int HasInactivePicture() { return WindowState.inactivePictureImage.pixels != nullptr; }

int DiscardInactivePicture()
{
    WindowStateRecord &w = WindowState;
    if (w.inactivePictureGraph > 0) ReleaseGraph(w.inactivePictureGraph);
    w.inactivePictureGraph = 0;
    FreeBaseImagePixels(&w.inactivePictureImage);
    FreeBaseImagePixels(&w.inactivePictureAlpha);
    return 0;
}

int SetInactivePicture(const wchar_t *path)
{
    BASEIMAGE color = {}, alpha = {};
    const int read = ReadColorAndAlphaImages(path, nullptr, 0, 0, nullptr, 0, 0, &color, &alpha, 0);
    return KeepInactivePicture(read, color, alpha);
}

int SetInactivePictureA(const char *path)
{
    wchar_t buffer[PATH_BUFFER_UNITS];
    return SetInactivePicture(PathToWide(path, buffer, sizeof buffer));
}

int SetInactivePictureFromMemory(const void *data, int size)
{
    if (data == nullptr) return 0;
    BASEIMAGE color = {}, alpha = {};
    const int read = ReadColorAndAlphaImages(nullptr, data, size, 1, nullptr, 0, 1, &color, &alpha, 0);
    return KeepInactivePicture(read, color, alpha);
}

int SetWindowPaintEnabled(int flag)
{
    WindowState.paintDisabled = !flag;
    return 0;
}

} // namespace Quarn
