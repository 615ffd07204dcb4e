// The mask screen on the Direct3D 9 back end, on Wine's device: the textures
// the mask screen makes (their sizes, formats and log lines when they cannot
// be made), growth that keeps the mask values and the work surface, the
// fill and the update of the mask texture with their clipping, the surfaces
// bound while a mask is active, and the pictures masked draws leave on the
// back buffer: hard masks and their reversal exactly as the software
// renderer draws them, mask graphs through the stages or the channel shader
// within one step of the blend.

#include "Windows/D3D9/QnD3D9Mask.h"

#include "QnD3D9TestDevice.h"
#include "QnLogCapture.h"
#include "QnScreenshot.h"
#include "QnTestProcess.h"
#include "Filter/QnMask.h"
#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsState.h"
#include "Windows/D3D9/QnD3D9DrawPrep.h"
#include "Windows/D3D9/QnD3D9Shader.h"
#include "Windows/D3D9/QnD3D9Texture.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

using namespace Quarn;

namespace {

constexpr int W = 320, H = 240;
constexpr uint32_t BACKGROUND = 0xFF102030u;

// The back buffer as the device left it, alpha set.
std::vector<uint32_t> ReadBack()
{
    G_D3D9_FlushVertexBatch(-1, 0);
    G_D3D9_EndSceneIfNeeded();
    std::vector<uint32_t> pixels = QnTest::ReadD3D9Surface(D3D9DeviceState.backBuffer, W, H);
    for (uint32_t &pixel : pixels) pixel |= 0xFF000000u;
    return pixels;
}

// The mask bytes of the image texture (its format's top byte), width x height from the corner.
std::vector<uint8_t> MaskTextureBytes(int width, int height)
{
    const D3D9MaskScreenObjectsRecord &m = D3D9MaskScreenObjects;
    std::vector<uint8_t> bytes(size_t(width) * height, 0xEE);
    const int size = m.imageFormat == D3DFMT_A8R8G8B8 ? 4 : 2;
    D3DLOCKED_RECT locked = {};
    if (m.imageTexture == nullptr || FAILED(m.imageTexture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY)))
        return bytes;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bytes[size_t(y) * width + x] = static_cast<const uint8_t *>(locked.pBits)[locked.Pitch * y + x * size + size - 1];
    m.imageTexture->UnlockRect(0);
    return bytes;
}

// Mask bytes for the whole screen from byte(x, y), written through the mask module.
void PutMask(const std::function<uint8_t(int, int)> &byte)
{
    std::vector<uint8_t> bytes(size_t(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) bytes[size_t(y) * W + x] = byte(x, y);
    ASSERT_EQ(PutBytesOnScreen(0, 0, W, H, bytes.data(), MASK_BYTES_ALL), 0);
}

int Channel(uint32_t pixel, int shift) { return int(pixel >> shift & 0xFF); }

// A colour as a surface of the given format holds it (the screen's when none is named).
uint32_t Shown(uint32_t colour, IDirect3DSurface9 *surface = nullptr)
{
    D3DSURFACE_DESC desc = {};
    desc.Format = D3D9DeviceState.screenFormat;
    if (surface != nullptr) surface->GetDesc(&desc);
    return QnTest::OnD3D9Surface(colour | 0xFF000000u, desc.Format) & 0xFFFFFFu;
}

// The window's client area as GDI reads it through the window's device
// context (0xFFRRGGBB); empty when the copy fails.
std::vector<uint32_t> ClientPixels()
{
    std::vector<uint32_t> pixels = QnTest::ClientPixels(GetMainHwnd(), W, H);
    for (uint32_t &pixel : pixels) pixel |= 0xFF000000u;
    return pixels;
}

bool SixteenBitScreen() { return D3D9DeviceState.screenFormat != D3DFMT_X8R8G8B8 && D3D9DeviceState.screenFormat != D3DFMT_A8R8G8B8; }

// Pixels of the picture that differ from expected(x, y) by more than
// tolerance on a channel; the first few are reported. On a 16-bit screen the
// expected colour is first reduced to the screen's levels, and a blend
// (tolerance above 0) may also land one level of five bits apart, as the
// device rounds what it blends.
int CountDiffering(const std::vector<uint32_t> &picture, const std::function<uint32_t(int, int)> &expected,
                   int tolerance)
{
    if (SixteenBitScreen() && tolerance > 0) tolerance += 8;
    int differing = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const uint32_t got = picture[size_t(y) * W + x],
                           want = QnTest::OnD3D9Surface(expected(x, y) | 0xFF000000u, D3D9DeviceState.screenFormat);
            for (int shift = 0; shift < 24; shift += 8)
                if (std::abs(Channel(got, shift) - Channel(want, shift)) > tolerance) {
                    if (++differing <= 8)
                        ADD_FAILURE() << x << "," << y << std::hex << ": " << got << " expected " << want;
                    break;
                }
        }
    return differing;
}

// The library on the software renderer with the test's plain device, its
// back buffer and a depth buffer held as start-up holds them, the default
// states sent and the front end's hardware path pointed at this back end;
// the screen is the 320 x 240 draw target and no mask screen exists.
class D3D9MaskTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(QnTest::StartD3D9TestSuite()); }
    static void TearDownTestSuite() { QnTest::EndD3D9TestSuite(); }
    void SetUp() override
    {
        D3D9DeviceStateRecord &d = D3D9DeviceState;
        ASSERT_NE(d.device, nullptr);
        saved_ = GraphicsState;
        savedBackEnd_ = QnTest::PointFrontEndAtD3D9();
        ASSERT_NE(savedBackEnd_, -1);
        ASSERT_EQ(d.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &d.backBuffer), D3D_OK);
        D3D9StateCache = {};
        ASSERT_EQ(G_D3D9_SetDefaultStates(), 0);
        ASSERT_EQ(G_D3D9_SetZBufferFormat(512, 256, 16), 0);
        G_D3D9_DropBatchVertices();
        D3D9VertexBatch.kind = 0;
        D3D9VertexBatch.drawColor = 0xFFFFFFFFu;
        d.pixelCentreX = d.pixelCentreY = -0.5f;
        GraphicsState.graphWidth = W;
        GraphicsState.graphHeight = H;
        GraphicsState.drawArea = {0, 0, W, H};
        GraphicsState.depth2D = 0.0f;
        GraphicsState.cullMode = 0;
        GraphicsState.blendMode = 0;
        GraphicsState.brightColor = 0xFFFFFF;
        ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
        MaskScreenState.reverse = 0;
        MaskScreenState.maskGraph = 0;
        MaskScreenState.maskGraphChannel = 0;
        ClearBackBuffer();
    }
    void TearDown() override
    {
        D3D9DeviceStateRecord &d = D3D9DeviceState;
        CloseMaskScreen();
        EXPECT_EQ(D3D9MaskScreenObjects.imageTexture, nullptr);
        EXPECT_EQ(D3D9MaskScreenObjects.screenTexture, nullptr);
        MaskScreenState.reverse = 0;
        MaskScreenState.maskGraph = 0;
        MaskScreenState.maskGraphChannel = 0;
        G_D3D9_DropBatchVertices();
        G_D3D9_EndSceneIfNeeded();
        D3D9VertexBatch.kind = 1;
        SelectDrawTarget(SCREEN_BACK);
        ReleaseAllGraphs(0);
        G_D3D9_ReleaseAllShaders();
        G_D3D9_FreeBaseShaderCode();
        G_D3D9_ReleaseStagingPool();
        d.device->SetDepthStencilSurface(nullptr);
        if (d.depthSurface != nullptr) d.depthSurface->Release();
        d.depthSurface = nullptr;
        d.depthSizeSet = d.depthBitsSet = 0;
        d.device->SetRenderTarget(0, d.backBuffer);
        d.backBuffer->Release();
        d.backBuffer = nullptr;
        GraphicsPlatformState.backEnd = savedBackEnd_;
        RegisterGraphicsBackEnd(GRAPHICS_BACKEND_D3D9, nullptr);
        std::memcpy(saved_.tempBuffers, GraphicsState.tempBuffers, sizeof saved_.tempBuffers);
        std::memcpy(saved_.tempBufferSizes, GraphicsState.tempBufferSizes, sizeof saved_.tempBufferSizes);
        GraphicsState = saved_;
        D3D9StateCache = {};
    }
    static void ClearBackBuffer()
    {
        G_D3D9_EndSceneIfNeeded();
        D3D9DeviceState.device->ColorFill(D3D9DeviceState.backBuffer, nullptr, BACKGROUND);
    }

    GraphicsStateRecord saved_ = {};
    int savedBackEnd_ = 0;
};

// ---- Making, growing and releasing -----------------------------------------------------------------

TEST_F(D3D9MaskTest, AMaskScreenMakesPowerOfTwoTexturesClearedToZero)
{
    const D3D9MaskScreenObjectsRecord &m = D3D9MaskScreenObjects;
    ASSERT_EQ(G_D3D9_MaskScreenSetupStep1(640, 480), 0);
    EXPECT_EQ(m.textureWidth, 1024);
    EXPECT_EQ(m.textureHeight, 512);
    ASSERT_NE(m.imageTexture, nullptr);
    ASSERT_NE(m.screenTexture, nullptr);
    ASSERT_NE(m.screenSurface, nullptr);
    D3DSURFACE_DESC image = {}, screen = {};
    m.imageTexture->GetLevelDesc(0, &image);
    m.screenTexture->GetLevelDesc(0, &screen);
    EXPECT_EQ(image.Width, 1024u);
    EXPECT_EQ(image.Height, 512u);
    EXPECT_EQ(image.Format, D3D9DeviceState.textureFormats.formats[48]);
    EXPECT_EQ(image.Usage, DWORD(D3DUSAGE_DYNAMIC));
    EXPECT_EQ(image.Pool, D3DPOOL_DEFAULT);
    EXPECT_EQ(m.imageTexture->GetLevelCount(), 1u);
    EXPECT_EQ(screen.Width, 1024u);
    EXPECT_EQ(screen.Format, D3D9DeviceState.screenFormat);
    EXPECT_EQ(screen.Usage, DWORD(D3DUSAGE_RENDERTARGET));
    const std::vector<uint8_t> bytes = MaskTextureBytes(1024, 512);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), 1024 * 512);

    // A second run makes nothing new.
    IDirect3DTexture9 *first = m.imageTexture;
    ASSERT_EQ(G_D3D9_MaskScreenSetupStep1(640, 480), 0);
    EXPECT_EQ(m.imageTexture, first);
    EXPECT_EQ(G_D3D9_MaskReleaseSurfaces(), 0);
    EXPECT_EQ(m.imageTexture, nullptr);
    EXPECT_EQ(m.screenSurface, nullptr);
    EXPECT_EQ(m.screenTexture, nullptr);
}

TEST_F(D3D9MaskTest, AMaskScreenThatCannotBeMadeIsLogged)
{
    D3DFORMAT *formats = D3D9DeviceState.textureFormats.formats;
    const D3DFORMAT saved47 = formats[47], saved48 = formats[48];
    struct Case {
        int entry, width;
        const wchar_t *line;
    };
    for (const Case &c :
         {Case{47, 64, L"マスク描画用カラーバッファで使用できるテクスチャフォーマットがありませんでした"},
          Case{48, 64, L"マスク描画用アルファチャンネルバッファで使用できるテクスチャフォーマットがありませんでした"},
          Case{-1, 1 << 20, L"マスク用イメージテクスチャの作成に失敗しました"}}) {
        SCOPED_TRACE(c.entry);
        QnTest::LogCapture log;
        if (c.entry >= 0) formats[c.entry] = D3DFMT_UNKNOWN;
        EXPECT_EQ(G_D3D9_MaskScreenSetupStep1(c.width, 64), -1);
        formats[47] = saved47;
        formats[48] = saved48;
        EXPECT_EQ(log.joined(), c.line);
        EXPECT_EQ(D3D9MaskScreenObjects.imageTexture, nullptr);
    }
    // A screen format no render target takes: the image texture stays.
    QnTest::LogCapture log;
    const D3DFORMAT screen = D3D9DeviceState.screenFormat;
    D3D9DeviceState.screenFormat = D3DFMT_DXT1;
    EXPECT_EQ(G_D3D9_MaskScreenSetupStep1(64, 64), -1);
    D3D9DeviceState.screenFormat = screen;
    EXPECT_EQ(log.joined(), L"マスク用スクリーンテクスチャの作成に失敗しました");
    EXPECT_NE(D3D9MaskScreenObjects.imageTexture, nullptr);
    EXPECT_EQ(D3D9MaskScreenObjects.screenTexture, nullptr);
    G_D3D9_MaskReleaseSurfaces();
}

// Growing from 320 x 240 to 1024 x 768 runs steps 0, 1 and 2: the mask
// values and the work surface's pixels come over, and the device draws
// into the new work surface.
TEST_F(D3D9MaskTest, GrowingKeepsTheMaskValuesAndTheWorkSurface)
{
    const D3D9MaskScreenObjectsRecord &m = D3D9MaskScreenObjects;
    ASSERT_EQ(OpenMaskScreen(), 0);
    PutMask([](int x, int y) { return uint8_t(x * 7 + y * 3); });
    IDirect3DSurface9 *oldWork = m.screenSurface;
    ASSERT_EQ(QnTest::BoundD3D9Target(), oldWork);
    const RECT corner = {0, 0, 50, 40};
    ASSERT_HRESULT_SUCCEEDED(D3D9DeviceState.device->ColorFill(oldWork, &corner, 0xFF446688u));

    ASSERT_EQ(CreateMaskScreenBuffer(1, 1024, 768), 0);
    EXPECT_EQ(m.textureWidth, 1024);
    EXPECT_EQ(m.textureHeight, 1024);
    EXPECT_EQ(m.keptImageTexture, nullptr);
    EXPECT_EQ(m.keptScreenSurface, nullptr);
    EXPECT_NE(m.screenSurface, oldWork);
    EXPECT_EQ(QnTest::BoundD3D9Target(), m.screenSurface);
    EXPECT_EQ(D3D9StateCache.renderTargets[0], m.screenSurface);
    const std::vector<uint8_t> bytes = MaskTextureBytes(W + 8, H + 8);
    int wrong = 0;
    for (int y = 0; y < H + 8; ++y)
        for (int x = 0; x < W + 8; ++x)
            wrong += bytes[size_t(y) * (W + 8) + x] != (x < W && y < H ? uint8_t(x * 7 + y * 3) : 0);
    EXPECT_EQ(wrong, 0);
    const std::vector<uint32_t> work = QnTest::ReadD3D9Surface(m.screenSurface, 1024, 1024);
    EXPECT_EQ(work[0] & 0xFFFFFFu, Shown(0x446688u));
    EXPECT_EQ(work[39 * 1024 + 49] & 0xFFFFFFu, Shown(0x446688u));
    EXPECT_NE(work[39 * 1024 + 50] & 0xFFFFFFu, Shown(0x446688u));
}

// ---- Fill and update -------------------------------------------------------------------------

TEST_F(D3D9MaskTest, FillAndUpdateWriteTheTopByteInsideTheDrawAreaAndTheMaskScreen)
{
    ASSERT_EQ(OpenMaskScreen(), 0);
    ASSERT_EQ(PaintMaskScreen(1), 0);
    std::vector<uint8_t> bytes = MaskTextureBytes(512, 256);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[239 * 512 + 319], 0xFF);
    EXPECT_EQ(bytes[239 * 512 + 320], 0);   // beyond the graph mode
    ASSERT_EQ(PaintMaskScreen(0), 0);
    EXPECT_EQ(MaskTextureBytes(1, 1)[0], 0);

    // A rectangle outside the draw area changes nothing.
    std::memset(MaskScreenState.buffer, 0x5A, size_t(MaskScreenState.pitch) * H);
    GraphicsState.drawArea = {0, 0, 100, 100};
    const RECT outside = {150, 150, 200, 200};
    EXPECT_EQ(G_D3D9_MaskUpdateTexture(&outside), 0);
    bytes = MaskTextureBytes(W, H);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), W * H);
    // One partly inside is clipped to it.
    const RECT across = {90, 95, 200, 200};
    EXPECT_EQ(G_D3D9_MaskUpdateTexture(&across), 0);
    bytes = MaskTextureBytes(W, H);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0x5A), 10 * 5);
    EXPECT_EQ(bytes[99 * W + 99], 0x5A);
    EXPECT_EQ(bytes[100 * W + 99], 0);

    // A draw area and a graph mode larger than the mask screen stop at its edge.
    GraphicsState.drawArea = {0, 0, 2000, 2000};
    GraphicsState.graphWidth = GraphicsState.graphHeight = 2000;
    const RECT everything = {0, 0, 2000, 2000};
    EXPECT_EQ(G_D3D9_MaskUpdateTexture(&everything), 0);
    bytes = MaskTextureBytes(512, 256);
    EXPECT_EQ(bytes[239 * 512 + 319], 0x5A);
    EXPECT_EQ(bytes[239 * 512 + 320], 0);
    EXPECT_EQ(G_D3D9_MaskFillScreen(1), 0);
    EXPECT_EQ(MaskTextureBytes(512, 256)[255 * 512 + 511], 0xFF);
    GraphicsState.drawArea = {0, 0, W, H};
}

// ---- The surfaces bound while a mask is active ------------------------------------------------

TEST_F(D3D9MaskTest, WhileAMaskIsActiveDrawingGoesIntoTheWorkSurface)
{
    D3D9DeviceStateRecord &d = D3D9DeviceState;
    const D3D9MaskScreenObjectsRecord &m = D3D9MaskScreenObjects;
    ASSERT_EQ(OpenMaskScreen(), 0);
    EXPECT_EQ(QnTest::BoundD3D9Target(), m.screenSurface);
    IDirect3DSurface9 *depth = nullptr;
    d.device->GetDepthStencilSurface(&depth);
    EXPECT_EQ(depth, d.depthSurface);
    if (depth != nullptr) depth->Release();

    // A drawable graph as the draw target: the work surface stays bound.
    const int graph = CreateScreenGraph(64, 64, 0);
    ASSERT_GT(graph, 0);
    ASSERT_EQ(SelectDrawTarget(graph), 0);
    EXPECT_EQ(QnTest::BoundD3D9Target(), m.screenSurface);

    // A clear reaches the real target and the work surface comes back.
    SetScreenClearColor(0x12, 0x34, 0x56);
    ASSERT_EQ(ClearDrawScreen(), 0);
    EXPECT_EQ(QnTest::BoundD3D9Target(), m.screenSurface);
    IDirect3DSurface9 *level = D3D9PieceObjects(OrigImagePieces(LookupGraph(graph, 0)->image))->faces[0];
    EXPECT_EQ(QnTest::ReadD3D9Surface(level, 64, 64)[65] & 0xFFFFFFu, Shown(0x123456u, level));

    ASSERT_EQ(EnableMaskDraw(0), 0);
    EXPECT_EQ(QnTest::BoundD3D9Target(), level);
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    EXPECT_EQ(QnTest::BoundD3D9Target(), d.backBuffer);
    ASSERT_EQ(EnableMaskDraw(1), 0);
    EXPECT_EQ(QnTest::BoundD3D9Target(), m.screenSurface);
}

// ---- Pictures --------------------------------------------------------------------------------

// The same with the A1R5G5B5 mask texture of a 16-bit screen: a mask byte of
// 0x80 or more is a set alpha bit, one below is none.
TEST_F(D3D9MaskTest, AOneBitMaskTextureTakesTheByteTopBit)
{
    D3DFORMAT &entry = D3D9DeviceState.textureFormats.formats[48];
    const D3DFORMAT saved = entry;
    entry = D3DFMT_A1R5G5B5;
    const int opened = OpenMaskScreen();
    entry = saved;
    ASSERT_EQ(opened, 0);
    ASSERT_EQ(D3D9MaskScreenObjects.imageFormat, D3DFMT_A1R5G5B5);
    PutMask([](int x, int) { return uint8_t(x < 100 ? 0x7F : x < 200 ? 0x80 : 0x01); });
    ASSERT_EQ(FillRectangle(0, 0, W, H, PackScreenColor(0, 255, 0)), 0);
    EXPECT_EQ(CountDiffering(ReadBack(), [](int x, int) { return x >= 100 && x < 200 ? BACKGROUND : 0x00FF00u; }, 0),
              0);
}

// What the desktop's depth changes. On a 16-bit desktop (the test session's
// 16-bit display, where QUARN_SCREEN_DEPTH=16 is set) the screen is R5G6B5
// and the mask texture A1R5G5B5 of its own accord, a mask byte of 0x80 or
// more blocks, and the window shows the masked box: read through the
// window's device context after the back buffer is presented, as a person
// sees it. Elsewhere the screen is X8R8G8B8 with an A8R8G8B8 mask texture,
// where any byte but 0 blocks.
TEST_F(D3D9MaskTest, TheScreenAndTheMaskTextureFollowTheDesktopDepth)
{
    const char *asked = std::getenv("QUARN_SCREEN_DEPTH");
    const bool sixteen = asked != nullptr && std::strcmp(asked, "16") == 0;
    const HDC screen = GetDC(nullptr);
    const int desktopBits = GetDeviceCaps(screen, BITSPIXEL);
    ReleaseDC(nullptr, screen);
    if (sixteen)
        ASSERT_EQ(desktopBits, 16) << "this run needs the test session's 16-bit display (resource display16)";
    else
        ASSERT_GE(desktopBits, 24);
    EXPECT_EQ(D3D9DeviceState.screenFormat, sixteen ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8);
    ASSERT_EQ(OpenMaskScreen(), 0);
    EXPECT_EQ(D3D9MaskScreenObjects.imageFormat, sixteen ? D3DFMT_A1R5G5B5 : D3DFMT_A8R8G8B8);

    // Four bands of mask bytes: 0x00, 0x7F, 0x80, 0x01.
    static const uint8_t bands[4] = {0x00, 0x7F, 0x80, 0x01};
    PutMask([](int x, int) { return bands[x / 80]; });
    ASSERT_EQ(FillRectangle(0, 0, W, H, PackScreenColor(0, 255, 0)), 0);
    CloseMaskScreen();
    const auto expected = [sixteen](int x, int) {
        const uint8_t byte = bands[x / 80];
        return (sixteen ? byte < 0x80 : byte == 0) ? 0x00FF00u : BACKGROUND;
    };
    EXPECT_EQ(CountDiffering(ReadBack(), expected, 0), 0);

    // On the 16-bit display GDI reads the presented picture back from the
    // window; on a 24-bit one Wine's GDI sees only what GDI painted there.
    // The window shows presented pictures once X has mapped it: present
    // until the first column shows the box, the window's messages served
    // between tries (the bound only stops a window that never appears).
    if (!sixteen) return;
    std::vector<uint32_t> window;
    const bool shown = QnTest::PollUntil(
        [&] {
            PumpWindowMessagesLocked();
            if (FAILED(D3D9DeviceState.device->Present(nullptr, nullptr, nullptr, nullptr))) return false;
            window = ClientPixels();
            return !window.empty() && (window[0] & 0xFFFFFFu) == Shown(0x00FF00u);
        },
        [] { Sleep(10); });
    ASSERT_TRUE(shown) << "the window never showed the presented picture";
    ASSERT_EQ(window.size(), size_t(W) * H);
    EXPECT_EQ(CountDiffering(window, expected, 0), 0);
}

// A mask graph weighs the work surface by one minus its alpha (selector 0,
// the stages alone) or its red (selector 1, the channel shader); reversed,
// by the channel itself.
TEST_F(D3D9MaskTest, AMaskGraphBlendsByItsChannel)
{
    IDirect3DDevice9 *device = D3D9DeviceState.device;
    const int graph = CreateScreenGraph(W, H, 1);
    ASSERT_GT(graph, 0);
    // Alpha falls to the right, red grows downwards.
    const auto maskPixel = [](int x, int y) {
        return uint32_t(255 - x * 255 / (W - 1)) << 24 | uint32_t(y * 255 / (H - 1)) << 16 | 0x2040u;
    };
    IDirect3DSurface9 *system = nullptr;
    ASSERT_HRESULT_SUCCEEDED(
        device->CreateOffscreenPlainSurface(W, H, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &system, nullptr));
    D3DLOCKED_RECT locked = {};
    ASSERT_HRESULT_SUCCEEDED(system->LockRect(&locked, nullptr, 0));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(locked.pBits) + locked.Pitch * y)[x] = maskPixel(x, y);
    system->UnlockRect();
    IDirect3DSurface9 *level = D3D9PieceObjects(OrigImagePieces(LookupGraph(graph, 0)->image))->faces[0];
    ASSERT_HRESULT_SUCCEEDED(device->UpdateSurface(system, nullptr, level, nullptr));
    system->Release();

    D3D9DeviceState.vertexShader20 = D3D9DeviceState.pixelShader20 = 1;
    G_D3D9_InitializeShaders();
    ASSERT_NE(G_D3D9_MaskPixelShader(1, 0), nullptr);
    const int32_t pipeline = GraphicsState.shaderPipeline;

    ASSERT_EQ(OpenMaskScreen(), 0);
    ASSERT_EQ(SetMaskSourceGraph(graph), 0);
    const uint32_t box = 0xF0A010u;
    struct Case {
        int channel, reverse;
    };
    for (const Case &c : {Case{0, 0}, Case{0, 1}, Case{1, 0}, Case{1, 1}}) {
        SCOPED_TRACE(testing::Message() << c.channel << " " << c.reverse);
        ClearBackBuffer();
        SetMaskSourceGraphChannel(c.channel);
        SetMaskTestReversed(c.reverse);
        QnTest::D3D9ObserverScope observe;
        // The box goes into the work surface without the shader path; the
        // pass decides by the setting alone.
        GraphicsState.shaderPipeline = 0;
        ASSERT_EQ(SaveMaskAreaBeforeDraw(0, 0, W, H), 0);
        ASSERT_HRESULT_SUCCEEDED(device->ColorFill(D3D9MaskScreenObjects.screenSurface, nullptr, 0xFF000000u | box));
        GraphicsState.shaderPipeline = 1;
        ASSERT_EQ(ApplyMaskAfterDraw(0, 0, W, H), 0);
        GraphicsState.shaderPipeline = pipeline;
        int shaderSet = 0;
        for (const D3D9ApiCall &call : QnTest::TakeD3D9Calls("SetPixelShader"))
            if (call.arguments[0] != 0)
                shaderSet += call.arguments[0] == reinterpret_cast<uintptr_t>(G_D3D9_MaskPixelShader(1, c.reverse));
        EXPECT_EQ(shaderSet, c.channel == 1 ? 1 : 0);
        const std::vector<uint32_t> picture = ReadBack();
        EXPECT_EQ(CountDiffering(picture, [&](int x, int y) {
            const uint32_t m = maskPixel(x, y);
            const int weight = c.channel == 0 ? int(m >> 24) : int(m >> 16 & 0xFF);   // of the target
            const int kept = c.reverse ? 255 - weight : weight;
            uint32_t out = 0;
            for (int shift = 0; shift < 24; shift += 8)
                out |= uint32_t((Channel(box, shift) * (255 - kept) + Channel(BACKGROUND, shift) * kept + 127) / 255)
                       << shift;
            return out;
        }, 1), 0);
    }
    // A mask graph that is gone is forgotten by the next pass.
    ReleaseGraph(graph);
    ClearBackBuffer();
    SetMaskTestReversed(0);
    PutMask([](int, int) { return uint8_t(0); });
    ASSERT_EQ(FillRectangle(0, 0, W, H, PackScreenColor(0, 0, 255)), 0);
    EXPECT_EQ(MaskScreenState.maskGraph, 0);
    EXPECT_EQ(CountDiffering(ReadBack(), [](int, int) { return 0x0000FFu; }, 0), 0);
}

// What a person sees: the same scene drawn through a round mask by the
// software renderer and by this back end, as it is and reversed.
void DrawMaskedScene(bool reversed)
{
    ASSERT_EQ(OpenMaskScreen(), 0);
    PutMask([](int x, int y) {
        const int dx = x - 160, dy = y - 120;
        return uint8_t(dx * dx + dy * dy <= 90 * 90 ? 0 : 0xFF);
    });
    SetMaskTestReversed(reversed ? 1 : 0);
    FillRectangle(0, 0, W, H, PackScreenColor(40, 40, 40));
    FillRectangle(20, 30, 200, 150, PackScreenColor(255, 0, 0));
    FillRectangle(120, 90, 300, 230, PackScreenColor(0, 128, 255));
    FillRectangle(60, 100, 260, 140, PackScreenColor(255, 255, 0));
    DrawRectangle(100, 60, 220, 180, PackScreenColor(255, 255, 255), 0);
    CloseMaskScreen();
}

TEST_F(D3D9MaskTest, TheRoundMaskSceneLooksAsTheSoftwareRendererDrawsIt)
{
    const int32_t deviceBits = GraphicsState.colorBits;
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed);
        // The software renderer draws on its own 32-bit screen whatever the desktop's depth.
        GraphicsState.colorBits = 32;
        GraphicsState.hardware = 0;
        GraphicsPlatformState.backEnd = GRAPHICS_BACKEND_NONE;
        SetScreenClearColor(0x10, 0x20, 0x30);
        ASSERT_EQ(ClearDrawScreen(), 0);
        DrawMaskedScene(reversed);
        std::vector<uint32_t> software(size_t(W) * H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                software[size_t(y) * W + x] = uint32_t(PeekScreenPixel(x, y)) & 0xFFFFFFu;
        GraphicsState.colorBits = deviceBits;
        GraphicsState.hardware = 1;
        GraphicsPlatformState.backEnd = GRAPHICS_BACKEND_D3D9;

        ClearBackBuffer();
        DrawMaskedScene(reversed);
        const std::vector<uint32_t> device = ReadBack();
        EXPECT_EQ(CountDiffering(device, [&](int x, int y) { return software[size_t(y) * W + x]; }, 0), 0);
        EXPECT_EQ((device[120 * W + 160] & 0xFFFFFFu) != Shown(BACKGROUND), !reversed);
        EXPECT_EQ((device[5 * W + 5] & 0xFFFFFFu) != Shown(BACKGROUND), reversed);
    }
}

} // namespace
