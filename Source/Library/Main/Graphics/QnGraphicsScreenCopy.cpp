// Copying pixels out of the current draw target: a rectangle of the screen,
// or of the graph drawn into, copied into a graph of exactly its size.
// Programs call it to keep a picture of what they drew; the game passes a
// sixth argument that is not read.

#include "Graphics/QnGraphics.h"

#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphicsState.h"

#include <cstdint>

namespace Quarn {

int CopyScreenToGraph(int x1, int y1, int x2, int y2, int graph, int)
{
    const GRAPHDATA *record = LookupLoadedGraph(graph);
    if (record == nullptr) return -1;
    if (int64_t{x2} - x1 != record->width || int64_t{y2} - y1 != record->height) return -1;
    const GraphicsStateRecord &g = GraphicsState;
    return BltScreenToGraph(g.renderTargets[0], g.renderTargetSurface[0], g.renderTargetMip[0], x1, y1, x2, y2, 0, 0,
                            graph);
}

} // namespace Quarn
