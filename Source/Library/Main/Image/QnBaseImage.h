// Internal side of the image area: helpers the image sources share (the mask
// rule, pixel addressing, raw pixel reads and writes). Programs use the public
// header Quarn/QnImage.h.
#pragma once

#include "Quarn/QnImage.h"
#include "Quarn/QnImageRead.h"
#include "File/QnFile.h"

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

// Colour bits, bytes per pixel, the five masks and their widths and shifts by
// the mask rule; the other fields of the format are left as they are.
void PlaceColorMasks(COLORFORMAT &f, int colorBits, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha,
                     uint32_t spare);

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

// ---- Module state ------------------------------------------------------------------

struct BaseImageModuleStateRecord {
    UserImageReaderFn userReaders[USER_IMAGE_READER_SLOTS];
    int32_t userReaderCount;
    int32_t initialised;
    int32_t bmpAlphaChannel;     // the BMP reader's use of the fourth byte of 32-bit pixels
    int32_t dibNoSixteenBit;     // 1: no 16-bit DIBs are made (stored inverted)
    int32_t ditherMode;          // ImageDitherMode: 0 none, 1 ordered, 2 carried error
    int32_t premultiplyOnLoad;
    int32_t transparentToAlpha;
    uint32_t transparentColor;   // 0x00RRGGBB
};
extern BaseImageModuleStateRecord BaseImageModuleState;

// Lookup tables built once by InitBaseImageModule.
struct BaseImageTablesRecord {
    uint8_t clamp[1280];             // i from -512 to 767 at index i + 512, clamped to 0..255
    int32_t yuvRows[5][256];         // 2.14 fixed point, limited range: R from Cr, G from Cb, G from Cr, B from Cb, luma
    uint8_t premultiply[256][256];   // [c][a] = c x a / 255
    uint8_t unpremultiply[256][256]; // [c][a] = min(255, c x 255 / a), 0 for a = 0
};
extern BaseImageTablesRecord BaseImageTables;

enum YuvRow { YUV_R_FROM_CR, YUV_G_FROM_CB, YUV_G_FROM_CR, YUV_B_FROM_CB, YUV_LUMA };

// One row of separate U and V samples as `count` interleaved (U, V) pairs:
// the chroma of SplitYv12FrameToPlanes, and of the movie renderer's YV12
// frames converted without the planes.
void InterleaveChromaRow(const uint8_t *u, const uint8_t *v, int count, uint8_t *pairs);

// Library start-up and end: builds the tables; -1 when already started
// (start) or not started (end).
int InitBaseImageModule();
int TermBaseImageModule();

// Platform hooks of the module's start and end (Windows/Image/QnBaseImageWin.cpp).
int BaseImageInitPlatform();
int BaseImageTermPlatform();

// The alpha image's path of a colour image: "_a" before the path's last "."
// (wherever it is), or at the end when there is none; cut to the buffer.
constexpr int ALPHA_PATH_UNITS = 1536;
void AlphaPathOf(const wchar_t *path, wchar_t (&out)[ALPHA_PATH_UNITS]);

} // namespace Quarn
