// Public header of the program's own shaders: vertex and pixel shaders made
// from compiled byte code in a file or in memory, their constant registers
// and constants looked up by name, shader constant buffers, the extra render
// targets shaders write to, and two device settings (the software-only
// start-up flag and the vertical-blank wait). Everything needs a hardware
// device with programmable shaders: without one, shaders and buffers cannot
// be made and the constant setters do nothing and return 0.
#pragma once

#include "Quarn/QnMath.h"

#include <windows.h>

namespace Quarn {

// ---- Shaders (new handle or -1) ----
int LoadVertexShaderFile(const char *path);
int LoadVertexShaderFileW(const wchar_t *path);
int LoadPixelShaderFile(const char *path);
int LoadPixelShaderFileW(const wchar_t *path);
// The byte code must stay valid until an asynchronous creation has run.
int CreateVertexShaderFromMemory(const void *byteCode, int size);
int CreatePixelShaderFromMemory(const void *byteCode, int size);
int DeleteShaderHandle(int shader);
int DeleteAllShaderHandles();

// ---- Constants by name (Direct3D 9 byte code; 0 or null on Direct3D 11) ----
int GetShaderConstCount(const char *name, int shader);
int GetShaderConstCountW(const wchar_t *name, int shader);
const float *GetShaderConstDefault(const char *name, int shader);
const float *GetShaderConstDefaultW(const wchar_t *name, int shader);
int GetShaderConstIndex(const char *name, int shader);
int GetShaderConstIndexW(const wchar_t *name, int shader);

// ---- Constant registers ----
// Pixel float registers 0-223 (resets up to 256), vertex float 0-255, int and
// bool 0-15; a range that does not fit is -1 with nothing written.
int SetPixelShaderFloat4(int reg, float x, float y, float z, float w);
int SetVertexShaderFloat4(int reg, float x, float y, float z, float w);
int SetPixelShaderFloat4Array(int first, const float *values, int count);
int SetVertexShaderFloat4Array(int first, const float *values, int count);
int SetPixelShaderMatrix(int first, MAT44F matrix);
int SetVertexShaderMatrix(int first, MAT44F matrix);
int SetPixelShaderMatrixArray(int first, const MAT44F *matrices, int count);
int SetVertexShaderMatrixArray(int first, const MAT44F *matrices, int count);
int SetPixelShaderMatrixTransposed(int first, MAT44F matrix);
int SetVertexShaderMatrixTransposed(int first, MAT44F matrix);
int SetPixelShaderMatrixTransposedArray(int first, const MAT44F *matrices, int count);
int SetVertexShaderMatrixTransposedArray(int first, const MAT44F *matrices, int count);
int SetPixelShaderInt4(int reg, int x, int y, int z, int w);
int SetVertexShaderInt4(int reg, int x, int y, int z, int w);
int SetPixelShaderInt4Array(int first, const int *values, int count);
int SetVertexShaderInt4Array(int first, const int *values, int count);
int SetPixelShaderBool(int reg, BOOL value);
int SetPixelShaderBoolArray(int first, const BOOL *values, int count);
// One value written into all four components of each register.
int SetPixelShaderFloat(int reg, float value);
int SetVertexShaderFloat(int reg, float value);
int SetPixelShaderFloatArray(int first, const float *values, int count);
int SetVertexShaderFloatArray(int first, const float *values, int count);
int SetPixelShaderInt(int reg, int value);
int SetVertexShaderInt(int reg, int value);
int SetPixelShaderIntArray(int first, const int *values, int count);
int SetVertexShaderIntArray(int first, const int *values, int count);
// Hands the registers back to the engine's own use.
int ResetVertexShaderFloat4(int first, int count);
int ResetVertexShaderInt4(int first, int count);
int ResetVertexShaderBool(int first, int count);
int ResetPixelShaderFloat4(int first, int count);
int ResetPixelShaderInt4(int first, int count);
int ResetPixelShaderBool(int first, int count);

// ---- Shader constant buffers (Direct3D 11) ----
int CreateShaderConstantBufferHandle(int size);   // a multiple of 16 bytes
int DeleteShaderConstantBufferHandle(int buffer);
int DeleteAllShaderConstantBufferHandles();
// The system copy the program writes; drawing sees it after the next upload.
void *GetShaderConstantBufferMemory(int buffer);
int UploadShaderConstantBuffer(int buffer);
// Stage 0 vertex shader, 1 pixel shader; slot 0-13.
int BindShaderConstantBuffer(int buffer, int stage, int slot);

// ---- Render targets, start-up flag, vertical blank ----
// Slot 0 is the draw target; slots 1-7 as many as the device has.
int BindRenderTargetSlot(int slot, int graph, int surface, int mip);
int SetNoHardwareFlag(int flag);   // before the library starts; -1 after
int WaitForVerticalBlanks(int count);

} // namespace Quarn
