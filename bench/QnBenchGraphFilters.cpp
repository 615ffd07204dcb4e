// Graph filters and blends in software: single public filter and blend calls
// over 640 x 480 graphs of a started 32-bit software screen, lock copies and
// write-back included, the graphs refilled outside the timing before every
// call. References in the same run: memcpy of the image's bytes for the
// per-pixel filters and the down-scale; pixman's separable convolution with
// the same integer taps for the Gaussian blur; pixman's composites of the
// same bytes for the blends.

#include "QnBench.h"
#include "QnBenchSprites.h"
#include "Quarn.h"

#ifdef QN_BENCH_PIXMAN
#include <pixman.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// The graphs and the requested screen share this size; at 4 bytes a pixel one image is 640 * 480 *
// 4 = 1,228,800 bytes.
constexpr int WIDTH = 640, HEIGHT = 480;
constexpr size_t IMAGE_BYTES = size_t(WIDTH) * HEIGHT * 4;
// Untimed prepare-and-call pairs before timing; quick runs use a single one.
constexpr int WARM_UPS = 10;

// Seconds per call: warm-ups, then calls until 0.2 s have been timed (or a
// thousand calls, for calls far quicker than their prepare), each after an
// untimed prepare.
double TimePerCall(bool quick, const std::function<void()> &prepare, const std::function<void()> &call)
{
    for (int i = 0; i < (quick ? 1 : WARM_UPS); ++i) {
        prepare();
        call();
    }
    double timed = 0;
    int calls = 0;
    // The do-while always times at least one call, so the division below never divides by zero.
    // Only the call is timed, never its prepare. For example, a 1 ms call stops after about 200
    // calls, while a 0.05 ms call stops at the 1000-call cap after about 0.05 s.
    do {
        prepare();
        const double t0 = QnBench::Seconds();
        call();
        timed += QnBench::Seconds() - t0;
        ++calls;
    } while (!quick && timed < 0.2 && calls < 1000);
    return timed / calls;
}

void PrintRates(const std::string &name, double engineSeconds, const std::string &reference, double referenceSeconds)
{
    // The image holds 0.3072 megapixels, so 2 ms a call prints as 2 ms/call and 153.6 Mpix/s. The
    // reference is converted the same way.
    const double pixels = double(WIDTH) * HEIGHT / 1e6;
    QnBench::PrintFigure(name + " time", engineSeconds * 1000.0, "ms/call");
    QnBench::PrintCompared(name, pixels / engineSeconds, reference, pixels / referenceSeconds, "Mpix/s");
}

// Bytes blue, green, red, alpha of the image-like data's 640 x 480 area at
// (left, top), with the alpha given.
std::vector<uint8_t> Argb8Area(const std::vector<unsigned char> &data, int left, int top,
                               const std::function<int(int, int)> &alpha)
{
    // The source is read as rows of 1024 pixels of 4 bytes. B's area at (384, 544) ends exactly at
    // column 1024 and row 1024, so the data must cover at least that. The source's fourth byte is
    // dropped in favour of the alpha function.
    std::vector<uint8_t> bytes(IMAGE_BYTES);
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x) {
            const unsigned char *p = &data[(size_t(top + y) * 1024 + size_t(left + x)) * 4];
            uint8_t *q = &bytes[(size_t(y) * WIDTH + x) * 4];
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
            q[3] = uint8_t(alpha(x, y));
        }
    return bytes;
}

// Owns the base image's pixels and frees them once. Copying is deleted so that two owners never
// free the same pixels. Rows are copied one at a time because the pitch may be wider than 640 * 4
// bytes.
struct Image {
    Quarn::BASEIMAGE base = {};
    explicit Image(const std::vector<uint8_t> &bytes)
    {
        Quarn::CreateArgb8BaseImage(WIDTH, HEIGHT, &base);
        for (int y = 0; y < HEIGHT; ++y)
            std::memcpy(static_cast<uint8_t *>(base.pixels) + y * base.pitch, &bytes[size_t(y) * WIDTH * 4], WIDTH * 4);
    }
    ~Image() { Quarn::FreeBaseImagePixels(&base); }
    Image(const Image &) = delete;
    Image &operator=(const Image &) = delete;
};

// The engine's blur taps for a kernel of n weights: the centre weight and
// one per pair of neighbour pairs, with 16 fraction bits.
std::vector<int> GaussTaps(int n, float parameter)
{
    // Weight i is exp(-i² / (2 * parameter)). The parameter is clamped away from zero so that the
    // division stays finite. The total counts the centre once and every other weight twice, which
    // makes centre plus both sides come to about 65536. For n = 4 and parameter 1 the total is
    // about 2.506, giving a centre tap near 26150. Truncation to int leaves the sum slightly under
    // 65536.
    std::vector<float> w(static_cast<size_t>(n));
    const float variance = std::max(1e-10f, parameter);
    float total = 0;
    for (int i = 0; i < n; ++i) {
        w[size_t(i)] = Quarn::FloatExp(float(i * i) * -0.5f / variance);
        total += i == 0 ? w[0] : 2.0f * w[size_t(i)];
    }
    std::vector<int> taps;
    for (float v : w) taps.push_back(int(v / total * 65536.0f));
    return taps;
}

// Each call receives the graphs a, b and c, and ignores the ones it does not use.
struct FilterCase {
    const char *name;
    std::function<int(int a, int b, int c)> call;
    int reference;   // 0 memcpy, 1 pixman blur of 13 taps, 2 of 29, 3.. pixman blend op index + 3
};

// The figures, on a started engine; the images are gone before it ends.
void MeasureGraphFilters(const QnBench::Options &options)
{
    // A carries sprite alpha tiled every 64 pixels, B is opaque and C is all zero.
    const std::vector<unsigned char> data = QnBench::ImageLikeData();
    const std::vector<uint8_t> bytesA =
        Argb8Area(data, 0, 0, [](int x, int y) { return QnBench::SpriteAlpha(x & 63, y & 63); });
    const std::vector<uint8_t> bytesB = Argb8Area(data, 384, 544, [](int, int) { return 255; });
    const std::vector<uint8_t> bytesC(IMAGE_BYTES, 0);
    const Image imageA(bytesA), imageB(bytesB), imageC(bytesC);
    const int a = Quarn::MakeGraphFromBaseImage(&imageA.base), b = Quarn::MakeGraphFromBaseImage(&imageB.base),
              c = Quarn::MakeGraphFromBaseImage(&imageC.base);
    if (a < 0 || b < 0 || c < 0) {
        std::printf("Graph filters: the graphs cannot be made\n");
        return;
    }
    // The filters write into A, and the To calls into C, so both are restored before every call. B
    // is only passed as the blend operand.
    const auto refill = [&] {
        Quarn::RefillGraphFromBaseImage(&imageA.base, a);
        Quarn::RefillGraphFromBaseImage(&imageC.base, c);
    };

    // The per-pixel reference copies the image's bytes once per call, with nothing to prepare.
    std::vector<uint8_t> copyFrom(bytesA), copyTo(IMAGE_BYTES);
    const double memcpySeconds =
        TimePerCall(options.quick, [] {}, [&] { std::memcpy(copyTo.data(), copyFrom.data(), IMAGE_BYTES); });

    using namespace Quarn;
    const FilterCase cases[] = {
        {"Mono (0, 0)", [](int g, int, int) { return ApplyGraphFilter(g, GRAPH_FILTER_MONO, 0, 0); }, 0},
        {"Invert", [](int g, int, int) { return ApplyGraphFilter(g, GRAPH_FILTER_INVERT); }, 0},
        {"Level (0, 255, 200, 0, 255)",
         [](int g, int, int) { return ApplyGraphFilter(g, GRAPH_FILTER_LEVEL, 0, 255, 200, 0, 255); }, 0},
        {"Hsb (0, 120, 0, 0)", [](int g, int, int) { return ApplyGraphFilter(g, GRAPH_FILTER_HSB, 0, 120, 0, 0); }, 0},
        {"BrightnessScale (50, 150)",
         [](int g, int, int) { return ApplyGraphFilter(g, GRAPH_FILTER_BRIGHTNESS_SCALE, 50, 150); }, 0},
        {"Gauss (8, 100)", [](int g, int, int) { return ApplyGraphFilter(g, GRAPH_FILTER_GAUSS, 8, 100); }, 1},
        {"Gauss (16, 400)", [](int g, int, int) { return ApplyGraphFilter(g, GRAPH_FILTER_GAUSS, 16, 400); }, 2},
        {"DownScale 2 into C",
         [](int g, int, int to) { return ApplyGraphFilterTo(g, to, GRAPH_FILTER_DOWN_SCALE, 2); }, 0},
        {"Blend Normal", [](int g, int with, int to) { return ApplyGraphBlendTo(g, with, to, 255, GRAPH_BLEND_NORMAL); }, 3},
        {"Blend Multiple",
         [](int g, int with, int to) { return ApplyGraphBlendTo(g, with, to, 255, GRAPH_BLEND_MULTIPLE); }, 4},
        {"Blend Screen", [](int g, int with, int to) { return ApplyGraphBlendTo(g, with, to, 255, GRAPH_BLEND_SCREEN); }, 5},
        {"Blend Overlay",
         [](int g, int with, int to) { return ApplyGraphBlendTo(g, with, to, 255, GRAPH_BLEND_OVERLAY); }, 6},
        {"Blend SoftLight",
         [](int g, int with, int to) { return ApplyGraphBlendTo(g, with, to, 255, GRAPH_BLEND_SOFT_LIGHT); }, 7},
    };

#ifdef QN_BENCH_PIXMAN
    // The blends' reference: B's bytes premultiplied over A's bytes.
    std::vector<uint8_t> pixmanSource(bytesB), pixmanDest(IMAGE_BYTES), pixmanOut(IMAGE_BYTES);
    // B's alpha is 255 everywhere, so (c * 255 + 127) / 255 gives back c and the premultiplied
    // bytes equal B's own.
    for (size_t i = 0; i < IMAGE_BYTES; i += 4)
        for (int k = 0; k < 3; ++k) pixmanSource[i + k] = uint8_t((bytesB[i + k] * bytesB[i + 3] + 127) / 255);
    const auto bits = [](std::vector<uint8_t> &v) { return reinterpret_cast<uint32_t *>(v.data()); };
    // pixman works directly on the vectors' bytes, so the vectors must outlive these images; they
    // are unreferenced only after the loop.
    pixman_image_t *source = pixman_image_create_bits(PIXMAN_a8r8g8b8, WIDTH, HEIGHT, bits(pixmanSource), WIDTH * 4);
    pixman_image_t *dest = pixman_image_create_bits(PIXMAN_a8r8g8b8, WIDTH, HEIGHT, bits(pixmanDest), WIDTH * 4);
    std::vector<uint8_t> blurBytes(bytesA);
    pixman_image_t *blurSource = pixman_image_create_bits(PIXMAN_a8r8g8b8, WIDTH, HEIGHT, bits(blurBytes), WIDTH * 4);
    pixman_image_t *blurDest = pixman_image_create_bits(PIXMAN_a8r8g8b8, WIDTH, HEIGHT, bits(pixmanOut), WIDTH * 4);
    // Padding makes the convolution read edge pixels beyond the border instead of transparent
    // ones.
    pixman_image_set_repeat(blurSource, PIXMAN_REPEAT_PAD);
    const pixman_op_t blendOps[] = {PIXMAN_OP_OVER, PIXMAN_OP_MULTIPLY, PIXMAN_OP_SCREEN, PIXMAN_OP_OVERLAY,
                                    PIXMAN_OP_SOFT_LIGHT};
    const char *blendOpNames[] = {"OVER", "MULTIPLY", "SCREEN", "OVERLAY", "SOFT_LIGHT"};
    // The blur's kernel of K taps: the centre tap, and each pair tap halved
    // at distances 2k - 1 and 2k on both sides.
    const auto setBlurKernel = [&](int n, float parameter) {
        const std::vector<int> taps = GaussTaps(n, parameter);
        // For n taps the kernel is 4(n - 1) + 1 wide: 13 for n = 4 and 29 for n = 8, matching
        // reference codes 1 and 2. The taps keep 16 fraction bits, the same as pixman_fixed_t.
        const int k = 4 * (n - 1) + 1;
        std::vector<pixman_fixed_t> kernel(static_cast<size_t>(k));
        kernel[size_t(k / 2)] = taps[0];
        for (int i = 1; i < n; ++i)
            for (int d : {2 * i - 1, 2 * i}) kernel[size_t(k / 2 - d)] = kernel[size_t(k / 2 + d)] = taps[size_t(i)] / 2;
        // The width and height come first, then zero subsample bits for x and y, then the same
        // kernel once for x and once for y.
        std::vector<pixman_fixed_t> params = {pixman_int_to_fixed(k), pixman_int_to_fixed(k), 0, 0};
        params.insert(params.end(), kernel.begin(), kernel.end());
        params.insert(params.end(), kernel.begin(), kernel.end());
        pixman_image_set_filter(blurSource, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params.data(), int(params.size()));
        return k;
    };
#endif

    for (const FilterCase &f : cases) {
        // The refill runs before every timed engine call but outside its timing.
        const double engine = TimePerCall(options.quick, refill, [&] { f.call(a, b, c); });
        const std::string name = std::string("Graph filters ") + f.name;
        if (f.reference == 0) {
            PrintRates(name, engine, "memcpy of the image bytes", memcpySeconds);
            continue;
        }
#ifdef QN_BENCH_PIXMAN
        if (f.reference <= 2) {
            const int k = f.reference == 1 ? setBlurKernel(4, 1.0f) : setBlurKernel(8, 4.0f);
            // The blur reference needs no prepare, because SRC rewrites the whole of blurDest from
            // an unchanged source.
            const double reference = TimePerCall(options.quick, [] {}, [&] {
                pixman_image_composite32(PIXMAN_OP_SRC, blurSource, nullptr, blurDest, 0, 0, 0, 0, 0, 0, WIDTH, HEIGHT);
            });
            PrintRates(name, engine, "pixman separable convolution, " + std::to_string(k) + " taps", reference);
        } else {
            // Codes 3 to 7 map to blendOps[0] to blendOps[4].
            const int op = f.reference - 3;
            // The composite changes dest in place, so every call first gets A's bytes back as its
            // destination.
            const double reference = TimePerCall(
                options.quick, [&] { std::memcpy(pixmanDest.data(), bytesA.data(), IMAGE_BYTES); },
                [&] {
                    pixman_image_composite32(blendOps[op], source, nullptr, dest, 0, 0, 0, 0, 0, 0, WIDTH, HEIGHT);
                });
            PrintRates(name, engine, std::string("pixman ") + blendOpNames[op], reference);
        }
#else
        // Without pixman only the engine's time per call is printed.
        QnBench::PrintFigure(name + " time", engine * 1000.0, "ms/call (no pixman reference in this build)");
#endif
    }
#ifdef QN_BENCH_PIXMAN
    for (pixman_image_t *image : {source, dest, blurSource, blurDest}) pixman_image_unref(image);
#endif
    // The graphs are released before the Image objects free their pixels at the end of this scope,
    // while the engine still runs.
    for (int g : {a, b, c}) Quarn::ReleaseGraph(g);
}

void RunGraphFilters(const QnBench::Options &options)
{
    // Sound and input are skipped, and the screen is 640 x 480 at 32 bits in a window, running
    // while inactive.
    Quarn::SetSkipSound(1);
    Quarn::SetSkipInput(1);
    Quarn::SetRunWhileInactive(1);
    Quarn::ChangeWindowMode(1);
    Quarn::SetWindowExtendRate(1.0, -1.0);
    Quarn::RequestScreenMode(WIDTH, HEIGHT, 32, 60);
    Quarn::SelectGraphicsApi(0);
    // The measurement runs only between a successful start and EndLibraryLocked, so graphs are
    // made and released on a running engine.
    if (Quarn::InitLibraryLocked() < 0) {
        std::printf("Graph filters: the engine did not start\n");
        return;
    }
    MeasureGraphFilters(options);
    Quarn::EndLibraryLocked();
}

QnBench::Register reg("graph-filters", RunGraphFilters);

} // namespace
