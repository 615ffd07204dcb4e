// What the neutral mask screen records for tests: the rectangles the draw
// bracket saved and re-applied, so that callers' brackets can be checked
// before masks exist. Two sets of names, one per caller area's tests.
#pragma once

#include "QnMask.h"

#include <windows.h>

#include <cstdint>

namespace Quarn {

struct MaskStandInRecord {
    int32_t saves;
    int32_t applies;
    RECT saved;      // the last rectangle given to SaveMaskAreaBeforeDraw
    RECT applied;    // the last rectangle given to ApplyMaskAfterDraw
    int32_t saveCount;
    int32_t applyCount;
    RECT lastSaved;
    RECT lastApplied;
};
extern MaskStandInRecord MaskStandIn;

} // namespace Quarn
