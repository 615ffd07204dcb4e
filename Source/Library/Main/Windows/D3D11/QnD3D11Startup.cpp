// The Direct3D 11 back end's life: start-up in its fixed order (libraries,
// device and main output window, standard vertex buffer, depth buffer,
// shader objects, base constant buffers, input layouts, the sub back buffer
// in full screen, the transfer objects) with a full undo when a step fails,
// the shut-down that releases everything and logs what is still alive, the
// screen reset that releases and re-creates every device object (those of
// graphs, buffers, shaders and shadow maps included) while the front end's
// handles and settings survive, and the settings that must come
// before start-up. The device choice reaches G_D3D11_InitializeHardware; the
// front end's dispatchers reach the rest.

#include "Windows/D3D11/QnD3D11Screen.h"
#include "Windows/D3D11/QnD3D11Shader.h"
#include "Windows/D3D11/QnD3D11State.h"
#include "Windows/D3D11/QnD3D11Texture.h"

#include "Base/QnHandle.h"
#include "Base/QnLibraryFlags.h"
#include "Filter/QnMask.h"
#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphics3D.h"
#include "Graphics/QnGraphicsBuffer.h"
#include "Graphics/QnGraphicsShader.h"
#include "Graphics/QnGraphicsShadowMap.h"
#include "Graphics/QnGraphicsState.h"
#include "Movie/QnMovie.h"
#include "System/QnInput.h"
#include "System/QnWindow.h"
#include "Quarn/QnGraphics.h"
#include "Quarn/QnGraph.h"
#include "Quarn/QnGraphics3D.h"
#include "Quarn/QnGraphicsBuffer.h"
#include "Quarn/QnGraphicsShader.h"
#include "Quarn/QnLog.h"
#include "Quarn/QnWindow.h"

namespace Quarn {

namespace {

// Each start-up step in order; the first that fails undoes them all.
using StartStep = int (*)();

int FullScreenSubBackBuffer() { return GetWindowModeFlag() == 0 ? G_D3D11_CreateSubBackBuffer() : 0; }

constexpr StartStep START_STEPS[] = {
    G_D3D11_ApiLoadD3D11Dll,     G_D3D11_ApiLoadDxgiDll,     G_D3D11_CreateDevice,
    G_D3D11_CreateStandardVertexBuffer, G_D3D11_CreateDepthBuffer, G_D3D11_CreateShaderObjects,
    G_D3D11_CreateBaseConstantBuffers,  G_D3D11_CreateInputLayouts, FullScreenSubBackBuffer,
    G_D3D11_SetupSimpleTransfer,
};

void ReleaseSubBackBuffer()
{
    D3D11ScreenBuffersRecord &s = D3D11ScreenBuffers;
    ReleaseInto(s.subSrv, G_D3D11_ApiReleaseShaderResourceView);
    ReleaseInto(s.subRtv, G_D3D11_ApiReleaseRenderTargetView);
    ReleaseInto(s.subTexture, G_D3D11_ApiReleaseTexture2D);
    s.subWidth = s.subHeight = 0;
}

// The device objects of every live handle of one type, in slot order, each
// after its loads ended.
template <class Record, class Visit> void ForEachHandle(int type, Visit visit)
{
    const HandleTypeManager &manager = HandleTypeManagers[type];
    if (!manager.setUp || manager.slots == nullptr) return;
    for (int slot = manager.lowestSlot; slot <= manager.highestSlot; ++slot) {
        HandleHeader *header = manager.slots[slot];
        if (header == nullptr) continue;
        WaitHandleAsyncLoad(header->handle);
        // The load the wait let finish may have deleted it.
        if (manager.slots[slot] == header) visit(reinterpret_cast<Record *>(header));
    }
}

} // namespace

// ---- Start-up ---------------------------------------------------------------------------------------------

int G_D3D11_Initialize()
{
    for (StartStep step : START_STEPS) {
        if (step() != 0) {
            G_D3D11_Terminate();
            return -1;
        }
    }
    GraphicsState.hardware = 1;
    return 0;
}

int G_D3D11_InitializeHardware() { return G_D3D11_Initialize() == 0 ? 0 : -1; }

int G_D3D11_PostInitialize()
{
    D3D11BoundState.refreshAll = 1;
    G_D3D11_StateRefreshAll();
    D3D11BoundState.refreshAll = 0;
    G_D3D11_ClearDrawTarget(nullptr);
    G_D3D11_PrepareScreenReadBack();
    return 0;
}

int G_D3D11_SetMinFeatureLevel(int level)
{
    if (LibraryFlags.initialised) return -1;
    D3D11DeviceState.minFeatureLevel = static_cast<D3D_FEATURE_LEVEL>(level);
    return 0;
}

int G_D3D11_SetUseWarpDevice(int flag)
{
    if (LibraryFlags.initialised) return -1;
    D3D11DeviceState.useWarp = flag;
    return 0;
}

void G_D3D11_CheckDeviceLost() {}

// ---- Shut-down ---------------------------------------------------------------------------------------------

int G_D3D11_Terminate()
{
    D3D11DeviceStateRecord &d = D3D11DeviceState;
    G_D3D11_ReleaseSimpleTransfer();
    G_D3D11_ReleaseCommonBuffer();
    G_D3D11_ReleaseSamplerStates();
    G_D3D11_ReleaseRasterizerStates();
    G_D3D11_ReleaseDepthStencilStates();
    G_D3D11_ReleaseBlendStates();
    G_D3D11_ReleaseGeneralVertexBuffer();
    G_D3D11_ReleaseGeneralIndexBuffer();
    G_D3D11_ReleaseStandardVertexBuffer();
    G_D3D11_ReleaseInputLayouts();
    G_D3D11_ReleaseShaderObjects();
    G_D3D11_DestroyBaseConstantBuffers();
    if (d.fullScreenSwapChain) {
        d.fullScreenSwapChain = 0;
        if (d.outputWindows[0].swapChain != nullptr)
            G_D3D11_ApiSwapChainSetFullscreenState(d.outputWindows[0].swapChain, FALSE, nullptr);
    }
    G_D3D11_ReleaseScreenDepthBuffer();
    G_D3D11_ReleaseScreenReadBack();
    ReleaseSubBackBuffer();
    for (int i = 0; i < D3D11_OUTPUT_WINDOW_MAX; ++i)
        if (d.outputWindows[i].used) G_D3D11_ReleaseOutputWindow(nullptr, i);
    G_D3D11_ApiReleaseDevice();
    G_D3D11_ApiReleaseDxgiFactory();
    G_D3D11_ApiFreeD3D11Dll();
    G_D3D11_ApiFreeDxgiDll();
    G_D3D11_ApiDumpObjectCounts();
    D3D11BoundState = {};
    D3D11VertexBatch = {};
    D3D11DrawMode = {};
    D3D11Lighting3D = {};
    // Nothing draws on the hardware until a start-up makes a device again:
    // a later start on the software renderer must not find the flags set.
    GraphicsState.hardware = 0;
    GraphicsState.pixelCenterOffset = 0;
    return 0;
}

// ---- Releasing and re-creating the handles' device objects ---------------------------------------------------

int G_D3D11_ReleaseHandleDeviceObjects()
{
    ForEachHandle<GRAPHDATA>(HANDLE_TYPE_GRAPH, [](GRAPHDATA *graph) {
        if (graph->image != nullptr) G_Hw_ReleaseGraphTextures(graph->image);
        if (graph->movie != -1 && graph->movie != 0) InvalidateMovieSurface(graph->movie);
    });
    ForEachHandle<VERTEXBUFFERDATA>(HANDLE_TYPE_VERTEX_BUFFER, G_D3D11_ReleaseVertexBufferObject);
    ForEachHandle<INDEXBUFFERDATA>(HANDLE_TYPE_INDEX_BUFFER, G_D3D11_ReleaseIndexBufferObject);
    ForEachHandle<SHADERDATA>(HANDLE_TYPE_SHADER, G_D3D11_ReleaseUserShader);
    ForEachHandle<SHADOWMAPDATA>(HANDLE_TYPE_SHADOWMAP, G_D3D11_ReleaseShadowMap);
    G_D3D11_ReleaseProgramConstantBuffers();
    D3D11BoundStateRecord &b = D3D11BoundState;
    for (ID3D11ShaderResourceView *&view : b.shaderResources) view = nullptr;
    b.vertexShader = nullptr;
    b.pixelShader = nullptr;
    b.inputLayout = nullptr;
    b.vertexBuffer = nullptr;
    b.indexBuffer = nullptr;
    for (int slot = 0; slot < D3D11_RENDER_TARGET_SLOTS; ++slot) {
        b.targetTextures[slot] = nullptr;
        b.targetViews[slot] = nullptr;
        b.targetDescs[slot] = {};
    }
    b.depthTexture = nullptr;
    b.depthView = nullptr;
    b.depthDesc = {};
    return 0;
}

// G_D3D11_ReleaseDeviceObjects and G_D3D11_TerminateHardware.
QN_D3D_DEFINE_TEARDOWN(D3D11, G_D3D11_ReleaseHandleDeviceObjects, G_D3D11_Terminate, G_D3D11_ReleaseShaderCode)

int G_D3D11_RecreateHandleObjects()
{
    ForEachHandle<GRAPHDATA>(HANDLE_TYPE_GRAPH, [](GRAPHDATA *graph) {
        if (graph->image != nullptr) G_Hw_CreateGraphTextures(graph->image, 0);
    });
    ForEachHandle<SHADOWMAPDATA>(HANDLE_TYPE_SHADOWMAP, [](SHADOWMAPDATA *map) { G_D3D11_CreateShadowMap(map, 0); });
    G_D3D11_RecreateProgramConstantBuffers();
    // A buffer that cannot be made is logged and left without one; the
    // others get their whole system copy again.
    ForEachHandle<VERTEXBUFFERDATA>(HANDLE_TYPE_VERTEX_BUFFER, [](VERTEXBUFFERDATA *buffer) {
        if (G_D3D11_CreateVertexBufferObject(buffer) == 0)
            WriteVertexBufferData(0, buffer->systemCopy, buffer->count, buffer->header.handle);
    });
    ForEachHandle<INDEXBUFFERDATA>(HANDLE_TYPE_INDEX_BUFFER, [](INDEXBUFFERDATA *buffer) {
        if (G_D3D11_CreateIndexBufferObject(buffer) == 0)
            WriteIndexBufferData(0, buffer->systemCopy, buffer->count, buffer->header.handle);
    });
    // From the record's own copy of the code; a failure leaves the handle
    // without an object, which its draws then refuse.
    ForEachHandle<SHADERDATA>(HANDLE_TYPE_SHADER, [](SHADERDATA *shader) {
        if (shader->byteCode == nullptr || shader->backEnd == nullptr || shader->backEnd->deviceShader != nullptr)
            return;
        void *&slot = shader->backEnd->deviceShader;
        const SIZE_T size = static_cast<SIZE_T>(shader->byteCodeSize);
        if (shader->kind != 0)
            G_D3D11_ApiCreateVertexShader(shader->byteCode, size, nullptr,
                                          reinterpret_cast<ID3D11VertexShader **>(&slot));
        else
            G_D3D11_ApiCreatePixelShader(shader->byteCode, size, nullptr, reinterpret_cast<ID3D11PixelShader **>(&slot));
    });
    return 0;
}

// ---- The screen reset ------------------------------------------------------------------------------------------

int G_D3D11_ResetScreen(int mode, int width, int height, int colorBits, int refreshRate)
{
    GraphicsStateRecord &g = GraphicsState;
    CallDirect3DCallback(D3D11Callbacks, Direct3DCallback::Lost);
    if (!LibraryFlags.notDraw) G_Hw_ReleaseDeviceObjects();
    if (mode == 1) {
        StoreScreenSize(width, height);
        g.colorBits = colorBits;
        g.refreshRate = refreshRate;
    } else {
        TerminateInput();
        InitializeInput();
    }
    if (LibraryFlags.notDraw) return 0;
    g.scalingMode = g.requestedScalingMode;
    G_D3D11_Initialize();

    G_D3D11_RecreateHandleObjects();
    RestoreMaskScreen();

    const TransformsRecord kept = g.transforms;
    const RECT keptArea = g.requestedDrawArea;
    // Through the front end's choice of the draw target, as a program's own
    // choice goes: the draw area's viewport and matrices live in constant
    // buffers the new device starts empty, and only that choice sends them
    // again (a reset that keeps its settings puts its own area back below).
    BindRenderTargetSlot(0, g.renderTargets[0], g.renderTargetSurface[0], g.renderTargetMip[0]);
    G_D3D11_RestoreDeviceStates();
    ReleaseSystemGraphs();
    RestoreGraphicsResources();
    CallDirect3DCallback(D3D11Callbacks, Direct3DCallback::Restore);

    D3D11BoundState.refreshAll = 1;
    G_D3D11_StateRefreshAll();
    D3D11BoundState.refreshAll = 0;
    g.drawSettingsChanged = 1;
    if (mode != 1) {
        SetDrawClipRect(keptArea.left, keptArea.top, keptArea.right, keptArea.bottom);
        AssignWorldMatrixD(g.transforms.world.d);
        AssignViewMatrixD(kept.view.d);
        SetCustomProjectionMatrixD(kept.projection.d);
        AssignViewportMatrixD(kept.viewport.d);
    }
    for (int slot = 1; slot < g.renderTargetSlotCount && slot < D3D11_RENDER_TARGET_SLOTS; ++slot)
        G_Hw_SetRenderTargetSlot(slot, g.renderTargets[slot], g.renderTargetSurface[slot], g.renderTargetMip[slot]);
    return 0;
}

// ---- Entries that only forward or do nothing here -----------------------------------------------------------------

int G_D3D11_InvalidateDrawStates()
{
    D3D11DrawMode.shadingDirty = 1;
    D3D11DrawMode.statesChanged = 1;
    return 0;
}

int G_D3D11_CopyZBufferImage(GRAPHDATA *, GRAPHDATA *) { return 0; }
int G_D3D11_ReleaseStagingPool() { return 0; }
int G_D3D11_CheckDepthBufferGraph(int, GRAPHDATA *) { return 0; }
int G_D3D11_NotifyGraphCreateOption(int) { return 0; }

} // namespace Quarn
