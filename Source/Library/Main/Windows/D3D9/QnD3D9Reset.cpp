// Taking the Direct3D 9 back end down and bringing it back: the device reset
// that a screen-mode change, a lost device or the program's re-creation
// request runs (release of every handle's device objects and of the device,
// start-up again, re-creation from what the handles keep in system memory,
// the front end's draw state put back), the release half that graphics
// shutdown uses, the lost-device check made when the window is activated,
// the dialog-box mode switch and the program's lost and restored callbacks.
// The front end's dispatchers call the twins; the window code reaches the
// check and the dialog-box mode through them too.

#include "Windows/D3D9/QnD3D9.h"

#include "Base/QnHandle.h"
#include "Base/QnLibraryFlags.h"
#include "Filter/QnMask.h"
#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphicsBuffer.h"
#include "Graphics/QnGraphicsShader.h"
#include "Graphics/QnGraphicsShadowMap.h"
#include "Graphics/QnGraphicsState.h"
#include "Movie/QnMovie.h"
#include "System/QnInput.h"
#include "Windows/D3D9/QnD3D9DrawPrep.h"
#include "Windows/D3D9/QnD3D9Shader.h"
#include "Windows/D3D9/QnD3D9State.h"
#include "Windows/D3D9/QnD3D9Texture.h"
#include "Windows/Graphics/QnDDraw7.h"
#include "Windows/Graphics/QnGraphicsWin.h"
#include "Quarn/QnGraph.h"
#include "Quarn/QnGraphics.h"
#include "Quarn/QnGraphics3D.h"
#include "Quarn/QnGraphicsShader.h"
#include "Quarn/QnMemImg.h"

#include <cstring>

namespace Quarn {

namespace {

// Visits every live record of a handle type from the lowest to the highest
// used slot, after the record's asynchronous loads are done; a type that is
// not set up has nothing to visit. The slot is read again after the wait,
// as the load may have ended in the record's deletion.
template <class Record, class Visit> void ForEachHandleRecord(int type, Visit visit)
{
    HandleTypeManager &manager = HandleTypeManagers[type];
    if (!manager.setUp || manager.slots == nullptr) return;
    for (int slot = manager.lowestSlot; slot <= manager.highestSlot; ++slot) {
        HandleHeader *header = manager.slots[slot];
        if (header == nullptr) continue;
        if (header->asyncLoadCount != 0) {
            WaitHandleAsyncLoad(header->handle);
            header = manager.slots[slot];
            if (header == nullptr) continue;
        }
        visit(reinterpret_cast<Record *>(header));
    }
}

// Visits the used entries of one staging table until it has seen as many as
// the pool counts.
template <class Entry, class Visit> void ForEachStagingEntry(Entry *entries, int32_t count, Visit visit)
{
    for (int i = 0, seen = 0; i < D3D9_STAGING_ENTRIES && seen < count; ++i) {
        if (!entries[i].occupied) continue;
        ++seen;
        visit(entries[i]);
    }
}

template <class T> void ReleaseHeld(T *&object)
{
    if (object == nullptr) return;
    G_D3D9_ApiReleaseDirect(object);
    object = nullptr;
}

// The state cache must not keep the addresses of released objects: a new
// object made at the same address would be taken as bound already.
void ForgetCachedObjects()
{
    D3D9StateCacheRecord &c = D3D9StateCache;
    c.drawTexture = c.blendTexture = nullptr;
    for (D3D9StageRecord &stage : c.currentProgram.stages) stage.texture = nullptr;
    c.indexBuffer = nullptr;
    c.streamBuffer = nullptr;
    c.pixelShader = nullptr;
    c.vertexShader = nullptr;
    c.vertexDeclaration = nullptr;
    for (IDirect3DSurface9 *&target : c.renderTargets) target = nullptr;
    c.dirty = 1;
}

// The front end's draw state a re-creation with the current settings keeps:
// the draw area and the matrices that binding the draw target again resets.
struct KeptDrawState {
    RECT drawArea;
    MAT44D view, projection, viewport;
};

KeptDrawState KeepDrawState()
{
    const GraphicsStateRecord &g = GraphicsState;
    return {g.drawArea, g.transforms.view.d, g.transforms.projection.d, g.transforms.viewport.d};
}

void PutBackDrawState(const KeptDrawState &kept)
{
    const RECT &area = kept.drawArea;
    SetDrawClipRect(area.left, area.top, area.right, area.bottom);
    AssignWorldMatrixD(GraphicsState.transforms.world.d);
    AssignViewMatrixD(kept.view);
    SetCustomProjectionMatrixD(kept.projection);
    AssignViewportMatrixD(kept.viewport);
}

} // namespace

// ---- Release ----------------------------------------------------------------------------------

int G_D3D9_ReleaseHandleObjects()
{
    // Pending vertices name textures that are about to go.
    G_D3D9_DropBatchVertices();
    ForEachHandleRecord<GRAPHDATA>(HANDLE_TYPE_GRAPH, [](GRAPHDATA *graph) {
        if (graph->image != nullptr) G_Hw_ReleaseGraphTextures(graph->image);
        if (graph->movie != -1) InvalidateMovieSurface(graph->movie);
    });
    ForEachHandleRecord<SHADOWMAPDATA>(HANDLE_TYPE_SHADOWMAP,
                                       [](SHADOWMAPDATA *map) { G_D3D9_ReleaseShadowMap(map); });
    ForEachHandleRecord<VERTEXBUFFERDATA>(HANDLE_TYPE_VERTEX_BUFFER,
                                          [](VERTEXBUFFERDATA *buffer) { G_D3D9_ReleaseVertexBufferObject(buffer); });
    ForEachHandleRecord<INDEXBUFFERDATA>(HANDLE_TYPE_INDEX_BUFFER,
                                         [](INDEXBUFFERDATA *buffer) { G_D3D9_ReleaseIndexBufferObject(buffer); });
    ForEachHandleRecord<SHADERDATA>(HANDLE_TYPE_SHADER, [](SHADERDATA *shader) { G_D3D9_ReleaseUserShader(shader); });
    D3D9StagingPoolRecord &pool = D3D9StagingPool;
    ForEachStagingEntry(pool.textures, pool.textureCount,
                        [](D3D9StagingTextureEntry &entry) { ReleaseHeld(entry.texture); });
    ForEachStagingEntry(pool.surfaces, pool.surfaceCount,
                        [](D3D9StagingSurfaceEntry &entry) { ReleaseHeld(entry.surface); });
    ForgetCachedObjects();
    return 0;
}

int G_D3D9_ReleaseDevice()
{
    D3D9DeviceStateRecord &d = D3D9DeviceState;
    G_D3D9_ReleaseVertexDeclarations();
    G_D3D9_ReleaseAllShaders();
    if (GraphicsPlatformState.displayModeChanged) {
        GraphicsPlatformState.displayModeChanged = 0;
        ChangeDisplaySettingsA(nullptr, 0);
    }
    ReleaseHeld(d.depthSurface);
    ReleaseHeld(d.subBackBufferSurface);
    ReleaseHeld(d.subBackBufferTexture);
    ReleaseHeld(d.backBuffer);
    G_D3D9_ApiReleaseDeviceAndSwapChain();
    d.inScene = 0;
    G_D3D9_ApiReleaseObject();
    d.objectEx = nullptr;
    G_DDraw7_Release();
    G_D3D9_ApiFreeLibrary();
    FreeMonitorTable();
    // Nothing draws on the hardware until a start-up makes a device again,
    // and movie graphs loaded meanwhile follow the renderer that draws them.
    GraphicsState.hardware = 0;
    GraphicsState.movieTextures = 0;
    return 0;
}

// G_D3D9_ReleaseDeviceObjects and G_D3D9_TerminateHardware.
QN_D3D_DEFINE_TEARDOWN(D3D9, G_D3D9_ReleaseHandleObjects, G_D3D9_ReleaseDevice, G_D3D9_FreeShaderCode)

// ---- Re-creation ------------------------------------------------------------------------------

int G_D3D9_RecreateHandleObjects()
{
    D3D9StagingPoolRecord &pool = D3D9StagingPool;
    ForEachStagingEntry(pool.textures, pool.textureCount,
                        [](D3D9StagingTextureEntry &entry) { G_D3D9_CreateStagingTextureObject(&entry); });
    ForEachStagingEntry(pool.surfaces, pool.surfaceCount,
                        [](D3D9StagingSurfaceEntry &entry) { G_D3D9_CreateStagingSurfaceObject(&entry); });
    ForEachHandleRecord<GRAPHDATA>(HANDLE_TYPE_GRAPH, [](GRAPHDATA *graph) {
        if (graph->image != nullptr) G_Hw_CreateGraphTextures(graph->image, 0);
    });
    ForEachHandleRecord<SHADOWMAPDATA>(HANDLE_TYPE_SHADOWMAP,
                                       [](SHADOWMAPDATA *map) { G_D3D9_CreateShadowMap(map, 0); });
    // The buffer objects make no buffer where the device does not transform
    // vertices itself, and each refills its new buffer from the system copy.
    ForEachHandleRecord<VERTEXBUFFERDATA>(HANDLE_TYPE_VERTEX_BUFFER, [](VERTEXBUFFERDATA *buffer) {
        if (buffer->type != 0 && buffer->type != 1) return;
        if (G_D3D9_CreateVertexBufferObject(buffer) == 0)
            G_D3D9_UpdateVertexBufferObject(buffer, 0, buffer->systemCopy, buffer->count);
    });
    ForEachHandleRecord<INDEXBUFFERDATA>(HANDLE_TYPE_INDEX_BUFFER, [](INDEXBUFFERDATA *buffer) {
        if (G_D3D9_CreateIndexBufferObject(buffer) == 0)
            G_D3D9_UpdateIndexBufferObject(buffer, 0, buffer->systemCopy, buffer->count);
    });
    ForEachHandleRecord<SHADERDATA>(HANDLE_TYPE_SHADER, [](SHADERDATA *shader) {
        if (shader->byteCode == nullptr || shader->backEnd == nullptr) return;
        const DWORD *code = static_cast<const DWORD *>(shader->byteCode);
        void *&slot = shader->backEnd->deviceShader;
        if (shader->kind != 0)
            G_D3D9_ApiCreateVertexShaderDirect(code, reinterpret_cast<IDirect3DVertexShader9 **>(&slot));
        else
            G_D3D9_ApiCreatePixelShaderDirect(code, reinterpret_cast<IDirect3DPixelShader9 **>(&slot));
    });
    return 0;
}

// ---- The reset --------------------------------------------------------------------------------

int G_D3D9_ResetScreen(int modeChange, int width, int height, int colourBits, int refreshRate)
{
    GraphicsStateRecord &g = GraphicsState;
    D3D9DeviceStateRecord &d = D3D9DeviceState;
    CallDirect3DCallback(d.callbacks, Direct3DCallback::Lost);
    if (!LibraryFlags.notDraw) G_Hw_ReleaseDeviceObjects();
    if (modeChange == 1) {
        StoreScreenSize(width, height);
        g.refreshRate = refreshRate;
        g.colorBits = colourBits;
        SetMemImgDefaultColorType(colourBits == 32 ? MEMIMG_COLOR_32 : MEMIMG_COLOR_16);
    } else if (InputState.initialised) {
        // Input a program chose to skip stays off.
        TerminateInput();
        InitializeInput();
    }
    if (LibraryFlags.notDraw) return 0;
    g.scalingMode = g.requestedScalingMode;

    // Without a device nothing below has anything to work on: the handles
    // keep their records, and the next reset that makes a device restores
    // them.
    if (G_D3D9_StartDevice() != 0) return WriteLogTextUtf16(L"デバイスの再作成に失敗しました\n");
    G_D3D9_RecreateHandleObjects();
    RestoreMaskScreen();
    const KeptDrawState kept = KeepDrawState();
    BindRenderTargetSlot(0, g.renderTargets[0], g.renderTargetSurface[0], 0);
    G_D3D9_ResendAllStates();
    ReleaseSystemGraphs();
    RestoreGraphicsResources();
    CallDirect3DCallback(d.callbacks, Direct3DCallback::Restore);
    G_D3D9_ResendCachedStates();
    g.lightTable.lightsChanged = 1;
    g.lightTable.resendAllLights = 1;
    if (modeChange == 0) PutBackDrawState(kept);
    for (int slot = 1; slot < g.renderTargetSlotCount && slot < RENDER_TARGET_SLOTS; ++slot)
        BindRenderTargetSlot(slot, g.renderTargets[slot], g.renderTargetSurface[slot], g.renderTargetMip[slot]);
    return 0;
}

// ---- Loss, dialog boxes and the program's callbacks --------------------------------------------

void G_D3D9_CheckDeviceLost()
{
    if (D3D9DeviceState.device == nullptr) return;
    G_D3D9_EndSceneIfNeeded();
    if (G_D3D9_ApiTestCooperativeLevel() != 0) RecreateScreenDevice();
}

int G_D3D9_SetDialogBoxMode(int flag)
{
    if (D3D9DeviceState.device == nullptr) return 0;
    G_D3D9_EndSceneIfNeeded();
    G_D3D9_ApiSetDialogBoxMode(flag != 0 ? TRUE : FALSE);
    return 0;
}

int G_D3D9_StoreLostCallback(void (*callback)(void *), void *argument)
{
    return StoreDirect3DCallback(D3D9DeviceState.callbacks, Direct3DCallback::Lost, callback, argument);
}

int G_D3D9_StoreRestoreCallback(void (*callback)(void *), void *argument)
{
    return StoreDirect3DCallback(D3D9DeviceState.callbacks, Direct3DCallback::Restore, callback, argument);
}

} // namespace Quarn
