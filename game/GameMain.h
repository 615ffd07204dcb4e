// The program's start-up, main loop and shutdown, split so that a test
// driver can run the real game one frame at a time: RunGame is the whole
// program (what WinMain calls), StartGame, RunGameFrame and EndGame its
// three steps; a program that times the parts of a frame runs BeginFrame
// and the rest itself. WaitFrame paces the loop to 60 updates per second.
#pragma once

#include <cstdint>

struct GameLoopRecord {
    int32_t refreshRate{};       // measured once at start-up
    bool flipPending{};          // whether the frame being drawn is presented
    double paceAccumulator{};    // frames since the last present
    // Frame deadlines: anchor + n x 1/60 s on the microsecond clock.
    bool paceAnchored{};
    int64_t paceAnchor{};
    int64_t paceFrame{};
    int32_t droppedPresents{};   // late frames in a row not presented
};

extern GameLoopRecord GameLoop;

constexpr int GAME_SCREEN_WIDTH = 320;
constexpr int GAME_SCREEN_HEIGHT = 240;

// Sleeps to the next frame deadline and decides whether this frame is
// presented: as the refresh rate says, except that a frame already late by
// a frame period is not (five such in a row at most), so a busy machine
// catches up with the clock by updating without presenting.
void WaitFrame(int32_t refreshRate);

// Configures and starts the engine and the game; 0, or -1 when the engine did
// not start or the back screen could not be selected (the engine then ended).
int StartGame();
// The start of every frame, before its pacing: the window's messages, the
// key and pad counters and the buttons, the last frame's flash request
// cleared; false when the window has gone.
bool BeginFrame();
// One iteration of the main loop; false when the loop ends.
bool RunGameFrame();
// Unregisters the font, writes the settings and ends the engine.
void EndGame();
// The whole program: 0 after a normal end, -1 when start-up failed.
int RunGame();
