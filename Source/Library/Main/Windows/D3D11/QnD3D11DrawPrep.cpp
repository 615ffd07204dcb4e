// The Direct3D 11 draw preparation and 2D shading choice. Before a draw adds
// vertices it brings the cached device state in line with the front end's
// settings for its kind of draw (the flag word), and for 2D drawing chooses
// the blend row, the base pixel shader, the textures and the alpha test
// from the cached draw mode (D3D11DrawMode). The draw-mode setters change
// one field each, flushing the batch first when the value really changes.
// Shadow maps in use are bound beside the textures (pixel slots 8-10), and
// the program's texture slots take graphs or shadow maps for its own shaders.
// Called by the draws of this folder, by the state refresh and reset, and
// by graph draws right after they changed the texture; main thread only.

#include "Windows/D3D11/QnD3D11State.h"

#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphicsState.h"
#include "Graphics/QnGraphicsHw.h"
#include "Quarn/QnGraphics3D.h"
#include "Windows/D3D11/QnD3D11Shader.h"
#include "Windows/D3D11/QnD3D11Texture.h"

#include <cstring>

namespace Quarn {

namespace {

bool NoDevice() { return D3D11DeviceState.device == nullptr; }
bool RefreshAll() { return D3D11BoundState.refreshAll != 0; }

// The draw-mode setters' rule: -1 without a device; 0 when nothing changes
// (outside a refresh-all); else flush unless refreshing, then store.
template <class Same, class Store> int SetDrawMode(Same same, Store store)
{
    if (NoDevice()) return -1;
    if (same() && !RefreshAll()) return 0;
    if (!RefreshAll()) G_Hw_FlushVertexBatch(0);
    store(D3D11DrawMode);
    return 0;
}

// The 2D parameters' floats 12-15: ignore-graph-colour factor and solid flag.
void WriteDraw2DFloats(int first, int count, float value)
{
    float *f = G_D3D11_WriteBaseConstants(D3D11_CB_DRAW2D);
    if (f == nullptr) return;
    for (int i = 0; i < count; ++i) f[first + i] = value;
}

uint32_t Bits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// A wipe's constants for a border range of at least 2: the ramp's scale and
// offset, in integers as the shaders were tuned with.
void WipeConstants(int position, int range, float &scale, float &offset)
{
    int span = 512, knee = 256, rise = 255;
    scale = 1.0f;
    if (range <= 64) {
        span = 1280, knee = 1024, rise = 64, scale = 4.0f;
    } else if (range <= 128) {
        span = 768, knee = 512, rise = 128, scale = 2.0f;
    }
    const int u = span - position * span / 255;
    offset = u < knee ? -static_cast<float>(255 - u * 255 / knee) / 255.0f
                      : static_cast<float>((u - knee) * rise / 256) / 255.0f;
}

struct AlphaTest {
    bool on = false;
    int func = D3D11_COMPARISON_GREATER;
    int ref = 0;
    int variant = 0;
};

} // namespace

// ---- Draw-mode setters ------------------------------------------------------------------------------

int G_D3D11_SetDrawTexture(ID3D11Texture2D *texture, ID3D11ShaderResourceView *view)
{
    D3D11DrawModeRecord &m = D3D11DrawMode;
    return SetDrawMode([&] { return m.drawTexture == texture && m.drawTextureView == view; },
                       [&](D3D11DrawModeRecord &d) {
                           if ((d.drawTexture == nullptr) != (texture == nullptr)) d.shadingDirty = 1;
                           d.drawTexture = texture;
                           d.drawTextureView = view;
                           d.textureChanged = 1;
                           d.statesChanged = 1;
                       });
}

int G_D3D11_SetBlendTexture(ID3D11Texture2D *texture, ID3D11ShaderResourceView *view, int width, int height)
{
    D3D11DrawModeRecord &m = D3D11DrawMode;
    return SetDrawMode([&] { return m.blendTexture == texture && m.blendTextureView == view; },
                       [&](D3D11DrawModeRecord &d) {
                           if ((d.blendTexture == nullptr) != (texture == nullptr)) d.shadingDirty = 1;
                           d.blendTexture = texture;
                           d.blendTextureView = view;
                           if (texture != nullptr && width > 0 && height > 0) {
                               d.blendWidth = static_cast<float>(width);
                               d.blendHeight = static_cast<float>(height);
                               d.blendWidthInverse = 1.0f / d.blendWidth;
                               d.blendHeightInverse = 1.0f / d.blendHeight;
                           }
                           d.textureChanged = 1;
                           d.statesChanged = 1;
                       });
}

int G_D3D11_SetBlendGraphParam(int kind, const int *params)
{
    D3D11DrawModeRecord &m = D3D11DrawMode;
    if ((kind == 0 || kind == 1) && params == nullptr) return -1;
    return SetDrawMode(
        [&] {
            if (m.blendGraphType != kind) return false;
            if (kind == 0) return m.blendRatio == params[0];
            if (kind == 1) return m.borderPosition == params[0] && m.borderRange == params[1];
            return true;
        },
        [&](D3D11DrawModeRecord &d) {
            if (kind == 0) d.blendRatio = params[0];
            if (kind == 1) d.borderPosition = params[0], d.borderRange = params[1];
            d.blendGraphType = kind;
            d.shadingDirty = 1;
            d.statesChanged = 1;
        });
}

int G_D3D11_SetDrawAlphaTest(int function, int reference)
{
    D3D11DrawModeRecord &m = D3D11DrawMode;
    return SetDrawMode([&] { return m.alphaTestFunc == function && m.alphaTestRef == reference; },
                       [&](D3D11DrawModeRecord &d) {
                           d.alphaTestFunc = function;
                           d.alphaTestRef = reference;
                           d.shadingDirty = 1;
                           d.statesChanged = 1;
                       });
}

int G_D3D11_SetDrawBlend(int mode, int alphaTestGraph, int alphaBlend)
{
    D3D11DrawModeRecord &m = D3D11DrawMode;
    return SetDrawMode(
        [&] { return m.blendMode == mode && m.alphaTestGraph == alphaTestGraph && m.alphaBlend == alphaBlend; },
        [&](D3D11DrawModeRecord &d) {
            d.blendMode = mode;
            d.alphaTestGraph = alphaTestGraph;
            d.alphaBlend = alphaBlend;
            d.shadingDirty = 1;
            d.statesChanged = 1;
        });
}

int G_D3D11_SetIgnoreGraphColor(int flag)
{
    return SetDrawMode([&] { return D3D11DrawMode.ignoreGraphColor == flag; },
                       [&](D3D11DrawModeRecord &d) {
                           d.ignoreGraphColor = flag;
                           WriteDraw2DFloats(12, 3, flag ? 1.0f : 0.0f);
                       });
}

int G_D3D11_SetSolidDrawFlag(int flag)
{
    return SetDrawMode([&] { return D3D11DrawMode.solidDraw == flag; },
                       [&](D3D11DrawModeRecord &d) {
                           d.solidDraw = flag;
                           WriteDraw2DFloats(15, 1, flag ? 1.0f : 0.0f);
                       });
}

// ---- Draw preparation -----------------------------------------------------------------------------

namespace {

void PrepareLighting(int flags)
{
    LightTableRecord &lights = GraphicsState.lightTable;
    D3D11Lighting3DRecord &l = D3D11Lighting3D;
    if ((flags & D3D11_DRAW_LIGHTING) && !lights.lightingOff) {
        if (lights.lightsChanged)
            ApplyLightsToHardware();
        else if (!l.lightingEnable)
            G_D3D11_StateSetLighting(1);
    } else if (l.lightingEnable) {
        G_D3D11_StateSetLighting(0);
    }
    if (lights.materialChanged) {
        lights.materialChanged = 0;
        G_D3D11_StateSetMaterial(&lights.material);
    }
    G_D3D11_StateSetDiffuseFromVertex(lights.noVertexDiffuse ? 0 : 1);
    G_D3D11_StateSetSpecularFromVertex(lights.noVertexSpecular ? 0 : 1);
    G_D3D11_StateSetSpecular((flags & D3D11_DRAW_SPECULAR) && GraphicsState.noSpecular == 0 ? 1 : 0);
}

void PrepareDepth(int flags)
{
    const GraphicsStateRecord &g = GraphicsState;
    const bool threeD = (flags & D3D11_DRAW_DEPTH_3D) != 0;
    if ((threeD ? g.zEnable3D : g.zEnable2D) != 0) {
        G_D3D11_StateSetDepthEnable(1);
        G_D3D11_StateSetDepthWrite(threeD ? g.zWrite3D : g.zWrite2D);
        G_D3D11_StateSetDepthFunc(threeD ? g.zCompare3D : g.zCompare2D);
        G_D3D11_StateSetDepthBias(threeD ? g.zBias3D : g.zBias2D);
        return;
    }
    G_D3D11_StateSetDepthEnable(0);
    G_D3D11_StateSetDepthWrite(0);
}

void Prepare2DShading(int flags)
{
    const GraphicsStateRecord &g = GraphicsState;
    D3D11DrawModeRecord &m = D3D11DrawMode;
    int alphaBlend = 0, alphaTestGraph = 0;
    if ((flags & D3D11_DRAW_TRANSPARENT) && (flags & D3D11_DRAW_TEXTURED) &&
        (flags & (D3D11_DRAW_GRAPH_ALPHA | D3D11_DRAW_ALPHA_TEST_GRAPH))) {
        // A blended mode, or a filtered draw between pixels, needs blending's soft edge.
        if ((g.blendMode != 0 && g.blendMode != 8) ||
            (!(flags & D3D11_DRAW_INTEGER_POSITION) && g.textureFilterMode == 1)) {
            alphaBlend = 1;
        } else {
            alphaBlend = (flags & D3D11_DRAW_GRAPH_ALPHA) ? 1 : 0;
            alphaTestGraph = (flags & D3D11_DRAW_ALPHA_TEST_GRAPH) ? 1 : 0;
        }
    }
    if (m.ignoreGraphColor != g.ignoreGraphColor) G_D3D11_SetIgnoreGraphColor(g.ignoreGraphColor);
    if (m.blendMode != g.blendMode || m.alphaTestGraph != alphaTestGraph || m.alphaBlend != alphaBlend)
        G_D3D11_SetDrawBlend(g.blendMode, alphaTestGraph, alphaBlend);
    if (m.alphaTestFunc != g.alphaTestMode || m.alphaTestRef != g.alphaTestParam)
        G_D3D11_SetDrawAlphaTest(g.alphaTestMode, g.alphaTestParam);
    const bool foreignShader = g.shaderPipeline != 0 && D3D11BoundState.pixelShader != m.chosenPixelShader;
    if (m.shadingDirty || m.textureChanged || foreignShader) G_D3D11_SelectDrawShading();
}

void PrepareAddressModes(int flags)
{
    const GraphicsStateRecord &g = GraphicsState;
    const D3D11SamplerStateCacheRecord &s = D3D11SamplerStateCache;
    if (!(flags & D3D11_DRAW_ADDRESS_MODES)) {
        for (int slot = 0; slot < 4; ++slot)
            if (s.descs[slot].AddressU != D3D11_TEXTURE_ADDRESS_CLAMP ||
                s.descs[slot].AddressV != D3D11_TEXTURE_ADDRESS_CLAMP)
                G_D3D11_StateSetTextureAddress(D3D11_TEXTURE_ADDRESS_CLAMP, slot);
        return;
    }
    for (int slot = 0; slot < D3D11_SAMPLER_SLOTS; ++slot) {
        const int u = g.textureAddressU[slot], v = g.textureAddressV[slot];
        if (u == v) {
            if (s.descs[slot].AddressU != u || s.descs[slot].AddressV != v) G_D3D11_StateSetTextureAddress(u, slot);
        } else {
            G_D3D11_StateSetTextureAddressU(u, slot);
            G_D3D11_StateSetTextureAddressV(v, slot);
        }
    }
}

} // namespace

int G_D3D11_PrepareDraw(int flags)
{
    if (NoDevice()) return -1;
    GraphicsStateRecord &g = GraphicsState;
    D3D11DrawModeRecord &m = D3D11DrawMode;
    m.statesChanged = 0;
    g.drawSettingsChanged = 0;
    PrepareLighting(flags);
    PrepareDepth(flags);
    G_D3D11_StateSetFillMode(g.fillMode);
    G_D3D11_StateSetFogEnable((flags & D3D11_DRAW_FOG) ? g.fog.fogEnabled : 0);
    if (!(flags & D3D11_DRAW_OWN_SHADERS)) Prepare2DShading(flags);
    G_D3D11_StateSetFilterMode(g.textureFilterMode);
    G_D3D11_StateSetMaxAnisotropy(g.maxAnisotropy, -1);
    G_D3D11_StateSetCullMode((flags & D3D11_DRAW_CULLING) ? g.cullMode : 0);
    TransformsRecord &t = g.transforms;
    if (!t.textureTransformSent) {
        G_D3D11_StateSetTextureTransform(t.textureTransformOn, &t.textureTransform);
        t.textureTransformSent = 1;
        m.statesChanged = 1;
    }
    PrepareAddressModes(flags);
    m.lastFlags = flags;
    return 0;
}

// ---- Shading selection --------------------------------------------------------------------------------

namespace {

// The pixel slot of shadow-map use slot 0; 1 and 2 follow.
constexpr int SHADOW_MAP_FIRST_SLOT = 8;

// What a shadow map gives a texture slot: the view of its colour texture
// (the depths drawn into it) when the handle names a live, loaded map; else
// null.
ID3D11ShaderResourceView *ShadowMapView(int handle)
{
    const SHADOWMAPDATA *map = handle > 0 ? LookupShadowMap(handle, 0) : nullptr;
    return map != nullptr && map->backEnd != nullptr ? D3D11MapObjects(map)->shaderResourceView : nullptr;
}

// The shadow maps in use into views[8-10], each slot's sampler clamped and
// linear; the view count raised past the last one placed.
int PlaceShadowMaps(ID3D11ShaderResourceView **views, int count)
{
    const GraphicsStateRecord &g = GraphicsState;
    if (g.shadowMapSlotCount <= 0) return count;
    for (int s = 0; s < SHADOW_MAP_SLOTS; ++s) {
        ID3D11ShaderResourceView *view = ShadowMapView(g.shadowMapSlots[s]);
        if (view == nullptr) continue;
        const int slot = SHADOW_MAP_FIRST_SLOT + s;
        views[slot] = view;
        if (G_D3D11_StateSetTextureAddressU(D3D11_TEXTURE_ADDRESS_CLAMP, slot) == 0 &&
            G_D3D11_StateSetTextureAddressV(D3D11_TEXTURE_ADDRESS_CLAMP, slot) == 0)
            G_D3D11_StateSetTextureAddressW(D3D11_TEXTURE_ADDRESS_CLAMP, slot);
        G_D3D11_StateSetSamplerFilter(D3D11_FILTER_MIN_MAG_MIP_LINEAR, slot);
        count = slot + 1;
    }
    return count;
}

// The default alpha test of a textured draw without an explicit one.
AlphaTest DefaultAlphaTest(int tableCase, bool rowBlends, int row)
{
    const D3D11DrawModeRecord &m = D3D11DrawMode;
    AlphaTest t;
    if (tableCase == 0) {
        if (m.alphaTestGraph) t.on = true, t.ref = 16;
        else if (rowBlends && D3D11BlendModeDescTable[row].alphaTest) t.on = true;
    } else if (tableCase == 1) {
        t.on = m.alphaTestGraph || rowBlends || m.alphaBlend;
    } else if (tableCase == 3) {
        t.on = rowBlends;
    }
    return t;
}

} // namespace

int G_D3D11_SelectDrawShading()
{
    if (NoDevice()) return -1;
    D3D11DrawModeRecord &m = D3D11DrawMode;
    D3D11VertexBatchRecord &v = D3D11VertexBatch;
    const D3D11ShaderObjectsRecord &o = D3D11ShaderObjects;
    m.textureChanged = 0;
    m.shadingDirty = 0;
    m.statesChanged = 1;

    const bool textured = m.drawTexture != nullptr;
    const bool blended = textured && m.blendTexture != nullptr;
    int row = m.blendMode;
    if (row == 3) {
        row = 16;
    } else if (row == 0) {
        // A target that keeps alpha takes the source's alpha as it is; a
        // graph drawn with transparency blends by its alpha onto any target
        // (without it, its transparent texels would be drawn opaque).
        if (GraphicsState.targetKeepsAlpha) row = 14;
        const bool transparent = m.alphaBlend || m.alphaTestGraph;
        if (textured && ((!blended && m.alphaBlend) || (blended && m.blendGraphType != 1 && transparent) ||
                         (blended && m.blendGraphType == 1)))
            row = 1;
    }
    const int solid = !m.alphaBlend && !m.alphaTestGraph &&
                              (D3D11DepthStencilStateCache.desc.DepthEnable == 0 || m.blendTexture != nullptr)
                          ? 1
                          : 0;
    const int tableCase = !textured ? -1 : !blended ? 0 : 1 + m.blendGraphType;
    v.textureKind = !textured ? 0 : !blended ? 1 : 2;

    AlphaTest test;
    uint32_t constants[4] = {};
    bool writeConstants = false;
    v.skip = 0;
    if (tableCase == 2) {
        // A wipe: the border position decides which texels pass; at its end
        // everything drawn is dropped at the flush.
        const int p = m.borderPosition, r = m.borderRange;
        if (p == 255) v.skip = 1;
        if (r < 2) {
            test.on = true;
            test.func = D3D11_COMPARISON_GREATER_EQUAL;
            test.ref = p == 0 && (m.alphaBlend || m.alphaTestGraph) ? 1 : p;
            test.variant = 1;
            row = 0;
            const uint32_t words[4] = {0, 0, Bits(1.0f), 0};
            std::memcpy(constants, words, sizeof constants);
        } else {
            float scale, offset;
            WipeConstants(p, r, scale, offset);
            const uint32_t words[4] = {0, 0, Bits(scale), Bits(offset)};
            std::memcpy(constants, words, sizeof constants);
        }
        writeConstants = true;
    } else if (tableCase == 1) {
        const uint32_t words[4] = {Bits(1.0f), Bits(1.0f), Bits(1.0f), Bits(static_cast<float>(m.blendRatio) / 255.0f)};
        std::memcpy(constants, words, sizeof constants);
        writeConstants = true;
    }
    const bool rowBlends = D3D11BlendModeDescTable[row].blend.BlendEnable != 0;
    // A wipe's test stands whatever the program asked for.
    const bool wipe = tableCase == 2;
    if (!wipe && m.alphaTestFunc != -1) {
        test.on = true;
        test.func = m.alphaTestFunc;
        test.ref = m.alphaTestRef;
        test.variant = m.alphaTestFunc != D3D11_COMPARISON_GREATER ? 1 : 0;
    } else if (!wipe && tableCase >= 0) {
        test = DefaultAlphaTest(tableCase, rowBlends, row);
    }
    if (writeConstants) G_D3D11_StateSetBlendGraphParams(constants);

    const int variant = D3D11BlendModeDescTable[row].shadingKind;
    ID3D11PixelShader *shader =
        tableCase < 0 ? o.untextured2D[test.variant + 2 * variant]
                      : o.textured2D[tableCase][((m.ignoreGraphColor + 2 * variant) * 2 + solid) * 2 + test.variant];

    ID3D11ShaderResourceView *views[SHADOW_MAP_FIRST_SLOT + SHADOW_MAP_SLOTS] = {};
    int viewCount = !textured ? 0 : !blended ? 1 : 2;
    if (textured) views[0] = m.drawTextureView;
    if (blended) views[1] = m.blendTextureView;
    viewCount = PlaceShadowMaps(views, viewCount);
    if (viewCount > 0) G_D3D11_StateSetShaderResources(0, viewCount, views);
    G_D3D11_StateSetAlphaTestRef(test.on ? test.ref : -1);
    G_D3D11_StateSetAlphaTestFunc(test.on ? test.func : D3D11_COMPARISON_GREATER);
    if (D3D11BlendStateCache.mode != row) G_D3D11_StateSetBlendMode(row);
    if (D3D11BoundState.pixelShader != shader) G_D3D11_StateSetPixelShader(shader, 1);
    m.chosenPixelShader = shader;
    if (v.mapped == nullptr) G_D3D11_RemapVertexBatch();
    return 0;
}

// ---- User-shader draws ------------------------------------------------------------------------------

namespace {

// The program's texture slots: a loaded graph gives its first piece's view,
// a loaded shadow map its colour texture's, anything else leaves the slot
// empty; the views up to the last slot that has one are bound.
void BindUserTextures()
{
    const GraphicsStateRecord &g = GraphicsState;
    ID3D11ShaderResourceView *views[TEXTURE_STAGES] = {};
    int count = 0;
    for (int slot = 0; slot < TEXTURE_STAGES; ++slot) {
        const int handle = g.userTextures[slot];
        if (handle == 0 || handle == -1) continue;
        if (const GRAPHDATA *graph = LookupLoadedGraph(handle))
            views[slot] = G_D3D11_GetGraphSrv(graph);
        else
            views[slot] = ShadowMapView(handle);
        if (views[slot] != nullptr) count = slot + 1;
    }
    if (count > 0) G_D3D11_StateSetShaderResources(0, count, views);
}

} // namespace

// The program's own shaders draw: no draw texture of 2D drawing stays bound,
// the blend row and alpha test come from the front end as they are, the
// program's textures are bound, and the program's shader handles are bound
// (the base vertex shader of the array's kind when its vertex handle names
// no live shader).
void G_D3D11_PrepareUserShaderDraw(int extraFlags, int twoD)
{
    if (NoDevice()) return;
    GraphicsStateRecord &g = GraphicsState;
    D3D11DrawModeRecord &m = D3D11DrawMode;
    const int flags = extraFlags | (twoD ? 0x1500 : 0x5D00);
    if (m.drawTexture != nullptr) {
        if (!RefreshAll()) G_Hw_FlushVertexBatch(0);
        m.drawTexture = nullptr;
        m.drawTextureView = nullptr;
        m.textureChanged = 1;
        m.shadingDirty = 1;
        m.statesChanged = 1;
    }
    if (g.drawSettingsChanged || m.statesChanged || m.lastFlags != flags) G_D3D11_PrepareDraw(flags);
    const bool test = g.alphaTestMode != -1;
    G_D3D11_StateSetAlphaTestRef(test ? g.alphaTestParam : -1);
    G_D3D11_StateSetAlphaTestFunc(test ? g.alphaTestMode : D3D11_COMPARISON_GREATER);
    const int row = g.blendMode == 3 ? 16 : g.blendMode;
    if (D3D11BlendStateCache.mode != row) G_D3D11_StateSetBlendMode(row);
    BindUserTextures();
    if (G_D3D11_StateSetVertexShaderHandle(g.userVertexShader) != 0)
        G_D3D11_StateSetVertexShader(D3D11ShaderObjects.standardVertex[twoD ? D3D11_VTX2D_BLEND : D3D11_VTX3D_SHADER], 1);
    G_D3D11_StateSetPixelShaderHandle(g.userPixelShader);
}

} // namespace Quarn
