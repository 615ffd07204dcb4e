// The Direct3D 11 back end's four state-object caches (rasterizer,
// depth-stencil, blend, sampler) and the blend-mode table. The setters of
// QnD3D11State.cpp edit a cache's description and mark it dirty; just
// before a draw G_D3D11_ApplyPendingStates resolves it here: a description
// that fits the cache's ready table becomes an index whose object is made on
// first use and kept until the device goes; any other gets a one-off object
// released at the next resolve. Released whole at the back end's end.

#include "Windows/D3D11/QnD3D11State.h"

#include "Base/QnLog.h"

#include <cfloat>

namespace Quarn {

// Zero-initialised, so every ready entry starts null ("not made yet"), no cache is dirty, the
// blend mode is 0 and the sampler filter codes are still to be built by the first
// G_D3D11_ApplySamplerStates.
D3D11RasterizerStateCacheRecord D3D11RasterizerStateCache = {};
D3D11DepthStencilStateCacheRecord D3D11DepthStencilStateCache = {};
D3D11BlendStateCacheRecord D3D11BlendStateCache = {};
D3D11SamplerStateCacheRecord D3D11SamplerStateCache = {};

namespace {

// Short names for the factors and operations the blend-mode table below uses.
constexpr D3D11_BLEND ONE = D3D11_BLEND_ONE;
constexpr D3D11_BLEND ZERO = D3D11_BLEND_ZERO;
constexpr D3D11_BLEND SA = D3D11_BLEND_SRC_ALPHA;
constexpr D3D11_BLEND ISA = D3D11_BLEND_INV_SRC_ALPHA;
constexpr D3D11_BLEND SC = D3D11_BLEND_SRC_COLOR;
constexpr D3D11_BLEND IDC = D3D11_BLEND_INV_DEST_COLOR;
constexpr D3D11_BLEND IDA = D3D11_BLEND_INV_DEST_ALPHA;
constexpr D3D11_BLEND_OP ADD = D3D11_BLEND_OP_ADD;
constexpr D3D11_BLEND_OP REV = D3D11_BLEND_OP_REV_SUBTRACT;

// A row whose alpha factors follow its colour ones, and one with its own.
constexpr D3D11BlendModeDesc Row(int kind, BOOL on, D3D11_BLEND src, D3D11_BLEND dest, D3D11_BLEND_OP op, int test)
{
    // Row copies the colour factors and operation into the alpha ones and writes all channels;
    // Row2 always blends, with ADD for both colour and alpha but separate alpha factors.
    return {kind, {on, src, dest, op, src, dest, op, D3D11_COLOR_WRITE_ENABLE_ALL}, test};
}
constexpr D3D11BlendModeDesc Row2(int kind, D3D11_BLEND src, D3D11_BLEND dest, D3D11_BLEND srcAlpha,
                                  D3D11_BLEND destAlpha, int test)
{
    return {kind, {TRUE, src, dest, ADD, srcAlpha, destAlpha, ADD, D3D11_COLOR_WRITE_ENABLE_ALL}, test};
}

} // namespace

// Indexed by BlendModeId, the same value D3D11BlendStateCache.mode holds; G_D3D11_ApplyBlendState
// copies a row's blend into all render targets of the state object it makes for that mode.
const D3D11BlendModeDesc D3D11BlendModeDescTable[D3D11_BLEND_MODE_COUNT] = {
    Row(0, FALSE, ONE, ZERO, ADD, 1),     // 0 no blending
    Row(0, TRUE, SA, ISA, ADD, 1),        // 1 alpha
    Row(0, TRUE, SA, ONE, ADD, 1),        // 2 additive
    Row2(0, IDC, ZERO, IDA, ZERO, 1),     // 3 inversion of the target
    Row2(0, ZERO, SC, ZERO, SA, 0),       // 4 multiplication
    Row(0, TRUE, SA, ONE, ADD, 1),        // 5 additive between two inversions
    Row(0, FALSE, ONE, ZERO, ADD, 1),     // 6
    Row(0, FALSE, ONE, ZERO, ADD, 1),     // 7
    Row(0, TRUE, ZERO, ONE, ADD, 0),      // 8 depth only
    Row2(0, IDC, ZERO, IDA, ZERO, 0),     // 9 inversion, no alpha test
    Row(2, TRUE, SA, ISA, ADD, 1),        // 10
    Row2(1, ZERO, SC, ZERO, SA, 1),       // 11
    Row(3, TRUE, SA, ISA, ADD, 1),        // 12
    Row(3, TRUE, SA, ONE, ADD, 1),        // 13
    Row(0, TRUE, ONE, ZERO, ADD, 0),      // 14 source copied with its alpha
    Row(0, TRUE, ONE, ISA, ADD, 0),       // 15 premultiplied
    Row(0, TRUE, SA, ONE, REV, 1),        // 16 subtraction
    Row(4, TRUE, ONE, ISA, ADD, 1),       // 17
    Row(4, TRUE, ONE, ONE, ADD, 1),       // 18
    Row(4, TRUE, ONE, ONE, REV, 1),       // 19
    Row(5, TRUE, ONE, ISA, ADD, 1),       // 20
    Row(6, TRUE, ONE, ISA, ADD, 1),       // 21
    Row(6, TRUE, ONE, ONE, ADD, 1),       // 22
};

namespace {

// In refresh-all every cache below re-resolves and rebinds even when nothing is dirty, so the
// context matches the copy again.
bool RefreshAll() { return D3D11BoundState.refreshAll != 0; }

// Resolves one cache: the ready entry at index (made on first use), or a
// one-off object when index is -1. The previous one-off goes first.
template <class Object, class Create, class Release>
int Resolve(Object *&current, int32_t &oneOff, Object **ready, int index, Create create, Release release,
            const wchar_t *oneOffFailure, const wchar_t *readyFailure)
{
    // A one-off object is owned only through current, so it is released here before anything
    // replaces it; ready entries stay alive in their table.
    if (oneOff && current != nullptr) release(current);
    current = nullptr;
    oneOff = 0;
    if (index >= 0) {
        // A failed creation leaves the entry null so a later resolve tries again; current stays
        // null and the failure is logged.
        if (ready[index] == nullptr && create(&ready[index]) != S_OK) {
            ready[index] = nullptr;
            return WriteLogTextUtf16(readyFailure);
        }
        current = ready[index];
        return 0;
    }
    // No table index: a fresh object for just this description, flagged as one-off so the next
    // resolve or ReleaseCache releases it.
    Object *made = nullptr;
    if (create(&made) != S_OK) return WriteLogTextUtf16(oneOffFailure);
    current = made;
    oneOff = 1;
    return 0;
}

template <class Object, class Release>
void ReleaseCache(Object *&current, int32_t &oneOff, Object **ready, int count, Release release)
{
    // Same one-off rule as Resolve, then each ready entry is handed to ReleaseInto.
    if (oneOff && current != nullptr) release(current);
    current = nullptr;
    oneOff = 0;
    for (int i = 0; i < count; ++i) ReleaseInto(ready[i], release);
}

int RasterizerIndex(const D3D11_RASTERIZER_DESC &d)
{
    // Only descriptions with these fields at their plain values have a table index; anything else
    // gets a one-off object.
    const bool fits = !d.FrontCounterClockwise && d.DepthBias == 0 && d.DepthBiasClamp == 0.0f &&
                      d.SlopeScaledDepthBias == 0.0f && !d.ScissorEnable && !d.AntialiasedLineEnable;
    const bool inRange = d.CullMode >= 1 && d.CullMode <= 3 && d.FillMode >= 2 && d.FillMode <= 3 &&
                         (d.DepthClipEnable == 0 || d.DepthClipEnable == 1) &&
                         (d.MultisampleEnable == 0 || d.MultisampleEnable == 1);
    if (!fits || !inRange) return -1;
    // Cull 1-3 and fill 2-3 keep the index below 64: cull back (3), fill solid (3), depth clip 1,
    // multisample 0 gives 48 + 12 + 2 + 0 = 62.
    return d.CullMode * 16 + d.FillMode * 4 + d.DepthClipEnable * 2 + d.MultisampleEnable;
}

// A face whose stencil ops all keep and whose test always passes acts as if stencil were off.
bool KeepsStencil(const D3D11_DEPTH_STENCILOP_DESC &face)
{
    return face.StencilFailOp == D3D11_STENCIL_OP_KEEP && face.StencilDepthFailOp == D3D11_STENCIL_OP_KEEP &&
           face.StencilPassOp == D3D11_STENCIL_OP_KEEP && face.StencilFunc == D3D11_COMPARISON_ALWAYS;
}

// Depth functions outside 1-8 would index past the table: they take a one-off object.
int DepthStencilIndex(const D3D11_DEPTH_STENCIL_DESC &d)
{
    const bool fits = !d.StencilEnable && d.StencilReadMask == 0xFF && d.StencilWriteMask == 0xFF &&
                      KeepsStencil(d.FrontFace) && KeepsStencil(d.BackFace);
    if (!fits || (d.DepthEnable != 0 && d.DepthEnable != 1) || d.DepthFunc < 1 || d.DepthFunc > 8) return -1;
    // Maximum 18 + 9 + 8 = 35, inside the 36-entry table; depth on, writes on, LESS_EQUAL (4)
    // gives 18 + 9 + 4 = 31.
    return d.DepthEnable * 18 + (d.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL ? 9 : 0) + d.DepthFunc;
}

void MakeFilterCodes()
{
    static const int FILTERS[18] = {0x00, 0x01, 0x04, 0x05, 0x10, 0x11, 0x14, 0x15, 0x55,
                                    0x80, 0x81, 0x84, 0x85, 0x90, 0x91, 0x94, 0x95, 0xD5};
    D3D11SamplerStateCacheRecord &s = D3D11SamplerStateCache;
    for (int &code : s.filterCodes) code = 0;
    // Each listed filter value gets its position 0-17 as its code; every other value stays 0, the
    // same code as the first entry.
    for (int code = 0; code < 18; ++code) s.filterCodes[FILTERS[code]] = code;
    s.filterCodesMade = 1;
}

bool AddressInRange(D3D11_TEXTURE_ADDRESS_MODE mode) { return mode >= 1 && mode <= 5; }

// Filters outside the code table and address modes outside 1-5 take a one-off object.
int SamplerIndex(const D3D11_SAMPLER_DESC &d)
{
    const D3D11SamplerStateCacheRecord &s = D3D11SamplerStateCache;
    // Only these two anisotropy values fit, so the index needs one bit for them.
    const bool fits = d.MipLODBias == 0.0f && (d.MaxAnisotropy == 1 || d.MaxAnisotropy == 16) &&
                      d.ComparisonFunc == D3D11_COMPARISON_ALWAYS && d.BorderColor[0] == 0.0f &&
                      d.BorderColor[1] == 0.0f && d.BorderColor[2] == 0.0f && d.BorderColor[3] == 0.0f &&
                      d.MinLOD == -FLT_MAX && d.MaxLOD == FLT_MAX;
    const int filter = static_cast<int>(d.Filter);
    // Code 0 is shared by the first filter and by every unlisted one, so a zero code counts as
    // known only for D3D11_FILTER_MIN_MAG_MIP_POINT.
    const bool known = filter >= 0 && filter < D3D11_FILTER_CODE_COUNT &&
                       (s.filterCodes[filter] != 0 || filter == D3D11_FILTER_MIN_MAG_MIP_POINT);
    if (!fits || !known || !AddressInRange(d.AddressU) || !AddressInRange(d.AddressV) || !AddressInRange(d.AddressW))
        return -1;
    const int code = s.filterCodes[filter];
    // Code 0-17 and three address modes 1-5 in base 6, then the anisotropy bit: the largest is
    // ((17*6+5)*6+5)*6+5 = 3887, times 2 plus 1 = 7775, inside the 7776 entries; code 0 with all
    // three modes CLAMP (3) and anisotropy 1 gives 258.
    return (((code * 6 + d.AddressU) * 6 + d.AddressV) * 6 + d.AddressW) * 2 + (d.MaxAnisotropy == 16 ? 1 : 0);
}

} // namespace

namespace {

// A cache with a free description: resolved when dirty (or in refresh-all),
// then bound. Create(desc, out) and Bind(object) are the kind's own calls.
template <class Cache, class Desc, class Object>
int ApplyDescribed(Cache &c, int index, HRESULT (*create)(const Desc *, Object **), ULONG (*release)(Object *),
                   const wchar_t *oneOffFailure, const wchar_t *readyFailure, void (*bind)(Object *))
{
    // Dirty is cleared before resolving, so a failed creation is not retried until the description
    // changes again or refresh-all runs.
    if (!c.dirty && !RefreshAll()) return 0;
    c.dirty = 0;
    // The create lambda hands a pointer to this local copy to the kind's create call.
    const Desc desc = c.desc;
    if (Resolve(
            c.current, c.oneOff, c.ready, index, [&](Object **out) { return create(&desc, out); }, release,
            oneOffFailure, readyFailure) != 0)
        return -1;
    // Bound even after a resolve that failed with a log call returning 0, in which case current is
    // null.
    bind(c.current);
    return 0;
}

void BindRasterizer(ID3D11RasterizerState *state) { G_D3D11_ApiRSSetState(state); }
// The stencil reference is always 0.
void BindDepthStencil(ID3D11DepthStencilState *state) { G_D3D11_ApiOMSetDepthStencilState(state, 0); }

} // namespace

int G_D3D11_ApplyRasterizerState()
{
    D3D11RasterizerStateCacheRecord &c = D3D11RasterizerStateCache;
    // The index is worked out from the description on every call, even when ApplyDescribed then
    // returns at once because nothing is dirty.
    return ApplyDescribed(c, RasterizerIndex(c.desc), G_D3D11_ApiCreateRasterizerState,
                          G_D3D11_ApiReleaseRasterizerState, L"ID3D11RasterizerState の作成に失敗しました　箇所１\n",
                          L"ID3D11RasterizerState の作成に失敗しました　箇所２\n", BindRasterizer);
}

int G_D3D11_ApplyDepthStencilState()
{
    D3D11DepthStencilStateCacheRecord &c = D3D11DepthStencilStateCache;
    return ApplyDescribed(c, DepthStencilIndex(c.desc), G_D3D11_ApiCreateDepthStencilState,
                          G_D3D11_ApiReleaseDepthStencilState,
                          L"ID3D11DepthStencilState の作成に失敗しました　箇所１\n",
                          L"ID3D11DepthStencilState の作成に失敗しました　箇所２\n", BindDepthStencil);
}

int G_D3D11_ApplyBlendState()
{
    // The blend factor is zero; no row of the table uses a blend-factor term.
    static const FLOAT FACTOR[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    D3D11BlendStateCacheRecord &c = D3D11BlendStateCache;
    if (!c.dirty && !RefreshAll()) return 0;
    c.dirty = 0;
    c.current = nullptr;
    // An out-of-range mode leaves current null and binds nothing; dirty is already cleared, so
    // only a new mode or refresh-all tries again.
    if (c.mode < 0 || c.mode >= D3D11_BLEND_MODE_COUNT) return -1;
    ID3D11BlendState *&entry = c.ready[c.mode];
    // Blend states are made only for table modes, never as one-offs, and kept until
    // G_D3D11_ReleaseBlendStates.
    if (entry == nullptr) {
        D3D11_BLEND_DESC desc = {};
        for (D3D11_RENDER_TARGET_BLEND_DESC &target : desc.RenderTarget)
            target = D3D11BlendModeDescTable[c.mode].blend;
        if (G_D3D11_ApiCreateBlendState(&desc, &entry) != S_OK) {
            entry = nullptr;
            return WriteLogTextUtf16(L"ID3D11BlendState の作成に失敗しました　箇所２\n");
        }
    }
    c.current = entry;
    G_D3D11_ApiOMSetBlendState(c.current, FACTOR, 0xFFFFFFFF);
    return 0;
}

int G_D3D11_ApplySamplerStates()
{
    D3D11SamplerStateCacheRecord &s = D3D11SamplerStateCache;
    // SamplerIndex reads the filter codes, so they must exist before any slot is resolved.
    if (!s.filterCodesMade) MakeFilterCodes();
    if (!s.anyDirty && !RefreshAll()) return 0;
    s.anyDirty = 0;
    // Changed slots go out in runs: one PSSetSamplers per run of neighbours.
    int run = 0;
    int result = 0;
    // The loop runs one step past the last slot so that a run reaching slot 15 is sent at the
    // extra step.
    for (int slot = 0; slot <= D3D11_SAMPLER_SLOTS; ++slot) {
        // In refresh-all every slot is resolved, giving a single run 0-15 sent in one call.
        const bool resolve = slot < D3D11_SAMPLER_SLOTS && (s.dirty[slot] || RefreshAll());
        if (resolve) {
            s.dirty[slot] = 0;
            const D3D11_SAMPLER_DESC desc = s.descs[slot];
            if (Resolve(
                    s.current[slot], s.oneOff[slot], s.ready, SamplerIndex(desc),
                    [&](ID3D11SamplerState **out) { return G_D3D11_ApiCreateSamplerState(&desc, out); },
                    G_D3D11_ApiReleaseSamplerState, L"ID3D11SamplerState の作成に失敗しました　箇所１\n",
                    L"ID3D11SamplerState の作成に失敗しました　箇所２\n") != 0)
                result = -1;
            // A slot whose resolve failed still joins the run and is bound with whatever current
            // it holds.
            ++run;
            continue;
        }
        // Example: slots 2 and 3 dirty and slot 4 clean; at slot 4 run is 2, so PSSetSamplers(2,
        // 2, &current[2]).
        if (run > 0)
            G_D3D11_ApiPSSetSamplers(static_cast<UINT>(slot - run), static_cast<UINT>(run), &s.current[slot - run]);
        run = 0;
    }
    return result;
}

int G_D3D11_ReleaseRasterizerStates()
{
    D3D11RasterizerStateCacheRecord &c = D3D11RasterizerStateCache;
    c.dirty = 0;
    ReleaseCache(c.current, c.oneOff, c.ready, D3D11_RASTERIZER_READY, G_D3D11_ApiReleaseRasterizerState);
    return 0;
}

int G_D3D11_ReleaseDepthStencilStates()
{
    D3D11DepthStencilStateCacheRecord &c = D3D11DepthStencilStateCache;
    c.dirty = 0;
    ReleaseCache(c.current, c.oneOff, c.ready, D3D11_DEPTH_STENCIL_READY, G_D3D11_ApiReleaseDepthStencilState);
    return 0;
}

int G_D3D11_ReleaseBlendStates()
{
    D3D11BlendStateCacheRecord &c = D3D11BlendStateCache;
    c.dirty = 0;
    // The blend cache has no one-off objects and its current is always a ready entry, so a zero
    // flag stops ReleaseCache from releasing current a second time.
    int32_t noOneOff = 0;
    ReleaseCache(c.current, noOneOff, c.ready, D3D11_BLEND_MODE_COUNT, G_D3D11_ApiReleaseBlendState);
    return 0;
}

int G_D3D11_ReleaseSamplerStates()
{
    D3D11SamplerStateCacheRecord &s = D3D11SamplerStateCache;
    s.anyDirty = 0;
    for (int slot = 0; slot < D3D11_SAMPLER_SLOTS; ++slot) {
        s.dirty[slot] = 0;
        // Count 0: only each slot's one-off goes here, because the ready table is shared by all
        // slots and must be released once.
        ReleaseCache(s.current[slot], s.oneOff[slot], s.ready, 0, G_D3D11_ApiReleaseSamplerState);
    }
    // Slot 0's current and one-off flag are already cleared by the loop, so this call only
    // releases the shared ready table.
    ReleaseCache(s.current[0], s.oneOff[0], s.ready, D3D11_SAMPLER_READY, G_D3D11_ApiReleaseSamplerState);
    return 0;
}

} // namespace Quarn
