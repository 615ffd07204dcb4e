// The Direct3D 11 back end's screen, read only by the sources of this folder
// and the back end's tests: the sub back buffer the screen is drawn into when
// the window's back buffer has another size, the screen's depth buffer, the
// objects of the simple transfer that copies one texture into another (the
// flip, the filter and mask passes), and the start-up and shut-down steps
// that make and release all of it (QnD3D11Startup.cpp, QnD3D11Target.cpp,
// QnD3D11Present.cpp).
#pragma once

#include "Windows/D3D11/QnD3D11.h"
#include "Quarn/QnGraphics.h"
#include "Quarn/QnGraphicsPolygon.h"

#include <cstdint>

namespace Quarn {

// The sub back buffer, the screen's depth buffer and the lock of the draw
// target.
struct D3D11ScreenBuffersRecord {
    int32_t subWidth;
    int32_t subHeight;
    ID3D11Texture2D *subTexture;
    ID3D11RenderTargetView *subRtv;
    ID3D11ShaderResourceView *subSrv;

    ID3D11Texture2D *depthTexture;
    ID3D11DepthStencilView *depthView;
    int32_t depthWidth;
    int32_t depthHeight;
    int32_t depthBits;      // 16, 24 or 32
    int32_t depthBitsSet;   // the program chose the bit depth before start-up

    // The staging texture the current lock of the draw target keeps mapped.
    ID3D11Texture2D *drawTargetLock;
    // The staging texture every read-back of the screen copies into, made
    // at the first one and kept while its size and format fit the screen.
    ID3D11Texture2D *screenReadBack;
};
extern D3D11ScreenBuffersRecord D3D11ScreenBuffers;

// What every simple transfer binds besides its shaders.
struct D3D11SimpleTransferRecord {
    ID3D11SamplerState *pointSampler;
    ID3D11SamplerState *linearSampler;
    ID3D11RasterizerState *rasterizer;
    ID3D11DepthStencilState *depthStencil;
    ID3D11BlendState *copyBlend;
    ID3D11BlendState *alphaBlend;
};
extern D3D11SimpleTransferRecord D3D11SimpleTransfer;

// The transfer's vertices are VTXFILTER_2UV (clip-space position, the
// source's and the second source's (u, v)) and VTXFILTER_8UV.

// The engine's 2D vertex with eight texture coordinates, as callers hand it.
struct VERTEX2D_8UV {
    float x, y, z, rhw;
    uint32_t color;
    float uv[8][2];
};

// Draws source rectangle (null: all) of the source into the destination
// rectangle (null: all) of the destination with the point or bilinear
// sampler, opaque or alpha-blended, with the caller's shaders or the
// transfer's own; a second source goes to resource 1 and the second pair of
// coordinates, and eight-pair vertices replace the computed pairs. 0.
int G_D3D11_SimpleTransfer(ID3D11Texture2D *source, ID3D11ShaderResourceView *sourceView, const RECT *sourceRect,
                           ID3D11Texture2D *destination, ID3D11RenderTargetView *destinationView,
                           const RECT *destinationRect, int filter, int blend, ID3D11VertexShader *vertexShader,
                           ID3D11PixelShader *pixelShader, ID3D11Texture2D *second, ID3D11ShaderResourceView *secondView,
                           const RECT *secondRect, const VERTEX2D_8UV *vertices8);
int G_D3D11_SetupSimpleTransfer();     // 0 or -1
int G_D3D11_ReleaseSimpleTransfer();   // 0

// The draw-screen id of a render-target view the program handed over.
constexpr int D3D11_SCREEN_VIEW = SCREEN_VIEW;

// The shader view of the screen's texture (G_D3D11_GetScreenTexture): the
// sub back buffer's, else output window 0's back buffer's.
ID3D11ShaderResourceView *G_D3D11_GetScreenSrv();

// Makes the screen's kept read-back texture and reads the screen through it
// once (start-up); 0, or -1 when it could not (a capture then makes it).
int G_D3D11_PrepareScreenReadBack();
// Releases the screen's kept read-back texture (the screen or the device goes).
void G_D3D11_ReleaseScreenReadBack();

int G_D3D11_CreateDepthBuffer();       // 0 or -1
int G_D3D11_ReleaseScreenDepthBuffer(); // 0
int G_D3D11_ApplyRenderTarget(int target, int previousSurface, int previousMip, GRAPHDATA *graph,
                              GRAPHDATA *previousGraph, SHADOWMAPDATA *shadowMap, SHADOWMAPDATA *previousShadowMap,
                              ID3D11RenderTargetView *view);
int G_D3D11_Initialize();              // 0 or -1
int G_D3D11_Terminate();               // 0
int G_D3D11_ReleaseHandleDeviceObjects();
// After a device re-creation: the objects of every graph, shadow map,
// vertex and index buffer and shader handle made again; 0.
int G_D3D11_RecreateHandleObjects();
int G_D3D11_SetUseWarpDevice(int flag);

// The vertical-blank wait's seam: what waits one frame when the output
// cannot wait for the blank (milliseconds). Tests put their clock here.
using D3D11FrameSleep = void (*)(DWORD milliseconds);
D3D11FrameSleep SetD3D11FrameSleep(D3D11FrameSleep sleep);

void CALLBACK G_D3D11_FrontScreenTimerProc(HWND window, UINT message, UINT_PTR id, DWORD time);

} // namespace Quarn
