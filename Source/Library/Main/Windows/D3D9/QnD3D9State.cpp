// The Direct3D 9 device-state cache's single-state setters: render states,
// fog, material sources, buffers, shaders, render targets, viewport and
// scissor, and the sampler and texture-stage states. Each compares the wanted
// value with its cached copy and returns at once when they agree; a real
// change first draws the pending batch with the old state, then sends and
// stores (stored even when the device refused it). While RefreshAll is set
// every setter sends without comparing and, unless it says otherwise,
// without flushing. The whole back end programs its states through here;
// the bulk passes and the front end's entry points are in
// QnD3D9StateBulk.cpp.

#include "Windows/D3D9/QnD3D9State.h"

#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsShader.h"
#include "Graphics/QnGraphicsState.h"
#include "Windows/D3D9/QnD3D9.h"
#include "Windows/D3D9/QnD3D9StateInternal.h"

#include <algorithm>
#include <cstring>

namespace Quarn {

// The one cache record shared by every setter here, zero-initialised. Until a value is stored or
// RefreshAll is set, a request for 0 or null matches the cache and sends nothing.
D3D9StateCacheRecord D3D9StateCache = {};

namespace D3D9Cache {

bool HasDevice() { return D3D9DeviceState.device != nullptr; }
// Draws whatever the vertex batch has queued, using the states the device holds now. Every setter
// that flushes does it before sending, so queued vertices never pick up the new state.
void Flush() { G_Hw_FlushVertexBatch(0); }
// Collapses an HRESULT to the setters' return convention: 0 on success, -1 on any failure code.
int Result(HRESULT result) { return SUCCEEDED(result) ? 0 : -1; }

// Writes count four-component registers of the given kind, starting at register first, into the
// shared shader constant set.
void WriteConstants(int kind, int first, const void *values, int count)
{
    G_D3D9_ShaderConstWrite(&D3D9ShaderConstantSet, kind, 0, first, values, count, 1);
}

// Shared path for the integer render states. It returns rule.noDevice with no device, and 0 when
// the cache already matches. Otherwise it may flush, then runs beforeSend while the cache still
// holds the old value, then sends. The cache is stored whatever the device answered, and the
// result is reported only if rule.hresult asks for it.
int SetCachedState(int32_t &cached, int32_t wanted, D3DRENDERSTATETYPE state, DWORD value, const SetterRule &rule)
{
    D3D9StateCacheRecord &c = D3D9StateCache;
    if (!HasDevice()) return rule.noDevice;
    if (!c.refreshAll && cached == wanted) return 0;
    // UnlessRefresh flushes only outside RefreshAll. Any other rule flushes exactly when it is
    // Always, so Never never flushes.
    if (rule.flush == FlushRule::UnlessRefresh ? !c.refreshAll : rule.flush == FlushRule::Always) Flush();
    if (rule.beforeSend != nullptr) rule.beforeSend(wanted);
    const HRESULT result = G_D3D9_ApiSetRenderState(state, value);
    cached = wanted;
    if (rule.dirty) c.dirty = 1;
    return rule.hresult ? Result(result) : 0;
}

} // namespace D3D9Cache

using namespace D3D9Cache;

namespace {

// These three rules differ only in their first or fourth value. The setters below pick one by the
// result they return.
constexpr SetterRule Plain{0, FlushRule::UnlessRefresh, true, false, nullptr};
constexpr SetterRule PlainFailing{-1, FlushRule::UnlessRefresh, true, false, nullptr};
constexpr SetterRule Reported{0, FlushRule::UnlessRefresh, true, true, nullptr};

// Render states that take floats, such as FOGSTART, FOGEND and FOGDENSITY, expect the float's bit
// pattern in the DWORD. memcpy copies it without breaking aliasing rules, so 1.0f becomes
// 0x3F800000.
DWORD Bits(float value)
{
    DWORD bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// c10: linear fog as x + y * distance, exponential fog with w as the base.
void WriteFogConstant()
{
    const D3D9StateCacheRecord &c = D3D9StateCache;
    // Reads start, end and density from the cache, so callers must store the new value first. With
    // start 10 and end 110, the span is 100, x = 1.1 and y = -0.01. The factor x + y*d is then 1.0
    // at d = 10 and 0 at d = 110.
    const float span = c.fogEnd - c.fogStart;
    const float fog[4] = {c.fogEnd / span, -1.0f / span, c.fogDensity, 2.7182817f};
    WriteConstants(0, 10, fog, 1);
}

// c43 with one of the two sources about to change.
void WriteMaterialSources(int32_t diffuse, int32_t specular)
{
    // Each source becomes 1.0 when taken from the vertex and 0.0 when taken from the material.
    const float sources[4] = {diffuse ? 1.0f : 0.0f, specular ? 1.0f : 0.0f, 0.0f, 0.0f};
    WriteConstants(0, 43, sources, 1);
}
// Runs as beforeSend, before the cache changes. The argument supplies the new value of its own
// source, and the cache supplies the unchanged other one.
void WriteDiffuseSource(int32_t flag) { WriteMaterialSources(flag, D3D9StateCache.specularFromVertex); }
void WriteSpecularSource(int32_t flag) { WriteMaterialSources(D3D9StateCache.diffuseFromVertex, flag); }

void WriteFogEnableBool(int32_t flag)
{
    const BOOL on = flag != 0;
    WriteConstants(2, 3, &on, 1);
}

// Without the shader pipeline nothing is written. The first three flags are mutually exclusive,
// and the fourth is set for any fog, so D3DFOG_EXP gives {0,1,0,1}.
void WriteFogModeBools(int32_t mode)
{
    if (GraphicsState.shaderPipeline == 0) return;
    const BOOL modes[4] = {mode == D3DFOG_LINEAR, mode == D3DFOG_EXP, mode == D3DFOG_EXP2, mode != D3DFOG_NONE};
    WriteConstants(2, 0, modes, 4);
}

void WriteFogColorConstant(int32_t color)
{
    const uint32_t c = static_cast<uint32_t>(color);
    // Unpacks a D3DCOLOR's red, green and blue bytes and forces alpha to 1. 0x00FF8040 gives about
    // (1.0, 0.502, 0.251, 1.0).
    const float values[4] = {((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f, 1.0f};
    WriteConstants(3, 8, values, 1);
}

} // namespace

// ---- Render states --------------------------------------------------------------------------

int G_D3D9_SetCullMode(int mode)
{
    // 0 means no culling and 2 means clockwise. Every other value, 1 included, culls
    // counter-clockwise.
    const DWORD cull = mode == 0 ? D3DCULL_NONE : mode == 2 ? D3DCULL_CW : D3DCULL_CCW;
    return SetCachedState(D3D9StateCache.cullMode, mode, D3DRS_CULLMODE, cull, Plain);
}

int G_D3D9_SetDepthBias(int value)
{
    return SetCachedState(D3D9StateCache.depthBias, value, D3DRS_DEPTHBIAS, static_cast<DWORD>(value), PlainFailing);
}

int G_D3D9_SetFillMode(int mode)
{
    return SetCachedState(D3D9StateCache.fillMode, mode, D3DRS_FILLMODE, static_cast<DWORD>(mode), PlainFailing);
}

int G_D3D9_SetShadeMode(int mode)
{
    return SetCachedState(D3D9StateCache.shadeMode, mode, D3DRS_SHADEMODE, static_cast<DWORD>(mode), Reported);
}

int G_D3D9_SetSpecularEnable(int flag)
{
    return SetCachedState(D3D9StateCache.specularEnable, flag, D3DRS_SPECULARENABLE, static_cast<DWORD>(flag),
                          Reported);
}

// Lighting changes no vertex already queued, so it never flushes.
int G_D3D9_SetLighting(int flag)
{
    constexpr SetterRule rule{0, FlushRule::Never, true, true, nullptr};
    return SetCachedState(D3D9StateCache.lighting, flag, D3DRS_LIGHTING, static_cast<DWORD>(flag), rule);
}

int G_D3D9_SetZEnable(int mode)
{
    // Only 1 enables the depth buffer; any other value disables it.
    return SetCachedState(D3D9StateCache.zEnable, mode, D3DRS_ZENABLE, mode == 1 ? D3DZB_TRUE : D3DZB_FALSE,
                          PlainFailing);
}

int G_D3D9_SetZFunc(int func)
{
    return SetCachedState(D3D9StateCache.zFunc, func, D3DRS_ZFUNC, static_cast<DWORD>(func), PlainFailing);
}

int G_D3D9_SetZWriteEnable(int flag)
{
    return SetCachedState(D3D9StateCache.zWriteEnable, flag, D3DRS_ZWRITEENABLE, static_cast<DWORD>(flag),
                          PlainFailing);
}

// The fog setters flush also while everything is re-sent: their constants
// change what the queued 3D vertices look like.
int G_D3D9_SetFogEnable(int flag)
{
    constexpr SetterRule rule{0, FlushRule::Always, true, true, WriteFogEnableBool};
    return SetCachedState(D3D9StateCache.fogEnable, flag, D3DRS_FOGENABLE, static_cast<DWORD>(flag), rule);
}

int G_D3D9_SetFogVertexMode(int mode)
{
    constexpr SetterRule rule{0, FlushRule::Always, false, true, WriteFogModeBools};
    return SetCachedState(D3D9StateCache.fogVertexMode, mode, D3DRS_FOGVERTEXMODE, static_cast<DWORD>(mode), rule);
}

int G_D3D9_SetFogColor(uint32_t color)
{
    constexpr SetterRule rule{0, FlushRule::Always, false, true, WriteFogColorConstant};
    // Views the unsigned cache field as int32_t so the shared helper can compare and store it. The
    // same 32 bits are compared either way.
    int32_t &cached = reinterpret_cast<int32_t &>(D3D9StateCache.fogColor);
    return SetCachedState(cached, static_cast<int32_t>(color), D3DRS_FOGCOLOR, color, rule);
}

// Written out by hand because the cached value is a float. Unlike the integer fog setters it
// flushes outside RefreshAll too. It stores the density before rebuilding c10 so the constant sees
// it.
int G_D3D9_SetFogDensity(float density)
{
    D3D9StateCacheRecord &c = D3D9StateCache;
    if (!HasDevice()) return 0;
    if (!c.refreshAll && c.fogDensity == density) return 0;
    Flush();
    c.fogDensity = density;
    WriteFogConstant();
    return Result(G_D3D9_ApiSetRenderState(D3DRS_FOGDENSITY, Bits(density)));
}

int G_D3D9_SetFogRange(float start, float end)
{
    D3D9StateCacheRecord &c = D3D9StateCache;
    if (!HasDevice()) return 0;
    // Flushes on every call, even when neither bound changes.
    Flush();
    // Each bound is sent and c10 rebuilt separately. When both change, the first rebuild mixes the
    // new start with the old end, and the second one corrects it.
    if (c.fogStart != start || c.refreshAll) {
        c.fogStart = start;
        G_D3D9_ApiSetRenderState(D3DRS_FOGSTART, Bits(start));
        WriteFogConstant();
    }
    if (c.fogEnd != end || c.refreshAll) {
        c.fogEnd = end;
        G_D3D9_ApiSetRenderState(D3DRS_FOGEND, Bits(end));
        WriteFogConstant();
    }
    return 0;
}

// Never compares with the cache: every call flushes, recomputes all four channels and sends.
int G_D3D9_SetAmbientColor(D3DCOLOR color)
{
    D3D9StateCacheRecord &c = D3D9StateCache;
    if (!HasDevice()) return 0;
    Flush();
    for (int channel = 0; channel < 4; ++channel) {
        // Alpha comes from the top byte, so 0x80FF0000 gives red 1.0, green 0, blue 0 and alpha
        // about 0.502.
        static constexpr int Shifts[4] = {16, 8, 0, 24};   // red, green, blue, alpha
        c.ambient[channel] = static_cast<float>((color >> Shifts[channel]) & 0xFF) / 255.0f;
    }
    // Runs after c.ambient holds the new channels.
    G_D3D9_UpdateLightAmbientConstants();
    return Result(G_D3D9_ApiSetRenderState(D3DRS_AMBIENT, color));
}

int G_D3D9_SetDiffuseFromVertex(int flag)
{
    constexpr SetterRule rule{0, FlushRule::UnlessRefresh, true, true, WriteDiffuseSource};
    return SetCachedState(D3D9StateCache.diffuseFromVertex, flag, D3DRS_DIFFUSEMATERIALSOURCE,
                          flag ? D3DMCS_COLOR1 : D3DMCS_MATERIAL, rule);
}

int G_D3D9_SetSpecularFromVertex(int flag)
{
    constexpr SetterRule rule{0, FlushRule::UnlessRefresh, true, true, WriteSpecularSource};
    return SetCachedState(D3D9StateCache.specularFromVertex, flag, D3DRS_SPECULARMATERIALSOURCE,
                          flag ? D3DMCS_COLOR2 : D3DMCS_MATERIAL, rule);
}

// ---- Buffers, declarations and shaders --------------------------------------------------------
// None of these flush: the batch draws with its own buffers and declaration.

int G_D3D9_SetIndexBuffer(IDirect3DIndexBuffer9 *buffer)
{
    // The comparison comes before the device check. An unchanged buffer therefore returns 0 even
    // without a device, while a changed one returns -1.
    D3D9StateCacheRecord &c = D3D9StateCache;
    if (!c.refreshAll && c.indexBuffer == buffer) return 0;
    if (!HasDevice()) return -1;
    // A null buffer is recorded in the cache without any device call.
    if (buffer != nullptr) G_D3D9_ApiSetIndices(buffer);
    c.indexBuffer = buffer;
    return 0;
}

int G_D3D9_SetStreamSource(IDirect3DVertexBuffer9 *buffer, uint32_t stride)
{
    D3D9StateCacheRecord &c = D3D9StateCache;
    // Both buffer and stride must match to skip. The buffer is bound to stream 0 at offset 0.
    if (!c.refreshAll && c.streamBuffer == buffer && c.streamStride == stride) return 0;
    if (!HasDevice()) return -1;
    if (buffer != nullptr) G_D3D9_ApiSetStreamSource(0, buffer, 0, stride);
    c.streamBuffer = buffer;
    c.streamStride = stride;
    return 0;
}

// Only the device call depends on the comparison. The cache, the FVF reset and the dirty flag are
// updated on every call with a device.
int G_D3D9_SetVertexDeclaration(IDirect3DVertexDeclaration9 *declaration)
{
    D3D9StateCacheRecord &c = D3D9StateCache;
    if (!HasDevice()) return -1;
    if (c.refreshAll || c.vertexDeclaration != declaration) G_D3D9_ApiSetVertexDeclaration(declaration);
    c.vertexDeclaration = declaration;
    c.fvf = 0;
    c.dirty = 1;
    return 0;
}

// The cached FVF is what the device holds: every change of the declaration
// (a declaration set, a vertex shader reset, a user-shader draw, a device
// made again) clears it, so an unchanged FVF with no declaration between is
// skipped. The batch selects its vertex type at every flush; without the
// comparison each flush would send the same FVF again.
int G_D3D9_SetFvf(uint32_t fvf)
{
    D3D9StateCacheRecord &c = D3D9StateCache;
    if (!HasDevice()) return -1;
    // Skips only when no declaration is bound and the same non-zero FVF is already cached.
    if (!c.refreshAll && c.vertexDeclaration == nullptr && fvf != 0 && c.fvf == fvf) return 0;
    UnbindCached(c.vertexDeclaration, c.refreshAll, [] { G_D3D9_ApiSetVertexDeclaration(nullptr); });
    // An FVF of 0 is sent only during RefreshAll; otherwise only the cache is cleared.
    if (fvf != 0 || c.refreshAll) G_D3D9_ApiSetFVF(fvf);
    c.fvf = fvf;
    c.dirty = 1;
    return 0;
}

int G_D3D9_SetVertexShader(IDirect3DVertexShader9 *shader, int base)
{
    D3D9StateCacheRecord &c = D3D9StateCache;
    if (!c.refreshAll && c.vertexShader == shader) return 0;
    if (!HasDevice()) return -1;
    G_D3D9_ApiSetVertexShader(shader);
    c.vertexShader = shader;
    // Unlike the pixel shader, a vertex shader marks the state dirty whether or not it is a base
    // shader.
    c.vertexShaderIsBase = base;
    c.dirty = 1;
    return 0;
}

// A base shader is the blend programme's own: binding it is part of the draw
// preparation and must not ask for another one.
int G_D3D9_SetPixelShader(IDirect3DPixelShader9 *shader, int base)
{
    D3D9StateCacheRecord &c = D3D9StateCache;
    if (!c.refreshAll && c.pixelShader == shader) return 0;
    if (!HasDevice()) return -1;
    G_D3D9_ApiSetPixelShader(shader);
    c.pixelShader = shader;
    c.pixelShaderIsBase = base;
    if (base == 0) c.dirty = 1;
    return 0;
}

int G_D3D9_SetPixelShaderByHandle(int shader)
{
    // A record of kind 0 is bound as a pixel shader. Any other kind, or an unknown handle, returns
    // -1. The shader is bound as non-base, so the state becomes dirty.
    const SHADERDATA *record = LookupShader(shader, 0);
    if (record == nullptr || record->kind != 0) return -1;
    return G_D3D9_SetPixelShader(static_cast<IDirect3DPixelShader9 *>(record->backEnd->deviceShader), 0);
}

int G_D3D9_SetVertexShaderByHandle(int shader)
{
    // The vertex counterpart, accepting only records of kind 1.
    const SHADERDATA *record = LookupShader(shader, 0);
    if (record == nullptr || record->kind != 1) return -1;
    return G_D3D9_SetVertexShader(static_cast<IDirect3DVertexShader9 *>(record->backEnd->deviceShader), 0);
}

int G_D3D9_ResetVertexShader(int keepBase)
{
    D3D9StateCacheRecord &c = D3D9StateCache;
    // Marks a base vertex shader as bound, for ShaderResetSkipped to weigh against keepBase.
    const bool kept = c.vertexShaderIsBase && c.vertexShader != nullptr;
    // This check runs before the device check, so a skipped reset returns 0 even without a device.
    if (ShaderResetSkipped(c.refreshAll, keepBase, kept, c.vertexShader != nullptr || c.vertexDeclaration != nullptr))
        return 0;
    if (!HasDevice()) return -1;
    UnbindCached(c.vertexShader, c.refreshAll, [] { G_D3D9_ApiSetVertexShader(nullptr); });
    UnbindCached(c.vertexDeclaration, c.refreshAll, [] { G_D3D9_ApiSetVertexDeclaration(nullptr); });
    c.vertexShaderIsBase = 0;
    // The declaration has just been unbound, so the cached FVF no longer describes the device.
    c.fvf = 0;
    c.dirty = 1;
    return 0;
}

int G_D3D9_ResetPixelShader(int keepBase)
{
    D3D9StateCacheRecord &c = D3D9StateCache;
    if (ShaderResetSkipped(c.refreshAll, keepBase, c.pixelShaderIsBase, c.pixelShader != nullptr)) return 0;
    if (!HasDevice()) return -1;
    UnbindCached(c.pixelShader, c.refreshAll, [] { G_D3D9_ApiSetPixelShader(nullptr); });
    c.pixelShaderIsBase = 0;
    c.dirty = 1;
    return 0;
}

// ---- Targets, viewport and scissor --------------------------------------------------------------

int G_D3D9_SetRenderTarget(IDirect3DSurface9 *surface, int slot)
{
    D3D9StateCacheRecord &c = D3D9StateCache;
    // Checks run in order: slot range, then device, then a null target 0, each returning -1. Only
    // after these does the cache comparison run. The flush happens during RefreshAll as well.
    if (slot < 0 || slot >= D3D9_RENDER_TARGETS) return -1;
    if (!HasDevice()) return -1;
    if (slot == 0 && surface == nullptr) return -1;
    if (!c.refreshAll && c.renderTargets[slot] == surface) return 0;
    Flush();
    G_D3D9_ApiSetRenderTarget(static_cast<DWORD>(slot), surface);
    c.renderTargets[slot] = surface;
    if (slot != 0) return 0;
    // A new target 0 resets the device's viewport to the whole surface; the
    // cache must say the same.
    D3DSURFACE_DESC desc = {};
    // If the surface description fails, the target stays set, the viewport cache is left as it was
    // and the call still returns 0.
    if (FAILED(G_D3D9_ApiSurfaceGetDesc(surface, &desc))) return 0;
    // With left and top at 0, the surface's width and height serve directly as right and bottom.
    G_D3D9_SetViewportRect(0, 0, static_cast<int>(desc.Width), static_cast<int>(desc.Height));
    return 0;
}

int G_D3D9_SetViewport(const D3DVIEWPORT9 *viewport)
{
    D3D9StateCacheRecord &c = D3D9StateCache;
    if (!HasDevice()) return -1;
    const D3DVIEWPORT9 &v = c.viewport;
    // Only position and size are compared. A change in MinZ or MaxZ alone is skipped unless
    // RefreshAll is set.
    if (!c.refreshAll && v.X == viewport->X && v.Y == viewport->Y && v.Width == viewport->Width &&
        v.Height == viewport->Height)
        return 0;
    if (!c.refreshAll) Flush();
    G_D3D9_EndSceneIfNeeded();
    const HRESULT result = G_D3D9_ApiSetViewport(viewport);
    // On failure the cache keeps the old viewport. The error code is logged in hex and the
    // logger's return value is passed back.
    if (FAILED(result))
        return WriteLogFormatUtf16(L"ビューポートのセットに失敗しました ErrorCode %x\n", static_cast<unsigned>(result));
    c.viewport = *viewport;
    return 0;
}

int G_D3D9_SetViewportRect(int left, int top, int right, int bottom)
{
    // Converts edges to a size with a depth range of 0 to 1. (10, 20, 110, 220) becomes X 10, Y
    // 20, width 100 and height 200.
    const D3DVIEWPORT9 viewport = {static_cast<DWORD>(left), static_cast<DWORD>(top),
                                   static_cast<DWORD>(right - left), static_cast<DWORD>(bottom - top), 0.0f, 1.0f};
    return G_D3D9_SetViewport(&viewport);
}

int G_D3D9_SetScissorRect(const RECT *rect)
{
    D3D9StateCacheRecord &c = D3D9StateCache;
    if (!HasDevice()) return -1;
    // Uses the Win32 EqualRect, which compares all four edges.
    if (!c.refreshAll && EqualRect(&c.scissor, rect)) return 0;
    if (!c.refreshAll) Flush();
    G_D3D9_EndSceneIfNeeded();
    G_D3D9_ApiSetScissorRect(rect);
    c.scissor = *rect;
    return 0;
}

// ---- Samplers -------------------------------------------------------------------------------------

namespace {

// With always false, an unchanged value is not sent. The value is stored after the call whatever
// the device returned.
void SendSampler(int32_t &cached, int stage, D3DSAMPLERSTATETYPE type, int32_t value, bool always)
{
    if (!always && cached == value) return;
    G_D3D9_ApiSetSamplerState(static_cast<DWORD>(stage), type, static_cast<DWORD>(value));
    cached = value;
}

// The three filters of each sampler filter mode: magnification, minification, mip.
constexpr int32_t FilterModes[3][3] = {{D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_POINT},
                                       {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR},
                                       {D3DTEXF_LINEAR, D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR}};

int UsedStages(int atLeast)
{
    // The program's stage count, raised to atLeast and capped at D3D9_STAGES. A count of 2 with
    // atLeast 4 gives 4, provided D3D9_STAGES is at least 4.
    return std::min(D3D9_STAGES, std::max(static_cast<int>(D3D9StateCache.currentProgram.stageCount), atLeast));
}

// Address setters: which coordinates (bit 0 U, 1 V, 2 W) of one stage or all.
int SetAddress(int mode, int stage, int coordinates)
{
    D3D9StateCacheRecord &c = D3D9StateCache;
    // Stage -1 selects every stage; anything below -1, or a stage past the last, returns -1.
    if (stage < -1 || stage >= D3D9_STAGES) return -1;
    if (!HasDevice()) return 0;
    int32_t *const tables[3] = {c.addressU, c.addressV, c.addressW};
    static constexpr D3DSAMPLERSTATETYPE Types[3] = {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_ADDRESSW};
    const int first = stage < 0 ? 0 : stage;
    const int end = stage < 0 ? D3D9_STAGES : stage + 1;
    bool same = true;
    for (int s = first; s < end; ++s)
        for (int k = 0; k < 3; ++k)
            if ((coordinates >> k & 1) && tables[k][s] != mode) same = false;
    if (same && !c.refreshAll) return 0;
    if (!c.refreshAll) Flush();
    c.dirty = 1;
    HRESULT firstResult = S_OK;
    bool firstCall = true;
    for (int s = first; s < end; ++s) {
        for (int k = 0; k < 3; ++k) {
            if (!(coordinates >> k & 1)) continue;
            tables[k][s] = mode;
            const HRESULT result = G_D3D9_ApiSetSamplerState(static_cast<DWORD>(s), Types[k], static_cast<DWORD>(mode));
            // Only the first sampler call's result is reported; later failures are dropped.
            if (firstCall) firstResult = result, firstCall = false;
        }
    }
    return Result(firstResult);
}

} // namespace

int G_D3D9_SetSampleFilterMode(int mode)
{
    D3D9StateCacheRecord &c = D3D9StateCache;
    if (!HasDevice()) return -1;
    if (!c.refreshAll && mode == c.sampleFilterMode) return 0;
    Flush();
    // The range check comes after the comparison and the flush. An out-of-range mode has flushed
    // the batch but changes no sampler.
    if (mode < 0 || mode > 2) return -1;
    const bool always = c.refreshAll != 0;
    // UsedStages(D3D9_STAGES) is always D3D9_STAGES, so every stage is visited. Within a stage,
    // filters that already match are skipped unless RefreshAll is set.
    for (int stage = 0; stage < UsedStages(D3D9_STAGES); ++stage) {
        SendSampler(c.magFilter[stage], stage, D3DSAMP_MAGFILTER, FilterModes[mode][0], always);
        SendSampler(c.minFilter[stage], stage, D3DSAMP_MINFILTER, FilterModes[mode][1], always);
        SendSampler(c.mipFilter[stage], stage, D3DSAMP_MIPFILTER, FilterModes[mode][2], always);
    }
    c.sampleFilterMode = mode;
    c.dirty = 1;
    return 0;
}

// One filter of one stage: the mode becomes "per stage", so that the next
// mode change goes through every stage again.
int G_D3D9_SetSamplerFilter(int stage, int which, int filter)
{
    D3D9StateCacheRecord &c = D3D9StateCache;
    // A bad stage or a missing device returns 0 and leaves the mode untouched.
    if (stage < 0 || stage >= D3D9_STAGES || !HasDevice()) return 0;
    // Mode 3 matches no other mode, so the next mode change is always sent. This happens even when
    // which names no filter, and no flush is made here.
    c.sampleFilterMode = 3;
    c.dirty = 1;
    switch (which) {
    case 16: SendSampler(c.magFilter[stage], stage, D3DSAMP_MAGFILTER, filter, false); break;
    case 17: SendSampler(c.minFilter[stage], stage, D3DSAMP_MINFILTER, filter, false); break;
    case 18: SendSampler(c.mipFilter[stage], stage, D3DSAMP_MIPFILTER, filter, false); break;
    default: break;
    }
    return 0;
}

int G_D3D9_SetMaxAnisotropy(int value, int stage)
{
    D3D9StateCacheRecord &c = D3D9StateCache;
    if (stage < -1 || stage >= D3D9_STAGES) return -1;
    if (!HasDevice()) return 0;
    if (stage >= 0) {
        // The per-stage path compares here, then sends with always set. Setting the all-stage
        // value to -1 makes the next all-stage call go through.
        if (!c.refreshAll && c.maxAnisotropy[stage] == value) return 0;
        SendSampler(c.maxAnisotropy[stage], stage, D3DSAMP_MAXANISOTROPY, value, true);
        c.maxAnisotropyAll = -1;
        c.dirty = 1;
        return 0;
    }
    // Compares the unraised value but stores the raised one. After a call with 0, the stored value
    // is 1, so a second call with 0 does not match and runs again.
    if (!c.refreshAll && value == c.maxAnisotropyAll) return 0;
    const int raised = std::max(value, 1);
    Flush();
    // Stages already holding the value are left alone, even while everything is re-sent.
    for (int s = 0; s < UsedStages(4); ++s) SendSampler(c.maxAnisotropy[s], s, D3DSAMP_MAXANISOTROPY, raised, false);
    c.maxAnisotropyAll = raised;
    c.dirty = 1;
    return 0;
}

int G_D3D9_SetTextureAddress(int mode, int stage) { return SetAddress(mode, stage, 7); }
int G_D3D9_SetTextureAddressU(int mode, int stage) { return SetAddress(mode, stage, 1); }
int G_D3D9_SetTextureAddressV(int mode, int stage) { return SetAddress(mode, stage, 2); }
int G_D3D9_SetTextureAddressW(int mode, int stage) { return SetAddress(mode, stage, 4); }

int G_D3D9_SetTextureAddressUVW(int u, int v, int w, int stage)
{
    // U and V results are dropped and only W's is returned. Each is a separate call, so up to
    // three flushes can happen.
    G_D3D9_SetTextureAddressU(u, stage);
    G_D3D9_SetTextureAddressV(v, stage);
    return G_D3D9_SetTextureAddressW(w, stage);
}

int G_D3D9_SetTextureTransform(int use, const MAT44F *matrix, int stage)
{
    D3D9StateCacheRecord &c = D3D9StateCache;
    if (stage < -1 || stage >= D3D9_STAGES) return -1;
    if (!HasDevice()) return 0;
    // Turning the transform on requires a matrix. Any use other than 1 takes the disable branch,
    // but use itself is stored in textureTransformOn.
    if (use == 1 && matrix == nullptr) return -1;
    auto send = [&](int s, bool wasOn) {
        const DWORD state = static_cast<DWORD>(s);
        if (use == 1) {
            if (!wasOn) G_D3D9_ApiSetTextureStageState(state, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3);
            G_D3D9_ApiSetTransform(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + s),
                                   reinterpret_cast<const D3DMATRIX *>(matrix));
        } else {
            G_D3D9_ApiSetTextureStageState(state, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        }
        c.textureTransformOn[s] = use;
        // A matrix passed with use 0 is still stored, while a null matrix keeps the stored one.
        if (matrix != nullptr) c.textureTransforms[s] = *matrix;
    };
    if (stage < 0) {
        Flush();
        // Stage -1 covers the first four stages. It passes wasOn as false, so the transform flags
        // are always sent.
        for (int s = 0; s < 4; ++s) send(s, false);
        return 0;
    }
    // Stages past the device's texture blend stage count are ignored and return 0.
    if (stage >= D3D9DeviceState.textureBlendStages) return 0;
    // Off to off is skipped. On to on still flushes and resends the matrix, only without the
    // flags.
    if (c.textureTransformOn[stage] == 0 && use == 0) return 0;
    Flush();
    send(stage, c.textureTransformOn[stage] == 1);
    return 0;
}

int G_D3D9_ResetTexCoordIndices()
{
    D3D9StateCacheRecord &c = D3D9StateCache;
    if (!HasDevice()) return 0;
    // No flush. Each stage up to the device's blend stage count gets its own index as its texture
    // coordinate set, so stage 2 reads set 2.
    const int stages = std::min(D3D9_STAGES, static_cast<int>(D3D9DeviceState.textureBlendStages));
    for (int s = 0; s < stages; ++s) {
        int32_t &cached = c.currentProgram.stages[s].texCoordIndex;
        if (cached == s && !c.refreshAll) continue;
        G_D3D9_ApiSetTextureStageState(static_cast<DWORD>(s), D3DTSS_TEXCOORDINDEX, static_cast<DWORD>(s));
        cached = s;
    }
    return 0;
}

} // namespace Quarn
