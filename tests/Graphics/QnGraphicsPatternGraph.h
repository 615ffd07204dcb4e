// Test helper: R5G6B5 images and graphs whose every pixel names its own
// place, so that a drawn pixel tells where in the graph it came from.
#pragma once

#include "Quarn.h"

#include <cstdint>
#include <cstring>

namespace QnTest {

// Pixel (x, y) of the pattern: red x, green 2y, blue 1.
inline uint16_t PatternPixel(int x, int y) { return static_cast<uint16_t>(x << 11 | y << 6 | 1); }

// A width x height image of the pattern from its pixel (ox, oy) on.
inline Quarn::BASEIMAGE MakePatternImage(int width, int height, int ox = 0, int oy = 0)
{
    using namespace Quarn;
    BASEIMAGE image = {};
    CreateBaseImageOfFormat(width, height, GetMemImgColorFormat(MEMIMG_COLOR_16, 0, 0), &image);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint16_t v = PatternPixel(ox + x, oy + y);
            std::memcpy(static_cast<uint8_t *>(image.pixels) + y * image.pitch + x * 2, &v, 2);
        }
    return image;
}

inline int MakePatternGraph(int width, int height, int ox = 0, int oy = 0)
{
    Quarn::BASEIMAGE image = MakePatternImage(width, height, ox, oy);
    const int graph = Quarn::NewGraphFromBaseImage(&image, nullptr);
    Quarn::DiscardBaseImage(&image);
    return graph;
}

} // namespace QnTest
