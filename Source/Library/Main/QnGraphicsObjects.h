// What graphics start-up, end and the draw target ask of the device objects
// that programs make through handles: shaders, shader constant buffers,
// vertex and index buffers and shadow maps (their registration, the shadow
// maps' sizes and the shadow-map draw that a draw target change ends).
#pragma once

#include "QnGraphics.h"

namespace Quarn {

struct SHADOWMAPDATA;

GraphicsHandleRecordInfo ShaderHandleRecordInfo();
GraphicsHandleRecordInfo ConstantBufferHandleRecordInfo();
GraphicsHandleRecordInfo VertexBufferHandleRecordInfo();
GraphicsHandleRecordInfo IndexBufferHandleRecordInfo();
GraphicsHandleRecordInfo ShadowMapHandleRecordInfo();

// A live shadow map that is not loading, else null.
SHADOWMAPDATA *LookupShadowMap(int shadowMap);
int QueryShadowMapSize(int shadowMap, int *width, int *height);   // -1 for anything else
int FinishShadowMapDraw();
// Ends the set-up of a shadow-map draw: it now runs with this target.
int BeginShadowMapDrawOn(int shadowMap);

} // namespace Quarn
