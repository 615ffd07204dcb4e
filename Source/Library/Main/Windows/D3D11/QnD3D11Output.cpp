// Adapters, output windows and swap chains of the Direct3D 11 back end: the
// adapter table read once from DXGI, the 256 output-window records (record 0
// the main window's) each with its swap chain, containing output and
// back-buffer views, the swap chain's making, the back buffer's resize when
// the window's client area changes, and the records' release. Device
// creation makes the main window's record, the output-window setter the
// others; presentation resizes; shut-down releases them all.

#include "Windows/D3D11/QnD3D11State.h"

#include "Base/QnLog.h"
#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphicsState.h"
#include "Quarn/QnWindow.h"

namespace Quarn {

namespace {

D3D11OutputWindow *RecordAt(int index)
{
    if (index < 0 || index >= D3D11_OUTPUT_WINDOW_MAX) return nullptr;
    return &D3D11DeviceState.outputWindows[index];
}

// Output and swap chain of a record (its views first); the record stays as it is otherwise.
void ReleaseRecordObjects(int index)
{
    D3D11OutputWindow &record = D3D11DeviceState.outputWindows[index];
    G_D3D11_ReleaseOutputWindowViews(index);
    ReleaseInto(record.output, G_D3D11_ApiRelease);
    ReleaseInto(record.swapChain, G_D3D11_ApiRelease);
}

// The swap chain's size and windowed state for a window, logged.
void ChooseSwapChainSize(HWND window, int mainWindow, DXGI_SWAP_CHAIN_DESC &desc)
{
    if (!mainWindow) {
        RECT client = {};
        GetClientRect(window, &client);
        desc.BufferDesc.Width = static_cast<UINT>(client.right - client.left);
        desc.BufferDesc.Height = static_cast<UINT>(client.bottom - client.top);
        desc.Windowed = TRUE;
        WriteLogTextUtf16(L"[ウインドウモード] ");
        return;
    }
    if (GetWindowModeFlag() != 0) {
        desc.BufferDesc.Width = static_cast<UINT>(GraphicsState.mainWidth);
        desc.BufferDesc.Height = static_cast<UINT>(GraphicsState.mainHeight);
        desc.Windowed = TRUE;
        WriteLogFormatUtf16(L"[ウインドウモード %dx%d]", GraphicsState.mainWidth, GraphicsState.mainHeight);
        return;
    }
    int width = 0, height = 0;
    ChooseFullScreenDisplayMode(&width, &height);
    desc.BufferDesc.Width = static_cast<UINT>(width);
    desc.BufferDesc.Height = static_cast<UINT>(height);
    desc.Windowed = FALSE;
    D3D11DeviceState.fullScreenSwapChain = 1;
    WriteLogFormatUtf16(L"[フルスクリーンモード %dx%d]", width, height);
}

// The multisampling of a new swap chain, written back into the front end's
// settings so that later render targets match it. A swap chain without
// multisampling (one sample) leaves the settings as the program made them:
// to a Direct3D 9 device started later in the same process a count of 1
// would ask for non-maskable multisampling.
void ChooseSwapChainSamples(DXGI_SWAP_CHAIN_DESC &desc)
{
    GraphicsStateRecord &g = GraphicsState;
    int count = 1, quality = 0;
    if (g.backBufferSamples > 1 && D3D11DeviceState.featureLevel >= D3D_FEATURE_LEVEL_10_0) {
        count = g.backBufferSamples;
        quality = g.backBufferQuality;
        G_D3D11_ApiCheckMultiSampleParam(DXGI_FORMAT_R8G8B8A8_UNORM, &count, &quality, 0);
    }
    if (count > 1) {
        g.backBufferSamples = count;
        g.backBufferQuality = quality;
    }
    desc.SampleDesc.Count = static_cast<UINT>(count);
    desc.SampleDesc.Quality = static_cast<UINT>(quality);
}

} // namespace

// ---- Adapters ----------------------------------------------------------------------------------------

int G_D3D11_EnumerateAdapters()
{
    D3D11DeviceStateRecord &d = D3D11DeviceState;
    if (d.adaptersEnumerated) return 0;

    // Without a factory (before start-up) one is made for this call only,
    // and "dxgi.dll" stays only if it was loaded before.
    const bool temporary = d.factory == nullptr;
    const bool loaded = d.dxgiModule != nullptr;
    if (temporary) {
        if (!loaded && G_D3D11_ApiLoadDxgiDll() != 0) return -1;
        if (G_D3D11_ApiCreateDxgiFactory() != 0) {
            if (!loaded) G_D3D11_ApiFreeDxgiDll();
            return -1;
        }
    }
    d.adapterCount = 0;
    IDXGIAdapter *adapter = nullptr;
    while (d.adapterCount < D3D11_ADAPTER_MAX &&
           G_D3D11_ApiEnumAdapters(static_cast<UINT>(d.adapterCount), &adapter) == S_OK) {
        D3D11AdapterInfo &info = d.adapters[d.adapterCount];
        G_D3D11_ApiAdapterGetDesc(adapter, &info.desc);
        info.outputCount = 0;
        IDXGIOutput *output = nullptr;
        while (info.outputCount < D3D11_ADAPTER_OUTPUT_MAX &&
               G_D3D11_ApiAdapterEnumOutputs(adapter, static_cast<UINT>(info.outputCount), &output) == S_OK) {
            G_D3D11_ApiOutputGetDesc(output, &info.outputs[info.outputCount]);
            G_D3D11_ApiRelease(output);
            ++info.outputCount;
        }
        G_D3D11_ApiRelease(adapter);
        ++d.adapterCount;
    }
    if (temporary) {
        G_D3D11_ApiReleaseDxgiFactory();
        if (!loaded) G_D3D11_ApiFreeDxgiDll();
    }
    d.adaptersEnumerated = 1;
    return 0;
}

// ---- Output windows --------------------------------------------------------------------------------------

int G_D3D11_CreateOutputWindow(HWND window, int mainWindow)
{
    D3D11DeviceStateRecord &d = D3D11DeviceState;
    int chosen = -1, seen = 0;
    for (int i = 0; i < D3D11_OUTPUT_WINDOW_MAX && seen < d.outputWindowCount; ++i) {
        const D3D11OutputWindow &record = d.outputWindows[i];
        if (!record.used) {
            chosen = i;
            continue;
        }
        if (record.swapChainDesc.OutputWindow == window) return i;
        ++seen;
    }
    if (d.outputWindowCount >= D3D11_OUTPUT_WINDOW_MAX) return -1;
    if (chosen < 0)
        for (chosen = 0; d.outputWindows[chosen].used; ++chosen) {
        }
    D3D11OutputWindow &record = d.outputWindows[chosen];

    DXGI_SWAP_CHAIN_DESC desc = {};
    desc.BufferDesc.RefreshRate.Numerator = static_cast<UINT>(GraphicsState.refreshRate != 0 ? GraphicsState.refreshRate : 60);
    desc.BufferDesc.RefreshRate.Denominator = 1;
    desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.BufferUsage = DXGI_USAGE_SHADER_INPUT | DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 2;
    desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    desc.Flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
    desc.OutputWindow = window;
    ChooseSwapChainSize(window, mainWindow, desc);
    ChooseSwapChainSamples(desc);

    WriteLogTextUtf16(L"IDXGISwapChain を作成します.... ");
    HRESULT result = G_D3D11_ApiCreateSwapChain(&desc, &record.swapChain);
    if (record.swapChain == nullptr) {
        WriteLogFormatUtf16(L"失敗 エラーコード：0x%08x", static_cast<unsigned>(result));
        ReleaseRecordObjects(chosen);
        return -1;
    }
    G_D3D11_ApiMakeWindowAssociation(window, DXGI_MWA_NO_WINDOW_CHANGES | DXGI_MWA_NO_ALT_ENTER);
    WriteLogTextUtf16(L"成功\n");
    WriteLogFormatUtf16(L"IDXGIFactory->CreateSwapChain の戻り値：0x%08x", static_cast<unsigned>(result));
    G_D3D11_ApiSwapChainGetDesc(record.swapChain, &record.swapChainDesc);

    WriteLogTextUtf16(L"IDXGIOutput を取得します.... ");
    result = G_D3D11_ApiSwapChainGetContainingOutput(record.swapChain, &record.output);
    if (result != S_OK) {
        WriteLogFormatUtf16(L"失敗 エラーコード：0x%08x", static_cast<unsigned>(result));
        ReleaseRecordObjects(chosen);
        return -1;
    }
    WriteLogTextUtf16(L"成功\n");

    if (G_D3D11_CreateOutputWindowViews(chosen) != 0) {
        ReleaseRecordObjects(chosen);
        return -1;
    }
    record.used = 1;
    ++d.outputWindowCount;
    return chosen;
}

int G_D3D11_ReleaseOutputWindow(HWND window, int index)
{
    D3D11DeviceStateRecord &d = D3D11DeviceState;
    if (window != nullptr) {
        index = -1;
        for (int i = 0; i < D3D11_OUTPUT_WINDOW_MAX && index < 0; ++i)
            if (d.outputWindows[i].used && d.outputWindows[i].swapChainDesc.OutputWindow == window) index = i;
    }
    D3D11OutputWindow *record = RecordAt(index);
    if (record == nullptr || !record->used) return -1;
    ReleaseRecordObjects(index);
    record->used = 0;
    --d.outputWindowCount;
    return 0;
}

int G_D3D11_CreateOutputWindowViews(int index)
{
    D3D11OutputWindow *record = RecordAt(index);
    if (record == nullptr) return -1;
    if (G_D3D11_ApiSwapChainGetBuffer(record->swapChain, 0, &record->backBuffer) != S_OK) {
        record->backBuffer = nullptr;
        return WriteLogTextUtf16(L"スワップチェインのバッファの ID3D11Texture2D の取得に失敗しました\n");
    }
    G_D3D11_ApiTexture2DGetDesc(record->backBuffer, &record->backBufferDesc);
    if (G_D3D11_ApiCreateShaderResourceView(record->backBuffer, nullptr, &record->backBufferSrv) != S_OK) {
        record->backBufferSrv = nullptr;
        return WriteLogTextUtf16(L"スワップチェインのバッファの ID3D11ShaderResourceView の作成に失敗しました\n");
    }
    if (G_D3D11_ApiCreateRenderTargetView(record->backBuffer, nullptr, &record->backBufferRtv) != S_OK) {
        record->backBufferRtv = nullptr;
        return WriteLogTextUtf16(L"スワップチェインのバッファの ID3D11RenderTargetView の作成に失敗しました\n");
    }
    return 0;
}

int G_D3D11_ReleaseOutputWindowViews(int index)
{
    D3D11OutputWindow *record = RecordAt(index);
    if (record == nullptr) return -1;
    ReleaseInto(record->backBufferSrv, G_D3D11_ApiReleaseShaderResourceView);
    ReleaseInto(record->backBufferRtv, G_D3D11_ApiReleaseRenderTargetView);
    ReleaseInto(record->backBuffer, G_D3D11_ApiReleaseTexture2D);
    return 0;
}

int G_D3D11_ResizeOutputWindow(int index, int width, int height)
{
    D3D11OutputWindow *record = RecordAt(index);
    if (width <= 0 || height <= 0 || record == nullptr) return -1;

    // The swap chain refuses to resize while a view of its buffer is bound.
    D3D11BoundStateRecord &bound = D3D11BoundState;
    int unbound = -1;
    for (int slot = 0; slot < D3D11_RENDER_TARGET_SLOTS && unbound < 0; ++slot) {
        if (record->backBuffer == nullptr || bound.targetTextures[slot] != record->backBuffer) continue;
        unbound = slot;
        G_D3D11_StateSetRenderTarget(nullptr, nullptr, slot);
    }
    G_D3D11_ReleaseOutputWindowViews(index);
    if (G_D3D11_ApiSwapChainResizeBuffers(record->swapChain, 2, static_cast<UINT>(width), static_cast<UINT>(height),
                                          DXGI_FORMAT_R8G8B8A8_UNORM, 0) != S_OK)
        return WriteLogTextUtf16(L"バックバッファのサイズ変更に失敗しました\n");
    if (G_D3D11_CreateOutputWindowViews(index) != 0) return -1;
    if (unbound >= 0) G_D3D11_StateSetRenderTarget(record->backBuffer, record->backBufferRtv, unbound);
    return 0;
}

} // namespace Quarn
