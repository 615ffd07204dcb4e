// Shape fills: MemImageFillRect over a whole 16-bit 320 x 240 and a 32-bit
// 640 x 480 memory image in the replacing mode and in modes 1, 2 and 3 at
// p 128, then filled circles and ellipses in modes 0 and 1. References in
// the same run: memset of the same bytes, and for the box fills pixman's
// fill and its OVER and ADD composites of a half-transparent solid colour.

#include "QnBench.h"
#include "Quarn.h"

#ifdef QN_BENCH_PIXMAN
#include <pixman.h>
#endif

#include <cstring>
#include <string>
#include <vector>

namespace {

using Quarn::MEMIMG;

struct Target {
    const char *name;
    int width, height, colorType;
    uint32_t color;
};

constexpr Target TARGETS[] = {
    {"A 320x240 16-bit", 320, 240, 0, 0x7BEF},
    {"B 640x480 32-bit", 640, 480, 1, 0x00808080},
};

// Clears pitch × height bytes, so any bytes past the last pixel of each row are cleared as well.
void ZeroImage(MEMIMG &image)
{
    std::memset(image.pixels, 0, size_t(image.store->pitch) * size_t(image.height));
}

// Pixels a shape covers: a mode-2 draw of colour 1 on zeros, counted.
template <class Draw> long CountCovered(MEMIMG &image, Draw draw)
{
    ZeroImage(image);
    Quarn::SetMemImgDrawBlendMode(2, 255);
    draw(1u);
    // This is 2 or 4 for these targets. Copying that many bytes into a zeroed uint32_t reads one
    // pixel at any alignment, and a pixel counts as covered if any of its bytes is nonzero.
    const int bytes = image.store->colorFormat->bytesPerPixel;
    long count = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            uint32_t v = 0;
            // The row offset steps by the pitch, not by width × bytes.
            std::memcpy(&v, static_cast<const uint8_t *>(image.pixels) + y * image.store->pitch + x * bytes, size_t(bytes));
            count += v != 0;
        }
    return count;
}

void RunShapeFills(const QnBench::Options &options)
{
    Quarn::InitMemImgModule();
    const int passes = options.quick ? 1 : 5;
    const int rounds = options.quick ? 2 : 21;
    const int repeats = options.quick ? 1 : 40;
    for (const Target &t : TARGETS) {
        MEMIMG image{};
        // The pitch given is width × 4 or width × 2, for example 640 × 4 = 2,560 bytes per row for
        // the 32-bit target.
        Quarn::SetupMemImg(&image, t.width, t.height, t.width * (t.colorType == 1 ? 4 : 2), 0, t.colorType, 0, 0, 0,
                           nullptr);
        const RECT whole = {0, 0, t.width, t.height};
        Quarn::SetMemImgDrawArea(&whole);
        Quarn::SetMemImgDrawBright(0xFFFFFF);
        // 640 × 240 = 153,600 bytes for the 16-bit image and 2,560 × 480 = 1,228,800 bytes for the
        // 32-bit one.
        const size_t imageBytes = size_t(image.store->pitch) * size_t(t.height);
        // TimePairs gets pixels × repeats / 1e6 as the work of one run, so its rates come out in
        // Mpix/s. For example, 307,200 × 40 / 1e6 = 12.288 Mpix for the 32-bit image.
        const double pixels = double(t.width) * t.height;
        std::vector<unsigned char> block(imageBytes);
#ifdef QN_BENCH_PIXMAN
        // Rounded up to whole 32-bit words. The pixman image shares these bits, with the memory
        // image's pitch as its row stride in bytes.
        std::vector<uint32_t> pixmanBits((imageBytes + 3) / 4);
        pixman_image_t *pixmanDest =
            pixman_image_create_bits(t.colorType == 1 ? PIXMAN_a8r8g8b8 : PIXMAN_r5g6b5, t.width, t.height,
                                     pixmanBits.data(), image.store->pitch);
        // The same colour as 16-bit channels, half transparent.
        pixman_color_t solidColor;
        if (t.colorType == 1) {
            // Multiplying by 257 maps 0..255 onto 0..65535 (255 × 257 = 65535). The alpha is 128 ×
            // 257 = 32,896, about half.
            solidColor = {uint16_t((t.color >> 16 & 0xFF) * 257), uint16_t((t.color >> 8 & 0xFF) * 257),
                          uint16_t((t.color & 0xFF) * 257), uint16_t(128 * 257)};
        } else {
            // The int multiply runs before the divide, so a full 5-bit field of 31 gives 31 ×
            // 65535 / 31 = 65535, and a full 6-bit field of 63 does the same.
            solidColor = {uint16_t((t.color >> 11) * 65535 / 31), uint16_t((t.color >> 5 & 63) * 65535 / 63),
                          uint16_t((t.color & 31) * 65535 / 31), uint16_t(128 * 257)};
        }
        pixman_image_t *solid = pixman_image_create_solid_fill(&solidColor);
#endif

        struct Mode {
            int mode, param;
            const char *label;
        };
        const Mode modes[] = {{0, 255, "mode 0"}, {1, 128, "mode 1 p128"}, {2, 128, "mode 2 p128"}, {3, 128, "mode 3 p128"}};
        // Each fill against memset of the image's bytes and against pixman, in
        // alternating rounds (QnBench::TimePairs).
        for (const Mode &m : modes) {
            // Every mode starts from zeros. The repeats inside one timed run are not cleared
            // between them, so in modes 1 to 3 later fills act on the result of earlier ones.
            ZeroImage(image);
            Quarn::SetMemImgDrawBlendMode(m.mode, m.param);
            const auto engine = [&] {
                for (int i = 0; i < repeats; ++i) Quarn::MemImageFillRect(&image, nullptr, t.color);
            };
            const std::string name = std::string("Shape fill ") + t.name + " " + m.label;
            QnBench::PrintPaired(name,
                                 QnBench::TimePairs(rounds, pixels * repeats / 1e6, engine,
                                                    [&] {
                                                        // The fill byte changes with each repeat, so each
                                                        // memset writes a different value from the one
                                                        // before.
                                                        for (int i = 0; i < repeats; ++i)
                                                            std::memset(block.data(), i, imageBytes);
                                                    }),
                                 "memset", "Mpix/s");
#ifdef QN_BENCH_PIXMAN
            // Mode 3 has no pixman counterpart here.
            if (m.mode == 3) continue;
            std::memset(pixmanBits.data(), 0, imageBytes);
            const auto reference = [&] {
                for (int i = 0; i < repeats; ++i) {
                    // pixman_fill takes its stride in 32-bit words, hence pitch / 4, and its depth
                    // in bits per pixel.
                    if (m.mode == 0)
                        pixman_fill(pixmanBits.data(), image.store->pitch / 4, t.colorType == 1 ? 32 : 16, 0, 0,
                                    t.width, t.height, t.color);
                    else
                        pixman_image_composite32(m.mode == 1 ? PIXMAN_OP_OVER : PIXMAN_OP_ADD, solid, nullptr,
                                                 pixmanDest, 0, 0, 0, 0, 0, 0, t.width, t.height);
                }
            };
            QnBench::PrintPaired(name + " vs pixman",
                                 QnBench::TimePairs(rounds, pixels * repeats / 1e6, engine, reference),
                                 m.mode == 0 ? "pixman 0.42.2 fill" : m.mode == 1 ? "pixman 0.42.2 OVER" : "pixman 0.42.2 ADD",
                                 "Mpix/s");
#endif
        }

        // Circle R = 5H/12 and ellipse (15W/32, 5H/12) at the centre.
        const int cx = t.width / 2, cy = t.height / 2, r = 5 * t.height / 12, rx = 15 * t.width / 32;
        // The boolean picks MemImageCircle or MemImageEllipse inside the one draw lambda.
        struct Round {
            const char *label;
            bool circle;
        };
        for (const Round &shape : {Round{"circle", true}, Round{"ellipse", false}}) {
            // CountCovered uses this lambda with colour 1 and the timed loop uses it with the
            // target's colour, so both cover the same pixels.
            auto draw = [&](uint32_t colour) {
                // For the 16-bit target r = 5 × 240 / 12 = 100 and rx = 15 × 320 / 32 = 150.
                if (shape.circle) Quarn::MemImageCircle(&image, cx, cy, r, colour, 1, 0, 0);
                else Quarn::MemImageEllipse(&image, cx, cy, rx, r, colour, 1, 0, 0);
            };
            // Counted once per shape and then used as the pixels of one draw in both rates, so the
            // shape and its memset reference are measured over the same pixel count.
            const long covered = CountCovered(image, draw);
            const size_t coveredBytes = size_t(covered) * (t.colorType == 1 ? 4 : 2);
            const double setTime = QnBench::BestOf(passes, [&] {
                for (int i = 0; i < repeats; ++i) std::memset(block.data(), i, coveredBytes);
            });
            // Shapes are timed only in modes 0 and 1.
            for (const Mode &m : {modes[0], modes[1]}) {
                ZeroImage(image);
                Quarn::SetMemImgDrawBlendMode(m.mode, m.param);
                const double engine = QnBench::BestOf(passes, [&] {
                    for (int i = 0; i < repeats; ++i) draw(t.color);
                });
                // Rate = covered × repeats / 1e6 / seconds for both the engine and memset.
                QnBench::PrintCompared(std::string("Shape ") + shape.label + " " + t.name + " " + m.label,
                                       double(covered) * repeats / 1e6 / engine, "memset of the covered pixels",
                                       double(covered) * repeats / 1e6 / setTime, "Mpix/s");
            }
        }
#ifdef QN_BENCH_PIXMAN
        // The pixman images are released before the memory image, while pixmanBits is still in
        // scope.
        pixman_image_unref(solid);
        pixman_image_unref(pixmanDest);
#endif
        Quarn::ReleaseMemImg(&image);
    }
}

QnBench::Register shapeReg("shape-fills", RunShapeFills);

} // namespace
