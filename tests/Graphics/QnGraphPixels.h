// Test helper: the pixels of a software graph read back through its memory
// image, one as 0xAARRGGBB (alpha 255 without an alpha channel), or all of
// them row by row as 0xRRGGBB.
#pragma once

#include "Graphics/QnGraph.h"
#include "Quarn.h"

#include <cstdint>
#include <vector>

namespace QnTest {

inline uint32_t GraphPixel(int graph, int x, int y)
{
    const Quarn::MEMIMG *image = Quarn::GetGraphMemImg(graph);
    if (image == nullptr) return 0xDEADBEEFu;
    int r = 0, g = 0, b = 0, a = 255;
    Quarn::UnpackFormatColor(image->store->colorFormat, Quarn::GetMemImgPixel(image, x, y), &r, &g, &b, &a);
    if (image->store->colorFormat->alphaWidth == 0) a = 255;
    return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

inline std::vector<uint32_t> GraphPixels(int graph)
{
    int width = 0, height = 0;
    Quarn::QueryGraphSize(graph, &width, &height);
    std::vector<uint32_t> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels.push_back(GraphPixel(graph, x, y) & 0xFFFFFFu);
    return pixels;
}

} // namespace QnTest
