// What the rest of the graphics front end asks of "Graph" handles: the
// record's registration, the handle checks of draw targets and blend graphs,
// sizes, and the software image of a graph.
#pragma once

#include "QnGraphics.h"

#include "Quarn/QnMemImg.h"

namespace Quarn {

struct GRAPHDATA;

GraphicsHandleRecordInfo GraphHandleRecordInfo();
// Graphs the program asked to keep survive the end of graphics.
int IsGraphKept(HandleHeader *record);
// A live graph that is not loading, else null.
GRAPHDATA *LookupLoadedGraph(int graph);
// A live graph, not loading, made drawable.
int IsDrawableGraph(int graph);
// A live graph's size (it may still be loading); -1 for anything else.
int QueryGraphRecordSize(int graph, int *width, int *height);
int QueryGraphRecordSizeF(int graph, float *width, float *height);
// The same for a graph that is not loading.
int QueryLoadedGraphSize(int graph, int *width, int *height);
// The graph's memory image (software renderer), or null.
MEMIMG *GetGraphMemImg(int graph);
// A level's size: halved per mip level, at least 1.
int CalcMipLevelSize(int size, int mip);

} // namespace Quarn
