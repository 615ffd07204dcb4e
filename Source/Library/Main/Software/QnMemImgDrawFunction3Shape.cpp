// The software renderer's shape frame and its simplest shapes: single
// pixels, lists of raw pixels, filled boxes and lines, drawn into memory
// images by the graphics front end's software path (its pixel, box, line and
// thick-outline functions) with colours already in the target's format.
// The frame (destination checks, draw area, colour preparation, mode
// decision) lives here; the per-pixel blends are in
// QnMemImgDrawFunction3Shape.h; circles, ellipses and flood fills in the
// sibling sources.

#include "Software/QnMemImgDrawFunction3Shape.h"

#include "Quarn/QnGraphics.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstdlib>

namespace Quarn {

bool ResolveShapeTarget(const MEMIMG *dest, bool refuseFlagged, ShapeTarget *target)
{
    if (dest == nullptr || !IsMemImgValid(dest) || dest->pixels == nullptr || dest->width <= 0 ||
        dest->height <= 0)
        return false;
    const MEMIMGSTORE &store = *dest->store;
    if (store.colorFormat == nullptr) return false;
    if (refuseFlagged && (store.paletteFlag || store.alphaFlag)) return false;
    // The blends know 2-byte R5G6B5 and 4-byte X8R8G8B8 pixels only: a
    // palette image's 1-byte pixels or a 16-bit image's 4-byte alpha pixels
    // would be read with the wrong size, so such images get nothing.
    const int bytes = store.colorType == MEMIMG_COLOR_16 ? 2 : store.colorType == MEMIMG_COLOR_32 ? 4 : 0;
    if (bytes == 0 || MemImgBytesPerPixel(store) != bytes) return false;

    const RECT &clip = MemImgDrawState.clipRect;
    target->pixels = static_cast<uint8_t *>(dest->pixels);
    target->pitch = store.pitch;
    target->type = store.colorType;
    target->width = dest->width;
    target->height = dest->height;
    target->x1 = std::max<int>(clip.left, 0);
    target->y1 = std::max<int>(clip.top, 0);
    target->x2 = std::min<int>(clip.right, dest->width);
    target->y2 = std::min<int>(clip.bottom, dest->height);
    return true;
}

bool PrepareShapePaint(uint32_t color, int type, ShapePaint *paint)
{
    const MemImgDrawStateRecord &state = MemImgDrawState;
    const uint32_t bright = state.brightColor;
    if (type == MEMIMG_COLOR_16) color &= 0xFFFFu;
    if ((bright & 0xFFFFFFu) != 0xFFFFFFu) {
        // Each channel times the bright byte, >> 8: for 16-bit pixels the 5-
        // and 6-bit fields themselves, not their 8-bit expansions.
        uint32_t out = type == MEMIMG_COLOR_32 ? color & 0xFF000000u : 0;
        for (int c = 0; c < 3; ++c) {
            const uint32_t b = bright >> (8 * c) & 0xFF;
            if (type == MEMIMG_COLOR_32)
                out |= (uint32_t(Channel32(color, c)) * b >> 8) << (8 * c);
            else
                out |= (uint32_t(Channel16(color, c)) * b >> 8) << SHIFT16[c];
        }
        color = out;
    }
    const int p = std::clamp<int>(state.blendParam, 0, 255);
    int mode = state.blendMode;
    if (mode == 1 && p == 255) mode = 0;
    if ((mode == 1 || mode == 2 || mode == 3) && p == 0) return false;
    if (!(mode >= 0 && mode <= 4) && mode != 10 && mode != 11) return false;
    paint->color = color;
    paint->mode = mode;
    paint->param = p;
    return true;
}

// ---- Pixels ------------------------------------------------------------------------

void MemImagePlot(MEMIMG *dest, int x, int y, uint32_t color)
{
    ShapeTarget t;
    if (!ResolveShapeTarget(dest, true, &t) || !t.Inside(x, y)) return;
    DrawShape(t, color, [&](const auto &blend) { blend.Pixel(t.At(x, y)); });
}

void MemImagePlotBatch(MEMIMG *dest, const PLOTPOINT *records, int count)
{
    ShapeTarget t;
    if (records == nullptr || count <= 0 || !ResolveShapeTarget(dest, false, &t)) return;
    for (int i = 0; i < count; ++i) {
        const PLOTPOINT &r = records[i];
        if (!t.Inside(r.x, r.y)) continue;
        if (t.type == MEMIMG_COLOR_32)
            StoreShape32(t.At(r.x, r.y), r.color);
        else
            StoreShape16(t.At(r.x, r.y), r.color);
    }
}

// ---- Boxes -------------------------------------------------------------------------

void MemImageFillRect(MEMIMG *dest, const RECT *rect, uint32_t color)
{
    ShapeTarget t;
    if (!ResolveShapeTarget(dest, true, &t)) return;
    RECT r = {0, 0, dest->width, dest->height};
    if (rect != nullptr) {
        r.left = std::min(rect->left, rect->right);
        r.right = std::max(rect->left, rect->right);
        r.top = std::min(rect->top, rect->bottom);
        r.bottom = std::max(rect->top, rect->bottom);
    }
    const RECT area = {t.x1, t.y1, t.x2, t.y2};
    if (t.Empty()) return;
    ClipRectToRect(&r, &area);
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return;
    DrawShape(t, color, [&](const auto &blend) {
        uint8_t *row = t.At(r.left, r.top);
        // Rows that follow each other without a gap are one span.
        if (ptrdiff_t(w) * t.Bytes() == t.pitch) {
            blend.Span(row, w * h);
            return;
        }
        for (int i = 0; i < h; ++i, row += t.pitch) blend.Span(row, w);
    });
}

void MemImageFillBox(MEMIMG *dest, int x1, int y1, int x2, int y2, uint32_t color)
{
    const RECT r = {x1, y1, x2, y2};
    MemImageFillRect(dest, &r, color);
}

// ---- Lines -------------------------------------------------------------------------

namespace {

// Truncation toward zero of a clipping intercept, kept inside the int range
// (intercepts of far-away lines can lie beyond it).
int64_t TruncClip(double v)
{
    if (!(v > -4.0e18)) return v != v ? 0 : INT64_MIN / 2;
    if (v > 4.0e18) return INT64_MAX / 2;
    return int64_t(v);
}

} // namespace

void MemImageLine(MEMIMG *dest, int x1, int y1, int x2, int y2, uint32_t color)
{
    ShapeTarget t;
    if (!ResolveShapeTarget(dest, false, &t) || t.Empty()) return;
    const int64_t cx1 = t.x1, cy1 = t.y1, cx2 = t.x2, cy2 = t.y2;
    if (std::min(y1, y2) >= cy2 || std::min(x1, x2) >= cx2 || std::max(y1, y2) < cy1 || std::max(x1, x2) < cx1)
        return;

    // Slopes and intercepts in double: the coordinate differences may not
    // fit 32 bits.
    const double dx = double(x2) - double(x1), dy = double(y2) - double(y1);
    const double a = y1 == y2 ? 0.0 : dx / dy;   // x per row
    const double b = x1 == x2 ? 0.0 : dy / dx;   // y per column
    const double ix = double(x1) - double(y1) * a;
    const double iy = double(y1) - double(x1) * b;
    auto xAt = [&](int64_t row) { return TruncClip(double(row) * a + ix); };
    auto yAt = [&](int64_t column) { return TruncClip(double(column) * b + iy); };

    int64_t sx = x1, sy = y1, ex = x2, ey = y2;
    if (sx < cx1) sx = cx1, sy = yAt(cx1);
    else if (sx >= cx2) sx = cx2 - 1, sy = yAt(cx2 - 1);
    if (ex < cx1) ex = cx1 - 1, ey = yAt(cx1 - 1);
    else if (ex >= cx2) ex = cx2, ey = yAt(cx2);
    if (sy < cy1) sy = cy1, sx = xAt(cy1);
    else if (sy >= cy2) sy = cy2 - 1, sx = xAt(cy2 - 1);
    if (ey < cy1) ey = cy1 - 1, ex = xAt(cy1 - 1);
    else if (ey >= cy2) ey = cy2, ex = xAt(cy2);
    sx = std::clamp(sx, cx1, cx2 - 1);
    sy = std::clamp(sy, cy1, cy2 - 1);
    ex = std::clamp(ex, cx1 - 1, cx2);
    ey = std::clamp(ey, cy1 - 1, cy2);

    int64_t ddx = ex - sx, ddy = ey - sy;
    if (ddx == 0 && ddy == 0) return;
    const int stepX = ddx < 0 ? -1 : 1, stepY = ddy < 0 ? -1 : 1;
    ddx = std::abs(ddx);
    ddy = std::abs(ddy);

    // Near a clipped end the walk can round onto the row or column just
    // outside the draw area; both coordinates only move one way, so the first
    // pixel outside ends the line.
    DrawShape(t, color, [&](const auto &blend) {
        int64_t x = sx, y = sy;
        const bool alongX = ddx >= ddy;
        const int64_t major = alongX ? ddx : ddy, minor = alongX ? ddy : ddx;
        int64_t e = major / 2;
        for (int64_t i = 0; i < major; ++i) {
            if (!t.Inside(x, y)) break;
            blend.Pixel(t.At(x, y));
            e += minor;
            if (alongX) x += stepX; else y += stepY;
            if (e >= major) {
                if (alongX) y += stepY; else x += stepX;
                e -= major;
            }
        }
    });
}

void MemImageLineRect(MEMIMG *dest, int x1, int y1, int x2, int y2, uint32_t color)
{
    // Top row whole, right column below it, bottom row without its last
    // pixel, left column between: every outline pixel once. Sums in 64 bits
    // and clamped, so boxes at the int range's edge cannot wrap.
    auto c = [](int64_t v) { return int(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); };
    const int right = c(int64_t(x2) - 1), below = c(int64_t(y1) + 1), bottom = c(int64_t(y2) - 1);
    MemImageLine(dest, x1, y1, x2, y1, color);
    MemImageLine(dest, right, below, right, y2, color);
    MemImageLine(dest, x1, bottom, right, bottom, color);
    MemImageLine(dest, x1, below, x1, bottom, color);
}

void MemImageLineBatch(MEMIMG *dest, const PLOTSEGMENT *records, int count)
{
    if (records == nullptr) return;
    for (int i = 0; i < count; ++i)
        MemImageLine(dest, records[i].x1, records[i].y1, records[i].x2, records[i].y2, records[i].color);
}

} // namespace Quarn
