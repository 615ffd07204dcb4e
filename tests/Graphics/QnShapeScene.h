// The front end's untextured shapes as a person sees them: one scene of
// boxes, outlines, lines, a point, circles and ellipses of every small
// radius, thick rings and an oval in a box, drawn through the public
// functions on whatever renderer runs; a blended twin of it; two scenes
// drawn through the mask screen (its bytes, and a mask graph); and the
// comparison the renderers are held to (a pixel that differs counts only
// when no pixel within one of it in the other picture is within one per
// channel of it). The hardware back ends' shape tests and the renderers'
// agreement test draw and compare these. Beside them, the filter scenes:
// the graph filters and blends of a cut of the benchmarks' image-like data,
// each result drawn into a cell of a grid, which the Direct3D 9 filter test
// and the agreement test compare with the software renderer's.
#pragma once

#include "QnGraphTestImage.h"
#include "QnSplitMix64.h"
#include "Quarn.h"
#include "Quarn/QnGraphFilter.h"
#include "Quarn/QnGraphicsShape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace QnTest {

constexpr int SHAPE_SCENE_WIDTH = 320, SHAPE_SCENE_HEIGHT = 240;

inline void DrawShapeScene()
{
    using namespace Quarn;
    const uint32_t white = PackScreenColor(255, 255, 255), red = PackScreenColor(255, 0, 0),
                   green = PackScreenColor(0, 255, 0), blue = PackScreenColor(64, 128, 255);
    DrawRectangle(4, 4, 60, 30, red, 1);
    DrawRectangle(70, 4, 130, 30, green, 0);
    DrawRectangle(140, 30, 135, 4, blue, 1);
    DrawLineShape(4, 40, 120, 40, white, 1);
    DrawLineShape(4, 44, 4, 90, white, 1);
    PlotPixel(150, 10, white);
    int x = 10;
    for (int r : {0, 1, 2, 3, 5, 8, 13}) {
        DrawCircleShape(x, 110, r, white, 1, 1);
        DrawCircleShape(x, 150, r, red, 0, 1);
        x += 2 * r + 6;
    }
    DrawCircleShape(250, 60, 40, blue, 1, 1);
    DrawCircleShape(250, 60, 40, white, 0, 1);
    DrawEllipseShape(60, 200, 30, 12, green, 1, 1);
    DrawEllipseShape(140, 200, 12, 30, white, 0, 1);
    DrawEllipseInRect(180, 180, 200, 196, red, 1);
    DrawCircleShape(250, 180, 30, white, 0, 6);
    DrawEllipseShape(250, 180, 20, 12, green, 0, 4);
    // A slanted line: the device's line rule and the software renderer's
    // may place a step one pixel apart.
    DrawLineShape(310, 236, 200, 222, green, 1);
}

// Regions of the shape scene that every renderer draws pixel for pixel
// alike: the boxes, the axis-parallel lines and the point; the thick
// rings' spans.
inline std::vector<RECT> ShapeSceneExactRegions() { return {RECT{0, 0, 160, 92}, RECT{215, 145, 286, 215}}; }

// Shapes half transparent, added and under a bright colour, each over the
// opaque ground only (the renderers' rounding would add up where blends
// pile on one another): what the devices round and the software renderer
// floors.
inline void DrawBlendedShapeScene()
{
    using namespace Quarn;
    const uint32_t white = PackScreenColor(255, 255, 255), red = PackScreenColor(255, 0, 0),
                   green = PackScreenColor(0, 255, 0);
    DrawRectangle(0, 0, SHAPE_SCENE_WIDTH, SHAPE_SCENE_HEIGHT, PackScreenColor(0, 0, 255), 1);
    SelectBlendMode(BLEND_ALPHA, 128);
    DrawRectangle(10, 10, 100, 60, red, 1);
    DrawCircleShape(160, 40, 25, white, 1, 1);
    DrawCircleShape(240, 40, 25, green, 0, 1);
    DrawEllipseShape(60, 110, 40, 20, white, 1, 1);
    DrawCircleShape(160, 110, 30, red, 0, 6);
    DrawLineShape(200, 100, 310, 100, white, 1);
    SelectBlendMode(BLEND_ADD, 200);
    DrawRectangle(10, 150, 100, 200, PackScreenColor(100, 50, 19), 1);
    DrawCircleShape(160, 175, 25, PackScreenColor(90, 90, 90), 1, 1);
    SelectBlendMode(BLEND_NONE, 255);
    SetBrightColor(19, 200, 128);
    DrawRectangle(200, 150, 300, 200, white, 1);
    DrawCircleShape(250, 222, 14, PackScreenColor(255, 128, 64), 1, 1);
    SetBrightColor(255, 255, 255);
}

// The mask screen: the bytes hold back everything but two circles; red
// and white stripes drawn over the left half show only in its circle, and
// green drawn over the right half with the test reversed shows only around
// its circle. The circles' edges are hard, so every renderer draws it alike.
inline void DrawMaskScene()
{
    using namespace Quarn;
    OpenMaskScreen();
    PaintMaskScreen(1);
    constexpr int R = 50, SIDE = 2 * R + 1;
    std::vector<uint8_t> circle(SIDE * SIDE);
    for (int y = 0; y < SIDE; ++y)
        for (int x = 0; x < SIDE; ++x)
            circle[static_cast<size_t>(y * SIDE + x)] = (x - R) * (x - R) + (y - R) * (y - R) <= R * R ? 0 : 0xFF;
    PutBytesOnScreen(80 - R, 120 - R, SIDE, SIDE, circle.data(), MASK_BYTES_ALL);
    PutBytesOnScreen(240 - R, 120 - R, SIDE, SIDE, circle.data(), MASK_BYTES_ALL);
    EnableMaskDraw(1);
    DrawRectangle(0, 0, SHAPE_SCENE_WIDTH / 2, SHAPE_SCENE_HEIGHT, PackScreenColor(255, 0, 0), 1);
    for (int x = 4; x < SHAPE_SCENE_WIDTH / 2; x += 16)
        DrawRectangle(x, 0, x + 6, SHAPE_SCENE_HEIGHT, PackScreenColor(255, 255, 255), 1);
    SetMaskTestReversed(1);
    DrawRectangle(SHAPE_SCENE_WIDTH / 2, 0, SHAPE_SCENE_WIDTH, SHAPE_SCENE_HEIGHT, PackScreenColor(0, 255, 0), 1);
    SetMaskTestReversed(0);
    CloseMaskScreen();
}

// A drawable graph as the mask (the hardware renderers' path only): its
// alpha a disc with a soft edge, its red a ramp from left to right. Red is
// drawn on the left through the alpha, blue on the right through the red.
inline void DrawMaskGraphScene()
{
    using namespace Quarn;
    const int graph = CreateScreenGraph(SHAPE_SCENE_WIDTH, SHAPE_SCENE_HEIGHT, 1);
    BASEIMAGE image = {};
    CreateArgb8BaseImage(SHAPE_SCENE_WIDTH, SHAPE_SCENE_HEIGHT, &image);
    for (int y = 0; y < SHAPE_SCENE_HEIGHT; ++y)
        for (int x = 0; x < SHAPE_SCENE_WIDTH; ++x) {
            const int dx = x - 80, dy = y - 120, distance2 = dx * dx + dy * dy;
            // Opaque (held back) beyond 70, clear inside 40, a ramp between.
            const int alpha = distance2 >= 70 * 70 ? 255 : distance2 <= 40 * 40 ? 0 : (distance2 - 1600) * 255 / 3300;
            const uint32_t texel = static_cast<uint32_t>(alpha) << 24 | static_cast<uint32_t>(x * 255 / 319) << 16;
            std::memcpy(static_cast<uint8_t *>(image.pixels) + static_cast<size_t>(image.pitch) * y + 4 * x, &texel, 4);
        }
    BltBaseImageToGraph(&image, nullptr, 0, 0, graph, 0);
    FreeBaseImagePixels(&image);
    OpenMaskScreen();
    PaintMaskScreen(1);
    EnableMaskDraw(1);
    SetMaskSourceGraph(graph);
    SetMaskSourceGraphChannel(0);
    DrawRectangle(0, 0, SHAPE_SCENE_WIDTH / 2, SHAPE_SCENE_HEIGHT, PackScreenColor(255, 0, 0), 1);
    SetMaskSourceGraphChannel(1);
    DrawRectangle(SHAPE_SCENE_WIDTH / 2, 0, SHAPE_SCENE_WIDTH, SHAPE_SCENE_HEIGHT, PackScreenColor(0, 0, 255), 1);
    SetMaskSourceGraphChannel(0);
    SetMaskSourceGraph(-1);
    CloseMaskScreen();
    ReleaseGraph(graph);
}

inline bool WithinOnePerChannel(uint32_t a, uint32_t b)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF)) > 1) return false;
    return true;
}

// Pixels of a (0xRRGGBB, row by row, width x height) that no pixel of b
// within one of them matches within one per channel; their indices go to
// where when it is given.
inline int PixelsOutsideTheBand(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b, int width,
                                int height, std::vector<int> *where = nullptr)
{
    int outside = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t colour = a[static_cast<size_t>(y) * width + x];
            bool matched = false;
            for (int dy = -1; dy <= 1 && !matched; ++dy)
                for (int dx = -1; dx <= 1 && !matched; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    matched = nx >= 0 && nx < width && ny >= 0 && ny < height &&
                              WithinOnePerChannel(b[static_cast<size_t>(ny) * width + nx], colour);
                }
            if (matched) continue;
            ++outside;
            if (where != nullptr) where->push_back(y * width + x);
        }
    return outside;
}

// ---- The filter scenes ----------------------------------------------------------------------

constexpr int FILTER_CELL = 64;
constexpr int FILTER_SCENES = 2;

// The benchmarks' image-like data (gradients with a little noise), its top
// left 64 x 64.
inline Quarn::BASEIMAGE ImageLikeCut()
{
    // One draw per pixel of the whole 1024-wide rows.
    std::vector<uint64_t> draws(size_t(FILTER_CELL) * 1024);
    QnTools::SplitMix64 rng(0x1A2B3C4D);
    for (uint64_t &draw : draws) draw = rng.Next();
    const auto channel = [](int value, uint64_t draw, int byte) {
        return uint32_t(std::clamp(value + int((draw >> (8 * byte)) & 15) - 8, 0, 255));
    };
    return MakePatternImage(FILTER_CELL, FILTER_CELL, [&](int x, int y) {
        const uint64_t draw = draws[size_t(y) * 1024 + x];
        return 0xFF000000u | channel(x / 4, draw, 0) << 16 | channel(y / 4, draw, 1) << 8 |
               channel((x + y) / 8, draw, 2);
    });
}

// Scene 0 or 1 drawn opaque from the top left of the draw target: the cut in
// the first cell of a 5 x 3 grid of 64 x 64 cells, then each filter or
// blend of it in a cell of its own; scene 0 holds the colour filters, the
// down-scale and four blends, scene 1 the blurs, the hue filters, channel
// mixes and a YUV conversion. Colours are the screen's (PackScreenColor),
// whose layout is the renderer's. Every call must succeed. The cells drawn.
inline int DrawFilterScene(int scene)
{
    using namespace Quarn;
    // Graphs from images, as a program loads them: on a device the results
    // go through work textures into graphs that cannot be drawn on.
    const auto plain = [](uint32_t colour) {
        BASEIMAGE image = MakePatternImage(FILTER_CELL, FILTER_CELL, [colour](int, int) { return colour; });
        const int graph = MakeGraphFromBaseImage(&image);
        FreeBaseImagePixels(&image);
        return graph;
    };
    BASEIMAGE cut = ImageLikeCut();
    const int source = MakeGraphFromBaseImage(&cut);
    FreeBaseImagePixels(&cut);
    const int gradient = plain(0xFFC8285Au);
    const std::vector<std::function<int(int)>> scenes[FILTER_SCENES] = {{
        [&](int d) { return ApplyGraphFilterTo(source, d, GRAPH_FILTER_INVERT); },
        [&](int d) { return ApplyGraphFilterTo(source, d, GRAPH_FILTER_MONO, 0, 0); },
        [&](int d) { return ApplyGraphFilterTo(source, d, GRAPH_FILTER_MONO, 60, -100); },
        [&](int d) {
            return ApplyGraphFilterTo(source, d, GRAPH_FILTER_TWO_COLOR, 40, PackScreenColor(0x20, 0x30, 0x40), 255,
                                      PackScreenColor(0xF0, 0xE0, 0xA0), 255);
        },
        [&](int d) {
            return ApplyGraphFilterTo(source, d, GRAPH_FILTER_BRIGHT_CLIP, 2, 30, 1, PackScreenColor(0, 0, 0xFF), 255);
        },
        [&](int d) { return ApplyGraphFilterTo(source, d, GRAPH_FILTER_BRIGHTNESS_SCALE, 10, 60); },
        [&](int d) { return ApplyGraphFilterTo(source, d, GRAPH_FILTER_LEVEL, 10, 70, 150, 0, 255); },
        [&](int d) { return ApplyGraphFilterTo(source, d, GRAPH_FILTER_GRADIENT_MAP, gradient, 0); },
        [&](int d) { return ApplyGraphFilterTo(source, d, GRAPH_FILTER_DOWN_SCALE, 2); },
        [&](int d) { return ApplyGraphFilterTo(source, d, GRAPH_FILTER_PREMULTIPLIED_ALPHA); },
        [&](int d) { return ApplyGraphBlendTo(source, gradient, d, 128, GRAPH_BLEND_NORMAL); },
        [&](int d) { return ApplyGraphBlendTo(source, gradient, d, 255, GRAPH_BLEND_OVERLAY); },
        [&](int d) { return ApplyGraphBlendTo(source, gradient, d, 255, GRAPH_BLEND_SCREEN); },
        [&](int d) { return ApplyGraphBlendTo(source, gradient, d, 200, GRAPH_BLEND_SOFT_LIGHT); },
    }, {
        [&](int d) { return ApplyGraphFilterTo(source, d, GRAPH_FILTER_GAUSS, 8, 200); },
        [&](int d) { return ApplyGraphFilterTo(source, d, GRAPH_FILTER_GAUSS, 16, 800); },
        [&](int d) { return ApplyGraphFilterTo(source, d, GRAPH_FILTER_GAUSS, 32, 3000); },
        [&](int d) { return ApplyGraphFilterTo(source, d, GRAPH_FILTER_HSB, 0, 120, 0, 0); },
        [&](int d) { return ApplyGraphFilterTo(source, d, GRAPH_FILTER_HSB, 0, -60, -120, 40); },
        [&](int d) { return ApplyGraphFilterTo(source, d, GRAPH_FILTER_HSB, 1, 240, 0, -30); },
        [&](int d) { return ApplyGraphBlendTo(source, gradient, d, 255, GRAPH_BLEND_RGBA_MIX, 2, 0, 1, 3); },
        [&](int d) { return ApplyGraphBlendTo(source, gradient, d, 255, GRAPH_BLEND_RGBA_MIX, 5, 5, 5, 3); },
        [&](int d) { return ApplyGraphBlendTo(source, gradient, d, 255, GRAPH_BLEND_RGBA_MIX, 4, 1, 6, 3); },
        [&](int d) { return ApplyGraphFilterTo(source, d, GRAPH_FILTER_Y2UV1_TO_RGB, source); },
    }};
    PutGraph(0, 0, source, 0);
    int cell = 1;
    for (const auto &filter : scenes[scene]) {
        const int destination = plain(0xFF000000u);
        EXPECT_EQ(filter(destination), 0) << "filter scene " << scene << ", cell " << cell;
        PutGraph(cell % 5 * FILTER_CELL, cell / 5 * FILTER_CELL, destination, 0);
        ReleaseGraph(destination);
        ++cell;
    }
    ReleaseGraph(gradient);
    ReleaseGraph(source);
    return cell;
}

inline void DrawFilterScene0() { DrawFilterScene(0); }
inline void DrawFilterScene1() { DrawFilterScene(1); }

} // namespace QnTest
