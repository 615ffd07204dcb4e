// Graph upload and read-back on Direct3D 11. Upload: the 1024 x 1024
// image-like data written whole into a 1024 x 1024 graph, and its 256 x 256
// top-left part into a 256 x 256 graph, through the front end's transfer
// (which converts the RGBA bytes into the texture's format in the common
// buffer), each followed by one pixel read, against UpdateSubresource of the
// same bytes into a default texture of the same size on the same device and
// the same pixel read. Read-back: a lock of a 512 x 512 drawable graph for
// reading and its unlock, against CopyResource into a kept staging texture,
// Map, memcpy of the rows and Unmap; figures only. The engine runs on
// Direct3D 11, started through its own device choice.

#include "QnBench.h"
#include "QnBenchD3D11.h"

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace Quarn;

std::atomic<int> Updates{0};
void CountUpdates(D3D11ApiCall &call)
{
    if (std::strcmp(call.method, "UpdateSubresource") == 0) ++Updates;
}

// One pixel of the texture read through a staging copy: the device finishes
// what it was given.
void ReadOnePixel(ID3D11Texture2D *texture)
{
    BASEIMAGE pixel = {};
    ID3D11Texture2D *staging = nullptr;
    const RECT one = {0, 0, 1, 1};
    if (G_D3D11_ReadBackTexture(texture, nullptr, 0, 0, &one, &pixel, &staging) == 0)
        G_D3D11_ReleaseReadBackTexture(staging);
}

ID3D11Texture2D *DefaultTexture(int side, UINT bind)
{
    D3D11_TEXTURE2D_DESC desc = {};
    desc.Width = desc.Height = static_cast<UINT>(side);
    desc.MipLevels = desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc = {1, 0};
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = bind;
    ID3D11Texture2D *texture = nullptr;
    return G_D3D11_ApiCreateTexture2D(&desc, nullptr, &texture) == S_OK ? texture : nullptr;
}

void RunUpload(int side, const std::vector<unsigned char> &data, const QnBench::Options &options)
{
    BASEIMAGE image = {};
    SetupColorFormat(&image.format, 32, 0x000000FFu, 0x0000FF00u, 0x00FF0000u, 0xFF000000u);
    image.width = image.height = 1024;
    image.pitch = 1024 * 4;
    image.pixels = const_cast<unsigned char *>(data.data());
    const RECT part = {0, 0, side, side};
    SetNewGraphAlpha(1);
    const int graph = CreateBlankGraph(side, side);
    ID3D11Texture2D *target = DefaultTexture(side, D3D11_BIND_SHADER_RESOURCE);
    GRAPHDATA *record = graph > 0 ? LookupGraph(graph, 0) : nullptr;
    if (record == nullptr || target == nullptr) {
        std::printf("Graph upload (Direct3D 11) %dx%d: nothing to upload into\n", side, side);
    } else {
        auto *texture = static_cast<ID3D11Texture2D *>(const_cast<void *>(G_D3D11_GetGraphTexture(record)));
        auto engine = [&] { BltBaseImageRectToGraph(&part, 0, 0, graph, &image, nullptr, 0, 0, 0, 0); };
        auto reference = [&] {
            const D3D11_BOX box = {0, 0, 0, UINT(side), UINT(side), 1};
            G_D3D11_ApiUpdateSubresource(target, 0, &box, data.data(), 1024 * 4, 0);
        };
        for (int i = 0; i < 3; ++i) {
            engine();
            reference();
        }
        Updates = 0;
        const D3D11ApiObserver previous = SetD3D11ApiObserver(CountUpdates);
        engine();
        SetD3D11ApiObserver(previous);
        const int updates = Updates.load();
        const int repeats = options.quick ? 1 : (side == 1024 ? 4 : 40);
        const QnBench::PairedFigures figures = QnBench::TimePairs(
            options.quick ? 2 : 15, double(side) * side * 4 * repeats / 1e6,
            [&] {
                for (int i = 0; i < repeats; ++i) {
                    engine();
                    ReadOnePixel(texture);
                }
            },
            [&] {
                for (int i = 0; i < repeats; ++i) {
                    reference();
                    ReadOnePixel(target);
                }
            });
        const std::string name = "Graph upload (Direct3D 11) " + std::to_string(side) + "x" + std::to_string(side);
        QnBench::PrintPaired(name, figures, "UpdateSubresource", "MB/s");
        QnBench::PrintFigure(name + " UpdateSubresource calls per upload", updates, "");
    }
    if (target != nullptr) G_D3D11_ApiReleaseTexture2D(target);
    if (graph > 0) ReleaseGraph(graph);
}

void RunReadBack(const QnBench::Options &options)
{
    constexpr int SIDE = 512;
    const int graph = CreateScreenGraph(SIDE, SIDE, 1);
    GRAPHDATA *record = graph > 0 ? LookupGraph(graph, 0) : nullptr;
    ID3D11Texture2D *staging = nullptr;
    if (record != nullptr) {
        D3D11_TEXTURE2D_DESC desc = {};
        desc.Width = desc.Height = SIDE;
        desc.MipLevels = desc.ArraySize = 1;
        desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.SampleDesc = {1, 0};
        desc.Usage = D3D11_USAGE_STAGING;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        if (G_D3D11_ApiCreateTexture2D(&desc, nullptr, &staging) != S_OK) staging = nullptr;
    }
    if (record == nullptr || staging == nullptr) {
        std::printf("Read-back (Direct3D 11): nothing to read\n");
    } else {
        G_D3D11_FillGraphSolid(record, 40, 80, 120, 255, 0);
        auto *texture = static_cast<ID3D11Texture2D *>(const_cast<void *>(G_D3D11_GetGraphTexture(record)));
        std::vector<unsigned char> rows(size_t(SIDE) * SIDE * 4);
        auto engine = [&] {
            int pitch = 0;
            void *pixels = nullptr;
            const COLORFORMAT *format = nullptr;
            if (LockGraphImage(graph, &pitch, &pixels, &format, 0) == 0) UnlockGraphImage(graph);
        };
        auto reference = [&] {
            G_D3D11_ApiCopyResource(staging, texture);
            D3D11_MAPPED_SUBRESOURCE mapped = {};
            if (G_D3D11_ApiMap(staging, 0, D3D11_MAP_READ, 0, &mapped) != S_OK) return;
            for (int y = 0; y < SIDE; ++y)
                std::memcpy(&rows[size_t(y) * SIDE * 4], static_cast<const unsigned char *>(mapped.pData) +
                                                             size_t(mapped.RowPitch) * y,
                            size_t(SIDE) * 4);
            G_D3D11_ApiUnmap(staging, 0);
        };
        for (int i = 0; i < 3; ++i) {
            engine();
            reference();
        }
        const int repeats = options.quick ? 1 : 10;
        const QnBench::PairedFigures figures = QnBench::TimePairs(
            options.quick ? 2 : 15, double(SIDE) * SIDE * 4 * repeats / 1e6,
            [&] {
                for (int i = 0; i < repeats; ++i) engine();
            },
            [&] {
                for (int i = 0; i < repeats; ++i) reference();
            });
        QnBench::PrintPaired("Read-back (Direct3D 11) 512x512", figures, "CopyResource + Map + memcpy", "MB/s");
    }
    if (staging != nullptr) G_D3D11_ApiReleaseTexture2D(staging);
    if (graph > 0) ReleaseGraph(graph);
}

void Run(const QnBench::Options &options)
{
    if (!QnBench::StartD3D11Engine()) {
        std::printf("Graph upload (Direct3D 11): no device\n");
        return;
    }
    const std::vector<unsigned char> data = QnBench::ImageLikeData();
    for (const int side : {1024, 256}) RunUpload(side, data, options);
    RunReadBack(options);
    QnBench::StopD3D11Engine();
}

QnBench::Register registration("graph-upload-d3d11", Run);

} // namespace
