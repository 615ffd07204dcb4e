// The graphics front end's engine-only functions: the numeric helpers every
// drawing path relies on for its exact rounding, and the small entries over
// GraphicsState. Programs use Quarn/QnGraphics.h; the state record is in
// QnGraphicsState.h and the dispatchers in QnGraphicsHw.h.
#pragma once

#include "Quarn/QnGraphics.h"

#include <cstdint>

namespace Quarn {

// Truncation toward zero whatever the rounding mode; out of range and NaN give
// INT32_MIN (0x80000000).
int32_t TruncDoubleToInt(double value);
int32_t TruncFloatToInt(float value);
// Sine and cosine from the engine's sine table for |angle| <= 10 (resolution
// 2 pi / 65536), computed exactly beyond.
void FastSinCos(float angle, float *sine, float *cosine);
// 16-bit units before the terminating zero.
int32_t WideStringLength(const wchar_t *text);

} // namespace Quarn
