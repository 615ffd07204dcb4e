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
#include "QnBenchFilterPass.h"
#include "Graphics/QnGraphicsState.h"
#include "Quarn.h"

#include <cstdio>

namespace {

void Run(const QnBench::Options &options)
{
    using namespace Quarn;
    if (!QnBench::StartEngineOnD3D9()) {
        std::printf("Filter pass (Direct3D 9): no device\n");
        return;
    }
    if (GraphicsState.shaderPipeline == 0) {
        std::printf("Filter pass (Direct3D 9): the device has no programmable path\n");
    } else {
        SelectDrawTarget(SCREEN_BACK);
        // The graph's first pixel on the screen and read back.
        QnBench::RunFilterPasses(options, "Filter pass (Direct3D 9)", [](int shaders) { SetShaderPipelineUse(shaders); },
                                 [](int graph) {
                                     PutGraphRect(0, 0, 0, 0, 1, 1, graph, 0, 0);
                                     PeekScreenPixel(0, 0);
                                 });
    }
    QnBench::StopEngineOnD3D9();
}

QnBench::Register registration("filter-pass-d3d9", Run);

} // namespace
