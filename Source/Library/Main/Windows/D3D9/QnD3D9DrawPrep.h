// The Direct3D 9 vertex batch and the draw preparation around it: the one
// pending batch D3D9VertexBatch with its static stores and per-kind tables,
// the append rule every batching draw follows, the flush, and the setters of
// the draw settings; and what the state cache needs of the blend programme
// and the draw preparation; the vertex formats; and the blend programme with
// its fixed tables.
#pragma once

#include <cstdint>
#include <d3d9.h>

#include "Base/QnASyncLoad.h"
#include "Windows/D3D9/QnD3D9State.h"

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
// The default-state pass's batch steps: the 2D stores pre-filled and the
// batch emptied; at its end, the primed point at (0, 0) pending.
int G_D3D9_ResetVertexBatch();
int G_D3D9_PrimeVertexBatch();
// Forgets the pending vertices without drawing them.
int G_D3D9_DropBatchVertices();
// The packed draw colour from the front end's bright colour, and its blend
// parameter as alpha while blending or the parameter-as-alpha setting asks.
uint32_t D3D9PackedDrawColor();

// Draws one graph piece into the quadrilateral TL, TR, BL, BR with the
// one-texture vertices: one quad inset by 1/16 texel where the shape is a
// parallelogram within a pixel (or noSubdivide is set), else an 8 x 8 grid.
// The free-quadrilateral graph draw calls it for every piece.
struct GRAPHDRAWPIECE;
void G_D3D9_DrawPieceQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                           GRAPHDRAWPIECE *piece, uint8_t noSubdivide);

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
// The same, only when a draw setting changed, a state is dirty or the flags
// differ from the last draw's: what every draw runs before it appends; 0.
int G_D3D9_PrepareDrawIfChanged(uint32_t drawFlags);
// The preparation of user-shader draws and filter passes: the draw's states
// with the flags word, the constant layers (engine and filter, or engine
// and user), the user textures by stage, and the vertex and pixel shaders.
// index: the user-shader 3D declaration, or -1 for the back end's own
// vertex handling. Its result is not used.
int G_D3D9_PrepareUserShaderDraw(int extraFlags, int index, int is2D, int filterConstants);

// ---- Vertex formats (QnD3D9VertexFormat.cpp) ----------------------------------------------------

constexpr int D3D9_VERTEX_TYPES = 10;
constexpr int D3D9_USER_DECLARATIONS = 2;   // 0 lit 3D vertices, 1 shader 3D vertices

// The vertex declarations, made only while programmable shaders are in use
// (null otherwise, and where the device refused one).
struct D3D9VertexFormatTableRecord {
    IDirect3DVertexDeclaration9 *declarations[D3D9_VERTEX_TYPES];
    IDirect3DVertexDeclaration9 *userDeclarations[D3D9_USER_DECLARATIONS];
};
extern D3D9VertexFormatTableRecord D3D9VertexFormatTable;

// Makes the device use vertex type 0-9: the base 2D vertex shader with the
// type's declaration where the 2D shader path is usable, else its FVF; 0,
// -1 for another type.
int G_D3D9_SelectVertexType(int type);
// Releases the declarations (unbinding the shaders first) and makes them
// again; 0 (a refused declaration stays null).
int G_D3D9_CreateVertexDeclarations();
// Unbinds the shaders (with a device) and releases the declarations; 0.
int G_D3D9_ReleaseVertexDeclarations();
// The 2D shader path: shaders in use and not switched off, a 2D transform
// set while drawing in 2D, and the base 2D vertex shader made.
bool D3D9Base2DShaderUsable();

// ---- Blend programme (QnD3D9Blend.cpp, QnD3D9BlendTable.cpp) ----------------------------------

constexpr int D3D9_BLEND_MODE_ROWS = 23;
constexpr int D3D9_BLEND_KINDS = 7;
constexpr int D3D9_STAGE_PROGRAMME_COUNT = 336;   // 7 kinds x 4 blend textures x 12 variants

// Per blend row: destination factor, source factor (-1 leave), blend kind
// 0-6, blend operation, blend enable, an unused value and the alpha-test flag.
extern const int32_t D3D9BlendModeTable[D3D9_BLEND_MODE_ROWS][7];

// A fixed stage programme: its stages, then the one that ends the cascade.
struct D3D9BuiltInProgramme {
    uint32_t stageCount;
    D3D9StageRecord stages[D3D9_STAGES];
};
// Textured programme of row v + 3 ModulateAlpha + 6 ModulateColor + 12 blend
// texture + 48 kind; rows with a blend texture are empty for now.
const D3D9BuiltInProgramme &D3D9StageProgramTable(int row);
// Untextured programme of a blend kind, and the inversion step of row 3.
const D3D9BuiltInProgramme &D3D9UntexturedProgramme(int kind);
const D3D9BuiltInProgramme &D3D9InversionProgramme();

// Programmes the blend and texture stages from the draw settings (null) or a
// caller's programme, sending only what the device does not have unless
// every state is being re-sent; 0, or -1 without a device or with nothing to
// do. texturesOnly: only textures and coordinate sets. handles: a caller's
// stage textures are "Graph" or "ShadowMap" handles. shaderAllowed: the base
// pixel shaders may be used.
int G_D3D9_ApplyBlendStages(const D3D9StageProgram *program, int texturesOnly, int handles, int shaderAllowed);

} // namespace Quarn
