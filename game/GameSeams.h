// The game's few runtime seams: where the per-frame key and pad states come
// from, the clock and the sleep the frame pacing uses, and how a message box
// is shown. The shipped game leaves them on the engine and the system; the
// test driver points them at scripted input, a fake clock and a recorder.
#pragma once

#include <cstdint>

struct GameSeamsRecord {
    int (*readKeyState)(uint8_t keys[256]);   // 1 per key that is down
    int (*readPadBits)(int pad);              // the pad's input bits
    int64_t (*readMicroseconds)();            // monotonic time in microseconds
    void (*sleepMilliseconds)(int ms);        // 0 gives up the rest of the time slice
    // text in the program's code page (Shift-JIS); the caption is always empty
    void (*showMessage)(const char *text);
};

extern GameSeamsRecord GameSeams;

// Puts every seam back on the engine and the system.
void ResetGameSeams();
