// Internal side of the image area: helpers the image sources share (the mask
// rule, pixel addressing, raw pixel reads and writes). Programs use the public
// header Quarn/QnImage.h.
#pragma once

#include "Quarn/QnImage.h"

#include <cstdint>
#include <cstring>

namespace Quarn {

// The mask rule: the shift is the lowest set bit, the width the run of set
// bits from there up to the first gap (bits past a gap do not count).
struct MaskPlace {
    uint8_t shift;
    uint8_t width;
};
constexpr MaskPlace PlaceOfMask(uint32_t mask)
{
    if (mask == 0) return {0, 0};
    uint8_t shift = 0;
    while (((mask >> shift) & 1u) == 0) ++shift;
    uint8_t width = 0;
    while (shift + width < 32 && ((mask >> (shift + width)) & 1u) != 0) ++width;
    return {shift, width};
}

// All bits of a pixel value of the given depth.
constexpr uint32_t DepthBits(int colorBits)
{
    return colorBits >= 32 ? 0xFFFFFFFFu : (1u << colorBits) - 1u;
}

// The largest value of a channel of the given width.
constexpr uint32_t ChannelMax32(int width) { return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u; }

inline bool IsFloatFormat(const COLORFORMAT &f) { return f.channelCount != 0 && f.channelBits != 0 && f.floatFlag != 0; }
inline bool IsChannelFormat(const COLORFORMAT &f) { return f.channelCount != 0 && f.channelBits != 0; }

// A pixel value of 1 to 4 bytes, little-endian.
inline uint32_t ReadPixelValue(const uint8_t *p, int bytes)
{
    switch (bytes) {
    case 1: return p[0];
    case 2: return uint32_t(p[0]) | uint32_t(p[1]) << 8;
    case 3: return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    default: { uint32_t v; std::memcpy(&v, p, 4); return v; }
    }
}
inline void WritePixelValue(uint8_t *p, int bytes, uint32_t v)
{
    for (int i = 0; i < bytes && i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The pixel's address, or null when x, y lie outside the image (negative
// values included) or the image has no pixels.
inline uint8_t *PixelAddress(const BASEIMAGE &image, int x, int y)
{
    if (image.pixels == nullptr || uint32_t(x) >= uint32_t(image.width) || uint32_t(y) >= uint32_t(image.height))
        return nullptr;
    return static_cast<uint8_t *>(image.pixels) + ptrdiff_t(y) * image.pitch + ptrdiff_t(x) * image.format.bytesPerPixel;
}

} // namespace Quarn
