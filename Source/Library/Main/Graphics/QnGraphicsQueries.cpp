// Small entries over the graphics state record and the dispatchers: getters
// of the stored settings (no side effects) and the one-line forwards that
// programs call to reach the device, and the target-alpha rule both device
// back ends apply. Programs and the font, filter and movie areas call them.

#include "Graphics/QnGraphics.h"

#include "Graphics/QnGraph.h"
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

bool StoreTargetKeepsAlpha(const GRAPHDATA *graph)
{
    GraphicsStateRecord &g = GraphicsState;
    int keepsAlpha = 1;
    for (int slot = 1; slot < RENDER_TARGET_SLOTS; ++slot)
        if (g.renderTargets[slot] != 0 && g.renderTargets[slot] != -1) keepsAlpha = 0;
    if (graph == nullptr || graph->image == nullptr || !graph->image->request.hardware ||
        !graph->image->request.alphaChannel)
        keepsAlpha = 0;
    if (keepsAlpha == g.targetKeepsAlpha) return false;
    g.targetKeepsAlpha = keepsAlpha;
    g.drawSettingsChanged = 1;
    return true;
}

int FlushVertexBatchNow()
{
    G_Hw_FlushVertexBatch(0);
    return 0;
}

} // namespace Quarn
