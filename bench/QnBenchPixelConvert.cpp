// Pixel conversion and DXT decoding: ConvertImagePixels on the eight
// source/destination pairs of the workload description, against memcpy of
// the destination bytes and, where it has the pair, pixman's SRC composite;
// DecompressDxtBaseImage against memcpy of its output.

#include "QnBench.h"
#include "QnBenchSprites.h"
#include "System/QnSystem.h"
#include "System/QnWindow.h"
#include "Quarn.h"

#ifdef QN_BENCH_PIXMAN
#include <pixman.h>
#endif

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Quarn::BASEIMAGE;
using Quarn::COLORFORMAT;

// Every image is 512 × 512, so kPixels is 262,144.
constexpr int kSize = 512;
constexpr double kPixels = double(kSize) * kSize;

// Builds the same picture in five source formats and owns their pixels, which the destructor
// frees.
struct Sources {
    BASEIMAGE argb{}, xrgb{}, rgb{}, r565{}, palette{};
    Sources()
    {
        const std::vector<unsigned char> data = QnBench::ImageLikeData();
        Quarn::CreateArgb8BaseImage(kSize, kSize, &argb);
        Quarn::CreateXrgb8BaseImage(kSize, kSize, &xrgb);
        Quarn::CreateRgb8BaseImage(kSize, kSize, &rgb);
        Quarn::CreateR5g6b5BaseImage(kSize, kSize, &r565);
        Quarn::CreateRgb332PaletteBaseImage(kSize, kSize, &palette, 0);
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                // ImageLikeData is read as rows 1024 pixels wide of 4 bytes each. Only the
                // top-left 512 × 512 is used.
                const unsigned char *p = &data[(size_t(y) * 1024 + x) * 4];
                // Alpha comes from SpriteAlpha, tiled every 64 pixels in each direction.
                const uint32_t r = p[0], g = p[1], b = p[2], a = uint32_t(QnBench::SpriteAlpha(x & 63, y & 63));
                const uint32_t colour = r << 16 | g << 8 | b;
                Put32(argb, x, y, a << 24 | colour);
                // Pixels with alpha below 128 get 0x00FF00FF, the same value set as p.key below.
                // This gives P7's skipTransparent pixels to skip.
                Put32(xrgb, x, y, a < 128 ? 0x00FF00FFu : colour);
                // Each 24-bit pixel is stored as blue, green, red.
                unsigned char *q = static_cast<unsigned char *>(rgb.pixels) + y * rgb.pitch + x * 3;
                q[0] = uint8_t(b);
                q[1] = uint8_t(g);
                q[2] = uint8_t(r);
                // Keeps the top 5, 6 and 5 bits of each channel. For example, r=255, g=128, b=0
                // gives 0xF800 | 0x0400 = 0xFC00.
                const uint16_t v = uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
                std::memcpy(static_cast<unsigned char *>(r565.pixels) + y * r565.pitch + x * 2, &v, 2);
                // Red's top 3 bits go in the low bits, green's top 3 next, and blue's top 2
                // highest. For example, r=255, g=0, b=255 gives 7 | 0 | 192 = 199.
                static_cast<unsigned char *>(palette.pixels)[y * palette.pitch + x] =
                    uint8_t((r >> 5) | (g >> 5) << 3 | (b >> 6) << 6);
            }
        }
    }
    ~Sources()
    {
        for (BASEIMAGE *i : {&argb, &xrgb, &rgb, &r565, &palette}) Quarn::FreeBaseImagePixels(i);
    }
    // Writes through memcpy at the row pitch, so no alignment of the pixel address is assumed.
    static void Put32(BASEIMAGE &image, int x, int y, uint32_t v)
    {
        std::memcpy(static_cast<unsigned char *>(image.pixels) + y * image.pitch + x * 4, &v, 4);
    }
};

#ifdef QN_BENCH_PIXMAN
// Chooses the format by bit count and alpha width only. A 16-bit format with 4-bit alpha is P8's
// A4R4G4B4 destination.
pixman_format_code_t PixmanFormatOf(const COLORFORMAT &f)
{
    if (f.colorBits == 8) return PIXMAN_c8;
    if (f.colorBits == 24) return PIXMAN_r8g8b8;
    if (f.colorBits == 16) return f.alphaWidth == 4 ? PIXMAN_a4r4g4b4 : PIXMAN_r5g6b5;
    return f.alphaWidth != 0 ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8;
}

// Wraps the image's own pixels, with the pitch as the row stride. `indexed` is only touched for
// 8-bit formats, which is why the destination can pass nullptr.
pixman_image_t *PixmanView(BASEIMAGE &image, pixman_indexed_t *indexed)
{
    pixman_image_t *p = pixman_image_create_bits(PixmanFormatOf(image.format), image.width, image.height,
                                                 static_cast<uint32_t *>(image.pixels), image.pitch);
    if (image.format.colorBits == 8) {
        indexed->color = 0;
        // Every palette entry is made fully opaque for pixman.
        for (int i = 0; i < 256; ++i) indexed->rgba[i] = 0xFF000000u | image.format.palette[i];
        pixman_image_set_indexed(p, indexed);
    }
    return p;
}
#endif

// The converter and the DXT decoder pick their SIMD forms by the MMX flag,
// which library start-up sets from CPUID; set it the same way here.
void SetSimdFlagAsStartUpDoes()
{
    uint32_t cpuid[4] = {};
    // MMX is bit 23 of EDX from CPUID leaf 1. The flag stays false if ReadCpuid fails.
    Quarn::WindowState.mmxUsable = Quarn::ReadCpuid(1, cpuid) != 0 && ((cpuid[3] >> 23) & 1) != 0;
}

void RunPixelConversion(const QnBench::Options &options)
{
    SetSimdFlagAsStartUpDoes();
    const Sources sources;
    struct Pair {
        const char *name;
        const BASEIMAGE *src;
        int (*destPreset)(COLORFORMAT *);
        int dither, skip;
        bool pixman;
    } pairs[] = {
        {"P1 A8R8G8B8 to A8R8G8B8", &sources.argb, Quarn::SetArgb8ColorFormat, 0, 0, true},
        {"P2 R8G8B8 to R5G6B5", &sources.rgb, Quarn::SetR5g6b5ColorFormat, 0, 0, true},
        {"P3 X8R8G8B8 to R5G6B5", &sources.xrgb, Quarn::SetR5g6b5ColorFormat, 0, 0, true},
        {"P4 A8R8G8B8 to X8R8G8B8", &sources.argb, Quarn::SetXrgb8ColorFormat, 0, 0, true},
        {"P5 palette to R5G6B5", &sources.palette, Quarn::SetR5g6b5ColorFormat, 0, 0, true},
        {"P6 R5G6B5 to X8R8G8B8", &sources.r565, Quarn::SetXrgb8ColorFormat, 0, 0, true},
        {"P7 X8R8G8B8 to A8R8G8B8 skip", &sources.xrgb, Quarn::SetArgb8ColorFormat, 0, 1, false},
        {"P8 A8R8G8B8 to A4R4G4B4 dither", &sources.argb, Quarn::SetArgb4ColorFormat, 1, 0, true},
    };
    // A quick run times one pass of one conversion.
    const int repeats = options.quick ? 1 : 20;
    const int passes = options.quick ? 1 : 5;
    for (const Pair &pair : pairs) {
        COLORFORMAT destFormat{};
        pair.destPreset(&destFormat);
        BASEIMAGE dest{};
        Quarn::CreateBaseImageOfFormat(kSize, kSize, &destFormat, &dest);
        Quarn::IMAGECONVERTPARAM p{};
        p.destPixels = dest.pixels;
        p.destPitch = dest.pitch;
        p.destFormat = &dest.format;
        p.srcPixels = pair.src->pixels;
        p.srcPitch = pair.src->pitch;
        p.srcFormat = &pair.src->format;
        // The source rectangle covers the whole 512 × 512 image.
        p.srcRight = kSize;
        p.srcBottom = kSize;
        p.ditherMode = pair.dither;
        p.skipTransparent = pair.skip;
        p.key = 0x00FF00FF;
        const double engine = QnBench::BestOf(passes, [&] {
            for (int i = 0; i < repeats; ++i) Quarn::ConvertImagePixels(&p);
        });

        // The memcpy reference moves the destination's bytes. For example, a row is 1024 bytes for
        // R5G6B5 and 2048 bytes for 32-bit formats.
        const size_t rowBytes = size_t(kSize) * destFormat.bytesPerPixel;
        // `a` is filled so the copied memory has been written before it is timed.
        std::vector<unsigned char> a(rowBytes * kSize, 1), b(rowBytes * kSize);
        const double copy = QnBench::BestOf(passes, [&] {
            for (int i = 0; i < repeats; ++i)
                for (int y = 0; y < kSize; ++y) std::memcpy(&b[y * rowBytes], &a[y * rowBytes], rowBytes);
        });
        // With 20 repeats this is 262,144 × 20 / 1e6 = 5.24288 Mpix.
        const double mpix = kPixels * repeats / 1e6;
        QnBench::PrintCompared(std::string("Pixel conversion ") + pair.name, mpix / engine, "memcpy", mpix / copy, "Mpix/s");
#ifdef QN_BENCH_PIXMAN
        if (pair.pixman) {
            // The descriptor is copied because PixmanView takes a non-const image. The pixels
            // themselves are still shared.
            BASEIMAGE srcCopy = *pair.src;
            pixman_indexed_t indexed;
            pixman_image_t *ps = PixmanView(srcCopy, &indexed);
            pixman_image_t *pd = PixmanView(dest, nullptr);
            // Only P8 sets dither, so only its pixman destination dithers.
            if (pair.dither != 0) pixman_image_set_dither(pd, PIXMAN_DITHER_ORDERED_BAYER_8);
            const double reference = QnBench::BestOf(passes, [&] {
                for (int i = 0; i < repeats; ++i)
                    pixman_image_composite32(PIXMAN_OP_SRC, ps, nullptr, pd, 0, 0, 0, 0, 0, 0, kSize, kSize);
            });
            QnBench::PrintCompared(std::string("Pixel conversion ") + pair.name + " vs pixman", mpix / engine,
                                   "pixman 0.42.2 SRC", mpix / reference, "Mpix/s");
            pixman_image_unref(ps);
            pixman_image_unref(pd);
        }
#endif
        // Each pair allocates its own destination, so each one is freed here.
        Quarn::FreeBaseImagePixels(&dest);
    }
}

void RunDxtDecode(const QnBench::Options &options)
{
    // 1024 / 4 = 256 blocks per side, 65,536 blocks in all. DXT1 uses 8 bytes per block, DXT5 uses
    // 16.
    constexpr int kDxtSize = 1024, kBlocks = (kDxtSize / 4) * (kDxtSize / 4);
    SetSimdFlagAsStartUpDoes();
    const int passes = options.quick ? 1 : 7;
    for (int code : {1, 5}) {
        const int blockBytes = code == 1 ? 8 : 16;
        std::vector<unsigned char> blocks(size_t(kBlocks) * blockBytes);
        QnBench::SplitMix64 rng(code == 1 ? 0xD71C : 0xD75C);
        // Both block sizes are multiples of 8, so whole 64-bit draws fill the data exactly.
        for (size_t i = 0; i < blocks.size(); i += 8) {
            const uint64_t v = rng.Next();
            std::memcpy(&blocks[i], &v, 8);
        }
        double best = 1e300;
        for (int pass = 0; pass < passes; ++pass) {
            // The image is rebuilt on every pass, pointing at the block data, and the pixels are
            // freed after each decode.
            BASEIMAGE image{};
            Quarn::SetArgb8ColorFormat(&image.format);
            image.format.compressedCode = uint8_t(code);
            image.width = kDxtSize;
            image.height = kDxtSize;
            image.pixels = blocks.data();
            const double t0 = QnBench::Seconds();
            Quarn::DecompressDxtBaseImage(&image, 0);
            best = std::min(best, QnBench::Seconds() - t0);
            Quarn::FreeBaseImagePixels(&image);
        }
        // 1024 × 1024 × 4 bytes = 4 MiB, which matches the reference's label.
        const size_t outBytes = size_t(kDxtSize) * kDxtSize * 4;
        std::vector<unsigned char> a(outBytes, 1), b(outBytes);
        // Each pass is a single memcpy of the decoded size.
        const double copy = QnBench::BestOf(passes, [&] { std::memcpy(b.data(), a.data(), outBytes); });
        const double mpix = double(kDxtSize) * kDxtSize / 1e6;
        QnBench::PrintCompared(code == 1 ? "DXT1 decode" : "DXT5 decode", mpix / best, "memcpy of 4 MiB", mpix / copy,
                               "Mpix/s");
    }
}

// Two separate registrations let the conversion and DXT workloads run independently.
QnBench::Register pixelReg("pixel-conversion", RunPixelConversion);
QnBench::Register dxtReg("dxt-decode", RunDxtDecode);

} // namespace
