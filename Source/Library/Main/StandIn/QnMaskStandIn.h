// What the temporary mask screen keeps for tests: the rectangles of the
// draw bracket's two mask steps, in order, so that the brackets of the draw
// calls can be checked before masks exist.
#pragma once

#include <windows.h>

#include <cstdint>

namespace Quarn {

constexpr int MASK_STANDIN_CALLS = 32;

struct MaskStandInCall {
    int32_t after;   // 0 SaveMaskAreaBeforeDraw, 1 ApplyMaskAfterDraw
    RECT rect;
};

struct MaskStandInRecord {
    int32_t callCount;   // calls seen; only the first MASK_STANDIN_CALLS are kept
    MaskStandInCall calls[MASK_STANDIN_CALLS];
};
extern MaskStandInRecord MaskStandIn;

} // namespace Quarn
