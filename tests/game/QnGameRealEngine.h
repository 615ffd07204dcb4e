// The game started on the real engine as the game starts it, for tests that
// run whole frames: a copy of the game's folder, a cleared run state,
// scripted input, unpaced frames and recorded message boxes; the engine in
// software, allowed a second instance and running while inactive. The
// program defines QN_GAME_DIR, the folder of Game.exe.
#pragma once

#include "GameInput.h"
#include "GameMain.h"
#include "GameOptions.h"
#include "GameRunState.h"
#include "GameSceneTable.h"
#include "GameSeams.h"
#include "QnGameTestSupport.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <memory>

namespace QnGameTest {

class RealGameTest : public testing::Test {
protected:
    void SetUp() override
    {
        folder_ = std::make_unique<WorkFolder>(QN_GAME_DIR);
        RunState = {};
        GameLoop = {};
        GameInput = {};
        GameOptions.magnification = 1;
        UseScriptedInput();
        RunUnpaced();
        RecordMessages();
        Quarn::EnableDirect3DRendering(0);
        Quarn::SetAllowDoubleStart(1);
        Quarn::SetRunWhileInactive(1);
        ASSERT_EQ(StartGame(), 0);
        started_ = true;
    }
    void TearDown() override
    {
        if (started_) EndGame();
        ResetGameSeams();
        folder_.reset();
    }

    std::unique_ptr<WorkFolder> folder_;
    bool started_ = false;
};

// The whole program as WinMain runs it, from a cleared run state, with the
// keys the reader gives frame by frame: Game.exe's exit code.
inline int RunProgramWithKeys(int (*readKeys)(uint8_t keys[256]))
{
    RunState = {};
    GameLoop = {};
    GameInput = {};
    UseScriptedInput();
    GameSeams.readKeyState = readKeys;
    RunUnpaced();
    RecordMessages();
    Quarn::EnableDirect3DRendering(0);
    Quarn::SetAllowDoubleStart(1);
    Quarn::SetRunWhileInactive(1);
    const int result = RunGame();
    ResetGameSeams();
    return result;
}

// The title after a return to it: no game scene, the run state reset.
inline void ExpectAFreshTitle()
{
    EXPECT_EQ(SCENE_TITLE, RunState.scene);
    EXPECT_EQ(nullptr, GameSceneObject());
    EXPECT_EQ(1, RunState.stage);
    EXPECT_EQ(0, RunState.progress);
    EXPECT_EQ(2, RunState.lives);
    EXPECT_EQ(0, RunState.items);
    EXPECT_EQ(0, RunState.phase);
    EXPECT_FALSE(RunState.nineLives);
    EXPECT_FALSE(RunState.bossGauge);
}

} // namespace QnGameTest
