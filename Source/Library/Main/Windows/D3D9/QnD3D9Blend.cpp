// The Direct3D 9 blend programme: turns the draw settings of the state cache
// (blend mode, transparency, modulation, textures) into blend factors, alpha
// test, texture factor and a texture-stage programme or base pixel shader,
// and sends only what differs from the programme the device already has
// (CurrentProgram). The draw preparation calls it when the blend stages or
// textures are stale; passes with a programme of their own hand it in; the
// refresh passes run it with every state re-sent. Also the front end's entry
// points for the draw target's alpha and the blend graph.

#include "Windows/D3D9/QnD3D9DrawPrep.h"

#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsShadowMap.h"
#include "Graphics/QnGraphicsState.h"
#include "Windows/D3D9/QnD3D9.h"
#include "Windows/D3D9/QnD3D9Shader.h"

#include <algorithm>
#include <cstring>

namespace Quarn {

namespace {

constexpr uint16_t LEAVE = 0xFFFF;
constexpr int SHADOW_MAP_FIRST_STAGE = 8;

// Render-state positions in a programme.
enum ProgrammeState {
    ALPHA_TEST, ALPHA_REF, ALPHA_FUNC, BLEND_ENABLE, SEPARATE_ALPHA, TEXTURE_FACTOR,
    SRC_BLEND, DEST_BLEND, BLEND_OP, SRC_BLEND_ALPHA, DEST_BLEND_ALPHA, BLEND_OP_ALPHA
};
constexpr D3DRENDERSTATETYPE ProgrammeStateTypes[12] = {
    D3DRS_ALPHATESTENABLE, D3DRS_ALPHAREF,    D3DRS_ALPHAFUNC, D3DRS_ALPHABLENDENABLE,
    D3DRS_SEPARATEALPHABLENDENABLE, D3DRS_TEXTUREFACTOR, D3DRS_SRCBLEND, D3DRS_DESTBLEND,
    D3DRS_BLENDOP, D3DRS_SRCBLENDALPHA, D3DRS_DESTBLENDALPHA, D3DRS_BLENDOPALPHA};

// The programme being built, with the textures of its stages resolved.
struct Working {
    int32_t states[12];
    uint32_t stageCount;
    D3D9StageRecord stages[D3D9_STAGES];
    IDirect3DBaseTexture9 *textures[D3D9_STAGES];
    int applyCount;
    IDirect3DPixelShader9 *baseShader;   // the base pixel shader on the shader path
};

bool HasDevice() { return D3D9DeviceState.device != nullptr; }

// The first piece of a graph with a hardware texture, null for any other graph.
const TEXTUREPIECE *FirstPiece(GRAPHDATA *graph)
{
    if (graph == nullptr || graph->header.deleteRequested || graph->image == nullptr) return nullptr;
    if (!IsHardwareOrigImage(graph->image) || graph->drawList.count <= 0) return nullptr;
    const TEXTUREPIECE *piece = GraphDrawPieces(graph)[0].piece;
    if (piece == nullptr || piece->deviceObjects == nullptr || piece->deviceObjects[0] == nullptr) return nullptr;
    return piece;
}

// The texture of a graph's first piece, null for a graph without one.
IDirect3DBaseTexture9 *GraphTexture(GRAPHDATA *graph)
{
    const TEXTUREPIECE *piece = FirstPiece(graph);
    return piece != nullptr ? static_cast<IDirect3DBaseTexture9 *>(piece->deviceObjects[0]) : nullptr;
}

// A caller's stage texture given as a "Graph" or "ShadowMap" handle.
IDirect3DBaseTexture9 *HandleTexture(void *field)
{
    const int handle = static_cast<int>(reinterpret_cast<intptr_t>(field));
    if (GRAPHDATA *graph = LookupGraph(handle, 1)) return GraphTexture(graph);
    if (const SHADOWMAPDATA *map = LookupShadowMap(handle, 0); map != nullptr && map->backEnd != nullptr)
        return static_cast<IDirect3DBaseTexture9 *>(map->backEnd->texture);
    return nullptr;
}

void BindTexture(int stage, IDirect3DBaseTexture9 *texture)
{
    G_D3D9_ApiSetTexture(static_cast<DWORD>(stage), texture);
    if (stage < 4) G_D3D9_ApiSetTexture(D3DVERTEXTEXTURESAMPLER0 + static_cast<DWORD>(stage), texture);
    D3D9StateCache.currentProgram.stages[stage].texture = texture;
}

// Only the textures changed: bind them where the programme samples them.
int RebindTextures()
{
    D3D9StateCacheRecord &c = D3D9StateCache;
    if (c.blendTexture == nullptr) {
        BindTexture(0, c.drawTexture);
    } else {
        switch (c.blendGraphKind) {
        case 0:
            BindTexture(0, c.blendTexture);
            BindTexture(1, c.drawTexture);
            BindTexture(3, c.drawTexture);
            break;
        case 1:
            BindTexture(0, c.blendTexture);
            BindTexture(c.alphaBlendForTransparency == 1 ? 2 : 1, c.drawTexture);
            break;
        case 2:
            BindTexture(0, c.drawTexture);
            BindTexture(1, c.blendTexture);
            break;
        default: break;
        }
    }
    c.texturesStale = 0;
    c.dirty = 1;
    return 0;
}

// The batch's store for the programme's vertices. Pending vertices of
// another kind are drawn first (dropped while everything is re-sent); those
// of the same kind stay, the cursor after them.
void UseBatchKind(int kind)
{
    D3D9VertexBatchRecord &b = D3D9VertexBatch;
    if (kind != b.kind && b.vertexCount != 0) {
        if (!D3D9StateCache.refreshAll) G_Hw_FlushVertexBatch(0);
        b.vertexCount = 0;
    }
    b.kind = kind;
    b.skip = 0;
    b.cursor = b.storage[b.group][kind] + b.vertexCount * D3D9BatchStride[b.group][kind];
}

void CopyStages(Working &w, const D3D9BuiltInProgramme &programme)
{
    w.stageCount = programme.stageCount;
    std::copy_n(programme.stages, programme.stageCount + 1, w.stages);
}

void AlphaTest(Working &w, int on, int reference, int function)
{
    w.states[ALPHA_TEST] = on;
    w.states[ALPHA_REF] = reference;
    w.states[ALPHA_FUNC] = function;
}

void AlphaTestOff(Working &w)
{
    const int32_t *current = D3D9StateCache.currentProgram.renderStates;
    AlphaTest(w, 0, current[ALPHA_REF], current[ALPHA_FUNC]);
}

// The engine's white texture, which the untextured kinds 3 and 6 multiply
// by; a white graph that cannot be had leaves the stage without a texture.
IDirect3DBaseTexture9 *WhiteTexture()
{
    G_D3D9_BeginSceneIfNeeded();
    return GraphTexture(LookupGraph(GetWhiteTextureGraph(), 1));
}

int BlendRow()
{
    const D3D9StateCacheRecord &c = D3D9StateCache;
    int row = c.blendMode >= 0 && c.blendMode < D3D9_BLEND_MODE_ROWS ? c.blendMode : 0;
    if (row == 0) {
        if (GraphicsState.targetKeepsAlpha) row = 14;
        if (c.drawTexture != nullptr) {
            if (c.blendTexture == nullptr)
                row = c.alphaBlendForTransparency == 1 ? 1 : row;
            else if (c.blendGraphKind == 1 || c.alphaTestForTransparency == 1 || c.alphaBlendForTransparency == 1)
                row = 1;
        }
    }
    if (row == 3 && D3D9DeviceState.blendOp) row = 16;
    return row;
}

// The texture factor: opaque white with the given alpha.
int32_t WhiteFactor(int alpha)
{
    return static_cast<int32_t>(static_cast<uint32_t>(std::clamp(alpha, 0, 255)) << 24 | 0xFFFFFFu);
}

// The soft edge of a border wipe. The blend graph's alpha, shifted by the
// texture factor in stage 0 and scaled in stage 1, passes from transparent
// to opaque across the range around the border; the wider the range, the
// smaller the scale (4, 2 or 1) and the shift ranges with it.
struct SoftEdge {
    int span;        // k runs from span (border 0) to 0 (border 255)
    int threshold;   // below it the factor is subtracted, from it on added
    int addScale;    // the added factor at k = span
    uint16_t scaleOp;
};
constexpr SoftEdge SoftEdges[3] = {{1280, 1024, 64, D3DTOP_MODULATE4X},
                                   {768, 512, 128, D3DTOP_MODULATE2X},
                                   {512, 256, 255, D3DTOP_MODULATE}};

void BorderWipeSoftEdge(Working &w, int border, int range)
{
    const SoftEdge &edge = SoftEdges[range <= 64 ? 0 : range <= 128 ? 1 : 2];
    const int k = edge.span - border * edge.span / 255;
    w.stages[1].alphaOp = edge.scaleOp;
    if (k < edge.threshold) {
        w.states[TEXTURE_FACTOR] = WhiteFactor(255 - k * 255 / edge.threshold);
        w.stages[0].alphaOp = D3DTOP_SUBTRACT;
    } else {
        w.states[TEXTURE_FACTOR] = WhiteFactor((k - edge.threshold) * edge.addScale / 256);
        w.stages[0].alphaOp = D3DTOP_ADD;
    }
}

// The border wipe's stage that samples the graph, drawing the colour it
// has so far instead of the texture's.
void IgnoreColorInDrawStage(D3D9StageRecord &stage)
{
    if (stage.colorOp == D3DTOP_SELECTARG1) {
        if (stage.colorArg1 == D3DTA_TEXTURE) stage.colorArg1 = D3DTA_CURRENT;
        if (stage.colorArg1 == (D3DTA_TEXTURE | D3DTA_COMPLEMENT)) stage.colorArg1 = D3DTA_CURRENT | D3DTA_COMPLEMENT;
    } else if ((stage.colorOp == D3DTOP_MODULATE || stage.colorOp == D3DTOP_MODULATE2X ||
                stage.colorOp == D3DTOP_MODULATE4X) &&
               stage.colorArg1 == D3DTA_TEXTURE) {
        stage.colorOp = D3DTOP_SELECTARG2;
    }
}

// A textured draw through a blend graph: the blend texture is sampled with
// the vertex's first coordinate set, the graph with the second.
void BuildBlendGraph(Working &w, const int32_t *blend, int kind, int variant)
{
    D3D9StateCacheRecord &c = D3D9StateCache;
    UseBatchKind(2);
    const int row = variant + 3 * c.modulateAlpha + 6 * c.modulateColor + 12 * (c.blendGraphKind + 1) + 48 * kind;
    const D3D9BuiltInProgramme &programme = D3D9StageProgramTable(row);
    w.stageCount = programme.stageCount;
    std::copy_n(programme.stages, D3D9_STAGES, w.stages);
    const bool blends = blend[4] == 1;
    switch (c.blendGraphKind) {
    case 0:   // mix: the factor's alpha weighs the graph against the blend graph
        if (c.alphaTestForTransparency == 1 || blends || c.alphaBlendForTransparency == 1)
            AlphaTest(w, 1, 0, D3DCMP_GREATER);
        else
            AlphaTestOff(w);
        w.states[TEXTURE_FACTOR] = WhiteFactor(c.blendGraphMix);
        w.textures[0] = c.blendTexture;
        w.textures[1] = w.textures[3] = c.drawTexture;
        if (c.ignoreTextureColor) {
            w.stages[0].colorOp = D3DTOP_SELECTARG1;
            w.stages[0].colorArg1 = D3DTA_DIFFUSE;
            for (uint32_t n = 1; n < (w.stageCount == 3 ? 3u : 2u); ++n) {
                w.stages[n].colorOp = D3DTOP_SELECTARG1;
                w.stages[n].colorArg1 = D3DTA_CURRENT;
            }
        }
        break;
    case 1: {   // border wipe: the blend graph's alpha against the border
        const int border = std::clamp(c.blendGraphBorder, 0, 255);
        // At the last border nothing of the graph shows.
        D3D9VertexBatch.skip = border == 255;
        const int drawStage = c.alphaBlendForTransparency == 1 ? 2 : 1;
        w.textures[0] = c.blendTexture;
        w.textures[drawStage] = c.drawTexture;
        if (c.blendGraphRange <= 1) {
            const bool transparent = c.alphaTestForTransparency != 0 || c.alphaBlendForTransparency != 0;
            AlphaTest(w, 1, transparent && border == 0 ? 1 : border, D3DCMP_GREATEREQUAL);
            w.states[BLEND_ENABLE] = 0;
            w.states[TEXTURE_FACTOR] = WhiteFactor(0);
        } else {
            AlphaTestOff(w);
            w.states[BLEND_ENABLE] = 1;
            BorderWipeSoftEdge(w, border, c.blendGraphRange);
        }
        if (c.ignoreTextureColor) IgnoreColorInDrawStage(w.stages[drawStage]);
        break;
    }
    default:   // alpha mask: the blend graph's alpha multiplies the graph's
        if (blends)
            AlphaTest(w, 1, 0, D3DCMP_GREATER);
        else
            AlphaTestOff(w);
        w.textures[0] = c.drawTexture;
        w.textures[1] = c.blendTexture;
        if (c.ignoreTextureColor) w.stages[0].colorArg1 = D3DTA_DIFFUSE;
        break;
    }
}

bool ShaderPath(int shaderAllowed)
{
    return shaderAllowed && GraphicsState.shaderPipeline && !D3D9DeviceState.shaderPipelineOff &&
           D3D9StateCache.blendTexture == nullptr;
}

// Steps of a built-in programme: the blend row's factors, then the stages
// for the texture situation.
void BuildFromSettings(Working &w, bool shaderPath)
{
    D3D9StateCacheRecord &c = D3D9StateCache;
    c.texturesStale = 0;
    c.blendStagesStale = 0;
    c.dirty = 1;
    const int row = BlendRow();
    const int32_t *blend = D3D9BlendModeTable[row];
    const int kind = blend[2];
    w.states[DEST_BLEND] = blend[0];
    w.states[SRC_BLEND] = blend[1];
    w.states[BLEND_OP] = blend[3];
    w.states[BLEND_ENABLE] = blend[4];
    w.states[TEXTURE_FACTOR] = -1;   // opaque white

    if (c.drawTexture == nullptr) {
        UseBatchKind(0);
        AlphaTestOff(w);
        if (shaderPath) {
            w.stageCount = 0;
            w.baseShader = G_D3D9_BasePixelShader(0, kind, 0, 0);
            return;
        }
        CopyStages(w, row == 3 ? D3D9InversionProgramme() : D3D9UntexturedProgramme(kind));
        if (row != 3 && (kind == 3 || kind == 6)) w.textures[0] = WhiteTexture();
        return;
    }

    // With a blend graph the Z buffer does not ask for the texture's alpha.
    const bool blendGraph = c.blendTexture != nullptr;
    const int variant = c.alphaBlendForTransparency ? 1
                        : c.alphaTestForTransparency ? 2
                        : !blendGraph && c.zEnable ? 2
                                                     : 0;
    if (blendGraph) {
        BuildBlendGraph(w, blend, kind, variant);
        return;
    }
    UseBatchKind(1);
    if (shaderPath) {
        w.stageCount = 1;
        w.baseShader = G_D3D9_BasePixelShader(1, kind, c.ignoreTextureColor, variant == 0);
    } else {
        CopyStages(w, D3D9StageProgramTable(variant + 3 * c.modulateAlpha + 6 * c.modulateColor + 48 * kind));
        if (c.ignoreTextureColor) {
            // The white texture factor stands in for the texture's colour.
            uint16_t &arg = w.stages[0].colorArg1;
            if (arg == D3DTA_TEXTURE) arg = D3DTA_TFACTOR;
            if (arg == (D3DTA_TEXTURE | D3DTA_COMPLEMENT)) arg = D3DTA_TFACTOR | D3DTA_COMPLEMENT;
        }
    }
    if (c.alphaTestForTransparency == 1)
        AlphaTest(w, 1, 16, D3DCMP_GREATER);
    else if (blend[4] == 1 && blend[6] == 1)
        AlphaTest(w, 1, 0, D3DCMP_GREATER);
    else
        AlphaTestOff(w);
    w.textures[0] = c.drawTexture;
}

// Steps every built-in programme shares: samplers for a new stage count, the
// apply count, the program's own alpha test and the shadow maps.
void FinishBuiltIn(Working &w)
{
    D3D9StateCacheRecord &c = D3D9StateCache;
    const GraphicsStateRecord &g = GraphicsState;
    if (w.stageCount != c.currentProgram.stageCount) {
        c.currentProgram.stageCount = w.stageCount;
        const int32_t refreshAll = c.refreshAll;
        c.refreshAll = 1;
        G_D3D9_SetSampleFilterMode(c.sampleFilterMode);
        G_D3D9_SetMaxAnisotropy(c.maxAnisotropyAll, -1);
        c.refreshAll = refreshAll;
    }
    w.applyCount = w.stageCount >= D3D9_STAGES ? static_cast<int>(w.stageCount) : static_cast<int>(w.stageCount) + 1;
    if (c.userAlphaTestFunc != -1) AlphaTest(w, 1, c.userAlphaTestRef, c.userAlphaTestFunc);
    if (g.shadowMapSlotCount <= 0) return;
    for (int s = 0; s < SHADOW_MAP_SLOTS; ++s) {
        const int stage = SHADOW_MAP_FIRST_STAGE + s;
        w.stages[stage].texCoordIndex = 0;
        w.stages[stage].result = 0;
        const SHADOWMAPDATA *map = LookupShadowMap(g.shadowMapSlots[s], 0);
        if (map == nullptr || map->backEnd == nullptr) {
            w.textures[stage] = nullptr;
            continue;
        }
        w.textures[stage] = static_cast<IDirect3DBaseTexture9 *>(map->backEnd->texture);
        G_D3D9_SetTextureAddressUVW(D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, stage);
        G_D3D9_SetSamplerFilter(stage, 17, D3DTEXF_LINEAR);
        G_D3D9_SetSamplerFilter(stage, 16, D3DTEXF_LINEAR);
        G_D3D9_SetSamplerFilter(stage, 18, D3DTEXF_LINEAR);
        w.applyCount = std::max(w.applyCount, stage + 1);
    }
}

// ---- Sending ----------------------------------------------------------------------------------------

void SendState(int index, int32_t value)
{
    G_D3D9_ApiSetRenderState(ProgrammeStateTypes[index], static_cast<DWORD>(value));
    D3D9StateCache.currentProgram.renderStates[index] = value;
}

void SendStageState(int stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    G_D3D9_ApiSetTextureStageState(static_cast<DWORD>(stage), type, value);
}

// The texture factor as (blue, green, red, alpha) / 255 in pixel c5.
void SendFactorConstant(int32_t factor, bool always)
{
    D3D9StateCacheRecord &c = D3D9StateCache;
    const uint32_t f = static_cast<uint32_t>(factor);
    const float values[4] = {static_cast<float>(f & 0xFF) / 255.0f, static_cast<float>(f >> 8 & 0xFF) / 255.0f,
                             static_cast<float>(f >> 16 & 0xFF) / 255.0f, static_cast<float>(f >> 24) / 255.0f};
    if (!always && std::memcmp(values, c.textureFactorConstant, sizeof values) == 0) return;
    std::memcpy(c.textureFactorConstant, values, sizeof values);
    G_D3D9_ShaderConstWrite(&D3D9ShaderConstantSet, 3, 0, 5, values, 1, 1);
}

// A blend factor or operation: -1 leaves it, which under a full re-send
// sends the stored value again.
void SendBlendState(int index, int32_t value, bool always)
{
    int32_t &stored = D3D9StateCache.currentProgram.renderStates[index];
    if (value != -1) {
        if (always || value != stored) SendState(index, value);
    } else if (always && stored > 1) {
        SendState(index, stored);
    }
}

void SendRenderStates(const Working &w, bool shaderPath, bool always)
{
    const int32_t *stored = D3D9StateCache.currentProgram.renderStates;
    for (int index : {ALPHA_FUNC, ALPHA_REF, ALPHA_TEST, BLEND_ENABLE})
        if (always || w.states[index] != stored[index]) SendState(index, w.states[index]);
    if (always || w.states[TEXTURE_FACTOR] != stored[TEXTURE_FACTOR]) {
        if (shaderPath)
            D3D9StateCache.currentProgram.renderStates[TEXTURE_FACTOR] = w.states[TEXTURE_FACTOR];
        else
            SendState(TEXTURE_FACTOR, w.states[TEXTURE_FACTOR]);
    }
    SendFactorConstant(w.states[TEXTURE_FACTOR], always);
    for (int index : {SRC_BLEND, DEST_BLEND, BLEND_OP}) SendBlendState(index, w.states[index], always);
    if (always || w.states[SEPARATE_ALPHA] != stored[SEPARATE_ALPHA]) SendState(SEPARATE_ALPHA, w.states[SEPARATE_ALPHA]);
    for (int index : {SRC_BLEND_ALPHA, DEST_BLEND_ALPHA, BLEND_OP_ALPHA})
        SendBlendState(index, w.states[index], always);
}

// The value one stage field is sent, false when nothing goes out: a wanted
// value unless the cache holds it already, or, when everything is sent, the
// cache's value for a field the programme leaves. A full re-send is what
// brings a new device (after a reset) into line with the cache, and a new
// device holds its own defaults in the fields a programme leaves.
template <class T> bool StageFieldToSend(T wanted, T leave, T stored, bool always, T *value)
{
    *value = wanted == leave ? stored : wanted;
    return always || (wanted != leave && wanted != stored);
}

// One stage's operations and arguments (result first): each one the stage
// wants that the cache does not hold, or every one when everything is sent.
void SendStageProgramme(int n, const D3D9StageRecord &stage, bool always)
{
    D3D9StageRecord &stored = D3D9StateCache.currentProgram.stages[n];
    int32_t result;
    if (D3D9DeviceState.tempRegister &&
        StageFieldToSend<int32_t>(stage.result == -1 ? -1 : stage.result != 0, -1, stored.result, always, &result)) {
        SendStageState(n, D3DTSS_RESULTARG, result ? D3DTA_TEMP : D3DTA_CURRENT);
        stored.result = result;
    }
    struct Field {
        uint16_t D3D9StageRecord::*member;
        D3DTEXTURESTAGESTATETYPE type;
    };
    static constexpr Field Fields[6] = {
        {&D3D9StageRecord::alphaOp, D3DTSS_ALPHAOP},     {&D3D9StageRecord::alphaArg1, D3DTSS_ALPHAARG1},
        {&D3D9StageRecord::alphaArg2, D3DTSS_ALPHAARG2}, {&D3D9StageRecord::colorOp, D3DTSS_COLOROP},
        {&D3D9StageRecord::colorArg1, D3DTSS_COLORARG1}, {&D3D9StageRecord::colorArg2, D3DTSS_COLORARG2}};
    for (const Field &field : Fields) {
        uint16_t value;
        if (!StageFieldToSend(stage.*field.member, LEAVE, stored.*field.member, always, &value)) continue;
        SendStageState(n, field.type, value);
        stored.*field.member = value;
    }
}

D3D9StageRecord DisablingStage()
{
    return {nullptr, -1, 0, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTOP_DISABLE, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTOP_DISABLE};
}

// The base shader on the shader path, or no pixel shader on the fixed one.
void SendPixelShader(const Working &w, bool shaderPath, bool always)
{
    D3D9StateCacheRecord &c = D3D9StateCache;
    if (shaderPath) {
        G_D3D9_SetPixelShader(w.baseShader, 1);
        c.pixelShaderIsBase = 1;
        return;
    }
    if (c.pixelShader == nullptr && !always) return;
    G_D3D9_ApiSetPixelShader(nullptr);
    c.pixelShader = nullptr;
    c.pixelShaderIsBase = 0;
    c.dirty = 1;
}

void SendTexCoordIndex(int n, int32_t index, bool always)
{
    int32_t &stored = D3D9StateCache.currentProgram.stages[n].texCoordIndex;
    int32_t value;
    if (n >= D3D9DeviceState.textureBlendStages || !StageFieldToSend(index, -1, stored, always, &value)) return;
    SendStageState(n, D3DTSS_TEXCOORDINDEX, static_cast<DWORD>(value));
    stored = value;
}

// Everything sent and stored, as a refresh asks.
void SendAll(const Working &w, bool texturesOnly, bool shaderPath)
{
    SendRenderStates(w, shaderPath, true);
    if (!texturesOnly) SendPixelShader(w, shaderPath, true);
    const D3D9StageRecord disabling = DisablingStage();
    for (int n = 0; n < D3D9_STAGES; ++n) {
        const bool used = n < w.applyCount;
        BindTexture(n, used ? w.textures[n] : nullptr);
        if (!shaderPath) SendTexCoordIndex(n, used ? w.stages[n].texCoordIndex : 0, true);
        if (texturesOnly || shaderPath) continue;
        SendStageProgramme(n, used && n < D3D9DeviceState.textureBlendStages ? w.stages[n] : disabling, true);
    }
}

// Only the differences; stages past the last one that takes part lose their textures.
void SendDifferences(const Working &w, bool texturesOnly, bool shaderPath)
{
    D3D9StateCacheRecord &c = D3D9StateCache;
    SendRenderStates(w, shaderPath, false);
    if (!texturesOnly) SendPixelShader(w, shaderPath, false);
    const bool everyStage = texturesOnly || GraphicsState.shadowMapSlotCount > 0;
    const D3D9StageRecord disabling = DisablingStage();
    int n = 0;
    for (; n < w.applyCount; ++n) {
        if (n >= 2 && !everyStage && (shaderPath || w.stages[n - 1].alphaOp == D3DTOP_DISABLE)) break;
        if (c.currentProgram.stages[n].texture != w.textures[n]) BindTexture(n, w.textures[n]);
        if (!shaderPath) SendTexCoordIndex(n, w.stages[n].texCoordIndex, false);
        if (texturesOnly || shaderPath) continue;
        SendStageProgramme(n, n < D3D9DeviceState.textureBlendStages ? w.stages[n] : disabling, false);
    }
    for (; n < D3D9_STAGES; ++n)
        if (c.currentProgram.stages[n].texture != nullptr) BindTexture(n, nullptr);
}

} // namespace

int G_D3D9_ApplyBlendStages(const D3D9StageProgram *programme, int texturesOnly, int handles, int shaderAllowed)
{
    D3D9StateCacheRecord &c = D3D9StateCache;
    if (!HasDevice()) return -1;
    if (programme == nullptr && !c.refreshAll && !c.blendStagesStale) {
        if (!c.texturesStale) return -1;
        return RebindTextures();
    }

    Working w = {};
    std::copy_n(c.currentProgram.renderStates, 12, w.states);
    w.states[SEPARATE_ALPHA] = 0;
    w.states[SRC_BLEND_ALPHA] = w.states[DEST_BLEND_ALPHA] = w.states[BLEND_OP_ALPHA] = -1;
    for (D3D9StageRecord &stage : w.stages) {
        stage = {nullptr, -1, 0, LEAVE, LEAVE, LEAVE, LEAVE, LEAVE, LEAVE};
    }
    bool shaderPath = ShaderPath(shaderAllowed);
    if (programme != nullptr) {
        // A caller's programme is taken as it is and leaves the stage count,
        // the samplers and the shadow maps alone; it never takes a base shader.
        std::copy_n(programme->renderStates, 12, w.states);
        w.stageCount = std::min<uint32_t>(programme->stageCount, D3D9_STAGES);
        std::copy_n(programme->stages, D3D9_STAGES, w.stages);
        for (int n = 0; n < D3D9_STAGES; ++n)
            w.textures[n] = handles ? HandleTexture(programme->stages[n].texture)
                                    : static_cast<IDirect3DBaseTexture9 *>(programme->stages[n].texture);
        w.applyCount = static_cast<int>(w.stageCount);
        shaderPath = shaderPath && texturesOnly;
    } else {
        BuildFromSettings(w, shaderPath);
        FinishBuiltIn(w);
    }
    if (c.refreshAll)
        SendAll(w, texturesOnly != 0, shaderPath);
    else
        SendDifferences(w, texturesOnly != 0, shaderPath);
    return 0;
}

// ---- Front-end entry points -------------------------------------------------------------------------

int G_D3D9_RefreshTargetAlpha()
{
    // A graph still loading counts; the screens and one about to be deleted do not.
    const int target = GraphicsState.renderTargets[0];
    const bool screen = target == SCREEN_BACK || target == SCREEN_FRONT || target == -3 || target == -16;
    const GRAPHDATA *graph = screen ? nullptr : LookupGraph(target, 1);
    if (graph != nullptr && graph->header.deleteRequested) graph = nullptr;
    if (StoreTargetKeepsAlpha(graph)) D3D9StateCache.blendStagesStale = 1;
    return 0;
}

// The blend graph for the next draws: its first piece's texture and the
// kind's parameters; no graph (or one without a texture, or an unknown
// kind) takes the clearing road and forgets the blend texture.
int G_D3D9_SetBlendGraph(GRAPHDATA *graph, int kind, const int *params)
{
    D3D9StateCacheRecord &c = D3D9StateCache;
    if (!HasDevice()) return -1;
    const bool known = kind == 2 || ((kind == 0 || kind == 1) && params != nullptr);
    if (const TEXTUREPIECE *piece = known ? FirstPiece(graph) : nullptr) {
        G_D3D9_SetDrawBlendTexture(static_cast<IDirect3DBaseTexture9 *>(piece->deviceObjects[0]),
                                   piece->textureWidth, piece->textureHeight);
        G_D3D9_SetBlendGraphParam(kind, params);
        return 0;
    }
    GraphicsState.blendGraph = -1;
    if (!c.refreshAll && c.blendTexture == nullptr) return 0;
    if (!c.refreshAll) G_Hw_FlushVertexBatch(0);
    if (c.blendTexture != nullptr) c.blendStagesStale = 1;
    c.texturesStale = 1;
    c.dirty = 1;
    c.blendTexture = nullptr;
    return 0;
}

} // namespace Quarn
