// The mask screen on Wine's Direct3D 11 device, with the library started on
// Direct3D 11: the mask image and mask screen made, grown with their
// contents kept and left alone at an equal size; the rectangle and bytes
// each update and fill sends (seen on UpdateSubresource); the render target
// while masking and after; and the dump at shut-down. Masked drawing as both
// device back ends show it is Filter/QnMaskRenderersTest.cpp.

#include "Windows/D3D11/QnD3D11Mask.h"
#include "Windows/D3D11/QnD3D11State.h"
#include "Windows/D3D11/QnD3D11Texture.h"

#include "QnApiObserver.h"
#include "QnD3D11TestSupport.h"
#include "QnLogCapture.h"
#include "Graphics/QnGraphTestImage.h"
#include "Filter/QnMask.h"
#include "Filter/QnMaskTestSupport.h"
#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsState.h"
#include "Windows/Graphics/QnGraphicsWin.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Quarn;
using namespace QnD3D11Test;

namespace {

constexpr int W = 320, H = 240;

// ---- What reached the device ----

// An UpdateSubresource call as it was made: the resource, its box, the
// source address and its pitch.
struct Upload {
    ID3D11Resource *resource = nullptr;
    bool hasBox = false;
    D3D11_BOX box = {};
    const uint8_t *data = nullptr;
    UINT pitch = 0;
};
struct SeenCall {
    std::string method;
    Upload upload;
};
using Seen = QnTest::ObservedCalls<SeenCall>;

void Observe(D3D11ApiCall &call)
{
    SeenCall seen;
    seen.method = call.method;
    if (seen.method == "UpdateSubresource") {
        seen.upload.resource = reinterpret_cast<ID3D11Resource *>(call.arguments[0]);
        const auto *box = reinterpret_cast<const D3D11_BOX *>(call.arguments[2]);
        seen.upload.hasBox = box != nullptr;
        if (box != nullptr) seen.upload.box = *box;
        seen.upload.data = reinterpret_cast<const uint8_t *>(call.arguments[3]);
        seen.upload.pitch = static_cast<UINT>(call.arguments[4]);
    }
    Seen::Add(seen);
}
using Observing = QnTest::ObserverScope<SeenCall, D3D11ApiObserver>;

std::vector<Upload> Uploads(const std::vector<SeenCall> &calls)
{
    std::vector<Upload> uploads;
    for (const SeenCall &c : calls)
        if (c.method == "UpdateSubresource") uploads.push_back(c.upload);
    return uploads;
}

uint32_t Rgb(uint32_t rgba) { return (rgba & 0xFF) << 16 | (rgba & 0xFF00) | (rgba >> 16 & 0xFF); }

// The library started on Direct3D 11 in a 320 x 240 window; each test
// starts without a mask screen, the whole screen as draw area, black.
class D3D11MaskTest : public LibraryOnD3D11Suite {
protected:
    void SetUp() override
    {
        ASSERT_EQ(G_Hw_GetApiKind(), GRAPHICS_API_KIND_D3D11);
        SelectDrawTarget(SCREEN_BACK);
        SelectBlendMode(BLEND_NONE, 255);
        SetBrightColor(255, 255, 255);
        SetDrawClipRect(0, 0, W, H);
        ASSERT_EQ(FillRectangle(0, 0, W, H, PackScreenColor(0, 0, 0)), 0);
        ASSERT_EQ(G_D3D11_FlushVertexBatch(-1, 0), 0);
    }
    void TearDown() override
    {
        QnTest::EndMasking(W, H);
        ReleaseAllGraphs(0);
        G_D3D11_FlushVertexBatch(-1, 0);
    }
};

const D3D11MaskScreenObjectsRecord &Mask() { return D3D11MaskScreenObjects; }

// ---- Creation and growth ----------------------------------------------------------------------------

TEST_F(D3D11MaskTest, GrowingKeepsBothContentsAndMovesTheBoundSlot)
{
    // Made at 640 x 480 with a byte pattern in the buffer and a colour in
    // the mask screen, drawn into while the mask is in use.
    SetDrawClipRect(0, 0, 800, 600);
    ASSERT_EQ(CreateMaskScreenBuffer(1, 640, 480), 0);
    MaskScreenStateRecord &s = MaskScreenState;
    s.maskScreenCreated = 1;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) s.buffer[y * s.pitch + x] = static_cast<uint8_t>(x * 7 + y * 3 + 1);
    const RECT all = {0, 0, 640, 480};
    ASSERT_EQ(G_D3D11_MaskUpdateTexture(&all), 0);
    const FLOAT colour[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    G_D3D11_ApiClearRenderTargetView(Mask().screenRtv, colour);
    ASSERT_EQ(EnableMaskDraw(1), 0);
    ASSERT_EQ(D3D11BoundState.targetTextures[0], Mask().screenTexture);
    const int textures = D3D11DeviceState.objectCounts[D3D11_OBJECT_Texture2D];

    ASSERT_EQ(CreateMaskScreenBuffer(1, 800, 600), 0);
    ASSERT_NE(Mask().screenTexture, nullptr);
    EXPECT_EQ(Mask().previousTexture, nullptr);
    EXPECT_EQ(D3D11DeviceState.objectCounts[D3D11_OBJECT_Texture2D], textures);
    EXPECT_EQ(D3D11BoundState.targetTextures[0], Mask().screenTexture);
    EXPECT_EQ(D3D11BoundState.targetViews[0], Mask().screenRtv);

    D3D11_TEXTURE2D_DESC desc = {};
    Mask().imageTexture->GetDesc(&desc);
    EXPECT_EQ(desc.Format, DXGI_FORMAT_R8_UNORM);
    EXPECT_EQ(desc.Width, 800u);
    EXPECT_EQ(desc.Height, 600u);
    const std::vector<uint8_t> bytes = ReadSubresource(Mask().imageTexture, 0);
    ASSERT_EQ(bytes.size(), 800u * 600u);
    int wrongBytes = 0;
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x) {
            const uint8_t want = x < 640 && y < 480 ? static_cast<uint8_t>(x * 7 + y * 3 + 1) : 0;
            wrongBytes += bytes[static_cast<size_t>(y * 800 + x)] != want;
        }
    EXPECT_EQ(wrongBytes, 0);

    Mask().screenTexture->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 800u);
    EXPECT_EQ(desc.Height, 600u);
    EXPECT_EQ(desc.BindFlags, UINT(D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET));
    const std::vector<uint32_t> screen = ReadPixels(Mask().screenTexture);
    ASSERT_EQ(screen.size(), 800u * 600u);
    const uint32_t kept = Rgb(screen[0]);
    EXPECT_EQ(kept, 0x336699u);
    int wrongPixels = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) wrongPixels += Rgb(screen[static_cast<size_t>(y * 800 + x)]) != kept;
    EXPECT_EQ(wrongPixels, 0);

    // The same size again (or a smaller one) asks nothing of the device.
    {
        Observing observing(SetD3D11ApiObserver, Observe);
        ASSERT_EQ(CreateMaskScreenBuffer(1, 640, 480), 0);
        ASSERT_EQ(CreateMaskScreenBuffer(1, 800, 600), 0);
        EXPECT_TRUE(Seen::Take().empty());
    }
    EXPECT_EQ(D3D11DeviceState.objectCounts[D3D11_OBJECT_Texture2D], textures);
}

TEST_F(D3D11MaskTest, CreationLogsAndFailsWithoutTheFormats)
{
    struct Case {
        int entry;
        const wchar_t *text;
    };
    const Case cases[] = {
        {47, L"マスク描画用カラーバッファで使用できるテクスチャフォーマットがありませんでした"},
        {48, L"マスク描画用アルファチャンネルバッファで使用できるテクスチャフォーマットがありませんでした"},
    };
    for (const Case &c : cases) {
        DXGI_FORMAT &format = D3D11DeviceState.colorFormats.formats[c.entry];
        const DXGI_FORMAT saved = format;
        format = DXGI_FORMAT_UNKNOWN;
        QnTest::LogCapture log;
        EXPECT_EQ(G_D3D11_MaskScreenSetupStep1(W, H), -1) << c.entry;
        format = saved;
        EXPECT_EQ(log.entries(), std::vector<std::wstring>{c.text}) << c.entry;
        EXPECT_EQ(Mask().screenTexture, nullptr) << c.entry;
        EXPECT_EQ(Mask().imageTexture, nullptr) << c.entry;
    }
}

// ---- Uploads -----------------------------------------------------------------------------------------

TEST_F(D3D11MaskTest, UpdatesAndFillsSendTheirRectangleFromTheBuffer)
{
    ASSERT_EQ(OpenMaskScreen(), 0);
    const MaskScreenStateRecord &s = MaskScreenState;
    struct Case {
        const char *name;
        RECT drawArea;
        RECT rect;    // the update's; left > right: the fill
        int graphWidth, graphHeight;
        bool sent;
        RECT box;
    };
    const Case cases[] = {
        {"update", {0, 0, W, H}, {10, 20, 30, 40}, W, H, true, {10, 20, 30, 40}},
        {"update across the draw area's corner", {0, 0, 100, 100}, {90, 95, 130, 140}, W, H, true, {90, 95, 100, 100}},
        {"update outside the draw area", {0, 0, 100, 100}, {150, 10, 170, 20}, W, H, false, {}},
        {"draw area larger than the mask screen", {0, 0, 640, 480}, {300, 200, 400, 300}, W, H, true,
         {300, 200, W, H}},
        {"fill", {0, 0, W, H}, {1, 0, 0, 0}, W, H, true, {0, 0, W, H}},
        {"fill, graph mode larger than the mask screen", {0, 0, W, H}, {1, 0, 0, 0}, 640, 480, true, {0, 0, W, H}},
        {"fill, graph mode smaller", {0, 0, W, H}, {1, 0, 0, 0}, 100, 50, true, {0, 0, 100, 50}},
    };
    const int graphWidth = GraphicsState.graphWidth, graphHeight = GraphicsState.graphHeight;
    for (const Case &c : cases) {
        GraphicsState.drawArea = c.drawArea;
        GraphicsState.graphWidth = c.graphWidth;
        GraphicsState.graphHeight = c.graphHeight;
        Observing observing(SetD3D11ApiObserver, Observe);
        const bool fill = c.rect.left > c.rect.right;
        EXPECT_EQ(fill ? G_D3D11_MaskFillScreen(1) : G_D3D11_MaskUpdateTexture(&c.rect), 0) << c.name;
        const std::vector<Upload> uploads = Uploads(Seen::Take());
        GraphicsState.graphWidth = graphWidth;
        GraphicsState.graphHeight = graphHeight;
        if (!c.sent) {
            EXPECT_TRUE(uploads.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(uploads.size(), 1u) << c.name;
        const Upload &u = uploads[0];
        EXPECT_EQ(u.resource, Mask().imageTexture) << c.name;
        ASSERT_TRUE(u.hasBox) << c.name;
        EXPECT_EQ(u.box.left, UINT(c.box.left)) << c.name;
        EXPECT_EQ(u.box.top, UINT(c.box.top)) << c.name;
        EXPECT_EQ(u.box.right, UINT(c.box.right)) << c.name;
        EXPECT_EQ(u.box.bottom, UINT(c.box.bottom)) << c.name;
        EXPECT_EQ(u.box.front, 0u) << c.name;
        EXPECT_EQ(u.box.back, 1u) << c.name;
        EXPECT_EQ(u.data, s.buffer + c.box.top * s.pitch + c.box.left) << c.name;
        EXPECT_EQ(u.pitch, UINT(s.pitch)) << c.name;
    }
    GraphicsState.drawArea = {0, 0, W, H};

    // What arrives is the buffer's bytes.
    for (int y = 20; y < 40; ++y)
        for (int x = 10; x < 30; ++x) s.buffer[y * s.pitch + x] = static_cast<uint8_t>(x + 10 * y);
    const RECT rect = {10, 20, 30, 40};
    ASSERT_EQ(G_D3D11_MaskUpdateTexture(&rect), 0);
    const std::vector<uint8_t> bytes = ReadSubresource(Mask().imageTexture, 0);
    ASSERT_EQ(bytes.size(), size_t(W) * H);
    int wrong = 0;
    for (int y = 18; y < 42; ++y)
        for (int x = 8; x < 32; ++x)
            wrong += bytes[static_cast<size_t>(y * W + x)] != s.buffer[y * s.pitch + x];
    EXPECT_EQ(wrong, 0);
}

// ---- The render target ----------------------------------------------------------------------------------

TEST_F(D3D11MaskTest, MaskScreenStandsInForTheTargetUntilMaskingStops)
{
    const int graph = CreateScreenGraph(W, H, 1);
    ASSERT_GT(graph, 0);
    ASSERT_EQ(OpenMaskScreen(), 0);
    ASSERT_EQ(EnableMaskDraw(1), 0);
    EXPECT_EQ(D3D11BoundState.targetTextures[0], Mask().screenTexture);
    EXPECT_EQ(D3D11BoundState.targetViews[0], Mask().screenRtv);

    // A new draw target while masking: still the mask screen in slot 0.
    ASSERT_EQ(SelectDrawTarget(graph), 0);
    EXPECT_EQ(D3D11BoundState.targetTextures[0], Mask().screenTexture);

    // Masking off: the graph, and the draw area as the viewport.
    SetDrawClipRect(10, 20, 200, 220);
    G_D3D11_StateSetViewportRect(0.0f, 0.0f, 1.0f, 1.0f);
    ASSERT_EQ(EnableMaskDraw(0), 0);
    EXPECT_EQ(D3D11BoundState.targetTextures[0], G_D3D11_FirstDrawnPiece(LookupLoadedGraph(graph))->texture);
    const D3D11_VIEWPORT &v = D3D11BoundState.viewport;
    EXPECT_EQ(v.TopLeftX, 10.0f);
    EXPECT_EQ(v.TopLeftY, 20.0f);
    EXPECT_EQ(v.Width, 190.0f);
    EXPECT_EQ(v.Height, 200.0f);

    // Back on the screen, masking on and off again.
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    ASSERT_EQ(EnableMaskDraw(1), 0);
    EXPECT_EQ(D3D11BoundState.targetTextures[0], Mask().screenTexture);
    ASSERT_EQ(EnableMaskDraw(0), 0);
    EXPECT_EQ(D3D11BoundState.targetTextures[0], G_D3D11_GetScreenTexture());

    // Closing the mask screen while it is bound leaves the real target bound.
    ASSERT_EQ(EnableMaskDraw(1), 0);
    MaskScreenState.useMask = 0;   // as a device release finds it: no switch-off first
    EXPECT_EQ(G_D3D11_MaskReleaseSurfaces(), 0);
    EXPECT_EQ(D3D11BoundState.targetTextures[0], G_D3D11_GetScreenTexture());
    EXPECT_EQ(Mask().screenTexture, nullptr);
    EXPECT_EQ(Mask().imageTexture, nullptr);
}

} // namespace
