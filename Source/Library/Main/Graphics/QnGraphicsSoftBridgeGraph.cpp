// The software bridges of graph drawing at a point, into a rectangle, onto a
// quadrangle and rotated: the graph's memory-image view goes into the
// software draw target with the blend-graph image, through the unscaled, the
// scaled or the rotated blit or a pair of textured triangles. PutGraph and
// its relatives (rotated and quadrangle ones included) call them for graphs
// without device textures. The software
// renderer already holds blend mode, bright colour and clip rectangle, which
// the draw-state setters hand to it whenever they change.

#include "Graphics/QnGraphicsSoftBridge.h"

#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphicsState.h"
#include "Image/QnMemImg.h"
#include "Quarn/QnMemImgTriangle.h"

#include <algorithm>
#include <cstdint>

namespace Quarn {

namespace {

// Truncation toward zero held inside the int range (0 for NaN), so that a
// corner or centre far off every target stays far off instead of wrapping.
int TruncToInt(double value)
{
    if (!(value == value)) return 0;
    return static_cast<int>(std::clamp(value, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

// The triangle rasteriser holds positions in 14.18 fixed point: a corner
// beyond +-8191 pixels would wrap around, so such a quadrangle draws nothing.
constexpr int QUAD_REACH = 8191;

} // namespace

int G_Sw_DrawGraphAtPoint(int x, int y, GRAPHDATA *graph, int transFlag)
{
    const GraphicsStateRecord &g = GraphicsState;
    MemImageBlit(g.softDrawImage, &graph->view, x, y, transFlag, g.softBlendGraphImage);
    return 0;
}

int G_Sw_DrawGraphStretched(int x1, int y1, int x2, int y2, GRAPHDATA *graph, int transFlag)
{
    const GraphicsStateRecord &g = GraphicsState;
    const RECT rect = {x1, y1, x2, y2};
    MemImageBlitScaled(g.softDrawImage, &graph->view, &rect, transFlag, g.softBlendGraphImage);
    return 0;
}

int G_Sw_DrawGraphQuad(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, GRAPHDATA *graph,
                       int transFlag)
{
    for (int c : {x1, y1, x2, y2, x3, y3, x4, y4})
        if (c < -QUAD_REACH || c > QUAD_REACH) return 0;
    const GraphicsStateRecord &g = GraphicsState;
    const int w = graph != nullptr ? graph->width : 0, h = graph != nullptr ? graph->height : 0;
    const MemImgTriVertex v[4] = {{x1, y1, 0, 0}, {x2, y2, w, 0}, {x3, y3, 0, h}, {x4, y4, w, h}};
    const MEMIMG *source = graph != nullptr ? &graph->view : nullptr;
    MemImageTriangle(g.softDrawImage, source, &v[0], transFlag, g.softBlendGraphImage, 0);
    MemImageTriangle(g.softDrawImage, source, &v[1], transFlag, g.softBlendGraphImage, 0);
    return 0;
}

int G_Sw_DrawGraphQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                        GRAPHDATA *graph, int transFlag)
{
    return G_Sw_DrawGraphQuad(TruncToInt(x1), TruncToInt(y1), TruncToInt(x2), TruncToInt(y2), TruncToInt(x3),
                              TruncToInt(y3), TruncToInt(x4), TruncToInt(y4), graph, transFlag);
}

int G_Sw_DrawGraphRotated(float cx, float cy, double scale, double angle, GRAPHDATA *graph, int transFlag,
                          int turnFlag)
{
    return G_Sw_DrawGraphRotatedF(cx, cy, static_cast<float>(scale), static_cast<float>(angle), graph, transFlag,
                                  turnFlag);
}

int G_Sw_DrawGraphRotatedF(float cx, float cy, float scale, float angle, GRAPHDATA *graph, int transFlag,
                           int turnFlag)
{
    // No rotation at scale 1 is the unrotated put at the graph's corner
    // about the centre (an odd size puts the extra pixel right and below),
    // pixel for pixel as the devices draw it: the rotated blit would move a
    // turned graph one column right (its quadrangle takes the right edge's
    // column in) and weigh an opaque alpha graph's colours by 255 / 256.
    if (angle == 0.0f && scale == 1.0f) {
        const int x = TruncToInt(cx) - graph->width / 2, y = TruncToInt(cy) - graph->height / 2;
        return turnFlag != 0
                   ? G_Sw_DrawGraphStretched(x + graph->width, y, x, y + graph->height, graph, transFlag)
                   : G_Sw_DrawGraphAtPoint(x, y, graph, transFlag);
    }
    const GraphicsStateRecord &g = GraphicsState;
    MemImageBlitRotated(g.softDrawImage, &graph->view, TruncToInt(cx), TruncToInt(cy), angle, scale, scale,
                        transFlag, turnFlag, g.softBlendGraphImage);
    return 0;
}

} // namespace Quarn
