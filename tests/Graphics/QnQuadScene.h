// Graphs drawn into free quadrilaterals, from 2D vertex arrays and as
// billboards, as a person sees them: a scene every renderer draws (sheared,
// turned and mirrored quadrilaterals, the float and the integer form), and
// one only the devices draw (a trapezoid spread over the vertex grid, a
// graph and a colour gradient from vertex arrays, and three billboards: a
// mirrored, a turned and a divided one). The software renderer draws a
// trapezoid as two flat triangles and has no vertex arrays or billboards, so
// it is held to the first scene only. Graphs are of four flat quarters, so
// that a turn or a mirror shows; the renderers' agreement test draws and
// compares these.
#pragma once

#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsState.h"
#include "Quarn.h"
#include "Quarn/QnGraphics3D.h"
#include "Quarn/QnGraphics3DDraw.h"
#include "Quarn/QnGraphicsPolygon.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace QnTest {

// A graph of four flat quarters, in textures of at most limit texels a side.
inline int MakeQuarterGraph(int width, int height, int limit = 4096)
{
    using namespace Quarn;
    static constexpr uint32_t Colours[4] = {0xFFE04020u, 0xFF20C040u, 0xFF4060E0u, 0xFFE0E020u};
    BASEIMAGE image = {};
    if (CreateXrgb8BaseImage(width, height, &image) != 0) return -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t colour = Colours[(x * 2 / width) + 2 * (y * 2 / height)];
            std::memcpy(static_cast<uint8_t *>(image.pixels) + static_cast<size_t>(image.pitch) * y + x * 4u, &colour,
                        4);
        }
    GraphicsStateRecord &g = GraphicsState;
    const int32_t savedWidth = g.maxTextureWidth, savedHeight = g.maxTextureHeight;
    g.maxTextureWidth = g.maxTextureHeight = limit;
    const int graph = MakeGraphFromBaseImage(&image);
    g.maxTextureWidth = savedWidth, g.maxTextureHeight = savedHeight;
    FreeBaseImagePixels(&image);
    return graph;
}

// Draws what is pending, then lets the graphs go.
inline void ReleaseSceneGraphs(std::initializer_list<int> graphs)
{
    Quarn::G_Hw_FlushVertexBatch(0);
    for (int graph : graphs) Quarn::ReleaseGraph(graph);
}

// Quadrilaterals every renderer draws alike: parallelograms, so that two
// flat triangles map the graph exactly.
inline void DrawQuadScene()
{
    using namespace Quarn;
    const int graph = MakeQuarterGraph(64, 48);
    // Corners clockwise from the top-left. Sheared.
    PutGraphQuadF(20, 20, 100, 30, 110, 90, 30, 80, graph, 0);
    // Turned by 30 degrees about (190, 60).
    const float c = std::cos(0.5235988f), s = std::sin(0.5235988f);
    float x[4], y[4];
    const float dx[4] = {-32, 32, 32, -32}, dy[4] = {-24, -24, 24, 24};
    for (int k = 0; k < 4; ++k) x[k] = 190 + dx[k] * c - dy[k] * s, y[k] = 60 + dx[k] * s + dy[k] * c;
    PutGraphQuadF(x[0], y[0], x[1], y[1], x[2], y[2], x[3], y[3], graph, 0);
    // Mirrored left and right, in the float and the integer form.
    PutGraphQuadF(300, 20, 240, 20, 240, 80, 300, 80, graph, 0);
    PutGraphQuad(90, 130, 20, 130, 20, 190, 90, 190, graph, 0);
    // Upside down, in the integer form (a sheared one goes to the float form).
    PutGraphQuad(130, 200, 210, 210, 220, 140, 140, 130, graph, 0);
    ReleaseSceneGraphs({graph});
}

// What only the devices draw: the grid, the vertex arrays, the billboards.
inline void DrawDeviceQuadScene()
{
    using namespace Quarn;
    const int graph = MakeQuarterGraph(64, 48), divided = MakeQuarterGraph(40, 16, 32);
    // A trapezoid: the graph follows the bilinear shape.
    PutGraphQuadF(20, 10, 120, 10, 140, 90, 0, 90, graph, 0);
    // A graph on a strip of four vertices and a gradient on three.
    const uint32_t white = 0xFFFFFFFFu;
    const VTX2D_TEX strip[4] = {{160, 10, 0, 1, white, 0, 0},
                                {224, 10, 0, 1, white, 1, 0},
                                {160, 58, 0, 1, white, 0, 1},
                                {224, 58, 0, 1, white, 1, 1}};
    DrawVertexList2D(strip, 4, PRIMITIVE_TRIANGLE_STRIP, graph, 0);
    // Under one step per pixel: the devices' pixel centres lie half a pixel
    // apart on caller arrays, which a steeper gradient would show.
    const VTX2D_TEX gradient[3] = {{240, 10, 0, 1, 0xFFA06040u, 0, 0},
                                   {310, 10, 0, 1, 0xFF60A040u, 0, 0},
                                   {240, 90, 0, 1, 0xFF6060A0u, 0, 0}};
    DrawVertexList2D(gradient, 3, PRIMITIVE_TRIANGLE_LIST, UNTEXTURED_GRAPH, 0);
    // Three billboards in a camera's view: mirrored, turned, in two pieces.
    SetCameraClipRange(1.0f, 100.0f);
    SetCameraLookAtUpY(VEC3F{0, 0, -10}, VEC3F{0, 0, 0});
    DrawBillboardGraph(VEC3F{-3.5f, -1.0f, 0.0f}, 0.5f, 0.5f, 3.0f, 0.0f, graph, 0, 1);
    DrawBillboardGraph(VEC3F{0.0f, -2.5f, 0.0f}, 0.5f, 0.5f, 3.0f, 0.6f, graph, 0, 0);
    DrawBillboardGraph(VEC3F{3.0f, -1.5f, 0.0f}, 0.5f, 0.5f, 3.5f, 0.0f, divided, 0, 0);
    DrawBillboardGraphQuad(VEC3F{0.0f, 0.5f, 0.0f}, -1.0f, 1.0f, 1.0f, 0.5f, 1.2f, -0.5f, -1.2f, -1.0f, divided, 0);
    ReleaseSceneGraphs({graph, divided});
}

} // namespace QnTest
