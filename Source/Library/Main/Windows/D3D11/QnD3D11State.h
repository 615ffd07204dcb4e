// The Direct3D 11 back end's device state, read only by the sources of this
// folder and the back end's tests: the copy of everything bound to the
// immediate context (D3D11BoundState) with its compare-and-skip setters, the
// four state-object caches and the blend-mode table, the constant buffers
// with their system copies, and the 3D settings (lights, material, fog,
// matrices) that become shader constants. Drawing code never calls a binding
// method of the context itself: it goes through the setters declared here.
#pragma once

#include "Windows/D3D11/QnD3D11.h"

#include <cstdint>

namespace Quarn {

struct MAT44F;
struct GRAPHDATA;
struct LIGHTPARAM;
struct MATERIALPARAM;
struct COLOR4F;
struct SHADERCBDATA;

constexpr int D3D11_SRV_SLOTS = 128;
constexpr int D3D11_CONSTANT_BUFFER_SLOTS = 14;
constexpr int D3D11_SAMPLER_SLOTS = 16;
constexpr int D3D11_LIGHT_SLOTS = 6;
constexpr int D3D11_BLEND_MODE_COUNT = 23;
constexpr int D3D11_RASTERIZER_READY = 64;
constexpr int D3D11_DEPTH_STENCIL_READY = 36;
constexpr int D3D11_SAMPLER_READY = 7776;
constexpr int D3D11_FILTER_CODE_COUNT = 306;
constexpr int D3D11_BASE_CONSTANT_BUFFER_COUNT = 7;

// ---- The bound-state copy -----------------------------------------------------------------------------

// What the immediate context holds, as the setters last sent it. Plain
// pointers: whoever releases an object unbinds it first.
struct D3D11BoundStateRecord {
    int32_t refreshAll;   // every setter sends, every cache re-resolves
    D3D11_VIEWPORT viewport;
    ID3D11ShaderResourceView *shaderResources[D3D11_SRV_SLOTS];
    int32_t alphaTestEnabled;
    int32_t alphaTestFunc;   // D3D11_COMPARISON_FUNC
    int32_t alphaTestRef;    // 0-255
    int32_t alphaTestInShader;
    int32_t topology;
    ID3D11Buffer *psConstantBuffers[D3D11_CONSTANT_BUFFER_SLOTS];
    ID3D11Buffer *vsConstantBuffers[D3D11_CONSTANT_BUFFER_SLOTS];
    int32_t pixelShaderKept;
    ID3D11PixelShader *pixelShader;
    int32_t vertexShaderKept;
    ID3D11VertexShader *vertexShader;
    ID3D11Buffer *indexBuffer;
    DXGI_FORMAT indexFormat;
    ID3D11InputLayout *inputLayout;
    ID3D11Buffer *vertexBuffer;
    int32_t vertexStride;
    ID3D11Texture2D *targetTextures[D3D11_RENDER_TARGET_SLOTS];
    D3D11_TEXTURE2D_DESC targetDescs[D3D11_RENDER_TARGET_SLOTS];
    ID3D11RenderTargetView *targetViews[D3D11_RENDER_TARGET_SLOTS];
    ID3D11Texture2D *depthTexture;
    D3D11_TEXTURE2D_DESC depthDesc;
    ID3D11DepthStencilView *depthView;
};
extern D3D11BoundStateRecord D3D11BoundState;

// The pending vertex batch (QnD3D11Batch.cpp): vertices wait in the mapped
// standard vertex buffer until something forces them out with one Draw.
struct D3D11VertexBatchRecord {
    uint32_t drawColor;       // packed colour written into every 2D vertex
    int32_t vertexCount;
    unsigned char *mapped;    // the standard vertex buffer while it is mapped, else null
    unsigned char *cursor;    // where the next vertex goes
    int32_t group;            // 0 2D, 1 3D
    int32_t textureKind;      // 0 none, 1 draw texture, 2 draw and blend texture
    int32_t topology;         // D3D11_PRIMITIVE_TOPOLOGY of the pending vertices
    int32_t skip;             // the flush discards the pending vertices
    int32_t flushing;         // a flush is drawing: setters it calls do not flush again
};
extern D3D11VertexBatchRecord D3D11VertexBatch;

// The back end's copy of the 2D draw state that decides the shading
// (QnD3D11DrawPrep.cpp), and the flags every setter raises.
struct D3D11DrawModeRecord {
    int32_t lastFlags;        // D3D11DrawFlags of the last preparation
    int32_t statesChanged;    // the next draw runs the draw preparation again
    int32_t alphaBlend;       // the two transparency flags
    int32_t alphaTestGraph;
    int32_t alphaTestFunc;    // -1: no explicit alpha test
    int32_t alphaTestRef;
    int32_t blendMode;        // BlendModeId
    int32_t shadingDirty;     // the base pixel shader must be chosen again
    int32_t textureChanged;
    int32_t ignoreGraphColor;
    int32_t solidDraw;
    int32_t blendGraphType;   // 0 cross-fade, 1 wipe, 2 the third kind
    int32_t blendRatio;       // cross-fade, 0-255
    int32_t borderPosition;   // wipe, 0-255
    int32_t borderRange;
    float blendWidth, blendHeight;
    float blendWidthInverse, blendHeightInverse;
    ID3D11Texture2D *drawTexture;
    ID3D11ShaderResourceView *drawTextureView;
    ID3D11Texture2D *blendTexture;
    ID3D11ShaderResourceView *blendTextureView;
    ID3D11PixelShader *chosenPixelShader;   // the base pixel shader the selection bound
};
extern D3D11DrawModeRecord D3D11DrawMode;

// Bits of the flag word a draw hands to the preparation.
enum D3D11DrawFlags {
    D3D11_DRAW_TRANSPARENT = 0x1,
    D3D11_DRAW_INTEGER_POSITION = 0x2,
    D3D11_DRAW_UNTEXTURED_2D = 0x20,
    D3D11_DRAW_FOG = 0x80,
    D3D11_DRAW_OWN_SHADERS = 0x100,
    D3D11_DRAW_LIGHTING = 0x200,
    D3D11_DRAW_SPECULAR = 0x400,
    D3D11_DRAW_DEPTH_3D = 0x800,
    D3D11_DRAW_ADDRESS_MODES = 0x1000,
    D3D11_DRAW_CULLING = 0x4000,
    D3D11_DRAW_TEXTURED = 0x8000,
    D3D11_DRAW_GRAPH_ALPHA = 0x10000,
    D3D11_DRAW_ALPHA_TEST_GRAPH = 0x20000,
};

// The vertex kinds of batched and general drawing: 2D colour, textured and
// blend-textured, 3D colour, textured, lit and a user shader's.
constexpr int D3D11_VERTEX_KIND_COUNT = 7;
enum D3D11VertexKind {
    D3D11_VTX2D_COLOR,
    D3D11_VTX2D_TEX,
    D3D11_VTX2D_BLEND,
    D3D11_VTX3D_COLOR,
    D3D11_VTX3D_TEX,
    D3D11_VTX3D_LIT,
    D3D11_VTX3D_SHADER,
};
extern const int32_t D3D11VertexStride[D3D11_VERTEX_KIND_COUNT];
extern const int32_t D3D11VertexCapacity[D3D11_VERTEX_KIND_COUNT];   // in the standard vertex buffer
int G_D3D11_BatchVertexKind(int group, int textureKind);

// The buffers through which a caller's whole array is drawn, only ever grown.
struct D3D11GeneralBuffersRecord {
    ID3D11Buffer *vertexBuffer;
    int32_t vertexBytes;
    ID3D11Buffer *indexBuffer;
    int32_t indexBytes;
};
extern D3D11GeneralBuffersRecord D3D11GeneralBuffers;

// ---- State-object caches --------------------------------------------------------------------------------

struct D3D11RasterizerStateCacheRecord {
    int32_t dirty;
    D3D11_RASTERIZER_DESC desc;
    ID3D11RasterizerState *current;
    int32_t oneOff;
    ID3D11RasterizerState *ready[D3D11_RASTERIZER_READY];
};
extern D3D11RasterizerStateCacheRecord D3D11RasterizerStateCache;

struct D3D11DepthStencilStateCacheRecord {
    int32_t dirty;
    D3D11_DEPTH_STENCIL_DESC desc;
    ID3D11DepthStencilState *current;
    int32_t oneOff;
    ID3D11DepthStencilState *ready[D3D11_DEPTH_STENCIL_READY];
};
extern D3D11DepthStencilStateCacheRecord D3D11DepthStencilStateCache;

struct D3D11BlendStateCacheRecord {
    int32_t mode;   // BlendModeId, the ready index
    int32_t dirty;
    ID3D11BlendState *current;
    ID3D11BlendState *ready[D3D11_BLEND_MODE_COUNT];
};
extern D3D11BlendStateCacheRecord D3D11BlendStateCache;

struct D3D11SamplerStateCacheRecord {
    int32_t anyDirty;
    int32_t dirty[D3D11_SAMPLER_SLOTS];
    D3D11_SAMPLER_DESC descs[D3D11_SAMPLER_SLOTS];
    ID3D11SamplerState *current[D3D11_SAMPLER_SLOTS];
    int32_t oneOff[D3D11_SAMPLER_SLOTS];
    ID3D11SamplerState *ready[D3D11_SAMPLER_READY];
    int32_t filterMode;      // 0 point, 1 bilinear, 2 anisotropic, -1 mixed
    int32_t maxAnisotropy;   // -1 when the slots differ
    int32_t filterCodesMade;
    int32_t filterCodes[D3D11_FILTER_CODE_COUNT];
};
extern D3D11SamplerStateCacheRecord D3D11SamplerStateCache;

// One row per engine blend mode: the pixel-shader family of 2D drawing, the
// blend of every render target, and whether blending 2D drawing tests for
// an alpha above 0 when no alpha test is asked for.
struct D3D11BlendModeDesc {
    int32_t shadingKind;
    D3D11_RENDER_TARGET_BLEND_DESC blend;
    int32_t alphaTest;
};
static_assert(sizeof(D3D11BlendModeDesc) == 40, "a blend-mode row is 40 bytes");
extern const D3D11BlendModeDesc D3D11BlendModeDescTable[D3D11_BLEND_MODE_COUNT];

// ---- Constant buffers -----------------------------------------------------------------------------------

// A device constant buffer with its system copy right behind the header.
struct D3D11ConstantBuffer {
    int32_t size;
    ID3D11Buffer *buffer;
    void *systemCopy;
    int32_t dirty;
    D3D11ConstantBuffer *next;
    D3D11ConstantBuffer *previous;
};

// Base buffers by role; QnD3D11ConstantBuffer.cpp holds their sizes.
enum D3D11BaseBuffer {
    D3D11_CB_LIGHTS = 0,     // lights, material, fog
    D3D11_CB_MATRICES = 1,   // screen, projection, view, world
    D3D11_CB_SHADOW_MATRICES = 2,
    D3D11_CB_RESERVED = 3,
    D3D11_CB_DRAW2D = 4,
    D3D11_CB_SHADOW_PARAMS = 5,
    D3D11_CB_FILTER = 6,
};

// Bytes of all seven base buffers together.
constexpr int D3D11_BASE_CONSTANT_BYTES = 4320;

struct D3D11BaseConstantBuffersRecord {
    D3D11ConstantBuffer *buffers[D3D11_BASE_CONSTANT_BUFFER_COUNT];
    D3D11ConstantBuffer *listHead;   // every live buffer, base or a program's
    int32_t listCount;
    // What each base buffer's device buffer holds since its last upload
    // (valid flag 0 before the first), back to back in creation order.
    unsigned char deviceCopies[D3D11_BASE_CONSTANT_BYTES];
    int32_t deviceCopyValid[D3D11_BASE_CONSTANT_BUFFER_COUNT];
};
extern D3D11BaseConstantBuffersRecord D3D11BaseConstantBuffers;

// The floats of base buffer n's system copy: to read, and to write (which
// marks the buffer for the upload before the next draw).
const float *G_D3D11_BaseConstants(int buffer);
float *G_D3D11_WriteBaseConstants(int buffer);

D3D11ConstantBuffer *G_D3D11_CreateConstantBufferObject(int size, int async);
int G_D3D11_DestroyConstantBufferObject(D3D11ConstantBuffer *buffer);
int G_D3D11_UploadConstantBufferObject(D3D11ConstantBuffer *buffer);
// Before a draw: each dirty base buffer is uploaded unless its system copy
// equals what its device buffer already holds (then it is only made clean).
int G_D3D11_UploadChangedBaseConstants();
int G_D3D11_BindPSConstantBufferObjects(int first, int count, D3D11ConstantBuffer *const *buffers);
int G_D3D11_CreateBaseConstantBuffers();
int G_D3D11_DestroyBaseConstantBuffers();
// Around a device re-creation: the program's buffers give up their device
// buffers with the other handles' objects and get new ones, filled from
// their system copies, when the handles' objects are made again.
int G_D3D11_ReleaseProgramConstantBuffers();
int G_D3D11_RecreateProgramConstantBuffers();

// ---- 3D settings ----------------------------------------------------------------------------------------

struct D3D11Lighting3DRecord {
    int32_t fogEnable;
    int32_t fogMode;
    uint32_t fogColor;   // 0xRRGGBB
    float fogStart;
    float fogEnd;
    float fogDensity;
    float globalAmbient[4];
    int32_t highestLight;
    int32_t lightEnabled[D3D11_LIGHT_SLOTS];
    unsigned char lights[D3D11_LIGHT_SLOTS][104];   // LIGHTPARAM as last sent
    int32_t lightingEnable;
    int32_t specularEnable;
    unsigned char material[68];                     // MATERIALPARAM
    int32_t diffuseFromVertex;
    int32_t specularFromVertex;
    int32_t textureTransformEnable;
    float textureTransform[16];
};
extern D3D11Lighting3DRecord D3D11Lighting3D;

// The program's device-loss callbacks, kept for start-up and reset.
extern Direct3DCallbacksRecord D3D11Callbacks;

// ---- Setters of bound objects and settings (main thread only) -----------------------------------------

int G_D3D11_StateSetShaderResources(int first, int count, ID3D11ShaderResourceView *const *views);
int G_D3D11_StateSetPSConstantBuffers(int first, int count, ID3D11Buffer *const *buffers);
int G_D3D11_StateSetVSConstantBuffers(int first, int count, ID3D11Buffer *const *buffers);
int G_D3D11_StateSetPixelShader(ID3D11PixelShader *shader, int kept);
int G_D3D11_StateSetVertexShader(ID3D11VertexShader *shader, int kept);
int G_D3D11_StateResetPixelShader(int keepRequest);
int G_D3D11_StateResetVertexShader(int keepRequest);
int G_D3D11_StateSetPixelShaderHandle(int shader);
int G_D3D11_StateSetVertexShaderHandle(int shader);
int G_D3D11_StateSetInputLayout(ID3D11InputLayout *layout);
int G_D3D11_StateSetVertexBuffer(ID3D11Buffer *buffer, int stride);
int G_D3D11_StateSetIndexBuffer(ID3D11Buffer *buffer, DXGI_FORMAT format);
int G_D3D11_StateSetTopology(int topology);
int G_D3D11_StateSetRenderTarget(ID3D11Texture2D *texture, ID3D11RenderTargetView *view, int slot);
int G_D3D11_StateSetDepthView(ID3D11Texture2D *texture, ID3D11DepthStencilView *view);
int G_D3D11_StateCommitRenderTargets();
int G_D3D11_StateSetViewport(const D3D11_VIEWPORT &viewport);
int G_D3D11_StateSetViewportRect(float left, float top, float right, float bottom);

int G_D3D11_StateSetFillMode(int mode);
int G_D3D11_StateSetCullMode(int mode);
int G_D3D11_StateSetDepthBias(int bias);
int G_D3D11_StateSetDepthEnable(int enable);
int G_D3D11_StateSetDepthWrite(int flag);
int G_D3D11_StateSetDepthFunc(int func);
int G_D3D11_StateSetBlendMode(int mode);

int G_D3D11_StateSetSamplerFilter(D3D11_FILTER filter, int slot);
int G_D3D11_StateSetFilterMode(int mode);
int G_D3D11_StateSetTextureAddress(int mode, int slot);
int G_D3D11_StateSetTextureAddressU(int mode, int slot);
int G_D3D11_StateSetTextureAddressV(int mode, int slot);
int G_D3D11_StateSetTextureAddressW(int mode, int slot);
int G_D3D11_StateSetMaxAnisotropy(int count, int slot);

int G_D3D11_StateSetAlphaTestFunc(int func);
int G_D3D11_StateSetAlphaTestRef(int reference);
int G_D3D11_StateSetBlendGraphParams(const uint32_t words[4]);
int G_D3D11_StateSetScreenMatrix(const MAT44F &matrix);

uint32_t G_D3D11_ComputeDrawColor();
int G_D3D11_StateApplyObjects();
int G_D3D11_ApplyPendingStates();
int G_D3D11_StateRefreshAll();
int G_D3D11_ResetDeviceStates();
int G_D3D11_RestoreDeviceStates();

// ---- State-object caches ------------------------------------------------------------------------------

int G_D3D11_ApplyRasterizerState();
int G_D3D11_ApplyDepthStencilState();
int G_D3D11_ApplyBlendState();
int G_D3D11_ApplySamplerStates();
int G_D3D11_ReleaseRasterizerStates();
int G_D3D11_ReleaseDepthStencilStates();
int G_D3D11_ReleaseBlendStates();
int G_D3D11_ReleaseSamplerStates();

// ---- Lights, material, fog, matrices ---------------------------------------------------------------------

int G_D3D11_StateEnableLight(int slot, int flag);
int G_D3D11_StateSetLight(int slot, const LIGHTPARAM *light);
int G_D3D11_StateSetLighting(int flag);
int G_D3D11_StateSetMaterial(const MATERIALPARAM *material);
int G_D3D11_StateSetSpecular(int flag);
int G_D3D11_StateSetDiffuseFromVertex(int flag);
int G_D3D11_StateSetSpecularFromVertex(int flag);
int G_D3D11_StateSetFogEnable(int flag);
int G_D3D11_StateSetFogMode(int mode);
int G_D3D11_StateSetFogColor(uint32_t color);
int G_D3D11_StateSetFogDensity(float density);
int G_D3D11_StateSetFogRange(float start, float end);
int G_D3D11_UpdateFogConstants();
int G_D3D11_UpdateLightAmbient();
int G_D3D11_StateSetTextureTransform(int enable, const MAT44F *matrix);
int G_D3D11_StateUploadTextureTransform();
// The first rows rows of the transposed matrix (row r = column r) into out.
void G_D3D11_WriteTransposed(float *out, const MAT44F &matrix, int rows);

// ---- The vertex batch and the general buffers (QnD3D11Batch.cpp) ----------------------------------------

// Room for count vertices of this group and topology at the batch's end,
// flushing first when the group or topology differs or the batch would
// reach its capacity; the caller writes them there. Null (after a log line)
// while the standard vertex buffer cannot be mapped: the draw adds nothing.
unsigned char *G_D3D11_BatchAppend(int group, int topology, int count);
// Draws and empties the batch; group -1 keeps the batch's group. A post flag
// runs it on the main thread for an asynchronous-load worker.
int G_D3D11_FlushVertexBatch(int group, int post);
int G_D3D11_FlushRequestCallback(MainThreadRequest *request);
// Maps the standard vertex buffer with discard when it is not mapped and
// puts the cursor at its start; 0, or -1 (logged) when it cannot be mapped.
int G_D3D11_RemapVertexBatch();

int G_D3D11_ReserveGeneralVertexBuffer(int bytes);
int G_D3D11_ReserveGeneralIndexBuffer(int bytes);
int G_D3D11_ReleaseGeneralVertexBuffer();
int G_D3D11_ReleaseGeneralIndexBuffer();
int G_D3D11_DrawGeneral(int kind, int topology, const void *vertices, int count, int bindVertexShader);
int G_D3D11_DrawGeneralIndexed(int kind, int topology, const void *vertices, int count, const void *indices,
                               int indexCount, DXGI_FORMAT indexFormat, int bindVertexShader);
// The standard 3D shaders' set-up for lit vertices; 0 or -1.
int G_D3D11_SetupNormal3DDraw();

// ---- Parts of the vertex batch the setters call ---------------------------------------------------------

int G_D3D11_SetDrawTexture(ID3D11Texture2D *texture, ID3D11ShaderResourceView *view);
int G_D3D11_SelectDrawShading();
int G_D3D11_SetDrawBlend(int mode, int alphaTestGraph, int alphaBlend);
int G_D3D11_PrepareDraw(int flags);
int G_D3D11_SetBlendTexture(ID3D11Texture2D *texture, ID3D11ShaderResourceView *view, int width, int height);
int G_D3D11_SetBlendGraphParam(int kind, const int *params);
int G_D3D11_SetIgnoreGraphColor(int flag);
int G_D3D11_SetSolidDrawFlag(int flag);
int G_D3D11_SetDrawAlphaTest(int function, int reference);
void G_D3D11_PrepareUserShaderDraw(int extraFlags, int twoD);
// The opening of the 3D arrays and lit buffers (QnD3D11DrawUser.cpp): the batch
// out, the graph's piece as draw texture (the front end's white texture
// without a graph), the preparation for the 3D flag word with the extra
// flags; -1 without a device, a usable white texture or such a piece.
int G_D3D11_PrepareVertexArray3D(int extraFlags, GRAPHDATA *graph, int transFlag, int piece);

// ---- Screen buffers the output-window choice needs --------------------------------------------------------

// Makes the sub back buffer when it is missing; 0 or -1.
int G_D3D11_CreateSubBackBuffer();

} // namespace Quarn
