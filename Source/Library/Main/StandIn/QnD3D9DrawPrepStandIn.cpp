// Neutral stand-in of the Direct3D 9 blend programme that the state cache
// and the draw preparation call: it only keeps a caller's programme in the
// cache and marks the draw settings' programme as built. The blend
// programme's source replaces this file.

#include "Windows/D3D9/QnD3D9DrawPrep.h"

#include "Windows/D3D9/QnD3D9.h"

#include <cstring>

namespace Quarn {

int G_D3D9_ApplyBlendStages(const D3D9StageProgram *program, int texturesOnly, int, int)
{
    D3D9StateCacheRecord &c = D3D9StateCache;
    if (!G_D3D9_ApiHasDevice()) return -1;
    if (program == nullptr) {
        c.blendStagesStale = 0;
        c.texturesStale = 0;
        return 0;
    }
    if (texturesOnly) return 0;
    std::memcpy(c.currentProgram.renderStates, program->renderStates, sizeof program->renderStates);
    std::memcpy(c.currentProgram.stages, program->stages, sizeof program->stages);
    return 0;
}

} // namespace Quarn
