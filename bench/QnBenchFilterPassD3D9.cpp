// Filter passes on Direct3D 9: the 1024 x 1024 image-like data in a graph,
// filtered in place by single public calls (Mono, the Normal blend with the
// same data mirrored as the blend graph, Gauss 16), each call followed by
// one pixel of the graph drawn to the back buffer and read back, which makes
// the device finish the pass. The engine's shader passes are measured
// against the software filters on the same graph in the same run (shader
// pipeline off: the software loops lock the graph's texture, filter the copy
// and write it back). The engine runs on Direct3D 9, started as a program
// starts it. Figures only: the device here is itself a software rasteriser.

#include "QnBench.h"
#include "QnBenchD3D9.h"
#include "Graphics/QnGraphicsState.h"
#include "Quarn.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int SIDE = 1024;

// The image-like data as a graph, mirrored left to right when asked.
int ImageGraph(const std::vector<unsigned char> &data, bool mirrored)
{
    using namespace Quarn;
    BASEIMAGE image = {};
    if (CreateArgb8BaseImage(SIDE, SIDE, &image) != 0) return -1;
    for (int y = 0; y < SIDE; ++y) {
        uint8_t *row = static_cast<uint8_t *>(image.pixels) + size_t(image.pitch) * y;
        for (int x = 0; x < SIDE; ++x) {
            const unsigned char *p = &data[(size_t(y) * SIDE + size_t(mirrored ? SIDE - 1 - x : x)) * 4];
            uint8_t *q = row + size_t(x) * 4;
            q[0] = p[2], q[1] = p[1], q[2] = p[0], q[3] = p[3];
        }
    }
    const int graph = MakeGraphFromBaseImage(&image);
    FreeBaseImagePixels(&image);
    return graph;
}

struct FilterPass {
    const char *name;
    std::function<int(int graph, int blend)> call;
};

void Run(const QnBench::Options &options)
{
    using namespace Quarn;
    if (!QnBench::StartEngineOnD3D9()) {
        std::printf("Filter pass (Direct3D 9): no device\n");
        return;
    }
    const std::vector<unsigned char> data = QnBench::ImageLikeData();
    const int graph = ImageGraph(data, false), blend = ImageGraph(data, true);
    if (graph <= 0 || blend <= 0) {
        std::printf("Filter pass (Direct3D 9): the graphs cannot be made\n");
    } else if (GraphicsState.shaderPipeline == 0) {
        std::printf("Filter pass (Direct3D 9): the device has no programmable path\n");
    } else {
        SelectDrawTarget(SCREEN_BACK);
        const FilterPass passes[] = {
            {"Mono", [](int g, int) { return ApplyGraphFilter(g, GRAPH_FILTER_MONO, 0, 0); }},
            {"Normal blend", [](int g, int b) { return ApplyGraphBlend(g, b, 255, GRAPH_BLEND_NORMAL); }},
            {"Gauss 16", [](int g, int) { return ApplyGraphFilter(g, GRAPH_FILTER_GAUSS, 16, 400); }},
        };
        for (const FilterPass &pass : passes) {
            // One call on the given path, then the graph's first pixel on the
            // screen and read back.
            const auto call = [&](int shaders) {
                SetShaderPipelineUse(shaders);
                pass.call(graph, blend);
                PutGraphRect(0, 0, 0, 0, 1, 1, graph, 0, 0);
                PeekScreenPixel(0, 0);
            };
            for (int i = 0; i < (options.quick ? 1 : 3); ++i) {
                call(1);
                call(0);
            }
            const QnBench::PairedFigures figures =
                QnBench::TimePairs(options.quick ? 2 : 12, 1.0, [&] { call(1); }, [&] { call(0); });
            const std::string name = std::string("Filter pass (Direct3D 9) ") + pass.name;
            QnBench::PrintPaired(name, figures, "software filter", "calls/s");
            QnBench::PrintCompared(name + " time", 1000.0 / figures.engine, "software filter",
                                   1000.0 / figures.reference, "ms/call");
        }
        SetShaderPipelineUse(1);
    }
    if (graph > 0) ReleaseGraph(graph);
    if (blend > 0) ReleaseGraph(blend);
    QnBench::StopEngineOnD3D9();
}

QnBench::Register registration("filter-pass-d3d9", Run);

} // namespace
