// The two drawing cores of textured primitives: DrawTexturedQuadF and
// DrawTexturedTrianglesF hand a list of corners with texture coordinates over
// one graph to the hardware back end, inside the same bracket as the other
// graph draws (handle and blend-graph checks, movie frame, mask and the
// subtraction emulation). The anti-aliased shapes and the font module's glyph
// drawing call them. Only a graph with a device texture draws: the software
// renderer has no textured-primitive path, so there they draw nothing.

#include "Graphics/QnGraphics.h"

#include "Base/QnLibraryFlags.h"
#include "Graphics/QnGraphicsDrawGraph.h"

#include <algorithm>

namespace Quarn {

namespace {

using namespace GraphDraw;

// The bracket of both cores. The mask and emulation rectangle is the box of
// the first primitive's corners, truncated and not clamped into the draw
// area (the mask steps clamp on their side).
template <class Hw> int DrawTexturedPrimitives(const TEXPRIMLIST *list, int cornersPerPrimitive, Hw hw)
{
    if (!LibraryFlags.initialised) return -1;
    GraphicsStateRecord &g = GraphicsState;
    if (list == nullptr) return g.drawAreaEmpty ? 0 : -1;
    GRAPHDATA *blend = nullptr;
    int stop = 0;
    GRAPHDATA *graph = OpenGraphDraw(list->graph, &blend, &stop);
    if (graph == nullptr) return stop;
    // Nothing to draw, and no corners to take a box from.
    if (list->count <= 0 || list->corners == nullptr) return 0;

    const bool textured = HasHardwareTexture(graph);
    const bool emulate = g.blendMode == BLEND_SUB && !g.canSubtractBlend && textured;
    const bool masked = MaskScreenState.maskActive != 0;
    if (!emulate && !masked) return textured ? hw(list, graph, blend) : 0;

    int x1 = 0x0FFFFFFF, y1 = 0x0FFFFFFF, x2 = 0, y2 = 0;
    for (int i = 0; i < cornersPerPrimitive; ++i) {
        const int x = TruncFloatToInt(list->corners[i].x), y = TruncFloatToInt(list->corners[i].y);
        x1 = std::min(x1, x);
        y1 = std::min(y1, y);
        x2 = std::max(x2, x);
        y2 = std::max(y2, y);
    }
    if (masked) SaveMaskAreaBeforeDraw(x1, y1, x2, y2);
    int result = 0;
    if (emulate) {
        BeginSubtractBlendEmulation(x1, y1, x2, y2);
        result = hw(list, graph, blend);
        EndSubtractBlendEmulation(x1, y1, x2, y2);
    } else if (textured) {
        result = hw(list, graph, blend);
    }
    if (masked) ApplyMaskAfterDraw(x1, y1, x2, y2);
    return result;
}

} // namespace

int DrawTexturedQuadF(const TEXPRIMLIST *list)
{
    return DrawTexturedPrimitives(list, 4, G_Hw_DrawGraphQuadList);
}

int DrawTexturedTrianglesF(const TEXPRIMLIST *list)
{
    return DrawTexturedPrimitives(list, 3, G_Hw_DrawGraphTriangleList);
}

} // namespace Quarn
