// Direct3D 9 device start-up under Wine: the library started on the back end
// (default order, plain and extended object, software choice), its log, the
// formats and capabilities it read, the depth buffer, the multisample
// search and the first picture; then, through a scripted layer in front of
// the real Direct3D object, the choices a device of another kind forces: a
// missing 32-bit texture format, no 16-bit format at all, a refused DXT
// format, an extended device that cannot be made and the size fall-backs.

#include "Windows/D3D9/QnD3D9.h"
#include "Windows/D3D9/QnD3D9Shader.h"
#include "Windows/D3D9/QnD3D9State.h"

#include "QnLogCapture.h"
#include "QnScreenshot.h"
#include "Graphics/QnGraphicsState.h"
#include "Windows/Graphics/QnGraphicsWin.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace Quarn;

namespace {

// ---- The scripted object ---------------------------------------------------------------------

// What the scripted object changes of the real one's answers.
struct Script {
    std::set<D3DFORMAT> refusedTextures;   // CheckDeviceFormat of a plain texture fails
    D3DFORMAT displayFormat = D3DFMT_UNKNOWN;   // the desktop's format, when not the real one
    bool noExtendedObject = false;          // the system offers only the plain object
    bool failExtendedDevices = false;
    int succeedFromWidth = 0;              // device creation fails below this back-buffer width
    std::vector<std::pair<UINT, UINT>> deviceSizes;   // every creation asked, in order
};
Script ActiveScript;

// Forwards every method to the real object, except where the script answers.
class ScriptedDirect3D9 final : public IDirect3D9Ex {
public:
    explicit ScriptedDirect3D9(IDirect3D9 *real, bool extended)
        : real_(real), realEx_(extended ? static_cast<IDirect3D9Ex *>(real) : nullptr)
    {
    }

    HRESULT WINAPI QueryInterface(REFIID iid, void **object) override { return real_->QueryInterface(iid, object); }
    ULONG WINAPI AddRef() override { return ++references_; }
    ULONG WINAPI Release() override
    {
        if (--references_ != 0) return references_;
        real_->Release();
        delete this;
        return 0;
    }
    HRESULT WINAPI RegisterSoftwareDevice(void *entry) override { return real_->RegisterSoftwareDevice(entry); }
    UINT WINAPI GetAdapterCount() override { return real_->GetAdapterCount(); }
    HRESULT WINAPI GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9 *identifier) override
    {
        return real_->GetAdapterIdentifier(adapter, flags, identifier);
    }
    UINT WINAPI GetAdapterModeCount(UINT adapter, D3DFORMAT format) override
    {
        return real_->GetAdapterModeCount(adapter, format);
    }
    HRESULT WINAPI EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT index, D3DDISPLAYMODE *mode) override
    {
        return real_->EnumAdapterModes(adapter, format, index, mode);
    }
    HRESULT WINAPI GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE *mode) override
    {
        const HRESULT result = real_->GetAdapterDisplayMode(adapter, mode);
        if (SUCCEEDED(result) && ActiveScript.displayFormat != D3DFMT_UNKNOWN) mode->Format = ActiveScript.displayFormat;
        return result;
    }
    HRESULT WINAPI CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT display, D3DFORMAT backBuffer,
                                   BOOL windowed) override
    {
        return real_->CheckDeviceType(adapter, type, display, backBuffer, windowed);
    }
    HRESULT WINAPI CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                     D3DRESOURCETYPE resource, D3DFORMAT format) override
    {
        if (usage == 0 && resource == D3DRTYPE_TEXTURE && ActiveScript.refusedTextures.count(format) != 0)
            return D3DERR_NOTAVAILABLE;
        return real_->CheckDeviceFormat(adapter, type, adapterFormat, usage, resource, format);
    }
    HRESULT WINAPI CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL windowed,
                                              D3DMULTISAMPLE_TYPE samples, DWORD *quality) override
    {
        return real_->CheckDeviceMultiSampleType(adapter, type, format, windowed, samples, quality);
    }
    HRESULT WINAPI CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                          D3DFORMAT targetFormat, D3DFORMAT depthFormat) override
    {
        return real_->CheckDepthStencilMatch(adapter, type, adapterFormat, targetFormat, depthFormat);
    }
    HRESULT WINAPI CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE type, D3DFORMAT source,
                                               D3DFORMAT target) override
    {
        return real_->CheckDeviceFormatConversion(adapter, type, source, target);
    }
    HRESULT WINAPI GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9 *caps) override
    {
        return real_->GetDeviceCaps(adapter, type, caps);
    }
    HMONITOR WINAPI GetAdapterMonitor(UINT adapter) override { return real_->GetAdapterMonitor(adapter); }
    HRESULT WINAPI CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behaviour,
                                D3DPRESENT_PARAMETERS *parameters, IDirect3DDevice9 **device) override
    {
        if (Refused(parameters)) return D3DERR_NOTAVAILABLE;
        return real_->CreateDevice(adapter, type, focus, behaviour, parameters, device);
    }
    UINT WINAPI GetAdapterModeCountEx(UINT adapter, const D3DDISPLAYMODEFILTER *filter) override
    {
        return realEx_->GetAdapterModeCountEx(adapter, filter);
    }
    HRESULT WINAPI EnumAdapterModesEx(UINT adapter, const D3DDISPLAYMODEFILTER *filter, UINT index,
                                      D3DDISPLAYMODEEX *mode) override
    {
        return realEx_->EnumAdapterModesEx(adapter, filter, index, mode);
    }
    HRESULT WINAPI GetAdapterDisplayModeEx(UINT adapter, D3DDISPLAYMODEEX *mode,
                                           D3DDISPLAYROTATION *rotation) override
    {
        return realEx_->GetAdapterDisplayModeEx(adapter, mode, rotation);
    }
    HRESULT WINAPI CreateDeviceEx(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behaviour,
                                  D3DPRESENT_PARAMETERS *parameters, D3DDISPLAYMODEEX *mode,
                                  IDirect3DDevice9Ex **device) override
    {
        if (ActiveScript.failExtendedDevices || Refused(parameters)) return D3DERR_NOTAVAILABLE;
        return realEx_->CreateDeviceEx(adapter, type, focus, behaviour, parameters, mode, device);
    }
    HRESULT WINAPI GetAdapterLUID(UINT adapter, LUID *luid) override { return realEx_->GetAdapterLUID(adapter, luid); }

private:
    static bool Refused(const D3DPRESENT_PARAMETERS *parameters)
    {
        ActiveScript.deviceSizes.emplace_back(parameters->BackBufferWidth, parameters->BackBufferHeight);
        return static_cast<int>(parameters->BackBufferWidth) < ActiveScript.succeedFromWidth;
    }

    IDirect3D9 *real_;
    IDirect3D9Ex *realEx_;
    ULONG references_ = 1;
};

IDirect3D9 *ScriptedLayer(IDirect3D9 *created, int extended)
{
    if (extended != 0 && ActiveScript.noExtendedObject) {
        created->Release();
        return nullptr;
    }
    return new ScriptedDirect3D9(created, extended != 0);
}

// ---- The library on Direct3D 9 -------------------------------------------------------------

// The sizes of the system-memory surfaces start-up asked for.
std::vector<std::pair<uintptr_t, uintptr_t>> PlainSurfaceSizes;
void NotePlainSurfaces(D3D9ApiCall &call)
{
    if (std::string(call.method) == "CreateOffscreenPlainSurface")
        PlainSurfaceSizes.emplace_back(call.arguments[0], call.arguments[1]);
}

const D3DFORMAT *Formats() { return D3D9DeviceState.textureFormats.formats; }

using QnTest::LoggedInOrder;


// Each test starts the library itself, with the graphics choice and script
// it needs, and ends it, which takes the device down.
class D3D9StartupTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        SetSkipSound(1);
        SetSkipInput(1);
        ChangeWindowMode(1);
    }
    void SetUp() override
    {
        ASSERT_EQ(RequestScreenMode(320, 240, 16, 0), 0);
        ActiveScript = Script{};
        D3D9DeviceState.noEx = 0;
    }
    void TearDown() override
    {
        Stop();
        D3D9DeviceState.objectLayer = nullptr;
        D3D9DeviceState.noEx = 0;
        D3D9DeviceState.softwareVertexProcessing = 0;
        SelectGraphicsApi(0);
    }
    int Start(int api, bool scripted = false)
    {
        D3D9DeviceState.objectLayer = scripted ? ScriptedLayer : nullptr;
        EXPECT_EQ(SelectGraphicsApi(api), 0);
        // The default order without Direct3D 11, which would come first.
        if (api == 3) SetDirect3D11Allowed(0);
        started_ = InitLibraryLocked() == 0;
        return started_ ? 0 : -1;
    }
    void Stop()
    {
        if (!started_) return;
        EndLibraryLocked();
        started_ = false;
    }
    QnTest::LogCapture log;
    bool started_ = false;
};

TEST_F(D3D9StartupTest, DefaultOrderStartsTheExtendedDeviceAndReadsItsFormats)
{
    PlainSurfaceSizes.clear();
    const D3D9ApiObserver previous = SetD3D9ApiObserver(NotePlainSurfaces);
    const int started = Start(3);
    SetD3D9ApiObserver(previous);
    ASSERT_EQ(started, 0);
    EXPECT_EQ(G_Hw_GetApiKind(), GRAPHICS_API_KIND_D3D9EX);
    EXPECT_EQ(GraphicsState.hardware, 1);
    EXPECT_EQ(GraphicsPlatformState.backEnd, GRAPHICS_BACKEND_D3D9);
    EXPECT_TRUE(LoggedInOrder(
        log.entries(),
        {L"IDirect3D9Ex オブジェクトを取得します.... 成功",
         L"IDirect3DDevice9Ex オブジェクトを取得します.... ハードウエア頂点演算を使用します", L"成功", L"Driver:",
         L"画面のフォーマットは D3DFMT_X8R8G8B8 です", L"16bit Zバッファフォーマットは D3DFMT_D16 です",
         L"24bit Zバッファフォーマットは D3DFMT_D24X8 です", L"32bit Zバッファフォーマットは D3DFMT_D24X8 です",
         L"16bit カラーフォーマットは D3DFMT_R5G6B5 です", L"ＤＸＴ１テクスチャフォーマットはD3DFMT_DXT1 です",
         L"描画用１チャンネル整数 16 ビット型カラーフォーマットは D3DFMT_G16R16 です",
         L"同時にレンダリングできるバッファの数:4", L"減算合成のハードウェア対応：ネイティブ",
         L"ピクセルシェーダーバージョンコード：300", L"バックバッファロック", L"Ｚバッファを作成します.... 成功",
         L"プログラマブルシェーダーを使用します"}));

    // A 24-bit desktop makes the screen 32 bits: the screen-depth entries
    // copy the 32-bit ones, and the render target of the screen depth is 34.
    EXPECT_EQ(GraphicsState.colorBits, 32);
    EXPECT_EQ(D3D9DeviceState.screenFormat, D3DFMT_X8R8G8B8);
    const D3DFORMAT *f = Formats();
    const std::pair<int, D3DFORMAT> expected[] = {
        {0, D3DFMT_X8R8G8B8},  {1, D3DFMT_X8R8G8B8},   {2, D3DFMT_A8R8G8B8},      {3, D3DFMT_A8R8G8B8},
        {4, D3DFMT_A8R8G8B8},  {5, D3DFMT_A8R8G8B8},   {6, D3DFMT_R5G6B5},        {7, D3DFMT_X8R8G8B8},
        {8, D3DFMT_A4R4G4B4},  {10, D3DFMT_A1R5G5B5},  {12, D3DFMT_DXT1},         {16, D3DFMT_DXT5},
        {17, D3DFMT_UNKNOWN},  {21, D3DFMT_UNKNOWN},   {29, D3DFMT_A8R8G8B8},     {39, D3DFMT_L8},
        {40, D3DFMT_G16R16},   {43, D3DFMT_A8R8G8B8},  {47, D3DFMT_X8R8G8B8},     {48, D3DFMT_A8R8G8B8},
    };
    for (const auto &[index, format] : expected) EXPECT_EQ(f[index], format) << "entry " << index;
    EXPECT_EQ(D3D9DeviceState.depthFormats[2], D3DFMT_D24X8);

    EXPECT_EQ(GraphicsState.renderTargetSlotCount, 4);
    EXPECT_EQ(GraphicsState.maxTextureWidth, 16384);
    EXPECT_EQ(GraphicsState.canSubtractBlend, 1);
    // Theora movie graphs become render targets while the device lives.
    EXPECT_EQ(GraphicsState.movieTextures, 1);
    EXPECT_EQ(D3D9DeviceState.tempRegister, 1);
    EXPECT_EQ(D3D9DeviceState.vertexShader30, 1);
    EXPECT_EQ(D3D9DeviceState.pixelShader30, 1);
    EXPECT_EQ(D3D9DeviceState.mixedVertexProcessing, 1);
    EXPECT_EQ(GraphicsState.shaderPipeline, 1);
    EXPECT_NE(D3D9ShaderObjects.base2DVertex, nullptr);
    EXPECT_EQ(D3D9DeviceState.pixelCentreX, -0.5f);

    // The lock probe's three passes read 128 x 128 of a 320 x 240 screen
    // (two system-memory surfaces each).
    const std::vector<std::pair<uintptr_t, uintptr_t>> probeSizes(6, {128, 128});
    EXPECT_EQ(PlainSurfaceSizes, probeSizes);

    // The depth buffer covers the graph mode in powers of two, 16 bits.
    ASSERT_NE(D3D9DeviceState.depthSurface, nullptr);
    D3DSURFACE_DESC desc = {};
    D3D9DeviceState.depthSurface->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 512u);
    EXPECT_EQ(desc.Height, 256u);
    EXPECT_EQ(desc.Format, D3DFMT_D16);

    // The constant layers start with the engine's own alone enabled, and the
    // default states went to the device.
    EXPECT_EQ(D3D9ShaderConstantSet.layerMask, 1);
    EXPECT_EQ(D3D9StateCache.zFunc, D3DCMP_LESSEQUAL);
    DWORD normalize = 0;
    D3D9DeviceState.device->GetRenderState(D3DRS_NORMALIZENORMALS, &normalize);
    EXPECT_EQ(normalize, static_cast<DWORD>(TRUE));
    // The shaders' constant registers 0, written during start-up, reached
    // the device after the layers were cleared.
    float vertex[4] = {}, pixel[4] = {};
    D3D9DeviceState.device->GetVertexShaderConstantF(0, vertex, 1);
    D3D9DeviceState.device->GetPixelShaderConstantF(0, pixel, 1);
    EXPECT_EQ(std::vector<float>(vertex, vertex + 4), (std::vector<float>{0.0f, 1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(std::vector<float>(pixel, pixel + 4), (std::vector<float>{0.0f, 0.5f, 1.0f, 2.0f}));

    // The shader objects go before the device.
    G_D3D9_StopDevice();
    EXPECT_EQ(D3D9ShaderObjects.base2DVertex, nullptr);
    EXPECT_EQ(D3D9ShaderObjects.mask[8], nullptr);
    EXPECT_EQ(GraphicsState.movieTextures, 0);
}

TEST_F(D3D9StartupTest, PlainAndSoftwareChoices)
{
    ASSERT_EQ(Start(1), 0);
    EXPECT_EQ(G_Hw_GetApiKind(), GRAPHICS_API_KIND_D3D9);
    EXPECT_EQ(GraphicsState.hardware, 1);
    EXPECT_TRUE(LoggedInOrder(log.entries(), {L"IDirect3D9 オブジェクトを取得します.... 成功",
                                              L"IDirect3DDevice9 オブジェクトを取得します.... "}));
    EXPECT_EQ(log.count(L"IDirect3D9Ex"), 0);
    Stop();

    // The software start that follows leaves no back end of the earlier
    // start in charge.
    log.clear();
    ASSERT_EQ(Start(0), 0);
    EXPECT_EQ(G_Hw_GetApiKind(), GRAPHICS_API_KIND_NONE);
    EXPECT_EQ(GraphicsState.hardware, 0);
    EXPECT_EQ(GraphicsPlatformState.backEnd, GRAPHICS_BACKEND_NONE);
    EXPECT_EQ(D3D9DeviceState.module, nullptr);
    EXPECT_EQ(log.count(L"オブジェクトを取得します"), 0);
}

// Each choice before start-up with Direct3D 11 not allowed: the default
// order and the extended choice start the extended device, the plain choice
// the plain one, the software choice no device; the object the choice took
// is logged once, and the software choice logs none.
TEST_F(D3D9StartupTest, EachChoiceStartsItsRendererAndLogsItOnce)
{
    struct Case {
        int api;
        int kind;
        int plainObjectLines, extendedObjectLines;
    };
    const Case cases[] = {
        {3, GRAPHICS_API_KIND_D3D9EX, 0, 1},
        {2, GRAPHICS_API_KIND_D3D9EX, 0, 1},
        {1, GRAPHICS_API_KIND_D3D9, 1, 0},
        {0, GRAPHICS_API_KIND_NONE, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.api);
        log.clear();
        ASSERT_EQ(Start(c.api), 0);
        EXPECT_EQ(G_Hw_GetApiKind(), c.kind);
        EXPECT_EQ(GraphicsState.hardware, c.kind != GRAPHICS_API_KIND_NONE ? 1 : 0);
        EXPECT_EQ(IsHardwareRendering(), GraphicsState.hardware);
        EXPECT_EQ(log.count(L"IDirect3D9 オブジェクトを取得します"), c.plainObjectLines);
        EXPECT_EQ(log.count(L"IDirect3D9Ex オブジェクトを取得します"), c.extendedObjectLines);
        EXPECT_EQ(log.count(L"プログラマブルシェーダーを使用します"), c.kind != GRAPHICS_API_KIND_NONE ? 1 : 0);
        Stop();
    }
}

// Each start's new device begins at its own defaults; the front end's fog
// reaches it on every start, not only on the first of the process.
TEST_F(D3D9StartupTest, EveryStartSendsTheFogToItsNewDevice)
{
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_EQ(Start(2), 0);
        EXPECT_EQ(D3D9StateCache.fogVertexMode, 3);   // linear
        EXPECT_EQ(D3D9StateCache.fogColor, 0xFFFFFFFFu);
        EXPECT_EQ(D3D9StateCache.fogEnd, 1500.0f);
        Stop();
    }
}

TEST_F(D3D9StartupTest, SoftwareVertexProcessingWithoutTheExtendedObject)
{
    // Asked before start-up: software vertex processing, and with it no
    // shader model (the emulated version is logged whole); a system without
    // the extended object gives the plain one.
    ASSERT_EQ(G_Hw_ChooseVertexProcessing(0), 0);
    ActiveScript.noExtendedObject = true;
    ASSERT_EQ(Start(3, true), 0);
    EXPECT_EQ(G_Hw_GetApiKind(), GRAPHICS_API_KIND_D3D9);
    EXPECT_EQ(GraphicsState.hardware, 1);
    EXPECT_EQ(D3D9DeviceState.mixedVertexProcessing, 0);
    for (int32_t flag : {D3D9DeviceState.vertexShader20, D3D9DeviceState.pixelShader20, D3D9DeviceState.vertexShader30,
                         D3D9DeviceState.pixelShader30})
        EXPECT_EQ(flag, 0);
    EXPECT_TRUE(LoggedInOrder(log.entries(), {L"IDirect3D9Ex オブジェクトを取得します.... IDirect3D9 オブジェクトを取得します.... 成功",
                                              L"IDirect3DDevice9 オブジェクトを取得します.... ソフトウエア頂点演算を使用します",
                                              L"エミュレーション頂点シェーダーバージョンコード：fffe0300"}));
}

TEST_F(D3D9StartupTest, ScriptedSixteenBitDesktop)
{
    ActiveScript.displayFormat = D3DFMT_R5G6B5;
    ASSERT_EQ(Start(3, true), 0);
    ASSERT_EQ(GraphicsState.hardware, 1);
    EXPECT_EQ(D3D9DeviceState.screenFormat, D3DFMT_R5G6B5);
    EXPECT_EQ(GraphicsState.colorBits, 16);
    const D3DFORMAT *f = Formats();
    for (int i = 0; i < 6; ++i) EXPECT_EQ(f[i], f[6 + (i / 2) * 2]) << "entry " << i;
    EXPECT_EQ(f[33], D3DFMT_R5G6B5);
    EXPECT_EQ(f[47], f[33]);
    EXPECT_EQ(f[48], f[10]);
    EXPECT_EQ(log.count(L"画面のフォーマットは D3DFMT_R5G6B5 です"), 1);
}

TEST_F(D3D9StartupTest, ScriptedFormatRefusals)
{
    // No 32-bit texture: entry 7 takes entry 6's format, under its name.
    ActiveScript.refusedTextures = {D3DFMT_X8R8G8B8, D3DFMT_DXT3};
    ASSERT_EQ(Start(3, true), 0);
    EXPECT_EQ(Formats()[7], D3DFMT_R5G6B5);
    EXPECT_EQ(Formats()[14], Formats()[9]);
    EXPECT_EQ(log.count(L"32bit カラーフォーマットは D3DFMT_R5G6B5 です"), 1);
    EXPECT_EQ(log.count(L"ＤＸＴ３テクスチャフォーマットは使えません"), 1);
    Stop();

    // No 16-bit format at all: start-up is undone and software draws.
    log.clear();
    ActiveScript.refusedTextures = {D3DFMT_R5G6B5, D3DFMT_X1R5G5B5};
    ASSERT_EQ(Start(3, true), 0);
    EXPECT_EQ(GraphicsState.hardware, 0);
    EXPECT_EQ(G_Hw_GetApiKind(), GRAPHICS_API_KIND_NONE);
    EXPECT_EQ(D3D9DeviceState.device, nullptr);
    EXPECT_TRUE(LoggedInOrder(log.entries(), {L"使用できる 16bit カラーフォーマットが見つかりませんでした",
                                              L"Direct3DDevice9 の解放 2", L"d3d9.dll の解放 1"}));
}

TEST_F(D3D9StartupTest, ScriptedDeviceFailures)
{
    // The extended device fails twice: the plain object, for the rest of the process.
    ActiveScript.failExtendedDevices = true;
    ASSERT_EQ(Start(3, true), 0);
    EXPECT_EQ(G_Hw_GetApiKind(), GRAPHICS_API_KIND_D3D9);
    EXPECT_EQ(D3D9DeviceState.noEx, 1);
    EXPECT_TRUE(LoggedInOrder(log.entries(), {L"IDirect3D9Ex オブジェクトを取得します.... 成功",
                                              L"Direct3DDevice9Ex の作成に失敗しました",
                                              L"IDirect3D9 オブジェクトを取得します.... 成功",
                                              L"ハードウエア頂点演算を使用します"}));
    Stop();

    // Each creation tries mixed, then software vertex processing; the sizes
    // go through the graph mode twice (the second time with 32 bits), 800 x
    // 600 and 1024 x 768, and all refused leave software drawing.
    using Sizes = std::vector<std::pair<UINT, UINT>>;
    const Sizes upTo1024 = {{320, 240}, {320, 240}, {320, 240}, {320, 240}, {800, 600}, {800, 600}, {1024, 768}};
    Sizes allRefused = upTo1024;
    allRefused.emplace_back(1024, 768);
    struct Case {
        int succeedFromWidth;
        int hardware;
        Sizes sizes;
        int failures;
    };
    for (const Case &c : {Case{1024, 1, upTo1024, 3}, Case{5000, 0, allRefused, 4}}) {
        log.clear();
        ActiveScript = Script{};
        ActiveScript.succeedFromWidth = c.succeedFromWidth;
        ASSERT_EQ(RequestScreenMode(320, 240, 16, 0), 0);
        ASSERT_EQ(Start(1, true), 0);
        EXPECT_EQ(GraphicsState.hardware, c.hardware) << c.succeedFromWidth;
        EXPECT_EQ(ActiveScript.deviceSizes, c.sizes) << c.succeedFromWidth;
        EXPECT_EQ(log.count(L"Direct3DDevice9 の作成に失敗しました"), c.failures);
        Stop();
    }
}

// ---- One started device ------------------------------------------------------------------------

// Tests that read or adjust a started device share one start of the
// library on the extended device, with a background colour of their own.
class D3D9StartedDeviceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        SetSkipSound(1);
        SetSkipInput(1);
        ChangeWindowMode(1);
        RequestScreenMode(320, 240, 16, 0);
        savedClearColorSet = GraphicsState.clearColorSet;
        for (int i = 0; i < 3; ++i) savedClearColor[i] = GraphicsState.clearColor[i];
        SetScreenClearColor(40, 90, 200);
        D3D9DeviceState.noEx = 0;
        SelectGraphicsApi(3);
        SetDirect3D11Allowed(0);
        started = InitLibraryLocked() == 0;
    }
    static void TearDownTestSuite()
    {
        if (started) EndLibraryLocked();
        SelectGraphicsApi(0);
        GraphicsState.clearColorSet = savedClearColorSet;
        for (int i = 0; i < 3; ++i) GraphicsState.clearColor[i] = savedClearColor[i];
    }
    void SetUp() override
    {
        ASSERT_TRUE(started);
        ASSERT_EQ(GraphicsState.hardware, 1);
    }
    static bool started;
    static int32_t savedClearColorSet;
    static int32_t savedClearColor[3];
};
bool D3D9StartedDeviceTest::started = false;
int32_t D3D9StartedDeviceTest::savedClearColorSet = 0;
int32_t D3D9StartedDeviceTest::savedClearColor[3] = {};

// What the window shows, read back from its device context (the X
// server's picture of it): the fresh device presents the background colour.
TEST_F(D3D9StartedDeviceTest, TheFreshDeviceShowsTheBackgroundColour)
{
    QnTest::PumpWindowFor(60);
    G_D3D9_ApiPresent(nullptr, nullptr, GetOutputWindowHandle(), nullptr);
    const std::vector<uint32_t> pixels = QnTest::ClientPixels(GetMainHwnd(), 320, 240);
    ASSERT_EQ(pixels.size(), 320u * 240u);
    // The default states leave one point pending at (0, 0), which the first
    // flush draws: that pixel alone may be black.
    const uint32_t origin = pixels[0] & 0xFFFFFF;
    EXPECT_TRUE(origin == 0x285AC8u || origin == 0) << std::hex << origin;
    size_t wrong = 0;
    for (size_t i = 1; i < pixels.size(); ++i) wrong += (pixels[i] & 0xFFFFFF) != 0x285AC8u;
    EXPECT_EQ(wrong, 0u);
}

TEST_F(D3D9StartedDeviceTest, DepthBufferSettings)
{
    D3D9DeviceStateRecord &d = D3D9DeviceState;
    IDirect3DSurface9 *const before = d.depthSurface;
    EXPECT_EQ(G_Hw_SetZBufferFormat(0, 0, 20), -1);
    EXPECT_EQ(d.depthSurface, before);
    EXPECT_EQ(d.depthBits, 16);
    EXPECT_EQ(d.depthWidth, 512);

    EXPECT_EQ(G_Hw_SetZBufferFormat(300, 200, 0), 0);
    EXPECT_EQ(d.depthWidth, 512);
    EXPECT_EQ(d.depthHeight, 256);
    EXPECT_EQ(d.depthBits, 16);
    EXPECT_EQ(G_Hw_SetZBufferFormat(1000, 100, 24), 0);
    ASSERT_NE(d.depthSurface, nullptr);
    D3DSURFACE_DESC desc = {};
    d.depthSurface->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 1024u);
    EXPECT_EQ(desc.Height, 128u);
    EXPECT_EQ(desc.Format, D3DFMT_D24X8);
    // The new buffer is the one bound.
    IDirect3DSurface9 *bound = nullptr;
    ASSERT_EQ(d.device->GetDepthStencilSurface(&bound), D3D_OK);
    EXPECT_EQ(bound, d.depthSurface);
    bound->Release();
    d.depthSizeSet = d.depthBitsSet = 0;
}

} // namespace
