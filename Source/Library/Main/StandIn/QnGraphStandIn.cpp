// Temporary graph area until "Graph" handles exist, and the device question
// until a hardware back end exists: no device, and no graph is made unless
// a test asks for pretend graphs, and every request is recorded in
// GraphStandIn so that the fonts' texture cache can be checked without a
// device. Texture formats are the ones a Direct3D device commonly offers:
// 32 bits A8R8G8B8, 16 bits A4R4G4B4 with alpha, else A1R5G5B5.

#include "QnGraphStandIn.h"

namespace Quarn {

GraphStandInRecord GraphStandIn = {0, 0, 4096, 0, 1, 0, {}};

namespace {

int Record(int kind, int graph, GraphStandInCall call = {})
{
    call.kind = kind;
    call.graph = graph;
    if (GraphStandIn.callCount < GRAPH_STANDIN_CALLS) GraphStandIn.calls[GraphStandIn.callCount++] = call;
    return 0;
}

} // namespace

void ResetGraphStandIn(int makeGraphs, int maxTextureSize)
{
    GraphStandIn = {};
    GraphStandIn.makeGraphs = makeGraphs;
    GraphStandIn.device = makeGraphs;
    GraphStandIn.maxTextureSize = maxTextureSize;
    GraphStandIn.nextGraph = 1;
}

int InitPlainGraphCreateParams(GRAPHCREATEPARAM *param, int colorBits, int alphaChannel, int alphaTest)
{
    *param = {};
    param->colorKey = 0xFF00FF;
    param->colorBits = colorBits;
    param->alphaChannel = alphaChannel;
    param->alphaTest = alphaTest;
    param->managed = 1;
    param->mipCount = 1;
    param->spare = 1;
    param->noAlphaFile = 1;
    return 0;
}

int CreateGraphFromParams(const GRAPHCREATEPARAM *param, int width, int height, int, int paletted, int paletteBits,
                          int, int)
{
    if (!GraphStandIn.makeGraphs) return -1;
    const int graph = GraphStandIn.nextGraph++;
    GraphStandInCall call = {};
    call.width = width;
    call.height = height;
    call.paletted = paletted;
    call.paletteBits = paletteBits;
    call.param = *param;
    Record(GRAPH_CALL_CREATE, graph, call);
    return graph;
}

int DeriveGraphFromRectF(int x, int y, int width, int height, float, float, float, float, int source, int)
{
    if (!GraphStandIn.makeGraphs || source <= 0) return -1;
    const int graph = GraphStandIn.nextGraph++;
    GraphStandInCall call = {};
    call.x = x;
    call.y = y;
    call.width = width;
    call.height = height;
    call.sourceGraph = source;
    Record(GRAPH_CALL_DERIVE, graph, call);
    return graph;
}

int ReleaseGraph(int graph, int)
{
    if (graph <= 0) return -1;
    return Record(GRAPH_CALL_RELEASE, graph);
}

int AttachGraphLostFlag(int graph, int32_t *flag)
{
    if (graph <= 0) return -1;
    if (flag != nullptr) *flag = 0;
    GraphStandInCall call = {};
    call.lostFlag = flag;
    return Record(GRAPH_CALL_ATTACH_LOST_FLAG, graph, call);
}

int QueryGraphSize(int graph, int *width, int *height)
{
    // Every pretend graph is one 16 x 16 picture.
    if (graph <= 0) return -1;
    *width = 16;
    *height = 16;
    return 0;
}

int QueryGraphTextureSize(int graph, int *width, int *height)
{
    for (int i = 0; i < GraphStandIn.callCount; ++i) {
        const GraphStandInCall &call = GraphStandIn.calls[i];
        if (call.kind == GRAPH_CALL_CREATE && call.graph == graph) {
            *width = call.width;
            *height = call.height;
            return 0;
        }
    }
    return -1;
}

int BltBaseImageToGraphAt(const BASEIMAGE *image, const BASEIMAGE *, const RECT *source, int x, int y, int graph,
                          int)
{
    if (graph <= 0) return -1;
    GraphStandInCall call = {};
    call.x = x;
    call.y = y;
    call.width = source->right - source->left;
    call.height = source->bottom - source->top;
    call.sourceX = source->left;
    call.sourceY = source->top;
    call.image = image;
    return Record(GRAPH_CALL_BLT, graph, call);
}

COLORFORMAT QueryTextureColorFormat(int alphaChannel, int alphaTest, int is32Bit, int)
{
    COLORFORMAT format = {};
    if (is32Bit)
        SetArgb8ColorFormat(&format);
    else if (alphaChannel)
        SetArgb4ColorFormat(&format);
    else
        SetA1r5g5b5ColorFormat(&format);
    (void)alphaTest;
    return format;
}

int QueryMaxTextureSize() { return GraphStandIn.maxTextureSize; }
int IsPalettedTextureInUse() { return GraphStandIn.paletted; }
int G_Hw_HasDevice() { return GraphStandIn.device; }

} // namespace Quarn
