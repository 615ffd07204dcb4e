// Render targets and pixel access of the Direct3D 9 back end on Wine's
// device, through the plain and the extended object: the surfaces a change
// of draw target binds (colour and depth), clears with the background
// colour, single-pixel reads of the screen and of drawable graphs (the
// direct lock falling back to the copy), graph locks and their failure part
// way, a drawable-graph scene and Z-buffer masks against the software
// renderer's pictures, the multisample-level query, and the refusals of bad
// arguments.

#include "Windows/D3D9/QnD3D9Texture.h"

#include "QnD3D9TestDevice.h"
#include "QnLogCapture.h"
#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsShadowMap.h"
#include "Graphics/QnGraphicsState.h"
#include "Windows/D3D9/QnD3D9State.h"
#include "Windows/Graphics/QnGraphicsWin.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace Quarn;

namespace {

// The pixels of a drawable surface, read through system memory.
std::vector<uint32_t> SurfacePixels(IDirect3DSurface9 *surface, int width, int height)
{
    return QnTest::ReadD3D9Surface(surface, width, height);
}

D3D9TexturePieceObjects *Objects(int graph)
{
    return D3D9PieceObjects(OrigImagePieces(LookupGraph(graph, 0)->image));
}

IDirect3DSurface9 *BoundDepth()
{
    IDirect3DSurface9 *surface = nullptr;
    D3D9DeviceState.device->GetDepthStencilSurface(&surface);
    if (surface != nullptr) surface->Release();
    return surface;
}

// The library on the software renderer with the test's own device (plain or
// extended), its back buffer held as start-up holds it, the default states
// sent and the front end's hardware path pointed at this back end; the
// screen is the 320 x 240 draw target.
class D3D9TargetTest : public testing::TestWithParam<bool> {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(QnTest::StartD3D9TestSuite()); }
    static void TearDownTestSuite() { QnTest::EndD3D9TestSuite(); }
    void SetUp() override
    {
        D3D9DeviceStateRecord &d = D3D9DeviceState;
        ASSERT_TRUE(QnTest::UseD3D9TestDevice(GetParam()));
        saved_ = GraphicsState;
        savedBackEnd_ = QnTest::PointFrontEndAtD3D9();
        ASSERT_NE(savedBackEnd_, -1);
        ASSERT_EQ(d.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &d.backBuffer), D3D_OK);
        D3D9StagingPool = {};
        D3D9StateCache = {};
        ASSERT_EQ(G_D3D9_SetDefaultStates(), 0);
        d.lockStagingIndex = -1;
        d.backBufferLock = 0;
        ASSERT_EQ(G_D3D9_SetZBufferFormat(512, 256, 16), 0);
        ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    }
    void TearDown() override
    {
        D3D9DeviceStateRecord &d = D3D9DeviceState;
        SelectDrawTarget(SCREEN_BACK);
        ReleaseAllGraphs(0);
        G_D3D9_ReleaseStagingPool();
        EXPECT_EQ(D3D9StagingPool.surfaceCount, 0);
        EXPECT_EQ(d.lockStagingSurface, nullptr);
        EXPECT_EQ(d.lockedSurface, nullptr);
        d.device->SetDepthStencilSurface(nullptr);
        if (d.depthSurface != nullptr) d.depthSurface->Release();
        d.depthSurface = nullptr;
        d.depthSizeSet = d.depthBitsSet = 0;
        d.backBuffer->Release();
        d.backBuffer = nullptr;
        GraphicsPlatformState.backEnd = savedBackEnd_;
        RegisterGraphicsBackEnd(GRAPHICS_BACKEND_D3D9, nullptr);
        QnTest::RestoreGraphicsState(saved_);
    }

    GraphicsStateRecord saved_ = {};
    int savedBackEnd_ = 0;
};

INSTANTIATE_TEST_SUITE_P(Plain, D3D9TargetTest, testing::Values(false));
INSTANTIATE_TEST_SUITE_P(Ex, D3D9TargetTest, testing::Values(true));

// ---- Changing the draw target ------------------------------------------------------------------

TEST_P(D3D9TargetTest, ADrawableGraphBecomesTheTargetAndTheScreenComesBack)
{
    const int graph = CreateScreenGraph(16, 16, 1);
    ASSERT_NE(graph, -1);
    D3D9StateCache.drawTexture = reinterpret_cast<IDirect3DBaseTexture9 *>(Objects(graph)->texture);
    ASSERT_EQ(SelectDrawTarget(graph), 0);
    EXPECT_EQ(QnTest::BoundD3D9Target(), Objects(graph)->faces[0]);
    // Drawing into the graph must not sample it.
    EXPECT_EQ(D3D9StateCache.drawTexture, nullptr);
    EXPECT_TRUE(D3D9StateCache.texturesStale && D3D9StateCache.blendStagesStale && D3D9StateCache.dirty);
    D3DVIEWPORT9 viewport = {};
    D3D9DeviceState.device->GetViewport(&viewport);
    EXPECT_EQ(viewport.Width, 16u);
    EXPECT_EQ(viewport.Height, 16u);

    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    EXPECT_EQ(QnTest::BoundD3D9Target(), D3D9DeviceState.backBuffer);
    EXPECT_EQ(BoundDepth(), D3D9DeviceState.depthSurface);
}

// A multisampled graph is drawn through its multisample surface and holds
// the picture in its texture once drawing moves elsewhere.
TEST_P(D3D9TargetTest, AMultisampledGraphIsResolvedWhenDrawingMovesOn)
{
    SetNewGraphMultisample(4, 0);
    const int graph = CreateScreenGraph(16, 16, 0);
    SetNewGraphMultisample(0, 0);
    ASSERT_NE(graph, -1);
    ASSERT_NE(Objects(graph)->multisample, nullptr);
    ASSERT_EQ(SelectDrawTarget(graph), 0);
    EXPECT_EQ(QnTest::BoundD3D9Target(), Objects(graph)->multisample);
    SetScreenClearColor(0x55, 0x66, 0x77);
    ASSERT_EQ(ClearDrawScreen(), 0);
    QnTest::D3D9ObserverScope observe;
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    const std::vector<D3D9ApiCall> resolves = QnTest::TakeD3D9Calls("StretchRect");
    ASSERT_EQ(resolves.size(), 1u);
    EXPECT_EQ(resolves[0].arguments[0], reinterpret_cast<uintptr_t>(Objects(graph)->multisample));
    EXPECT_EQ(SurfacePixels(Objects(graph)->faces[0], 16, 16)[17] & 0xFFFFFFu, 0x556677u);
}

TEST_P(D3D9TargetTest, TheDepthSurfaceFollowsTheDrawTarget)
{
    D3D9DeviceStateRecord &d = D3D9DeviceState;
    ASSERT_EQ(G_D3D9_SetZBufferFormat(1024, 1024, 16), 0);
    SetNewGraphRenderTargetDepthBuffer(1);
    const int ownDepth = CreateScreenGraph(64, 64, 0);
    const int largeDepth = CreateScreenGraph(1100, 16, 0);
    SetNewGraphRenderTargetDepthBuffer(0);
    const int plain = CreateScreenGraph(64, 64, 0);
    const int wide = CreateScreenGraph(1100, 16, 0);
    for (int graph : {ownDepth, largeDepth, plain, wide}) ASSERT_NE(graph, -1);
    ASSERT_NE(Objects(ownDepth)->depth, nullptr);
    ASSERT_EQ(Objects(plain)->depth, nullptr);

    struct Case {
        int target, depthGraph;
        IDirect3DSurface9 *expected;
    };
    for (const Case &c : {Case{plain, 0, d.depthSurface}, Case{ownDepth, 0, Objects(ownDepth)->depth},
                          Case{wide, 0, nullptr}, Case{wide, largeDepth, Objects(largeDepth)->depth},
                          Case{ownDepth, largeDepth, Objects(ownDepth)->depth}, Case{plain, ownDepth,
                          Objects(ownDepth)->depth}, Case{SCREEN_BACK, 0, d.depthSurface},
                          Case{SCREEN_BACK, ownDepth, d.depthSurface}}) {
        SCOPED_TRACE(testing::Message() << c.target << " " << c.depthGraph);
        GraphicsState.depthGraph = c.depthGraph;
        ASSERT_EQ(SelectDrawTarget(c.target), 0);
        EXPECT_EQ(BoundDepth(), c.expected);
    }
    GraphicsState.depthGraph = 0;

    EXPECT_EQ(G_D3D9_CheckDepthBufferGraph(0, nullptr), 0);
    EXPECT_EQ(G_D3D9_CheckDepthBufferGraph(0, LookupGraph(ownDepth, 0)), 0);
    EXPECT_EQ(G_D3D9_CheckDepthBufferGraph(0, LookupGraph(plain, 0)), -1);
}

// A shadow map drawn into is the draw target with its own depth surface,
// cleared where it is; finishing its draw brings back the screen with the
// default depth buffer.
TEST_P(D3D9TargetTest, AShadowMapDrawnIntoBindsItsColourAndDepthSurfaces)
{
    const int map = CreateShadowMapHandle(128, 128);
    ASSERT_GT(map, 0);
    const SHADOWMAPBACKENDDATA &objects = *LookupShadowMap(map, 0)->backEnd;
    ASSERT_NE(objects.surface, nullptr);
    ASSERT_NE(objects.depthSurface, nullptr);
    ASSERT_EQ(StartShadowMapDraw(map), 0);
    EXPECT_EQ(QnTest::BoundD3D9Target(), objects.surface);
    EXPECT_EQ(BoundDepth(), objects.depthSurface);
    EXPECT_EQ(G_D3D9_DrawTargetSurface(), objects.surface);
    {
        QnTest::D3D9ObserverScope observer;
        ASSERT_EQ(ClearDrawScreen(), 0);
        EXPECT_EQ(QnTest::TakeD3D9Calls("Clear").size(), 2u);
    }
    EXPECT_EQ(QnTest::BoundD3D9Target(), objects.surface);
    ASSERT_EQ(FinishShadowMapDraw(), 0);
    EXPECT_EQ(QnTest::BoundD3D9Target(), D3D9DeviceState.backBuffer);
    EXPECT_EQ(BoundDepth(), D3D9DeviceState.depthSurface);
    EXPECT_EQ(DeleteShadowMapHandle(map), 0);
}

TEST_P(D3D9TargetTest, DepthCopiesOnlyBetweenEqualDepthSurfaces)
{
    SetNewGraphRenderTargetDepthBuffer(1);
    const int first = CreateScreenGraph(32, 32, 0), second = CreateScreenGraph(32, 32, 0),
              larger = CreateScreenGraph(64, 32, 0);
    SetNewGraphRenderTargetDepthBuffer(0);
    const int plain = CreateScreenGraph(32, 32, 0);
    QnTest::LogCapture log;
    QnTest::D3D9ObserverScope observe;
    struct Case {
        int source, destination, result;
    };
    for (const Case &c : {Case{first, larger, -1}, Case{larger, first, -1}, Case{plain, first, -1},
                          Case{first, plain, -1}}) {
        SCOPED_TRACE(testing::Message() << c.source << " " << c.destination);
        EXPECT_EQ(CopyGraphDepthBuffer(c.source, c.destination), c.result);
    }
    EXPECT_TRUE(QnTest::TakeD3D9Calls("StretchRect").empty());
    EXPECT_TRUE(log.entries().empty());

    const int copied = CopyGraphDepthBuffer(first, second);
    const std::vector<D3D9ApiCall> copies = QnTest::TakeD3D9Calls("StretchRect");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].arguments[0], reinterpret_cast<uintptr_t>(Objects(first)->depth));
    EXPECT_EQ(copies[0].arguments[2], reinterpret_cast<uintptr_t>(Objects(second)->depth));
    // The device may refuse to copy depth; that is reported.
    EXPECT_EQ(log.count(L"Zバッファーイメージの転送に失敗しました"), copied == 0 ? 0 : 1);
}

TEST_P(D3D9TargetTest, ShaderTargetSlotsTakeDrawableGraphsOnly)
{
    GraphicsState.shaderPipeline = 1;
    D3DCAPS9 caps = {};
    D3D9DeviceState.device->GetDeviceCaps(&caps);
    GraphicsState.renderTargetSlotCount = int32_t(std::min<DWORD>(caps.NumSimultaneousRTs, RENDER_TARGET_SLOTS));
    ASSERT_GE(GraphicsState.renderTargetSlotCount, 2);
    const int target = CreateScreenGraph(16, 16, 1);
    BASEIMAGE image = {};
    CreateArgb8BaseImage(4, 4, &image);
    const int picture = MakeGraphFromBaseImage(&image);
    FreeBaseImagePixels(&image);
    IDirect3DSurface9 *slot = nullptr;
    EXPECT_EQ(G_D3D9_SetRenderTargetSlot(1, picture, 0, 0), -1);
    ASSERT_EQ(G_D3D9_SetRenderTargetSlot(1, target, 0, 0), 0);
    D3D9DeviceState.device->GetRenderTarget(1, &slot);
    EXPECT_EQ(slot, Objects(target)->faces[0]);
    if (slot != nullptr) slot->Release();
    GraphicsState.renderTargets[1] = target;
    ASSERT_EQ(G_D3D9_SetRenderTargetSlot(1, -1, 0, 0), 0);
    EXPECT_EQ(GraphicsState.renderTargets[1], 0);
    slot = nullptr;
    D3D9DeviceState.device->GetRenderTarget(1, &slot);
    EXPECT_EQ(slot, nullptr);
    GraphicsState.shaderPipeline = 0;
    EXPECT_EQ(G_D3D9_SetRenderTargetSlot(1, target, 0, 0), -1);
}

// ---- Pictures -----------------------------------------------------------------------------------

// A scene (background, a filled rectangle, an opaque sprite) drawn into a
// drawable graph lands there pixel for pixel, and that graph drawn unscaled
// at integer positions on the screen puts the same pixels there. The
// textured draws bind their texture through the helper's observer.
TEST_P(D3D9TargetTest, AGraphDrawnIntoAndThenOntoTheScreenKeepsEveryPixel)
{
    auto texel = [](int x, int y) { return 0xFF000000u | uint32_t(x * 31) << 16 | uint32_t(y * 29) << 8 | 0x5Au; };
    BASEIMAGE image = {};
    CreateArgb8BaseImage(8, 8, &image);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const uint32_t value = texel(x, y);
            std::memcpy(static_cast<uint8_t *>(image.pixels) + size_t(image.pitch) * y + x * 4u, &value, 4);
        }
    const int sprite = MakeGraphFromBaseImage(&image);
    FreeBaseImagePixels(&image);
    const int target = CreateScreenGraph(64, 64, 0);
    ASSERT_NE(sprite, -1);
    ASSERT_NE(target, -1);

    ASSERT_EQ(SelectDrawTarget(target), 0);
    SetScreenClearColor(0x10, 0x20, 0x30);
    ASSERT_EQ(ClearDrawScreen(), 0);
    ASSERT_EQ(FillRectangle(4, 6, 20, 12, 0xFF8040u), 0);
    G_D3D9_FlushVertexBatch(-1, 0);
    QnTest::D3D9ObserverScope observer;
    SetD3D9ApiObserver(QnTest::BindDrawTexture);
    ASSERT_EQ(PutGraph(30, 40, sprite, 0), 0);
    G_D3D9_FlushVertexBatch(-1, 0);
    G_D3D9_EndSceneIfNeeded();
    const std::vector<uint32_t> drawn = SurfacePixels(Objects(target)->faces[0], 64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            uint32_t expected = 0x102030u;
            if (x >= 4 && x < 20 && y >= 6 && y < 12) expected = 0xFF8040u;
            if (x >= 30 && x < 38 && y >= 40 && y < 48) expected = texel(x - 30, y - 40);
            ASSERT_EQ(drawn[size_t(y) * 64 + x] & 0xFFFFFFu, expected & 0xFFFFFFu) << x << "," << y;
        }

    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    SetScreenClearColor(0, 0, 0);
    ASSERT_EQ(ClearDrawScreen(), 0);
    ASSERT_EQ(PutGraph(101, 37, target, 0), 0);
    G_D3D9_FlushVertexBatch(-1, 0);
    const RECT area = {101, 37, 165, 101};
    BASEIMAGE screen = {};
    ASSERT_EQ(G_D3D9_LockDrawTarget(&area, &screen, SCREEN_BACK, nullptr, 0, 0, 1, 0), 0);
    int differing = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            uint32_t value;
            std::memcpy(&value, static_cast<const uint8_t *>(screen.pixels) + size_t(screen.pitch) * y + x * 4u, 4);
            if ((value & 0xFFFFFFu) != (drawn[size_t(y) * 64 + x] & 0xFFFFFFu) && ++differing <= 5)
                ADD_FAILURE() << x << "," << y << std::hex << ": " << value;
        }
    G_D3D9_UnlockDrawTarget();
    EXPECT_EQ(differing, 0);
}

// A scene of shapes and sprites drawn into a 256 x 256 drawable graph, and
// that graph copied unscaled at integer positions onto the screen (partly
// above its top edge, with a keyed sprite over it), looks exactly as the
// software renderer draws the same calls.
TEST_P(D3D9TargetTest, ASceneInADrawableGraphLooksAsTheSoftwareRendererDrawsIt)
{
    const auto texel = [](int x, int y) {
        return (x + 2 * y) % 7 == 0 ? 0u : 0xFF000000u | uint32_t(x * 15) << 16 | uint32_t(y * 13) << 8 | 0xA5u;
    };
    const auto scene = [&] {
        BASEIMAGE image = {};
        CreateArgb8BaseImage(16, 16, &image);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const uint32_t value = texel(x, y);
                std::memcpy(static_cast<uint8_t *>(image.pixels) + size_t(image.pitch) * y + x * 4u, &value, 4);
            }
        const int sprite = MakeGraphFromBaseImage(&image);
        FreeBaseImagePixels(&image);
        const int target = CreateScreenGraph(256, 256, 0);
        EXPECT_GT(sprite, 0);
        EXPECT_GT(target, 0);
        EXPECT_EQ(SelectDrawTarget(target), 0);
        SetScreenClearColor(0x10, 0x20, 0x30);
        EXPECT_EQ(ClearDrawScreen(), 0);
        EXPECT_EQ(FillRectangle(8, 8, 120, 60, 0xFF8040u), 0);
        EXPECT_EQ(DrawRectangle(130, 8, 250, 60, 0x40FF80u, 0), 0);
        EXPECT_EQ(DrawLineShape(8, 70, 248, 70, 0xFFFFFFu, 1), 0);
        EXPECT_EQ(DrawLineShape(20, 80, 20, 200, 0x8080FFu, 1), 0);
        EXPECT_EQ(FillRectangle(60, 120, 200, 140, 0xC0C000u), 0);
        EXPECT_EQ(PutGraph(100, 150, sprite, 0), 0);
        EXPECT_EQ(PutGraph(150, 150, sprite, 1), 0);
        EXPECT_EQ(PutGraph(248, 244, sprite, 1), 0);   // partly outside the graph
        EXPECT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
        SetScreenClearColor(0, 0, 0);
        EXPECT_EQ(ClearDrawScreen(), 0);
        EXPECT_EQ(PutGraph(40, -10, target, 0), 0);
        EXPECT_EQ(PutGraph(60, 30, sprite, 1), 0);
    };
    const std::vector<uint32_t> soft = QnTest::SoftwarePicture([&] {
        scene();
        ReleaseAllGraphs(0);
    });
    scene();
    G_D3D9_FlushVertexBatch(-1, 0);
    G_D3D9_EndSceneIfNeeded();
    const std::vector<uint32_t> hard = SurfacePixels(D3D9DeviceState.backBuffer, 320, 240);
    ASSERT_EQ(hard.size(), soft.size());
    int differing = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            const uint32_t h = hard[size_t(y) * 320 + x] & 0xFFFFFFu, s = soft[size_t(y) * 320 + x] & 0xFFFFFFu;
            if (h != s && ++differing <= 10) ADD_FAILURE() << x << "," << y << std::hex << ": " << h << " " << s;
        }
    EXPECT_EQ(differing, 0);
    // The scene is there: the graph's background and a sprite texel over it.
    EXPECT_EQ(soft[size_t(100) * 320 + 250] & 0xFFFFFFu, 0x102030u);
    EXPECT_EQ(soft[size_t(31) * 320 + 61] & 0xFFFFFFu, texel(1, 1) & 0xFFFFFFu);
}

// The Z buffer as a stencil: filled shapes and a keyed sprite drawn into it
// (write mode 0) leave holes in a later fill with the depth test on, exactly
// where the same shapes cover pixels when the software renderer draws them
// in black over the fill (it keeps no depth of its own: there the Z members
// paint nothing). Slanted triangle edges are left out: each renderer covers
// them by its own rasterisation rule.
TEST_P(D3D9TargetTest, ZBufferMasksCutTheHolesTheShapesCover)
{
    BASEIMAGE image = {};
    CreateArgb8BaseImage(16, 16, &image);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const uint32_t value = (x + 2 * y) % 7 == 0 ? 0u : 0xFF000000u;
            std::memcpy(static_cast<uint8_t *>(image.pixels) + size_t(image.pitch) * y + x * 4u, &value, 4);
        }
    const auto shapes = [&](bool intoDepth) {
        const int sprite = MakeGraphFromBaseImage(&image);
        EXPECT_GT(sprite, 0);
        if (intoDepth) {
            EXPECT_EQ(DrawBoxToZBuffer(20, 20, 100, 80, 1, 0), 0);
            EXPECT_EQ(DrawCircleToZBuffer(160, 60, 30, 1, 0), 0);
            EXPECT_EQ(DrawRoundedRectToZBuffer(210, 20, 300, 110, 12, 8, 1, 0), 0);
            EXPECT_EQ(PutGraphToZBuffer(40, 150, sprite, 0), 0);
        } else {
            EXPECT_EQ(FillRectangle(20, 20, 100, 80, 0), 0);
            EXPECT_EQ(DrawCircleShape(160, 60, 30, 0, 1, 1), 0);
            EXPECT_EQ(DrawRoundedRectangle(210, 20, 300, 110, 12, 8, 0, 1), 0);
            EXPECT_EQ(PutGraph(40, 150, sprite, 1), 0);
        }
        ReleaseGraph(sprite);
    };
    const std::vector<uint32_t> soft = QnTest::SoftwarePicture([&] {
        EXPECT_EQ(ClearDrawScreen(), 0);
        EXPECT_EQ(FillRectangle(0, 0, 320, 240, 0x3080C0u), 0);
        shapes(false);
    });
    EXPECT_EQ(ClearDrawScreen(), 0);
    EXPECT_EQ(ClearZBufferRect(nullptr), 0);
    EXPECT_EQ(EnableZBuffer(1), 0);
    shapes(true);
    EXPECT_EQ(FillRectangle(0, 0, 320, 240, 0x3080C0u), 0);
    G_D3D9_FlushVertexBatch(-1, 0);
    EXPECT_EQ(EnableZBuffer(0), 0);
    G_D3D9_EndSceneIfNeeded();
    FreeBaseImagePixels(&image);
    const std::vector<uint32_t> hard = SurfacePixels(D3D9DeviceState.backBuffer, 320, 240);
    ASSERT_EQ(hard.size(), soft.size());
    int differing = 0, holes = 0;
    for (size_t n = 0; n < hard.size(); ++n) {
        const uint32_t h = hard[n] & 0xFFFFFFu, s = soft[n] & 0xFFFFFFu;
        holes += s == 0 ? 1 : 0;
        if (h != s && ++differing <= 10) ADD_FAILURE() << n % 320 << "," << n / 320 << std::hex << ": " << h << " " << s;
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(holes, 8000);
}

// ---- Clears and reads ------------------------------------------------------------------------------

TEST_P(D3D9TargetTest, AClearedGraphHoldsTheBackgroundWithoutAlphaAndReadsOpaque)
{
    const int graph = CreateScreenGraph(16, 16, 1);
    ASSERT_NE(graph, -1);
    ASSERT_EQ(SelectDrawTarget(graph), 0);
    SetScreenClearColor(0x11, 0x22, 0x33);
    ASSERT_EQ(ClearDrawScreen(), 0);
    EXPECT_EQ(SurfacePixels(Objects(graph)->faces[0], 16, 16), std::vector<uint32_t>(256, 0x00112233u));
    EXPECT_EQ(G_D3D9_ReadPixel(15, 15), int(0xFF112233u));
    float color[4];
    G_D3D9_ReadPixelF(color, 0, 0);
    EXPECT_FLOAT_EQ(color[0], 0x11 / 255.0f);
    EXPECT_FLOAT_EQ(color[1], 0x22 / 255.0f);
    EXPECT_FLOAT_EQ(color[2], 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(color[3], 0.0f);

    // A rectangle clears that rectangle only; the viewport is the draw area again.
    SetScreenClearColor(0x7F, 0x00, 0x01);
    const RECT part = {2, 3, 5, 4};
    ASSERT_EQ(ClearTargetScreen(&part), 0);
    EXPECT_EQ(G_D3D9_ReadPixel(2, 3), int(0xFF7F0001u));
    EXPECT_EQ(G_D3D9_ReadPixel(5, 3), int(0xFF112233u));
    EXPECT_EQ(G_D3D9_ReadPixel(2, 4), int(0xFF112233u));
    // Outside the target there is nothing to read.
    EXPECT_EQ(G_D3D9_ReadPixel(16, 0), -1);
    G_D3D9_ReadPixelF(color, -1, 0);
    EXPECT_EQ(color[0], -1.0f);
    EXPECT_EQ(color[3], -1.0f);
}

// A one-channel float target reads its value in red; the channels it lacks read 1.
TEST_P(D3D9TargetTest, AFloatTargetReadsItsOneChannel)
{
    SetNewGraphRenderTargetFloat(1);
    SetNewGraphRenderTargetChannelCount(1);
    SetNewGraphChannelDepth(32);
    const int graph = CreateScreenGraph(8, 8, 0);
    SetNewGraphRenderTargetFloat(0);
    SetNewGraphRenderTargetChannelCount(0);
    SetNewGraphChannelDepth(0);
    ASSERT_NE(graph, -1);
    ASSERT_EQ(G_D3D9_ImageTableFormat(LookupGraph(graph, 0)->image), D3DFMT_R32F);
    ASSERT_EQ(SelectDrawTarget(graph), 0);
    SetScreenClearColor(0x33, 0x99, 0xCC);
    ASSERT_EQ(ClearDrawScreen(), 0);
    float color[4];
    G_D3D9_ReadPixelF(color, 7, 7);
    EXPECT_FLOAT_EQ(color[0], 0x33 / 255.0f);
    EXPECT_EQ(color[1], 1.0f);
    EXPECT_EQ(color[2], 1.0f);
    EXPECT_EQ(color[3], 1.0f);
    EXPECT_EQ(G_D3D9_ReadPixel(7, 7), int(0xFF33FFFFu));
}

TEST_P(D3D9TargetTest, TheScreenReadsOpaqueWhetherLockedOrCopied)
{
    D3D9DeviceStateRecord &d = D3D9DeviceState;
    SetScreenClearColor(0x40, 0x50, 0x60);
    ASSERT_EQ(ClearDrawScreen(), 0);
    // The back buffer was made without the lockable flag: a direct lock
    // chosen at start-up fails at run time and the copy takes over.
    for (int direct : {0, 1}) {
        SCOPED_TRACE(direct);
        d.backBufferLock = direct;
        QnTest::D3D9ObserverScope observe;
        EXPECT_EQ(G_D3D9_ReadPixel(319, 239), int(0xFF405060u));
        const std::vector<D3D9ApiCall> locks = QnTest::TakeD3D9Calls("SurfaceLockRect");
        ASSERT_EQ(locks.size(), size_t(1 + direct));
        if (direct) {
            EXPECT_EQ(locks[0].arguments[0], reinterpret_cast<uintptr_t>(d.backBuffer));
        }
    }
    EXPECT_EQ(D3D9StagingPool.surfaceCount, 1);
    EXPECT_EQ(D3D9StagingPool.surfaces[0].inUse, 0);
}

TEST_P(D3D9TargetTest, OneDrawTargetLockAtATime)
{
    const RECT rect = {0, 0, 4, 4};
    BASEIMAGE first = {}, second = {};
    ASSERT_EQ(G_D3D9_LockDrawTarget(&rect, &first, SCREEN_BACK, nullptr, 0, 0, 1, 0), 0);
    EXPECT_EQ(first.width, 4);
    EXPECT_EQ(first.format.bytesPerPixel, 4);
    EXPECT_EQ(G_D3D9_LockDrawTarget(&rect, &second, SCREEN_BACK, nullptr, 0, 0, 1, 0), -1);
    EXPECT_EQ(G_D3D9_UnlockDrawTarget(), 0);
    ASSERT_EQ(G_D3D9_LockDrawTarget(&rect, &second, SCREEN_BACK, nullptr, 0, 0, 1, 0), 0);
    EXPECT_EQ(G_D3D9_UnlockDrawTarget(), 0);
}

TEST_P(D3D9TargetTest, ClearingTheDepthBufferRestoresTheDrawArea)
{
    SetDrawClipRect(10, 20, 110, 70);
    QnTest::D3D9ObserverScope observe;
    ASSERT_EQ(ClearZBufferRect(nullptr), 0);
    const std::vector<D3D9ApiCall> clears = QnTest::TakeD3D9Calls("Clear");
    ASSERT_EQ(clears.size(), 1u);
    EXPECT_EQ(clears[0].arguments[2], uintptr_t(D3DCLEAR_ZBUFFER));
    D3DVIEWPORT9 viewport = {};
    D3D9DeviceState.device->GetViewport(&viewport);
    EXPECT_EQ(viewport.X, 10u);
    EXPECT_EQ(viewport.Y, 20u);
    EXPECT_EQ(viewport.Width, 100u);
    EXPECT_EQ(viewport.Height, 50u);
}

// ---- Graph locks ------------------------------------------------------------------------------------

// A graph of two pieces side by side (8 and 4 texels wide) locks whole,
// piece by piece: the change made in the lock reaches both textures.
uint32_t TwoPieceTexel(int x, int y) { return 0xFF000000u | uint32_t(x * 20) << 16 | uint32_t(y * 40) << 8 | 0x99u; }

// A 12 x 6 graph of TwoPieceTexel in two pieces side by side (8 and 4
// texels wide).
int MakeTwoPieceGraph()
{
    BASEIMAGE image = {};
    CreateArgb8BaseImage(12, 6, &image);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 12; ++x) {
            const uint32_t value = TwoPieceTexel(x, y);
            std::memcpy(static_cast<uint8_t *>(image.pixels) + size_t(image.pitch) * y + x * 4u, &value, 4);
        }
    SetNewGraphMaxTextureSize(8);
    const int graph = MakeGraphFromBaseImage(&image);
    SetNewGraphMaxTextureSize(0);
    FreeBaseImagePixels(&image);
    EXPECT_NE(graph, -1);
    EXPECT_TRUE(graph <= 0 || LookupGraph(graph, 0)->drawList.count == 2);
    return graph;
}

TEST_P(D3D9TargetTest, ATwoPieceGraphLocksAndWritesBackEveryPiece)
{
    const int graph = MakeTwoPieceGraph();
    ASSERT_GT(graph, 0);
    const auto texel = TwoPieceTexel;

    auto lockedTexels = [&](int flag) {
        int pitch = 0;
        void *pixels = nullptr;
        const COLORFORMAT *format = nullptr;
        std::vector<uint32_t> texels;
        if (LockGraphImage(graph, &pitch, &pixels, &format, flag) != 0) return texels;
        EXPECT_EQ(pitch, 48);
        EXPECT_EQ(format->bytesPerPixel, 4);
        texels.resize(12 * 6);
        std::memcpy(texels.data(), pixels, texels.size() * 4);
        return texels;
    };
    std::vector<uint32_t> expected;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 12; ++x) expected.push_back(texel(x, y));
    EXPECT_EQ(lockedTexels(0), expected);
    // A second lock of a locked graph is refused.
    EXPECT_EQ(LockGraphImage(graph, nullptr, nullptr, nullptr, 0), -1);

    // Each texel's colour inverted, across the seam between the pieces.
    void *pixels = LookupGraph(graph, 0)->lockPixels;
    for (size_t n = 0; n < expected.size(); ++n) {
        expected[n] ^= 0x00FFFFFFu;
        static_cast<uint32_t *>(pixels)[n] = expected[n];
    }
    ASSERT_EQ(UnlockGraphImage(graph), 0);
    EXPECT_EQ(LookupGraph(graph, 0)->lockPixels, nullptr);
    EXPECT_EQ(lockedTexels(0), expected);
    ASSERT_EQ(UnlockGraphImage(graph), 0);

    // A write-only lock reads nothing and writes every texel back.
    ASSERT_EQ(lockedTexels(1).size(), expected.size());
    pixels = LookupGraph(graph, 0)->lockPixels;
    for (size_t n = 0; n < expected.size(); ++n) static_cast<uint32_t *>(pixels)[n] = expected[n] = 0xFF123456u + n;
    ASSERT_EQ(UnlockGraphImage(graph), 0);
    EXPECT_EQ(lockedTexels(0), expected);
    ASSERT_EQ(UnlockGraphImage(graph), 0);
    EXPECT_EQ(UnlockGraphImage(graph), -1);
}

// ---- Queries and refusals ------------------------------------------------------------------------

// A graph lock that fails part way answers -1 with the temporary image freed
// and the graph left unlocked; the next lock reads every piece. The failure:
// the surface of the second piece's read (the piece's own level on the plain
// device, its system-memory copy on the extended one) is already locked
// when the library comes to lock it.
int SurfaceLocksSeen = 0;
IDirect3DSurface9 *HeldSurface = nullptr;

void HoldSecondLockedSurface(D3D9ApiCall &call)
{
    if (std::strcmp(call.method, "SurfaceLockRect") != 0 || ++SurfaceLocksSeen != 2) return;
    auto *surface = reinterpret_cast<IDirect3DSurface9 *>(call.arguments[0]);
    D3DLOCKED_RECT locked = {};
    surface->AddRef();
    if (SUCCEEDED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
        HeldSurface = surface;
    else
        surface->Release();
}

TEST_P(D3D9TargetTest, AGraphLockThatFailsPartWayFreesItsImage)
{
    const int graph = MakeTwoPieceGraph();
    ASSERT_GT(graph, 0);
    const int blocks = GetAllocationCount();
    SurfaceLocksSeen = 0;
    {
        QnTest::D3D9ObserverScope observer;
        SetD3D9ApiObserver(HoldSecondLockedSurface);
        EXPECT_EQ(LockGraphImage(graph, nullptr, nullptr, nullptr, 0), -1);
    }
    ASSERT_NE(HeldSurface, nullptr);
    HeldSurface->UnlockRect();
    HeldSurface->Release();
    HeldSurface = nullptr;
    EXPECT_EQ(LookupGraph(graph, 0)->lockPixels, nullptr);
    EXPECT_EQ(GetAllocationCount(), blocks);

    int pitch = 0;
    void *pixels = nullptr;
    const COLORFORMAT *format = nullptr;
    ASSERT_EQ(LockGraphImage(graph, &pitch, &pixels, &format, 0), 0);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 12; ++x)
            ASSERT_EQ(static_cast<const uint32_t *>(pixels)[y * 12 + x], TwoPieceTexel(x, y)) << x << "," << y;
    EXPECT_EQ(UnlockGraphImage(graph), 0);
}

TEST_P(D3D9TargetTest, MultisampleLevelsAnswerForCountsTheDeviceTakes)
{
    // Wine takes 4 samples with a single quality level and refuses 2.
    EXPECT_EQ(G_D3D9_QueryMultiSampleLevels(4), 0);
    EXPECT_EQ(G_D3D9_QueryMultiSampleLevels(2), -1);
    IDirect3D9 *object = D3D9DeviceState.object;
    D3D9DeviceState.object = nullptr;
    EXPECT_EQ(G_D3D9_QueryMultiSampleLevels(4), -1);
    D3D9DeviceState.object = object;
}

TEST_P(D3D9TargetTest, BadArgumentsAreRefusedWithoutDeviceCalls)
{
    QnTest::D3D9ObserverScope observe;
    // A movie without a frame surface copies nothing.
    const int graph = CreateScreenGraph(16, 16, 0);
    QnTest::TakeD3D9Calls(nullptr);
    EXPECT_EQ(G_D3D9_CopyMovieFrame(LookupGraph(graph, 0), nullptr), -1);
    EXPECT_TRUE(QnTest::TakeD3D9Calls("StretchRect").empty());
    GraphicsState.shaderPipeline = 1;
    GraphicsState.renderTargetSlotCount = 1;
    EXPECT_EQ(G_D3D9_SetRenderTargetSlot(GraphicsState.renderTargetSlotCount, graph, 0, 0), -1);
    EXPECT_EQ(G_D3D9_SetRenderTargetSlot(-1, graph, 0, 0), -1);
    EXPECT_TRUE(QnTest::TakeD3D9Calls("SetRenderTarget").empty());
    EXPECT_EQ(QnTest::WithoutD3D9Device([] { return G_D3D9_SetRenderTargetGraph(SCREEN_BACK, 0, 0, nullptr,
                                                                                nullptr, nullptr, nullptr); }),
              -1);
}

} // namespace
