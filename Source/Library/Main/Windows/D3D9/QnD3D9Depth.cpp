// The screen's default depth buffer on Direct3D 9: its size (powers of two
// covering the graph mode, unless the program chose one) and depth (16 bits
// unless the program chose 24 or 32), its creation at device start-up and
// after a size or depth change. Start-up calls G_D3D9_CreateZBuffer; the
// front end's dispatcher calls the format setter.

#include "Windows/D3D9/QnD3D9.h"

#include "Graphics/QnGraphicsState.h"

namespace Quarn {

namespace {

int PowerOfTwoAtLeast(int value)
{
    int size = 1;
    while (size < value) size <<= 1;
    return size;
}

D3DFORMAT DepthFormatOfBits(int bits)
{
    const int index = bits == 24 ? 1 : bits == 32 ? 2 : 0;
    return D3D9DeviceState.depthFormats[index];
}

void ReleaseDepthSurface()
{
    D3D9DeviceStateRecord &d = D3D9DeviceState;
    if (d.depthSurface == nullptr) return;
    G_D3D9_ApiReleaseDirect(d.depthSurface);
    d.depthSurface = nullptr;
}

// Makes the depth surface from the stored size and depth, with the screen's
// multisampling; false when the device refuses.
bool MakeDepthSurface()
{
    D3D9DeviceStateRecord &d = D3D9DeviceState;
    const GraphicsStateRecord &g = GraphicsState;
    IDirect3DSurface9 *surface = nullptr;
    if (FAILED(G_D3D9_ApiCreateDepthStencilSurfaceDirect(
            static_cast<UINT>(d.depthWidth), static_cast<UINT>(d.depthHeight), DepthFormatOfBits(d.depthBits),
            static_cast<D3DMULTISAMPLE_TYPE>(g.backBufferSamples), static_cast<DWORD>(g.backBufferQuality), TRUE,
            &surface, nullptr)))
        return false;
    d.depthSurface = surface;
    return true;
}

void BindAndClear()
{
    G_D3D9_ApiSetDepthStencilSurface(D3D9DeviceState.depthSurface);
    G_D3D9_ApiClear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
}

} // namespace

int G_D3D9_CreateZBuffer()
{
    D3D9DeviceStateRecord &d = D3D9DeviceState;
    const GraphicsStateRecord &g = GraphicsState;
    if (d.device == nullptr) return -1;
    ReleaseDepthSurface();
    WriteLogTextUtf16(L"Ｚバッファを作成します.... ");
    if (!d.depthSizeSet || d.depthWidth <= 0 || d.depthHeight <= 0) {
        d.depthWidth = PowerOfTwoAtLeast(g.graphWidth);
        d.depthHeight = PowerOfTwoAtLeast(g.graphHeight);
    }
    if (!d.depthBitsSet || d.depthBits == 0) d.depthBits = 16;
    if (!MakeDepthSurface()) return WriteLogTextUtf16(L"Ｚバッファの作成に失敗しました\n");
    BindAndClear();
    WriteLogTextUtf16(L"成功\n");
    return 0;
}

int G_D3D9_SetZBufferFormat(int width, int height, int bits)
{
    D3D9DeviceStateRecord &d = D3D9DeviceState;
    if (width > 0 && height > 0) {
        d.depthWidth = PowerOfTwoAtLeast(width);
        d.depthHeight = PowerOfTwoAtLeast(height);
        d.depthSizeSet = 1;
    }
    if (bits > 0) {
        if (bits != 16 && bits != 24 && bits != 32) return -1;
        d.depthBits = bits;
        d.depthBitsSet = 1;
    }
    if (d.device == nullptr) return 0;

    // The default buffer is unbound while it is made again, then bound again
    // when it had been.
    IDirect3DSurface9 *bound = nullptr;
    G_D3D9_ApiGetDepthStencilSurface(&bound);
    const bool wasBound = bound != nullptr && bound == d.depthSurface;
    if (bound != nullptr) G_D3D9_ApiReleaseDirect(bound);
    if (wasBound) G_D3D9_ApiSetDepthStencilSurface(nullptr);
    ReleaseDepthSurface();
    if (!MakeDepthSurface()) return WriteLogTextUtf16(L"Ｚバッファの作成に失敗しました\n");
    if (wasBound) BindAndClear();
    return 0;
}

} // namespace Quarn
