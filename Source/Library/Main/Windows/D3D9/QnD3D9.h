// The Direct3D 9 back end's own header, read only by the sources of this
// folder (and the back end's tests): its state record D3D9DeviceState and
// the wrappers through which every Direct3D 9 call passes. The wrappers are
// written once, as the method lists below; QnD3D9Api.cpp makes the direct
// wrapper, the forwarding wrapper and the main-thread callback of each row.
// The front end reaches this back end only through its record
// (Direct3D9BackEndRecord) and the twins of the hardware list.
//
// Concern map (concern: this folder's file | the other back end's):
//   the shared floor (observer, callbacks, counts, shader code unpacked once): ../Direct3D/QnDirect3D.cpp | ../Direct3D/QnDirect3D.cpp
//   interface wrappers: QnD3D9Api.cpp | QnD3D11Api.cpp
//   the records of twins (both): ../Direct3D/QnDirect3DBackEnds.cpp | ../Direct3D/QnDirect3DBackEnds.cpp
//   the state record: QnD3D9Device.cpp | QnD3D11Device.cpp
//   start-up and shut-down: QnD3D9Startup.cpp | QnD3D11Startup.cpp
//   device creation and its settings: QnD3D9Device.cpp | QnD3D11Device.cpp
//   device reset and loss: QnD3D9Reset.cpp | QnD3D11Startup.cpp
//   formats: QnD3D9Formats.cpp, QnD3D9FormatTable.cpp | QnD3D11Formats.cpp
//   state: QnD3D9State.cpp, QnD3D9StateBulk.cpp | QnD3D11State.cpp
//   state objects, blend table: QnD3D9Blend.cpp, QnD3D9BlendTable.cpp | QnD3D11StateObjects.cpp
//   shader code: QnD3D9ShaderCode.cpp | QnD3D11ShaderCode.cpp
//   built-in shader objects: QnD3D9ShaderObjects.cpp | QnD3D11ShaderObjects.cpp
//   shader constants: QnD3D9ShaderConst.cpp | QnD3D11ConstantBuffer.cpp
//   standard 3D shaders: QnD3D9Shader3D.cpp | QnD3D11Shader3D.cpp
//   lights, material, fog: QnD3D9StateBulk.cpp | QnD3D11Lighting.cpp
//   vertex batch: QnD3D9Batch.cpp | QnD3D11Batch.cpp
//   vertex formats: QnD3D9VertexFormat.cpp | QnD3D11ShaderObjects.cpp
//   draw preparation: QnD3D9DrawPrep.cpp | QnD3D11DrawPrep.cpp
//   graph drawing: QnD3D9DrawGraph.cpp | QnD3D11DrawGraph.cpp, QnD3D11DrawQuad.cpp
//   shapes: QnD3D9Shape.cpp, QnD3D9ShapeCircle.cpp | QnD3D11Shape.cpp
//   user draws: QnD3D9DrawUser.cpp | QnD3D11DrawUser.cpp
//   vertex and index buffers: QnD3D9Buffer.cpp | QnD3D11Buffer.cpp
//   the program's shaders: QnD3D9UserShader.cpp | QnD3D11Buffer.cpp
//   textures: QnD3D9Texture.cpp | QnD3D11Texture.cpp
//   uploads: QnD3D9Upload.cpp | QnD3D11Upload.cpp
//   read-back: QnD3D9Staging.cpp, QnD3D9Target.cpp | QnD3D11ReadBack.cpp
//   render targets, depth: QnD3D9Target.cpp, QnD3D9Depth.cpp | QnD3D11Target.cpp
//   presentation: QnD3D9Present.cpp | QnD3D11Present.cpp, QnD3D11Output.cpp
//   masks: QnD3D9Mask.cpp | QnD3D11Mask.cpp
//   filters (planned in Filter/QnGraphFilterPlan.cpp): QnD3D9Filter.cpp | QnD3D11Filter.cpp
//   shadow maps: QnD3D9ShadowMap.cpp | QnD3D11ShadowMap.cpp
#pragma once

#include "Base/QnASyncLoad.h"
#include "Base/QnLog.h"
#include "Graphics/QnGraphicsHw.h"
#include "Windows/Direct3D/QnDirect3D.h"
#include "Quarn/QnImage.h"

#include <cstdint>
#include <d3d9.h>
#include <windows.h>

namespace Quarn {

constexpr int D3D9_TEXTURE_FORMAT_COUNT = 49;
constexpr int D3D9_ADAPTER_MAX = 32;
constexpr int D3D9_DEPTH_FORMAT_COUNT = 3;   // the 16-, 24- and 32-bit depth settings
constexpr int D3D9_FORMAT_COLOR_DATA_COUNT = 26;

// The texture format of each engine colour-format index; 0 where none is
// available. Chosen anew at every device creation.
struct D3D9TextureFormatTable {
    D3DFORMAT formats[D3D9_TEXTURE_FORMAT_COUNT];
};

// The observer of the wrappers (the shared floor's call record): it sees
// every call and may answer it in the method's place.
using D3D9ApiCall = Direct3DApiCall;
using D3D9ApiObserver = Direct3DApiObserver;

// A layer between the back end and the Direct3D object it creates: handed
// the object just made (extended non-zero for the Direct3DCreate9Ex one), it
// returns the object the back end holds instead, taking over the reference;
// null counts as a failed creation. An extended object must come back as an
// object that also offers IDirect3D9Ex.
using D3D9ObjectLayer = IDirect3D9 *(*)(IDirect3D9 *created, int extended);

struct D3D9DeviceStateRecord {
    HMODULE module;                    // "d3d9.dll"
    IDirect3D9 *object;                // one reference
    IDirect3D9Ex *objectEx;            // the same object when it came from Direct3DCreate9Ex; no reference
    IDirect3DDevice9 *device;          // one reference
    IDirect3DDevice9Ex *deviceEx;      // the same device when it came from CreateDeviceEx; no reference
    IDirect3DSwapChain9 *swapChain;    // swap chain 0; one reference
    int32_t shaderPipelineOff;
    int32_t level10Option;             // read by the built-in 3D shaders' set-up
    int32_t noEx;                      // 1 forbids the extended object and device for the process
    int32_t softwareVertexProcessing;  // 1 creates the device with software vertex processing only
    int32_t quadDrawMode;
    int32_t depthSizeSet;              // the program chose the depth buffer's size
    int32_t depthBitsSet;              // ... or its depth
    D3DCAPS9 caps;                     // of the created device; maximum texture sizes of 0 read 256
    int32_t mixedVertexProcessing;     // the device runs mixed ("hardware") vertex processing
    int32_t textureBlendStages;
    int32_t tempRegister;              // D3DPMISCCAPS_TSSARGTEMP
    int32_t blendOp;                   // D3DPMISCCAPS_BLENDOP
    int32_t backBufferLock;            // draw-target reads lock the back buffer itself
    float pixelCentreX;                // added by filled circles and ellipses to each span's ends
    float pixelCentreY;
    D3DFORMAT screenFormat;
    D3D9TextureFormatTable textureFormats;
    D3DFORMAT depthFormats[D3D9_DEPTH_FORMAT_COUNT];
    Direct3DCallbacksRecord callbacks;
    IDirect3DSurface9 *backBuffer;     // back buffer 0; one reference
    int32_t subBackBufferWidth;
    int32_t subBackBufferHeight;
    IDirect3DTexture9 *subBackBufferTexture;   // may be null; one reference
    IDirect3DSurface9 *subBackBufferSurface;   // one reference
    IDirect3DSurface9 *depthSurface;   // the screen's depth-stencil surface
    int32_t depthWidth;
    int32_t depthHeight;
    int32_t depthBits;
    IDirect3DSurface9 *lockStagingSurface;   // draw-target lock: the staging surface in use
    int32_t lockStagingIndex;                // ... its pool index
    IDirect3DSurface9 *lockedSurface;        // ... or the surface locked directly
    int32_t borderRepaintCount;
    DWORD vertexShaderVersion;         // read before the device is created
    int32_t vertexShader20;            // shader-model flags; all 0 under software vertex processing
    int32_t pixelShader20;
    int32_t vertexShader30;            // the two 3.0 flags are set together or not at all
    int32_t pixelShader30;
    int32_t inScene;                   // between BeginScene and EndScene
    int32_t adapterCount;
    D3DADAPTER_IDENTIFIER9 adapters[D3D9_ADAPTER_MAX];
    int32_t adaptersEnumerated;        // once per process

    // The colour data of the formats G_D3D9_GetFormatColorData knows, made on
    // its first call, in the order of its table.
    COLORFORMAT formatColorData[D3D9_FORMAT_COLOR_DATA_COUNT];
    int32_t formatColorDataMade;

    // Tests only: sees every call that reaches a wrapper. Null in normal runs.
    D3D9ApiObserver apiObserver;
    // Tests only: stands between start-up and the object it creates.
    D3D9ObjectLayer objectLayer;
};
extern D3D9DeviceStateRecord D3D9DeviceState;

// ---- The wrapped methods ---------------------------------------------------------------------
//
// Each row names the wrapper, the method, its result, its parameters and the
// arguments that pass them on. Every row gets a direct wrapper
// G_D3D9_Api<Name>, which calls the method and returns its result unchanged.
// Rows of the forwarded lists instead get G_D3D9_Api<Name>(..., int async),
// G_D3D9_Api<Name>Direct(...) and G_D3D9_Api<Name>OnMainThread(request): with
// async 0 the wrapper is the direct call; otherwise it posts the call to the
// main thread with RunOnMainThread and returns what that returns (-1 when it
// refuses, without calling the method).

// Methods of the held Direct3D 9 object: X(name, method, result, (parameters), (arguments)).
#define QN_D3D9_OBJECT_METHODS(X)                                                                                      \
    X(GetAdapterCount, GetAdapterCount, UINT, (), ())                                                                  \
    X(GetAdapterDisplayMode, GetAdapterDisplayMode, HRESULT, (UINT adapter, D3DDISPLAYMODE * mode), (adapter, mode))   \
    X(GetAdapterIdentifier, GetAdapterIdentifier, HRESULT,                                                             \
      (UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9 * identifier), (adapter, flags, identifier))                  \
    X(GetAdapterModeCount, GetAdapterModeCount, UINT, (UINT adapter, D3DFORMAT format), (adapter, format))             \
    X(GetAdapterMonitor, GetAdapterMonitor, HMONITOR, (UINT adapter), (adapter))                                       \
    X(ObjectGetDeviceCaps, GetDeviceCaps, HRESULT, (UINT adapter, D3DDEVTYPE type, D3DCAPS9 * caps),                   \
      (adapter, type, caps))                                                                                           \
    X(CheckDeviceFormat, CheckDeviceFormat, HRESULT,                                                                   \
      (UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage, D3DRESOURCETYPE resource,                  \
       D3DFORMAT format),                                                                                              \
      (adapter, type, adapterFormat, usage, resource, format))                                                         \
    X(CheckDepthStencilMatch, CheckDepthStencilMatch, HRESULT,                                                         \
      (UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT targetFormat, D3DFORMAT depthFormat),         \
      (adapter, type, adapterFormat, targetFormat, depthFormat))                                                       \
    X(CheckDeviceMultiSampleType, CheckDeviceMultiSampleType, HRESULT,                                                 \
      (UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL windowed, D3DMULTISAMPLE_TYPE samples, DWORD * quality),  \
      (adapter, type, format, windowed, samples, quality))                                                             \
    X(EnumAdapterModes, EnumAdapterModes, HRESULT, (UINT adapter, D3DFORMAT format, UINT index, D3DDISPLAYMODE * mode), \
      (adapter, format, index, mode))                                                                                  \
    X(ObjectCreateDevice, CreateDevice, HRESULT,                                                                       \
      (UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behaviour, D3DPRESENT_PARAMETERS * parameters,                 \
       IDirect3DDevice9 * *device),                                                                                    \
      (adapter, type, focus, behaviour, parameters, device))

// The float, int and bool constant setters of one shader stage (Vertex, Pixel).
#define QN_D3D9_SHADER_CONSTANT_METHODS(X, stage)                                                                      \
    X(Set##stage##ShaderConstantF, Set##stage##ShaderConstantF, HRESULT,                                               \
      (UINT first, const float *values, UINT count), (first, values, count))                                           \
    X(Set##stage##ShaderConstantI, Set##stage##ShaderConstantI, HRESULT,                                               \
      (UINT first, const int *values, UINT count), (first, values, count))                                             \
    X(Set##stage##ShaderConstantB, Set##stage##ShaderConstantB, HRESULT,                                               \
      (UINT first, const BOOL *values, UINT count), (first, values, count))

// Methods of the held device, direct only: X(name, method, result, (parameters), (arguments)).
#define QN_D3D9_DEVICE_METHODS(X)                                                                                      \
    X(BeginScene, BeginScene, HRESULT, (), ())                                                                         \
    X(EndScene, EndScene, HRESULT, (), ())                                                                             \
    X(Clear, Clear, HRESULT, (DWORD count, const D3DRECT *rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil), \
      (count, rects, flags, color, z, stencil))                                                                        \
    X(StretchRect, StretchRect, HRESULT,                                                                               \
      (IDirect3DSurface9 * source, const RECT *sourceRect, IDirect3DSurface9 *destination,                             \
       const RECT *destinationRect, D3DTEXTUREFILTERTYPE filter),                                                      \
      (source, sourceRect, destination, destinationRect, filter))                                                      \
    X(TestCooperativeLevelDirect, TestCooperativeLevel, HRESULT, (), ())                                               \
    X(Present, Present, HRESULT, (const RECT *source, const RECT *destination, HWND window, const RGNDATA *dirty),      \
      (source, destination, window, dirty))                                                                            \
    X(GetSwapChain, GetSwapChain, HRESULT, (UINT index, IDirect3DSwapChain9 * *swapChain), (index, swapChain))          \
    X(GetAvailableTextureMem, GetAvailableTextureMem, UINT, (), ())                                                    \
    X(CreateVertexBufferDirect, CreateVertexBuffer, HRESULT,                                                           \
      (UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9 * *buffer, HANDLE * shared),          \
      (length, usage, fvf, pool, buffer, shared))                                                                      \
    X(CreateIndexBufferDirect, CreateIndexBuffer, HRESULT,                                                             \
      (UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9 * *buffer, HANDLE * shared),    \
      (length, usage, format, pool, buffer, shared))                                                                   \
    X(GetBackBuffer, GetBackBuffer, HRESULT,                                                                           \
      (UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9 * *surface),                             \
      (swapChain, index, type, surface))                                                                               \
    X(GetDepthStencilSurface, GetDepthStencilSurface, HRESULT, (IDirect3DSurface9 * *surface), (surface))              \
    X(GetDeviceCaps, GetDeviceCaps, HRESULT, (D3DCAPS9 * caps), (caps))                                                \
    X(GetMaterial, GetMaterial, HRESULT, (D3DMATERIAL9 * material), (material))                                        \
    X(GetRenderTargetData, GetRenderTargetData, HRESULT,                                                               \
      (IDirect3DSurface9 * renderTarget, IDirect3DSurface9 * destination), (renderTarget, destination))                \
    X(CreateVertexDeclaration, CreateVertexDeclaration, HRESULT,                                                       \
      (const D3DVERTEXELEMENT9 *elements, IDirect3DVertexDeclaration9 **declaration), (elements, declaration))         \
    X(CreateVolumeTexture, CreateVolumeTexture, HRESULT,                                                               \
      (UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,                  \
       IDirect3DVolumeTexture9 * *texture, HANDLE * shared),                                                           \
      (width, height, depth, levels, usage, format, pool, texture, shared))                                            \
    X(DrawPrimitive, DrawPrimitive, HRESULT, (D3DPRIMITIVETYPE type, UINT start, UINT count), (type, start, count))    \
    X(DrawIndexedPrimitive, DrawIndexedPrimitive, HRESULT,                                                             \
      (D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT vertexCount, UINT startIndex, UINT count),           \
      (type, baseVertex, minIndex, vertexCount, startIndex, count))                                                    \
    X(DrawPrimitiveUP, DrawPrimitiveUP, HRESULT,                                                                       \
      (D3DPRIMITIVETYPE type, UINT count, const void *vertices, UINT stride), (type, count, vertices, stride))          \
    X(DrawIndexedPrimitiveUP, DrawIndexedPrimitiveUP, HRESULT,                                                         \
      (D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT count, const void *indices,                        \
       D3DFORMAT indexFormat, const void *vertices, UINT stride),                                                      \
      (type, minIndex, vertexCount, count, indices, indexFormat, vertices, stride))                                    \
    X(LightEnable, LightEnable, HRESULT, (DWORD index, BOOL enable), (index, enable))                                  \
    X(SetLight, SetLight, HRESULT, (DWORD index, const D3DLIGHT9 *light), (index, light))                              \
    X(SetMaterial, SetMaterial, HRESULT, (const D3DMATERIAL9 *material), (material))                                   \
    X(SetDepthStencilSurface, SetDepthStencilSurface, HRESULT, (IDirect3DSurface9 * surface), (surface))               \
    X(SetRenderTarget, SetRenderTarget, HRESULT, (DWORD index, IDirect3DSurface9 * surface), (index, surface))         \
    X(SetDialogBoxMode, SetDialogBoxMode, HRESULT, (BOOL enable), (enable))                                            \
    X(SetFVF, SetFVF, HRESULT, (DWORD fvf), (fvf))                                                                     \
    X(SetVertexDeclaration, SetVertexDeclaration, HRESULT, (IDirect3DVertexDeclaration9 * declaration), (declaration)) \
    X(SetIndices, SetIndices, HRESULT, (IDirect3DIndexBuffer9 * indices), (indices))                                   \
    X(SetStreamSource, SetStreamSource, HRESULT,                                                                       \
      (UINT stream, IDirect3DVertexBuffer9 * buffer, UINT offset, UINT stride), (stream, buffer, offset, stride))      \
    X(SetVertexShader, SetVertexShader, HRESULT, (IDirect3DVertexShader9 * shader), (shader))                          \
    X(SetPixelShader, SetPixelShader, HRESULT, (IDirect3DPixelShader9 * shader), (shader))                             \
    QN_D3D9_SHADER_CONSTANT_METHODS(X, Vertex)                                                                         \
    QN_D3D9_SHADER_CONSTANT_METHODS(X, Pixel)                                                                          \
    X(SetRenderState, SetRenderState, HRESULT, (D3DRENDERSTATETYPE state, DWORD value), (state, value))                \
    X(SetSamplerState, SetSamplerState, HRESULT, (DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value),               \
      (sampler, type, value))                                                                                          \
    X(SetTexture, SetTexture, HRESULT, (DWORD stage, IDirect3DBaseTexture9 * texture), (stage, texture))               \
    X(SetTextureStageState, SetTextureStageState, HRESULT, (DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value),  \
      (stage, type, value))                                                                                            \
    X(SetTransform, SetTransform, HRESULT, (D3DTRANSFORMSTATETYPE state, const D3DMATRIX *matrix), (state, matrix))    \
    X(SetScissorRect, SetScissorRect, HRESULT, (const RECT *rect), (rect))                                             \
    X(SetViewport, SetViewport, HRESULT, (const D3DVIEWPORT9 *viewport), (viewport))

// Methods of the held device that a worker may need: X(name, result, (parameters), (arguments)).
#define QN_D3D9_DEVICE_FORWARDED_METHODS(X)                                                                            \
    X(ColorFill, HRESULT, (IDirect3DSurface9 * surface, const RECT *rect, D3DCOLOR color), (surface, rect, color))     \
    X(CreateTexture, HRESULT,                                                                                          \
      (UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,                              \
       IDirect3DTexture9 * *texture, HANDLE * shared),                                                                 \
      (width, height, levels, usage, format, pool, texture, shared))                                                   \
    X(CreateCubeTexture, HRESULT,                                                                                      \
      (UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DCubeTexture9 * *texture,          \
       HANDLE * shared),                                                                                               \
      (edge, levels, usage, format, pool, texture, shared))                                                            \
    X(CreateRenderTarget, HRESULT,                                                                                     \
      (UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples, DWORD quality, BOOL lockable,           \
       IDirect3DSurface9 * *surface, HANDLE * shared),                                                                 \
      (width, height, format, samples, quality, lockable, surface, shared))                                            \
    X(CreateDepthStencilSurface, HRESULT,                                                                              \
      (UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples, DWORD quality, BOOL discard,            \
       IDirect3DSurface9 * *surface, HANDLE * shared),                                                                 \
      (width, height, format, samples, quality, discard, surface, shared))                                             \
    X(CreateOffscreenPlainSurface, HRESULT,                                                                            \
      (UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, IDirect3DSurface9 * *surface, HANDLE * shared),        \
      (width, height, format, pool, surface, shared))                                                                  \
    X(CreateVertexShader, HRESULT, (const DWORD *code, IDirect3DVertexShader9 **shader), (code, shader))               \
    X(CreatePixelShader, HRESULT, (const DWORD *code, IDirect3DPixelShader9 **shader), (code, shader))                 \
    X(UpdateSurface, HRESULT,                                                                                          \
      (IDirect3DSurface9 * source, const RECT *sourceRect, IDirect3DSurface9 *destination, const POINT *destinationAt), \
      (source, sourceRect, destination, destinationAt))                                                                \
    X(UpdateTexture, HRESULT, (IDirect3DBaseTexture9 * source, IDirect3DBaseTexture9 * destination),                   \
      (source, destination))

// Methods of a resource passed as the first argument, direct only:
// X(interface word, interface, method, result, (parameters), (arguments)).
#define QN_D3D9_RESOURCE_METHODS(X)                                                                                    \
    X(Surface, IDirect3DSurface9, GetDesc, HRESULT, (D3DSURFACE_DESC * desc), (desc))                                  \
    X(SwapChain, IDirect3DSwapChain9, Present, HRESULT,                                                                \
      (const RECT *source, const RECT *destination, HWND window, const RGNDATA *dirty, DWORD flags),                   \
      (source, destination, window, dirty, flags))

// Methods of a resource that a worker may need, same columns. Release takes
// any interface and no interface word.
#define QN_D3D9_RESOURCE_FORWARDED_METHODS(X)                                                                          \
    X(Texture, IDirect3DTexture9, GetSurfaceLevel, HRESULT, (UINT level, IDirect3DSurface9 * *surface),                \
      (level, surface))                                                                                                \
    X(Texture, IDirect3DTexture9, LockRect, HRESULT,                                                                   \
      (UINT level, D3DLOCKED_RECT * locked, const RECT *rect, DWORD flags), (level, locked, rect, flags))              \
    X(Texture, IDirect3DTexture9, UnlockRect, HRESULT, (UINT level), (level))                                          \
    X(CubeTexture, IDirect3DCubeTexture9, GetCubeMapSurface, HRESULT,                                                  \
      (D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9 * *surface), (face, level, surface))                       \
    X(CubeTexture, IDirect3DCubeTexture9, LockRect, HRESULT,                                                           \
      (D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT * locked, const RECT *rect, DWORD flags),                     \
      (face, level, locked, rect, flags))                                                                              \
    X(CubeTexture, IDirect3DCubeTexture9, UnlockRect, HRESULT, (D3DCUBEMAP_FACES face, UINT level), (face, level))     \
    X(Surface, IDirect3DSurface9, LockRect, HRESULT, (D3DLOCKED_RECT * locked, const RECT *rect, DWORD flags),         \
      (locked, rect, flags))                                                                                           \
    X(Surface, IDirect3DSurface9, UnlockRect, HRESULT, (), ())                                                         \
    X(VertexBuffer, IDirect3DVertexBuffer9, Lock, HRESULT, (UINT offset, UINT size, void **data, DWORD flags),         \
      (offset, size, data, flags))                                                                                     \
    X(VertexBuffer, IDirect3DVertexBuffer9, Unlock, HRESULT, (), ())                                                   \
    X(IndexBuffer, IDirect3DIndexBuffer9, Lock, HRESULT, (UINT offset, UINT size, void **data, DWORD flags),           \
      (offset, size, data, flags))                                                                                     \
    X(IndexBuffer, IDirect3DIndexBuffer9, Unlock, HRESULT, (), ())                                                     \
    X(, IUnknown, Release, ULONG, (), ())

#define QN_D3D9_DECLARE_HELD(name, method, result, params, args) result G_D3D9_Api##name params;
#define QN_D3D9_DECLARE_DEVICE_FORWARDED(name, result, params, args)                                                   \
    result G_D3D9_Api##name QN_D3D_APPEND(int async, QN_HW_UNPAREN params);                                           \
    result G_D3D9_Api##name##Direct params;                                                                            \
    int G_D3D9_Api##name##OnMainThread(MainThreadRequest *request);
#define QN_D3D9_DECLARE_RESOURCE(word, type, method, result, params, args)                                             \
    result G_D3D9_Api##word##method QN_D3D_PREPEND(type *self, QN_HW_UNPAREN params);
#define QN_D3D9_DECLARE_RESOURCE_FORWARDED(word, type, method, result, params, args)                                   \
    result G_D3D9_Api##word##method QN_D3D_SURROUND(type *self, int async, QN_HW_UNPAREN params);                     \
    result G_D3D9_Api##word##method##Direct QN_D3D_PREPEND(type *self, QN_HW_UNPAREN params);                        \
    int G_D3D9_Api##word##method##OnMainThread(MainThreadRequest *request);

QN_D3D9_OBJECT_METHODS(QN_D3D9_DECLARE_HELD)
QN_D3D9_DEVICE_METHODS(QN_D3D9_DECLARE_HELD)
QN_D3D9_DEVICE_FORWARDED_METHODS(QN_D3D9_DECLARE_DEVICE_FORWARDED)
QN_D3D9_RESOURCE_METHODS(QN_D3D9_DECLARE_RESOURCE)
QN_D3D9_RESOURCE_FORWARDED_METHODS(QN_D3D9_DECLARE_RESOURCE_FORWARDED)

// The buffer creations workers use: five arguments (no shared handle) and the
// async flag; 0, or -1 for a failing call or without a device.
int G_D3D9_ApiCreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9 **buffer,
                                 int async);
int G_D3D9_ApiCreateVertexBufferOnMainThread(MainThreadRequest *request);
int G_D3D9_ApiCreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                IDirect3DIndexBuffer9 **buffer, int async);
int G_D3D9_ApiCreateIndexBufferOnMainThread(MainThreadRequest *request);

// ---- The object, the device and the library --------------------------------------------------

int G_D3D9_ApiLoadLibrary();                 // 0, or -1 after logging
int G_D3D9_ApiFreeLibrary();                 // 0; logs only while loaded
int G_D3D9_ApiHasObject();
int G_D3D9_ApiHasObjectEx();
int G_D3D9_ApiHasDevice();
IDirect3DDevice9 *G_D3D9_ApiGetDevice();
ULONG G_D3D9_ApiReleaseObject();             // what Release returned; 0 without an object
int G_D3D9_ApiReleaseDeviceAndSwapChain();   // 0; logs only when a device existed
int G_D3D9_ApiTestCooperativeLevel();        // 1 lost (resettable or not), else 0

// ---- Start-up ---------------------------------------------------------------------------------

// The extended device creation and its frame latency, on the extended object and device.
HRESULT G_D3D9_ApiObjectCreateDeviceEx(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behaviour,
                                       D3DPRESENT_PARAMETERS *parameters, D3DDISPLAYMODEEX *fullScreenMode,
                                       IDirect3DDevice9Ex **device);
HRESULT G_D3D9_ApiSetMaximumFrameLatency(UINT frames);

// The start-up sequence: library, timing object, Direct3D object, device
// with its formats, depth buffer and shaders; 0, or -1 with everything it
// made undone (G_D3D9_StopDevice). A device reset runs it again.
int G_D3D9_StartDevice();
// Undoes a start-up that failed (G_D3D9_ReleaseDevice); -1.
int G_D3D9_StopDevice();
// Creates the device (with the size and depth fall-backs) and reads its
// capabilities and formats; 0, -1, or -2 when the extended device failed and
// the object must be made again without it.
int G_D3D9_CreateDeviceAndFormats();
// Fills the present parameters and creates the device; 0, -1 (plain device
// failed) or -2 (extended device failed: the no-Ex flag is then set).
int G_D3D9_ApiCreateDevice();
// The depth formats and D3D9TextureFormatTable for the screen format, with
// their log lines; -1 when an entry that start-up cannot do without has no
// format (QnD3D9FormatTable.cpp).
int G_D3D9_ChooseFormats();
// Measures whether reading the draw target is faster by locking the back
// buffer or by copying it through a render target; sets backBufferLock.
void BackBufferLockProbe();
// Finds the pixel-centre offsets of filled circles and ellipses by drawing
// a filled circle on the draw target and reading two pixels back with
// readPixel (their colour bits, -1 when unreadable); the circle is erased
// again.
void PixelCentreProbe(int (*readPixel)(int x, int y));
// The default depth buffer of the screen: (re)made at the graph-mode size or
// the program's, and bound; 0, or -1 after logging (QnD3D9Depth.cpp).
int G_D3D9_CreateZBuffer();

// The adapter device creation and the format checks use: the one chosen by
// its identifier, else the default adapter.
int G_D3D9_ChosenAdapter();
// Creates the Direct3D object (the extended one unless noEx), releasing any
// former one; 0, or -1 after logging.
int G_D3D9_ApiCreateObject();
// Fills the adapter list once per process, from the back end's object or,
// without one, from a temporary object; 0, or -1 when d3d9.dll is missing.
int G_D3D9_EnsureAdaptersEnumerated();

// 0 when the depth format passes both checks against the adapter and target formats, else -1.
int G_D3D9_CheckDepthFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT targetFormat,
                            D3DFORMAT depthFormat);
// Lowers *count until the colour format, then D16, takes it, and caps
// *quality below the levels both offer; 0, or -1 when exact and the count
// asked for is refused (quality then 0). The Api form posts the search to
// the main thread when async is set.
int G_D3D9_FindMultiSampleQuality(D3DFORMAT format, int *count, int *quality, int exact);
int G_D3D9_ApiFindMultiSampleQuality(D3DFORMAT format, int *count, int *quality, int exact, int async);
int G_D3D9_ApiFindMultiSampleQualityOnMainThread(MainThreadRequest *request);
// The colour data of a texture or surface format, null for a format without one (DXT among them).
const COLORFORMAT *G_D3D9_GetFormatColorData(D3DFORMAT format);
// The surface the draw target's pixels live in: the draw graph's level 0 of
// the current surface index, else the sub back buffer or the back buffer
// (QnD3D9Target.cpp).
IDirect3DSurface9 *G_D3D9_DrawTargetSurface();
// The scene opens lazily before a draw and closes before presenting, copies and device tests.
void G_D3D9_BeginSceneIfNeeded();
void G_D3D9_EndSceneIfNeeded();

// The name a log line gives a format ("D3DFMT_" and its name), "" for one
// the back end never chooses.
const char *G_D3D9_FormatName(D3DFORMAT format);
// Lines of the format, adapter and capability logs are narrow: written here
// in UTF-16, they reach the log in the Shift-JIS code page.
struct D3D9SjisText {
    explicit D3D9SjisText(const wchar_t *wide);
    char text[256];
};
template <class... A> int D3D9LogNarrow(const wchar_t *format, A... arguments)
{
    return WriteLogFormatSjis(D3D9SjisText(format).text, arguments...);
}

// ---- Presentation (QnD3D9Present.cpp) ----------------------------------------------------------

// The flip proper: destination worked out, batch flushed, scene ended, the
// sub back buffer copied, the swap chain presented, the borders of a
// maximised window painted; 0, or -1.
int G_D3D9_PresentSwapChain();
// The sub back buffer's source rectangle drawn or stretched into the
// letterbox of the back buffer (scaled full screen); 0, or -1 after logging.
int G_D3D9_TransferSubBackBuffer(const RECT *source);
// The screen into another window: S of the screen into D of the window; 0, or -1.
int G_D3D9_PresentToWindow(HWND window, RECT source, RECT destination);
// Non-zero arms the 32 ms timer that presents the front screen; 0.
int G_D3D9_StartFrontScreenTimer(int flag);
void CALLBACK G_D3D9_FrontScreenTimerProc(HWND window, UINT message, UINT_PTR id, DWORD time);
// Makes the sub back buffer (a texture of the screen format, or a
// multisampled render target) unless it exists, and draws into it from then
// on; 0, or -1 after logging.
int G_D3D9_CreateSubBackBuffer();

// ---- Reset and shutdown (QnD3D9Reset.cpp) ----------------------------------------------------

// The device objects of every "Graph", "ShadowMap", "VertexBuffer",
// "IndexBuffer" and "Shader" handle and of the staging pools released, every
// record kept; 0. Runs with no device and twice as well.
int G_D3D9_ReleaseHandleObjects();
// The same objects made again on a new device from what the records keep; 0.
int G_D3D9_RecreateHandleObjects();
// Releases what start-up made: declarations and shaders, the desktop's mode
// put back, the surfaces, the device, the object, the timing object, the
// library and the monitor list, and clears the front end's hardware flag; 0.
// Releases only what exists.
int G_D3D9_ReleaseDevice();

// Tests: sets the observer every wrapper reports to; returns the previous one.
D3D9ApiObserver SetD3D9ApiObserver(D3D9ApiObserver observer);

} // namespace Quarn
