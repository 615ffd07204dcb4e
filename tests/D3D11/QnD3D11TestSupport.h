// Shared steps of the Direct3D 11 back end's tests on Wine's real device:
// the library started in a 320 x 240 window on the software renderer, the
// device made and released as start-up and shut-down do, the names of the
// calls the observer saw, and a pixel read back through a staging copy.
#pragma once

#include "Windows/D3D11/QnD3D11Screen.h"
#include "Windows/D3D11/QnD3D11State.h"

#include "Quarn.h"

#include <cstdint>
#include <string>
#include <vector>

namespace QnD3D11Test {

// 0, or -1 when the library did not start.
inline int StartWindowedLibrary()
{
    Quarn::SetSkipSound(1);
    Quarn::SetSkipInput(1);
    Quarn::ChangeWindowMode(1);
    if (Quarn::RequestScreenMode(320, 240, 32, 0) != 0) return -1;
    return Quarn::InitLibraryLocked();
}

inline int CreateDevice()
{
    if (Quarn::G_D3D11_ApiLoadD3D11Dll() != 0 || Quarn::G_D3D11_ApiLoadDxgiDll() != 0) return -1;
    return Quarn::G_D3D11_CreateDevice();
}

// Releases what device creation made, as shut-down will: the output windows,
// the device and factory, the libraries; the bound-state copy is forgotten.
inline void ReleaseDevice()
{
    using namespace Quarn;
    for (int i = 0; i < D3D11_OUTPUT_WINDOW_MAX; ++i)
        if (D3D11DeviceState.outputWindows[i].used) G_D3D11_ReleaseOutputWindow(nullptr, i);
    D3D11BoundState = {};
    G_D3D11_ApiReleaseDevice();
    G_D3D11_ApiFreeD3D11Dll();
    G_D3D11_ApiFreeDxgiDll();
}

// Releases everything the device made (state objects, buffers, the screen's
// buffers, windows, device, libraries) and forgets the state records, as
// shut-down does; its object dump goes to the log.
inline void ReleaseStatesAndDevice() { Quarn::G_D3D11_Terminate(); }

inline std::vector<std::string> Methods(const std::vector<Quarn::D3D11ApiCall> &calls)
{
    std::vector<std::string> methods;
    for (const Quarn::D3D11ApiCall &call : calls) methods.push_back(call.method);
    return methods;
}

// Every 32-bit pixel of mip level 0, row by row, through one staging copy;
// empty when the copy cannot be made.
inline std::vector<uint32_t> ReadPixels(ID3D11Texture2D *texture)
{
    using namespace Quarn;
    D3D11_TEXTURE2D_DESC desc = {};
    texture->GetDesc(&desc);
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    desc.MipLevels = 1;
    ID3D11Texture2D *staging = nullptr;
    std::vector<uint32_t> pixels;
    if (G_D3D11_ApiCreateTexture2D(&desc, nullptr, &staging) != S_OK) return pixels;
    D3D11DeviceState.context->CopySubresourceRegion(staging, 0, 0, 0, 0, texture, 0, nullptr);
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    if (G_D3D11_ApiMap(staging, 0, D3D11_MAP_READ, 0, &mapped) == S_OK) {
        for (UINT y = 0; y < desc.Height; ++y) {
            const auto *row = static_cast<const uint32_t *>(mapped.pData) + y * (mapped.RowPitch / 4);
            pixels.insert(pixels.end(), row, row + desc.Width);
        }
        G_D3D11_ApiUnmap(staging, 0);
    }
    G_D3D11_ApiReleaseTexture2D(staging);
    return pixels;
}

// The 32-bit pixel at (x, y) of mip level 0 (0 when it cannot be read).
inline uint32_t ReadPixel(ID3D11Texture2D *texture, int x, int y)
{
    D3D11_TEXTURE2D_DESC desc = {};
    texture->GetDesc(&desc);
    const std::vector<uint32_t> pixels = ReadPixels(texture);
    const size_t at = static_cast<size_t>(y) * desc.Width + static_cast<size_t>(x);
    return at < pixels.size() ? pixels[at] : 0;
}

} // namespace QnD3D11Test
