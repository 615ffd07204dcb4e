// Start-up, the frame loop and shutdown as the engine sees them: this
// program links the game's sources with the recording engine, which scripts
// the start-up's and the pump's answers. It checks the order of start-up (the settings before the window),
// the failure roads, the order within a frame and the message boxes of
// start-up and shutdown, against recording scenes.

#include "GameInput.h"
#include "GameMain.h"
#include "GameOptions.h"
#include "GameRunState.h"
#include "GameSeams.h"
#include "QnGameTestSupport.h"
#include "QnGameRecordingEngine.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

using QnGameTest::CallLog;

namespace {

// What the scripted engine calls answer.
struct EngineAnswersRecord {
    int initResult;
    int selectResult;
    int pumpsLeft;   // pumps that return 0 before the window is gone
};

EngineAnswersRecord Answers;

std::vector<std::string> Without(const std::vector<std::string> &calls, const std::string &prefix)
{
    std::vector<std::string> kept;
    for (const std::string &call : calls)
        if (call.rfind(prefix, 0) != 0) kept.push_back(call);
    return kept;
}

struct ScenesRecord {
    bool finishNext;
    bool quitNext;
};

ScenesRecord Scenes;

// The scene's update (the recording engine logs it): what the test set up
// for the next frame, once.
bool UpdateScene(SceneId)
{
    if (Scenes.quitNext) RunState.scene = SCENE_QUIT;
    const bool done = Scenes.finishNext;
    Scenes = {};
    return done;
}

class GameMainCallsTest : public testing::Test {
protected:
    void SetUp() override
    {
        QnGameTest::ResetRecordingEngine();
        Answers = {};
        QnGameTest::Engine.script.InitLibraryLocked = [] { return Answers.initResult; };
        QnGameTest::Engine.script.SelectDrawTarget = [](int) { return Answers.selectResult; };
        QnGameTest::Engine.script.PumpWindowMessagesLocked = [] { return Answers.pumpsLeft-- > 0 ? 0 : -1; };
        QnGameTest::Engine.script.UpdateSceneObject = UpdateScene;
        Scenes = {};
        RunState = {};
        GameLoop = {};
        GameInput = {};
        GameOptions.magnification = 1;
        // Keys and pads come from the (recording) engine, as in the shipped game.
        QnGameTest::RunUnpaced();
        QnGameTest::RecordMessages();
    }
    void TearDown() override { ResetGameSeams(); }

    void WithFont()
    {
        CreateDirectoryW(folder_.file(L"font").c_str(), nullptr);
        ASSERT_TRUE(CopyFileW(QN_GAME_DIR L"\\font\\PixelMplus10-Regular.ttf",
                              folder_.file(L"font\\PixelMplus10-Regular.ttf").c_str(), FALSE));
    }
    void WithOptions(const std::string &text)
    {
        ASSERT_TRUE(QnGameTest::WriteWholeFile(folder_.file(L"option.ini"), text));
    }

    QnGameTest::WorkFolder folder_;
};

} // namespace

TEST_F(GameMainCallsTest, StartUpConfiguresTheEngineWithTheSettingsBeforeItsWindowExists)
{
    WithFont();
    WithOptions("0,1,2,3,6,7,11,12,13\n208,203,205,200,44,45,42,57,28\n3\n");
    ASSERT_EQ(StartGame(), 0);
    EXPECT_EQ(CallLog.calls, (std::vector<std::string>{"SetLogFileOutput 0", "SetUseArchive 1",
                                                       "SetWindowCaption 霧山奇譚_体験版", "SetWindowIconResource 102",
                                                       "ChangeWindowMode 1", "RequestScreenMode 320,240,16,60",
                                                       "SetWindowExtendRate 3,-1", "InitLibraryLocked",
                                                       "SelectDrawTarget -2", "SetDefaultFontName PixelMplus10,0",
                                                       "SetDefaultFontThickness 1", "SetDefaultFontSize 10",
                                                       "CreateSceneObject 0"}));
    EXPECT_TRUE(QnGameTest::Messages.texts.empty());
    EXPECT_EQ(RunState.scene, SCENE_OPENING);
    EXPECT_EQ(RunState.lives, 2);
    EXPECT_EQ(RunState.stage, 1);
    CallLog.calls.clear();
    EndGame();
    EXPECT_EQ(CallLog.calls, (std::vector<std::string>{"EndLibraryLocked"}));
    EXPECT_TRUE(QnGameTest::Messages.texts.empty());
}

TEST_F(GameMainCallsTest, FailedStartsReturnMinusOneAndEndTheEngineOnlyWhenItStarted)
{
    WithOptions("0\n0\n2\n");
    Answers.initResult = -1;
    EXPECT_EQ(RunGame(), -1);
    EXPECT_EQ(CallLog.calls.back(), "InitLibraryLocked");

    CallLog.calls.clear();
    Answers = {};
    Answers.selectResult = -1;
    EXPECT_EQ(RunGame(), -1);
    EXPECT_EQ(CallLog.calls, (std::vector<std::string>{"SetLogFileOutput 0", "SetUseArchive 1",
                                                       "SetWindowCaption 霧山奇譚_体験版", "SetWindowIconResource 102",
                                                       "ChangeWindowMode 1", "RequestScreenMode 320,240,16,60",
                                                       "SetWindowExtendRate 2,-1", "InitLibraryLocked",
                                                       "SelectDrawTarget -2", "EndLibraryLocked"}));
    EXPECT_TRUE(QnGameTest::Messages.texts.empty());
}

TEST_F(GameMainCallsTest, MissingFontAndUnwritableSettingsEachShowOneBox)
{
    WithOptions("0\n0\n2\n");
    ASSERT_EQ(StartGame(), 0);
    EXPECT_EQ(QnGameTest::Messages.texts, (std::vector<std::string>{"フォント読込失敗"}));
    // The font was never added, so removing it fails; the settings file is
    // a folder now, so writing it fails.
    DeleteFileW(folder_.file(L"option.ini").c_str());
    CreateDirectoryW(folder_.file(L"option.ini").c_str(), nullptr);
    EndGame();
    EXPECT_EQ(QnGameTest::Messages.texts,
              (std::vector<std::string>{"フォント読込失敗", "remove failure", "オプション設定の保存に失敗しました。"}));
    EXPECT_EQ(CallLog.calls.back(), "EndLibraryLocked");
}

TEST_F(GameMainCallsTest, EachFrameClearsBeforeTheSceneAndPresentsAfterIt)
{
    WithFont();
    WithOptions("0\n0\n2\n");
    ASSERT_EQ(StartGame(), 0);
    GameLoop.refreshRate = 30;
    CallLog.calls.clear();
    Answers.pumpsLeft = 4;
    Scenes.finishNext = true;
    ASSERT_TRUE(RunGameFrame());
    Scenes.quitNext = true;
    ASSERT_FALSE(RunGameFrame());   // the quit frame is still presented
    EXPECT_EQ(CallLog.calls, (std::vector<std::string>{"PumpWindowMessagesLocked", "GetKeyStateAll",
                                                       "ClearTargetScreen screen", "UpdateSceneObject 0",
                                                       "DeleteSceneObject 0", "CreateSceneObject 1",
                                                       "PumpWindowMessagesLocked", "GetKeyStateAll",
                                                       "ClearTargetScreen screen", "UpdateSceneObject 1",
                                                       "PresentScreenDirect"}));
    // The loop ends when the pump reports the window gone, before anything else.
    RunState.scene = SCENE_TITLE;
    CallLog.calls.clear();
    Answers.pumpsLeft = 0;
    EXPECT_FALSE(RunGameFrame());
    EXPECT_EQ(CallLog.calls, (std::vector<std::string>{"PumpWindowMessagesLocked"}));
    EndGame();
}

TEST_F(GameMainCallsTest, RunGameLoopsUntilThePumpEndsAndThenShutsDown)
{
    WithFont();
    WithOptions("0\n0\n2\n");
    Answers.pumpsLeft = 3;
    EXPECT_EQ(RunGame(), 0);
    const std::vector<std::string> calls = Without(Without(CallLog.calls, "GetKeyStateAll"), "PresentScreenDirect");
    const std::vector<std::string> tail(calls.end() - 12, calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"CreateSceneObject 0", "PumpWindowMessagesLocked",
                                              "ClearTargetScreen screen", "UpdateSceneObject 0",
                                              "PumpWindowMessagesLocked", "ClearTargetScreen screen",
                                              "UpdateSceneObject 0", "PumpWindowMessagesLocked",
                                              "ClearTargetScreen screen", "UpdateSceneObject 0",
                                              "PumpWindowMessagesLocked", "EndLibraryLocked"}));
    // Key codes of 0 came back as the buttons' default keys.
    EXPECT_EQ(QnGameTest::ReadWholeFile(folder_.file(L"option.ini")),
              "0,0,0,0,0,0,0,0,0\r\n208,203,205,200,44,45,42,57,28\r\n2\r\n");
}
