// Capturing the desktop into a graph: a rectangle of what the desktop shows
// (other programs' windows and this one's alike) is copied through a GDI DIB
// section and transferred into a graph at a point. Programs call it for
// screenshots of the whole desktop; the copies of the engine's own draw
// target are in Graphics/QnGraphicsScreenCopy.cpp.

#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphics.h"

#include "System/QnWindow.h"

#include <algorithm>
#include <cstdint>

namespace Quarn {

namespace {

// The desktop window's rectangle in the desktop's real pixels: with display
// scaling the window rectangle is in scaled units, and the device context
// reports the real size.
RECT RealDesktopRect(HDC desktop)
{
    RECT rect{};
    GetWindowRect(GetDesktopWindow(), &rect);
    const int realWidth = GetDeviceCaps(desktop, DESKTOPHORZRES);
    const int realHeight = GetDeviceCaps(desktop, DESKTOPVERTRES);
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (realWidth > 0 && realHeight > 0 && width > 0 && height > 0 && (realWidth != width || realHeight != height)) {
        rect.left = static_cast<int>(int64_t{rect.left} * realWidth / width);
        rect.right = static_cast<int>(int64_t{rect.right} * realWidth / width);
        rect.top = static_cast<int>(int64_t{rect.top} * realHeight / height);
        rect.bottom = static_cast<int>(int64_t{rect.bottom} * realHeight / height);
    }
    return rect;
}

} // namespace

int CaptureDesktopToGraph(int x1, int y1, int x2, int y2, int graph, int destX, int destY)
{
    int graphWidth = 0, graphHeight = 0;
    if (QueryGraphSize(graph, &graphWidth, &graphHeight) != 0 || x1 >= x2 || y1 >= y2) return -1;

    HWND desktopWindow = GetDesktopWindow();
    HDC desktop = GetDC(desktopWindow);
    if (desktop == nullptr) return -1;
    const RECT area = RealDesktopRect(desktop);

    // What lies left of or above the desktop is cut, and the destination
    // point moves with the cut.
    int64_t left = x1, top = y1, dx = destX, dy = destY;
    if (left < area.left) {
        dx += area.left - left;
        left = area.left;
    }
    if (top < area.top) {
        dy += area.top - top;
        top = area.top;
    }
    int64_t width = std::min<int64_t>(area.right, x2) - left;
    int64_t height = std::min<int64_t>(area.bottom, y2) - top;
    width = std::min<int64_t>(width, graphWidth - dx);
    height = std::min<int64_t>(height, graphHeight - dy);
    if (width <= 0 || height <= 0) {
        ReleaseDC(desktopWindow, desktop);
        return -1;
    }

    HDC windowDc = GetDC(WindowState.mainWindow);
    HDC memory = windowDc != nullptr ? CreateCompatibleDC(windowDc) : nullptr;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = static_cast<LONG>(width);
    info.bmiHeader.biHeight = -static_cast<LONG>(height);   // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    HBITMAP section =
        memory != nullptr ? CreateDIBSection(windowDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    if (windowDc != nullptr) ReleaseDC(WindowState.mainWindow, windowDc);
    int result = -1;
    if (section != nullptr && bits != nullptr) {
        HGDIOBJ old = SelectObject(memory, section);
        BitBlt(memory, 0, 0, static_cast<int>(width), static_cast<int>(height), desktop, static_cast<int>(left),
               static_cast<int>(top), SRCCOPY);
        GdiFlush();
        SelectObject(memory, old);

        BASEIMAGE captured{};
        SetXrgb8ColorFormat(&captured.format);
        captured.width = static_cast<int>(width);
        captured.height = static_cast<int>(height);
        captured.pitch = static_cast<int>(width) * 4;
        captured.pixels = bits;
        const RECT source = {0, 0, captured.width, captured.height};
        // The transfer's answer is passed on: a graph that took nothing has
        // not been captured into.
        result = BltBitmapOrBaseImageToGraphAt(nullptr, nullptr, nullptr, 0, &captured, nullptr, &source,
                                               static_cast<int>(dx), static_cast<int>(dy), graph) < 0
                     ? -1
                     : 0;
    }
    ReleaseDC(desktopWindow, desktop);
    if (section != nullptr) DeleteObject(section);
    if (memory != nullptr) DeleteDC(memory);
    return result;
}

} // namespace Quarn
