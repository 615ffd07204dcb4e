// The simplest software filter and blend functions that the front end
// (QnGraphFilter.cpp) calls once per call: the invert filter, the RGBA mix
// blend, and bicubic and Lanczos-3 scaling, which exist on the shader path
// only. Each hands its values to its hardware dispatcher while the shader
// pipeline is up, otherwise locks 32-bit copies of the areas (bytes blue,
// green, red, alpha), runs its loop and writes the result back.

#include "Filter/QnGraphFilterPixels.h"

#include "Graphics/QnGraphicsHw.h"

#include <cstdint>

namespace Quarn {

int SoftFilterInvert(FilterCallRecord *info, int pma)
{
    if (FilterShaderPath()) {
        G_Hw_FilterInvert(info, pma);
        return 0;
    }
    if (LockGraphFilterImages(info, FILTER_DEST_WRITTEN, -1, -1, nullptr) < 0) return -1;
    const auto &p = BaseImageTables.premultiply;
    const auto &u = BaseImageTables.unpremultiply;
    if (pma) {
        ForEachWorkPixel(*info, [&](const uint8_t *s, const uint8_t *, uint8_t *d) {
            const uint8_t a = s[3];
            for (int c = 0; c < 3; ++c) d[c] = p[255 - u[s[c]][a]][a];
            d[3] = a;
        });
    } else {
        ForEachWorkPixel(*info, [](const uint8_t *s, const uint8_t *, uint8_t *d) {
            for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(255 - s[c]);
            d[3] = s[3];
        });
    }
    return UnlockGraphFilterImages(info);
}

int SoftBlendRgbaMix(FilterCallRecord *info, int red, int green, int blue, int alpha, int pma)
{
    if (FilterShaderPath()) {
        G_Hw_BlendRgbaMix(info, red, green, blue, alpha, pma);
        return 0;
    }
    // Channels left unwritten are zero.
    if (LockGraphFilterImages(info, FILTER_DEST_ZERO, -1, -1, nullptr) < 0) return -1;
    // Selector 0-3 source R, G, B, A and 4-7 the blend's, as byte offsets of
    // a pixel (blue, green, red, alpha); -1 leaves the channel unwritten.
    const auto offset = [](int selector) {
        constexpr int BYTE_OF[4] = {2, 1, 0, 3};
        return selector >= 0 && selector <= 7 ? (selector >= 4 ? 4 : 0) + BYTE_OF[selector & 3] : -1;
    };
    // Destination bytes blue, green, red, alpha.
    const int from[4] = {offset(blue), offset(green), offset(red), offset(alpha)};
    ForEachWorkPixel(*info, [&from](const uint8_t *s, const uint8_t *b, uint8_t *d) {
        for (int c = 0; c < 4; ++c)
            if (from[c] >= 0) d[c] = from[c] < 4 ? s[from[c]] : b[from[c] - 4];
    });
    return UnlockGraphFilterImages(info);
}

int SoftFilterBicubic(FilterCallRecord *info, int value1, int value2)
{
    if (FilterShaderPath()) G_Hw_FilterBicubic(info, value1, value2);
    return 0;
}

int SoftFilterLanczos3(FilterCallRecord *info, int value1, int value2)
{
    if (FilterShaderPath()) G_Hw_FilterLanczos3(info, value1, value2);
    return 0;
}

} // namespace Quarn
