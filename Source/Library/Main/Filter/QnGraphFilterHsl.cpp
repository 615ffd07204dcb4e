// The software hue/saturation/brightness and brightness-scale filters, both
// worked in one integer hue-saturation-lightness model: a pixel is analysed
// into its lightness, saturation and distances of each channel from the
// largest, and rebuilt from a pure colour, a saturation and a lightness. The
// front end (QnGraphFilter.cpp) calls each once per filter call; while the
// shader pipeline is up they hand their clamped values to the back end.

#include "Filter/QnGraphFilterPixels.h"

#include "Graphics/QnGraphicsHw.h"

#include <algorithm>

namespace Quarn {

namespace {

enum { BLUE, GREEN, RED };

// 256 hue units per sextant of the colour circle.
constexpr int HUE_CIRCLE = 1536;

struct HslPixel {
    int max, min, lightness, saturation;   // saturation 0..256
    int distance[3];                       // 256 (max - c) / (max - min), by channel; 0 for grey
    bool grey() const { return max == min; }
};

HslPixel Analyse(const int (&bgr)[3])
{
    HslPixel p = {};
    p.max = std::max({bgr[0], bgr[1], bgr[2]});
    p.min = std::min({bgr[0], bgr[1], bgr[2]});
    p.lightness = (p.max + p.min) >> 1;
    const int spread = p.max - p.min;
    if (spread == 0) return p;
    const int range = p.lightness > 128 ? 512 - p.max - p.min : p.max + p.min;
    p.saturation = 256 * spread / range;
    for (int c = 0; c < 3; ++c) p.distance[c] = 256 * (p.max - bgr[c]) / spread;
    return p;
}

// The pixel rebuilt from a pure colour (components 0..256), a saturation
// (0..256) and a lightness (0..255), stored with the source pixel's alpha.
void Synthesise(const int (&pure)[3], int saturation, int lightness, const uint8_t *s, uint8_t *d, int pma)
{
    const int towardsGrey = 256 - saturation;
    for (int c = 0; c < 3; ++c) {
        const int tone = pure[c] + (((128 - pure[c]) * towardsGrey) >> 8);
        const int value =
            lightness <= 128 ? (2 * lightness * tone) >> 8 : ((((255 - tone) * (lightness - 128)) * 2) >> 8) + tone;
        // Two equal maxima at lightness 128 reach 256, which is 255, not 0.
        d[c] = StoredColor(std::clamp(value, 0, 255), s[3], pma);
    }
    d[3] = s[3];
}

// The pure colour of a hue in 0..1535.
void PureColorOfHue(int hue, int (&pure)[3])
{
    const int f = hue & 255;
    // Red, green and blue of each sextant, -1 standing for f and -2 for 255 - f.
    static constexpr int SEXTANTS[6][3] = {{255, -1, 0}, {-2, 255, 0}, {0, 255, -1},
                                           {0, -2, 255}, {-1, 0, 255}, {255, 0, -2}};
    const int(&rgb)[3] = SEXTANTS[hue >> 8];
    for (int i = 0; i < 3; ++i) pure[RED - i] = rgb[i] == -1 ? f : rgb[i] == -2 ? 255 - f : rgb[i];
}

// The hue of a coloured pixel, 0..1535, red tested first.
int HueOf(const HslPixel &p, const int (&bgr)[3])
{
    const int *t = p.distance;
    int hue = bgr[RED] == p.max     ? t[BLUE] - t[GREEN]
              : bgr[GREEN] == p.max ? t[RED] - t[BLUE] + 512
                                    : t[GREEN] - t[RED] + 1024;
    return hue < 0 ? hue + HUE_CIRCLE : hue;
}

// The brightness-scale filter's pure colour: the largest channel 255, the
// second the difference of the other two's distances. Where two channels
// share the maximum, the one tested second reaches 256.
void PureColorOfPixel(const HslPixel &p, const int (&bgr)[3], int (&pure)[3])
{
    const int *t = p.distance;
    pure[BLUE] = pure[GREEN] = pure[RED] = 0;
    if (p.grey()) {
        pure[RED] = 255;
        return;
    }
    // The largest channel, and the two others in the order red, green, blue
    // turning from it.
    const int top = bgr[RED] == p.max ? RED : bgr[GREEN] == p.max ? GREEN : BLUE;
    const int next = top == RED ? GREEN : top == GREEN ? BLUE : RED;
    const int last = 3 - top - next;
    pure[top] = 255;
    if (t[last] > t[next])
        pure[next] = t[last] - t[next];
    else
        pure[last] = t[next] - t[last];
}

float ClampedFloat(float v, float low, float high) { return std::clamp(v, low, high); }

} // namespace

int SoftFilterHsb(FilterCallRecord *info, int kind, float hue, float saturation, float brightness, int pma)
{
    const float turn = ClampedFloat(hue / 360.0f, kind == 0 ? -0.5f : 0.0f, kind == 0 ? 0.5f : 1.0f);
    const float hue6 = turn * 6.0f;
    const float sat = ClampedFloat(saturation / 100.0f, -1.0f, 1.0f);
    const float bright = brightness / 100.0f;
    if (FilterShaderPath()) {
        G_Hw_FilterHsb(info, kind, hue6, sat, bright, pma);
        return 0;
    }
    const int hueStep = static_cast<int>(hue6 * 256.0f);
    const int satStep = sat > 0.0f ? static_cast<int>(sat * 5.0f * 256.0f) : static_cast<int>(sat * 256.0f);
    // Beyond +-256 the brightened channels would leave 0..255.
    const int brightStep = static_cast<int>(ClampedFloat(bright * 256.0f, -256.0f, 256.0f));
    const int fixedHue = hueStep >= HUE_CIRCLE ? hueStep - HUE_CIRCLE : hueStep;
    return FilterEachPixel(info, [&](const uint8_t *s, const uint8_t *, uint8_t *d) {
        int bgr[3];
        StraightColor(s, pma, bgr);
        for (int &c : bgr) c = brightStep > 0 ? c + (((255 - c) * brightStep) >> 8) : (c * (brightStep + 256)) >> 8;
        const HslPixel p = Analyse(bgr);
        int h = fixedHue;
        if (kind != 1) {
            h = (p.grey() ? 0 : HueOf(p, bgr)) + hueStep;
            h += h < 0 ? HUE_CIRCLE : h >= HUE_CIRCLE ? -HUE_CIRCLE : 0;
        }
        int pure[3];
        PureColorOfHue(h, pure);
        Synthesise(pure, std::min(256, ((satStep + 256) * p.saturation) >> 8), p.lightness, s, d, pma);
    });
}

int SoftFilterBrightnessScale(FilterCallRecord *info, int low, int high, int pma)
{
    const int lo = std::clamp(low, 0, 254);
    int hi = std::clamp(high, 1, 255);
    if (hi == lo) hi = lo + 1;
    if (FilterShaderPath()) {
        G_Hw_FilterBrightScale(info, lo, hi, pma);
        return 0;
    }
    // 255 with 12 fraction bits over the range; a reversed range inverts.
    const int scale = 255 * 4096 / (hi - lo);
    return FilterEachPixel(info, [&](const uint8_t *s, const uint8_t *, uint8_t *d) {
        int bgr[3];
        StraightColor(s, pma, bgr);
        const HslPixel p = Analyse(bgr);
        int pure[3];
        PureColorOfPixel(p, bgr, pure);
        Synthesise(pure, p.saturation, std::clamp(((p.lightness - lo) * scale) >> 12, 0, 255), s, d, pma);
    });
}

} // namespace Quarn
