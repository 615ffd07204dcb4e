// 3D drawing of the Direct3D 11 back end on Wine's device, with the library
// started on Direct3D 11: the white graph and flag words of untextured
// arrays, the colour bytes of a 9.x layout (swapped for the device, given
// back unchanged), the buffer forms' refusals and index formats, the points,
// segments and triangles sharing the 3D batch, and what unlit, textured, lit
// and fogged arrays and a program's pixel shader put on the screen.

#include "Windows/D3D11/QnD3D11Screen.h"
#include "Windows/D3D11/QnD3D11Shader.h"
#include "Windows/D3D11/QnD3D11State.h"
#include "Windows/D3D11/QnD3D11Texture.h"

#include "../QnApiObserver.h"
#include "QnD3D11TestSupport.h"
#include "QnLogCapture.h"
#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphTestImage.h"
#include "Graphics/QnGraphicsBuffer.h"
#include "Graphics/QnGraphicsShader.h"
#include "Graphics/QnGraphicsState.h"
#include "Windows/Graphics/QnGraphicsWin.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Quarn;
using namespace QnD3D11Test;

namespace {

using Calls = QnTest::ObservedCalls<D3D11ApiCall>;

void Observe(D3D11ApiCall &call) { Calls::Add(call); }

struct ObserverScope : QnTest::ObserverScope<D3D11ApiCall, D3D11ApiObserver> {
    ObserverScope() : QnTest::ObserverScope<D3D11ApiCall, D3D11ApiObserver>(SetD3D11ApiObserver, Observe) {}
};

std::vector<D3D11ApiCall> Named(const std::vector<D3D11ApiCall> &calls, const char *method)
{
    std::vector<D3D11ApiCall> named;
    for (const D3D11ApiCall &call : calls)
        if (std::strcmp(call.method, method) == 0) named.push_back(call);
    return named;
}

MAT44F Identity()
{
    MAT44F m = {};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    return m;
}

// 0xRRGGBB of a screen pixel, as read.
struct Rgb {
    int r, g, b;
};
Rgb Split(uint32_t rgb) { return {int(rgb >> 16 & 0xFF), int(rgb >> 8 & 0xFF), int(rgb & 0xFF)}; }

void ExpectNear(uint32_t rgb, Rgb want, int tolerance, const char *what)
{
    const Rgb got = Split(rgb);
    EXPECT_NEAR(got.r, want.r, tolerance) << what;
    EXPECT_NEAR(got.g, want.g, tolerance) << what;
    EXPECT_NEAR(got.b, want.b, tolerance) << what;
}

// A colour given as 0xAARRGGBB, as the caller's vertices hold it.
constexpr uint32_t Argb(int a, int r, int g, int b) { return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }

VTX3D_TEX Tex(float x, float y, uint32_t colour, float u = 0, float v = 0) { return {x, y, 0.5f, colour, u, v}; }

VTX3D_LIT Lit(float x, float y, uint32_t diffuse, uint32_t specular = 0)
{
    return {x, y, 0.5f, 0, 0, -1, diffuse, specular, 0, 0, 0, 0};
}

// Two triangles over the whole clip space at depth 0.5, facing the camera.
template <class Make> auto FullQuad(Make make) -> std::vector<decltype(make(0.0f, 0.0f))>
{
    const float corners[6][2] = {{-1, 1}, {1, 1}, {-1, -1}, {-1, -1}, {1, 1}, {1, -1}};
    std::vector<decltype(make(0.0f, 0.0f))> vertices;
    for (const auto &c : corners) vertices.push_back(make(c[0], c[1]));
    return vertices;
}

// A pixel shader whose colour is the first register of the buffer at pixel slot 4.
const char CONSTANT_COLOUR_PS[] = "cbuffer Colour : register(b4) { float4 colour; };\n"
                                  "float4 main(float4 p : SV_Position) : SV_Target { return colour; }\n";

// The library on Direct3D 11 in a 320 x 240 window; each test draws into the
// whole screen with point sampling, no depth test, no culling, identity
// world, view and projection, white draw colour.
class D3D11DrawUserTest : public LibraryOnD3D11Suite {
protected:
    void SetUp() override
    {
        ASSERT_EQ(G_Hw_GetApiKind(), GRAPHICS_API_KIND_D3D11);
        saved_ = GraphicsState;
        GraphicsState.textureFilterMode = 0;
        GraphicsState.zEnable3D = 0;
        GraphicsState.cullMode = 0;
        G_D3D11_FlushVertexBatch(-1, 0);
        D3D11VertexBatch.drawColor = 0xFFFFFFFFu;
        const MAT44F identity = Identity();
        G_D3D11_ApplyWorldMatrix(&identity);
        G_D3D11_ApplyViewMatrix(&identity);
        G_D3D11_ApplyProjectionMatrix(&identity);
        GraphicsState.drawSettingsChanged = 1;
        ClearScreen();
    }
    void TearDown() override
    {
        G_D3D11_FlushVertexBatch(-1, 0);
        for (int graph : graphs_) ReleaseGraph(graph);
        GraphicsState.textureFilterMode = saved_.textureFilterMode;
        GraphicsState.zEnable3D = saved_.zEnable3D;
        GraphicsState.cullMode = saved_.cullMode;
        GraphicsState.vertexColorBgra = saved_.vertexColorBgra;
        GraphicsState.drawSettingsChanged = 1;
    }
    // A graph of the image made by texel.
    GRAPHDATA *Graph(int width, int height, uint32_t (*texel)(int, int))
    {
        BASEIMAGE image = QnTest::MakePatternImage(width, height, texel);
        const int graph = MakeGraphFromBaseImage(&image);
        FreeBaseImagePixels(&image);
        EXPECT_GT(graph, 0);
        graphs_.push_back(graph);
        return LookupGraph(graph, 0);
    }
    static GRAPHDATA *WhiteGraph() { return LookupLoadedGraph(GetWhiteTextureGraph()); }
    static ID3D11Texture2D *PieceTexture(GRAPHDATA *graph)
    {
        return D3D11PieceObjects(GraphDrawPieces(graph)[0].piece)->texture;
    }
    static uint32_t At(const std::vector<uint32_t> &screen, int x, int y)
    {
        return screen.at(static_cast<size_t>(y) * 320 + static_cast<size_t>(x));
    }
    // The first vertex's bytes in the general vertex buffer, as the last
    // array draw sent them.
    static std::vector<uint8_t> SentVertexBytes(size_t count)
    {
        std::vector<uint8_t> bytes = ReadBuffer(D3D11GeneralBuffers.vertexBuffer);
        if (bytes.size() > count) bytes.resize(count);
        return bytes;
    }

    GraphicsStateRecord saved_;
    std::vector<int> graphs_;
};

int WhiteFlags(int base)
{
    const ORIGIMAGE *image = LookupLoadedGraph(GetWhiteTextureGraph())->image;
    return base | (image->request.alphaChannel ? 0x10000 : 0) | (image->request.alphaTest ? 0x20000 : 0);
}

} // namespace

// ---- Arrays ----------------------------------------------------------------------------------------------

// Untextured 3D arrays draw textured with the front end's white graph, with
// the flag word of their kind and the trans flag.
TEST_F(D3D11DrawUserTest, UntexturedArraysDrawWithTheWhiteGraphAndTheirFlagWord)
{
    ASSERT_NE(WhiteGraph(), nullptr);
    const std::vector<VTX3D_TEX> unlit = FullQuad([](float x, float y) { return Tex(x, y, 0xFFFFFFFF); });
    const std::vector<VTX3D_LIT> lit = FullQuad([](float x, float y) { return Lit(x, y, 0xFFFFFFFF); });
    const uint16_t indices[6] = {0, 1, 2, 3, 4, 5};
    struct Case {
        const char *what;
        int trans;
        int flags;
        int (*draw)(const std::vector<VTX3D_TEX> &, const std::vector<VTX3D_LIT> &, const uint16_t *, int);
    };
    const Case cases[] = {
        {"unlit", 0, 0xD880,
         [](const std::vector<VTX3D_TEX> &u, const std::vector<VTX3D_LIT> &, const uint16_t *, int t) {
             return G_D3D11_DrawVertices3D(u.data(), 6, 4, nullptr, t);
         }},
        {"unlit, trans", 1, 0xD881,
         [](const std::vector<VTX3D_TEX> &u, const std::vector<VTX3D_LIT> &, const uint16_t *i, int t) {
             return G_D3D11_DrawIndexedVertices3D(u.data(), 6, i, 6, 4, nullptr, t);
         }},
        {"lit", 0, 0xDE80,
         [](const std::vector<VTX3D_TEX> &, const std::vector<VTX3D_LIT> &l, const uint16_t *, int t) {
             return G_D3D11_DrawVertices3DLit(l.data(), 6, 4, nullptr, t);
         }},
        {"lit, indexed, trans", 1, 0xDE81,
         [](const std::vector<VTX3D_TEX> &, const std::vector<VTX3D_LIT> &l, const uint16_t *i, int t) {
             return G_D3D11_DrawIndexedVertices3DLit(l.data(), 6, i, 6, 4, nullptr, t);
         }},
    };
    for (const Case &c : cases) {
        G_D3D11_SetDrawTexture(nullptr, nullptr);
        EXPECT_EQ(c.draw(unlit, lit, indices, c.trans), 0) << c.what;
        EXPECT_EQ(D3D11DrawMode.drawTexture, PieceTexture(WhiteGraph())) << c.what;
        EXPECT_EQ(D3D11DrawMode.lastFlags, WhiteFlags(c.flags)) << c.what;
    }
    // A graph's own piece and image bits.
    GRAPHDATA *graph = Graph(4, 4, [](int, int) { return 0x80FF0000u; });
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(G_D3D11_DrawVertices3D(unlit.data(), 6, 4, graph, 1), 0);
    EXPECT_EQ(D3D11DrawMode.drawTexture, PieceTexture(graph));
    const int bits = (graph->image->request.alphaChannel ? 0x10000 : 0) | (graph->image->request.alphaTest ? 0x20000 : 0);
    EXPECT_EQ(D3D11DrawMode.lastFlags, 0xD881 | bits);
    // A piece the graph does not have.
    EXPECT_EQ(G_D3D11_PrepareVertexArray3D(0, graph, 0, 1), -1);
    EXPECT_EQ(G_D3D11_PrepareVertexArray3D(0, graph, 0, -1), -1);
}

// On a layout that reads red first (BGRA flag 0) the device receives each
// colour's first and third bytes exchanged, and the caller's array reads as
// before once the draw returns; with the flag 1 the bytes go as they are.
TEST_F(D3D11DrawUserTest, ColourBytesAreSwappedForA9xLayoutAndGivenBack)
{
    const uint32_t colour = 40u << 24 | 30u << 16 | 20u << 8 | 10u;     // bytes 10, 20, 30, 40
    const uint32_t specular = 80u << 24 | 70u << 16 | 60u << 8 | 50u;   // bytes 50, 60, 70, 80
    struct Case {
        int bgra;
        bool lit;
        std::vector<uint8_t> sent;   // the colour bytes of the first vertex the device receives
    };
    const Case cases[] = {
        {0, false, {30, 20, 10, 40}},
        {1, false, {10, 20, 30, 40}},
        {0, true, {30, 20, 10, 40, 70, 60, 50, 80}},
        {1, true, {10, 20, 30, 40, 50, 60, 70, 80}},
    };
    for (const Case &c : cases) {
        GraphicsState.vertexColorBgra = c.bgra;
        const std::string what = std::string(c.lit ? "lit" : "unlit") + ", BGRA " + std::to_string(c.bgra);
        if (c.lit) {
            std::vector<VTX3D_LIT> v = FullQuad([&](float x, float y) { return Lit(x, y, colour, specular); });
            const std::vector<VTX3D_LIT> before = v;
            ASSERT_EQ(G_D3D11_DrawVertices3DLit(v.data(), 6, 4, nullptr, 0), 0);
            const std::vector<uint8_t> sent = SentVertexBytes(sizeof(VTX3D_LIT));
            ASSERT_EQ(sent.size(), sizeof(VTX3D_LIT)) << what;
            EXPECT_EQ(std::vector<uint8_t>(sent.begin() + 24, sent.begin() + 32), c.sent) << what;
            EXPECT_EQ(std::memcmp(v.data(), before.data(), v.size() * sizeof v[0]), 0) << what;
        } else {
            std::vector<VTX3D_TEX> v = FullQuad([&](float x, float y) { return Tex(x, y, colour); });
            const std::vector<VTX3D_TEX> before = v;
            const uint16_t indices[6] = {0, 1, 2, 3, 4, 5};
            ASSERT_EQ(G_D3D11_DrawIndexedVertices3D(v.data(), 6, indices, 6, 4, nullptr, 0), 0);
            const std::vector<uint8_t> sent = SentVertexBytes(sizeof(VTX3D_TEX));
            ASSERT_EQ(sent.size(), sizeof(VTX3D_TEX)) << what;
            EXPECT_EQ(std::vector<uint8_t>(sent.begin() + 12, sent.begin() + 16), c.sent) << what;
            EXPECT_EQ(std::memcmp(v.data(), before.data(), v.size() * sizeof v[0]), 0) << what;
        }
    }
}

// ---- Vertex and index buffers ---------------------------------------------------------------------------

// Each buffer form takes only its own vertex type and live handles, and
// refuses the others before it calls the device at all.
TEST_F(D3D11DrawUserTest, BufferDrawsRefuseTheOtherVertexTypeAndDeadHandles)
{
    const int litBuffer = CreateVertexBufferHandle(6, 0);
    const int shaderBuffer = CreateVertexBufferHandle(6, 1);
    const int indexBuffer = CreateIndexBufferHandle(6, 0);
    ASSERT_NE(litBuffer, -1);
    ASSERT_NE(shaderBuffer, -1);
    ASSERT_NE(indexBuffer, -1);
    const std::vector<uint8_t> code = CompileHlsl(CONSTANT_COLOUR_PS, "ps_4_0");
    ASSERT_FALSE(code.empty());
    const int shader = CreatePixelShaderFromMemory(code.data(), static_cast<int>(code.size()));
    ASSERT_NE(shader, -1);
    const int deadBuffer = CreateVertexBufferHandle(6, 1);
    ASSERT_EQ(DeleteVertexBufferHandle(deadBuffer), 0);
    const int deadIndices = CreateIndexBufferHandle(6, 0);
    ASSERT_EQ(DeleteIndexBufferHandle(deadIndices), 0);
    GraphicsState.userPixelShader = shader;
    GraphicsState.userVertexShader = -1;

    VERTEXBUFFERDATA *shaded = LookupVertexBuffer(shaderBuffer);
    INDEXBUFFERDATA *indices = LookupIndexBuffer(indexBuffer);
    struct Case {
        const char *what;
        std::function<int()> draw;
    };
    const Case cases[] = {
        {"lit form, shader vertices", [&] { return G_D3D11_DrawVertexBuffer3D(shaded, 4, 0, 6, nullptr, 0); }},
        {"lit indexed form, shader vertices",
         [&] { return G_D3D11_DrawIndexedVertexBuffer3D(shaded, indices, 4, 0, 0, 6, 0, 6, nullptr, 0); }},
        {"shader form, lit vertices", [&] { return G_D3D11_DrawVertexBufferUserShader3D(litBuffer, 4, 0, 6); }},
        {"shader indexed form, lit vertices",
         [&] { return G_D3D11_DrawIndexedVertexBufferUserShader3D(litBuffer, indexBuffer, 4, 0, 0, 6, 0, 6); }},
        {"shader form, dead vertex buffer", [&] { return G_D3D11_DrawVertexBufferUserShader3D(deadBuffer, 4, 0, 6); }},
        {"shader indexed form, dead index buffer",
         [&] { return G_D3D11_DrawIndexedVertexBufferUserShader3D(shaderBuffer, deadIndices, 4, 0, 0, 6, 0, 6); }},
        {"shader indexed form, dead vertex buffer",
         [&] { return G_D3D11_DrawIndexedVertexBufferUserShader3D(deadBuffer, indexBuffer, 4, 0, 0, 6, 0, 6); }},
    };
    for (const Case &c : cases) {
        G_D3D11_FlushVertexBatch(-1, 0);
        ObserverScope observe;
        EXPECT_EQ(c.draw(), -1) << c.what;
        EXPECT_TRUE(Calls::Take().empty()) << c.what;
    }
    // Without a shader of the program's the shader draws are refused too.
    GraphicsState.userPixelShader = -1;
    const std::vector<VTX2D_BLEND> flat(3);
    const std::vector<VTX3D_SHADER> space(3);
    EXPECT_EQ(G_D3D11_DrawVerticesUserShader2D(flat.data(), 3, 4), -1);
    EXPECT_EQ(G_D3D11_DrawVerticesUserShader3D(space.data(), 3, 4), -1);
    EXPECT_EQ(G_D3D11_DrawVertexBufferUserShader3D(shaderBuffer, 4, 0, 3), -1);
    GraphicsState.userPixelShader = saved_.userPixelShader;
    GraphicsState.userVertexShader = saved_.userVertexShader;
    EXPECT_EQ(DeleteShaderHandle(shader), 0);
    EXPECT_EQ(DeleteIndexBufferHandle(indexBuffer), 0);
    EXPECT_EQ(DeleteVertexBufferHandle(shaderBuffer), 0);
    EXPECT_EQ(DeleteVertexBufferHandle(litBuffer), 0);
}

// An index buffer of 32-bit indices binds R32_UINT, one of 16-bit indices
// R16_UINT; the draw takes the index count, start index and base vertex.
TEST_F(D3D11DrawUserTest, IndexedBufferDrawsBindTheIndexFormatOfTheirBuffer)
{
    const std::vector<VTX3D_LIT> quad = FullQuad([](float x, float y) { return Lit(x, y, 0xFFFFFFFF); });
    struct Case {
        int type;
        DXGI_FORMAT format;
    };
    for (const Case &c : {Case{1, DXGI_FORMAT_R32_UINT}, Case{0, DXGI_FORMAT_R16_UINT}}) {
        const int vertexBuffer = CreateVertexBufferHandle(6, 0);
        const int indexBuffer = CreateIndexBufferHandle(4, c.type);
        ASSERT_NE(vertexBuffer, -1);
        ASSERT_NE(indexBuffer, -1);
        ASSERT_EQ(WriteVertexBufferData(0, quad.data(), 6, vertexBuffer), 0);
        const uint32_t wide[4] = {0, 1, 2, 3};
        const uint16_t narrow[4] = {0, 1, 2, 3};
        ASSERT_EQ(WriteIndexBufferData(0, c.type ? static_cast<const void *>(wide) : narrow, 4, indexBuffer), 0);
        G_D3D11_FlushVertexBatch(-1, 0);
        ObserverScope observe;
        EXPECT_EQ(G_D3D11_DrawIndexedVertexBuffer3D(LookupVertexBuffer(vertexBuffer), LookupIndexBuffer(indexBuffer), 4,
                                                    2, 0, 4, 1, 3, nullptr, 0),
                  0);
        const std::vector<D3D11ApiCall> calls = Calls::Take();
        const std::vector<D3D11ApiCall> bound = Named(calls, "IASetIndexBuffer");
        ASSERT_EQ(bound.size(), 1u) << c.type;
        EXPECT_EQ(static_cast<DXGI_FORMAT>(bound[0].arguments[1]), c.format);
        EXPECT_EQ(D3D11BoundState.indexFormat, c.format);
        const std::vector<D3D11ApiCall> drawn = Named(calls, "DrawIndexed");
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(drawn[0].arguments[0], 3u);
        EXPECT_EQ(drawn[0].arguments[1], 1u);
        EXPECT_EQ(static_cast<INT>(drawn[0].arguments[2]), 2);
        const std::vector<D3D11ApiCall> vertices = Named(calls, "IASetVertexBuffers");
        ASSERT_FALSE(vertices.empty());
        EXPECT_EQ(D3D11BoundState.vertexStride, 48);
        EXPECT_EQ(DeleteIndexBufferHandle(indexBuffer), 0);
        EXPECT_EQ(DeleteVertexBufferHandle(vertexBuffer), 0);
    }
}

// ---- Points, segments and triangles in space --------------------------------------------------------------

// A segment after a textured triangle list draws the triangles, clears the
// texture and opens a 3D line list; the next segment joins it; triangles
// keep their corners' order, an outline its three edges.
TEST_F(D3D11DrawUserTest, SegmentsPointsAndTrianglesShareThe3DBatch)
{
    GRAPHDATA *graph = Graph(8, 8, [](int, int) { return 0xFFFFFFFFu; });
    ASSERT_NE(graph, nullptr);
    ASSERT_EQ(G_D3D11_DrawGraphAtPoint(0, 0, 0, 0, graph, nullptr, 0, 1), 0);
    ASSERT_EQ(D3D11VertexBatch.vertexCount, 6);
    ASSERT_NE(D3D11DrawMode.drawTexture, nullptr);

    const uint32_t colour = PackScreenColor(255, 128, 0);
    const bool redThird = GraphicsState.vertexColorBgra != 0;
    const uint32_t packed = redThird ? 0xFFFF8000u : 0xFF0080FFu;
    const VEC3F a = {0, 0, 0.5f}, b = {0.5f, 0.5f, 0.5f}, c = {-0.5f, 0.5f, 0.5f};
    {
        ObserverScope observe;
        ASSERT_EQ(G_D3D11_DrawSegment3D(&a, &b, colour), 0);
        EXPECT_EQ(Named(Calls::Take(), "Draw").size(), 1u) << "the textured triangles are drawn first";
    }
    const D3D11VertexBatchRecord &v = D3D11VertexBatch;
    EXPECT_EQ(D3D11DrawMode.drawTexture, nullptr);
    EXPECT_EQ(v.group, 1);
    EXPECT_EQ(v.topology, D3D11_PRIMITIVE_TOPOLOGY_LINELIST);
    EXPECT_EQ(v.vertexCount, 2);
    EXPECT_EQ(D3D11DrawMode.lastFlags, 0x8A0);
    {
        ObserverScope observe;
        ASSERT_EQ(G_D3D11_DrawSegment3D(&b, &c, colour), 0);
        EXPECT_TRUE(Named(Calls::Take(), "Draw").empty());
    }
    EXPECT_EQ(v.vertexCount, 4);
    const auto *pending = reinterpret_cast<const VTX3D_COLOR *>(v.cursor) - 4;
    const VEC3F order[4] = {a, b, b, c};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(pending[i].x, order[i].x) << i;
        EXPECT_EQ(pending[i].y, order[i].y) << i;
        EXPECT_EQ(pending[i].z, order[i].z) << i;
        EXPECT_EQ(pending[i].color, packed) << i;
    }
    // The draw colour scales each channel: half of 255, 128 and 0.
    D3D11VertexBatch.drawColor = 0x80808080u;
    ASSERT_EQ(G_D3D11_DrawSegment3D(&a, &b, colour), 0);
    const uint32_t half = redThird ? 0x80804000u : 0x80004080u;
    EXPECT_EQ((reinterpret_cast<const VTX3D_COLOR *>(v.cursor) - 1)->color, half);
    D3D11VertexBatch.drawColor = 0xFFFFFFFFu;

    // An outline: three edges as a line list; a filled triangle: a triangle list.
    const VEC3F corners[3] = {a, b, c};
    ASSERT_EQ(G_D3D11_DrawSpaceTriangle(corners, colour, 0, 1, 0), 0);
    EXPECT_EQ(D3D11DrawMode.lastFlags, 0x48A0);
    EXPECT_EQ(v.topology, D3D11_PRIMITIVE_TOPOLOGY_LINELIST);
    const auto *edges = reinterpret_cast<const VTX3D_COLOR *>(v.cursor) - 6;
    const VEC3F edgeOrder[6] = {a, b, b, c, c, a};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(edges[i].x, edgeOrder[i].x) << i;
    ASSERT_EQ(G_D3D11_DrawSpaceTriangle(corners, colour, 1, 1, 0), 0);
    EXPECT_EQ(v.topology, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    EXPECT_EQ(v.vertexCount, 3);
    // Without the draw flag nothing joins the batch.
    ASSERT_EQ(G_D3D11_DrawSpaceTriangle(corners, colour, 1, 0, 0), 0);
    EXPECT_EQ(v.vertexCount, 3);
}

// Points fill the batch up to one vertex below its capacity of 4,096 3D
// colour vertices; the next point draws them and starts again.
TEST_F(D3D11DrawUserTest, PointsFlushBeforeTheBatchReachesItsCapacity)
{
    const VEC3F p = {0, 0, 0.5f};
    ASSERT_EQ(G_D3D11_DrawPoint3D(&p, PackScreenColor(255, 255, 255)), 0);
    EXPECT_EQ(D3D11VertexBatch.topology, D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
    {
        ObserverScope observe;
        for (int i = 1; i < 4095; ++i) ASSERT_EQ(G_D3D11_DrawPoint3D(&p, PackScreenColor(255, 255, 255)), 0);
        EXPECT_TRUE(Named(Calls::Take(), "Draw").empty());
    }
    EXPECT_EQ(D3D11VertexBatch.vertexCount, 4095);
    ObserverScope observe;
    ASSERT_EQ(G_D3D11_DrawPoint3D(&p, PackScreenColor(255, 255, 255)), 0);
    const std::vector<D3D11ApiCall> drawn = Named(Calls::Take(), "Draw");
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].arguments[0], 4095u);
    EXPECT_EQ(D3D11VertexBatch.vertexCount, 1);
}

// ---- What the screen shows ------------------------------------------------------------------------------

// An unlit triangle over the upper-left half of clip space in its vertex
// colour; a textured indexed quad with each texel on its quarter of the
// screen; points and segments in their colour.
TEST_F(D3D11DrawUserTest, UnlitAndTexturedArraysShowTheirColoursOnTheScreen)
{
    const VTX3D_TEX triangle[3] = {Tex(-1, 1, Argb(255, 0x40, 0x80, 0xC0)), Tex(1, 1, Argb(255, 0x40, 0x80, 0xC0)),
                                   Tex(-1, -1, Argb(255, 0x40, 0x80, 0xC0))};
    ASSERT_EQ(G_D3D11_DrawVertices3D(triangle, 3, 4, nullptr, 0), 0);
    std::vector<uint32_t> screen = Screen();
    EXPECT_EQ(At(screen, 40, 40), 0x4080C0u);
    EXPECT_EQ(At(screen, 150, 100), 0x4080C0u);
    EXPECT_EQ(At(screen, 300, 220), 0u);
    EXPECT_EQ(At(screen, 200, 150), 0u);

    ClearScreen();
    GRAPHDATA *graph = Graph(2, 2, [](int x, int y) {
        static const uint32_t texels[2][2] = {{0xFFFF0000u, 0xFF00FF00u}, {0xFF0000FFu, 0xFFFFFFFFu}};
        return texels[y][x];
    });
    ASSERT_NE(graph, nullptr);
    const GRAPHDRAWPIECE &piece = GraphDrawPieces(graph)[0];
    const float u0 = piece.vertices[0][2], v0 = piece.vertices[0][3], u1 = piece.vertices[3][2], v1 = piece.vertices[3][3];
    const VTX3D_TEX quad[4] = {Tex(-1, 1, 0xFFFFFFFF, u0, v0), Tex(1, 1, 0xFFFFFFFF, u1, v0),
                               Tex(-1, -1, 0xFFFFFFFF, u0, v1), Tex(1, -1, 0xFFFFFFFF, u1, v1)};
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    ASSERT_EQ(G_D3D11_DrawIndexedVertices3D(quad, 4, indices, 6, 4, graph, 0), 0);
    screen = Screen();
    EXPECT_EQ(At(screen, 80, 60), 0xFF0000u);
    EXPECT_EQ(At(screen, 240, 60), 0x00FF00u);
    EXPECT_EQ(At(screen, 80, 180), 0x0000FFu);
    EXPECT_EQ(At(screen, 240, 180), 0xFFFFFFu);

    ClearScreen();
    const VEC3F from = {-1, 0.25f, 0.5f}, to = {1, 0.25f, 0.5f}, point = {0.5f, -0.5f, 0.5f};
    ASSERT_EQ(G_D3D11_DrawSegment3D(&from, &to, PackScreenColor(0, 255, 0)), 0);
    ASSERT_EQ(G_D3D11_DrawPoint3D(&point, PackScreenColor(255, 0, 255)), 0);
    screen = Screen();
    // Clip y 0.25 is screen row 90; clip (0.5, -0.5) is pixel (240, 180).
    int lit = 0;
    for (int x = 0; x < 320; ++x) lit += At(screen, x, 89) == 0x00FF00u || At(screen, x, 90) == 0x00FF00u;
    EXPECT_GE(lit, 318);
    int dots = 0;
    for (int y = 178; y <= 181; ++y)
        for (int x = 238; x <= 241; ++x) dots += At(screen, x, y) == 0xFF00FFu;
    EXPECT_EQ(dots, 1);
}

// Lit arrays draw through the standard 3D shaders: with no light on, the
// global ambient times the material's ambient; with linear and exponential
// fog the fog colour mixed in by the depth 0.5.
TEST_F(D3D11DrawUserTest, LitArraysShowTheAmbientProductAndTheirFog)
{
    ASSERT_EQ(SetDefaultLightEnabled(0), 0);
    ASSERT_EQ(ToggleLighting(1), 0);
    ASSERT_EQ(SetGlobalAmbientLight(COLOR4F{0.25f, 0.5f, 0.75f, 0}), 0);
    MATERIALPARAM material = {};
    material.ambient = {1, 1, 1, 1};
    material.diffuse = {0, 0, 0, 1};
    material.power = 20;
    ASSERT_EQ(SetMaterial(material), 0);
    ASSERT_EQ(UseVertexDiffuseColor(0), 0);
    ASSERT_EQ(UseVertexSpecularColor(0), 0);
    ApplyLightsToHardware();
    const MAT44F identity = Identity();
    G_D3D11_ApplyViewMatrix(&identity);
    const std::vector<VTX3D_LIT> quad = FullQuad([](float x, float y) { return Lit(x, y, 0xFFFFFFFF); });

    struct Case {
        const char *what;
        int fogMode;   // 0 none, 1 exp, 3 linear
        Rgb want;
    };
    const double f = std::exp(-0.5);   // exp fog at depth 0.5, density 1
    const Rgb exp = {int(std::lround(64 * f + 255 * (1 - f))), int(std::lround(128 * f)), int(std::lround(191 * f))};
    const Case cases[] = {
        {"no fog", 0, {64, 128, 191}},
        {"linear fog 0 to 1", 3, {160, 64, 96}},
        {"exp fog, density 1", 1, exp},
    };
    for (const Case &c : cases) {
        ToggleFog(c.fogMode != 0);
        if (c.fogMode != 0) {
            SetFogMode(c.fogMode);
            SetFogColor(255, 0, 0);
            SetFogRange(0.0f, 1.0f);
            SetFogDensity(1.0f);
        }
        ClearScreen();
        ASSERT_EQ(G_D3D11_DrawVertices3DLit(quad.data(), 6, 4, nullptr, 0), 0) << c.what;
        const D3D11Normal3DChoice choice = G_D3D11_ChooseNormal3DShaders();
        EXPECT_EQ(static_cast<void *>(D3D11BoundState.pixelShader),
                  static_cast<void *>(D3D11ShaderObjects.normal3D[choice.pixel]))
            << c.what;
        ExpectNear(At(Screen(), 160, 120), c.want, 3, c.what);
    }
    ToggleFog(0);
    ToggleLighting(0);
    SetGlobalAmbientLight(COLOR4F{0, 0, 0, 0});
    UseVertexDiffuseColor(1);
    UseVertexSpecularColor(1);
    SetDefaultLightEnabled(1);
}

// A program's pixel shader reading its constant buffer at pixel slot 4
// colours what the 2D user-shader draw covers, indexed or not.
TEST_F(D3D11DrawUserTest, TheUserShader2DDrawsShowTheProgramsPixelShader)
{
    const std::vector<uint8_t> code = CompileHlsl(CONSTANT_COLOUR_PS, "ps_4_0");
    ASSERT_FALSE(code.empty());
    const int shader = CreatePixelShaderFromMemory(code.data(), static_cast<int>(code.size()));
    ASSERT_NE(shader, -1);
    const int buffer = CreateShaderConstantBufferHandle(16);
    ASSERT_NE(buffer, -1);
    const float colour[4] = {0.5f, 0.25f, 1.0f, 1.0f};
    std::memcpy(GetShaderConstantBufferMemory(buffer), colour, sizeof colour);
    ASSERT_EQ(UploadShaderConstantBuffer(buffer), 0);
    ASSERT_EQ(BindShaderConstantBuffer(buffer, 1, 4), 0);
    GraphicsState.userPixelShader = shader;
    GraphicsState.userVertexShader = -1;
    const VTX2D_BLEND quad[4] = {{0, 0, 0, 1, 0xFFFFFFFF, 0, 0, 0, 0, 0},
                                 {160, 0, 0, 1, 0xFFFFFFFF, 0, 1, 0, 0, 0},
                                 {0, 120, 0, 1, 0xFFFFFFFF, 0, 0, 1, 0, 0},
                                 {160, 120, 0, 1, 0xFFFFFFFF, 0, 1, 1, 0, 0}};
    ASSERT_EQ(G_D3D11_DrawVerticesUserShader2D(quad, 4, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP), 0);
    VTX2D_BLEND lower[4];
    std::memcpy(lower, quad, sizeof quad);
    for (VTX2D_BLEND &v : lower) v.y += 120;
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    ASSERT_EQ(G_D3D11_DrawIndexedVerticesUserShader2D(lower, 4, indices, 6, 4), 0);
    const std::vector<uint32_t> screen = Screen();
    ExpectNear(At(screen, 80, 60), {128, 64, 255}, 1, "plain");
    ExpectNear(At(screen, 80, 180), {128, 64, 255}, 1, "indexed");
    EXPECT_EQ(At(screen, 240, 60), 0u);
    GraphicsState.userPixelShader = saved_.userPixelShader;
    GraphicsState.userVertexShader = saved_.userVertexShader;
    G_D3D11_StateResetPixelShader(0);
    G_D3D11_StateResetVertexShader(0);
    EXPECT_EQ(DeleteShaderHandle(shader), 0);
    EXPECT_EQ(DeleteShaderConstantBufferHandle(buffer), 0);
}
