// Render targets, depth buffers and draw targets on Direct3D 11: the
// screen's depth buffer and its bit depth, the choice of the depth view that
// fits the current target (the screen's, a graph's own, a shadow map's or the
// program's depth-buffer graph), the binding of the back screen, one face and
// level of a drawable graph, a shadow map or a view the program hands over as
// render target 0 (and
// of the program's extra slots), the resolve of a multisampled graph once
// drawing leaves it, the draw area as viewport and projection, the clears, the
// target-alpha setting, the front-screen timer's start, and the getters of
// the screen's texture, view and depth texture. The front end's dispatchers
// of the hardware list call them; start-up makes the depth buffer.

#include "Windows/D3D11/QnD3D11Mask.h"
#include "Windows/D3D11/QnD3D11Screen.h"
#include "Windows/D3D11/QnD3D11State.h"
#include "Windows/D3D11/QnD3D11Texture.h"

#include "Base/QnHandle.h"
#include "Filter/QnMask.h"
#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphics3D.h"
#include "Graphics/QnGraphicsObjects.h"
#include "Graphics/QnGraphicsState.h"
#include "System/QnWindow.h"
#include "Windows/Graphics/QnGraphicsWin.h"
#include "Quarn/QnGraphics.h"
#include "Quarn/QnGraphics3D.h"
#include "Quarn/QnLog.h"
#include "Quarn/QnMask.h"

namespace Quarn {

D3D11ScreenBuffersRecord D3D11ScreenBuffers = {};

namespace {

bool NoDevice() { return !G_D3D11_ApiHasDevice(); }

void ReleaseDepthBuffer()
{
    D3D11ScreenBuffersRecord &s = D3D11ScreenBuffers;
    if (D3D11BoundState.depthView == s.depthView) {
        D3D11BoundState.depthView = nullptr;
        D3D11BoundState.depthTexture = nullptr;
        D3D11BoundState.depthDesc = {};
    }
    ReleaseInto(s.depthView, G_D3D11_ApiReleaseDepthStencilView);
    ReleaseInto(s.depthTexture, G_D3D11_ApiReleaseTexture2D);
}

// Pending vertices out and, when a draw texture is set (or everything is
// being sent again), the draw texture forgotten: the target may be it.
void FlushAndDropDrawTexture()
{
    G_D3D11_FlushVertexBatch(-1, 0);
    if (D3D11DrawMode.drawTexture != nullptr || D3D11BoundState.refreshAll) G_D3D11_SetDrawTexture(nullptr, nullptr);
}

void BindScreenDepth() { G_D3D11_StateSetDepthView(D3D11ScreenBuffers.depthTexture, D3D11ScreenBuffers.depthView); }

// The graph drawn into, null while the screen (or a view) is.
GRAPHDATA *DrawGraph() { return LookupLoadedGraph(GraphicsState.renderTargets[0]); }

// The shadow map drawn into (live and loaded), null while anything else is.
const SHADOWMAPDATA *DrawShadowMap()
{
    const SHADOWMAPDATA *map = LookupShadowMap(GraphicsState.renderTargets[0], 0);
    return map != nullptr && map->backEnd != nullptr ? map : nullptr;
}

// A drawable graph's texture and the render-target view of one face and
// level of the first piece it draws; false when it has none.
bool GraphTarget(GRAPHDATA *graph, int surface, int mip, ID3D11Texture2D *&texture, ID3D11RenderTargetView *&view)
{
    const D3D11TexturePieceObjects *objects = G_D3D11_FirstDrawnPiece(graph);
    if (objects == nullptr || graph->image == nullptr || objects->renderTargetViews == nullptr) return false;
    const int index = G_D3D11_TargetViewIndex(graph->image, surface, mip);
    if (index < 0) return false;
    texture = objects->texture;
    view = objects->renderTargetViews[index];
    return texture != nullptr && view != nullptr;
}

// What was drawn into a multisampled graph goes into the texture every
// draw samples once drawing moves on.
void ResolveGraph(GRAPHDATA *graph, int surface)
{
    if (graph == nullptr || graph->image == nullptr || graph->drawList.count <= 0) return;
    G_D3D11_ResolvePieceTexture(graph->drawList.pieces[0].piece, surface, G_D3D11_ImageFormat(graph->image));
}

// The same for whatever a render-target slot draws into: its view belongs
// to a multisampled texture and the slot names the plain one beside it.
void ResolveSlot(int slot)
{
    const D3D11BoundStateRecord &b = D3D11BoundState;
    ID3D11Texture2D *plain = b.targetTextures[slot];
    if (plain == nullptr || b.targetViews[slot] == nullptr) return;
    ID3D11Resource *resource = nullptr;
    G_D3D11_ApiViewGetResource(b.targetViews[slot], &resource);
    if (resource == nullptr) return;
    // The view keeps its resource alive.
    G_D3D11_ApiRelease(resource);
    if (resource == plain) return;
    D3D11_TEXTURE2D_DESC desc = {};
    G_D3D11_ApiTexture2DGetDesc(static_cast<ID3D11Texture2D *>(resource), &desc);
    if (desc.SampleDesc.Count > 1) G_D3D11_ApiResolveSubresource(plain, 0, resource, 0, desc.Format);
}

// A graph's own depth texture and its view of one level; false without.
bool GraphDepth(const GRAPHDATA *graph, int mip, ID3D11Texture2D *&texture, ID3D11DepthStencilView *&view)
{
    const D3D11TexturePieceObjects *objects = G_D3D11_FirstDrawnPiece(graph);
    if (objects == nullptr || objects->depthTexture == nullptr || objects->depthStencilViews == nullptr ||
        G_D3D11_TargetViewIndex(graph->image, 0, mip) < 0)
        return false;
    texture = objects->depthTexture;
    view = objects->depthStencilViews[mip];
    return view != nullptr;
}

int SendDrawProjection()
{
    const MAT44F m = ComputeDrawProjection();
    return G_D3D11_ApplyProjectionMatrix(&m);
}

void ClearView(ID3D11RenderTargetView *view)
{
    if (view == nullptr) return;
    const GraphicsStateRecord &g = GraphicsState;
    G_D3D11_FlushVertexBatch(-1, 0);
    const FLOAT color[4] = {static_cast<float>(g.clearColor[0]) / 255.0f, static_cast<float>(g.clearColor[1]) / 255.0f,
                            static_cast<float>(g.clearColor[2]) / 255.0f, 0.0f};
    G_D3D11_ApiClearRenderTargetView(view, color);
}

void ClearBoundDepth()
{
    if (D3D11BoundState.depthView != nullptr)
        G_D3D11_ApiClearDepthStencilView(D3D11BoundState.depthView, D3D11_CLEAR_DEPTH, 1.0f, 0);
}

} // namespace

// ---- The screen's depth buffer ---------------------------------------------------------------------

int G_D3D11_CreateDepthBuffer()
{
    D3D11ScreenBuffersRecord &s = D3D11ScreenBuffers;
    const GraphicsStateRecord &g = GraphicsState;
    if (NoDevice()) return -1;
    ReleaseDepthBuffer();
    WriteLogTextUtf16(L"深度バッファを作成します.... ");
    s.depthWidth = g.graphWidth;
    s.depthHeight = g.graphHeight;
    int index = s.depthBits == 24 ? 1 : s.depthBits == 32 ? 2 : 0;
    if (!s.depthBitsSet) {
        s.depthBits = 16;
        index = 0;
    }
    const DXGI_SAMPLE_DESC samples = D3D11DeviceState.outputWindows[0].swapChainDesc.SampleDesc;
    D3D11_TEXTURE2D_DESC desc = {};
    desc.Width = static_cast<UINT>(s.depthWidth);
    desc.Height = static_cast<UINT>(s.depthHeight);
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = D3D11DeviceState.depthFormats.resourceFormats[index];
    desc.SampleDesc.Count = samples.Count > 0 ? samples.Count : 1;
    desc.SampleDesc.Quality = samples.Count > 0 ? samples.Quality : 0;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
    if (G_D3D11_ApiCreateTexture2D(&desc, nullptr, &s.depthTexture) != S_OK) {
        s.depthTexture = nullptr;
        return WriteLogTextUtf16(L"深度バッファ用 Texture2D の作成に失敗しました\n");
    }
    D3D11_DEPTH_STENCIL_VIEW_DESC view = {};
    view.Format = D3D11DeviceState.depthFormats.viewFormats[index];
    view.ViewDimension = desc.SampleDesc.Count > 1 ? D3D11_DSV_DIMENSION_TEXTURE2DMS : D3D11_DSV_DIMENSION_TEXTURE2D;
    if (G_D3D11_ApiCreateDepthStencilView(s.depthTexture, &view, &s.depthView) != S_OK) {
        s.depthView = nullptr;
        ReleaseInto(s.depthTexture, G_D3D11_ApiReleaseTexture2D);
        return WriteLogTextUtf16(L"深度バッファ用 DepthStencilView の作成に失敗しました\n");
    }
    BindScreenDepth();
    G_D3D11_ApiClearDepthStencilView(s.depthView, D3D11_CLEAR_DEPTH, 1.0f, 0);
    WriteLogTextUtf16(L"成功\n");
    return 0;
}

int G_D3D11_ReleaseScreenDepthBuffer()
{
    ReleaseDepthBuffer();
    return 0;
}

int G_D3D11_SetZBufferFormat(int, int, int bits)
{
    D3D11ScreenBuffersRecord &s = D3D11ScreenBuffers;
    if (!NoDevice() || bits <= 0) return 0;
    if (bits != 16 && bits != 24 && bits != 32) return -1;
    s.depthBits = bits;
    s.depthBitsSet = 1;
    return 0;
}

// The device draws only with a depth view of the target's own size, so a
// depth buffer of another size is never bound: the target then has none.
int G_D3D11_BindDepthBuffer()
{
    const D3D11ScreenBuffersRecord &s = D3D11ScreenBuffers;
    const GraphicsStateRecord &g = GraphicsState;
    // A shadow map is drawn with the depth buffer made beside it.
    if (const SHADOWMAPDATA *map = DrawShadowMap()) {
        const D3D11ShadowMapObjects &o = *D3D11MapObjects(map);
        G_D3D11_StateSetDepthView(o.depthTexture, o.depthStencilView);
        return 0;
    }
    if (!HandleTypeManagers[HANDLE_TYPE_GRAPH].setUp) {
        BindScreenDepth();
        return 0;
    }
    const int mip = g.renderTargetMip[0];
    const GRAPHDATA *target = DrawGraph();
    const GRAPHDATA *depth = g.depthGraph != 0 && g.depthGraph != -1 ? LookupLoadedGraph(g.depthGraph) : nullptr;
    int width = g.targetWidth, height = g.targetHeight;
    if (target != nullptr) {
        width = CalcMipLevelSize(target->width, mip);
        height = CalcMipLevelSize(target->height, mip);
    }
    ID3D11Texture2D *texture = nullptr;
    ID3D11DepthStencilView *view = nullptr;
    // The program's depth-buffer graph, where it fits the target.
    if (depth != nullptr && CalcMipLevelSize(depth->width, mip) == width &&
        CalcMipLevelSize(depth->height, mip) == height && GraphDepth(depth, mip, texture, view)) {
        G_D3D11_StateSetDepthView(texture, view);
        return 0;
    }
    if (target != nullptr && GraphDepth(target, mip, texture, view)) {
        G_D3D11_StateSetDepthView(texture, view);
        return 0;
    }
    if (width == s.depthWidth && height == s.depthHeight)
        BindScreenDepth();
    else
        G_D3D11_StateSetDepthView(nullptr, nullptr);
    return 0;
}

// ---- Render targets -------------------------------------------------------------------------------

int G_D3D11_ApplyRenderTarget(int, int previousSurface, int, GRAPHDATA *graph, GRAPHDATA *previousGraph,
                              SHADOWMAPDATA *shadowMap, SHADOWMAPDATA *, ID3D11RenderTargetView *view)
{
    const GraphicsStateRecord &g = GraphicsState;
    if (NoDevice()) return -1;
    FlushAndDropDrawTexture();
    ID3D11ShaderResourceView *const none[D3D11_SRV_SLOTS] = {};
    G_D3D11_StateSetShaderResources(0, D3D11_SRV_SLOTS, none);
    ResolveGraph(previousGraph, previousSurface);

    ID3D11Texture2D *texture = nullptr;
    ID3D11RenderTargetView *target = nullptr;
    ID3D11Resource *resource = nullptr;
    D3D11MaskScreenObjectsRecord &mask = D3D11MaskScreenObjects;
    if (shadowMap != nullptr && shadowMap->backEnd != nullptr) {
        const D3D11ShadowMapObjects &o = *D3D11MapObjects(shadowMap);
        texture = o.texture;
        target = o.renderTargetView;
    } else if (view != nullptr) {
        G_D3D11_ApiViewGetResource(view, &resource);
        // The view keeps its resource alive; the binding needs no reference of its own.
        if (resource != nullptr) G_D3D11_ApiRelease(resource);
        texture = static_cast<ID3D11Texture2D *>(resource);
        target = view;
        mask.viewTexture = texture;
        mask.viewRtv = view;
    }
    // While a mask is active its mask screen is drawn into in the target's place.
    if (G_D3D11_MaskScreenActive()) {
        G_D3D11_StateSetRenderTarget(mask.screenTexture, mask.screenRtv, 0);
        G_Hw_BindDepthBuffer();
        return 0;
    }
    const bool shadowTarget = shadowMap != nullptr && shadowMap->backEnd != nullptr;
    if (!shadowTarget && view == nullptr &&
        !GraphTarget(graph, g.renderTargetSurface[0], g.renderTargetMip[0], texture, target)) {
        texture = static_cast<ID3D11Texture2D *>(const_cast<void *>(G_D3D11_GetScreenTexture()));
        target = static_cast<ID3D11RenderTargetView *>(const_cast<void *>(G_D3D11_GetScreenRtv()));
    }
    G_D3D11_StateSetRenderTarget(texture, target, 0);
    G_Hw_BindDepthBuffer();
    return 0;
}

int G_D3D11_SetRenderTargetGraph(int target, int previousSurface, int previousMip, GRAPHDATA *graph,
                                 GRAPHDATA *previousGraph, SHADOWMAPDATA *shadowMap, SHADOWMAPDATA *previousShadowMap)
{
    return G_D3D11_ApplyRenderTarget(target, previousSurface, previousMip, graph, previousGraph, shadowMap,
                                     previousShadowMap, nullptr);
}

int G_D3D11_SetRenderTargetSlot(int slot, int graph, int surface, int mip)
{
    GraphicsStateRecord &g = GraphicsState;
    if (!g.shaderPipeline || NoDevice() || slot < 0 || slot >= D3D11_RENDER_TARGET_SLOTS) return -1;
    FlushAndDropDrawTexture();
    // The front end already holds the new graph for the slot: what the slot
    // drew into is told by what is bound there.
    ResolveSlot(slot);
    if (GRAPHDATA *record = LookupLoadedGraph(graph)) {
        ID3D11Texture2D *texture = nullptr;
        ID3D11RenderTargetView *view = nullptr;
        if (record->image == nullptr || !record->image->request.renderTarget ||
            !GraphTarget(record, surface, mip, texture, view))
            return -1;
        G_D3D11_StateSetRenderTarget(texture, view, slot);
        if (slot == 0) G_Hw_BindDepthBuffer();
        return 0;
    }
    g.renderTargets[slot] = 0;
    g.renderTargetSurface[slot] = 0;
    g.renderTargetMip[slot] = 0;
    G_D3D11_StateSetRenderTarget(nullptr, nullptr, slot);
    return 0;
}

int G_D3D11_SetDrawTargetView(void *renderTargetView, void *)
{
    GraphicsStateRecord &g = GraphicsState;
    if (!g.started) return -1;
    if (!WindowState.alwaysRun && !WindowState.active) WaitWhileInactive();
    auto *view = static_cast<ID3D11RenderTargetView *>(renderTargetView);
    if (view == nullptr) return -1;

    const int previous = g.renderTargets[0];
    const int previousSurface = g.renderTargetSurface[0], previousMip = g.renderTargetMip[0];
    GRAPHDATA *previousGraph = LookupLoadedGraph(previous);
    SHADOWMAPDATA *previousShadowMap = LookupShadowMap(previous);
    ID3D11Resource *resource = nullptr;
    G_D3D11_ApiViewGetResource(view, &resource);
    if (resource == nullptr) return -1;
    D3D11_TEXTURE2D_DESC desc = {};
    G_D3D11_ApiTexture2DGetDesc(static_cast<ID3D11Texture2D *>(resource), &desc);
    G_D3D11_ApiRelease(resource);
    const int width = static_cast<int>(desc.Width), height = static_cast<int>(desc.Height);

    if (previous == SCREEN_FRONT) PresentScreenBase();
    if (g.shadowMapDrawing) FinishShadowMapDraw();
    const int maskDraw = IsMaskDrawEnabled();
    EnableMaskDraw(0);
    if (MaskScreenState.maskScreenCreated) CreateMaskScreenBuffer(1, width, height);

    const int previousWidth = g.targetWidth, previousHeight = g.targetHeight;
    g.targetWidth = width;
    g.targetHeight = height;
    g.renderTargets[0] = SCREEN_VIEW;
    g.renderTargetSurface[0] = 0;
    G_Hw_RefreshTargetAlpha();
    if (g.hardware)
        G_D3D11_ApplyRenderTarget(SCREEN_VIEW, previousSurface, previousMip, nullptr, previousGraph, nullptr,
                                  previousShadowMap, view);

    if (g.keepSettingsOnTargetChange) {
        const RECT r = g.requestedDrawArea;
        SetDrawClipRect(r.left, r.top, r.right, r.bottom);
    } else if (previousWidth == width && previousHeight == height) {
        const RECT r = g.drawArea;
        SetDrawClipRect(r.left, r.top, r.right, r.bottom);
    } else {
        SetDrawClipRect(0, 0, width, height);
    }
    ResetCameraForDrawTarget(SCREEN_VIEW);
    EnableMaskDraw(maskDraw);
    return 0;
}

// ---- Draw area and projection ------------------------------------------------------------------------

int G_D3D11_ApplyDrawArea(int, int, int, int)
{
    GraphicsStateRecord &g = GraphicsState;
    if (NoDevice()) return -1;
    const RECT &a = g.drawArea;
    if (a.right <= a.left || a.bottom <= a.top) return -1;
    const D3D11_VIEWPORT viewport = {static_cast<float>(a.left), static_cast<float>(a.top),
                                     static_cast<float>(a.right - a.left), static_cast<float>(a.bottom - a.top), 0.0f,
                                     1.0f};
    G_D3D11_StateSetViewport(viewport);
    SendDrawProjection();
    g.transforms.projectionSent = 1;
    G_D3D11_StateSetScreenMatrix(g.transforms.inverseAreaViewport.f);
    return 0;
}

int G_D3D11_RefreshProjectionMatrix(const MAT44F *) { return NoDevice() ? 0 : (SendDrawProjection(), 0); }
int G_D3D11_ApplyProjectionSetting(const MAT44F *) { return G_D3D11_RefreshProjectionMatrix(nullptr); }

// ---- Clears --------------------------------------------------------------------------------------------

int G_D3D11_ClearDrawTarget(const RECT *)
{
    const GraphicsStateRecord &g = GraphicsState;
    if (NoDevice()) return 0;
    const int slots = g.renderTargetSlotCount > 0 ? g.renderTargetSlotCount : 1;
    for (int slot = 0; slot < slots && slot < D3D11_RENDER_TARGET_SLOTS; ++slot) {
        const int handle = g.renderTargets[slot];
        if (handle == 0) continue;
        ID3D11Texture2D *texture = nullptr;
        ID3D11RenderTargetView *view = nullptr;
        if (GRAPHDATA *graph = LookupLoadedGraph(handle)) {
            if (GraphTarget(graph, g.renderTargetSurface[slot], g.renderTargetMip[slot], texture, view))
                ClearView(view);
        } else if (slot > 0) {
            continue;
        } else if (const SHADOWMAPDATA *map = DrawShadowMap()) {
            ClearView(D3D11MapObjects(map)->renderTargetView);
        } else if (handle == SCREEN_VIEW) {
            ClearView(D3D11BoundState.targetViews[0]);
        } else {
            ClearView(static_cast<ID3D11RenderTargetView *>(const_cast<void *>(G_D3D11_GetScreenRtv())));
        }
    }
    ClearBoundDepth();
    return 0;
}

int G_D3D11_ClearZBuffer(const RECT *)
{
    if (NoDevice()) return 0;
    ClearBoundDepth();
    return 0;
}

// ---- Target alpha and the front screen ----------------------------------------------------------------------

int G_D3D11_RefreshTargetAlpha()
{
    if (StoreTargetKeepsAlpha(DrawGraph())) D3D11DrawMode.shadingDirty = 1;
    return 0;
}

int G_D3D11_SetFrontScreenMode(int target)
{
    if (target == SCREEN_FRONT) ArmFrontScreenTimer(G_D3D11_FrontScreenTimerProc);
    return 0;
}

// ---- Getters ---------------------------------------------------------------------------------------------

const void *G_D3D11_GetScreenRtv()
{
    const D3D11ScreenBuffersRecord &s = D3D11ScreenBuffers;
    return s.subRtv != nullptr ? s.subRtv : D3D11DeviceState.outputWindows[0].backBufferRtv;
}

const void *G_D3D11_GetScreenTexture()
{
    const D3D11ScreenBuffersRecord &s = D3D11ScreenBuffers;
    return s.subTexture != nullptr ? s.subTexture : D3D11DeviceState.outputWindows[0].backBuffer;
}

ID3D11ShaderResourceView *G_D3D11_GetScreenSrv()
{
    const D3D11ScreenBuffersRecord &s = D3D11ScreenBuffers;
    return s.subTexture != nullptr ? s.subSrv : D3D11DeviceState.outputWindows[0].backBufferSrv;
}

const void *G_D3D11_GetDepthTexture() { return D3D11ScreenBuffers.depthTexture; }

} // namespace Quarn
