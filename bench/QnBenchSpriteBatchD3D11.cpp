// Sprite batch on Direct3D 11: 10,000 PutGraph calls (transparency on) of
// the 8 x 8 cell of the benchmark sprite at (28, 28), at the 64 x 64 blit
// positions, into the 320 x 240 back screen, ended by one pixel read through
// the draw-target lock that makes the device finish; against the same
// 60,000 vertices built once and sent through the standard vertex buffer in
// 26 rounds of Map (discard), a copy of at most 2,334 vertices, Unmap and
// Draw, with the states the engine left, ended the same way. The engine
// runs on Direct3D 11, started through its own device choice. Also counts
// the engine's device calls per pass (draws, maps and state calls).

#include "QnBench.h"
#include "QnBenchD3D11.h"
#include "QnBenchSprites.h"
#include "Windows/D3D11/QnD3D11Shader.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace Quarn;

std::atomic<int> Draws{0}, Maps{0}, StateCalls{0};

void CountCalls(D3D11ApiCall &call)
{
    if (std::strcmp(call.method, "Draw") == 0)
        ++Draws;
    else if (std::strcmp(call.method, "Map") == 0)
        ++Maps;
    else if (std::strstr(call.method, "Set") != nullptr)
        ++StateCalls;
}

// The 8 x 8 cell at (28, 28) of the sprite, straight alpha.
int MakeCellGraph()
{
    const std::vector<uint32_t> words = QnBench::SpriteWords();
    BASEIMAGE image = {};
    if (CreateArgb8BaseImage(8, 8, &image) != 0) return -1;
    for (int y = 0; y < 8; ++y)
        std::memcpy(static_cast<uint8_t *>(image.pixels) + size_t(image.pitch) * y, &words[size_t(28 + y) * 64 + 28],
                    8 * 4);
    const int graph = MakeGraphFromBaseImage(&image);
    FreeBaseImagePixels(&image);
    return graph;
}

// Flushes what is pending and reads pixel (0, 0) of the back screen.
uint32_t ReadPixelZero(BASEIMAGE &one)
{
    G_Hw_FlushVertexBatch(0);
    uint32_t pixel = 0;
    if (CopyScreenRectToBaseImage(0, 0, 1, 1, &one) == 0) std::memcpy(&pixel, one.pixels, 4);
    return pixel;
}

// The vertex of the batch's textured 2D kind.
struct Vertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(Vertex) == 28, "the stride of the textured 2D kind");

void Run(const QnBench::Options &options)
{
    if (!QnBench::StartD3D11Engine()) {
        std::printf("Sprite batch (Direct3D 11): no device\n");
        return;
    }
    const int graph = MakeCellGraph();
    BASEIMAGE one = {};
    const bool readable = CreateXrgb8BaseImage(1, 1, &one) == 0;
    if (graph <= 0 || !readable) {
        std::printf("Sprite batch (Direct3D 11): nothing to draw with\n");
    } else {
        const std::vector<QnBench::BlitPosition> positions = QnBench::BlitPositions();
        std::vector<Vertex> vertices;
        vertices.reserve(positions.size() * 6);
        for (const QnBench::BlitPosition &p : positions) {
            const float l = float(p.x64), t = float(p.y64), r = l + 8.0f, b = t + 8.0f;
            const Vertex tl = {l, t, 0, 1, 0xFFFFFFFFu, 0, 0}, tr = {r, t, 0, 1, 0xFFFFFFFFu, 1, 0};
            const Vertex bl = {l, b, 0, 1, 0xFFFFFFFFu, 0, 1}, br = {r, b, 0, 1, 0xFFFFFFFFu, 1, 1};
            for (const Vertex &v : {tl, tr, bl, br, bl, tr}) vertices.push_back(v);
        }
        auto engine = [&] {
            for (const QnBench::BlitPosition &p : positions) PutGraph(p.x64, p.y64, graph, 1);
            ReadPixelZero(one);
        };
        // The batch keeps the standard buffer mapped between its flushes: the
        // reference takes it over after a flush and hands it back mapped.
        auto reference = [&] {
            G_Hw_FlushVertexBatch(0);
            ID3D11Buffer *buffer = D3D11StandardVertexBuffer.buffer;
            D3D11VertexBatchRecord &batch = D3D11VertexBatch;
            if (batch.mapped != nullptr) {
                G_D3D11_ApiUnmap(buffer, 0);
                batch.mapped = batch.cursor = nullptr;
            }
            constexpr size_t CHUNK = 2334;
            for (size_t first = 0; first < vertices.size(); first += CHUNK) {
                const size_t count = std::min(CHUNK, vertices.size() - first);
                D3D11_MAPPED_SUBRESOURCE mapped = {};
                if (G_D3D11_ApiMap(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped) != S_OK) break;
                std::memcpy(mapped.pData, &vertices[first], count * sizeof(Vertex));
                G_D3D11_ApiUnmap(buffer, 0);
                G_D3D11_ApiDraw(UINT(count), 0);
            }
            G_D3D11_RemapVertexBatch();
            ReadPixelZero(one);
        };
        const std::string name = "Sprite batch (Direct3D 11)";
        for (int i = 0; i < (options.quick ? 1 : 10); ++i) {
            engine();
            reference();
        }
        Draws = Maps = StateCalls = 0;
        const D3D11ApiObserver previous = SetD3D11ApiObserver(CountCalls);
        engine();
        SetD3D11ApiObserver(previous);
        const QnBench::PairedFigures figures = QnBench::TimePairs(options.quick ? 2 : 100, 1.0, engine, reference);
        QnBench::PrintPaired(name, figures, "26 Map + Draw of pre-built vertices", "passes/s");
        QnBench::PrintCompared(name + " time", 1000.0 / figures.engine, "reference", 1000.0 / figures.reference,
                               "ms/pass");
        QnBench::PrintFigure(name + " draws per pass", Draws.load(), "");
        QnBench::PrintFigure(name + " maps per pass", Maps.load(), "");
        QnBench::PrintFigure(name + " state calls per pass", StateCalls.load(), "");
    }
    if (readable) FreeBaseImagePixels(&one);
    if (graph > 0) ReleaseGraph(graph);
    QnBench::StopD3D11Engine();
}

QnBench::Register registration("sprite-batch-d3d11", Run);

} // namespace
