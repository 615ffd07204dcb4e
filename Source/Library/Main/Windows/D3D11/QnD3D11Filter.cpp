// The graph filters and blends on the Direct3D 11 device. The front end's
// filter dispatcher (Filter/QnGraphFilter.cpp) calls, per filter or blend
// call: G_D3D11_FilterBegin (pass count and work-copy flag), then for each
// pass G_D3D11_FilterPrepareGraphs and the type's function (reached through
// the per-type software function while the shader pipeline is up), then
// G_D3D11_FilterEnd and G_D3D11_FilterTransferResult. PrepareGraphs picks
// each pass's input and output, taking square work textures from a cache
// when the result cannot be drawn straight into the destination and
// gathering a divided or derived graph into one texture first; every pass
// is one simple transfer (QnD3D11Present.cpp) with the type's pixel shader
// from the filter archive and its parameters in the filter constant buffer
// (pixel slot 3); the transfer copies a work texture's result into the
// destination. Shaders are "Shader" handles loaded on first use into the
// front end's slots, which forget a shader whose handle is deleted and are
// reset with every device. The channel mixes take their shaders from the
// blend-mix pack when every channel comes from one graph, else by composed
// name; the resamplings draw eight-pair quads over the output size asked.

#include "Windows/D3D11/QnD3D11Filter.h"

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

// Names are plain ASCII bytes, looked up as such.
constexpr TextEncoding ARCHIVE_NAME_BYTES = static_cast<TextEncoding>(32765);

// The filter archive's file of each shader slot; null where a slot has no
// file on this back end (slots 18 and 19, the level filter's curve graph
// and gamma, blend types 1 and 18). The slots are the front end's, shared
// with the other back end, which is never up at the same time.
constexpr int NAMED_SLOTS = 77;
constexpr const char *SLOT_FILES[NAMED_SLOTS] = {
    "Gauss_08Pixel_PS.pso", "Gauss_16Pixel_PS.pso", "Gauss_32Pixel_PS.pso",
    "BrightClipLess.pso", "BrightClipLess_PMA.pso", "BrightClipFillLess.pso", "BrightClipFillLess_PMA.pso",
    "BrightClipGreater.pso", "BrightClipGreater_PMA.pso", "BrightClipFillGreater.pso", "BrightClipFillGreater_PMA.pso",
    "BrightnessScale.pso", "BrightnessScale_PMA.pso",
    "DownScaleX2.pso", "DownScaleX4.pso", "DownScaleX8.pso",
    "Hsb_HSB_BASE.pso", "Hsb_HSB_BASE_PMA.pso", nullptr, nullptr,
    "Hsb_HSB_HLOCK.pso", "Hsb_HSB_HLOCK_PMA.pso",
    "Mono.pso",
    "Invert.pso", "Invert_PMA.pso",
    "Level.pso", "Level_PMA.pso",
    nullptr, nullptr,
    "TwoColor.pso", "TwoColor_PMA.pso",
    "GradientMap.pso", "GradientMap_PMA.pso", "GradientMapRev.pso", "GradientMapRev_PMA.pso",
    "PremultipliedAlpha.pso",
    "InterpolatedAlpha.pso",
    "Y2uv2ToRgb.pso", "Y2uv1ToRgb.pso", "Y2uv2ToRgb_RRA.pso", "Y2uv1ToRgb_RRA.pso",
    "Bicubic.pso",
    "Lanczos3.pso",
    "BasBF_Normal.pso", nullptr, "BasBF_Multiple.pso", "BasBF_Difference.pso", "BasBF_Add.pso", "BasBF_Screen.pso",
    "BasBF_Overlay.pso", "BasBF_Dodge.pso", "BasBF_Burn.pso", "BasBF_Darken.pso", "BasBF_Lighten.pso",
    "BasBF_SoftLight.pso", "BasBF_HardLight.pso", "BasBF_Exclusion.pso", "BasBF_Normal_AlphaCh.pso",
    "BasBF_Add_AlphaCh.pso", "BasBF_Multiple_AOnly.pso",
    "BasBF_Normal_PMA.pso", nullptr, "BasBF_Multiple_PMA.pso", "BasBF_Difference_PMA.pso", "BasBF_Add_PMA.pso",
    "BasBF_Screen_PMA.pso", "BasBF_Overlay_PMA.pso", "BasBF_Dodge_PMA.pso", "BasBF_Burn_PMA.pso",
    "BasBF_Darken_PMA.pso", "BasBF_Lighten_PMA.pso", "BasBF_SoftLight_PMA.pso", "BasBF_HardLight_PMA.pso",
    "BasBF_Exclusion_PMA.pso", "BasBF_Normal_AlphaCh_PMA.pso", "BasBF_Add_AlphaCh_PMA.pso",
    "BasBF_Multiple_AOnly_PMA.pso",
};

// The channel mixes: the general shader, the named ones (red, green and blue
// of the source, or one of its channels as grey, with a channel of the
// blend graph as alpha), then the pack's positional ones.
constexpr int SLOT_MIX_BASE = 77, SLOT_MIX_KEEP = 79, SLOT_MIX_GREY = 87, SLOT_MIX_PACK = 119;
static_assert(SLOT_MIX_PACK + D3D11_BLEND_MIX_SHADER_COUNT == GRAPH_FILTER_SHADER_SLOTS, "every slot is named");
constexpr char CHANNEL_LETTERS[4] = {'R', 'G', 'B', 'A'};

constexpr int SLOT_GAUSS = 0, SLOT_BRIGHT_CLIP = 3, SLOT_BRIGHTNESS_SCALE = 11, SLOT_DOWN_SCALE = 13, SLOT_HSB = 16;
constexpr int SLOT_HSB_LOCK = 20, SLOT_MONO = 22, SLOT_INVERT = 23, SLOT_LEVEL = 25, SLOT_TWO_COLOR = 29;
constexpr int SLOT_GRADIENT_MAP = 31, SLOT_PREMULTIPLIED_ALPHA = 35, SLOT_INTERPOLATED_ALPHA = 36, SLOT_YUV = 37;
constexpr int SLOT_BICUBIC = 41, SLOT_LANCZOS3 = 42, SLOT_BASIC_BLEND = 43;

constexpr float LUMA[3] = {0.299f, 0.587f, 0.114f};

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
    int pixelType = 0;
};

int PixelTypeOf(const GRAPHDATA *graph)
{
    const int explicitFormat = graph->image->request.textureOption;
    if (explicitFormat >= 17 && explicitFormat <= 19) return 1;
    if (explicitFormat >= 20 && explicitFormat <= 22) return 2;
    const COLORFORMAT *format = GetColorFormatByIndex(graph->image->formatIndex);
    if (format == nullptr || format->floatFlag == 0) return 0;
    return format->channelBits == 32 ? 2 : 1;
}

bool Resolve(int handle, PassTarget &out)
{
    out = {};
    if (GRAPHDATA *graph = LookupLoadedGraph(handle)) {
        out.graph = graph;
        out.pixelType = PixelTypeOf(graph);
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
        out.pixelType = map->formatFlag != 0 ? 1 : 0;
        out.textureWidth = map->width;
        out.textureHeight = map->height;
        return true;
    }
    return false;
}

bool TextureSize(int handle, int &width, int &height)
{
    PassTarget target;
    if (!Resolve(handle, target) || target.textureWidth <= 0) return false;
    width = target.textureWidth, height = target.textureHeight;
    return true;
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

// Logs the failure of a filter shader by its name (UTF-16 in 128 bytes).
int ShaderFailure(const wchar_t *format, const char *name)
{
    wchar_t wide[64] = {};
    for (int i = 0; name != nullptr && name[i] != '\0' && i < 63; ++i) wide[i] = static_cast<unsigned char>(name[i]);
    return WriteLogFormatUtf16(format, wide);
}

// The shader of a slot, loaded by name on first use; -1 after logging.
int NamedShader(int slot, const char *name, const wchar_t *failure)
{
    int32_t &cached = GraphFilterShaderCache()[slot];
    if (cached != -1 && LookupShader(cached, 0) != nullptr) return cached;
    const int shader = name != nullptr ? G_D3D11_LoadFilterShader(name, 0) : -1;
    if (shader < 0) return ShaderFailure(failure, name);
    cached = shader;
    SetHandleDeleteFlagPointer(shader, &cached);
    return shader;
}

int SlotShader(int slot)
{
    return NamedShader(slot, slot < NAMED_SLOTS ? SLOT_FILES[slot] : nullptr,
                       L"フィルター用シェーダーの作成に失敗しました %s");
}

float *FilterConstants() { return G_D3D11_WriteBaseConstants(D3D11_CB_FILTER); }

// One pass with the slot's shader; 0 once the shader is there, whatever
// the pass does (a pass that draws nothing is noted for the transfer).
int RunPass(FilterCallRecord *info, int slot, bool linear, int extraGraph = -1, const void *vertices8 = nullptr)
{
    const int shader = SlotShader(slot);
    if (shader < 0) return -1;
    G_D3D11_FilterBlit(shader, info, linear ? 1 : 0, info->scaleFactor, extraGraph, vertices8);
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
    const bool gauss = info->kind == 0 && info->type == GRAPH_FILTER_GAUSS;
    info->passCount = gauss ? 2 : 1;
    info->workCopy = gauss ? 1 : 0;
    if (info->sourceRect[0] != info->destX || info->sourceRect[1] != info->destY) info->workCopy = 1;
    const bool brightClip = info->kind == 0 && (info->type == GRAPH_FILTER_BRIGHT_CLIP ||
                                                info->type == GRAPH_FILTER_PMA_BRIGHT_CLIP);
    D3D11Filter.keepsTarget = brightClip && params->ints[1] != 1 ? 1 : 0;
    // A resampling's result has the size asked, not the rectangle's; it is
    // kept, and copied, only as far as the destination reaches.
    D3D11Filter.resultWidth = D3D11Filter.resultHeight = 0;
    if (info->kind == 0 && (info->type == GRAPH_FILTER_BICUBIC || info->type == GRAPH_FILTER_LANCZOS3)) {
        int width = 0, height = 0;
        if (QueryGraphSize(info->destination, &width, &height) == 0) {
            D3D11Filter.resultWidth = std::max(0, std::min(params->ints[0], width - info->destX));
            D3D11Filter.resultHeight = std::max(0, std::min(params->ints[1], height - info->destY));
        }
    }
    D3D11Filter.passFailed = 0;
    return 0;
}

int G_D3D11_FilterEnd() { return 0; }

// ---- Work textures -----------------------------------------------------------------------------------

int G_D3D11_GetFilterWorkTexture(int pixelType, int width, int height, int slot)
{
    int side = 1, exponent = 0;
    while (side < std::max(width, height) && exponent < D3D11_FILTER_WORK_SIDES) side <<= 1, ++exponent;
    if (exponent >= D3D11_FILTER_WORK_SIDES || slot < 0 || slot > 1 || pixelType < 0 ||
        pixelType >= D3D11_FILTER_PIXEL_TYPES)
        return WriteLogFormatUtf16(L"作業用描画可能テクスチャの作成に失敗しました Size:%dx%d", side, side);
    int32_t &entry = D3D11Filter.workTextures[pixelType * 32 + exponent * 2 + slot];
    if (entry > 0 && LookupLoadedGraph(entry) != nullptr) return entry;
    GRAPHCREATEPARAM param = {};
    InitDrawableGraphCreateParams(&param, 32, 1);
    if (pixelType != 0) {
        param.floatFlag = 1;
        param.channelCount = 4;
        param.channelBits = pixelType == 2 ? 32 : 16;
    }
    const int graph = CreateGraphFromParams(&param, side, side, 0, 0, 0, 0, 0);
    if (graph < 0) return WriteLogFormatUtf16(L"作業用描画可能テクスチャの作成に失敗しました Size:%dx%d", side, side);
    entry = graph;
    SetHandleDeleteFlagPointer(graph, &entry);
    return graph;
}

int G_D3D11_FilterPrepareGraphs(FilterCallRecord *info, int *source, int *work)
{
    const int destination = *work;
    PassTarget from, to;
    if (!Resolve(*source, from) || !Resolve(destination, to)) return -1;
    // Without shaders the software functions write the destination itself.
    if (!ShadersInUse()) return 0;
    GRAPHDATA *sourceGraph = from.graph;
    const bool drawable = to.graph == nullptr || to.graph->image->request.renderTarget != 0;
    const bool intoWork = sourceGraph != nullptr && (*source == destination || !drawable);
    const bool pingPong = info->workCopy == 1 && info->passIndex % 2 == info->passCount % 2;
    const GRAPHDRAWPIECE *pieces = sourceGraph != nullptr ? sourceGraph->drawList.pieces : nullptr;
    const bool gather = sourceGraph != nullptr && info->passIndex == 0 &&
                        (sourceGraph->drawList.count != 1 || pieces[0].textureX != 0 || pieces[0].textureY != 0);
    int width = 0, height = 0;
    if (gather) {
        width = sourceGraph->width, height = sourceGraph->height;
    } else if (QueryGraphTextureSize(*source, &width, &height) != 0) {
        return -1;
    }
    if (D3D11Filter.resultWidth > 0) {
        // The result stands at its place in the work texture as it will in
        // the destination.
        width = std::max(width, info->destX + D3D11Filter.resultWidth);
        height = std::max(height, info->destY + D3D11Filter.resultHeight);
    }
    if (intoWork || pingPong) {
        *work = G_D3D11_GetFilterWorkTexture(to.pixelType, width, height, pingPong ? 0 : 1);
        if (*work < 0) return -1;
    }
    if (*work != destination && D3D11Filter.keepsTarget) {
        // The pixels the pass leaves alone show what the destination holds
        // once the result is copied back.
        PassTarget workTarget;
        Resolve(*work, workTarget);
        const int w = info->sourceRect[2] - info->sourceRect[0], h = info->sourceRect[3] - info->sourceRect[1];
        const RECT area = {info->destX, info->destY, info->destX + w, info->destY + h};
        Copy(to, area, workTarget, area);
    }
    if (!gather) return 0;
    const int copy = G_D3D11_GetFilterWorkTexture(from.pixelType, sourceGraph->width, sourceGraph->height,
                                                  pingPong ? 1 : 0);
    if (copy < 0) return -1;
    // Every piece at its place in the graph, so the copy holds the whole
    // graph from (0, 0).
    PassTarget gathered;
    Resolve(copy, gathered);
    for (int i = 0; i < sourceGraph->drawList.count; ++i) {
        const GRAPHDRAWPIECE &entry = pieces[i];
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
    *source = copy;
    return 0;
}

int G_D3D11_FilterTransferResult(FilterCallRecord *info, int work, int result)
{
    if (result < 0 || !ShadersInUse()) return 0;
    // A work texture the last pass did not draw holds nothing of this call.
    if (D3D11Filter.passFailed) return 0;
    if (work == info->destination) return 0;
    const int divisor = std::max(info->scaleFactor, 1);
    const bool resampled = D3D11Filter.resultWidth > 0;
    const int w = resampled ? D3D11Filter.resultWidth : (info->sourceRect[2] - info->sourceRect[0]) / divisor;
    const int h = resampled ? D3D11Filter.resultHeight : (info->sourceRect[3] - info->sourceRect[1]) / divisor;
    BltScreenToGraph(work, 0, 0, info->destX, info->destY, info->destX + w, info->destY + h, info->destX, info->destY,
                     info->destination);
    return 0;
}

// ---- Drawing a pass ----------------------------------------------------------------------------------

int G_D3D11_LoadFilterShader(const char *name, int kind)
{
    D3D11ShaderCodeRecord &code = D3D11ShaderCode;
    if (!code.baseSetUp || code.filterBuffer == nullptr || name == nullptr) return -1;
    uint64_t offset = 0, size = 0;
    if (GetArchiveFileInfo(&code.filterArchive, ARCHIVE_NAME_BYTES, name, &offset, &size) != 0 || size == 0)
        return -1;
    const void *bytes = static_cast<const unsigned char *>(GetArchiveMemoryImage(&code.filterArchive)) + offset;
    return CreateShaderFromMemoryCore(kind, bytes, static_cast<int>(size), 0, 0, 0);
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

// ---- The filters -------------------------------------------------------------------------------------

int G_D3D11_FilterMono(FilterCallRecord *info, float cb, float cr)
{
    float *c = FilterConstants();
    const float values[8] = {LUMA[0], LUMA[1], LUMA[2], 0.0f, cr * 1.402f, cb * 0.34414f - cr * 0.71414f,
                             cb * 1.772f, 0.0f};
    std::copy_n(values, 8, c);
    return RunPass(info, SLOT_MONO, false);
}

int G_D3D11_FilterInvert(FilterCallRecord *info, int pma) { return RunPass(info, SLOT_INVERT + (pma != 0), false); }

int G_D3D11_FilterPremulAlpha(FilterCallRecord *info) { return RunPass(info, SLOT_PREMULTIPLIED_ALPHA, false); }

int G_D3D11_FilterInterpAlpha(FilterCallRecord *info) { return RunPass(info, SLOT_INTERPOLATED_ALPHA, false); }

int G_D3D11_FilterTwoColor(FilterCallRecord *info, float threshold, const float *lowColor, const float *highColor,
                           int pma)
{
    if (lowColor == nullptr || highColor == nullptr) return -1;
    float *c = FilterConstants();
    std::copy_n(LUMA, 3, c);
    c[3] = threshold / 255.0f;
    std::copy_n(lowColor, 4, c + 4);
    std::copy_n(highColor, 4, c + 8);
    return RunPass(info, SLOT_TWO_COLOR + (pma != 0), false);
}

int G_D3D11_FilterBrightClip(FilterCallRecord *info, int compare, float threshold, int fillFlag, const float *fillColor,
                             int pma)
{
    const bool fill = fillFlag == 1;
    const int slot = SLOT_BRIGHT_CLIP + (compare == 5 ? 4 : 0) + (fill ? 2 : 0) + (pma != 0);
    float *c = FilterConstants();
    std::fill_n(c, 4, threshold);
    std::copy_n(LUMA, 3, c + 4);
    c[7] = 0.0f;
    if (fill && fillColor != nullptr) std::copy_n(fillColor, 4, c + 8);
    return RunPass(info, slot, false);
}

int G_D3D11_FilterBrightScale(FilterCallRecord *info, int low, int high, int pma)
{
    float *c = FilterConstants();
    // The front end keeps the range non-empty.
    c[0] = static_cast<float>(low) / 255.0f;
    c[1] = 255.0f / static_cast<float>(high != low ? high - low : 1);
    c[2] = c[3] = 0.0f;
    return RunPass(info, SLOT_BRIGHTNESS_SCALE + (pma != 0), false);
}

int G_D3D11_FilterDownScale(FilterCallRecord *info, int factor)
{
    int width = 0, height = 0;
    if (LookupLoadedGraph(info->source) == nullptr || !TextureSize(info->source, width, height)) return -1;
    factor = factor == 8 ? 8 : factor == 4 ? 4 : 2;
    // One bilinear tap reads four texels: factor 2 takes one at the block's
    // centre, 4 and 8 take 4 and 16 around it, odd texels away.
    float *c = FilterConstants();
    const int side = factor / 2;
    for (int row = 0; row < side; ++row)
        for (int column = 0; column < side; ++column) {
            float *offset = c + (row * side + column) * 2;
            offset[0] = static_cast<float>(2 * column - (side - 1)) / static_cast<float>(width);
            offset[1] = static_cast<float>(2 * row - (side - 1)) / static_cast<float>(height);
        }
    const int slot = SLOT_DOWN_SCALE + (factor == 4 ? 1 : factor == 8 ? 2 : 0);
    const int shader = SlotShader(slot);
    if (shader < 0) return -1;
    G_D3D11_FilterBlit(shader, info, 1, factor, -1, nullptr);
    return 0;
}

int G_D3D11_FilterHsb(FilterCallRecord *info, int kind, float hue, float saturation, float brightness, int pma)
{
    float *c = FilterConstants();
    const float values[12] = {hue, saturation > 0.0f ? saturation * 5.0f : saturation, brightness, 0.0f,
                              0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f};
    std::copy_n(values, 12, c);
    return RunPass(info, (kind == 1 ? SLOT_HSB_LOCK : SLOT_HSB) + (pma != 0), false);
}

int G_D3D11_FilterLevel(FilterCallRecord *info, float inLow, float inHigh, float, float outLow, float outHigh, int pma)
{
    const int curve = GraphFilterShaderCache()[LEVEL_GAMMA_GRAPH_SLOT];
    if (LookupLoadedGraph(curve) == nullptr) return -1;
    // An empty input range is a step at its one value: every channel from
    // there on is past it (rather than a division by zero).
    const bool empty = !(inHigh > inLow);
    float *c = FilterConstants();
    c[0] = empty ? inLow - 0.5f / 255.0f : inLow;
    c[1] = empty ? 1.0e6f : 1.0f / (inHigh - inLow);
    c[2] = outLow;
    c[3] = outHigh;
    return RunPass(info, SLOT_LEVEL + (pma != 0), true, curve);
}

int G_D3D11_FilterGradientMap(FilterCallRecord *info, int gradient, int reverse, int pma)
{
    float *c = FilterConstants();
    std::copy_n(LUMA, 3, c);
    c[3] = 0.0f;
    return RunPass(info, SLOT_GRADIENT_MAP + (reverse != 0 ? 2 : 0) + (pma != 0), false, gradient);
}

int G_D3D11_FilterGauss(FilterCallRecord *info, int width, float, const float *weights)
{
    int tw = 0, th = 0;
    if (weights == nullptr || !TextureSize(info->source, tw, th)) return -1;
    // The 16 weights, then one (u, v) offset per tap, the k-th between the
    // neighbours 2k - 1 and 2k texels away: across in pass 0, down in pass 1.
    float *c = FilterConstants();
    std::copy_n(weights, 16, c);
    const bool across = info->passIndex == 0;
    for (int k = 0; k < 16; ++k) {
        const float offset = k == 0 ? 0.0f : 2.0f * static_cast<float>(k) - 0.5f;
        c[16 + 2 * k] = across ? offset / static_cast<float>(tw) : 0.0f;
        c[17 + 2 * k] = across ? 0.0f : offset / static_cast<float>(th);
    }
    const int slot = SLOT_GAUSS + (width == 16 ? 1 : width == 32 ? 2 : 0);
    const int drawn = RunPass(info, slot, true);
    if (drawn != 0 || !across || D3D11Filter.passFailed) return drawn;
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

int G_D3D11_BlendBasic(FilterCallRecord *info, int)
{
    if (info->type < 0 || info->type >= GRAPH_BLEND_TYPE_COUNT || SLOT_FILES[SLOT_BASIC_BLEND + info->type] == nullptr)
        return -1;
    std::fill_n(FilterConstants(), 4, info->blendRatio);
    return RunPass(info, SLOT_BASIC_BLEND + info->type, true);
}

namespace {

// Whether a UV graph of that size has a layout the conversion knows: full,
// half or quarter width, full or half height, as the software filter's.
bool ChromaLayoutKnown(int width, int height, int uvWidth, int uvHeight)
{
    const int layouts[5][2] = {{width, height}, {width / 2, height / 2}, {width / 2, height}, {width, height / 2},
                               {width / 4, height}};
    return std::any_of(std::begin(layouts), std::end(layouts),
                       [&](const int *l) { return l[0] == uvWidth && l[1] == uvHeight; });
}

} // namespace

int G_D3D11_FilterYuvToRgb(FilterCallRecord *info, int uvGraph)
{
    const bool rra = info->type == GRAPH_FILTER_Y2UV2_TO_RGB_RRA || info->type == GRAPH_FILTER_Y2UV1_TO_RGB_RRA;
    // Without a UV graph nothing says where the chroma lies: refused, as
    // the software conversion refuses it, the destination untouched.
    const GRAPHDATA *uv = LookupLoadedGraph(uvGraph);
    const GRAPHDATA *luma = info->sourceGraph;
    int tw = 0, th = 0, utw = 0, uth = 0;
    if (uv == nullptr || luma == nullptr || !TextureSize(info->source, tw, th) || !TextureSize(uvGraph, utw, uth))
        return -1;
    const int w = luma->width, h = luma->height;
    if (!ChromaLayoutKnown(w, h, uv->width, uv->height)) return -1;
    // The RRA forms convert exactly the left half: the alpha picture is the
    // right one.
    const int *r = info->sourceRect;
    if (rra && (r[0] != 0 || r[1] != 0 || r[2] != w / 2 || r[3] != h)) return -1;
    // The luma's and the UV graph's used shares of their textures (a copied
    // source keeps the graph's size at the work texture's corner).
    const float d = float(w) / float(tw), e = float(h) / float(th);
    const float f = float(uv->width) / float(utw), g = float(uv->height) / float(uth);
    float *c = FilterConstants();
    c[0] = f / d, c[1] = g / e, c[2] = 0.5f * d, c[3] = 0.5f * f;
    return RunPass(info, SLOT_YUV + (rra ? 2 : 0) + 1, false, uvGraph);
}

namespace {

// Resamples the source rectangle into a width x height rectangle at the
// destination position: each corner of the output carries the reads around
// the matching corner of the source rectangle (texels: bicubic two columns
// 1.5 and 0.5 left, each with four rows 1.5 above to 1.5 below; Lanczos-3
// one column 0.5 left with six rows 2.5 above to 2.5 below); the shader
// steps across to the other columns. Reads are point-sampled.
int Resample(FilterCallRecord *info, int slot, int width, int height, bool lanczos)
{
    int tw = 0, th = 0;
    if (width <= 0 || height <= 0 || !TextureSize(info->source, tw, th)) return -1;
    const float fw = static_cast<float>(tw), fh = static_cast<float>(th);
    float *c = FilterConstants();
    c[0] = fw, c[1] = fh, c[2] = (lanczos ? 1.0f : 2.0f) / fw, c[3] = 0.0f;
    const RECT r = PassSourceRect(*info, info->sourceRect[2] - info->sourceRect[0],
                                  info->sourceRect[3] - info->sourceRect[1]);
    VERTEX2D_8UV quad[4] = {};
    for (int k = 0; k < 4; ++k) {
        const int right = k & 1, bottom = k >> 1;
        VERTEX2D_8UV &v = quad[k];
        v.x = static_cast<float>(info->destX + (right != 0 ? width : 0));
        v.y = static_cast<float>(info->destY + (bottom != 0 ? height : 0));
        v.rhw = 1.0f;
        v.color = 0xFFFFFFFFu;
        const float u = static_cast<float>(right != 0 ? r.right : r.left);
        const float t = static_cast<float>(bottom != 0 ? r.bottom : r.top);
        for (int i = 0; i < (lanczos ? 6 : 8); ++i) {
            const float column = lanczos ? -0.5f : i < 4 ? -1.5f : -0.5f;
            const float row = lanczos ? static_cast<float>(i) - 2.5f : static_cast<float>(i % 4) - 1.5f;
            v.uv[i][0] = (u + column) / fw;
            v.uv[i][1] = (t + row) / fh;
        }
    }
    return RunPass(info, slot, false, -1, quad);
}

} // namespace

int G_D3D11_FilterBicubic(FilterCallRecord *info, int width, int height)
{
    return Resample(info, SLOT_BICUBIC, width, height, false);
}

int G_D3D11_FilterLanczos3(FilterCallRecord *info, int width, int height)
{
    return Resample(info, SLOT_LANCZOS3, width, height, true);
}

namespace {

// The blend-mix pack's shader of an entry; 0 (the pass draws nothing)
// while the pack is not unpacked; -1 after logging.
int PackMixShader(int entry)
{
    int32_t &cached = GraphFilterShaderCache()[SLOT_MIX_PACK + entry];
    if (cached != -1 && LookupShader(cached, 0) != nullptr) return cached;
    const D3D11ShaderCodeRecord &code = D3D11ShaderCode;
    if (!code.baseSetUp) return 0;
    const D3D11ShaderCodeEntry &mix = code.blendMix[entry];
    const int shader = mix.code != nullptr ? CreatePixelShaderFromMemory(mix.code, mix.size) : -1;
    if (shader < 0) return WriteLogTextUtf16(L"RGBAMixS フィルター用シェーダーの作成に失敗しました\n");
    cached = shader;
    SetHandleDeleteFlagPointer(shader, &cached);
    return shader;
}

} // namespace

int G_D3D11_BlendRgbaMix(FilterCallRecord *info, int red, int green, int blue, int alpha, int pma)
{
    int k[4] = {red, green, blue, alpha};
    // Every channel is written: a selector must name one of the eight.
    if (std::any_of(k, k + 4, [](int n) { return n < 0 || n > 7; })) return -1;
    const int p = pma != 0 ? 1 : 0;
    bool swapped = false;
    // All from the blend graph: the same mix from the source, graphs exchanged.
    if (std::all_of(k, k + 4, [](int n) { return n >= 4; })) {
        for (int &n : k) n -= 4;
        swapped = true;
    }
    int shader = -1;
    if (std::all_of(k, k + 4, [](int n) { return n < 4; })) {
        shader = PackMixShader(k[0] * 128 + k[1] * 32 + k[2] * 8 + k[3] * 2 + p);
    } else {
        const bool grey = k[0] == k[1] && k[1] == k[2] && (k[0] & 3) != 3;
        const bool keep = (k[0] & 3) == 0 && (k[1] & 3) == 1 && (k[2] & 3) == 2 && k[0] == k[1] - 1 &&
                          k[1] == k[2] - 1;
        char name[64] = {};
        int slot = SLOT_MIX_BASE + p;
        if (grey || keep) {
            // Colour from the source, alpha from the blend graph.
            if (k[0] >= 4) {
                for (int c = 0; c < 3; ++c) k[c] -= 4;
                k[3] += 4;
                swapped = true;
            }
            const int a = k[3] - 4;
            std::snprintf(name, sizeof name, "RGBAMix_S%cS%cS%cB%c%s.pso", CHANNEL_LETTERS[k[0]],
                          CHANNEL_LETTERS[k[1]], CHANNEL_LETTERS[k[2]], CHANNEL_LETTERS[a], p != 0 ? "_PMA" : "");
            slot = keep ? SLOT_MIX_KEEP + a * 2 + p : SLOT_MIX_GREY + (k[0] * 4 + a) * 2 + p;
            shader = NamedShader(slot, name, L"RGBAMixS フィルター用シェーダーの作成に失敗しました %s");
        } else {
            std::snprintf(name, sizeof name, "RGBAMix_Base%s.pso", p != 0 ? "_PMA" : "");
            shader = NamedShader(slot, name, L"フィルター用シェーダーの作成に失敗しました %s");
        }
    }
    if (shader < 0) return -1;
    if (shader == 0) return 0;
    float *c = FilterConstants();
    for (int i = 0; i < 4; ++i) c[i] = static_cast<float>(k[i]) + 0.5f;
    if (swapped) SwapFilterMixGraphs(info);
    G_D3D11_FilterBlit(shader, info, 0, 1, -1, nullptr);
    if (swapped) SwapFilterMixGraphs(info);
    return 0;
}

} // namespace Quarn
