// The Direct3D 9 back end's graph filter and blend passes (QnD3D9Filter.cpp):
// the draw state a filter call sets aside, the user-shader bindings each
// pass sets aside, the cache of square work textures, and the pieces every
// filter function is made of. The front end's filter dispatchers reach the
// twins of the hardware list; the rest is for this folder and its tests.
#pragma once

#include "Filter/QnGraphFilter.h"
#include "Graphics/QnGraph.h"
#include "Windows/D3D9/QnD3D9StateCache.h"

#include <cstdint>
#include <d3d9.h>

namespace Quarn {

// What G_D3D9_FilterBegin changes and G_D3D9_FilterEnd puts back.
struct D3D9FilterDrawStateRecord {
    IDirect3DSurface9 *targets[D3D9_RENDER_TARGETS];
    IDirect3DSurface9 *depth;   // a reference of its own
    D3DVIEWPORT9 viewport;
    int32_t blendMode, blendParam;
    int32_t alphaTestMode, alphaTestParam;
    int32_t zEnable3D;
    int32_t textureFilterMode;
    int32_t fogEnabled;
    int32_t lightingEnabled;
};

// The program's shader bindings a pass replaces, put back after its draw.
struct D3D9FilterUserShaderState {
    int32_t vertexShader;
    int32_t pixelShader;
    int32_t textures[2];
    int32_t textureCount;
};

constexpr int D3D9_FILTER_WORK_SIDES = 16;   // power-of-two sides 1 to 32768

struct D3D9FilterRecord {
    D3D9FilterDrawStateRecord drawState;
    // The call's pass leaves some pixels unwritten (bright clip without
    // fill): a work texture it draws into first takes the destination's.
    int32_t keepsTarget;
    // A resampling's result size as far as the destination holds it; 0
    // for every other call (the result has the rectangle's size).
    int32_t resultWidth, resultHeight;
    // Work textures by [float][32-bit float][log2 of the side][slot]; -1 or
    // 0 where none is kept (a deleted graph sets its entry to -1).
    int32_t workTextures[2][2][D3D9_FILTER_WORK_SIDES][2];
};
extern D3D9FilterRecord D3D9Filter;

int G_D3D9_FilterPushDrawParams(D3D9FilterDrawStateRecord *state);
int G_D3D9_FilterPopDrawParams(D3D9FilterDrawStateRecord *state);
int G_D3D9_FilterRestoreUserShaderState(const D3D9FilterUserShaderState *state);
// A "Shader" handle made from the filter archive's file, or -1.
int G_D3D9_LoadFilterShader(const char *name, int kind);
// A drawable square graph of at least width x height, or -1 after logging.
int G_D3D9_GetFilterWorkTexture(int floatFlag, int bits, int width, int height, int slot);
// Draws the pass's quad from the source into the output graph; 0 or -1.
int G_D3D9_FilterDrawQuad(FilterCallRecord *info, int divisor, const void *eightTapVertices);

// Resolves a multisampled graph's piece into its texture (QnD3D9Target.cpp).
int G_D3D9_ResolveGraphMultisample(TEXTUREPIECE *piece, int surface);

} // namespace Quarn
