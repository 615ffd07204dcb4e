// What the Direct3D 9 benchmarks share: the engine started on the software
// renderer as always, a 320 x 240 window, and the Direct3D 9 device started
// beside it with the front end's hardware path pointed at it; and the
// matching stop.
#pragma once

#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsState.h"
#include "Windows/D3D9/QnD3D9.h"
#include "Windows/Graphics/QnGraphicsWin.h"
#include "Quarn.h"

namespace QnBench {

inline bool StartD3D9BesideEngine()
{
    using namespace Quarn;
    SetSkipSound(1);
    SetSkipInput(1);
    ChangeWindowMode(1);
    SetRunWhileInactive(1);
    SelectGraphicsApi(1);
    RequestScreenMode(320, 240, 32, 60);
    if (InitLibraryLocked() != 0) return false;
    if (G_D3D9_StartDevice() != 0) {
        EndLibraryLocked();
        return false;
    }
    RegisterGraphicsBackEnd(GRAPHICS_BACKEND_D3D9, &Direct3D9BackEndRecord);
    GraphicsPlatformState.backEnd = GRAPHICS_BACKEND_D3D9;
    GraphicsState.hardware = 1;
    if (GraphicsState.maxTextureWidth <= 0) GraphicsState.maxTextureWidth = GraphicsState.maxTextureHeight = 4096;
    return true;
}

inline void StopD3D9BesideEngine()
{
    using namespace Quarn;
    ReleaseAllGraphs(0);
    GraphicsPlatformState.backEnd = GRAPHICS_BACKEND_NONE;
    RegisterGraphicsBackEnd(GRAPHICS_BACKEND_D3D9, nullptr);
    G_D3D9_StopDevice();
    GraphicsState.hardware = 0;
    EndLibraryLocked();
}

} // namespace QnBench
