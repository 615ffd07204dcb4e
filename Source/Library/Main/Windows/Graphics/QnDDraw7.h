// The vertical-blank timing object (DirectDraw 7) that the software renderer
// and the Direct3D 9 back end share: made by the device choice and the screen
// reset, read by the flips' pacing, by G_Hw_GetDirectDraw (a non-null object
// is the sign that a screen is up) and by the video-memory query. The object
// lives in DDraw7TimingState (Windows/Graphics/QnDDraw7Win.cpp).
#pragma once

#include <cstdint>
#include <windows.h>

struct IDirectDraw7;

namespace Quarn {

struct DDraw7TimingStateRecord {
    IDirectDraw7 *object;          // null when not created
    int64_t refreshInterval;       // microseconds between vertical blanks; -1 not measured
    int64_t lastPacedBlank;        // GetMicrosecondCount right after the last paced blank
    int32_t createFailuresForTest; // the next creations that fail as if the object could not be made
    // Tests: a clock and a sleep in place of GetMicrosecondCount and Sleep,
    // so that a scripted object's blanks run on the test's own time.
    int64_t (*clockForTest)();
    void (*sleepForTest)(DWORD milliseconds);
};
extern DDraw7TimingStateRecord DDraw7TimingState;

// Releases an object left from an earlier creation, then makes a new one,
// its cooperative level set on the window given (the software renderer's
// main window; null beside a Direct3D 9 device); 0, or -1 after logging.
int G_DDraw7_Create(HWND window);
IDirectDraw7 *G_DDraw7_GetObject();   // the object, or null
int G_DDraw7_Release();               // 0
// Total and free video memory in bytes (either may be null); -1 without the object.
int G_DDraw7_GetVideoMemory(DWORD *total, DWORD *available);
// The mean of ten consecutive blank-to-blank times that agree within 999 us;
// the interval stays -1 when 60 waits bring no such run. Needs the object.
void G_DDraw7_MeasureRefresh();
// Returns at the beginning of a vertical blank, no earlier than the interval
// less 3 ms (4 ms while unmeasured) after the previous paced blank, sleeping
// meanwhile. Needs the object.
void G_DDraw7_WaitFrameInterval();
// Waits for count vertical blanks (0: until one is in progress), pumping the
// window messages between polls; 0, or -1 without the object or when the pump
// reports the end.
int G_DDraw7_WaitVBlank(int count);
// Test switch: the next count creations fail. Returns the previous count.
int SetDDraw7CreateFailuresForTest(int count);

} // namespace Quarn
