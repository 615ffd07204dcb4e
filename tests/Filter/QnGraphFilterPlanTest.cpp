// The back-end-neutral plan of the hardware filter passes, without a device:
// the slot and file each filter and blend type picks on each back end's
// shader set, the constants in each back end's layout, the channel mixes'
// shader choice, the refusals the plan shares with the software filters,
// and the call's passes.

#include "Filter/QnGraphFilterPlan.h"

#include "Graphics/QnGraphicsState.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace Quarn;

namespace {

constexpr FilterPlanTraits REGISTERS = {FilterConstantLayout::Registers, 2, 1};   // as Direct3D 9's set
constexpr FilterPlanTraits PACKED = {FilterConstantLayout::Packed, 1, 0};         // as Direct3D 11's set

std::string FileOf(const FilterPassPlan &plan)
{
    if (plan.mixName[0] != '\0') return plan.mixName;
    return plan.file != nullptr ? plan.file : "";
}

std::vector<float> ConstantsOf(const FilterPassPlan &plan)
{
    return std::vector<float>(plan.constants, plan.constants + plan.constantCount);
}

FilterCallRecord Blend(int type, float ratio)
{
    FilterCallRecord info = {};
    info.kind = 1;
    info.type = type;
    info.blendRatio = ratio;
    info.scaleFactor = 1;
    return info;
}

} // namespace

TEST(GraphFilterPlan, ABrightClipPicksItsShaderByComparisonFillAndPremultiplication)
{
    const float colour[4] = {1.0f, 0.5f, 0.0f, 0.25f};
    struct Case {
        int compare, fillFlag;
        bool colour;
        int pma;
        const char *file;
    };
    const Case cases[] = {
        {2, 0, false, 0, "BrightClipLess.pso"},
        {2, 1, true, 1, "BrightClipFillLess_PMA.pso"},
        {5, 0, true, 0, "BrightClipGreater.pso"},
        {5, 1, true, 0, "BrightClipFillGreater.pso"},
        // Any non-zero flag fills, as the software filter fills.
        {5, 2, true, 0, "BrightClipFillGreater.pso"},
        {2, -1, true, 1, "BrightClipFillLess_PMA.pso"},
        // Any comparison but 5 is "less".
        {3, 0, false, 1, "BrightClipLess_PMA.pso"},
    };
    for (const Case &c : cases) {
        const FilterPassPlan plan = PlanFilterBrightClip(c.compare, 0.5f, c.fillFlag, c.colour ? colour : nullptr, c.pma);
        ASSERT_EQ(plan.refused, 0) << c.file;
        EXPECT_EQ(FileOf(plan), c.file);
        EXPECT_EQ(plan.linear, 0) << c.file;
        // Threshold four times, the luma, then the fill colour or nothing.
        const bool fill = c.fillFlag != 0;
        const std::vector<float> want = {0.5f, 0.5f, 0.5f, 0.5f, 0.299f, 0.587f, 0.114f, 0.0f,
                                         fill ? 1.0f : 0.0f, fill ? 0.5f : 0.0f, 0.0f, fill ? 0.25f : 0.0f};
        EXPECT_EQ(ConstantsOf(plan), want) << c.file;
    }
}

TEST(GraphFilterPlan, TheRefusalsAreTheSoftwareFiltersOwn)
{
    const float colour[4] = {};
    FilterCallRecord info = Blend(GRAPH_BLEND_RGBA_MIX, 1.0f);
    const struct {
        const char *what;
        FilterPassPlan plan;
    } cases[] = {
        {"fill without a colour", PlanFilterBrightClip(5, 0.5f, 1, nullptr, 0)},
        {"any fill flag without a colour", PlanFilterBrightClip(2, 0.5f, 2, nullptr, 0)},
        {"two colour without the low colour", PlanFilterTwoColor(10.0f, nullptr, colour, 0)},
        {"two colour without the high colour", PlanFilterTwoColor(10.0f, colour, nullptr, 0)},
        {"mix selector past 7", PlanBlendRgbaMix(info, 0, 1, 2, 8, 0, PACKED)},
        {"mix selector below 0", PlanBlendRgbaMix(info, -1, 1, 2, 3, 1, REGISTERS)},
        {"basic blend of the mix type", PlanBlendBasic(Blend(GRAPH_BLEND_RGBA_MIX, 1.0f), REGISTERS)},
        {"basic blend of the premultiplied mix type", PlanBlendBasic(Blend(GRAPH_BLEND_PMA_RGBA_MIX, 1.0f), PACKED)},
        {"basic blend past the types", PlanBlendBasic(Blend(GRAPH_BLEND_TYPE_COUNT, 1.0f), PACKED)},
    };
    // A gradient map without a gradient: the renderers' suite, which has graphs.
    for (const auto &c : cases) EXPECT_EQ(c.plan.refused, 1) << c.what;
}

TEST(GraphFilterPlan, EachBackEndGetsTheConstantsInItsLayout)
{
    // Registers: every group in a vector of its own; packed: back to back.
    const FilterCallRecord add = Blend(GRAPH_BLEND_ADD, 0.25f);
    EXPECT_EQ(ConstantsOf(PlanBlendBasic(add, REGISTERS)),
              (std::vector<float>{0.25f, 0.25f, 0.25f, 0.25f, 1.0f, 1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(ConstantsOf(PlanBlendBasic(add, PACKED)), (std::vector<float>{0.25f, 0.25f, 0.25f, 0.25f}));
    EXPECT_EQ(FileOf(PlanBlendBasic(add, PACKED)), "BasBF_Add.pso");
    EXPECT_EQ(PlanBlendBasic(add, PACKED).linear, 1);
    const FilterCallRecord mix = Blend(GRAPH_BLEND_RGBA_MIX, 0.5f);
    EXPECT_EQ(ConstantsOf(PlanBlendRgbaMix(mix, 3, 7, 0, 4, 0, REGISTERS)),
              (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f, 3.5f, 7.5f, 0.5f, 4.5f}));
    EXPECT_EQ(ConstantsOf(PlanBlendRgbaMix(mix, 3, 7, 0, 4, 0, PACKED)), (std::vector<float>{3.5f, 7.5f, 0.5f, 4.5f}));
    // Layout-free filters read the same on both.
    const FilterPassPlan mono = PlanFilterMono(0.5f, -0.25f);
    EXPECT_EQ(FileOf(mono), "Mono.pso");
    EXPECT_EQ(ConstantsOf(mono), (std::vector<float>{0.299f, 0.587f, 0.114f, 0.0f, 1.402f * -0.25f,
                                                     0.34414f * 0.5f - 0.71414f * -0.25f, 1.772f * 0.5f, 0.0f}));
    const FilterPassPlan scale = PlanFilterBrightScale(51, 51, 1);
    EXPECT_EQ(FileOf(scale), "BrightnessScale_PMA.pso");
    EXPECT_EQ(ConstantsOf(scale), (std::vector<float>{0.2f, 255.0f, 0.0f, 0.0f})) << "an empty range divides by 1";
}

TEST(GraphFilterPlan, HsbTakesTwoPassesOnTheSetThatSplitsItAndOneOnTheOther)
{
    FilterCallRecord info = {};
    info.type = GRAPH_FILTER_HSB;
    struct Case {
        const FilterPlanTraits *traits;
        int kind, pass, pma;
        const char *file;
    };
    const Case cases[] = {
        {&REGISTERS, 0, 0, 0, "Hsb_RGB_TO_HSB.pso"},   {&REGISTERS, 0, 1, 0, "Hsb_HSB_TO_RGB.pso"},
        {&REGISTERS, 0, 1, 1, "Hsb_HSB_TO_RGB_PMA.pso"}, {&REGISTERS, 1, 0, 1, "Hsb_HSB_HLOCK_PMA.pso"},
        {&PACKED, 0, 0, 0, "Hsb_HSB_BASE.pso"},        {&PACKED, 0, 0, 1, "Hsb_HSB_BASE_PMA.pso"},
        {&PACKED, 1, 0, 0, "Hsb_HSB_HLOCK.pso"},
    };
    for (const Case &c : cases) {
        info.passIndex = c.pass;
        const FilterPassPlan plan = PlanFilterHsb(info, c.kind, 1.0f, 0.4f, -0.2f, c.pma, *c.traits);
        EXPECT_EQ(FileOf(plan), c.file);
        // A raised saturation is scaled five times.
        EXPECT_EQ(plan.constants[1], 2.0f) << c.file;
    }
    EXPECT_EQ(FilterSlotFile(18, REGISTERS), std::string("Hsb_HSB_TO_RGB.pso"));
    EXPECT_EQ(FilterSlotFile(18, PACKED), nullptr);

    // The call: passes only while the shader pipeline is up.
    const int32_t saved = GraphicsState.shaderPipeline;
    GraphFilterParamBlock params = {};
    info = {};
    info.type = GRAPH_FILTER_HSB;
    GraphicsState.shaderPipeline = 1;
    EXPECT_EQ(PlanGraphFilterCall(info, params, REGISTERS).passCount, 2);
    EXPECT_EQ(PlanGraphFilterCall(info, params, PACKED).passCount, 1);
    params.ints[0] = 1;   // the hue lock
    EXPECT_EQ(PlanGraphFilterCall(info, params, REGISTERS).passCount, 1);
    info.type = GRAPH_FILTER_GAUSS;
    EXPECT_EQ(PlanGraphFilterCall(info, params, PACKED).passCount, 2);
    EXPECT_EQ(PlanGraphFilterCall(info, params, PACKED).workCopy, 1);
    GraphicsState.shaderPipeline = 0;
    EXPECT_EQ(PlanGraphFilterCall(info, params, PACKED).passCount, 1);
    GraphicsState.shaderPipeline = saved;
}

TEST(GraphFilterPlan, ABrightClipKeepsTheDestinationOnlyWithoutAFillFlag)
{
    FilterCallRecord info = {};
    info.type = GRAPH_FILTER_PMA_BRIGHT_CLIP;
    GraphFilterParamBlock params = {};
    for (const int flag : {0, 1, 2, -1}) {
        params.ints[1] = flag;
        EXPECT_EQ(PlanGraphFilterCall(info, params, PACKED).keepsTarget, flag == 0 ? 1 : 0) << flag;
        EXPECT_EQ(PlanGraphFilterCall(info, params, REGISTERS).keepsTarget, flag == 0 ? 1 : 0) << flag;
    }
    // Only the Direct3D 11 set copies where nothing needs it: a filter at
    // its own place.
    info.type = GRAPH_FILTER_INVERT;
    EXPECT_EQ(PlanGraphFilterCall(info, params, PACKED).workCopy, 0);
    EXPECT_EQ(PlanGraphFilterCall(info, params, REGISTERS).workCopy, 1);
    info.destX = 3;
    EXPECT_EQ(PlanGraphFilterCall(info, params, PACKED).workCopy, 1);
}

TEST(GraphFilterPlan, AChannelMixPicksThePackANamedShaderOrTheGeneralOne)
{
    struct Case {
        int r, g, b, a, pma;
        int packEntry;       // -1: a named file
        const char *file;
        bool swapped;
    };
    const Case cases[] = {
        {0, 1, 2, 3, 0, 0 * 128 + 1 * 32 + 2 * 8 + 3 * 2, "", false},
        {2, 1, 0, 3, 1, 2 * 128 + 1 * 32 + 0 * 8 + 3 * 2 + 1, "", false},
        // All from the blend graph: the same mix from the source, exchanged.
        {4, 5, 6, 7, 0, 0 * 128 + 1 * 32 + 2 * 8 + 3 * 2, "", true},
        // The source's colour kept with a blend channel as alpha.
        {0, 1, 2, 6, 0, -1, "RGBAMix_SRSGSBBB.pso", false},
        {4, 5, 6, 3, 1, -1, "RGBAMix_SRSGSBBA_PMA.pso", true},
        // One channel as grey with a blend channel as alpha.
        {5, 5, 5, 0, 0, -1, "RGBAMix_SGSGSGBR.pso", true},
        {3, 7, 0, 4, 1, -1, "RGBAMix_Base_PMA.pso", false},
    };
    const FilterCallRecord info = Blend(GRAPH_BLEND_RGBA_MIX, 1.0f);
    for (const Case &c : cases) {
        for (const FilterPlanTraits *traits : {&REGISTERS, &PACKED}) {
            const FilterPassPlan plan = PlanBlendRgbaMix(info, c.r, c.g, c.b, c.a, c.pma, *traits);
            const std::string what = std::to_string(c.r) + std::to_string(c.g) + std::to_string(c.b) +
                                     std::to_string(c.a);
            ASSERT_EQ(plan.refused, 0) << what;
            EXPECT_EQ(plan.mixPackEntry, c.packEntry) << what;
            EXPECT_EQ(FileOf(plan), c.file) << what;
            EXPECT_EQ(plan.swapGraphs, c.swapped ? 1 : 0) << what;
        }
    }
}

// The conversions without a UV graph keep their slots and files, which no
// shader set holds: their pass is planned (not refused) so that its failed
// load is logged. A movie's frames take the limited-range shaders.
TEST(GraphFilterPlan, TheYuvConversionsWithoutAUvGraphNameShadersNoSetHolds)
{
    FilterCallRecord info = {};
    for (const auto &[type, file] : {std::pair{GRAPH_FILTER_Y2UV2_TO_RGB, "Y2uv2ToRgb.pso"},
                                     std::pair{GRAPH_FILTER_Y2UV2_TO_RGB_RRA, "Y2uv2ToRgb_RRA.pso"}}) {
        info.type = type;
        const FilterPassPlan plan = PlanFilterYuvToRgb(info, -1);
        EXPECT_EQ(plan.refused, 0) << file;
        EXPECT_EQ(FileOf(plan), file);
        EXPECT_EQ(plan.constantCount, 0) << file;
        EXPECT_EQ(plan.secondGraph, -1) << file;
    }
    EXPECT_EQ(FilterSlotFile(38, PACKED), std::string("Y2uv1ToRgb.pso"));
    EXPECT_EQ(FilterSlotFile(111, PACKED), std::string("Y2uv1ToRgbLimited.pso"));
    EXPECT_EQ(FilterSlotFile(112, REGISTERS), std::string("Y2uv1ToRgbLimited_RRA.pso"));
    EXPECT_EQ(FilterSlotFile(113, REGISTERS), nullptr);
}
