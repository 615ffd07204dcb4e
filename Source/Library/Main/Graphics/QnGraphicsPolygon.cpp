// Polygons from the program's vertex arrays: the 2D and 3D array entry points
// (with a graph or UNTEXTURED_GRAPH), the simple 2D list the shapes and the
// gauge draw their quadrangles with, the arrays drawn with the program's own
// shaders, the texture address modes, and the Direct3D 11 element lists of
// the vertex records that the back ends build their input layouts from.
// The draws from vertex and index buffers (QnGraphicsBuffer.cpp) are here
// too. Programs call the entry points; only a hardware back end draws them, the
// software renderer answers 0. The bright colour and the blend parameter are
// folded into a copy of the vertices in GraphicsState.workBuffer, which lives
// until graphics end; an untinted, opaque draw hands the program's own array
// to the back end without a copy.

#include "Graphics/QnGraphicsPolygon.h"

#include "Graphics/QnGraphicsBuffer.h"
#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphicsDrawGraph.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsState.h"
#include "Filter/QnMask.h"
#include "Image/QnMemImg.h"
#include "Movie/QnMovie.h"
#include "System/QnWindow.h"
#include "Quarn/QnGraphicsBuffer.h"
#include "Quarn/QnMemory.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace Quarn {

// ---- Direct3D 11 element lists ---------------------------------------------------------------

namespace {

constexpr int F4 = VERTEX_FORMAT_R32G32B32A32_FLOAT;
constexpr int F3 = VERTEX_FORMAT_R32G32B32_FLOAT;
constexpr int F2 = VERTEX_FORMAT_R32G32_FLOAT;
constexpr int C4 = VERTEX_FORMAT_R8G8B8A8_UNORM;

constexpr VertexElementDesc Elements2DColor[] = {{"POSITION", 0, F4, 0}, {"COLOR", 0, C4, 16}};
constexpr VertexElementDesc Elements2DTex[] = {{"POSITION", 0, F4, 0}, {"COLOR", 0, C4, 16}, {"TEXCOORD", 0, F2, 20}};
constexpr VertexElementDesc Elements2DBlend[] = {{"POSITION", 0, F4, 0}, {"COLOR", 0, C4, 16}, {"COLOR", 1, C4, 20},
                                                 {"TEXCOORD", 0, F2, 24}, {"TEXCOORD", 1, F2, 32}};
constexpr VertexElementDesc Elements3DColor[] = {{"POSITION", 0, F3, 0}, {"COLOR", 0, C4, 12}};
constexpr VertexElementDesc Elements3DTex[] = {{"POSITION", 0, F3, 0}, {"COLOR", 0, C4, 12}, {"TEXCOORD", 0, F2, 16}};
constexpr VertexElementDesc Elements3DLit[] = {{"POSITION", 0, F3, 0}, {"NORMAL", 0, F3, 12}, {"COLOR", 0, C4, 24},
                                               {"COLOR", 1, C4, 28},   {"TEXCOORD", 0, F2, 32}, {"TEXCOORD", 1, F2, 40}};
constexpr VertexElementDesc Elements3DShader[] = {
    {"POSITION", 0, F3, 0}, {"POSITION", 1, F4, 12}, {"NORMAL", 0, F3, 28},   {"TANGENT", 0, F3, 40},
    {"BINORMAL", 0, F3, 52}, {"COLOR", 0, C4, 64},    {"COLOR", 1, C4, 68},    {"TEXCOORD", 0, F2, 72},
    {"TEXCOORD", 1, F2, 80}};
constexpr VertexElementDesc ElementsFilter2UV[] = {{"POSITION", 0, F2, 0}, {"TEXCOORD", 0, F2, 8},
                                                   {"TEXCOORD", 1, F2, 16}};
constexpr VertexElementDesc ElementsFilter8UV[] = {
    {"POSITION", 0, F2, 0},  {"TEXCOORD", 0, F2, 8},  {"TEXCOORD", 1, F2, 16}, {"TEXCOORD", 2, F2, 24},
    {"TEXCOORD", 3, F2, 32}, {"TEXCOORD", 4, F2, 40}, {"TEXCOORD", 5, F2, 48}, {"TEXCOORD", 6, F2, 56},
    {"TEXCOORD", 7, F2, 64}};

template <class Record, size_t N> constexpr VertexLayoutDesc Layout(const VertexElementDesc (&elements)[N])
{
    return {elements, static_cast<int32_t>(N), static_cast<int32_t>(sizeof(Record))};
}

constexpr VertexLayoutDesc VertexLayouts[VERTEX_LAYOUT_COUNT] = {
    Layout<VTX2D_COLOR>(Elements2DColor),     Layout<VTX2D_TEX>(Elements2DTex),
    Layout<VTX2D_BLEND>(Elements2DBlend),     Layout<VTX3D_COLOR>(Elements3DColor),
    Layout<VTX3D_TEX>(Elements3DTex),         Layout<VTX3D_LIT>(Elements3DLit),
    Layout<VTX3D_SHADER>(Elements3DShader),   Layout<VTXFILTER_2UV>(ElementsFilter2UV),
    Layout<VTXFILTER_8UV>(ElementsFilter8UV),
};

} // namespace

const VertexLayoutDesc &GetVertexLayout(VertexLayoutId id) { return VertexLayouts[id]; }

// ---- Shared steps of the array entry points ----------------------------------------------------

namespace {

using GraphDraw::ClampIntoDrawArea;
using GraphDraw::DrawBounds;
using GraphDraw::HasHardwareTexture;
using GraphDraw::RunDeviceDrawBracket;
using GraphDraw::TruncSaturating;

bool IsPrimitiveType(int type) { return type >= PRIMITIVE_POINT_LIST && type <= PRIMITIVE_TRIANGLE_FAN; }

// An array the steps below may read and copy: a count that is not negative,
// a pointer behind any positive count, and a byte size that fits the int
// range (the scaled copy is sized from it).
bool IsReadableArray(const void *array, int64_t count, size_t recordSize)
{
    if (count < 0 || count > INT32_MAX) return false;
    if (count > 0 && array == nullptr) return false;
    return static_cast<uint64_t>(count) * recordSize <= INT32_MAX;
}

// Indices the back end will follow into the vertex array: every one of them
// must land inside it.
bool AreIndicesInside(const uint16_t *indices, int indexCount, int vertexCount)
{
    if (!IsReadableArray(indices, indexCount, sizeof(uint16_t))) return false;
    for (int i = 0; i < indexCount; ++i)
        if (indices[i] >= vertexCount) return false;
    return true;
}

// A polygon count as the vertex or index count of a triangle list; -1 (which
// the array check refuses) when 3n leaves the int range.
int TriangleListCount(int polygonCount)
{
    const int64_t n = int64_t{polygonCount} * 3;
    return n >= INT32_MIN && n <= INT32_MAX ? static_cast<int>(n) : -1;
}

// The colour fields of each record the scaling touches.
template <class Vertex> struct ColourFields;
template <> struct ColourFields<VTX2D_TEX> {
    static constexpr size_t offsets[] = {offsetof(VTX2D_TEX, color)};
};
template <> struct ColourFields<VTX3D_TEX> {
    static constexpr size_t offsets[] = {offsetof(VTX3D_TEX, color)};
};
template <> struct ColourFields<VTX3D_LIT> {
    static constexpr size_t offsets[] = {offsetof(VTX3D_LIT, diffuse), offsetof(VTX3D_LIT, specular)};
};

// White bright and an opaque (or unblended) draw leave the colours as they are.
bool ColourScalingNeeded()
{
    const GraphicsStateRecord &g = GraphicsState;
    return (g.brightColor & 0xFFFFFFu) != 0xFFFFFFu || (g.blendMode != BLEND_NONE && g.blendParam != 255);
}

// One colour, bytes blue, green, red, alpha, through the multiply table.
void ScaleColourBytes(uint8_t *colour)
{
    const GraphicsStateRecord &g = GraphicsState;
    const auto &mul = MemImgBlendTables.mul;
    colour[0] = static_cast<uint8_t>(mul[colour[0]][g.brightColor & 0xFF]);
    colour[1] = static_cast<uint8_t>(mul[colour[1]][g.brightColor >> 8 & 0xFF]);
    colour[2] = static_cast<uint8_t>(mul[colour[2]][g.brightColor >> 16 & 0xFF]);
    if (g.blendMode != BLEND_NONE) colour[3] = static_cast<uint8_t>(mul[colour[3]][g.blendParam & 0xFF]);
}

// workBuffer with room for bytes: a smaller one is freed and replaced by a
// block of exactly that size. False, with the buffer left empty, when the
// block cannot be had.
bool ReserveWorkBuffer(size_t bytes)
{
    GraphicsStateRecord &g = GraphicsState;
    if (g.workBuffer != nullptr && g.workBufferSize >= bytes) return true;
    if (g.workBuffer != nullptr) QN_FREE(g.workBuffer);
    g.workBuffer = nullptr;
    g.workBufferSize = 0;
    if (bytes == 0) return true;
    g.workBuffer = QN_ALLOC(bytes);
    if (g.workBuffer == nullptr) return false;
    g.workBufferSize = static_cast<uint32_t>(bytes);
    return true;
}

// The vertices the back end receives: the program's array, or its copy in
// workBuffer with the colours scaled; null when the copy cannot be made.
template <class Vertex> const Vertex *ScaledVertices(const Vertex *vertices, int count)
{
    if (!ColourScalingNeeded() || count == 0) return vertices;
    const size_t bytes = static_cast<size_t>(count) * sizeof(Vertex);
    if (!ReserveWorkBuffer(bytes)) return nullptr;
    auto *copy = static_cast<uint8_t *>(GraphicsState.workBuffer);
    std::memcpy(copy, vertices, bytes);
    for (int i = 0; i < count; ++i)
        for (size_t offset : ColourFields<Vertex>::offsets) ScaleColourBytes(copy + i * sizeof(Vertex) + offset);
    return reinterpret_cast<const Vertex *>(copy);
}

// What a graph handle resolves to: its record (null for UNTEXTURED_GRAPH) and
// whether the draw reaches a device at all.
struct ResolvedGraph {
    GRAPHDATA *record;
    bool draws;
};

// The wait, the handle, the buffers' handles (moreHandles, checked before the
// movie frame is brought up to date) and the movie frame. False for a bad or
// loading handle.
template <class MoreHandles> bool ResolveGraph(int graph, ResolvedGraph *out, MoreHandles moreHandles)
{
    if (CheckInactiveWait()) WaitWhileInactive();
    GRAPHDATA *record = nullptr;
    if (graph != UNTEXTURED_GRAPH) {
        record = LookupLoadedGraph(graph);
        if (record == nullptr) return false;
    }
    if (!moreHandles()) return false;
    if (record == nullptr) {
        *out = {nullptr, GraphicsState.hardware != 0};
        return true;
    }
    if (record->movie != -1) SyncMovieFrame(record->movie, nullptr);
    *out = {record, HasHardwareTexture(record)};
    return true;
}

bool ResolveGraph(int graph, ResolvedGraph *out)
{
    return ResolveGraph(graph, out, [] { return true; });
}

enum class Space { Flat, Deep };

// The standard array draw: refusals, graph, 3D preamble, colour scaling, 2D
// preamble and the bracket over the whole draw area. dispatch(vertices,
// record) calls the dispatcher with the (possibly scaled) vertices.
template <Space space, class Vertex, class Dispatch>
int DrawArray(const Vertex *vertices, int count, int primitiveType, int graph, Dispatch dispatch)
{
    if (!IsReadableArray(vertices, count, sizeof(Vertex))) return -1;
    ResolvedGraph resolved;
    if (!ResolveGraph(graph, &resolved)) return -1;
    if (!IsPrimitiveType(primitiveType)) return 0;
    GraphicsStateRecord &g = GraphicsState;
    if (space == Space::Deep && g.hardware && !g.transforms.state3DSent) BeginHardware3DDraw(0);
    const Vertex *sent = vertices;
    if (resolved.draws) {
        sent = ScaledVertices(vertices, count);
        if (sent == nullptr) return -1;
    }
    if (space == Space::Flat && g.hardware && !g.transforms.state2DSent) BeginHardware2DDraw();
    return RunDeviceDrawBracket(resolved.draws, [] { return GraphicsState.drawArea; },
                             [&] { return dispatch(sent, resolved.record); });
}

template <Space space, class Vertex, class Dispatch>
int DrawIndexedArray(const Vertex *vertices, int vertexCount, const uint16_t *indices, int indexCount,
                     int primitiveType, int graph, Dispatch dispatch)
{
    if (!IsReadableArray(vertices, vertexCount, sizeof(Vertex))) return -1;
    if (!AreIndicesInside(indices, indexCount, vertexCount)) return -1;
    return DrawArray<space>(vertices, vertexCount, primitiveType, graph, dispatch);
}

// The program's shaders: no wait, no graph, no scaling, no bracket.
template <Space space, class Vertex, class Dispatch>
int DrawUserShaderArray(const Vertex *vertices, int count, int primitiveType, Dispatch dispatch)
{
    if (!IsReadableArray(vertices, count, sizeof(Vertex))) return -1;
    if (!IsPrimitiveType(primitiveType)) return 0;
    // The 3D preamble is the back end's: it knows whether its shaders need it.
    if (space == Space::Flat && GraphicsState.hardware && !GraphicsState.transforms.state2DSent)
        BeginHardware2DDraw();
    return dispatch();
}

template <Space space, class Vertex, class Dispatch>
int DrawIndexedUserShaderArray(const Vertex *vertices, int vertexCount, const uint16_t *indices, int indexCount,
                               int primitiveType, Dispatch dispatch)
{
    if (!IsReadableArray(vertices, vertexCount, sizeof(Vertex))) return -1;
    if (!AreIndicesInside(indices, indexCount, vertexCount)) return -1;
    return DrawUserShaderArray<space>(vertices, vertexCount, primitiveType, dispatch);
}

} // namespace

// ---- Vertex arrays with a graph --------------------------------------------------------------------

int DrawVertexList2D(const VTX2D_TEX *vertices, int vertexCount, int primitiveType, int graph, int transFlag)
{
    return DrawArray<Space::Flat>(vertices, vertexCount, primitiveType, graph,
                                  [&](const VTX2D_TEX *sent, GRAPHDATA *record) {
                                      return G_Hw_DrawVertices2D(sent, vertexCount, primitiveType, record, transFlag);
                                  });
}

int DrawTriangles2D(const VTX2D_TEX *vertices, int polygonCount, int graph, int transFlag)
{
    return DrawVertexList2D(vertices, TriangleListCount(polygonCount), PRIMITIVE_TRIANGLE_LIST, graph, transFlag);
}

int DrawIndexedVertexList2D(const VTX2D_TEX *vertices, int vertexCount, const uint16_t *indices, int indexCount,
                            int primitiveType, int graph, int transFlag)
{
    return DrawIndexedArray<Space::Flat>(vertices, vertexCount, indices, indexCount, primitiveType, graph,
                                         [&](const VTX2D_TEX *sent, GRAPHDATA *record) {
                                             return G_Hw_DrawIndexedVertices2D(sent, vertexCount, indices, indexCount,
                                                                               primitiveType, record, transFlag);
                                         });
}

int DrawIndexedTriangles2D(const VTX2D_TEX *vertices, int vertexCount, const uint16_t *indices, int polygonCount,
                           int graph, int transFlag)
{
    return DrawIndexedVertexList2D(vertices, vertexCount, indices, TriangleListCount(polygonCount),
                                   PRIMITIVE_TRIANGLE_LIST, graph, transFlag);
}

int DrawVertexList3D(const VTX3D_TEX *vertices, int vertexCount, int primitiveType, int graph, int transFlag)
{
    return DrawArray<Space::Deep>(vertices, vertexCount, primitiveType, graph,
                                  [&](const VTX3D_TEX *sent, GRAPHDATA *record) {
                                      return G_Hw_DrawVertices3D(sent, vertexCount, primitiveType, record, transFlag);
                                  });
}

int DrawTriangles3D(const VTX3D_TEX *vertices, int polygonCount, int graph, int transFlag)
{
    return DrawVertexList3D(vertices, TriangleListCount(polygonCount), PRIMITIVE_TRIANGLE_LIST, graph, transFlag);
}

int DrawIndexedVertexList3D(const VTX3D_TEX *vertices, int vertexCount, const uint16_t *indices, int indexCount,
                            int primitiveType, int graph, int transFlag)
{
    return DrawIndexedArray<Space::Deep>(vertices, vertexCount, indices, indexCount, primitiveType, graph,
                                         [&](const VTX3D_TEX *sent, GRAPHDATA *record) {
                                             return G_Hw_DrawIndexedVertices3D(sent, vertexCount, indices, indexCount,
                                                                               primitiveType, record, transFlag);
                                         });
}

int DrawLitVertexList3D(const VTX3D_LIT *vertices, int vertexCount, int primitiveType, int graph, int transFlag)
{
    return DrawArray<Space::Deep>(vertices, vertexCount, primitiveType, graph,
                                  [&](const VTX3D_LIT *sent, GRAPHDATA *record) {
                                      return G_Hw_DrawVertices3DLit(sent, vertexCount, primitiveType, record,
                                                                    transFlag);
                                  });
}

int DrawLitTriangles3D(const VTX3D_LIT *vertices, int polygonCount, int graph, int transFlag)
{
    return DrawLitVertexList3D(vertices, TriangleListCount(polygonCount), PRIMITIVE_TRIANGLE_LIST, graph, transFlag);
}

int DrawIndexedLitVertexList3D(const VTX3D_LIT *vertices, int vertexCount, const uint16_t *indices, int indexCount,
                               int primitiveType, int graph, int transFlag)
{
    return DrawIndexedArray<Space::Deep>(vertices, vertexCount, indices, indexCount, primitiveType, graph,
                                         [&](const VTX3D_LIT *sent, GRAPHDATA *record) {
                                             return G_Hw_DrawIndexedVertices3DLit(sent, vertexCount, indices,
                                                                                  indexCount, primitiveType, record,
                                                                                  transFlag);
                                         });
}

int DrawIndexedLitTriangles3D(const VTX3D_LIT *vertices, int vertexCount, const uint16_t *indices,
                              int polygonCount, int graph, int transFlag)
{
    return DrawIndexedLitVertexList3D(vertices, vertexCount, indices, TriangleListCount(polygonCount),
                                      PRIMITIVE_TRIANGLE_LIST, graph, transFlag);
}

// ---- The simple 2D list -------------------------------------------------------------------------------

namespace {

// Texture coordinates of 0..1 over the graph: the graph's place and size in
// the texture of its first piece. False when the coordinates already span
// the graph (no device texture, or one piece exactly the graph's size).
struct TextureFit {
    float scaleU, offsetU, scaleV, offsetV;
};

bool FindTextureFit(GRAPHDATA *graph, TextureFit *fit)
{
    if (graph == nullptr || !HasHardwareTexture(graph) || graph->drawList.count < 1) return false;
    const GRAPHDRAWPIECE &first = GraphDrawPieces(graph)[0];
    const TEXTUREPIECE *piece = first.piece;
    if (piece == nullptr || piece->textureWidth <= 0 || piece->textureHeight <= 0) return false;
    if (graph->drawList.count == 1 && piece->textureWidth == graph->width && piece->textureHeight == graph->height)
        return false;
    const float w = static_cast<float>(piece->textureWidth);
    const float h = static_cast<float>(piece->textureHeight);
    *fit = {graph->widthF / w, first.textureXF / w, graph->heightF / h, first.textureYF / h};
    return true;
}

// The vertices' bounding box grown by a pixel, truncated and held inside the
// draw area: what the mask and the subtraction emulation cover.
RECT SimpleVertexBox(const VTX2D_TEX *vertices, int count)
{
    float x1 = vertices[0].x, y1 = vertices[0].y, x2 = x1, y2 = y1;
    for (int i = 1; i < count; ++i) {
        x1 = std::min(x1, vertices[i].x);
        y1 = std::min(y1, vertices[i].y);
        x2 = std::max(x2, vertices[i].x);
        y2 = std::max(y2, vertices[i].y);
    }
    return ClampIntoDrawArea(DrawBounds{TruncSaturating(double{x1} - 1.0), TruncSaturating(double{y1} - 1.0),
                                        TruncSaturating(double{x2} + 1.0), TruncSaturating(double{y2} + 1.0)});
}

} // namespace

int DrawSimpleVertexList2D(const VTX2D_SIMPLE *vertices, int vertexCount, int primitiveType, int graph,
                           int transFlag, int fitFlag)
{
    if (!IsReadableArray(vertices, vertexCount, sizeof(VTX2D_TEX))) return -1;
    ResolvedGraph resolved;
    if (!ResolveGraph(graph, &resolved)) return -1;
    if (!IsPrimitiveType(primitiveType) || vertexCount == 0) return 0;

    TextureFit fit = {1.0f, 0.0f, 1.0f, 0.0f};
    if (fitFlag != 0 && !FindTextureFit(resolved.record, &fit)) fit = {1.0f, 0.0f, 1.0f, 0.0f};
    auto *block = static_cast<VTX2D_TEX *>(QN_ALLOC(static_cast<size_t>(vertexCount) * sizeof(VTX2D_TEX)));
    if (block == nullptr) return -1;
    const bool scale = ColourScalingNeeded();
    for (int i = 0; i < vertexCount; ++i) {
        const VTX2D_SIMPLE &in = vertices[i];
        VTX2D_TEX &out = block[i];
        out.x = in.x;
        out.y = in.y;
        out.z = GraphicsState.depth2D;
        out.rhw = 1.0f;
        out.color = in.color;
        if (scale) ScaleColourBytes(reinterpret_cast<uint8_t *>(&out.color));
        out.u = in.u * fit.scaleU + fit.offsetU;
        out.v = in.v * fit.scaleV + fit.offsetV;
    }
    GraphicsStateRecord &g = GraphicsState;
    if (g.hardware && !g.transforms.state2DSent) BeginHardware2DDraw();
    const int result = RunDeviceDrawBracket(resolved.draws, [&] { return SimpleVertexBox(block, vertexCount); }, [&] {
        return G_Hw_DrawGraphVertices2D(block, vertexCount, primitiveType, resolved.record, transFlag, 0, 0, 0, 0, 0);
    });
    QN_FREE(block);
    return result;
}

int DrawSimpleTriangles2D(const VTX2D_SIMPLE *vertices, int polygonCount, int graph, int transFlag, int fitFlag)
{
    return DrawSimpleVertexList2D(vertices, TriangleListCount(polygonCount), PRIMITIVE_TRIANGLE_LIST, graph,
                                  transFlag, fitFlag);
}

// ---- Vertex arrays with the program's shaders ----------------------------------------------------------

int DrawVertexListUserShader2D(const VTX2D_BLEND *vertices, int vertexCount, int primitiveType)
{
    return DrawUserShaderArray<Space::Flat>(vertices, vertexCount, primitiveType, [&] {
        return G_Hw_DrawVerticesUserShader2D(vertices, vertexCount, primitiveType);
    });
}

int DrawTrianglesUserShader2D(const VTX2D_BLEND *vertices, int polygonCount)
{
    return DrawVertexListUserShader2D(vertices, TriangleListCount(polygonCount), PRIMITIVE_TRIANGLE_LIST);
}

int DrawIndexedVertexListUserShader2D(const VTX2D_BLEND *vertices, int vertexCount, const uint16_t *indices,
                                      int indexCount, int primitiveType)
{
    return DrawIndexedUserShaderArray<Space::Flat>(vertices, vertexCount, indices, indexCount, primitiveType, [&] {
        return G_Hw_DrawIndexedVerticesUserShader2D(vertices, vertexCount, indices, indexCount, primitiveType);
    });
}

int DrawIndexedTrianglesUserShader2D(const VTX2D_BLEND *vertices, int vertexCount, const uint16_t *indices,
                                     int polygonCount)
{
    return DrawIndexedVertexListUserShader2D(vertices, vertexCount, indices, TriangleListCount(polygonCount),
                                             PRIMITIVE_TRIANGLE_LIST);
}

int DrawVertexListUserShader3D(const VTX3D_SHADER *vertices, int vertexCount, int primitiveType)
{
    return DrawUserShaderArray<Space::Deep>(vertices, vertexCount, primitiveType, [&] {
        return G_Hw_DrawVerticesUserShader3D(vertices, vertexCount, primitiveType);
    });
}

int DrawTrianglesUserShader3D(const VTX3D_SHADER *vertices, int polygonCount)
{
    return DrawVertexListUserShader3D(vertices, TriangleListCount(polygonCount), PRIMITIVE_TRIANGLE_LIST);
}

int DrawIndexedVertexListUserShader3D(const VTX3D_SHADER *vertices, int vertexCount, const uint16_t *indices,
                                      int indexCount, int primitiveType)
{
    return DrawIndexedUserShaderArray<Space::Deep>(vertices, vertexCount, indices, indexCount, primitiveType, [&] {
        return G_Hw_DrawIndexedVerticesUserShader3D(vertices, vertexCount, indices, indexCount, primitiveType);
    });
}

int DrawIndexedTrianglesUserShader3D(const VTX3D_SHADER *vertices, int vertexCount, const uint16_t *indices,
                                     int polygonCount)
{
    return DrawIndexedVertexListUserShader3D(vertices, vertexCount, indices, TriangleListCount(polygonCount),
                                             PRIMITIVE_TRIANGLE_LIST);
}

// ---- Vertex and index buffers ------------------------------------------------------------------------

namespace {

bool IsRangeInside(int first, int count, int total)
{
    return first >= 0 && count >= 0 && int64_t{first} + count <= total;
}

// An indexed range: indices from firstIndex on, vertices from baseVertex +
// lowestVertex on, all inside their buffers.
bool IsIndexedRangeInside(const VERTEXBUFFERDATA *v, const INDEXBUFFERDATA *i, int baseVertex, int lowestVertex,
                          int vertexCount, int firstIndex, int indexCount)
{
    return baseVertex >= 0 && lowestVertex >= 0 && IsRangeInside(firstIndex, indexCount, i->count) &&
           IsRangeInside(0, vertexCount, v->count) && int64_t{baseVertex} + lowestVertex + vertexCount <= v->count;
}

// Steps of the array draws without the colour scaling: the buffer is drawn
// as stored. handles() looks the buffers up (after the graph, before the
// movie frame); dispatch(record) draws.
template <class Handles, class Dispatch>
int DrawFromBuffers(int graph, int primitiveType, Handles handles, Dispatch dispatch)
{
    ResolvedGraph resolved;
    if (!ResolveGraph(graph, &resolved, handles)) return -1;
    if (!IsPrimitiveType(primitiveType)) return 0;
    GraphicsStateRecord &g = GraphicsState;
    if (g.hardware && !g.transforms.state3DSent) BeginHardware3DDraw(0);
    return RunDeviceDrawBracket(resolved.draws, [] { return GraphicsState.drawArea; },
                             [&] { return dispatch(resolved.record); });
}

// The program's shaders: the handles and the range checked, no wait, no
// graph, no bracket; the back end sends the 3D state.
template <class Handles, class Dispatch> int DrawFromBuffersUserShader(int primitiveType, Handles handles, Dispatch dispatch)
{
    if (!handles()) return -1;
    if (!IsPrimitiveType(primitiveType)) return 0;
    return dispatch();
}

} // namespace

int DrawVertexBufferRange3D(int vertexBuffer, int primitiveType, int firstVertex, int vertexCount, int graph,
                            int transFlag)
{
    VERTEXBUFFERDATA *v = nullptr;
    return DrawFromBuffers(
        graph, primitiveType,
        [&] { return (v = LookupVertexBuffer(vertexBuffer)) != nullptr && IsRangeInside(firstVertex, vertexCount, v->count); },
        [&](GRAPHDATA *record) {
            return G_Hw_DrawVertexBuffer3D(v, primitiveType, firstVertex, vertexCount, record, transFlag);
        });
}

int DrawVertexBuffer3D(int vertexBuffer, int primitiveType, int graph, int transFlag)
{
    VERTEXBUFFERDATA *v = nullptr;
    return DrawFromBuffers(
        graph, primitiveType, [&] { return (v = LookupVertexBuffer(vertexBuffer)) != nullptr; },
        [&](GRAPHDATA *record) { return G_Hw_DrawVertexBuffer3D(v, primitiveType, 0, v->count, record, transFlag); });
}

int DrawVertexBufferTriangles3D(int vertexBuffer, int graph, int transFlag)
{
    return DrawVertexBuffer3D(vertexBuffer, PRIMITIVE_TRIANGLE_LIST, graph, transFlag);
}

int DrawIndexedVertexBufferRange3D(int vertexBuffer, int indexBuffer, int primitiveType, int baseVertex,
                                   int lowestVertex, int vertexCount, int firstIndex, int indexCount, int graph,
                                   int transFlag)
{
    VERTEXBUFFERDATA *v = nullptr;
    INDEXBUFFERDATA *i = nullptr;
    return DrawFromBuffers(
        graph, primitiveType,
        [&] {
            return (v = LookupVertexBuffer(vertexBuffer)) != nullptr && (i = LookupIndexBuffer(indexBuffer)) != nullptr &&
                   IsIndexedRangeInside(v, i, baseVertex, lowestVertex, vertexCount, firstIndex, indexCount);
        },
        [&](GRAPHDATA *record) {
            return G_Hw_DrawIndexedVertexBuffer3D(v, i, primitiveType, baseVertex, lowestVertex, vertexCount,
                                                  firstIndex, indexCount, record, transFlag);
        });
}

int DrawIndexedVertexBuffer3D(int vertexBuffer, int indexBuffer, int primitiveType, int graph, int transFlag)
{
    VERTEXBUFFERDATA *v = nullptr;
    INDEXBUFFERDATA *i = nullptr;
    return DrawFromBuffers(
        graph, primitiveType,
        [&] {
            return (v = LookupVertexBuffer(vertexBuffer)) != nullptr && (i = LookupIndexBuffer(indexBuffer)) != nullptr;
        },
        [&](GRAPHDATA *record) {
            return G_Hw_DrawIndexedVertexBuffer3D(v, i, primitiveType, 0, 0, v->count, 0, i->count, record, transFlag);
        });
}

int DrawIndexedVertexBufferTriangles3D(int vertexBuffer, int indexBuffer, int graph, int transFlag)
{
    return DrawIndexedVertexBuffer3D(vertexBuffer, indexBuffer, PRIMITIVE_TRIANGLE_LIST, graph, transFlag);
}

int DrawVertexBufferRangeUserShader3D(int vertexBuffer, int primitiveType, int firstVertex, int vertexCount)
{
    return DrawFromBuffersUserShader(
        primitiveType,
        [&] {
            const VERTEXBUFFERDATA *v = LookupVertexBuffer(vertexBuffer);
            return v != nullptr && IsRangeInside(firstVertex, vertexCount, v->count);
        },
        [&] { return G_Hw_DrawVertexBufferUserShader3D(vertexBuffer, primitiveType, firstVertex, vertexCount); });
}

int DrawVertexBufferUserShader3D(int vertexBuffer, int primitiveType)
{
    const VERTEXBUFFERDATA *v = nullptr;
    return DrawFromBuffersUserShader(
        primitiveType, [&] { return (v = LookupVertexBuffer(vertexBuffer)) != nullptr; },
        [&] { return G_Hw_DrawVertexBufferUserShader3D(vertexBuffer, primitiveType, 0, v->count); });
}

int DrawVertexBufferTrianglesUserShader3D(int vertexBuffer)
{
    return DrawVertexBufferUserShader3D(vertexBuffer, PRIMITIVE_TRIANGLE_LIST);
}

int DrawIndexedVertexBufferRangeUserShader3D(int vertexBuffer, int indexBuffer, int primitiveType, int baseVertex,
                                             int lowestVertex, int vertexCount, int firstIndex, int indexCount)
{
    return DrawFromBuffersUserShader(
        primitiveType,
        [&] {
            const VERTEXBUFFERDATA *v = LookupVertexBuffer(vertexBuffer);
            const INDEXBUFFERDATA *i = LookupIndexBuffer(indexBuffer);
            return v != nullptr && i != nullptr &&
                   IsIndexedRangeInside(v, i, baseVertex, lowestVertex, vertexCount, firstIndex, indexCount);
        },
        [&] {
            return G_Hw_DrawIndexedVertexBufferUserShader3D(vertexBuffer, indexBuffer, primitiveType, baseVertex,
                                                            lowestVertex, vertexCount, firstIndex, indexCount);
        });
}

int DrawIndexedVertexBufferUserShader3D(int vertexBuffer, int indexBuffer, int primitiveType)
{
    const VERTEXBUFFERDATA *v = nullptr;
    const INDEXBUFFERDATA *i = nullptr;
    return DrawFromBuffersUserShader(
        primitiveType,
        [&] {
            return (v = LookupVertexBuffer(vertexBuffer)) != nullptr && (i = LookupIndexBuffer(indexBuffer)) != nullptr;
        },
        [&] {
            return G_Hw_DrawIndexedVertexBufferUserShader3D(vertexBuffer, indexBuffer, primitiveType, 0, 0, v->count,
                                                            0, i->count);
        });
}

int DrawIndexedVertexBufferTrianglesUserShader3D(int vertexBuffer, int indexBuffer)
{
    return DrawIndexedVertexBufferUserShader3D(vertexBuffer, indexBuffer, PRIMITIVE_TRIANGLE_LIST);
}

// ---- Texture address modes ---------------------------------------------------------------------------

namespace {

// Stores modes[t] into the first tableCount of the U, V and W tables for the
// stage (-1 all of them); apply() sends the change on to a hardware back end.
template <class Apply> int StoreAddressModes(const int (&modes)[3], int tableCount, int stage, Apply apply)
{
    if (stage < -1 || stage >= TEXTURE_STAGES) return 0;
    GraphicsStateRecord &g = GraphicsState;
    int32_t *const tables[3] = {g.textureAddressU, g.textureAddressV, g.textureAddressW};
    const int first = stage == -1 ? 0 : stage;
    const int last = stage == -1 ? TEXTURE_STAGES : stage + 1;
    bool changes = false;
    for (int t = 0; t < tableCount; ++t)
        for (int s = first; s < last; ++s) changes = changes || tables[t][s] != modes[t];
    if (!changes) return 0;
    G_Hw_FlushVertexBatch(0);
    for (int t = 0; t < tableCount; ++t) std::fill(tables[t] + first, tables[t] + last, modes[t]);
    g.drawSettingsChanged = 1;
    if (g.hardware) apply();
    return 0;
}

} // namespace

int SetSamplerAddressMode(int mode, int stage)
{
    return StoreAddressModes({mode, mode, mode}, 3, stage, [&] { G_Hw_ApplyTextureAddress(mode, stage); });
}

int SetSamplerAddressModeUV(int modeU, int modeV, int stage)
{
    return StoreAddressModes({modeU, modeV, 0}, 2, stage, [&] { G_Hw_ApplyTextureAddressUV(modeU, modeV, stage); });
}

} // namespace Quarn
