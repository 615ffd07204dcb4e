// The 2D shapes of the graphics front end: rectangles, lines, circles,
// ellipses, triangles, quadrangles, rounded rectangles, pixels and the flood
// fill of the draw target. Each shape goes to its G_Hw_ dispatcher while a
// hardware back end draws, else to its software bridge (QnGraphicsShape.h),
// inside one bracket that applies the mask and, on a device that cannot
// subtract, the emulation of blend mode 3. Four shapes are made of others and
// run no bracket of their own: DrawRectangle, the thick line, the rounded
// rectangle and the flood fill. Programs, the heap block map and the
// anti-aliased and Z-buffer shapes call them.

#include "Graphics/QnGraphicsShape.h"

#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsPolygon.h"
#include "Graphics/QnGraphicsState.h"
#include "Filter/QnMask.h"
#include "System/QnWindow.h"
#include "Quarn/QnMemImgShape.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>

namespace Quarn {

namespace {

// A bracket rectangle before clamping, in 64 bits: a shape near either end
// of the int range widens past it.
struct WideRect {
    int64_t x1, y1, x2, y2;
};

WideRect CornerBounds(std::initializer_list<int> xs, std::initializer_list<int> ys)
{
    return {std::min(xs), std::min(ys), std::max(xs), std::max(ys)};
}

// Steps every bracketed shape takes before its own argument checks: nothing
// at all on an empty draw area, and the wait while the window is inactive.
bool OpenShapeBracket()
{
    if (GraphicsState.drawAreaEmpty) return false;
    if (!WindowState.active && !WindowState.activationInProgress) WaitWhileInactive();
    return true;
}

// The rest of the bracket. The rectangle is made only when the mask or the
// subtraction emulation needs it; the shape itself always gets its own,
// unclamped arguments.
template <class Bounds, class Hardware, class Software>
int RunShapeBracket(Bounds bounds, Hardware hardwareDraw, Software softwareDraw)
{
    GraphicsStateRecord &g = GraphicsState;
    const bool hardware = g.hardware != 0;
    if (hardware) BeginHardware2DDraw();
    const bool emulateSubtract = hardware && g.blendMode == BLEND_SUB && !g.canSubtractBlend;
    const bool masked = MaskScreenState.maskActive != 0;
    if (!emulateSubtract && !masked) return hardware ? hardwareDraw() : softwareDraw();

    const WideRect wide = bounds();
    const RECT &area = g.drawArea;
    const int x1 = static_cast<int>(std::clamp<int64_t>(wide.x1, area.left, area.right));
    const int y1 = static_cast<int>(std::clamp<int64_t>(wide.y1, area.top, area.bottom));
    const int x2 = static_cast<int>(std::clamp<int64_t>(wide.x2, area.left, area.right));
    const int y2 = static_cast<int>(std::clamp<int64_t>(wide.y2, area.top, area.bottom));
    if (masked) SaveMaskAreaBeforeDraw(x1, y1, x2, y2);
    int result;
    if (emulateSubtract) {
        BeginSubtractBlendEmulation(x1, y1, x2, y2);
        result = hardwareDraw();
        EndSubtractBlendEmulation(x1, y1, x2, y2);
    } else {
        result = hardware ? hardwareDraw() : softwareDraw();
    }
    if (masked) ApplyMaskAfterDraw(x1, y1, x2, y2);
    return result;
}

// The arrays of pixels and lines: bracketed over the whole target, since
// their records may lie anywhere on it.
template <class Record, class Hardware, class Software>
int DrawBatchOverTarget(const Record *records, int count, Hardware hardwareBatch, Software softwareBatch)
{
    if (!OpenShapeBracket()) return 0;
    if (records == nullptr || count <= 0) return 0;
    const GraphicsStateRecord &g = GraphicsState;
    return RunShapeBracket([&] { return WideRect{0, 0, g.targetWidth, g.targetHeight}; },
                           [&] { return hardwareBatch(records, count); },
                           [&] {
                               softwareBatch(g.softDrawImage, records, count);
                               return 0;
                           });
}

// Sets the draw area directly, without the flush and the viewport of
// SetDrawClipRect: the rounded rectangle's corners and its way back.
void PlaceDrawAreaDirectly(const RECT &area, const float *areaF)
{
    GraphicsStateRecord &g = GraphicsState;
    g.drawArea = area;
    SetMemImgDrawArea(&g.drawArea);
    std::copy(areaF, areaF + 4, g.drawAreaF);
}

} // namespace

// ---- Rectangles ------------------------------------------------------------------------------------

int DrawRectangle(int x1, int y1, int x2, int y2, uint32_t color, int fill)
{
    return fill != 0 ? FillRectangle(x1, y1, x2, y2, color) : OutlineRectangle(x1, y1, x2, y2, color);
}

int FillRectangle(int x1, int y1, int x2, int y2, uint32_t color)
{
    if (!OpenShapeBracket()) return 0;
    return RunShapeBracket([&] { return WideRect{x1, y1, x2, y2}; },
                           [&] { return G_Hw_FillBox(x1, y1, x2, y2, color); },
                           [&] { return G_Sw_FillBox(x1, y1, x2, y2, color); });
}

int OutlineRectangle(int x1, int y1, int x2, int y2, uint32_t color)
{
    if (!OpenShapeBracket()) return 0;
    return RunShapeBracket([&] { return WideRect{x1, y1, x2, y2}; },
                           [&] { return G_Hw_DrawBoxOutline(x1, y1, x2, y2, color); },
                           [&] { return G_Sw_DrawBoxOutline(x1, y1, x2, y2, color); });
}

// ---- Lines -------------------------------------------------------------------------------------------

int DrawLineShape(int x1, int y1, int x2, int y2, uint32_t color, int thickness)
{
    if (thickness > 1) return DrawThickLineShape(x1, y1, x2, y2, color, thickness);
    if (!OpenShapeBracket()) return 0;
    const int64_t t = thickness;
    return RunShapeBracket(
        [&] {
            return WideRect{std::min(x1, x2) - t, std::min(y1, y2) - t, std::max(x1, x2) + t + 1,
                            std::max(y1, y2) + t + 1};
        },
        [&] { return G_Hw_DrawSegment(x1, y1, x2, y2, color); },
        [&] { return G_Sw_DrawSegment(x1, y1, x2, y2, color); });
}

int DrawThickLineShape(int x1, int y1, int x2, int y2, uint32_t color, int thickness)
{
    if (thickness <= 1) return DrawLineShape(x1, y1, x2, y2, color, 1);
    // An odd thickness centres exactly on a vertical or horizontal line: a
    // box. An even one cannot, and goes the slanted way even then.
    const int64_t half = thickness / 2;
    if (thickness % 2 == 1 && x1 == x2)
        return FillRectangle(SaturateToInt(x1 - half), y1, SaturateToInt(x1 - half + thickness), y2, color);
    if (thickness % 2 == 1 && y1 == y2)
        return FillRectangle(x1, SaturateToInt(y1 - half), x2, SaturateToInt(y1 - half + thickness), color);

    // A quadrangle reaching half the thickness to each side of the line.
    const float w = static_cast<float>(thickness) * 0.5f;
    const float dx = static_cast<float>(static_cast<int64_t>(x1) - x2);
    const float dy = static_cast<float>(static_cast<int64_t>(y2) - y1);
    const float length = std::sqrt(dx * dx + dy * dy);
    // Coincident ends have no direction to widen across.
    if (length == 0.0f) return 0;
    const float k = w / length;
    const float ox = k * dy;
    const float oy = k * dx;
    const float fx1 = static_cast<float>(x1), fy1 = static_cast<float>(y1);
    const float fx2 = static_cast<float>(x2), fy2 = static_cast<float>(y2);

    if (GraphicsState.hardware) {
        int red = 0, green = 0, blue = 0;
        UnpackScreenColor(color, &red, &green, &blue);
        const uint32_t argb = 0xFF000000u | static_cast<uint32_t>(red) << 16 | static_cast<uint32_t>(green) << 8 |
                              static_cast<uint32_t>(blue);
        // Strip order: both ends on one side, then both on the other.
        const VTX2D_SIMPLE strip[4] = {
            {fx1 + ox, fy1 + oy, 0.0f, 0.0f, argb},
            {fx2 + ox, fy2 + oy, 0.0f, 0.0f, argb},
            {fx1 - ox, fy1 - oy, 0.0f, 0.0f, argb},
            {fx2 - ox, fy2 - oy, 0.0f, 0.0f, argb},
        };
        DrawSimpleVertexList2D(strip, 4, PRIMITIVE_TRIANGLE_STRIP, UNTEXTURED_GRAPH, 0, 0);
        return 0;
    }
    // Straight to the bridge, without the bracket: no mask applies.
    G_Sw_DrawQuad(TruncFloatToInt(fx1 + ox), TruncFloatToInt(fy1 + oy), TruncFloatToInt(fx2 + ox),
                  TruncFloatToInt(fy2 + oy), TruncFloatToInt(fx2 - ox), TruncFloatToInt(fy2 - oy),
                  TruncFloatToInt(fx1 - ox), TruncFloatToInt(fy1 - oy), color, 1);
    return 0;
}

int DrawLineSegments(const PLOTSEGMENT *segments, int count)
{
    return DrawBatchOverTarget(segments, count, G_Hw_DrawLineList, MemImageLineBatch);
}

// ---- Circles and ellipses -------------------------------------------------------------------------

int DrawCircleShape(int cx, int cy, int radius, uint32_t color, int fill, int thickness)
{
    if (!OpenShapeBracket()) return 0;
    if (radius < 0) return 0;
    // A ring reaches half its thickness beyond the radius; the mask must
    // cover all of it.
    const int64_t reach = static_cast<int64_t>(radius) + 1 + (thickness == 1 ? 0 : std::max(thickness / 2, 0));
    const auto bounds = [&] { return WideRect{cx - reach, cy - reach, cx + reach, cy + reach}; };
    if (thickness == 1)
        return RunShapeBracket(bounds, [&] { return G_Hw_DrawCircle(cx, cy, radius, color, fill, 0, 0); },
                               [&] { return G_Sw_DrawCircle(cx, cy, radius, color, fill, 0, 0); });
    return RunShapeBracket(bounds, [&] { return G_Hw_DrawCircleThick(cx, cy, radius, color, thickness); },
                           [&] { return G_Sw_DrawCircleThick(cx, cy, radius, color, thickness); });
}

int DrawEllipseShape(int cx, int cy, int rx, int ry, uint32_t color, int fill, int thickness)
{
    if (!OpenShapeBracket()) return 0;
    if (rx <= 0 || ry <= 0) return 0;
    const int64_t widen = 1 + (thickness == 1 ? 0 : std::max(thickness / 2, 0));
    const auto bounds = [&] {
        return WideRect{cx - (rx + widen), cy - (ry + widen), cx + (rx + widen), cy + (ry + widen)};
    };
    if (thickness == 1)
        return RunShapeBracket(bounds, [&] { return G_Hw_DrawEllipse(cx, cy, rx, ry, color, fill, 0, 0); },
                               [&] { return G_Sw_DrawEllipse(cx, cy, rx, ry, color, fill, 0, 0); });
    return RunShapeBracket(bounds, [&] { return G_Hw_DrawEllipseThick(cx, cy, rx, ry, color, thickness); },
                           [&] { return G_Sw_DrawEllipseThick(cx, cy, rx, ry, color, thickness); });
}

int DrawEllipseInRect(int x1, int y1, int x2, int y2, uint32_t color, int fill)
{
    if (!OpenShapeBracket()) return 0;
    if (x1 >= x2 || y1 >= y2) return 0;
    const int64_t width = static_cast<int64_t>(x2) - x1;
    const int64_t height = static_cast<int64_t>(y2) - y1;
    const int hx = static_cast<int>(width / 2);
    const int hy = static_cast<int>(height / 2);
    // With an even size the right half and the lower half are drawn one
    // pixel narrower, so the shape fills x1 .. x2 - 1 and y1 .. y2 - 1.
    const int evenWidth = width == 2 * static_cast<int64_t>(hx) ? 1 : 0;
    const int evenHeight = height == 2 * static_cast<int64_t>(hy) ? 1 : 0;
    const int cx = x1 + hx;
    const int cy = y1 + hy;
    const auto bounds = [&] { return WideRect{x1 - int64_t{1}, y1 - int64_t{1}, x2 + int64_t{1}, y2 + int64_t{1}}; };
    if (hx == hy)
        return RunShapeBracket(bounds,
                               [&] { return G_Hw_DrawCircle(cx, cy, hx, color, fill, evenWidth, evenHeight); },
                               [&] { return G_Sw_DrawCircle(cx, cy, hx, color, fill, evenWidth, evenHeight); });
    return RunShapeBracket(
        bounds, [&] { return G_Hw_DrawEllipse(cx, cy, hx, hy, color, fill, evenWidth, evenHeight); },
        [&] { return G_Sw_DrawEllipse(cx, cy, hx, hy, color, fill, evenWidth, evenHeight); });
}

// ---- Triangles and quadrangles ------------------------------------------------------------------

int DrawTriangleShape(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t color, int fill)
{
    if (!OpenShapeBracket()) return 0;
    return RunShapeBracket([&] { return CornerBounds({x1, x2, x3}, {y1, y2, y3}); },
                           [&] { return G_Hw_DrawTriangle2D(x1, y1, x2, y2, x3, y3, color, fill); },
                           [&] { return G_Sw_DrawTriangle2D(x1, y1, x2, y2, x3, y3, color, fill); });
}

int DrawQuadShape(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, uint32_t color, int fill)
{
    if (!OpenShapeBracket()) return 0;
    return RunShapeBracket([&] { return CornerBounds({x1, x2, x3, x4}, {y1, y2, y3, y4}); },
                           [&] { return G_Hw_DrawQuad(x1, y1, x2, y2, x3, y3, x4, y4, color, fill); },
                           [&] { return G_Sw_DrawQuad(x1, y1, x2, y2, x3, y3, x4, y4, color, fill); });
}

// ---- Rounded rectangle ------------------------------------------------------------------------------

int DrawRoundedRectangle(int x1, int y1, int x2, int y2, int rx, int ry, uint32_t color, int fill)
{
    GraphicsStateRecord &g = GraphicsState;
    if (rx <= 0) rx = 1;
    if (ry <= 0) ry = 1;
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    const int64_t width = static_cast<int64_t>(x2) - x1;
    const int64_t height = static_cast<int64_t>(y2) - y1;
    if (2 * static_cast<int64_t>(rx) > width) rx = static_cast<int>(width / 2);
    if (2 * static_cast<int64_t>(ry) > height) ry = static_cast<int>(height / 2);
    // All of these lie between the corners, so none leaves the int range.
    const int xl = x1 + rx;
    const int xr = x2 - rx;
    const int top = y1 + ry;
    const int bottom = y2 - ry;

    const RECT keptArea = g.drawArea;
    const RECT keptRequest = g.requestedDrawArea;
    float keptAreaF[4];
    std::copy(g.drawAreaF, g.drawAreaF + 4, keptAreaF);

    const RECT bands[3] = {{xl, y1, xr, y2}, {x1, top, xl, bottom}, {xr, top, x2, bottom}};
    if (fill != 0) {
        for (const RECT &band : bands) FillRectangle(band.left, band.top, band.right, band.bottom, color);
    } else {
        // The straight edges are the whole outline seen through the bands
        // between the corners.
        for (const RECT &band : bands) {
            RECT clip = band;
            ClipRectToRect(&clip, &keptArea);
            SetDrawClipRect(clip.left, clip.top, clip.right, clip.bottom);
            OutlineRectangle(x1, y1, x2, y2, color);
        }
        SetDrawClipRect(keptArea.left, keptArea.top, keptArea.right, keptArea.bottom);
        g.requestedDrawArea = keptRequest;
    }

    // Each corner is a quarter of the ellipse, drawn with the draw area
    // narrowed to that quarter. The right and lower centres sit one pixel
    // inside, on the last column and row of the rectangle's corner cells.
    struct Corner {
        RECT quarter;
        int cx, cy;
    };
    const Corner corners[4] = {
        {{x1, y1, xl, top}, xl, top},
        {{xr, y1, x2, top}, SaturateToInt(int64_t{xr} - 1), top},
        {{x1, bottom, xl, y2}, xl, SaturateToInt(int64_t{bottom} - 1)},
        {{xr, bottom, x2, y2}, SaturateToInt(int64_t{xr} - 1), SaturateToInt(int64_t{bottom} - 1)},
    };
    for (const Corner &corner : corners) {
        RECT area = corner.quarter;
        ClipRectToRect(&area, &keptArea);
        const float areaF[4] = {static_cast<float>(area.left), static_cast<float>(area.top),
                                static_cast<float>(area.right), static_cast<float>(area.bottom)};
        PlaceDrawAreaDirectly(area, areaF);
        DrawEllipseShape(corner.cx, corner.cy, rx, ry, color, fill, 1);
    }
    PlaceDrawAreaDirectly(keptArea, keptAreaF);
    return 0;
}

// ---- Pixels ------------------------------------------------------------------------------------------

int PlotPixel(int x, int y, uint32_t color)
{
    if (!OpenShapeBracket()) return 0;
    return RunShapeBracket([&] { return WideRect{x, y, x + int64_t{1}, y + int64_t{1}}; },
                           [&] { return G_Hw_DrawPoint(x, y, color); },
                           [&] {
                               MemImagePlot(GraphicsState.softDrawImage, x, y, color);
                               return 0;
                           });
}

int PlotPixels(const PLOTPOINT *points, int count)
{
    return DrawBatchOverTarget(points, count, G_Hw_DrawPointList, MemImagePlotBatch);
}

// ---- Flood fill --------------------------------------------------------------------------------------

namespace {

// A back end without a flood fill of its own: read the target back, fill
// the copy in software and draw it over the target as an opaque copy.
int EmulateHardwareFloodFill(int x, int y, uint32_t fillColor, uint64_t boundaryColor)
{
    GraphicsStateRecord &g = GraphicsState;
    const int width = g.targetWidth;
    const int height = g.targetHeight;
    if (width <= 0 || height <= 0) return -1;
    BASEIMAGE image = {};
    if (CreateXrgb8BaseImage(width, height, &image) < 0) return -1;
    const RECT whole = {0, 0, width, height};
    BASEIMAGE locked = {};
    // Never fill or draw a copy whose pixels were not read.
    if (LockTargetScreenPixels(&whole, &locked, -1, -1, -1, 0, 0) < 0) {
        FreeBaseImagePixels(&image);
        return -1;
    }
    CopyBaseImageWhole(0, 0, &locked, &image);
    UnlockTargetScreenPixels();

    MEMIMG copy = {};
    if (SetupMemImg(&copy, width, height, image.pitch, 0, MEMIMG_COLOR_32, 0, 0, 0, image.pixels) < 0) {
        ReleaseMemImg(&copy);
        FreeBaseImagePixels(&image);
        return -1;
    }
    const COLORFORMAT *format = GetMemImgColorFormat(MEMIMG_COLOR_32, 0, 0);
    const auto toCopyFormat = [&](uint32_t code) {
        int red = 0, green = 0, blue = 0;
        UnpackScreenColor(code, &red, &green, &blue);
        return PackFormatColor(format, red, green, blue, 255);
    };
    uint32_t borderLow = 0xFFFFFFFFu, borderHigh = 0xFFFFFFFFu;
    if (boundaryColor != FLOOD_NO_BOUNDARY) {
        borderLow = toCopyFormat(static_cast<uint32_t>(boundaryColor));
        borderHigh = 0;
    }
    MemImageFloodFill(&copy, x, y, toCopyFormat(fillColor), borderLow, borderHigh);
    ReleaseMemImg(&copy);

    const int keptMode = g.blendMode, keptParam = g.blendParam, keptFilter = g.textureFilterMode;
    const uint32_t keptBright = g.brightColor;
    const RECT keptArea = g.drawArea, keptRequest = g.requestedDrawArea;
    // Blend mode 14 copies the source with its alpha.
    SelectBlendMode(14, 255);
    if (keptFilter != 0) SetTextureFilterMode(0);
    if (keptBright != 0xFFFFFFu) SetBrightColor(255, 255, 255);
    SetDrawClipRect(0, 0, width, height);

    int result = -1;
    const int graph = NewGraphFromBaseImage(&image, nullptr, 1, 0);
    if (graph >= 0) {
        PutGraph(0, 0, graph, image.format.alphaWidth != 0 ? 1 : 0);
        ReleaseGraph(graph, 0);
        result = 0;
    }

    SelectBlendMode(keptMode, keptParam);
    SetTextureFilterMode(keptFilter);
    SetBrightColor(static_cast<int>(keptBright >> 16 & 0xFF), static_cast<int>(keptBright >> 8 & 0xFF),
                   static_cast<int>(keptBright & 0xFF));
    SetDrawClipRect(keptArea.left, keptArea.top, keptArea.right, keptArea.bottom);
    g.requestedDrawArea = keptRequest;
    FreeBaseImagePixels(&image);
    return result;
}

} // namespace

int FloodFillTarget(int x, int y, uint32_t fillColor, uint64_t boundaryColor)
{
    GraphicsStateRecord &g = GraphicsState;
    const auto low = static_cast<uint32_t>(boundaryColor);
    const auto high = static_cast<uint32_t>(boundaryColor >> 32);
    if (!g.hardware) {
        // The target's own image: a fill is not redirected into the mask.
        MEMIMG *image = GetGraphMemImg(g.renderTargets[0]);
        MemImageFloodFill(image != nullptr ? image : &g.screenImage, x, y, fillColor, low, high);
        return 0;
    }
    const int result =
        G_Hw_FloodFill(x, y, fillColor, static_cast<int>(low), static_cast<int>(high));
    // 2: the back end has no flood fill of its own.
    if (result != 2) return result;
    return EmulateHardwareFloodFill(x, y, fillColor, boundaryColor);
}

} // namespace Quarn
