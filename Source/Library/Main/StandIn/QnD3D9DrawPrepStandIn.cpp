// Neutral stand-in of the Direct3D 9 blend programme and vertex batch that
// the state cache calls: nothing is batched yet, so there is nothing to
// prepare, prime or drop. The blend entry only keeps a caller's programme in
// the cache and marks the draw settings' programme as built. The sources of
// the blend programme and the batch replace this file.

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

int G_D3D9_SetDrawTexture(IDirect3DBaseTexture9 *texture)
{
    D3D9StateCache.drawTexture = texture;
    return 0;
}

int G_D3D9_SetDrawBlendMode(int mode, int alphaTest, int alphaBlend)
{
    D3D9StateCache.blendMode = mode;
    D3D9StateCache.alphaTestForTransparency = alphaTest;
    D3D9StateCache.alphaBlendForTransparency = alphaBlend;
    return 0;
}

int G_D3D9_PrepareDraw(uint32_t drawFlags)
{
    D3D9StateCache.lastDrawFlags = drawFlags;
    D3D9StateCache.dirty = 0;
    return 0;
}

int G_D3D9_ResetVertexBatch() { return 0; }
int G_D3D9_PrimeVertexBatch() { return 0; }
int G_D3D9_DropBatchVertices() { return 0; }

} // namespace Quarn
