// What a hardware back end draws for one graph filter or blend, worked out
// once for both (QnGraphFilterPlan.cpp): the call's plan (passes, work
// copies, the pixels kept, a resampling's result size) and each pass's plan
// (the shader slot and its file, point or bilinear reads, the constant
// vectors, the second texture, the resampling's quad, or a refusal). Each
// back end's filter twin plans, then runs the pass the plan describes; the
// front end's gradient map refuses what the plan refuses before it hands a
// call to the hardware. Nothing here touches a device.
#pragma once

#include "Filter/QnGraphFilter.h"

#include <cstdint>

namespace Quarn {

struct ARCHIVEDATA;

// How a back end's filter shaders read their constants: every group in a
// register of its own (Direct3D 9), or the groups back to back in one
// buffer (Direct3D 11).
enum class FilterConstantLayout { Registers, Packed };

// What differs between the back ends' shader sets.
struct FilterPlanTraits {
    FilterConstantLayout layout;
    // 2: the HSB filter brightens in one pass and turns the hue in a second
    // (slots 16/17, then 18/19); 1: one shader does both (slots 16/17).
    int32_t hsbPasses;
    // Every call's passes go through work textures, not only the Gauss's
    // and those whose source rectangle moves.
    int32_t alwaysWorkCopy;
};

// The call's plan, made at G_Hw_FilterBegin.
struct FilterCallPlan {
    int32_t passCount;
    int32_t workCopy;
    // The pass leaves some pixels unwritten (bright clip without fill): a
    // work texture it draws into first takes the destination's.
    int32_t keepsTarget;
    // A resampling's result size as far as the destination holds it; 0 for
    // every other call (the result has the rectangle's size).
    int32_t resultWidth, resultHeight;
};
FilterCallPlan PlanGraphFilterCall(const FilterCallRecord &info, const GraphFilterParamBlock &params,
                                   const FilterPlanTraits &traits);

// ---- Work textures and the graphs of a pass ----

// Pixel types of the work textures: 8-bit channels, 16-bit float, 32-bit float.
constexpr int FILTER_WORK_PIXEL_TYPES = 3;
constexpr int FILTER_WORK_SIDES = 16;   // power-of-two sides 1 to 32768

// A back end's square drawable work graphs, kept between calls: entry =
// pixel type x 32 + log2 of the side x 2 + slot; an entry that is not a live
// graph is empty (a deleted graph sets -1).
struct FilterWorkTexturesRecord {
    int32_t entries[FILTER_WORK_PIXEL_TYPES * 32];
};
// A work graph of at least width x height from the cache, made on first
// use; -1 after logging.
int GetFilterWorkGraph(FilterWorkTexturesRecord &cache, int pixelType, int width, int height, int slot);
// The work-texture pixel type a graph or shadow map's pixels need; -1 for
// anything else.
int FilterPixelTypeOf(int handle);

// Where one pass reads and draws, made at G_Hw_FilterPrepareGraphs.
struct FilterPassGraphsPlan {
    int32_t refused;       // a graph is missing or no work texture could be had: -1
    int32_t work;          // the graph the pass draws into (the destination, or a work texture)
    int32_t keepArea;      // the work texture first takes the destination's pixels under keep
    RECT keep;
    int32_t gatherGraph;   // the source's pieces are first gathered into this work texture (-1: no)
};
// The pass's graphs: a work texture where the pass cannot draw into the
// destination (the source itself, a graph that is no render target) or
// the passes alternate, a second one that gathers a divided or offset
// source into one texture.
FilterPassGraphsPlan PlanFilterPassGraphs(const FilterCallRecord &info, int source, int destination,
                                          const FilterCallPlan &call, FilterWorkTexturesRecord &cache);
// Copies the result from the work graph into the destination at the
// destination position (the divided size of a down-scale, the kept size of
// a resampling); nothing when the passes drew into the destination.
void TransferFilterResult(const FilterCallRecord &info, int work, const FilterCallPlan &call);
// A "Shader" handle made from a file of the filter archive, or -1.
int LoadFilterArchiveShader(ARCHIVEDATA *archive, const char *name, int kind);

// One corner of a resampling's quad: the output position (pixel edges) and
// the eight reads the shader steps from. Laid out as the back ends' eight-
// pair vertices.
struct FilterEightTapCorner {
    float x, y, z, rhw;
    uint32_t color;
    float uv[8][2];
};

constexpr int FILTER_PLAN_CONSTANTS = 84;   // 21 vectors of four
// Entries of the positional channel-mix pack each back end carries.
constexpr int FILTER_MIX_PACK_ENTRIES = 512;

struct FilterPassPlan {
    int32_t refused;        // the twin answers -1 and draws nothing
    int32_t slot;           // the front end's shader slot
    const char *file;       // the filter archive's file of the slot, or null
    char mixName[40];       // a channel mix's composed file name (then no file)
    int32_t mixPackEntry;   // a channel mix from the positional pack, or -1
    int32_t swapGraphs;     // the mix is drawn with source and blend graph exchanged
    int32_t linear;         // 1 reads between texels (bilinear), 0 point-sampled
    int32_t secondGraph;    // the graph on the second texture stage (besides a blend's), or -1
    int32_t constantCount;  // floats of the constants used, from the first
    float constants[FILTER_PLAN_CONSTANTS];
    int32_t eightTap;       // the pass draws the corners' quad
    FilterEightTapCorner corners[4];
};

// The luminance weights of red, green and blue that the filter shaders use.
constexpr float FILTER_LUMA[3] = {0.299f, 0.587f, 0.114f};

// The size of the texture a graph (its first piece) or shadow map is sampled
// from; false for anything else.
bool FilterTextureSize(int handle, int &width, int &height);
// The filter archive's file of a slot on a back end, or null.
const char *FilterSlotFile(int slot, const FilterPlanTraits &traits);
// Whether the graph can be a gradient map's gradient: the software filter
// reads it, the passes sample it.
bool FilterGradientUsable(int gradient);

FilterPassPlan PlanFilterMono(float cb, float cr);
FilterPassPlan PlanFilterInvert(int pma);
FilterPassPlan PlanFilterPremulAlpha();
FilterPassPlan PlanFilterInterpAlpha();
FilterPassPlan PlanFilterTwoColor(float threshold, const float *lowColor, const float *highColor, int pma);
FilterPassPlan PlanFilterBrightClip(int compare, float threshold, int fillFlag, const float *fillColor, int pma);
FilterPassPlan PlanFilterBrightScale(int low, int high, int pma);
FilterPassPlan PlanFilterDownScale(const FilterCallRecord &info, int factor, const FilterPlanTraits &traits);
FilterPassPlan PlanFilterHsb(const FilterCallRecord &info, int kind, float hue, float saturation, float brightness,
                             int pma, const FilterPlanTraits &traits);
FilterPassPlan PlanFilterLevel(float inLow, float inHigh, float outLow, float outHigh, int pma);
FilterPassPlan PlanFilterGradientMap(int gradient, int reverse, int pma);
FilterPassPlan PlanFilterGauss(const FilterCallRecord &info, int width, const float *weights,
                               const FilterPlanTraits &traits);
FilterPassPlan PlanBlendBasic(const FilterCallRecord &info, const FilterPlanTraits &traits);
FilterPassPlan PlanFilterYuvToRgb(const FilterCallRecord &info, int uvGraph);
// Bicubic (lanczos false) or Lanczos-3 into a width x height result.
FilterPassPlan PlanFilterResample(const FilterCallRecord &info, int width, int height, bool lanczos,
                                  const FilterPlanTraits &traits);
FilterPassPlan PlanBlendRgbaMix(const FilterCallRecord &info, int red, int green, int blue, int alpha, int pma,
                                const FilterPlanTraits &traits);

// The filter and blend twins that plan and run the pass and do nothing
// else, for each back end to define with its own run of a plan:
// X(name, (parameters), the plan). A plan reads the back end's traits as
// `traits`.
#define QN_GRAPH_FILTER_PLANNED_TWINS(X)                                                                               \
    X(FilterMono, (FilterCallRecord * info, float cb, float cr), PlanFilterMono(cb, cr))                               \
    X(FilterInvert, (FilterCallRecord * info, int pma), PlanFilterInvert(pma))                                         \
    X(FilterPremulAlpha, (FilterCallRecord * info), PlanFilterPremulAlpha())                                           \
    X(FilterInterpAlpha, (FilterCallRecord * info), PlanFilterInterpAlpha())                                           \
    X(FilterTwoColor,                                                                                                  \
      (FilterCallRecord * info, float threshold, const float *lowColor, const float *highColor, int pma),             \
      PlanFilterTwoColor(threshold, lowColor, highColor, pma))                                                         \
    X(FilterBrightClip,                                                                                                \
      (FilterCallRecord * info, int compare, float threshold, int fillFlag, const float *fillColor, int pma),         \
      PlanFilterBrightClip(compare, threshold, fillFlag, fillColor, pma))                                              \
    X(FilterBrightScale, (FilterCallRecord * info, int low, int high, int pma), PlanFilterBrightScale(low, high, pma))  \
    X(FilterDownScale, (FilterCallRecord * info, int factor), PlanFilterDownScale(*info, factor, traits))              \
    X(FilterHsb, (FilterCallRecord * info, int kind, float hue, float saturation, float brightness, int pma),          \
      PlanFilterHsb(*info, kind, hue, saturation, brightness, pma, traits))                                            \
    X(FilterLevel,                                                                                                     \
      (FilterCallRecord * info, float inLow, float inHigh, float, float outLow, float outHigh, int pma),              \
      PlanFilterLevel(inLow, inHigh, outLow, outHigh, pma))                                                            \
    X(FilterGradientMap, (FilterCallRecord * info, int gradient, int reverse, int pma),                                \
      PlanFilterGradientMap(gradient, reverse, pma))                                                                   \
    X(BlendBasic, (FilterCallRecord * info, int), PlanBlendBasic(*info, traits))                                       \
    X(FilterYuvToRgb, (FilterCallRecord * info, int uvGraph), PlanFilterYuvToRgb(*info, uvGraph))                     \
    X(FilterBicubic, (FilterCallRecord * info, int width, int height),                                                 \
      PlanFilterResample(*info, width, height, false, traits))                                                        \
    X(FilterLanczos3, (FilterCallRecord * info, int width, int height),                                                \
      PlanFilterResample(*info, width, height, true, traits))                                                         \
    X(BlendRgbaMix, (FilterCallRecord * info, int red, int green, int blue, int alpha, int pma),                       \
      PlanBlendRgbaMix(*info, red, green, blue, alpha, pma, traits))

// One twin of the list on a back end (prefix D3D9 or D3D11) whose run of a
// plan is RunPlan(info, plan) and whose traits are PLAN.
#define QN_GRAPH_FILTER_DEFINE_PLANNED_TWIN(prefix, name, params, plan)                                               \
    int G_##prefix##_##name params                                                                                     \
    {                                                                                                                  \
        [[maybe_unused]] const FilterPlanTraits &traits = PLAN;                                                       \
        return RunPlan(info, plan);                                                                                    \
    }

// The shader of a planned pass that has a file or a composed name, loaded
// with the back end's loader into the front end's slot on first use (a
// deleted shader empties its slot); -1 after logging. Not for pack entries.
int LoadPlannedFilterShader(const FilterPassPlan &plan, int (*load)(const char *name, int kind));
// The positional channel-mix shader of the plan's pack entry, made from its
// code in memory on first use; 0 while the pack is not unpacked, -1 after
// logging.
int LoadPackedMixShader(const FilterPassPlan &plan, bool unpacked, const void *code, int size);

} // namespace Quarn
