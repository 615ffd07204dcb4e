// The game-over screen and the ending inside the real game: the engine
// started as the game starts it, the game's own scene table, unpaced frames
// and scripted keys (through the assignment "option.ini" gives), in a copy
// of the game's folder. Their screens against the generator's expected
// frames, and the roads through them: a lost game to the game-over screen,
// continue and back to the title; a cleared stage to the ending and the
// title; Esc in the ending to a fresh title.

#include "GameInput.h"
#include "GameMain.h"
#include "GameRunState.h"
#include "GameScene.h"
#include "GameSceneTable.h"
#include "QnGameRealEngine.h"
#include "QnGameScreenFixture.h"
#include "Quarn.h"

#include <gtest/gtest.h>

namespace {

class EndScenesRun : public QnGameTest::RealGameTest {
protected:
    // One frame of the main loop with only these buttons' keys down.
    void Frame(std::initializer_list<int> buttons = {})
    {
        for (int b = BUTTON_LEFT; b <= BUTTON_ITEM; ++b)
            QnGameTest::ScriptedInput.keys[GameInput.assignment.keyCodes[b]] = 0;
        for (int b : buttons) QnGameTest::ScriptedInput.keys[GameInput.assignment.keyCodes[b]] = 1;
        ASSERT_TRUE(RunGameFrame());
    }
    // Frames without input until the scene machine reaches the scene;
    // the frames it took, or -1.
    int FramesUntil(SceneId scene, int limit)
    {
        for (int frame = 1; frame <= limit; ++frame) {
            Frame();
            if (HasFatalFailure()) return -1;
            if (RunState.scene == scene) return frame;
        }
        return -1;
    }
    // The scene made directly, as the scene machine makes it.
    void Enter(SceneId scene)
    {
        DeleteSceneObject(static_cast<SceneId>(RunState.scene));
        RunState.scene = scene;
        CreateSceneObject(scene);
    }
    static void ExpectShown(const wchar_t *expected)
    {
        QnGameTest::Capture shown;
        ASSERT_TRUE(QnGameTest::CaptureWindow(Quarn::GetMainHwnd(), &shown, GameOptions.magnification));
        EXPECT_TRUE(QnGameTest::SameScreen(shown, QnGameTest::ExpectedScreen(expected)));
    }
    // The game scene of the run loses its last life: its death sequence
    // has run out with no life left.
    void LoseTheLastLife()
    {
        GameScene *scene = GameSceneObject();
        ASSERT_NE(nullptr, scene);
        RunState.lives = 0;
        scene->player->finished = true;
        ASSERT_GT(FramesUntil(SCENE_GAME_OVER, 400), 0);
        EXPECT_EQ(-1, RunState.lives);
        EXPECT_EQ(0, RunState.progress);
    }
    // Opening, title, the game scene with these items, and its stage
    // cleared: the stage-clear phase ends by fading the scene out with the
    // heroine alive. On to the ending.
    void ClearTheStage(int32_t items)
    {
        ChangeScene();
        ChangeScene();
        GameScene *scene = GameSceneObject();
        ASSERT_NE(nullptr, scene);
        RunState.items = items;
        scene->fadeOut = 1;
        ASSERT_GT(FramesUntil(SCENE_ENDING, 60), 0);
    }
    // On the game-over screen: down pressed `downs` times after the
    // fade-in, then attack; frames until the scene machine moves on.
    void Choose(int downs)
    {
        for (int frame = 1; frame <= 10 + 2 * downs + 2; ++frame) {
            const bool down = frame > 10 && frame <= 10 + 2 * downs && frame % 2 == 1;
            Frame(down ? std::initializer_list<int>{BUTTON_DOWN} : std::initializer_list<int>{});
        }
        Frame({BUTTON_ATTACK});
        ASSERT_EQ(SCENE_GAME_OVER, RunState.scene);
        for (int frame = 1; frame < 30; ++frame) {
            Frame();
            ASSERT_EQ(SCENE_GAME_OVER, RunState.scene) << "frame " << frame << " after the confirm";
        }
        Frame();
        ASSERT_NE(SCENE_GAME_OVER, RunState.scene) << "30 frames after the confirm";
    }
};

} // namespace

TEST_F(EndScenesRun, GameOverScreenOfStageOneAtFrameTwentyMatchesTheExpectedFrame)
{
    RunState.stage = 1;
    Enter(SCENE_GAME_OVER);
    for (int frame = 1; frame <= 20; ++frame) Frame();
    ExpectShown(L"game-over.png");
    EXPECT_EQ(1, Quarn::IsSoundHandlePlaying(RunState.music[0])) << "the game-over music";
}

TEST_F(EndScenesRun, EndingAtFrameFourHundredShowsTheCompleteClosingTextUnderTheCaption)
{
    RunState.stage = 2;
    Enter(SCENE_ENDING);
    for (int frame = 1; frame <= 400; ++frame) Frame();
    ExpectShown(L"ending.png");
    EXPECT_EQ(1, Quarn::IsSoundHandlePlaying(RunState.music[0])) << "the ending music loops";
}

TEST_F(EndScenesRun, LostGamesLeadToTheGameOverScreenWhichContinuesOrReturnsToTheTitle)
{
    ChangeScene();
    ChangeScene();
    ASSERT_EQ(SCENE_GAME, RunState.scene);
    LoseTheLastLife();
    // Continue: stage 1 again from its first start point, two lives.
    Choose(0);
    ASSERT_EQ(SCENE_GAME, RunState.scene);
    EXPECT_EQ(1, RunState.stage);
    EXPECT_EQ(2, RunState.lives);
    EXPECT_EQ(0, RunState.progress);
    GameScene *scene = GameSceneObject();
    ASSERT_NE(nullptr, scene);
    EXPECT_EQ(static_cast<float>(scene->stage->StartX()), scene->player->x);
    // In nine-lives mode a continue gives nine.
    RunState.nineLives = true;
    LoseTheLastLife();
    Choose(0);
    ASSERT_EQ(SCENE_GAME, RunState.scene);
    EXPECT_EQ(9, RunState.lives);
    // Title: the menu with a reset run state.
    LoseTheLastLife();
    Choose(1);
    ASSERT_EQ(SCENE_TITLE, RunState.scene);
    QnGameTest::ExpectAFreshTitle();
    for (int frame = 1; frame <= 20; ++frame) Frame();
    ExpectShown(L"title-menu-0.png");
}

TEST_F(EndScenesRun, ClearedStageLeadsToTheEndingAndAPressAfterTheTextToTheTitle)
{
    ClearTheStage(3);
    EXPECT_EQ(2, RunState.stage);
    // The text waits for the player; a press once it is complete closes it
    // and fades out into the title.
    for (int frame = 1; frame <= 600; ++frame) Frame();
    ASSERT_EQ(SCENE_ENDING, RunState.scene) << "the ending waits for the player";
    Frame({BUTTON_ATTACK});
    EXPECT_EQ(12, FramesUntil(SCENE_TITLE, 40)) << "the twelfth frame of the closing fade ends the ending";
    EXPECT_EQ(1, RunState.stage);
    EXPECT_EQ(2, RunState.lives);
    EXPECT_EQ(0, RunState.items);
}

TEST_F(EndScenesRun, EscInTheEndingReturnsToAFreshTitle)
{
    ClearTheStage(2);
    for (int frame = 1; frame <= 30; ++frame) Frame();
    QnGameTest::ScriptedInput.keys[KEY_CODE_ESCAPE] = 1;
    Frame();
    QnGameTest::ScriptedInput.keys[KEY_CODE_ESCAPE] = 0;
    QnGameTest::ExpectAFreshTitle();
    // The title runs on as after any return to it.
    for (int frame = 1; frame <= 20; ++frame) Frame();
    ExpectShown(L"title-menu-0.png");
}
