// Neutral shadow maps until they exist: the type is registered with records
// of the handle header alone, and no shadow map is ever drawn.

#include "Graphics/QnGraphicsObjects.h"

#include "Base/QnHandle.h"

namespace Quarn {

namespace {

GraphicsHandleRecordInfo HeaderOnly() { return {static_cast<int32_t>(sizeof(HandleHeader)), nullptr, nullptr}; }

} // namespace

GraphicsHandleRecordInfo ShadowMapHandleRecordInfo() { return HeaderOnly(); }
SHADOWMAPDATA *LookupShadowMap(int) { return nullptr; }
int QueryShadowMapSize(int, int *, int *) { return -1; }
int FinishShadowMapDraw() { return 0; }
int BeginShadowMapDrawOn(int) { return 0; }

} // namespace Quarn
