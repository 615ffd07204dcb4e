// The Direct3D 11 back end's bound-state copy and its setters. Every piece
// of device state that drawing changes passes through here: the setter
// compares with the copy and sends nothing when the value is already bound;
// a real change first flushes the pending vertex batch (so queued vertices
// keep the old state) and raises the batch's states-changed flag. Render,
// depth and sampler settings only edit the cache descriptions (resolved
// before the next draw by G_D3D11_ApplyPendingStates); 2D drawing constants
// go into base constant buffer 4. Also here: the re-send of everything
// (after start-up, a refresh or a device re-creation) and the packed draw
// colour of 2D vertices. Called by the rest of this folder and by the front
// end's dispatchers; main thread only.

#include "Windows/D3D11/QnD3D11State.h"

#include "Base/QnLibraryFlags.h"
#include "Graphics/QnGraphicsState.h"
#include "Graphics/QnGraph.h"
#include "Windows/D3D11/QnD3D11Texture.h"
#include "Graphics/QnGraphicsShader.h"
#include "Filter/QnGraphFilter.h"
#include "Quarn/QnGraphics3D.h"
#include "Quarn/QnWindow.h"

#include <cfloat>
#include <cstring>

namespace Quarn {

// Mirrors of bound device objects, the vertex batch, draw-mode flags and the lost/restore
// callbacks live in these four records. Every setter below reads and writes them through one
// pattern: compare with the mirror, flush, store, then send or mark a cache dirty. The refreshAll
// flag in D3D11BoundState turns that pattern into a re-send, because every "already bound" test
// fails while it is raised. G_D3D11_StateRefreshAll raises it, replays the stored values through
// the same setters, and lowers it. ResetDeviceStates first writes defaults into the caches, and
// RestoreDeviceStates first replays GraphicsState values; both end in that refresh.
D3D11BoundStateRecord D3D11BoundState = {};
D3D11VertexBatchRecord D3D11VertexBatch = {};
D3D11DrawModeRecord D3D11DrawMode = {};
Direct3DCallbacksRecord D3D11Callbacks = {};

namespace {

// Most setters answer -1 when this holds.
bool NoDevice() { return D3D11DeviceState.device == nullptr; }
// While raised, each comparison below counts as a difference, so stored values go to the device
// again.
bool RefreshAll() { return D3D11BoundState.refreshAll != 0; }
void FlushUnlessRefresh()
{
    // No per-setter flush during a refresh; G_D3D11_StateRefreshAll flushes once before its
    // re-sends.
    if (!RefreshAll()) G_Hw_FlushVertexBatch(0);
}

// The common rule: -1 without a device; 0 when the value is bound already
// (outside a refresh-all); else flush, store, make the effect and, unless
// told otherwise, raise the states-changed flag.
template <class T, class Effect> int SetCompared(T &copy, const T &value, Effect effect, bool raiseChanged = true)
{
    if (NoDevice()) return -1;
    // Uses T's operator==, so enum and BOOL fields compare by value. Example: setting FillMode to
    // the same value twice returns 0 the second time and touches nothing.
    if (copy == value && !RefreshAll()) return 0;
    FlushUnlessRefresh();
    copy = value;
    // Runs after the copy is stored, so an effect that reads the copy sees the new value.
    effect();
    // The alpha-test setters pass false: their values reach the shader through constant buffer 4,
    // not through the draw preparation.
    if (raiseChanged) D3D11DrawMode.statesChanged = 1;
    return 0;
}

// A cache-description field: the cache becomes dirty.
template <class T> int SetCacheField(T &field, T value, int32_t &dirty)
{
    // dirty is captured by reference and set only when the value differs or a refresh is running.
    // The cache is rebuilt when G_D3D11_ApplyPendingStates next runs.
    return SetCompared(field, value, [&] { dirty = 1; });
}

// ---- Samplers ---------------------------------------------------------------------------------------

D3D11SamplerStateCacheRecord &Samplers() { return D3D11SamplerStateCache; }

// The per-slot flag says which sampler to rebuild; anyDirty lets G_D3D11_ApplyPendingStates test a
// single flag before looking at the slots.
void MarkSampler(int slot)
{
    Samplers().dirty[slot] = 1;
    Samplers().anyDirty = 1;
}

// One sampler field over one slot (0-15) or all (-1): compare, flush, store
// where it differs, mark the slots. Holds(desc) says the slot has the value,
// Store(desc) writes it.
template <class Holds, class Store> int SetSamplerField(int slot, Holds holds, Store store)
{
    // Callers keep slot below D3D11_SAMPLER_SLOTS; a negative slot means every slot.
    D3D11SamplerStateCacheRecord &s = Samplers();
    if (slot >= 0) {
        if (holds(s.descs[slot]) && !RefreshAll()) return 0;
        FlushUnlessRefresh();
        store(s.descs[slot]);
        MarkSampler(slot);
    } else {
        // The all-slot case returns early only when every slot already holds the value.
        bool all = true;
        for (const D3D11_SAMPLER_DESC &desc : s.descs) all = all && holds(desc);
        if (all && !RefreshAll()) return 0;
        FlushUnlessRefresh();
        // Only slots that differ are stored and marked. Example: if slots 0 and 3 differ, only
        // those two become dirty and are rebuilt.
        for (int i = 0; i < D3D11_SAMPLER_SLOTS; ++i) {
            if (holds(s.descs[i]) && !RefreshAll()) continue;
            store(s.descs[i]);
            MarkSampler(i);
        }
    }
    // Raised whenever any slot was written or a refresh forced the write.
    D3D11DrawMode.statesChanged = 1;
    return 0;
}

// Bit flags let one call edit any mix of U, V and W in one pass; 7 means all three.
enum AddressFields { ADDRESS_U = 1, ADDRESS_V = 2, ADDRESS_W = 4 };

int SetAddress(int mode, int slot, int fields)
{
    // The mode is cast straight to D3D11_TEXTURE_ADDRESS_MODE, so callers use its numbering: 1
    // wrap, 2 mirror, 3 clamp, 4 border. A slot above 15 is refused; a negative slot means all
    // slots.
    if (NoDevice() || slot > 15) return -1;
    const auto mode11 = static_cast<D3D11_TEXTURE_ADDRESS_MODE>(mode);
    return SetSamplerField(
        slot,
        [&](const D3D11_SAMPLER_DESC &d) {
            // Only the selected axes are checked. Example: with fields = ADDRESS_U, a slot whose
            // AddressU already equals the mode counts as holding it, whatever its V and W are.
            return (!(fields & ADDRESS_U) || d.AddressU == mode11) && (!(fields & ADDRESS_V) || d.AddressV == mode11) &&
                   (!(fields & ADDRESS_W) || d.AddressW == mode11);
        },
        [&](D3D11_SAMPLER_DESC &d) {
            if (fields & ADDRESS_U) d.AddressU = mode11;
            if (fields & ADDRESS_V) d.AddressV = mode11;
            if (fields & ADDRESS_W) d.AddressW = mode11;
        });
}

// ---- Render targets -----------------------------------------------------------------------------

D3D11_TEXTURE2D_DESC DescOf(ID3D11Texture2D *texture)
{
    // A null texture yields an all-zero description with width and height 0.
    D3D11_TEXTURE2D_DESC desc = {};
    if (texture != nullptr) G_D3D11_ApiTexture2DGetDesc(texture, &desc);
    return desc;
}

// The viewport of a target bound to slot 0: the size of the view's mip level.
void ViewportFromTarget(ID3D11Texture2D *texture, ID3D11RenderTargetView *view)
{
    // Other view dimensions, and a null view, keep mip 0 and so use the full texture size.
    int mip = 0;
    if (view != nullptr) {
        D3D11_RENDER_TARGET_VIEW_DESC viewDesc = {};
        G_D3D11_ApiRenderTargetViewGetDesc(view, &viewDesc);
        if (viewDesc.ViewDimension == D3D11_RTV_DIMENSION_TEXTURE2D) mip = static_cast<int>(viewDesc.Texture2D.MipSlice);
        else if (viewDesc.ViewDimension == D3D11_RTV_DIMENSION_TEXTURE2DARRAY)
            mip = static_cast<int>(viewDesc.Texture2DArray.MipSlice);
    }
    const D3D11_TEXTURE2D_DESC desc = DescOf(texture);
    int width = 0;
    int height = 0;
    CalcMipLevelSize(static_cast<int>(desc.Width), static_cast<int>(desc.Height), mip, &width, &height);
    // The rectangle setter takes right and bottom edges, so with left and top at 0 the mip's width
    // and height serve as those edges.
    G_D3D11_StateSetViewportRect(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height));
}

// Maps the front end's numbering to D3D11 cull modes: 1 gives back, 2 gives front, anything else
// gives none.
int CullFromFront(int mode) { return mode == 1 ? D3D11_CULL_BACK : mode == 2 ? D3D11_CULL_FRONT : D3D11_CULL_NONE; }
// The inverse of CullFromFront for the three D3D11 modes, so a refresh can send the cached cull
// mode back through G_D3D11_StateSetCullMode unchanged.
int FrontFromCull(int cull) { return cull == D3D11_CULL_FRONT ? 2 : cull == D3D11_CULL_BACK ? 1 : 0; }

} // namespace

// ---- Bound objects -------------------------------------------------------------------------------------

int G_D3D11_StateSetShaderResources(int first, int count, ID3D11ShaderResourceView *const *views)
{
    // Binds pixel-stage views only. There is no batch flush and no statesChanged, and first +
    // count must stay inside the shaderResources array.
    if (NoDevice()) return -1;
    if (count <= 0) return 0;
    D3D11BoundStateRecord &b = D3D11BoundState;
    int firstChange = -1;
    int lastChange = -1;
    for (int i = 0; i < count; ++i) {
        // Example: with first = 2 and count = 4, suppose slots 3 and 5 change. Then firstChange =
        // 1 and lastChange = 3, so one call sends slots 3 to 5 from views + 1, and slot 4 goes
        // again unchanged.
        if (b.shaderResources[first + i] == views[i] && !RefreshAll()) continue;
        b.shaderResources[first + i] = views[i];
        if (firstChange < 0) firstChange = i;
        lastChange = i;
    }
    // One call for the whole changed span; unchanged slots inside it go again.
    if (firstChange >= 0)
        G_D3D11_ApiPSSetShaderResources(static_cast<UINT>(first + firstChange),
                                        static_cast<UINT>(lastChange - firstChange + 1), views + firstChange);
    return 0;
}

namespace {

template <class Send>
int SetConstantBuffers(ID3D11Buffer **copy, int first, int count, ID3D11Buffer *const *buffers, Send send)
{
    // The range is checked before the device, so a bad range answers -1 even without a device.
    if (first < 0 || count < 0 || first + count > D3D11_CONSTANT_BUFFER_SLOTS) return -1;
    if (NoDevice()) return -1;
    // A refresh starts as a difference, so the loop is skipped and everything is sent.
    bool same = !RefreshAll();
    // Stops at the first differing slot; one difference sends the whole requested range.
    for (int i = 0; i < count && same; ++i) same = copy[first + i] == buffers[i];
    if (same) return 0;
    // No flush and no statesChanged here. The mirror is updated after the call so it matches what
    // was sent.
    send(static_cast<UINT>(first), static_cast<UINT>(count), buffers);
    for (int i = 0; i < count; ++i) copy[first + i] = buffers[i];
    return 0;
}

} // namespace

// The pixel and vertex stages keep separate four-slot mirrors in D3D11BoundState.
int G_D3D11_StateSetPSConstantBuffers(int first, int count, ID3D11Buffer *const *buffers)
{
    return SetConstantBuffers(D3D11BoundState.psConstantBuffers, first, count, buffers,
                              G_D3D11_ApiPSSetConstantBuffers);
}

int G_D3D11_StateSetVSConstantBuffers(int first, int count, ID3D11Buffer *const *buffers)
{
    return SetConstantBuffers(D3D11BoundState.vsConstantBuffers, first, count, buffers,
                              G_D3D11_ApiVSSetConstantBuffers);
}

namespace {

// A shader stage's setter: compared before the device check; a kept shader
// leaves the draw preparation alone.
template <class Shader, class Send> int SetShader(Shader *&copy, int32_t &keptCopy, Shader *shader, int kept, Send send)
{
    // Compared before the device check, so repeating the bound shader answers 0 even with no
    // device.
    if (copy == shader && !RefreshAll()) return 0;
    if (NoDevice()) return -1;
    // Sent with no class instances.
    send(shader, nullptr, 0);
    copy = shader;
    keptCopy = kept;
    // A nonzero kept value is stored but does not raise statesChanged. The handle setters always
    // pass 0, so their shaders make the draw preparation look again.
    if (kept == 0) D3D11DrawMode.statesChanged = 1;
    return 0;
}

} // namespace

// Routes the pixel stage through SetShader with its own mirror and kept flag.
int G_D3D11_StateSetPixelShader(ID3D11PixelShader *shader, int kept)
{
    D3D11BoundStateRecord &b = D3D11BoundState;
    return SetShader(b.pixelShader, b.pixelShaderKept, shader, kept, G_D3D11_ApiPSSetShader);
}

// Routes the vertex stage through SetShader with its own mirror and kept flag.
int G_D3D11_StateSetVertexShader(ID3D11VertexShader *shader, int kept)
{
    D3D11BoundStateRecord &b = D3D11BoundState;
    return SetShader(b.vertexShader, b.vertexShaderKept, shader, kept, G_D3D11_ApiVSSetShader);
}

int G_D3D11_StateResetPixelShader(int keepRequest)
{
    D3D11BoundStateRecord &b = D3D11BoundState;
    if (NoDevice()) return -1;
    // The shared ShaderResetSkipped decision weighs the refresh flag, the caller's keep request,
    // the stored kept flag and whether a pixel shader is bound.
    if (ShaderResetSkipped(RefreshAll(), keepRequest, b.pixelShaderKept, b.pixelShader != nullptr)) return 0;
    UnbindCached(b.pixelShader, RefreshAll(), [] { G_D3D11_ApiPSSetShader(nullptr, nullptr, 0); });
    b.pixelShaderKept = 0;
    D3D11DrawMode.statesChanged = 1;
    return 0;
}

int G_D3D11_StateResetVertexShader(int keepRequest)
{
    D3D11BoundStateRecord &b = D3D11BoundState;
    if (NoDevice()) return -1;
    // The input layout counts as bound state too, so a layout left bound without a vertex shader
    // still lets the reset go ahead.
    if (ShaderResetSkipped(RefreshAll(), keepRequest, b.vertexShaderKept,
                           b.vertexShader != nullptr || b.inputLayout != nullptr))
        return 0;
    UnbindCached(b.vertexShader, RefreshAll(), [] { G_D3D11_ApiVSSetShader(nullptr, nullptr, 0); });
    // The layout is unbound together with the vertex shader, because the two are reset as a pair.
    UnbindCached(b.inputLayout, RefreshAll(), [] { G_D3D11_ApiIASetInputLayout(nullptr); });
    b.vertexShaderKept = 0;
    D3D11DrawMode.statesChanged = 1;
    return 0;
}

namespace {

// A live, loaded shader handle of the kind asked for, or null.
void *ShaderObject(int shader, int kind)
{
    // Answers null for an unknown handle, a shader waiting for deletion or a shader of the wrong
    // kind; the callers below use kind 0 for pixel and 1 for vertex.
    SHADERDATA *record = LookupShader(shader, 0);
    if (record == nullptr || record->header.deleteRequested || record->kind != kind) return nullptr;
    return record->backEnd->deviceShader;
}

} // namespace

int G_D3D11_StateSetPixelShaderHandle(int shader)
{
    // -1 for a handle that ShaderObject rejects; otherwise the shader is bound with kept 0.
    void *object = ShaderObject(shader, 0);
    if (object == nullptr) return -1;
    return G_D3D11_StateSetPixelShader(static_cast<ID3D11PixelShader *>(object), 0);
}

int G_D3D11_StateSetVertexShaderHandle(int shader)
{
    void *object = ShaderObject(shader, 1);
    if (object == nullptr) return -1;
    return G_D3D11_StateSetVertexShader(static_cast<ID3D11VertexShader *>(object), 0);
}

int G_D3D11_StateSetInputLayout(ID3D11InputLayout *layout)
{
    D3D11BoundStateRecord &b = D3D11BoundState;
    if (NoDevice()) return -1;
    if (b.inputLayout == layout && !RefreshAll()) return 0;
    b.inputLayout = layout;
    // A null layout is only recorded and is not sent here; unbinding goes through
    // G_D3D11_StateResetVertexShader.
    if (layout != nullptr) G_D3D11_ApiIASetInputLayout(layout);
    D3D11DrawMode.statesChanged = 1;
    return 0;
}

int G_D3D11_StateSetVertexBuffer(ID3D11Buffer *buffer, int stride)
{
    D3D11BoundStateRecord &b = D3D11BoundState;
    // Compared before the device check, and the stride is part of the comparison. Example: the
    // same buffer with its stride changed from 24 to 32 is sent again.
    if (b.vertexBuffer == buffer && b.vertexStride == stride && !RefreshAll()) return 0;
    if (NoDevice()) return -1;
    b.vertexBuffer = buffer;
    b.vertexStride = stride;
    // Binds input slot 0 at offset 0. A null buffer is only recorded.
    if (buffer != nullptr) {
        const UINT strides[1] = {static_cast<UINT>(stride)};
        const UINT offsets[1] = {0};
        G_D3D11_ApiIASetVertexBuffers(0, 1, &buffer, strides, offsets);
    }
    return 0;
}

int G_D3D11_StateSetIndexBuffer(ID3D11Buffer *buffer, DXGI_FORMAT format)
{
    D3D11BoundStateRecord &b = D3D11BoundState;
    // The format is part of the comparison, so switching between 16-bit and 32-bit indices on one
    // buffer sends it again.
    if (b.indexBuffer == buffer && b.indexFormat == format && !RefreshAll()) return 0;
    if (NoDevice()) return -1;
    b.indexBuffer = buffer;
    b.indexFormat = format;
    if (buffer != nullptr) G_D3D11_ApiIASetIndexBuffer(buffer, format, 0);
    return 0;
}

int G_D3D11_StateSetTopology(int topology)
{
    D3D11BoundStateRecord &b = D3D11BoundState;
    if (NoDevice()) return -1;
    if (b.topology == topology && !RefreshAll()) return 0;
    b.topology = topology;
    // The int is cast straight to the D3D11 topology enum. Unlike most setters here, this one
    // neither flushes nor raises statesChanged.
    G_D3D11_ApiIASetPrimitiveTopology(static_cast<D3D11_PRIMITIVE_TOPOLOGY>(topology));
    return 0;
}

int G_D3D11_StateSetRenderTarget(ID3D11Texture2D *texture, ID3D11RenderTargetView *view, int slot)
{
    D3D11BoundStateRecord &b = D3D11BoundState;
    // Slot is checked before the device, so a bad slot answers -1 even without a device.
    if (slot < 0 || slot >= D3D11_RENDER_TARGET_SLOTS) return -1;
    if (NoDevice()) return -1;
    if (b.targetTextures[slot] == texture && b.targetViews[slot] == view && !RefreshAll()) return 0;
    FlushUnlessRefresh();
    b.targetTextures[slot] = texture;
    b.targetViews[slot] = view;
    // The description is taken now, so G_D3D11_StateCommitRenderTargets can compare sizes without
    // asking the device.
    b.targetDescs[slot] = DescOf(texture);
    G_D3D11_StateCommitRenderTargets();
    // Only a non-null texture in slot 0 resets the viewport; binding null leaves the viewport as
    // it was.
    if (slot == 0 && texture != nullptr) ViewportFromTarget(texture, view);
    D3D11DrawMode.statesChanged = 1;
    return 0;
}

int G_D3D11_StateSetDepthView(ID3D11Texture2D *texture, ID3D11DepthStencilView *view)
{
    D3D11BoundStateRecord &b = D3D11BoundState;
    if (NoDevice()) return -1;
    if (b.depthTexture == texture && b.depthView == view && !RefreshAll()) return 0;
    FlushUnlessRefresh();
    b.depthTexture = texture;
    b.depthView = view;
    // Unlike the colour-target setter, this one does not touch the viewport or statesChanged.
    b.depthDesc = DescOf(texture);
    G_D3D11_StateCommitRenderTargets();
    return 0;
}

// The device only takes targets (and a depth buffer) of one size: while the
// stored set disagrees, the device keeps its previous binding and the set is
// committed whole once a later change makes the sizes agree.
int G_D3D11_StateCommitRenderTargets()
{
    D3D11BoundStateRecord &b = D3D11BoundState;
    int first = -1;
    // The first non-null slot sets the reference size that the other targets and the depth buffer
    // must match.
    for (int slot = 0; slot < D3D11_RENDER_TARGET_SLOTS && first < 0; ++slot)
        if (b.targetTextures[slot] != nullptr) first = slot;
    if (first < 0) {
        // A depth buffer with no colour targets sends nothing, so the device keeps its previous
        // binding. With neither, all targets and the depth view are unbound.
        if (b.depthTexture != nullptr) return 0;
        ID3D11RenderTargetView *const none[D3D11_RENDER_TARGET_SLOTS] = {};
        G_D3D11_ApiOMSetRenderTargets(D3D11_RENDER_TARGET_SLOTS, none, nullptr);
        return 0;
    }
    const UINT width = b.targetDescs[first].Width;
    const UINT height = b.targetDescs[first].Height;
    // A size mismatch returns 0 silently. Example: slot 0 at 1280x720 with a 1024x1024 depth
    // buffer sends nothing; once a 1280x720 depth buffer is set, the whole set goes out.
    for (int slot = first + 1; slot < D3D11_RENDER_TARGET_SLOTS; ++slot)
        if (b.targetTextures[slot] != nullptr &&
            (b.targetDescs[slot].Width != width || b.targetDescs[slot].Height != height))
            return 0;
    if (b.depthTexture != nullptr && (b.depthDesc.Width != width || b.depthDesc.Height != height)) return 0;
    // All slots are sent, including null gaps, together with the depth view, which may be null.
    G_D3D11_ApiOMSetRenderTargets(D3D11_RENDER_TARGET_SLOTS, b.targetViews, b.depthView);
    return 0;
}

int G_D3D11_StateSetViewport(const D3D11_VIEWPORT &viewport)
{
    D3D11BoundStateRecord &b = D3D11BoundState;
    // MinDepth and MaxDepth are left out of the comparison.
    const bool equal = b.viewport.TopLeftX == viewport.TopLeftX && b.viewport.TopLeftY == viewport.TopLeftY &&
                       b.viewport.Width == viewport.Width && b.viewport.Height == viewport.Height;
    if (equal && !RefreshAll()) return 0;
    // A real change flushes even when there is no device; the mirror is updated only after a
    // successful send.
    if (!equal) FlushUnlessRefresh();
    if (NoDevice()) return -1;
    G_D3D11_ApiRSSetViewports(1, &viewport);
    b.viewport = viewport;
    return 0;
}

int G_D3D11_StateSetViewportRect(float left, float top, float right, float bottom)
{
    // Edges become a size over depth range 0 to 1. Example: (10, 20, 110, 220) gives a 100x200
    // viewport at (10, 20).
    const D3D11_VIEWPORT viewport = {left, top, right - left, bottom - top, 0.0f, 1.0f};
    return G_D3D11_StateSetViewport(viewport);
}

// ---- Render and depth settings --------------------------------------------------------------------------

int G_D3D11_StateSetFillMode(int mode)
{
    D3D11RasterizerStateCacheRecord &r = D3D11RasterizerStateCache;
    // The int is cast straight to D3D11_FILL_MODE (2 wireframe, 3 solid).
    return SetCacheField(r.desc.FillMode, static_cast<D3D11_FILL_MODE>(mode), r.dirty);
}

int G_D3D11_StateSetCullMode(int mode)
{
    D3D11RasterizerStateCacheRecord &r = D3D11RasterizerStateCache;
    // Takes the front end's 0, 1 or 2 and stores the D3D11 cull mode.
    return SetCacheField(r.desc.CullMode, static_cast<D3D11_CULL_MODE>(CullFromFront(mode)), r.dirty);
}

int G_D3D11_StateSetDepthBias(int bias)
{
    D3D11RasterizerStateCacheRecord &r = D3D11RasterizerStateCache;
    // Changing the bias marks the rasterizer cache dirty; the state object is rebuilt before the
    // next draw.
    return SetCacheField(r.desc.DepthBias, static_cast<INT>(bias), r.dirty);
}

int G_D3D11_StateSetDepthEnable(int enable)
{
    D3D11DepthStencilStateCacheRecord &c = D3D11DepthStencilStateCache;
    // Any nonzero int is stored as is in the BOOL field.
    return SetCacheField(c.desc.DepthEnable, static_cast<BOOL>(enable), c.dirty);
}

int G_D3D11_StateSetDepthWrite(int flag)
{
    D3D11DepthStencilStateCacheRecord &c = D3D11DepthStencilStateCache;
    // Any nonzero flag means write all bits; 0 means no depth writes.
    return SetCacheField(c.desc.DepthWriteMask, flag != 0 ? D3D11_DEPTH_WRITE_MASK_ALL : D3D11_DEPTH_WRITE_MASK_ZERO,
                         c.dirty);
}

int G_D3D11_StateSetDepthFunc(int func)
{
    D3D11DepthStencilStateCacheRecord &c = D3D11DepthStencilStateCache;
    // The int is cast straight to D3D11_COMPARISON_FUNC.
    return SetCacheField(c.desc.DepthFunc, static_cast<D3D11_COMPARISON_FUNC>(func), c.dirty);
}

int G_D3D11_StateSetBlendMode(int mode)
{
    D3D11BlendStateCacheRecord &c = D3D11BlendStateCache;
    // Only the mode number is cached here; the blend state object is built from it when the cache
    // is applied.
    return SetCacheField(c.mode, static_cast<int32_t>(mode), c.dirty);
}

// ---- Sampler settings -----------------------------------------------------------------------------------

int G_D3D11_StateSetSamplerFilter(D3D11_FILTER filter, int slot)
{
    D3D11SamplerStateCacheRecord &s = Samplers();
    if (NoDevice()) return -1;
    // A slot past the last sampler is ignored with 0, whereas the address and anisotropy setters
    // answer -1.
    if (slot >= D3D11_SAMPLER_SLOTS) return 0;
    // A per-slot filter means the samplers no longer share one named mode, so filterMode is
    // cleared. That keeps the next G_D3D11_StateSetFilterMode call from being skipped as already
    // bound.
    if (slot >= 0) s.filterMode = -1;
    else if (filter == D3D11_FILTER_MIN_MAG_MIP_POINT || filter == D3D11_FILTER_MIN_MAG_MIP_LINEAR ||
             filter == D3D11_FILTER_ANISOTROPIC)
        s.filterMode = -1;   // G_D3D11_StateSetFilterMode names the mode after this call
    return SetSamplerField(
        slot, [&](const D3D11_SAMPLER_DESC &d) { return d.Filter == filter; },
        [&](D3D11_SAMPLER_DESC &d) { d.Filter = filter; });
}

int G_D3D11_StateSetFilterMode(int mode)
{
    // Mode 0 is point, 1 is linear and 2 is anisotropic.
    static const D3D11_FILTER FILTERS[3] = {D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_FILTER_MIN_MAG_MIP_LINEAR,
                                            D3D11_FILTER_ANISOTROPIC};
    D3D11SamplerStateCacheRecord &s = Samplers();
    // Only modes 0 to 2 are accepted. A stored filterMode of -1, when passed back in during a
    // refresh, is refused here.
    if (NoDevice() || mode < 0 || mode > 2) return -1;
    if (s.filterMode == mode && !RefreshAll()) return 0;
    // The flush comes first; the inner call's own flush then finds the batch empty.
    FlushUnlessRefresh();
    G_D3D11_StateSetSamplerFilter(FILTERS[mode], -1);
    // Stored after the inner call, because that call has just cleared filterMode to -1.
    s.filterMode = mode;
    return 0;
}

int G_D3D11_StateSetTextureAddress(int mode, int slot) { return SetAddress(mode, slot, ADDRESS_U | ADDRESS_V | ADDRESS_W); }
int G_D3D11_StateSetTextureAddressU(int mode, int slot) { return SetAddress(mode, slot, ADDRESS_U); }
int G_D3D11_StateSetTextureAddressV(int mode, int slot) { return SetAddress(mode, slot, ADDRESS_V); }
int G_D3D11_StateSetTextureAddressW(int mode, int slot) { return SetAddress(mode, slot, ADDRESS_W); }

int G_D3D11_StateSetMaxAnisotropy(int count, int slot)
{
    D3D11SamplerStateCacheRecord &s = Samplers();
    if (NoDevice() || slot > 15) return -1;
    // A count of 0 or less becomes 1.
    if (count <= 0) count = 1;
    const UINT value = static_cast<UINT>(count);
    // The all-slot case compares against the shared record and skips the work when it already
    // matches.
    if (slot < 0) {
        if (s.maxAnisotropy == count && !RefreshAll()) return 0;
        s.maxAnisotropy = count;
    } else {
        // A per-slot value means the slots may now differ, so the shared record becomes -1 and the
        // next all-slot call is not skipped.
        s.maxAnisotropy = -1;
    }
    return SetSamplerField(
        slot, [&](const D3D11_SAMPLER_DESC &d) { return d.MaxAnisotropy == value; },
        [&](D3D11_SAMPLER_DESC &d) { d.MaxAnisotropy = value; });
}

// ---- Constants of 2D drawing ----------------------------------------------------------------------------

int G_D3D11_StateSetAlphaTestFunc(int func)
{
    return SetCompared(
        D3D11BoundState.alphaTestFunc, static_cast<int32_t>(func),
        [&] { std::memcpy(&G_D3D11_WriteBaseConstants(D3D11_CB_DRAW2D)[8], &func, sizeof(float)); }, false);
}

int G_D3D11_StateSetAlphaTestRef(int reference)
{
    return SetCompared(
        D3D11BoundState.alphaTestRef, static_cast<int32_t>(reference),
        [&] { G_D3D11_WriteBaseConstants(D3D11_CB_DRAW2D)[5] = static_cast<float>(reference) / 255.0f; }, false);
}

int G_D3D11_StateSetBlendGraphParams(const uint32_t words[4])
{
    if (NoDevice()) return -1;
    const float *f = G_D3D11_BaseConstants(D3D11_CB_DRAW2D);
    bool same = !RefreshAll();
    // Words 0, 1 and 3 are compared bit for bit, and word 2 as a float. So 0.0 and -0.0 count as
    // equal there, while a NaN always counts as a change.
    for (int i = 0; i < 4 && same; ++i) {
        float given;
        std::memcpy(&given, &words[i], sizeof given);
        uint32_t held;
        std::memcpy(&held, &f[i], sizeof held);
        same = i == 2 ? f[i] == given : held == words[i];
    }
    if (same) return 0;
    // The four words go into floats 0-3 of constant buffer 4. Nothing raises statesChanged; the
    // buffer's upload carries the change.
    FlushUnlessRefresh();
    std::memcpy(G_D3D11_WriteBaseConstants(D3D11_CB_DRAW2D), words, 4 * sizeof(float));
    return 0;
}

int G_D3D11_StateSetScreenMatrix(const MAT44F &matrix)
{
    if (NoDevice()) return -1;
    // There is no comparison, so every call flushes and rewrites the matrices buffer with the
    // transposed matrix.
    FlushUnlessRefresh();
    G_D3D11_WriteTransposed(G_D3D11_WriteBaseConstants(D3D11_CB_MATRICES), matrix, 4);
    return 0;
}

// ---- Packed draw colour ---------------------------------------------------------------------------------

uint32_t G_D3D11_ComputeDrawColor()
{
    const GraphicsStateRecord &g = GraphicsState;
    // Alpha is the low byte of blendParam when a blend mode is set or paramAsAlpha is on;
    // otherwise it is opaque.
    const uint32_t alpha =
        g.blendMode != 0 || g.paramAsAlpha ? static_cast<uint32_t>(g.blendParam) & 0xFF : 0xFF;
    const uint32_t red = (g.brightColor >> 16) & 0xFF;
    const uint32_t green = (g.brightColor >> 8) & 0xFF;
    const uint32_t blue = g.brightColor & 0xFF;
    // Example: brightColor 0x00FF8040 with no blend gives alpha 0xFF. The BGRA layout yields
    // 0xFFFF8040, and the other layout yields 0xFF4080FF.
    if (g.vertexColorBgra) return alpha << 24 | red << 16 | green << 8 | blue;
    return alpha << 24 | blue << 16 | green << 8 | red;
}

namespace {
int StoreDrawColor()
{
    // Stored in the batch, which stamps it onto the 2D vertices it builds.
    D3D11VertexBatch.drawColor = G_D3D11_ComputeDrawColor();
    return 0;
}
} // namespace

// These four callbacks ignore their arguments and recompute the colour from GraphicsState, so the
// front end must update GraphicsState before calling them.
int G_D3D11_ApplyAlphaTest(int, int) { return StoreDrawColor(); }
int G_D3D11_ApplyBlendMode(int, int) { return StoreDrawColor(); }
int G_D3D11_RefreshDrawColor(uint32_t) { return StoreDrawColor(); }
int G_D3D11_ApplyDrawBright(int, int, int) { return StoreDrawColor(); }

// ---- Blend graph ----------------------------------------------------------------------------------------

// A graph with textures becomes the blend texture (its first piece) with
// its parameters; anything else leaves the front end without a blend graph
// and forgets the blend texture.
int G_D3D11_SetBlendGraph(GRAPHDATA *graph, int paramType, const int *params)
{
    D3D11DrawModeRecord &m = D3D11DrawMode;
    if (NoDevice()) return -1;
    // Only a hardware original image with at least one draw piece can become the blend texture.
    if (graph != nullptr && graph->image != nullptr && IsHardwareOrigImage(graph->image) &&
        graph->drawList.count > 0) {
        const GRAPHDRAWPIECE &first = GraphDrawPieces(graph)[0];
        const D3D11TexturePieceObjects *o = D3D11PieceObjects(first.piece);
        // A first piece without a texture falls through to the clearing path below.
        if (o->texture != nullptr) {
            G_D3D11_SetBlendTexture(o->texture, o->shaderResourceView, first.piece->textureWidth,
                                    first.piece->textureHeight);
            G_D3D11_SetBlendGraphParam(paramType, params);
            return 0;
        }
    }
    GraphicsState.blendGraph = -1;
    // If there is no blend texture to forget, nothing changes unless a refresh is running.
    if (m.blendTexture == nullptr && !RefreshAll()) return 0;
    FlushUnlessRefresh();
    m.textureChanged = 1;
    m.statesChanged = 1;
    // Shading is marked dirty only when a texture is actually dropped.
    if (m.blendTexture != nullptr) m.shadingDirty = 1;
    m.blendTexture = nullptr;
    m.blendTextureView = nullptr;
    return 0;
}

// ---- Forwarders of the front end's sampler settings ------------------------------------------------------

// The mode reaches every sampler; a refused mode (the front end's 7, say)
// changes nothing and still answers 0.
int G_D3D11_SetSampleFilter(int mode) { return G_D3D11_StateSetFilterMode(mode), 0; }
// The comma operator discards the setter's answer, so a refused mode or slot still answers 0.
int G_D3D11_ApplyTextureAddress(int mode, int stage) { return G_D3D11_StateSetTextureAddress(mode, stage), 0; }
int G_D3D11_ApplyTextureAddressUV(int modeU, int modeV, int stage)
{
    // U is set, then V; W is left as it was.
    return G_D3D11_StateSetTextureAddressU(modeU, stage), G_D3D11_StateSetTextureAddressV(modeV, stage), 0;
}

// The maximum anisotropy reaches the samplers through the draw preparation.
int G_D3D11_ApplyMaxAnisotropy(int) { return 0; }

// Flood fill has no hardware form: 2 sends the front end to its own.
int G_D3D11_FloodFill(int, int, uint32_t, int, int) { return 2; }

// ---- Settings kept for start-up and reset ----------------------------------------------------------------

int G_D3D11_StoreLostCallback(void (*callback)(void *), void *argument)
{
    // Stored in D3D11Callbacks for use when the device is lost.
    return StoreDirect3DCallback(D3D11Callbacks, Direct3DCallback::Lost, callback, argument);
}

int G_D3D11_StoreRestoreCallback(void (*callback)(void *), void *argument)
{
    // Stored in D3D11Callbacks for use when the device is restored.
    return StoreDirect3DCallback(D3D11Callbacks, Direct3DCallback::Restore, callback, argument);
}

int G_D3D11_SetLevel10Option(int value)
{
    const bool level9 = D3D11DeviceState.device != nullptr && D3D11DeviceState.featureLevel < D3D_FEATURE_LEVEL_10_0;
    // Once the library is initialised on a device below feature level 10_0, the option is forced
    // to 0. Before a device exists, the value is kept as given.
    D3D11DeviceState.level10Option = LibraryFlags.initialised && level9 ? 0 : value;
    return 0;
}

// The window presented to: a given one, or the front end's output window as
// the main one. Windows beside the main one are drawn through the sub back
// buffer.
int G_D3D11_SetOutputWindow(HWND window, double, double)
{
    const int index =
        window != nullptr ? G_D3D11_CreateOutputWindow(window, 0) : G_D3D11_CreateOutputWindow(GetOutputWindowHandle(), 1);
    // A negative index means the window could not be set up; index 0 is the main window.
    if (index < 0) return -1;
    if (index > 0 && G_D3D11_CreateSubBackBuffer() != 0) return -1;
    // Changed only after the window, and any sub back buffer it needs, were set up.
    D3D11DeviceState.currentOutputWindow = index;
    return 0;
}

// ---- Applying and re-sending ----------------------------------------------------------------------------

int G_D3D11_StateApplyObjects()
{
    if (NoDevice()) return -1;
    // Flushes first so queued vertices are drawn under the old objects.
    G_Hw_FlushVertexBatch(0);
    // The geometry, hull, domain and compute stages are cleared, since these setters never bind
    // them.
    G_D3D11_ApiGSSetShader(nullptr, nullptr, 0);
    G_D3D11_ApiHSSetShader(nullptr, nullptr, 0);
    G_D3D11_ApiDSSetShader(nullptr, nullptr, 0);
    G_D3D11_ApiCSSetShader(nullptr, nullptr, 0);
    // All four caches are applied whether or not they are dirty.
    G_D3D11_ApplySamplerStates();
    G_D3D11_ApplyRasterizerState();
    G_D3D11_ApplyDepthStencilState();
    G_D3D11_ApplyBlendState();
    return 0;
}

int G_D3D11_ApplyPendingStates()
{
    // Only dirty caches are rebuilt; the answer comes from the constant upload.
    if (D3D11SamplerStateCache.anyDirty) G_D3D11_ApplySamplerStates();
    if (D3D11RasterizerStateCache.dirty) G_D3D11_ApplyRasterizerState();
    if (D3D11DepthStencilStateCache.dirty) G_D3D11_ApplyDepthStencilState();
    if (D3D11BlendStateCache.dirty) G_D3D11_ApplyBlendState();
    return G_D3D11_UploadChangedBaseConstants();
}

int G_D3D11_StateRefreshAll()
{
    // Without a device this answers 0, where the other entry points answer -1.
    if (NoDevice()) return 0;
    D3D11BoundStateRecord &b = D3D11BoundState;
    D3D11DrawModeRecord &m = D3D11DrawMode;
    // Raised before any setter runs, so each comparison below forces a send.
    b.refreshAll = 1;
    m.statesChanged = 1;
    G_Hw_FlushVertexBatch(0);
    // A copy is passed so the reference the setter reads is not the field it assigns.
    G_D3D11_StateSetViewport(D3D11_VIEWPORT(b.viewport));
    G_D3D11_SetDrawTexture(m.drawTexture, m.drawTextureView);
    G_D3D11_StateApplyObjects();
    G_D3D11_StateSetFilterMode(D3D11SamplerStateCache.filterMode);
    G_D3D11_SelectDrawShading();

    // The descriptions are copied first, because the setters below write into these same fields.
    const D3D11_RASTERIZER_DESC rasterizer = D3D11RasterizerStateCache.desc;
    const D3D11_DEPTH_STENCIL_DESC depth = D3D11DepthStencilStateCache.desc;
    G_D3D11_StateSetDepthEnable(depth.DepthEnable);
    // The cached mask is 0 or 1, and any nonzero flag maps back to write-all.
    G_D3D11_StateSetDepthWrite(depth.DepthWriteMask);
    G_D3D11_StateSetDepthFunc(depth.DepthFunc);
    G_D3D11_StateSetDepthBias(rasterizer.DepthBias);
    G_D3D11_StateSetFillMode(rasterizer.FillMode);
    G_D3D11_StateSetCullMode(FrontFromCull(rasterizer.CullMode));

    D3D11Lighting3DRecord &l = D3D11Lighting3D;
    MATERIALPARAM material;
    // The material is copied out of the lighting record before being passed to the setter.
    std::memcpy(&material, l.material, sizeof material);
    G_D3D11_StateSetMaterial(&material);
    G_D3D11_StateSetSpecular(l.specularEnable);
    G_D3D11_StateSetDiffuseFromVertex(l.diffuseFromVertex);
    G_D3D11_StateSetSpecularFromVertex(l.specularFromVertex);

    // The topology is sent directly here, in addition to the setters below.
    G_D3D11_ApiIASetPrimitiveTopology(static_cast<D3D11_PRIMITIVE_TOPOLOGY>(b.topology));
    // Null layouts and index buffers are skipped, since their setters would only record them.
    if (b.inputLayout != nullptr) G_D3D11_StateSetInputLayout(b.inputLayout);
    G_D3D11_StateSetVertexShader(b.vertexShader, b.vertexShaderKept);
    if (b.indexBuffer != nullptr) G_D3D11_StateSetIndexBuffer(b.indexBuffer, b.indexFormat);
    G_D3D11_StateSetPixelShader(b.pixelShader, b.pixelShaderKept);
    G_D3D11_StateSetVertexBuffer(b.vertexBuffer, b.vertexStride);

    ID3D11Buffer *vs[4] = {};
    ID3D11Buffer *ps[4] = {};
    // Vertex slots 0-3 take base buffers 0-3; pixel slots 0-3 take the lights, 2D drawing, shadow
    // and filter buffers in this order.
    static const int PS_BASE[4] = {D3D11_CB_LIGHTS, D3D11_CB_DRAW2D, D3D11_CB_SHADOW_PARAMS, D3D11_CB_FILTER};
    for (int i = 0; i < 4; ++i) {
        D3D11ConstantBuffer *vsBuffer = D3D11BaseConstantBuffers.buffers[i];
        D3D11ConstantBuffer *psBuffer = D3D11BaseConstantBuffers.buffers[PS_BASE[i]];
        vs[i] = vsBuffer != nullptr ? vsBuffer->buffer : nullptr;
        ps[i] = psBuffer != nullptr ? psBuffer->buffer : nullptr;
    }
    // Every base buffer is marked dirty and uploaded, so the device holds the CPU copies before
    // they are bound.
    for (D3D11ConstantBuffer *buffer : D3D11BaseConstantBuffers.buffers) {
        if (buffer == nullptr) continue;
        buffer->dirty = 1;
        G_D3D11_UploadConstantBufferObject(buffer);
    }
    G_D3D11_StateSetVSConstantBuffers(0, 4, vs);
    G_D3D11_StateSetPSConstantBuffers(0, 4, ps);
    // Lowered last, so every setter above ran as a forced send.
    b.refreshAll = 0;
    return 0;
}

int G_D3D11_RefreshAllStates()
{
    if (NoDevice()) return -1;
    G_D3D11_StateRefreshAll();
    // StateRefreshAll has lowered the flag, so it is raised again so the blend and draw
    // preparation also re-send.
    D3D11BoundState.refreshAll = 1;
    G_D3D11_SetDrawBlend(GraphicsState.blendMode, 0, 0);
    G_D3D11_PrepareDraw(0);
    D3D11BoundState.refreshAll = 0;
    return 0;
}

int G_D3D11_ResetDeviceStates()
{
    if (NoDevice()) return -1;
    GraphicsStateRecord &g = GraphicsState;
    D3D11BoundStateRecord &b = D3D11BoundState;
    D3D11VertexBatchRecord &v = D3D11VertexBatch;
    D3D11DrawModeRecord &m = D3D11DrawMode;
    // Filter shaders of a former device are handles of nothing now.
    ResetGraphFilterShaderCache();
    b.refreshAll = 1;

    D3D11_RASTERIZER_DESC &r = D3D11RasterizerStateCache.desc;
    // Rasterizer defaults: solid fill, no culling, depth clip and multisample on.
    r = {};
    r.FillMode = D3D11_FILL_SOLID;
    r.CullMode = D3D11_CULL_NONE;
    r.DepthClipEnable = TRUE;
    r.MultisampleEnable = TRUE;
    D3D11_DEPTH_STENCIL_DESC &d = D3D11DepthStencilStateCache.desc;
    d = {};
    // Depth defaults: depth test off but using less-or-equal, with stencil keep-always on both
    // faces.
    d.DepthFunc = D3D11_COMPARISON_LESS_EQUAL;
    d.StencilReadMask = 0xFF;
    d.StencilWriteMask = 0xFF;
    d.FrontFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_ALWAYS};
    d.BackFace = d.FrontFace;
    // Every sampler defaults to point filtering, clamp addressing, anisotropy 16 and an unbounded
    // LOD range.
    for (D3D11_SAMPLER_DESC &s : D3D11SamplerStateCache.descs) {
        s = {};
        s.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
        s.AddressU = s.AddressV = s.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
        s.MaxAnisotropy = 16;
        s.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
        s.MinLOD = -FLT_MAX;
        s.MaxLOD = FLT_MAX;
    }
    for (int i = 0; i < TEXTURE_STAGES; ++i) {
        // A front-end address of 0 becomes 3, D3D11's clamp, matching the clamp samplers set
        // above.
        if (g.textureAddressU[i] == 0) g.textureAddressU[i] = 3;
        if (g.textureAddressV[i] == 0) g.textureAddressV[i] = 3;
        if (g.textureAddressW[i] == 0) g.textureAddressW[i] = 3;
    }
    // Mode 0 is point, matching the sampler defaults, and the named mode is recorded.
    G_D3D11_StateSetFilterMode(0);
    G_D3D11_StateSetMaxAnisotropy(16, -1);

    G_D3D11_StateSetTextureTransform(0, nullptr);
    G_D3D11_StateSetLighting(1);
    const MATERIALPARAM material = {{0.8f, 0.8f, 0.8f, 1.0f}, {0, 0, 0, 0}, {0.8f, 0.8f, 0.8f, 0.0f}, {0, 0, 0, 0}, 20.0f};
    G_D3D11_StateSetMaterial(&material);
    G_D3D11_StateSetDiffuseFromVertex(1);
    G_D3D11_StateSetSpecularFromVertex(1);
    G_D3D11_StateSetSpecular(1);
    G_D3D11_StateSetFogEnable(0);
    G_D3D11_StateSetFogColor(0);
    G_D3D11_StateSetFogMode(0);
    G_D3D11_StateSetFogRange(0.0f, 1.0f);
    G_D3D11_StateSetFogDensity(1.0f);
    const COLOR4F noAmbient = {0, 0, 0, 0};
    G_D3D11_SetGlobalAmbient(&noAmbient);

    // Sets the graph-size viewport first; the slot-0 render target below replaces it with the back
    // buffer's size when the back buffer is non-null.
    G_D3D11_StateSetViewportRect(0.0f, 0.0f, static_cast<float>(g.graphWidth), static_cast<float>(g.graphHeight));
    G_D3D11_SetIgnoreGraphColor(0);
    G_D3D11_SetSolidDrawFlag(0);
    const D3D11OutputWindow &main = D3D11DeviceState.outputWindows[0];
    G_D3D11_StateSetRenderTarget(main.backBuffer, main.backBufferRtv, 0);

    G_D3D11_StateSetBlendMode(0);
    G_D3D11_StateSetTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    // -1 marks no alpha-test function in both the mirror and the draw mode.
    b.alphaTestFunc = -1;
    b.alphaTestRef = 0;
    m.alphaTestFunc = -1;
    m.alphaTestRef = 0;
    m.alphaBlend = m.alphaTestGraph = 0;
    m.blendTexture = nullptr;
    m.blendTextureView = nullptr;
    // Blend-graph parameter -1 means no blend graph.
    const int noBlendGraph[2] = {-1, 0};
    G_D3D11_SetBlendGraphParam(0, noBlendGraph);
    m.borderPosition = -1;
    m.drawTexture = nullptr;
    m.drawTextureView = nullptr;

    // Lowered before the call because StateRefreshAll raises and lowers the flag itself.
    b.refreshAll = 0;
    G_D3D11_StateRefreshAll();

    // The batch starts empty with an opaque white colour.
    m.statesChanged = 1;
    m.shadingDirty = 1;
    m.textureChanged = 0;
    v.drawColor = 0xFFFFFFFF;
    v.textureKind = 1;
    v.skip = 0;
    v.vertexCount = 0;
    v.group = 0;
    G_D3D11_RemapVertexBatch();
    return 0;
}

// Same as G_D3D11_ResetDeviceStates.
int G_D3D11_SetDefaultStates() { return G_D3D11_ResetDeviceStates(); }

int G_D3D11_RestoreDeviceStates()
{
    if (NoDevice()) return -1;
    GraphicsStateRecord &g = GraphicsState;
    D3D11VertexBatchRecord &v = D3D11VertexBatch;
    D3D11DrawModeRecord &m = D3D11DrawMode;
    D3D11BoundState.refreshAll = 1;
    m.textureChanged = 1;
    // Shading is marked dirty only when a draw texture is actually dropped.
    if (m.drawTexture != nullptr) m.shadingDirty = 1;
    m.drawTexture = nullptr;
    m.drawTextureView = nullptr;
    // Queued vertices are dropped rather than drawn.
    v.vertexCount = 0;
    m.statesChanged = 1;

    G_D3D11_SetDrawBlend(g.blendMode, 0, 0);
    // The batch's packed colour went with the old device; the new one's
    // feature level may order its bytes another way.
    StoreDrawColor();
    G_D3D11_SetIgnoreGraphColor(g.ignoreGraphColor);
    // A stored -1, left by a per-slot call, reaches every sampler as 1.
    G_D3D11_StateSetMaxAnisotropy(D3D11SamplerStateCache.maxAnisotropy, -1);
    for (int slot = 0; slot < D3D11_SAMPLER_SLOTS; ++slot) {
        G_D3D11_StateSetTextureAddressU(g.textureAddressU[slot], slot);
        G_D3D11_StateSetTextureAddressV(g.textureAddressV[slot], slot);
        G_D3D11_StateSetTextureAddressW(g.textureAddressW[slot], slot);
    }
    D3D11Lighting3DRecord &l = D3D11Lighting3D;
    MAT44F transform;
    std::memcpy(&transform, l.textureTransform, sizeof transform);
    G_D3D11_StateSetTextureTransform(l.textureTransformEnable, &transform);
    G_D3D11_StateSetTopology(D3D11BoundState.topology);
    G_D3D11_StateSetFogEnable(g.fog.fogEnabled);
    G_D3D11_StateSetFogMode(g.fog.fogMode);
    // Only the low 24 colour bits are passed on.
    G_D3D11_StateSetFogColor(g.fog.fogColor & 0xFFFFFF);
    G_D3D11_StateSetFogRange(g.fog.fogStart, g.fog.fogEnd);
    G_D3D11_StateSetFogDensity(g.fog.fogDensity);

    // Matrices are reassigned from the front end's stored double-precision copies.
    AssignWorldMatrixD(g.transforms.world.d);
    AssignViewMatrixD(g.transforms.view.d);
    AssignProjectionMatrixD(g.transforms.projection.d);
    AssignViewportMatrixD(g.transforms.viewport.d);

    COLOR4F ambient;
    std::memcpy(&ambient, l.globalAmbient, sizeof ambient);
    G_D3D11_SetGlobalAmbient(&ambient);
    G_D3D11_StateSetLighting(l.lightingEnable);
    for (int slot = 0; slot < D3D11_LIGHT_SLOTS; ++slot) {
        LIGHTPARAM light;
        std::memcpy(&light, l.lights[slot], sizeof light);
        // Lights of type 0 are skipped, so they are neither set nor enabled.
        if (light.type == 0) continue;
        G_D3D11_StateSetLight(slot, &light);
        G_D3D11_StateEnableLight(slot, l.lightEnabled[slot]);
    }
    // Lowered before the full refresh, which raises and lowers the flag on its own.
    D3D11BoundState.refreshAll = 0;
    return G_D3D11_StateRefreshAll();
}

} // namespace Quarn
