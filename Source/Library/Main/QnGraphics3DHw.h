// Neutral device side of the 3D state until the hardware dispatch table lands.
#pragma once

#include "QnGraphics3D.h"

namespace Quarn {

int G_Hw_FlushVertexBatch(int postToMainThread);
int G_Hw_RefreshWorldMatrix(const MAT44F *matrix);
int G_Hw_RefreshViewMatrix(const MAT44F *matrix);
int G_Hw_RefreshProjectionMatrix(const MAT44F *matrix);
int G_Hw_ApplyProjectionSetting(const MAT44F *viewport);
int G_Hw_ApplyWorldMatrix(const MAT44F *matrix);
int G_Hw_ApplyTextureTransform(int use, const MAT44F *matrix, int stage);
int G_Hw_SetLightingEnable(int flag);
int G_Hw_SetLightParam(int index, const LIGHTPARAM *param);
int G_Hw_EnableLight(int index, int flag);
int G_Hw_SetGlobalAmbient(const COLOR4F *color);
void G_Hw_UpdateShadowMapParams();

} // namespace Quarn
