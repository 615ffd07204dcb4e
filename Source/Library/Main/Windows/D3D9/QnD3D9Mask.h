// The device side of the mask screen on Direct3D 9 (QnD3D9Mask.cpp): the
// image texture that holds the mask bytes in its alpha, the screen-sized work
// render target that masked drawing goes into, and the surfaces of the
// masked draw in progress. The draw-target binding and the clears of
// QnD3D9Target.cpp read it to put the work surface in the real target's
// place while a mask is active.
#pragma once

#include <cstdint>
#include <d3d9.h>

namespace Quarn {

struct D3D9MaskScreenObjectsRecord {
    int32_t textureWidth;                  // powers of two, not below the mask screen
    int32_t textureHeight;
    IDirect3DTexture9 *imageTexture;       // dynamic, default pool; alpha = mask byte
    D3DFORMAT imageFormat;
    IDirect3DTexture9 *screenTexture;      // render target of the screen format
    IDirect3DSurface9 *screenSurface;      // its level 0: the work surface
    // Set aside while the mask screen is made again at a larger size.
    IDirect3DTexture9 *keptImageTexture;
    IDirect3DTexture9 *keptScreenTexture;
    IDirect3DSurface9 *keptScreenSurface;
    // The masked draw in progress.
    IDirect3DSurface9 *workSurface;
    IDirect3DSurface9 *targetSurface;
};
extern D3D9MaskScreenObjectsRecord D3D9MaskScreenObjects;

// The work surface while mask drawing is active and it exists, else null:
// the surface that stands in for the draw target.
IDirect3DSurface9 *G_D3D9_ActiveMaskSurface();

} // namespace Quarn
