// What the Direct3D 9 benchmarks share: the engine started on Direct3D 9 as
// a program starts it (a 320 x 240 window, the plain device, drawing to the
// back screen), and the
// matching stop, which takes the device down with the engine.
#pragma once

#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphicsState.h"
#include "Quarn.h"

namespace QnBench {

inline bool StartEngineOnD3D9()
{
    using namespace Quarn;
    SetSkipSound(1);
    SetSkipInput(1);
    ChangeWindowMode(1);
    SetRunWhileInactive(1);
    SelectGraphicsApi(1);
    RequestScreenMode(320, 240, 32, 60);
    if (InitLibraryLocked() != 0) return false;
    if (IsHardwareRendering() == 0) {
        EndLibraryLocked();
        SelectGraphicsApi(0);
        return false;
    }
    SelectDrawTarget(SCREEN_BACK);
    return true;
}

inline void StopEngineOnD3D9()
{
    using namespace Quarn;
    ReleaseAllGraphs(0);
    EndLibraryLocked();
    SelectGraphicsApi(0);
}

} // namespace QnBench
