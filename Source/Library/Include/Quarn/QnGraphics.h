// The graphics front end's calls that programs make before and after
// start-up: the screen (graph) mode.
#pragma once

namespace Quarn {

// Before the window exists only stores the mode; 0, -2 or -1.
int RequestScreenMode(int width, int height, int bits, int refreshRate);

} // namespace Quarn

#include <windows.h>

namespace Quarn {

// Clips rect into clip: an inverted rectangle becomes empty (not swapped),
// then y2, y1, x2, x1 are clamped in that order. Always 0.
int ClipRectToRect(RECT *rect, const RECT *clip);

} // namespace Quarn
