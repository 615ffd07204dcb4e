// What the game's workloads share: the engine started as the game's frame
// figures want it (software renderer, Direct3D 9 or Direct3D 11, 320 x 240
// at magnification 2, the generated archive in the game's folder beside the
// benchmark), and the frame measure against the present alone of an
// unchanged screen, the floor every frame pays.
#pragma once

#include <functional>
#include <string>

namespace QnBench {

struct GameFrameCounts {
    int warmUps;
    int frames;
};

// The renderers a game workload runs on: the software renderer, Direct3D 9
// chosen before start-up as a game chooses it, or the engine as a program
// finds it (Direct3D 11 where a device exists).
enum class GameRenderer { Software, Direct3D9, Direct3D11 };

// Enters the game's folder ("game" beside the benchmark's own folder) and
// starts the engine on the renderer; false (with a line naming the workload)
// when either fails or the renderer asked for did not start, and the folder
// is then the caller's again.
bool StartGameEngine(const char *workload, bool sound, GameRenderer renderer = GameRenderer::Software);
// Ends the engine and returns to the folder the start left.
void EndGameEngine();
// The game started by its own start-up (StartGame) in the game's folder on
// the renderer, a second instance allowed and running while inactive; false
// (with a line naming the workload) as StartGameEngine. EndWholeGame ends
// it as the game's end does, but leaves the settings file as it was.
bool StartWholeGame(const char *workload, GameRenderer renderer);
void EndWholeGame();
// Warm-ups, then the timed frames and as many presents alone; prints
// "<name> frame (<what>)" and the presents in ms per frame with the ratio,
// and "<name> frames per second".
void MeasureGameFrames(const std::string &name, const std::string &what, GameFrameCounts counts,
                       const std::function<void()> &frame);

} // namespace QnBench
