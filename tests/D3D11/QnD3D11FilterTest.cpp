// The graph filters and blends on Wine's Direct3D 11 device, what this back
// end alone has (each filter, basic blend, channel mix and YUV conversion
// against the software loops, and a derived or divided graph filtered, are
// the renderers' shared suite, Filter/QnGraphFilterRenderersTest.cpp): the
// mixes' shader choice; the work textures a pass takes and the result
// copied back; the resamplings against what their kernels promise; shaders
// loaded again after their handle goes, and a damaged filter archive.

#include "Windows/D3D11/QnD3D11Filter.h"
#include "Windows/D3D11/QnD3D11Texture.h"

#include "QnD3D11TestSupport.h"
#include "QnLogCapture.h"
#include "Filter/QnFilterRendererPixels.h"
#include "Filter/QnGraphFilter.h"
#include "Filter/QnGraphFilterPixels.h"
#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsShader.h"
#include "Graphics/QnGraphicsState.h"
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
using namespace QnD3D11Test;
using namespace QnFilterTest;

namespace {

// The library on the software renderer with the device made as start-up
// makes it, the front end's hardware path pointed at this back end and its
// built-in shaders up.
class D3D11FilterTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(StartWindowedLibrary(), 0);
        ASSERT_EQ(CreateDrawingDevice(), 0);
    }
    static void TearDownTestSuite()
    {
        G_D3D11_ReleaseCommonBuffer();
        ReleaseDrawingDevice();
        for (int kind = 0; kind < D3D11_OBJECT_KIND_COUNT; ++kind)
            EXPECT_EQ(D3D11DeviceState.objectCounts[kind], 0) << "kind " << kind;
        EndLibraryLocked();
    }
    void SetUp() override
    {
        ASSERT_EQ(G_D3D11_ResetDeviceStates(), 0);
        saved_ = GraphicsState;
        savedBackEnd_ = GraphicsPlatformState.backEnd;
        RegisterGraphicsBackEnd(GRAPHICS_BACKEND_D3D11, &Direct3D11BackEndRecord);
        GraphicsPlatformState.backEnd = GRAPHICS_BACKEND_D3D11;
        GraphicsState.hardware = 1;
        GraphicsState.colorBits = 32;
        GraphicsState.maxTextureWidth = GraphicsState.maxTextureHeight = 4096;
        ASSERT_EQ(GraphicsState.shaderPipeline, 1);
    }
    void TearDown() override
    {
        DeleteAllShaderHandles();
        ReleaseAllGraphs(0);
        GraphicsPlatformState.backEnd = savedBackEnd_;
        GraphicsState = saved_;
    }

    // The call on a fresh destination (filled with the marker colour), once
    // on the shader path and once by the software loops; both results.
    using Results = QnFilterTest::ShaderAndSoftware;
    template <class Call> Results RunBoth(Call call)
    {
        const auto read = [](int graph) { return CopiedGraphPixels(graph); };
        const auto release = [](int graph) { ReleaseGraph(graph); };
        return QnFilterTest::RunShaderAndSoftware(QnFilterTest::MarkedScreenGraph, read, release, call);
    }

    // A pass record over the whole of a 64 x 64 source, as the front end
    // makes it, begun.
    FilterCallRecord Begin(int kind, int type, int source, int destination, int blendGraph = -1)
    {
        FilterCallRecord info = {};
        info.kind = kind;
        info.type = type;
        info.source = source;
        info.blendGraph = blendGraph;
        info.destination = destination;
        info.blendRatio = 1.0f;
        info.sourceRect[2] = info.sourceRect[3] = SIDE;
        info.scaleFactor = 1;
        GraphFilterParamBlock params = {};
        EXPECT_EQ(G_D3D11_FilterBegin(&info, &params), 0);
        return info;
    }

    GraphicsStateRecord saved_ = {};
    int savedBackEnd_ = 0;
};

// ---- YUV against the software loops ------------------------------------------------------------

// ---- Channel mixes ------------------------------------------------------------------------------

TEST_F(D3D11FilterTest, AMixFromBothGraphsExchangesThemForThePassOnlyAndPicksItsShader)
{
    const int source = GraphOf(SIDE, SIDE, Straight);
    const int blend = GraphOf(SIDE, SIDE, BlendStraight);
    const int destination = CreateScreenGraph(SIDE, SIDE, 1);
    FilterCallRecord info = Begin(1, GRAPH_BLEND_RGBA_MIX, source, destination, blend);
    int pass = source, work = destination;
    ASSERT_EQ(G_D3D11_FilterPrepareGraphs(&info, &pass, &work), 0);
    ASSERT_EQ(work, destination);
    const FilterCallRecord before = info;
    // The blend graph's colour with the source's alpha: the named shader of
    // the source's colour and the blend graph's alpha, graphs exchanged.
    ASSERT_EQ(G_D3D11_BlendRgbaMix(&info, 4, 5, 6, 3, 0), 0);
    EXPECT_EQ(info.source, before.source);
    EXPECT_EQ(info.blendGraph, before.blendGraph);
    EXPECT_EQ(std::vector<int>(info.sourceRect, info.sourceRect + 4), std::vector<int>(before.sourceRect, before.sourceRect + 4));
    const int named = GraphFilterShaderCache()[79 + 3 * 2];
    EXPECT_GT(named, 0);
    const float *constants = G_D3D11_BaseConstants(D3D11_CB_FILTER);
    EXPECT_EQ(std::vector<float>(constants, constants + 4), (std::vector<float>{0.5f, 1.5f, 2.5f, 7.5f}));
    const std::vector<uint32_t> got = CopiedGraphPixels(destination);
    ASSERT_EQ(got.size(), size_t(SIDE) * SIDE);
    for (int y = 0; y < SIDE; ++y)
        for (int x = 0; x < SIDE; ++x)
            ASSERT_EQ(got[size_t(y) * SIDE + x], (BlendPixel(x, y, false) & 0xFFFFFFu) | (Pixel(x, y, false) & 0xFF000000u))
                << x << "," << y;
    // All four from the source: the pack's entry r x 128 + g x 32 + b x 8 +
    // a x 2 + the premultiplied flag.
    ASSERT_EQ(G_D3D11_BlendRgbaMix(&info, 0, 1, 2, 3, 0), 0);
    EXPECT_GT(GraphFilterShaderCache()[119 + 54], 0);
    ASSERT_EQ(G_D3D11_BlendRgbaMix(&info, 0, 1, 2, 3, 1), 0);
    EXPECT_GT(GraphFilterShaderCache()[119 + 55], 0);
    // A selector naming no channel is refused before anything is drawn.
    EXPECT_EQ(G_D3D11_BlendRgbaMix(&info, 0, 1, 8, 3, 0), -1);
    EXPECT_EQ(G_D3D11_FilterEnd(), 0);
}

TEST_F(D3D11FilterTest, EveryBlendMixPackEntryCreatesOnTheDevice)
{
    ASSERT_TRUE(D3D11ShaderCode.baseSetUp);
    for (int entry = 0; entry < D3D11_BLEND_MIX_SHADER_COUNT; ++entry) {
        const D3D11ShaderCodeEntry &code = D3D11ShaderCode.blendMix[entry];
        ASSERT_NE(code.code, nullptr) << entry;
        const int shader = CreatePixelShaderFromMemory(code.code, code.size);
        ASSERT_GT(shader, 0) << entry;
        DeleteShaderHandle(shader);
    }
}

// ---- Passes and work textures --------------------------------------------------------------------

TEST_F(D3D11FilterTest, WorkTexturesArePowerOfTwoSquaresKeptPerTypeSizeAndSlot)
{
    struct Case {
        int width, height, side, exponent;
    };
    for (const Case c : {Case{300, 200, 512, 9}, Case{1, 1, 1, 0}, Case{0, 0, 1, 0}, Case{64, 65, 128, 7}}) {
        for (int slot = 0; slot < 2; ++slot) {
            const int work = GetFilterWorkGraph(D3D11Filter.work, 0, c.width, c.height, slot);
            ASSERT_GT(work, 0) << c.width;
            int w = 0, h = 0;
            ASSERT_EQ(QueryGraphSize(work, &w, &h), 0);
            EXPECT_EQ(w, c.side);
            EXPECT_EQ(h, c.side);
            EXPECT_EQ(D3D11Filter.work.entries[c.exponent * 2 + slot], work);
            EXPECT_EQ(GetFilterWorkGraph(D3D11Filter.work, 0, c.width, c.height, slot), work) << "kept";
        }
    }
    // A work graph deleted by its owner is forgotten and made again.
    const int work = D3D11Filter.work.entries[9 * 2];
    ReleaseGraph(work);
    EXPECT_EQ(D3D11Filter.work.entries[9 * 2], -1);
    EXPECT_GT(GetFilterWorkGraph(D3D11Filter.work, 0, 257, 3, 0), 0);
    // Past the largest side there is nothing to make.
    QnTest::LogCapture log;
    EXPECT_EQ(GetFilterWorkGraph(D3D11Filter.work, 0, 40000, 1, 0), -1);
    const std::vector<std::wstring> entries = log.entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_NE(entries.back().find(L"作業用描画可能テクスチャの作成に失敗しました Size:65536x65536"), std::wstring::npos);
}

TEST_F(D3D11FilterTest, AGaussPassesThroughTheWorkSlotsAndCopiesBackOnlyWhatNeedsIt)
{
    const int ordinary = GraphOf(SIDE, SIDE, Straight, false);
    const int drawable = CreateScreenGraph(SIDE, SIDE, 1);
    struct Case {
        const char *name;
        int source, destination;
        bool secondIntoWork;
    };
    for (const Case &c : {Case{"ordinary onto itself", ordinary, ordinary, true},
                          Case{"onto a drawable graph", ordinary, drawable, false}}) {
        FilterCallRecord info = Begin(0, GRAPH_FILTER_GAUSS, c.source, c.destination);
        EXPECT_EQ(info.passCount, 2);
        EXPECT_EQ(info.workCopy, 1);
        int pass = c.source, work = c.destination;
        info.passIndex = 0;
        ASSERT_EQ(G_D3D11_FilterPrepareGraphs(&info, &pass, &work), 0) << c.name;
        EXPECT_EQ(work, D3D11Filter.work.entries[6 * 2 + 0]) << c.name;
        pass = work;
        work = c.destination;
        info.passIndex = 1;
        ASSERT_EQ(G_D3D11_FilterPrepareGraphs(&info, &pass, &work), 0) << c.name;
        EXPECT_EQ(work, c.secondIntoWork ? D3D11Filter.work.entries[6 * 2 + 1] : c.destination) << c.name;
    }
    // Through the front end both come out as the software blur.
    for (const Case &c : {Case{"ordinary onto itself", ordinary, ordinary, true},
                          Case{"onto a drawable graph", ordinary, drawable, false}}) {
        std::vector<uint32_t> results[2];
        for (int shaders = 1; shaders >= 0; --shaders) {
            GraphicsState.shaderPipeline = shaders;
            const int source = GraphOf(SIDE, SIDE, Straight, false);
            const int destination = c.source == c.destination ? source : CreateScreenGraph(SIDE, SIDE, 1);
            ASSERT_EQ(ApplyGraphFilterTo(source, destination, GRAPH_FILTER_GAUSS, 16, 600), 0);
            results[shaders] = CopiedGraphPixels(destination);
            ReleaseGraph(source);
            if (destination != source) ReleaseGraph(destination);
        }
        EXPECT_EQ(CountDiffering(results[1], results[0], 2, c.name), 0) << c.name;
    }
    GraphicsState.shaderPipeline = 1;
}

TEST_F(D3D11FilterTest, ADownScaleByFourWritesASixteenSquareAtTheDestinationPosition)
{
    const int source = GraphOf(SIDE, SIDE, Straight);
    const Results results = RunBoth([&](int destination) {
        return ApplyGraphFilterRectTo(source, destination, 0, 0, SIDE, SIDE, 8, 4, GRAPH_FILTER_DOWN_SCALE, 4);
    });
    EXPECT_EQ(CountDiffering(results.shader, results.software, 2, "down-scale placed"), 0);
    // Around the square the destination keeps its fill.
    for (int y = 0; y < SIDE; ++y)
        for (int x = 0; x < SIDE; ++x)
            if (x < 8 || x >= 24 || y < 4 || y >= 20) {
                ASSERT_EQ(results.shader[size_t(y) * SIDE + x], uint32_t(MARKER)) << x << "," << y;
            }
}

TEST_F(D3D11FilterTest, AResampledPictureStaysWithinWhatItsKernelPromises)
{
    // A doubling puts every output pixel a quarter texel from a source one:
    // there the interpolating cubic rings by 7.0 % of a step and Lanczos-3,
    // its weights divided by their sum, by 10.3 %; a step of 200 may ring
    // by that and one rounding more.
    struct Case {
        const char *name;
        int type;
        int overshoot;   // in 255ths
    };
    for (const Case &c : {Case{"bicubic", GRAPH_FILTER_BICUBIC, 15}, Case{"lanczos3", GRAPH_FILTER_LANCZOS3, 22}}) {
        const int flat = GraphOf(32, 32, [](int, int) { return 0xFF7F3A10u; });
        const int step = GraphOf(32, 32, [](int x, int) { return x < 16 ? 0xFF282828u : 0xFFF0F0F0u; });
        const int destination = CreateScreenGraph(SIDE, SIDE, 1);
        ASSERT_EQ(ApplyGraphFilterRectTo(flat, destination, 0, 0, 32, 32, 0, 0, c.type, SIDE, SIDE), 0);
        const std::vector<uint32_t> constant(size_t(SIDE) * SIDE, 0xFF7F3A10u);
        EXPECT_EQ(CountDiffering(CopiedGraphPixels(destination), constant, 1, std::string(c.name) + " flat"), 0);
        ASSERT_EQ(ApplyGraphFilterRectTo(step, destination, 0, 0, 32, 32, 0, 0, c.type, SIDE, SIDE), 0);
        const std::vector<uint32_t> got = CopiedGraphPixels(destination);
        ASSERT_EQ(got.size(), size_t(SIDE) * SIDE);
        for (int y = 0; y < SIDE; ++y) {
            for (int x = 0; x < SIDE; ++x) {
                const int value = int(got[size_t(y) * SIDE + x] & 0xFF);
                EXPECT_GE(value, 0x28 - c.overshoot) << c.name << " " << x << "," << y;
                EXPECT_LE(value, 0xF0 + c.overshoot) << c.name << " " << x << "," << y;
                // Far from the edge the sides keep their values.
                if (x < 20) {
                    EXPECT_NEAR(value, 0x28, 1) << c.name << " " << x << "," << y;
                }
                if (x >= 44) {
                    EXPECT_NEAR(value, 0xF0, 1) << c.name << " " << x << "," << y;
                }
            }
        }
        ReleaseGraph(destination);
        ReleaseGraph(flat);
        ReleaseGraph(step);
    }
}

// ---- Shaders ------------------------------------------------------------------------------------

TEST_F(D3D11FilterTest, AFilterShaderWhoseHandleWasDeletedIsLoadedAgain)
{
    const int source = GraphOf(SIDE, SIDE, Straight);
    const int destination = CreateScreenGraph(SIDE, SIDE, 1);
    ASSERT_EQ(ApplyGraphFilterTo(source, destination, GRAPH_FILTER_MONO, 0, 0), 0);
    const int first = GraphFilterShaderCache()[22];
    ASSERT_GT(first, 0);
    ASSERT_EQ(DeleteShaderHandle(first), 0);
    EXPECT_EQ(GraphFilterShaderCache()[22], -1);
    FillGraphColor(destination, 10, 200, 30, 77, 0);
    ASSERT_EQ(ApplyGraphFilterTo(source, destination, GRAPH_FILTER_MONO, 0, 0), 0);
    const int second = GraphFilterShaderCache()[22];
    EXPECT_GT(second, 0);
    EXPECT_NE(LookupShader(second, 0), nullptr);
    // The filter drew with it.
    const uint32_t pixel = CopiedGraphPixels(destination)[0];
    EXPECT_NE(pixel, uint32_t(MARKER));
    EXPECT_EQ(pixel >> 16 & 0xFF, pixel & 0xFF);
}

TEST_F(D3D11FilterTest, BadHandlesAndADamagedArchiveAreRefusedWithoutDrawing)
{
    const int source = GraphOf(SIDE, SIDE, Straight);
    const int destination = CreateScreenGraph(SIDE, SIDE, 1);
    // Neither a graph nor a shadow map, on either side.
    for (const int bad : {-1, 0x7FFF1234}) {
        FilterCallRecord info = Begin(0, GRAPH_FILTER_INVERT, source, destination);
        int pass = bad, work = destination;
        EXPECT_EQ(G_D3D11_FilterPrepareGraphs(&info, &pass, &work), -1);
        pass = source, work = bad;
        EXPECT_EQ(G_D3D11_FilterPrepareGraphs(&info, &pass, &work), -1);
        info.destination = bad;
        const int shader = G_D3D11_LoadFilterShader("Invert.pso", 0);
        ASSERT_GT(shader, 0);
        EXPECT_EQ(G_D3D11_FilterBlit(shader, &info, 0, 1, -1, nullptr), -1);
        EXPECT_EQ(G_D3D11_FilterBlit(bad, &info, 0, 1, -1, nullptr), -1);
    }
    EXPECT_EQ(G_D3D11_LoadFilterShader("NoSuchFilter.pso", 0), -1);

    // The mono shader's byte code damaged in the archive: the failure is
    // logged by name, the filter fails, the destination is untouched, and
    // the next call tries again.
    uint64_t offset = 0, size = 0;
    ASSERT_EQ(GetArchiveFileInfo(&D3D11ShaderCode.filterArchive, static_cast<TextEncoding>(32765), "Mono.pso", &offset,
                                 &size),
              0);
    auto *code = static_cast<unsigned char *>(GetArchiveMemoryImage(&D3D11ShaderCode.filterArchive)) + offset;
    const std::vector<unsigned char> kept(code, code + size);
    std::memset(code, 0x5A, size_t(std::min<uint64_t>(size, 64)));
    FillGraphColor(destination, 10, 200, 30, 77, 0);
    {
        QnTest::LogCapture log;
        FilterCallRecord info = Begin(0, GRAPH_FILTER_MONO, source, destination);
        EXPECT_EQ(G_D3D11_FilterMono(&info, 0.0f, 0.0f), -1);
        EXPECT_EQ(GraphFilterShaderCache()[22], -1);
        bool logged = false;
        for (const std::wstring &entry : log.entries())
            logged = logged || entry.find(L"フィルター用シェーダーの作成に失敗しました Mono.pso") != std::wstring::npos;
        EXPECT_TRUE(logged);
    }
    std::memcpy(code, kept.data(), kept.size());
    const std::vector<uint32_t> untouched(size_t(SIDE) * SIDE, uint32_t(MARKER));
    EXPECT_EQ(CountDiffering(CopiedGraphPixels(destination), untouched, 0, "damaged shader"), 0);
    FilterCallRecord info = Begin(0, GRAPH_FILTER_MONO, source, destination);
    EXPECT_EQ(G_D3D11_FilterMono(&info, 0.0f, 0.0f), 0);
    EXPECT_GT(GraphFilterShaderCache()[22], 0);
}

} // namespace
