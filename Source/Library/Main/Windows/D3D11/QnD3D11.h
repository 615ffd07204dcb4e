// The Direct3D 11 back end's own header, read only by the sources of this
// folder (and the back end's tests): its state record D3D11DeviceState, the
// adapter table, the output-window records, the format tables, and the
// wrappers through which every device, context and DXGI call passes. The
// wrappers are written once, as the method lists below; QnD3D11Api.cpp makes
// the plain wrapper, the posted form and the main-thread callback of each row.
// The front end reaches this back end only through its record
// (Direct3D11BackEndRecord) and the twins of the hardware list.
//
// Concern map (concern: this folder's file | the other back end's):
//   the shared floor (observer, callbacks, counts, shader code unpacked once): ../Direct3D/QnDirect3D.cpp | ../Direct3D/QnDirect3D.cpp
//   interface wrappers: QnD3D11Api.cpp | QnD3D9Api.cpp
//   the records of twins (both): ../Direct3D/QnDirect3DBackEnds.cpp | ../Direct3D/QnDirect3DBackEnds.cpp
//   the state record: QnD3D11Device.cpp | QnD3D9Device.cpp
//   start-up and shut-down: QnD3D11Startup.cpp | QnD3D9Startup.cpp
//   device creation and its settings: QnD3D11Device.cpp | QnD3D9Device.cpp
//   device reset and loss: QnD3D11Startup.cpp | QnD3D9Reset.cpp
//   formats: QnD3D11Formats.cpp | QnD3D9Formats.cpp, QnD3D9FormatTable.cpp
//   state: QnD3D11State.cpp | QnD3D9State.cpp, QnD3D9StateBulk.cpp
//   state objects, blend table: QnD3D11StateObjects.cpp | QnD3D9Blend.cpp, QnD3D9BlendTable.cpp
//   shader code: QnD3D11ShaderCode.cpp | QnD3D9ShaderCode.cpp
//   built-in shader objects: QnD3D11ShaderObjects.cpp | QnD3D9ShaderObjects.cpp
//   shader constants: QnD3D11ConstantBuffer.cpp | QnD3D9ShaderConst.cpp
//   standard 3D shaders: QnD3D11Shader3D.cpp | QnD3D9Shader3D.cpp
//   lights, material, fog: QnD3D11Lighting.cpp | QnD3D9StateBulk.cpp
//   vertex batch: QnD3D11Batch.cpp | QnD3D9Batch.cpp
//   vertex formats: QnD3D11ShaderObjects.cpp | QnD3D9VertexFormat.cpp
//   draw preparation: QnD3D11DrawPrep.cpp | QnD3D9DrawPrep.cpp
//   graph drawing: QnD3D11DrawGraph.cpp, QnD3D11DrawQuad.cpp | QnD3D9DrawGraph.cpp
//   shapes: QnD3D11Shape.cpp | QnD3D9Shape.cpp, QnD3D9ShapeCircle.cpp
//   user draws: QnD3D11DrawUser.cpp | QnD3D9DrawUser.cpp
//   vertex and index buffers: QnD3D11Buffer.cpp | QnD3D9Buffer.cpp
//   the program's shaders: QnD3D11Buffer.cpp | QnD3D9UserShader.cpp
//   textures: QnD3D11Texture.cpp | QnD3D9Texture.cpp
//   uploads: QnD3D11Upload.cpp | QnD3D9Upload.cpp
//   read-back: QnD3D11ReadBack.cpp | QnD3D9Staging.cpp, QnD3D9Target.cpp
//   render targets, depth: QnD3D11Target.cpp | QnD3D9Target.cpp, QnD3D9Depth.cpp
//   presentation: QnD3D11Present.cpp, QnD3D11Output.cpp | QnD3D9Present.cpp
//   masks: QnD3D11Mask.cpp | QnD3D9Mask.cpp
//   filters (planned in Filter/QnGraphFilterPlan.cpp): QnD3D11Filter.cpp | QnD3D9Filter.cpp
//   shadow maps: QnD3D11ShadowMap.cpp | QnD3D9ShadowMap.cpp
#pragma once

#include "Base/QnASyncLoad.h"
#include "Graphics/QnGraphicsHw.h"
#include "Windows/Direct3D/QnDirect3D.h"
#include "Quarn/QnImage.h"

#include <cstdint>
#include <d3d11.h>
#include <dxgi.h>
#include <windows.h>

namespace Quarn {

// ---- Live-object kinds ----------------------------------------------------------------------------
//
// One row per kind of device object the wrappers count: X(index, kind). The
// counters, the dump texts, the counting creators and the release wrappers
// all come from this list.
#define QN_D3D11_COUNTED_KINDS(X)                                                                                      \
    X(0, Buffer)                                                                                                       \
    X(1, Texture1D)                                                                                                    \
    X(2, Texture2D)                                                                                                    \
    X(3, Texture3D)                                                                                                    \
    X(4, ShaderResourceView)                                                                                           \
    X(5, RenderTargetView)                                                                                             \
    X(6, DepthStencilView)                                                                                             \
    X(7, InputLayout)                                                                                                  \
    X(8, VertexShader)                                                                                                 \
    X(9, PixelShader)                                                                                                  \
    X(10, BlendState)                                                                                                  \
    X(11, DepthStencilState)                                                                                           \
    X(12, RasterizerState)                                                                                             \
    X(13, SamplerState)

constexpr int D3D11_OBJECT_KIND_COUNT = 14;
#define QN_D3D11_KIND_INDEX(index, kind) constexpr int D3D11_OBJECT_##kind = index;
QN_D3D11_COUNTED_KINDS(QN_D3D11_KIND_INDEX)
#undef QN_D3D11_KIND_INDEX

// ---- Tables -------------------------------------------------------------------------------------------

constexpr int D3D11_COLOR_FORMAT_COUNT = 49;
constexpr int D3D11_DEPTH_FORMAT_COUNT = 3;   // 16, 24 and 32 bits
constexpr int D3D11_FORMAT_COLOR_DATA_COUNT = 14;
constexpr int D3D11_ADAPTER_MAX = 16;
constexpr int D3D11_ADAPTER_OUTPUT_MAX = 32;
constexpr int D3D11_OUTPUT_WINDOW_MAX = 256;
constexpr int D3D11_RENDER_TARGET_SLOTS = 8;

// The DXGI format of each engine colour-format index; 0 where none is usable.
// Rewritten at every device creation; entries 17-21 are never written.
struct D3D11ColorFormatTable {
    DXGI_FORMAT formats[D3D11_COLOR_FORMAT_COUNT];
};

// The depth buffer of 16, 24 and 32 bits: the texture's format and its view's.
struct D3D11DepthFormatTable {
    DXGI_FORMAT resourceFormats[D3D11_DEPTH_FORMAT_COUNT];
    DXGI_FORMAT viewFormats[D3D11_DEPTH_FORMAT_COUNT];
};

// One adapter as DXGI listed it, with the outputs it had then.
struct D3D11AdapterInfo {
    DXGI_ADAPTER_DESC desc;
    int32_t outputCount;
    DXGI_OUTPUT_DESC outputs[D3D11_ADAPTER_OUTPUT_MAX];
};

// A window the back end presents to. Record 0 is always the main window's.
struct D3D11OutputWindow {
    int32_t used;
    IDXGISwapChain *swapChain;
    DXGI_SWAP_CHAIN_DESC swapChainDesc;   // as the swap chain reports it; OutputWindow names the record
    IDXGIOutput *output;                  // the output that contains the window
    ID3D11Texture2D *backBuffer;          // buffer 0 of the swap chain
    D3D11_TEXTURE2D_DESC backBufferDesc;
    ID3D11ShaderResourceView *backBufferSrv;
    ID3D11RenderTargetView *backBufferRtv;
};

// ---- The observer -------------------------------------------------------------------------------------

// The observer of the wrappers (the shared floor's call record): it sees
// every call and may answer it in the method's place.
using D3D11ApiCall = Direct3DApiCall;
using D3D11ApiObserver = Direct3DApiObserver;

// ---- The state record ---------------------------------------------------------------------------------

struct D3D11DeviceStateRecord {
    HMODULE d3d11Module;                   // "d3d11.dll"
    HMODULE dxgiModule;                    // "dxgi.dll"
    IDXGIDevice1 *dxgiDevice;              // null when the device did not offer it
    IDXGIAdapter *adapter;                 // adapter 0 of the factory
    IDXGIFactory *factory;                 // every factory call goes through this one
    IDXGIFactory1 *factory1;               // the same object when CreateDXGIFactory1 made it; released through factory
    ID3D11Device *device;
    ID3D11DeviceContext *context;          // the immediate context
    ID3D11DeviceContext *deferredContext;  // only with the multithreaded-device setting; nothing draws with it
    int32_t objectCounts[D3D11_OBJECT_KIND_COUNT];   // live objects per kind, as the wrappers saw them
    D3D_FEATURE_LEVEL featureLevel;        // obtained at device creation; 0 before
    D3D_FEATURE_LEVEL minFeatureLevel;     // lowest acceptable; 0 not set
    int32_t useWarp;                       // create on the WARP rasteriser instead of the adapter

    // ---- the rest of the back end's state, beside the device ----
    int32_t level10Option;                 // kept for level 10 and above, dropped by level 9 devices
    int32_t allStatesDirty;                // every cached device state must be sent again
    int32_t quadDrawMode;                  // 0 lets the integer free-quad draw hand over to the float one
    DXGI_FORMAT screenFormat;
    D3D11ColorFormatTable colorFormats;
    D3D11DepthFormatTable depthFormats;

    // The adapters, read once per process.
    int32_t adapterCount;
    int32_t adaptersEnumerated;
    D3D11AdapterInfo adapters[D3D11_ADAPTER_MAX];

    // The windows presented to.
    D3D11OutputWindow outputWindows[D3D11_OUTPUT_WINDOW_MAX];
    int32_t outputWindowCount;             // records in use
    int32_t currentOutputWindow;
    int32_t fullScreenSwapChain;           // the main window's swap chain was made for full screen

    // The colour data of the formats a graph can be read back in, made on the
    // first call of G_D3D11_GetFormatColorData and kept for the process.
    COLORFORMAT formatColorData[D3D11_FORMAT_COLOR_DATA_COUNT];
    int32_t formatColorDataMade;

    // Tests only: sees (and may answer) every call that reaches a wrapper.
    D3D11ApiObserver apiObserver;
};
extern D3D11DeviceStateRecord D3D11DeviceState;

// ---- The wrapped methods -------------------------------------------------------------------------------
//
// Each row starts with Posted or Plain. Every row gets a plain wrapper
// G_D3D11_Api<Name>(...), which calls the method and returns its result
// unchanged. Posted rows also get G_D3D11_Api<Name>Posted(..., int post) and
// G_D3D11_Api<Name>OnMainThread(request): with post 0 the posted form is the
// plain call; otherwise it hands the call to the main thread with
// RunOnMainThread and returns what that returns (-1 when it refuses, without
// calling the method).

// Methods of the immediate context: X(posted, method, result, (parameters), (arguments)).
#define QN_D3D11_CONTEXT_METHODS(X)                                                                                    \
    X(Plain, Begin, void, (ID3D11Asynchronous * query), (query))                                                       \
    X(Plain, CSSetShader, void, (ID3D11ComputeShader * shader, ID3D11ClassInstance *const *instances, UINT count),     \
      (shader, instances, count))                                                                                      \
    X(Posted, ClearDepthStencilView, void, (ID3D11DepthStencilView * view, UINT flags, FLOAT depth, UINT8 stencil),    \
      (view, flags, depth, stencil))                                                                                   \
    X(Posted, ClearRenderTargetView, void, (ID3D11RenderTargetView * view, const FLOAT *color), (view, color))         \
    X(Plain, ClearState, void, (), ())                                                                                 \
    X(Posted, CopyResource, void, (ID3D11Resource * destination, ID3D11Resource * source), (destination, source))      \
    X(Plain, CopySubresourceRegion, void,                                                                              \
      (ID3D11Resource * destination, UINT destinationIndex, UINT x, UINT y, UINT z, ID3D11Resource *source,            \
       UINT sourceIndex, const D3D11_BOX *box),                                                                        \
      (destination, destinationIndex, x, y, z, source, sourceIndex, box))                                              \
    X(Plain, DSSetShader, void, (ID3D11DomainShader * shader, ID3D11ClassInstance *const *instances, UINT count),      \
      (shader, instances, count))                                                                                      \
    X(Plain, Draw, void, (UINT count, UINT start), (count, start))                                                     \
    X(Plain, DrawIndexed, void, (UINT count, UINT start, INT base), (count, start, base))                              \
    X(Plain, End, void, (ID3D11Asynchronous * query), (query))                                                         \
    X(Plain, Flush, void, (), ())                                                                                      \
    X(Plain, GSSetShader, void, (ID3D11GeometryShader * shader, ID3D11ClassInstance *const *instances, UINT count),    \
      (shader, instances, count))                                                                                      \
    X(Plain, HSSetShader, void, (ID3D11HullShader * shader, ID3D11ClassInstance *const *instances, UINT count),        \
      (shader, instances, count))                                                                                      \
    X(Plain, IASetIndexBuffer, void, (ID3D11Buffer * buffer, DXGI_FORMAT format, UINT offset),                         \
      (buffer, format, offset))                                                                                        \
    X(Plain, IASetInputLayout, void, (ID3D11InputLayout * layout), (layout))                                           \
    X(Plain, IASetPrimitiveTopology, void, (D3D11_PRIMITIVE_TOPOLOGY topology), (topology))                            \
    X(Plain, IASetVertexBuffers, void,                                                                                 \
      (UINT first, UINT count, ID3D11Buffer *const *buffers, const UINT *strides, const UINT *offsets),                \
      (first, count, buffers, strides, offsets))                                                                       \
    X(Posted, Map, HRESULT,                                                                                            \
      (ID3D11Resource * resource, UINT subresource, D3D11_MAP type, UINT flags, D3D11_MAPPED_SUBRESOURCE * mapped),    \
      (resource, subresource, type, flags, mapped))                                                                    \
    X(Plain, OMSetBlendState, void, (ID3D11BlendState * state, const FLOAT *factor, UINT mask), (state, factor, mask)) \
    X(Plain, OMSetDepthStencilState, void, (ID3D11DepthStencilState * state, UINT reference), (state, reference))      \
    X(Plain, OMSetRenderTargets, void,                                                                                 \
      (UINT count, ID3D11RenderTargetView *const *views, ID3D11DepthStencilView *depth), (count, views, depth))        \
    X(Plain, PSSetConstantBuffers, void, (UINT first, UINT count, ID3D11Buffer *const *buffers),                       \
      (first, count, buffers))                                                                                         \
    X(Plain, PSSetSamplers, void, (UINT first, UINT count, ID3D11SamplerState *const *samplers),                       \
      (first, count, samplers))                                                                                        \
    X(Plain, PSSetShader, void, (ID3D11PixelShader * shader, ID3D11ClassInstance *const *instances, UINT count),       \
      (shader, instances, count))                                                                                      \
    X(Plain, PSSetShaderResources, void, (UINT first, UINT count, ID3D11ShaderResourceView *const *views),             \
      (first, count, views))                                                                                           \
    X(Plain, RSSetState, void, (ID3D11RasterizerState * state), (state))                                               \
    X(Plain, RSSetViewports, void, (UINT count, const D3D11_VIEWPORT *viewports), (count, viewports))                  \
    X(Plain, ResolveSubresource, void,                                                                                 \
      (ID3D11Resource * destination, UINT destinationIndex, ID3D11Resource *source, UINT sourceIndex,                  \
       DXGI_FORMAT format),                                                                                            \
      (destination, destinationIndex, source, sourceIndex, format))                                                    \
    X(Posted, Unmap, void, (ID3D11Resource * resource, UINT subresource), (resource, subresource))                     \
    X(Posted, UpdateSubresource, void,                                                                                 \
      (ID3D11Resource * resource, UINT subresource, const D3D11_BOX *box, const void *data, UINT rowPitch,             \
       UINT depthPitch),                                                                                               \
      (resource, subresource, box, data, rowPitch, depthPitch))                                                        \
    X(Plain, VSSetConstantBuffers, void, (UINT first, UINT count, ID3D11Buffer *const *buffers),                       \
      (first, count, buffers))                                                                                         \
    X(Plain, VSSetShader, void, (ID3D11VertexShader * shader, ID3D11ClassInstance *const *instances, UINT count),      \
      (shader, instances, count))

// The device's counting creators: X(posted, kind, (parameters), (arguments)),
// the created object's address last. Create<kind> counts its kind on S_OK.
#define QN_D3D11_CREATOR_METHODS(X)                                                                                    \
    X(Posted, Buffer, (const D3D11_BUFFER_DESC *desc, const D3D11_SUBRESOURCE_DATA *data, ID3D11Buffer **object),     \
      (desc, data, object))                                                                                            \
    X(Posted, Texture1D,                                                                                               \
      (const D3D11_TEXTURE1D_DESC *desc, const D3D11_SUBRESOURCE_DATA *data, ID3D11Texture1D **object),                \
      (desc, data, object))                                                                                            \
    X(Posted, Texture2D,                                                                                               \
      (const D3D11_TEXTURE2D_DESC *desc, const D3D11_SUBRESOURCE_DATA *data, ID3D11Texture2D **object),                \
      (desc, data, object))                                                                                            \
    X(Posted, Texture3D,                                                                                               \
      (const D3D11_TEXTURE3D_DESC *desc, const D3D11_SUBRESOURCE_DATA *data, ID3D11Texture3D **object),                \
      (desc, data, object))                                                                                            \
    X(Posted, ShaderResourceView,                                                                                      \
      (ID3D11Resource * resource, const D3D11_SHADER_RESOURCE_VIEW_DESC *desc, ID3D11ShaderResourceView **object),     \
      (resource, desc, object))                                                                                        \
    X(Posted, RenderTargetView,                                                                                        \
      (ID3D11Resource * resource, const D3D11_RENDER_TARGET_VIEW_DESC *desc, ID3D11RenderTargetView **object),         \
      (resource, desc, object))                                                                                        \
    X(Posted, DepthStencilView,                                                                                        \
      (ID3D11Resource * resource, const D3D11_DEPTH_STENCIL_VIEW_DESC *desc, ID3D11DepthStencilView **object),         \
      (resource, desc, object))                                                                                        \
    X(Plain, InputLayout,                                                                                              \
      (const D3D11_INPUT_ELEMENT_DESC *elements, UINT count, const void *code, SIZE_T size,                            \
       ID3D11InputLayout **object),                                                                                    \
      (elements, count, code, size, object))                                                                           \
    X(Posted, VertexShader, (const void *code, SIZE_T size, ID3D11ClassLinkage *linkage, ID3D11VertexShader **object), \
      (code, size, linkage, object))                                                                                   \
    X(Posted, PixelShader, (const void *code, SIZE_T size, ID3D11ClassLinkage *linkage, ID3D11PixelShader **object),   \
      (code, size, linkage, object))                                                                                   \
    X(Plain, BlendState, (const D3D11_BLEND_DESC *desc, ID3D11BlendState **object), (desc, object))                    \
    X(Plain, DepthStencilState, (const D3D11_DEPTH_STENCIL_DESC *desc, ID3D11DepthStencilState **object),              \
      (desc, object))                                                                                                  \
    X(Plain, RasterizerState, (const D3D11_RASTERIZER_DESC *desc, ID3D11RasterizerState **object), (desc, object))     \
    X(Plain, SamplerState, (const D3D11_SAMPLER_DESC *desc, ID3D11SamplerState **object), (desc, object))

// The device's queries: X(posted, method, result, (parameters), (arguments)).
#define QN_D3D11_DEVICE_METHODS(X)                                                                                     \
    X(Plain, CheckFormatSupport, HRESULT, (DXGI_FORMAT format, UINT * support), (format, support))                     \
    X(Posted, CheckMultisampleQualityLevels, HRESULT, (DXGI_FORMAT format, UINT count, UINT * levels),                 \
      (format, count, levels))

// Methods of the factory: X(posted, method, result, (parameters), (arguments)).
// The swap chain is made for the back end's device.
#define QN_D3D11_FACTORY_METHODS(X)                                                                                    \
    X(Plain, EnumAdapters, HRESULT, (UINT index, IDXGIAdapter * *adapter), (index, adapter))                           \
    X(Plain, MakeWindowAssociation, HRESULT, (HWND window, UINT flags), (window, flags))                               \
    X(Plain, CreateSwapChain, HRESULT, (DXGI_SWAP_CHAIN_DESC * desc, IDXGISwapChain * *swapChain),                     \
      (D3D11DeviceState.device, desc, swapChain))

// Methods of an object passed first:
// X(posted, word, interface, method, result, (parameters), (arguments)).
#define QN_D3D11_OBJECT_METHODS(X)                                                                                     \
    X(Plain, Adapter, IDXGIAdapter, GetDesc, HRESULT, (DXGI_ADAPTER_DESC * desc), (desc))                              \
    X(Plain, Adapter, IDXGIAdapter, EnumOutputs, HRESULT, (UINT index, IDXGIOutput * *output), (index, output))        \
    X(Plain, Output, IDXGIOutput, GetDesc, HRESULT, (DXGI_OUTPUT_DESC * desc), (desc))                                 \
    X(Plain, Output, IDXGIOutput, WaitForVBlank, HRESULT, (), ())                                                      \
    X(Plain, SwapChain, IDXGISwapChain, Present, HRESULT, (UINT interval, UINT flags), (interval, flags))              \
    X(Plain, SwapChain, IDXGISwapChain, GetDesc, HRESULT, (DXGI_SWAP_CHAIN_DESC * desc), (desc))                       \
    X(Plain, SwapChain, IDXGISwapChain, GetContainingOutput, HRESULT, (IDXGIOutput * *output), (output))               \
    X(Plain, SwapChain, IDXGISwapChain, ResizeBuffers, HRESULT,                                                        \
      (UINT count, UINT width, UINT height, DXGI_FORMAT format, UINT flags), (count, width, height, format, flags))    \
    X(Plain, SwapChain, IDXGISwapChain, SetFullscreenState, HRESULT, (BOOL fullScreen, IDXGIOutput * output),          \
      (fullScreen, output))                                                                                            \
    X(Plain, View, ID3D11View, GetResource, void, (ID3D11Resource * *resource), (resource))                            \
    X(Plain, RenderTargetView, ID3D11RenderTargetView, GetDesc, void, (D3D11_RENDER_TARGET_VIEW_DESC * desc), (desc))  \
    X(Plain, Texture2D, ID3D11Texture2D, GetDesc, void, (D3D11_TEXTURE2D_DESC * desc), (desc))

#define QN_D3D11_DECLARE_POSTED_Plain(name, result, params)
#define QN_D3D11_DECLARE_POSTED_Posted(name, result, params)                                                           \
    result G_D3D11_Api##name##Posted QN_D3D_APPEND(int post, QN_HW_UNPAREN params);                                  \
    int G_D3D11_Api##name##OnMainThread(MainThreadRequest *request);
#define QN_D3D11_DECLARE(posted, name, result, params)                                                                 \
    result G_D3D11_Api##name params;                                                                                   \
    QN_D3D11_DECLARE_POSTED_##posted(name, result, params)
#define QN_D3D11_DECLARE_HELD(posted, method, result, params, args) QN_D3D11_DECLARE(posted, method, result, params)
#define QN_D3D11_DECLARE_CREATOR(posted, kind, params, args) QN_D3D11_DECLARE(posted, Create##kind, HRESULT, params)
#define QN_D3D11_DECLARE_OBJECT(posted, word, type, method, result, params, args)                                      \
    QN_D3D11_DECLARE(posted, word##method, result, QN_D3D_PREPEND(type *self, QN_HW_UNPAREN params))
#define QN_D3D11_DECLARE_RELEASE(index, kind) QN_D3D11_DECLARE(Posted, Release##kind, ULONG, (ID3D11##kind * object))

QN_D3D11_CONTEXT_METHODS(QN_D3D11_DECLARE_HELD)
QN_D3D11_CREATOR_METHODS(QN_D3D11_DECLARE_CREATOR)
QN_D3D11_DEVICE_METHODS(QN_D3D11_DECLARE_HELD)
QN_D3D11_FACTORY_METHODS(QN_D3D11_DECLARE_HELD)
QN_D3D11_OBJECT_METHODS(QN_D3D11_DECLARE_OBJECT)
QN_D3D11_COUNTED_KINDS(QN_D3D11_DECLARE_RELEASE)
// Any other COM object (swap chains, outputs, adapters, the factory): counts nothing.
QN_D3D11_DECLARE(Posted, Release, ULONG, (IUnknown * object))

// Buffer index of the swap chain as a Texture2D; counts one on S_OK.
HRESULT G_D3D11_ApiSwapChainGetBuffer(IDXGISwapChain *self, UINT index, ID3D11Texture2D **texture);

// Adjusts *count and *quality to what the device takes for the format and
// for D16 (colour first, then depth at the count reached); 0, or -1 when
// strict and the count asked for is refused (quality then 0).
int G_D3D11_ApiCheckMultiSampleParam(DXGI_FORMAT format, int *count, int *quality, int strict);
int G_D3D11_ApiCheckMultiSampleParamPosted(DXGI_FORMAT format, int *count, int *quality, int strict, int post);
int G_D3D11_ApiCheckMultiSampleParamPostedOnMainThread(MainThreadRequest *request);

// ---- Libraries, factory and device ---------------------------------------------------------------------

int G_D3D11_ApiLoadD3D11Dll();       // 0, or -1 after logging
int G_D3D11_ApiLoadDxgiDll();        // 0, or -1 after logging (and freeing d3d11.dll)
int G_D3D11_ApiFreeD3D11Dll();       // 0
int G_D3D11_ApiFreeDxgiDll();        // 0
int G_D3D11_ApiCreateDxgiFactory();  // 0 or -1
int G_D3D11_ApiReleaseDxgiFactory(); // 0
int G_D3D11_ApiHasDxgiFactory();
int G_D3D11_ApiCreateDevice();       // device and immediate context; 0 or -1
int G_D3D11_ApiReleaseDevice();      // 0
ID3D11Device *G_D3D11_ApiGetDevice();
ID3D11DeviceContext *G_D3D11_ApiGetContext();
ID3D11DeviceContext *G_D3D11_ApiGetDeferredContext();
int G_D3D11_ApiHasDevice();
int G_D3D11_ApiDumpObjectCounts();   // 0

// ---- Device creation, formats, adapters, output windows ---------------------------------------------------

// The feature levels device creation offers, from the lowest level asked and
// the WARP flag (a WARP start without a level stores 10_0 as asked); the count.
int G_D3D11_BuildFeatureLevelList(D3D_FEATURE_LEVEL *levels);
// Writes the capability fields of GraphicsState for a feature level.
void G_D3D11_ApplyFeatureLevelCaps(D3D_FEATURE_LEVEL level);
// The published name of a feature level, or null for another value.
const wchar_t *G_D3D11_FeatureLevelName(D3D_FEATURE_LEVEL level);
int G_D3D11_CreateDevice();
// Full screen: the chosen monitor's rectangle from the matching output of adapter 0.
void G_D3D11_ApplyMonitorRect();
// Fill the depth and colour format tables from the device's answers; the
// colour table -1 when R8G8B8A8 cannot even be a texture.
int G_D3D11_FillDepthFormatTable();
int G_D3D11_FillColorFormatTable();
const COLORFORMAT *G_D3D11_GetFormatColorData(DXGI_FORMAT format);

int G_D3D11_EnumerateAdapters();
int G_D3D11_CreateOutputWindow(HWND window, int mainWindow);
int G_D3D11_ReleaseOutputWindow(HWND window, int index);
int G_D3D11_ResizeOutputWindow(int index, int width, int height);
int G_D3D11_CreateOutputWindowViews(int index);
int G_D3D11_ReleaseOutputWindowViews(int index);

// Releases a device object through its wrapper and forgets it.
template <class T, class Release> void ReleaseInto(T *&object, Release release)
{
    if (object == nullptr) return;
    release(object);
    object = nullptr;
}

// Tests: sets the observer every wrapper reports to; returns the previous one.
D3D11ApiObserver SetD3D11ApiObserver(D3D11ApiObserver observer);

} // namespace Quarn
