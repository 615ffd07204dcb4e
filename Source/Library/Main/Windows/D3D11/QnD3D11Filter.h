// The Direct3D 11 back end's graph filter and blend passes
// (QnD3D11Filter.cpp), read only by the sources of this folder and the back
// end's tests: the cache of square work textures and the three operations
// every filter is made of. The front end's filter dispatchers reach the
// twins of the hardware list.
#pragma once

#include "Filter/QnGraphFilter.h"

#include <cstdint>

namespace Quarn {

// Pixel types of the work textures: 8-bit channels, 16-bit float, 32-bit float.
constexpr int D3D11_FILTER_PIXEL_TYPES = 3;
constexpr int D3D11_FILTER_WORK_SIDES = 16;   // power-of-two sides 1 to 32768

struct D3D11FilterRecord {
    // Work textures: entry = pixel type x 32 + log2 of the side x 2 + slot;
    // an entry that is not a live graph is empty (a deleted graph sets -1).
    int32_t workTextures[D3D11_FILTER_PIXEL_TYPES * 32];
    // The call's pass leaves some pixels unwritten (bright clip without
    // fill): a work texture it draws into first takes the destination's.
    int32_t keepsTarget;
    // A resampling's result size as far as the destination holds it; 0 for
    // every other call (the result has the rectangle's size).
    int32_t resultWidth, resultHeight;
    // A pass of the call drew nothing: its work texture holds nothing of
    // the call, and nothing is copied back.
    int32_t passFailed;
};
extern D3D11FilterRecord D3D11Filter;

// One pass: the source rectangle of the record's source drawn with the
// pixel shader into its destination, at the destination position, divided
// by the divisor (or over the vertices' rectangle when eight-pair vertices
// are given), with the blend graph or the extra graph as second texture;
// the filter constant buffer goes up first. 0 or -1.
int G_D3D11_FilterBlit(int pixelShader, FilterCallRecord *info, int linear, int divisor, int extraGraph,
                       const void *vertices8);
// A drawable square work graph of at least width x height, or -1 after logging.
int G_D3D11_GetFilterWorkTexture(int pixelType, int width, int height, int slot);
// A "Shader" handle made from the filter archive's file, or -1.
int G_D3D11_LoadFilterShader(const char *name, int kind);

} // namespace Quarn
