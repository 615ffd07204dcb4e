// The Direct3D 9 draw preparation: turns a draw's flags word and the front
// end's settings into device states before the draw appends its vertices,
// every state going through its state-cache setter (which skips what the
// device already has and flushes the batch before a real change). Batching
// draws call it only when their flags or a setting changed; the default
// states and the refresh passes call it with flags 0. Also the preparation of
// user-shader draws and filter passes.

#include "Windows/D3D9/QnD3D9DrawPrep.h"

#include "Graphics/QnGraphicsState.h"
#include "Graphics/QnGraphicsHw.h"
#include "Windows/D3D9/QnD3D9.h"
#include "Windows/D3D9/QnD3D9Shader.h"
#include "Quarn/QnGraphics3D.h"

#include <algorithm>

namespace Quarn {

namespace {

// What each bit of the flags word asks of the preparation.
constexpr uint32_t DRAW_TRANSPARENT = 0x1, DRAW_PIXEL_EXACT = 0x2, DRAW_GOURAUD = 0x8, DRAW_VERTEX_COLOR = 0x20,
                   DRAW_VERTEX_ALPHA = 0x40, DRAW_FOG = 0x80, DRAW_OWN_BLEND = 0x100, DRAW_LIT = 0x200,
                   DRAW_SPECULAR = 0x400, DRAW_3D = 0x800, DRAW_FRONT_ADDRESS = 0x1000, DRAW_USER_SHADERS = 0x2000,
                   DRAW_FRONT_CULL = 0x4000, DRAW_GRAPH = 0x8000, DRAW_TEXTURE_ALPHA = 0x10000,
                   DRAW_TEXTURE_ALPHA_TEST = 0x20000;

// True only while the front end's shader pipeline is on and the device state has not switched it
// off. Only then does a mismatch between the bound pixel shader and the draw's needs force the
// stage programme to be rebuilt.
bool ShaderPathUsable() { return GraphicsState.shaderPipeline != 0 && D3D9DeviceState.shaderPipelineOff == 0; }

void PrepareLighting(uint32_t flags)
{
    LightTableRecord &lights = GraphicsState.lightTable;
    // An unlit draw returns here before the material and vertex-colour sources are sent. So a
    // pending materialChanged stays set until the next lit draw.
    if (!(flags & DRAW_LIT) || lights.lightingOff) {
        if (D3D9StateCache.lighting) G_D3D9_SetLighting(0);
        return;
    }
    // When lights changed, the lighting state is left to ApplyLightsToHardware. Otherwise lighting
    // is switched on only if the cache shows it off.
    if (lights.lightsChanged)
        ApplyLightsToHardware();
    else if (!D3D9StateCache.lighting)
        G_D3D9_SetLighting(1);
    if (lights.materialChanged) {
        // The flag is cleared before sending, so each material change is sent once.
        lights.materialChanged = 0;
        // The reinterpret_cast below relies on the two structures having the same size; this
        // assertion stops the build if they diverge.
        static_assert(sizeof(MATERIALPARAM) == sizeof(D3DMATERIAL9), "the material travels as it is");
        G_D3D9_SetMaterial(reinterpret_cast<const D3DMATERIAL9 *>(&lights.material));
    }
    G_D3D9_SetDiffuseFromVertex(lights.noVertexDiffuse ? 0 : 1);
    G_D3D9_SetSpecularFromVertex(lights.noVertexSpecular ? 0 : 1);
}

// Picks the 3D or the 2D set of depth settings. With depth on, all four states come from that set.
// With depth off, z-write is cleared only for 2D draws, so a 3D draw with depth off keeps the
// previous write state.
void PrepareDepth(bool threeD)
{
    const GraphicsStateRecord &g = GraphicsState;
    const int enable = threeD ? g.zEnable3D : g.zEnable2D;
    if (enable != 0) {
        G_D3D9_SetZEnable(enable);
        G_D3D9_SetZWriteEnable(threeD ? g.zWrite3D : g.zWrite2D);
        G_D3D9_SetZFunc(threeD ? g.zCompare3D : g.zCompare2D);
        G_D3D9_SetDepthBias(threeD ? g.zBias3D : g.zBias2D);
        return;
    }
    G_D3D9_SetZEnable(0);
    if (!threeD) G_D3D9_SetZWriteEnable(0);
}

void PrepareBlendSettings(uint32_t flags)
{
    const GraphicsStateRecord &g = GraphicsState;
    const D3D9StateCacheRecord &c = D3D9StateCache;
    int alphaBlend = 0, alphaTest = 0;
    // Transparency blending or testing is chosen only for graph draws that are transparent and
    // carry a texture-alpha flag. Example: blendMode 0, filter mode 1 and no pixel-exact flag
    // gives alphaBlend 1, even when only the alpha-test flag is set.
    if ((flags & DRAW_GRAPH) && (flags & DRAW_TRANSPARENT) &&
        (flags & (DRAW_TEXTURE_ALPHA | DRAW_TEXTURE_ALPHA_TEST))) {
        // A blended mode, or a filtered draw between pixels, needs the soft edge of blending.
        if (g.blendMode != 0 && g.blendMode != 8)
            alphaBlend = 1;
        else if (!(flags & DRAW_PIXEL_EXACT) && g.textureFilterMode == 1)
            alphaBlend = 1;
        else
            alphaBlend = (flags & DRAW_TEXTURE_ALPHA) ? 1 : 0, alphaTest = (flags & DRAW_TEXTURE_ALPHA_TEST) ? 1 : 0;
    }
    // Only the low 24 bits are compared. A bright colour of 0xFF8080 modulates, while 0x00FFFFFF
    // does not.
    const int modulateColor =
        (flags & DRAW_VERTEX_COLOR) || (g.brightColor & 0xFFFFFF) != 0xFFFFFF || g.textDrawing ? 1 : 0;
    const int modulateAlpha = (flags & DRAW_VERTEX_ALPHA) || g.blendMode != 0 || g.paramAsAlpha ? 1 : 0;
    if (c.modulateColor != modulateColor) G_D3D9_SetDrawModulateColor(modulateColor);
    if (c.modulateAlpha != modulateAlpha) G_D3D9_SetDrawModulateAlpha(modulateAlpha);
    if (c.ignoreTextureColor != g.ignoreGraphColor) G_D3D9_SetDrawIgnoreTextureColor(g.ignoreGraphColor);
    // One setter takes the mode and both transparency choices together, so any single difference
    // resends all three.
    if (c.blendMode != g.blendMode || c.alphaTestForTransparency != alphaTest ||
        c.alphaBlendForTransparency != alphaBlend)
        G_D3D9_SetDrawBlendMode(g.blendMode, alphaTest, alphaBlend);
    if (c.userAlphaTestFunc != g.alphaTestMode || c.userAlphaTestRef != g.alphaTestParam)
        G_D3D9_SetDrawAlphaTest(g.alphaTestMode, g.alphaTestParam);
}

} // namespace

// Always returns 0. The dirty and settings-changed flags are cleared first, so
// G_D3D9_PrepareDrawIfChanged skips later draws until one of them is set again or the flags
// differ.
int G_D3D9_PrepareDraw(uint32_t flags)
{
    D3D9StateCacheRecord &c = D3D9StateCache;
    GraphicsStateRecord &g = GraphicsState;
    const bool threeD = (flags & DRAW_3D) != 0;
    const bool specular = (flags & DRAW_SPECULAR) && g.noSpecular == 0;
    // 0 only for a 3D draw whose specular is both requested and not disabled by the front end.
    const int shaderAllowed = threeD && specular ? 0 : 1;

    c.dirty = 0;
    g.drawSettingsChanged = 0;
    // User-shader draws keep the shaders they bind. Every other draw drops back to the reset
    // shaders.
    if (!(flags & DRAW_USER_SHADERS)) {
        G_D3D9_ResetVertexShader(1);
        G_D3D9_ResetPixelShader(1);
    }
    c.indexBuffer = nullptr;
    c.streamBuffer = nullptr;
    PrepareLighting(flags);
    G_D3D9_SetSpecularEnable(specular ? 1 : 0);
    PrepareDepth(threeD);
    G_D3D9_SetFillMode(g.fillMode);
    G_D3D9_SetFogEnable((flags & DRAW_FOG) ? g.fog.fogEnabled : 0);

    // Own-blend draws skip the blend settings and the stale-driven rebuild. They are still rebuilt
    // on a shader mismatch.
    if (!(flags & DRAW_OWN_BLEND)) PrepareBlendSettings(flags);
    // Between the base pixel shader and the stage programme the programme is
    // built again even when no setting changed: a programme not marked stale
    // would be left as it is.
    const bool shaderMismatch = ShaderPathUsable() && (c.pixelShaderIsBase != 0) != (shaderAllowed != 0);
    if (shaderMismatch) c.blendStagesStale = 1;
    const bool stale = !(flags & DRAW_OWN_BLEND) && (c.blendStagesStale || c.texturesStale);
    if (stale || shaderMismatch) G_D3D9_ApplyBlendStages(nullptr, 0, 1, shaderAllowed);

    G_D3D9_SetShadeMode((flags & DRAW_GOURAUD) ? D3DSHADE_GOURAUD : D3DSHADE_FLAT);
    G_D3D9_SetSampleFilterMode(g.textureFilterMode);
    G_D3D9_SetMaxAnisotropy(g.maxAnisotropy, -1);
    if (flags & DRAW_FRONT_CULL)
        G_D3D9_SetCullMode(g.cullMode);
    else if (c.cullMode != 0)
        G_D3D9_SetCullMode(0);

    TransformsRecord &t = g.transforms;
    // The texture transform is sent once until textureTransformSent is cleared again. Setting
    // dirty makes the next G_D3D9_PrepareDrawIfChanged call prepare once more.
    if (!t.textureTransformSent) {
        G_D3D9_SetTextureTransform(t.textureTransformOn, &t.textureTransform, -1);
        t.textureTransformSent = 1;
        c.dirty = 1;
    }
    // Front-end addressing sets all 8 stages. Otherwise only stages 0 to 3 are forced to clamp,
    // and a stage is set only when either axis differs.
    if (flags & DRAW_FRONT_ADDRESS) {
        for (int s = 0; s < 8; ++s) {
            G_D3D9_SetTextureAddressU(g.textureAddressU[s], s);
            G_D3D9_SetTextureAddressV(g.textureAddressV[s], s);
        }
    } else {
        for (int s = 0; s < 4; ++s)
            if (c.addressU[s] != D3DTADDRESS_CLAMP || c.addressV[s] != D3DTADDRESS_CLAMP)
                G_D3D9_SetTextureAddress(D3DTADDRESS_CLAMP, s);
    }
    // Recorded for the flags comparison in G_D3D9_PrepareDrawIfChanged.
    c.lastDrawFlags = flags;
    return 0;
}

int G_D3D9_PrepareDrawIfChanged(uint32_t flags)
{
    const D3D9StateCacheRecord &c = D3D9StateCache;
    // Returns 0 without touching the device when no setting changed, the cache is clean and the
    // flags match the last prepared draw.
    if (!GraphicsState.drawSettingsChanged && !c.dirty && flags == c.lastDrawFlags) return 0;
    return G_D3D9_PrepareDraw(flags);
}

namespace {

// The user-shader draw's own programme: the front end's alpha test (or any
// alpha above 0), its blend mode's factors, and the user textures of every
// stage given as handles, as many stages as the highest one with a texture.
D3D9StageProgram UserShaderProgramme()
{
    const GraphicsStateRecord &g = GraphicsState;
    D3D9StageProgram p = {};
    // An out-of-range blend mode falls back to row 0. Mode 3 with the device's blendOp uses row 16
    // instead.
    const int mode = g.blendMode >= 0 && g.blendMode < D3D9_BLEND_MODE_ROWS ? g.blendMode : 0;
    const int32_t *row = D3D9BlendModeTable[mode == 3 && D3D9DeviceState.blendOp ? 16 : mode];
    // Mode -1 means the default test: pass alpha greater than 0.
    const bool defaultTest = g.alphaTestMode == -1;
    const int32_t states[12] = {1,
                                defaultTest ? 0 : g.alphaTestParam,
                                defaultTest ? static_cast<int32_t>(D3DCMP_GREATER) : g.alphaTestMode,
                                mode != 0 && mode != 6 ? 1 : 0,
                                0,
                                D3D9StateCache.currentProgram.renderStates[5],
                                row[1],
                                row[0],
                                row[3],
                                -1,
                                -1,
                                -1};
    std::copy_n(states, 12, p.renderStates);
    // Every stage is filled, but stageCount follows the highest stage with a real handle. Example:
    // handles {5, 0, 7, -1, …} give stageCount 3.
    for (int n = 0; n < D3D9_STAGES; ++n) {
        const int32_t texture = g.userTextures[n];
        p.stages[n] = {reinterpret_cast<void *>(static_cast<intptr_t>(texture)), n, -1, 0xFFFF, 0xFFFF, 0xFFFF,
                       0xFFFF, 0xFFFF, 0xFFFF};
        if (texture != 0 && texture != -1) p.stageCount = static_cast<uint32_t>(n + 1);
    }
    return p;
}

} // namespace

int G_D3D9_PrepareUserShaderDraw(int extraFlags, int index, int is2D, int filterConstants)
{
    D3D9StateCacheRecord &c = D3D9StateCache;
    GraphicsStateRecord &g = GraphicsState;
    // Clearing the draw texture needs the queued batch flushed first, unless a full refresh is
    // under way. Textures and stages are then marked stale.
    if (c.drawTexture != nullptr) {
        if (!c.refreshAll) G_Hw_FlushVertexBatch(0);
        c.drawTexture = nullptr;
        c.texturesStale = c.blendStagesStale = c.dirty = 1;
    }
    // 0x3500 sets the own-blend, specular, front-address and user-shader bits, so blend settings
    // are skipped and the shaders are kept. 3D adds front culling (0x4000) but not the 3D bit.
    G_D3D9_PrepareDrawIfChanged(static_cast<uint32_t>(extraFlags) | (is2D ? 0x3500u : 0x7500u));
    G_D3D9_ShaderConstSetLayerMask(&D3D9ShaderConstantSet, filterConstants ? 3 : 9);
    // The device declaration is cleared only if one is cached or a full refresh runs. The cache
    // then forgets both the declaration and the FVF.
    if (c.vertexDeclaration != nullptr || c.refreshAll) G_D3D9_ApiSetVertexDeclaration(nullptr);
    c.vertexDeclaration = nullptr;
    c.fvf = 0;
    c.dirty = 1;

    const D3D9StageProgram programme = UserShaderProgramme();
    // The batch is flushed before the user programme replaces the stage states it was drawn with.
    G_Hw_FlushVertexBatch(0);
    G_D3D9_ApplyBlendStages(&programme, 1, 1, 1);
    // Marked stale afterwards so the next ordinary draw rebuilds its own programme over this one.
    c.blendStagesStale = c.texturesStale = c.dirty = 1;
    // Capped by both the programme's stage count and the device's blend stages.
    const int stages = std::min(D3D9_STAGES, static_cast<int>(D3D9DeviceState.textureBlendStages));
    for (int n = 0; n < stages; ++n) {
        // Each stage reads its own texture coordinate set, and the cache is updated to match.
        G_D3D9_ApiSetTextureStageState(static_cast<DWORD>(n), D3DTSS_TEXCOORDINDEX, static_cast<DWORD>(n));
        c.currentProgram.stages[n].texCoordIndex = n;
    }

    // A negative index uses built-in formats. A 3D draw uses an FVF. A 2D draw uses the base 2D
    // vertex shader with declaration slot 4 when both are available, and otherwise another FVF.
    if (index < 0) {
        // A non-base vertex shader is unbound before the built-in formats are set.
        if (c.vertexShader != nullptr && !c.vertexShaderIsBase) G_D3D9_SetVertexShader(nullptr, 0);
        IDirect3DVertexDeclaration9 *declaration = D3D9VertexFormatTable.declarations[4];
        if (!is2D) {
            G_D3D9_SetFvf(0x2D2);
        } else if (D3D9Base2DShaderUsable() && declaration != nullptr) {
            G_D3D9_SetVertexShader(D3D9ShaderObjects.base2DVertex, 1);
            G_D3D9_SetVertexDeclaration(declaration);
        } else {
            G_D3D9_SetFvf(0x2C4);
        }
    } else if (index < D3D9_USER_DECLARATIONS) {
        G_D3D9_SetVertexDeclaration(D3D9VertexFormatTable.userDeclarations[index]);
        G_D3D9_SetVertexShaderByHandle(g.userVertexShader);
    }
    // The user pixel shader is bound on every path.
    G_D3D9_SetPixelShaderByHandle(g.userPixelShader);
    return 0;
}

} // namespace Quarn
