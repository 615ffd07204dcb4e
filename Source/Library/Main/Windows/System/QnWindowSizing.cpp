// The rules for a window the user resizes by dragging an edge or a corner:
// with the drawing following the window the screen's aspect ratio is kept
// and the extend rate follows the new size; otherwise the size stays between
// the minimum and the screen times the rate. The rules are plain arithmetic
// on rectangles, so that they can be checked without a window; the window
// procedure applies them to WM_SIZING.

#include "Graphics/QnGraphics.h"
#include "System/QnWindow.h"

namespace Quarn {

namespace {

constexpr int SMALLEST_SIDE = 16;

bool MovesLeftEdge(int edge) { return edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT; }
bool MovesTopEdge(int edge) { return edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT; }

// Whether a limit was broken; the value is then set to that limit.
bool ClampToLimits(int *value, bool minimumSet, int minimum, bool maximumSet, int maximum)
{
    if (minimumSet && *value < minimum) {
        *value = minimum;
        return true;
    }
    if (maximumSet && *value > maximum) {
        *value = maximum;
        return true;
    }
    return false;
}

// The aspect-kept size: led by the width or the height, each handing over to
// the other once when its derived side breaks a limit. Limits that no size of
// the screen's aspect meets end the exchange there instead of looping.
void KeepAspect(const SizingRequest &r, bool widthLed, int *width, int *height, double *rate)
{
    for (int pass = 0; pass < 2; ++pass) {
        if (widthLed) {
            const int limit = r.monitorWidth - r.frameWidth;
            if (*width > limit) *width = limit;
            *height = *width * r.screenHeight / r.screenWidth;
            *rate = static_cast<double>(*width) / r.screenWidth;
            if (!ClampToLimits(height, r.minimumSet, r.minimumHeight, r.maximumSet, r.maximumHeight)) return;
        } else {
            const int limit = r.monitorHeight - r.frameHeight;
            if (*height > limit) *height = limit;
            *width = *height * r.screenWidth / r.screenHeight;
            *rate = static_cast<double>(*height) / r.screenHeight;
            if (!ClampToLimits(width, r.minimumSet, r.minimumWidth, r.maximumSet, r.maximumWidth)) return;
        }
        widthLed = !widthLed;
    }
}

} // namespace

void ComputeSizingRect(const SizingRequest &r, RECT *rect, double *rate)
{
    int outerWidth = rect->right - rect->left;
    int outerHeight = rect->bottom - rect->top;
    if (outerWidth > r.monitorWidth) outerWidth = r.monitorWidth;
    if (outerHeight > r.monitorHeight) outerHeight = r.monitorHeight;
    int width = outerWidth - r.frameWidth;
    int height = outerHeight - r.frameHeight;

    if (r.keepAspect) {
        ClampToLimits(&width, r.minimumSet, r.minimumWidth, r.maximumSet, r.maximumWidth);
        ClampToLimits(&height, r.minimumSet, r.minimumHeight, r.maximumSet, r.maximumHeight);
        const bool wide = static_cast<double>(width) / r.screenWidth > static_cast<double>(height) / r.screenHeight;
        const int edge = r.edge;
        const bool widthLed = edge == WMSZ_LEFT || edge == WMSZ_RIGHT ||
                              (edge != WMSZ_TOP && edge != WMSZ_BOTTOM && wide);
        KeepAspect(r, widthLed, &width, &height, rate);
        if (width < SMALLEST_SIDE || height < SMALLEST_SIDE) {
            // The smaller side of the screen becomes 16 pixels.
            if (r.screenWidth <= r.screenHeight) {
                width = SMALLEST_SIDE;
                height = SMALLEST_SIDE * r.screenHeight / r.screenWidth;
            } else {
                height = SMALLEST_SIDE;
                width = SMALLEST_SIDE * r.screenWidth / r.screenHeight;
            }
            *rate = static_cast<double>(width) / r.screenWidth;
        }
        if (MovesLeftEdge(edge)) rect->left = rect->right - width - r.frameWidth;
        else rect->right = rect->left + width + r.frameWidth;
        if (MovesTopEdge(edge)) rect->top = rect->bottom - height - r.frameHeight;
        else rect->bottom = rect->top + height + r.frameHeight;
        return;
    }

    // No side goes below 16 pixels, whatever minimum was set.
    int minimumWidth = r.minimumSet ? r.minimumWidth : SMALLEST_SIDE;
    int minimumHeight = r.minimumSet ? r.minimumHeight : SMALLEST_SIDE;
    if (minimumWidth < SMALLEST_SIDE) minimumWidth = SMALLEST_SIDE;
    if (minimumHeight < SMALLEST_SIDE) minimumHeight = SMALLEST_SIDE;
    int maximumWidth = static_cast<int>(r.screenWidth * r.rateX);
    int maximumHeight = static_cast<int>(r.screenHeight * r.rateY);
    if (r.maximumSet && r.maximumWidth < maximumWidth) maximumWidth = r.maximumWidth;
    if (r.maximumSet && r.maximumHeight < maximumHeight) maximumHeight = r.maximumHeight;
    int limitedWidth = width;
    if (limitedWidth < minimumWidth) limitedWidth = minimumWidth;
    else if (limitedWidth > maximumWidth) limitedWidth = maximumWidth;
    if (limitedWidth != width) {
        const bool right = r.edge == WMSZ_RIGHT || r.edge == WMSZ_TOPRIGHT || r.edge == WMSZ_BOTTOMRIGHT;
        if (right) rect->right = rect->left + limitedWidth + r.frameWidth;
        else rect->left = rect->right - limitedWidth - r.frameWidth;
    }
    int limitedHeight = height;
    if (limitedHeight < minimumHeight) limitedHeight = minimumHeight;
    else if (limitedHeight > maximumHeight) limitedHeight = maximumHeight;
    if (limitedHeight != height) {
        const bool bottom = r.edge == WMSZ_BOTTOM || r.edge == WMSZ_BOTTOMLEFT || r.edge == WMSZ_BOTTOMRIGHT;
        if (bottom) rect->bottom = rect->top + limitedHeight + r.frameHeight;
        else rect->top = rect->bottom - limitedHeight - r.frameHeight;
    }
}

int AdjustSizingRect(int edge, RECT *rect)
{
    WindowStateRecord &w = WindowState;
    RECT window, client;
    if (!GetWindowRect(w.mainWindow, &window) || !GetClientRect(w.mainWindow, &client)) return 0;
    SizingRequest r = {};
    r.edge = edge;
    r.frameWidth = (window.right - window.left) - client.right;
    r.frameHeight = (window.bottom - window.top) - client.bottom;
    RECT monitor;
    GetFullScreenMonitorRect(&monitor);
    r.monitorWidth = monitor.right - monitor.left;
    r.monitorHeight = monitor.bottom - monitor.top;
    GetScreenSizeForWindow(&r.screenWidth, &r.screenHeight);
    if (r.screenWidth <= 0 || r.screenHeight <= 0) return 0;
    r.rateX = w.extendRateX <= 0.0 ? 1.0 : w.extendRateX;
    r.rateY = w.extendRateY <= 0.0 ? 1.0 : w.extendRateY;
    r.keepAspect = !w.fixedScale && !w.userSizeSet;
    r.minimumSet = w.minimumSet != 0;
    r.minimumWidth = w.minimumWidth;
    r.minimumHeight = w.minimumHeight;
    r.maximumSet = w.maximumSet != 0;
    r.maximumWidth = w.maximumWidth;
    r.maximumHeight = w.maximumHeight;
    double rate = r.rateX;
    ComputeSizingRect(r, rect, &rate);
    if (r.keepAspect) w.extendRateX = w.extendRateY = rate;
    return 0;
}

} // namespace Quarn
