// The software YUV to RGB filter: the source graph holds the luma (its blue
// byte), a second graph the chroma planes (U in blue, V in green) at full,
// half or quarter resolution; full-range factors with 15 fraction bits, the
// chroma terms worked once per block of pixels sharing a sample. The RRA
// forms carry a second picture in the right halves of both graphs, whose red
// becomes the alpha. A movie's planes (ConvertMoviePlanesToGraph) take the
// limited-range rule of the movie's own frames instead. Called by the front
// end (QnGraphFilter.cpp); movies reach the back ends' pass through it.

#include "Filter/QnGraphFilterPixels.h"

#include "Graphics/QnGraphicsHw.h"
#include "Image/QnYuvLimited.h"
#include "Quarn/QnGraphics.h"

#include <algorithm>
#include <cstring>

namespace Quarn {

namespace {

struct ChromaBlock {
    int width, height;   // output pixels per UV sample; 0 when the sizes match no layout
};

// The layouts in the order they are tried.
ChromaBlock ChromaLayout(int yWidth, int yHeight, int uvWidth, int uvHeight)
{
    const struct {
        int uvWidth, uvHeight;
        ChromaBlock block;
    } layouts[] = {
        {yWidth, yHeight, {1, 1}},     {yWidth / 2, yHeight / 2, {2, 2}}, {yWidth / 2, yHeight, {2, 1}},
        {yWidth, yHeight / 2, {1, 2}}, {yWidth / 4, yHeight, {4, 1}},
    };
    for (const auto &layout : layouts)
        if (uvWidth == layout.uvWidth && uvHeight == layout.uvHeight) return layout.block;
    return {0, 0};
}

uint8_t ChannelOf(int value) { return value < 0 ? 0 : static_cast<uint8_t>(std::min(value >> 15, 255)); }

// A movie's planes by the limited-range rule its own frames are converted
// with (Image/QnYuvLimited.h), pixel by pixel; the alpha picture's alpha is
// that rule's red.
void ConvertLimited(const FilterCallRecord &info, const BASEIMAGE &uv, ChromaBlock block, bool rra, int alphaColumn)
{
    const int alphaSample = uv.width / 2;
    const int width = info.workWidth / block.width * block.width, height = info.workHeight / block.height * block.height;
    for (int y = 0; y < height; ++y) {
        const uint8_t *luma = FilterPixelRow(info.sourceImage, y);
        const uint8_t *samples = FilterPixelRow(uv, y / block.height);
        uint8_t *d = FilterPixelRow(info.destImage, y);
        for (int x = 0; x < width; ++x) {
            const uint8_t *sample = samples + x / block.width * 4;
            uint32_t pixel = LimitedYuvPixel(luma[x * 4], sample[0], sample[1]);
            if (rra) {
                const uint8_t alphaCr = sample[alphaSample * 4 + 1];
                const uint32_t alpha = LimitedYuvPixel(luma[(x + alphaColumn) * 4], 128, alphaCr) >> 16 & 0xFF;
                pixel = (pixel & 0xFFFFFFu) | alpha << 24;
            }
            std::memcpy(d + x * 4, &pixel, 4);
        }
    }
}

// Frees the locked images without writing anything back.
int DropImages(FilterCallRecord *info, BASEIMAGE *uv)
{
    FreeBaseImagePixels(uv);
    return DropGraphFilterImages(info);
}

} // namespace

int SoftFilterYuvToRgb(FilterCallRecord *info, int uvGraph)
{
    // A pass that refuses (no UV graph, sizes without a layout, an RRA
    // rectangle other than the left half) fails the call, as the loops
    // below do.
    if (FilterShaderPath()) return G_Hw_FilterYuvToRgb(info, uvGraph) < 0 ? -1 : 0;
    const bool rra = info->type == GRAPH_FILTER_Y2UV2_TO_RGB_RRA || info->type == GRAPH_FILTER_Y2UV1_TO_RGB_RRA;
    int yWidth = 0, yHeight = 0;
    if (QueryGraphSize(info->source, &yWidth, &yHeight) < 0) return -1;
    const int *r = info->sourceRect;
    // The pixels outside whole blocks keep what the destination graph holds,
    // so the destination is locked as a copy.
    if (rra) {
        // Colour in the left half, the alpha picture in the right.
        if (r[0] != 0 || r[1] != 0 || r[2] != yWidth / 2 || r[3] != yHeight) return -1;
        const RECT whole = {0, 0, yWidth, yHeight};
        if (LockGraphFilterImages(info, FILTER_DEST_COPY, yWidth / 2, yHeight, &whole) < 0) return -1;
    } else if (LockGraphFilterImages(info, FILTER_DEST_COPY, -1, -1, nullptr) < 0) {
        return -1;
    }
    BASEIMAGE uv = {};
    if (CopyGraphToBaseImage(uvGraph, &uv, nullptr) < 0) return DropImages(info, &uv);
    const ChromaBlock block = ChromaLayout(yWidth, yHeight, uv.width, uv.height);
    if (block.width == 0) return DropImages(info, &uv);

    const int alphaColumn = yWidth / 2, alphaSample = uv.width / 2;
    if (info->yuvRange == YUV_RANGE_LIMITED) {
        ConvertLimited(*info, uv, block, rra, alphaColumn);
        FreeBaseImagePixels(&uv);
        return UnlockGraphFilterImages(info);
    }
    const int across = info->workWidth / block.width, down = info->workHeight / block.height;
    for (int v = 0; v < down; ++v) {
        const uint8_t *samples = FilterPixelRow(uv, v);
        for (int u = 0; u < across; ++u) {
            const uint8_t *sample = samples + u * 4;
            const int cb = sample[0] - 128, cr = sample[1] - 128;
            const int blue = cb * 58064, green = -cb * 11272 - cr * 23396, red = cr * 45940;
            const int alphaRed = rra ? (samples[(u + alphaSample) * 4 + 1] - 128) * 45940 : 0;
            for (int y = v * block.height; y < (v + 1) * block.height; ++y) {
                const uint8_t *luma = FilterPixelRow(info->sourceImage, y);
                uint8_t *d = FilterPixelRow(info->destImage, y);
                for (int x = u * block.width; x < (u + 1) * block.width; ++x) {
                    const int base = luma[x * 4] * 32768;
                    d[x * 4 + 0] = ChannelOf(base + blue);
                    d[x * 4 + 1] = ChannelOf(base + green);
                    d[x * 4 + 2] = ChannelOf(base + red);
                    d[x * 4 + 3] = rra ? ChannelOf(luma[(x + alphaColumn) * 4] * 32768 + alphaRed) : 255;
                }
            }
        }
    }
    FreeBaseImagePixels(&uv);
    return UnlockGraphFilterImages(info);
}

} // namespace Quarn
