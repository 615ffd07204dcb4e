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
//
// Then the gaps a player sees while scenes are built: the whole game, from
// its own start-up, replays the "clear" and "continue" scripts on each
// renderer, and the longest time between two presented frames is reported
// around each place a scene is made: the opening's skip (its screen
// capture), the title's build, START, every lost life (the longest of the
// script's restarts) and the continue. Around those places the frames are
// paced on the system's clock as the game paces them (a fade-out lasts
// half a second, as for a player); elsewhere they run unpaced. The short
// form replays the "clear" script to just after START.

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
#include <climits>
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

// ---- Gaps between presented frames ------------------------------------------------------------------

// Frames around a scene change that count for it: the fade-out before it
// (30 frames) and a few after, so that work moved into either still shows.
constexpr int GAP_FRAMES_BEFORE = 35;
constexpr int GAP_FRAMES_AFTER = 10;
// The opening's skip captures the screen and closes in 12 frames: its gap
// is the longest of the frames before the title's.
constexpr int SKIP_FRAMES = 20;
constexpr int QUICK_GAP_FRAMES_AFTER_START = 15;

// Where the script's log shows scenes being made.
struct ScenePlaces {
    int title = -1;                  // the title made after the opening
    int start = -1;                  // the first game scene
    std::vector<int> lostLives;      // the game scene made again with a life fewer
    std::vector<int> continues;      // the game scene made after the game-over screen
};

int FieldOf(const std::string &line, const char *name)
{
    const std::string key = std::string(" ") + name + " ";
    const size_t at = line.find(key);
    return at == std::string::npos ? INT32_MIN : std::atoi(line.c_str() + at + key.size());
}

ScenePlaces PlacesOf(const std::vector<std::string> &log)
{
    ScenePlaces places;
    int scene = -2, lives = 0;
    for (const std::string &line : log) {
        const int frame = std::atoi(line.c_str());
        const int nowScene = FieldOf(line, "scene");
        const int nowLives = FieldOf(line, "lives");
        if (nowScene == SCENE_TITLE && scene == SCENE_OPENING && places.title < 0) places.title = frame;
        if (nowScene == SCENE_GAME && scene == SCENE_TITLE && places.start < 0) places.start = frame;
        if (nowScene == SCENE_GAME && scene == SCENE_GAME && nowLives < lives) places.lostLives.push_back(frame);
        if (nowScene == SCENE_GAME && scene == SCENE_GAME_OVER) places.continues.push_back(frame);
        scene = nowScene;
        lives = nowLives;
    }
    return places;
}

// Replays the script from the game's start-up to frame `last`, paced in the
// frames `paced` marks; the milliseconds from the previous present to each
// frame's present (0 for a frame that did not present). False when the game
// could not start or the replay left the script's log.
bool ReplayGaps(const char *renderer, QnBench::GameRenderer kind, const std::vector<ScriptLine> &script,
                const std::vector<std::string> &scriptLog, int last, const std::vector<bool> &paced,
                std::vector<double> *gaps)
{
    ScriptReplay replay(script);
    ResetGameSeams();
    const GameSeamsRecord clock = GameSeams;
    PointSeams(false);
    const GameSeamsRecord racing = GameSeams;
    replay.Rewind();
    RunState = {};
    GameLoop = {};
    GameInput = {};
    GameRandomState = {1};
    const std::string workload = std::string("Game play gaps (") + renderer + ")";
    if (!QnBench::StartWholeGame(workload.c_str(), kind)) return false;
    gaps->assign(static_cast<size_t>(last) + 1, 0.0);
    double presented = QnBench::Seconds();
    int frame = 0;
    for (; frame <= last; ++frame) {
        replay.Press(frame);
        const bool onClock = static_cast<size_t>(frame) < paced.size() && paced[static_cast<size_t>(frame)];
        GameSeams.readMicroseconds = onClock ? clock.readMicroseconds : racing.readMicroseconds;
        GameSeams.sleepMilliseconds = onClock ? clock.sleepMilliseconds : racing.sleepMilliseconds;
        if (!RunGameFrame()) break;
        replay.log.Observe(frame);
        if (!GameLoop.flipPending) continue;
        const double now = QnBench::Seconds();
        (*gaps)[static_cast<size_t>(frame)] = (now - presented) * 1000.0;
        presented = now;
    }
    DeleteScenes();
    QnBench::EndWholeGame();
    RunState = {};
    ResetGameSeams();
    std::vector<std::string> expected;
    for (const std::string &line : scriptLog)
        if (std::atoi(line.c_str()) < frame) expected.push_back(line);
    int parted = 0;
    if (QnGameScript::FirstDifference(replay.log.lines, expected, &parted) >= 0) {
        std::printf("%s: the replay left the script's log at frame %d\n", workload.c_str(), parted);
        return false;
    }
    return true;
}

// The longest gap of the frames from..to (clipped to what was replayed).
double LongestGap(const std::vector<double> &gaps, int from, int to)
{
    double longest = 0.0;
    for (int frame = std::max(from, 1); frame <= to && frame < static_cast<int>(gaps.size()); ++frame)
        longest = std::max(longest, gaps[static_cast<size_t>(frame)]);
    return longest;
}

double LongestAround(const std::vector<double> &gaps, int frame)
{
    return LongestGap(gaps, frame - GAP_FRAMES_BEFORE, frame + GAP_FRAMES_AFTER);
}

// Marks the frames from..to (and the one before, whose present starts the
// first gap) as paced.
void Pace(std::vector<bool> &paced, int from, int to)
{
    for (int frame = std::max(from - 1, 0); frame <= to && frame < static_cast<int>(paced.size()); ++frame)
        paced[static_cast<size_t>(frame)] = true;
}

void PrintGap(const char *place, const char *renderer, double ms)
{
    QnBench::PrintFigure(std::string("Game play gap, ") + place + " (" + renderer + ")", ms, "ms");
}

void MeasureGaps(const char *renderer, QnBench::GameRenderer kind, bool quick)
{
    std::vector<ScriptLine> clear, again;
    int badLine = 0;
    const std::vector<std::string> clearLog = QnGameScript::LogLines(TextBesideProgram(L"clear.log"));
    const std::vector<std::string> continueLog = QnGameScript::LogLines(TextBesideProgram(L"continue.log"));
    const ScenePlaces clearPlaces = PlacesOf(clearLog);
    const ScenePlaces continuePlaces = PlacesOf(continueLog);
    if (!QnGameScript::ParseScript(TextBesideProgram(L"clear.txt"), &clear, &badLine) ||
        !QnGameScript::ParseScript(TextBesideProgram(L"continue.txt"), &again, &badLine) || clearPlaces.title < 0 ||
        clearPlaces.start < 0 || clearPlaces.lostLives.empty() || continuePlaces.continues.empty()) {
        std::printf("Game play gaps: the scripts or their logs beside the program are missing or broken\n");
        return;
    }
    std::vector<double> gaps;
    const int clearLast = quick ? clearPlaces.start + QUICK_GAP_FRAMES_AFTER_START
                                : clearPlaces.lostLives.back() + GAP_FRAMES_AFTER;
    std::vector<bool> paced(static_cast<size_t>(clearLast) + 1, false);
    Pace(paced, clearPlaces.title - SKIP_FRAMES, clearPlaces.title + GAP_FRAMES_AFTER);
    Pace(paced, clearPlaces.start - GAP_FRAMES_BEFORE, clearPlaces.start + GAP_FRAMES_AFTER);
    for (int frame : clearPlaces.lostLives) Pace(paced, frame - GAP_FRAMES_BEFORE, frame + GAP_FRAMES_AFTER);
    if (!ReplayGaps(renderer, kind, clear, clearLog, clearLast, paced, &gaps)) return;
    PrintGap("opening skip", renderer, LongestGap(gaps, clearPlaces.title - SKIP_FRAMES, clearPlaces.title - 1));
    PrintGap("title build", renderer, LongestGap(gaps, clearPlaces.title, clearPlaces.title + GAP_FRAMES_AFTER));
    PrintGap("START", renderer, LongestAround(gaps, clearPlaces.start));
    if (quick) return;
    double lost = 0.0;
    for (int frame : clearPlaces.lostLives) lost = std::max(lost, LongestAround(gaps, frame));
    PrintGap("lost life", renderer, lost);
    const int continueAt = continuePlaces.continues.front();
    std::vector<bool> pacedAgain(static_cast<size_t>(continueAt + GAP_FRAMES_AFTER) + 1, false);
    Pace(pacedAgain, continueAt - GAP_FRAMES_BEFORE, continueAt + GAP_FRAMES_AFTER);
    if (!ReplayGaps(renderer, kind, again, continueLog, continueAt + GAP_FRAMES_AFTER, pacedAgain, &gaps)) return;
    PrintGap("continue", renderer, LongestAround(gaps, continueAt));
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
    MeasureGaps("software", QnBench::GameRenderer::Software, options.quick);
    MeasureGaps("Direct3D 9", QnBench::GameRenderer::Direct3D9, options.quick);
    MeasureGaps("Direct3D 11", QnBench::GameRenderer::Direct3D11, options.quick);
}

QnBench::Register reg("game-play", RunGamePlay);

} // namespace
