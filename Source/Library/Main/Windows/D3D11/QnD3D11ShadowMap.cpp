// Shadow maps on Direct3D 11: each map's one-channel colour texture with its
// shader-resource and render-target views, and the depth texture with its
// depth-stencil view it is drawn with, made when the front end creates the
// map (or the device is re-created) and released with it; and the constants
// that tell the standard 3D shaders which of the three use slots hold a map,
// how to compare against it and how to project into it (base constant
// buffers 5 and 2). Drawing into a map is an ordinary change of draw target,
// so the draw bracket has nothing to do here. The front end's shadow-map
// dispatchers call these, the constant updates whenever a slot, a map's
// parameters or the lights change.

#include "Windows/D3D11/QnD3D11State.h"
#include "Windows/D3D11/QnD3D11Texture.h"

#include "Graphics/QnGraphics3D.h"
#include "Graphics/QnGraphicsShadowMap.h"
#include "Graphics/QnGraphicsState.h"
#include "Quarn/QnLog.h"

namespace Quarn {

namespace {

constexpr int PARAMS_PER_SLOT = 8;    // floats of base buffer 5 per slot
constexpr int MATRIX_FLOATS = 16;     // floats of base buffer 2 per slot

int CreateDepth(SHADOWMAPDATA *record, D3D11ShadowMapObjects &o, int depth, int inLoad)
{
    const D3D11DepthFormatTable &formats = D3D11DeviceState.depthFormats;
    if (o.depthTexture == nullptr) {
        D3D11_TEXTURE2D_DESC desc = {};
        desc.Width = static_cast<UINT>(record->width);
        desc.Height = static_cast<UINT>(record->height);
        desc.MipLevels = desc.ArraySize = 1;
        desc.Format = formats.resourceFormats[depth];
        desc.SampleDesc = {1, 0};
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
        if (G_D3D11_ApiCreateTexture2DPosted(&desc, nullptr, &o.depthTexture, inLoad) != S_OK ||
            o.depthTexture == nullptr) {
            o.depthTexture = nullptr;
            return WriteLogTextUtf16(L"シャドウマップ用深度バッファテクスチャの作成に失敗しました\n");
        }
    }
    if (o.depthStencilView == nullptr) {
        D3D11_DEPTH_STENCIL_VIEW_DESC desc = {};
        desc.Format = formats.viewFormats[depth];
        desc.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
        if (G_D3D11_ApiCreateDepthStencilViewPosted(o.depthTexture, &desc, &o.depthStencilView, inLoad) != S_OK ||
            o.depthStencilView == nullptr) {
            o.depthStencilView = nullptr;
            return WriteLogTextUtf16(L"シャドウマップ用深度ステンシルビューの作成に失敗しました\n");
        }
    }
    return 0;
}

int CreateColour(SHADOWMAPDATA *record, D3D11ShadowMapObjects &o, DXGI_FORMAT format, int inLoad)
{
    if (o.texture == nullptr) {
        D3D11_TEXTURE2D_DESC desc = {};
        desc.Width = static_cast<UINT>(record->width);
        desc.Height = static_cast<UINT>(record->height);
        desc.MipLevels = desc.ArraySize = 1;
        desc.Format = format;
        desc.SampleDesc = {1, 0};
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
        if (G_D3D11_ApiCreateTexture2DPosted(&desc, nullptr, &o.texture, inLoad) != S_OK || o.texture == nullptr) {
            o.texture = nullptr;
            return WriteLogTextUtf16(L"シャドウマップ用テクスチャの作成に失敗しました\n");
        }
    }
    if (o.renderTargetView == nullptr) {
        D3D11_RENDER_TARGET_VIEW_DESC desc = {};
        desc.Format = format;
        desc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
        if (G_D3D11_ApiCreateRenderTargetViewPosted(o.texture, &desc, &o.renderTargetView, inLoad) != S_OK ||
            o.renderTargetView == nullptr) {
            o.renderTargetView = nullptr;
            return WriteLogFormatUtf16(
                L"シャドウマップ用レンダーターゲットビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                static_cast<int>(format), record->width, record->height);
        }
    }
    if (o.shaderResourceView == nullptr) {
        D3D11_SHADER_RESOURCE_VIEW_DESC desc = {};
        desc.Format = format;
        desc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
        desc.Texture2D.MostDetailedMip = 0;
        desc.Texture2D.MipLevels = 1;
        if (G_D3D11_ApiCreateShaderResourceViewPosted(o.texture, &desc, &o.shaderResourceView, inLoad) != S_OK ||
            o.shaderResourceView == nullptr) {
            o.shaderResourceView = nullptr;
            return WriteLogFormatUtf16(
                L"シャドウマップ用シェーダーリソースビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                static_cast<int>(format), record->width, record->height);
        }
    }
    return 0;
}

} // namespace

// Each object is made only where it is missing, the views too: a view that
// an earlier, failed call left unmade beside its texture is made now.
int G_D3D11_CreateShadowMap(SHADOWMAPDATA *record, int inLoad)
{
    const ShadowMapFormats formats = KeepShadowMapFormats(record);
    const DXGI_FORMAT colour = D3D11DeviceState.colorFormats.formats[formats.colour];
    if (colour == DXGI_FORMAT_UNKNOWN) return NoShadowMapTextureFormat();
    if (record->width <= 0 || record->height <= 0) return -1;
    D3D11ShadowMapObjects &o = *D3D11MapObjects(record);
    if (CreateDepth(record, o, formats.depth, inLoad) != 0) return -1;
    return CreateColour(record, o, colour, inLoad);
}

int G_D3D11_ReleaseShadowMap(SHADOWMAPDATA *record)
{
    D3D11ShadowMapObjects &o = *D3D11MapObjects(record);
    ReleaseInto(o.texture, G_D3D11_ApiReleaseTexture2D);
    // Unbound from every slot first, so that no draw samples a freed view.
    ReleaseInto(o.shaderResourceView, G_D3D11_ReleaseShaderResourceView);
    // The draw target still on this map lets go of it before it goes.
    if (o.renderTargetView != nullptr) {
        for (int slot = 0; slot < D3D11_RENDER_TARGET_SLOTS; ++slot)
            if (D3D11BoundState.targetViews[slot] == o.renderTargetView) {
                G_D3D11_FlushVertexBatch(-1, 0);
                G_D3D11_StateSetRenderTarget(nullptr, nullptr, slot);
            }
    }
    ReleaseInto(o.renderTargetView, G_D3D11_ApiReleaseRenderTargetView);
    ReleaseInto(o.depthTexture, G_D3D11_ApiReleaseTexture2D);
    if (o.depthStencilView != nullptr && D3D11BoundState.depthView == o.depthStencilView) {
        G_D3D11_FlushVertexBatch(-1, 0);
        G_D3D11_StateSetDepthView(nullptr, nullptr);
    }
    ReleaseInto(o.depthStencilView, G_D3D11_ApiReleaseDepthStencilView);
    return 0;
}

int G_D3D11_BeginShadowMapDraw(SHADOWMAPDATA *) { return 0; }
int G_D3D11_EndShadowMapDraw() { return 0; }

void G_D3D11_UpdateShadowMapParams()
{
    if (D3D11DeviceState.device == nullptr) return;
    WriteShadowMapParams(G_D3D11_WriteBaseConstants(D3D11_CB_SHADOW_PARAMS), PARAMS_PER_SLOT);
}

void G_D3D11_UpdateShadowMapMatrices()
{
    if (D3D11DeviceState.device == nullptr) return;
    float *f = G_D3D11_WriteBaseConstants(D3D11_CB_SHADOW_MATRICES);
    for (int slot = 0; slot < SHADOW_MAP_SLOTS; ++slot)
        WriteShadowMapRows(slot, f + slot * MATRIX_FLOATS);
}

} // namespace Quarn
