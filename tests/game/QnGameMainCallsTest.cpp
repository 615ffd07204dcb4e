// Start-up, the frame loop and shutdown as the engine sees them: this
// program links the game's sources with recording versions of every engine
// call they make (a link-time seam; the shipped game calls the engine
// itself). It checks the order of start-up (the settings before the window),
// the failure roads, the order within a frame and the message boxes of
// start-up and shutdown, against recording scenes.

#include "GameInput.h"
#include "GameMain.h"
#include "GameOptions.h"
#include "GameRunState.h"
#include "GameSceneTable.h"
#include "GameSeams.h"
#include "QnGameTestSupport.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct EngineRecord {
    std::vector<std::string> calls;
    int initResult;
    int selectResult;
    int pumpsLeft;   // pumps that return 0 before the window is gone
};

EngineRecord Engine;

void Note(const std::string &call) { Engine.calls.push_back(call); }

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

} // namespace

// ---- Recording engine ------------------------------------------------------------------

namespace Quarn {

int SetLogFileOutput(int flag) { return Note("log " + std::to_string(flag)), 0; }
int SetUseArchive(int flag) { return Note("archive " + std::to_string(flag)), 0; }
int SetWindowCaption(const char *title) { return Note(std::string("caption ") + title), 0; }
int SetWindowIconResource(int id) { return Note("icon " + std::to_string(id)), 0; }
int ChangeWindowMode(int mode) { return Note("windowed " + std::to_string(mode)), 0; }
int RequestScreenMode(int w, int h, int bits, int rate)
{
    Note("mode " + std::to_string(w) + "," + std::to_string(h) + "," + std::to_string(bits) + "," +
         std::to_string(rate));
    return 0;
}
int SetWindowExtendRate(double x, double y)
{
    Note("extend " + std::to_string(static_cast<int>(x)) + "," + std::to_string(static_cast<int>(y)));
    return 0;
}
int InitLibraryLocked() { return Note("init"), Engine.initResult; }
int EndLibraryLocked() { return Note("end"), 0; }
int SelectDrawTarget(int target) { return Note("target " + std::to_string(target)), Engine.selectResult; }
int SetDefaultFontName(const char *face, int charSet)
{
    return Note(std::string("font ") + face + "," + std::to_string(charSet)), 0;
}
int SetDefaultFontThickness(int thickness) { return Note("thickness " + std::to_string(thickness)), 0; }
int SetDefaultFontSize(int size) { return Note("size " + std::to_string(size)), 0; }
HWND GetMainHwnd() { return nullptr; }
int PumpWindowMessagesLocked()
{
    Note("pump");
    return Engine.pumpsLeft-- > 0 ? 0 : -1;
}
int ClearTargetScreen(const RECT *rect) { return Note(rect == nullptr ? "clear" : "clear rect"), 0; }
int PresentScreenDirect() { return Note("present"), 0; }
int GetKeyStateAll(uint8_t keys[256]) { return Note("keys"), std::memset(keys, 0, 256), 0; }
int GetJoypadInputBits(int) { return 0; }
int64_t GetMicrosecondCount() { return 0; }
int BuildCodePageTables() { return 0; }
int TranscodeText(const void *, TextEncoding, void *, int, TextEncoding) { return 0; }

} // namespace Quarn

void CreateSceneObject(SceneId scene) { Note("new " + std::to_string(scene)); }
void DeleteSceneObject(SceneId scene) { Note("delete " + std::to_string(scene)); }
bool UpdateSceneObject(SceneId scene)
{
    Note("update " + std::to_string(scene));
    if (Scenes.quitNext) RunState.scene = SCENE_QUIT;
    const bool done = Scenes.finishNext;
    Scenes = {};
    return done;
}

namespace {

class GameMainCallsTest : public testing::Test {
protected:
    void SetUp() override
    {
        Engine = {};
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
    EXPECT_EQ(Engine.calls, (std::vector<std::string>{"log 0", "archive 1", "caption 霧山奇譚_体験版", "icon 102",
                                                      "windowed 1", "mode 320,240,16,60", "extend 3,-1", "init",
                                                      "target -2", "font PixelMplus10,0", "thickness 1",
                                                      "size 10", "new 0"}));
    EXPECT_TRUE(QnGameTest::Messages.texts.empty());
    EXPECT_EQ(RunState.scene, SCENE_OPENING);
    EXPECT_EQ(RunState.lives, 2);
    EXPECT_EQ(RunState.stage, 1);
    Engine.calls.clear();
    EndGame();
    EXPECT_EQ(Engine.calls, (std::vector<std::string>{"end"}));
    EXPECT_TRUE(QnGameTest::Messages.texts.empty());
}

TEST_F(GameMainCallsTest, FailedStartsReturnMinusOneAndEndTheEngineOnlyWhenItStarted)
{
    WithOptions("0\n0\n2\n");
    Engine.initResult = -1;
    EXPECT_EQ(RunGame(), -1);
    EXPECT_EQ(Engine.calls.back(), "init");

    Engine = {};
    Engine.selectResult = -1;
    EXPECT_EQ(RunGame(), -1);
    EXPECT_EQ(Engine.calls,
              (std::vector<std::string>{"log 0", "archive 1", "caption 霧山奇譚_体験版", "icon 102", "windowed 1",
                                        "mode 320,240,16,60", "extend 2,-1", "init", "target -2", "end"}));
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
    EXPECT_EQ(Engine.calls.back(), "end");
}

TEST_F(GameMainCallsTest, EachFrameClearsBeforeTheSceneAndPresentsAfterIt)
{
    WithFont();
    WithOptions("0\n0\n2\n");
    ASSERT_EQ(StartGame(), 0);
    GameLoop.refreshRate = 30;
    Engine.calls.clear();
    Engine.pumpsLeft = 4;
    Scenes.finishNext = true;
    ASSERT_TRUE(RunGameFrame());
    Scenes.quitNext = true;
    ASSERT_FALSE(RunGameFrame());   // the quit frame is still presented
    EXPECT_EQ(Engine.calls, (std::vector<std::string>{"pump", "keys", "clear", "update 0", "delete 0", "new 1",
                                                      "pump", "keys", "clear", "update 1", "present"}));
    // The loop ends when the pump reports the window gone, before anything else.
    RunState.scene = SCENE_TITLE;
    Engine.calls.clear();
    Engine.pumpsLeft = 0;
    EXPECT_FALSE(RunGameFrame());
    EXPECT_EQ(Engine.calls, (std::vector<std::string>{"pump"}));
    EndGame();
}

TEST_F(GameMainCallsTest, RunGameLoopsUntilThePumpEndsAndThenShutsDown)
{
    WithFont();
    WithOptions("0\n0\n2\n");
    Engine.pumpsLeft = 3;
    EXPECT_EQ(RunGame(), 0);
    const std::vector<std::string> calls = Without(Without(Engine.calls, "keys"), "present");
    const std::vector<std::string> tail(calls.end() - 12, calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"new 0", "pump", "clear", "update 0", "pump", "clear", "update 0",
                                              "pump", "clear", "update 0", "pump", "end"}));
    // Key codes of 0 came back as the buttons' default keys.
    EXPECT_EQ(QnGameTest::ReadWholeFile(folder_.file(L"option.ini")),
              "0,0,0,0,0,0,0,0,0\r\n208,203,205,200,44,45,42,57,28\r\n2\r\n");
}
