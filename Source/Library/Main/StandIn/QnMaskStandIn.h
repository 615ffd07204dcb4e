// What the temporary mask area records for tests: the rectangles the draw
// bracket saved and re-applied while a test had raised maskActive itself.
#pragma once

#include "QnMask.h"

#include <windows.h>

#include <cstdint>

namespace Quarn {

struct MaskStandInRecord {
    int32_t saveCount;
    int32_t applyCount;
    RECT lastSaved;
    RECT lastApplied;
};
extern MaskStandInRecord MaskStandIn;

} // namespace Quarn
