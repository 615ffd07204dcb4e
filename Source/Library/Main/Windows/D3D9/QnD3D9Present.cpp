// Presentation on the Direct3D 9 back end: the flip that shows each finished
// frame (its source and destination rectangles in window mode, the copy of
// the sub back buffer into the back buffer, the swap chain's Present, the
// border bands around a centred picture in a maximised window, the layered
// window, and the pacing when presenting does not wait), the copy of the
// screen into another window, the vertical-blank wait, the 32 ms timer that
// keeps the front screen visible, and the sub back buffer that full-screen
// drawing goes to. The front end's presenting dispatchers call these twins;
// start-up makes the sub back buffer in full screen.

#include "Windows/D3D9/QnD3D9.h"

#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphicsState.h"
#include "System/QnWindow.h"
#include "Windows/D3D9/QnD3D9State.h"
#include "Windows/Graphics/QnDDraw7.h"
#include "Windows/Graphics/QnGraphicsWin.h"
#include "Quarn/QnGraphics.h"
#include "Quarn/QnSystem.h"
#include "Quarn/QnWindow.h"

namespace Quarn {

namespace {

// Checked in G_D3D9_PresentSwapChain against the time measured around Present: when alwaysRun is
// set and vsync is on, a return faster than this makes the frame wait through
// G_DDraw7_WaitFrameInterval.
constexpr int64_t UNBLOCKED_PRESENT_US = 500;   // a Present this quick did not wait for the blank
// Pre-transformed position, one diffuse colour and one texture-coordinate set, in the same order
// as the fields of TransferVertex below.
constexpr DWORD TRANSFER_FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
// The request's own present plus this countdown gives three presents that paint the borders.
constexpr int BORDER_REPAINT_PRESENTS = 2;      // after the request's own present

// Position with rhw (16 bytes), colour (4) and one u,v pair (8): the 28-byte stride passed to
// DrawPrimitiveUP.
struct TransferVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};
static_assert(sizeof(TransferVertex) == 28, "the transfer quad's stride");


// Passes the HRESULT as unsigned so the format's %08x gets an unsigned int; the log writer's
// result becomes the caller's result.
int LogStretchFailure(const wchar_t *format, HRESULT result)
{
    return WriteLogFormatUtf16(format, static_cast<unsigned>(result));
}

// The sub back buffer's part t into the back buffer, as the output kind asks.
int CopySubBackBuffer(const RECT &t)
{
    const D3D9DeviceStateRecord &d = D3D9DeviceState;
    const GraphicsStateRecord &g = GraphicsState;
    // Point filtering only when a source rectangle may make the copied part differ in size from
    // the back buffer; otherwise no filtering.
    const D3DTEXTUREFILTERTYPE filter = g.presentSourceRectOn ? D3DTEXF_POINT : D3DTEXF_NONE;
    if (GetWindowModeFlag() != 0) {
        const HRESULT result = G_D3D9_ApiStretchRect(d.subBackBufferSurface, &t, d.backBuffer, nullptr, filter);
        if (FAILED(result)) return LogStretchFailure(L"Direct3DDevice9 StretchRect 失敗 箇所１ 戻り値 0x%08x", result);
        return 0;
    }
    // Full screen: modes 0 and 2 draw into the letterboxed output rectangle, mode 1 stretches over
    // the whole back buffer, and any other mode copies nothing and still returns 0.
    switch (g.scalingMode) {
    case 0:
    case 2:
        if (G_D3D9_TransferSubBackBuffer(&t) != 0)
            return WriteLogTextUtf16(L"サブバックバッファの内容をバックバッファへ転送する処理が失敗しました\n");
        return 0;
    case 1: {
        const HRESULT result = G_D3D9_ApiStretchRect(d.subBackBufferSurface, &t, d.backBuffer, nullptr, filter);
        if (FAILED(result)) return LogStretchFailure(L"Direct3DDevice9 StretchRect 失敗 箇所２ 戻り値 0x%08x", result);
        return 0;
    }
    default:
        return 0;
    }
}

// The bands of the client area k that the picture d leaves uncovered, in
// the background colour.
void PaintBorders(HWND window, const RECT &d)
{
    RECT k = {};
    // A failed GetClientRect, or a picture that covers the client area exactly, leaves no bands to
    // paint.
    if (!GetClientRect(window, &k) || EqualRect(&k, &d)) return;
    const HDC dc = GetDC(window);
    if (dc == nullptr) return;
    const GraphicsStateRecord &g = GraphicsState;
    HBRUSH brush = nullptr;
    // Only a brush created here is deleted at the end; without a set clear colour the stock black
    // brush is used.
    if (g.clearColorSet == 1)
        brush = CreateSolidBrush(RGB(g.clearColor[0] & 0xFF, g.clearColor[1] & 0xFF, g.clearColor[2] & 0xFF));
    const HBRUSH paint = brush != nullptr ? brush : static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    const auto band = [dc, paint](LONG left, LONG top, LONG right, LONG bottom) {
        const RECT r = {left, top, right, bottom};
        FillRect(dc, &r, paint);
    };
    // Top and bottom bands span the full width, while the side bands span only the picture's
    // height, so no pixel is filled twice. Example: client 0,0,1920,1080 and picture
    // 240,0,1680,1080 give only the side bands 0..240 and 1680..1920.
    if (k.top != d.top) band(k.left, k.top, k.right, d.top);
    if (d.bottom != k.bottom) band(k.left, d.bottom, k.right, k.bottom);
    if (k.left != d.left) band(k.left, d.top, d.left, d.bottom);
    if (d.right != k.right) band(d.right, d.top, k.right, d.bottom);
    if (brush != nullptr) DeleteObject(brush);
    ReleaseDC(window, dc);
}

// A repaint request paints the borders on its own present and the next two.
bool TakeBorderPaint()
{
    WindowStateRecord &w = WindowState;
    int32_t &countdown = D3D9DeviceState.borderRepaintCount;
    // A new request during a countdown restarts it at 2.
    if (w.borderRepaintRequested) {
        w.borderRepaintRequested = 0;
        countdown = BORDER_REPAINT_PRESENTS;
        return true;
    }
    // With countdown 2, the next two calls return true (leaving 1, then 0), and later calls return
    // false.
    if (countdown > 0) {
        --countdown;
        return true;
    }
    return false;
}

} // namespace

// ---- The flip ------------------------------------------------------------------------------------

int G_D3D9_PresentFrame()
{
    const WindowStateRecord &w = WindowState;
    const GraphicsStateRecord &g = GraphicsState;
    // The window shows its inactive picture meanwhile.
    if (!w.active && HasInactivePicture() && !w.drawingInactivePicture) return 0;
    // Full screen, except scaling mode 1 without a source rectangle, needs the sub back buffer;
    // the call returns at once when it already exists.
    if (GetWindowModeFlag() == 0 && !(g.scalingMode == 1 && !g.presentSourceRectOn)) G_D3D9_CreateSubBackBuffer();
    return G_D3D9_PresentSwapChain();
}

int G_D3D9_PresentSwapChain()
{
    const D3D9DeviceStateRecord &d = D3D9DeviceState;
    const WindowStateRecord &w = WindowState;
    const GraphicsStateRecord &g = GraphicsState;
    const GraphicsPlatformStateRecord &p = GraphicsPlatformState;
    const bool windowMode = GetWindowModeFlag() != 0;
    RECT s = {0, 0, g.graphWidth, g.graphHeight};
    // In full screen dest equals s, but Present is then given null rectangles.
    RECT dest = windowMode ? WindowedPresentDestination() : s;

    // Pending vertices are drawn and the scene closed before either the layered-window path or
    // Present; the layered path returns its own result and skips the sub back buffer copy.
    G_Hw_FlushVertexBatch(0);
    G_D3D9_EndSceneIfNeeded();
    if (Direct3DLayeredWindow()) return PresentScreenToLayeredWindow();
    // Emulation always shows the top-left 320x240 at double size in 640x480, whatever
    // WindowedPresentDestination gave.
    if (windowMode && g.emulate320x240) {
        s = {0, 0, 320, 240};
        dest = {0, 0, 640, 480};
    }

    if (d.subBackBufferSurface != nullptr) {
        RECT t = {0, 0, g.graphWidth, g.graphHeight};
        // Example: graph 640x480 with source rectangle 600,400,800,600 clips to 600,400,640,480; a
        // rectangle wholly outside clips to empty and the frame is not presented.
        if (g.presentSourceRectOn) {
            const RECT screen = t;
            t = g.presentSourceRect;
            ClipRectToRect(&t, &screen);
        }
        if (t.right <= t.left || t.bottom <= t.top) return -1;
        if (CopySubBackBuffer(t) != 0) return -1;
    }
    // Without a swap chain the copy still happens and the call reports success.
    if (d.swapChain == nullptr) return 0;

    const int64_t t0 = GetMicrosecondCount();
    // A minimised window skips Present, so the elapsed time stays small and the pacing wait below
    // runs instead.
    if (!w.minimised) {
        const HWND window = p.outputWindow != nullptr ? p.outputWindow : GetOutputWindowHandle();
        const HRESULT result = windowMode ? G_D3D9_ApiSwapChainPresent(d.swapChain, &s, &dest, window, nullptr, 0)
                                          : G_D3D9_ApiSwapChainPresent(d.swapChain, nullptr, nullptr, window, nullptr, 0);
        if (FAILED(result)) return -1;
        // TakeBorderPaint is evaluated last, so its countdown is spent only on presents into the
        // main window that also meet the other conditions.
        if (windowMode && p.outputWindow == nullptr && !w.toolBarInUse && PresentFitsMaximisedWindow() && TakeBorderPaint())
            PaintBorders(window, dest);
    }
    // Nothing waited for the blank: a minimised window, or a Present that
    // returned at once.
    if (w.alwaysRun && !g.noVSync && GetMicrosecondCount() - t0 < UNBLOCKED_PRESENT_US &&
        G_DDraw7_GetObject() != nullptr)
        G_DDraw7_WaitFrameInterval();
    return 0;
}

int G_D3D9_TransferSubBackBuffer(const RECT *source)
{
    D3D9DeviceStateRecord &d = D3D9DeviceState;
    D3D9StateCacheRecord &c = D3D9StateCache;
    const GraphicsStateRecord &g = GraphicsState;
    // Fills GraphicsState.outputRect, read on the next line as the letterboxed destination.
    ComputeScreenLetterbox();
    const RECT l = g.outputRect;
    // No texture means the sub back buffer is a plain, possibly multisampled render target: it is
    // stretched with StretchRect, using linear filtering only when the device caps allow it and
    // scaling filter 1 is not chosen.
    if (d.subBackBufferTexture == nullptr) {
        const D3DTEXTUREFILTERTYPE filter =
            g.scalingFilter == 1 || (d.caps.StretchRectFilterCaps & D3DPTFILTERCAPS_MAGFLINEAR) == 0 ? D3DTEXF_POINT
                                                                                                     : D3DTEXF_LINEAR;
        const HRESULT result = G_D3D9_ApiStretchRect(d.subBackBufferSurface, source, d.backBuffer, &l, filter);
        if (FAILED(result)) return LogStretchFailure(L"Direct3DDevice9 StretchRect 失敗 箇所３ 戻り値 0x%08x", result);
        return 0;
    }

    // The cached targets, sampler filters, z switch and viewport are saved here and sent back
    // after the quad is drawn.
    IDirect3DSurface9 *targets[D3D9_RENDER_TARGETS];
    for (int i = 0; i < D3D9_RENDER_TARGETS; ++i) targets[i] = c.renderTargets[i];
    const int32_t magFilter = c.magFilter[0], minFilter = c.minFilter[0], zEnable = c.zEnable;
    const D3DVIEWPORT9 viewport = c.viewport;

    G_D3D9_SetRenderTarget(d.backBuffer, 0);
    // Other slots are cleared so the quad reaches only the back buffer.
    for (int i = 1; i < D3D9_RENDER_TARGETS; ++i) G_D3D9_SetRenderTarget(nullptr, i);
    G_D3D9_BeginSceneIfNeeded();
    // Past the cache: the restore below sends the cached values back.
    const DWORD filter = g.scalingFilter == 1 ? D3DTEXF_POINT : D3DTEXF_LINEAR;
    G_D3D9_ApiSetSamplerState(0, D3DSAMP_MAGFILTER, filter);
    G_D3D9_ApiSetSamplerState(0, D3DSAMP_MINFILTER, filter);
    G_D3D9_SetZEnable(0);
    G_D3D9_SetVertexShader(nullptr, 0);
    G_D3D9_SetVertexDeclaration(nullptr);
    G_D3D9_SetPixelShader(nullptr, 0);
    G_D3D9_SetStreamSource(nullptr, 0);
    G_D3D9_SetIndexBuffer(nullptr);

    D3D9StageProgram program = {};
    program.renderStates[0] = FALSE;         // alpha test
    program.renderStates[1] = 0;
    program.renderStates[2] = D3DCMP_LESS;
    program.renderStates[3] = FALSE;         // blending
    program.renderStates[4] = FALSE;         // separate alpha blending
    program.renderStates[5] = 0;             // texture factor
    for (int i = 6; i < 12; ++i) program.renderStates[i] = -1;
    program.stageCount = 2;
    D3D9StageRecord &first = program.stages[0];
    first.texture = d.subBackBufferTexture;
    first.texCoordIndex = 0;
    first.result = -1;
    first.colorOp = D3DTOP_SELECTARG1;
    first.colorArg1 = D3DTA_TEXTURE;
    first.colorArg2 = 0xFFFF;
    // The vertex colour's alpha, 0xFF.
    first.alphaOp = D3DTOP_SELECTARG1;
    first.alphaArg1 = D3DTA_CURRENT;
    first.alphaArg2 = 0xFFFF;
    D3D9StageRecord &second = program.stages[1];
    second.texture = nullptr;
    second.texCoordIndex = 0;
    second.result = -1;
    second.colorOp = second.alphaOp = D3DTOP_DISABLE;
    second.colorArg1 = second.colorArg2 = second.alphaArg1 = second.alphaArg2 = 0xFFFF;
    G_D3D9_ApplyStageProgram(&program, 0, 0, 0);

    G_D3D9_SetFvf(TRANSFER_FVF);
    // A fixed half-pixel offset: the transfer must not depend on the probe.
    const float w = static_cast<float>(d.subBackBufferWidth), h = static_cast<float>(d.subBackBufferHeight);
    const float x0 = static_cast<float>(l.left) - 0.5f, x1 = static_cast<float>(l.right) - 0.5f;
    const float y0 = static_cast<float>(l.top) - 0.5f, y1 = static_cast<float>(l.bottom) - 0.5f;
    // Dividing by the sub back buffer's possibly padded size samples only the used part. Example:
    // 800x600 padded to 1024x1024 gives u1 = 0.78125 and v1 = 0.5859375.
    const float u0 = static_cast<float>(source->left) / w, u1 = static_cast<float>(source->right) / w;
    const float v0 = static_cast<float>(source->top) / h, v1 = static_cast<float>(source->bottom) / h;
    // Strip order top-left, top-right, bottom-left, bottom-right gives two triangles covering the
    // rectangle.
    const TransferVertex quad[4] = {{x0, y0, 0.0f, 1.0f, 0xFFFFFFFFu, u0, v0},
                                    {x1, y0, 0.0f, 1.0f, 0xFFFFFFFFu, u1, v0},
                                    {x0, y1, 0.0f, 1.0f, 0xFFFFFFFFu, u0, v1},
                                    {x1, y1, 0.0f, 1.0f, 0xFFFFFFFFu, u1, v1}};
    G_D3D9_ApiDrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TransferVertex));
    G_D3D9_EndSceneIfNeeded();

    for (int i = 0; i < D3D9_RENDER_TARGETS; ++i)
        if (targets[i] != nullptr || i != 0) G_D3D9_SetRenderTarget(targets[i], i);
    G_D3D9_ApiSetSamplerState(0, D3DSAMP_MAGFILTER, static_cast<DWORD>(magFilter));
    G_D3D9_ApiSetSamplerState(0, D3DSAMP_MINFILTER, static_cast<DWORD>(minFilter));
    G_D3D9_SetZEnable(zEnable);
    // Binding target 0 moved the device's viewport behind the cache's back.
    c.refreshAll = 1;
    G_D3D9_SetViewport(&viewport);
    c.refreshAll = 0;
    return 0;
}

// ---- Other windows -------------------------------------------------------------------------------

int G_D3D9_BltScreenToWindow(HWND window, const RECT *source, const RECT *destination)
{
    // Both pointers are dereferenced, so callers must pass non-null rectangles.
    return G_D3D9_PresentToWindow(window, *source, *destination);
}

int G_D3D9_PresentToWindow(HWND window, RECT source, RECT destination)
{
    const D3D9DeviceStateRecord &d = D3D9DeviceState;
    G_Hw_FlushVertexBatch(0);
    G_D3D9_EndSceneIfNeeded();
    // The whole sub back buffer goes to the back buffer unfiltered before the swap chain presents
    // into the given window; any failure returns -1.
    if (d.subBackBufferSurface != nullptr &&
        FAILED(G_D3D9_ApiStretchRect(d.subBackBufferSurface, nullptr, d.backBuffer, nullptr, D3DTEXF_NONE)))
        return -1;
    if (d.swapChain != nullptr &&
        FAILED(G_D3D9_ApiSwapChainPresent(d.swapChain, &source, &destination, window, nullptr, 0)))
        return -1;
    return 0;
}

// ---- Vertical blank and the front screen -----------------------------------------------------------

int G_D3D9_WaitVBlank(int count) { return G_DDraw7_WaitVBlank(count); }

// SCREEN_FRONT starts the timer; any other target passes 0, and a running timer then stops itself
// at its next tick.
int G_D3D9_SetFrontScreenMode(int target) { return G_D3D9_StartFrontScreenTimer(target == SCREEN_FRONT ? 1 : 0); }

int G_D3D9_StartFrontScreenTimer(int flag)
{
    // With 0 the running timer stops itself at its next tick.
    if (flag != 0) ArmFrontScreenTimer(G_D3D9_FrontScreenTimerProc);
    return 0;
}

// The procedure passes itself on, so each tick can re-arm or stop the same timer.
void CALLBACK G_D3D9_FrontScreenTimerProc(HWND, UINT, UINT_PTR, DWORD) { TickDirect3DFrontScreen(G_D3D9_FrontScreenTimerProc); }

// ---- The sub back buffer ---------------------------------------------------------------------------

int G_D3D9_CreateSubBackBuffer()
{
    D3D9DeviceStateRecord &d = D3D9DeviceState;
    D3D9StateCacheRecord &c = D3D9StateCache;
    const GraphicsStateRecord &g = GraphicsState;
    // Repeated calls do nothing once the surface exists.
    if (d.subBackBufferSurface != nullptr) return 0;
    if (d.device == nullptr) return -1;
    G_Hw_FlushVertexBatch(0);
    G_D3D9_EndSceneIfNeeded();
    // Stays null when the fallback render target is used, which steers
    // G_D3D9_TransferSubBackBuffer onto its StretchRect path.
    d.subBackBufferTexture = nullptr;

    if (g.backBufferSamples == 0 && g.backBufferQuality == 0) {
        int width = g.graphWidth, height = g.graphHeight;
        // Example: 800x600 becomes 1024x1024; the graph-sized part is the one presented.
        if (g.pow2TexturesOnly) {
            int w = 1, h = 1;
            while (w < width) w <<= 1;
            while (h < height) h <<= 1;
            width = w;
            height = h;
        }
        d.subBackBufferWidth = width;
        d.subBackBufferHeight = height;
        if (FAILED(G_D3D9_ApiCreateTexture(static_cast<UINT>(width), static_cast<UINT>(height), 1,
                                           D3DUSAGE_RENDERTARGET, d.screenFormat, D3DPOOL_DEFAULT,
                                           &d.subBackBufferTexture, nullptr, 0))) {
            d.subBackBufferTexture = nullptr;
            // After this logged failure the texture is null and the code falls through to the
            // plain render target below.
            WriteLogFormatUtf16(L"サブバックバッファ用テクスチャの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                                static_cast<int>(d.screenFormat), width, height);
        } else if (FAILED(G_D3D9_ApiTextureGetSurfaceLevel(d.subBackBufferTexture, 0, &d.subBackBufferSurface, 0))) {
            d.subBackBufferSurface = nullptr;
            // The texture is released so that a later call starts again from nothing.
            G_D3D9_ApiRelease(d.subBackBufferTexture, 0);
            d.subBackBufferTexture = nullptr;
            return WriteLogTextUtf16(L"サブバックバッファ用テクスチャのサーフェスアドレスの取得に失敗しました\n");
        }
    }
    // Reached with no multisampling when the texture attempt failed, or directly when samples or
    // quality were requested; it is made at graph size.
    if (d.subBackBufferSurface == nullptr &&
        FAILED(G_D3D9_ApiCreateRenderTarget(static_cast<UINT>(g.graphWidth), static_cast<UINT>(g.graphHeight),
                                            d.screenFormat, static_cast<D3DMULTISAMPLE_TYPE>(g.backBufferSamples),
                                            static_cast<DWORD>(g.backBufferQuality), FALSE, &d.subBackBufferSurface,
                                            nullptr, 0))) {
        d.subBackBufferSurface = nullptr;
        return WriteLogTextUtf16(L"サブバックバッファの作成に失敗しました\n");
    }

    // The back buffer's current picture is carried over into the new surface, then the back buffer
    // is cleared to 0.
    G_D3D9_ApiStretchRect(d.backBuffer, nullptr, d.subBackBufferSurface, nullptr, D3DTEXF_NONE);
    G_D3D9_ApiColorFill(d.backBuffer, nullptr, 0, 0);
    // refreshAll makes the binding reach the device even if the cache already lists this surface.
    c.refreshAll = 1;
    G_D3D9_SetRenderTarget(d.subBackBufferSurface, 0);
    c.refreshAll = 0;
    return 0;
}

int G_D3D9_SetupSubBackBuffer(int)
{
    // The argument is ignored; the call does nothing in window mode, and the creation result is
    // dropped, so this always returns 0.
    if (GetWindowModeFlag() == 0) G_D3D9_CreateSubBackBuffer();
    return 0;
}

} // namespace Quarn
