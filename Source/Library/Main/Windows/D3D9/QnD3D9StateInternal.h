// Helpers the two halves of the Direct3D 9 state cache share
// (QnD3D9State.cpp and QnD3D9StateBulk.cpp): the device test, the batch
// flush, the HRESULT answer, the layer-0 constant write and the one
// compare-and-skip path of the render-state setters with its per-setter rule.
#pragma once

#include <cstdint>
#include <d3d9.h>

namespace Quarn {
namespace D3D9Cache {

enum class FlushRule { UnlessRefresh, Always, Never };

// How one render-state setter departs from the common path: its answer
// without a device, when it flushes, whether it marks the draw settings
// dirty and answers the device's result, and what it writes (constants)
// just before the render state goes out.
struct SetterRule {
    int noDevice;
    FlushRule flush;
    bool dirty;
    bool hresult;
    void (*beforeSend)(int32_t wanted);
};

bool HasDevice();
void Flush();
int Result(HRESULT result);
// Layer 0 of the constant set, with its ranges kept.
void WriteConstants(int kind, int first, const void *values, int count);
// Compare, flush, (constants,) send, store: the path of the render-state setters.
int SetCachedState(int32_t &cached, int32_t wanted, D3DRENDERSTATETYPE state, DWORD value, const SetterRule &rule);

} // namespace D3D9Cache
} // namespace Quarn
