// Graph upload on Direct3D 9: the 1024 x 1024 image-like data written whole
// into a 1024 x 1024 graph, and its 256 x 256 top-left part into a 256 x 256
// graph, through the front end's transfer (which converts the RGBA bytes to
// the texture's BGRA and goes through a pooled staging texture), against
// LockRect of a system-memory texture, memcpy of the rows, UnlockRect and
// UpdateTexture into a default-pool texture on the same device. The engine
// runs on Direct3D 9, started as a program starts it, and the graphs are
// made on its device. Also counts the staging objects made after the
// warm-up (there should be none).

#include "QnBench.h"
#include "QnBenchD3D9.h"
#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsState.h"
#include "Windows/D3D9/QnD3D9.h"
#include "Windows/Graphics/QnGraphicsWin.h"
#include "Quarn.h"

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::atomic<int> Creations{0};

void CountCreations(Quarn::D3D9ApiCall &call)
{
    if (std::strcmp(call.method, "CreateTexture") == 0 || std::strcmp(call.method, "CreateCubeTexture") == 0 ||
        std::strcmp(call.method, "CreateOffscreenPlainSurface") == 0)
        ++Creations;
}

void RunSize(int side, const std::vector<unsigned char> &data, const QnBench::Options &options)
{
    using namespace Quarn;
    // The RGBA bytes as they are, rows of 1024 pixels.
    BASEIMAGE image = {};
    SetupColorFormat(&image.format, 32, 0x000000FFu, 0x0000FF00u, 0x00FF0000u, 0xFF000000u);
    image.width = 1024;
    image.height = 1024;
    image.pitch = 1024 * 4;
    image.pixels = const_cast<unsigned char *>(data.data());
    const RECT part = {0, 0, side, side};

    SetNewGraphAlpha(1);
    const int graph = CreateBlankGraph(side, side);
    IDirect3DDevice9 *device = D3D9DeviceState.device;
    IDirect3DTexture9 *system = nullptr, *target = nullptr;
    device->CreateTexture(UINT(side), UINT(side), 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &system, nullptr);
    device->CreateTexture(UINT(side), UINT(side), 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr);
    if (graph <= 0 || system == nullptr || target == nullptr) {
        std::printf("Graph upload (Direct3D 9) %dx%d: nothing to upload into\n", side, side);
    } else {
        auto engine = [&] { BltBaseImageRectToGraph(&part, 0, 0, graph, &image, nullptr, 0, 0, 0, 0); };
        auto reference = [&] {
            D3DLOCKED_RECT locked = {};
            if (FAILED(system->LockRect(0, &locked, nullptr, 0))) return;
            for (int y = 0; y < side; ++y)
                std::memcpy(static_cast<uint8_t *>(locked.pBits) + size_t(locked.Pitch) * y,
                            data.data() + size_t(y) * 1024 * 4, size_t(side) * 4);
            system->UnlockRect(0);
            device->UpdateTexture(system, target);
        };
        for (int i = 0; i < 3; ++i) {
            engine();
            reference();
        }
        Creations = 0;
        const D3D9ApiObserver previous = SetD3D9ApiObserver(CountCreations);
        const int repeats = options.quick ? 1 : (side == 1024 ? 4 : 40);
        const QnBench::PairedFigures figures = QnBench::TimePairs(
            options.quick ? 2 : 15, double(side) * side * 4 * repeats / 1e6,
            [&] {
                for (int i = 0; i < repeats; ++i) engine();
            },
            [&] {
                for (int i = 0; i < repeats; ++i) reference();
            });
        SetD3D9ApiObserver(previous);
        const std::string name = "Graph upload (Direct3D 9) " + std::to_string(side) + "x" + std::to_string(side);
        QnBench::PrintPaired(name, figures, "LockRect + memcpy + UpdateTexture", "MB/s");
        QnBench::PrintFigure(name + " staging objects made after warm-up", Creations.load(), "");
    }
    if (system != nullptr) system->Release();
    if (target != nullptr) target->Release();
    if (graph > 0) ReleaseGraph(graph);
}

void Run(const QnBench::Options &options)
{
    if (!QnBench::StartEngineOnD3D9()) {
        std::printf("Graph upload (Direct3D 9): no device\n");
        return;
    }
    const std::vector<unsigned char> data = QnBench::ImageLikeData();
    for (const int side : {1024, 256}) RunSize(side, data, options);
    QnBench::StopEngineOnD3D9();
}

QnBench::Register registration("graph-upload-d3d9", Run);

} // namespace
