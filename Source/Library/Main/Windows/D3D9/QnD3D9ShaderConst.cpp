// The Direct3D 9 shader-constant set: several writers (the state cache, the
// built-in shaders, the filter passes, the program's user constants) share
// the device's constant registers, each in a layer of its own. Per register
// the highest enabled layer that holds it wins, and only what changes reaches
// the device; a mirror keeps what the device was last sent, so a reset device
// gets it back without asking the writers again. The state cache writes
// layer 0, the filter passes layer 1 and the front end's constant setters
// layer 3; start-up clears the set and enables layer 0 alone.

#include "Windows/D3D9/QnD3D9State.h"

#include "Graphics/QnGraphicsState.h"
#include "Windows/D3D9/QnD3D9.h"

#include <algorithm>
#include <cstring>

namespace Quarn {

// Holds the four layers of every kind, the winner and used tables and the mirror; every front-end
// entry below works on this one instance.
D3D9ShaderConstantSetRecord D3D9ShaderConstantSet = {};

namespace {

struct ConstantKind {
    int registers;
    int bytesPerRegister;
};
// Indexed by kind as SendToDevice maps it: 0 to 2 are vertex float, int and bool registers, 3 to 5
// the pixel ones, so each kind's rows give the register count and its byte size.
constexpr ConstantKind ConstantKinds[D3D9_CONSTANT_KINDS] = {{256, 16}, {16, 16}, {16, 4},
                                                             {224, 16}, {16, 16}, {16, 4}};

// Any kind above 4 falls to the pixel bool setter, so callers check the kind before calling.
HRESULT SendToDevice(int kind, int first, const void *values, int count)
{
    const UINT at = static_cast<UINT>(first);
    const UINT n = static_cast<UINT>(count);
    switch (kind) {
    case 0: return G_D3D9_ApiSetVertexShaderConstantF(at, static_cast<const float *>(values), n);
    case 1: return G_D3D9_ApiSetVertexShaderConstantI(at, static_cast<const int *>(values), n);
    case 2: return G_D3D9_ApiSetVertexShaderConstantB(at, static_cast<const BOOL *>(values), n);
    case 3: return G_D3D9_ApiSetPixelShaderConstantF(at, static_cast<const float *>(values), n);
    case 4: return G_D3D9_ApiSetPixelShaderConstantI(at, static_cast<const int *>(values), n);
    default: return G_D3D9_ApiSetPixelShaderConstantB(at, static_cast<const BOOL *>(values), n);
    }
}

// A range may end exactly at the kind's last register: for the pixel floats, first 220 with count
// 4 passes and count 5 fails.
bool RangeInKind(int kind, int first, int count)
{
    if (kind < 0 || kind >= D3D9_CONSTANT_KINDS) return false;
    return first >= 0 && count >= 0 && first + count <= ConstantKinds[kind].registers;
}

bool LayerInSet(int layer) { return layer >= 0 && layer < D3D9_CONSTANT_LAYERS; }

// Gathers each register of the range from the layer the winner table names;
// registers without a winner are zero.
void GatherWinners(const D3D9ShaderConstantSetRecord *set, const uint8_t *winners, int kind, int first, int count,
                   uint8_t *out)
{
    const int size = ConstantKinds[kind].bytesPerRegister;
    // Zeroing first means a register with no winner reaches the device as zero whenever the range
    // is sent.
    std::memset(out, 0, static_cast<size_t>(count) * size);
    for (int r = first; r < first + count; ++r) {
        const uint8_t layer = winners[r];
        if (layer == D3D9_NO_LAYER) continue;
        std::memcpy(out + (r - first) * size, set->layers[kind][layer].values + r * size, size);
    }
}

// Mirror holds what was last handed to the device, gathered or direct, in the same layout as a
// layer block.
void Mirror(D3D9ShaderConstantSetRecord *set, int kind, int first, const void *values, int count)
{
    const int size = ConstantKinds[kind].bytesPerRegister;
    std::memcpy(set->mirror[kind].values + first * size, values, static_cast<size_t>(count) * size);
}

} // namespace

int G_D3D9_ShaderConstClearAll(D3D9ShaderConstantSetRecord *set)
{
    std::memset(set, 0, sizeof *set);
    // After the zeroing every layer is off (mask 0) and no register has a winner; blocks get their
    // sizes so ranges and offsets can be checked against them.
    std::memset(set->winner, D3D9_NO_LAYER, sizeof set->winner);
    for (int kind = 0; kind < D3D9_CONSTANT_KINDS; ++kind) {
        for (D3D9ConstantBlock *block : {&set->layers[kind][0], &set->layers[kind][1], &set->layers[kind][2],
                                         &set->layers[kind][3], &set->mirror[kind]}) {
            block->registerCount = ConstantKinds[kind].registers;
            block->bytesPerRegister = ConstantKinds[kind].bytesPerRegister;
        }
    }
    return 0;
}

// Keeps the block's sorted list of half-open register ranges [from, to) in a local copy and writes
// it back; at most D3D9_CONSTANT_RANGES entries are kept, any further are not.
int G_D3D9_ShaderConstUpdateRanges(D3D9ConstantBlock *block, int add, int first, int count)
{
    if (count <= 0) return 0;
    const int end = first + count;
    uint16_t kept[D3D9_CONSTANT_RANGES][2];
    int keptCount = 0;
    auto keep = [&](int from, int to) {
        if (keptCount == D3D9_CONSTANT_RANGES) return;
        kept[keptCount][0] = static_cast<uint16_t>(from);
        kept[keptCount][1] = static_cast<uint16_t>(to);
        ++keptCount;
    };
    // Adding [4, 6) to {[0, 4), [10, 12)}: [0, 4) touches it and merges to [0, 6), [10, 12) lies
    // past it and stays, giving {[0, 6), [10, 12)}.
    if (add) {
        // Every range that touches or overlaps the new one melts into it.
        int from = first, to = end;
        bool placed = false;
        for (int i = 0; i < block->rangeCount; ++i) {
            const int a = block->ranges[i][0], b = block->ranges[i][1];
            if (b < first) {
                keep(a, b);
            } else if (a > end) {
                if (!placed) keep(from, to), placed = true;
                keep(a, b);
            } else {
                from = std::min(from, a);
                to = std::max(to, b);
            }
        }
        // The new range goes last when no kept range lies above it.
        if (!placed) keep(from, to);
    } else {
        // Removal splits a range that covers the cleared part: removing [3, 7) from [0, 10) leaves
        // [0, 3) and [7, 10), so the count can grow by one.
        for (int i = 0; i < block->rangeCount; ++i) {
            const int a = block->ranges[i][0], b = block->ranges[i][1];
            if (b <= first || a >= end) {
                keep(a, b);
                continue;
            }
            if (a < first) keep(a, first);
            if (b > end) keep(end, b);
        }
    }
    std::memcpy(block->ranges, kept, sizeof kept[0] * keptCount);
    block->rangeCount = keptCount;
    return 0;
}

int G_D3D9_ShaderConstUpload(D3D9ShaderConstantSetRecord *set, int kind, int first, const void *values, int count)
{
    if (!G_D3D9_ApiHasDevice()) return -1;
    // An unknown kind returns 0 while a bad range or a missing device returns -1.
    if (kind < 0 || kind >= D3D9_CONSTANT_KINDS) return 0;
    if (!RangeInKind(kind, first, count)) return -1;
    alignas(16) uint8_t scratch[D3D9_CONSTANT_BLOCK_BYTES];
    // Null values means the range is rebuilt from the winning layers, register by register.
    if (values == nullptr) {
        GatherWinners(set, set->winner[kind], kind, first, count, scratch);
        values = scratch;
    }
    // With the fixed-function path nothing goes to the device, yet the mirror is still updated so
    // a later switch or reset finds the values.
    if (GraphicsState.shaderPipeline == 1) SendToDevice(kind, first, values, count);
    Mirror(set, kind, first, values, count);
    return 0;
}

// Stores the values in the layer even when that layer is disabled, so enabling it later through
// SetLayerMask can send them; only an enabled layer claims registers and uploads.
int G_D3D9_ShaderConstWrite(D3D9ShaderConstantSetRecord *set, int kind, int layer, int first, const void *values,
                            int count, int updateRanges)
{
    if (!RangeInKind(kind, first, count) || !LayerInSet(layer) || values == nullptr) return -1;
    D3D9ConstantBlock &block = set->layers[kind][layer];
    if (updateRanges) G_D3D9_ShaderConstUpdateRanges(&block, 1, first, count);
    const int size = block.bytesPerRegister;
    std::memcpy(block.values + first * size, values, static_cast<size_t>(count) * size);
    const bool enabled = set->layerEnabled[layer] != 0;
    bool mixed = false;
    for (int r = first; r < first + count; ++r) {
        set->used[kind][layer][r] = 1;
        if (!enabled) continue;
        uint8_t &winner = set->winner[kind][r];
        // A higher enabled layer keeps its register: writing layer 1 to registers 4 to 7 while
        // layer 3 wins register 6 marks the write mixed, and the upload gathers 4, 5 and 7 from
        // layer 1 and 6 from layer 3.
        if (winner == D3D9_NO_LAYER || winner <= layer)
            winner = static_cast<uint8_t>(layer);
        else
            mixed = true;
    }
    if (enabled && count > 0) G_D3D9_ShaderConstUpload(set, kind, first, mixed ? nullptr : values, count);
    return 0;
}

// Clears the layer's used flags and ranges; each register this layer won passes to the highest
// lower layer still marked used, or to no layer.
int G_D3D9_ShaderConstResetRange(D3D9ShaderConstantSetRecord *set, int kind, int layer, int first, int count)
{
    if (!RangeInKind(kind, first, count) || !LayerInSet(layer)) return -1;
    G_D3D9_ShaderConstUpdateRanges(&set->layers[kind][layer], 0, first, count);
    bool newWinner = false;
    for (int r = first; r < first + count; ++r) {
        set->used[kind][layer][r] = 0;
        uint8_t &winner = set->winner[kind][r];
        if (winner != layer) continue;
        winner = D3D9_NO_LAYER;
        for (int lower = layer - 1; lower >= 0; --lower) {
            if (set->used[kind][lower][r] == 0) continue;
            winner = static_cast<uint8_t>(lower);
            newWinner = true;
            break;
        }
    }
    // The whole range is gathered again, so registers in it left without a winner are sent as
    // zero; when no register found a lower layer nothing is sent and the device keeps the old
    // values.
    if (newWinner) G_D3D9_ShaderConstUpload(set, kind, first, nullptr, count);
    return 0;
}

// Turns layers on or off by bit (bit 0 is layer 0) and sends only registers whose winner changes.
int G_D3D9_ShaderConstSetLayerMask(D3D9ShaderConstantSetRecord *set, int mask)
{
    if (!G_D3D9_ApiHasDevice()) return -1;
    if (mask == set->layerMask) return 0;
    set->layerMask = mask;
    for (int layer = 0; layer < D3D9_CONSTANT_LAYERS; ++layer) set->layerEnabled[layer] = (mask >> layer) & 1;

    uint8_t next[D3D9_CONSTANT_KINDS][D3D9_CONSTANT_REGISTERS];
    std::memset(next, D3D9_NO_LAYER, sizeof next);
    // Winners are rebuilt from each enabled layer's ranges, not its used flags; going from layer 0
    // upward lets higher layers overwrite lower ones.
    for (int layer = 0; layer < D3D9_CONSTANT_LAYERS; ++layer) {
        if (!set->layerEnabled[layer]) continue;
        for (int kind = 0; kind < D3D9_CONSTANT_KINDS; ++kind) {
            const D3D9ConstantBlock &block = set->layers[kind][layer];
            for (int i = 0; i < block.rangeCount; ++i)
                std::fill(next[kind] + block.ranges[i][0], next[kind] + block.ranges[i][1],
                          static_cast<uint8_t>(layer));
        }
    }
    // Runs of registers whose winner changed to a layer; a register left
    // without a winner keeps what the device holds.
    struct Run {
        int kind, first, end;
    };
    // Alternating changed and unchanged registers give at most half a kind's registers as runs,
    // rounded up, hence the bound.
    Run runs[D3D9_CONSTANT_KINDS * D3D9_CONSTANT_REGISTERS / 2 + D3D9_CONSTANT_KINDS];
    int runCount = 0;
    for (int kind = 0; kind < D3D9_CONSTANT_KINDS; ++kind) {
        int start = -1;
        // Running one past the last register closes a run that reaches the end: changes at
        // registers 2, 3 and 5 give runs [2, 4) and [5, 6).
        for (int r = 0; r <= ConstantKinds[kind].registers; ++r) {
            const bool changed = r < ConstantKinds[kind].registers && next[kind][r] != D3D9_NO_LAYER &&
                                 next[kind][r] != set->winner[kind][r];
            if (changed && start < 0) start = r;
            if (!changed && start >= 0) {
                runs[runCount++] = {kind, start, r};
                start = -1;
            }
        }
    }
    std::memcpy(set->winner, next, sizeof next);
    alignas(16) uint8_t values[D3D9_CONSTANT_BLOCK_BYTES];
    for (int i = 0; i < runCount; ++i) {
        const Run &run = runs[i];
        const int count = run.end - run.first;
        GatherWinners(set, set->winner[run.kind], run.kind, run.first, count, values);
        // Unlike Upload this sends whatever the pipeline setting.
        SendToDevice(run.kind, run.first, values, count);
        Mirror(set, run.kind, run.first, values, count);
    }
    return 0;
}

// ---- Front-end entries --------------------------------------------------------------------------

int G_D3D9_SetShaderConstants(int kind, int layer, int firstRegister, const void *values, int registerCount,
                              int updateFlag)
{
    // Any non-zero result of the layered write is reported as -1.
    return G_D3D9_ShaderConstWrite(&D3D9ShaderConstantSet, kind, layer, firstRegister, values, registerCount,
                                   updateFlag) == 0
               ? 0
               : -1;
}

int G_D3D9_ResetShaderConstants(int kind, int layer, int firstRegister, int registerCount)
{
    return G_D3D9_ShaderConstResetRange(&D3D9ShaderConstantSet, kind, layer, firstRegister, registerCount) == 0 ? 0
                                                                                                               : -1;
}

// Returns 0, 200 or 300 for shader model none, 2 or 3; with a device on the fixed-function path it
// reports 0 without asking the adapter.
int G_D3D9_GetShaderVersion()
{
    if (G_D3D9_ApiHasDevice() && GraphicsState.shaderPipeline == 0) return 0;
    if (!G_D3D9_ApiHasObject()) return 0;
    D3DCAPS9 caps = {};
    if (FAILED(G_D3D9_ApiObjectGetDeviceCaps(static_cast<UINT>(G_D3D9_ChosenAdapter()), D3DDEVTYPE_HAL, &caps)))
        return 0;
    // The low word of a version token is the major version in its high byte and the minor in its
    // low byte, so 3.0 reads 0x0300.
    const DWORD vertex = caps.VertexShaderVersion & 0xFFFF;
    const DWORD pixel = caps.PixelShaderVersion & 0xFFFF;
    // Both stages must reach 3.0 for 300, while either reaching 2.0 gives 200: vertex 3.0 with
    // pixel 1.4 returns 200.
    if (vertex < 0x200 && pixel < 0x200) return 0;
    if (vertex >= 0x300 && pixel >= 0x300) return 300;
    return 200;
}

} // namespace Quarn
