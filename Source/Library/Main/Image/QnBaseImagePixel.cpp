// Pixel access and colour packing: r, g, b, a values to pixel values of a
// COLORFORMAT and back, half floats, single pixels and palette entries of a
// BASEIMAGE, rectangle fills, and the questions about formats and images
// (equal formats, data size, palette indices and alpha values in use). Every
// other image and drawing source builds on these.
//
// Single pixels come in four kinds: per-channel float (half or single),
// per-channel 16-bit integer (read as value >> 8 and written as v x 257, the
// same narrowing and widening the converter uses), palette (every 1-byte
// format) and packed 2- to 4-byte values.

#include "Image/QnBaseImage.h"

#include <algorithm>
#include <cstring>

namespace Quarn {

namespace {

// (v x 255) / (2^width - 1), the exact widening to 8 bits; width 0 gives 0.
inline int WidenTo8(uint32_t value, int width)
{
    // Width 0 means the format has no such channel, so that channel reads as 0. Every other width
    // divides by ChannelMax32(width).
    if (width == 0) return 0;
    // The 64-bit product keeps value x 255 from overflowing for wide channels. With the divisor 31
    // that the comment above gives for width 5, the value 31 gives 255 and the value 16 gives 16 x
    // 255 / 31 = 131, since integer division truncates.
    return int(uint64_t(value) * 255 / ChannelMax32(width));
}

// An 8-bit value truncated to width bits (or widened by a left shift above 8).
inline uint32_t NarrowFrom8(int value, int width)
{
    const uint32_t v = uint32_t(value);
    // Width 5 turns 200 into 200 >> 3 = 25. Width 10 turns it into 200 << 2 = 800 with the low
    // bits zero, so 255 widens to 1020 rather than 1023.
    return width <= 8 ? v >> (8 - width) : v << (width - 8);
}

uint32_t NearestPaletteIndex(const COLORFORMAT &f, int r, int g, int b)
{
    // All 256 entries, whatever the image's highest index; only a strictly
    // smaller distance replaces the best, so ties keep the lowest index.
    uint32_t best = 0, bestDistance = 0xFFFFFF;
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t e = f.palette[i];
        const int dr = int((e >> 16) & 0xFF) - r, dg = int((e >> 8) & 0xFF) - g, db = int(e & 0xFF) - b;
        // With r, g and b in 0-255 the largest distance is 3 x 255^2 = 195075. That is below the
        // starting 0xFFFFFF, so entry 0 always sets the first best.
        const uint32_t d = uint32_t(dr * dr + dg * dg + db * db);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

// Unsupported covers float channels that are neither 16 nor 32 bits wide, and non-channel formats
// of 0 or more than 4 bytes per pixel.
enum class PixelKind { Float16, Float32, Int16Channels, Palette, Packed, Unsupported };

// Channel formats are tested first. A non-float channel format whose channels are not 16 bits
// falls through to the byte-count tests, so a 4-byte one is handled as Packed and a 1-byte one as
// Palette.
PixelKind KindOf(const COLORFORMAT &f)
{
    if (IsChannelFormat(f)) {
        if (f.floatFlag != 0) {
            if (f.channelBits == 16) return PixelKind::Float16;
            if (f.channelBits == 32) return PixelKind::Float32;
            return PixelKind::Unsupported;
        }
        if (f.channelBits == 16) return PixelKind::Int16Channels;
    }
    if (f.bytesPerPixel == 1) return PixelKind::Palette;
    if (f.bytesPerPixel >= 2 && f.bytesPerPixel <= 4) return PixelKind::Packed;
    return PixelKind::Unsupported;
}

// The cap keeps the four-entry rgba and output arrays from being overrun. Channels past the fourth
// are never read or written.
int ChannelsOf(const COLORFORMAT &f) { return std::min<int>(f.channelCount, 4); }

// Channel i sits at byte 2i or 4i. The memcpy lifts any alignment requirement on p. Every kind
// other than Float16 is read as a 32-bit float, so callers pass only the two float kinds.
float ReadFloatChannel(const uint8_t *p, PixelKind kind, int i)
{
    if (kind == PixelKind::Float16) {
        uint16_t h;
        std::memcpy(&h, p + 2 * i, 2);
        return HalfFloatToFloat(h);
    }
    float v;
    std::memcpy(&v, p + 4 * i, 4);
    return v;
}

void WriteFloatChannel(uint8_t *p, PixelKind kind, int i, float v)
{
    if (kind == PixelKind::Float16) {
        const uint16_t h = FloatToHalfFloat(v);
        std::memcpy(p + 2 * i, &h, 2);
    } else {
        std::memcpy(p + 4 * i, &v, 4);
    }
}

// The 16-bit channel is read in native byte order, without any alignment requirement.
uint16_t ReadU16(const uint8_t *p, int i)
{
    uint16_t v;
    std::memcpy(&v, p + 2 * i, 2);
    return v;
}

void WriteU16(uint8_t *p, int i, uint16_t v) { std::memcpy(p + 2 * i, &v, 2); }

// A DXT image is decoded in place on first single-pixel use; it stays
// compressed when that fails.
bool CanAddressPixels(BASEIMAGE &image) { return DecompressDxtBaseImage(&image, 1) == 0; }

// Writes one pixel of r, g, b, a (0-255) in the image's format.
int EncodePixel(const COLORFORMAT &f, const int rgba[4], uint8_t *p)
{
    // rgba holds r, g, b, a in that order. Channel formats take only as many entries as ChannelsOf
    // allows.
    const PixelKind kind = KindOf(f);
    switch (kind) {
    case PixelKind::Float16:
    case PixelKind::Float32:
        // No clamping is done here: 300 is stored as about 1.176, and -10 is stored as a negative
        // value.
        for (int i = 0; i < ChannelsOf(f); ++i) WriteFloatChannel(p, kind, i, float(rgba[i]) / 255.0f);
        return 0;
    case PixelKind::Int16Channels:
        // Clamped first, then x 257: 255 becomes 65535 and 128 becomes 32896. Reading 32896 back
        // with >> 8 gives 128 again.
        for (int i = 0; i < ChannelsOf(f); ++i) WriteU16(p, i, uint16_t(std::clamp(rgba[i], 0, 255) * 257));
        return 0;
    case PixelKind::Palette:
    case PixelKind::Packed:
        // For 1-byte formats PackFormatColor returns the nearest palette index, so that index byte
        // is written. Other formats get their packed value written over bytesPerPixel bytes.
        WritePixelValue(p, f.bytesPerPixel, PackFormatColor(&f, rgba[0], rgba[1], rgba[2], rgba[3]));
        return 0;
    default:
        // The pixel is left untouched when the format is unsupported.
        return -1;
    }
}

// The result is truncated, not rounded: 0.5 gives int(127.5) = 127, and only exactly 1.0 reaches
// 255.
int FloatToByteClamped(float v)
{
    if (v < 0.0f) return 0;
    if (v > 1.0f) return 255;
    return int(v * 255.0f);
}

// Clips x, width against the limit without overflow: a negative x shortens
// the width, the rest is cut at the limit. False when nothing is left.
bool ClipSpan(int x, int width, int limit, int &outX, int &outWidth)
{
    // 64-bit arithmetic keeps x + width from overflowing int. For x = -3, width 10, limit 5: count
    // becomes 7 and start 0, then 0 + 7 > 5 cuts count to 5. For x = 8 with limit 5, count becomes
    // -3 and the span is rejected.
    int64_t start = x, count = width;
    if (start < 0) {
        count += start;
        start = 0;
    }
    if (start + count > limit) count = int64_t(limit) - start;
    if (count <= 0) return false;
    outX = int(start);
    outWidth = int(count);
    return true;
}

// Runs rowFn(row pointer, byte count of the clipped span) over the clipped
// rectangle of a plain image.
template <typename RowFn>
int ForClippedRect(BASEIMAGE *image, int x, int y, int width, int height, RowFn rowFn)
{
    // A rectangle that lies entirely outside the image returns -1, just as a missing, compressed
    // or empty image does.
    if (image->pixels == nullptr || image->format.compressedCode != 0 || width <= 0 || height <= 0) return -1;
    int cx, cy, cw, ch;
    if (!ClipSpan(x, width, image->width, cx, cw) || !ClipSpan(y, height, image->height, cy, ch)) return -1;
    const int bpp = image->format.bytesPerPixel;
    uint8_t *base = static_cast<uint8_t *>(image->pixels);
    // cw is a pixel count, so rowFn scales it by bytes per pixel itself. pitch is the byte
    // distance between rows, and the ptrdiff_t products keep large offsets from overflowing int.
    for (int row = 0; row < ch; ++row)
        rowFn(base + ptrdiff_t(cy + row) * image->pitch + ptrdiff_t(cx) * bpp, cw);
    return 0;
}

// The one pixel value every pixel of a fill receives (a 1-byte image takes r
// as the raw index).
int FillPattern(const COLORFORMAT &f, int r, int g, int b, int a, uint8_t pattern[16])
{
    // The 16-byte pattern bounds the pixel size, so a larger format can never be encoded past the
    // buffer. A 0-byte format has nothing to fill.
    if (f.bytesPerPixel == 0 || f.bytesPerPixel > 16) return -1;
    // A fill of a palette image stores r unchanged as the index, with no nearest-colour search.
    // SetBaseImagePixelRgba, by contrast, does search.
    if (f.bytesPerPixel == 1) {
        pattern[0] = uint8_t(r);
        return 0;
    }
    const int rgba[4] = {r, g, b, a};
    // A kind EncodePixel cannot write, such as a 5- to 16-byte packed format, makes the whole fill
    // return -1 before any pixel changes.
    return EncodePixel(f, rgba, pattern);
}

void FillRow(uint8_t *row, int count, const uint8_t *pattern, int bpp)
{
    // One-byte pixels fill the row with a single memset. Wider pixels copy the pattern once per
    // pixel.
    if (bpp == 1) {
        std::memset(row, pattern[0], size_t(count));
        return;
    }
    for (int i = 0; i < count; ++i) std::memcpy(row + ptrdiff_t(i) * bpp, pattern, size_t(bpp));
}

} // namespace

// ---- Colour packing ------------------------------------------------------------

uint32_t PackFormatColor(const COLORFORMAT *f, int r, int g, int b, int a)
{
    // Alpha plays no part in the palette search.
    if (f->bytesPerPixel == 1) return NearestPaletteIndex(*f, r, g, b);
    // << binds tighter than &, so each channel is shifted before it is masked, and spare bits are
    // always set. Take red shift 11 width 5, green shift 5 width 6, blue shift 0 width 5, with r
    // 255, g 128, b 0: that gives 31 << 11 | 32 << 5 | 0 = 0xFC00.
    uint32_t v = (NarrowFrom8(r, f->redWidth) << f->redShift & f->redMask) |
                 (NarrowFrom8(g, f->greenWidth) << f->greenShift & f->greenMask) |
                 (NarrowFrom8(b, f->blueWidth) << f->blueShift & f->blueMask) | f->spareMask;
    // Alpha is added only when the format has alpha bits. Otherwise a is ignored.
    if (f->alphaWidth != 0) v |= NarrowFrom8(a, f->alphaWidth) << f->alphaShift & f->alphaMask;
    return v;
}

int UnpackFormatColor(const COLORFORMAT *f, uint32_t value, int *r, int *g, int *b, int *a)
{
    const uint32_t rv = (value & f->redMask) >> f->redShift, gv = (value & f->greenMask) >> f->greenShift,
                   bv = (value & f->blueMask) >> f->blueShift, av = (value & f->alphaMask) >> f->alphaShift;
    int outR, outG, outB, outA;
    // When r, g and b are all 8 bits the values are copied straight out; WidenTo8 would give the
    // same result for width 8. Alpha is still widened if it is not 8 bits.
    if (f->redWidth == 8 && f->greenWidth == 8 && f->blueWidth == 8) {
        outR = int(rv);
        outG = int(gv);
        outB = int(bv);
        // A format without alpha bits reads alpha as 0, through WidenTo8's width-0 case.
        outA = f->alphaWidth == 8 ? int(av) : WidenTo8(av, f->alphaWidth);
    } else {
        outR = WidenTo8(rv, f->redWidth);
        outG = WidenTo8(gv, f->greenWidth);
        outB = WidenTo8(bv, f->blueWidth);
        outA = WidenTo8(av, f->alphaWidth);
    }
    if (r != nullptr) *r = outR;
    if (g != nullptr) *g = outG;
    if (b != nullptr) *b = outB;
    if (a != nullptr) *a = outA;
    // Null output pointers are skipped, and the function always returns 0.
    return 0;
}

uint32_t ConvertColorValue(const COLORFORMAT *dst, const COLORFORMAT *src, uint32_t value)
{
    // When bit count and all four masks match, the value passes through unchanged except that the
    // destination's spare bits are set.
    if (dst->colorBits == src->colorBits && dst->redMask == src->redMask && dst->greenMask == src->greenMask &&
        dst->blueMask == src->blueMask && dst->alphaMask == src->alphaMask)
        return value | dst->spareMask;
    // Each channel by mask and shift, narrowed by a right shift or widened by
    // a left shift (zero low bits).
    auto move = [value](uint32_t srcMask, int srcShift, int srcWidth, uint32_t dstMask, int dstShift, int dstWidth) {
        uint32_t v = (value & srcMask) >> srcShift;
        // Narrowing truncates and widening leaves the low bits zero. An 8-bit 200 becomes 5-bit
        // 25, and 5-bit 31 widens to 248 rather than 255.
        v = srcWidth >= dstWidth ? v >> (srcWidth - dstWidth) : v << (dstWidth - srcWidth);
        return v << dstShift & dstMask;
    };
    uint32_t out = move(src->redMask, src->redShift, src->redWidth, dst->redMask, dst->redShift, dst->redWidth) |
                   move(src->greenMask, src->greenShift, src->greenWidth, dst->greenMask, dst->greenShift, dst->greenWidth) |
                   move(src->blueMask, src->blueShift, src->blueWidth, dst->blueMask, dst->blueShift, dst->blueWidth);
    if (dst->alphaWidth != 0) {
        // A source without alpha gives a fully opaque destination, with every destination alpha
        // bit set.
        if (src->alphaWidth == 0)
            out |= dst->alphaMask;
        else
            out |= move(src->alphaMask, src->alphaShift, src->alphaWidth, dst->alphaMask, dst->alphaShift, dst->alphaWidth);
    }
    return out | dst->spareMask;
}

uint32_t PackArgbBytes(int r, int g, int b, int a)
{
    // Each channel is cut to its low byte by the masks, laid out as 0xAARRGGBB: r 0x12, g 0x34, b
    // 0x56, a 0x78 gives 0x78123456.
    return (uint32_t(b) & 0xFF) | (uint32_t(g) << 8 & 0xFFFF) | (uint32_t(r) << 16 & 0xFFFFFF) | uint32_t(a) << 24;
}

// The same pointer is returned so the call can be used inside an expression.
FLOAT4COLOR *SetFloat4Color(FLOAT4COLOR *color, float r, float g, float b, float a)
{
    color->r = r;
    color->g = g;
    color->b = b;
    color->a = a;
    return color;
}

// ---- Half floats ------------------------------------------------------------------

float HalfFloatToFloat(uint16_t value)
{
    // Only positive zero takes this shortcut. Without it the rebias below would turn 0 into a
    // nonzero float.
    if (value == 0) return 0.0f;
    // Rebias the exponent by 112; infinities, NaNs and denormals get no
    // special treatment.
    const uint32_t bits = uint32_t(value & 0x8000) << 16 | ((uint32_t(value & 0x7FFF) << 13) + 0x38000000u);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

uint16_t FloatToHalfFloat(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    if (bits == 0) return 0;
    const uint32_t sign = (bits >> 16) & 0x8000;
    const int exponent8 = int((bits >> 23) & 0xFF);
    // The top 10 of the float's 23 mantissa bits are kept, truncated with no rounding.
    const uint32_t mantissa = (bits >> 13) & 0x3FF;
    // 112 is the float bias 127 minus the half bias 15. For 1.0f = 0x3F800000, exponent8 is 127, e
    // is 15 and the mantissa is 0, so the result is 15 << 10 = 0x3C00.
    const int e = exponent8 - 112;
    if (e < 0) return 0;   // too small for a half: zero, sign dropped
    // Finite floats beyond the half range become infinity; a float infinity
    // or NaN keeps its mantissa bits.
    if (exponent8 == 255) return uint16_t(sign | 0x7C00 | mantissa);
    if (e >= 31) return uint16_t(sign | 0x7C00);
    return uint16_t(sign | uint32_t(e) << 10 | mantissa);
}

// ---- Single pixels and palette entries ---------------------------------------------

int GetBaseImagePixelRgba(BASEIMAGE *image, int x, int y, int *r, int *g, int *b, int *a)
{
    // This may replace a DXT image's pixels with decoded ones, which is why the image is not
    // const.
    if (!CanAddressPixels(*image)) return -1;
    const uint8_t *p = PixelAddress(*image, x, y);
    if (p == nullptr) return -1;
    const COLORFORMAT &f = image->format;
    // Null outputs are skipped. For channel formats with fewer than four channels, the outputs
    // past the last channel are left as the caller set them.
    int *outs[4] = {r, g, b, a};
    const PixelKind kind = KindOf(f);
    switch (kind) {
    case PixelKind::Float16:
    case PixelKind::Float32:
        // x 255 truncated toward zero, not clamped: 2.0 reads as 510.
        for (int i = 0; i < ChannelsOf(f); ++i)
            if (outs[i] != nullptr) *outs[i] = int(ReadFloatChannel(p, kind, i) * 255.0f);
        return 0;
    case PixelKind::Int16Channels:
        for (int i = 0; i < ChannelsOf(f); ++i)
            if (outs[i] != nullptr) *outs[i] = ReadU16(p, i) >> 8;
        return 0;
    case PixelKind::Palette: {
        // The pixel byte can index any of the 256 entries, which are laid out as 0xAARRGGBB.
        const uint32_t e = f.palette[*p];
        const int values[4] = {int((e >> 16) & 0xFF), int((e >> 8) & 0xFF), int(e & 0xFF), int(e >> 24)};
        for (int i = 0; i < 4; ++i)
            if (outs[i] != nullptr) *outs[i] = values[i];
        return 0;
    }
    case PixelKind::Packed:
        return UnpackFormatColor(&f, ReadPixelValue(p, f.bytesPerPixel), r, g, b, a);
    default:
        return -1;
    }
}

int GetBaseImagePixelF(BASEIMAGE *image, int x, int y, float *r, float *g, float *b, float *a)
{
    if (!CanAddressPixels(*image)) return -1;
    const uint8_t *p = PixelAddress(*image, x, y);
    if (p == nullptr) return -1;
    const COLORFORMAT &f = image->format;
    float *outs[4] = {r, g, b, a};
    const PixelKind kind = KindOf(f);
    // Float channels are returned as stored, with no scaling or clamping.
    if (kind == PixelKind::Float16 || kind == PixelKind::Float32) {
        for (int i = 0; i < ChannelsOf(f); ++i)
            if (outs[i] != nullptr) *outs[i] = ReadFloatChannel(p, kind, i);
        return 0;
    }
    if (kind == PixelKind::Int16Channels) {
        for (int i = 0; i < ChannelsOf(f); ++i)
            if (outs[i] != nullptr) *outs[i] = float(ReadU16(p, i)) / 65535.0f;
        return 0;
    }
    // Palette and packed pixels go through the 0-255 reader, so their precision is 8 bits per
    // channel. An unsupported format fails there.
    int values[4] = {0, 0, 0, 0};
    if (GetBaseImagePixelRgba(image, x, y, &values[0], &values[1], &values[2], &values[3]) != 0) return -1;
    for (int i = 0; i < 4; ++i)
        if (outs[i] != nullptr) *outs[i] = float(values[i]) / 255.0f;
    return 0;
}

uint32_t GetBaseImagePixelArgb(const BASEIMAGE *image, int x, int y)
{
    const COLORFORMAT &f = image->format;
    // This reader never decodes DXT. Compressed, palette and wider pixels return 0, which looks
    // the same as a transparent black pixel or a position outside the image.
    if (f.compressedCode != 0 || f.bytesPerPixel < 2 || f.bytesPerPixel > 4) return 0;
    const uint8_t *p = PixelAddress(*image, x, y);
    if (p == nullptr) return 0;
    const uint32_t v = ReadPixelValue(p, f.bytesPerPixel);
    // Each channel left-aligned in its 8-bit lane, low bits zero.
    auto lane = [v](uint32_t mask, int shift, int width, int laneShift) -> uint32_t {
        // A channel the format lacks is 0, so a format without alpha reports alpha 0.
        if (width == 0) return 0;
        const uint32_t c = (v & mask) >> shift;
        // Channels are left-aligned rather than scaled: a 5-bit 31 becomes 248, where
        // UnpackFormatColor gives 255. Channels wider than 8 bits keep their top 8 bits.
        const uint32_t aligned = width <= 8 ? c << (8 - width) : c >> (width - 8);
        return (aligned & 0xFF) << laneShift;
    };
    return lane(f.blueMask, f.blueShift, f.blueWidth, 0) | lane(f.greenMask, f.greenShift, f.greenWidth, 8) |
           lane(f.redMask, f.redShift, f.redWidth, 16) | lane(f.alphaMask, f.alphaShift, f.alphaWidth, 24);
}

int GetBaseImagePixelIndex(const BASEIMAGE *image, int x, int y)
{
    if (image->format.compressedCode != 0 || image->format.bytesPerPixel != 1) return -1;
    const uint8_t *p = PixelAddress(*image, x, y);
    // The result is the raw index 0-255, or -1 for a position with no address.
    return p != nullptr ? *p : -1;
}

int SetBaseImagePixelRgba(BASEIMAGE *image, int x, int y, int r, int g, int b, int a)
{
    if (!CanAddressPixels(*image)) return -1;
    uint8_t *p = PixelAddress(*image, x, y);
    if (p == nullptr) return -1;
    const int rgba[4] = {r, g, b, a};
    // r, g, b and a are expected in 0-255. A palette image stores the index of the nearest entry.
    return EncodePixel(image->format, rgba, p);
}

int SetBaseImagePixelF(BASEIMAGE *image, int x, int y, float r, float g, float b, float a)
{
    if (!CanAddressPixels(*image)) return -1;
    uint8_t *p = PixelAddress(*image, x, y);
    if (p == nullptr) return -1;
    const COLORFORMAT &f = image->format;
    const float values[4] = {r, g, b, a};
    const PixelKind kind = KindOf(f);
    if (kind == PixelKind::Float16 || kind == PixelKind::Float32) {
        // Float channels take the values exactly as given, without clamping.
        for (int i = 0; i < ChannelsOf(f); ++i) WriteFloatChannel(p, kind, i, values[i]);
        return 0;
    }
    if (kind == PixelKind::Int16Channels) {
        for (int i = 0; i < ChannelsOf(f); ++i) {
            const float v = values[i];
            // Each value is clamped to 0-1 and then scaled by 65535 with truncation, so 0.5 stores
            // 32767.
            WriteU16(p, i, uint16_t(v < 0.0f ? 0 : v > 1.0f ? 65535 : int(v * 65535.0f)));
        }
        return 0;
    }
    // All other formats go through the 0-255 byte path, so a palette image again gets the nearest
    // entry.
    const int rgba[4] = {FloatToByteClamped(r), FloatToByteClamped(g), FloatToByteClamped(b), FloatToByteClamped(a)};
    return EncodePixel(f, rgba, p);
}

int SetBaseImagePixelIndex(BASEIMAGE *image, int x, int y, int index)
{
    if (image->format.compressedCode != 0 || image->format.bytesPerPixel != 1) return -1;
    uint8_t *p = PixelAddress(*image, x, y);
    if (p == nullptr) return -1;
    *p = uint8_t(index);
    return 0;
}

int GetBaseImagePaletteEntry(const BASEIMAGE *image, int index, int *r, int *g, int *b, int *a)
{
    // The unsigned cast rejects negative indices too: -1 becomes 4294967295.
    if (uint32_t(index) >= 256) return -1;
    const uint32_t e = image->format.palette[index];
    if (r != nullptr) *r = int((e >> 16) & 0xFF);
    if (g != nullptr) *g = int((e >> 8) & 0xFF);
    if (b != nullptr) *b = int(e & 0xFF);
    if (a != nullptr) *a = int(e >> 24);
    return 0;
}

int SetBaseImagePaletteEntry(BASEIMAGE *image, int index, int r, int g, int b, int a)
{
    if (uint32_t(index) >= 256) return -1;
    // Every channel is cut to its low byte. The palette is changed without touching any pixel
    // index.
    image->format.palette[index] = PackArgbBytes(r, g, b, a & 0xFF);
    return 0;
}

// ---- Fills ----------------------------------------------------------------------------

int FillBaseImage(BASEIMAGE *image, int r, int g, int b, int a)
{
    uint8_t pattern[16];
    // The pattern is built once, before clipping. A format that cannot be encoded fails before
    // anything is written.
    if (FillPattern(image->format, r, g, b, a, pattern) != 0) return -1;
    const int bpp = image->format.bytesPerPixel;
    return ForClippedRect(image, 0, 0, image->width, image->height,
                          [&](uint8_t *row, int count) { FillRow(row, count, pattern, bpp); });
}

int FillBaseImageRect(BASEIMAGE *image, int x, int y, int width, int height, int r, int g, int b, int a)
{
    uint8_t pattern[16];
    if (FillPattern(image->format, r, g, b, a, pattern) != 0) return -1;
    const int bpp = image->format.bytesPerPixel;
    return ForClippedRect(image, x, y, width, height,
                          [&](uint8_t *row, int count) { FillRow(row, count, pattern, bpp); });
}

// Bytes are zeroed whatever the format. That is index 0 in a palette image and all bits clear,
// spare bits included, in a packed one.
int ZeroBaseImageRect(BASEIMAGE *image, int x, int y, int width, int height)
{
    const int bpp = image->format.bytesPerPixel;
    return ForClippedRect(image, x, y, width, height,
                          [&](uint8_t *row, int count) { std::memset(row, 0, size_t(count) * size_t(bpp)); });
}

// ---- Questions about formats and images ---------------------------------------------

int CompareColorFormats(const COLORFORMAT *a, const COLORFORMAT *b)
{
    // The result is 1 or 0.
    if (a->compressedCode != b->compressedCode) return 0;
    // When either format has channels, only channel count, bits and float flag decide. Otherwise
    // bit count and masks decide. Spare masks and palettes are never compared.
    if (a->channelCount != 0 || b->channelCount != 0)
        return a->channelCount == b->channelCount && a->channelBits == b->channelBits && a->floatFlag == b->floatFlag;
    return a->colorBits == b->colorBits && a->redMask == b->redMask && a->greenMask == b->greenMask &&
           a->blueMask == b->blueMask && a->alphaMask == b->alphaMask;
}

int UpdateColorFormatUnusedBits(COLORFORMAT *f)
{
    // When the channel widths add up to colorBits, no bits are spare. Otherwise the spare mask
    // holds the bits of DepthBits(colorBits) covered by no channel mask. PackFormatColor and
    // ConvertColorValue always set those bits.
    if (f->redWidth + f->greenWidth + f->blueWidth + f->alphaWidth == f->colorBits)
        f->spareMask = 0;
    else
        f->spareMask = DepthBits(f->colorBits) & ~(f->redMask | f->greenMask | f->blueMask | f->alphaMask);
    return 0;
}

int GetBaseImageDataSize(const BASEIMAGE *image)
{
    int64_t size;
    const int64_t w = image->width, h = image->height;
    switch (image->format.compressedCode) {
    case 0: size = int64_t(image->pitch) * h; break;
    // Code 1 takes 8 bytes per 4 x 4 block: 256 x 256 gives 64 x 64 x 8 = 32768. A 6 x 6 image
    // counts only one block.
    case 1: size = (h / 4) * (w / 4) * 8; break;   // the block grid rounds down
    case 2: case 3: case 4: case 5: size = (h / 4) * (w / 4) * 16; break;
    default: return -1;
    }
    // A negative pitch or a size above INT32_MAX gives -1.
    if (size < 0 || size > INT32_MAX) return -1;
    if (image->mipCount >= 2) {
        int64_t level = size;
        for (int i = 1; i < image->mipCount; ++i) {
            // Each mip level is a quarter of the one before, with a floor of 8 bytes whatever the
            // block size. For 32768 with three levels: 32768 + 8192 + 2048 = 43008.
            level = std::max<int64_t>(level / 4, 8);
            size += level;
            if (size > INT32_MAX) return -1;
        }
    }
    return int(size);
}

int FindMaxPaletteIndex(const BASEIMAGE *image)
{
    if (image->format.compressedCode != 0 || image->format.bytesPerPixel != 1 || image->pixels == nullptr) return -1;
    // An image with no rows or columns reports 0.
    int best = 0;
    const uint8_t *base = static_cast<const uint8_t *>(image->pixels);
    for (int y = 0; y < image->height; ++y) {
        const uint8_t *row = base + ptrdiff_t(y) * image->pitch;
        for (int x = 0; x < image->width; ++x) {
            if (row[x] > best) {
                best = row[x];
                // 255 is the largest possible index, so the scan stops early once it is seen.
                if (best == 255) return best;
            }
        }
    }
    return best;
}

// The result is -1 for compressed or pixel-less images, 0 when the format has no alpha, 1 when
// every alpha is the maximum, 2 when alpha is only 0 or the maximum, and 3 when any value lies
// between.
int ClassifyBaseImageAlpha(const BASEIMAGE *image)
{
    const COLORFORMAT &f = image->format;
    if (f.compressedCode != 0) return -1;
    if (f.alphaWidth == 0) return 0;
    const int bpp = f.bytesPerPixel;
    // Pixels wider than 4 bytes that have alpha, such as wide channel formats, report 1 without
    // being scanned.
    if (bpp < 1 || bpp > 4) return 1;
    if (image->pixels == nullptr) return -1;
    // A 1-byte image reads alpha from the palette entry's top byte, with maximum 255. Other images
    // use the alpha field's own maximum, so 15 for a 4-bit alpha.
    const uint32_t maximum = bpp == 1 ? 255 : f.alphaMask >> f.alphaShift;
    bool sawZero = false;
    const uint8_t *base = static_cast<const uint8_t *>(image->pixels);
    for (int y = 0; y < image->height; ++y) {
        const uint8_t *row = base + ptrdiff_t(y) * image->pitch;
        for (int x = 0; x < image->width; ++x) {
            const uint8_t *p = row + ptrdiff_t(x) * bpp;
            const uint32_t alpha = bpp == 1 ? f.palette[*p] >> 24 : (ReadPixelValue(p, bpp) & f.alphaMask) >> f.alphaShift;
            if (alpha == 0)
                sawZero = true;
            else if (alpha != maximum)
                return 3;   // the first in-between value settles it
        }
    }
    // An image with no pixels to scan reports 1.
    return sawZero ? 2 : 1;
}

} // namespace Quarn
