// Direct3D 9 device start-up: the sequence that loads "d3d9.dll", makes the
// timing object, the Direct3D object, the device (with its present
// parameters and the size and depth fall-backs), reads the capabilities and
// formats, measures how the draw target is best read back, creates the
// screen's depth buffer and the shaders, and the undo that releases all of
// it when a step fails. Graphics start-up reaches G_D3D9_InitializeHardware
// and G_D3D9_PostInitialize through the device choice and the dispatchers; a
// device reset runs G_D3D9_StartDevice again.

#include "Windows/D3D9/QnD3D9.h"

#include "Base/QnLateBoundApi.h"
#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphicsState.h"
#include "System/QnWindow.h"
#include "Windows/D3D9/QnD3D9DrawPrep.h"
#include "Windows/D3D9/QnD3D9Shader.h"
#include "Windows/D3D9/QnD3D9State.h"
#include "Windows/Graphics/QnDDraw7.h"
#include "Windows/Graphics/QnGraphicsWin.h"
#include "Quarn/QnGraphicsShape.h"
#include "Quarn/QnMemImg.h"
#include "Quarn/QnSystem.h"
#include "Quarn/QnWindow.h"

#include <algorithm>
#include <cstring>

namespace Quarn {

namespace {

UINT ChosenAdapter() { return static_cast<UINT>(G_D3D9_ChosenAdapter()); }

template <class T> void ReleaseHeld(T *&object)
{
    if (object == nullptr) return;
    G_D3D9_ApiReleaseDirect(object);
    object = nullptr;
}

// The back buffer holds a reference on the device, so it goes first.
void ReleaseDevice()
{
    // The device's shader objects and vertex declarations go before the
    // device.
    G_D3D9_ReleaseAllShaders();
    G_D3D9_ReleaseVertexDeclarations();
    ReleaseHeld(D3D9DeviceState.subBackBufferSurface);
    ReleaseHeld(D3D9DeviceState.subBackBufferTexture);
    ReleaseHeld(D3D9DeviceState.backBuffer);
    G_D3D9_ApiReleaseDeviceAndSwapChain();
    D3D9DeviceState.inScene = 0;
}

// A windowed back buffer takes the desktop's format, and the screen depth follows it.
void AdoptDisplayFormat(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_X8R8G8B8:
        GraphicsState.colorBits = 32;
        SetMemImgDefaultColorType(MEMIMG_COLOR_32);
        break;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
        GraphicsState.colorBits = 16;
        SetMemImgDefaultColorType(MEMIMG_COLOR_16);
        break;
    default:
        break;
    }
}

// Full screen: the display mode the front end picks, in the extended form too.
bool FillFullScreenParameters(D3DPRESENT_PARAMETERS &parameters, D3DDISPLAYMODEEX &modeEx)
{
    ChooseFullScreenDisplayMode();
    const DISPLAYMODEDATA &mode = GraphicsState.displayMode;
    D3DFORMAT format;
    if (mode.colorBits == 16) {
        format = G_D3D9_ApiGetAdapterModeCount(ChosenAdapter(), D3DFMT_R5G6B5) != 0 ? D3DFMT_R5G6B5 : D3DFMT_X1R5G5B5;
    } else if (mode.colorBits == 32) {
        format = D3DFMT_X8R8G8B8;
    } else {
        WriteLogTextUtf16(L"非対応のバックバッファービット深度が指定されました\n");
        return false;
    }
    parameters.BackBufferWidth = static_cast<UINT>(mode.width);
    parameters.BackBufferHeight = static_cast<UINT>(mode.height);
    parameters.BackBufferFormat = format;
    parameters.BackBufferCount = 1;
    parameters.Windowed = FALSE;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.FullScreen_RefreshRateInHz = static_cast<UINT>(mode.refreshRate);
    modeEx = {sizeof(D3DDISPLAYMODEEX), static_cast<UINT>(mode.width), static_cast<UINT>(mode.height),
              static_cast<UINT>(mode.refreshRate), format, D3DSCANLINEORDERING_PROGRESSIVE};
    WriteLogFormatUtf16(L"画面解像度を %u x %u  リフレッシュレートを %dHz に変更します", mode.width, mode.height,
                        mode.refreshRate);
    if (GraphicsPlatformState.desktopCompositionOption != 1) {
        SetDesktopComposition(0);
        if (LateBoundApi.DwmEnableComposition != nullptr)
            WriteLogTextUtf16(L"Desktop Window Manager を無効にしました\n");
    }
    return true;
}

// One device creation on the extended or the plain object.
HRESULT CreateWith(DWORD behaviour, D3DPRESENT_PARAMETERS &parameters, D3DDISPLAYMODEEX *modeEx)
{
    D3D9DeviceStateRecord &d = D3D9DeviceState;
    const HWND focus = GetMainHwnd();
    if (d.objectEx == nullptr)
        return G_D3D9_ApiObjectCreateDevice(ChosenAdapter(), D3DDEVTYPE_HAL, focus, behaviour, &parameters, &d.device);
    IDirect3DDevice9Ex *device = nullptr;
    const HRESULT result =
        G_D3D9_ApiObjectCreateDeviceEx(ChosenAdapter(), D3DDEVTYPE_HAL, focus, behaviour, &parameters, modeEx, &device);
    if (SUCCEEDED(result)) {
        d.deviceEx = device;
        d.device = device;
    }
    return result;
}

// What a fresh device shows: the background colour (black behind a
// letterboxed full screen), presented a few times so the window shows it.
void ClearFreshDevice(bool windowed)
{
    const GraphicsStateRecord &g = GraphicsState;
    const D3DCOLOR color = windowed || g.scalingMode == 1
                               ? D3DCOLOR_XRGB(g.clearColor[0] & 0xFF, g.clearColor[1] & 0xFF, g.clearColor[2] & 0xFF)
                               : 0;
    G_D3D9_ApiSetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    for (int i = 0; i < 3; ++i) {
        G_D3D9_ApiClear(0, nullptr, D3DCLEAR_TARGET, color, 1.0f, 0);
        G_D3D9_ApiPresent(nullptr, nullptr, GetOutputWindowHandle(), nullptr);
    }
    G_D3D9_ApiClear(0, nullptr, D3DCLEAR_TARGET, color, 1.0f, 0);
    G_D3D9_ApiGetSwapChain(0, &D3D9DeviceState.swapChain);
}

// The capabilities of the new device, in the back end's record and as the
// front end's limits.
void ReadCapabilities()
{
    D3D9DeviceStateRecord &d = D3D9DeviceState;
    GraphicsStateRecord &g = GraphicsState;
    D3DCAPS9 &caps = d.caps;
    G_D3D9_ApiGetDeviceCaps(&caps);
    if (caps.MaxTextureWidth == 0) caps.MaxTextureWidth = 256;
    if (caps.MaxTextureHeight == 0) caps.MaxTextureHeight = 256;
    d.textureBlendStages = static_cast<int32_t>(caps.MaxTextureBlendStages);
    g.renderTargetSlotCount = static_cast<int32_t>(std::min<DWORD>(caps.NumSimultaneousRTs, RENDER_TARGET_SLOTS));
    d.tempRegister = (caps.PrimitiveMiscCaps & D3DPMISCCAPS_TSSARGTEMP) != 0;

    const DWORD vs = caps.VertexShaderVersion & 0xFFFF, ps = caps.PixelShaderVersion & 0xFFFF;
    const bool shaders = !d.softwareVertexProcessing;
    d.vertexShader20 = shaders && vs >= 0x200;
    d.pixelShader20 = shaders && ps >= 0x200;
    d.vertexShader30 = d.pixelShader30 = shaders && vs >= 0x300 && ps >= 0x300;

    d.blendOp = (caps.PrimitiveMiscCaps & D3DPMISCCAPS_BLENDOP) != 0;
    g.canSubtractBlend = d.blendOp;
    g.pow2TexturesOnly = (caps.TextureCaps & D3DPTEXTURECAPS_POW2) != 0;
    g.squareTexturesOnly = (caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) != 0;
    g.nonPow2Conditional = (caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) != 0;
    g.maxTextureWidth = static_cast<int32_t>(caps.MaxTextureWidth);
    g.maxTextureHeight = static_cast<int32_t>(caps.MaxTextureHeight);
    g.maxTextureSize = std::min(g.maxTextureWidth, g.maxTextureHeight);
    g.maxPrimitiveCount = static_cast<int32_t>(caps.MaxPrimitiveCount);
    g.maxVertexIndex = static_cast<int32_t>(caps.MaxVertexIndex);
    // What this back end is, whatever the device: the smooth shapes take no
    // pixel-centre offset, packed vertex colours are B8G8R8A8, and a Theora
    // movie graph is made a render target (the movie graph load reads it).
    g.pixelCenterOffset = 0;
    g.vertexColorBgra = 1;
    g.movieTextures = 1;
}

// The screen format is the back buffer's; only three are known by name.
void ReadScreenFormat()
{
    D3D9DeviceStateRecord &d = D3D9DeviceState;
    D3DSURFACE_DESC desc = {};
    G_D3D9_ApiSurfaceGetDesc(d.backBuffer, &desc);
    d.screenFormat = desc.Format;
    const char *name = "";
    if (desc.Format == D3DFMT_X8R8G8B8 || desc.Format == D3DFMT_R5G6B5 || desc.Format == D3DFMT_X1R5G5B5)
        name = G_D3D9_FormatName(desc.Format);
    else
        D3D9LogNarrow(L"バックバッファが対応していないフォーマット %d です", static_cast<int>(desc.Format));
    D3D9LogNarrow(L"画面のフォーマットは %s です", name);
}

// Vertex texture fetch is only reported.
void LogVertexTextureFetch()
{
    struct Row {
        D3DFORMAT format;
        const wchar_t *name;
    };
    static constexpr Row ROWS[] = {{D3DFMT_A8R8G8B8, L"A8R8G8B8"},
                                   {D3DFMT_X8R8G8B8, L"X8R8G8B8"},
                                   {D3DFMT_R5G6B5, L"R5G6B5"},
                                   {D3DFMT_A1R5G5B5, L"A1R5G5B5"},
                                   {D3DFMT_X1R5G5B5, L"X1R5G5B5"}};
    for (const Row &row : ROWS) {
        const bool usable = SUCCEEDED(G_D3D9_ApiCheckDeviceFormat(ChosenAdapter(), D3DDEVTYPE_HAL,
                                                                  D3D9DeviceState.screenFormat,
                                                                  D3DUSAGE_QUERY_VERTEXTEXTURE, D3DRTYPE_TEXTURE,
                                                                  row.format));
        WriteLogFormatUtf16(usable ? L"%ls カラーフォーマットは頂点テクスチャフェッチに使用できます\n"
                                   : L"%ls カラーフォーマットは頂点テクスチャフェッチに使用できません\n",
                            row.name);
    }
}

void LogCapabilities()
{
    const D3D9DeviceStateRecord &d = D3D9DeviceState;
    const D3DCAPS9 &caps = d.caps;
    D3D9LogNarrow(L"一度に描画できるプリミティブの最大数:%d", static_cast<int>(caps.MaxPrimitiveCount));
    D3D9LogNarrow(L"対応している最大頂点インデックス:%d", static_cast<int>(caps.MaxVertexIndex));
    D3D9LogNarrow(L"同時にレンダリングできるバッファの数:%d", GraphicsState.renderTargetSlotCount);
    D3D9LogNarrow(L"最大テクスチャサイズ　幅:%d 高さ:%d", static_cast<int>(caps.MaxTextureWidth),
                  static_cast<int>(caps.MaxTextureHeight));
    D3D9LogNarrow(L"テクスチャステージテンポラリレジスタ：%s",
                  D3D9SjisText(d.tempRegister ? L"使用可" : L"使用不可").text);
    D3D9LogNarrow(L"減算合成のハードウェア対応：%s", D3D9SjisText(d.blendOp ? L"ネイティブ" : L"エミュレート").text);
    if (d.mixedVertexProcessing) {
        D3D9LogNarrow(L"ハードウェア頂点シェーダーバージョンコード：%x",
                      static_cast<unsigned>(caps.VertexShaderVersion & 0xFFFF));
        D3D9LogNarrow(L"エミュレーション頂点シェーダーバージョンコード：エミュレーション無し");
    } else {
        D3D9LogNarrow(L"ハードウェア頂点シェーダーバージョンコード：%x",
                      static_cast<unsigned>(d.vertexShaderVersion & 0xFFFF));
        D3D9LogNarrow(L"エミュレーション頂点シェーダーバージョンコード：%x",
                      static_cast<unsigned>(caps.VertexShaderVersion));
    }
    D3D9LogNarrow(L"ピクセルシェーダーバージョンコード：%x", static_cast<unsigned>(caps.PixelShaderVersion & 0xFFFF));
}

// ---- The back-buffer lock probe ------------------------------------------------------------------

constexpr int LOCK_PROBE_PASSES = 3;

struct ProbeTimes {
    int64_t lock = -1;
    int64_t copy = -1;
};

// Copies n rows of rowBytes from one locked rectangle into another.
void CopyRows(const D3DLOCKED_RECT &from, const D3DLOCKED_RECT &to, int rows, int rowBytes)
{
    for (int y = 0; y < rows; ++y)
        std::memcpy(static_cast<char *>(to.pBits) + static_cast<ptrdiff_t>(y) * to.Pitch,
                    static_cast<const char *>(from.pBits) + static_cast<ptrdiff_t>(y) * from.Pitch,
                    static_cast<size_t>(rowBytes));
}

// One pass: both ways of reading an n x n area, each timed; a failed call
// ends the pass with the times it has.
ProbeTimes ProbePass(int n, int rowBytes)
{
    D3D9DeviceStateRecord &d = D3D9DeviceState;
    const D3DFORMAT format = d.screenFormat;
    const RECT area = {0, 0, n, n};
    ProbeTimes times;
    IDirect3DSurface9 *target = nullptr, *readBack = nullptr, *copy = nullptr;
    D3DLOCKED_RECT into = {}, from = {};
    do {
        if (FAILED(G_D3D9_ApiCreateOffscreenPlainSurfaceDirect(static_cast<UINT>(n), static_cast<UINT>(n), format,
                                                               D3DPOOL_SYSTEMMEM, &target, nullptr)))
            break;
        if (FAILED(G_D3D9_ApiSurfaceLockRectDirect(target, &into, nullptr, D3DLOCK_READONLY))) {
            ReleaseHeld(target);
            break;
        }
        int64_t start = GetMicrosecondCount();
        if (FAILED(G_D3D9_ApiSurfaceLockRectDirect(d.backBuffer, &from, &area, D3DLOCK_READONLY))) break;
        CopyRows(from, into, n, rowBytes);
        G_D3D9_ApiSurfaceUnlockRectDirect(d.backBuffer);
        times.lock = GetMicrosecondCount() - start;

        start = GetMicrosecondCount();
        if (FAILED(G_D3D9_ApiCreateRenderTargetDirect(static_cast<UINT>(n), static_cast<UINT>(n), format,
                                                      D3DMULTISAMPLE_NONE, 0, FALSE, &copy, nullptr)))
            break;
        if (FAILED(G_D3D9_ApiCreateOffscreenPlainSurfaceDirect(static_cast<UINT>(n), static_cast<UINT>(n), format,
                                                               D3DPOOL_SYSTEMMEM, &readBack, nullptr)))
            break;
        if (FAILED(G_D3D9_ApiStretchRect(d.backBuffer, &area, copy, &area, D3DTEXF_NONE))) break;
        if (FAILED(G_D3D9_ApiGetRenderTargetData(copy, readBack))) break;
        if (FAILED(G_D3D9_ApiSurfaceLockRectDirect(readBack, &from, nullptr, D3DLOCK_READONLY))) break;
        CopyRows(from, into, n, rowBytes);
        G_D3D9_ApiSurfaceUnlockRectDirect(readBack);
        ReleaseHeld(copy);
        ReleaseHeld(readBack);
        times.copy = GetMicrosecondCount() - start;
    } while (false);
    ReleaseHeld(copy);
    ReleaseHeld(readBack);
    if (target != nullptr) {
        G_D3D9_ApiSurfaceUnlockRectDirect(target);
        ReleaseHeld(target);
    }
    return times;
}

// The colour bits of one pixel of the back buffer (the draw target while
// start-up probes), or -1 when it cannot be read: locked in place, or, where
// the back buffer does not lock (multisampled), copied out through a
// one-pixel render target.
int ReadBackBufferPixel(int x, int y)
{
    D3D9DeviceStateRecord &d = D3D9DeviceState;
    const COLORFORMAT *format = G_D3D9_GetFormatColorData(d.screenFormat);
    if (d.backBuffer == nullptr || format == nullptr || format->bytesPerPixel > 4) return -1;
    G_D3D9_EndSceneIfNeeded();
    const RECT pixel = {x, y, x + 1, y + 1};
    const RECT first = {0, 0, 1, 1};
    IDirect3DSurface9 *locked = d.backBuffer, *copy = nullptr, *readBack = nullptr;
    D3DLOCKED_RECT bits = {};
    HRESULT result = G_D3D9_ApiSurfaceLockRectDirect(d.backBuffer, &bits, &pixel, D3DLOCK_READONLY);
    if (FAILED(result) &&
        SUCCEEDED(G_D3D9_ApiCreateRenderTargetDirect(1, 1, d.screenFormat, D3DMULTISAMPLE_NONE, 0, FALSE, &copy,
                                                     nullptr)) &&
        SUCCEEDED(G_D3D9_ApiCreateOffscreenPlainSurfaceDirect(1, 1, d.screenFormat, D3DPOOL_SYSTEMMEM, &readBack,
                                                              nullptr)) &&
        SUCCEEDED(G_D3D9_ApiStretchRect(d.backBuffer, &pixel, copy, &first, D3DTEXF_NONE)) &&
        SUCCEEDED(G_D3D9_ApiGetRenderTargetData(copy, readBack))) {
        locked = readBack;
        result = G_D3D9_ApiSurfaceLockRectDirect(readBack, &bits, nullptr, D3DLOCK_READONLY);
    }
    uint32_t value = 0;
    if (SUCCEEDED(result)) {
        std::memcpy(&value, bits.pBits, format->bytesPerPixel);
        G_D3D9_ApiSurfaceUnlockRectDirect(locked);
    }
    ReleaseHeld(copy);
    ReleaseHeld(readBack);
    if (FAILED(result)) return -1;
    return static_cast<int>(value & (format->redMask | format->greenMask | format->blueMask));
}

// One probe: a filled white circle of radius 10 at (16, 16) must leave
// (5, 16) untouched and reach (26, 16); the background box erases it again.
bool PixelCentreRight(int (*readPixel)(int x, int y))
{
    DrawCircleShape(16, 16, 10, PackScreenColor(255, 255, 255), 1, 1);
    const int left = readPixel(5, 16);
    const int right = readPixel(26, 16);
    const int32_t *background = GraphicsState.clearColor;
    DrawRectangle(5, 5, 28, 28, PackScreenColor(background[0], background[1], background[2]), 1);
    return left == 0 && right != 0;
}

} // namespace

void PixelCentreProbe(int (*readPixel)(int x, int y))
{
    D3D9DeviceStateRecord &d = D3D9DeviceState;
    d.pixelCentreX = -0.5f;
    d.pixelCentreY = -0.5f;
    if (PixelCentreRight(readPixel)) return;
    d.pixelCentreX = -0.1f;
    if (PixelCentreRight(readPixel)) return;
    d.pixelCentreX = 0.0f;
}

void BackBufferLockProbe()
{
    D3D9DeviceStateRecord &d = D3D9DeviceState;
    const GraphicsStateRecord &g = GraphicsState;
    d.backBufferLock = 0;
    if (g.backBufferSamples != 0) {
        WriteLogTextUtf16(L"フルシーンアンチエイリアスを使用する場合はバックバッファはロックできません\n");
        return;
    }
    int n = 256;
    while (n > g.graphWidth || n > g.graphHeight) n /= 2;
    const COLORFORMAT *color = G_D3D9_GetFormatColorData(d.screenFormat);
    const int rowBytes = n * (color != nullptr ? color->bytesPerPixel : 4);
    ProbeTimes times;
    for (int pass = 0; pass < LOCK_PROBE_PASSES && n > 0; ++pass) times = ProbePass(n, rowBytes);
    if (times.lock == -1 || times.copy == -1) {
        WriteLogTextUtf16(L"バックバッファはロックできません\n");
        return;
    }
    // The times are microseconds, whatever the line calls them.
    WriteLogFormatUtf16(L"バックバッファロック転送の時間:%dnsec  一時的な描画可能バッファを使用した転送の時間:%dnsec",
                        static_cast<int>(times.lock), static_cast<int>(times.copy));
    d.backBufferLock = times.lock < times.copy ? 1 : 0;
    WriteLogTextUtf16(d.backBufferLock ? L"バックバッファロックを使用します\n" : L"バックバッファロックを使用しません\n");
}

int G_D3D9_ApiCreateDevice()
{
    D3D9DeviceStateRecord &d = D3D9DeviceState;
    GraphicsStateRecord &g = GraphicsState;
    D3DPRESENT_PARAMETERS parameters = {};
    parameters.BackBufferWidth = static_cast<UINT>(g.graphWidth);
    parameters.BackBufferHeight = static_cast<UINT>(g.graphHeight);
    D3DDISPLAYMODEEX modeEx = {};
    const bool windowed = GetWindowModeFlag() == 1;
    if (windowed) {
        // Always the desktop of adapter 0, whichever adapter draws.
        D3DDISPLAYMODE mode = {};
        G_D3D9_ApiGetAdapterDisplayMode(0, &mode);
        parameters.BackBufferFormat = mode.Format;
        parameters.BackBufferCount = 1;
        parameters.Windowed = TRUE;
        parameters.SwapEffect = g.backBufferSamples != 0 ? D3DSWAPEFFECT_DISCARD : D3DSWAPEFFECT_COPY;
        AdoptDisplayFormat(mode.Format);
        SetDesktopComposition(GraphicsPlatformState.desktopCompositionOption != 2 ? 1 : 0);
    } else if (!FillFullScreenParameters(parameters, modeEx)) {
        return -1;
    }

    parameters.hDeviceWindow = GetOutputWindowHandle();
    parameters.EnableAutoDepthStencil = FALSE;
    parameters.PresentationInterval = g.noVSync ? D3DPRESENT_INTERVAL_IMMEDIATE : D3DPRESENT_INTERVAL_ONE;
    parameters.Flags = g.backBufferSamples == 0 ? D3DPRESENTFLAG_LOCKABLE_BACKBUFFER : 0;
    if (g.backBufferSamples != 0) {
        G_D3D9_FindMultiSampleQuality(parameters.BackBufferFormat, &g.backBufferSamples, &g.backBufferQuality, 0);
    } else {
        g.backBufferQuality = 0;
    }
    parameters.MultiSampleType = static_cast<D3DMULTISAMPLE_TYPE>(g.backBufferSamples);
    parameters.MultiSampleQuality = static_cast<DWORD>(g.backBufferQuality);

    const DWORD extra = (GraphicsPlatformState.multiThreadedDevice ? D3DCREATE_MULTITHREADED : 0) |
                        (WindowState.fpuPreserve ? D3DCREATE_FPU_PRESERVE : 0);
    D3DDISPLAYMODEEX *fullScreenMode = windowed ? nullptr : &modeEx;
    WriteLogTextUtf16(d.objectEx != nullptr ? L"IDirect3DDevice9Ex オブジェクトを取得します.... "
                                            : L"IDirect3DDevice9 オブジェクトを取得します.... ");
    // Mixed vertex processing when the adapter runs both shader models 2.0,
    // unless the program asked for software processing; software is the
    // second attempt either way.
    HRESULT result = E_FAIL;
    if (!d.softwareVertexProcessing) {
        D3DCAPS9 caps = {};
        G_D3D9_ApiObjectGetDeviceCaps(ChosenAdapter(), D3DDEVTYPE_HAL, &caps);
        d.mixedVertexProcessing =
            (caps.VertexShaderVersion & 0xFFFF) >= 0x200 && (caps.PixelShaderVersion & 0xFFFF) >= 0x200;
        d.vertexShaderVersion = caps.VertexShaderVersion;
        const DWORD base = d.mixedVertexProcessing ? D3DCREATE_MIXED_VERTEXPROCESSING
                                                   : D3DCREATE_SOFTWARE_VERTEXPROCESSING;
        result = CreateWith(base | extra, parameters, fullScreenMode);
        if (SUCCEEDED(result))
            WriteLogTextUtf16(d.mixedVertexProcessing ? L"ハードウエア頂点演算を使用します\n"
                                                      : L"ソフトウエア頂点演算を使用します\n");
    }
    if (FAILED(result)) {
        d.mixedVertexProcessing = 0;
        result = CreateWith(D3DCREATE_SOFTWARE_VERTEXPROCESSING | extra, parameters, fullScreenMode);
        if (SUCCEEDED(result)) {
            WriteLogTextUtf16(L"ソフトウエア頂点演算を使用します\n");
        } else if (d.objectEx != nullptr) {
            d.noEx = 1;
            WriteLogTextUtf16(L"Direct3DDevice9Ex の作成に失敗しました\n");
            return -2;
        } else {
            return WriteLogTextUtf16(L"Direct3DDevice9 の作成に失敗しました\n");
        }
    }
    if (d.deviceEx != nullptr) G_D3D9_ApiSetMaximumFrameLatency(1);
    ClearFreshDevice(windowed);
    return 0;
}

int G_D3D9_CreateDeviceAndFormats()
{
    D3D9DeviceStateRecord &d = D3D9DeviceState;
    GraphicsStateRecord &g = GraphicsState;
    if (d.object == nullptr) return -1;
    ReleaseDevice();
    if (G_Hw_GetShaderVersion() < 200) {
        g.backBufferSamples = 0;
        g.backBufferQuality = 0;
    }

    // Each fall-back stays for the attempts after it.
    int result = G_D3D9_ApiCreateDevice();
    for (int fallback = 0; result == -1 && fallback < 3; ++fallback) {
        if (fallback == 0) {
            g.colorBits = 32;
            SetMemImgDefaultColorType(MEMIMG_COLOR_32);
        } else {
            StoreScreenSize(fallback == 1 ? 800 : 1024, fallback == 1 ? 600 : 768);
        }
        result = G_D3D9_ApiCreateDevice();
    }
    if (result != 0) return result;

    G_DDraw7_MeasureRefresh();
    if (FAILED(G_D3D9_ApiGetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &d.backBuffer))) {
        d.backBuffer = nullptr;
        return -1;
    }
    WriteLogTextUtf16(L"成功\n");
    ReadCapabilities();

    D3DADAPTER_IDENTIFIER9 identifier = {};
    G_D3D9_ApiGetAdapterIdentifier(0, 0, &identifier);
    D3D9LogNarrow(L"Driver:%s  Description:%s", identifier.Driver, identifier.Description);
    ReadScreenFormat();
    if (G_D3D9_ChooseFormats() != 0) return -1;
    LogVertexTextureFetch();
    LogCapabilities();
    BackBufferLockProbe();
    return 0;
}

int G_D3D9_StopDevice()
{
    G_D3D9_ReleaseDevice();
    return -1;
}

int G_D3D9_StartDevice()
{
    GraphicsState.hardware = 0;
    if (G_D3D9_ApiLoadLibrary() != 0 || G_DDraw7_Create(nullptr) != 0) return G_D3D9_StopDevice();
    // A failed extended device makes the object again, now without the
    // extended interfaces; that path never asks a second time.
    int result = -2;
    for (int attempt = 0; attempt < 2 && result == -2; ++attempt) {
        if (G_D3D9_ApiCreateObject() != 0) return G_D3D9_StopDevice();
        result = G_D3D9_CreateDeviceAndFormats();
    }
    if (result != 0) return G_D3D9_StopDevice();
    if (G_D3D9_CreateZBuffer() != 0) return G_D3D9_StopDevice();
    // The vertex declarations and, in full screen, the sub back buffer follow
    // only on the programmable path, which the shaders switch on.
    G_D3D9_InitializeShaders();
    if (GraphicsState.shaderPipeline) {
        G_D3D9_CreateVertexDeclarations();
        if (GetWindowModeFlag() == 0) G_D3D9_CreateSubBackBuffer();
    }
    GraphicsState.hardware = 1;
    return 0;
}

int G_D3D9_InitializeHardware()
{
    // The constant layers start empty before the built-in shaders' set-up
    // writes its registers into the engine's layer, which is then the only
    // one enabled (and so sent).
    G_D3D9_ShaderConstClearAll(&D3D9ShaderConstantSet);
    if (G_D3D9_StartDevice() != 0) return -1;
    G_D3D9_ShaderConstSetLayerMask(&D3D9ShaderConstantSet, 1);
    return 0;
}

int G_D3D9_PostInitialize()
{
    G_D3D9_ResendCachedStates();
    PixelCentreProbe(ReadBackBufferPixel);
    return 0;
}

} // namespace Quarn
