// The math area's engine-only half: its state record and the setter the
// graphics front end calls. Internal to the engine.
#pragma once

#include "Quarn/QnMath.h"

#include <cstdint>

namespace Quarn {

// The math subsystem's only state: the screen size behind the projections'
// default aspect, 0 x 0 until the graphics front end sets it.
struct MathStateRecord {
    int32_t projectionScreenWidth;
    int32_t projectionScreenHeight;
};
extern MathStateRecord MathState;

void SetProjectionScreenSize(int32_t width, int32_t height);

} // namespace Quarn
