// Whole-image pixel transforms: premultiplied alpha and back (image loading
// and the graph filters), the movie renderer's YUV frames into 32-bit XRGB
// images or into Y and UV planes for the hardware shaders, the 2:1 box
// filter the back ends build mip levels with, and rectangle scaling between
// any two formats.
//
// The frame conversions here are full range in 17.15 fixed point; the
// limited-range rows of BaseImageTables belong to the movies and are not
// mixed in.

#include "Image/QnBaseImage.h"
#include "Base/QnMemory.h"

#include <algorithm>
#include <cstring>

#include <emmintrin.h>

namespace Quarn {

// ---- Premultiplied alpha ---------------------------------------------------------------

namespace {

// Accepts only a plain 32-bit pixel with alpha in the top byte and red, green and blue below it,
// so the premultiply loop may treat byte 3 as alpha and bytes 0 to 2 as the colours.
bool IsExactArgb8(const COLORFORMAT &f)
{
    return f.compressedCode == 0 && f.channelCount == 0 && f.floatFlag == 0 && f.colorBits == 32 &&
           f.bytesPerPixel == 4 && f.alphaMask == 0xFF000000u && f.redMask == 0xFF0000 && f.greenMask == 0xFF00 &&
           f.blueMask == 0xFF && f.spareMask == 0;
}

// Brings an image with alpha into exact A8R8G8B8, in place: DXT decoded,
// other layouts converted into new pixels. 1 when there is no alpha.
int PrepareArgb8(BASEIMAGE *image)
{
    // An uncompressed image with no alpha bits gives 1, which ApplyAlphaTable turns into success
    // without touching any pixel.
    if (image->format.compressedCode == 0 && image->format.alphaWidth == 0) return 1;
    // DXT images are decoded in place first, so the format check below sees the decoded layout; if
    // the decoding fails, this returns -1.
    if (DecompressDxtBaseImage(image, 1) != 0) return -1;
    if (IsExactArgb8(image->format)) return 0;
    // Every other layout is copied into a new A8R8G8B8 buffer of the same size; on any failure
    // that half-built buffer is freed and the caller's image is left as it was.
    BASEIMAGE converted{};
    if (CreateArgb8BaseImage(image->width, image->height, &converted) != 0) {
        FreeBaseImagePixels(&converted);
        return -1;
    }
    if (CopyBaseImageRect(0, 0, image->width, image->height, 0, 0, image, &converted) != 0) {
        FreeBaseImagePixels(&converted);
        return -1;
    }
    // The old pixels are freed before the struct is overwritten, so that after the swap the image
    // owns only the new buffer.
    FreeBaseImagePixels(image);
    *image = converted;
    return 0;
}

// table is indexed [colour][alpha]; each pixel keeps its alpha byte and passes its three colour
// bytes through the row for that alpha.
int ApplyAlphaTable(BASEIMAGE *image, const uint8_t (&table)[256][256])
{
    const int prepared = PrepareArgb8(image);
    // A result of 1 (no alpha) counts as success, and -1 is passed on.
    if (prepared != 0) return prepared > 0 ? 0 : -1;
    for (int y = 0; y < image->height; ++y) {
        uint8_t *p = static_cast<uint8_t *>(image->pixels) + ptrdiff_t(y) * image->pitch;
        for (int x = 0; x < image->width; ++x, p += 4) {
            const uint8_t a = p[3];
            p[0] = table[p[0]][a];
            p[1] = table[p[1]][a];
            p[2] = table[p[2]][a];
        }
    }
    return 0;
}

} // namespace

// Both tables are filled by InitBaseImageModule and are all zero until then. Worked example:
// colour 200 at alpha 128 premultiplies to 200*128/255 = 100, and 100 un-premultiplies to
// 100*255/128 = 199, so a round trip can lose a step.
int PremultiplyBaseImageAlpha(BASEIMAGE *image) { return ApplyAlphaTable(image, BaseImageTables.premultiply); }
int UnpremultiplyBaseImageAlpha(BASEIMAGE *image) { return ApplyAlphaTable(image, BaseImageTables.unpremultiply); }

// ---- YUV frames ----------------------------------------------------------------------------

namespace {

// Takes a 17.15 sum and returns its integer part clamped to 0..255; 0x7F8000 is 255 << 15.
inline uint8_t ClampYuv(int32_t s)
{
    if (s < 0) return 0;
    // Example: Y 200 with V 228 gives (200 << 15) + 45940*100, which is above 0x7F8000 and so
    // comes out as 255.
    if (s > 0x7F8000) return 255;
    return uint8_t(s >> 15);
}

// The chroma terms of one U, V pair, shared by every pixel of its group.
struct Chroma {
    int32_t b, g, r;
    // U and V are centred on 128, so a pair of 128, 128 makes all three terms zero and every pixel
    // of the group comes out grey at its Y value.
    Chroma(int u, int v)
    {
        u -= 128;
        v -= 128;
        b = 58064 * u;
        g = -11272 * u - 23396 * v;
        r = 45940 * v;
    }
};

inline void PutYuv(uint8_t *p, int y, const Chroma &c)
{
    // Y is lifted to the same 17.15 scale as the chroma terms before they are added.
    const int32_t luma = int32_t(y) << 15;
    p[0] = ClampYuv(luma + c.b);
    p[1] = ClampYuv(luma + c.g);
    p[2] = ClampYuv(luma + c.r);
    // Bytes are written as B, G, R and then an opaque X byte of 255, which is XRGB in memory.
    p[3] = 255;
}

// dest must be a 4-byte-per-pixel image with its pitch in bytes; no bounds are checked.
inline uint8_t *DestPixel(BASEIMAGE *dest, int x, int y)
{
    return static_cast<uint8_t *>(dest->pixels) + ptrdiff_t(y) * dest->pitch + ptrdiff_t(x) * 4;
}

// Where the samples of one group lie in a frame.
enum class Packing { Uyvy, Yuy2, Yvyu };
// Byte offsets, within one 4-byte group, of the two Y samples and the shared U and V.
struct PackedOffsets {
    int y0, y1, u, v;
};
constexpr PackedOffsets OffsetsOf(Packing p)
{
    switch (p) {
    // UYVY orders the bytes U Y0 V Y1, and YUY2 orders them Y0 U Y1 V.
    case Packing::Uyvy: return {1, 3, 0, 2};
    case Packing::Yuy2: return {0, 2, 1, 3};
    // Any other packing is YVYU: Y0 V Y1 U.
    default: return {0, 2, 3, 1};
    }
}

// 4:2:2 packings: 4 bytes per 2 pixels of a row.
template <Packing P>
void UnpackPacked(const uint8_t *frame, int w, int h, BASEIMAGE *dest)
{
    constexpr PackedOffsets o = OffsetsOf(P);
    for (int y = 0; y < h; ++y) {
        // The source rows are packed tightly at w * 2 bytes with no pitch padding.
        const uint8_t *row = frame + ptrdiff_t(y) * w * 2;
        // Pixels go in pairs; with an odd w, the last column is not written.
        for (int x = 0; x + 2 <= w; x += 2) {
            const uint8_t *g = row + 2 * x;
            const Chroma c(g[o.u], g[o.v]);
            PutYuv(DestPixel(dest, x, y), g[o.y0], c);
            PutYuv(DestPixel(dest, x + 1, y), g[o.y1], c);
        }
    }
}

// Copies Y into a w-wide plane and the U, V bytes into a w-wide plane of pairs, one row of pairs
// for each pixel row (4:2:2).
template <Packing P>
void SplitPacked(const uint8_t *frame, int w, int h, uint8_t *yPlane, uint8_t *uvPlane)
{
    constexpr PackedOffsets o = OffsetsOf(P);
    for (int y = 0; y < h; ++y) {
        const uint8_t *row = frame + ptrdiff_t(y) * w * 2;
        uint8_t *yr = yPlane + ptrdiff_t(y) * w;
        // The UV plane has w bytes per row: w/2 pairs of 2 bytes.
        uint8_t *uvr = uvPlane + ptrdiff_t(y) * w;
        for (int x = 0; x + 2 <= w; x += 2) {
            const uint8_t *g = row + 2 * x;
            yr[x] = g[o.y0];
            yr[x + 1] = g[o.y1];
            uvr[x] = g[o.u];
            uvr[x + 1] = g[o.v];
        }
    }
}

// 4:2:0 frames: one U, V pair per 2 x 2 pixels, fetched by uvAt(x, y) for
// the group's top-left pixel.
template <typename UvAt>
void Unpack420(const uint8_t *yPlane, int w, int h, BASEIMAGE *dest, UvAt uvAt)
{
    // Whole 2 x 2 blocks only; an odd last row or column is skipped.
    for (int y = 0; y + 2 <= h; y += 2) {
        for (int x = 0; x + 2 <= w; x += 2) {
            int u, v;
            uvAt(x, y, u, v);
            const Chroma c(u, v);
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                    PutYuv(DestPixel(dest, x + dx, y + dy), yPlane[ptrdiff_t(y + dy) * w + x + dx], c);
        }
    }
}

} // namespace

int UnpackNv11FrameToXrgb32(const void *frame, int w, int h, BASEIMAGE *dest)
{
    const auto *yPlane = static_cast<const uint8_t *>(frame);
    // Chroma follows the Y plane: w/2 bytes per row, one row for each pixel row, which is one U, V
    // pair per 4 pixels of a row.
    const uint8_t *uv = yPlane + ptrdiff_t(w) * h;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x + 4 <= w; x += 4) {
            // For w = 8, pixels 0 to 3 use bytes 0 and 1 of the row and pixels 4 to 7 use bytes 2
            // and 3; x/2 is a byte offset because pairs are 2 bytes wide.
            const uint8_t *pair = uv + ptrdiff_t(y) * (w / 2) + x / 2;
            const Chroma c(pair[0], pair[1]);
            for (int k = 0; k < 4; ++k) PutYuv(DestPixel(dest, x + k, y), yPlane[ptrdiff_t(y) * w + x + k], c);
        }
    }
    return 0;
}

int UnpackNv12FrameToXrgb32(const void *frame, int w, int h, BASEIMAGE *dest)
{
    const auto *yPlane = static_cast<const uint8_t *>(frame);
    const uint8_t *uv = yPlane + ptrdiff_t(w) * h;
    Unpack420(yPlane, w, h, dest, [&](int x, int y, int &u, int &v) {
        // The interleaved plane has h/2 rows of w bytes; x is even, so it already points at a
        // pair's U byte.
        const uint8_t *pair = uv + ptrdiff_t(y / 2) * w + x;
        u = pair[0];
        v = pair[1];
    });
    return 0;
}

int UnpackYv12FrameToXrgb32(const void *frame, int w, int h, BASEIMAGE *dest)
{
    const auto *yPlane = static_cast<const uint8_t *>(frame);
    const uint8_t *vPlane = yPlane + ptrdiff_t(w) * h;   // V comes before U
    // Each chroma plane is (w/2) x (h/2) bytes.
    const uint8_t *uPlane = vPlane + ptrdiff_t(w / 2) * (h / 2);
    Unpack420(yPlane, w, h, dest, [&](int x, int y, int &u, int &v) {
        const ptrdiff_t at = ptrdiff_t(y / 2) * (w / 2) + x / 2;
        u = uPlane[at];
        v = vPlane[at];
    });
    return 0;
}

int UnpackUyvyFrameToXrgb32(const void *frame, int w, int h, BASEIMAGE *dest)
{
    UnpackPacked<Packing::Uyvy>(static_cast<const uint8_t *>(frame), w, h, dest);
    return 0;
}

int UnpackYuy2FrameToXrgb32(const void *frame, int w, int h, BASEIMAGE *dest)
{
    UnpackPacked<Packing::Yuy2>(static_cast<const uint8_t *>(frame), w, h, dest);
    return 0;
}

int UnpackYvyuFrameToXrgb32(const void *frame, int w, int h, BASEIMAGE *dest)
{
    UnpackPacked<Packing::Yvyu>(static_cast<const uint8_t *>(frame), w, h, dest);
    return 0;
}

int SplitNv11FrameToPlanes(const void *frame, int w, int h, void *yPlane, void *uvPlane)
{
    const auto *f = static_cast<const uint8_t *>(frame);
    std::memcpy(yPlane, f, size_t(w) * h);
    // NV11 chroma is w/2 bytes wide and full height.
    std::memcpy(uvPlane, f + size_t(w) * h, size_t(w / 2) * h);
    return 0;
}

int SplitNv12FrameToPlanes(const void *frame, int w, int h, void *yPlane, void *uvPlane)
{
    const auto *f = static_cast<const uint8_t *>(frame);
    std::memcpy(yPlane, f, size_t(w) * h);
    // NV12 chroma is w bytes of pairs by h/2 rows.
    std::memcpy(uvPlane, f + size_t(w) * h, size_t(w) * (h / 2));
    return 0;
}

// Writes count U, V pairs, so pairs must hold 2 * count bytes; the loads and stores are unaligned,
// so no buffer alignment is needed.
void InterleaveChromaRow(const uint8_t *u, const uint8_t *v, int count, uint8_t *pairs)
{
    int x = 0;
    // Sixteen pairs at a time, the rest one by one.
    for (; x + 16 <= count; x += 16) {
        const __m128i us = _mm_loadu_si128(reinterpret_cast<const __m128i *>(u + x));
        const __m128i vs = _mm_loadu_si128(reinterpret_cast<const __m128i *>(v + x));
        // unpacklo interleaves the first 8 U and V bytes into 16 bytes, and unpackhi does the same
        // for the next 8.
        _mm_storeu_si128(reinterpret_cast<__m128i *>(pairs + 2 * x), _mm_unpacklo_epi8(us, vs));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(pairs + 2 * x + 16), _mm_unpackhi_epi8(us, vs));
    }
    for (; x < count; ++x) {
        pairs[2 * x] = u[x];
        pairs[2 * x + 1] = v[x];
    }
}

// Turns YV12's separate V and U planes into the NV12-style plane of U, V pairs, so that the
// hardware shaders read one layout.
int SplitYv12FrameToPlanes(const void *frame, int w, int h, void *yPlane, void *uvPlane)
{
    const auto *f = static_cast<const uint8_t *>(frame);
    std::memcpy(yPlane, f, size_t(w) * h);
    const uint8_t *vPlane = f + size_t(w) * h;
    const uint8_t *uPlane = vPlane + size_t(w / 2) * (h / 2);
    auto *uv = static_cast<uint8_t *>(uvPlane);
    // Each of the h/2 output rows is w bytes: w/2 pairs.
    for (int y = 0; y < h / 2; ++y)
        InterleaveChromaRow(uPlane + ptrdiff_t(y) * (w / 2), vPlane + ptrdiff_t(y) * (w / 2), w / 2,
                            uv + ptrdiff_t(y) * w);
    return 0;
}

int SplitUyvyFrameToPlanes(const void *frame, int w, int h, void *yPlane, void *uvPlane)
{
    SplitPacked<Packing::Uyvy>(static_cast<const uint8_t *>(frame), w, h, static_cast<uint8_t *>(yPlane),
                               static_cast<uint8_t *>(uvPlane));
    return 0;
}

int SplitYuy2FrameToPlanes(const void *frame, int w, int h, void *yPlane, void *uvPlane)
{
    SplitPacked<Packing::Yuy2>(static_cast<const uint8_t *>(frame), w, h, static_cast<uint8_t *>(yPlane),
                               static_cast<uint8_t *>(uvPlane));
    return 0;
}

int SplitYvyuFrameToPlanes(const void *frame, int w, int h, void *yPlane, void *uvPlane)
{
    SplitPacked<Packing::Yvyu>(static_cast<const uint8_t *>(frame), w, h, static_cast<uint8_t *>(yPlane),
                               static_cast<uint8_t *>(uvPlane));
    return 0;
}

// ---- Halving -----------------------------------------------------------------------------------

namespace {

// Halves a block of 2- or 4-byte pixels, using the format's masks and shifts to pull out each
// channel.
template <int Bytes>
void HalveRun(const COLORFORMAT &f, uint8_t *dst, ptrdiff_t dstPitch, const uint8_t *src, ptrdiff_t srcPitch,
              int w, int h)
{
    const uint32_t masks[4] = {f.redMask, f.greenMask, f.blueMask, f.alphaMask};
    const int shifts[4] = {f.redShift, f.greenShift, f.blueShift, f.alphaShift};
    auto at = [&](int x, int y) { return ReadPixelValue(src + srcPitch * y + ptrdiff_t(x) * Bytes, Bytes); };
    // Sum of the given pixels per channel, shifted right (truncation).
    auto average = [&](const uint32_t *px, int count, int shift) {
        // A channel with a zero mask adds nothing to the sum and is left as 0 in the output.
        uint32_t out = 0;
        for (int c = 0; c < 4; ++c) {
            uint32_t sum = 0;
            for (int i = 0; i < count; ++i) sum += (px[i] & masks[c]) >> shifts[c];
            // Shifting by 1 or 2 divides by 2 or 4 and rounds down: red values 10, 11, 12 and 12
            // sum to 45, and 45 >> 2 gives 11.
            out |= ((sum >> shift) << shifts[c]) & masks[c];
        }
        // Bits outside the four channels are always set through spareMask.
        return out | f.spareMask;
    };
    auto put = [&](int x, int y, uint32_t v) { WritePixelValue(dst + dstPitch * y + ptrdiff_t(x) * Bytes, Bytes, v); };
    // A 1 x 1 source is copied as it is.
    if (w == 1 && h == 1) {
        put(0, 0, at(0, 0));
    } else if (w == 1) {
        // A one-pixel-wide column averages vertical pairs and stays one pixel wide.
        for (int y = 0; y < h / 2; ++y) {
            const uint32_t px[2] = {at(0, 2 * y), at(0, 2 * y + 1)};
            put(0, y, average(px, 2, 1));
        }
    } else if (h == 1) {
        for (int x = 0; x < w / 2; ++x) {
            const uint32_t px[2] = {at(2 * x, 0), at(2 * x + 1, 0)};
            put(x, 0, average(px, 2, 1));
        }
    } else {
        // The general case writes one pixel for each 2 x 2 block: w/2 by h/2 pixels.
        for (int y = 0; y < h / 2; ++y)
            for (int x = 0; x < w / 2; ++x) {
                const uint32_t px[4] = {at(2 * x, 2 * y), at(2 * x + 1, 2 * y), at(2 * x, 2 * y + 1), at(2 * x + 1, 2 * y + 1)};
                put(x, y, average(px, 4, 2));
            }
    }
}

} // namespace

// width and height are the source size; each must be even or 1, and destX, destY, srcX and srcY
// are pixel offsets.
int HalveImagePixels(const COLORFORMAT *format, void *dest, int destPitch, const void *src, int srcPitch, int destX,
                     int destY, int srcX, int srcY, int width, int height)
{
    if (width <= 0 || height <= 0) return -1;
    // For example, 6 x 1 is accepted and 3 x 2 is refused.
    if (((width & 1) != 0 && width != 1) || ((height & 1) != 0 && height != 1)) return -1;
    const bool packed = format->channelCount == 0 && format->compressedCode == 0;
    const int bytes = format->colorBits == 16 ? 2 : format->colorBits == 32 ? 4 : 0;
    // Compressed, channel-based or other-depth formats only succeed for 1 x 1, and then nothing is
    // written.
    if (!packed || bytes == 0) return width == 1 && height == 1 ? 0 : -1;
    uint8_t *d = static_cast<uint8_t *>(dest) + ptrdiff_t(destY) * destPitch + ptrdiff_t(destX) * bytes;
    const uint8_t *s = static_cast<const uint8_t *>(src) + ptrdiff_t(srcY) * srcPitch + ptrdiff_t(srcX) * bytes;
    if (bytes == 2)
        HalveRun<2>(*format, d, destPitch, s, srcPitch, width, height);
    else
        HalveRun<4>(*format, d, destPitch, s, srcPitch, width, height);
    return 0;
}

// ---- Scaling ---------------------------------------------------------------------------------

namespace {

// The rectangle is half-open, x1..x2 by y1..y2, and must be non-empty and lie inside the image.
bool ValidRect(int x1, int y1, int x2, int y2, const BASEIMAGE &image)
{
    return x1 < x2 && y1 < y2 && x1 >= 0 && x1 < image.width && y1 >= 0 && y1 < image.height && x2 > 0 &&
           x2 <= image.width && y2 > 0 && y2 <= image.height;
}

} // namespace

// Same-size rectangles go to CopyBaseImageRect; any other size samples the source per destination
// pixel, bilinearly only when bilinear is 1.
int ScaleBaseImageRect(int sx1, int sy1, int sx2, int sy2, BASEIMAGE *src, int dx1, int dy1, int dx2, int dy2,
                       BASEIMAGE *dest, int bilinear)
{
    if (!ValidRect(sx1, sy1, sx2, sy2, *src) || !ValidRect(dx1, dy1, dx2, dy2, *dest)) return -1;
    const int dw = dx2 - dx1, dh = dy2 - dy1;
    // With equal sizes nothing is scaled, so the copy also converts between the two formats.
    if (sx2 - sx1 == dw && sy2 - sy1 == dh) return CopyBaseImageRect(sx1, sy1, dw, dh, dx1, dy1, src, dest);
    // 16.16 steps, unsigned division.
    const uint32_t stepX = (uint32_t(sx2 - sx1) << 16) / uint32_t(dw);
    const uint32_t stepY = (uint32_t(sy2 - sy1) << 16) / uint32_t(dh);
    // Positions start at the rectangle's top-left corner and advance by one step for each
    // destination pixel; the integer part picks the source pixel.
    uint32_t py = uint32_t(sy1) << 16;
    for (int y = dy1; y < dy2; ++y, py += stepY) {
        uint32_t px = uint32_t(sx1) << 16;
        for (int x = dx1; x < dx2; ++x, px += stepX) {
            const int sx = int(px >> 16), sy = int(py >> 16);
            int c[4] = {0, 0, 0, 0};
            if (bilinear != 1) {
                GetBaseImagePixelRgba(src, sx, sy, &c[0], &c[1], &c[2], &c[3]);
            } else {
                // Neighbours past the image's last column or row repeat the edge.
                const int x1 = std::min(sx + 1, src->width - 1), y1 = std::min(sy + 1, src->height - 1);
                // The four neighbours are taken in the order top-left, top-right, bottom-left,
                // bottom-right, which is the order of the weights below.
                int n[4][4] = {};
                const int nx[4] = {sx, x1, sx, x1}, ny[4] = {sy, sy, y1, y1};
                for (int k = 0; k < 4; ++k) GetBaseImagePixelRgba(src, nx[k], ny[k], &n[k][0], &n[k][1], &n[k][2], &n[k][3]);
                // The low 16 bits are how far the sample lies past sx and sy, where 0x8000 is
                // halfway.
                const int64_t fx = px & 0xFFFF, fy = py & 0xFFFF;
                // Each weight is the product of the two axis factors, kept in 16.16 by the shift;
                // with fx = 0, only the two left neighbours get weight.
                const int64_t w[4] = {((65535 - fy) * (65535 - fx)) >> 16, ((65535 - fy) * fx) >> 16,
                                      (fy * (65535 - fx)) >> 16, (fy * fx) >> 16};
                for (int ch = 0; ch < 4; ++ch)
                    c[ch] = int((w[0] * n[0][ch] + w[1] * n[1][ch] + w[2] * n[2][ch] + w[3] * n[3][ch]) >> 16);
            }
            // The four channels are written through SetBaseImagePixelRgba, which handles the
            // destination's own format.
            SetBaseImagePixelRgba(dest, x, y, c[0], c[1], c[2], c[3]);
        }
    }
    return 0;
}

} // namespace Quarn
