// What graphics start-up, end and the draw target ask of the device objects
// that programs make through handles: shaders, shader constant buffers,
// vertex and index buffers and shadow maps (their registration, the shadow
// maps' sizes and the shadow-map draw that a draw target change ends).
#pragma once

#include "Graphics/QnGraphics.h"

namespace Quarn {

struct SHADOWMAPDATA;
struct SHADERDATA;

GraphicsHandleRecordInfo ShaderHandleRecordInfo();
GraphicsHandleRecordInfo ConstantBufferHandleRecordInfo();
GraphicsHandleRecordInfo VertexBufferHandleRecordInfo();
GraphicsHandleRecordInfo IndexBufferHandleRecordInfo();
GraphicsHandleRecordInfo ShadowMapHandleRecordInfo();

// A live shadow map that is not loading, else null.
SHADOWMAPDATA *LookupShadowMap(int shadowMap);
// A live shader of the kind (vertex shader when vertexKind is 1, else pixel
// shader) that is not being deleted, else null.
SHADERDATA *LookupUserShader(int shader, int vertexKind);
int QueryShadowMapSize(int shadowMap, int *width, int *height);   // -1 for anything else
int FinishShadowMapDraw();
// Ends the set-up of a shadow-map draw: it now runs with this target.
int BeginShadowMapDrawOn(int shadowMap);

} // namespace Quarn
