// What the software filter and blend functions share: the choice between the
// shader path and the software loop, the walk over the locked work images,
// the filters' 12-bit luminance and the premultiplied-alpha frame (colours
// read straight through the un-premultiply table and stored through the
// premultiply table with the pixel's alpha). Included by the sources of the
// per-type functions only.
#pragma once

#include "Filter/QnGraphFilter.h"
#include "Graphics/QnGraphicsState.h"
#include "Image/QnBaseImage.h"

#include <cstdint>

namespace Quarn {

// The hardware back end runs the filter when its shaders are up.
inline bool FilterShaderPath() { return GraphicsState.shaderPipeline == 1; }

inline uint8_t *FilterPixelRow(const BASEIMAGE &image, int y)
{
    return static_cast<uint8_t *>(image.pixels) + y * image.pitch;
}

// Runs pixel(source, blend, destination) over the work area, the blend
// pointer null for filters. Pixels are bytes blue, green, red, alpha.
template <class Pixel> void ForEachWorkPixel(const FilterCallRecord &info, Pixel pixel)
{
    for (int y = 0; y < info.workHeight; ++y) {
        const uint8_t *s = FilterPixelRow(info.sourceImage, y);
        const uint8_t *b = info.blendImage.pixels != nullptr ? FilterPixelRow(info.blendImage, y) : nullptr;
        uint8_t *d = FilterPixelRow(info.destImage, y);
        for (int x = 0; x < info.workWidth; ++x, s += 4, d += 4) {
            pixel(s, b, d);
            if (b != nullptr) b += 4;
        }
    }
}

// Locks the images, runs pixel over the work area and writes the result
// back; -1 when the images cannot be locked. pixel writes all four bytes of
// its destination and reads its source pixel before it does, which may be
// the same pixel.
template <class Pixel> int FilterEachPixel(FilterCallRecord *info, Pixel pixel)
{
    if (LockGraphFilterImages(info, FILTER_DEST_WRITTEN, -1, -1, nullptr) < 0) return -1;
    ForEachWorkPixel(*info, pixel);
    return UnlockGraphFilterImages(info);
}

// Luma with 12 fraction bits; the weights sum to 4094, so white gives
// 1,043,970 and the integer part never passes 254.
inline int FilterLuminance(int blue, int green, int red) { return 2404 * green + 1224 * red + 466 * blue; }

// The colour bytes of a pixel as straight colour: un-premultiplied with the
// pixel's own alpha when the image holds premultiplied colour.
inline void StraightColor(const uint8_t *pixel, int pma, int (&bgr)[3])
{
    if (pma) {
        for (int c = 0; c < 3; ++c) bgr[c] = BaseImageTables.unpremultiply[pixel[c]][pixel[3]];
    } else {
        for (int c = 0; c < 3; ++c) bgr[c] = pixel[c];
    }
}

// A computed colour byte as stored: premultiplied again with the alpha.
inline uint8_t StoredColor(int value, int alpha, int pma)
{
    return pma ? BaseImageTables.premultiply[value][alpha] : static_cast<uint8_t>(value);
}

inline int FilterLuminanceOf(const uint8_t *pixel, int pma)
{
    int bgr[3];
    StraightColor(pixel, pma, bgr);
    return FilterLuminance(bgr[0], bgr[1], bgr[2]);
}

// A colour given as four floats R, G, B, A in 0..1 as a pixel (bytes blue,
// green, red, alpha): each times 255, truncated and held to 0..255; with pma
// the colour is premultiplied once by its own alpha.
inline void FloatColorPixel(const float *rgba, int pma, uint8_t (&pixel)[4])
{
    const auto byte = [](float v) {
        const float scaled = v * 255.0f;
        return !(scaled > 0.0f) ? 0 : scaled >= 255.0f ? 255 : static_cast<int>(scaled);
    };
    pixel[3] = static_cast<uint8_t>(byte(rgba[3]));
    for (int c = 0; c < 3; ++c) pixel[c] = StoredColor(byte(rgba[2 - c]), pixel[3], pma);
}

} // namespace Quarn
