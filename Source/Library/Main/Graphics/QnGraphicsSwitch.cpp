// The global switches of drawing kept in GraphicsState: fog, the two Z-buffer
// groups (2D and 3D drawing), culling, specular lighting, anisotropy, the
// program's shader, texture and shadow-map bindings, the start-up options,
// the device limits and the draw scratch buffers. Programs set them; the back
// ends read them when they prepare a draw. A setter that changes a draw
// setting first flushes the back end's vertex batch, so that what was batched
// is drawn with the old value.

#include "Graphics/QnGraphics.h"

#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsObjects.h"
#include "Graphics/QnGraphicsState.h"
#include "Base/QnLibraryFlags.h"
#include "Quarn/QnMemory.h"
#include "Quarn/QnWindow.h"

namespace Quarn {

namespace {

bool HardwareMode() { return GraphicsState.hardware != 0; }
bool LibraryInitialised() { return LibraryFlags.initialised != 0; }

// Flush and store; the caller has found the value changed.
template <class T> void StoreFlushed(T *field, T value)
{
    G_Hw_FlushVertexBatch(0);
    *field = value;
}

// A draw setting the back end reads at its next draw preparation.
template <class T> int SetDrawSetting(T *field, T value)
{
    if (*field == value) return 0;
    StoreFlushed(field, value);
    GraphicsState.drawSettingsChanged = 1;
    return 0;
}

// The general Z setters: both groups, skipped only when both hold the value.
int SetBothZGroups(int32_t *field2D, int32_t *field3D, int value)
{
    if (*field2D == value && *field3D == value) return 0;
    G_Hw_FlushVertexBatch(0);
    *field2D = value;
    *field3D = value;
    GraphicsState.drawSettingsChanged = 1;
    return 0;
}

// A fog value: the device hears of it at once.
template <class T, class Apply> int SetFogValue(T *field, T value, Apply apply)
{
    if (*field == value) return 0;
    StoreFlushed(field, value);
    if (HardwareMode()) apply(value);
    return 0;
}

int BindUserShader(int32_t *field, int shader, int vertexKind)
{
    if (shader > 0 && LookupUserShader(shader, vertexKind) == nullptr) return -1;
    *field = shader > 0 ? shader : 0;
    return 0;
}

} // namespace

// ---- Fog -----------------------------------------------------------------------------------------

int ToggleFog(int flag)
{
    // The only fog setter the back end's draw preparation must notice.
    if (GraphicsState.fog.fogEnabled != flag) GraphicsState.drawSettingsChanged = 1;
    return SetFogValue(&GraphicsState.fog.fogEnabled, flag, G_Hw_ApplyFogEnable);
}

int SetFogMode(int mode) { return SetFogValue(&GraphicsState.fog.fogMode, mode, G_Hw_ApplyFogMode); }

int SetFogColor(int red, int green, int blue)
{
    const uint32_t color = 0xFF000000u | (static_cast<uint32_t>(red) & 0xFF) << 16 |
                           (static_cast<uint32_t>(green) & 0xFF) << 8 | (static_cast<uint32_t>(blue) & 0xFF);
    return SetFogValue(&GraphicsState.fog.fogColor, color, G_Hw_ApplyFogColor);
}

int SetFogRange(float start, float end)
{
    FogStateRecord &fog = GraphicsState.fog;
    if (fog.fogStart == start && fog.fogEnd == end) return 0;
    G_Hw_FlushVertexBatch(0);
    fog.fogStart = start;
    fog.fogEnd = end;
    if (HardwareMode()) G_Hw_ApplyFogRange(start, end);
    return 0;
}

int SetFogDensity(float density)
{
    return SetFogValue(&GraphicsState.fog.fogDensity, density, G_Hw_ApplyFogDensity);
}

int IsFogEnabled() { return GraphicsState.fog.fogEnabled; }
int QueryFogMode() { return GraphicsState.fog.fogMode; }

int QueryFogColor(int *red, int *green, int *blue)
{
    const uint32_t color = GraphicsState.fog.fogColor;
    if (red != nullptr) *red = static_cast<int>((color >> 16) & 0xFF);
    if (green != nullptr) *green = static_cast<int>((color >> 8) & 0xFF);
    if (blue != nullptr) *blue = static_cast<int>(color & 0xFF);
    return 0;
}

int QueryFogRange(float *start, float *end)
{
    if (start != nullptr) *start = GraphicsState.fog.fogStart;
    if (end != nullptr) *end = GraphicsState.fog.fogEnd;
    return 0;
}

float QueryFogDensity() { return GraphicsState.fog.fogDensity; }

// ---- Z buffer --------------------------------------------------------------------------------------

int EnableZBuffer(int flag) { return SetBothZGroups(&GraphicsState.zEnable2D, &GraphicsState.zEnable3D, flag); }
int EnableZBufferFor3D(int flag) { return SetDrawSetting(&GraphicsState.zEnable3D, flag); }
int EnableZWrite(int flag) { return SetBothZGroups(&GraphicsState.zWrite2D, &GraphicsState.zWrite3D, flag); }
int EnableZWriteFor3D(int flag) { return SetDrawSetting(&GraphicsState.zWrite3D, flag); }
int SetZCompare(int function)
{
    return SetBothZGroups(&GraphicsState.zCompare2D, &GraphicsState.zCompare3D, function);
}
int SetZCompareFor3D(int function) { return SetDrawSetting(&GraphicsState.zCompare3D, function); }
int SetZBias(int bias) { return SetBothZGroups(&GraphicsState.zBias2D, &GraphicsState.zBias3D, bias); }
int SetZBiasFor3D(int bias) { return SetDrawSetting(&GraphicsState.zBias3D, bias); }
int SetZBufferBitDepth(int bits) { return G_Hw_SetZBufferFormat(-1, -1, bits); }
int SetZBufferSize(int width, int height) { return G_Hw_SetZBufferFormat(width, height, -1); }

// ---- Render switches -----------------------------------------------------------------------------

int SetCullMode(int mode) { return SetDrawSetting(&GraphicsState.cullMode, mode); }
int SetCullModeAlt(int mode) { return SetCullMode(mode); }
int UseSpecular(int flag) { return SetDrawSetting(&GraphicsState.noSpecular, flag == 0 ? 1 : 0); }

int SetMaxAnisotropy(int value)
{
    if (GraphicsState.maxAnisotropy == value) return 0;
    SetDrawSetting(&GraphicsState.maxAnisotropy, value);
    if (HardwareMode()) G_Hw_ApplyMaxAnisotropy(value);
    return 0;
}

int UseBlendParamAsAlpha(int flag) { return SetDrawSetting(&GraphicsState.paramAsAlpha, flag); }

int BindUserVertexShader(int shader) { return BindUserShader(&GraphicsState.userVertexShader, shader, 1); }
int BindUserPixelShader(int shader) { return BindUserShader(&GraphicsState.userPixelShader, shader, 0); }

int BindUserTexture(int stage, int handle)
{
    if (static_cast<unsigned>(stage) >= static_cast<unsigned>(TEXTURE_STAGES)) return -1;
    if (handle == -1) {
        GraphicsState.userTextures[stage] = 0;
        return 0;
    }
    if (LookupLoadedGraph(handle) == nullptr && LookupShadowMap(handle) == nullptr) return -1;
    GraphicsState.userTextures[stage] = handle;
    return 0;
}

int BindShadowMapSlot(int slot, int shadowMap)
{
    GraphicsStateRecord &g = GraphicsState;
    if (static_cast<unsigned>(slot) >= static_cast<unsigned>(SHADOW_MAP_SLOTS)) return -1;
    if (shadowMap < 0) {
        if (g.shadowMapSlots[slot] != 0) g.shadowMapSlotCount -= 1;
        g.shadowMapSlots[slot] = 0;
    } else {
        if (LookupShadowMap(shadowMap) == nullptr) return -1;
        if (g.shadowMapSlots[slot] == 0) g.shadowMapSlotCount += 1;
        g.shadowMapSlots[slot] = shadowMap;
    }
    G_Hw_InvalidateDrawStates();
    G_Hw_UpdateShadowMapMatrices();
    G_Hw_UpdateShadowMapParams();
    return 0;
}

int SetVertexShaderBool(int reg, BOOL value) { return SetVertexShaderBoolArray(reg, &value, 1); }

int SetVertexShaderBoolArray(int first, const BOOL *values, int count)
{
    if (!GraphicsState.shaderPipeline) return 0;
    // In 64 bits so that a huge count cannot wrap past the test.
    if (first < 0 || count < 0 || static_cast<int64_t>(first) + count > 16) return -1;
    // Kind 2 is the BOOL constants, layer 3 the program's own.
    G_Hw_SetShaderConstants(2, 3, first, values, count, 1);
    return 0;
}

int SetGraphDepthBuffer(int graph, int flag, int bits)
{
    GRAPHDATA *record = LookupLoadedGraph(graph);
    if (record == nullptr || record->image == nullptr) return -1;
    ORIGIMAGE *image = record->image;
    if (!image->request.renderTarget || !IsHardwareOrigImage(image) || image->hardware.pieceCount <= 0) return -1;
    // A negative depth keeps the format of a depth buffer the graph has.
    const int format = image->depthBuffer != 0 && bits < 0 ? image->depthFormat : bits == 24 ? 1 : bits == 32 ? 2 : 0;
    if (image->depthBuffer == flag && image->depthFormat == format) return 0;
    image->depthBuffer = flag;
    image->depthFormat = format;
    // The device objects are made again with the new depth buffer.
    G_Hw_CreateGraphTextures(image, 0);
    return 0;
}

int SetShaderPipelineUse(int flag) { return G_Hw_SetUseShaderPipeline(flag); }
int SetQuadDrawMode(int flag) { return G_Hw_SetQuadDrawMode(flag); }
int SetLevel10Option(int value) { return G_Hw_SetLevel10Option(value); }

// ---- Start-up options ------------------------------------------------------------------------------

int EnableHardwareRendering(int flag) { return EnableHardwareRenderingAlt(flag); }

int UseSoftwareRendering(int flag)
{
    if (LibraryInitialised()) return -1;
    GraphicsState.noHardware = flag == 1;
    return 0;
}

int UseDoublePrecision3D(int flag)
{
    if (LibraryInitialised()) return -1;
    GraphicsState.doublePrecision3D = flag;
    // Device creation would otherwise drop the FPU to single precision.
    SetFpuPreserve(1);
    return 0;
}

int ChooseHardwareVertexProcessing(int flag) { return G_Hw_ChooseVertexProcessing(flag); }

int NoOpGraphicsSetting(int) { return 0; }
int NoOpGraphicsSetting2(int) { return 0; }
int NoOpGraphicsSetting3(int) { return 0; }
int NoOpGraphicsSetting4(int) { return 0; }

// ---- Device limits ---------------------------------------------------------------------------------

int QueryMaxTextureSize(int *width, int *height)
{
    if (width != nullptr) *width = GraphicsState.maxTextureWidth;
    if (height != nullptr) *height = GraphicsState.maxTextureHeight;
    return 0;
}

int QueryMaxPrimitiveCount() { return GraphicsState.maxPrimitiveCount; }
int QueryMaxVertexIndex() { return GraphicsState.maxVertexIndex; }

// ---- Draw scratch buffers --------------------------------------------------------------------------

int ReserveDrawScratchBuffer(int index, int bytes)
{
    GraphicsStateRecord &g = GraphicsState;
    if (static_cast<unsigned>(index) > 2u) return -1;
    if (bytes <= 0 || g.tempBufferSizes[index] >= static_cast<uint32_t>(bytes)) return 0;
    if (g.scratchGrowthFailuresForTest > 0) {
        g.scratchGrowthFailuresForTest -= 1;
        return -1;
    }
    void *grown = QN_REALLOC(g.tempBuffers[index], static_cast<size_t>(bytes));
    // The old block stays valid when the growth fails.
    if (grown == nullptr) return -1;
    g.tempBuffers[index] = grown;
    g.tempBufferSizes[index] = static_cast<uint32_t>(bytes);
    return 0;
}

} // namespace Quarn
