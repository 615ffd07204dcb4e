// The software colour filters: monochrome, bright clip, two colour, gradient
// map and level, each working from the 12-bit luminance or per channel, and
// the conversions to and from premultiplied alpha. The front end
// (QnGraphFilter.cpp) calls each once per filter call. Each clamps its
// parameters, hands them to its hardware dispatcher while the shader pipeline
// is up, or else locks 32-bit copies of the areas, runs its integer loop and
// writes the result back. The level filter keeps its gamma curve between
// calls: as a table for the software loop, and as a 256 x 1 graph in the
// shader slots for the back ends.

#include "Filter/QnGraphFilterPixels.h"

#include "Base/QnHandle.h"
#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphicsHw.h"
#include "Quarn/QnGraphics.h"
#include "Quarn/QnRuntime.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Quarn {

namespace {

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// The source and the destination pixel may be one.
void CopyPixel(const uint8_t *s, uint8_t *d) { std::memmove(d, s, 4); }

// The gamma curve: entry i is (i / 255) to the power 1 / gamma, times 255.
int LevelCurveValue(int i, float gamma)
{
    const float f = FloatPow(static_cast<float>(i) / 255.0f, 1.0f / gamma) * 255.0f;
    return f > 255.0f ? 255 : static_cast<int>(f);
}

float SlotFloat(int slot)
{
    float value;
    std::memcpy(&value, &GraphFilter.shaderCache[slot], sizeof value);
    return value;
}

void SetSlotFloat(int slot, float value) { std::memcpy(&GraphFilter.shaderCache[slot], &value, sizeof value); }

// Makes sure the back ends' curve graph holds the curve of this gamma; false
// when there is no graph or no curve in it to hand over.
bool PrepareLevelGammaGraph(float gamma)
{
    int32_t &graph = GraphFilter.shaderCache[LEVEL_GAMMA_GRAPH_SLOT];
    bool rebuild = std::fabs(SlotFloat(LEVEL_GAMMA_GRAPH_GAMMA_SLOT) - gamma) > 0.0001f;
    if (graph < 0 || LookupLoadedGraph(graph) == nullptr) {
        GRAPHCREATEPARAM param = {};
        InitPlainGraphCreateParams(&param, 32, 0, 0);
        const int made = CreateGraphFromParams(&param, 256, 1, 0, 0, 0, 0, 0);
        if (made < 0) return false;
        graph = made;
        // Deleting the graph (a device reset, ReleaseAllGraphs) forgets it here.
        SetHandleDeleteFlagPointer(graph, &graph);
        SetSlotFloat(LEVEL_GAMMA_GRAPH_GAMMA_SLOT, LEVEL_GAMMA_UNBUILT);
        rebuild = true;
    }
    if (rebuild) {
        BASEIMAGE image = {};
        if (CreateXrgb8BaseImage(256, 1, &image) == 0 && image.pixels != nullptr) {
            uint8_t *texel = static_cast<uint8_t *>(image.pixels);
            for (int i = 0; i < 256; ++i) std::memset(texel + i * 4, LevelCurveValue(i, gamma), 4);
            BltBitmapOrBaseImageToGraph(nullptr, nullptr, nullptr, 0, &image, nullptr, 0, 0, graph);
            SetSlotFloat(LEVEL_GAMMA_GRAPH_GAMMA_SLOT, gamma);
        }
        FreeBaseImagePixels(&image);
    }
    // Without pixels the graph keeps its older curve, if it ever had one.
    return SlotFloat(LEVEL_GAMMA_GRAPH_GAMMA_SLOT) != LEVEL_GAMMA_UNBUILT;
}

// A threshold times 4096 held where every luminance lies on one side of it,
// so that no value is beyond an int.
int LuminanceThreshold(float scaled)
{
    constexpr float LOWEST = -1.0f, HIGHEST = 1048576.0f;
    if (!(scaled > LOWEST)) return static_cast<int>(LOWEST);
    return static_cast<int>(std::min(scaled, HIGHEST));
}

} // namespace

int SoftFilterMono(FilterCallRecord *info, float cb, float cr)
{
    const float cbUnit = std::clamp(cb / 200.0f, -0.5f, 0.5f);
    const float crUnit = std::clamp(cr / 200.0f, -0.5f, 0.5f);
    if (FilterShaderPath()) {
        G_Hw_FilterMono(info, cbUnit, crUnit);
        return 0;
    }
    // The chroma's share of each channel, with 12 fraction bits.
    const int offset[3] = {
        static_cast<int>(cbUnit * 1.772f * 255.0f * 4096.0f),
        static_cast<int>((0.34414f * cbUnit - 0.71414f * crUnit) * 255.0f * 4096.0f),
        static_cast<int>(crUnit * 1.402f * 255.0f * 4096.0f),
    };
    return FilterEachPixel(info, [&offset](const uint8_t *s, const uint8_t *, uint8_t *d) {
        const int luminance = FilterLuminance(s[0], s[1], s[2]);
        for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(std::clamp((luminance + offset[c]) >> 12, 0, 255));
        d[3] = s[3];
    });
}

int SoftFilterPremultipliedAlpha(FilterCallRecord *info)
{
    if (FilterShaderPath()) {
        G_Hw_FilterPremulAlpha(info);
        return 0;
    }
    // A shift, not the premultiply table: an opaque 255 becomes 254.
    return FilterEachPixel(info, [](const uint8_t *s, const uint8_t *, uint8_t *d) {
        for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>((s[c] * s[3]) >> 8);
        d[3] = s[3];
    });
}

int SoftFilterInterpolatedAlpha(FilterCallRecord *info)
{
    if (FilterShaderPath()) {
        G_Hw_FilterInterpAlpha(info);
        return 0;
    }
    return FilterEachPixel(info, [](const uint8_t *s, const uint8_t *, uint8_t *d) {
        const unsigned a = s[3];
        for (int c = 0; c < 3; ++c) d[c] = a == 0 ? 0 : static_cast<uint8_t>(std::min(255u, 255u * s[c] / a));
        d[3] = s[3];
    });
}

int SoftFilterBrightClip(FilterCallRecord *info, int compare, float threshold, int fillFlag, const float *fillColor,
                         int pma)
{
    if (compare != 2 && compare != 5) return -1;
    // Any fill flag needs its colour.
    if (fillFlag != 0 && fillColor == nullptr) return -1;
    const float unit = Clamp01(threshold / 255.0f);
    if (FilterShaderPath()) {
        G_Hw_FilterBrightClip(info, compare, unit, fillFlag, fillColor, pma);
        return 0;
    }
    const int limit = static_cast<int>(unit * 255.0f * 4096.0f);
    uint8_t fill[4] = {};
    if (fillFlag != 0) FloatColorPixel(fillColor, pma, fill);
    // The pixels left out keep what the destination graph holds.
    if (LockGraphFilterImages(info, FILTER_DEST_COPY, -1, -1, nullptr) < 0) return -1;
    const bool greater = compare == 5;
    ForEachWorkPixel(*info, [&](const uint8_t *s, const uint8_t *, uint8_t *d) {
        const int luminance = FilterLuminanceOf(s, pma);
        if (greater ? luminance > limit : luminance < limit) {
            if (fillFlag != 0) CopyPixel(fill, d);
        } else {
            CopyPixel(s, d);
        }
    });
    return UnlockGraphFilterImages(info);
}

int SoftFilterTwoColor(FilterCallRecord *info, float threshold, const float *lowColor, const float *highColor, int pma)
{
    if (lowColor == nullptr || highColor == nullptr) return -1;
    if (FilterShaderPath()) {
        G_Hw_FilterTwoColor(info, threshold, lowColor, highColor, pma);
        return 0;
    }
    const int limit = LuminanceThreshold(threshold * 4096.0f);
    uint8_t low[4], high[4];
    FloatColorPixel(lowColor, pma, low);
    FloatColorPixel(highColor, pma, high);
    return FilterEachPixel(info, [&](const uint8_t *s, const uint8_t *, uint8_t *d) {
        CopyPixel(FilterLuminanceOf(s, pma) < limit ? low : high, d);
    });
}

int SoftFilterGradientMap(FilterCallRecord *info, int gradient, int reverse, int pma)
{
    if (FilterShaderPath()) {
        G_Hw_FilterGradientMap(info, gradient, reverse, pma);
        return 0;
    }
    int width = 0, height = 0;
    if (QueryGraphSize(gradient, &width, &height) < 0 || width <= 0) return -1;
    // The table is read before the filter's images are locked, so a graph
    // that is its own gradient gives its first row as it was.
    BASEIMAGE image = {};
    if (CopyGraphToBaseImage(gradient, &image, nullptr) < 0) return -1;
    uint8_t table[256][4];
    const uint8_t *row = FilterPixelRow(image, 0);
    uint32_t column = 0;
    for (int i = 0; i < 256; ++i, column += static_cast<uint32_t>(width)) {
        uint8_t(&entry)[4] = table[reverse ? 255 - i : i];
        std::memcpy(entry, row + (column >> 8) * 4, 4);
        for (int c = 0; c < 3; ++c) entry[c] = StoredColor(entry[c], entry[3], pma);
    }
    FreeBaseImagePixels(&image);
    // The entry's alpha replaces the source's; indices stop at 254.
    return FilterEachPixel(info, [&table, pma](const uint8_t *s, const uint8_t *, uint8_t *d) {
        CopyPixel(table[FilterLuminanceOf(s, pma) >> 12], d);
    });
}

int SoftFilterLevel(FilterCallRecord *info, float inLow, float inHigh, float gamma, float outLow, float outHigh,
                    int pma)
{
    const float inMax = Clamp01(inHigh / 255.0f), outMax = Clamp01(outHigh / 255.0f);
    const float inMin = std::min(Clamp01(inLow / 255.0f), inMax), outMin = std::min(Clamp01(outLow / 255.0f), outMax);
    const float curveGamma = std::max(0.001f, gamma);
    if (FilterShaderPath()) {
        // The back end's pass reads the curve from the graph; without one it
        // has nothing to read.
        if (!PrepareLevelGammaGraph(curveGamma)) return -1;
        G_Hw_FilterLevel(info, inMin, inMax, curveGamma, outMin, outMax, pma);
        return 0;
    }
    LevelGammaTableRecord &table = GraphFilter.levelGammaTable;
    if (std::fabs(table.gamma - curveGamma) > 0.0001f) {
        for (int i = 0; i < 256; ++i) table.curve[i] = LevelCurveValue(i, curveGamma);
        table.gamma = curveGamma;
    }
    const int inBase = static_cast<int>(inMin * 255.0f);
    const int inRange = static_cast<int>(inMax * 255.0f) - inBase;
    const int outBase = static_cast<int>(outMin * 255.0f);
    const int outRange = static_cast<int>(outMax * 255.0f) - outBase;
    // Every straight channel value's result, so that the loop divides nothing.
    uint8_t level[256];
    for (int c = 0; c < 256; ++c) {
        int index;
        if (inRange == 0) {
            // An empty input range is a step at its one value.
            index = c < inBase ? 0 : 255;
        } else {
            index = std::clamp((c - inBase) * 256 / inRange, 0, 255);
        }
        level[c] = static_cast<uint8_t>((outBase * 256 + outRange * table.curve[index]) >> 8);
    }
    if (LockGraphFilterImages(info, FILTER_DEST_WRITTEN, -1, -1, nullptr) < 0) return -1;
    if (pma) {
        ForEachWorkPixel(*info, [&level](const uint8_t *s, const uint8_t *, uint8_t *d) {
            int bgr[3];
            StraightColor(s, 1, bgr);
            for (int c = 0; c < 3; ++c) d[c] = StoredColor(level[bgr[c]], s[3], 1);
            d[3] = s[3];
        });
    } else {
        ForEachWorkPixel(*info, [&level](const uint8_t *s, const uint8_t *, uint8_t *d) {
            for (int c = 0; c < 3; ++c) d[c] = level[s[c]];
            d[3] = s[3];
        });
    }
    return UnlockGraphFilterImages(info);
}

} // namespace Quarn
