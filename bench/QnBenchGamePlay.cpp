// Game play: stage 1 played by the committed "clear" input script (made by
// tools/QnGameScriptBot.cpp, replayed whole by the end-to-end test), on the
// software renderer at magnification 2 from the generated archive, with
// sound as the game runs it. Play starts as the title's start makes it, at
// the script's first frame of the game scene, and the script's keys go in
// through the game's key seam from there to the frame the stage-clear fade
// ends. Each frame is what the main loop does for it, unpaced: the frame's
// input, then the timed clear, the scene's update and present. A life the
// script loses makes the scene again between the update and the present, as
// the main loop does; that build is not part of the frame (the
// "game-scene-build" workload measures it). The run's log of run-state
// changes is compared with the script's own, so a replay that went another
// way gives no figures. Figures: the mean, the 99th percentile and the
// worst frame (with its place in the script), against the present alone of
// an unchanged screen; then the frames per second of 600 frames paced as
// the game paces them, from the start of play again. The short form times
// the first 200 frames of play and paces 30.

#include "GameInput.h"
#include "GameMain.h"
#include "GameOptions.h"
#include "GameRandom.h"
#include "GameRunState.h"
#include "GameScene.h"
#include "GameSceneTable.h"
#include "GameSeams.h"

#include "QnBench.h"
#include "QnBenchGame.h"
#include "QnGameScript.h"
#include "Quarn.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using QnGameScript::HeldButtons;
using QnGameScript::ScriptLine;

constexpr int PACED_FRAMES = 600;
constexpr int QUICK_FRAMES = 200;
constexpr int QUICK_PACED_FRAMES = 30;

void PrintMessage(const char *text) { std::printf("Game play: message box: %s\n", text); }

std::string TextBesideProgram(const wchar_t *name)
{
    const std::vector<unsigned char> bytes = QnBench::ReadBesideProgram(name);
    return std::string(bytes.begin(), bytes.end());
}

// The script's keys frame by frame, and the log the run gives.
class ScriptReplay {
public:
    explicit ScriptReplay(const std::vector<ScriptLine> &script) : script_(script) {}

    // Holds the buttons of that frame.
    void Press(int frame)
    {
        while (next_ < script_.size() && script_[next_].frame <= frame) HeldButtons = script_[next_++].buttons;
    }
    // The script from its start again, the log empty.
    void Rewind()
    {
        next_ = 0;
        HeldButtons = 0;
        log = {};
    }

    QnGameScript::SceneLog log;

private:
    const std::vector<ScriptLine> &script_;
    size_t next_ = 0;
};

// The script's keys, no pad, message boxes printed; unpaced frames or the
// system's clock.
void PointSeams(bool paced)
{
    ResetGameSeams();
    QnGameScript::DriveByHeldButtons(!paced);
    GameSeams.showMessage = PrintMessage;
}

void DeleteScenes()
{
    for (SceneId scene : {SCENE_OPENING, SCENE_TITLE, SCENE_GAME, SCENE_GAME_OVER, SCENE_ENDING})
        DeleteSceneObject(scene);
}

// Play as the title's start makes it, unpaced, on the script's keys from
// its first frame of play on: the run state reset, no button held and the
// random numbers as the program starts them (the opening and the title
// draw none and leave nothing held by then, so the script goes on as in the
// whole program). The log starts with the game scene's line.
void StartPlay(ScriptReplay &replay, int first)
{
    PointSeams(false);
    DeleteScenes();
    replay.Rewind();
    RunState = {};
    GameLoop = {};
    GameInput = {};
    GameRandomState = {1};
    LoadOptions();
    ResetRunState();
    RunState.scene = SCENE_GAME;
    CreateSceneObject(SCENE_GAME);
    replay.log.Observe(first - 1);
}

// One frame of play as the main loop runs it; the milliseconds of its
// clear, update and present. *over: the game scene gave way to the ending
// or the game-over screen (a lost life with lives left makes it again).
double PlayFrame(ScriptReplay &replay, int frame, bool paced, bool *over)
{
    replay.Press(frame);
    BeginFrame();
    if (paced) WaitFrame(GameLoop.refreshRate);
    const double t0 = QnBench::Seconds();
    Quarn::ClearTargetScreen(nullptr);
    const bool done = GameSceneObject()->Update();
    double seconds = QnBench::Seconds() - t0;
    if (done) ChangeScene();
    *over = RunState.scene != SCENE_GAME;
    const double t1 = QnBench::Seconds();
    Quarn::PresentScreenDirect();
    seconds += QnBench::Seconds() - t1;
    replay.log.Observe(frame);
    return seconds * 1000.0;
}

void Measure(ScriptReplay &replay, const std::vector<std::string> &scriptLog, int first, bool quick)
{
    StartPlay(replay, first);
    std::vector<double> ms;
    bool over = false;
    int frame = first;
    // The worst frame's place in the script and the restart point it reached.
    int worstFrame = first, worstProgress = 0;
    double worst = -1.0;
    for (; !over && (!quick || frame < first + QUICK_FRAMES); ++frame) {
        ms.push_back(PlayFrame(replay, frame, false, &over));
        if (ms.back() <= worst) continue;
        worst = ms.back();
        worstFrame = frame;
        worstProgress = RunState.progress;
    }
    // The script's log from the game scene on, as far as the replay went.
    std::vector<std::string> expected;
    for (const std::string &line : scriptLog) {
        const int at = std::atoi(line.c_str());
        if (at >= first - 1 && at < frame) expected.push_back(line);
    }
    int parted = 0;
    if (QnGameScript::FirstDifference(replay.log.lines, expected, &parted) >= 0) {
        std::printf("Game play: the replay left the script's log at frame %d\n", parted);
        return;
    }
    if (!quick && RunState.scene != SCENE_ENDING) {
        std::printf("Game play: the replay ended at frame %d without the stage cleared\n", frame - 1);
        return;
    }
    const size_t n = ms.size();
    const double present = QnBench::BestOf(1, [&] {
        for (size_t i = 0; i < n; ++i) Quarn::PresentScreenDirect();
    }) * 1000.0 / static_cast<double>(n);
    double sum = 0.0;
    for (double v : ms) sum += v;
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    std::printf("Game play: %zu frames of play (frames %d-%d of the script)%s\n", n, first, frame - 1,
                quick ? "" : ", to the end of the stage-clear fade");
    QnBench::PrintCompared("Game play frame mean (clear, update, present)", sum / static_cast<double>(n),
                           "PresentScreenDirect alone", present, "ms/frame");
    QnBench::PrintFigure("Game play frame 99th percentile", sorted[(n - 1) * 99 / 100], "ms");
    QnBench::PrintFigure("Game play worst frame", sorted.back(), "ms");
    std::printf("Game play: the worst frame is frame %d of the script, at restart point %d\n", worstFrame,
                worstProgress);
}

// Paced as the main loop paces it, on the system's clock, from the start of
// play again.
void MeasurePaced(ScriptReplay &replay, int first, int frames)
{
    StartPlay(replay, first);
    PointSeams(true);
    GameLoop = {};
    bool over = false;
    const double t0 = QnBench::Seconds();
    int frame = first;
    for (; frame < first + frames && !over; ++frame) PlayFrame(replay, frame, true, &over);
    QnBench::PrintFigure("Game play paced frames per second", (frame - first) / (QnBench::Seconds() - t0), "fps");
}

void RunGamePlay(const QnBench::Options &options)
{
    std::vector<ScriptLine> script;
    int badLine = 0;
    const std::vector<std::string> scriptLog = QnGameScript::LogLines(TextBesideProgram(L"clear.log"));
    // Play's first frame: the one after the frame that made the game scene.
    const std::string inGame = " scene " + std::to_string(SCENE_GAME) + " ";
    int first = -1;
    for (const std::string &line : scriptLog)
        if (first < 0 && line.find(inGame) != std::string::npos) first = std::atoi(line.c_str()) + 1;
    if (!QnGameScript::ParseScript(TextBesideProgram(L"clear.txt"), &script, &badLine) || first <= 0) {
        std::printf("Game play: the \"clear\" script or its log beside the program is missing or broken\n");
        return;
    }
    if (!QnBench::StartGameEngine("Game play", true)) return;
    {
        ScriptReplay replay(script);
        Measure(replay, scriptLog, first, options.quick);
        MeasurePaced(replay, first, options.quick ? QUICK_PACED_FRAMES : PACED_FRAMES);
        DeleteScenes();
        RunState = {};
        ResetGameSeams();
    }
    QnBench::EndGameEngine();
}

QnBench::Register reg("game-play", RunGamePlay);

} // namespace
