// Small entries over the graphics state record and the dispatchers: getters
// of the stored settings (no side effects) and the one-line forwards that
// programs call to reach the device. Programs and the font, filter and movie
// areas call them.

#include "Graphics/QnGraphics.h"

#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsState.h"

namespace Quarn {

int GetGraphAlphaSetting() { return GraphicsState.createAlpha; }
int GetGraphAlphaSettingAlt() { return GraphicsState.createAlpha; }
int GetGraphAlphaTestSetting() { return GraphicsState.createAlphaTest; }
int GetGraphAlphaTestSettingAlt() { return GraphicsState.createAlphaTest; }
int GetBlendGraphCreateSetting() { return GraphicsState.createBlendGraph; }
int GetUnmanagedTextureSetting() { return GraphicsState.createUnmanagedTexture; }
int GetTextureCreateOption() { return GraphicsState.createTextureOption; }
int IsRestoreDataKept() { return GraphicsState.noRestoreData == 0; }
int GetCullMode() { return GraphicsState.cullMode; }
int GetFalseSetting() { return 0; }
int GetTrueSetting() { return 1; }
int HasGraphRestoreHandler() { return GraphicsState.graphRestoreHandler != nullptr; }
int GetShaderVersion() { return G_Hw_GetShaderVersion(); }
int GetVideoMemory(int *total, int *available) { return G_Hw_GetVideoMemory(total, available); }
int IsVSyncWaitEnabled() { return GraphicsState.noVSync == 0; }
int RefreshFogEnable() { return G_Hw_RefreshFogEnable(); }
int RefreshTargetAlpha() { return G_Hw_RefreshTargetAlpha(); }

int FlushVertexBatchNow()
{
    G_Hw_FlushVertexBatch(0);
    return 0;
}

} // namespace Quarn
