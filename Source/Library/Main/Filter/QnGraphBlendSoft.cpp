// The software graph blends: every blend type but RGBA mix (which stands in
// QnGraphFilterSoft.cpp), called once per blend call by the front end
// (QnGraphFilter.cpp). While the shader pipeline is up the call goes to the
// back end; otherwise the source, blend and new destination images of the
// source rectangle's size are locked and one loop runs per formula. The
// loops come from one template over the formula number and the
// premultiplied-alpha flag, so the formulas below are the only place a blend
// differs from another. Pixels the alpha-channel forms leave out (combined
// alpha 0) keep the new image's zero.

#include "Filter/QnGraphFilterPixels.h"

#include "Graphics/QnGraphicsHw.h"
#include "Quarn/QnRuntime.h"

#include <algorithm>
#include <utility>

namespace Quarn {

namespace {

// Blend types 17-33 are 0-16 on premultiplied colour.
constexpr int BLEND_FORMULAS = GRAPH_BLEND_PMA_FIRST;

int SoftLightTarget(int s, int b)
{
    const float blend = static_cast<float>(b) / 255.0f;
    const float exponent = b >= 128 ? 0.5f / blend : 2.0f * (1.0f - blend);
    const float v = 255.0f * FloatPow(static_cast<float>(s) / 255.0f, exponent);
    return !(v > 0.0f) ? 0 : v >= 255.0f ? 255 : static_cast<int>(v);
}

// The light formulas' upper half, shared by overlay and hard light: they
// differ only in which of the two channels picks the half.
int LightUpperHalf(int s, int b) { return std::min(((2 * (256 * b + (256 - b) * s)) >> 8) - 255, 255); }

// The colour the source channel s moves towards over the blend channel b.
template <int Formula> int BlendTarget(int s, int b)
{
    if constexpr (Formula == GRAPH_BLEND_NORMAL) return b;
    else if constexpr (Formula == GRAPH_BLEND_MULTIPLE) return (b * s) >> 8;
    // Source minus blend, not the absolute difference.
    else if constexpr (Formula == GRAPH_BLEND_DIFFERENCE) return std::max(s - b, 0);
    else if constexpr (Formula == GRAPH_BLEND_ADD) return std::min(s + b, 255);
    else if constexpr (Formula == GRAPH_BLEND_SCREEN) return 255 - (((255 - b) * (255 - s)) >> 8);
    else if constexpr (Formula == GRAPH_BLEND_OVERLAY) return s < 128 ? (2 * b * s) >> 8 : LightUpperHalf(s, b);
    else if constexpr (Formula == GRAPH_BLEND_DODGE) return b == 255 ? 255 : std::min(256 * s / (255 - b), 255);
    // The quotient is negative and truncates toward zero.
    else if constexpr (Formula == GRAPH_BLEND_BURN) return std::max(255 + 256 * (s - 255) / (b + 1), 0);
    else if constexpr (Formula == GRAPH_BLEND_DARKEN) return std::min(s, b);
    else if constexpr (Formula == GRAPH_BLEND_LIGHTEN) return std::max(s, b);
    else if constexpr (Formula == GRAPH_BLEND_SOFT_LIGHT) return GraphFilter.softLightTable[b][s];
    else if constexpr (Formula == GRAPH_BLEND_HARD_LIGHT) return b < 128 ? (2 * s * b) >> 8 : LightUpperHalf(s, b);
    else return std::min((2 * ((128 - b) * s + 128 * b)) >> 8, 255);   // exclusion
}

// s moved towards x by k / 65536; the product can be negative, the shift
// floors it.
inline int Mix(int s, int x, int k) { return (s * 65536 + (x - s) * k) >> 16; }

struct BlendWeights {
    int ratio;   // the blend ratio times 256, 0-256
};

template <int Formula, bool Pma> void BlendPixel(const uint8_t *s, const uint8_t *b, uint8_t *d, BlendWeights w)
{
    const auto &premultiply = BaseImageTables.premultiply;
    const auto &unpremultiply = BaseImageTables.unpremultiply;
    const int sa = s[3], ba = b[3];
    const auto straight = [&](const uint8_t *pixel, int c) { return Pma ? unpremultiply[pixel[c]][pixel[3]] : pixel[c]; };
    if constexpr (Formula <= GRAPH_BLEND_EXCLUSION) {
        const int k = w.ratio * ba;
        for (int c = 0; c < 3; ++c) {
            const int sc = straight(s, c);
            const int mixed = Mix(sc, BlendTarget<Formula>(sc, straight(b, c)), k);
            d[c] = Pma ? premultiply[mixed][sa] : static_cast<uint8_t>(mixed);
        }
        d[3] = static_cast<uint8_t>(sa);
    } else if constexpr (Formula == GRAPH_BLEND_NORMAL_ALPHA_CH || Formula == GRAPH_BLEND_ADD_ALPHA_CH) {
        const int v = (w.ratio * ba) >> 8, keep = 256 - v;
        const unsigned combined = static_cast<unsigned>(sa * keep + 256 * v);
        if constexpr (Formula == GRAPH_BLEND_NORMAL_ALPHA_CH) {
            if (combined == 0) return;
            const unsigned da = combined >> 8;
            for (int c = 0; c < 3; ++c) {
                const unsigned value =
                    (static_cast<unsigned>(straight(s, c) * sa * keep) + 256u * v * straight(b, c)) / combined;
                d[c] = Pma ? premultiply[value & 0xFF][da] : static_cast<uint8_t>(value);
            }
            d[3] = static_cast<uint8_t>(da);
        } else {
            const unsigned da = combined >> 8;
            if (da == 0) return;
            for (int c = 0; c < 3; ++c) {
                const unsigned value =
                    std::min((static_cast<unsigned>(straight(s, c) * sa) + static_cast<unsigned>(straight(b, c) * v)) / da,
                             255u);
                d[c] = Pma ? premultiply[value][da] : static_cast<uint8_t>(value);
            }
            d[3] = static_cast<uint8_t>(da);
        }
    } else {
        // Multiple_AOnly: only alpha is blended, weighted by the ratio alone.
        const int da = (sa * 65536 + (((ba * sa) >> 8) - sa) * w.ratio * 255) >> 16;
        for (int c = 0; c < 3; ++c) d[c] = Pma ? premultiply[unpremultiply[s[c]][sa]][da] : s[c];
        d[3] = static_cast<uint8_t>(da);
    }
}

template <int Formula, bool Pma> void BlendLoop(const FilterCallRecord &info, BlendWeights w)
{
    ForEachWorkPixel(info, [w](const uint8_t *s, const uint8_t *b, uint8_t *d) { BlendPixel<Formula, Pma>(s, b, d, w); });
}

using BlendLoopFunction = void (*)(const FilterCallRecord &, BlendWeights);

// [formula][premultiplied]; RGBA mix has no formula here.
template <size_t... Formula> constexpr auto MakeBlendLoops(std::index_sequence<Formula...>)
{
    struct Table {
        BlendLoopFunction loops[BLEND_FORMULAS][2];
    };
    return Table{{{Formula == GRAPH_BLEND_RGBA_MIX ? nullptr : &BlendLoop<int(Formula), false>,
                   Formula == GRAPH_BLEND_RGBA_MIX ? nullptr : &BlendLoop<int(Formula), true>}...}};
}

constexpr auto BLEND_LOOPS = MakeBlendLoops(std::make_index_sequence<BLEND_FORMULAS>());

} // namespace

int SoftBlendBasic(FilterCallRecord *info, int pma)
{
    if (FilterShaderPath()) {
        G_Hw_BlendBasic(info, pma);
        return 0;
    }
    const bool premultiplied = info->type >= GRAPH_BLEND_PMA_FIRST || pma != 0;
    const int formula = info->type >= GRAPH_BLEND_PMA_FIRST ? info->type - GRAPH_BLEND_PMA_FIRST : info->type;
    if (formula < 0 || formula >= BLEND_FORMULAS) return -1;
    const BlendLoopFunction loop = BLEND_LOOPS.loops[formula][premultiplied ? 1 : 0];
    if (loop == nullptr) return -1;
    if (formula == GRAPH_BLEND_SOFT_LIGHT && !GraphFilter.softLightTableBuilt) {
        for (int b = 0; b < 256; ++b)
            for (int s = 0; s < 256; ++s) GraphFilter.softLightTable[b][s] = static_cast<uint8_t>(SoftLightTarget(s, b));
        GraphFilter.softLightTableBuilt = 1;
    }
    const BlendWeights weights = {static_cast<int>(info->blendRatio * 256.0f)};
    // The alpha-channel forms leave pixels out, which stay zero; every other
    // form writes each pixel whole after reading its source pixel.
    const bool leavesPixels = formula == GRAPH_BLEND_NORMAL_ALPHA_CH || formula == GRAPH_BLEND_ADD_ALPHA_CH;
    if (LockGraphFilterImages(info, leavesPixels ? FILTER_DEST_ZERO : FILTER_DEST_WRITTEN, -1, -1, nullptr) < 0)
        return -1;
    loop(*info, weights);
    return UnlockGraphFilterImages(info);
}

} // namespace Quarn
