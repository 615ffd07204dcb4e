// The Direct3D 11 back end's graph filter and blend passes
// (QnD3D11Filter.cpp), read only by the sources of this folder and the back
// end's tests: the call's plan and the work textures (both from the front
// end's plan, Filter/QnGraphFilterPlan.h) and the operations every filter
// is made of. The front end's filter dispatchers reach the
// twins of the hardware list.
#pragma once

#include "Filter/QnGraphFilter.h"
#include "Filter/QnGraphFilterPlan.h"

#include <cstdint>

namespace Quarn {

struct D3D11FilterRecord {
    FilterCallPlan call;             // the call's plan, made at G_D3D11_FilterBegin
    FilterWorkTexturesRecord work;   // this back end's work textures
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
// A "Shader" handle made from the filter archive's file, or -1.
int G_D3D11_LoadFilterShader(const char *name, int kind);

} // namespace Quarn
