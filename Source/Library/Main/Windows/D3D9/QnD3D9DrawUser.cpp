// Direct3D 9 drawing from the program's own vertices: 2D, unlit 3D and lit
// 3D vertex arrays (indexed or not, with or without a graph), vertex and
// index buffers (from their device buffers, or from their system copies
// where the device has none), the same with the program's shaders, and the
// batched 3D segment, point and triangle, which can also just report the
// screen rectangle they would cover. Everything but the three batched
// primitives empties the pending batch and calls the device at once, with
// the caller's vertices as they are. The front end's polygon, vertex-buffer
// and 3D-shape dispatchers call the twins after their own checks.

#include "Windows/D3D9/QnD3D9DrawUser.h"

#include "Windows/D3D9/QnD3D9DrawPrep.h"

#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphics3D.h"
#include "Graphics/QnGraphicsBuffer.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsState.h"
#include "Quarn/QnGraphicsPolygon.h"
#include "Windows/D3D9/QnD3D9.h"
#include "Windows/D3D9/QnD3D9Shader.h"
#include "Windows/D3D9/QnD3D9Shape.h"
#include "Windows/D3D9/QnD3D9Texture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace Quarn {

namespace {

// The words the user-vertex draws describe themselves with; a graph adds
// the texture bits.
constexpr uint32_t FLAGS_2D = 0x5078, FLAGS_2D_3D_SETTINGS = 0x58F8, FLAGS_3D = 0x58F8, FLAGS_3D_LIT = 0xDEF8;
constexpr uint32_t FLAGS_SEGMENT_POINT = 0x8A0, FLAGS_TRIANGLE = 0x48A0;
constexpr uint32_t DRAW_GRAPH = 0x8000, DRAW_TEXTURE_ALPHA = 0x10000, DRAW_TEXTURE_ALPHA_TEST = 0x20000;

// The user-shader preparations: extra flags and the 3D declaration.
constexpr int USER_2D_FLAGS = 0x18, USER_3D_FLAGS = 0xA98, USER_3D_SHADER_DECLARATION = 1;

// Vertex types of the back end's format table.
constexpr int TYPE_2D = 0, TYPE_3D = 6, TYPE_3D_LIT = 7;

// The vertex type of a buffer holding the shader vertices.
constexpr int BUFFER_SHADER_VERTICES = 1;

enum class Lighting { None, Lit };

bool ShadowsInUse()
{
    return GraphicsState.shadowMapSlotCount > 0 || GraphicsState.shadowMapTarget != 0;
}

// The lit vertices' path while shadows are drawn or cast: the lit
// declaration and the standard 3D shaders. A failed set-up is logged there;
// the draw goes on with whatever is bound.
void SetupLit3DWithShadows()
{
    G_D3D9_SetVertexDeclaration(D3D9VertexFormatTable.declarations[TYPE_3D_LIT]);
    Graphics_D3D9_Shader_Normal3DDraw_Setup();
}

// What a non-shader user draw does before its device call: the batch out,
// the scene open, the textures and the preparation for the flags, and the
// vertex format. vertexType -1 leaves the format as it is; a lit type
// follows the shadow path. -1 when there is no device or, for a lit draw
// without a graph, no white texture to draw with.
int OpenUserDraw(GRAPHDATA *graph, int piece, uint32_t baseFlags, int extraFlags, int vertexType)
{
    if (!G_D3D9_ApiHasDevice()) return -1;
    G_Hw_FlushVertexBatch(0);
    G_D3D9_BeginSceneIfNeeded();
    G_D3D9_SetDrawBlendTexture(nullptr, 0, 0);
    if (graph == nullptr && vertexType == TYPE_3D_LIT) {
        graph = LookupGraph(GetWhiteTextureGraph(), 0);
        if (graph == nullptr || graph->drawList.count <= 0) return -1;
        piece = 0;
    }
    uint32_t flags = baseFlags | static_cast<uint32_t>(extraFlags);
    if (graph == nullptr) {
        G_D3D9_SetDrawTexture(nullptr);
    } else {
        flags |= DRAW_GRAPH;
        if (graph->image->request.alphaChannel) flags |= DRAW_TEXTURE_ALPHA;
        if (graph->image->request.alphaTest) flags |= DRAW_TEXTURE_ALPHA_TEST;
        IDirect3DBaseTexture9 *texture = D3D9PieceObjects(GraphDrawPieces(graph)[piece].piece)->texture;
        if (D3D9StateCache.drawTexture != texture) G_D3D9_SetDrawTexture(texture);
    }
    G_D3D9_PrepareDrawIfChanged(flags);
    if (vertexType == TYPE_3D_LIT && ShadowsInUse())
        SetupLit3DWithShadows();
    else if (vertexType >= 0)
        G_D3D9_SelectVertexType(vertexType);
    return 0;
}

// Arrays and ranges a draw would read outside of: a negative count, a
// missing array, a range beyond the buffer's records.
bool BadArray(const void *array, int count) { return count < 0 || (count > 0 && array == nullptr); }

bool BadRange(int first, int count, int total)
{
    return first < 0 || count < 0 || static_cast<int64_t>(first) + count > total;
}

bool BadIndexedRange(const VERTEXBUFFERDATA *vb, const INDEXBUFFERDATA *ib, int baseVertex, int lowestVertex,
                     int vertexRange, int firstIndex, int indexCount)
{
    return baseVertex < 0 || BadRange(lowestVertex, vertexRange, vb->count - baseVertex) ||
           BadRange(firstIndex, indexCount, ib->count);
}

UINT Primitives(int type, int count) { return static_cast<UINT>(D3D9PrimitiveCount(type, count)); }

D3DPRIMITIVETYPE Primitive(int type) { return static_cast<D3DPRIMITIVETYPE>(type); }

int SendArray(const void *vertices, int count, int type, UINT stride)
{
    G_D3D9_ApiDrawPrimitiveUP(Primitive(type), Primitives(type, count), vertices, stride);
    return 0;
}

int SendIndexedArray(const void *vertices, int vertexCount, const uint16_t *indices, int indexCount, int type,
                     UINT stride)
{
    G_D3D9_ApiDrawIndexedPrimitiveUP(Primitive(type), 0, static_cast<UINT>(vertexCount), Primitives(type, indexCount),
                                     indices, D3DFMT_INDEX16, vertices, stride);
    return 0;
}

// The non-shader array draws: the caller's vertices (and indices) checked,
// the opening, the call with the vertex's own stride.
template <class Vertex>
int DrawUserArray(const Vertex *vertices, int count, int type, GRAPHDATA *graph, int transFlag, uint32_t flags,
                  int vertexType)
{
    if (BadArray(vertices, count) || OpenUserDraw(graph, 0, flags, transFlag, vertexType) != 0) return -1;
    return SendArray(vertices, count, type, sizeof(Vertex));
}

template <class Vertex>
int DrawIndexedUserArray(const Vertex *vertices, int vertexCount, const uint16_t *indices, int indexCount, int type,
                         GRAPHDATA *graph, int transFlag, uint32_t flags, int vertexType)
{
    if (BadArray(vertices, vertexCount) || BadArray(indices, indexCount)) return -1;
    if (OpenUserDraw(graph, 0, flags, transFlag, vertexType) != 0) return -1;
    return SendIndexedArray(vertices, vertexCount, indices, indexCount, type, sizeof(Vertex));
}

const uint8_t *Bytes(const void *p) { return static_cast<const uint8_t *>(p); }

// A vertex buffer's range: from its device buffer, or from its system copy.
int SendVertexBuffer(VERTEXBUFFERDATA *vb, int type, int first, int count)
{
    const UINT stride = static_cast<UINT>(vb->stride);
    if (vb->deviceObject != nullptr) {
        G_D3D9_SetStreamSource(static_cast<IDirect3DVertexBuffer9 *>(vb->deviceObject), stride);
        G_D3D9_ApiDrawPrimitive(Primitive(type), static_cast<UINT>(first), Primitives(type, count));
    } else {
        G_D3D9_ApiDrawPrimitiveUP(Primitive(type), Primitives(type, count), Bytes(vb->systemCopy) + first * stride,
                                  stride);
    }
    return 0;
}

// An indexed range: from both device buffers when both have one, otherwise
// from both system copies.
int SendIndexedBuffers(VERTEXBUFFERDATA *vb, INDEXBUFFERDATA *ib, int type, int baseVertex, int lowestVertex,
                       int vertexRange, int firstIndex, int indexCount)
{
    const UINT stride = static_cast<UINT>(vb->stride);
    if (vb->deviceObject != nullptr && ib->deviceObject != nullptr) {
        G_D3D9_SetStreamSource(static_cast<IDirect3DVertexBuffer9 *>(vb->deviceObject), stride);
        G_D3D9_SetIndexBuffer(static_cast<IDirect3DIndexBuffer9 *>(ib->deviceObject));
        G_D3D9_ApiDrawIndexedPrimitive(Primitive(type), baseVertex, static_cast<UINT>(lowestVertex),
                                       static_cast<UINT>(vertexRange), static_cast<UINT>(firstIndex),
                                       Primitives(type, indexCount));
    } else {
        const D3DFORMAT format = ib->type == 1 ? D3DFMT_INDEX32 : D3DFMT_INDEX16;
        G_D3D9_ApiDrawIndexedPrimitiveUP(Primitive(type), static_cast<UINT>(lowestVertex),
                                         static_cast<UINT>(vertexRange), Primitives(type, indexCount),
                                         Bytes(ib->systemCopy) + firstIndex * ib->size, format,
                                         Bytes(vb->systemCopy) + baseVertex * stride, stride);
    }
    return 0;
}

// A buffer of the lit vertices takes the lit format; one of the shader
// vertices the shader vertices' declaration, which it is laid out for.
int BufferVertexType(const VERTEXBUFFERDATA *vb) { return vb->type == BUFFER_SHADER_VERTICES ? -1 : TYPE_3D_LIT; }

void BindBufferFormat(const VERTEXBUFFERDATA *vb)
{
    IDirect3DVertexDeclaration9 *declaration = D3D9VertexFormatTable.userDeclarations[USER_3D_SHADER_DECLARATION];
    if (vb->type == BUFFER_SHADER_VERTICES && declaration != nullptr) {
        G_D3D9_SetVertexShader(nullptr, 0);
        G_D3D9_SetVertexDeclaration(declaration);
    }
}

// The user-shader opening: the batch out, the scene, and the program's
// shaders with the declaration of the vertices.
void OpenUserShaderDraw(int flags, int declaration, int is2D)
{
    G_Hw_FlushVertexBatch(0);
    G_D3D9_BeginSceneIfNeeded();
    G_D3D9_PrepareUserShaderDraw(flags, declaration, is2D, 0);
}

bool UserShaderArraysUsable() { return G_D3D9_ApiHasDevice() && GraphicsState.shaderPipeline != 0; }

void Send3DStateIfNeeded()
{
    if (!GraphicsState.transforms.state3DSent) BeginHardware3DDraw(0);
}

// The user-shader buffer forms' opening once their buffers are known good:
// false without a device.
bool OpenUserShaderBuffers(const VERTEXBUFFERDATA *vb)
{
    if (!G_D3D9_ApiHasDevice()) return false;
    Send3DStateIfNeeded();
    OpenUserShaderDraw(USER_3D_FLAGS, vb->type, 0);
    return true;
}

// ---- The batched 3D primitives ----

// The screen position of a point through the front end's whole chain of
// matrices, divided by w.
void ProjectToScreen(const VEC3F &p, float &x, float &y)
{
    RefreshDerivedMatrices();
    const MAT44F &m = GraphicsState.transforms.blend.f;
    x = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
    y = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
    const float w = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
    x /= w;
    y /= w;
}

// The rectangle of whole pixels around the projected corners, widened by one
// pixel on every side.
template <int N> void ScreenRect(const VEC3F (&corners)[N], RECT *out)
{
    if (out == nullptr) return;
    float x[N], y[N];
    for (int i = 0; i < N; ++i) ProjectToScreen(corners[i], x[i], y[i]);
    const auto whole = [](float v) { return static_cast<LONG>(std::trunc(v)); };
    out->left = whole(*std::min_element(x, x + N)) - 1;
    out->top = whole(*std::min_element(y, y + N)) - 1;
    out->right = whole(*std::max_element(x, x + N)) + 1;
    out->bottom = whole(*std::max_element(y, y + N)) + 1;
}

// Appends the corners, in order, as N vertices of the primitive type to the
// 3D group of the batch; every vertex carries the colour.
template <int N> int AppendColored3D(int primitiveType, const VEC3F (&corners)[N], uint32_t colour)
{
    uint8_t *out = G_D3D9_BatchAppend(1, primitiveType, N);
    if (out == nullptr) return 0;
    const int stride = D3D9BatchStride[1][D3D9VertexBatch.kind];
    for (int i = 0; i < N; ++i, out += stride) {
        const VTX3D_COLOR v = {corners[i].x, corners[i].y, corners[i].z, colour};
        std::memcpy(out, &v, sizeof v);
    }
    return 0;
}

// A batched 3D primitive: with a draw flag, its vertices into the batch;
// without, only the rectangle it covers on the screen.
template <int N, int M>
int Batched3D(const VEC3F (&corners)[N], const VEC3F (&vertices)[M], int primitiveType, uint32_t flags,
              uint32_t color, int drawFlag, RECT *rect)
{
    if (!drawFlag) {
        ScreenRect(corners, rect);
        return 0;
    }
    if (!G_D3D9_ApiHasDevice()) return -1;
    const uint32_t colour = G_D3D9_OpenShapeDraw(color, flags);
    return AppendColored3D(primitiveType, vertices, colour);
}

} // namespace

// ---- Arrays of the program's vertices -----------------------------------------------------------

int G_D3D9_DrawVertices2DAt(const VTX2D_TEX *vertices, int count, int primitiveType, GRAPHDATA *graph,
                            int transFlag, int settings3D, int piece)
{
    const uint32_t base = settings3D ? FLAGS_2D_3D_SETTINGS : FLAGS_2D;
    if (BadArray(vertices, count)) return -1;
    if (graph != nullptr && (piece < 0 || piece >= graph->drawList.count)) return -1;
    if (OpenUserDraw(graph, piece, base, transFlag, TYPE_2D) != 0) return -1;
    return SendArray(vertices, count, primitiveType, sizeof(VTX2D_TEX));
}

int G_D3D9_DrawVertices2D(const VTX2D_TEX *vertices, int count, int primitiveType, GRAPHDATA *graph, int transFlag)
{
    return G_D3D9_DrawVertices2DAt(vertices, count, primitiveType, graph, transFlag, 0, 0);
}

int G_D3D9_DrawIndexedVertices2D(const VTX2D_TEX *vertices, int vertexCount, const uint16_t *indices,
                                 int indexCount, int primitiveType, GRAPHDATA *graph, int transFlag)
{
    return DrawIndexedUserArray(vertices, vertexCount, indices, indexCount, primitiveType, graph, transFlag, FLAGS_2D,
                                TYPE_2D);
}

int G_D3D9_DrawVertices3D(const VTX3D_TEX *vertices, int count, int primitiveType, GRAPHDATA *graph, int transFlag)
{
    return DrawUserArray(vertices, count, primitiveType, graph, transFlag, FLAGS_3D, TYPE_3D);
}

int G_D3D9_DrawIndexedVertices3D(const VTX3D_TEX *vertices, int vertexCount, const uint16_t *indices,
                                 int indexCount, int primitiveType, GRAPHDATA *graph, int transFlag)
{
    return DrawIndexedUserArray(vertices, vertexCount, indices, indexCount, primitiveType, graph, transFlag, FLAGS_3D,
                                TYPE_3D);
}

int G_D3D9_DrawVertices3DLit(const VTX3D_LIT *vertices, int count, int primitiveType, GRAPHDATA *graph,
                             int transFlag)
{
    return DrawUserArray(vertices, count, primitiveType, graph, transFlag, FLAGS_3D_LIT, TYPE_3D_LIT);
}

int G_D3D9_DrawIndexedVertices3DLit(const VTX3D_LIT *vertices, int vertexCount, const uint16_t *indices,
                                    int indexCount, int primitiveType, GRAPHDATA *graph, int transFlag)
{
    return DrawIndexedUserArray(vertices, vertexCount, indices, indexCount, primitiveType, graph, transFlag,
                                FLAGS_3D_LIT, TYPE_3D_LIT);
}

// ---- Vertex and index buffers -------------------------------------------------------------------

int G_D3D9_DrawVertexBuffer3D(VERTEXBUFFERDATA *vertexBuffer, int primitiveType, int firstVertex, int vertexCount,
                              GRAPHDATA *graph, int transFlag)
{
    if (vertexBuffer == nullptr || BadRange(firstVertex, vertexCount, vertexBuffer->count)) return -1;
    if (OpenUserDraw(graph, 0, FLAGS_3D_LIT, transFlag, BufferVertexType(vertexBuffer)) != 0) return -1;
    BindBufferFormat(vertexBuffer);
    return SendVertexBuffer(vertexBuffer, primitiveType, firstVertex, vertexCount);
}

int G_D3D9_DrawIndexedVertexBuffer3D(VERTEXBUFFERDATA *vertexBuffer, INDEXBUFFERDATA *indexBuffer, int primitiveType,
                                     int baseVertex, int lowestVertex, int vertexCount, int firstIndex, int indexCount,
                                     GRAPHDATA *graph, int transFlag)
{
    if (vertexBuffer == nullptr || indexBuffer == nullptr ||
        BadIndexedRange(vertexBuffer, indexBuffer, baseVertex, lowestVertex, vertexCount, firstIndex, indexCount))
        return -1;
    if (OpenUserDraw(graph, 0, FLAGS_3D_LIT, transFlag, BufferVertexType(vertexBuffer)) != 0) return -1;
    BindBufferFormat(vertexBuffer);
    return SendIndexedBuffers(vertexBuffer, indexBuffer, primitiveType, baseVertex, lowestVertex, vertexCount,
                              firstIndex, indexCount);
}

// ---- The program's shaders ----------------------------------------------------------------------

int G_D3D9_DrawVerticesUserShader2D(const VTX2D_BLEND *vertices, int count, int primitiveType)
{
    if (!UserShaderArraysUsable() || BadArray(vertices, count)) return -1;
    OpenUserShaderDraw(USER_2D_FLAGS, -1, 1);
    return SendArray(vertices, count, primitiveType, sizeof(VTX2D_BLEND));
}

int G_D3D9_DrawIndexedVerticesUserShader2D(const VTX2D_BLEND *vertices, int vertexCount, const uint16_t *indices,
                                           int indexCount, int primitiveType)
{
    if (!UserShaderArraysUsable() || BadArray(vertices, vertexCount) || BadArray(indices, indexCount)) return -1;
    OpenUserShaderDraw(USER_2D_FLAGS, -1, 1);
    return SendIndexedArray(vertices, vertexCount, indices, indexCount, primitiveType, sizeof(VTX2D_BLEND));
}

int G_D3D9_DrawVerticesUserShader3D(const VTX3D_SHADER *vertices, int count, int primitiveType)
{
    if (!UserShaderArraysUsable() || BadArray(vertices, count)) return -1;
    OpenUserShaderDraw(USER_3D_FLAGS, USER_3D_SHADER_DECLARATION, 0);
    Send3DStateIfNeeded();
    return SendArray(vertices, count, primitiveType, sizeof(VTX3D_SHADER));
}

int G_D3D9_DrawIndexedVerticesUserShader3D(const VTX3D_SHADER *vertices, int vertexCount, const uint16_t *indices,
                                           int indexCount, int primitiveType)
{
    if (!UserShaderArraysUsable() || BadArray(vertices, vertexCount) || BadArray(indices, indexCount)) return -1;
    OpenUserShaderDraw(USER_3D_FLAGS, USER_3D_SHADER_DECLARATION, 0);
    Send3DStateIfNeeded();
    return SendIndexedArray(vertices, vertexCount, indices, indexCount, primitiveType, sizeof(VTX3D_SHADER));
}

int G_D3D9_DrawVertexBufferUserShader3D(int vertexBuffer, int primitiveType, int firstVertex, int vertexCount)
{
    VERTEXBUFFERDATA *vb = LookupVertexBuffer(vertexBuffer);
    if (vb == nullptr || BadRange(firstVertex, vertexCount, vb->count) || !OpenUserShaderBuffers(vb)) return -1;
    return SendVertexBuffer(vb, primitiveType, firstVertex, vertexCount);
}

int G_D3D9_DrawIndexedVertexBufferUserShader3D(int vertexBuffer, int indexBuffer, int primitiveType, int baseVertex,
                                               int lowestVertex, int vertexCount, int firstIndex, int indexCount)
{
    VERTEXBUFFERDATA *vb = LookupVertexBuffer(vertexBuffer);
    INDEXBUFFERDATA *ib = LookupIndexBuffer(indexBuffer);
    if (vb == nullptr || ib == nullptr ||
        BadIndexedRange(vb, ib, baseVertex, lowestVertex, vertexCount, firstIndex, indexCount) ||
        !OpenUserShaderBuffers(vb))
        return -1;
    return SendIndexedBuffers(vb, ib, primitiveType, baseVertex, lowestVertex, vertexCount, firstIndex, indexCount);
}

// ---- Batched 3D segments, points and triangles --------------------------------------------------

int G_D3D9_DrawSegment3DAt(const VEC3F *first, const VEC3F *second, uint32_t color, int drawFlag, RECT *rect)
{
    const VEC3F ends[2] = {*first, *second};
    return Batched3D(ends, ends, D3DPT_LINELIST, FLAGS_SEGMENT_POINT, color, drawFlag, rect);
}

int G_D3D9_DrawPoint3DAt(const VEC3F *position, uint32_t color, int drawFlag, RECT *rect)
{
    const VEC3F at[1] = {*position};
    return Batched3D(at, at, D3DPT_POINTLIST, FLAGS_SEGMENT_POINT, color, drawFlag, rect);
}

int G_D3D9_DrawSpaceTriangleAt(const VEC3F *points, uint32_t color, int fill, int drawFlag, RECT *rect)
{
    const VEC3F corners[3] = {points[0], points[1], points[2]};
    if (fill) return Batched3D(corners, corners, D3DPT_TRIANGLELIST, FLAGS_TRIANGLE, color, drawFlag, rect);
    const VEC3F outline[6] = {points[0], points[1], points[1], points[2], points[2], points[0]};
    return Batched3D(corners, outline, D3DPT_LINELIST, FLAGS_TRIANGLE, color, drawFlag, rect);
}

int G_D3D9_DrawSegment3D(const VEC3F *first, const VEC3F *second, uint32_t color)
{
    return G_D3D9_DrawSegment3DAt(first, second, color, 1, nullptr);
}

int G_D3D9_DrawPoint3D(const VEC3F *position, uint32_t color) { return G_D3D9_DrawPoint3DAt(position, color, 1, nullptr); }

int G_D3D9_DrawSpaceTriangle(const VEC3F *points, uint32_t color, int fill, int drawFlag, int)
{
    return G_D3D9_DrawSpaceTriangleAt(points, color, fill, drawFlag, nullptr);
}

} // namespace Quarn
