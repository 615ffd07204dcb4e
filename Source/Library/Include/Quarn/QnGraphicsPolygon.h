// Public header of polygon drawing from the program's own vertex arrays: the
// vertex records every back end exchanges with the front end, the primitive
// type codes, the array entry points (drawn with a graph, UNTEXTURED_GRAPH or
// the program's shaders) and the texture address modes. Polygons draw only on
// a hardware back end; on the software renderer every entry point returns 0
// and draws nothing. Colours are 32-bit values 0xAARRGGBB, which lie in memory
// as the bytes blue, green, red, alpha.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Quarn {

// ---- Primitive types (the counts a back end turns them into in brackets) ----
constexpr int PRIMITIVE_POINT_LIST = 1;       // n
constexpr int PRIMITIVE_LINE_LIST = 2;        // n / 2
constexpr int PRIMITIVE_LINE_STRIP = 3;       // n - 1
constexpr int PRIMITIVE_TRIANGLE_LIST = 4;    // n / 3
constexpr int PRIMITIVE_TRIANGLE_STRIP = 5;   // n - 2
constexpr int PRIMITIVE_TRIANGLE_FAN = 6;     // n - 2

// ---- Vertex records: byte-exact, the back ends copy them as they are ----

struct VTX2D_COLOR {
    float x, y, z, rhw;
    uint32_t color;
};

struct VTX2D_TEX {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};

struct VTX2D_BLEND {
    float x, y, z, rhw;
    uint32_t diffuse;
    uint32_t specular;
    float u, v;
    float su, sv;
};

// Input of DrawSimpleVertexList2D only; never sent to a back end.
struct VTX2D_SIMPLE {
    float x, y;
    float u, v;
    uint32_t color;
};

struct VTX3D_COLOR {
    float x, y, z;
    uint32_t color;
};

struct VTX3D_TEX {
    float x, y, z;
    uint32_t color;
    float u, v;
};

struct VTX3D_LIT {
    float x, y, z;
    float nx, ny, nz;
    uint32_t diffuse;
    uint32_t specular;
    float u, v;
    float su, sv;
};

struct VTX3D_SHADER {
    float x, y, z;
    float x2, y2, z2, w2;          // second position
    float nx, ny, nz;
    float tx, ty, tz;              // tangent
    float bx, by, bz;              // binormal
    uint32_t diffuse;
    uint32_t specular;
    float u, v;
    float su, sv;
};

struct VTXFILTER_2UV {
    float x, y;
    float uv[2][2];
};

struct VTXFILTER_8UV {
    float x, y;
    float uv[8][2];
};

// Sizes and offsets are part of the format on both 32- and 64-bit builds.
static_assert(sizeof(VTX2D_COLOR) == 20 && offsetof(VTX2D_COLOR, color) == 16);
static_assert(sizeof(VTX2D_TEX) == 28 && offsetof(VTX2D_TEX, color) == 16 && offsetof(VTX2D_TEX, u) == 20 &&
              offsetof(VTX2D_TEX, v) == 24);
static_assert(sizeof(VTX2D_BLEND) == 40 && offsetof(VTX2D_BLEND, diffuse) == 16 &&
              offsetof(VTX2D_BLEND, specular) == 20 && offsetof(VTX2D_BLEND, u) == 24 &&
              offsetof(VTX2D_BLEND, v) == 28 && offsetof(VTX2D_BLEND, su) == 32 && offsetof(VTX2D_BLEND, sv) == 36);
static_assert(sizeof(VTX2D_SIMPLE) == 20 && offsetof(VTX2D_SIMPLE, u) == 8 && offsetof(VTX2D_SIMPLE, v) == 12 &&
              offsetof(VTX2D_SIMPLE, color) == 16);
static_assert(sizeof(VTX3D_COLOR) == 16 && offsetof(VTX3D_COLOR, color) == 12);
static_assert(sizeof(VTX3D_TEX) == 24 && offsetof(VTX3D_TEX, color) == 12 && offsetof(VTX3D_TEX, u) == 16 &&
              offsetof(VTX3D_TEX, v) == 20);
static_assert(sizeof(VTX3D_LIT) == 48 && offsetof(VTX3D_LIT, nx) == 12 && offsetof(VTX3D_LIT, diffuse) == 24 &&
              offsetof(VTX3D_LIT, specular) == 28 && offsetof(VTX3D_LIT, u) == 32 && offsetof(VTX3D_LIT, su) == 40 &&
              offsetof(VTX3D_LIT, sv) == 44);
static_assert(sizeof(VTX3D_SHADER) == 88 && offsetof(VTX3D_SHADER, x2) == 12 && offsetof(VTX3D_SHADER, nx) == 28 &&
              offsetof(VTX3D_SHADER, tx) == 40 && offsetof(VTX3D_SHADER, bx) == 52 &&
              offsetof(VTX3D_SHADER, diffuse) == 64 && offsetof(VTX3D_SHADER, specular) == 68 &&
              offsetof(VTX3D_SHADER, u) == 72 && offsetof(VTX3D_SHADER, su) == 80);
static_assert(sizeof(VTXFILTER_2UV) == 24 && offsetof(VTXFILTER_2UV, uv) == 8);
static_assert(sizeof(VTXFILTER_8UV) == 72 && offsetof(VTXFILTER_8UV, uv) == 8);

// ---- Vertex arrays with a graph (or UNTEXTURED_GRAPH) ----
// Each draws with the bright colour and blend parameter folded into the
// vertex colours, inside the mask and subtraction bracket. -1 for a bad or
// loading graph, a negative count or a null array with a positive count;
// 0 and nothing drawn for a primitive type outside 1-6. The triangle forms
// take a polygon count n: 3n vertices (or indices) of a triangle list.
// Indices must name vertices of the array.

int DrawVertexList2D(const VTX2D_TEX *vertices, int vertexCount, int primitiveType, int graph, int transFlag);
int DrawTriangles2D(const VTX2D_TEX *vertices, int polygonCount, int graph, int transFlag);
int DrawIndexedVertexList2D(const VTX2D_TEX *vertices, int vertexCount, const uint16_t *indices, int indexCount,
                            int primitiveType, int graph, int transFlag);
int DrawIndexedTriangles2D(const VTX2D_TEX *vertices, int vertexCount, const uint16_t *indices, int polygonCount,
                           int graph, int transFlag);
// u and v of 0..1 span the graph rather than its whole texture while fitFlag
// is set.
int DrawSimpleVertexList2D(const VTX2D_SIMPLE *vertices, int vertexCount, int primitiveType, int graph,
                           int transFlag, int fitFlag);
int DrawSimpleTriangles2D(const VTX2D_SIMPLE *vertices, int polygonCount, int graph, int transFlag, int fitFlag);
int DrawVertexList3D(const VTX3D_TEX *vertices, int vertexCount, int primitiveType, int graph, int transFlag);
int DrawTriangles3D(const VTX3D_TEX *vertices, int polygonCount, int graph, int transFlag);
int DrawIndexedVertexList3D(const VTX3D_TEX *vertices, int vertexCount, const uint16_t *indices, int indexCount,
                            int primitiveType, int graph, int transFlag);
int DrawLitVertexList3D(const VTX3D_LIT *vertices, int vertexCount, int primitiveType, int graph, int transFlag);
int DrawLitTriangles3D(const VTX3D_LIT *vertices, int polygonCount, int graph, int transFlag);
int DrawIndexedLitVertexList3D(const VTX3D_LIT *vertices, int vertexCount, const uint16_t *indices, int indexCount,
                               int primitiveType, int graph, int transFlag);
int DrawIndexedLitTriangles3D(const VTX3D_LIT *vertices, int vertexCount, const uint16_t *indices,
                              int polygonCount, int graph, int transFlag);

// ---- Vertex arrays drawn with the program's own shaders ----
// No graph, no colour scaling, no mask: the shaders, constants and textures
// bound beforehand decide everything.

int DrawVertexListUserShader2D(const VTX2D_BLEND *vertices, int vertexCount, int primitiveType);
int DrawTrianglesUserShader2D(const VTX2D_BLEND *vertices, int polygonCount);
int DrawIndexedVertexListUserShader2D(const VTX2D_BLEND *vertices, int vertexCount, const uint16_t *indices,
                                      int indexCount, int primitiveType);
int DrawIndexedTrianglesUserShader2D(const VTX2D_BLEND *vertices, int vertexCount, const uint16_t *indices,
                                     int polygonCount);
int DrawVertexListUserShader3D(const VTX3D_SHADER *vertices, int vertexCount, int primitiveType);
int DrawTrianglesUserShader3D(const VTX3D_SHADER *vertices, int polygonCount);
int DrawIndexedVertexListUserShader3D(const VTX3D_SHADER *vertices, int vertexCount, const uint16_t *indices,
                                      int indexCount, int primitiveType);
int DrawIndexedTrianglesUserShader3D(const VTX3D_SHADER *vertices, int vertexCount, const uint16_t *indices,
                                     int polygonCount);

// ---- Texture address modes ----
// 1 wrap, 2 mirror, 3 clamp (the default), 4 border, 5 mirror once. Stage -1
// sets all 16 stages, 0-15 one; any other stage is ignored. Both return 0.
int SetSamplerAddressMode(int mode, int stage);
int SetSamplerAddressModeUV(int modeU, int modeV, int stage);

} // namespace Quarn
