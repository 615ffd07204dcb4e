// Masked drawing on Direct3D 11. The mask screen of the mask module is a
// byte per pixel in memory; this back end mirrors it in a one-channel
// texture (the mask image) and keeps a screen-sized render target (the mask
// screen) that every 2D draw goes into while a mask is active. Each masked
// draw starts by copying the rectangle it covers from the real target into
// the mask screen and ends by drawing that rectangle back onto the target
// through a mask pixel shader: one that drops the pixels the mask image's
// bytes hold back, or, with a drawable graph chosen as the mask, one that
// turns the graph's channel into an alpha blend. Both copies are simple
// transfers. The mask screen and image are made, grown (keeping what they
// hold) and released here. Owns D3D11MaskScreenObjects. The mask module calls
// these through the mask dispatchers of the hardware list; the render-target
// binding asks whether the mask screen stands in for the target.

#include "Windows/D3D11/QnD3D11Mask.h"

#include "Windows/D3D11/QnD3D11Screen.h"
#include "Windows/D3D11/QnD3D11Shader.h"
#include "Windows/D3D11/QnD3D11State.h"
#include "Windows/D3D11/QnD3D11Texture.h"

#include "Filter/QnMask.h"
#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsObjects.h"
#include "Graphics/QnGraphicsState.h"
#include "Quarn/QnLog.h"

#include <algorithm>
#include <utility>

namespace Quarn {

D3D11MaskScreenObjectsRecord D3D11MaskScreenObjects = {};

namespace {

constexpr int SCREEN_TARGET_FORMAT = 47;   // format entries of the screen's depth
constexpr int MASK_IMAGE_FORMAT = 48;

bool NoDevice() { return !G_D3D11_ApiHasDevice(); }

// The three objects of a target the mask pass reads and draws into.
struct MaskTarget {
    ID3D11Texture2D *texture;
    ID3D11ShaderResourceView *srv;
    ID3D11RenderTargetView *rtv;
};

// The draw target without the mask: the surface being drawn of a drawable
// graph's first piece, the view a program handed over, else the screen (the
// sub back buffer, else output window 0's back buffer).
MaskTarget RealDrawTarget()
{
    const GraphicsStateRecord &g = GraphicsState;
    const D3D11MaskScreenObjectsRecord &m = D3D11MaskScreenObjects;
    if (g.renderTargets[0] == D3D11_SCREEN_VIEW && m.viewRtv != nullptr) return {m.viewTexture, nullptr, m.viewRtv};
    if (GRAPHDATA *graph = LookupLoadedGraph(g.renderTargets[0])) {
        const D3D11TexturePieceObjects *objects = G_D3D11_FirstDrawnPiece(graph);
        const int index = graph->image != nullptr
                              ? G_D3D11_TargetViewIndex(graph->image, g.renderTargetSurface[0], g.renderTargetMip[0])
                              : -1;
        if (objects != nullptr && objects->renderTargetViews != nullptr && index >= 0 &&
            objects->renderTargetViews[index] != nullptr)
            return {objects->texture, objects->shaderResourceView, objects->renderTargetViews[index]};
    }
    return {static_cast<ID3D11Texture2D *>(const_cast<void *>(G_D3D11_GetScreenTexture())), G_D3D11_GetScreenSrv(),
            static_cast<ID3D11RenderTargetView *>(const_cast<void *>(G_D3D11_GetScreenRtv()))};
}

// The rectangle inside the mask screen; false when nothing is left.
bool ClipToMaskScreen(const RECT *rect, RECT *clipped)
{
    const D3D11MaskScreenObjectsRecord &m = D3D11MaskScreenObjects;
    if (rect == nullptr) return false;
    *clipped = *rect;
    const RECT limit = {0, 0, m.width, m.height};
    ClipRectToRect(clipped, &limit);
    return clipped->left < clipped->right && clipped->top < clipped->bottom;
}

// Sends the bytes of the mask buffer's rectangle into the mask image.
void UploadMaskBytes(const RECT &area)
{
    const D3D11MaskScreenObjectsRecord &m = D3D11MaskScreenObjects;
    const MaskScreenStateRecord &s = MaskScreenState;
    if (m.imageTexture == nullptr || s.buffer == nullptr || area.left >= area.right || area.top >= area.bottom) return;
    const D3D11_BOX box = {static_cast<UINT>(area.left), static_cast<UINT>(area.top), 0,
                           static_cast<UINT>(area.right), static_cast<UINT>(area.bottom), 1};
    const uint8_t *from = s.buffer + static_cast<intptr_t>(s.pitch) * area.top + area.left;
    G_D3D11_ApiUpdateSubresource(m.imageTexture, 0, &box, from, static_cast<UINT>(s.pitch), 0);
}

// The rectangle (0, 0)-(width, height) as far as the buffer and the mask
// image both hold it.
RECT HeldRect(int width, int height)
{
    const D3D11MaskScreenObjectsRecord &m = D3D11MaskScreenObjects;
    const MaskScreenStateRecord &s = MaskScreenState;
    return {0, 0, std::clamp(width, 0, std::min(static_cast<int>(m.width), static_cast<int>(s.width))),
            std::clamp(height, 0, std::min(static_cast<int>(m.height), static_cast<int>(s.height)))};
}

D3D11_TEXTURE2D_DESC MaskTextureDesc(DXGI_FORMAT format, UINT bind)
{
    const D3D11MaskScreenObjectsRecord &m = D3D11MaskScreenObjects;
    D3D11_TEXTURE2D_DESC desc = {};
    desc.Width = static_cast<UINT>(m.width);
    desc.Height = static_cast<UINT>(m.height);
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = format;
    desc.SampleDesc = {1, 0};
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = bind;
    return desc;
}

D3D11_SHADER_RESOURCE_VIEW_DESC MaskSrvDesc(DXGI_FORMAT format)
{
    D3D11_SHADER_RESOURCE_VIEW_DESC desc = {};
    desc.Format = format;
    desc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    desc.Texture2D.MostDetailedMip = 0;
    desc.Texture2D.MipLevels = 1;
    return desc;
}

// The draw area as the viewport, sent even when the cache holds it.
void SetDrawAreaViewport()
{
    D3D11BoundStateRecord &b = D3D11BoundState;
    const RECT &a = GraphicsState.drawArea;
    const int32_t refresh = b.refreshAll;
    b.refreshAll = 1;
    G_D3D11_StateSetViewportRect(static_cast<float>(a.left), static_cast<float>(a.top), static_cast<float>(a.right),
                                 static_cast<float>(a.bottom));
    b.refreshAll = refresh;
}

// Releases one mask screen's views and texture, first taking them out of
// every place the bound-state copy names them: a render-target slot that
// holds the texture is left empty (slot 0 gets the real target when the
// device still draws), and the shader slots let the view go.
void ReleaseScreen(ID3D11Texture2D *&texture, ID3D11ShaderResourceView *&srv, ID3D11RenderTargetView *&rtv)
{
    if (texture != nullptr && !NoDevice()) {
        for (int slot = D3D11_RENDER_TARGET_SLOTS - 1; slot >= 0; --slot) {
            if (D3D11BoundState.targetTextures[slot] != texture) continue;
            if (slot == 0 && !G_D3D11_MaskScreenActive()) {
                const MaskTarget target = RealDrawTarget();
                G_D3D11_StateSetRenderTarget(target.texture, target.rtv, 0);
            } else {
                G_D3D11_StateSetRenderTarget(nullptr, nullptr, slot);
            }
        }
    }
    if (srv != nullptr) G_D3D11_ReleaseShaderResourceView(srv);
    srv = nullptr;
    ReleaseInto(rtv, G_D3D11_ApiReleaseRenderTargetView);
    ReleaseInto(texture, G_D3D11_ApiReleaseTexture2D);
}

void ReleaseImage()
{
    D3D11MaskScreenObjectsRecord &m = D3D11MaskScreenObjects;
    if (m.imageSrv != nullptr) G_D3D11_ReleaseShaderResourceView(m.imageSrv);
    m.imageSrv = nullptr;
    ReleaseInto(m.imageTexture, G_D3D11_ApiReleaseTexture2D);
}

} // namespace

bool G_D3D11_MaskScreenActive()
{
    return MaskScreenState.maskActive != 0 && D3D11MaskScreenObjects.screenTexture != nullptr &&
           D3D11MaskScreenObjects.screenRtv != nullptr;
}

int G_D3D11_MaskScreenSetupStep0()
{
    D3D11MaskScreenObjectsRecord &m = D3D11MaskScreenObjects;
    m.previousTexture = std::exchange(m.screenTexture, nullptr);
    m.previousSrv = std::exchange(m.screenSrv, nullptr);
    m.previousRtv = std::exchange(m.screenRtv, nullptr);
    ReleaseImage();
    return 0;
}

int G_D3D11_MaskScreenSetupStep1(int width, int height)
{
    D3D11MaskScreenObjectsRecord &m = D3D11MaskScreenObjects;
    const DXGI_FORMAT *formats = D3D11DeviceState.colorFormats.formats;
    if (formats[SCREEN_TARGET_FORMAT] == DXGI_FORMAT_UNKNOWN)
        return WriteLogTextUtf16(L"マスク描画用カラーバッファで使用できるテクスチャフォーマットがありませんでした");
    if (formats[MASK_IMAGE_FORMAT] == DXGI_FORMAT_UNKNOWN)
        return WriteLogTextUtf16(L"マスク描画用アルファチャンネルバッファで使用できるテクスチャフォーマットがありませんでした");
    if (NoDevice() || width <= 0 || height <= 0) return -1;
    m.width = width;
    m.height = height;

    if (m.imageTexture == nullptr) {
        const D3D11_TEXTURE2D_DESC desc = MaskTextureDesc(formats[MASK_IMAGE_FORMAT], D3D11_BIND_SHADER_RESOURCE);
        if (G_D3D11_ApiCreateTexture2D(&desc, nullptr, &m.imageTexture) != S_OK) {
            m.imageTexture = nullptr;
            return WriteLogTextUtf16(L"マスクイメージ用テクスチャの作成に失敗しました");
        }
        const D3D11_SHADER_RESOURCE_VIEW_DESC view = MaskSrvDesc(desc.Format);
        if (G_D3D11_ApiCreateShaderResourceView(m.imageTexture, &view, &m.imageSrv) != S_OK) {
            m.imageSrv = nullptr;
            return WriteLogTextUtf16(L"マスクイメージテクスチャ用シェーダーリソースビューの作成に失敗しました");
        }
        UploadMaskBytes(HeldRect(width, height));
    }
    if (m.screenTexture != nullptr) return 0;

    const DXGI_FORMAT screenFormat = D3D11DeviceState.screenFormat != DXGI_FORMAT_UNKNOWN
                                         ? D3D11DeviceState.screenFormat
                                         : formats[SCREEN_TARGET_FORMAT];
    const D3D11_TEXTURE2D_DESC desc =
        MaskTextureDesc(screenFormat, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET);
    if (G_D3D11_ApiCreateTexture2D(&desc, nullptr, &m.screenTexture) != S_OK) {
        m.screenTexture = nullptr;
        return WriteLogTextUtf16(L"マスク用スクリーンテクスチャの作成に失敗しました\n");
    }
    const D3D11_SHADER_RESOURCE_VIEW_DESC view = MaskSrvDesc(screenFormat);
    if (G_D3D11_ApiCreateShaderResourceView(m.screenTexture, &view, &m.screenSrv) != S_OK) {
        m.screenSrv = nullptr;
        return WriteLogTextUtf16(L"マスクスクリーンテクスチャ用シェーダーリソースビューの作成に失敗しました");
    }
    D3D11_RENDER_TARGET_VIEW_DESC target = {};
    target.Format = screenFormat;
    target.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
    target.Texture2D.MipSlice = 0;
    if (G_D3D11_ApiCreateRenderTargetView(m.screenTexture, &target, &m.screenRtv) != S_OK) {
        m.screenRtv = nullptr;
        return WriteLogTextUtf16(L"マスクスクリーンテクスチャ用レンダーターゲットビューの作成に失敗しました");
    }
    return 0;
}

int G_D3D11_MaskScreenSetupStep2(int oldWidth, int oldHeight)
{
    D3D11MaskScreenObjectsRecord &m = D3D11MaskScreenObjects;
    const RECT kept = HeldRect(oldWidth, oldHeight);
    UploadMaskBytes(kept);
    if (m.previousTexture != nullptr && m.previousSrv != nullptr && m.screenTexture != nullptr &&
        m.screenRtv != nullptr) {
        if (kept.right > 0 && kept.bottom > 0)
            G_D3D11_SimpleTransfer(m.previousTexture, m.previousSrv, &kept, m.screenTexture, m.screenRtv, &kept, 0, 0,
                                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        for (int slot = 0; slot < D3D11_RENDER_TARGET_SLOTS; ++slot)
            if (D3D11BoundState.targetTextures[slot] == m.previousTexture)
                G_D3D11_StateSetRenderTarget(m.screenTexture, m.screenRtv, slot);
    }
    ReleaseScreen(m.previousTexture, m.previousSrv, m.previousRtv);
    return 0;
}

int G_D3D11_MaskBeginDraw(const RECT *rect)
{
    D3D11MaskScreenObjectsRecord &m = D3D11MaskScreenObjects;
    if (!G_D3D11_MaskScreenActive() || m.screenSrv == nullptr) return 0;
    const MaskTarget target = RealDrawTarget();
    m.targetTexture = target.texture;
    m.targetSrv = target.srv;
    m.targetRtv = target.rtv;
    RECT area;
    if (target.texture == nullptr || target.srv == nullptr || !ClipToMaskScreen(rect, &area)) return 0;
    G_D3D11_SimpleTransfer(target.texture, target.srv, &area, m.screenTexture, m.screenRtv, &area, 0, 0, nullptr,
                           nullptr, nullptr, nullptr, nullptr, nullptr);
    return 0;
}

int G_D3D11_MaskEndDraw(const RECT *rect)
{
    const D3D11MaskScreenObjectsRecord &m = D3D11MaskScreenObjects;
    MaskScreenStateRecord &s = MaskScreenState;
    const D3D11ShaderObjectsRecord &shaders = D3D11ShaderObjects;
    if (!G_D3D11_MaskScreenActive() || m.screenSrv == nullptr || m.targetTexture == nullptr ||
        m.targetRtv == nullptr)
        return 0;
    RECT area;
    if (!ClipToMaskScreen(rect, &area)) return 0;

    const bool reversed = s.reverse == 1;
    ID3D11Texture2D *maskTexture = m.imageTexture;
    ID3D11ShaderResourceView *maskSrv = m.imageSrv;
    ID3D11PixelShader *shader = reversed ? shaders.maskReverse : shaders.mask;
    int blend = 0;
    // A mask graph without a device texture is dropped as a deleted one is.
    const D3D11TexturePieceObjects *piece = G_D3D11_FirstDrawnPiece(ResolveMaskSourceGraph());
    if (piece != nullptr && piece->texture != nullptr && piece->shaderResourceView != nullptr) {
        const int channel = std::clamp(static_cast<int>(s.maskGraphChannel), 0, D3D11_MASK_VARIANTS - 1);
        maskTexture = piece->texture;
        maskSrv = piece->shaderResourceView;
        shader = reversed ? shaders.maskReverseVariant[channel] : shaders.maskVariant[channel];
        blend = 1;
    } else {
        s.maskGraph = 0;
    }
    if (maskTexture == nullptr || maskSrv == nullptr) return 0;
    G_D3D11_SimpleTransfer(m.screenTexture, m.screenSrv, &area, m.targetTexture, m.targetRtv, &area, 0, blend,
                           nullptr, shader, maskTexture, maskSrv, &area, nullptr);
    return 0;
}

int G_D3D11_MaskFillScreen(int)
{
    const D3D11MaskScreenObjectsRecord &m = D3D11MaskScreenObjects;
    int width = 0, height = 0;
    MaskFillSize(m.width, m.height, &width, &height);
    UploadMaskBytes(HeldRect(width, height));
    return 0;
}

int G_D3D11_MaskUpdateTexture(const RECT *rect)
{
    const D3D11MaskScreenObjectsRecord &m = D3D11MaskScreenObjects;
    RECT area;
    if (ClipMaskUpdateRect(rect, m.width, m.height, &area)) UploadMaskBytes(area);
    return 0;
}

int G_D3D11_MaskSetDrawTarget()
{
    const GraphicsStateRecord &g = GraphicsState;
    const D3D11MaskScreenObjectsRecord &m = D3D11MaskScreenObjects;
    if (NoDevice()) return 0;
    const SHADOWMAPDATA *map = g.shadowMapDrawing ? LookupShadowMap(g.shadowMapTarget) : nullptr;
    G_D3D11_FlushVertexBatch(-1, 0);
    ID3D11Texture2D *texture = nullptr;
    ID3D11RenderTargetView *view = nullptr;
    if (G_D3D11_MaskScreenActive()) {
        texture = m.screenTexture;
        view = m.screenRtv;
    } else if (const D3D11ShadowMapObjects *objects = map != nullptr ? D3D11MapObjects(map) : nullptr;
               objects != nullptr && objects->texture != nullptr && objects->renderTargetView != nullptr) {
        texture = objects->texture;
        view = objects->renderTargetView;
    } else {
        const MaskTarget target = RealDrawTarget();
        texture = target.texture;
        view = target.rtv;
    }
    G_D3D11_StateSetRenderTarget(texture, view, 0);
    G_Hw_BindDepthBuffer();
    SetDrawAreaViewport();
    return 0;
}

int G_D3D11_MaskReleaseSurfaces()
{
    D3D11MaskScreenObjectsRecord &m = D3D11MaskScreenObjects;
    // The mask screen goes out of the record first, so that a slot that
    // held it gets the real target back.
    ID3D11Texture2D *texture = m.screenTexture;
    ID3D11ShaderResourceView *srv = m.screenSrv;
    ID3D11RenderTargetView *rtv = m.screenRtv;
    m.screenTexture = nullptr;
    m.screenSrv = nullptr;
    m.screenRtv = nullptr;
    ReleaseScreen(texture, srv, rtv);
    ReleaseScreen(m.previousTexture, m.previousSrv, m.previousRtv);
    ReleaseImage();
    m.targetTexture = nullptr;
    m.targetSrv = nullptr;
    m.targetRtv = nullptr;
    return 0;
}

} // namespace Quarn
