// Neutral device side of the 3D state until the hardware dispatch table lands.

#include "QnGraphics3DHw.h"

namespace Quarn {

int G_Hw_FlushVertexBatch(int) { return 0; }
int G_Hw_RefreshWorldMatrix(const MAT44F *) { return 0; }
int G_Hw_RefreshViewMatrix(const MAT44F *) { return 0; }
int G_Hw_RefreshProjectionMatrix(const MAT44F *) { return 0; }
int G_Hw_ApplyProjectionSetting(const MAT44F *) { return 0; }
int G_Hw_ApplyWorldMatrix(const MAT44F *) { return 0; }
int G_Hw_ApplyTextureTransform(int, const MAT44F *, int) { return 0; }
int G_Hw_SetLightingEnable(int) { return 0; }
int G_Hw_SetLightParam(int, const LIGHTPARAM *) { return 0; }
int G_Hw_EnableLight(int, int) { return 0; }
int G_Hw_SetGlobalAmbient(const COLOR4F *) { return 0; }
void G_Hw_UpdateShadowMapParams() {}

} // namespace Quarn
