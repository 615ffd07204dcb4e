// The graph filters and blends on the Direct3D 9 device. The front end's
// filter dispatcher (Filter/QnGraphFilter.cpp) calls, per filter or blend
// call: G_D3D9_FilterBegin, then for each pass G_D3D9_FilterPrepareGraphs
// and the type's function (reached through the per-type software function
// while the shader pipeline is up), then G_D3D9_FilterEnd and
// G_D3D9_FilterTransferResult. What each of them does is planned once for
// both back ends (Filter/QnGraphFilterPlan.cpp): the passes, the work
// textures, the shader slot, the constants and the refusals. Here Begin
// sets the draw state aside and draws plainly (overwrite, bilinear, no
// tests, no depth surface); PrepareGraphs draws a divided source's pieces
// into its gathering texture; every pass draws one screen-aligned quad with
// the planned pixel shader, its constants in layer 1 of the pixel
// constants (one register a vector); the transfer copies a work texture's
// result into the destination. The channel-mix pack not unpacked, a mix
// pass draws with no shader of its own.

#include "Windows/D3D9/QnD3D9Filter.h"

#include "Filter/QnGraphFilterPlan.h"
#include "Base/QnHandle.h"
#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsObjects.h"
#include "Graphics/QnGraphicsShader.h"
#include "Graphics/QnGraphicsShadowMap.h"
#include "Graphics/QnGraphicsState.h"
#include "Windows/D3D9/QnD3D9.h"
#include "Windows/D3D9/QnD3D9DrawPrep.h"
#include "Windows/D3D9/QnD3D9Shader.h"
#include "Windows/D3D9/QnD3D9Texture.h"
#include "Quarn/QnGraph.h"
#include "Quarn/QnGraphics.h"
#include "Quarn/QnGraphics3D.h"
#include "Quarn/QnGraphicsPolygon.h"
#include "Quarn/QnGraphicsShader.h"
#include "Quarn/QnGraphicsSwitch.h"
#include "Quarn/QnLog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>

namespace Quarn {

D3D9FilterRecord D3D9Filter = {};

namespace {

// This back end's shader set: constants in registers, HSB in two passes,
// every call through work textures.
constexpr FilterPlanTraits PLAN = {FilterConstantLayout::Registers, 2, 1};
static_assert(D3D9_CHANNEL_MIX_SHADER_COUNT == FILTER_MIX_PACK_ENTRIES, "the plan's pack entries are this pack's");

// The quads a pass draws: pre-transformed, two triangles of a strip.
struct StandardFilterVertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse, specular;
    float u0, v0, u1, v1;
};
static_assert(sizeof(StandardFilterVertex) == 40, "the standard filter vertex is 40 bytes");
constexpr uint32_t STANDARD_FILTER_FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2;
static_assert(sizeof(FilterEightTapCorner) == 84, "the eight-tap filter vertex is 84 bytes");
constexpr UINT EIGHT_TAP_STRIDE = sizeof(FilterEightTapCorner);
constexpr uint32_t EIGHT_TAP_FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX8;

bool ShadersInUse() { return GraphicsState.shaderPipeline == 1; }

const GRAPHDRAWPIECE &FirstEntry(const GRAPHDATA *graph) { return graph->drawList.pieces[0]; }

// The surface a pass draws into: a multisampled graph's own surface, else
// level 0 of its (or the shadow map's) texture.
IDirect3DSurface9 *DrawableSurface(int handle)
{
    if (GRAPHDATA *graph = LookupLoadedGraph(handle)) {
        if (graph->drawList.count <= 0 || FirstEntry(graph).piece == nullptr) return nullptr;
        const D3D9TexturePieceObjects *objects = D3D9PieceObjects(FirstEntry(graph).piece);
        if (objects == nullptr) return nullptr;
        return objects->multisample != nullptr ? objects->multisample : objects->faces[0];
    }
    if (const SHADOWMAPDATA *map = LookupShadowMap(handle))
        return map->backEnd != nullptr ? static_cast<IDirect3DSurface9 *>(map->backEnd->surface) : nullptr;
    return nullptr;
}

void ResolveIfMultisampled(int handle, int surface)
{
    GRAPHDATA *graph = LookupLoadedGraph(handle);
    if (graph == nullptr || graph->drawList.count <= 0 || FirstEntry(graph).piece == nullptr) return;
    if (D3D9PieceObjects(FirstEntry(graph).piece)->multisample == nullptr) return;
    G_D3D9_EndSceneIfNeeded();
    G_D3D9_ResolveGraphMultisample(FirstEntry(graph).piece, surface);
}

// Draws every piece of the graph into the bound target at its own place,
// so that the copy holds the whole graph from (0, 0).
void DrawPiecesInto(GRAPHDATA *graph)
{
    for (int i = 0; i < graph->drawList.count; ++i) {
        const GRAPHDRAWPIECE &entry = graph->drawList.pieces[i];
        VTX2D_TEX quad[4];
        for (int k = 0; k < 4; ++k)
            quad[k] = {entry.vertices[k][0] - 0.5f, entry.vertices[k][1] - 0.5f, 0.0f, 1.0f, 0xFFFFFFFFu,
                       entry.vertices[k][2], entry.vertices[k][3]};
        // Drawn with its alpha, which the overwriting blend keeps.
        G_D3D9_DrawGraphVertices2D(quad, 4, D3DPT_TRIANGLESTRIP, graph, 1, 0, 0, 0, i, 0);
    }
    G_Hw_FlushVertexBatch(0);
}

// One pass of a filter with the shader given (0: none bound): its
// constants in layer 1 from c0, an optional second texture, the quad.
// Point sampling unless the filter samples between texels.
int DrawPass(FilterCallRecord *info, int shader, bool pointSampling, const float (*constants)[4], int registers,
             int secondTexture, const void *eightTapVertices = nullptr)
{
    if (pointSampling) SetTextureFilterMode(0);
    D3D9FilterUserShaderState saved = {};
    GraphicsStateRecord &g = GraphicsState;
    saved.vertexShader = g.userVertexShader;
    saved.pixelShader = g.userPixelShader;
    saved.textures[0] = g.userTextures[0];
    saved.textures[1] = g.userTextures[1];
    saved.textureCount = secondTexture > 0 || info->kind == 1 ? 2 : 1;

    G_D3D9_ShaderConstSetLayerMask(&D3D9ShaderConstantSet, 3);
    if (registers > 0) G_D3D9_ShaderConstWrite(&D3D9ShaderConstantSet, 3, 1, 0, constants, registers, 0);
    BindUserPixelShader(shader);
    if (info->kind == 1) BindUserTexture(1, info->blendGraph);
    else if (secondTexture > 0) BindUserTexture(1, secondTexture);
    const int drawn = G_D3D9_FilterDrawQuad(info, info->scaleFactor, eightTapVertices);
    G_D3D9_FilterRestoreUserShaderState(&saved);
    if (registers > 0) G_D3D9_ShaderConstResetRange(&D3D9ShaderConstantSet, 3, 1, 0, registers);
    return drawn;
}

// The pass a plan describes: its shader (a channel mix's from the pack,
// none while the pack is not unpacked), constants, second texture and quad.
int RunPlan(FilterCallRecord *info, const FilterPassPlan &plan)
{
    if (plan.refused) return -1;
    const D3D9ShaderArchiveRecord &archive = D3D9ShaderArchive;
    const int entry = plan.mixPackEntry;
    const int shader = entry >= 0 ? LoadPackedMixShader(plan, archive.baseUnpacked != 0, archive.channelMixCode[entry],
                                                        archive.channelMixSize[entry])
                                  : LoadPlannedFilterShader(plan, G_D3D9_LoadFilterShader);
    if (shader < 0) return -1;
    // Pre-transformed corners: the pixel edges half a pixel up and left.
    FilterEightTapCorner corners[4];
    for (int k = 0; k < 4; ++k) {
        corners[k] = plan.corners[k];
        corners[k].x -= 0.5f, corners[k].y -= 0.5f;
    }
    const auto *constants = reinterpret_cast<const float(*)[4]>(plan.constants);
    if (plan.swapGraphs) SwapFilterMixGraphs(info);
    const int drawn = DrawPass(info, shader, plan.linear == 0, constants, (plan.constantCount + 3) / 4,
                               plan.secondGraph, plan.eightTap ? corners : nullptr);
    if (plan.swapGraphs) SwapFilterMixGraphs(info);
    return drawn;
}

} // namespace

// ---- The call's frame ----------------------------------------------------------------------------

int G_D3D9_FilterBegin(FilterCallRecord *info, GraphFilterParamBlock *params)
{
    D3D9Filter.call = PlanGraphFilterCall(*info, *params, PLAN);
    info->passCount = D3D9Filter.call.passCount;
    info->workCopy = D3D9Filter.call.workCopy;
    // A gradient the target has drawn into is read as drawn.
    if (info->kind == 0 && (info->type == GRAPH_FILTER_GRADIENT_MAP || info->type == GRAPH_FILTER_PMA_GRADIENT_MAP)) {
        const int gradient = params->ints[0];
        if (gradient == GraphicsState.renderTargets[0] && GraphHasMultisample(gradient))
            ResolveIfMultisampled(gradient, GraphicsState.renderTargetSurface[0]);
    }
    G_D3D9_BeginSceneIfNeeded();
    G_D3D9_FilterPushDrawParams(&D3D9Filter.drawState);
    return 0;
}

int G_D3D9_FilterEnd() { return G_D3D9_FilterPopDrawParams(&D3D9Filter.drawState); }

int G_D3D9_FilterPushDrawParams(D3D9FilterDrawStateRecord *state)
{
    D3D9StateCacheRecord &c = D3D9StateCache;
    GraphicsStateRecord &g = GraphicsState;
    std::copy_n(c.renderTargets, D3D9_RENDER_TARGETS, state->targets);
    for (int slot = 1; slot < D3D9_RENDER_TARGETS; ++slot)
        if (c.renderTargets[slot] != nullptr) G_D3D9_SetRenderTarget(nullptr, slot);
    state->viewport = c.viewport;
    state->blendMode = g.blendMode, state->blendParam = g.blendParam;
    state->alphaTestMode = g.alphaTestMode, state->alphaTestParam = g.alphaTestParam;
    state->zEnable3D = g.zEnable3D;
    state->textureFilterMode = g.textureFilterMode;
    state->fogEnabled = g.fog.fogEnabled;
    state->lightingEnabled = g.lightTable.lightingOff == 0 ? 1 : 0;
    EnableZBufferFor3D(0);
    SelectBlendMode(14, 255);   // the pass's colour and alpha replace the target's
    SetTextureFilterMode(1);
    SetAlphaTestMode(8, 0);
    ToggleFog(0);
    ToggleLighting(0);
    state->depth = nullptr;
    if (D3D9DeviceState.device != nullptr) {
        G_D3D9_ApiGetDepthStencilSurface(&state->depth);
        G_D3D9_ApiSetDepthStencilSurface(nullptr);
    }
    return 0;
}

int G_D3D9_FilterPopDrawParams(D3D9FilterDrawStateRecord *state)
{
    D3D9StateCacheRecord &c = D3D9StateCache;
    if (D3D9DeviceState.device != nullptr) {
        G_Hw_FlushVertexBatch(0);
        G_D3D9_ApiSetDepthStencilSurface(state->depth);
        if (state->depth != nullptr) G_D3D9_ApiReleaseDirect(state->depth);
        state->depth = nullptr;
        for (int slot = 0; slot < D3D9_RENDER_TARGETS; ++slot)
            if (slot > 0 || state->targets[slot] != nullptr) G_D3D9_SetRenderTarget(state->targets[slot], slot);
        // The target's change set the whole surface as viewport; the draw
        // area's comes back.
        const int32_t refresh = c.refreshAll;
        c.refreshAll = 1;
        G_D3D9_SetViewport(&state->viewport);
        c.refreshAll = refresh;
    }
    ToggleLighting(state->lightingEnabled);
    ToggleFog(state->fogEnabled);
    SetAlphaTestMode(state->alphaTestMode, state->alphaTestParam);
    SetTextureFilterMode(state->textureFilterMode);
    SelectBlendMode(state->blendMode, state->blendParam);
    EnableZBufferFor3D(state->zEnable3D);
    return 0;
}

int G_D3D9_FilterRestoreUserShaderState(const D3D9FilterUserShaderState *state)
{
    for (int stage = 0; stage < state->textureCount; ++stage)
        BindUserTexture(stage, state->textures[stage] == 0 ? -1 : state->textures[stage]);
    GraphicsState.userVertexShader = state->vertexShader;
    GraphicsState.userPixelShader = state->pixelShader;
    return 0;
}

// ---- The graphs of a pass ----------------------------------------------------------------------------

int G_D3D9_FilterPrepareGraphs(FilterCallRecord *info, int *source, int *work)
{
    const FilterPassGraphsPlan plan = PlanFilterPassGraphs(*info, *source, *work, D3D9Filter.call, D3D9Filter.work);
    if (plan.refused) return -1;
    const RECT &k = plan.keep;
    if (plan.keepArea) BltScreenToGraph(*work, 0, 0, k.left, k.top, k.right, k.bottom, k.left, k.top, plan.work);
    *work = plan.work;
    if (plan.gatherGraph < 0) return 0;
    G_D3D9_SetRenderTarget(DrawableSurface(plan.gatherGraph), 0);
    DrawPiecesInto(LookupLoadedGraph(*source));
    *source = plan.gatherGraph;
    return 0;
}

int G_D3D9_FilterTransferResult(FilterCallRecord *info, int work, int result)
{
    if (result >= 0 && ShadersInUse()) TransferFilterResult(*info, work, D3D9Filter.call);
    return 0;
}

// ---- Drawing a pass ----------------------------------------------------------------------------------

int G_D3D9_LoadFilterShader(const char *name, int kind)
{
    if (!D3D9ShaderArchive.baseUnpacked) return -1;
    return LoadFilterArchiveShader(&D3D9ShaderArchive.filterArchive, name, kind);
}

int G_D3D9_FilterDrawQuad(FilterCallRecord *info, int divisor, const void *eightTapVertices)
{
    int sourceWidth = 0, sourceHeight = 0;
    if (!FilterTextureSize(info->source, sourceWidth, sourceHeight)) return -1;
    IDirect3DSurface9 *target = DrawableSurface(info->destination);
    if (target == nullptr || D3D9DeviceState.device == nullptr) return -1;
    G_D3D9_SetRenderTarget(target, 0);

    StandardFilterVertex quad[4];
    if (eightTapVertices == nullptr) {
        const int *r = info->sourceRect;
        const float scale = divisor > 1 ? 1.0f / static_cast<float>(divisor) : 1.0f;
        const float w = static_cast<float>(r[2] - r[0]), h = static_cast<float>(r[3] - r[1]);
        const float left = static_cast<float>(info->destX), top = static_cast<float>(info->destY);
        // A down-scale's result is the divided size at the destination.
        const float xs[2] = {left - 0.5f, left + w * scale - 0.5f};
        const float ys[2] = {top - 0.5f, top + h * scale - 0.5f};
        const float us[2] = {r[0] / float(sourceWidth), r[2] / float(sourceWidth)};
        const float vs[2] = {r[1] / float(sourceHeight), r[3] / float(sourceHeight)};
        float bu[2] = {0.0f, 0.0f}, bv[2] = {0.0f, 0.0f};
        if (info->kind == 1) {
            int bw = 0, bh = 0;
            GRAPHDATA *blend = LookupLoadedGraph(info->blendGraph);
            if (blend == nullptr || !FilterTextureSize(info->blendGraph, bw, bh)) return -1;
            if (info->blendPosFlag == 1) {
                bu[0] = info->blendX / float(bw), bu[1] = (info->blendX + w) / float(bw);
                bv[0] = info->blendY / float(bh), bv[1] = (info->blendY + h) / float(bh);
            } else {
                const GRAPHDRAWPIECE &entry = FirstEntry(blend);
                bu[0] = entry.vertices[0][2], bu[1] = entry.vertices[3][2];
                bv[0] = entry.vertices[0][3], bv[1] = entry.vertices[3][3];
            }
        }
        for (int k = 0; k < 4; ++k) {
            const int right = k & 1, bottom = k >> 1;
            quad[k] = {xs[right], ys[bottom], 0.0f, 1.0f, 0xFFFFFFFFu, 0u, us[right], vs[bottom], bu[right], bv[bottom]};
        }
    }
    BindUserTexture(0, info->source);
    G_Hw_FlushVertexBatch(0);
    G_D3D9_BeginSceneIfNeeded();
    G_D3D9_PrepareUserShaderDraw(0, 0, 1, 1);
    // The quad is pre-transformed: no vertex shader, the program's neither.
    G_D3D9_ResetVertexShader(0);
    const bool eightTap = eightTapVertices != nullptr;
    G_D3D9_SetFvf(eightTap ? EIGHT_TAP_FVF : STANDARD_FILTER_FVF);
    G_D3D9_ApiDrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, eightTap ? eightTapVertices : quad,
                              eightTap ? EIGHT_TAP_STRIDE : sizeof(StandardFilterVertex));
    ResolveIfMultisampled(info->destination, 0);
    return 0;
}

// ---- The filters: plan, then run ---------------------------------------------------------------------

#define QN_D3D9_PLANNED_TWIN(name, params, plan) QN_GRAPH_FILTER_DEFINE_PLANNED_TWIN(D3D9, name, params, plan)
QN_GRAPH_FILTER_PLANNED_TWINS(QN_D3D9_PLANNED_TWIN)
#undef QN_D3D9_PLANNED_TWIN

namespace {

// Below the rectangle a pass filtered, the output repeats its last row down
// to the texture's end, so that the vertical pass reads the edge there.
void StretchLastRow(const FilterCallRecord &info, int output)
{
    GRAPHDATA *graph = LookupLoadedGraph(output);
    int tw = 0, th = 0;
    if (graph == nullptr || !FilterTextureSize(output, tw, th)) return;
    const int w = info.sourceRect[2] - info.sourceRect[0], h = info.sourceRect[3] - info.sourceRect[1];
    const int top = info.destY + h;
    if (top >= th) return;
    const float left = static_cast<float>(info.destX), right = static_cast<float>(info.destX + w);
    const float v = (static_cast<float>(top) - 0.5f) / static_cast<float>(th);
    VTX2D_TEX quad[4];
    for (int k = 0; k < 4; ++k) {
        const float x = (k & 1) != 0 ? right : left, y = static_cast<float>((k >> 1) != 0 ? th : top);
        quad[k] = {x - 0.5f, y - 0.5f, 0.0f, 1.0f, 0xFFFFFFFFu, x / static_cast<float>(tw), v};
    }
    G_D3D9_DrawGraphVertices2D(quad, 4, D3DPT_TRIANGLESTRIP, graph, 1, 0, 0, 0, 0, 0);
    G_Hw_FlushVertexBatch(0);
}

} // namespace

int G_D3D9_FilterGauss(FilterCallRecord *info, int width, float, const float *weights)
{
    const int drawn = RunPlan(info, PlanFilterGauss(*info, width, weights, PLAN));
    if (drawn == 0 && info->passIndex == 0) StretchLastRow(*info, info->destination);
    return drawn;
}

} // namespace Quarn
