// The Direct3D 11 back end on Wine's real device in the engine's window:
// device creation with its log and format tables, the multisample check,
// the main window's and an extra window's swap chains, the back buffer's
// resize, posted calls from a loader worker, the deferred context, the
// object counts after everything is released, the back end's record and its
// row in the device choice; and, with DXGI switched off for the process,
// the loading that leaves nothing behind.

#include "Windows/D3D11/QnD3D11State.h"

#include "../Base/QnASyncLoadTestSupport.h"
#include "QnApiObserver.h"
#include "QnD3D11TestSupport.h"
#include "QnLogCapture.h"
#include "QnOtherWindow.h"
#include "Graphics/QnGraphicsState.h"
#include "Windows/Graphics/QnGraphicsWin.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

using namespace Quarn;
using namespace QnD3D11Test;

namespace {

// ---- What the observer saw ---------------------------------------------------------------------

void Observe(D3D11ApiCall &call) { QnTest::ObservedCalls<D3D11ApiCall>::Add(call); }
std::vector<D3D11ApiCall> TakeObserved() { return QnTest::ObservedCalls<D3D11ApiCall>::Take(); }

// This binds SetD3D11ApiObserver and Observe into the shared scope template, so a test can record
// device calls within one block only.
struct ObserverScope : QnTest::ObserverScope<D3D11ApiCall, D3D11ApiObserver> {
    ObserverScope() : QnTest::ObserverScope<D3D11ApiCall, D3D11ApiObserver>(SetD3D11ApiObserver, Observe) {}
};

// True when every expected entry starts one of the entries, in that order.
::testing::AssertionResult InOrder(const std::vector<std::wstring> &entries, const std::vector<std::wstring> &expected)
{
    // The cursor only moves forward, so the expected entries must appear in the same order, with
    // any others skipped: with entries {A, X, B}, expected {A, B} succeeds, but {B, A} fails
    // because the cursor is already past A after finding B.
    size_t at = 0;
    for (const std::wstring &wanted : expected) {
        while (at < entries.size() && entries[at].compare(0, wanted.size(), wanted) != 0) ++at;
        if (at == entries.size()) {
            std::string text;
            // The failure text is narrow, so each wide character above 127 is shown as '?' rather
            // than written as a raw byte.
            for (wchar_t c : wanted) text += c < 128 ? static_cast<char>(c) : '?';
            return ::testing::AssertionFailure() << "missing or out of order: " << text;
        }
        // The cursor steps past the matched entry, so one entry can never satisfy two expected
        // lines.
        ++at;
    }
    return ::testing::AssertionSuccess();
}

// The live-object counts of every kind are summed, so a test can show that a refused call created
// nothing of any kind.
int CountTotal()
{
    int total = 0;
    for (int count : D3D11DeviceState.objectCounts) total += count;
    return total;
}

// The library runs on the software renderer for the whole suite; each test
// makes the Direct3D 11 device itself, as start-up will, and releases it to
// zero live objects.
class D3D11DeviceTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The library is started once for the whole suite, in windowed mode; each test only makes
        // and drops the device.
        ASSERT_EQ(StartWindowedLibrary(), 0);
    }
    static void TearDownTestSuite() { EndLibraryLocked(); }
    // Each test starts with a fresh device. A test that needs other settings releases it, changes
    // the settings and creates it again.
    void SetUp() override { ASSERT_EQ(CreateDevice(), 0); }
    void TearDown() override
    {
        // TearDown releases the device and requires each object kind's count to be back at zero,
        // so any test that leaks an object fails here even if its own checks pass.
        ReleaseDevice();
        for (int kind = 0; kind < D3D11_OBJECT_KIND_COUNT; ++kind)
            EXPECT_EQ(D3D11DeviceState.objectCounts[kind], 0) << "kind " << kind;
    }
};

} // namespace

// ---- Device creation ------------------------------------------------------------------------------

TEST_F(D3D11DeviceTest, CreationLogsEveryStepAndChoiceInOrder)
{
    // The device made in SetUp is released first, so the capture sees the whole creation sequence
    // from the first log line on.
    ReleaseDevice();
    QnTest::LogCapture log;
    ASSERT_EQ(CreateDevice(), 0);
    // InOrder lets other lines fall between the expected ones and matches by prefix, so "Graphics
    // Device:" matches whatever adapter name follows it.
    EXPECT_TRUE(InOrder(log.entries(), {
                                           L"d3d11.dll の読み込み.... 成功\n",
                                           L"dxgi.dll の読み込み.... 成功\n",
                                           L"IDXGIFactory1 を作成します.... 成功\n",
                                           L"Direct3D 11 FeatureLevel 11_0 以上を対象とします\n",
                                           L"ID3D11Device オブジェクトを取得します.... 成功\n",
                                           L"IDXGIDevice1->SetMaximunFrameLatency( 1 ); を実行しました\n",
                                           L"[ウインドウモード 320x240]\n",
                                           L"IDXGISwapChain を作成します.... 成功\n",
                                           L"IDXGIFactory->CreateSwapChain の戻り値：0x00000000\n",
                                           L"IDXGIOutput を取得します.... 成功\n",
                                           L"Graphics Device:",
                                           L"画面のフォーマットは DXGI_FORMAT_R8G8B8A8_UNORM です\n",
                                           L"24bit Zバッファフォーマットは DXGI_FORMAT_D24_UNORM_S8_UINT です\n",
                                           L"ＤＸＴ１テクスチャフォーマットは DXGI_FORMAT_BC1_UNORM です\n",
                                           L"描画用 16bit カラーフォーマットは DXGI_FORMAT_B5G6R5_UNORM です\n",
                                           L"使用する機能レベル:D3D_FEATURE_LEVEL_11_1\n",
                                           L"同時にレンダリングできるバッファの数:8\n",
                                           L"最大テクスチャサイズ　幅:16384 高さ:16384\n",
                                       }));
    EXPECT_EQ(G_D3D11_GetFeatureLevel(), D3D_FEATURE_LEVEL_11_1);
    EXPECT_EQ(G_D3D11_GetApiKind(), GRAPHICS_API_KIND_D3D11);
    EXPECT_EQ(G_D3D11_HasDevice(), 1);
    EXPECT_EQ(G_D3D11_GetDevice(), D3D11DeviceState.device);
    EXPECT_EQ(G_D3D11_GetContext(), D3D11DeviceState.context);
    EXPECT_NE(D3D11DeviceState.factory1, nullptr);
    // Both pointers are cast to IUnknown so the comparison shows they refer to the same factory
    // object.
    EXPECT_EQ(static_cast<IUnknown *>(D3D11DeviceState.factory), static_cast<IUnknown *>(D3D11DeviceState.factory1));
    EXPECT_NE(D3D11DeviceState.dxgiDevice, nullptr);
    EXPECT_EQ(D3D11DeviceState.deferredContext, nullptr);
    EXPECT_EQ(GraphicsState.maxTextureSize, 16384);
    EXPECT_EQ(GraphicsState.vertexColorBgra, 1);
    // Wine lists one adapter with one output, the whole Xvfb screen.
    ASSERT_GE(D3D11DeviceState.adapterCount, 1);
    ASSERT_GE(D3D11DeviceState.adapters[0].outputCount, 1);
    // The first output's desktop rectangle must span the whole screen as GetSystemMetrics reports
    // it.
    const RECT screen = D3D11DeviceState.adapters[0].outputs[0].DesktopCoordinates;
    EXPECT_EQ(screen.right - screen.left, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(screen.bottom - screen.top, GetSystemMetrics(SM_CYSCREEN));
}

TEST_F(D3D11DeviceTest, TablesHoldWhatThisDeviceOffers)
{
    // The colour-format table is pinned slot by slot; what each slot is for is set by the back
    // end, not by this test.
    const DXGI_FORMAT *f = D3D11DeviceState.colorFormats.formats;
    for (int i = 0; i < 12; ++i) EXPECT_EQ(f[i], DXGI_FORMAT_R8G8B8A8_UNORM) << i;
    EXPECT_EQ(f[12], DXGI_FORMAT_BC1_UNORM);
    EXPECT_EQ(f[14], DXGI_FORMAT_BC2_UNORM);
    EXPECT_EQ(f[16], DXGI_FORMAT_BC3_UNORM);
    // Slots 13 and 15 hold no format of their own; they repeat whatever slot 9 holds.
    EXPECT_EQ(f[13], f[9]);
    EXPECT_EQ(f[15], f[9]);
    // Slots 17 to 21 end up with no format on this device.
    for (int i = 17; i <= 21; ++i) EXPECT_EQ(f[i], DXGI_FORMAT_UNKNOWN) << i;
    // Every first candidate is usable here.
    EXPECT_EQ(f[22], DXGI_FORMAT_R16G16B16A16_UNORM);
    EXPECT_EQ(f[25], DXGI_FORMAT_R8_UNORM);
    EXPECT_EQ(f[32], DXGI_FORMAT_R32G32_FLOAT);
    EXPECT_EQ(f[33], DXGI_FORMAT_B5G6R5_UNORM);
    EXPECT_EQ(f[34], DXGI_FORMAT_B8G8R8X8_UNORM);
    EXPECT_EQ(f[35], DXGI_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(f[47], f[34]);   // the screen is 32 bits
    EXPECT_EQ(f[48], DXGI_FORMAT_R8_UNORM);
    const D3D11DepthFormatTable &depth = D3D11DeviceState.depthFormats;
    // Each depth entry pairs a resource format with the view format used to create its depth view.
    // The 24- and 32-bit entries use typeless resources, so the same memory can also be viewed in
    // another format.
    EXPECT_EQ(depth.resourceFormats[0], DXGI_FORMAT_D16_UNORM);
    EXPECT_EQ(depth.viewFormats[0], DXGI_FORMAT_D16_UNORM);
    EXPECT_EQ(depth.resourceFormats[1], DXGI_FORMAT_R24G8_TYPELESS);
    EXPECT_EQ(depth.viewFormats[1], DXGI_FORMAT_D24_UNORM_S8_UINT);
    EXPECT_EQ(depth.resourceFormats[2], DXGI_FORMAT_R32_TYPELESS);
    EXPECT_EQ(depth.viewFormats[2], DXGI_FORMAT_D32_FLOAT);
    EXPECT_EQ(D3D11DeviceState.screenFormat, DXGI_FORMAT_R8G8B8A8_UNORM);
}

TEST_F(D3D11DeviceTest, MultisampleCheckSettlesOnWhatTheDeviceTakes)
{
    // Wine takes 4 samples with one quality level, and nothing between 1 and 4.
    struct Case {
        // Each case gives the requested count and quality, the strict flag, the expected return
        // value, and the count and quality expected to be written back.
        int count, quality, strict, result, countAfter, qualityAfter;
    };
    // Worked cases: 8/3 non-strict is lowered to 4 with quality clamped to 0 and returns 0. 8/0
    // strict is refused with -1 and left at 8. 2/0 non-strict falls to 1, since nothing between 1
    // and 4 is taken. 4/0 strict is an exact match and returns 0.
    for (const Case &c : {Case{8, 3, 0, 0, 4, 0}, Case{8, 0, 1, -1, 8, 0}, Case{2, 0, 0, 0, 1, 0},
                          Case{4, 0, 1, 0, 4, 0}}) {
        // Copies are passed because the check writes its settled values back through the pointers.
        int count = c.count, quality = c.quality;
        EXPECT_EQ(G_D3D11_ApiCheckMultiSampleParam(DXGI_FORMAT_R8G8B8A8_UNORM, &count, &quality, c.strict), c.result)
            << c.count << " strict " << c.strict;
        EXPECT_EQ(count, c.countAfter);
        EXPECT_EQ(quality, c.qualityAfter);
    }
}

TEST_F(D3D11DeviceTest, MultithreadedDeviceAlsoHasADeferredContext)
{
    ReleaseDevice();
    const int saved = GraphicsPlatformState.multiThreadedDevice;
    GraphicsPlatformState.multiThreadedDevice = 1;
    QnTest::LogCapture log;
    EXPECT_EQ(CreateDevice(), 0);
    // The flag is restored straight after creation, before any check, so later tests create a
    // single-threaded device whatever happens here.
    GraphicsPlatformState.multiThreadedDevice = saved;
    EXPECT_NE(G_D3D11_ApiGetDeferredContext(), nullptr);
    EXPECT_TRUE(InOrder(log.entries(), {L"ID3D11Device オブジェクトを取得します.... 成功\n",
                                        L"ID3D11DeviceContext( DeferredContext ) オブジェクトを取得します.... 成功\n"}));
}

TEST_F(D3D11DeviceTest, SwapChainWritesTheSamplesItGotBackIntoTheSettings)
{
    ReleaseDevice();
    const int samples = GraphicsState.backBufferSamples, quality = GraphicsState.backBufferQuality;
    GraphicsState.backBufferSamples = 8;
    GraphicsState.backBufferQuality = 3;
    const int created = CreateDevice();
    const int samplesAfter = GraphicsState.backBufferSamples, qualityAfter = GraphicsState.backBufferQuality;
    // The settings are restored before the ASSERT, because an ASSERT that fails returns at once
    // and would otherwise leave 8 and 3 set for later tests.
    GraphicsState.backBufferSamples = samples;
    GraphicsState.backBufferQuality = quality;
    ASSERT_EQ(created, 0);
    // Asking for 8 samples at quality 3 settles on 4 and 0, as in the multisample cases; those
    // values are written into the settings and into both descriptions.
    EXPECT_EQ(samplesAfter, 4);
    EXPECT_EQ(qualityAfter, 0);
    EXPECT_EQ(D3D11DeviceState.outputWindows[0].swapChainDesc.SampleDesc.Count, 4u);
    EXPECT_EQ(D3D11DeviceState.outputWindows[0].backBufferDesc.SampleDesc.Count, 4u);
}

// Without multisampling the swap chain has one sample, and the program's
// settings stay as it made them: a Direct3D 9 device started later would
// read a count of 1 as non-maskable multisampling.
TEST_F(D3D11DeviceTest, ASwapChainWithoutMultisamplingLeavesTheSettingsAsTheProgramMadeThem)
{
    const int samples = GraphicsState.backBufferSamples, quality = GraphicsState.backBufferQuality;
    for (const int asked : {0, 1}) {
        SCOPED_TRACE(asked);
        ReleaseDevice();
        GraphicsState.backBufferSamples = asked;
        GraphicsState.backBufferQuality = 0;
        const int created = CreateDevice();
        const int samplesAfter = GraphicsState.backBufferSamples;
        GraphicsState.backBufferSamples = samples;
        GraphicsState.backBufferQuality = quality;
        ASSERT_EQ(created, 0);
        // With either 0 or 1 requested, the setting is read back unchanged while the swap chain
        // itself uses one sample.
        EXPECT_EQ(samplesAfter, asked);
        EXPECT_EQ(D3D11DeviceState.outputWindows[0].swapChainDesc.SampleDesc.Count, 1u);
    }
}

// ---- Output windows ---------------------------------------------------------------------------------

TEST_F(D3D11DeviceTest, EachWindowHasOneRecordWithItsOwnSize)
{
    const D3D11DeviceStateRecord &d = D3D11DeviceState;
    ASSERT_EQ(d.outputWindowCount, 1);
    const D3D11OutputWindow &main = d.outputWindows[0];
    EXPECT_EQ(main.swapChainDesc.OutputWindow, GetOutputWindowHandle());
    EXPECT_EQ(main.backBufferDesc.Width, 320u);
    EXPECT_EQ(main.backBufferDesc.Height, 240u);
    EXPECT_NE(main.output, nullptr);
    EXPECT_NE(main.backBufferSrv, nullptr);
    EXPECT_NE(main.backBufferRtv, nullptr);

    {
        ObserverScope observer;
        // Asking again for the main window's handle returns its existing index 0 without a single
        // device call, so no second swap chain is made.
        EXPECT_EQ(G_D3D11_CreateOutputWindow(GetOutputWindowHandle(), 1), 0);
        EXPECT_TRUE(TakeObserved().empty());
    }

    QnTest::OtherWindow other;
    RECT client = {};
    GetClientRect(other.window, &client);
    QnTest::LogCapture log;
    const int index = G_D3D11_CreateOutputWindow(other.window, 0);
    ASSERT_EQ(index, 1);
    EXPECT_EQ(d.outputWindowCount, 2);
    // The new window's back buffer takes the size of that window's own client rectangle, not the
    // main window's 320x240.
    EXPECT_EQ(d.outputWindows[1].backBufferDesc.Width, static_cast<UINT>(client.right));
    EXPECT_EQ(d.outputWindows[1].backBufferDesc.Height, static_cast<UINT>(client.bottom));
    EXPECT_TRUE(InOrder(log.entries(), {L"[ウインドウモード] IDXGISwapChain を作成します.... 成功\n"}));
    // A second request for the same window returns the same index and adds no record.
    EXPECT_EQ(G_D3D11_CreateOutputWindow(other.window, 0), 1);

    // Releasing the extra window drops exactly one Texture2D, its back buffer, and removes its
    // record.
    const int textures = d.objectCounts[D3D11_OBJECT_Texture2D];
    EXPECT_EQ(G_D3D11_ReleaseOutputWindow(other.window, 0), 0);
    EXPECT_EQ(d.objectCounts[D3D11_OBJECT_Texture2D], textures - 1);
    EXPECT_EQ(d.outputWindowCount, 1);
    // A window already released, or a null handle, is refused with -1.
    EXPECT_EQ(G_D3D11_ReleaseOutputWindow(other.window, 0), -1);
    EXPECT_EQ(G_D3D11_ReleaseOutputWindow(nullptr, 1), -1);
}

TEST_F(D3D11DeviceTest, ResizeGivesABackBufferOfTheNewSizeThatDraws)
{
    D3D11DeviceStateRecord &d = D3D11DeviceState;
    // main is a reference, so the checks after the resize read the record's new fields.
    D3D11OutputWindow &main = d.outputWindows[0];
    // While the buffer's own views live the swap chain refuses to resize.
    EXPECT_EQ(G_D3D11_ApiSwapChainResizeBuffers(main.swapChain, 2, 400, 300, DXGI_FORMAT_R8G8B8A8_UNORM, 0),
              DXGI_ERROR_INVALID_CALL);

    // Bound in slot 0, the buffer is unbound for the resize and bound again after.
    ASSERT_EQ(G_D3D11_StateSetRenderTarget(main.backBuffer, main.backBufferRtv, 0), 0);
    // ResizeOutputWindow does what the raw call above could not: it drops the views, resizes,
    // rebuilds them and rebinds slot 0 with a viewport of the new size.
    ASSERT_EQ(G_D3D11_ResizeOutputWindow(0, 400, 300), 0);
    EXPECT_EQ(main.backBufferDesc.Width, 400u);
    EXPECT_EQ(main.backBufferDesc.Height, 300u);
    EXPECT_EQ(D3D11BoundState.targetTextures[0], main.backBuffer);
    EXPECT_EQ(D3D11BoundState.targetViews[0], main.backBufferRtv);
    EXPECT_EQ(D3D11BoundState.targetDescs[0].Width, 400u);
    EXPECT_EQ(D3D11BoundState.viewport.Width, 400.0f);
    ID3D11RenderTargetView *bound = nullptr;
    // The context's own binding is read back to show the device agrees with D3D11BoundState.
    // OMGetRenderTargets adds a reference, hence the Release.
    d.context->OMGetRenderTargets(1, &bound, nullptr);
    EXPECT_EQ(bound, main.backBufferRtv);
    if (bound != nullptr) bound->Release();

    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    G_D3D11_ApiClearRenderTargetView(main.backBufferRtv, red);
    // After a clear, the far corner (399, 299) must have been written, which can only happen if
    // the new buffer really is 400x300.
    EXPECT_EQ(ReadPixel(main.backBuffer, 399, 299), 0xFF0000FFu);
    EXPECT_EQ(ReadPixel(main.backBuffer, 0, 0), 0xFF0000FFu);
}

// ---- Posted calls ----------------------------------------------------------------------------------------

namespace {

// This describes a 16x16 texture with one mip level, default usage and shader-resource binding:
// enough to count one created object.
D3D11_TEXTURE2D_DESC SmallTexture()
{
    D3D11_TEXTURE2D_DESC desc = {};
    desc.Width = desc.Height = 16;
    desc.MipLevels = desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    return desc;
}

// This runs on a thread that is not a loader worker. The posted call's result becomes the thread's
// exit code, which is how -1 reaches RunOnPlainThread.
DWORD WINAPI CreateTextureOnPlainThread(void *context)
{
    auto *texture = static_cast<ID3D11Texture2D **>(context);
    const D3D11_TEXTURE2D_DESC desc = SmallTexture();
    return static_cast<DWORD>(G_D3D11_ApiCreateTexture2DPosted(&desc, nullptr, texture, 1));
}

// This data is shared between the test and the worker. done is set last, with an interlocked
// write, so the other fields are read only after the worker finishes with them. released starts at
// 99 so that a 0 shows the release really ran.
struct WorkerTexture {
    volatile LONG done = 0;
    HRESULT created = E_FAIL;
    ID3D11Texture2D *texture = nullptr;
    ULONG released = 99;
};

int UseTextureOnWorker(AsyncLoadItem *item)
{
    auto *work = static_cast<WorkerTexture *>(QnTest::ReadTestLoad(item).context);
    const D3D11_TEXTURE2D_DESC desc = SmallTexture();
    work->created = G_D3D11_ApiCreateTexture2DPosted(&desc, nullptr, &work->texture, 1);
    // The texture is released only if it was created, so a failed create is never followed by a
    // release of a null texture.
    if (work->created == S_OK) work->released = G_D3D11_ApiReleaseTexture2DPosted(work->texture, 1);
    InterlockedExchange(&work->done, 1);
    return 0;
}

} // namespace

TEST_F(D3D11DeviceTest, PostedCallFromAWorkerRunsOnTheMainThreadAndCounts)
{
    ObserverScope observer;
    const int before = D3D11DeviceState.objectCounts[D3D11_OBJECT_Texture2D];
    WorkerTexture work;
    ASSERT_GE(QnTest::QueueTestLoad(UseTextureOnWorker, -1, &work), 0);
    // The test thread keeps serving until the worker sets done; the posted calls are run while it
    // serves.
    ASSERT_TRUE(QnTest::ServeUntil([&] { return work.done != 0; }));
    EXPECT_EQ(work.created, S_OK);
    EXPECT_NE(work.texture, nullptr);
    EXPECT_EQ(work.released, 0u);
    EXPECT_EQ(D3D11DeviceState.objectCounts[D3D11_OBJECT_Texture2D], before);
    const std::vector<D3D11ApiCall> calls = TakeObserved();
    EXPECT_EQ(Methods(calls), (std::vector<std::string>{"CreateTexture2D", "ReleaseTexture2D"}));
    // Every observed call carries the test thread's id, so the device was reached from the main
    // thread, never from the worker.
    for (const D3D11ApiCall &call : calls) EXPECT_EQ(call.threadId, GetCurrentThreadId()) << call.method;
}

TEST_F(D3D11DeviceTest, PostedCallFromAPlainThreadIsRefusedWithoutReachingTheDevice)
{
    ObserverScope observer;
    const int before = CountTotal();
    // This marker pointer must survive the refused call unchanged, showing no output was written.
    ID3D11Texture2D *untouched = reinterpret_cast<ID3D11Texture2D *>(uintptr_t{0x5A50});
    EXPECT_EQ(QnTest::RunOnPlainThread(CreateTextureOnPlainThread, &untouched), -1);
    EXPECT_EQ(untouched, reinterpret_cast<ID3D11Texture2D *>(uintptr_t{0x5A50}));
    // No device call was observed and no object count of any kind moved.
    EXPECT_TRUE(TakeObserved().empty());
    EXPECT_EQ(CountTotal(), before);
}

// ---- Shut-down ----------------------------------------------------------------------------------------

TEST_F(D3D11DeviceTest, AfterReleasingEverythingTheDumpCountsNothing)
{
    ReleaseDevice();
    EXPECT_EQ(G_D3D11_HasDevice(), 0);
    // Once released, the feature level reads -1 and the API kind reads none.
    EXPECT_EQ(G_D3D11_GetFeatureLevel(), -1);
    EXPECT_EQ(G_D3D11_GetApiKind(), GRAPHICS_API_KIND_NONE);
    EXPECT_EQ(D3D11DeviceState.factory, nullptr);
    EXPECT_EQ(D3D11DeviceState.factory1, nullptr);
    QnTest::LogCapture log;
    G_D3D11_ApiDumpObjectCounts();
    // With no live objects, the dump writes exactly its heading and a total of 0.
    EXPECT_EQ(log.entries(), (std::vector<std::wstring>{L"Direct3D11 のオブジェクト数を出力\n",
                                                        L"Direct3D11 のオブジェクト合計数 : 0\n"}));
}

// ---- The record and the device choice -------------------------------------------------------------------

TEST(D3D11BackEndTest, RecordHasAnEntryForEveryNamedTwin)
{
    // Each QN_HW_OP entry in the list adds one flag, in list order, telling whether the operation
    // names a Direct3D 11 twin.
    const bool named[] = {
#define QN_HW_OP(rule, name, result, noBackEnd, params, args, d3d9Twin, d3d11Twin) QN_HW_HAS_TWIN(d3d11Twin) == 1,
#include "Graphics/QnGraphicsHwList.h"
#undef QN_HW_OP
    };
    // The record is read as an array of function pointers, one per operation in list order, which
    // requires the record to hold exactly GRAPHICS_HW_OP_COUNT pointers laid out that way.
    const auto *entries = reinterpret_cast<void (*const *)()>(&Direct3D11BackEndRecord);
    int count = 0;
    for (int i = 0; i < GRAPHICS_HW_OP_COUNT; ++i) {
        // An entry must be filled exactly when the list names a twin, and be null otherwise.
        EXPECT_EQ(entries[i] != nullptr, named[i]) << "entry " << i;
        count += named[i] ? 1 : 0;
    }
    // At least half the operations must have twins, so an empty list or an empty record cannot
    // pass.
    EXPECT_GT(count, GRAPHICS_HW_OP_COUNT / 2);
}

// The device choice always has the row; the one switch of the platform
// record takes it out of a start-up only.
TEST(D3D11BackEndTest, DeviceChoiceHasTheRowAndTheSwitchSkipsItAtStartUp)
{
    // The value returned by registering nullptr is registered again at the end, leaving the
    // registration as the test found it.
    const GraphicsBackEndRecord *replacement = RegisterGraphicsBackEnd(GRAPHICS_BACKEND_D3D11, nullptr);
    EXPECT_EQ(BuiltInGraphicsBackEnd(GRAPHICS_BACKEND_D3D11), &Direct3D11BackEndRecord);
    EXPECT_EQ(GetGraphicsBackEnd(GRAPHICS_BACKEND_D3D11), &Direct3D11BackEndRecord);
    const int32_t saved = GraphicsPlatformState.noDirect3D11;
    GraphicsPlatformState.noDirect3D11 = 1;
    // With the switch on, both built-in records are still returned, so the switch does not remove
    // the row from the choice.
    EXPECT_EQ(BuiltInGraphicsBackEnd(GRAPHICS_BACKEND_D3D11), &Direct3D11BackEndRecord);
    EXPECT_EQ(BuiltInGraphicsBackEnd(GRAPHICS_BACKEND_D3D9), &Direct3D9BackEndRecord);
    GraphicsPlatformState.noDirect3D11 = saved;
    RegisterGraphicsBackEnd(GRAPHICS_BACKEND_D3D11, replacement);
}

// Start-up tries Direct3D 11 first: with nothing chosen (the settings as a
// program finds them) the library draws on it and logs its feature level
// once; every choice of the program keeps to its own device.
TEST(D3D11BackEndTest, StartUpTriesDirect3D11FirstAndKeepsEveryChoice)
{
    struct Case {
        const char *what;
        int api;          // SelectGraphicsApi
        int allowD3D11;   // SetDirect3D11Allowed, -1 not called
        int backEnd, apiKind, hardware;
    };
    const Case cases[] = {
        {"nothing chosen", 3, -1, GRAPHICS_BACKEND_D3D11, GRAPHICS_API_KIND_D3D11, 1},
        // Right after Direct3D 11: its shut-down leaves nothing that says hardware.
        {"software", 0, -1, GRAPHICS_BACKEND_NONE, GRAPHICS_API_KIND_NONE, 0},
        {"Direct3D 11 not allowed", 3, 0, GRAPHICS_BACKEND_D3D9, GRAPHICS_API_KIND_D3D9EX, 1},
        {"Direct3D 9Ex", 2, -1, GRAPHICS_BACKEND_D3D9, GRAPHICS_API_KIND_D3D9EX, 1},
        {"Direct3D 9", 1, -1, GRAPHICS_BACKEND_D3D9, GRAPHICS_API_KIND_D3D9, 1},
    };
    // Sound and input are skipped and the window mode is on, so each start-up in the loop
    // exercises only graphics.
    SetSkipSound(1);
    SetSkipInput(1);
    ChangeWindowMode(1);
    for (const Case &c : cases) {
        ASSERT_EQ(SelectGraphicsApi(c.api), 0) << c.what;
        if (c.allowD3D11 >= 0) {
            ASSERT_EQ(SetDirect3D11Allowed(c.allowD3D11), 0) << c.what;
        }
        QnTest::LogCapture log;
        ASSERT_EQ(InitLibraryLocked(), 0) << c.what;
        // The chosen back end is checked only in the hardware cases.
        if (c.hardware) {
            EXPECT_EQ(GraphicsPlatformState.backEnd, c.backEnd) << c.what;
        }
        EXPECT_EQ(G_Hw_GetApiKind(), c.apiKind) << c.what;
        EXPECT_EQ(IsHardwareRendering(), c.hardware) << c.what;
        // The feature-level line must appear exactly once when Direct3D 11 is chosen, and not at
        // all otherwise.
        int levelLines = 0;
        for (const std::wstring &entry : log.entries())
            levelLines += entry.find(L"使用する機能レベル:") != std::wstring::npos;
        EXPECT_EQ(levelLines, c.backEnd == GRAPHICS_BACKEND_D3D11 ? 1 : 0) << c.what;
        if (c.backEnd == GRAPHICS_BACKEND_D3D11) {
            bool level111 = false;
            for (const std::wstring &entry : log.entries())
                level111 = level111 || entry.find(L"使用する機能レベル:D3D_FEATURE_LEVEL_11_1") != std::wstring::npos;
            EXPECT_TRUE(level111);
        }
        EndLibraryLocked();
    }
    SelectGraphicsApi(2);
    // The selection is left at 0, the software choice in the table above.
    SelectGraphicsApi(0);
}

// ---- Without DXGI ---------------------------------------------------------------------------------------

// Run by its own test entry with DXGI switched off for the process.
TEST(D3D11NoDxgiTest, LoadingLeavesNeitherModuleBehind)
{
    // The test is skipped unless QN_TEST_NO_DXGI is set, so in a normal run it is reported as
    // skipped.
    if (std::getenv("QN_TEST_NO_DXGI") == nullptr) GTEST_SKIP() << "runs only with DXGI switched off";
    QnTest::LogCapture log;
    G_D3D11_ApiLoadD3D11Dll();
    // A failed DXGI load also leaves the Direct3D 11 module unset, even though it was loaded just
    // before.
    EXPECT_EQ(G_D3D11_ApiLoadDxgiDll(), -1);
    EXPECT_EQ(D3D11DeviceState.d3d11Module, nullptr);
    EXPECT_EQ(D3D11DeviceState.dxgiModule, nullptr);
    EXPECT_TRUE(InOrder(log.entries(), {L"dxgi.dll の読み込み.... 失敗\n"}));
    // The capture is cleared so that the dump's lines are compared on their own.
    log.clear();
    // Releasing when no device was ever made still leaves a dump that counts nothing.
    G_D3D11_ApiReleaseDevice();
    G_D3D11_ApiDumpObjectCounts();
    EXPECT_EQ(log.entries(), (std::vector<std::wstring>{L"Direct3D11 のオブジェクト数を出力\n",
                                                        L"Direct3D11 のオブジェクト合計数 : 0\n"}));
}
