// The software Gaussian blur and down-scale, the two filters that combine
// neighbouring pixels; both treat alpha like the colour bytes. The blur's
// kernel is kept between calls (and built for the back ends' pass as well);
// one call runs the horizontal pass into an intermediate image and the
// vertical pass into the destination. The down-scale averages blocks of 2, 4
// or 8 pixels square. The front end (QnGraphFilter.cpp) calls each once per
// filter call and clears the source area around an in-place down-scale.

#include "Filter/QnGraphFilterPixels.h"

#include "Graphics/QnGraphicsHw.h"
#include "Quarn/QnRuntime.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Quarn {

namespace {

constexpr int GAUSS_MAX_WEIGHTS = 16;
// The farthest neighbour of the widest kernel: 2 (n - 1).
constexpr int GAUSS_MAX_REACH = 2 * (GAUSS_MAX_WEIGHTS - 1);

// The kernel for this width and parameter, rebuilt only when either moved.
const GaussKernelCacheRecord &PrepareGaussKernel(int width, float parameter)
{
    GaussKernelCacheRecord &cache = GraphFilter.gaussKernelCache;
    const int kernelWidth = width <= 8 ? 8 : width <= 16 ? 16 : 32;
    if (std::fabs(cache.parameter - parameter) <= 0.0002f && cache.width == kernelWidth) return cache;
    cache.parameter = parameter;
    cache.width = kernelWidth;
    const int n = kernelWidth / 2;
    // A variance in units of neighbour pairs.
    const float variance = std::max(0.0000000001f, parameter);
    float total = 0.0f;
    for (int i = 0; i < n; ++i) {
        cache.weights[i] = FloatExp(static_cast<float>(i * i) * -0.5f / variance);
        total += i == 0 ? cache.weights[0] : 2.0f * cache.weights[i];
    }
    for (int i = 0; i < n; ++i) cache.weights[i] /= total;
    for (int i = n; i < GAUSS_MAX_WEIGHTS; ++i) cache.weights[i] = 0.0f;
    return cache;
}

// One line of bytes blurred: lines[reach + d] is the line d pixels away
// (already held at the edges), each byte weighed with its neighbours at the
// same byte offset.
void BlurLine(const uint8_t *const *lines, int reach, int bytes, const int *weights, int n, uint8_t *out)
{
    const uint8_t *centre = lines[reach];
    for (int i = 0; i < bytes; ++i) {
        int sum = 0;
        for (int k = 1; k < n; ++k)
            sum += weights[k] * (lines[reach - 2 * k + 1][i] + lines[reach - 2 * k][i] + lines[reach + 2 * k - 1][i] +
                                 lines[reach + 2 * k][i]);
        // The truncated weights sum to at most 65536: no byte overflows.
        out[i] = static_cast<uint8_t>(((sum >> 1) + weights[0] * centre[i]) >> 16);
    }
}

void HorizontalPass(const BASEIMAGE &from, BASEIMAGE &to, int width, int height, const int *weights, int n,
                    BASEIMAGE &padded)
{
    const int reach = 2 * (n - 1);
    const uint8_t *lines[2 * GAUSS_MAX_REACH + 1];
    uint8_t *row = static_cast<uint8_t *>(padded.pixels);
    for (int j = 0; j <= 2 * reach; ++j) lines[j] = row + j * 4;
    for (int y = 0; y < height; ++y) {
        // The row with its first and last pixel repeated beyond the ends.
        const uint8_t *source = FilterPixelRow(from, y);
        for (int x = 0; x < reach; ++x) {
            std::memcpy(row + x * 4, source, 4);
            std::memcpy(row + (reach + width + x) * 4, source + (width - 1) * 4, 4);
        }
        std::memcpy(row + reach * 4, source, static_cast<size_t>(width) * 4);
        BlurLine(lines, reach, width * 4, weights, n, FilterPixelRow(to, y));
    }
}

void VerticalPass(const BASEIMAGE &from, BASEIMAGE &to, int width, int height, const int *weights, int n)
{
    const int reach = 2 * (n - 1);
    const uint8_t *lines[2 * GAUSS_MAX_REACH + 1];
    for (int y = 0; y < height; ++y) {
        for (int j = -reach; j <= reach; ++j) lines[reach + j] = FilterPixelRow(from, std::clamp(y + j, 0, height - 1));
        BlurLine(lines, reach, width * 4, weights, n, FilterPixelRow(to, y));
    }
}

} // namespace

int SoftFilterGauss(FilterCallRecord *info, int width, float parameter)
{
    const GaussKernelCacheRecord &kernel = PrepareGaussKernel(width, parameter);
    if (FilterShaderPath()) {
        G_Hw_FilterGauss(info, kernel.width, parameter, kernel.weights);
        return 0;
    }
    const int n = kernel.width / 2;
    int weights[GAUSS_MAX_WEIGHTS];
    for (int i = 0; i < n; ++i) weights[i] = static_cast<int>(kernel.weights[i] * 65536.0f);
    if (LockGraphFilterImages(info, FILTER_DEST_WRITTEN, -1, -1, nullptr) < 0) return -1;
    const int w = info->workWidth, h = info->workHeight;
    if (parameter < 0.0000001f) {
        // The source and the destination may be one image.
        for (int y = 0; y < h; ++y)
            std::memmove(FilterPixelRow(info->destImage, y), FilterPixelRow(info->sourceImage, y), size_t(w) * 4);
        return UnlockGraphFilterImages(info);
    }
    BASEIMAGE between = {}, padded = {};
    if (CreateArgb8BaseImage(w, h, &between) < 0 || CreateArgb8BaseImage(w + 4 * (n - 1), 1, &padded) < 0) {
        FreeBaseImagePixels(&between);
        return DropGraphFilterImages(info);
    }
    HorizontalPass(info->sourceImage, between, w, h, weights, n, padded);
    VerticalPass(between, info->destImage, w, h, weights, n);
    FreeBaseImagePixels(&padded);
    FreeBaseImagePixels(&between);
    return UnlockGraphFilterImages(info);
}

int SoftFilterDownScale(FilterCallRecord *info, int factor)
{
    if (FilterShaderPath()) {
        G_Hw_FilterDownScale(info, factor);
        return 0;
    }
    const int shift = factor == 2 ? 2 : factor == 4 ? 4 : factor == 8 ? 6 : -1;
    if (shift < 0) return -1;
    const int w = (info->sourceRect[2] - info->sourceRect[0]) / factor;
    const int h = (info->sourceRect[3] - info->sourceRect[1]) / factor;
    // Narrower or lower than one block: nothing to write.
    if (w <= 0 || h <= 0) return 0;
    if (LockGraphFilterImages(info, FILTER_DEST_WRITTEN, w, h, nullptr) < 0) return -1;
    for (int y = 0; y < h; ++y) {
        uint8_t *d = FilterPixelRow(info->destImage, y);
        for (int x = 0; x < w; ++x, d += 4) {
            int sum[4] = {};
            for (int row = 0; row < factor; ++row) {
                const uint8_t *s = FilterPixelRow(info->sourceImage, y * factor + row) + x * factor * 4;
                for (int col = 0; col < factor * 4; ++col) sum[col & 3] += s[col];
            }
            for (int c = 0; c < 4; ++c) d[c] = static_cast<uint8_t>(sum[c] >> shift);
        }
    }
    return UnlockGraphFilterImages(info);
}

} // namespace Quarn
