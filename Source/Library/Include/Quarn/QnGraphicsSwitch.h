// Public header of the global switches of drawing: fog, the Z-buffer settings
// of 2D and 3D drawing, culling, specular lighting, anisotropy, the bindings
// of the program's shaders, textures and shadow maps, the start-up options of
// the device and the device's limits. A setter given the value in force
// returns 0 and does nothing; the back end programs the device from these
// values at its next draw.
#pragma once

#include <windows.h>

namespace Quarn {

// ---- Fog of 3D drawing ----
int ToggleFog(int flag);
int SetFogMode(int mode);                   // 0 none, 1 exponential, 2 squared exponential, 3 linear
int SetFogColor(int red, int green, int blue);   // low 8 bits of each
int SetFogRange(float start, float end);
int SetFogDensity(float density);
int IsFogEnabled();
int QueryFogMode();
int QueryFogColor(int *red, int *green, int *blue);
int QueryFogRange(float *start, float *end);
float QueryFogDensity();

// ---- Z buffer: the general setters set the groups of 2D and 3D drawing,
// the For3D ones only the 3D group. Values are stored unchecked. ----
int EnableZBuffer(int flag);
int EnableZBufferFor3D(int flag);
int EnableZWrite(int flag);
int EnableZWriteFor3D(int flag);
int SetZCompare(int function);              // 1 never .. 8 always; 4 less or equal
int SetZCompareFor3D(int function);
int SetZBias(int bias);
int SetZBiasFor3D(int bias);
int SetZBufferBitDepth(int bits);           // 16, 24 or 32
int SetZBufferSize(int width, int height);

// ---- Render switches ----
int SetCullMode(int mode);                  // 0 none, 1 counter-clockwise, 2 clockwise
int SetCullModeAlt(int mode);
int UseSpecular(int flag);
int SetMaxAnisotropy(int value);
int UseBlendParamAsAlpha(int flag);
// 0 or a negative handle unbinds; -1 for anything but a live shader of the
// kind.
int BindUserVertexShader(int shader);
int BindUserPixelShader(int shader);
// Stage 0-15; handle -1 unbinds, else a loaded graph or a shadow map.
int BindUserTexture(int stage, int handle);
// Slot 0-2; a negative handle empties the slot.
int BindShadowMapSlot(int slot, int shadowMap);
// Boolean constants of the program's vertex shader, registers 0-15; without
// programmable shaders nothing is done and the result is 0.
int SetVertexShaderBool(int reg, BOOL value);
int SetVertexShaderBoolArray(int first, const BOOL *values, int count);
// A drawable hardware graph's own depth buffer: on or off, 16, 24 or 32
// bits (a negative depth keeps the current one). -1 for anything else.
int SetGraphDepthBuffer(int graph, int flag, int bits);
int SetShaderPipelineUse(int flag);
int SetQuadDrawMode(int flag);
int SetLevel10Option(int value);

// ---- Start-up options: -1 once the library is initialised ----
int EnableHardwareRendering(int flag);
int UseSoftwareRendering(int flag);
int UseDoublePrecision3D(int flag);
int ChooseHardwareVertexProcessing(int flag);   // the back end's answer

// Kept for programs written against older versions: they do nothing.
int NoOpGraphicsSetting(int value);
int NoOpGraphicsSetting2(int value);
int NoOpGraphicsSetting3(int value);
int NoOpGraphicsSetting4(int value);

// ---- The device's limits, as the back end found them ----
int QueryMaxTextureSize(int *width, int *height);
int QueryMaxPrimitiveCount();
int QueryMaxVertexIndex();

} // namespace Quarn
