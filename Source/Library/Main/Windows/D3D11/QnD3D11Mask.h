// The device side of the mask screen on Direct3D 11 (QnD3D11Mask.cpp), read
// only by the sources of this folder and the back end's tests: the mask
// image (the mask bytes, one channel), the screen-sized mask screen that
// masked drawing goes into, the mask screen set aside while it grows, and
// the target of the masked draw in progress. The render-target binding of
// QnD3D11Target.cpp reads it to put the mask screen in slot 0 while a mask
// is active.
#pragma once

#include "Windows/D3D11/QnD3D11.h"

#include <cstdint>

namespace Quarn {

struct D3D11MaskScreenObjectsRecord {
    int32_t width;   // the size of the last creation
    int32_t height;
    ID3D11Texture2D *screenTexture;   // the screen format, drawn into and sampled
    ID3D11ShaderResourceView *screenSrv;
    ID3D11RenderTargetView *screenRtv;
    // The mask screen set aside between growth steps 0 and 2.
    ID3D11Texture2D *previousTexture;
    ID3D11ShaderResourceView *previousSrv;
    ID3D11RenderTargetView *previousRtv;
    ID3D11Texture2D *imageTexture;    // one byte per pixel: the mask buffer
    ID3D11ShaderResourceView *imageSrv;
    // The target the masked draw in progress goes back onto (not owned).
    ID3D11Texture2D *targetTexture;
    ID3D11ShaderResourceView *targetSrv;
    ID3D11RenderTargetView *targetRtv;
    // The view a program handed over as the draw target and its texture (not
    // owned), kept by the render-target binding: the real target while the
    // mask screen stands in for it. It has no shader view, so a masked draw
    // there starts from what the mask screen holds.
    ID3D11Texture2D *viewTexture;
    ID3D11RenderTargetView *viewRtv;
};
extern D3D11MaskScreenObjectsRecord D3D11MaskScreenObjects;

// True while mask drawing is on and the mask screen exists: the mask screen
// then stands in render-target slot 0 for the draw target.
bool G_D3D11_MaskScreenActive();

} // namespace Quarn
