// The Direct3D 11 vertex batch, draw preparation and 2D shading choice on
// Wine's real device: when appending flushes (group, topology, capacity),
// what a flush sends and that the buffer is mapped again after every flush,
// also a skipped, refused or failed one; the posted flush of a loader; the
// growth of the general buffers and their bad input; the draw-mode setters,
// the transparency flags, blend rows, wipes and the default alpha test; the
// shadow maps' slots and the program's texture slots. Calls are counted with the
// wrappers' observer; pending vertices are read in the mapped buffer.

#include "Windows/D3D11/QnD3D11State.h"

#include "../Base/QnASyncLoadTestSupport.h"
#include "QnApiObserver.h"
#include "QnD3D11TestSupport.h"
#include "QnLogCapture.h"
#include "Base/QnLibraryFlags.h"
#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphicsState.h"
#include "Windows/D3D11/QnD3D11Shader.h"
#include "Windows/D3D11/QnD3D11Texture.h"
#include "Windows/Graphics/QnGraphicsWin.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace Quarn;
using namespace QnD3D11Test;

namespace {

// A method the observer fails (E_FAIL) from its n-th call on, and the
// Draw calls seen so far from any thread.
std::string Failing;
int FailFrom = 0;
std::atomic<int> DrawsSeen{0};

void Observe(D3D11ApiCall &call)
{
    QnTest::ObservedCalls<D3D11ApiCall>::Add(call);
    if (std::strcmp(call.method, "Draw") == 0) ++DrawsSeen;
    if (Failing == call.method && FailFrom-- <= 0) {
        call.answered = 1;
        call.result = E_FAIL;
    }
}

struct ObserverScope : QnTest::ObserverScope<D3D11ApiCall, D3D11ApiObserver> {
    ObserverScope() : QnTest::ObserverScope<D3D11ApiCall, D3D11ApiObserver>(SetD3D11ApiObserver, Observe) {}
};

std::vector<D3D11ApiCall> Take() { return QnTest::ObservedCalls<D3D11ApiCall>::Take(); }

// The vertex counts of the Draw calls among these.
std::vector<int> Draws(const std::vector<D3D11ApiCall> &calls)
{
    std::vector<int> counts;
    for (const D3D11ApiCall &call : calls)
        if (std::strcmp(call.method, "Draw") == 0) counts.push_back(static_cast<int>(call.arguments[0]));
    return counts;
}

int CountOf(const std::vector<D3D11ApiCall> &calls, const char *method)
{
    int n = 0;
    for (const D3D11ApiCall &call : calls) n += std::strcmp(call.method, method) == 0;
    return n;
}

constexpr int TRIANGLES = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
constexpr int LINES = D3D11_PRIMITIVE_TOPOLOGY_LINELIST;

struct ColorVertex {
    float x, y, z, rhw;
    uint32_t color;
};

// Appends n vertices of the 2D colour kind, all at (x, y) in this colour.
bool AppendColor(int n, float x = 0, float y = 0, uint32_t color = 0xFFFFFFFF, int topology = TRIANGLES)
{
    unsigned char *at = G_D3D11_BatchAppend(0, topology, n);
    if (at == nullptr) return false;
    for (int i = 0; i < n; ++i) {
        const ColorVertex v = {x, y, 0, 1, color};
        std::memcpy(at + i * sizeof v, &v, sizeof v);
    }
    return true;
}

// A quad as two triangles, pixels (x, y) to (x + w, y + h).
bool AppendRect(float x, float y, float w, float h, uint32_t color)
{
    unsigned char *at = G_D3D11_BatchAppend(0, TRIANGLES, 6);
    if (at == nullptr) return false;
    const ColorVertex v[6] = {{x, y, 0, 1, color},     {x + w, y, 0, 1, color}, {x, y + h, 0, 1, color},
                              {x + w, y, 0, 1, color}, {x + w, y + h, 0, 1, color}, {x, y + h, 0, 1, color}};
    std::memcpy(at, v, sizeof v);
    return true;
}

bool BatchIsEmptyAndMapped()
{
    const D3D11VertexBatchRecord &v = D3D11VertexBatch;
    return v.vertexCount == 0 && v.mapped != nullptr && v.cursor == v.mapped;
}

// The library runs on the software renderer; the suite makes the device,
// base buffers, shaders, layouts and the standard vertex buffer as start-up
// will, each test starts from the state reset (the batch empty and mapped),
// and the suite ends with zero live objects.
class D3D11BatchTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(StartWindowedLibrary(), 0);
        ASSERT_EQ(CreateDrawingDevice(), 0);
    }
    static void TearDownTestSuite()
    {
        ReleaseDrawingDevice();
        for (int kind = 0; kind < D3D11_OBJECT_KIND_COUNT; ++kind)
            EXPECT_EQ(D3D11DeviceState.objectCounts[kind], 0) << "kind " << kind;
        EndLibraryLocked();
    }
    void SetUp() override
    {
        Failing.clear();
        FailFrom = 0;
        LibraryFlags.quitRequested = 0;
        ASSERT_EQ(G_D3D11_ResetDeviceStates(), 0);
        ASSERT_TRUE(BatchIsEmptyAndMapped());
        observer_ = new ObserverScope();
    }
    void TearDown() override
    {
        delete observer_;
        LibraryFlags.quitRequested = 0;
        G_D3D11_FlushVertexBatch(0, 0);
    }
    ObserverScope *observer_ = nullptr;
};

} // namespace

// ---- Appending and flushing ----------------------------------------------------------------------------

// Quads stop six vertices short of the capacity, since reaching it flushes.
TEST_F(D3D11BatchTest, QuadsFlushBeforeTheBatchWouldFill)
{
    struct Case {
        int textureKind, quads, full, rest;
    };
    const Case cases[] = {{1, 400, 2334, 66}, {0, 600, 3270, 330}, {2, 300, 1632, 168}};
    for (const Case &c : cases) {
        D3D11VertexBatch.textureKind = c.textureKind;
        Take();
        for (int i = 0; i < c.quads; ++i) ASSERT_NE(G_D3D11_BatchAppend(0, TRIANGLES, 6), nullptr);
        std::vector<D3D11ApiCall> calls = Take();
        EXPECT_EQ(Draws(calls), std::vector<int>{c.full}) << c.textureKind;
        EXPECT_EQ(D3D11VertexBatch.vertexCount, c.rest);
        ASSERT_EQ(G_D3D11_FlushVertexBatch(-1, 0), 0);
        EXPECT_EQ(Draws(Take()), std::vector<int>{c.rest}) << c.textureKind;
        EXPECT_TRUE(BatchIsEmptyAndMapped());
    }
}

// A flush unmaps right before drawing, binds the kind's layout, shader and
// stride, draws once and maps again with discard.
TEST_F(D3D11BatchTest, AFlushDrawsOnceBetweenUnmapAndDiscardMap)
{
    D3D11VertexBatch.textureKind = 1;
    ASSERT_NE(G_D3D11_BatchAppend(0, TRIANGLES, 6), nullptr);
    Take();
    ASSERT_EQ(G_D3D11_FlushVertexBatch(-1, 0), 0);
    const std::vector<D3D11ApiCall> calls = Take();
    const std::vector<std::string> methods = Methods(calls);
    const auto at = [&](const char *m) { return std::find(methods.begin(), methods.end(), m) - methods.begin(); };
    ASSERT_LT(at("Unmap"), at("Draw"));
    ASSERT_LT(at("Draw"), at("Map"));
    ASSERT_LT(at("Map"), static_cast<long>(methods.size()));
    EXPECT_EQ(calls[at("Map")].arguments[2], static_cast<uintptr_t>(D3D11_MAP_WRITE_DISCARD));
    EXPECT_EQ(D3D11BoundState.inputLayout, D3D11ShaderObjects.standardLayouts[1]);
    EXPECT_EQ(D3D11BoundState.vertexShader, D3D11ShaderObjects.standardVertex[1]);
    EXPECT_EQ(D3D11BoundState.vertexBuffer, D3D11StandardVertexBuffer.buffer);
    EXPECT_EQ(D3D11BoundState.vertexStride, 28);
    EXPECT_EQ(D3D11BoundState.topology, TRIANGLES);
    // An empty batch draws nothing and maps nothing again.
    ASSERT_EQ(G_D3D11_FlushVertexBatch(-1, 0), 0);
    EXPECT_EQ(Take().size(), 0u);
}

TEST_F(D3D11BatchTest, AnotherGroupOrTopologyFlushesFirst)
{
    D3D11VertexBatch.textureKind = 0;
    ASSERT_TRUE(AppendColor(3));
    ASSERT_TRUE(AppendColor(3));
    EXPECT_TRUE(Draws(Take()).empty());
    ASSERT_TRUE(AppendColor(2, 0, 0, 0xFFFFFFFF, LINES));
    EXPECT_EQ(Draws(Take()), std::vector<int>{6});
    EXPECT_EQ(D3D11VertexBatch.topology, LINES);

    ASSERT_NE(G_D3D11_BatchAppend(1, LINES, 2), nullptr);   // 3D
    EXPECT_EQ(Draws(Take()), std::vector<int>{2});
    EXPECT_EQ(D3D11VertexBatch.group, 1);
    ASSERT_TRUE(AppendColor(2, 0, 0, 0xFFFFFFFF, LINES));
    EXPECT_EQ(Draws(Take()), std::vector<int>{2});
    EXPECT_EQ(D3D11VertexBatch.group, 0);
    // A flush keeps the group unless told another.
    ASSERT_EQ(G_D3D11_FlushVertexBatch(-1, 0), 0);
    EXPECT_EQ(D3D11VertexBatch.group, 0);
}

TEST_F(D3D11BatchTest, VertexKindsFollowGroupAndTextures)
{
    const int kinds[2][3] = {{0, 1, 2}, {3, 4, 0}};
    for (int group = 0; group < 2; ++group)
        for (int texture = 0; texture < 3; ++texture)
            EXPECT_EQ(G_D3D11_BatchVertexKind(group, texture), kinds[group][texture]) << group << texture;
    for (int kind = 0; kind < D3D11_VERTEX_KIND_COUNT; ++kind)
        EXPECT_EQ(D3D11VertexCapacity[kind], D3D11_STANDARD_VERTEX_BUFFER_BYTES / D3D11VertexStride[kind]);
}

// Skipped batches (a wipe's border at its end) and batches left when quit is
// requested are dropped, and the buffer is ready again.
TEST_F(D3D11BatchTest, SkippedOrQuittingBatchesAreDroppedAndRemapped)
{
    for (int quitting = 0; quitting < 2; ++quitting) {
        D3D11VertexBatch.skip = !quitting;
        LibraryFlags.quitRequested = quitting;
        ASSERT_TRUE(AppendColor(6));
        Take();
        ASSERT_EQ(G_D3D11_FlushVertexBatch(-1, 0), 0);
        const std::vector<D3D11ApiCall> calls = Take();
        EXPECT_EQ(CountOf(calls, "Draw"), 0) << quitting;
        EXPECT_TRUE(BatchIsEmptyAndMapped()) << quitting;
    }
    D3D11VertexBatch.skip = 0;
}

TEST_F(D3D11BatchTest, WithoutADeviceNothingIsFlushedOrAppended)
{
    ASSERT_TRUE(AppendColor(3));
    ID3D11Device *device = D3D11DeviceState.device;
    D3D11DeviceState.device = nullptr;
    EXPECT_EQ(G_D3D11_FlushVertexBatch(-1, 0), -1);
    EXPECT_EQ(G_D3D11_BatchAppend(0, TRIANGLES, 3), nullptr);
    D3D11DeviceState.device = device;
    EXPECT_EQ(D3D11VertexBatch.vertexCount, 3);
    EXPECT_TRUE(Take().empty());
}

// ---- Failures --------------------------------------------------------------------------------------

// A 32 x 32 render target bound as the draw target, with the screen matrix
// of its pixels and the plain untextured 2D pixel shader.
struct Canvas {
    ID3D11Texture2D *texture = nullptr;
    ID3D11RenderTargetView *view = nullptr;
    Canvas()
    {
        D3D11_TEXTURE2D_DESC desc = {};
        desc.Width = desc.Height = 32;
        desc.MipLevels = desc.ArraySize = 1;
        desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
        desc.SampleDesc.Count = 1;
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = D3D11_BIND_RENDER_TARGET;
        EXPECT_EQ(G_D3D11_ApiCreateTexture2D(&desc, nullptr, &texture), S_OK);
        EXPECT_EQ(G_D3D11_ApiCreateRenderTargetView(texture, nullptr, &view), S_OK);
        const float black[4] = {0, 0, 0, 1};
        D3D11DeviceState.context->ClearRenderTargetView(view, black);
        G_D3D11_StateSetRenderTarget(texture, view, 0);
        G_D3D11_StateSetViewportRect(0, 0, 32, 32);
        const MAT44F screen = {{{2.0f / 32, 0, 0, 0}, {0, -2.0f / 32, 0, 0}, {0, 0, 1, 0}, {-1, 1, 0, 1}}};
        G_D3D11_StateSetScreenMatrix(screen);
        G_D3D11_StateSetPixelShader(D3D11ShaderObjects.untextured2D[0], 1);
        D3D11VertexBatch.textureKind = 0;
    }
    ~Canvas()
    {
        const D3D11OutputWindow &main = D3D11DeviceState.outputWindows[0];
        G_D3D11_StateSetRenderTarget(main.backBuffer, main.backBufferRtv, 0);
        ReleaseInto(view, G_D3D11_ApiReleaseRenderTargetView);
        ReleaseInto(texture, G_D3D11_ApiReleaseTexture2D);
    }
    uint32_t At(int x, int y) { return ReadPixel(texture, x, y) & 0xFFFFFF; }
};

// A flush that cannot bind what it draws with drops its vertices but leaves
// the buffer mapped: the next 2D draw lands.
TEST_F(D3D11BatchTest, AFailedFlushLeavesTheBufferMappedForTheNextDraw)
{
    Canvas canvas;
    ASSERT_TRUE(AppendRect(0, 0, 16, 16, 0xFFFF0000));
    ID3D11InputLayout *layout = D3D11ShaderObjects.standardLayouts[0];
    D3D11ShaderObjects.standardLayouts[0] = nullptr;
    EXPECT_EQ(G_D3D11_FlushVertexBatch(-1, 0), -1);
    D3D11ShaderObjects.standardLayouts[0] = layout;
    EXPECT_EQ(CountOf(Take(), "Draw"), 0);
    EXPECT_TRUE(BatchIsEmptyAndMapped());

    ASSERT_TRUE(AppendRect(16, 16, 16, 16, 0xFF00FF00));
    ASSERT_EQ(G_D3D11_FlushVertexBatch(-1, 0), 0);
    EXPECT_EQ(canvas.At(4, 4), 0u);
    EXPECT_EQ(canvas.At(20, 20), 0x00FF00u);
}

// While the standard buffer cannot be mapped, draws add nothing and each
// failure is logged once; the first successful mapping brings drawing back.
TEST_F(D3D11BatchTest, AnUnmappableBufferDropsDrawsWithALogLine)
{
    Canvas canvas;
    ASSERT_TRUE(AppendRect(0, 0, 8, 8, 0xFFFF0000));
    Failing = "Map";
    {
        QnTest::LogCapture log;
        EXPECT_EQ(G_D3D11_FlushVertexBatch(-1, 0), -1);
        EXPECT_EQ(D3D11VertexBatch.mapped, nullptr);
        EXPECT_FALSE(AppendRect(8, 8, 8, 8, 0xFF0000FF));
        EXPECT_EQ(D3D11VertexBatch.vertexCount, 0);
        EXPECT_EQ(log.entries(), std::vector<std::wstring>(2, L"標準描画用の頂点バッファのマップに失敗しました\n"));
    }
    Failing.clear();
    ASSERT_TRUE(AppendRect(16, 16, 8, 8, 0xFF00FF00));
    ASSERT_EQ(G_D3D11_FlushVertexBatch(-1, 0), 0);
    EXPECT_EQ(canvas.At(2, 2), 0xFF0000u);
    EXPECT_EQ(canvas.At(10, 10), 0u);
    EXPECT_EQ(canvas.At(18, 18), 0x00FF00u);
}

// ---- A loader's flush --------------------------------------------------------------------------------

namespace {

struct WorkerFlush {
    volatile LONG done = 0;
    int result = -2;
    int drawsWhenBack = -1;
    DWORD threadId = 0;
};

int FlushOnWorker(AsyncLoadItem *item)
{
    auto *work = static_cast<WorkerFlush *>(QnTest::ReadTestLoad(item).context);
    work->threadId = GetCurrentThreadId();
    work->result = G_D3D11_FlushVertexBatch(-1, 1);
    work->drawsWhenBack = DrawsSeen.load();
    InterlockedExchange(&work->done, 1);
    return 0;
}

} // namespace

TEST_F(D3D11BatchTest, APostedFlushReturnsAfterTheMainThreadDrew)
{
    ASSERT_TRUE(AppendColor(6));
    DrawsSeen = 0;
    WorkerFlush work;
    ASSERT_GE(QnTest::QueueTestLoad(FlushOnWorker, -1, &work), 0);
    ASSERT_TRUE(QnTest::ServeUntil([&] { return work.done != 0; }));
    EXPECT_EQ(work.result, 0);
    EXPECT_EQ(work.drawsWhenBack, 1);
    std::vector<D3D11ApiCall> draws;
    for (const D3D11ApiCall &call : Take())
        if (std::strcmp(call.method, "Draw") == 0) draws.push_back(call);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].threadId, GetCurrentThreadId());
    EXPECT_NE(work.threadId, GetCurrentThreadId());
    EXPECT_TRUE(BatchIsEmptyAndMapped());
}

// ---- General buffers -----------------------------------------------------------------------------------

TEST_F(D3D11BatchTest, GeneralBuffersGrowWithHeadroomAndNeverShrink)
{
    ASSERT_EQ(G_D3D11_ReserveGeneralVertexBuffer(100), 0);
    EXPECT_EQ(D3D11GeneralBuffers.vertexBytes, 16496);
    Take();
    ASSERT_EQ(G_D3D11_ReserveGeneralVertexBuffer(16496), 0);
    ASSERT_EQ(G_D3D11_ReserveGeneralVertexBuffer(50), 0);
    EXPECT_EQ(CountOf(Take(), "CreateBuffer"), 0);
    ASSERT_EQ(G_D3D11_ReserveGeneralVertexBuffer(16497), 0);
    EXPECT_EQ(D3D11GeneralBuffers.vertexBytes, 32896);   // 16,497 + 16,384 rounded up to 16

    // A bound index buffer released only leaves the copy: no device call.
    ASSERT_EQ(G_D3D11_ReserveGeneralIndexBuffer(10), 0);
    G_D3D11_StateSetIndexBuffer(D3D11GeneralBuffers.indexBuffer, DXGI_FORMAT_R32_UINT);
    Take();
    ASSERT_EQ(G_D3D11_ReleaseGeneralIndexBuffer(), 0);
    EXPECT_EQ(D3D11BoundState.indexBuffer, nullptr);
    EXPECT_EQ(D3D11BoundState.indexFormat, DXGI_FORMAT_R16_UINT);
    EXPECT_EQ(Methods(Take()), std::vector<std::string>{"ReleaseBuffer"});
    EXPECT_EQ(D3D11GeneralBuffers.indexBytes, 0);
}

TEST_F(D3D11BatchTest, GeneralBufferFailuresAreLoggedWithTheirSize)
{
    ASSERT_EQ(G_D3D11_ReleaseGeneralVertexBuffer(), 0);
    ASSERT_EQ(G_D3D11_ReleaseGeneralIndexBuffer(), 0);
    Failing = "CreateBuffer";
    QnTest::LogCapture log;
    EXPECT_EQ(G_D3D11_ReserveGeneralVertexBuffer(100), -1);
    EXPECT_EQ(G_D3D11_ReserveGeneralIndexBuffer(1), -1);
    EXPECT_EQ(D3D11GeneralBuffers.vertexBytes, 0);
    EXPECT_EQ(D3D11GeneralBuffers.indexBytes, 0);
    EXPECT_EQ(log.entries(), (std::vector<std::wstring>{
                                 L"汎用描画用の頂点バッファの作成に失敗しました( サイズ 16496 byte )\n",
                                 L"汎用描画用のインデックスバッファの作成に失敗しました( サイズ 16400 byte )\n"}));
}

TEST_F(D3D11BatchTest, GeneralDrawsRefuseBadInputBeforeAnyCall)
{
    const ColorVertex vertices[3] = {};
    const uint16_t indices[3] = {0, 1, 2};
    struct Case {
        const char *what;
        int result;
        int call;
    };
    const auto draw = [&](int kind, int count) { return G_D3D11_DrawGeneral(kind, TRIANGLES, vertices, count, 1); };
    const Case cases[] = {
        {"no vertices", 0, draw(0, 0)},
        {"negative count", -1, draw(0, -1)},
        {"bad kind", -1, draw(7, 3)},
        {"bytes past 32 bits", -1, draw(6, 0x7FFFFFFF / 88 + 1)},
        {"no indices", 0, G_D3D11_DrawGeneralIndexed(0, TRIANGLES, vertices, 3, indices, 0, DXGI_FORMAT_R16_UINT, 1)},
        {"other index format", -1,
         G_D3D11_DrawGeneralIndexed(0, TRIANGLES, vertices, 3, indices, 3, DXGI_FORMAT_R8_UINT, 1)},
        {"index bytes past 32 bits", -1,
         G_D3D11_DrawGeneralIndexed(0, TRIANGLES, vertices, 3, indices, 0x40000000, DXGI_FORMAT_R32_UINT, 1)},
    };
    for (const Case &c : cases) EXPECT_EQ(c.call, c.result) << c.what;
    EXPECT_TRUE(Take().empty());
    // Lit vertices are drawn through the standard 3D shaders: one draw.
    const unsigned char lit[48 * 3] = {};
    EXPECT_EQ(G_D3D11_DrawGeneral(5, TRIANGLES, lit, 3, 1), 0);
    EXPECT_EQ(CountOf(Take(), "Draw"), 1);
}

TEST_F(D3D11BatchTest, GeneralDrawsPaintThroughTheirOwnBuffers)
{
    Canvas canvas;
    const ColorVertex square[4] = {
        {0, 0, 0, 1, 0xFFFF0000}, {8, 0, 0, 1, 0xFFFF0000}, {0, 8, 0, 1, 0xFFFF0000}, {8, 8, 0, 1, 0xFFFF0000}};
    const uint32_t indices[6] = {0, 1, 2, 1, 3, 2};
    ASSERT_EQ(G_D3D11_DrawGeneralIndexed(0, TRIANGLES, square, 4, indices, 6, DXGI_FORMAT_R32_UINT, 1), 0);
    const ColorVertex triangle[3] = {{16, 16, 0, 1, 0xFF00FF00}, {32, 16, 0, 1, 0xFF00FF00}, {16, 32, 0, 1, 0xFF00FF00}};
    ASSERT_EQ(G_D3D11_DrawGeneral(0, TRIANGLES, triangle, 3, 1), 0);
    EXPECT_EQ(D3D11BoundState.indexFormat, DXGI_FORMAT_R32_UINT);
    EXPECT_EQ(D3D11BoundState.vertexBuffer, D3D11GeneralBuffers.vertexBuffer);
    EXPECT_EQ(canvas.At(4, 4), 0xFF0000u);
    EXPECT_EQ(canvas.At(18, 18), 0x00FF00u);
    EXPECT_EQ(canvas.At(30, 30), 0u);
    EXPECT_EQ(D3D11VertexBatch.vertexCount, 0);   // the batch is not touched
}

// ---- Draw-mode setters, preparation and shading choice --------------------------------------------------

namespace {

// The front end's flushes reach this back end for the scope's life.
struct FrontEndOnD3D11 {
    int replaced;
    FrontEndOnD3D11() : replaced(GraphicsPlatformState.backEnd)
    {
        RegisterGraphicsBackEnd(GRAPHICS_BACKEND_D3D11, &Direct3D11BackEndRecord);
        GraphicsPlatformState.backEnd = GRAPHICS_BACKEND_D3D11;
    }
    ~FrontEndOnD3D11() { GraphicsPlatformState.backEnd = replaced; }
};

// A small R8G8B8A8 texture with its shader view, from 0xAABBGGRR texels.
struct Texture {
    ID3D11Texture2D *texture = nullptr;
    ID3D11ShaderResourceView *view = nullptr;
    explicit Texture(const std::vector<uint32_t> &texels)
    {
        D3D11_TEXTURE2D_DESC desc = {};
        desc.Width = static_cast<UINT>(texels.size());
        desc.Height = desc.MipLevels = desc.ArraySize = 1;
        desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.SampleDesc.Count = 1;
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
        const D3D11_SUBRESOURCE_DATA data = {texels.data(), desc.Width * 4, 0};
        EXPECT_EQ(G_D3D11_ApiCreateTexture2D(&desc, &data, &texture), S_OK);
        EXPECT_EQ(G_D3D11_ApiCreateShaderResourceView(texture, nullptr, &view), S_OK);
    }
    ~Texture()
    {
        G_D3D11_StateSetShaderResources(0, 2, std::vector<ID3D11ShaderResourceView *>(2, nullptr).data());
        D3D11DrawMode.drawTexture = D3D11DrawMode.blendTexture = nullptr;
        D3D11DrawMode.drawTextureView = D3D11DrawMode.blendTextureView = nullptr;
        ReleaseInto(view, G_D3D11_ApiReleaseShaderResourceView);
        ReleaseInto(texture, G_D3D11_ApiReleaseTexture2D);
    }
};

} // namespace

// Each setter stores only a real change, and flushes what was drawn with the
// old value first.
TEST_F(D3D11BatchTest, DrawModeSettersFlushOnlyForARealChange)
{
    FrontEndOnD3D11 frontEnd;
    Texture one({0xFFFFFFFF}), two({0xFF000000});
    const int wipe[2] = {100, 30}, otherWipe[2] = {100, 31};
    struct Case {
        const char *what;
        std::function<int()> first, same, other;
    };
    const Case cases[] = {
        {"draw texture", [&] { return G_D3D11_SetDrawTexture(one.texture, one.view); },
         [&] { return G_D3D11_SetDrawTexture(one.texture, one.view); },
         [&] { return G_D3D11_SetDrawTexture(two.texture, two.view); }},
        {"blend texture", [&] { return G_D3D11_SetBlendTexture(one.texture, one.view, 4, 2); },
         [&] { return G_D3D11_SetBlendTexture(one.texture, one.view, 4, 2); },
         [&] { return G_D3D11_SetBlendTexture(two.texture, two.view, 4, 2); }},
        {"wipe", [&] { return G_D3D11_SetBlendGraphParam(1, wipe); },
         [&] { return G_D3D11_SetBlendGraphParam(1, wipe); },
         [&] { return G_D3D11_SetBlendGraphParam(1, otherWipe); }},
        {"alpha test", [] { return G_D3D11_SetDrawAlphaTest(7, 40); }, [] { return G_D3D11_SetDrawAlphaTest(7, 40); },
         [] { return G_D3D11_SetDrawAlphaTest(7, 41); }},
        {"blend", [] { return G_D3D11_SetDrawBlend(1, 0, 1); }, [] { return G_D3D11_SetDrawBlend(1, 0, 1); },
         [] { return G_D3D11_SetDrawBlend(1, 1, 1); }},
        {"ignore colour", [] { return G_D3D11_SetIgnoreGraphColor(1); }, [] { return G_D3D11_SetIgnoreGraphColor(1); },
         [] { return G_D3D11_SetIgnoreGraphColor(0); }},
        {"solid", [] { return G_D3D11_SetSolidDrawFlag(1); }, [] { return G_D3D11_SetSolidDrawFlag(1); },
         [] { return G_D3D11_SetSolidDrawFlag(0); }},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(c.first(), 0) << c.what;
        ASSERT_TRUE(AppendColor(3));
        Take();
        EXPECT_EQ(c.same(), 0) << c.what;
        EXPECT_EQ(D3D11VertexBatch.vertexCount, 3) << c.what;
        EXPECT_EQ(c.other(), 0) << c.what;
        EXPECT_EQ(Draws(Take()), std::vector<int>{3}) << c.what;
    }
    EXPECT_EQ(G_D3D11_BaseConstants(D3D11_CB_DRAW2D)[12], 0.0f);
    EXPECT_EQ(G_D3D11_BaseConstants(D3D11_CB_DRAW2D)[15], 0.0f);
    // Texture presence, not the texture, decides whether shading is chosen again.
    D3D11DrawMode.shadingDirty = 0;
    ASSERT_EQ(G_D3D11_SetDrawTexture(one.texture, one.view), 0);
    EXPECT_EQ(D3D11DrawMode.shadingDirty, 0);
    EXPECT_EQ(D3D11DrawMode.textureChanged, 1);
    ASSERT_EQ(G_D3D11_SetDrawTexture(nullptr, nullptr), 0);
    EXPECT_EQ(D3D11DrawMode.shadingDirty, 1);
    ID3D11Device *device = D3D11DeviceState.device;
    D3D11DeviceState.device = nullptr;
    EXPECT_EQ(G_D3D11_SetDrawAlphaTest(5, 1), -1);
    D3D11DeviceState.device = device;
}

// The transparency flags a graph draw ends up with.
TEST_F(D3D11BatchTest, BlendedOrFilteredGraphDrawsBlendTheirAlpha)
{
    GraphicsStateRecord &g = GraphicsState;
    const GraphicsStateRecord saved = g;
    struct Case {
        int flags, blendMode, filter, alphaBlend, alphaTestGraph;
    };
    const Case cases[] = {
        {0x8003 | 0x10000, 0, 0, 1, 0},   // integer position, point filter: the graph's own flags
        {0x8003 | 0x20000, 0, 0, 0, 1},
        {0x8001 | 0x20000, 0, 1, 1, 0},   // float position, bilinear
        {0x8003 | 0x20000, 0, 1, 0, 1},   // integer position keeps them even when bilinear
        {0x8003 | 0x20000, 1, 0, 1, 0},   // a blending mode
        {0x8003 | 0x20000, 8, 0, 0, 1},
        {0x8002 | 0x20000, 0, 0, 0, 0},   // no transparency asked
        {0x0021 | 0x30000, 0, 0, 0, 0},   // untextured
    };
    for (const Case &c : cases) {
        g.blendMode = c.blendMode;
        g.textureFilterMode = c.filter;
        ASSERT_EQ(G_D3D11_PrepareDraw(c.flags), 0);
        EXPECT_EQ(D3D11DrawMode.alphaBlend, c.alphaBlend) << std::hex << c.flags << " " << c.blendMode;
        EXPECT_EQ(D3D11DrawMode.alphaTestGraph, c.alphaTestGraph) << std::hex << c.flags << " " << c.blendMode;
        EXPECT_EQ(D3D11DrawMode.lastFlags, c.flags);
    }
    g = saved;
}

// The blend row and pixel shader the choice binds.
TEST_F(D3D11BatchTest, ShadingRowsFollowBlendModeTargetAndTransparency)
{
    Texture graph({0x80FFFFFF});
    const int32_t keptAlpha = GraphicsState.targetKeepsAlpha;
    struct Case {
        const char *what;
        bool texture;
        int blendMode, keepsAlpha, alphaBlend, row;
    };
    const Case cases[] = {
        {"subtract", true, 3, 0, 0, 16},
        {"none on an alpha target", true, 0, 1, 0, 14},
        {"transparent alpha graph on an alpha target", true, 0, 1, 1, 1},
        {"untextured on an alpha target", false, 0, 1, 1, 14},
        {"none", true, 0, 0, 0, 0},
        // As on Direct3D 9: without it the graph's clear texels would be drawn opaque.
        {"transparent alpha graph on a plain target", true, 0, 0, 1, 1},
        {"alpha", true, 1, 1, 1, 1},
    };
    for (const Case &c : cases) {
        GraphicsState.targetKeepsAlpha = c.keepsAlpha;
        G_D3D11_SetDrawTexture(c.texture ? graph.texture : nullptr, c.texture ? graph.view : nullptr);
        G_D3D11_SetDrawBlend(c.blendMode, 0, c.alphaBlend);
        ASSERT_EQ(G_D3D11_SelectDrawShading(), 0);
        EXPECT_EQ(D3D11BlendStateCache.mode, c.row) << c.what;
        EXPECT_EQ(D3D11VertexBatch.textureKind, c.texture ? 1 : 0) << c.what;
        EXPECT_EQ(D3D11BoundState.pixelShader, D3D11DrawMode.chosenPixelShader) << c.what;
        EXPECT_NE(D3D11BoundState.pixelShader, nullptr) << c.what;
        if (c.texture) {
            EXPECT_EQ(D3D11BoundState.shaderResources[0], graph.view) << c.what;
        }
    }
    GraphicsState.targetKeepsAlpha = keptAlpha;
}

// A wipe whose border has reached its end draws nothing: what is added is
// dropped at the flush.
TEST_F(D3D11BatchTest, AWipeAtItsEndDropsWhatIsDrawn)
{
    Texture graph({0xFFFFFFFF}), blend({0xFF000000});
    const int end[2] = {255, 10}, midway[2] = {128, 10};
    G_D3D11_SetDrawTexture(graph.texture, graph.view);
    G_D3D11_SetBlendTexture(blend.texture, blend.view, 1, 1);
    G_D3D11_SetBlendGraphParam(1, end);
    ASSERT_EQ(G_D3D11_SelectDrawShading(), 0);
    EXPECT_EQ(D3D11VertexBatch.textureKind, 2);
    EXPECT_EQ(D3D11VertexBatch.skip, 1);
    ASSERT_NE(G_D3D11_BatchAppend(0, TRIANGLES, 6), nullptr);
    Take();
    ASSERT_EQ(G_D3D11_FlushVertexBatch(-1, 0), 0);
    EXPECT_EQ(CountOf(Take(), "Draw"), 0);
    EXPECT_TRUE(BatchIsEmptyAndMapped());
    // Short of its end the wipe draws, with its ramp's constants.
    G_D3D11_SetBlendGraphParam(1, midway);
    ASSERT_EQ(G_D3D11_SelectDrawShading(), 0);
    EXPECT_EQ(D3D11VertexBatch.skip, 0);
    const float *f = G_D3D11_BaseConstants(D3D11_CB_DRAW2D);
    EXPECT_EQ(f[2], 4.0f);
    // t = 128 * 1280 / 255 = 642, u = 638: below the knee of 1024.
    EXPECT_FLOAT_EQ(f[3], -static_cast<float>(255 - 638 * 255 / 1024) / 255.0f);
}

namespace {

struct TexturedVertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};

} // namespace

// An alpha-test graph drawn with transparency and no alpha test of the
// program's keeps texels above 16/255 only.
TEST_F(D3D11BatchTest, AnAlphaTestGraphDropsTexelsOfAlphaSixteenOrLess)
{
    Canvas canvas;
    Texture graph({0x10FFFFFF, 0x11FFFFFF});
    GraphicsStateRecord &g = GraphicsState;
    const GraphicsStateRecord saved = g;
    g.blendMode = 0;
    g.textureFilterMode = 0;
    g.alphaTestMode = -1;
    g.targetKeepsAlpha = 0;
    G_D3D11_SetDrawTexture(graph.texture, graph.view);
    ASSERT_EQ(G_D3D11_PrepareDraw(0x8003 | 0x20000), 0);
    EXPECT_EQ(D3D11DrawMode.alphaTestGraph, 1);
    EXPECT_EQ(D3D11BoundState.alphaTestFunc, D3D11_COMPARISON_GREATER);
    EXPECT_EQ(D3D11BoundState.alphaTestRef, 16);
    unsigned char *at = G_D3D11_BatchAppend(0, TRIANGLES, 6);
    ASSERT_NE(at, nullptr);
    const uint32_t white = D3D11VertexBatch.drawColor;
    const TexturedVertex quad[6] = {{0, 0, 0, 1, white, 0, 0},   {16, 0, 0, 1, white, 1, 0},
                                    {0, 16, 0, 1, white, 0, 1},  {16, 0, 0, 1, white, 1, 0},
                                    {16, 16, 0, 1, white, 1, 1}, {0, 16, 0, 1, white, 0, 1}};
    std::memcpy(at, quad, sizeof quad);
    ASSERT_EQ(G_D3D11_FlushVertexBatch(-1, 0), 0);
    EXPECT_EQ(canvas.At(3, 8), 0u);
    EXPECT_EQ(canvas.At(12, 8), 0xFFFFFFu);
    g = saved;
}

// A user-shader draw drops the 2D draw texture (drawing what was pending
// first), blends as the front end says and, without a vertex shader of the
// program's, binds the base one of its vertex kind.
TEST_F(D3D11BatchTest, UserShaderDrawsTakeTheFrontEndsBlendAndTheirOwnKindsShader)
{
    FrontEndOnD3D11 frontEnd;
    Texture graph({0xFFFFFFFF});
    GraphicsStateRecord &g = GraphicsState;
    const GraphicsStateRecord saved = g;
    g.userVertexShader = g.userPixelShader = -1;
    g.alphaTestMode = 7;
    g.alphaTestParam = 30;
    struct Case {
        int twoD, blendMode, row, kind, flags;
    };
    const Case cases[] = {{1, 3, 16, D3D11_VTX2D_BLEND, 0x1500}, {0, 1, 1, D3D11_VTX3D_SHADER, 0x5D00}};
    for (const Case &c : cases) {
        g.blendMode = c.blendMode;
        G_D3D11_SetDrawTexture(graph.texture, graph.view);
        ASSERT_TRUE(AppendColor(3));
        Take();
        G_D3D11_PrepareUserShaderDraw(0x80, c.twoD);
        EXPECT_EQ(Draws(Take()), std::vector<int>{3}) << c.twoD;
        EXPECT_EQ(D3D11DrawMode.drawTexture, nullptr);
        EXPECT_EQ(D3D11DrawMode.lastFlags, c.flags | 0x80);
        EXPECT_EQ(D3D11BlendStateCache.mode, c.row);
        EXPECT_EQ(D3D11BoundState.vertexShader, D3D11ShaderObjects.standardVertex[c.kind]);
        EXPECT_EQ(D3D11BoundState.alphaTestFunc, 7);
        EXPECT_EQ(D3D11BoundState.alphaTestRef, 30);
    }
    g = saved;
}

// The program's textures in slots 0 and 3: the views of both graphs' first
// pieces reach slots 0 and 3 in one call of four views, 1 and 2 empty.
TEST_F(D3D11BatchTest, UserShaderDrawsBindTheProgramsGraphsUpToTheLastUsedSlot)
{
    FrontEndOnD3D11 frontEnd;
    GraphicsStateRecord &g = GraphicsState;
    const GraphicsStateRecord saved = g;
    g.hardware = 1;
    g.colorBits = 32;
    g.maxTextureWidth = g.maxTextureHeight = 4096;
    const int first = CreateBlankGraph(8, 8), fourth = CreateBlankGraph(4, 4);
    ASSERT_GT(first, 0);
    ASSERT_GT(fourth, 0);
    ID3D11ShaderResourceView *const firstView = G_D3D11_GetGraphSrv(LookupLoadedGraph(first));
    ID3D11ShaderResourceView *const fourthView = G_D3D11_GetGraphSrv(LookupLoadedGraph(fourth));
    ASSERT_NE(firstView, nullptr);
    ASSERT_NE(fourthView, nullptr);
    ASSERT_EQ(BindUserTexture(0, first), 0);
    ASSERT_EQ(BindUserTexture(3, fourth), 0);
    Take();
    G_D3D11_PrepareUserShaderDraw(0, 1);
    std::vector<D3D11ApiCall> binds;
    for (const D3D11ApiCall &call : Take())
        if (std::strcmp(call.method, "PSSetShaderResources") == 0) binds.push_back(call);
    ASSERT_EQ(binds.size(), 1u);
    EXPECT_EQ(binds[0].arguments[0], 0u);
    EXPECT_EQ(binds[0].arguments[1], 4u);
    const D3D11BoundStateRecord &b = D3D11BoundState;
    EXPECT_EQ(b.shaderResources[0], firstView);
    EXPECT_EQ(b.shaderResources[1], nullptr);
    EXPECT_EQ(b.shaderResources[2], nullptr);
    EXPECT_EQ(b.shaderResources[3], fourthView);

    // Deleting the graphs takes their views out of the slots.
    BindUserTexture(0, -1);
    BindUserTexture(3, -1);
    ReleaseGraph(first);
    ReleaseGraph(fourth);
    EXPECT_EQ(b.shaderResources[0], nullptr);
    EXPECT_EQ(b.shaderResources[3], nullptr);
    g = saved;
}

// The alpha test the choice sends: the program's own (its variant unless it
// is GREATER), the defaults of each texture case, and a narrow wipe's, which
// stands over the program's.
TEST_F(D3D11BatchTest, AlphaTestsComeFromTheProgramTheGraphOrTheWipe)
{
    Texture graph({0xFFFFFFFF}), blend({0xFF000000});
    const int narrow[2] = {0, 1};
    struct Case {
        const char *what;
        bool blendTexture;
        int type, func, ref, mode, alphaTestGraph, wantFunc, wantRef;
    };
    const Case cases[] = {
        {"program's", false, 0, D3D11_COMPARISON_LESS, 9, 0, 0, D3D11_COMPARISON_LESS, 9},
        {"alpha-test graph", false, 0, -1, 0, 0, 1, D3D11_COMPARISON_GREATER, 16},
        {"none", false, 0, -1, 0, 0, 0, D3D11_COMPARISON_GREATER, -1},
        {"cross-fade of an alpha-test graph", true, 0, -1, 0, 0, 1, D3D11_COMPARISON_GREATER, 0},
        {"narrow wipe at 0 with transparency", true, 1, D3D11_COMPARISON_LESS, 9, 0, 1,
         D3D11_COMPARISON_GREATER_EQUAL, 1},
    };
    for (const Case &c : cases) {
        G_D3D11_SetDrawTexture(graph.texture, graph.view);
        G_D3D11_SetBlendTexture(c.blendTexture ? blend.texture : nullptr, c.blendTexture ? blend.view : nullptr, 1, 1);
        G_D3D11_SetBlendGraphParam(c.type, narrow);
        G_D3D11_SetDrawAlphaTest(c.func, c.ref);
        G_D3D11_SetDrawBlend(c.mode, c.alphaTestGraph, 0);
        ASSERT_EQ(G_D3D11_SelectDrawShading(), 0);
        EXPECT_EQ(D3D11BoundState.alphaTestFunc, c.wantFunc) << c.what;
        EXPECT_EQ(D3D11BoundState.alphaTestRef, c.wantRef) << c.what;
    }
}

// Shadow maps in use reach pixel slots 8-10 beside the draw texture, each
// of their samplers clamped and linear, the empty use slot between them
// unbound. A shadow map in one of the program's texture slots gives its
// shaders the same view.
TEST_F(D3D11BatchTest, ShadowMapsAreReadFromSlotsEightToTenAndFromTheProgramsSlots)
{
    FrontEndOnD3D11 frontEnd;
    GraphicsStateRecord &g = GraphicsState;
    const GraphicsStateRecord saved = g;
    g.hardware = 1;
    g.colorBits = 32;
    g.maxTextureWidth = g.maxTextureHeight = 4096;
    g.userVertexShader = g.userPixelShader = -1;
    const int first = CreateShadowMapHandle(64, 64), third = CreateShadowMapHandle(32, 32);
    ASSERT_GT(first, 0);
    ASSERT_GT(third, 0);
    ID3D11ShaderResourceView *const firstView = D3D11MapObjects(LookupShadowMap(first, 0))->shaderResourceView;
    ID3D11ShaderResourceView *const thirdView = D3D11MapObjects(LookupShadowMap(third, 0))->shaderResourceView;
    ASSERT_NE(firstView, nullptr);
    ASSERT_NE(thirdView, nullptr);
    const auto binds = [] {
        std::vector<std::pair<uintptr_t, uintptr_t>> ranges;
        for (const D3D11ApiCall &call : Take())
            if (std::strcmp(call.method, "PSSetShaderResources") == 0)
                ranges.emplace_back(call.arguments[0], call.arguments[1]);
        return ranges;
    };
    const D3D11BoundStateRecord &b = D3D11BoundState;
    Texture graph({0xFFFFFFFF});

    ASSERT_EQ(BindShadowMapSlot(0, first), 0);
    ASSERT_EQ(BindShadowMapSlot(2, third), 0);
    G_D3D11_SetDrawTexture(graph.texture, graph.view);
    Take();
    ASSERT_EQ(G_D3D11_SelectDrawShading(), 0);
    EXPECT_EQ(binds(), (std::vector<std::pair<uintptr_t, uintptr_t>>{{0, 11}}));
    EXPECT_EQ(b.shaderResources[0], graph.view);
    EXPECT_EQ(b.shaderResources[1], nullptr);
    EXPECT_EQ(b.shaderResources[8], firstView);
    EXPECT_EQ(b.shaderResources[9], nullptr);
    EXPECT_EQ(b.shaderResources[10], thirdView);
    for (int slot : {8, 10}) {
        const D3D11_SAMPLER_DESC &d = D3D11SamplerStateCache.descs[slot];
        EXPECT_EQ(d.Filter, D3D11_FILTER_MIN_MAG_MIP_LINEAR) << slot;
        EXPECT_EQ(d.AddressU, D3D11_TEXTURE_ADDRESS_CLAMP) << slot;
        EXPECT_EQ(d.AddressV, D3D11_TEXTURE_ADDRESS_CLAMP) << slot;
        EXPECT_EQ(d.AddressW, D3D11_TEXTURE_ADDRESS_CLAMP) << slot;
    }

    ASSERT_EQ(BindShadowMapSlot(0, -1), 0);
    ASSERT_EQ(BindShadowMapSlot(2, -1), 0);
    G_D3D11_SetDrawTexture(nullptr, nullptr);
    ASSERT_EQ(BindUserTexture(1, third), 0);
    G_D3D11_PrepareUserShaderDraw(0, 1);
    EXPECT_EQ(binds(), (std::vector<std::pair<uintptr_t, uintptr_t>>{{0, 2}}));
    EXPECT_EQ(b.shaderResources[0], nullptr);
    EXPECT_EQ(b.shaderResources[1], thirdView);

    BindUserTexture(1, -1);
    DeleteShadowMapHandle(first);
    DeleteShadowMapHandle(third);
    EXPECT_EQ(b.shaderResources[1], nullptr) << "a deleted map's view leaves every slot";
    g = saved;
}
