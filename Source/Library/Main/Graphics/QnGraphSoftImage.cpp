// Graphs from "SoftImage" handles: a soft image's picture (or a rectangle of
// it) made into a new graph, a blend graph or divided graphs, or refilled
// into existing graphs. Programs call these; each checks the soft image and
// hands its BASEIMAGE to the graph loads from memory (QnGraphMemory.cpp). A
// soft image that is not there, or still loading, gives -1 without a message.

#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphicsState.h"
#include "Image/QnImage.h"

namespace Quarn {

namespace {

template <class Load> int WithSoftImageSource(int softImage, Load load)
{
    const BASEIMAGE *image = LookupSoftImage(softImage);
    return image != nullptr ? load(image) : -1;
}

} // namespace

int MakeGraphFromSoftImage(int softImage)
{
    return WithSoftImageSource(softImage, [](const BASEIMAGE *image) { return MakeGraphFromBaseImage(image); });
}

int MakeGraphFromSoftImageRect(int softImage, int x, int y, int width, int height)
{
    return WithSoftImageSource(softImage, [&](const BASEIMAGE *image) {
        return MakeGraphFromBaseImageRect(image, x, y, width, height);
    });
}

int MakeBlendGraphFromSoftImage(int softImage)
{
    return WithSoftImageSource(softImage, [](const BASEIMAGE *image) {
        // The creation parameters take the blend-graph flag from the settings.
        const int previous = GraphicsState.createBlendGraph;
        GraphicsState.createBlendGraph = 1;
        const int graph = MakeGraphFromBaseImageEx(image, nullptr, 1, 0);
        GraphicsState.createBlendGraph = previous;
        return graph;
    });
}

int MakeDividedGraphsFromSoftImage(int softImage, int count, int across, int down, int cellWidth, int cellHeight,
                                   int *handles)
{
    return WithSoftImageSource(softImage, [&](const BASEIMAGE *image) {
        return MakeDividedGraphsFromBaseImageSimple(image, count, across, down, cellWidth, cellHeight, handles);
    });
}

int MakeDividedGraphsFromSoftImageF(int softImage, int count, int across, int down, float cellWidth,
                                    float cellHeight, int *handles)
{
    return WithSoftImageSource(softImage, [&](const BASEIMAGE *image) {
        return MakeDividedGraphsFromBaseImageSimpleF(image, count, across, down, cellWidth, cellHeight, handles);
    });
}

int RefillGraphFromSoftImage(int softImage, int graph)
{
    return WithSoftImageSource(softImage,
                               [&](const BASEIMAGE *image) { return RefillGraphFromBaseImage(image, graph); });
}

int RefillGraphFromSoftImageRect(int softImage, int x, int y, int width, int height, int graph)
{
    return WithSoftImageSource(softImage, [&](const BASEIMAGE *image) {
        return RefillGraphFromBaseImageRect(image, x, y, width, height, graph);
    });
}

} // namespace Quarn
