// Direct3D 11 device creation: the feature levels offered, the device with
// its immediate (and, for a multithreaded device, deferred) context, the
// whole creation sequence from factory to format tables, the capability
// fields the front end reads, and the small questions the front end's
// dispatchers ask (device, context, kind, feature level). Start-up and the
// screen reset call G_D3D11_CreateDevice; the dispatchers call the twins.

#include "Windows/D3D11/QnD3D11.h"

#include "Base/QnLog.h"
#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphicsState.h"
#include "Quarn/QnWindow.h"
#include "Windows/Graphics/QnGraphicsWin.h"

#include <initializer_list>

namespace Quarn {

// The back end's state record, which every source of this folder reads and
// writes.
D3D11DeviceStateRecord D3D11DeviceState = {};

namespace {

// Every level device creation knows, highest first.
constexpr D3D_FEATURE_LEVEL FEATURE_LEVELS[] = {
    D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0,
    D3D_FEATURE_LEVEL_9_3,  D3D_FEATURE_LEVEL_9_2,  D3D_FEATURE_LEVEL_9_1,
};
constexpr int FEATURE_LEVEL_COUNT = sizeof FEATURE_LEVELS / sizeof FEATURE_LEVELS[0];

struct FeatureLevelName {
    D3D_FEATURE_LEVEL level;
    const wchar_t *name;
};
constexpr FeatureLevelName FEATURE_LEVEL_NAMES[] = {
    {D3D_FEATURE_LEVEL_9_1, L"D3D_FEATURE_LEVEL_9_1"},   {D3D_FEATURE_LEVEL_9_2, L"D3D_FEATURE_LEVEL_9_2"},
    {D3D_FEATURE_LEVEL_9_3, L"D3D_FEATURE_LEVEL_9_3"},   {D3D_FEATURE_LEVEL_10_0, L"D3D_FEATURE_LEVEL_10_0"},
    {D3D_FEATURE_LEVEL_10_1, L"D3D_FEATURE_LEVEL_10_1"}, {D3D_FEATURE_LEVEL_11_0, L"D3D_FEATURE_LEVEL_11_0"},
    {D3D_FEATURE_LEVEL_11_1, L"D3D_FEATURE_LEVEL_11_1"},
};

// What a feature level allows. Level 9 devices keep the power-of-two flag
// and drop the level-10 option; 10 and above clear the flag and keep the option.
struct FeatureLevelCaps {
    D3D_FEATURE_LEVEL level;
    int32_t maxTextureSize;
    int32_t renderTargets;
    int32_t maxPrimitives;
    int32_t vertexColorBgra;
};
constexpr FeatureLevelCaps FEATURE_LEVEL_CAPS[] = {
    {D3D_FEATURE_LEVEL_9_1, 2048, 1, 0xFFFF, 0},        {D3D_FEATURE_LEVEL_9_2, 2048, 1, 0xFFFFF, 0},
    {D3D_FEATURE_LEVEL_9_3, 4096, 4, 0xFFFFF, 0},       {D3D_FEATURE_LEVEL_10_0, 8192, 8, 0x7FFFFFFF, 1},
    {D3D_FEATURE_LEVEL_10_1, 8192, 8, 0x7FFFFFFF, 1},   {D3D_FEATURE_LEVEL_11_0, 16384, 8, 0x7FFFFFFF, 1},
    {D3D_FEATURE_LEVEL_11_1, 16384, 8, 0x7FFFFFFF, 1},
};

// The failure path of device creation: everything but the factory goes.
int FailDeviceCreation()
{
    D3D11DeviceStateRecord &d = D3D11DeviceState;
    WriteLogTextUtf16(L"失敗\n");
    for (IUnknown **object : {reinterpret_cast<IUnknown **>(&d.deferredContext), reinterpret_cast<IUnknown **>(&d.context),
                              reinterpret_cast<IUnknown **>(&d.device), reinterpret_cast<IUnknown **>(&d.adapter),
                              reinterpret_cast<IUnknown **>(&d.dxgiDevice)}) {
        if (*object != nullptr) G_D3D11_ApiRelease(*object);
        *object = nullptr;
    }
    return -1;
}

} // namespace

const wchar_t *G_D3D11_FeatureLevelName(D3D_FEATURE_LEVEL level)
{
    for (const FeatureLevelName &row : FEATURE_LEVEL_NAMES)
        if (row.level == level) return row.name;
    return nullptr;
}

int G_D3D11_BuildFeatureLevelList(D3D_FEATURE_LEVEL *levels)
{
    D3D11DeviceStateRecord &d = D3D11DeviceState;
    if (d.minFeatureLevel <= 0 && !d.useWarp) {
        WriteLogTextUtf16(L"Direct3D 11 FeatureLevel 11_0 以上を対象とします\n");
        levels[0] = D3D_FEATURE_LEVEL_11_1;
        levels[1] = D3D_FEATURE_LEVEL_11_0;
        return 2;
    }
    // WARP without a level asked: 10_0 is kept as asked for later creations too.
    if (d.useWarp && d.minFeatureLevel == 0) d.minFeatureLevel = D3D_FEATURE_LEVEL_10_0;
    WriteLogTextUtf16(L"指定の Direct3D 11 FeatureLevel 以上を対象とします\n");
    int count = 0;
    for (int i = 0; i < FEATURE_LEVEL_COUNT; ++i)
        if (FEATURE_LEVELS[i] >= d.minFeatureLevel) levels[count++] = FEATURE_LEVELS[i];
    return count;
}

void G_D3D11_ApplyFeatureLevelCaps(D3D_FEATURE_LEVEL level)
{
    GraphicsStateRecord &g = GraphicsState;
    D3D11DeviceStateRecord &d = D3D11DeviceState;
    for (const FeatureLevelCaps &row : FEATURE_LEVEL_CAPS) {
        if (row.level != level) continue;
        g.maxTextureWidth = row.maxTextureSize;
        g.maxTextureHeight = row.maxTextureSize;
        g.renderTargetSlotCount = row.renderTargets;
        g.maxPrimitiveCount = row.maxPrimitives;
        g.vertexColorBgra = row.vertexColorBgra;
        if (level >= D3D_FEATURE_LEVEL_10_0) g.pow2TexturesOnly = 0;
        else d.level10Option = 0;
        g.nonPow2Conditional = 1;
    }
    g.canSubtractBlend = 1;
    g.squareTexturesOnly = 0;
    g.maxVertexIndex = 65535;
    g.pixelCenterOffset = 1;
    g.maxTextureSize = g.maxTextureWidth < g.maxTextureHeight ? g.maxTextureWidth : g.maxTextureHeight;
    if (g.renderTargetSlotCount > D3D11_RENDER_TARGET_SLOTS) g.renderTargetSlotCount = D3D11_RENDER_TARGET_SLOTS;
    d.allStatesDirty = 1;
}

// The full-screen monitor's rectangle is the desktop rectangle of the
// output of adapter 0 with the chosen monitor's index; a chosen monitor
// beyond adapter 0's outputs takes output 0 rather than reading past them.
void G_D3D11_ApplyMonitorRect()
{
    D3D11DeviceStateRecord &d = D3D11DeviceState;
    GraphicsStateRecord &g = GraphicsState;
    if (d.adapterCount <= 0 || d.adapters[0].outputCount <= 0) return;
    int output = g.useMonitorIndex ? g.monitorIndex : 0;
    if (output < 0 || output >= d.adapters[0].outputCount) output = 0;
    const int monitor = g.useMonitorIndex ? g.monitorIndex : 0;
    if (g.monitors == nullptr) EnumerateMonitors();
    if (g.monitors == nullptr || monitor < 0 || monitor >= g.monitorCount) return;
    g.monitors[monitor].rect = d.adapters[0].outputs[output].DesktopCoordinates;
}

int G_D3D11_ApiCreateDevice()
{
    D3D11DeviceStateRecord &d = D3D11DeviceState;
    if (d.d3d11Module == nullptr) return -1;
    if (GetWindowModeFlag() != 0) SetDesktopComposition(GraphicsPlatformState.desktopCompositionOption == 2 ? 0 : 1);

    WriteLogTextUtf16(L"API D3D11CreateDevice のアドレスを取得します.... ");
    const PFN_D3D11_CREATE_DEVICE create = reinterpret_cast<PFN_D3D11_CREATE_DEVICE>(
        reinterpret_cast<void *>(GetProcAddress(d.d3d11Module, "D3D11CreateDevice")));
    if (create == nullptr) return WriteLogTextUtf16(L"失敗\n");
    WriteLogTextUtf16(L"成功\n");

    WriteLogTextUtf16(L"IDXGIAdapter を取得します.... ");
    if (d.factory == nullptr || G_D3D11_ApiEnumAdapters(0, &d.adapter) < 0) return FailDeviceCreation();
    WriteLogTextUtf16(L"成功\n");

    D3D_FEATURE_LEVEL levels[FEATURE_LEVEL_COUNT];
    const int levelCount = G_D3D11_BuildFeatureLevelList(levels);

    WriteLogTextUtf16(L"ID3D11Device オブジェクトを取得します.... ");
    const bool multithreaded = GraphicsPlatformState.multiThreadedDevice != 0;
    const HRESULT result =
        create(d.useWarp ? nullptr : d.adapter, d.useWarp ? D3D_DRIVER_TYPE_WARP : D3D_DRIVER_TYPE_UNKNOWN, nullptr,
               multithreaded ? 0 : D3D11_CREATE_DEVICE_SINGLETHREADED, levelCount > 0 ? levels : nullptr,
               static_cast<UINT>(levelCount), D3D11_SDK_VERSION, &d.device, &d.featureLevel, &d.context);
    if (result != S_OK) return FailDeviceCreation();
    WriteLogTextUtf16(L"成功\n");

    if (multithreaded) {
        WriteLogTextUtf16(L"ID3D11DeviceContext( DeferredContext ) オブジェクトを取得します.... ");
        if (d.device->CreateDeferredContext(0, &d.deferredContext) != S_OK) return FailDeviceCreation();
        WriteLogTextUtf16(L"成功\n");
    }

    WriteLogTextUtf16(L"IDXGIDevice1 を取得します.... ");
    if (d.device->QueryInterface(__uuidof(IDXGIDevice1), reinterpret_cast<void **>(&d.dxgiDevice)) != S_OK) {
        // Not fatal: the frame latency simply stays the system's.
        d.dxgiDevice = nullptr;
        WriteLogTextUtf16(L"失敗\n");
        return 0;
    }
    WriteLogTextUtf16(L"成功\n");
    d.dxgiDevice->SetMaximumFrameLatency(1);
    WriteLogTextUtf16(L"IDXGIDevice1->SetMaximunFrameLatency( 1 ); を実行しました\n");
    return 0;
}

int G_D3D11_CreateDevice()
{
    D3D11DeviceStateRecord &d = D3D11DeviceState;
    // What this leaves behind on a failure is for the shut-down path to release.
    G_D3D11_ApiReleaseDevice();
    if (G_D3D11_ApiCreateDxgiFactory() != 0) return -1;
    if (G_D3D11_EnumerateAdapters() != 0) return -1;
    if (G_D3D11_ApiCreateDevice() != 0) return -1;
    if (G_D3D11_CreateOutputWindow(GetOutputWindowHandle(), 1) < 0) return -1;
    d.currentOutputWindow = 0;
    if (GetWindowModeFlag() == 0) G_D3D11_ApplyMonitorRect();
    G_D3D11_ApplyFeatureLevelCaps(d.featureLevel);
    WriteLogFormatUtf16(L"Graphics Device:%s", d.adapterCount > 0 ? d.adapters[0].desc.Description : L"");

    d.screenFormat = DXGI_FORMAT_R8G8B8A8_UNORM;
    WriteLogFormatUtf16(L"画面のフォーマットは %s です", L"DXGI_FORMAT_R8G8B8A8_UNORM");
    G_D3D11_FillDepthFormatTable();
    if (G_D3D11_FillColorFormatTable() != 0) return -1;

    const wchar_t *levelName = G_D3D11_FeatureLevelName(d.featureLevel);
    WriteLogFormatUtf16(L"使用する機能レベル:%s", levelName != nullptr ? levelName : L"");
    WriteLogFormatUtf16(L"同時にレンダリングできるバッファの数:%d", GraphicsState.renderTargetSlotCount);
    WriteLogFormatUtf16(L"最大テクスチャサイズ　幅:%d 高さ:%d", GraphicsState.maxTextureWidth,
                        GraphicsState.maxTextureHeight);
    G_D3D11_GetFormatColorData(d.screenFormat);
    return 0;
}

// ---- The front end's questions -------------------------------------------------------------------------------

const void *G_D3D11_GetDevice() { return G_D3D11_ApiGetDevice(); }
const void *G_D3D11_GetContext() { return G_D3D11_ApiGetContext(); }
int G_D3D11_HasDevice() { return G_D3D11_ApiHasDevice(); }
int G_D3D11_GetApiKind() { return G_D3D11_ApiHasDevice() ? GRAPHICS_API_KIND_D3D11 : GRAPHICS_API_KIND_NONE; }
int G_D3D11_GetFeatureLevel() { return G_D3D11_ApiHasDevice() ? static_cast<int>(D3D11DeviceState.featureLevel) : -1; }

} // namespace Quarn
