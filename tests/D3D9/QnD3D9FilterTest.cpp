// The graph filters and blends on Wine's Direct3D 9 device, what this back
// end alone has (each filter, basic blend, channel mix and YUV conversion
// against the software loops, and a cut or divided graph filtered, are the
// renderers' shared suite, Filter/QnGraphFilterRenderersTest.cpp): the
// mixes' shader choice and the premultiplied mix, the resamplings against
// the software loops; the work textures an in-place filter takes and the
// result copied back; the passes without programmable shaders writing
// straight into the destination; and the filter scene (the filters and a
// few blends of the benchmarks' image-like data in a grid) on the back
// buffer against the software renderer's screen.

#include "Windows/D3D9/QnD3D9Filter.h"

#include "QnD3D9TestDevice.h"
#include "../Graphics/QnShapeScene.h"
#include "QnLogCapture.h"
#include "Filter/QnFilterRendererPixels.h"
#include "Filter/QnGraphFilter.h"
#include "Filter/QnGraphFilterPixels.h"
#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsShader.h"
#include "Graphics/QnGraphicsState.h"
#include "Windows/D3D9/QnD3D9Shader.h"
#include "Windows/D3D9/QnD3D9Texture.h"
#include "Windows/Graphics/QnGraphicsWin.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Quarn;
using QnFilterTest::BlendPixel;
using QnFilterTest::CountDiffering;
using QnFilterTest::Pixel;
using QnFilterTest::SIDE;

namespace {

// A drawable graph holding the pixels.
int DrawableGraphOf(int width, int height, const std::function<uint32_t(int, int)> &pixel)
{
    BASEIMAGE image = QnTest::MakeArgbImage(width, height, pixel);
    const int graph = CreateScreenGraph(width, height, 1);
    EXPECT_GT(graph, 0);
    EXPECT_EQ(BltBaseImageToGraph(&image, nullptr, 0, 0, graph, 0), 0);
    FreeBaseImagePixels(&image);
    return graph;
}
int DrawableGraph(const std::function<uint32_t(int, int)> &pixel) { return DrawableGraphOf(SIDE, SIDE, pixel); }

std::vector<uint32_t> GraphPixels(int graph, int width = SIDE, int height = SIDE)
{
    G_Hw_FlushVertexBatch(0);
    G_D3D9_EndSceneIfNeeded();
    const TEXTUREPIECE *piece = LookupLoadedGraph(graph)->drawList.pieces[0].piece;
    return QnTest::ReadD3D9Surface(D3D9PieceObjects(piece)->faces[0], width, height);
}

class D3D9FilterTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(QnTest::StartD3D9TestSuite()); }
    static void TearDownTestSuite() { QnTest::EndD3D9TestSuite(); }
    void SetUp() override
    {
        D3D9DeviceStateRecord &d = D3D9DeviceState;
        saved_ = GraphicsState;
        savedBackEnd_ = QnTest::PointFrontEndAtD3D9();
        ASSERT_NE(savedBackEnd_, -1);
        ASSERT_EQ(d.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &d.backBuffer), D3D_OK);
        D3D9StateCache = {};
        ASSERT_EQ(G_D3D9_SetDefaultStates(), 0);
        d.vertexShader20 = d.pixelShader20 = d.vertexShader30 = d.pixelShader30 = 1;
        G_D3D9_InitializeShaders();
        ASSERT_EQ(GraphicsState.shaderPipeline, 1);
        ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    }
    void TearDown() override
    {
        D3D9DeviceStateRecord &d = D3D9DeviceState;
        SelectDrawTarget(SCREEN_BACK);
        DeleteAllShaderHandles();
        ReleaseAllGraphs(0);
        G_D3D9_ReleaseAllShaders();
        G_D3D9_FreeBaseShaderCode();
        G_D3D9_ReleaseStagingPool();
        d.backBuffer->Release();
        d.backBuffer = nullptr;
        GraphicsPlatformState.backEnd = savedBackEnd_;
        RegisterGraphicsBackEnd(GRAPHICS_BACKEND_D3D9, nullptr);
        GraphicsState = saved_;
    }

    // The call on a fresh destination (filled with the marker colour), once
    // on the shader path and once by the software loops; both results.
    using Results = QnFilterTest::ShaderAndSoftware;
    template <class Call> Results RunBoth(Call call)
    {
        const auto read = [](int graph) { return GraphPixels(graph); };
        const auto release = [](int graph) { ReleaseGraph(graph); };
        return QnFilterTest::RunShaderAndSoftware(QnFilterTest::MarkedScreenGraph, read, release, call);
    }

    GraphicsStateRecord saved_ = {};
    int savedBackEnd_ = 0;
};


// ---- Channel mixes ------------------------------------------------------------------------------

// The pack's, the named and the general shaders, straight through the
// front end against the software mix: pure channel moves, so exact.
TEST_F(D3D9FilterTest, AMixFromTheBlendGraphSwapsTheGraphsForTheCallOnly)
{
    const int source = DrawableGraph([](int x, int y) { return Pixel(x, y, false); });
    const int blend = DrawableGraph([](int x, int y) { return BlendPixel(x, y, false); });
    const int destination = CreateScreenGraph(SIDE, SIDE, 1);
    FilterCallRecord info = {};
    info.kind = 1;
    info.type = GRAPH_BLEND_RGBA_MIX;
    info.source = source;
    info.blendGraph = blend;
    info.destination = destination;
    info.blendRatio = 1.0f;
    info.passCount = 1;
    info.sourceRect[2] = info.sourceRect[3] = SIDE;
    info.scaleFactor = 1;
    GraphFilterParamBlock params = {};
    ASSERT_EQ(G_D3D9_FilterBegin(&info, &params), 0);
    int pass = source, work = destination;
    ASSERT_EQ(G_D3D9_FilterPrepareGraphs(&info, &pass, &work), 0);
    ASSERT_EQ(work, destination);
    // Grey of the blend's green, alpha of the source's red: the named
    // shader with the graphs swapped.
    EXPECT_EQ(G_D3D9_BlendRgbaMix(&info, 5, 5, 5, 0, 0), 0);
    EXPECT_EQ(G_D3D9_FilterEnd(), 0);
    EXPECT_EQ(info.source, source);
    EXPECT_EQ(info.blendGraph, blend);
    const int shader = GraphFilterShaderCache()[87 + (1 * 4 + 0) * 2];
    EXPECT_GT(shader, 0);
    const std::vector<uint32_t> got = GraphPixels(destination);
    for (int y = 0; y < SIDE; ++y)
        for (int x = 0; x < SIDE; ++x) {
            const uint32_t g = BlendPixel(x, y, false) >> 8 & 0xFF, a = Pixel(x, y, false) >> 16 & 0xFF;
            ASSERT_EQ(got[size_t(y) * SIDE + x], a << 24 | g << 16 | g << 8 | g) << x << "," << y;
        }
    // A selector naming no channel is refused before anything is drawn.
    EXPECT_EQ(G_D3D9_BlendRgbaMix(&info, 0, 1, 8, 3, 0), -1);
    ReleaseGraph(destination);
    ReleaseGraph(source);
    ReleaseGraph(blend);
}

TEST_F(D3D9FilterTest, EveryChannelMixPackEntryCreatesOnTheDevice)
{
    ASSERT_TRUE(D3D9ShaderArchive.baseUnpacked);
    for (int entry = 0; entry < D3D9_CHANNEL_MIX_SHADER_COUNT; ++entry) {
        ASSERT_NE(D3D9ShaderArchive.channelMixCode[entry], nullptr) << entry;
        const int shader = CreatePixelShaderFromMemory(D3D9ShaderArchive.channelMixCode[entry],
                                                       D3D9ShaderArchive.channelMixSize[entry]);
        ASSERT_GT(shader, 0) << entry;
        DeleteShaderHandle(shader);
    }
}

TEST_F(D3D9FilterTest, APremultipliedMixTakesEachColourStraightAndPremultipliesItByTheAlphaMoved)
{
    const int source = DrawableGraph([](int x, int y) { return Pixel(x, y, true); });
    const int blend = DrawableGraph([](int x, int y) { return BlendPixel(x, y, true); });
    struct Mix {
        int r, g, b, a;
    };
    // The pack, a named shader and the general one.
    for (const Mix m : {Mix{2, 0, 1, 3}, Mix{0, 1, 2, 7}, Mix{6, 1, 4, 3}}) {
        const Results results = RunBoth([&](int destination) {
            return ApplyGraphBlendTo(source, blend, destination, 255, GRAPH_BLEND_PMA_RGBA_MIX, m.r, m.g, m.b, m.a);
        });
        const std::string what = "premultiplied mix " + std::to_string(m.r) + std::to_string(m.g) +
                                 std::to_string(m.b) + std::to_string(m.a);
        // Each colour unpremultiplied by the alpha of its own graph, then
        // multiplied by the alpha moved.
        std::vector<uint32_t> want(results.shader.size());
        for (int y = 0; y < SIDE; ++y)
            for (int x = 0; x < SIDE; ++x) {
                const uint32_t pixels[2] = {Pixel(x, y, true), BlendPixel(x, y, true)};
                const auto channel = [&](int k) {
                    const uint32_t p = pixels[k / 4];
                    const int shift = k % 4 == 3 ? 24 : 16 - 8 * (k % 4);
                    const double value = double(p >> shift & 0xFF), alpha = double(p >> 24);
                    return k % 4 == 3 ? value / 255.0 : std::min(1.0, value / std::max(alpha, 0.5));
                };
                const double a = channel(m.a);
                const auto byte = [](double v) { return uint32_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
                want[size_t(y) * SIDE + x] = byte(a) << 24 | byte(channel(m.r) * a) << 16 |
                                             byte(channel(m.g) * a) << 8 | byte(channel(m.b) * a);
            }
        EXPECT_EQ(CountDiffering(results.shader, want, 1, what), 0) << what;
    }
    ReleaseGraph(source);
    ReleaseGraph(blend);
}

// ---- Resampling ---------------------------------------------------------------------------------

// Bicubic (the interpolating cubic) and Lanczos-3 have no software twin:
// their pictures are checked against what the kernels promise.
struct Resampler {
    const char *name;
    int type;
    double overshoot;   // the kernel's largest ring past a step, of the step
    int radius;
    double (*kernel)(double distance);
};
double CatmullRom(double d)
{
    d = std::abs(d);
    return d < 1 ? (1.5 * d - 2.5) * d * d + 1 : d < 2 ? ((-0.5 * d + 2.5) * d - 4) * d + 2 : 0;
}
double Lanczos3(double d)
{
    if (std::abs(d) < 1e-9) return 1;
    if (std::abs(d) >= 3) return 0;
    const double pi = 3.14159265358979323846;
    return 3 * std::sin(pi * d) * std::sin(pi * d / 3) / (pi * pi * d * d);
}
constexpr Resampler RESAMPLERS[] = {{"bicubic", GRAPH_FILTER_BICUBIC, 0.075, 2, CatmullRom},
                                    {"lanczos3", GRAPH_FILTER_LANCZOS3, 0.10, 3, Lanczos3}};

// One output row of a resampled row of texels (edges repeated), pixel
// centres on pixel centres, the weights divided by their sum.
std::vector<double> ResampledRow(const Resampler &k, const std::vector<double> &row, int width)
{
    std::vector<double> out(size_t(width), 0.0);
    const int n = int(row.size());
    for (int x = 0; x < width; ++x) {
        const double place = (x + 0.5) * n / width - 0.5;
        const int left = int(std::floor(place));
        double sum = 0, weights = 0;
        for (int i = left - k.radius + 1; i <= left + k.radius; ++i) {
            const double w = k.kernel(place - i);
            sum += w * row[size_t(std::clamp(i, 0, n - 1))];
            weights += w;
        }
        out[size_t(x)] = sum / weights;
    }
    return out;
}

TEST_F(D3D9FilterTest, AResampledConstantPictureStaysConstant)
{
    const uint32_t colour = 0xC0285AE6u;
    const int source = DrawableGraphOf(32, 32, [colour](int, int) { return colour; });
    for (const Resampler &k : RESAMPLERS) {
        struct Size {
            int width, height;
        };
        // Up by two, up by an uneven step, down.
        for (const Size size : {Size{64, 64}, Size{59, 37}, Size{20, 13}}) {
            const int destination = CreateScreenGraph(SIDE, SIDE, 1);
            FillGraphColor(destination, 10, 200, 30, 77, 0);
            ASSERT_EQ(ApplyGraphFilterTo(source, destination, k.type, size.width, size.height), 0);
            std::vector<uint32_t> want(size_t(SIDE) * SIDE, 0x4D0AC81Eu);
            for (int y = 0; y < size.height; ++y)
                for (int x = 0; x < size.width; ++x) want[size_t(y) * SIDE + x] = colour;
            const std::string what = std::string(k.name) + " " + std::to_string(size.width) + "x" +
                                     std::to_string(size.height);
            // The output has the size asked: the rest keeps the marker.
            EXPECT_EQ(CountDiffering(GraphPixels(destination), want, 1, what), 0) << what;
            ReleaseGraph(destination);
        }
    }
    ReleaseGraph(source);
}

TEST_F(D3D9FilterTest, AResampledStepRisesOnceWithinTheKernelsRing)
{
    // A vertical edge from 60 to 200 between columns 15 and 16, doubled:
    // the rise falls between output columns 31 and 32.
    const int source = DrawableGraphOf(32, 32, [](int x, int) { return x < 16 ? 0xFF3C3C3Cu : 0xFFC8C8C8u; });
    for (const Resampler &k : RESAMPLERS) {
        const int destination = CreateScreenGraph(SIDE, SIDE, 1);
        ASSERT_EQ(ApplyGraphFilterTo(source, destination, k.type, 64, 64), 0);
        const std::vector<uint32_t> got = GraphPixels(destination);
        const double ring = k.overshoot * (200 - 60) + 1;
        std::vector<double> texels(32);
        for (int x = 0; x < 32; ++x) texels[size_t(x)] = x < 16 ? 60 : 200;
        const std::vector<double> want = ResampledRow(k, texels, 64);
        for (int y = 0; y < 64; ++y) {
            // The kernel's own values, within 2 for the float weights and
            // the rounding to bytes.
            for (int x = 0; x < 64; ++x) {
                ASSERT_NEAR(double(got[size_t(y) * SIDE + x] & 0xFF), want[size_t(x)], 2.0) << k.name << " " << x;
            }
            for (int x = 0; x < 64; ++x) {
                const uint32_t pixel = got[size_t(y) * SIDE + x];
                const int v = int(pixel & 0xFF);
                ASSERT_EQ(pixel >> 24, 0xFFu) << k.name;
                ASSERT_EQ(int(pixel >> 8 & 0xFF), v) << k.name;
                // One rise, where the edge lies, through the two pixels
                // beside it; either side rings around its level by no
                // more than the kernel's ring.
                ASSERT_EQ(v > 130, x >= 32) << k.name << " " << x << "," << y;
                if (x >= 30 && x <= 33) {
                    if (x > 30) {
                        ASSERT_GT(v, int(got[size_t(y) * SIDE + x - 1] & 0xFF)) << k.name << " " << x;
                    }
                } else {
                    ASSERT_LE(std::abs(v - (x < 32 ? 60 : 200)), ring) << k.name << " " << x << "," << y;
                }
            }
            // Far from the edge the sides are flat.
            EXPECT_NEAR(int(got[size_t(y) * SIDE] & 0xFF), 60, 1) << k.name;
            EXPECT_NEAR(int(got[size_t(y) * SIDE + 63] & 0xFF), 200, 1) << k.name;
        }
        ReleaseGraph(destination);
    }
    ReleaseGraph(source);
}

TEST_F(D3D9FilterTest, AnInPlaceResampleCopiesBackTheSizeAsked)
{
    // The top-left quarter of a graph that cannot be drawn on, doubled
    // over the whole graph; and a result that would run past the graph's
    // edge, kept to it.
    BASEIMAGE image = QnTest::MakeArgbImage(SIDE, SIDE, [](int x, int y) {
        return x < 32 && y < 32 ? 0xFF804020u : 0xFF10E0F0u;
    });
    const int graph = MakeGraphFromBaseImage(&image);
    FreeBaseImagePixels(&image);
    ASSERT_GT(graph, 0);
    ASSERT_EQ(ApplyGraphFilterRectTo(graph, graph, 8, 8, 24, 24, 16, 16, GRAPH_FILTER_BICUBIC, 100, 100), 0);
    std::vector<uint32_t> got(size_t(SIDE) * SIDE);
    int pitch = 0;
    void *pixels = nullptr;
    const COLORFORMAT *format = nullptr;
    ASSERT_EQ(LockGraphImage(graph, &pitch, &pixels, &format, 0), 0);
    ASSERT_EQ(format->bytesPerPixel, 4);
    for (int y = 0; y < SIDE; ++y)
        std::memcpy(&got[size_t(y) * SIDE], static_cast<uint8_t *>(pixels) + size_t(pitch) * y, SIDE * 4);
    UnlockGraphImage(graph);
    // Every read of the rectangle's neighbourhood lies inside the quarter:
    // the resampled area is the quarter's colour.
    std::vector<uint32_t> want(got.size());
    for (int y = 0; y < SIDE; ++y)
        for (int x = 0; x < SIDE; ++x)
            want[size_t(y) * SIDE + x] = (x >= 16 && y >= 16) || (x < 32 && y < 32) ? 0x804020u : 0x10E0F0u;
    for (uint32_t &pixel : got) pixel &= 0xFFFFFFu;
    EXPECT_EQ(CountDiffering(got, want, 1, "in place"), 0);
    ReleaseGraph(graph);
}

// ---- Work textures and the transfer ----------------------------------------------------------------

TEST_F(D3D9FilterTest, AnInPlaceFilterDrawsIntoAWorkTextureAndCopiesTheRectangleBack)
{
    struct Case {
        int width, height, log2;
    };
    for (const Case c : {Case{300, 200, 9}, Case{256, 256, 8}}) {
        const int graph = CreateScreenGraph(c.width, c.height, 1);
        ASSERT_GT(graph, 0);
        FillGraphColor(graph, 40, 90, 200, 255, 0);
        ASSERT_EQ(ApplyGraphFilter(graph, GRAPH_FILTER_INVERT), 0);
        const int work = D3D9Filter.work.entries[c.log2 * 2 + 1];
        ASSERT_GT(work, 0) << c.width;
        int w = 0, h = 0;
        QueryGraphSize(work, &w, &h);
        EXPECT_EQ(w, 1 << c.log2);
        EXPECT_EQ(h, 1 << c.log2);
        for (const uint32_t pixel : GraphPixels(graph, c.width, c.height)) {
            ASSERT_EQ(pixel, 0xFFD7A537u) << c.width;
        }
        ReleaseGraph(graph);
    }
    // A work graph deleted by its owner is forgotten and made again.
    const int work = D3D9Filter.work.entries[8 * 2 + 1];
    ReleaseGraph(work);
    EXPECT_EQ(D3D9Filter.work.entries[8 * 2 + 1], -1);
    const int again = GetFilterWorkGraph(D3D9Filter.work, 0, 200, 129, 1);
    EXPECT_GT(again, 0);
    EXPECT_EQ(D3D9Filter.work.entries[8 * 2 + 1], again);
}

TEST_F(D3D9FilterTest, WithoutProgrammableShadersEveryPassWritesIntoTheDestinationAndNothingIsCopied)
{
    const int graph = DrawableGraph([](int x, int y) { return Pixel(x, y, false); });
    GraphicsState.shaderPipeline = 0;
    FilterCallRecord info = {};
    info.source = info.destination = graph;
    info.passCount = 1;
    info.sourceRect[2] = info.sourceRect[3] = SIDE;
    info.scaleFactor = 1;
    GraphFilterParamBlock params = {};
    info.type = GRAPH_FILTER_GAUSS;
    QnTest::D3D9ObserverScope observe;
    ASSERT_EQ(G_D3D9_FilterBegin(&info, &params), 0);
    EXPECT_EQ(info.passCount, 1);
    int source = graph, work = graph;
    EXPECT_EQ(G_D3D9_FilterPrepareGraphs(&info, &source, &work), 0);
    EXPECT_EQ(work, graph);
    EXPECT_EQ(source, graph);
    EXPECT_EQ(G_D3D9_FilterEnd(), 0);
    QnTest::TakeD3D9Calls(nullptr);
    EXPECT_EQ(G_D3D9_FilterTransferResult(&info, work, 0), 0);
    EXPECT_TRUE(QnTest::TakeD3D9Calls(nullptr).empty());
    // A failed last pass copies nothing either.
    GraphicsState.shaderPipeline = 1;
    EXPECT_EQ(G_D3D9_FilterTransferResult(&info, D3D9Filter.work.entries[6 * 2 + 0], -1), 0);
    EXPECT_TRUE(QnTest::TakeD3D9Calls(nullptr).empty());
}

TEST_F(D3D9FilterTest, TheDrawStateComesBackAfterTheCall)
{
    const int source = DrawableGraph([](int x, int y) { return Pixel(x, y, false); });
    const int destination = CreateScreenGraph(SIDE, SIDE, 1);
    SelectBlendMode(BLEND_ADD, 100);
    SetTextureFilterMode(0);
    SetAlphaTestMode(5, 20);
    ASSERT_EQ(ApplyGraphFilterTo(source, destination, GRAPH_FILTER_MONO, 0, 0), 0);
    int mode = 0, param = 0;
    GetBlendModeAndParam(&mode, &param);
    EXPECT_EQ(mode, BLEND_ADD);
    EXPECT_EQ(param, 100);
    EXPECT_EQ(GetTextureFilterMode(), 0);
    EXPECT_EQ(GraphicsState.alphaTestMode, 5);
    EXPECT_EQ(GraphicsState.alphaTestParam, 20);
    IDirect3DSurface9 *target = nullptr;
    D3D9DeviceState.device->GetRenderTarget(0, &target);
    EXPECT_EQ(target, D3D9DeviceState.backBuffer);
    if (target != nullptr) target->Release();
    // The filter's constants are gone from layer 1.
    EXPECT_EQ(D3D9ShaderConstantSet.used[3][1][0], 0);
    EXPECT_EQ(D3D9ShaderConstantSet.used[3][1][1], 0);
}

TEST_F(D3D9FilterTest, AMissingShaderIsLoggedAndALoadedOneIsForgottenWithItsHandle)
{
    const int source = DrawableGraph([](int x, int y) { return Pixel(x, y, false); });
    const int destination = CreateScreenGraph(SIDE, SIDE, 1);
    // A shader the archive lacks, and any while the archive is not unpacked.
    EXPECT_EQ(G_D3D9_LoadFilterShader("Nothing.pso", 0), -1);
    G_D3D9_FreeBaseShaderCode();
    QnTest::LogCapture log;
    ApplyGraphFilterTo(source, destination, GRAPH_FILTER_PMA_INVERT);
    EXPECT_EQ(GraphFilterShaderCache()[24], -1);
    const std::vector<std::wstring> entries = log.entries();
    EXPECT_NE(std::find(entries.begin(), entries.end(),
                        std::wstring(L"フィルター用シェーダーの作成に失敗しました Invert_PMA.pso\n")),
              entries.end());
    ASSERT_EQ(G_D3D9_UnpackBaseShaderCode(), 1);
    // A loaded shader's slot forgets it when its handle goes.
    ASSERT_EQ(ApplyGraphFilterTo(source, destination, GRAPH_FILTER_INVERT), 0);
    const int shader = GraphFilterShaderCache()[23];
    ASSERT_GT(shader, 0);
    DeleteShaderHandle(shader);
    EXPECT_EQ(GraphFilterShaderCache()[23], -1);
}

// ---- What a person sees -------------------------------------------------------------------------

// One scene on the software renderer's screen and on the device's back
// buffer: within 2 a channel, every cell lit.
void CompareFilterScene(int scene)
{
    // The software renderer's screen.
    GraphicsState.hardware = 0;
    GraphicsPlatformState.backEnd = GRAPHICS_BACKEND_NONE;
    GraphicsState.shaderPipeline = 0;
    ASSERT_EQ(ClearDrawScreen(), 0);
    QnTest::DrawFilterScene(scene);
    std::vector<uint32_t> soft(320u * 240u);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) soft[size_t(y) * 320 + x] = GetMemImgPixel(&GraphicsState.screenImage, x, y);
    // The device's back buffer.
    GraphicsState.hardware = 1;
    GraphicsPlatformState.backEnd = GRAPHICS_BACKEND_D3D9;
    GraphicsState.shaderPipeline = 1;
    D3D9DeviceState.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    const int cells = QnTest::DrawFilterScene(scene);
    G_Hw_FlushVertexBatch(0);
    G_D3D9_EndSceneIfNeeded();
    std::vector<uint32_t> hard = QnTest::ReadD3D9Surface(D3D9DeviceState.backBuffer, 320, 240);
    for (uint32_t &pixel : hard) pixel &= 0xFFFFFFu;
    for (uint32_t &pixel : soft) pixel &= 0xFFFFFFu;
    EXPECT_EQ(CountDiffering(hard, soft, 2, "scene " + std::to_string(scene), nullptr, 320), 0);
    // Every cell drew something.
    for (int cell = 0; cell < cells; ++cell) {
        int lit = 0;
        for (int y = 0; y < SIDE; ++y)
            for (int x = 0; x < SIDE; ++x) lit += hard[size_t(cell / 5 * SIDE + y) * 320 + cell % 5 * SIDE + x] != 0;
        EXPECT_GT(lit, 0) << scene << " " << cell;
    }
}

TEST_F(D3D9FilterTest, TheFilterSceneLooksAsTheSoftwareRendererDrawsIt)
{
    for (int scene = 0; scene < QnTest::FILTER_SCENES; ++scene) CompareFilterScene(scene);
}

} // namespace
