// The Direct3D 9 draws of the program's own vertices and the batched 3D
// primitives on Wine's device: the calls and arguments the wrappers see
// (primitive counts, strides, index formats, device buffers or system
// copies), the flags words and textures the draws prepare with, the refusals
// without shaders or live buffers, the 3D batch's grouping, the
// screen rectangles of the batched primitives, and triangles read back from
// the render target.

#include "Windows/D3D9/QnD3D9DrawUser.h"

#include "QnD3D9TestDevice.h"
#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphics3D.h"
#include "Graphics/QnGraphicsBuffer.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsShader.h"
#include "Graphics/QnGraphicsState.h"
#include "Windows/D3D9/QnD3D9.h"
#include "Windows/D3D9/QnD3D9DrawPrep.h"
#include "Windows/D3D9/QnD3D9Shader.h"
#include "Windows/D3D9/QnD3D9Shape.h"
#include "Windows/D3D9/QnD3D9Texture.h"
#include "Quarn.h"
#include "Quarn/QnGraphics3D.h"
#include "Quarn/QnGraphics3DDraw.h"
#include "Quarn/QnGraphicsBuffer.h"
#include "Quarn/QnGraphicsShader.h"
#include "Quarn/QnGraphicsSwitch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

// Drives the Direct3D 9 draw wrappers against a live test device and checks what reaches it. Each
// test records device calls through an observer scope and keeps only the draw calls. It then
// checks their methods and arguments, the state cache the draws leave, or pixels read back from
// the render target. The fixture opens a draw test before each test and closes it afterwards,
// after unbinding the stream source and indices. ReadBackBuffer flushes the pending vertex batch
// and ends the scene before reading, so the pixel checks see every queued primitive. W and H are
// the size the render target is read at.
constexpr int W = 320, H = 240;
constexpr uint32_t BACKGROUND = 0xFF000000u, CUBE_BACKGROUND = 0xFF203040u;

IDirect3DDevice9 *Device() { return D3D9DeviceState.device; }

// The draw calls among the kept ones.
std::vector<D3D9ApiCall> DrawCalls()
{
    std::vector<D3D9ApiCall> draws;
    // Keeps only methods whose name starts with Draw (rfind at position 0 is a prefix test), so
    // state calls in between never shift the indices the tests read. Tests that call this twice
    // under one observer expect the second call to return only the draws made since the first.
    for (const D3D9ApiCall &call : QnTest::TakeD3D9Calls(nullptr))
        if (std::string(call.method).rfind("Draw", 0) == 0) draws.push_back(call);
    return draws;
}

std::vector<uint32_t> ReadBackBuffer()
{
    // Flushing and ending the scene come first; without them, primitives still queued in the
    // vertex batch would be missing from the pixels.
    G_D3D9_FlushVertexBatch(-1, 0);
    G_D3D9_EndSceneIfNeeded();
    IDirect3DSurface9 *target = nullptr;
    Device()->GetRenderTarget(0, &target);
    // With no render target the result is an empty vector, which fails the size assertions in the
    // pixel tests.
    if (target == nullptr) return {};
    std::vector<uint32_t> pixels = QnTest::ReadD3D9Surface(target, W, H, 0);
    target->Release();
    // Alpha is forced opaque so each comparison against an opaque colour ignores what the surface
    // keeps in its top byte.
    for (uint32_t &pixel : pixels) pixel |= 0xFF000000u;
    return pixels;
}

// A 2D vertex at pixel (x, y) with z 0, a fourth field of 1 and zero texture coordinates; only
// position and colour matter to the tests.
VTX2D_TEX Flat(float x, float y, uint32_t colour) { return {x, y, 0.0f, 1.0f, colour, 0.0f, 0.0f}; }

class D3D9DrawUserTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(QnTest::StartD3D9TestSuite()); }
    static void TearDownTestSuite() { QnTest::EndD3D9TestSuite(); }
    void SetUp() override
    {
        // 3D depth is switched off and the 3D state is marked as already sent. The lit cube test
        // clears the sent flags again so its camera and light reach the device.
        ASSERT_TRUE(QnTest::OpenD3D9DrawTest(saved_, savedBackEnd_));
        GraphicsState.zEnable3D = 0;
        GraphicsState.transforms.state3DSent = 1;
    }
    void TearDown() override
    {
        // The stream source and indices are unbound before closing, so the device keeps no hold on
        // buffers the tests created and released.
        Device()->SetStreamSource(0, nullptr, 0, 0);
        Device()->SetIndices(nullptr);
        QnTest::CloseD3D9DrawTest(saved_, savedBackEnd_);
    }

    GraphicsStateRecord saved_ = {};
    int savedBackEnd_ = 0;
};

// ---- Vertex arrays ---------------------------------------------------------------------------

TEST_F(D3D9DrawUserTest, ArraysGoInPlaceWithTheirStrideAndTheCountOfTheirType)
{
    VTX2D_TEX flat[7] = {};
    VTX3D_TEX deep[7] = {};
    VTX3D_LIT lit[7] = {};
    const uint16_t indices[7] = {0, 1, 2, 3, 4, 5, 6};
    struct Case {
        int type, count;
        UINT primitives;
    };
    // Primitive counts follow D3D's rules from the vertex count. A triangle list of 7 makes 2,
    // with one vertex left over. A line strip of 1 makes 0, 5 points make 5, a line list of 7
    // makes 3 and a fan of 7 makes 5. Type 9, outside D3D's primitive types, makes 0 but is still
    // passed through.
    const Case cases[] = {{D3DPT_TRIANGLELIST, 7, 2}, {D3DPT_LINESTRIP, 1, 0}, {D3DPT_POINTLIST, 5, 5},
                          {D3DPT_LINELIST, 7, 3},     {D3DPT_TRIANGLEFAN, 7, 5}, {9, 7, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        // Each case gets its own observer, so the five draws below are the only ones taken.
        QnTest::D3D9ObserverScope observer;
        ASSERT_EQ(G_D3D9_DrawVertices2D(flat, c.count, c.type, nullptr, 0), 0);
        ASSERT_EQ(G_D3D9_DrawVertices3D(deep, c.count, c.type, nullptr, 0), 0);
        ASSERT_EQ(G_D3D9_DrawVertices3DLit(lit, c.count, c.type, nullptr, 0), 0);
        ASSERT_EQ(G_D3D9_DrawIndexedVertices2D(flat, 7, indices, c.count, c.type, nullptr, 0), 0);
        ASSERT_EQ(G_D3D9_DrawIndexedVertices3DLit(lit, 7, indices, c.count, c.type, nullptr, 0), 0);
        const std::vector<D3D9ApiCall> draws = DrawCalls();
        ASSERT_EQ(draws.size(), 5u);
        // Expected strides in bytes are 28 for VTX2D_TEX, 24 for VTX3D_TEX and 48 for VTX3D_LIT.
        // The pointer passed on must be the caller's own array.
        const struct {
            const void *vertices;
            UINT stride;
        } up[3] = {{flat, 28}, {deep, 24}, {lit, 48}};
        for (int i = 0; i < 3; ++i) {
            EXPECT_STREQ(draws[i].method, "DrawPrimitiveUP");
            EXPECT_EQ(draws[i].arguments[0], uintptr_t(c.type));
            EXPECT_EQ(draws[i].arguments[1], c.primitives);
            EXPECT_EQ(draws[i].arguments[2], reinterpret_cast<uintptr_t>(up[i].vertices));
            EXPECT_EQ(draws[i].arguments[3], up[i].stride);
        }
        // DrawIndexedPrimitiveUP takes type, minimum index, vertex count, primitive count, index
        // pointer, index format, vertex pointer and stride. The vertex count is the 7 passed in,
        // not the index count.
        for (int i = 3; i < 5; ++i) {
            EXPECT_STREQ(draws[i].method, "DrawIndexedPrimitiveUP");
            EXPECT_EQ(draws[i].arguments[2], 7u);
            EXPECT_EQ(draws[i].arguments[3], c.primitives);
            EXPECT_EQ(draws[i].arguments[4], reinterpret_cast<uintptr_t>(indices));
            EXPECT_EQ(draws[i].arguments[5], uintptr_t(D3DFMT_INDEX16));
            EXPECT_EQ(draws[i].arguments[7], i == 3 ? 28u : 48u);
        }
    }
}

TEST_F(D3D9DrawUserTest, TheFlagsWordsAndTexturesOfEachDraw)
{
    VTX2D_TEX flat[3] = {};
    VTX3D_TEX deep[3] = {};
    VTX3D_LIT lit[3] = {};
    // The first piece of the white texture graph supplies the device texture that the lit and
    // graph draws are expected to bind.
    GRAPHDATA *white = LookupGraph(GetWhiteTextureGraph(), 0);
    ASSERT_NE(white, nullptr);
    IDirect3DBaseTexture9 *whiteTexture = D3D9PieceObjects(GraphDrawPieces(white)[0].piece)->texture;
    ASSERT_NE(whiteTexture, nullptr);

    EXPECT_EQ(G_D3D9_DrawVertices2D(flat, 3, D3DPT_TRIANGLELIST, nullptr, 1), 0);
    // Without a graph the plain 2D draw binds no texture.
    EXPECT_EQ(D3D9StateCache.lastDrawFlags, 0x5079u);
    EXPECT_EQ(D3D9StateCache.drawTexture, nullptr);
    EXPECT_EQ(G_D3D9_DrawVertices2DAt(flat, 3, D3DPT_TRIANGLELIST, nullptr, 0, 1, 0), 0);
    EXPECT_EQ(D3D9StateCache.lastDrawFlags, 0x58F8u);
    EXPECT_EQ(G_D3D9_DrawVertices3D(deep, 3, D3DPT_TRIANGLELIST, nullptr, 0), 0);
    EXPECT_EQ(D3D9StateCache.lastDrawFlags, 0x58F8u);
    // A lit draw without a graph draws with the white texture.
    EXPECT_EQ(G_D3D9_DrawVertices3DLit(lit, 3, D3DPT_TRIANGLELIST, nullptr, 0), 0);
    // For the lit and graph draws only the low 16 bits of the flags word are pinned.
    EXPECT_EQ(D3D9StateCache.lastDrawFlags & 0xFFFFu, 0xDEF8u);
    EXPECT_NE(D3D9StateCache.lastDrawFlags & 0x8000u, 0u);
    EXPECT_EQ(D3D9StateCache.drawTexture, whiteTexture);
    // A graph adds the texture bits and binds its piece.
    EXPECT_EQ(G_D3D9_DrawVertices3D(deep, 3, D3DPT_TRIANGLELIST, white, 0), 0);
    EXPECT_EQ(D3D9StateCache.lastDrawFlags & 0xFFFFu, 0xD8F8u);
    EXPECT_EQ(D3D9StateCache.drawTexture, whiteTexture);
    // This At form with the white graph and these last arguments is refused with -1.
    EXPECT_EQ(G_D3D9_DrawVertices2DAt(flat, 3, D3DPT_TRIANGLELIST, white, 0, 0, 1), -1);
}

TEST_F(D3D9DrawUserTest, LitVerticesTakeTheLitDeclarationWhileShadowsAreInUse)
{
    VTX3D_LIT lit[3] = {};
    GraphicsState.shaderPipeline = 1;
    ASSERT_EQ(G_D3D9_CreateVertexDeclarations(), 0);
    // Slot 7 of the declaration table is the one lit vertices are expected to take while shadows
    // are in use.
    IDirect3DVertexDeclaration9 *declaration = D3D9VertexFormatTable.declarations[7];
    ASSERT_NE(declaration, nullptr);
    VTX3D_LIT copy[3] = {};
    VERTEXBUFFERDATA buffer = {};
    // A record with a system copy and no device object, so the buffer draw makes the same
    // declaration choice without needing a device buffer.
    buffer.stride = 48;
    buffer.count = 3;
    buffer.systemCopy = copy;
    for (int slots : {0, 1}) {
        for (int target : {0, 1}) {
            SCOPED_TRACE(testing::Message() << slots << " " << target);
            GraphicsState.shadowMapSlotCount = slots;
            GraphicsState.shadowMapTarget = target;
            // Shadows count as in use when either the slot count or the target is nonzero, which
            // is three of the four combinations.
            const bool shadows = slots != 0 || target != 0;
            // A different FVF is set before each draw, so the cache afterwards shows what the draw
            // chose rather than what the previous iteration left.
            G_D3D9_SetFvf(0x142);
            ASSERT_EQ(G_D3D9_DrawVertices3DLit(lit, 3, D3DPT_TRIANGLELIST, nullptr, 0), 0);
            EXPECT_EQ(D3D9StateCache.vertexDeclaration == declaration, shadows);
            // With shadows the standard 3D shaders draw.
            EXPECT_EQ(D3D9StateCache.vertexShader != nullptr, shadows);
            if (!shadows) {
                EXPECT_EQ(D3D9StateCache.fvf, 0x2D2u);
            }
            G_D3D9_SetFvf(0x142);
            ASSERT_EQ(G_D3D9_DrawVertexBuffer3D(&buffer, D3DPT_TRIANGLELIST, 0, 3, nullptr, 0), 0);
            EXPECT_EQ(D3D9StateCache.vertexDeclaration == declaration, shadows);
        }
    }
    // The declarations, shaders and 3D shader code made here are released so later tests start
    // without them.
    G_D3D9_ReleaseVertexDeclarations();
    G_D3D9_ReleaseAllShaders();
    G_D3D9_FreeNormal3DShaderCode();
}

// The draws both back ends refuse alike are Graphics/QnDeviceRenderersTest.cpp;
// only the screen rectangle of a 3D point needs no device.
TEST_F(D3D9DrawUserTest, WithoutADeviceThePointsScreenRectangleIsStillAnswered)
{
    const VEC3F a = {0, 0, 0};
    RECT rect = {};
    // Draw flag 0 asks only for the rectangle, which needs no device, so 0 comes back.
    EXPECT_EQ(QnTest::WithoutD3D9Device([&] { return G_D3D9_DrawPoint3DAt(&a, 0, 0, &rect); }), 0);
}

TEST_F(D3D9DrawUserTest, UserShaderArraysNeedTheShaderPipelineAndBindTheUserDeclaration)
{
    VTX2D_BLEND blend[3] = {};
    VTX3D_SHADER shader[4] = {};
    const uint16_t indices[3] = {0, 1, 2};
    // With the shader pipeline off, both user-shader forms refuse with -1 before any draw reaches
    // the device.
    GraphicsState.shaderPipeline = 0;
    {
        QnTest::D3D9ObserverScope observer;
        EXPECT_EQ(G_D3D9_DrawVerticesUserShader2D(blend, 3, D3DPT_TRIANGLELIST), -1);
        EXPECT_EQ(G_D3D9_DrawIndexedVerticesUserShader3D(shader, 4, indices, 3, D3DPT_TRIANGLELIST), -1);
        EXPECT_TRUE(DrawCalls().empty());
    }
    GraphicsState.shaderPipeline = 1;
    QnTest::D3D9ObserverScope observer;
    EXPECT_EQ(G_D3D9_DrawVerticesUserShader2D(blend, 3, D3DPT_TRIANGLELIST), 0);
    EXPECT_EQ(G_D3D9_DrawIndexedVerticesUserShader2D(blend, 3, indices, 3, D3DPT_TRIANGLELIST), 0);
    EXPECT_EQ(G_D3D9_DrawVerticesUserShader3D(shader, 4, D3DPT_TRIANGLESTRIP), 0);
    // The 3D user-shader vertices bind the second user declaration.
    EXPECT_EQ(D3D9StateCache.vertexDeclaration, D3D9VertexFormatTable.userDeclarations[1]);
    EXPECT_EQ(G_D3D9_DrawIndexedVerticesUserShader3D(shader, 4, indices, 3, D3DPT_TRIANGLELIST), 0);
    const std::vector<D3D9ApiCall> draws = DrawCalls();
    ASSERT_EQ(draws.size(), 4u);
    // Strides are 40 bytes for VTX2D_BLEND and 88 for VTX3D_SHADER, and the 4-vertex strip makes 2
    // primitives.
    EXPECT_EQ(draws[0].arguments[3], 40u);
    EXPECT_EQ(draws[1].arguments[5], uintptr_t(D3DFMT_INDEX16));
    EXPECT_EQ(draws[1].arguments[7], 40u);
    EXPECT_EQ(draws[2].arguments[1], 2u);
    EXPECT_EQ(draws[2].arguments[3], 88u);
    EXPECT_EQ(draws[3].arguments[7], 88u);
}

TEST_F(D3D9DrawUserTest, UserShaderDrawsBindTheProgramsShadersAfterTheBaseOnes)
{
    // vs_2_0 "dcl_position v0; mov oPos, v0" and ps_2_0 "mov oC0, c0".
    const uint32_t vertexCode[] = {0xFFFE0200, 0x0200001F, 0x80000000, 0x900F0000,
                                   0x02000001, 0xC00F0000, 0x90E40000, 0x0000FFFF};
    const uint32_t pixelCode[] = {0xFFFF0200, 0x02000001, 0x800F0800, 0xA0E40000, 0x0000FFFF};
    GraphicsState.shaderPipeline = 1;
    ASSERT_EQ(G_D3D9_CreateVertexDeclarations(), 0);
    // Handles are positive on success; the device shaders behind them are found through each
    // shader record's back end.
    const int vertexShader = CreateVertexShaderFromMemory(vertexCode, sizeof vertexCode);
    const int pixelShader = CreatePixelShaderFromMemory(pixelCode, sizeof pixelCode);
    ASSERT_GT(vertexShader, 0);
    ASSERT_GT(pixelShader, 0);
    GraphicsState.userVertexShader = vertexShader;
    GraphicsState.userPixelShader = pixelShader;
    const auto deviceShader = [](int handle) { return LookupShader(handle, 0)->backEnd->deviceShader; };

    IDirect3DVertexShader9 *base = nullptr;
    IDirect3DPixelShader9 *basePixel = nullptr;
    // A second pair of device shaders, made from the same code, is bound as the base pair before
    // each draw. This way the checks can tell the program's shaders apart from whatever was bound.
    ASSERT_EQ(Device()->CreateVertexShader(reinterpret_cast<const DWORD *>(vertexCode), &base), D3D_OK);
    ASSERT_EQ(Device()->CreatePixelShader(reinterpret_cast<const DWORD *>(pixelCode), &basePixel), D3D_OK);
    VTX3D_SHADER shader[3] = {};
    // Form 0 draws from an array and form 1 from a buffer handle. Both must replace the base
    // shaders with the program's and bind the same user declaration.
    for (int form = 0; form < 2; ++form) {
        G_D3D9_SetVertexShader(base, 1);
        G_D3D9_SetPixelShader(basePixel, 1);
        if (form == 0) {
            ASSERT_EQ(G_D3D9_DrawVerticesUserShader3D(shader, 3, D3DPT_TRIANGLELIST), 0);
        } else {
            const int vb = CreateVertexBufferHandle(3, 1);
            ASSERT_GT(vb, 0);
            ASSERT_EQ(G_D3D9_DrawVertexBufferUserShader3D(vb, D3DPT_TRIANGLELIST, 0, 3), 0);
            DeleteVertexBufferHandle(vb);
        }
        EXPECT_EQ(static_cast<void *>(D3D9StateCache.vertexShader), deviceShader(vertexShader)) << form;
        EXPECT_EQ(static_cast<void *>(D3D9StateCache.pixelShader), deviceShader(pixelShader)) << form;
        EXPECT_EQ(D3D9StateCache.vertexDeclaration, D3D9VertexFormatTable.userDeclarations[1]) << form;
    }
    // The base shaders are unbound before they are released, and the program's handles are
    // deleted, so no shader outlives the test.
    G_D3D9_SetVertexShader(nullptr, 0);
    G_D3D9_SetPixelShader(nullptr, 0);
    base->Release();
    basePixel->Release();
    DeleteAllShaderHandles();
    G_D3D9_ReleaseVertexDeclarations();
}

// ---- Vertex and index buffers ------------------------------------------------------------------

// A buffer record as the front end fills it, over the caller's copy.
struct Buffers {
    VTX3D_LIT vertices[8] = {};
    uint32_t indices[6] = {0, 1, 2, 2, 1, 3};
    VERTEXBUFFERDATA vb = {};
    INDEXBUFFERDATA ib = {};
    explicit Buffers(int indexType)
    {
        // Eight lit vertices of 48 bytes over the struct's own arrays; the pointers checked below
        // are addresses inside these arrays.
        vb.stride = 48;
        vb.count = 8;
        vb.systemCopy = vertices;
        ib.type = indexType;
        // Index type 1 means 4-byte indices and D3DFMT_INDEX32; any other type means 2-byte
        // indices and INDEX16. The buffer tests expect the index pointer to advance by the start
        // index times this size.
        ib.size = indexType == 1 ? 4 : 2;
        ib.count = 6;
        ib.systemCopy = indices;
    }
};

TEST_F(D3D9DrawUserTest, BuffersWithoutDeviceObjectsDrawFromTheirCopies)
{
    IDirect3DVertexBuffer9 *device = nullptr;
    // A device vertex buffer of 8 × 48 bytes. It is attached after the first draw, so the same
    // record is drawn both ways.
    ASSERT_EQ(Device()->CreateVertexBuffer(8 * 48, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &device, nullptr), D3D_OK);
    for (int indexType : {0, 1}) {
        SCOPED_TRACE(indexType);
        Buffers b(indexType);
        QnTest::D3D9ObserverScope observer;
        // Start 2 and count 6 as a triangle list draw from the copy at vertices[2], making 6 / 3 =
        // 2 primitives.
        ASSERT_EQ(G_D3D9_DrawVertexBuffer3D(&b.vb, D3DPT_TRIANGLELIST, 2, 6, nullptr, 0), 0);
        // Only the vertex buffer has a device object: both copies are read.
        b.vb.deviceObject = device;
        ASSERT_EQ(G_D3D9_DrawIndexedVertexBuffer3D(&b.vb, &b.ib, D3DPT_TRIANGLELIST, 1, 0, 4, 3, 3, nullptr, 0), 0);
        ASSERT_EQ(G_D3D9_DrawVertexBuffer3D(&b.vb, D3DPT_TRIANGLESTRIP, 2, 6, nullptr, 0), 0);
        const std::vector<D3D9ApiCall> draws = DrawCalls();
        ASSERT_EQ(draws.size(), 3u);
        EXPECT_STREQ(draws[0].method, "DrawPrimitiveUP");
        EXPECT_EQ(draws[0].arguments[1], 2u);
        EXPECT_EQ(draws[0].arguments[2], reinterpret_cast<uintptr_t>(&b.vertices[2]));
        EXPECT_EQ(draws[0].arguments[3], 48u);
        EXPECT_STREQ(draws[1].method, "DrawIndexedPrimitiveUP");
        EXPECT_EQ(draws[1].arguments[2], 4u);
        EXPECT_EQ(draws[1].arguments[3], 1u);
        // Start index 3 moves the index pointer by 3 × size bytes, and base vertex 1 moves the
        // vertex pointer to vertices[1]. The draw covers 4 vertices, and its 3 indices make 1
        // triangle.
        EXPECT_EQ(draws[1].arguments[4], reinterpret_cast<uintptr_t>(static_cast<uint8_t *>(b.ib.systemCopy) +
                                                                       3 * b.ib.size));
        EXPECT_EQ(draws[1].arguments[5], uintptr_t(indexType == 1 ? D3DFMT_INDEX32 : D3DFMT_INDEX16));
        EXPECT_EQ(draws[1].arguments[6], reinterpret_cast<uintptr_t>(&b.vertices[1]));
        // With a device vertex buffer the plain draw becomes DrawPrimitive, with start vertex 2
        // and the 4 primitives of a 6-vertex strip.
        EXPECT_STREQ(draws[2].method, "DrawPrimitive");
        EXPECT_EQ(draws[2].arguments[1], 2u);
        EXPECT_EQ(draws[2].arguments[2], 4u);
    }
    device->Release();
}

TEST_F(D3D9DrawUserTest, BuffersWithDeviceObjectsDrawFromThemAndDeadHandlesRefuse)
{
    IDirect3DVertexBuffer9 *vertices = nullptr;
    IDirect3DIndexBuffer9 *indices = nullptr;
    ASSERT_EQ(Device()->CreateVertexBuffer(8 * 48, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vertices, nullptr), D3D_OK);
    ASSERT_EQ(Device()->CreateIndexBuffer(6 * 4, D3DUSAGE_WRITEONLY, D3DFMT_INDEX32, D3DPOOL_DEFAULT, &indices, nullptr),
              D3D_OK);
    Buffers b(1);
    b.vb.deviceObject = vertices;
    b.ib.deviceObject = indices;
    {
        QnTest::D3D9ObserverScope observer;
        ASSERT_EQ(G_D3D9_DrawIndexedVertexBuffer3D(&b.vb, &b.ib, D3DPT_TRIANGLELIST, 1, 0, 4, 3, 3, nullptr, 0), 0);
        const std::vector<D3D9ApiCall> draws = DrawCalls();
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_STREQ(draws[0].method, "DrawIndexedPrimitive");
        // DrawIndexedPrimitive takes type, base vertex 1, minimum 0, 4 vertices, start index 3,
        // and 3 indices as 1 triangle.
        const uintptr_t expected[6] = {D3DPT_TRIANGLELIST, 1, 0, 4, 3, 1};
        for (int i = 0; i < 6; ++i) EXPECT_EQ(draws[0].arguments[i], expected[i]) << i;
        // The index buffer stays bound in the cache; TearDown unbinds it.
        EXPECT_EQ(D3D9StateCache.indexBuffer, indices);
    }
    vertices->Release();
    indices->Release();

    // A buffer of shader vertices drawn without the program's shaders takes
    // their declaration rather than what the last draw left.
    GraphicsState.shaderPipeline = 1;
    G_D3D9_CreateVertexDeclarations();
    b.vb.deviceObject = b.ib.deviceObject = nullptr;
    b.vb.type = 1;
    b.vb.stride = 88;
    ASSERT_EQ(G_D3D9_DrawVertexBuffer3D(&b.vb, D3DPT_POINTLIST, 0, 1, nullptr, 0), 0);
    EXPECT_EQ(D3D9StateCache.vertexDeclaration, D3D9VertexFormatTable.userDeclarations[1]);

    // The program's handles: dead ones refuse and draw nothing.
    QnTest::D3D9ObserverScope observer;
    // Each live handle draws with one call. Deleting the index buffer refuses the indexed draw,
    // deleting the vertex buffer refuses the plain one, and handle 0 is refused as well.
    const int vb = CreateVertexBufferHandle(4, 0), ib = CreateIndexBufferHandle(6, 0);
    ASSERT_GT(vb, 0);
    ASSERT_GT(ib, 0);
    EXPECT_EQ(G_D3D9_DrawVertexBufferUserShader3D(vb, D3DPT_TRIANGLELIST, 0, 3), 0);
    EXPECT_EQ(G_D3D9_DrawIndexedVertexBufferUserShader3D(vb, ib, D3DPT_TRIANGLELIST, 0, 0, 4, 0, 6), 0);
    EXPECT_EQ(DrawCalls().size(), 2u);
    DeleteIndexBufferHandle(ib);
    EXPECT_EQ(G_D3D9_DrawIndexedVertexBufferUserShader3D(vb, ib, D3DPT_TRIANGLELIST, 0, 0, 4, 0, 6), -1);
    DeleteVertexBufferHandle(vb);
    EXPECT_EQ(G_D3D9_DrawVertexBufferUserShader3D(vb, D3DPT_TRIANGLELIST, 0, 3), -1);
    EXPECT_EQ(G_D3D9_DrawVertexBufferUserShader3D(0, D3DPT_TRIANGLELIST, 0, 3), -1);
    EXPECT_TRUE(DrawCalls().empty());
    G_D3D9_ReleaseVertexDeclarations();
}

TEST_F(D3D9DrawUserTest, CountsAndRangesOutsideTheCallersMemoryAreRefused)
{
    VTX2D_TEX flat[3] = {};
    VTX3D_SHADER shader[3] = {};
    const uint16_t indices[3] = {0, 1, 2};
    Buffers b(0);
    GraphicsState.shaderPipeline = 1;
    const int vb = CreateVertexBufferHandle(4, 0), ib = CreateIndexBufferHandle(6, 0);
    ASSERT_GT(vb, 0);
    ASSERT_GT(ib, 0);
    QnTest::D3D9ObserverScope observer;
    // Negative counts and null vertex or index pointers are refused before any device call.
    EXPECT_EQ(G_D3D9_DrawVertices2D(flat, -3, D3DPT_TRIANGLELIST, nullptr, 0), -1);
    EXPECT_EQ(G_D3D9_DrawVertices2D(nullptr, 3, D3DPT_TRIANGLELIST, nullptr, 0), -1);
    EXPECT_EQ(G_D3D9_DrawIndexedVertices2D(flat, 3, nullptr, 3, D3DPT_TRIANGLELIST, nullptr, 0), -1);
    EXPECT_EQ(G_D3D9_DrawIndexedVerticesUserShader3D(shader, 3, indices, -1, D3DPT_TRIANGLELIST), -1);
    // The record holds 8 vertices and 6 indices. Start 6 plus count 3 gives 9, which runs past 8,
    // and start -1 falls below it.
    EXPECT_EQ(G_D3D9_DrawVertexBuffer3D(&b.vb, D3DPT_TRIANGLELIST, 6, 3, nullptr, 0), -1);
    EXPECT_EQ(G_D3D9_DrawVertexBuffer3D(&b.vb, D3DPT_TRIANGLELIST, -1, 3, nullptr, 0), -1);
    // Start index 3 plus 6 indices gives 9, past the 6 indices. Base vertex 5 plus 4 vertices
    // gives 9, past the 8 vertices. A base of -1 is refused too.
    EXPECT_EQ(G_D3D9_DrawIndexedVertexBuffer3D(&b.vb, &b.ib, D3DPT_TRIANGLELIST, 0, 0, 8, 3, 6, nullptr, 0), -1);
    EXPECT_EQ(G_D3D9_DrawIndexedVertexBuffer3D(&b.vb, &b.ib, D3DPT_TRIANGLELIST, 5, 0, 4, 0, 6, nullptr, 0), -1);
    EXPECT_EQ(G_D3D9_DrawIndexedVertexBuffer3D(&b.vb, &b.ib, D3DPT_TRIANGLELIST, -1, 0, 4, 0, 6, nullptr, 0), -1);
    // These are checked against the 4 and 6 the handles were created with. Start 2 plus count 3
    // gives 5, past 4, and start index 1 plus 6 gives 7, past 6.
    EXPECT_EQ(G_D3D9_DrawVertexBufferUserShader3D(vb, D3DPT_TRIANGLELIST, 2, 3), -1);
    EXPECT_EQ(G_D3D9_DrawIndexedVertexBufferUserShader3D(vb, ib, D3DPT_TRIANGLELIST, 0, 0, 4, 1, 6), -1);
    EXPECT_TRUE(DrawCalls().empty());
    DeleteVertexBufferHandle(vb);
    DeleteIndexBufferHandle(ib);
}

// ---- Batched 3D primitives ---------------------------------------------------------------------

TEST_F(D3D9DrawUserTest, BatchedPrimitivesShareOneDrawAndFollowPending2D)
{
    const VEC3F a = {1, 2, 3}, b = {4, 5, 6}, c = {7, 8, 9};
    QnTest::D3D9ObserverScope observer;
    // Colours are given without alpha; the batch stores them with full alpha, as the 0xFF808080
    // check shows.
    ASSERT_EQ(G_D3D9_DrawPoint3D(&a, 0xFFFFFF), 0);
    ASSERT_EQ(G_D3D9_DrawPoint3D(&b, 0x808080), 0);
    // The points are only queued: there is no draw call until the flush, and group 1 of the batch
    // holds both vertices.
    EXPECT_TRUE(DrawCalls().empty());
    EXPECT_EQ(D3D9VertexBatch.group, 1);
    EXPECT_EQ(D3D9VertexBatch.vertexCount, 2);
    // The pending vertices are read as VTX3D_COLOR from group 1's storage for the current kind.
    const auto *pending = reinterpret_cast<const VTX3D_COLOR *>(D3D9VertexBatch.storage[1][D3D9VertexBatch.kind]);
    EXPECT_EQ(pending[1].x, 4.0f);
    EXPECT_EQ(pending[1].z, 6.0f);
    EXPECT_EQ(pending[1].color, 0xFF808080u);
    EXPECT_EQ(D3D9StateCache.lastDrawFlags, 0x8A0u);
    G_D3D9_FlushVertexBatch(-1, 0);
    std::vector<D3D9ApiCall> draws = DrawCalls();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].arguments[0], uintptr_t(D3DPT_POINTLIST));
    EXPECT_EQ(draws[0].arguments[1], 2u);
    // The flush issues one point list of 2 with a stride of 16, the size of a batched vertex.
    EXPECT_EQ(draws[0].arguments[3], 16u);

    // A box pending in the 2D group goes first.
    ASSERT_EQ(G_D3D9_FillBox(0, 0, 10, 10, 0xFFFFFF), 0);
    // Adding a 3D segment flushes the pending box first, as a triangle list of 2 primitives. The
    // segment itself stays queued as a 2-vertex line list.
    ASSERT_EQ(G_D3D9_DrawSegment3D(&a, &b, 0xFFFFFF), 0);
    draws = DrawCalls();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].arguments[0], uintptr_t(D3DPT_TRIANGLELIST));
    EXPECT_EQ(draws[0].arguments[1], 2u);
    EXPECT_EQ(D3D9VertexBatch.primitiveType, D3DPT_LINELIST);
    EXPECT_EQ(D3D9VertexBatch.vertexCount, 2);

    // A filled triangle is a triangle list with the cull bit, its outline six line ends.
    const VEC3F corners[3] = {a, b, c};
    // After switching from lines to triangles only the triangle's 3 vertices are pending, so the
    // queued segment has left the batch.
    ASSERT_EQ(G_D3D9_DrawSpaceTriangle(corners, 0xFFFFFF, 1, 1, 0), 0);
    EXPECT_EQ(D3D9StateCache.lastDrawFlags, 0x48A0u);
    EXPECT_EQ(D3D9VertexBatch.primitiveType, D3DPT_TRIANGLELIST);
    EXPECT_EQ(D3D9VertexBatch.vertexCount, 3);
    ASSERT_EQ(G_D3D9_DrawSpaceTriangle(corners, 0xFFFFFF, 0, 1, 0), 0);
    EXPECT_EQ(D3D9VertexBatch.primitiveType, D3DPT_LINELIST);
    EXPECT_EQ(D3D9VertexBatch.vertexCount, 6);
    pending = reinterpret_cast<const VTX3D_COLOR *>(D3D9VertexBatch.storage[1][D3D9VertexBatch.kind]);
    // The outline runs a to b, b to c and c to a, so the x values are 1 and 4, then 4 and 7, then
    // 7 and 1.
    const float xs[6] = {1, 4, 4, 7, 7, 1};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(pending[i].x, xs[i]) << i;
}

TEST_F(D3D9DrawUserTest, WithoutADrawFlagOnlyTheScreenRectangleIsGiven)
{
    TransformsRecord &t = GraphicsState.transforms;
    // An identity blend transform, marked valid, so positions come out as screen pixels unchanged.
    t.blend.f = {};
    for (int i = 0; i < 4; ++i) t.blend.f.m[i][i] = 1.0f;
    t.blendValid = 1;
    const VEC3F a = {0, 0, 0}, b = {10, 0, 0}, c = {-3.5f, 7.9f, 0};
    QnTest::D3D9ObserverScope observer;
    RECT rect = {};
    ASSERT_EQ(G_D3D9_DrawSegment3DAt(&a, &b, 0xFFFFFF, 0, &rect), 0);
    // The rectangle is the projected extent, cut toward zero and widened by one pixel on each
    // side. So x from 0 to 10 gives -1 to 11, and y at 0 gives -1 to 1.
    EXPECT_EQ(rect.left, -1);
    EXPECT_EQ(rect.top, -1);
    EXPECT_EQ(rect.right, 11);
    EXPECT_EQ(rect.bottom, 1);
    ASSERT_EQ(G_D3D9_DrawPoint3DAt(&c, 0xFFFFFF, 0, &rect), 0);
    // -3.5 cuts to -3 and 7.9 cuts to 7, so the point's rectangle spans -4 to -2 across and 6 to 8
    // down.
    EXPECT_EQ(rect.left, -4);
    EXPECT_EQ(rect.top, 6);
    EXPECT_EQ(rect.right, -2);
    EXPECT_EQ(rect.bottom, 8);
    // w divides: a point at w = 2 lands at half its position.
    t.blend.f.m[3][3] = 2.0f;
    // After the divide by 2 the corners are (0,0), (5,0) and (2,10), which gives -1 to 6 across
    // and -1 to 11 down.
    const VEC3F corners[3] = {a, b, {4, 20, 0}};
    ASSERT_EQ(G_D3D9_DrawSpaceTriangleAt(corners, 0xFFFFFF, 1, 0, &rect), 0);
    EXPECT_EQ(rect.left, -1);
    EXPECT_EQ(rect.top, -1);
    EXPECT_EQ(rect.right, 6);
    EXPECT_EQ(rect.bottom, 11);
    // Draw flag 0 queues nothing and issues no draw.
    EXPECT_EQ(D3D9VertexBatch.vertexCount, 0);
    EXPECT_TRUE(DrawCalls().empty());
}

// ---- What reaches the screen -------------------------------------------------------------------

// True when (x, y) lies strictly inside the triangle by more than a pixel.
bool DeepInside(const float (&p)[3][2], int x, int y)
{
    const float cx = x + 0.5f, cy = y + 0.5f;
    int positive = 0, negative = 0;
    for (int i = 0; i < 3; ++i) {
        const float *s = p[i], *e = p[(i + 1) % 3];
        const float ex = e[0] - s[0], ey = e[1] - s[1];
        // d is the signed distance of the pixel centre from each edge line. All three beyond +1,
        // or all three beyond -1, means well inside whatever the winding. Pixels within one pixel
        // of an edge are left out.
        const float d = (ex * (cy - s[1]) - ey * (cx - s[0])) / std::sqrt(ex * ex + ey * ey);
        positive += d > 1.0f;
        negative += d < -1.0f;
    }
    return positive == 3 || negative == 3;
}

TEST_F(D3D9DrawUserTest, AFlatTriangleAndAnIdentityTransformedOneFillTheirInteriors)
{
    const float flat[3][2] = {{20, 20}, {140, 30}, {40, 200}};
    const VTX2D_TEX v2[3] = {Flat(20, 20, 0xFF20C040u), Flat(140, 30, 0xFF20C040u), Flat(40, 200, 0xFF20C040u)};
    // Clip space straight to the viewport: x -1..1 over 320 pixels, y 1..-1 over 240.
    const float deep[3][2] = {{200, 40}, {300, 100}, {180, 220}};
    VTX3D_TEX v3[3];
    for (int i = 0; i < 3; ++i)
        v3[i] = {deep[i][0] / 160.0f - 1.0f, 1.0f - deep[i][1] / 120.0f, 0.5f, 0xFFC02060u, 0.0f, 0.0f};
    D3DMATRIX identity = {};
    identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
    // The identity transforms and lighting off let the 3D triangle keep its vertex colour.
    for (D3DTRANSFORMSTATETYPE s : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION}) Device()->SetTransform(s, &identity);
    Device()->SetRenderState(D3DRS_LIGHTING, FALSE);
    Device()->Clear(0, nullptr, D3DCLEAR_TARGET, BACKGROUND, 1.0f, 0);
    ASSERT_EQ(G_D3D9_DrawVertices2D(v2, 3, D3DPT_TRIANGLELIST, nullptr, 0), 0);
    ASSERT_EQ(G_D3D9_DrawVertices3D(v3, 3, D3DPT_TRIANGLELIST, nullptr, 0), 0);
    Device()->SetRenderState(D3DRS_LIGHTING, FALSE);
    const std::vector<uint32_t> pixels = ReadBackBuffer();
    ASSERT_EQ(pixels.size(), size_t(W) * H);
    int inside2 = 0, inside3 = 0, wrong = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const uint32_t pixel = pixels[size_t(y) * W + x];
            // Every deep-inside pixel must show its triangle's exact colour. The 10-pixel frame
            // must stay background, because the triangles span only 20 to 300 across and 20 to 220
            // down.
            if (DeepInside(flat, x, y)) ++inside2, wrong += pixel != 0xFF20C040u;
            if (DeepInside(deep, x, y)) ++inside3, wrong += pixel != 0xFFC02060u;
            if (x < 10 || y < 10 || x >= 310 || y >= 230) wrong += pixel != BACKGROUND;
        }
    // The triangles' areas are about 10700 and 9600 pixels, so more than 5000 deep-inside pixels
    // each shows that both were drawn.
    EXPECT_GT(inside2, 5000);
    EXPECT_GT(inside3, 5000);
    EXPECT_EQ(wrong, 0);
}

} // namespace

namespace {

// The device's colour of a lit face: the light's diffuse colour times the
// white vertex colour and the white texture, weighed by the cosine between
// the face's normal and the way back to the light.
uint32_t LitFace(VEC3F normal, VEC3F towardsLight, COLOR4F light)
{
    // A face turned away from the light gets 0 and so comes out black. Each channel is clamped to
    // 1, scaled to 255 and rounded. For the +x face under the cube test's light, the cosine is 1 /
    // sqrt(7.25) ≈ 0.371, giving red 95, green 76 and blue 57.
    const float cosine = std::max(0.0f, normal.x * towardsLight.x + normal.y * towardsLight.y +
                                            normal.z * towardsLight.z);
    const auto channel = [cosine](float c) { return uint32_t(std::lround(std::min(1.0f, c * cosine) * 255.0f)); };
    return 0xFF000000u | channel(light.r) << 16 | channel(light.g) << 8 | channel(light.b);
}

int ChannelDistance(uint32_t a, uint32_t b)
{
    // Returns the largest difference among the three colour bytes; the alpha byte is left out.
    int most = 0;
    for (int shift = 0; shift < 24; shift += 8)
        most = std::max(most, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return most;
}

// The front end's box mesh under one directional light, seen from a corner:
// each visible face is one colour, that of the light formula with the white
// texture, the white vertices and a white material without ambient.
TEST_F(D3D9DrawUserTest, ALitCubeShowsEachFaceInTheColourOfTheLightFormula)
{
    // Dividing by sqrt(7.25) ≈ 2.693 normalizes (-1, -2, 1.5), the direction the light travels.
    const float length = std::sqrt(1.0f + 4.0f + 2.25f);
    const VEC3F direction = {-1.0f / length, -2.0f / length, 1.5f / length};
    const COLOR4F diffuse = {1.0f, 0.8f, 0.6f, 0.0f}, none = {0, 0, 0, 0};
    ASSERT_EQ(MakeDefaultLightDirectional(direction), 0);
    SetDefaultLightDiffuse(diffuse);
    SetDefaultLightAmbient(none);
    SetDefaultLightSpecular(none);
    SetDefaultLightEnabled(1);
    SetGlobalAmbientLight(none);
    SetMaterial(MATERIALPARAM{{1, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0});
    SetCullMode(1);
    ASSERT_EQ(SetCameraClipRange(1.0f, 100.0f), 0);
    ASSERT_EQ(SetCameraLookAtUpY(VEC3F{4, 5, -6}, VEC3F{0, 0, 0}), 0);
    TransformsRecord &t = GraphicsState.transforms;
    // SetUp marked the 3D state as sent. Clearing these flags makes the draw send the state,
    // world, view and projection set up above.
    t.state3DSent = t.worldSent = t.viewSent = t.projectionSent = 0;
    Device()->Clear(0, nullptr, D3DCLEAR_TARGET, CUBE_BACKGROUND, 1.0f, 0);
    ASSERT_EQ(DrawBoxMesh(VEC3F{-1, -1, -1}, VEC3F{1, 1, 1}, 0xFFFFFF, 0, 1), 0);
    const std::vector<uint32_t> pixels = ReadBackBuffer();
    ASSERT_EQ(pixels.size(), size_t(W) * H);

    // The way back to the light is the negated light direction.
    const VEC3F back = {-direction.x, -direction.y, -direction.z};
    const struct {
        VEC3F centre, normal;
    } faces[3] = {{{1, 0, 0}, {1, 0, 0}}, {{0, 1, 0}, {0, 1, 0}}, {{0, 0, -1}, {0, 0, -1}}};
    for (const auto &face : faces) {
        const VEC3F at = WorldToScreen(face.centre);
        SCOPED_TRACE(testing::Message() << at.x << ", " << at.y);
        // The centre must project at least 2 pixels from every edge, so the 3×3 block sampled
        // around it lies on the target.
        ASSERT_TRUE(at.x >= 2 && at.y >= 2 && at.x < W - 2 && at.y < H - 2);
        const uint32_t expected = LitFace(face.normal, back, diffuse);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const uint32_t pixel = pixels[size_t(int(at.y) + dy) * W + size_t(int(at.x) + dx)];
                // Each channel may differ by up to 2, to allow for how the device rounds the lit
                // colour.
                EXPECT_LE(ChannelDistance(pixel, expected), 2) << std::hex << pixel << " " << expected;
            }
    }
    // The top-left and bottom-right pixels stay background, so the box does not reach the corners
    // of the view.
    EXPECT_EQ(pixels[0], CUBE_BACKGROUND);
    EXPECT_EQ(pixels[size_t(H) * W - 1], CUBE_BACKGROUND);
}

} // namespace
