// What the filter-pass benchmarks of both back ends share: the 1024 x 1024
// image-like data as a graph (and mirrored, as the blend graph), and the
// timing of single public filter calls on it (Mono, the Normal blend, Gauss
// 16), each followed by one pixel read that makes the device finish the
// pass, on the shader path against the software filters (shader pipeline
// off) in the same run. The back end's benchmark says how the path is
// switched and how the pixel is read.
#pragma once

#include "QnBench.h"
#include "Quarn.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace QnBench {

constexpr int FILTER_PASS_SIDE = 1024;

// The image-like data as a graph, mirrored left to right when asked.
inline int FilterPassImageGraph(const std::vector<unsigned char> &data, bool mirrored)
{
    using namespace Quarn;
    constexpr int side = FILTER_PASS_SIDE;
    BASEIMAGE image = {};
    if (CreateArgb8BaseImage(side, side, &image) != 0) return -1;
    for (int y = 0; y < side; ++y) {
        uint8_t *row = static_cast<uint8_t *>(image.pixels) + size_t(image.pitch) * y;
        for (int x = 0; x < side; ++x) {
            const unsigned char *p = &data[(size_t(y) * side + size_t(mirrored ? side - 1 - x : x)) * 4];
            uint8_t *q = row + size_t(x) * 4;
            q[0] = p[2], q[1] = p[1], q[2] = p[0], q[3] = p[3];
        }
    }
    const int graph = MakeGraphFromBaseImage(&image);
    FreeBaseImagePixels(&image);
    return graph;
}

// Times the three calls on `label`'s back end: usePath(1) the shader path,
// usePath(0) the software filters; readPixel(graph) reads one pixel.
inline void RunFilterPasses(const Options &options, const std::string &label, const std::function<void(int)> &usePath,
                            const std::function<void(int)> &readPixel)
{
    using namespace Quarn;
    const std::vector<unsigned char> data = ImageLikeData();
    const int graph = FilterPassImageGraph(data, false), blend = FilterPassImageGraph(data, true);
    if (graph <= 0 || blend <= 0) {
        std::printf("%s: the graphs cannot be made\n", label.c_str());
    } else {
        struct FilterPass {
            const char *name;
            std::function<int(int graph, int blend)> call;
        };
        const FilterPass passes[] = {
            {"Mono", [](int g, int) { return ApplyGraphFilter(g, GRAPH_FILTER_MONO, 0, 0); }},
            {"Normal blend", [](int g, int b) { return ApplyGraphBlend(g, b, 255, GRAPH_BLEND_NORMAL); }},
            {"Gauss 16", [](int g, int) { return ApplyGraphFilter(g, GRAPH_FILTER_GAUSS, 16, 400); }},
        };
        for (const FilterPass &pass : passes) {
            const auto call = [&](int shaders) {
                usePath(shaders);
                pass.call(graph, blend);
                readPixel(graph);
            };
            for (int i = 0; i < (options.quick ? 1 : 3); ++i) {
                call(1);
                call(0);
            }
            const PairedFigures figures = TimePairs(options.quick ? 2 : 12, 1.0, [&] { call(1); }, [&] { call(0); });
            const std::string name = label + " " + pass.name;
            PrintPaired(name, figures, "software filter", "calls/s");
            PrintCompared(name + " time", 1000.0 / figures.engine, "software filter", 1000.0 / figures.reference,
                          "ms/call");
        }
        usePath(1);
    }
    if (graph > 0) ReleaseGraph(graph);
    if (blend > 0) ReleaseGraph(blend);
}

} // namespace QnBench
