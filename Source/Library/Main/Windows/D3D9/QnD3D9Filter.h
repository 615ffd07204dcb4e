// The Direct3D 9 back end's graph filter and blend passes (QnD3D9Filter.cpp):
// the draw state a filter call sets aside, the user-shader bindings each
// pass sets aside, the call's plan and the work textures (both from the
// front end's plan, Filter/QnGraphFilterPlan.h), and the pieces every
// filter function is made of. The front end's filter dispatchers reach the
// twins of the hardware list; the rest is for this folder and its tests.
#pragma once

#include "Filter/QnGraphFilter.h"
#include "Filter/QnGraphFilterPlan.h"
#include "Graphics/QnGraph.h"
#include "Windows/D3D9/QnD3D9State.h"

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

struct D3D9FilterRecord {
    D3D9FilterDrawStateRecord drawState;
    FilterCallPlan call;             // the call's plan, made at G_D3D9_FilterBegin
    FilterWorkTexturesRecord work;   // this back end's work textures
};
extern D3D9FilterRecord D3D9Filter;

int G_D3D9_FilterPushDrawParams(D3D9FilterDrawStateRecord *state);
int G_D3D9_FilterPopDrawParams(D3D9FilterDrawStateRecord *state);
int G_D3D9_FilterRestoreUserShaderState(const D3D9FilterUserShaderState *state);
// A "Shader" handle made from the filter archive's file, or -1.
int G_D3D9_LoadFilterShader(const char *name, int kind);
// Draws the pass's quad from the source into the output graph; 0 or -1.
int G_D3D9_FilterDrawQuad(FilterCallRecord *info, int divisor, const void *eightTapVertices);

// Resolves a multisampled graph's piece into its texture (QnD3D9Target.cpp).
int G_D3D9_ResolveGraphMultisample(TEXTUREPIECE *piece, int surface);

} // namespace Quarn
