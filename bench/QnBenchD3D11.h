// What the Direct3D 11 benchmarks share: the engine started on the software
// renderer, a 320 x 240 window, and the Direct3D 11 device made
// beside it (with the base constant buffers, shaders, input layouts and the
// standard vertex buffer) with the front end's hardware path pointed at it;
// and the matching stop, which gives every device object back.
#pragma once

#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsState.h"
#include "Windows/D3D11/QnD3D11Shader.h"
#include "Windows/D3D11/QnD3D11State.h"
#include "Windows/D3D11/QnD3D11Texture.h"
#include "Windows/Graphics/QnGraphicsWin.h"
#include "Quarn.h"

namespace QnBench {

inline void StopD3D11BesideEngine()
{
    using namespace Quarn;
    ReleaseAllGraphs(0);
    GraphicsPlatformState.backEnd = GRAPHICS_BACKEND_NONE;
    RegisterGraphicsBackEnd(GRAPHICS_BACKEND_D3D11, nullptr);
    GraphicsState.hardware = 0;
    G_D3D11_ReleaseCommonBuffer();
    G_D3D11_ReleaseStandardVertexBuffer();
    G_D3D11_ReleaseShaderObjects();
    G_D3D11_ReleaseInputLayouts();
    G_D3D11_ReleaseSamplerStates();
    G_D3D11_ReleaseRasterizerStates();
    G_D3D11_ReleaseDepthStencilStates();
    G_D3D11_ReleaseBlendStates();
    G_D3D11_DestroyBaseConstantBuffers();
    D3D11VertexBatch = {};
    D3D11DrawMode = {};
    for (int i = 0; i < D3D11_OUTPUT_WINDOW_MAX; ++i)
        if (D3D11DeviceState.outputWindows[i].used) G_D3D11_ReleaseOutputWindow(nullptr, i);
    D3D11BoundState = {};
    G_D3D11_ApiReleaseDevice();
    G_D3D11_ApiFreeD3D11Dll();
    G_D3D11_ApiFreeDxgiDll();
    G_D3D11_ReleaseBaseShaderCode();
    EndLibraryLocked();
}

inline bool StartD3D11BesideEngine()
{
    using namespace Quarn;
    SetSkipSound(1);
    SetSkipInput(1);
    ChangeWindowMode(1);
    SetRunWhileInactive(1);
    SelectGraphicsApi(0);
    RequestScreenMode(320, 240, 32, 60);
    if (InitLibraryLocked() != 0) return false;
    if (G_D3D11_ApiLoadD3D11Dll() != 0 || G_D3D11_ApiLoadDxgiDll() != 0 || G_D3D11_CreateDevice() != 0 ||
        G_D3D11_CreateBaseConstantBuffers() != 0 || G_D3D11_CreateShaderObjects() != 0 ||
        G_D3D11_CreateInputLayouts() != 0 || G_D3D11_CreateStandardVertexBuffer() != 0 ||
        G_D3D11_ResetDeviceStates() != 0) {
        StopD3D11BesideEngine();
        return false;
    }
    RegisterGraphicsBackEnd(GRAPHICS_BACKEND_D3D11, &Direct3D11BackEndRecord);
    GraphicsPlatformState.backEnd = GRAPHICS_BACKEND_D3D11;
    GraphicsState.hardware = 1;
    GraphicsState.colorBits = 32;
    return true;
}

} // namespace QnBench
