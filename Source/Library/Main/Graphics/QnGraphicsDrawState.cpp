// The 2D draw state: blend mode and parameter, alpha test, bright colour,
// texture filter, ignore-graph-colour, the draw area and the blend graph.
// Every 2D draw reads these fields of GraphicsState; the setters keep the
// software renderer's copy in step at once and tell a hardware back end
// through the dispatchers. A setter given the values already in force returns
// before any other work, so programs may call them every frame. Programs, the
// draw calls, fonts, masks and the back ends call them.

#include "Graphics/QnGraphics.h"

#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphics3D.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsState.h"
#include "Filter/QnMask.h"
#include "Math/QnMath.h"
#include "System/QnWindow.h"

#include <algorithm>
#include <cstdarg>

namespace Quarn {

namespace {

int ClampByte(int value) { return std::clamp(value, 0, 255); }

bool HardwareMode() { return GraphicsState.hardware != 0; }

// The viewport of the draw area and its inverse; the next 2D or 3D draw sends
// its matrices again.
void SetDrawAreaViewport(int x1, int y1, int x2, int y2)
{
    TransformsRecord &t = GraphicsState.transforms;
    MakeViewportMatrixD(&t.areaViewport.d, x1 + (x2 - x1) * 0.5, y1 + (y2 - y1) * 0.5, x2 - x1, y2 - y1);
    InvertMatrixD(&t.inverseAreaViewport.d, &t.areaViewport.d);
    CopyMatrixDoubleToFloat(&t.areaViewport.f, &t.areaViewport.d);
    CopyMatrixDoubleToFloat(&t.inverseAreaViewport.f, &t.inverseAreaViewport.d);
    t.state2DSent = 0;
    t.state3DSent = 0;
    t.projectionSent = 0;
}

} // namespace

// ---- Blend mode, alpha test, bright colour, filter ---------------------------------------

int SelectBlendMode(int mode, int param)
{
    GraphicsStateRecord &g = GraphicsState;
    // The raw argument is compared with the stored, clamped value.
    if (mode == g.blendMode && param == g.blendParam) return 0;
    // The back ends index their blend tables with the id.
    if (mode < BLEND_NONE || mode > BLEND_LAST) return -1;
    WaitWhileInactive();
    if (mode != g.blendMode) {
        g.blendMode = mode;
        g.drawSettingsChanged = 1;
    }
    g.blendParam = ClampByte(param);
    SetMemImgDrawBlendMode(g.blendMode, g.blendParam);
    if (HardwareMode()) G_Hw_ApplyBlendMode(g.blendMode, g.blendParam);
    return 0;
}

int GetBlendModeAndParam(int *mode, int *param)
{
    if (mode != nullptr) *mode = GraphicsState.blendMode;
    if (param != nullptr) *param = GraphicsState.blendParam;
    return 0;
}

int SetAlphaTestMode(int mode, int param)
{
    GraphicsStateRecord &g = GraphicsState;
    if (mode == g.alphaTestMode && param == g.alphaTestParam) return 0;
    WaitWhileInactive();
    g.alphaTestMode = mode;
    g.drawSettingsChanged = 1;
    g.alphaTestParam = ClampByte(param);
    // The software renderer has no alpha test.
    if (HardwareMode()) G_Hw_ApplyAlphaTest(g.alphaTestMode, g.alphaTestParam);
    return 0;
}

int SetBrightColor(int red, int green, int blue)
{
    GraphicsStateRecord &g = GraphicsState;
    const int storedRed = static_cast<int>((g.brightColor >> 16) & 0xFF);
    const int storedGreen = static_cast<int>((g.brightColor >> 8) & 0xFF);
    const int storedBlue = static_cast<int>(g.brightColor & 0xFF);
    if (red == storedRed && green == storedGreen && blue == storedBlue) return 0;
    red = ClampByte(red);
    green = ClampByte(green);
    blue = ClampByte(blue);
    g.brightColor = static_cast<uint32_t>(red) << 16 | static_cast<uint32_t>(green) << 8 | static_cast<uint32_t>(blue);
    if (HardwareMode()) G_Hw_ApplyDrawBright(red, green, blue);
    else SetMemImgDrawBright(g.brightColor);
    return 0;
}

int GetBrightColorRGB(int *red, int *green, int *blue)
{
    const uint32_t color = GraphicsState.brightColor;
    if (red != nullptr) *red = static_cast<int>((color >> 16) & 0xFF);
    if (green != nullptr) *green = static_cast<int>((color >> 8) & 0xFF);
    if (blue != nullptr) *blue = static_cast<int>(color & 0xFF);
    return 0;
}

uint32_t GetDrawColorArgb()
{
    const GraphicsStateRecord &g = GraphicsState;
    const uint32_t alpha =
        g.blendMode != BLEND_NONE || g.paramAsAlpha ? static_cast<uint32_t>(g.blendParam) : 0xFFu;
    return alpha << 24 | g.brightColor;
}

int SetTextureFilterMode(int mode)
{
    GraphicsStateRecord &g = GraphicsState;
    if (mode == g.textureFilterMode) return 0;
    g.textureFilterMode = mode;
    g.drawSettingsChanged = 1;
    if (HardwareMode()) G_Hw_SetSampleFilter(mode);
    return 0;
}

int GetTextureFilterMode() { return GraphicsState.textureFilterMode; }

int SetIgnoreGraphColor(int flag)
{
    if (flag == GraphicsState.ignoreGraphColor) return 0;
    GraphicsState.ignoreGraphColor = flag;
    GraphicsState.drawSettingsChanged = 1;
    return 0;
}

int GetPixelCentreMode() { return GraphicsState.pixelCenterOffset; }

int GetTargetScreenAlt() { return GetTargetScreen(); }

// ---- The draw area -------------------------------------------------------------------------

int SetDrawClipRect(int x1, int y1, int x2, int y2)
{
    GraphicsStateRecord &g = GraphicsState;
    // Batched vertices were clipped with the old area.
    G_Hw_FlushVertexBatch(0);
    g.requestedDrawArea = RECT{x1, y1, x2, y2};

    int width = 0, height = 0;
    if (QueryDrawTargetSize(&width, &height) < 0) return -1;

    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    x1 = std::clamp(x1, 0, width);
    x2 = std::clamp(x2, 0, width);
    y1 = std::clamp(y1, 0, height);
    y2 = std::clamp(y2, 0, height);
    g.drawArea = RECT{x1, y1, x2, y2};
    g.drawAreaF[0] = static_cast<float>(x1);
    g.drawAreaF[1] = static_cast<float>(y1);
    g.drawAreaF[2] = static_cast<float>(x2);
    g.drawAreaF[3] = static_cast<float>(y2);
    SetMemImgDrawArea(&g.drawArea);

    if (x1 == x2 || y1 == y2) {
        g.drawAreaEmpty = 1;
        return 0;
    }
    g.drawAreaEmpty = 0;
    SetDrawAreaViewport(x1, y1, x2, y2);
    if (HardwareMode()) G_Hw_ApplyDrawArea(x1, y1, x2, y2);
    return 0;
}

int ResetDrawClipRect()
{
    int width = 0, height = 0;
    QueryGraphSize(GetTargetScreen(), &width, &height);
    return SetDrawClipRect(0, 0, width, height);
}

int GetDrawClipRect(RECT *rect)
{
    *rect = GraphicsState.drawArea;
    return 0;
}

// ---- The blend graph ---------------------------------------------------------------------------

int SetBlendGraphCore(int graph, int kind, const int *params)
{
    GraphicsStateRecord &g = GraphicsState;
    GRAPHDATA *record = nullptr;
    if (graph <= 0) {
        g.blendGraph = -1;
    } else {
        record = LookupLoadedGraph(graph);
        if (record == nullptr) return -1;
        g.blendGraph = graph;
    }
    WaitWhileInactive();

    int clamped[2] = {0, 0};
    if (g.blendGraph != -1) {
        if (kind == 0) {
            // A blend ratio for the back end only.
            clamped[0] = ClampByte(params[0]);
        } else if (kind == 1) {
            clamped[0] = ClampByte(params[0]);
            clamped[1] = ClampByte(params[1]);
            g.blendBorderPos = clamped[0];
            g.blendBorderRange = clamped[1];
            if (!HardwareMode()) BuildMemImgBlendGraphTable(g.blendBorderPos, g.blendBorderRange);
        }
    }
    if (HardwareMode()) {
        G_Hw_SetBlendGraph(g.blendGraph == -1 ? nullptr : record, kind, clamped);
        return 0;
    }
    g.softBlendGraphImage = g.blendGraph == -1 ? nullptr : GetGraphMemImg(g.blendGraph);
    return 0;
}

int SetBlendGraphParams(int graph, int kind, ...)
{
    if (static_cast<unsigned>(kind) > 2u) return -1;
    va_list list;
    va_start(list, kind);
    int params[2] = {0, 0};
    if (kind == 0) params[0] = va_arg(list, int);
    if (kind == 1) {
        params[0] = va_arg(list, int);
        params[1] = va_arg(list, int);
    }
    va_end(list);
    return SetBlendGraphCore(graph, kind, params);
}

int SetBlendGraphWithBorder(int graph, int borderPosition, int borderRange)
{
    return SetBlendGraphParams(graph, 1, borderPosition, borderRange);
}

int SetBlendGraphPosition(int x, int y)
{
    GraphicsState.blendGraphX = x;
    GraphicsState.blendGraphY = y;
    return 0;
}

int SetBlendGraphPositionMode(int mode)
{
    if (static_cast<unsigned>(mode) > 1u) return -1;
    GraphicsState.blendGraphPosMode = mode;
    return 0;
}

// One draw through a blend graph with a border, the blend graph in force
// before put back afterwards. Only its handle and border values are kept, so
// a previous ratio or plain blend graph comes back with kind 1. The draw's
// own result is not passed on.
int PutGraphWithBlendGraph(int x, int y, int graph, int transFlag, int blendGraph, int borderPosition,
                           int borderRange)
{
    const GraphicsStateRecord &g = GraphicsState;
    const int savedGraph = g.blendGraph, savedPosition = g.blendBorderPos, savedRange = g.blendBorderRange;
    SetBlendGraphParams(blendGraph, 1, borderPosition, borderRange);
    PutGraph(x, y, graph, transFlag);
    SetBlendGraphParams(savedGraph, 1, savedPosition, savedRange);
    return 0;
}

int PutGraphWithBlendGraphAt(int x, int y, int graph, int transFlag, int blendX, int blendY, int blendGraph,
                             int borderPosition, int borderRange)
{
    GraphicsStateRecord &g = GraphicsState;
    const int savedX = g.blendGraphX, savedY = g.blendGraphY;
    g.blendGraphX = blendX;
    g.blendGraphY = blendY;
    PutGraphWithBlendGraph(x, y, graph, transFlag, blendGraph, borderPosition, borderRange);
    g.blendGraphX = savedX;
    g.blendGraphY = savedY;
    return 0;
}

} // namespace Quarn
