// The Direct3D 9 device-state cache and the layered shader-constant set:
// the records D3D9StateCache and D3D9ShaderConstantSet, the setters through
// which every device state of the back end passes (compare, flush the batch,
// send, store), the matrix, light, fog and material entry points with the
// constant registers they own, and the bulk passes that bring the cache and
// a new or reset device into agreement. Read by the sources of this folder
// and the back end's tests.
#pragma once

#include <cstdint>
#include <d3d9.h>
#include <windows.h>

#include "Quarn/QnMath.h"

namespace Quarn {

constexpr int D3D9_STAGES = 16;
constexpr int D3D9_RENDER_TARGETS = 8;
constexpr int D3D9_LIGHT_SLOTS = 256;

// One texture stage of a fixed-function blend programme. The six stage
// operations and arguments use 0xFFFF for "leave as it is".
struct D3D9StageRecord {
    void *texture;             // IDirect3DBaseTexture9, or a handle when the caller says so
    int32_t texCoordIndex;     // -1 leave
    int32_t result;            // -1 leave, 0 current, else temp
    uint16_t alphaArg1, alphaArg2, alphaOp;
    uint16_t colorArg1, colorArg2, colorOp;
};

// A complete blend programme: the twelve blend and alpha render states (in
// the order alpha test enable, alpha ref, alpha func, blend enable, separate
// alpha blend, texture factor, src blend, dest blend, blend op, src blend
// alpha, dest blend alpha, blend op alpha), the stage count and the stages.
struct D3D9StageProgram {
    int32_t renderStates[12];
    uint32_t stageCount;
    D3D9StageRecord stages[D3D9_STAGES];
};

struct D3D9StateCacheRecord {
    // ---- draw settings (written by the draw preparation) ----
    uint32_t lastDrawFlags;
    int32_t dirty;
    int32_t alphaBlendForTransparency;
    int32_t alphaTestForTransparency;
    int32_t userAlphaTestFunc;
    int32_t userAlphaTestRef;
    int32_t blendMode;
    int32_t blendStagesStale;
    int32_t texturesStale;
    int32_t ignoreTextureColor;
    int32_t modulateColor;
    int32_t modulateAlpha;
    int32_t blendGraphKind;
    int32_t blendGraphMix;
    int32_t blendGraphBorder;
    int32_t blendGraphRange;
    float blendTextureWidth;
    float blendTextureHeight;
    float blendTextureInverseWidth;
    float blendTextureInverseHeight;
    IDirect3DBaseTexture9 *drawTexture;
    IDirect3DBaseTexture9 *blendTexture;
    int32_t refreshAll;

    // ---- blend programme ----
    D3D9StageProgram currentProgram;

    // ---- render, light and material states ----
    int32_t cullMode;
    int32_t depthBias;
    int32_t sampleFilterMode;          // 0 point, 1 bilinear, 2 anisotropic, 3 per stage
    float textureFactorConstant[4];
    int32_t fillMode;
    int32_t fogEnable;
    int32_t fogVertexMode;
    uint32_t fogColor;
    float fogStart;
    float fogEnd;
    float fogDensity;
    float ambient[4];                  // red, green, blue, alpha, each / 255
    int32_t highestLight;
    int32_t lightEnabled[D3D9_LIGHT_SLOTS];
    D3DLIGHT9 lights[D3D9_LIGHT_SLOTS];
    int32_t lighting;
    D3DMATERIAL9 material;
    float materialExtra[4];
    int32_t diffuseFromVertex;
    int32_t specularFromVertex;
    int32_t maxAnisotropyAll;
    int32_t maxAnisotropy[D3D9_STAGES];
    int32_t magFilter[D3D9_STAGES];
    int32_t minFilter[D3D9_STAGES];
    int32_t mipFilter[D3D9_STAGES];
    RECT scissor;
    uint32_t fvf;
    IDirect3DIndexBuffer9 *indexBuffer;
    int32_t vertexShaderIsBase;
    int32_t pixelShaderIsBase;
    IDirect3DPixelShader9 *pixelShader;
    IDirect3DVertexDeclaration9 *vertexDeclaration;
    IDirect3DVertexShader9 *vertexShader;
    IDirect3DVertexBuffer9 *streamBuffer;
    uint32_t streamStride;
    int32_t shadeMode;
    IDirect3DSurface9 *renderTargets[D3D9_RENDER_TARGETS];
    int32_t addressU[D3D9_STAGES];
    int32_t addressV[D3D9_STAGES];
    int32_t addressW[D3D9_STAGES];
    int32_t textureTransformOn[D3D9_STAGES];
    MAT44F textureTransforms[D3D9_STAGES];
    int32_t specularEnable;
    D3DVIEWPORT9 viewport;
    int32_t zEnable;
    int32_t zFunc;
    int32_t zWriteEnable;
};
extern D3D9StateCacheRecord D3D9StateCache;

// ---- The shader-constant set ------------------------------------------------------------------

constexpr int D3D9_CONSTANT_KINDS = 6;          // vertex float, int, bool; pixel float, int, bool
constexpr int D3D9_CONSTANT_LAYERS = 4;         // 0 engine, 1 filter passes, 3 user constants
constexpr int D3D9_CONSTANT_REGISTERS = 256;    // the largest kind
constexpr int D3D9_CONSTANT_RANGES = 256;
constexpr int D3D9_CONSTANT_BLOCK_BYTES = 4096;
constexpr uint8_t D3D9_NO_LAYER = 255;

// One layer's registers of one kind: its used ranges, sorted, disjoint and
// never touching ([first, end)), and its values.
struct D3D9ConstantBlock {
    uint16_t ranges[D3D9_CONSTANT_RANGES][2];
    int32_t rangeCount;
    int32_t registerCount;
    int32_t bytesPerRegister;
    alignas(16) uint8_t values[D3D9_CONSTANT_BLOCK_BYTES];
};

struct D3D9ShaderConstantSetRecord {
    int32_t layerEnabled[D3D9_CONSTANT_LAYERS];
    int32_t layerMask;
    D3D9ConstantBlock layers[D3D9_CONSTANT_KINDS][D3D9_CONSTANT_LAYERS];
    uint8_t used[D3D9_CONSTANT_KINDS][D3D9_CONSTANT_LAYERS][D3D9_CONSTANT_REGISTERS];
    D3D9ConstantBlock mirror[D3D9_CONSTANT_KINDS];   // only the values: what the device was last sent
    uint8_t winner[D3D9_CONSTANT_KINDS][D3D9_CONSTANT_REGISTERS];
};
extern D3D9ShaderConstantSetRecord D3D9ShaderConstantSet;

// Zeroes the set, every winner 255, each block's sizes from its kind; 0.
int G_D3D9_ShaderConstClearAll(D3D9ShaderConstantSetRecord *set);
// Enables the layers of the mask and sends the registers whose winner
// changed; 0, -1 without a device.
int G_D3D9_ShaderConstSetLayerMask(D3D9ShaderConstantSetRecord *set, int mask);
// Stores count registers of a layer and sends those the layer wins; 0, or
// -1 for a kind, layer or register range outside the set (nothing stored).
int G_D3D9_ShaderConstWrite(D3D9ShaderConstantSetRecord *set, int kind, int layer, int first, const void *values,
                            int count, int updateRanges);
// Withdraws a layer from a register range; same results.
int G_D3D9_ShaderConstResetRange(D3D9ShaderConstantSetRecord *set, int kind, int layer, int first, int count);
// Sends one register range (null values: rebuilt from the winners); the
// device sees it only while shaders are in use, the mirror always. 0, -1
// without a device or for a range outside the kind.
int G_D3D9_ShaderConstUpload(D3D9ShaderConstantSetRecord *set, int kind, int first, const void *values, int count);
// Adds [first, first + count) to a block's range list, or removes it; 0.
int G_D3D9_ShaderConstUpdateRanges(D3D9ConstantBlock *block, int add, int first, int count);

// ---- Single-state setters ---------------------------------------------------------------------

int G_D3D9_SetCullMode(int mode);
int G_D3D9_SetDepthBias(int value);
int G_D3D9_SetFillMode(int mode);
int G_D3D9_SetShadeMode(int mode);
int G_D3D9_SetSpecularEnable(int flag);
int G_D3D9_SetLighting(int flag);
int G_D3D9_SetZEnable(int mode);
int G_D3D9_SetZFunc(int func);
int G_D3D9_SetZWriteEnable(int flag);
int G_D3D9_SetFogEnable(int flag);
int G_D3D9_SetFogVertexMode(int mode);
int G_D3D9_SetFogColor(uint32_t color);
int G_D3D9_SetFogDensity(float density);
int G_D3D9_SetFogRange(float start, float end);
int G_D3D9_SetAmbientColor(D3DCOLOR color);
int G_D3D9_SetDiffuseFromVertex(int flag);
int G_D3D9_SetSpecularFromVertex(int flag);
int G_D3D9_SetMaterial(const D3DMATERIAL9 *material);
int G_D3D9_SetLight(int slot, const D3DLIGHT9 *light);
int G_D3D9_SetLightEnable(int slot, int flag);
int G_D3D9_SetIndexBuffer(IDirect3DIndexBuffer9 *buffer);
int G_D3D9_SetStreamSource(IDirect3DVertexBuffer9 *buffer, uint32_t stride);
int G_D3D9_SetVertexDeclaration(IDirect3DVertexDeclaration9 *declaration);
int G_D3D9_SetFvf(uint32_t fvf);
int G_D3D9_SetVertexShader(IDirect3DVertexShader9 *shader, int base);
int G_D3D9_SetPixelShader(IDirect3DPixelShader9 *shader, int base);
int G_D3D9_SetPixelShaderByHandle(int shader);
int G_D3D9_SetVertexShaderByHandle(int shader);
int G_D3D9_SetRenderTarget(IDirect3DSurface9 *surface, int slot);
int G_D3D9_SetViewport(const D3DVIEWPORT9 *viewport);
int G_D3D9_SetViewportRect(int left, int top, int right, int bottom);
int G_D3D9_SetScissorRect(const RECT *rect);
int G_D3D9_ResetVertexShader(int keepBase);
int G_D3D9_ResetPixelShader(int keepBase);

// ---- Samplers and texture stages (stage -1: all stages) ---------------------------------------

int G_D3D9_SetSampleFilterMode(int mode);
int G_D3D9_SetSamplerFilter(int stage, int which, int filter);   // which: 16 mag, 17 min, 18 mip
int G_D3D9_SetMaxAnisotropy(int value, int stage);
int G_D3D9_SetTextureAddress(int mode, int stage);
int G_D3D9_SetTextureAddressU(int mode, int stage);
int G_D3D9_SetTextureAddressV(int mode, int stage);
int G_D3D9_SetTextureAddressW(int mode, int stage);
int G_D3D9_SetTextureAddressUVW(int u, int v, int w, int stage);
int G_D3D9_SetTextureTransform(int use, const MAT44F *matrix, int stage);
int G_D3D9_ResetTexCoordIndices();

// ---- Matrices, lights and the draw projection --------------------------------------------------

int G_D3D9_UpdateLightAmbientConstants();
int G_D3D9_UpdateDrawAreaProjection(int flagA, int ignored, int flagC);

// ---- Bulk passes -------------------------------------------------------------------------------

int G_D3D9_StateApplyDefaults();
int G_D3D9_ResendCachedStates();
int G_D3D9_ResendAllStates();
int G_D3D9_ResetFixedStates();
int G_D3D9_ApplyStageProgram(const D3D9StageProgram *program, int texturesOnly, int handles, int shaderAllowed);

} // namespace Quarn
