// What the Direct3D 11 benchmarks share: the engine started on Direct3D 11
// through its own device choice, in a 320 x 240 window, and the matching
// stop, whose shut-down gives every device object back.
#pragma once

#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsState.h"
#include "Windows/D3D11/QnD3D11State.h"
#include "Windows/D3D11/QnD3D11Texture.h"
#include "Windows/Graphics/QnGraphicsWin.h"
#include "Quarn.h"

namespace QnBench {

inline void StopD3D11Engine()
{
    using namespace Quarn;
    EndLibraryLocked();
    SelectGraphicsApi(0);
}

// False when the engine did not start, or started on another renderer.
inline bool StartD3D11Engine()
{
    using namespace Quarn;
    SetSkipSound(1);
    SetSkipInput(1);
    ChangeWindowMode(1);
    SetRunWhileInactive(1);
    RequestScreenMode(320, 240, 32, 60);
    SelectGraphicsApi(GRAPHICS_API_KIND_D3D11);
    if (InitLibraryLocked() != 0) {
        SelectGraphicsApi(0);
        return false;
    }
    if (G_Hw_GetApiKind() != GRAPHICS_API_KIND_D3D11) {
        StopD3D11Engine();
        return false;
    }
    return true;
}

} // namespace QnBench
