// The game scene's phases on the generated stage 1, in a recording program:
// the scene and the game sources it builds on with the recording engine,
// inert enemies that log their ParkedState calls (QnGameInertEnemy.cpp) and
// an inert boss (QnGameInertBoss.cpp), which the tests drive by writing its
// stateNo and finished. A bot (QnGamePlayerSupport.h) walks the heroine to
// the gates.
// Covered: the section transition frame by frame at the first gate, the
// last transition creating the boss, the boss's entrance in its three
// steps, the end of the fight, the stage clear up to the scene machine's
// ending, and the whole stage from its start to the arena.

#include "GameRunState.h"
#include "GameScene.h"
#include "QnGamePlayerSupport.h"
#include "QnGameRecordingEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using QnGameTest::B_RIGHT;
using QnGameTest::CallLog;
using QnGameTest::Press;
using QnGameTest::StageBot;

namespace {

constexpr int32_t GATE_1_COLUMN = 84;
constexpr int32_t ARENA_GATE_COLUMN = 195;

class ScenePhasesTest : public testing::Test {
protected:
    void SetUp() override
    {
        QnGameTest::ResetRecordingEngine();
        RunState = {};
        ResetRunState();
        GameInput = {};
        CommonSounds = {};
    }
    void TearDown() override
    {
        scene.reset();
        GameInput = {};
        RunState = {};
        QnGameTest::ResetRecordingEngine();
    }
    // A fresh attempt at stage 1 from the restart point of `progress`.
    void Build(int32_t progress)
    {
        RunState.progress = progress;
        scene = std::make_unique<GameScene>();
        CallLog.calls.clear();
    }
    // One frame with these buttons held; its calls are in `calls`.
    bool Frame(unsigned held = 0)
    {
        Press(held);
        CallLog.calls.clear();
        const bool over = scene->Update();
        calls = CallLog.calls;
        return over;
    }
    void PastBanner()
    {
        for (int f = 1; f <= 150; ++f) Frame();
        ASSERT_FALSE(RunState.freeze);
    }
    // The bot walks until phase 1 starts (that frame's step has run).
    void WalkToTheGate(int32_t frames)
    {
        StageBot bot;
        for (int f = 0; f < frames && RunState.phase != 1; ++f) Frame(bot.Buttons(*scene->player, *scene->stage));
        ASSERT_EQ(RunState.phase, 1) << "stopped at x " << scene->player->x << ", y " << scene->player->y;
    }
    bool Has(const std::string &call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }
    std::string Music(int slot, int type) const
    {
        return "PlaySoundHandle " + std::to_string(RunState.music[slot]) + "," + std::to_string(type) + ",1";
    }
    // The ParkedState calls the inert enemies would log, in slot order.
    std::vector<std::string> ParkCallsExpected() const
    {
        std::vector<std::string> parked;
        for (const Enemy *e : scene->enemies)
            if (e != nullptr)
                parked.push_back("ParkedState " + std::to_string(e->kind) + "," + std::to_string(e->mapRow) + "," +
                                 std::to_string(e->mapColumn));
        return parked;
    }
    std::vector<std::string> ParkCalls() const
    {
        std::vector<std::string> parked;
        for (const std::string &c : calls)
            if (c.rfind("ParkedState ", 0) == 0) parked.push_back(c);
        return parked;
    }
    bool OnSolidGround() const
    {
        const Player &p = *scene->player;
        const int32_t below = scene->stage->TileAttributeAt(p.x, p.y + 1.0f);
        return !p.IsAirborne() && below != 0 && below < 20;
    }
    // Runs phase 1 to its end; true when it ended within the frames.
    bool FinishTransition(int frames = 400)
    {
        for (int f = 0; f < frames && RunState.phase == 1; ++f) Frame();
        return RunState.phase != 1;
    }

    std::unique_ptr<GameScene> scene;
    std::vector<std::string> calls;
};

} // namespace

TEST_F(ScenePhasesTest, SectionTransitionAtTheFirstGateFrameByFrame)
{
    Build(0);
    PastBanner();
    // A spawned enemy (row 0, column 0) is parked as well.
    scene->SpawnEnemy(8, 300, 200, 1);
    WalkToTheGate(3000);
    Player &p = *scene->player;
    Stage &s = *scene->stage;
    // T 0 ran in the frame the gate was reached.
    EXPECT_EQ(ParkCalls(), ParkCallsExpected());
    EXPECT_FALSE(ParkCalls().empty());
    EXPECT_EQ(RunState.progress, 1);
    EXPECT_EQ(RunState.phaseTimer, 1);
    EXPECT_TRUE(RunState.freeze);
    for (int k = 0; k < CHARACTER_SLOT_COUNT; ++k) EXPECT_FALSE(p.IsProjectileActive(k)) << k;

    const int32_t camX0 = s.CameraX(), camY0 = s.CameraY();
    TileCursor cursors[STAGE_TILE_COUNT];
    std::memcpy(cursors, s.chipCursors, sizeof cursors);
    bool cameraMoved = false;
    for (int32_t t = 1; t <= 80; ++t) {
        SCOPED_TRACE(t);
        const float x = p.x;
        const float y = p.y;
        Frame(B_RIGHT);   // held buttons change nothing while she is held
        ASSERT_EQ(RunState.phase, 1);
        if (t <= 10) {
            EXPECT_EQ(s.CameraX(), camX0);
        }
        cameraMoved = cameraMoved || s.CameraX() != camX0 || s.CameraY() != camY0;
        // Only the push along the view moves her.
        const float push = p.x - x;
        EXPECT_GE(push, 0.0f);
        EXPECT_EQ(push, static_cast<float>(static_cast<int32_t>(push)));
        if (push > 0.0f) {
            EXPECT_LE(p.LeftEdgeX() - static_cast<float>(s.CameraX()), 1.0f);
        }
        EXPECT_EQ(p.y, y);
        EXPECT_EQ(p.GetStateNo(), PLAYER_WALKING);
        EXPECT_EQ(std::memcmp(cursors, s.chipCursors, sizeof cursors), 0) << "the tiles stand still";
    }
    EXPECT_TRUE(cameraMoved);
    EXPECT_EQ(s.CameraX(), 2688);
    EXPECT_EQ(s.CameraY(), 48);
    // T 81: on the ground she settles into standing and the phase ends.
    Frame();
    EXPECT_EQ(RunState.phase, 0);
    EXPECT_EQ(p.GetStateNo(), PLAYER_STANDING);
    EXPECT_TRUE(p.CanAct());
    EXPECT_FALSE(RunState.freeze);
    EXPECT_TRUE(OnSolidGround());
    EXPECT_NE(std::memcmp(cursors, s.chipCursors, sizeof cursors), 0) << "the tiles animate from T 81";
}

TEST_F(ScenePhasesTest, APlayerInTheAirAtTheGateFallsAndLandsBeforeTheTransitionEnds)
{
    Build(0);
    PastBanner();
    Player &p = *scene->player;
    // Falling through the gate's column 60 pixels above the floor.
    p.x = static_cast<float>(GATE_1_COLUMN * MAP_CELL + 8);
    p.y = 195.0f;
    p.vy = 0.0f;
    p.airborne = p.inAir = true;
    p.ChangeState(PLAYER_FALLING);
    Frame();
    ASSERT_EQ(RunState.phase, 1);
    for (int32_t t = 1; t <= 80; ++t) Frame();
    EXPECT_EQ(p.y, 195.0f) << "held in the air until T 80";
    EXPECT_EQ(p.GetStateNo(), PLAYER_FALLING);
    int frames = 0;
    float lastY = p.y;
    for (; frames < 200 && RunState.phase == 1; ++frames) {
        Frame();
        if (p.IsAirborne()) {
            EXPECT_GE(p.y, lastY) << "falling";
            EXPECT_EQ(RunState.phase, 1);
        }
        lastY = p.y;
    }
    EXPECT_GT(frames, 5) << "the fall takes time";
    EXPECT_EQ(RunState.phase, 0);
    EXPECT_EQ(p.GetStateNo(), PLAYER_STANDING);
    EXPECT_EQ(p.y, 255.0f);
    EXPECT_TRUE(OnSolidGround());
}

TEST_F(ScenePhasesTest, TheLastTransitionCreatesTheBossAndTheEntranceRunsItsThreeSteps)
{
    Build(2);
    ASSERT_EQ(scene->player->x, 5920.0f);
    PastBanner();
    Player &p = *scene->player;
    Stage &s = *scene->stage;
    StageBot bot;
    for (int f = 0; f < 600 && RunState.phase != 1; ++f) {
        Frame(bot.Buttons(p, s));
        if (RunState.phase != 1) {
            ASSERT_EQ(scene->boss, nullptr);
        }
    }
    ASSERT_EQ(RunState.phase, 1);
    EXPECT_GE(p.x, ARENA_GATE_COLUMN * MAP_CELL - 16.0f);
    // The same frame: progress 3 and the boss above the arena facing left.
    EXPECT_EQ(RunState.progress, 3);
    ASSERT_NE(scene->boss, nullptr);
    Boss &boss = *scene->boss;
    EXPECT_EQ(boss.x, 6368.0f);
    EXPECT_EQ(boss.y, -15.0f);
    EXPECT_EQ(boss.facing, -1);
    EXPECT_EQ(boss.GetBossKind(), 0);

    // Phase 2 is set in the frame phase 1 ends; its T 0 runs in the next.
    ASSERT_TRUE(FinishTransition());
    EXPECT_EQ(RunState.phase, 2);
    EXPECT_EQ(RunState.phaseTimer, 0);
    EXPECT_TRUE(RunState.freeze);
    EXPECT_EQ(scene->boss, &boss);

    // Walk-in: to the view's left edge + 40, then sub-phase 1 at T 1 with the
    // boss music looped.
    const int32_t target = s.CameraX() + 40;
    int frames = 0;
    for (; frames < 300 && RunState.subPhase == 0; ++frames) {
        Frame(B_RIGHT);
        EXPECT_TRUE(RunState.freeze);
        EXPECT_FALSE(Has(Music(1, 3)));
    }
    ASSERT_EQ(RunState.subPhase, 1);
    EXPECT_EQ(p.x, static_cast<float>(target));
    EXPECT_EQ(p.GetStateNo(), PLAYER_STANDING);
    EXPECT_EQ(RunState.phaseTimer, 1) << "set to 0 inside the step, then counted";
    Frame(B_RIGHT);
    EXPECT_TRUE(Has(Music(1, 3)));
    EXPECT_FALSE(RunState.freeze) << "the world runs for the boss";
    EXPECT_FALSE(p.CanAct());
    EXPECT_EQ(p.x, static_cast<float>(target)) << "held buttons do not move her";

    // The boss waits in 5900: sub-phase 2 starts at T 121 and not before.
    for (int32_t t = 2; t <= 60; ++t) Frame();
    boss.stateNo = STATE_PARKED;
    for (int32_t t = 61; t <= 120; ++t) {
        Frame();
        ASSERT_EQ(RunState.subPhase, 1) << t;
    }
    Frame();
    ASSERT_EQ(RunState.subPhase, 2);
    // Warning: the tapes are reset on its first frame (T 1) and shown.
    scene->signs[7]->timer = 77;
    scene->signs[8]->timer = 77;
    Frame();
    EXPECT_TRUE(scene->signs[7]->IsVisible());
    EXPECT_TRUE(scene->signs[8]->IsVisible());
    EXPECT_LE(scene->signs[7]->timer, 1) << "reset";
    EXPECT_LE(scene->signs[8]->timer, 1);
    for (int32_t t = 2; t <= 200; ++t) {
        Frame();
        ASSERT_EQ(RunState.phase, 2) << t;
        ASSERT_FALSE(RunState.bossGauge);
        ASSERT_FALSE(p.CanAct());
    }
    Frame();
    EXPECT_EQ(RunState.phase, 0);
    EXPECT_TRUE(RunState.bossGauge);
    EXPECT_EQ(boss.GetStateNo(), STATE_IDLE);
    EXPECT_EQ(boss.prevStateNo, STATE_PARKED) << "through ChangeState";
    EXPECT_TRUE(p.CanAct());
    EXPECT_FALSE(scene->signs[7]->IsVisible());
    EXPECT_FALSE(scene->signs[8]->IsVisible());
}

TEST_F(ScenePhasesTest, AnAirbornePlayerIsHeldAndDroppedBeforeTheWalkIn)
{
    Build(2);
    PastBanner();
    Player &p = *scene->player;
    RunState.progress = 3;
    Frame();
    ASSERT_NE(scene->boss, nullptr) << "a missing boss at progress 3 is created";
    EXPECT_EQ(RunState.phase, 2);
    p.y = 200.0f;
    p.vy = -3.0f;
    p.airborne = p.inAir = true;
    const float x = p.x;
    int frames = 0;
    for (; frames < 100 && p.IsAirborne(); ++frames) {
        Frame(B_RIGHT);
        EXPECT_EQ(p.x, x) << "no walking in the air";
        EXPECT_EQ(p.facing, 1);
        EXPECT_GE(p.vy, 0.0f) << "the hold stops her rise";
    }
    EXPECT_FALSE(p.IsAirborne());
    EXPECT_EQ(p.y, 255.0f);
    EXPECT_EQ(RunState.subPhase, 0);
    // She lands, her landing runs its course, then she walks.
    for (int f = 0; f < 300 && RunState.subPhase == 0; ++f) Frame();
    EXPECT_EQ(RunState.subPhase, 1);
    EXPECT_EQ(p.x, static_cast<float>(scene->stage->CameraX() + 40));
}

TEST_F(ScenePhasesTest, TheBossFallsThenTheStageIsClearedAndTheSceneMachineGoesToTheEnding)
{
    Build(2);
    PastBanner();
    Player &p = *scene->player;
    RunState.progress = 3;
    RunState.bossGauge = true;   // the fight is on
    Frame();
    ASSERT_NE(scene->boss, nullptr);
    Boss &boss = *scene->boss;
    EXPECT_EQ(RunState.phase, 0);
    // Defeated: phase 3 is set in this frame's CheckProgress.
    boss.stateNo = STATE_DYING;
    Frame();
    EXPECT_EQ(RunState.phase, 3);
    EXPECT_EQ(RunState.phaseTimer, 0);
    EXPECT_FALSE(Has("StopSoundHandle " + std::to_string(RunState.music[1])));
    Frame();
    EXPECT_TRUE(Has("StopSoundHandle " + std::to_string(RunState.music[1]))) << "T 0 stops the music";
    for (int f = 0; f < 30; ++f) {
        Frame();
        EXPECT_FALSE(p.CanAct());
        EXPECT_FALSE(RunState.freeze);
        EXPECT_EQ(RunState.phase, 3);
    }
    // Its defeat is over: deleted in the world step, then progress 4, and
    // phase 4 set in the same frame.
    boss.finished = true;
    Frame();
    EXPECT_EQ(scene->boss, nullptr);
    EXPECT_EQ(RunState.progress, 4);
    EXPECT_FALSE(RunState.bossGauge);
    EXPECT_EQ(RunState.phase, 4);
    EXPECT_EQ(RunState.phaseTimer, 0);

    bool over = false;
    int overAt = -1;
    for (int32_t t = 0; t <= 391 + 40 && !over; ++t) {
        SCOPED_TRACE(t);
        over = Frame();
        if (over) overAt = t;
        EXPECT_EQ(Has(Music(2, 1)), t == 60);
        EXPECT_EQ(scene->boss, nullptr) << "not created again";
        if (t < 391) {
            EXPECT_EQ(RunState.phase, 4);
            EXPECT_FALSE(p.CanAct());
        }
        if (t == 290) {
            EXPECT_EQ(p.GetStateNo(), PLAYER_VICTORY);
        }
        if (t == 391) {
            EXPECT_EQ(RunState.phase, 0);
            EXPECT_EQ(scene->fadeOut, 2) << "the fade-out's first frame";
        }
    }
    // The fade-out's thirtieth frame, counted from T 391.
    EXPECT_EQ(overAt, 391 + 29);
    EXPECT_EQ(RunState.stage, 2);
    EXPECT_EQ(RunState.progress, 0);
    RunState.scene = SCENE_GAME;
    ChangeScene();
    EXPECT_EQ(RunState.scene, SCENE_ENDING);
    EXPECT_EQ(QnGameTest::CallsNamed({"CreateSceneObject"}), std::vector<std::string>{"CreateSceneObject 4"});
}

TEST_F(ScenePhasesTest, TheWholeStageFromItsStartThroughBothGatesToTheArena)
{
    Build(0);
    PastBanner();
    Player &p = *scene->player;
    StageBot bot;
    int transitions = 0;
    for (int f = 0; f < 9000 && RunState.phase != 2; ++f) {
        Frame(bot.Buttons(p, *scene->stage));
        if (RunState.phase != 1) continue;
        ++transitions;
        ASSERT_TRUE(FinishTransition()) << "transition " << transitions;
        EXPECT_TRUE(OnSolidGround()) << "transition " << transitions << " at x " << p.x;
        EXPECT_EQ(RunState.progress, transitions);
        ASSERT_GT(p.GetLife(), 0);
        bot = StageBot{};
    }
    EXPECT_EQ(transitions, 3);
    EXPECT_EQ(RunState.phase, 2) << "the boss's entrance follows the third";
    EXPECT_NE(scene->boss, nullptr);
}
