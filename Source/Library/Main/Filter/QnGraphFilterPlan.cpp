// The back-end-neutral plan of the hardware graph filters and blends: for
// each filter and blend type the shader slot and file, the sampling, the
// constant vectors in the back end's layout, the second texture, the
// resampling's quad and the refusals, and for the call the number of passes
// and the pixels a pass keeps. The Direct3D 9 and Direct3D 11 filter twins
// (Windows/D3D9/QnD3D9Filter.cpp, Windows/D3D11/QnD3D11Filter.cpp) plan, then
// run the pass; the refusals follow the software filters, so a call answers
// alike on every renderer. The plan also keeps the shader slots' loading,
// which only the loader itself tells apart.

#include "Filter/QnGraphFilterPlan.h"

#include "Base/QnHandle.h"
#include "File/QnArchive_.h"
#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphicsShader.h"
#include "Graphics/QnGraphicsShadowMap.h"
#include "Graphics/QnGraphicsState.h"
#include "Quarn/QnGraph.h"
#include "Quarn/QnGraphicsShader.h"
#include "Quarn/QnLog.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <iterator>

namespace Quarn {

namespace {

// The filter archive's file of each shader slot; null where a slot has no
// file (the HSB slots 16-19 depend on the back end, slots 27 and 28 are the
// level filter's curve graph and gamma, blend types 1 and 18 are the
// channel mixes).
constexpr int NAMED_SLOTS = 77;
constexpr const char *SLOT_FILES[NAMED_SLOTS] = {
    "Gauss_08Pixel_PS.pso", "Gauss_16Pixel_PS.pso", "Gauss_32Pixel_PS.pso",
    "BrightClipLess.pso", "BrightClipLess_PMA.pso", "BrightClipFillLess.pso", "BrightClipFillLess_PMA.pso",
    "BrightClipGreater.pso", "BrightClipGreater_PMA.pso", "BrightClipFillGreater.pso", "BrightClipFillGreater_PMA.pso",
    "BrightnessScale.pso", "BrightnessScale_PMA.pso",
    "DownScaleX2.pso", "DownScaleX4.pso", "DownScaleX8.pso",
    nullptr, nullptr, nullptr, nullptr,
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
// The movie frames' conversions, by the limited-range rule, with a UV
// graph, plain and with the alpha picture, in slots the named ones leave
// free.
constexpr int SLOT_YUV_LIMITED = 111;
constexpr const char *YUV_LIMITED_FILES[2] = {"Y2uv1ToRgbLimited.pso", "Y2uv1ToRgbLimited_RRA.pso"};

// Two-pass HSB: to HSB and back; one-pass: both in one shader.
constexpr const char *HSB_TWO_PASS_FILES[4] = {"Hsb_RGB_TO_HSB.pso", "Hsb_RGB_TO_HSB_PMA.pso", "Hsb_HSB_TO_RGB.pso",
                                               "Hsb_HSB_TO_RGB_PMA.pso"};
constexpr const char *HSB_ONE_PASS_FILES[4] = {"Hsb_HSB_BASE.pso", "Hsb_HSB_BASE_PMA.pso", nullptr, nullptr};

// The channel mixes: the general shader, the named ones (red, green and blue
// of the source, or one of its channels as grey, with a channel of the
// blend graph as alpha), then the pack's positional ones.
constexpr int SLOT_MIX_BASE = 77, SLOT_MIX_KEEP = 79, SLOT_MIX_GREY = 87, SLOT_MIX_PACK = 119;
static_assert(SLOT_MIX_PACK + FILTER_MIX_PACK_ENTRIES == GRAPH_FILTER_SHADER_SLOTS, "every slot is named");
static_assert(SLOT_YUV_LIMITED >= SLOT_MIX_GREY + 24 && SLOT_YUV_LIMITED + 2 <= SLOT_MIX_PACK, "a free slot");
constexpr char CHANNEL_LETTERS[4] = {'R', 'G', 'B', 'A'};

constexpr int SLOT_GAUSS = 0, SLOT_BRIGHT_CLIP = 3, SLOT_BRIGHTNESS_SCALE = 11, SLOT_DOWN_SCALE = 13, SLOT_HSB = 16;
constexpr int SLOT_HSB_LOCK = 20, SLOT_MONO = 22, SLOT_INVERT = 23, SLOT_LEVEL = 25, SLOT_TWO_COLOR = 29;
constexpr int SLOT_GRADIENT_MAP = 31, SLOT_PREMULTIPLIED_ALPHA = 35, SLOT_INTERPOLATED_ALPHA = 36, SLOT_YUV = 37;
constexpr int SLOT_BICUBIC = 41, SLOT_LANCZOS3 = 42, SLOT_BASIC_BLEND = 43;

bool Registers(const FilterPlanTraits &traits) { return traits.layout == FilterConstantLayout::Registers; }

FilterPassPlan Refused()
{
    FilterPassPlan plan = {};
    plan.refused = 1;
    plan.slot = -1;
    plan.mixPackEntry = -1;
    plan.secondGraph = -1;
    return plan;
}

// A pass with the slot's own file, no constants yet.
FilterPassPlan Pass(int slot, bool linear, const FilterPlanTraits *traits = nullptr)
{
    FilterPassPlan plan = Refused();
    plan.refused = 0;
    plan.slot = slot;
    plan.file = slot < NAMED_SLOTS ? SLOT_FILES[slot] : nullptr;
    if (slot >= SLOT_YUV_LIMITED && slot < SLOT_YUV_LIMITED + 2) plan.file = YUV_LIMITED_FILES[slot - SLOT_YUV_LIMITED];
    if (traits != nullptr && slot >= SLOT_HSB && slot < SLOT_HSB + 4)
        plan.file = (traits->hsbPasses == 2 ? HSB_TWO_PASS_FILES : HSB_ONE_PASS_FILES)[slot - SLOT_HSB];
    plan.linear = linear ? 1 : 0;
    return plan;
}

// Appends constants; a Registers layout starts each group at a vector.
void Put(FilterPassPlan &plan, std::initializer_list<float> values)
{
    for (float v : values)
        if (plan.constantCount < FILTER_PLAN_CONSTANTS) plan.constants[plan.constantCount++] = v;
}
void PutVector(FilterPassPlan &plan, const float *values)
{
    Put(plan, {values[0], values[1], values[2], values[3]});
}
void PutLuma(FilterPassPlan &plan, float fourth) { Put(plan, {FILTER_LUMA[0], FILTER_LUMA[1], FILTER_LUMA[2], fourth}); }

bool IsType(const FilterCallRecord &info, int plain, int pma)
{
    return info.kind == 0 && (info.type == plain || info.type == pma);
}

// The size of a graph (or of the texture its first piece is sampled
// from) or of a shadow map.
bool SizeOf(int handle, bool texture, int &width, int &height)
{
    if (const GRAPHDATA *graph = LookupLoadedGraph(handle)) {
        if (!texture) {
            width = graph->width, height = graph->height;
            return true;
        }
        if (graph->drawList.count <= 0 || graph->drawList.pieces[0].piece == nullptr) return false;
        const TEXTUREPIECE *piece = graph->drawList.pieces[0].piece;
        width = piece->textureWidth, height = piece->textureHeight;
        return width > 0;
    }
    if (const SHADOWMAPDATA *map = LookupShadowMap(handle, 0)) {
        width = map->width, height = map->height;
        return true;
    }
    return false;
}

// Whether a UV graph of that size has a layout the conversion knows: full,
// half or quarter width, full or half height, as the software filter's.
bool ChromaLayoutKnown(int width, int height, int uvWidth, int uvHeight)
{
    const int layouts[5][2] = {{width, height}, {width / 2, height / 2}, {width / 2, height}, {width, height / 2},
                               {width / 4, height}};
    return std::any_of(std::begin(layouts), std::end(layouts),
                       [&](const int *l) { return l[0] == uvWidth && l[1] == uvHeight; });
}

// Logs a filter shader's failure with its name (UTF-16 in 128 bytes).
int ShaderFailure(const wchar_t *format, const char *name)
{
    wchar_t wide[64] = {};
    for (int i = 0; name != nullptr && name[i] != '\0' && i < 63; ++i) wide[i] = static_cast<unsigned char>(name[i]);
    return WriteLogFormatUtf16(format, wide);
}

} // namespace

// ---- The call ----------------------------------------------------------------------------------------

FilterCallPlan PlanGraphFilterCall(const FilterCallRecord &info, const GraphFilterParamBlock &params,
                                   const FilterPlanTraits &traits)
{
    FilterCallPlan plan = {};
    const bool gauss = IsType(info, GRAPH_FILTER_GAUSS, GRAPH_FILTER_GAUSS);
    const bool hsb = IsType(info, GRAPH_FILTER_HSB, GRAPH_FILTER_PMA_HSB);
    plan.passCount = 1;
    if (GraphicsState.shaderPipeline == 1 && gauss) plan.passCount = 2;
    // The hue lock is one pass.
    if (GraphicsState.shaderPipeline == 1 && hsb && params.ints[0] != 1) plan.passCount = traits.hsbPasses;
    plan.workCopy = traits.alwaysWorkCopy != 0 || gauss || info.sourceRect[0] != info.destX ||
                            info.sourceRect[1] != info.destY
                        ? 1
                        : 0;
    // Without a fill the pixels past the threshold keep the destination's.
    plan.keepsTarget = IsType(info, GRAPH_FILTER_BRIGHT_CLIP, GRAPH_FILTER_PMA_BRIGHT_CLIP) && params.ints[1] == 0;
    // A resampling's result has the size asked, not the rectangle's; it is
    // kept, and copied, only as far as the destination reaches.
    int width = 0, height = 0;
    if (IsType(info, GRAPH_FILTER_BICUBIC, GRAPH_FILTER_LANCZOS3) && SizeOf(info.destination, false, width, height)) {
        plan.resultWidth = std::max(0, std::min(params.ints[0], width - info.destX));
        plan.resultHeight = std::max(0, std::min(params.ints[1], height - info.destY));
    }
    return plan;
}

// ---- Work textures and the graphs of a pass ------------------------------------------------------------

int GetFilterWorkGraph(FilterWorkTexturesRecord &cache, int pixelType, int width, int height, int slot)
{
    int side = 1, exponent = 0;
    while (side < std::max(width, height) && exponent < FILTER_WORK_SIDES) side <<= 1, ++exponent;
    if (exponent >= FILTER_WORK_SIDES || slot < 0 || slot > 1 || pixelType < 0 || pixelType >= FILTER_WORK_PIXEL_TYPES)
        return WriteLogFormatUtf16(L"作業用描画可能テクスチャの作成に失敗しました Size:%dx%d", side, side);
    int32_t &entry = cache.entries[pixelType * 32 + exponent * 2 + slot];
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

int FilterPixelTypeOf(int handle)
{
    if (const GRAPHDATA *graph = LookupLoadedGraph(handle)) {
        const int explicitFormat = graph->image->request.textureOption;
        if (explicitFormat >= 17 && explicitFormat <= 19) return 1;
        if (explicitFormat >= 20 && explicitFormat <= 22) return 2;
        const COLORFORMAT *format = GetColorFormatByIndex(graph->image->formatIndex);
        if (format == nullptr || format->floatFlag == 0) return 0;
        return format->channelBits == 32 ? 2 : 1;
    }
    if (const SHADOWMAPDATA *map = LookupShadowMap(handle, 0)) return map->formatFlag != 0 ? 1 : 0;
    return -1;
}

FilterPassGraphsPlan PlanFilterPassGraphs(const FilterCallRecord &info, int source, int destination,
                                          const FilterCallPlan &call, FilterWorkTexturesRecord &cache)
{
    FilterPassGraphsPlan plan = {};
    plan.work = destination;
    plan.gatherGraph = -1;
    const int sourceType = FilterPixelTypeOf(source), destinationType = FilterPixelTypeOf(destination);
    if (sourceType < 0 || destinationType < 0) {
        plan.refused = 1;
        return plan;
    }
    // Without shaders the software functions write the destination itself.
    if (GraphicsState.shaderPipeline != 1) return plan;
    const GRAPHDATA *sourceGraph = LookupLoadedGraph(source);
    const GRAPHDATA *destinationGraph = LookupLoadedGraph(destination);
    const bool drawable = destinationGraph == nullptr || destinationGraph->image->request.renderTarget != 0;
    const bool intoWork = sourceGraph != nullptr && (source == destination || !drawable);
    const bool pingPong = info.workCopy == 1 && info.passIndex % 2 == info.passCount % 2;
    const GRAPHDRAWPIECE *pieces = sourceGraph != nullptr ? sourceGraph->drawList.pieces : nullptr;
    const bool gather = sourceGraph != nullptr && info.passIndex == 0 &&
                        (sourceGraph->drawList.count != 1 || pieces[0].textureX != 0 || pieces[0].textureY != 0);
    int width = 0, height = 0;
    if (gather) {
        width = sourceGraph->width, height = sourceGraph->height;
    } else if (!FilterTextureSize(source, width, height)) {
        plan.refused = 1;
        return plan;
    }
    if (call.resultWidth > 0) {
        // The result stands at its place in the work texture as it will in
        // the destination.
        width = std::max(width, info.destX + call.resultWidth);
        height = std::max(height, info.destY + call.resultHeight);
    }
    if (intoWork || pingPong) {
        plan.work = GetFilterWorkGraph(cache, destinationType, width, height, pingPong ? 0 : 1);
        if (plan.work < 0) {
            plan.refused = 1;
            return plan;
        }
    }
    if (plan.work != destination && call.keepsTarget) {
        // The pixels the pass leaves alone show what the destination holds
        // once the result is copied back.
        const int w = info.sourceRect[2] - info.sourceRect[0], h = info.sourceRect[3] - info.sourceRect[1];
        plan.keepArea = 1;
        plan.keep = {info.destX, info.destY, info.destX + w, info.destY + h};
    }
    if (gather) {
        plan.gatherGraph = GetFilterWorkGraph(cache, sourceType, sourceGraph->width, sourceGraph->height,
                                              pingPong ? 1 : 0);
        if (plan.gatherGraph < 0) plan.refused = 1;
    }
    return plan;
}

void TransferFilterResult(const FilterCallRecord &info, int work, const FilterCallPlan &call)
{
    if (work == info.destination) return;
    const int divisor = std::max(info.scaleFactor, 1);
    const bool resampled = call.resultWidth > 0;
    const int w = resampled ? call.resultWidth : (info.sourceRect[2] - info.sourceRect[0]) / divisor;
    const int h = resampled ? call.resultHeight : (info.sourceRect[3] - info.sourceRect[1]) / divisor;
    BltScreenToGraph(work, 0, 0, info.destX, info.destY, info.destX + w, info.destY + h, info.destX, info.destY,
                     info.destination);
}

int LoadFilterArchiveShader(ARCHIVEDATA *archive, const char *name, int kind)
{
    // Names are plain ASCII bytes, looked up as such.
    constexpr TextEncoding NAME_BYTES = static_cast<TextEncoding>(32765);
    uint64_t offset = 0, size = 0;
    if (name == nullptr || GetArchiveFileInfo(archive, NAME_BYTES, name, &offset, &size) != 0 || size == 0)
        return -1;
    const void *code = static_cast<const unsigned char *>(GetArchiveMemoryImage(archive)) + offset;
    return CreateShaderFromMemoryCore(kind, code, static_cast<int>(size), 0, 0, 0);
}

// ---- Sizes and files ---------------------------------------------------------------------------------

bool FilterTextureSize(int handle, int &width, int &height) { return SizeOf(handle, true, width, height); }

const char *FilterSlotFile(int slot, const FilterPlanTraits &traits)
{
    if (slot < 0 || slot >= SLOT_MIX_PACK) return nullptr;
    return Pass(slot, false, &traits).file;
}

bool FilterGradientUsable(int gradient) { return LookupLoadedGraph(gradient) != nullptr; }

// ---- The passes --------------------------------------------------------------------------------------

FilterPassPlan PlanFilterMono(float cb, float cr)
{
    FilterPassPlan plan = Pass(SLOT_MONO, false);
    PutLuma(plan, 0.0f);
    Put(plan, {1.402f * cr, 0.34414f * cb - 0.71414f * cr, 1.772f * cb, 0.0f});
    return plan;
}

FilterPassPlan PlanFilterInvert(int pma) { return Pass(SLOT_INVERT + (pma != 0), false); }

FilterPassPlan PlanFilterPremulAlpha() { return Pass(SLOT_PREMULTIPLIED_ALPHA, false); }

FilterPassPlan PlanFilterInterpAlpha() { return Pass(SLOT_INTERPOLATED_ALPHA, false); }

FilterPassPlan PlanFilterTwoColor(float threshold, const float *lowColor, const float *highColor, int pma)
{
    if (lowColor == nullptr || highColor == nullptr) return Refused();
    FilterPassPlan plan = Pass(SLOT_TWO_COLOR + (pma != 0), false);
    PutLuma(plan, threshold / 255.0f);
    PutVector(plan, lowColor);
    PutVector(plan, highColor);
    return plan;
}

FilterPassPlan PlanFilterBrightClip(int compare, float threshold, int fillFlag, const float *fillColor, int pma)
{
    // As the software filter: any fill flag fills, and needs its colour.
    if (fillFlag != 0 && fillColor == nullptr) return Refused();
    const bool fill = fillFlag != 0;
    FilterPassPlan plan = Pass(SLOT_BRIGHT_CLIP + (compare == 5 ? 4 : 0) + (fill ? 2 : 0) + (pma != 0), false);
    Put(plan, {threshold, threshold, threshold, threshold});
    PutLuma(plan, 0.0f);
    const float none[4] = {};
    PutVector(plan, fill ? fillColor : none);
    return plan;
}

FilterPassPlan PlanFilterBrightScale(int low, int high, int pma)
{
    FilterPassPlan plan = Pass(SLOT_BRIGHTNESS_SCALE + (pma != 0), false);
    // The front end keeps the range non-empty.
    Put(plan, {static_cast<float>(low) / 255.0f, 255.0f / static_cast<float>(high != low ? high - low : 1), 0.0f,
               0.0f});
    return plan;
}

FilterPassPlan PlanFilterDownScale(const FilterCallRecord &info, int factor, const FilterPlanTraits &traits)
{
    int width = 0, height = 0;
    if (LookupLoadedGraph(info.source) == nullptr || !FilterTextureSize(info.source, width, height)) return Refused();
    factor = factor == 8 ? 8 : factor == 4 ? 4 : 2;
    // Blocks are averaged between texels: bilinear. One bilinear tap reads
    // four texels: factor 2 takes one at the block's centre, 4 and 8 take 4
    // and 16 around it, odd texels away.
    FilterPassPlan plan = Pass(SLOT_DOWN_SCALE + (factor == 4 ? 1 : factor == 8 ? 2 : 0), true);
    const int side = factor / 2;
    for (int row = 0; row < side; ++row)
        for (int column = 0; column < side; ++column) {
            const float u = static_cast<float>(2 * column - (side - 1)) / static_cast<float>(width);
            const float v = static_cast<float>(2 * row - (side - 1)) / static_cast<float>(height);
            if (Registers(traits)) Put(plan, {u, v, 0.0f, 0.0f});
            else Put(plan, {u, v});
        }
    return plan;
}

FilterPassPlan PlanFilterHsb(const FilterCallRecord &info, int kind, float hue, float saturation, float brightness,
                             int pma, const FilterPlanTraits &traits)
{
    // The hue lock is one pass; two-pass HSB brightens first, then turns
    // the hue and scales the saturation.
    const int stage = kind == 1 ? SLOT_HSB_LOCK - SLOT_HSB : traits.hsbPasses == 2 && info.passIndex == 1 ? 2 : 0;
    FilterPassPlan plan = Pass(SLOT_HSB + stage + (pma != 0), false, &traits);
    Put(plan, {hue, saturation > 0.0f ? saturation * 5.0f : saturation, brightness, 0.0f});
    Put(plan, {0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f});
    return plan;
}

FilterPassPlan PlanFilterLevel(float inLow, float inHigh, float outLow, float outHigh, int pma)
{
    const int curve = GraphFilterShaderCache()[LEVEL_GAMMA_GRAPH_SLOT];
    if (LookupLoadedGraph(curve) == nullptr) return Refused();
    // The curve is read at its texel centres: bilinear.
    FilterPassPlan plan = Pass(SLOT_LEVEL + (pma != 0), true);
    plan.secondGraph = curve;
    // An empty input range is a step at its one value: every channel from
    // there on is past it (rather than a division by zero).
    const bool empty = !(inHigh > inLow);
    Put(plan, {empty ? inLow - 0.5f / 255.0f : inLow, empty ? 1.0e6f : 1.0f / (inHigh - inLow), outLow, outHigh});
    return plan;
}

FilterPassPlan PlanFilterGradientMap(int gradient, int reverse, int pma)
{
    // Without a gradient there is no colour to map to: refused, as the
    // software filter refuses it.
    if (!FilterGradientUsable(gradient)) return Refused();
    FilterPassPlan plan = Pass(SLOT_GRADIENT_MAP + (reverse != 0 ? 2 : 0) + (pma != 0), false);
    plan.secondGraph = gradient;
    PutLuma(plan, 0.0f);
    return plan;
}

FilterPassPlan PlanFilterGauss(const FilterCallRecord &info, int width, const float *weights,
                               const FilterPlanTraits &traits)
{
    int tw = 0, th = 0;
    if (weights == nullptr || !FilterTextureSize(info.source, tw, th)) return Refused();
    // The taps read between texel pairs: bilinear.
    FilterPassPlan plan = Pass(SLOT_GAUSS + (width == 16 ? 1 : width == 32 ? 2 : 0), true);
    // Registers: the texture size, the 16 weights, a vector left empty, then
    // one offset per tap; packed: the weights, then one (u, v) per tap. The
    // k-th tap lies between the neighbours 2k - 1 and 2k texels away: across
    // in pass 0, down in pass 1.
    const bool across = info.passIndex == 0;
    if (Registers(traits)) Put(plan, {static_cast<float>(tw), static_cast<float>(th), 0.0f, 0.0f});
    for (int i = 0; i < 16; ++i) Put(plan, {weights[i]});
    if (Registers(traits)) Put(plan, {0.0f, 0.0f, 0.0f, 0.0f});
    for (int k = Registers(traits) ? 1 : 0; k < 16; ++k) {
        const float offset = k == 0 ? 0.0f : 2.0f * static_cast<float>(k) - 0.5f;
        const float u = across ? offset / static_cast<float>(tw) : 0.0f;
        const float v = across ? 0.0f : offset / static_cast<float>(th);
        if (Registers(traits)) Put(plan, {u, v, 0.0f, 0.0f});
        else Put(plan, {u, v});
    }
    return plan;
}

FilterPassPlan PlanBlendBasic(const FilterCallRecord &info, const FilterPlanTraits &traits)
{
    if (info.type < 0 || info.type >= GRAPH_BLEND_TYPE_COUNT || SLOT_FILES[SLOT_BASIC_BLEND + info.type] == nullptr)
        return Refused();
    // Blends sample between texels like any scaled draw.
    FilterPassPlan plan = Pass(SLOT_BASIC_BLEND + info.type, true);
    const float ratio = info.blendRatio;
    Put(plan, {ratio, ratio, ratio, ratio});
    if (Registers(traits)) Put(plan, {1.0f, 1.0f, 1.0f, 1.0f});
    return plan;
}

FilterPassPlan PlanFilterYuvToRgb(const FilterCallRecord &info, int uvGraph)
{
    const bool rra = info.type == GRAPH_FILTER_Y2UV2_TO_RGB_RRA || info.type == GRAPH_FILTER_Y2UV1_TO_RGB_RRA;
    // The conversions without a UV graph have their slots, but no source
    // graph is laid out to carry its chroma, and the sets hold no shader
    // for them: the load fails and says so on every call, the destination
    // untouched, as the software filter refuses them.
    if (info.type == GRAPH_FILTER_Y2UV2_TO_RGB || info.type == GRAPH_FILTER_Y2UV2_TO_RGB_RRA)
        return Pass(SLOT_YUV + (rra ? 2 : 0), false);
    const GRAPHDATA *uv = LookupLoadedGraph(uvGraph);
    const GRAPHDATA *luma = info.sourceGraph;
    int tw = 0, th = 0, utw = 0, uth = 0;
    if (uv == nullptr || luma == nullptr || !FilterTextureSize(info.source, tw, th) ||
        !FilterTextureSize(uvGraph, utw, uth))
        return Refused();
    const int w = luma->width, h = luma->height;
    if (!ChromaLayoutKnown(w, h, uv->width, uv->height)) return Refused();
    // The RRA forms convert exactly the left half: the alpha picture is the
    // right one.
    const int *r = info.sourceRect;
    if (rra && (r[0] != 0 || r[1] != 0 || r[2] != w / 2 || r[3] != h)) return Refused();
    // Slots by 2 x (alpha picture) + (UV graph given); a movie's frames by
    // their own rule.
    const int form = rra ? 1 : 0;
    FilterPassPlan plan =
        Pass(info.yuvRange == YUV_RANGE_LIMITED ? SLOT_YUV_LIMITED + form : SLOT_YUV + 2 * form + 1, false);
    plan.secondGraph = uvGraph;
    // The luma's and the UV graph's used shares of their textures (a copied
    // source keeps the graph's size at the work texture's corner).
    const float d = float(w) / float(tw), e = float(h) / float(th);
    const float f = float(uv->width) / float(utw), g = float(uv->height) / float(uth);
    Put(plan, {f / d, g / e, 0.5f * d, 0.5f * f});
    return plan;
}

FilterPassPlan PlanFilterResample(const FilterCallRecord &info, int width, int height, bool lanczos,
                                  const FilterPlanTraits &traits)
{
    int tw = 0, th = 0;
    if (width <= 0 || height <= 0 || !FilterTextureSize(info.source, tw, th)) return Refused();
    FilterPassPlan plan = Pass(lanczos ? SLOT_LANCZOS3 : SLOT_BICUBIC, false);
    const float fw = static_cast<float>(tw), fh = static_cast<float>(th);
    const float step = (lanczos ? 1.0f : 2.0f) / fw;
    if (Registers(traits)) Put(plan, {fw, fh, 0.0f, 0.0f, step, 0.0f, 0.0f, 0.0f});
    else Put(plan, {fw, fh, step, 0.0f});
    // Each corner of the output carries the reads around the matching
    // corner of the source rectangle (texels: bicubic two columns 1.5 and
    // 0.5 left, each with four rows 1.5 above to 1.5 below; Lanczos-3 one
    // column 0.5 left with six rows 2.5 above to 2.5 below); the shader
    // steps across to the other columns. Reads are point-sampled.
    const int *r = info.sourceRect;
    plan.eightTap = 1;
    for (int k = 0; k < 4; ++k) {
        const int right = k & 1, bottom = k >> 1;
        FilterEightTapCorner &v = plan.corners[k];
        v.x = static_cast<float>(info.destX + (right != 0 ? width : 0));
        v.y = static_cast<float>(info.destY + (bottom != 0 ? height : 0));
        v.rhw = 1.0f;
        v.color = 0xFFFFFFFFu;
        const float u = static_cast<float>(right != 0 ? r[2] : r[0]), t = static_cast<float>(bottom != 0 ? r[3] : r[1]);
        for (int i = 0; i < (lanczos ? 6 : 8); ++i) {
            const float column = lanczos ? -0.5f : i < 4 ? -1.5f : -0.5f;
            const float row = lanczos ? static_cast<float>(i) - 2.5f : static_cast<float>(i % 4) - 1.5f;
            v.uv[i][0] = (u + column) / fw;
            v.uv[i][1] = (t + row) / fh;
        }
    }
    return plan;
}

FilterPassPlan PlanBlendRgbaMix(const FilterCallRecord &info, int red, int green, int blue, int alpha, int pma,
                                const FilterPlanTraits &traits)
{
    int k[4] = {red, green, blue, alpha};
    // Every channel is written: a selector must name one of the eight.
    if (std::any_of(k, k + 4, [](int n) { return n < 0 || n > 7; })) return Refused();
    const int p = pma != 0 ? 1 : 0;
    FilterPassPlan plan = Pass(SLOT_MIX_BASE + p, false);
    // All from the blend graph: the same mix from the source, graphs exchanged.
    if (std::all_of(k, k + 4, [](int n) { return n >= 4; })) {
        for (int &n : k) n -= 4;
        plan.swapGraphs = 1;
    }
    if (std::all_of(k, k + 4, [](int n) { return n < 4; })) {
        plan.mixPackEntry = p + 2 * (k[3] + 4 * (k[2] + 4 * (k[1] + 4 * k[0])));
        plan.slot = SLOT_MIX_PACK + plan.mixPackEntry;
        plan.file = nullptr;
    } else {
        const bool grey = k[0] == k[1] && k[1] == k[2] && (k[0] & 3) != 3;
        const bool keep = (k[0] & 3) == 0 && (k[1] & 3) == 1 && (k[2] & 3) == 2 && k[0] == k[1] - 1 &&
                          k[1] == k[2] - 1;
        if (grey || keep) {
            // Colour from the source, alpha from the blend graph.
            if (k[0] >= 4) {
                for (int c = 0; c < 3; ++c) k[c] -= 4;
                k[3] += 4;
                plan.swapGraphs = 1;
            }
            const int a = k[3] - 4;
            std::snprintf(plan.mixName, sizeof plan.mixName, "RGBAMix_S%cS%cS%cB%c%s.pso", CHANNEL_LETTERS[k[0]],
                          CHANNEL_LETTERS[k[1]], CHANNEL_LETTERS[k[2]], CHANNEL_LETTERS[a], p != 0 ? "_PMA" : "");
            plan.slot = keep ? SLOT_MIX_KEEP + a * 2 + p : SLOT_MIX_GREY + (k[0] * 4 + a) * 2 + p;
        } else {
            std::snprintf(plan.mixName, sizeof plan.mixName, "RGBAMix_Base%s.pso", p != 0 ? "_PMA" : "");
        }
        // A composed name: the loader takes it from mixName.
        plan.file = nullptr;
    }
    if (Registers(traits)) Put(plan, {info.blendRatio, info.blendRatio, info.blendRatio, info.blendRatio});
    Put(plan, {k[0] + 0.5f, k[1] + 0.5f, k[2] + 0.5f, k[3] + 0.5f});
    return plan;
}

// ---- Shaders of the slots ----------------------------------------------------------------------------

int LoadPlannedFilterShader(const FilterPassPlan &plan, int (*load)(const char *name, int kind))
{
    int32_t &cached = GraphFilterShaderCache()[plan.slot];
    if (cached != -1 && LookupShader(cached, 0) != nullptr) return cached;
    const char *name = plan.mixName[0] != '\0' ? plan.mixName : plan.file;
    const int shader = name != nullptr ? load(name, 0) : -1;
    if (shader < 0)
        return ShaderFailure(plan.mixName[0] != '\0' ? L"RGBAMixS フィルター用シェーダーの作成に失敗しました %s"
                                                     : L"フィルター用シェーダーの作成に失敗しました %s",
                             name);
    cached = shader;
    SetHandleDeleteFlagPointer(shader, &cached);
    return shader;
}

int LoadPackedMixShader(const FilterPassPlan &plan, bool unpacked, const void *code, int size)
{
    int32_t &cached = GraphFilterShaderCache()[plan.slot];
    if (cached != -1 && LookupShader(cached, 0) != nullptr) return cached;
    if (!unpacked) return 0;
    const int shader = code != nullptr ? CreatePixelShaderFromMemory(code, size) : -1;
    if (shader < 0) return WriteLogTextUtf16(L"RGBAMixS フィルター用シェーダーの作成に失敗しました\n");
    cached = shader;
    SetHandleDeleteFlagPointer(shader, &cached);
    return shader;
}

} // namespace Quarn
