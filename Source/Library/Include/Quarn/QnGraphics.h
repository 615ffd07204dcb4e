// The graphics front end's calls that programs make before and after
// start-up: the screen (graph) mode.
#pragma once

namespace Quarn {

// Before the window exists only stores the mode; 0, -2 or -1.
int RequestScreenMode(int width, int height, int bits, int refreshRate);

} // namespace Quarn
