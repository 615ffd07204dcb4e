// The software renderer's vertical-blank timing object (DirectDraw 7): made
// by the device choice and the screen reset, read by the flip's pacing and by
// the window module as the sign that a screen is up.
#pragma once

namespace Quarn {

// Releases an object left from an earlier creation, then makes a new one
// bound to the main window; 0, negative on failure.
int G_DDraw7_Create();
void *G_DDraw7_GetObject();   // the object, or null
int G_DDraw7_MeasureRefresh();
int G_DDraw7_Release();
int G_DDraw7_WaitFrameInterval();
// Test switch: the next count creations fail. Returns the previous count.
int SetDDraw7CreateFailuresForTest(int count);

} // namespace Quarn
