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
#include "QnGameScript.h"
#include "QnGameTestSupport.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace QnGameTest {

// What every whole-frame run sets before the game starts: a cleared run
// state, scripted input, unpaced frames, recorded message boxes, a second
// instance allowed and running while inactive.
inline void PrepareGameRun()
{
    RunState = {};
    GameLoop = {};
    GameInput = {};
    UseScriptedInput();
    RunUnpaced();
    RecordMessages();
    Quarn::SetAllowDoubleStart(1);
    Quarn::SetRunWhileInactive(1);
}

#ifdef QN_GAME_SCRIPTS_DIR
// A committed input script ("<name>.txt" of the scripts folder), parsed.
inline std::vector<QnGameScript::ScriptLine> LoadScript(const std::wstring &name)
{
    std::vector<QnGameScript::ScriptLine> lines;
    int bad = 0;
    const std::string text = ReadWholeFile(std::wstring(QN_GAME_SCRIPTS_DIR) + L"/" + name + L".txt");
    EXPECT_FALSE(text.empty()) << "no script";
    EXPECT_TRUE(QnGameScript::ParseScript(text, &lines, &bad)) << "line " << bad;
    return lines;
}
#endif

class RealGameTest : public testing::Test {
protected:
    void SetUp() override
    {
        folder_ = std::make_unique<WorkFolder>(QN_GAME_DIR);
        PrepareGameRun();
        GameOptions.magnification = 1;
        Quarn::EnableDirect3DRendering(0);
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
    PrepareGameRun();
    GameSeams.readKeyState = readKeys;
    Quarn::EnableDirect3DRendering(0);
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
