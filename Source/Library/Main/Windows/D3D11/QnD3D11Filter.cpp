// The graph filters and blends on the Direct3D 11 device. The front end's
// filter dispatcher (Filter/QnGraphFilter.cpp) calls, per filter or blend
// call: G_D3D11_FilterBegin, then for each pass G_D3D11_FilterPrepareGraphs
// and the type's function (reached through the per-type software function
// while the shader pipeline is up), then G_D3D11_FilterEnd and
// G_D3D11_FilterTransferResult. What each of them does is planned once for
// both back ends (Filter/QnGraphFilterPlan.cpp): the passes, the work
// textures, the shader slot, the constants and the refusals. Here
// PrepareGraphs copies a divided source's pieces into its gathering
// texture; every pass is one simple transfer (QnD3D11Present.cpp) with the
// planned pixel shader and its constants packed into the filter constant
// buffer (pixel slot 3); the transfer copies a work texture's result into
// the destination unless a pass drew nothing. The channel-mix pack not
// unpacked, a mix pass draws nothing.

#include "Windows/D3D11/QnD3D11Filter.h"

#include "Filter/QnGraphFilterPlan.h"
#include "Base/QnHandle.h"
#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsShader.h"
#include "Graphics/QnGraphicsShadowMap.h"
#include "Graphics/QnGraphicsState.h"
#include "Windows/D3D11/QnD3D11Screen.h"
#include "Windows/D3D11/QnD3D11Shader.h"
#include "Windows/D3D11/QnD3D11State.h"
#include "Windows/D3D11/QnD3D11Texture.h"
#include "Quarn/QnGraphicsShader.h"
#include "Quarn/QnLog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Quarn {

D3D11FilterRecord D3D11Filter = {};

namespace {

// This back end's shader set: constants back to back in the filter buffer,
// HSB in one pass, work textures only where a pass needs them.
constexpr FilterPlanTraits PLAN = {FilterConstantLayout::Packed, 1, 0};
static_assert(sizeof(FilterEightTapCorner) == sizeof(VERTEX2D_8UV), "the plan's corners are eight-pair vertices");
static_assert(D3D11_BLEND_MIX_SHADER_COUNT == FILTER_MIX_PACK_ENTRIES, "the plan's pack entries are this pack's");

bool ShadersInUse() { return GraphicsState.shaderPipeline == 1; }

// What a pass reads from or draws into: a graph's first piece, or a shadow
// map (whose views this back end does not make yet: it resolves, but
// nothing is drawn from or into it).
struct PassTarget {
    GRAPHDATA *graph = nullptr;
    TEXTUREPIECE *piece = nullptr;
    ID3D11Texture2D *texture = nullptr;   // the one drawn into (a multisampled graph's own surface)
    ID3D11Texture2D *sampled = nullptr;
    ID3D11ShaderResourceView *view = nullptr;
    ID3D11RenderTargetView *target = nullptr;
    int textureWidth = 0, textureHeight = 0;
};

bool Resolve(int handle, PassTarget &out)
{
    out = {};
    if (GRAPHDATA *graph = LookupLoadedGraph(handle)) {
        out.graph = graph;
        if (graph->drawList.count <= 0 || graph->drawList.pieces[0].piece == nullptr) return true;
        out.piece = graph->drawList.pieces[0].piece;
        out.textureWidth = out.piece->textureWidth;
        out.textureHeight = out.piece->textureHeight;
        const D3D11TexturePieceObjects *objects = D3D11PieceObjects(out.piece);
        if (objects == nullptr) return true;
        out.sampled = objects->texture;
        out.view = objects->shaderResourceView;
        out.texture = objects->multisampleTexture != nullptr ? objects->multisampleTexture : objects->texture;
        out.target = objects->renderTargetViews != nullptr ? objects->renderTargetViews[0] : nullptr;
        return true;
    }
    if (const SHADOWMAPDATA *map = LookupShadowMap(handle, 0)) {
        out.textureWidth = map->width;
        out.textureHeight = map->height;
        return true;
    }
    return false;
}

// A multisampled graph drawn into shows the pass when it is sampled.
void ResolveDrawn(const PassTarget &target)
{
    if (target.piece == nullptr || target.texture == target.sampled) return;
    G_D3D11_ResolvePieceTexture(target.piece, 0, G_D3D11_ImageFormat(target.graph->image));
}

// Copies a rectangle of one texture into another with the plain transfer.
void Copy(const PassTarget &from, const RECT &fromRect, const PassTarget &to, const RECT &toRect)
{
    if (from.view == nullptr || to.target == nullptr) return;
    G_D3D11_SimpleTransfer(from.sampled, from.view, &fromRect, to.texture, to.target, &toRect, 0, 0, nullptr,
                           nullptr, nullptr, nullptr, nullptr, nullptr);
    ResolveDrawn(to);
}

float *FilterConstants() { return G_D3D11_WriteBaseConstants(D3D11_CB_FILTER); }

// The pass a plan describes: its shader (a channel mix's from the pack;
// while the pack is not unpacked nothing is drawn), the constants in the
// filter buffer, second texture and quad. 0 once the shader is there,
// whatever the pass does (a pass that draws nothing is noted for the
// transfer).
int RunPlan(FilterCallRecord *info, const FilterPassPlan &plan)
{
    if (plan.refused) return -1;
    const D3D11ShaderCodeRecord &code = D3D11ShaderCode;
    const int entry = plan.mixPackEntry;
    const int shader = entry >= 0 ? LoadPackedMixShader(plan, code.baseSetUp != 0, code.blendMix[entry].code,
                                                        static_cast<int>(code.blendMix[entry].size))
                                  : LoadPlannedFilterShader(plan, G_D3D11_LoadFilterShader);
    if (shader <= 0) return shader;
    std::copy_n(plan.constants, plan.constantCount, FilterConstants());
    VERTEX2D_8UV corners[4] = {};
    for (int k = 0; k < 4 && plan.eightTap; ++k) {
        const FilterEightTapCorner &c = plan.corners[k];
        corners[k] = {c.x, c.y, c.z, c.rhw, c.color, {}};
        std::copy_n(&c.uv[0][0], 16, &corners[k].uv[0][0]);
    }
    if (plan.swapGraphs) SwapFilterMixGraphs(info);
    G_D3D11_FilterBlit(shader, info, plan.linear, info->scaleFactor, plan.secondGraph,
                       plan.eightTap ? corners : nullptr);
    if (plan.swapGraphs) SwapFilterMixGraphs(info);
    return 0;
}

// The record's source rectangle as this pass reads it: a later pass reads
// what the pass before wrote at the destination position.
RECT PassSourceRect(const FilterCallRecord &info, int width, int height)
{
    const int *r = info.sourceRect;
    if (info.passIndex == 0) return RECT{r[0], r[1], r[2], r[3]};
    return RECT{info.destX, info.destY, info.destX + width, info.destY + height};
}

} // namespace

// ---- The call's frame ----------------------------------------------------------------------------

int G_D3D11_FilterBegin(FilterCallRecord *info, GraphFilterParamBlock *params)
{
    D3D11Filter.call = PlanGraphFilterCall(*info, *params, PLAN);
    info->passCount = D3D11Filter.call.passCount;
    info->workCopy = D3D11Filter.call.workCopy;
    D3D11Filter.passFailed = 0;
    return 0;
}

int G_D3D11_FilterEnd() { return 0; }

// ---- The graphs of a pass ----------------------------------------------------------------------------

int G_D3D11_FilterPrepareGraphs(FilterCallRecord *info, int *source, int *work)
{
    const FilterPassGraphsPlan plan = PlanFilterPassGraphs(*info, *source, *work, D3D11Filter.call, D3D11Filter.work);
    if (plan.refused) return -1;
    if (plan.keepArea) {
        PassTarget from, to;
        Resolve(*work, from);
        Resolve(plan.work, to);
        Copy(from, plan.keep, to, plan.keep);
    }
    *work = plan.work;
    if (plan.gatherGraph < 0) return 0;
    // Every piece at its place in the graph, so the copy holds the whole
    // graph from (0, 0).
    const GRAPHDATA *sourceGraph = LookupLoadedGraph(*source);
    PassTarget gathered;
    Resolve(plan.gatherGraph, gathered);
    for (int i = 0; i < sourceGraph->drawList.count; ++i) {
        const GRAPHDRAWPIECE &entry = sourceGraph->drawList.pieces[i];
        PassTarget piece;
        piece.piece = entry.piece;
        const D3D11TexturePieceObjects *objects = entry.piece != nullptr ? D3D11PieceObjects(entry.piece) : nullptr;
        if (objects == nullptr) continue;
        piece.sampled = objects->texture;
        piece.view = objects->shaderResourceView;
        const RECT fromRect = {entry.textureX, entry.textureY, entry.textureX + entry.width,
                               entry.textureY + entry.height};
        const RECT toRect = {entry.destX, entry.destY, entry.destX + entry.width, entry.destY + entry.height};
        Copy(piece, fromRect, gathered, toRect);
    }
    *source = plan.gatherGraph;
    return 0;
}

int G_D3D11_FilterTransferResult(FilterCallRecord *info, int work, int result)
{
    // A work texture the last pass did not draw holds nothing of this call.
    if (result >= 0 && ShadersInUse() && !D3D11Filter.passFailed) TransferFilterResult(*info, work, D3D11Filter.call);
    return 0;
}

// ---- Drawing a pass ----------------------------------------------------------------------------------

int G_D3D11_LoadFilterShader(const char *name, int kind)
{
    D3D11ShaderCodeRecord &code = D3D11ShaderCode;
    if (!code.baseSetUp || code.filterBuffer == nullptr) return -1;
    return LoadFilterArchiveShader(&code.filterArchive, name, kind);
}

int G_D3D11_FilterBlit(int pixelShader, FilterCallRecord *info, int linear, int divisor, int extraGraph,
                       const void *vertices8)
{
    const auto failed = []() {
        D3D11Filter.passFailed = 1;
        return -1;
    };
    PassTarget from, to;
    if (!Resolve(info->source, from) || !Resolve(info->destination, to)) return failed();
    const SHADERDATA *shader = LookupShader(pixelShader, 0);
    if (shader == nullptr || shader->kind != 0 || shader->backEnd->deviceShader == nullptr) return failed();
    if (from.view == nullptr || to.target == nullptr || !G_D3D11_ApiHasDevice()) return failed();

    const int *r = info->sourceRect;
    divisor = std::max(divisor, 1);
    const int w = (r[2] - r[0]) / divisor, h = (r[3] - r[1]) / divisor;
    RECT sourceRect = PassSourceRect(*info, r[2] - r[0], r[3] - r[1]);
    RECT destinationRect = {info->destX, info->destY, info->destX + w, info->destY + h};
    const auto *corners = static_cast<const VERTEX2D_8UV *>(vertices8);
    if (corners != nullptr)
        destinationRect = {LONG(corners[0].x), LONG(corners[0].y), LONG(corners[3].x), LONG(corners[3].y)};

    // The second texture: the blend graph of a blend, else the extra graph.
    PassTarget second;
    RECT secondRect = {};
    const int secondHandle = info->kind == 1 ? info->blendGraph : extraGraph;
    if (secondHandle >= 0 || info->kind == 1) {
        if (LookupLoadedGraph(secondHandle) == nullptr || !Resolve(secondHandle, second) || second.view == nullptr)
            return failed();
        if (info->kind == 1 && info->blendPosFlag == 1) {
            secondRect = {info->blendX, info->blendY, info->blendX + (r[2] - r[0]), info->blendY + (r[3] - r[1])};
        } else {
            const GRAPHDRAWPIECE &entry = second.graph->drawList.pieces[0];
            secondRect = {entry.textureX, entry.textureY, entry.textureX + entry.width, entry.textureY + entry.height};
        }
    }

    D3D11ConstantBuffer *constants = D3D11BaseConstantBuffers.buffers[D3D11_CB_FILTER];
    if (constants != nullptr) {
        G_D3D11_UploadConstantBufferObject(constants);
        G_D3D11_BindPSConstantBufferObjects(3, 1, &constants);
    }
    G_D3D11_SimpleTransfer(from.sampled, from.view, &sourceRect, to.texture, to.target, &destinationRect, linear, 0,
                           nullptr, static_cast<ID3D11PixelShader *>(shader->backEnd->deviceShader),
                           second.view != nullptr ? second.sampled : nullptr, second.view,
                           second.view != nullptr ? &secondRect : nullptr, corners);
    ResolveDrawn(to);
    return 0;
}

// ---- The filters: plan, then run ---------------------------------------------------------------------

#define QN_D3D11_PLANNED_TWIN(name, params, plan) QN_GRAPH_FILTER_DEFINE_PLANNED_TWIN(D3D11, name, params, plan)
QN_GRAPH_FILTER_PLANNED_TWINS(QN_D3D11_PLANNED_TWIN)
#undef QN_D3D11_PLANNED_TWIN

int G_D3D11_FilterGauss(FilterCallRecord *info, int width, float, const float *weights)
{
    int tw = 0, th = 0;
    const int drawn = RunPlan(info, PlanFilterGauss(*info, width, weights, PLAN));
    if (drawn != 0 || info->passIndex != 0 || D3D11Filter.passFailed || !FilterTextureSize(info->source, tw, th))
        return drawn;
    // Below the rectangle the pass filtered, the output repeats its last
    // row down to the texture's end, so that the vertical pass reads the
    // edge there instead of stale texels. The device copies within one
    // texture where the rectangles do not overlap: the filled band doubles
    // with each copy.
    PassTarget to;
    if (!Resolve(info->destination, to) || to.texture == nullptr || to.texture != to.sampled) return 0;
    const int w = info->sourceRect[2] - info->sourceRect[0], h = info->sourceRect[3] - info->sourceRect[1];
    const int bottom = info->destY + h, end = to.textureHeight;
    const UINT left = static_cast<UINT>(info->destX), right = static_cast<UINT>(std::min(info->destX + w, tw));
    for (int filled = 0, top = bottom - 1; bottom + filled < end;) {
        const int rows = std::min(std::max(filled, 1), end - bottom - filled);
        const D3D11_BOX box = {left, static_cast<UINT>(filled == 0 ? top : bottom), 0, right,
                               static_cast<UINT>((filled == 0 ? top : bottom) + rows), 1};
        G_D3D11_ApiCopySubresourceRegion(to.texture, 0, left, static_cast<UINT>(bottom + filled), 0, to.texture, 0,
                                         &box);
        filled += rows;
    }
    return 0;
}

} // namespace Quarn
