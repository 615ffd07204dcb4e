// The Direct3D 9 vertex batch: every batched 2D primitive and every batched
// 3D primitive waits here, in static stores per (group, kind), until
// something forces it out with one DrawPrimitiveUP: another group or
// primitive type, a full store, or a flush (which every state setter,
// target change, presentation and upload runs before it changes anything).
// Also the draw-settings setters that the blend programme reads. The batching draws append through
// G_D3D9_BatchAppend; the front end flushes through G_Hw_FlushVertexBatch.

#include "Windows/D3D9/QnD3D9DrawPrep.h"

#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsState.h"
#include "Quarn/QnLibraryFlags.h"
#include "Windows/D3D9/QnD3D9.h"

#include <cstring>

namespace Quarn {

namespace {

// The stores: 2D untextured holds 3225 vertices of 20 bytes; both 3D kinds
// share one store.
struct BatchStoreRecord {
    alignas(16) uint8_t untextured2D[64512];
    alignas(16) uint8_t textured2D[65536];
    alignas(16) uint8_t blend2D[65536];
    alignas(16) uint8_t shared3D[65536];
};
BatchStoreRecord BatchStore;

// Offsets of z, rhw and the second colour in a pre-transformed vertex.
constexpr int Z_OFFSET = 8, RHW_OFFSET = 12, SPECULAR_OFFSET = 20;

void DrawPending()
{
    D3D9VertexBatchRecord &b = D3D9VertexBatch;
    G_D3D9_SelectVertexType(D3D9BatchVertexType[b.group][b.kind]);
    G_D3D9_ApiDrawPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(b.primitiveType),
                              static_cast<UINT>(D3D9PrimitiveCount(b.primitiveType, b.vertexCount)),
                              b.storage[b.group][b.kind], static_cast<UINT>(D3D9BatchStride[b.group][b.kind]));
}

void Restart()
{
    D3D9VertexBatchRecord &b = D3D9VertexBatch;
    b.vertexCount = 0;
    b.cursor = b.storage[b.group][b.kind];
}

void PutFloat(uint8_t *at, float value) { std::memcpy(at, &value, sizeof value); }

} // namespace

const int32_t D3D9BatchVertexType[D3D9_BATCH_GROUPS][D3D9_BATCH_KINDS] = {{1, 2, 3}, {5, 6, 0}};
const int32_t D3D9BatchStride[D3D9_BATCH_GROUPS][D3D9_BATCH_KINDS] = {{20, 28, 40}, {16, 24, 0}};
const int32_t D3D9BatchCapacity[D3D9_BATCH_GROUPS][D3D9_BATCH_KINDS] = {{3225, 2340, 1638}, {4096, 2730, 0}};

D3D9VertexBatchRecord D3D9VertexBatch = {
    0, 0, 1, D3DPT_POINTLIST, BatchStore.textured2D,
    {{BatchStore.untextured2D, BatchStore.textured2D, BatchStore.blend2D}, {BatchStore.shared3D, BatchStore.shared3D,
                                                                          nullptr}},
    0, 0xFFFFFFFFu};

int D3D9PrimitiveCount(int primitiveType, int vertexCount)
{
    switch (primitiveType) {
    case D3DPT_POINTLIST: return vertexCount;
    case D3DPT_LINELIST: return vertexCount / 2;
    case D3DPT_LINESTRIP: return vertexCount - 1;
    case D3DPT_TRIANGLELIST: return vertexCount / 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return vertexCount - 2;
    default: return 0;
    }
}

uint8_t *G_D3D9_BatchAppend(int group, int primitiveType, int count)
{
    D3D9VertexBatchRecord &b = D3D9VertexBatch;
    if (group < 0 || group >= D3D9_BATCH_GROUPS || b.storage[group][b.kind] == nullptr) return nullptr;
    // The pending vertices must stay one short of the capacity.
    if (b.group != group || b.primitiveType != primitiveType ||
        b.vertexCount + count >= D3D9BatchCapacity[group][b.kind]) {
        if (b.vertexCount != 0) DrawPending();
        b.group = group;
        b.primitiveType = primitiveType;
        Restart();
        if (count >= D3D9BatchCapacity[group][b.kind]) return nullptr;
    }
    uint8_t *at = b.cursor;
    b.cursor += count * D3D9BatchStride[group][b.kind];
    b.vertexCount += count;
    return at;
}

int G_D3D9_FlushVertexBatchOnMainThread(MainThreadRequest *) { return G_D3D9_FlushVertexBatch(-1, 0); }

int G_D3D9_FlushVertexBatch(int, int postToMainThread)
{
    if (postToMainThread) {
        MainThreadRequest request = {G_D3D9_FlushVertexBatchOnMainThread, 0, 0};
        return RunOnMainThread(&request);
    }
    if (!G_D3D9_ApiHasDevice()) return -1;
    D3D9VertexBatchRecord &b = D3D9VertexBatch;
    // A quitting program's last vertices are dropped, as are those of a
    // blend draw that shows nothing.
    if (b.vertexCount != 0 && !IsQuitRequested()) {
        if (!D3D9DeviceState.inScene) {
            G_D3D9_BeginSceneIfNeeded();
            D3D9StateCache.lastDrawFlags = 0;
        }
        if (!b.skip) DrawPending();
    }
    Restart();
    return 0;
}

int G_D3D9_ResetVertexBatch()
{
    D3D9VertexBatchRecord &b = D3D9VertexBatch;
    for (int kind = 0; kind < D3D9_BATCH_KINDS; ++kind) {
        const int stride = D3D9BatchStride[0][kind];
        for (int v = 0; v < D3D9BatchCapacity[0][kind]; ++v) {
            uint8_t *vertex = b.storage[0][kind] + v * stride;
            PutFloat(vertex + Z_OFFSET, 0.0f);
            PutFloat(vertex + RHW_OFFSET, 1.0f);
            if (kind == 2) std::memset(vertex + SPECULAR_OFFSET, 0xFF, 4);
        }
    }
    b.skip = 0;
    b.drawColor = 0xFFFFFFFFu;
    b.vertexCount = 0;
    b.kind = 1;
    b.cursor = b.storage[0][1];
    return 0;
}

// One point at (0, 0) pending as a 2D point list.
int G_D3D9_PrimeVertexBatch()
{
    D3D9VertexBatchRecord &b = D3D9VertexBatch;
    b.vertexCount = 0;
    b.group = 0;
    b.primitiveType = D3DPT_POINTLIST;
    b.cursor = b.storage[0][b.kind];
    std::memset(b.cursor, 0, 3 * sizeof(float));
    b.cursor += 20;
    b.vertexCount = 1;
    return 0;
}

uint32_t D3D9PackedDrawColor()
{
    const GraphicsStateRecord &g = GraphicsState;
    const uint32_t alpha = g.blendMode != 0 || g.paramAsAlpha ? static_cast<uint32_t>(g.blendParam) & 0xFF : 255u;
    return alpha << 24 | (g.brightColor & 0xFFFFFF);
}

// The four front-end entries that change what the packed colour is made of.
int G_D3D9_ApplyAlphaTest(int, int) { return D3D9VertexBatch.drawColor = D3D9PackedDrawColor(), 0; }
int G_D3D9_ApplyBlendMode(int, int) { return D3D9VertexBatch.drawColor = D3D9PackedDrawColor(), 0; }
int G_D3D9_RefreshDrawColor(uint32_t) { return D3D9VertexBatch.drawColor = D3D9PackedDrawColor(), 0; }
int G_D3D9_ApplyDrawBright(int, int, int) { return D3D9VertexBatch.drawColor = D3D9PackedDrawColor(), 0; }

int G_D3D9_DropBatchVertices()
{
    Restart();
    return 0;
}

// ---- Draw settings -----------------------------------------------------------------------------

namespace {

// The common rule: a real change flushes (unless the caller says not to),
// stores, and marks the draw settings and the blend programme.
int DrawSetting(bool same, bool flush, void (*store)(const void *), const void *value)
{
    D3D9StateCacheRecord &c = D3D9StateCache;
    if (!G_D3D9_ApiHasDevice()) return -1;
    if (same && !c.refreshAll) return 0;
    if (flush) G_Hw_FlushVertexBatch(0);
    store(value);
    c.dirty = 1;
    c.blendStagesStale = 1;
    return 0;
}

void StoreInt(int32_t &field, const void *value) { field = *static_cast<const int *>(value); }

} // namespace

namespace {

// The texture setters: a change rebinds the textures, and going between
// none and one rebuilds the programme. While states are re-sent they do not
// flush. -1 without a device, 1 when the texture changed, else 0.
int ChangeTexture(IDirect3DBaseTexture9 *&field, IDirect3DBaseTexture9 *texture)
{
    D3D9StateCacheRecord &c = D3D9StateCache;
    if (!G_D3D9_ApiHasDevice()) return -1;
    if (field == texture && !c.refreshAll) return 0;
    if (!c.refreshAll) G_Hw_FlushVertexBatch(0);
    if ((field == nullptr) != (texture == nullptr)) c.blendStagesStale = 1;
    field = texture;
    c.texturesStale = 1;
    c.dirty = 1;
    return 1;
}

} // namespace

int G_D3D9_SetDrawTexture(IDirect3DBaseTexture9 *texture)
{
    return ChangeTexture(D3D9StateCache.drawTexture, texture) < 0 ? -1 : 0;
}

int G_D3D9_SetDrawBlendTexture(IDirect3DBaseTexture9 *texture, int width, int height)
{
    D3D9StateCacheRecord &c = D3D9StateCache;
    const int changed = ChangeTexture(c.blendTexture, texture);
    if (changed <= 0) return changed;
    if (texture != nullptr) {
        c.blendTextureWidth = static_cast<float>(width);
        c.blendTextureHeight = static_cast<float>(height);
        c.blendTextureInverseWidth = 1.0f / static_cast<float>(width);
        c.blendTextureInverseHeight = 1.0f / static_cast<float>(height);
    }
    return 0;
}

int G_D3D9_SetBlendGraphParam(int kind, const int *params)
{
    D3D9StateCacheRecord &c = D3D9StateCache;
    bool same = c.blendGraphKind == kind;
    if (kind == 0) same = same && c.blendGraphMix == params[0];
    if (kind == 1) same = same && c.blendGraphBorder == params[0] && c.blendGraphRange == params[1];
    struct Value {
        int kind;
        const int *params;
    } value = {kind, params};
    return DrawSetting(same, !c.refreshAll, [](const void *v) {
        const Value &p = *static_cast<const Value *>(v);
        D3D9StateCacheRecord &cache = D3D9StateCache;
        cache.blendGraphKind = p.kind;
        if (p.kind == 0) cache.blendGraphMix = p.params[0];
        if (p.kind == 1) cache.blendGraphBorder = p.params[0], cache.blendGraphRange = p.params[1];
    }, &value);
}

int G_D3D9_SetDrawAlphaTest(int function, int reference)
{
    const D3D9StateCacheRecord &c = D3D9StateCache;
    const int values[2] = {function, reference};
    return DrawSetting(c.userAlphaTestFunc == function && c.userAlphaTestRef == reference, true,
                       [](const void *v) {
                           const int *p = static_cast<const int *>(v);
                           D3D9StateCache.userAlphaTestFunc = p[0];
                           D3D9StateCache.userAlphaTestRef = p[1];
                       },
                       values);
}

int G_D3D9_SetDrawBlendMode(int mode, int alphaTest, int alphaBlend)
{
    const D3D9StateCacheRecord &c = D3D9StateCache;
    const int values[3] = {mode, alphaTest, alphaBlend};
    return DrawSetting(c.blendMode == mode && c.alphaTestForTransparency == alphaTest &&
                           c.alphaBlendForTransparency == alphaBlend,
                       true,
                       [](const void *v) {
                           const int *p = static_cast<const int *>(v);
                           D3D9StateCache.blendMode = p[0];
                           D3D9StateCache.alphaTestForTransparency = p[1];
                           D3D9StateCache.alphaBlendForTransparency = p[2];
                       },
                       values);
}

int G_D3D9_SetDrawIgnoreTextureColor(int flag)
{
    return DrawSetting(D3D9StateCache.ignoreTextureColor == flag, true,
                       [](const void *v) { StoreInt(D3D9StateCache.ignoreTextureColor, v); }, &flag);
}

int G_D3D9_SetDrawModulateAlpha(int flag)
{
    return DrawSetting(D3D9StateCache.modulateAlpha == flag, true,
                       [](const void *v) { StoreInt(D3D9StateCache.modulateAlpha, v); }, &flag);
}

int G_D3D9_SetDrawModulateColor(int flag)
{
    return DrawSetting(D3D9StateCache.modulateColor == flag, true,
                       [](const void *v) { StoreInt(D3D9StateCache.modulateColor, v); }, &flag);
}

} // namespace Quarn
