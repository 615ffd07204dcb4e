// The graph area's engine-only services other areas build on: graph
// creation from a parameter block, derived graphs, releasing, the deletion
// notice, size queries, transfers from base images and the texture format
// chosen for a request. Provided by StandIn/QnGraphStandIn.cpp until "Graph"
// handles are built: it keeps no images and records what was asked of it, so
// that callers can be checked without a device.
#pragma once

#include "Quarn/QnImage.h"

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
// Non-zero while a hardware device exists (and draws).
int G_Hw_HasDevice();

} // namespace Quarn
