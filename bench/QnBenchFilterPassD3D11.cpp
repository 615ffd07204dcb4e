// Filter passes on Direct3D 11: the 1024 x 1024 image-like data in a graph,
// filtered in place by single public calls (Mono, the Normal blend with the
// same data mirrored as the blend graph, Gauss 16), each call followed by
// one pixel of the graph read back through a staging copy, which makes the
// device finish the pass. The engine's shader passes are measured against
// the software filters on the same graph in the same run (shader pipeline
// off: the software loops lock the graph's texture, filter the copy and
// write it back). The engine runs on Direct3D 11, started through its own
// device choice as a program starts it.
// Figures only: the device here is itself a software rasteriser.

#include "QnBench.h"
#include "QnBenchD3D11.h"
#include "QnBenchFilterPass.h"
#include "Filter/QnGraphFilter.h"
#include "Graphics/QnGraphicsState.h"
#include "Windows/D3D11/QnD3D11Screen.h"
#include "Quarn.h"

#include <cstdio>

namespace {

void Run(const QnBench::Options &options)
{
    using namespace Quarn;
    if (!QnBench::StartD3D11Engine()) {
        std::printf("Filter pass (Direct3D 11): no device\n");
        return;
    }
    if (GraphicsState.shaderPipeline == 0) {
        std::printf("Filter pass (Direct3D 11): the device has no programmable path\n");
    } else {
        QnBench::RunFilterPasses(
            options, "Filter pass (Direct3D 11)", [](int shaders) { GraphicsState.shaderPipeline = shaders; },
            [](int graph) {
                BASEIMAGE pixel = {};
                const RECT first = {0, 0, 1, 1};
                if (CopyGraphToBaseImage(graph, &pixel, &first) == 0) FreeBaseImagePixels(&pixel);
            });
    }
    QnBench::StopD3D11Engine();
}

QnBench::Register registration("filter-pass-d3d11", Run);

} // namespace
