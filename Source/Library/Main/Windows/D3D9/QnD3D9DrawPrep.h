// What the Direct3D 9 state cache needs of the blend programme and the
// vertex batch: the programme's one entry, the batch's side of the draw
// settings, the draw preparation, and the batch steps of the default-state
// pass. Until those areas are built they come from
// StandIn/QnD3D9DrawPrepStandIn.cpp.
#pragma once

#include <cstdint>
#include <d3d9.h>

#include "Windows/D3D9/QnD3D9StateCache.h"

namespace Quarn {

// Programmes the blend and texture stages from the draw settings (null) or a
// caller's programme; 0, or -1 without a device or with nothing to do.
int G_D3D9_ApplyBlendStages(const D3D9StageProgram *program, int texturesOnly, int handles, int shaderAllowed);
// The batch's side of the draw settings.
int G_D3D9_SetDrawTexture(IDirect3DBaseTexture9 *texture);
int G_D3D9_SetDrawBlendMode(int mode, int alphaTest, int alphaBlend);
int G_D3D9_PrepareDraw(uint32_t drawFlags);
// The default-state pass's batch steps: the 2D vertex buffers pre-filled and
// the batch emptied; at its end, the primed point at (0, 0).
int G_D3D9_ResetVertexBatch();
int G_D3D9_PrimeVertexBatch();
// Forgets the batch's pending vertices.
int G_D3D9_DropBatchVertices();

} // namespace Quarn
