// The software bridges of graph drawing at a point and into a rectangle: the
// graph's memory-image view goes into the software draw target with the
// blend-graph image, through the unscaled or the scaled blit. PutGraph and
// its relatives call them for graphs without device textures. The software
// renderer already holds blend mode, bright colour and clip rectangle, which
// the draw-state setters hand to it whenever they change.

#include "Graphics/QnGraphicsSoftBridge.h"

#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphicsState.h"
#include "Image/QnMemImg.h"

namespace Quarn {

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

} // namespace Quarn
