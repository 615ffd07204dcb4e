// Shadow maps on Direct3D 9: each map's one-channel render-target texture,
// its level-0 surface and the depth surface it is drawn with, made when the
// front end creates the map (or re-creates the device) and released with it;
// and the engine's constants that tell the standard 3D shaders which of the
// three use slots hold a map, how to compare against it and how to project
// into it. Drawing into a map is an ordinary change of draw target, so the
// draw bracket has nothing to do here. The front end's shadow-map
// dispatchers call these, the constant updates whenever a slot, a map's
// parameters or the lights change.

#include "Windows/D3D9/QnD3D9.h"

#include "Graphics/QnGraphics3D.h"
#include "Graphics/QnGraphicsShadowMap.h"
#include "Graphics/QnGraphicsState.h"
#include "Windows/D3D9/QnD3D9State.h"
#include "Quarn/QnLog.h"

namespace Quarn {

namespace {

// Engine constants of the shadow maps (layer 0): the pixel parameters of
// the three slots packed into four registers, and one transposed matrix per
// slot for the vertex stage.
constexpr int PARAMS_KIND = 3;
constexpr int PARAMS_REGISTER = 18;
constexpr int PARAMS_REGISTERS = 4;
constexpr int MATRIX_KIND = 0;
constexpr int MATRIX_REGISTER = 44;
constexpr int VALUES_PER_SLOT = 2 + SHADOW_MAP_SHADOWED_LIGHTS;   // adjust depth, second value, one flag per light

} // namespace

int G_D3D9_CreateShadowMap(SHADOWMAPDATA *record, int inLoad)
{
    const ShadowMapFormats formats = KeepShadowMapFormats(record);
    const D3DFORMAT colour = D3D9DeviceState.textureFormats.formats[formats.colour];
    if (colour == D3DFMT_UNKNOWN) return NoShadowMapTextureFormat();
    SHADOWMAPBACKENDDATA &b = *record->backEnd;
    const UINT width = static_cast<UINT>(record->width), height = static_cast<UINT>(record->height);
    if (b.depthSurface == nullptr) {
        IDirect3DSurface9 *depth = nullptr;
        if (FAILED(G_D3D9_ApiCreateDepthStencilSurface(width, height, D3D9DeviceState.depthFormats[formats.depth],
                                                       D3DMULTISAMPLE_NONE, 0, FALSE, &depth, nullptr, inLoad)) ||
            depth == nullptr)
            return WriteLogTextUtf16(L"シャドウマップ用深度サーフェスの作成に失敗しました\n");
        b.depthSurface = depth;
    }
    if (b.texture == nullptr) {
        IDirect3DTexture9 *texture = nullptr;
        if (FAILED(G_D3D9_ApiCreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, colour, D3DPOOL_DEFAULT, &texture,
                                           nullptr, inLoad)) ||
            texture == nullptr)
            return WriteLogTextUtf16(L"シャドウマップ用テクスチャの作成に失敗しました\n");
        b.texture = texture;
        IDirect3DSurface9 *surface = nullptr;
        if (FAILED(G_D3D9_ApiTextureGetSurfaceLevel(texture, 0, &surface, inLoad)) || surface == nullptr)
            return WriteLogTextUtf16(L"シャドウマップ用テクスチャのサーフェスアドレスの取得に失敗しました\n");
        b.surface = surface;
    }
    return 0;
}

int G_D3D9_ReleaseShadowMap(SHADOWMAPDATA *record)
{
    SHADOWMAPBACKENDDATA &b = *record->backEnd;
    for (void **object : {&b.depthSurface, &b.surface, &b.texture}) {
        if (*object != nullptr) G_D3D9_ApiRelease(static_cast<IUnknown *>(*object), 0);
        *object = nullptr;
    }
    return 0;
}

int G_D3D9_BeginShadowMapDraw(SHADOWMAPDATA *) { return 0; }
int G_D3D9_EndShadowMapDraw() { return 0; }

void G_D3D9_UpdateShadowMapParams()
{
    float values[PARAMS_REGISTERS * 4] = {};
    WriteShadowMapParams(values, VALUES_PER_SLOT);
    G_D3D9_ShaderConstWrite(&D3D9ShaderConstantSet, PARAMS_KIND, 0, PARAMS_REGISTER, values, PARAMS_REGISTERS, 1);
}

void G_D3D9_UpdateShadowMapMatrices()
{
    for (int slot = 0; slot < SHADOW_MAP_SLOTS; ++slot) {
        float rows[16];
        WriteShadowMapRows(slot, rows);
        G_D3D9_ShaderConstWrite(&D3D9ShaderConstantSet, MATRIX_KIND, 0, MATRIX_REGISTER + 4 * slot, rows, 4, 1);
    }
}

} // namespace Quarn
