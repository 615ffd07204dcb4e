// Sprite batch on Direct3D 9: 10,000 PutGraph calls (transparency on) of the
// 8 x 8 cell of the benchmark sprite at (28, 28), at the 64 x 64 blit
// positions, into the 320 x 240 back buffer, ended by one pixel read that
// makes the device finish; against the same 60,000 vertices built once and
// sent in 26 DrawPrimitiveUP calls of at most 389 quads with the states the
// engine left, ended the same way: once on the fixed stages, once more
// through the base pixel shaders where the device has them. The engine runs
// on Direct3D 9, started as a program starts it. Also counts the engine's
// device calls per pass (draws and state calls).

#include "QnBench.h"
#include "QnBenchD3D9.h"
#include "QnBenchSprites.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsState.h"
#include "Windows/D3D9/QnD3D9.h"
#include "Windows/Graphics/QnGraphicsWin.h"
#include "Quarn.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::atomic<int> Draws{0}, StateCalls{0};

void CountCalls(Quarn::D3D9ApiCall &call)
{
    if (std::strcmp(call.method, "DrawPrimitiveUP") == 0)
        ++Draws;
    else if (std::strncmp(call.method, "Set", 3) == 0)
        ++StateCalls;
}

// The 8 x 8 cell at (28, 28) of the sprite, straight alpha.
int MakeCellGraph()
{
    using namespace Quarn;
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

// Flushes what is pending and reads pixel (0, 0) of the back buffer.
uint32_t ReadPixelZero(IDirect3DSurface9 *system)
{
    using namespace Quarn;
    G_Hw_FlushVertexBatch(0);
    G_D3D9_EndSceneIfNeeded();
    IDirect3DDevice9 *device = D3D9DeviceState.device;
    IDirect3DSurface9 *target = nullptr;
    uint32_t pixel = 0;
    device->GetRenderTarget(0, &target);
    D3DLOCKED_RECT locked = {};
    if (target != nullptr && SUCCEEDED(device->GetRenderTargetData(target, system)) &&
        SUCCEEDED(system->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        std::memcpy(&pixel, locked.pBits, 4);
        system->UnlockRect();
    }
    if (target != nullptr) target->Release();
    return pixel;
}

struct Vertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};

void Run(const QnBench::Options &options)
{
    using namespace Quarn;
    if (!QnBench::StartEngineOnD3D9()) {
        std::printf("Sprite batch (Direct3D 9): no device\n");
        return;
    }
    const int graph = MakeCellGraph();
    IDirect3DDevice9 *device = D3D9DeviceState.device;
    IDirect3DSurface9 *system = nullptr;
    device->CreateOffscreenPlainSurface(320, 240, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &system, nullptr);
    if (graph <= 0 || system == nullptr) {
        std::printf("Sprite batch (Direct3D 9): nothing to draw with\n");
    } else {
        const std::vector<QnBench::BlitPosition> positions = QnBench::BlitPositions();
        std::vector<Vertex> vertices;
        vertices.reserve(positions.size() * 6);
        for (const QnBench::BlitPosition &p : positions) {
            const float l = float(p.x64) - 0.5f, t = float(p.y64) - 0.5f, r = l + 8.0f, b = t + 8.0f;
            const Vertex tl = {l, t, 0, 1, 0xFFFFFFFFu, 0, 0}, tr = {r, t, 0, 1, 0xFFFFFFFFu, 1, 0};
            const Vertex bl = {l, b, 0, 1, 0xFFFFFFFFu, 0, 1}, br = {r, b, 0, 1, 0xFFFFFFFFu, 1, 1};
            for (const Vertex &v : {tl, tr, bl, br, bl, tr}) vertices.push_back(v);
        }
        auto engine = [&] {
            for (const QnBench::BlitPosition &p : positions) PutGraph(p.x64, p.y64, graph, 1);
            ReadPixelZero(system);
        };
        auto reference = [&] {
            device->BeginScene();
            constexpr size_t Quads = 389;
            for (size_t first = 0; first < vertices.size(); first += Quads * 6) {
                const size_t count = std::min(Quads * 6, vertices.size() - first);
                device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(count / 3), &vertices[first], sizeof(Vertex));
            }
            device->EndScene();
            ReadPixelZero(system);
        };
        // One set of figures for the path the front end has chosen.
        auto measure = [&](const std::string &name) {
            for (int i = 0; i < (options.quick ? 1 : 10); ++i) {
                engine();
                reference();
            }
            Draws = 0;
            StateCalls = 0;
            const D3D9ApiObserver previous = SetD3D9ApiObserver(CountCalls);
            engine();
            SetD3D9ApiObserver(previous);
            const QnBench::PairedFigures figures =
                QnBench::TimePairs(options.quick ? 2 : 100, 1.0, engine, reference);
            QnBench::PrintPaired(name, figures, "26 DrawPrimitiveUP of pre-built vertices", "passes/s");
            QnBench::PrintCompared(name + " time", 1000.0 / figures.engine, "reference", 1000.0 / figures.reference,
                                   "ms/pass");
            QnBench::PrintFigure(name + " draws per pass", Draws.load(), "");
            QnBench::PrintFigure(name + " state calls per pass", StateCalls.load(), "");
        };
        const bool shaders = GraphicsState.shaderPipeline != 0;
        SetShaderPipelineUse(0);
        measure("Sprite batch (Direct3D 9)");
        if (shaders) {
            SetShaderPipelineUse(1);
            measure("Sprite batch (Direct3D 9, shader path)");
        } else {
            std::printf("Sprite batch (Direct3D 9, shader path): the device has no programmable path\n");
        }
    }
    if (system != nullptr) system->Release();
    if (graph > 0) ReleaseGraph(graph);
    QnBench::StopEngineOnD3D9();
}

QnBench::Register registration("sprite-batch-d3d9", Run);

} // namespace
