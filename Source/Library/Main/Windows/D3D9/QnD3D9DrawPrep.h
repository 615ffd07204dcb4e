// The Direct3D 9 vertex batch and the draw preparation around it: the one
// pending batch D3D9VertexBatch with its static stores and per-kind tables,
// the append rule every batching draw follows, the flush, and the setters of
// the draw settings; and what the state cache needs of the blend programme
// and the draw preparation; the blend programme comes from
// StandIn/QnD3D9DrawPrepStandIn.cpp until it is built.
#pragma once

#include <cstdint>
#include <d3d9.h>

#include "Base/QnASyncLoad.h"
#include "Windows/D3D9/QnD3D9StateCache.h"

namespace Quarn {

// ---- The vertex batch (QnD3D9Batch.cpp) --------------------------------------------------------

constexpr int D3D9_BATCH_GROUPS = 2;   // 0 2D (pre-transformed), 1 3D
constexpr int D3D9_BATCH_KINDS = 3;    // 0 untextured, 1 one texture, 2 with a blend texture

struct D3D9VertexBatchRecord {
    int32_t group;
    int32_t vertexCount;
    int32_t kind;                      // chosen by the blend programme
    int32_t primitiveType;             // D3DPRIMITIVETYPE of the pending vertices
    uint8_t *cursor;                   // where the next vertex goes
    uint8_t *storage[D3D9_BATCH_GROUPS][D3D9_BATCH_KINDS];   // null where the group has no such kind
    int32_t skip;                      // a flush discards the pending vertices
    uint32_t drawColor;                // 0xAARRGGBB the batching draws colour their vertices with
};
extern D3D9VertexBatchRecord D3D9VertexBatch;

// Per [group][kind]: vertex type, stride and capacity; 0 where there is none.
extern const int32_t D3D9BatchVertexType[D3D9_BATCH_GROUPS][D3D9_BATCH_KINDS];
extern const int32_t D3D9BatchStride[D3D9_BATCH_GROUPS][D3D9_BATCH_KINDS];
extern const int32_t D3D9BatchCapacity[D3D9_BATCH_GROUPS][D3D9_BATCH_KINDS];

// Primitives in n vertices of a primitive type (0 for an unknown type).
int D3D9PrimitiveCount(int primitiveType, int vertexCount);
// The append rule: room for count vertices of the type in the group at the
// batch's kind, drawing what is pending first when the group or type
// differ or the count would reach the capacity. Returns where the count
// vertices are to be written (cursor and count already advanced), or null
// when the group has no store of the batch's kind.
uint8_t *G_D3D9_BatchAppend(int group, int primitiveType, int count);
int G_D3D9_FlushVertexBatchOnMainThread(MainThreadRequest *request);
// Makes the device use vertex type 0-9; 0.
int G_D3D9_SelectVertexType(int type);
// The default-state pass's batch steps: the 2D stores pre-filled and the
// batch emptied; at its end, the primed point at (0, 0) pending.
int G_D3D9_ResetVertexBatch();
int G_D3D9_PrimeVertexBatch();
// Forgets the pending vertices without drawing them.
int G_D3D9_DropBatchVertices();
// The packed draw colour from the front end's bright colour, and its blend
// parameter as alpha while blending or the parameter-as-alpha setting asks.
uint32_t D3D9PackedDrawColor();

// ---- Draw settings (the setters the draw preparation and blend programme use) ------------------

// Each: 0, or -1 without a device; a change flushes the batch first and
// marks the blend programme stale.
int G_D3D9_SetDrawTexture(IDirect3DBaseTexture9 *texture);
int G_D3D9_SetDrawBlendMode(int mode, int alphaTest, int alphaBlend);
int G_D3D9_SetDrawBlendTexture(IDirect3DBaseTexture9 *texture, int width, int height);
int G_D3D9_SetBlendGraphParam(int kind, const int *params);
int G_D3D9_SetDrawAlphaTest(int function, int reference);
int G_D3D9_SetDrawIgnoreTextureColor(int flag);
int G_D3D9_SetDrawModulateAlpha(int flag);
int G_D3D9_SetDrawModulateColor(int flag);

// ---- Draw preparation (QnD3D9DrawPrep.cpp) ------------------------------------------------------

// Programs the device for a draw described by its flags word; 0.
int G_D3D9_PrepareDraw(uint32_t drawFlags);

// ---- Blend programme (stand-in until built) -----------------------------------------------------

// Programmes the blend and texture stages from the draw settings (null) or a
// caller's programme; 0, or -1 without a device or with nothing to do.
int G_D3D9_ApplyBlendStages(const D3D9StageProgram *program, int texturesOnly, int handles, int shaderAllowed);

} // namespace Quarn
