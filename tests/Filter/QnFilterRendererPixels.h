// What the filter and blend tests on the renderers share (the renderers'
// suite, Filter/QnGraphFilterRenderersTest.cpp, and the back ends' own,
// D3D9/QnD3D9FilterTest.cpp and D3D11/QnD3D11FilterTest.cpp): the fixture
// pictures (64 x 64, colour and alpha through every value, straight or
// premultiplied, and a second picture for the blend graph), the gradient
// and the destinations' marker colour, a graph made from a picture, its
// pixels read back through the front end, the count of pixels that differ
// by more than a tolerance, and one call run on the shader path and by the
// software loops.
#pragma once

#include "Filter/QnGraphFilter.h"
#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphTestImage.h"
#include "Graphics/QnGraphicsState.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace QnFilterTest {

constexpr int SIDE = 64;

// Colour and alpha that run through every value, alpha never 0 nor 255
// everywhere; premultiplied, every colour channel at most alpha.
inline uint32_t Pixel(int x, int y, bool premultiplied)
{
    const uint32_t a = (x * 4 + y * 3 + 40) & 0xFF;
    uint32_t r = (x * 4) & 0xFF, g = (y * 4) & 0xFF, b = ((x + y) * 7 + 13) & 0xFF;
    if (premultiplied) r = r * a / 255, g = g * a / 255, b = b * a / 255;
    return a << 24 | r << 16 | g << 8 | b;
}
inline uint32_t Straight(int x, int y) { return Pixel(x, y, false); }
inline uint32_t Premultiplied(int x, int y) { return Pixel(x, y, true); }
inline uint32_t BlendPixel(int x, int y, bool premultiplied) { return Pixel(63 - y, x ^ 21, premultiplied); }
inline uint32_t BlendStraight(int x, int y) { return BlendPixel(x, y, false); }
inline uint32_t BlendPremultiplied(int x, int y) { return BlendPixel(x, y, true); }

// A 256 x 3 gradient whose first row runs through colour and alpha one step
// a column at most: the device's and the software's luma may pick
// neighbouring columns.
inline uint32_t GradientPixel(int x, int y)
{
    return y != 0 ? 0xFF00FF00u : uint32_t(255 - x / 2) << 24 | uint32_t(x) << 16 | uint32_t(255 - x) << 8 | 60u;
}

// The destinations' fill: 10, 200, 30 at alpha 77.
constexpr uint32_t MARKER = 0x4D0AC81Eu;
inline uint32_t Marker(int, int) { return MARKER; }

// A graph holding the pixels: drawable on a device, else (and when asked)
// an ordinary one that cannot be drawn to (the software renderer's graphs
// are all ordinary).
inline int GraphOf(int width, int height, uint32_t (*pixel)(int, int), bool drawable = true)
{
    Quarn::BASEIMAGE image = QnTest::MakePatternImage(width, height, pixel);
    int graph = -1;
    if (drawable && Quarn::GraphicsState.hardware != 0) {
        graph = Quarn::CreateScreenGraph(width, height, 1);
        EXPECT_EQ(Quarn::BltBaseImageToGraph(&image, nullptr, 0, 0, graph, 0), 0);
    } else {
        graph = Quarn::MakeGraphFromBaseImage(&image);
    }
    EXPECT_GT(graph, 0);
    Quarn::FreeBaseImagePixels(&image);
    return graph;
}

// Every pixel of the graph as 0xAARRGGBB, row by row, as the front end
// copies it out.
inline std::vector<uint32_t> CopiedGraphPixels(int graph)
{
    Quarn::BASEIMAGE image = {};
    std::vector<uint32_t> pixels;
    if (Quarn::CopyGraphToBaseImage(graph, &image, nullptr) != 0) return pixels;
    for (int y = 0; y < image.height; ++y) {
        const uint8_t *row = static_cast<const uint8_t *>(image.pixels) + size_t(image.pitch) * y;
        for (int x = 0; x < image.width; ++x) {
            uint32_t pixel;
            std::memcpy(&pixel, row + x * 4, 4);
            pixels.push_back(pixel);
        }
    }
    Quarn::FreeBaseImagePixels(&image);
    return pixels;
}

// The pixels (rows of width) whose channels differ by more than the
// tolerance, where counted(i) says the pixel counts; the first few are
// reported.
inline int CountDiffering(const std::vector<uint32_t> &got, const std::vector<uint32_t> &want, int tolerance,
                          const std::string &what, const std::function<bool(int)> &counted = nullptr,
                          int width = SIDE)
{
    if (got.size() != want.size()) {
        ADD_FAILURE() << what << ": " << got.size() << " pixels read, " << want.size() << " expected";
        return int(std::max(got.size(), want.size()));
    }
    int differing = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        if (counted && !counted(int(i))) continue;
        for (int shift = 0; shift < 32; shift += 8) {
            if (std::abs(int(got[i] >> shift & 0xFF) - int(want[i] >> shift & 0xFF)) > tolerance) {
                if (++differing <= 5)
                    ADD_FAILURE() << what << " pixel " << i % size_t(width) << "," << i / size_t(width) << std::hex
                                  << ": " << got[i] << " expected " << want[i];
                break;
            }
        }
    }
    return differing;
}

// A call made twice on fresh destinations, once on the shader path and
// once by the software loops (the shader pipeline off), and the two
// results: make() gives the destination, read(destination) its pixels, and
// done(destination) lets it go.
struct ShaderAndSoftware {
    std::vector<uint32_t> shader, software;
};
template <class Make, class Read, class Done, class Call>
ShaderAndSoftware RunShaderAndSoftware(Make make, Read read, Done done, Call call)
{
    ShaderAndSoftware results;
    for (int pass = 0; pass < 2; ++pass) {
        Quarn::GraphicsState.shaderPipeline = pass == 0 ? 1 : 0;
        const int destination = make();
        EXPECT_EQ(call(destination), 0);
        (pass == 0 ? results.shader : results.software) = read(destination);
        done(destination);
    }
    Quarn::GraphicsState.shaderPipeline = 1;
    return results;
}

// A drawable SIDE x SIDE destination filled with the marker colour.
inline int MarkedScreenGraph()
{
    const int graph = Quarn::CreateScreenGraph(SIDE, SIDE, 1);
    EXPECT_GT(graph, 0);
    Quarn::FillGraphColor(graph, 10, 200, 30, 77, 0);
    return graph;
}

} // namespace QnFilterTest
