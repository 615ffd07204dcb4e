// Direct3D 11 drawing of the program's own vertices in 3D and with the
// program's shaders: unlit and lit 3D arrays (plain or indexed, with a graph
// or with the front end's white texture), vertex and index buffer handles,
// the six draws through the program's shaders, and the points, segments and
// triangles in space that join the 3D group of the vertex batch. Arrays go
// through the general-purpose buffers of QnD3D11Batch.cpp, buffer handles
// straight from their device buffers; lit vertices are shaded by the standard
// 3D shaders (QnD3D11Shader3D.cpp). On a 9.x device, whose input layouts read
// the colour bytes red first, the caller's colours are swapped in place
// around the draw and swapped back. The front end's polygon, vertex-buffer
// and 3D-shape dispatchers call these twins after their own checks; main
// thread only.

#include "Windows/D3D11/QnD3D11State.h"

#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphicsBuffer.h"
#include "Graphics/QnGraphicsHwShape.h"
#include "Graphics/QnGraphicsShader.h"
#include "Graphics/QnGraphicsState.h"
#include "Quarn/QnGraphicsPolygon.h"
#include "Windows/D3D11/QnD3D11Shader.h"
#include "Windows/D3D11/QnD3D11Texture.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Quarn {

namespace {

// The flag words of the draws (the trans flag and a graph's image bits are
// added where a graph is drawn).
constexpr int ARRAY_3D_FLAGS = D3D11_DRAW_TEXTURED | D3D11_DRAW_CULLING | D3D11_DRAW_ADDRESS_MODES |
                               D3D11_DRAW_DEPTH_3D | D3D11_DRAW_FOG;                                  // 0xD880
constexpr int LIT_EXTRA_FLAGS = D3D11_DRAW_LIGHTING | D3D11_DRAW_SPECULAR;                            // 0x600
constexpr int SPACE_FLAGS = D3D11_DRAW_DEPTH_3D | D3D11_DRAW_FOG | D3D11_DRAW_UNTEXTURED_2D;          // 0x8A0
constexpr int SPACE_TRIANGLE_FLAGS = SPACE_FLAGS | D3D11_DRAW_CULLING;                                // 0x48A0
constexpr int USER_SHADER_2D_EXTRA = 0;
constexpr int USER_SHADER_3D_EXTRA = D3D11_DRAW_FOG | D3D11_DRAW_LIGHTING;                            // 0x280

// Vertex types of buffer handles.
constexpr int BUFFER_LIT_VERTICES = 0, BUFFER_SHADER_VERTICES = 1;

constexpr int POINT_LIST = D3D11_PRIMITIVE_TOPOLOGY_POINTLIST;
constexpr int LINE_LIST = D3D11_PRIMITIVE_TOPOLOGY_LINELIST;
constexpr int TRIANGLE_LIST = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;

bool NoDevice() { return D3D11DeviceState.device == nullptr; }

bool RedLowest() { return GraphicsState.vertexColorBgra == 0; }

void PrepareIfNeeded(int flags)
{
    if (GraphicsState.drawSettingsChanged || D3D11DrawMode.statesChanged || flags != D3D11DrawMode.lastFlags)
        G_D3D11_PrepareDraw(flags);
}

int GraphFlags(const GRAPHDATA *graph, int flags)
{
    if (graph->image->request.alphaChannel) flags |= D3D11_DRAW_GRAPH_ALPHA;
    if (graph->image->request.alphaTest) flags |= D3D11_DRAW_ALPHA_TEST_GRAPH;
    return flags;
}

// ---- Colour bytes of a 9.x device -------------------------------------------------------------

// The colours of one vertex format: the byte offsets of their first (blue)
// byte, which trades places with the third (red).
struct ColourOffsets {
    int count;
    int offsets[2];
};

template <class Vertex> constexpr ColourOffsets ColoursOf();
template <> constexpr ColourOffsets ColoursOf<VTX3D_TEX>() { return {1, {offsetof(VTX3D_TEX, color), 0}}; }
template <> constexpr ColourOffsets ColoursOf<VTX3D_LIT>()
{
    return {2, {offsetof(VTX3D_LIT, diffuse), offsetof(VTX3D_LIT, specular)}};
}
static_assert(offsetof(VTX3D_TEX, color) == 12, "the unlit colour is at byte 12");
static_assert(offsetof(VTX3D_LIT, diffuse) == 24 && offsetof(VTX3D_LIT, specular) == 28, "lit colours at 24, 28");

// Swaps the first and third byte of every colour of the array; a second
// call undoes the first. The array is the caller's: the draw hands it back
// as it came.
template <class Vertex> void SwapColourBytes(const Vertex *vertices, int count)
{
    constexpr ColourOffsets colours = ColoursOf<Vertex>();
    auto *bytes = reinterpret_cast<unsigned char *>(const_cast<Vertex *>(vertices));
    for (int i = 0; i < count; ++i, bytes += sizeof(Vertex))
        for (int c = 0; c < colours.count; ++c) {
            unsigned char *colour = bytes + colours.offsets[c];
            const unsigned char blue = colour[0];
            colour[0] = colour[2];
            colour[2] = blue;
        }
}

// Runs the draw with the colours in the device's byte order.
template <class Vertex, class Draw> void WithDeviceColours(const Vertex *vertices, int count, Draw draw)
{
    const bool swap = RedLowest() && vertices != nullptr && count > 0;
    if (swap) SwapColourBytes(vertices, count);
    draw();
    if (swap) SwapColourBytes(vertices, count);
}

// ---- Arrays and buffers of the standard 3D drawing ----------------------------------------------

template <class Vertex> constexpr int KindOf();
template <> constexpr int KindOf<VTX3D_TEX>() { return D3D11_VTX3D_TEX; }
template <> constexpr int KindOf<VTX3D_LIT>() { return D3D11_VTX3D_LIT; }
template <> constexpr int KindOf<VTX3D_SHADER>() { return D3D11_VTX3D_SHADER; }
template <> constexpr int KindOf<VTX2D_BLEND>() { return D3D11_VTX2D_BLEND; }

template <class Vertex> constexpr int ExtraFlagsOf() { return KindOf<Vertex>() == D3D11_VTX3D_LIT ? LIT_EXTRA_FLAGS : 0; }

// The shared part of the unlit and lit arrays: the preparation, then the
// general draw with the colours in the device's order. A failure inside the
// general draw (a lit draw whose shaders cannot be made included) is not
// reported: the draw simply did not happen.
template <class Vertex>
int DrawArray3D(const Vertex *vertices, int count, const uint16_t *indices, int indexCount, bool indexed,
                int primitiveType, GRAPHDATA *graph, int transFlag)
{
    if (G_D3D11_PrepareVertexArray3D(ExtraFlagsOf<Vertex>(), graph, transFlag, 0) != 0) return -1;
    WithDeviceColours(vertices, count, [&] {
        if (indexed)
            G_D3D11_DrawGeneralIndexed(KindOf<Vertex>(), primitiveType, vertices, count, indices, indexCount,
                                       DXGI_FORMAT_R16_UINT, 1);
        else
            G_D3D11_DrawGeneral(KindOf<Vertex>(), primitiveType, vertices, count, 1);
    });
    return 0;
}

ID3D11Buffer *DeviceBuffer(void *deviceObject) { return static_cast<ID3D11Buffer *>(deviceObject); }

// Binds a buffer handle's vertices (and indices) for a draw from the device
// buffers; false when a buffer has no device object to draw from.
bool BindBuffers(const VERTEXBUFFERDATA *vertexBuffer, const INDEXBUFFERDATA *indexBuffer)
{
    ID3D11Buffer *vertices = DeviceBuffer(vertexBuffer->deviceObject);
    ID3D11Buffer *indices = indexBuffer != nullptr ? DeviceBuffer(indexBuffer->deviceObject) : nullptr;
    if (vertices == nullptr || (indexBuffer != nullptr && indices == nullptr)) return false;
    G_D3D11_StateSetVertexBuffer(vertices, vertexBuffer->stride);
    if (indexBuffer != nullptr) G_D3D11_StateSetIndexBuffer(indices, G_D3D11_IndexFormat(indexBuffer));
    return true;
}

// The draw call of a buffer form: indexed when the index buffer is given.
struct BufferRange {
    int first;        // start vertex, or start index
    int count;        // vertex count, or index count
    int baseVertex;   // indexed only
};

void SendBufferDraw(bool indexed, const BufferRange &range)
{
    G_D3D11_ApplyPendingStates();
    if (indexed)
        G_D3D11_ApiDrawIndexed(static_cast<UINT>(range.count), static_cast<UINT>(range.first), range.baseVertex);
    else
        G_D3D11_ApiDraw(static_cast<UINT>(range.count), static_cast<UINT>(range.first));
}

int DrawLitBuffers(VERTEXBUFFERDATA *vertexBuffer, INDEXBUFFERDATA *indexBuffer, int primitiveType,
                   const BufferRange &range, GRAPHDATA *graph, int transFlag)
{
    if (NoDevice()) return -1;
    // A buffer of the shader vertices has no lit layout: refused before anything changes.
    if (vertexBuffer == nullptr || vertexBuffer->type != BUFFER_LIT_VERTICES) return -1;
    if (G_D3D11_PrepareVertexArray3D(LIT_EXTRA_FLAGS, graph, transFlag, 0) != 0) return -1;
    G_D3D11_StateSetTopology(primitiveType);
    G_D3D11_StateSetInputLayout(D3D11ShaderObjects.standardLayouts[D3D11_VTX3D_LIT]);
    if (G_D3D11_SetupNormal3DDraw() != 0) return -1;
    if (!BindBuffers(vertexBuffer, indexBuffer)) return -1;
    SendBufferDraw(indexBuffer != nullptr, range);
    return 0;
}

// ---- The program's shaders ------------------------------------------------------------------------

// A draw with the program's shaders needs one of them to be a live shader
// with a device object: the pixel shader, or for 3D drawing the vertex
// shader (the other stage then keeps the base one).
bool UserShaderLive(int handle, int kind)
{
    const SHADERDATA *record = LookupShader(handle, 0);
    return record != nullptr && !record->header.deleteRequested && record->kind == kind && record->backEnd != nullptr &&
           record->backEnd->deviceShader != nullptr;
}

bool UserShadersUsable(bool twoD)
{
    const GraphicsStateRecord &g = GraphicsState;
    if (NoDevice() || g.shaderPipeline == 0) return false;
    return UserShaderLive(g.userPixelShader, 0) || (!twoD && UserShaderLive(g.userVertexShader, 1));
}

void Send3DTransformsIfNeeded()
{
    if (!GraphicsState.transforms.state3DSent) BeginHardware3DDraw(0);
}

// The array forms: the batch out, the program's shaders bound, the array
// through the general buffers. 2D drawing takes the base vertex shader of
// its vertices; 3D drawing keeps what the preparation bound.
template <class Vertex>
int DrawUserShaderArray(const Vertex *vertices, int count, const uint16_t *indices, int indexCount, bool indexed,
                        int primitiveType)
{
    constexpr bool twoD = KindOf<Vertex>() == D3D11_VTX2D_BLEND;
    if (!UserShadersUsable(twoD)) return -1;
    G_D3D11_FlushVertexBatch(-1, 0);
    G_D3D11_PrepareUserShaderDraw(twoD ? USER_SHADER_2D_EXTRA : USER_SHADER_3D_EXTRA, twoD ? 1 : 0);
    if (!twoD) Send3DTransformsIfNeeded();
    const int result =
        indexed ? G_D3D11_DrawGeneralIndexed(KindOf<Vertex>(), primitiveType, vertices, count, indices, indexCount,
                                             DXGI_FORMAT_R16_UINT, twoD ? 1 : 0)
                : G_D3D11_DrawGeneral(KindOf<Vertex>(), primitiveType, vertices, count, twoD ? 1 : 0);
    return result != 0 ? -1 : 0;
}

// The buffer forms resolve their handles themselves: a dead or loading
// handle, or a buffer of lit vertices, is refused before anything changes.
int DrawUserShaderBuffers(int vertexHandle, int indexHandle, bool indexed, int primitiveType, const BufferRange &range)
{
    VERTEXBUFFERDATA *vertexBuffer = LookupVertexBuffer(vertexHandle);
    INDEXBUFFERDATA *indexBuffer = indexed ? LookupIndexBuffer(indexHandle) : nullptr;
    if (vertexBuffer == nullptr || (indexed && indexBuffer == nullptr)) return -1;
    if (vertexBuffer->type != BUFFER_SHADER_VERTICES || !UserShadersUsable(false)) return -1;
    Send3DTransformsIfNeeded();
    G_D3D11_FlushVertexBatch(-1, 0);
    G_D3D11_PrepareUserShaderDraw(USER_SHADER_3D_EXTRA, 0);
    G_D3D11_StateSetTopology(primitiveType);
    G_D3D11_StateSetInputLayout(D3D11ShaderObjects.standardLayouts[D3D11_VTX3D_SHADER]);
    if (!BindBuffers(vertexBuffer, indexBuffer)) return -1;
    SendBufferDraw(indexed, range);
    return 0;
}

// ---- Points, segments and triangles in space --------------------------------------------------------

// Appends the positions, in order, as 3D colour vertices of the topology:
// untextured, prepared for the flag word, each vertex of the caller's
// colour times the draw colour. A batch that cannot take them (its buffer
// would not map) drops them.
template <int N> int AppendSpace(int topology, const VEC3F (&at)[N], uint32_t color, int flags)
{
    if (NoDevice()) return -1;
    G_D3D11_SetDrawTexture(nullptr, nullptr);
    PrepareIfNeeded(flags);
    const uint32_t colour = ModulateShapeColour(D3D11VertexBatch.drawColor, color, RedLowest());
    unsigned char *out = G_D3D11_BatchAppend(1, topology, N);
    if (out == nullptr) return 0;
    const D3D11VertexBatchRecord &v = D3D11VertexBatch;
    const int stride = D3D11VertexStride[G_D3D11_BatchVertexKind(v.group, v.textureKind)];
    for (int i = 0; i < N; ++i, out += stride) {
        const VTX3D_COLOR vertex = {at[i].x, at[i].y, at[i].z, colour};
        std::memcpy(out, &vertex, sizeof vertex);
    }
    return 0;
}

} // namespace

// ---- Arrays ---------------------------------------------------------------------------------------------

int G_D3D11_PrepareVertexArray3D(int extraFlags, GRAPHDATA *graph, int transFlag, int piece)
{
    if (NoDevice()) return -1;
    G_D3D11_FlushVertexBatch(-1, 0);
    // Untextured 3D vertices are drawn textured with white.
    if (graph == nullptr) {
        graph = LookupLoadedGraph(GetWhiteTextureGraph());
        if (graph == nullptr) return -1;
    }
    if (piece < 0 || piece >= graph->drawList.count) return -1;
    const int flags = GraphFlags(graph, extraFlags | transFlag | ARRAY_3D_FLAGS);
    const D3D11TexturePieceObjects *objects = D3D11PieceObjects(GraphDrawPieces(graph)[piece].piece);
    G_D3D11_SetDrawTexture(objects->texture, objects->shaderResourceView);
    PrepareIfNeeded(flags);
    return 0;
}

int G_D3D11_DrawVertices3D(const VTX3D_TEX *vertices, int count, int primitiveType, GRAPHDATA *graph, int transFlag)
{
    return DrawArray3D(vertices, count, nullptr, 0, false, primitiveType, graph, transFlag);
}

int G_D3D11_DrawIndexedVertices3D(const VTX3D_TEX *vertices, int vertexCount, const uint16_t *indices,
                                  int indexCount, int primitiveType, GRAPHDATA *graph, int transFlag)
{
    return DrawArray3D(vertices, vertexCount, indices, indexCount, true, primitiveType, graph, transFlag);
}

int G_D3D11_DrawVertices3DLit(const VTX3D_LIT *vertices, int count, int primitiveType, GRAPHDATA *graph,
                              int transFlag)
{
    return DrawArray3D(vertices, count, nullptr, 0, false, primitiveType, graph, transFlag);
}

int G_D3D11_DrawIndexedVertices3DLit(const VTX3D_LIT *vertices, int vertexCount, const uint16_t *indices,
                                     int indexCount, int primitiveType, GRAPHDATA *graph, int transFlag)
{
    return DrawArray3D(vertices, vertexCount, indices, indexCount, true, primitiveType, graph, transFlag);
}

// ---- Vertex and index buffers ------------------------------------------------------------------------

int G_D3D11_DrawVertexBuffer3D(VERTEXBUFFERDATA *vertexBuffer, int primitiveType, int firstVertex, int vertexCount,
                               GRAPHDATA *graph, int transFlag)
{
    return DrawLitBuffers(vertexBuffer, nullptr, primitiveType, {firstVertex, vertexCount, 0}, graph, transFlag);
}

// The lowest index and the vertex range are Direct3D 9's hints; this device
// needs neither.
int G_D3D11_DrawIndexedVertexBuffer3D(VERTEXBUFFERDATA *vertexBuffer, INDEXBUFFERDATA *indexBuffer, int primitiveType,
                                      int baseVertex, int, int, int firstIndex, int indexCount, GRAPHDATA *graph,
                                      int transFlag)
{
    if (indexBuffer == nullptr) return -1;
    return DrawLitBuffers(vertexBuffer, indexBuffer, primitiveType, {firstIndex, indexCount, baseVertex}, graph,
                          transFlag);
}

// ---- The program's shaders ----------------------------------------------------------------------------

int G_D3D11_DrawVerticesUserShader2D(const VTX2D_BLEND *vertices, int count, int primitiveType)
{
    return DrawUserShaderArray(vertices, count, nullptr, 0, false, primitiveType);
}

int G_D3D11_DrawIndexedVerticesUserShader2D(const VTX2D_BLEND *vertices, int vertexCount, const uint16_t *indices,
                                            int indexCount, int primitiveType)
{
    return DrawUserShaderArray(vertices, vertexCount, indices, indexCount, true, primitiveType);
}

int G_D3D11_DrawVerticesUserShader3D(const VTX3D_SHADER *vertices, int count, int primitiveType)
{
    return DrawUserShaderArray(vertices, count, nullptr, 0, false, primitiveType);
}

int G_D3D11_DrawIndexedVerticesUserShader3D(const VTX3D_SHADER *vertices, int vertexCount, const uint16_t *indices,
                                            int indexCount, int primitiveType)
{
    return DrawUserShaderArray(vertices, vertexCount, indices, indexCount, true, primitiveType);
}

int G_D3D11_DrawVertexBufferUserShader3D(int vertexBuffer, int primitiveType, int firstVertex, int vertexCount)
{
    return DrawUserShaderBuffers(vertexBuffer, 0, false, primitiveType, {firstVertex, vertexCount, 0});
}

int G_D3D11_DrawIndexedVertexBufferUserShader3D(int vertexBuffer, int indexBuffer, int primitiveType, int baseVertex,
                                                int, int, int firstIndex, int indexCount)
{
    return DrawUserShaderBuffers(vertexBuffer, indexBuffer, true, primitiveType, {firstIndex, indexCount, baseVertex});
}

// ---- Points, segments and triangles in space ------------------------------------------------------------

int G_D3D11_DrawPoint3D(const VEC3F *position, uint32_t color)
{
    const VEC3F at[1] = {*position};
    return AppendSpace(POINT_LIST, at, color, SPACE_FLAGS);
}

int G_D3D11_DrawSegment3D(const VEC3F *first, const VEC3F *second, uint32_t color)
{
    const VEC3F ends[2] = {*first, *second};
    return AppendSpace(LINE_LIST, ends, color, SPACE_FLAGS);
}

// Without the draw flag nothing is drawn: no caller asks for the screen
// rectangle alone on this device.
int G_D3D11_DrawSpaceTriangle(const VEC3F *points, uint32_t color, int fill, int drawFlag, int)
{
    if (NoDevice()) return -1;
    if (!drawFlag) return 0;
    if (fill) {
        const VEC3F corners[3] = {points[0], points[1], points[2]};
        return AppendSpace(TRIANGLE_LIST, corners, color, SPACE_TRIANGLE_FLAGS);
    }
    const VEC3F edges[6] = {points[0], points[1], points[1], points[2], points[2], points[0]};
    return AppendSpace(LINE_LIST, edges, color, SPACE_TRIANGLE_FLAGS);
}

} // namespace Quarn
