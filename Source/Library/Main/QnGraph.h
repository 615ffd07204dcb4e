// The graph area's engine-only services other areas build on: graph
// creation from a parameter block, derived graphs, releasing, the deletion
// notice, size queries, transfers from base images and the texture format
// chosen for a request, and the handle checks and sizes the screens and the
// draw state need. Provided by StandIn/QnGraphStandIn.cpp until "Graph"
// handles are built: it keeps no images and records what was asked of it, so
// that callers can be checked without a device.
#pragma once

#include "QnGraphics.h"
#include "Quarn/QnImage.h"
#include "Quarn/QnMemImg.h"

#include <windows.h>

#include <cstdint>

namespace Quarn {

struct GRAPHCREATEPARAM {
    uint32_t colorKey;
    int32_t colorBits;
    int32_t alphaChannel;
    int32_t alphaTest;
    int32_t managed;
    int32_t mipCount;
    int32_t spare;
    int32_t noAlphaFile;
    int32_t reserved;
    int32_t keep;   // ReleaseAllGraphs leaves the graph alone
};

int InitPlainGraphCreateParams(GRAPHCREATEPARAM *param, int colorBits, int alphaChannel, int alphaTest);
int CreateGraphFromParams(const GRAPHCREATEPARAM *param, int width, int height, int ignored, int paletted,
                          int paletteBits, int asyncLoad, int asyncFlag);
int DeriveGraphFromRectF(int x, int y, int width, int height, float xf, float yf, float widthF, float heightF,
                         int source, int asyncFlag);
int ReleaseGraph(int graph, int unused);
int AttachGraphLostFlag(int graph, int32_t *flag);
int QueryGraphSize(int graph, int *width, int *height);
int QueryGraphTextureSize(int graph, int *width, int *height);
int BltBaseImageToGraphAt(const BASEIMAGE *image, const BASEIMAGE *alpha, const RECT *source, int x, int y,
                          int graph, int transparent);
COLORFORMAT QueryTextureColorFormat(int alphaChannel, int alphaTest, int is32Bit, int renderTarget);
// The largest texture side the device takes.
int QueryMaxTextureSize();
// Whether textures are made with 8-bit palettes.
int IsPalettedTextureInUse();

// ---- What graphics start-up, the draw target and the blend graph ask ----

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

// ---- What the hardware flood fill draws its read-back with ----

// A new graph holding the image; -1 when it cannot be made.
int NewGraphFromBaseImage(const BASEIMAGE *image, const BASEIMAGE *alpha, int ignored, int asyncFlag);
int PutGraph(int x, int y, int graph, int transFlag);

} // namespace Quarn
