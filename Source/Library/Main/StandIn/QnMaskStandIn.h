// What the neutral mask screen records: the rectangles of the draw bracket,
// so that callers' brackets can be checked before masks exist.
#pragma once

#include <windows.h>

#include <cstdint>

namespace Quarn {

struct MaskStandInRecord {
    int32_t saves;
    int32_t applies;
    RECT saved;      // the last rectangle given to SaveMaskAreaBeforeDraw
    RECT applied;    // the last rectangle given to ApplyMaskAfterDraw
};
extern MaskStandInRecord MaskStandIn;

} // namespace Quarn
