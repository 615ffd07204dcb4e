// The programmable 2D path of the Direct3D 9 back end against its
// fixed-function path on Wine's device: every blend mode, untextured and
// textured, with the graph's colour ignored or not, opaque, blended by the
// texture's alpha or alpha-tested, drawn through the front end once with the
// base pixel shaders and once after the front end turned the shader path
// off; both pictures read back from the render target and compared cell by
// cell within 1 per channel (both paths round c * k / 255 on this device).

#include "QnD3D9TestDevice.h"
#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphicsState.h"
#include "Windows/D3D9/QnD3D9.h"
#include "Windows/D3D9/QnD3D9DrawPrep.h"
#include "Quarn.h"
#include "Quarn/QnGraphicsShape.h"
#include "Quarn/QnGraphicsSwitch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

constexpr int W = 320, H = 240, CELL = 16, COLUMNS = W / CELL;

// A 16 x 16 graph whose colours run across the cell and whose alpha takes
// the values that matter to blending and to the alpha test (0, below and
// above the test's 16, half, almost and fully opaque).
uint32_t CellTexel(int x, int y)
{
    static constexpr uint32_t Alphas[8] = {0x00, 0x0C, 0x11, 0x40, 0x80, 0xC0, 0xF0, 0xFF};
    const uint32_t r = uint32_t(x * 16 + 8), g = uint32_t(y * 16 + 8), b = uint32_t(x * y * 7 + 30) & 0xFF;
    return Alphas[(x + 3 * y) % 8] << 24 | r << 16 | g << 8 | b;
}

// The background under cell i: a different colour for every cell, so that
// the modes that read the destination see many.
uint32_t Background(int i)
{
    return 0xFF000000u | uint32_t(i * 37 + 20) % 256 << 16 | uint32_t(i * 91 + 60) % 256 << 8 |
           uint32_t(250 - i * 13 % 240);
}

enum Transparency { NONE, BLEND, TEST };
const char *const TransparencyNames[3] = {"opaque", "blended", "alpha-tested"};

struct Case {
    int mode, textured, ignoreColor, transparency;
    std::string Name() const
    {
        char text[96];
        std::snprintf(text, sizeof text, "blend mode %d, %s, ignore colour %d, %s", mode,
                      textured ? "textured" : "untextured", ignoreColor, TransparencyNames[transparency]);
        return text;
    }
};

std::vector<Case> AllCases()
{
    std::vector<Case> cases;
    for (int mode = 0; mode < D3D9_BLEND_MODE_ROWS; ++mode)
        for (int textured = 0; textured < 2; ++textured)
            for (int ignoreColor = 0; ignoreColor < 2; ++ignoreColor)
                for (int transparency = NONE; transparency <= TEST; ++transparency)
                    cases.push_back({mode, textured, ignoreColor, transparency});
    return cases;
}

std::vector<uint32_t> ReadTarget()
{
    G_D3D9_FlushVertexBatch(-1, 0);
    G_D3D9_EndSceneIfNeeded();
    IDirect3DSurface9 *target = nullptr;
    D3D9DeviceState.device->GetRenderTarget(0, &target);
    if (target == nullptr) return std::vector<uint32_t>(size_t(W) * H, 0xDEADBEEFu);
    std::vector<uint32_t> pixels = QnTest::ReadD3D9Surface(target, W, H);
    target->Release();
    return pixels;
}

// The library on the software renderer with the test's own device as
// start-up makes it, the built-in shaders made, and the front end's
// hardware path pointed at this back end.
class D3D9ShaderPathTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(QnTest::StartD3D9TestSuite()); }
    static void TearDownTestSuite() { QnTest::EndD3D9TestSuite(); }
    void SetUp() override
    {
        ASSERT_NE(D3D9DeviceState.device, nullptr);
        saved_ = GraphicsState;
        savedBackEnd_ = QnTest::PointFrontEndAtD3D9();
        ASSERT_NE(savedBackEnd_, -1);
        D3D9StateCache = {};
        ASSERT_EQ(G_D3D9_SetDefaultStates(), 0);
        GraphicsState.drawArea = RECT{0, 0, W, H};
        GraphicsState.drawAreaF[0] = GraphicsState.drawAreaF[1] = 0;
        GraphicsState.drawAreaF[2] = float(W), GraphicsState.drawAreaF[3] = float(H);
        GraphicsState.textureFilterMode = 0;
        GraphicsState.zEnable2D = 0;
        GraphicsState.depth2D = 0.25f;
        G_D3D9_DropBatchVertices();
    }
    void TearDown() override
    {
        G_D3D9_DropBatchVertices();
        G_D3D9_SetDrawTexture(nullptr);
        G_D3D9_EndSceneIfNeeded();
        ReleaseAllGraphs(0);
        G_D3D9_ReleaseStagingPool();
        GraphicsPlatformState.backEnd = savedBackEnd_;
        RegisterGraphicsBackEnd(GRAPHICS_BACKEND_D3D9, nullptr);
        GraphicsState = saved_;
        D3D9StateCache = {};
    }

    GraphicsStateRecord saved_ = {};
    int savedBackEnd_ = 0;
};

// Every case in its own cell over its own background (all copied in at
// once), drawn as a program
// draws: the blend mode with a parameter, a draw colour, the graph's colour
// ignored or not, then the graph (or a filled box of a colour) at the cell.
// An alpha-tested draw is that of a graph created for the alpha test, which
// this graph is made to be for the draw.
void DrawCases(const std::vector<Case> &cases, int graph)
{
    IDirect3DDevice9 *device = D3D9DeviceState.device;
    IDirect3DSurface9 *backgrounds = nullptr, *target = nullptr;
    D3DLOCKED_RECT locked = {};
    if (SUCCEEDED(device->CreateOffscreenPlainSurface(W, H, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &backgrounds,
                                                      nullptr)) &&
        SUCCEEDED(backgrounds->LockRect(&locked, nullptr, 0))) {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                static_cast<uint32_t *>(static_cast<void *>(static_cast<uint8_t *>(locked.pBits) + locked.Pitch * y))[x] =
                    Background(y / CELL * COLUMNS + x / CELL);
        backgrounds->UnlockRect();
        device->GetRenderTarget(0, &target);
        EXPECT_HRESULT_SUCCEEDED(device->UpdateSurface(backgrounds, nullptr, target, nullptr));
    }
    if (target != nullptr) target->Release();
    if (backgrounds != nullptr) backgrounds->Release();
    GRAPHDATA *data = LookupGraph(graph, 0);
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        const int x = int(i) % COLUMNS * CELL, y = int(i) / COLUMNS * CELL;
        SelectBlendMode(c.mode, 160);
        SetBrightColor(230, 170, 90);
        SetIgnoreGraphColor(c.ignoreColor);
        if (!c.textured) {
            DrawRectangle(x, y, x + CELL, y + CELL, PackScreenColor(200, 110, 40), 1);
            continue;
        }
        data->image->request.alphaChannel = c.transparency == TEST ? 0 : 1;
        data->image->request.alphaTest = c.transparency == TEST ? 1 : 0;
        PutGraph(x, y, graph, c.transparency != NONE);
        data->image->request.alphaChannel = 1;
        data->image->request.alphaTest = 0;
    }
    G_D3D9_FlushVertexBatch(-1, 0);
}

// The cell's first pixel that differs by more than 1 on a channel, or -1.
int FirstDiffering(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b, int i)
{
    const int x0 = i % COLUMNS * CELL, y0 = i / COLUMNS * CELL;
    for (int y = y0; y < y0 + CELL; ++y)
        for (int x = x0; x < x0 + CELL; ++x)
            for (int shift = 0; shift < 24; shift += 8) {
                const int d = int(a[size_t(y) * W + x] >> shift & 0xFF) - int(b[size_t(y) * W + x] >> shift & 0xFF);
                if (d > 1 || d < -1) return y * W + x;
            }
    return -1;
}

TEST_F(D3D9ShaderPathTest, EveryBlendModeDrawsOnTheShaderPathAsOnTheFixedStages)
{
    QnTest::D3D9ShaderPathScope shaders;
    ASSERT_EQ(GraphicsState.shaderPipeline, 1);
    BASEIMAGE image = {};
    ASSERT_EQ(CreateArgb8BaseImage(CELL, CELL, &image), 0);
    for (int y = 0; y < CELL; ++y)
        for (int x = 0; x < CELL; ++x) {
            const uint32_t texel = CellTexel(x, y);
            std::memcpy(static_cast<uint8_t *>(image.pixels) + size_t(image.pitch) * y + x * 4u, &texel, 4);
        }
    const int graph = MakeGraphFromBaseImage(&image);
    FreeBaseImagePixels(&image);
    ASSERT_GT(graph, 0);
    const std::vector<Case> cases = AllCases();
    ASSERT_LE(cases.size(), size_t(COLUMNS * (H / CELL)));

    DrawCases(cases, graph);
    EXPECT_EQ(D3D9StateCache.pixelShaderIsBase, 1) << "the shader path was not taken";
    const std::vector<uint32_t> shader = ReadTarget();

    ASSERT_EQ(SetShaderPipelineUse(0), 0);
    DrawCases(cases, graph);
    EXPECT_EQ(D3D9StateCache.pixelShader, nullptr) << "the fixed path was not taken";
    const std::vector<uint32_t> fixed = ReadTarget();
    ASSERT_EQ(SetShaderPipelineUse(1), 0);

    int untouched = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const int at = FirstDiffering(shader, fixed, int(i));
        if (at >= 0)
            ADD_FAILURE() << cases[i].Name() << ": (" << at % W << ", " << at / W << ") shader " << std::hex
                          << (shader[size_t(at)] & 0xFFFFFF) << ", fixed " << (fixed[size_t(at)] & 0xFFFFFF);
        const int x = int(i) % COLUMNS * CELL, y = int(i) / COLUMNS * CELL;
        untouched += (fixed[size_t(y + 5) * W + x + 6] & 0xFFFFFF) == (Background(int(i)) & 0xFFFFFF);
    }
    // The cells show the draws, not the backgrounds left alone.
    EXPECT_LT(untouched, int(cases.size()) / 4);
}

} // namespace
