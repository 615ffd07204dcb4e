// Render targets and pixel access on Direct3D 9: which surfaces the device
// draws into and tests depth against when the draw target changes, the
// resolve of multisampled drawable graphs, clears of the draw target and of
// the depth buffer, the multisample-level query, and reads of the draw
// target's pixels (one pixel, or a rectangle through a direct lock or a
// copy into a staging surface) and of whole graphs (into a temporary image
// written back at the unlock). The front end's dispatchers of the
// hardware list call them.

#include "Windows/D3D9/QnD3D9.h"

#include "Base/QnMemory.h"
#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsShadowMap.h"
#include "Graphics/QnGraphicsState.h"
#include "Windows/D3D9/QnD3D9Mask.h"
#include "Windows/D3D9/QnD3D9State.h"
#include "Windows/D3D9/QnD3D9Texture.h"

#include <cstring>

namespace Quarn {

namespace {

// The back-end objects of a graph's first piece, null without one.
D3D9TexturePieceObjects *FirstPieceObjects(const GRAPHDATA *graph)
{
    // Returns null when there is no graph, no image or an empty draw list. Only entry 0 of the
    // draw list is examined, so a graph made of several pieces is judged by its first piece alone.
    if (graph == nullptr || graph->image == nullptr || graph->drawList.count <= 0) return nullptr;
    const TEXTUREPIECE *piece = graph->drawList.pieces[0].piece;
    return piece != nullptr && piece->deviceObjects != nullptr ? D3D9PieceObjects(piece) : nullptr;
}

// The sub back buffer takes priority over the back buffer. Every path that falls back to the
// screen goes through here, so the same surface is chosen everywhere.
IDirect3DSurface9 *ScreenSurface()
{
    const D3D9DeviceStateRecord &d = D3D9DeviceState;
    return d.subBackBufferSurface != nullptr ? d.subBackBufferSurface : d.backBuffer;
}

// A face index outside 0..5 falls back to face 0. For example, surface -1 or 7 gives faces[0], and
// faces[0] is also where a plain texture keeps its level 0.
IDirect3DSurface9 *LevelZero(const D3D9TexturePieceObjects *objects, int surface)
{
    return objects->faces[surface >= 0 && surface < 6 ? surface : 0];
}

// The draw target's graph, null while the screen is drawn on.
GRAPHDATA *DrawGraph() { return LookupLoadedGraph(GraphicsState.renderTargets[0]); }

// What every operation here does first: pending vertices drawn, the scene
// closed; the ones that change the render target also drop the draw texture.
void CommonOpening(bool dropTexture)
{
    // Pending vertices must reach the current target before anything here changes surfaces, and
    // the scene is ended before the surface calls that follow.
    G_Hw_FlushVertexBatch(0);
    G_D3D9_EndSceneIfNeeded();
    if (!dropTexture) return;
    D3D9StateCacheRecord &c = D3D9StateCache;
    // There is nothing to drop when no texture is bound and no full refresh is pending.
    if (c.drawTexture == nullptr && !c.refreshAll) return;
    if (c.drawTexture != nullptr && !c.refreshAll) G_Hw_FlushVertexBatch(0);
    // The texture and cache flags are set so the next draw binds its texture again. The blend
    // stages are marked stale only when a texture really was bound.
    c.texturesStale = c.dirty = 1;
    if (c.drawTexture != nullptr) c.blendStagesStale = 1;
    c.drawTexture = nullptr;
}

void SetWholeTargetViewport()
{
    // The viewport covers the whole target with depth 0..1. Direct3D 9 clips Clear to the
    // viewport, so a clear rectangle outside the draw area would otherwise be cut off.
    const D3DVIEWPORT9 whole = {0, 0, static_cast<DWORD>(GraphicsState.targetWidth),
                                static_cast<DWORD>(GraphicsState.targetHeight), 0.0f, 1.0f};
    G_D3D9_SetViewport(&whole);
}

void RestoreDrawAreaViewport()
{
    const RECT &a = GraphicsState.drawArea;
    // Converts the left/top/right/bottom draw area to x, y, width and height. For example,
    // {10,20,110,70} gives x 10, y 20, width 100, height 50.
    const D3DVIEWPORT9 area = {static_cast<DWORD>(a.left), static_cast<DWORD>(a.top),
                               static_cast<DWORD>(a.right - a.left), static_cast<DWORD>(a.bottom - a.top), 0.0f, 1.0f};
    G_D3D9_SetViewport(&area);
}

void ClearRect(const RECT *rect, DWORD what, D3DCOLOR color)
{
    // A null rect is passed as a count of 0 with a null list, which clears the whole viewport.
    // Otherwise exactly one rectangle is cleared. Depth is cleared to 1.0 and stencil to 0.
    const D3DRECT area = rect != nullptr ? D3DRECT{rect->left, rect->top, rect->right, rect->bottom} : D3DRECT{};
    G_D3D9_ApiClear(rect != nullptr ? 1 : 0, rect != nullptr ? &area : nullptr, what, color, 1.0f, 0);
}

int ToByte(float value)
{
    // The value is clamped to 0..255 and truncated, not rounded: 0.5 gives 127, 1.2 gives 255, and
    // -0.1 gives 0.
    if (value <= 0.0f) return 0;
    if (value >= 1.0f) return 255;
    return static_cast<int>(value * 255.0f);
}

// Locking a graph: each entry of its piece list travels between the piece's
// level-0 surface and the graph's temporary image. A managed texture of the
// plain device is locked itself; otherwise the rectangle goes through a
// render target (reading) or a system-memory surface (writing).
bool LockedDirectly(const GRAPHDATA *graph)
{
    // The direct path is used only without the Ex object and for images not requested as render
    // targets. Either condition sends the entry through intermediate surfaces.
    return D3D9DeviceState.objectEx == nullptr && !graph->image->request.renderTarget;
}

void CopyRows(uint8_t *to, int toPitch, const uint8_t *from, int fromPitch, int rowBytes, int rows)
{
    // Copies rowBytes from each of the given rows, stepping each side by its own pitch. Offsets
    // are widened to ptrdiff_t so a large pitch times y does not overflow int.
    for (int y = 0; y < rows; ++y) std::memcpy(to + ptrdiff_t(toPitch) * y, from + ptrdiff_t(fromPitch) * y, rowBytes);
}

uint8_t *EntryPixels(const GRAPHDATA *graph, const GRAPHDRAWPIECE &entry, int bytesPerPixel)
{
    // Gives the address of the entry's top-left pixel in the temporary image. For example, pitch
    // 1200, destY 3, destX 5 and 4 bytes per pixel give offset 3*1200 + 20 = 3620.
    return static_cast<uint8_t *>(graph->lockPixels) + ptrdiff_t(graph->lockPitch) * entry.destY +
           entry.destX * bytesPerPixel;
}

int ReadEntry(GRAPHDATA *graph, const GRAPHDRAWPIECE &entry, D3DFORMAT format, int bytesPerPixel)
{
    // Each entry is read from the level-0 face of its own piece. Its rectangle uses texture
    // coordinates, while its place in the temporary image uses destX and destY.
    IDirect3DSurface9 *level = D3D9PieceObjects(entry.piece)->faces[0];
    const RECT rect = {entry.textureX, entry.textureY, entry.textureX + entry.width, entry.textureY + entry.height};
    D3DLOCKED_RECT locked = {};
    if (LockedDirectly(graph)) {
        // A failed read-only lock returns -1 without logging.
        if (FAILED(G_D3D9_ApiSurfaceLockRectDirect(level, &locked, &rect, D3DLOCK_READONLY))) return -1;
        CopyRows(EntryPixels(graph, entry, bytesPerPixel), graph->lockPitch, static_cast<const uint8_t *>(locked.pBits),
                 locked.Pitch, entry.width * bytesPerPixel, entry.height);
        G_D3D9_ApiSurfaceUnlockRectDirect(level);
        return 0;
    }
    IDirect3DSurface9 *copy = nullptr, *system = nullptr;
    // Indirect read: StretchRect copies the rectangle into a render target of the entry's size,
    // GetRenderTargetData moves that into system memory, and the system surface is locked. A
    // creation failure returns whatever the log call returns.
    if (FAILED(G_D3D9_ApiCreateRenderTargetDirect(UINT(entry.width), UINT(entry.height), format, D3DMULTISAMPLE_NONE, 0,
                                                  FALSE, &copy, nullptr)))
        return WriteLogTextUtf16(L"ロック用描画可能サーフェスの作成に失敗しました\n");
    if (FAILED(G_D3D9_ApiCreateOffscreenPlainSurfaceDirect(UINT(entry.width), UINT(entry.height), format,
                                                           D3DPOOL_SYSTEMMEM, &system, nullptr))) {
        // The render target is released before returning, so the first surface does not outlive a
        // failed second creation.
        G_D3D9_ApiReleaseDirect(copy);
        return WriteLogTextUtf16(L"ロック用システムメモリサーフェスの作成に失敗しました\n");
    }
    // The && short-circuits, so GetRenderTargetData runs only after StretchRect succeeded.
    const bool read = SUCCEEDED(G_D3D9_ApiStretchRect(level, &rect, copy, nullptr, D3DTEXF_NONE)) &&
                      SUCCEEDED(G_D3D9_ApiGetRenderTargetData(copy, system));
    // The render-target copy is no longer needed, whether or not the read worked.
    G_D3D9_ApiReleaseDirect(copy);
    if (read && SUCCEEDED(G_D3D9_ApiSurfaceLockRectDirect(system, &locked, nullptr, D3DLOCK_READONLY))) {
        CopyRows(EntryPixels(graph, entry, bytesPerPixel), graph->lockPitch, static_cast<const uint8_t *>(locked.pBits),
                 locked.Pitch, entry.width * bytesPerPixel, entry.height);
        G_D3D9_ApiSurfaceUnlockRectDirect(system);
        G_D3D9_ApiReleaseDirect(system);
        return 0;
    }
    // This releases the system surface on the failure path; the success path released it above.
    G_D3D9_ApiReleaseDirect(system);
    return -1;
}

int WriteEntry(GRAPHDATA *graph, const GRAPHDRAWPIECE &entry, D3DFORMAT format, int bytesPerPixel)
{
    IDirect3DSurface9 *level = D3D9PieceObjects(entry.piece)->faces[0];
    const RECT rect = {entry.textureX, entry.textureY, entry.textureX + entry.width, entry.textureY + entry.height};
    D3DLOCKED_RECT locked = {};
    if (LockedDirectly(graph)) {
        // Flag 0 locks for writing, where the read path used D3DLOCK_READONLY.
        if (FAILED(G_D3D9_ApiSurfaceLockRectDirect(level, &locked, &rect, 0))) return -1;
        CopyRows(static_cast<uint8_t *>(locked.pBits), locked.Pitch, EntryPixels(graph, entry, bytesPerPixel),
                 graph->lockPitch, entry.width * bytesPerPixel, entry.height);
        G_D3D9_ApiSurfaceUnlockRectDirect(level);
        return 0;
    }
    // The write path needs only a system-memory surface. It is filled from the temporary image,
    // and UpdateSurface then places it into the level.
    IDirect3DSurface9 *system = nullptr;
    if (FAILED(G_D3D9_ApiCreateOffscreenPlainSurfaceDirect(UINT(entry.width), UINT(entry.height), format,
                                                           D3DPOOL_SYSTEMMEM, &system, nullptr)))
        return WriteLogTextUtf16(L"ロック用テンポラリのシステムメモリ配置サーフェスの作成に失敗しました\n");
    bool sent = false;
    if (SUCCEEDED(G_D3D9_ApiSurfaceLockRectDirect(system, &locked, nullptr, 0))) {
        CopyRows(static_cast<uint8_t *>(locked.pBits), locked.Pitch, EntryPixels(graph, entry, bytesPerPixel),
                 graph->lockPitch, entry.width * bytesPerPixel, entry.height);
        G_D3D9_ApiSurfaceUnlockRectDirect(system);
        const POINT at = {entry.textureX, entry.textureY};
        // A null source rect sends the whole entry-sized surface, landing at (textureX, textureY)
        // in the piece's level.
        sent = SUCCEEDED(G_D3D9_ApiUpdateSurfaceDirect(system, nullptr, level, &at));
    }
    G_D3D9_ApiReleaseDirect(system);
    // Returns 0 only when the lock, copy and UpdateSurface all succeeded.
    return sent ? 0 : -1;
}

int FreeLockImage(GRAPHDATA *graph)
{
    // Always returns -1, so a failure path can return FreeLockImage(graph) directly. The
    // successful unlock calls it and ignores that value.
    QN_FREE(graph->lockPixels);
    graph->lockPixels = nullptr;
    return -1;
}

// The shadow map drawn into, null when the draw target is none.
SHADOWMAPDATA *DrawShadowMap() { return LookupShadowMap(GraphicsState.renderTargets[0], 0); }

IDirect3DSurface9 *ShadowMapSurface(const SHADOWMAPDATA *map)
{
    // Returns null when there is no map or the map has no back end.
    return map != nullptr && map->backEnd != nullptr ? static_cast<IDirect3DSurface9 *>(map->backEnd->surface) : nullptr;
}

} // namespace

// Priority order: shadow map, then the drawn graph's level for the selected face, then the screen.
// A shadow map without a back end yields null rather than the screen.
IDirect3DSurface9 *G_D3D9_DrawTargetSurface()
{
    if (const SHADOWMAPDATA *map = DrawShadowMap()) return ShadowMapSurface(map);
    if (const D3D9TexturePieceObjects *objects = FirstPieceObjects(DrawGraph()))
        if (IDirect3DSurface9 *level = LevelZero(objects, GraphicsState.renderTargetSurface[0])) return level;
    return ScreenSurface();
}

int G_D3D9_CheckDepthBufferGraph(int, GRAPHDATA *graph)
{
    // No graph is accepted as 0. A graph needs a render-target request, a first piece and its own
    // depth surface; otherwise the result is -1.
    if (graph == nullptr) return 0;
    const D3D9TexturePieceObjects *objects = FirstPieceObjects(graph);
    return graph->image->request.renderTarget && objects != nullptr && objects->depth != nullptr ? 0 : -1;
}

int G_D3D9_BindDepthBuffer()
{
    const D3D9DeviceStateRecord &d = D3D9DeviceState;
    const GraphicsStateRecord &g = GraphicsState;
    if (d.device == nullptr) return 0;
    // A depth-graph handle of 0 or less means none is set.
    GRAPHDATA *depthGraph = g.depthGraph > 0 ? LookupLoadedGraph(g.depthGraph) : nullptr;
    const D3D9TexturePieceObjects *depthObjects = FirstPieceObjects(depthGraph);
    IDirect3DSurface9 *surface = d.depthSurface;
    // The mask's work surface is screen-sized: it draws against the default depth buffer.
    GRAPHDATA *target = G_D3D9_ActiveMaskSurface() == nullptr ? DrawGraph() : nullptr;
    // Selection order: shadow map (its own depth, or none), active mask (the default depth
    // buffer), drawn graph, then screen. For a graph, the depth graph is used if it is at least as
    // large, else the graph's own depth, else nothing if the graph exceeds the default buffer. For
    // example, a 2048x1024 target over a 1024x768 buffer with no own depth gets null.
    if (const SHADOWMAPDATA *map = DrawShadowMap()) {
        surface = map->backEnd != nullptr ? static_cast<IDirect3DSurface9 *>(map->backEnd->depthSurface) : nullptr;
    } else if (G_D3D9_ActiveMaskSurface() != nullptr) {
        surface = d.depthSurface;
    } else if (target != nullptr) {
        const D3D9TexturePieceObjects *own = FirstPieceObjects(target);
        if (depthObjects != nullptr && depthGraph->width >= target->width && depthGraph->height >= target->height)
            surface = depthObjects->depth;
        else if (own != nullptr && own->depth != nullptr)
            surface = own->depth;
        else if (target->width > d.depthWidth || target->height > d.depthHeight)
            surface = nullptr;
    } else if (depthObjects != nullptr && depthGraph->width >= g.targetWidth && depthGraph->height >= g.targetHeight) {
        // On the screen, the depth graph is used only if it covers the whole target; otherwise the
        // default depth surface stays.
        surface = depthObjects->depth;
    }
    // A null surface here leaves the device drawing without a depth buffer.
    G_D3D9_ApiSetDepthStencilSurface(surface);
    return 0;
}

// Resolves by StretchRect from the multisample surface into the given face's level. It does
// nothing without a multisample surface or level, and always returns 0.
int G_D3D9_ResolveGraphMultisample(TEXTUREPIECE *piece, int surface)
{
    const D3D9TexturePieceObjects *objects = D3D9PieceObjects(piece);
    if (objects->multisample != nullptr && LevelZero(objects, surface) != nullptr)
        G_D3D9_ApiStretchRect(objects->multisample, nullptr, LevelZero(objects, surface), nullptr, D3DTEXF_NONE);
    return 0;
}

int G_D3D9_SetRenderTargetGraph(int, int previousSurface, int, GRAPHDATA *graph, GRAPHDATA *previousGraph,
                                SHADOWMAPDATA *shadowMap, SHADOWMAPDATA *)
{
    // Without a device the call fails; the clears and queries below answer 0 instead.
    if (D3D9DeviceState.device == nullptr) return -1;
    CommonOpening(true);
    // The graph being left has its multisample surface resolved first, so its texture holds what
    // was drawn into it.
    if (const D3D9TexturePieceObjects *previous = FirstPieceObjects(previousGraph))
        if (previous->multisample != nullptr)
            G_D3D9_ResolveGraphMultisample(previousGraph->drawList.pieces[0].piece, previousSurface);
    // Each later step overrides the one before: screen, then graph (multisample surface first),
    // then shadow map, then mask work surface.
    IDirect3DSurface9 *target = ScreenSurface();
    if (const D3D9TexturePieceObjects *objects = FirstPieceObjects(graph))
        target = objects->multisample != nullptr ? objects->multisample
                                                 : LevelZero(objects, GraphicsState.renderTargetSurface[0]);
    if (shadowMap != nullptr) target = ShadowMapSurface(shadowMap);
    // While a mask is active drawing goes into its work surface.
    if (IDirect3DSurface9 *work = G_D3D9_ActiveMaskSurface()) target = work;
    G_D3D9_SetRenderTarget(target, 0);
    // The depth buffer is bound again after every target change because its choice depends on the
    // new target's size.
    G_Hw_BindDepthBuffer();
    return 0;
}

int G_D3D9_SetRenderTargetSlot(int slot, int graph, int surface, int)
{
    GraphicsStateRecord &g = GraphicsState;
    // Slots are only available with the shader pipeline, and the slot must be below the slot
    // count.
    if (D3D9DeviceState.device == nullptr || !g.shaderPipeline) return -1;
    if (slot < 0 || slot >= g.renderTargetSlotCount) return -1;
    CommonOpening(true);
    // Whatever graph the slot held before is resolved before it is replaced.
    if (GRAPHDATA *current = LookupLoadedGraph(g.renderTargets[slot]))
        if (const D3D9TexturePieceObjects *objects = FirstPieceObjects(current))
            if (objects->multisample != nullptr)
                G_D3D9_ResolveGraphMultisample(current->drawList.pieces[0].piece, g.renderTargetSurface[slot]);
    if (GRAPHDATA *record = LookupLoadedGraph(graph)) {
        const D3D9TexturePieceObjects *objects = FirstPieceObjects(record);
        // A graph that is not a render target, or has no first piece, fails with the slot left
        // unchanged.
        if (!record->image->request.renderTarget || objects == nullptr) return -1;
        G_D3D9_SetRenderTarget(objects->multisample != nullptr ? objects->multisample : LevelZero(objects, surface),
                               slot);
        return 0;
    }
    // An unknown or zero graph empties the slot, both in the recorded state and on the device.
    g.renderTargets[slot] = 0;
    g.renderTargetSurface[slot] = 0;
    G_D3D9_SetRenderTarget(nullptr, slot);
    return 0;
}

int G_D3D9_ClearZBuffer(const RECT *rect)
{
    if (D3D9DeviceState.device == nullptr) return 0;
    CommonOpening(false);
    // Without a depth surface nothing is cleared, but the call still answers 0.
    if (D3D9DeviceState.depthSurface == nullptr) return 0;
    // The whole-target viewport makes rect coordinates target coordinates. The draw-area viewport
    // is put back afterwards.
    SetWholeTargetViewport();
    ClearRect(rect, D3DCLEAR_ZBUFFER, 0);
    RestoreDrawAreaViewport();
    return 0;
}

int G_D3D9_ClearDrawTarget(const RECT *rect)
{
    const GraphicsStateRecord &g = GraphicsState;
    if (D3D9DeviceState.device == nullptr) return 0;
    CommonOpening(false);
    // A clear reaches the real target, not the mask's work surface.
    IDirect3DSurface9 *work = G_D3D9_ActiveMaskSurface();
    if (work != nullptr) G_D3D9_SetRenderTarget(G_D3D9_DrawTargetSurface(), 0);
    SetWholeTargetViewport();
    // Alpha is 0, and only the low 8 bits of each channel are kept. For example, a red value of
    // 0x1FF becomes 0xFF.
    const D3DCOLOR background = D3DCOLOR_ARGB(0, g.clearColor[0] & 0xFF, g.clearColor[1] & 0xFF,
                                              g.clearColor[2] & 0xFF);
    ClearRect(rect, D3DCLEAR_TARGET, background);
    // Depth is cleared over the same rectangle, but only when a depth surface exists.
    if (D3D9DeviceState.depthSurface != nullptr) ClearRect(rect, D3DCLEAR_ZBUFFER, 0);
    if (work != nullptr) G_D3D9_SetRenderTarget(work, 0);
    RestoreDrawAreaViewport();
    return 0;
}

int G_D3D9_CopyZBufferImage(GRAPHDATA *source, GRAPHDATA *destination)
{
    // Only depth surfaces of equal size on drawable images without
    // multisampling can be copied.
    auto copyable = [](const GRAPHDATA *graph) {
        const D3D9TexturePieceObjects *objects = FirstPieceObjects(graph);
        return objects != nullptr && objects->depth != nullptr && graph->image->request.renderTarget &&
               graph->image->request.multisampleCount == 0;
    };
    if (D3D9DeviceState.device == nullptr || !copyable(source) || !copyable(destination)) return -1;
    const TEXTUREPIECE *from = source->drawList.pieces[0].piece, *to = destination->drawList.pieces[0].piece;
    // Sizes are compared on piece 0's texture dimensions. Any difference fails before anything is
    // flushed.
    if (from->textureWidth != to->textureWidth || from->textureHeight != to->textureHeight) return -1;
    G_Hw_FlushVertexBatch(0);
    G_D3D9_EndSceneIfNeeded();
    // A failed StretchRect is logged, and the log call's result is returned.
    if (FAILED(G_D3D9_ApiStretchRect(D3D9PieceObjects(from)->depth, nullptr, D3D9PieceObjects(to)->depth, nullptr,
                                     D3DTEXF_NONE)))
        return WriteLogTextUtf16(L"Zバッファーイメージの転送に失敗しました\n");
    return 0;
}

int G_D3D9_QueryMultiSampleLevels(int samples)
{
    // Needs the Direct3D object, not the device, so it can be asked before a device exists.
    if (D3D9DeviceState.object == nullptr) return -1;
    const int index = SelectDrawableGraphFormatIndex();
    const D3DFORMAT *formats = D3D9DeviceState.textureFormats.formats;
    // The chosen format index must be in the table and name a known format.
    if (index < 0 || index >= D3D9_TEXTURE_FORMAT_COUNT || formats[index] == D3DFMT_UNKNOWN) return -1;
    // The sample count is capped at 16; for example, 32 becomes 16.
    int count = samples > 16 ? 16 : samples;
    // The quality is passed in and out of the finder, and the value the finder leaves is returned.
    int quality = 10000;
    if (G_D3D9_FindMultiSampleQuality(formats[index], &count, &quality, 1) < 0) return -1;
    return quality;
}

int G_D3D9_LockDrawTarget(const RECT *rect, BASEIMAGE *image, int, GRAPHDATA *graph, int surface, int, int readOnly,
                          int piece)
{
    D3D9DeviceStateRecord &d = D3D9DeviceState;
    // Only one lock may be outstanding. A staging surface or a locked surface still set means the
    // previous lock was not undone.
    if (d.device == nullptr || d.lockStagingSurface != nullptr || d.lockedSurface != nullptr) return -1;
    CommonOpening(false);
    IDirect3DSurface9 *source = ScreenSurface();
    D3DFORMAT format = d.screenFormat;
    // Only the screen can be locked directly, and only when backBufferLock is set. Graph pieces
    // always go through a copy.
    bool direct = d.backBufferLock != 0;
    if (graph != nullptr) {
        // The piece index must lie within the image's hardware piece count.
        if (piece < 0 || piece >= graph->image->hardware.pieceCount) return -1;
        const D3D9TexturePieceObjects *objects = D3D9PieceObjects(&OrigImagePieces(graph->image)[piece]);
        source = objects->multisample != nullptr ? objects->multisample : LevelZero(objects, surface);
        format = G_D3D9_ImageTableFormat(graph->image);
        direct = false;
    }
    const COLORFORMAT *colorFormat = G_D3D9_GetFormatColorData(format);
    if (source == nullptr || colorFormat == nullptr) return -1;
    const DWORD flags = readOnly ? D3DLOCK_READONLY : 0;
    // Width and height come from the rect; for example, {0,0,640,480} gives 640x480.
    const int width = rect->right - rect->left, height = rect->bottom - rect->top;
    D3DLOCKED_RECT locked = {};
    // If the direct lock fails, the copy path below is taken instead of failing.
    if (direct && SUCCEEDED(G_D3D9_ApiSurfaceLockRectDirect(source, &locked, rect, flags))) {
        d.lockedSurface = source;
    } else {
        IDirect3DSurface9 *copy = nullptr;
        if (FAILED(G_D3D9_ApiCreateRenderTargetDirect(static_cast<UINT>(width), static_cast<UINT>(height), format,
                                                D3DMULTISAMPLE_NONE, 0, FALSE, &copy, nullptr)))
            return WriteLogTextUtf16(L"バックバッファロック用描画可能サーフェスの作成に失敗しました\n");
        // The staging surface comes from a pool by index. The index is kept so the unlock can
        // release it.
        const int index = G_D3D9_WaitStagingSurface(width, height, format, 0);
        if (index < 0) {
            G_D3D9_ApiReleaseDirect(copy);
            return WriteLogTextUtf16(L"バックバッファロック用システムメモリサーフェスの作成に失敗しました\n");
        }
        IDirect3DSurface9 *staging = D3D9StagingPool.surfaces[index].surface;
        // The chain short-circuits, so a failed step skips the rest. The staging index is then
        // released and -1 is returned.
        const bool copied = SUCCEEDED(G_D3D9_ApiStretchRect(source, rect, copy, nullptr, D3DTEXF_NONE)) &&
                            SUCCEEDED(G_D3D9_ApiGetRenderTargetData(copy, staging)) &&
                            SUCCEEDED(G_D3D9_ApiSurfaceLockRectDirect(staging, &locked, nullptr, flags));
        G_D3D9_ApiReleaseDirect(copy);
        if (!copied) {
            G_D3D9_ReleaseStagingSurface(index, 0);
            return -1;
        }
        // Recording the staging surface marks the lock as outstanding and tells the unlock which
        // path to undo.
        d.lockStagingSurface = staging;
        d.lockStagingIndex = index;
    }
    *image = {};
    image->format = *colorFormat;
    image->width = width;
    image->height = height;
    image->pitch = locked.Pitch;
    image->pixels = locked.pBits;
    return 0;
}

int G_D3D9_UnlockDrawTarget()
{
    D3D9DeviceStateRecord &d = D3D9DeviceState;
    // A staging lock is undone first, and its index is reset to -1. Otherwise a direct lock is
    // undone; with neither, nothing happens.
    if (d.lockStagingSurface != nullptr) {
        G_D3D9_ApiSurfaceUnlockRectDirect(d.lockStagingSurface);
        G_D3D9_ReleaseStagingSurface(d.lockStagingIndex, 0);
        d.lockStagingSurface = nullptr;
        d.lockStagingIndex = -1;
    } else if (d.lockedSurface != nullptr) {
        G_D3D9_ApiSurfaceUnlockRectDirect(d.lockedSurface);
        d.lockedSurface = nullptr;
    }
    return 0;
}

float *G_D3D9_ReadPixelF(float *color, int x, int y)
{
    // -1 in all four channels marks failure, and G_D3D9_ReadPixel tests for exactly that.
    color[0] = color[1] = color[2] = color[3] = -1.0f;
    CommonOpening(false);
    const RECT one = {x, y, x + 1, y + 1};
    BASEIMAGE pixel = {};
    // A one-pixel rectangle is locked and read. If the lock fails, the -1 marker is returned.
    if (LockTargetScreenPixels(&one, &pixel, -1, 0, 0, 1, 0) < 0) return color;
    const COLORFORMAT &f = pixel.format;
    if (f.floatFlag) {
        for (int n = 0; n < 4; ++n) {
            // Channels the format lacks read as 1.0; for example, a two-channel float format gives
            // 1.0 for color[2] and color[3].
            if (n >= f.channelCount) {
                color[n] = 1.0f;
            } else if (f.channelBits == 16) {
                color[n] = HalfFloatToFloat(static_cast<const uint16_t *>(pixel.pixels)[n]);
            } else {
                color[n] = static_cast<const float *>(pixel.pixels)[n];
            }
        }
    } else {
        // Formats of 2 bytes per pixel are read as 16 bits, all others as 32. The unpacked 0..255
        // channels are then scaled to 0..1.
        const uint32_t value = f.bytesPerPixel == 2 ? *static_cast<const uint16_t *>(pixel.pixels)
                                                    : *static_cast<const uint32_t *>(pixel.pixels);
        int r = 0, g = 0, b = 0, a = 0;
        UnpackFormatColor(&f, value, &r, &g, &b, &a);
        color[0] = r / 255.0f;
        color[1] = g / 255.0f;
        color[2] = b / 255.0f;
        color[3] = a / 255.0f;
    }
    UnlockTargetScreenPixels();
    return color;
}

int G_D3D9_ReadPixel(int x, int y)
{
    float color[4];
    G_D3D9_ReadPixelF(color, x, y);
    // Returns -1 only when all four channels hold the failure marker.
    if (color[0] == -1.0f && color[1] == -1.0f && color[2] == -1.0f && color[3] == -1.0f) return -1;
    // Packs the pixel as 0xFFRRGGBB with alpha forced to 255. For example, (1, 0.5, 0) gives
    // 0xFFFF7F00.
    return static_cast<int>(0xFF000000u | uint32_t(ToByte(color[0])) << 16 | uint32_t(ToByte(color[1])) << 8 |
                            uint32_t(ToByte(color[2])));
}

int G_D3D9_LockGraphPixels(GRAPHDATA *graph, const COLORFORMAT **format, int writeOnly)
{
    if (D3D9DeviceState.device == nullptr || graph == nullptr || graph->image == nullptr) return -1;
    CommonOpening(false);
    const D3DFORMAT tableFormat = G_D3D9_ImageTableFormat(graph->image);
    const COLORFORMAT *colorFormat = G_D3D9_GetFormatColorData(tableFormat);
    if (colorFormat == nullptr || colorFormat->bytesPerPixel == 0) return -1;
    const int bytesPerPixel = colorFormat->bytesPerPixel;
    // The temporary image is tightly packed. For example, 300x200 at 4 bytes per pixel gives pitch
    // 1200 and 240000 bytes.
    graph->lockPitch = graph->width * bytesPerPixel;
    graph->lockPixels = QN_ALLOC(size_t(graph->lockPitch) * size_t(graph->height));
    if (graph->lockPixels == nullptr)
        return WriteLogTextUtf16(L"ロック用テンポラリイメージ格納用メモリの確保に失敗しました\n");
    // In write-only mode nothing is read back, so the image is not filled from the device.
    if (!writeOnly)
        for (int n = 0; n < graph->drawList.count; ++n)
            if (ReadEntry(graph, graph->drawList.pieces[n], tableFormat, bytesPerPixel) < 0) return FreeLockImage(graph);
    *format = colorFormat;
    return 0;
}

int G_D3D9_UnlockGraphPixels(GRAPHDATA *graph)
{
    // Without an outstanding graph lock there is nothing to write back.
    if (graph == nullptr || graph->lockPixels == nullptr) return -1;
    // Without a device the image is discarded and the call answers -1.
    if (D3D9DeviceState.device == nullptr) return FreeLockImage(graph);
    CommonOpening(false);
    const D3DFORMAT tableFormat = G_D3D9_ImageTableFormat(graph->image);
    const int bytesPerPixel = G_D3D9_GetFormatColorData(tableFormat)->bytesPerPixel;
    // Every entry is written back. The first failure frees the image, leaves the later entries
    // unwritten, and answers -1.
    for (int n = 0; n < graph->drawList.count; ++n)
        if (WriteEntry(graph, graph->drawList.pieces[n], tableFormat, bytesPerPixel) < 0) return FreeLockImage(graph);
    FreeLockImage(graph);
    return 0;
}

int G_D3D9_CopyMovieFrame(GRAPHDATA *graph, void *frameSurface)
{
    // A movie that has no frame surface yet copies nothing.
    if (D3D9DeviceState.device == nullptr || frameSurface == nullptr || graph == nullptr) return -1;
    // Only the first piece is filled. The used rectangle is copied to the same place in its level
    // 0.
    TEXTUREPIECE *piece = OrigImagePieces(graph->image);
    IDirect3DSurface9 *level = D3D9PieceObjects(piece)->faces[0];
    // A piece without a level copies nothing but still answers 0.
    if (level == nullptr) return 0;
    const RECT used = {0, 0, piece->usedWidth, piece->usedHeight};
    G_D3D9_ApiStretchRect(static_cast<IDirect3DSurface9 *>(frameSurface), &used, level, &used, D3DTEXF_NONE);
    return 0;
}

} // namespace Quarn
