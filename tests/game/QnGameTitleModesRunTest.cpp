// The title's option screen inside the real game: the engine started as the
// game starts it, the game's own scene table, unpaced frames and scripted
// keys, in a copy of the game's folder. The key configuration's screen
// against the generator's expected frame, a new key assignment captured and
// then obeyed by the stage, and Game.exe's run writing a changed
// magnification to "option.ini" when it ends.

#include "GameInput.h"
#include "GameMain.h"
#include "GameRunState.h"
#include "GameScene.h"
#include "GameSceneTable.h"
#include "GameSeams.h"
#include "QnGameRealEngine.h"
#include "QnGameScreenFixture.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class TitleModesRun : public QnGameTest::RealGameTest {
protected:
    void SetUp() override
    {
        RealGameTest::SetUp();
        ChangeScene();
        ASSERT_EQ(SCENE_TITLE, RunState.scene);
    }
    void Frames(int count)
    {
        for (int i = 0; i < count && !HasFatalFailure(); ++i) ASSERT_TRUE(RunGameFrame());
    }
    // The key goes down for one frame, then up for one.
    void Press(int code)
    {
        QnGameTest::ScriptedInput.keys[code] = 1;
        Frames(1);
        QnGameTest::ScriptedInput.keys[code] = 0;
        Frames(1);
    }
    int Key(int button) const { return GameInput.assignment.keyCodes[button]; }
    // From the title menu after its fade-in: options, then the key
    // configuration, each after its fades.
    void OpenKeyConfig()
    {
        Frames(12);
        Press(Key(BUTTON_DOWN));
        Press(Key(BUTTON_DOWN));
        Press(Key(BUTTON_ATTACK));
        Frames(30);
        Press(Key(BUTTON_ATTACK));
        Frames(30);
    }
};

} // namespace

TEST_F(TitleModesRun, KeyConfigurationAtStepZeroMatchesTheExpectedFrame)
{
    OpenKeyConfig();
    QnGameTest::Capture shown;
    ASSERT_TRUE(QnGameTest::CaptureWindow(Quarn::GetMainHwnd(), &shown, GameOptions.magnification));
    EXPECT_TRUE(QnGameTest::SameScreen(shown, QnGameTest::ExpectedScreen(L"key-config.png")));
}

TEST_F(TitleModesRun, NineCapturedKeysCommittedWithTheNewPauseDriveTheStage)
{
    const int oldRight = Key(BUTTON_RIGHT);
    OpenKeyConfig();
    // Q W E R T Y U I O for left, up, down, right, attack, jump, dash, pause, item.
    const int codes[9] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18};
    for (int code : codes) Press(code);
    EXPECT_EQ(0xCB, Key(BUTTON_LEFT)) << "nothing changes before the confirm";
    Press(0x17);
    const int expected[10] = {0, 0x10, 0x11, 0x13, 0x12, 0x14, 0x15, 0x16, 0x17, 0x18};
    for (int b = BUTTON_LEFT; b <= BUTTON_ITEM; ++b) EXPECT_EQ(expected[b], Key(b)) << b;
    // Back on the option menu; the new jump leaves for the title menu, which
    // comes back on its options item; the new up twice, then the new attack.
    Frames(30);
    Press(0x15);
    Frames(30);
    ASSERT_EQ(SCENE_TITLE, RunState.scene);
    Press(0x11);
    Press(0x11);
    Press(0x14);
    for (int i = 0; i < 60 && RunState.scene != SCENE_GAME; ++i) Frames(1);
    ASSERT_EQ(SCENE_GAME, RunState.scene);
    GameScene *scene = GameSceneObject();
    ASSERT_NE(nullptr, scene);
    Frames(160);   // the stage's banner
    const float start = scene->player->x;
    QnGameTest::ScriptedInput.keys[oldRight] = 1;
    Frames(30);
    QnGameTest::ScriptedInput.keys[oldRight] = 0;
    EXPECT_EQ(start, scene->player->x) << "the old right key no longer walks";
    QnGameTest::ScriptedInput.keys[0x13] = 1;
    Frames(30);
    QnGameTest::ScriptedInput.keys[0x13] = 0;
    EXPECT_GT(scene->player->x, start + 10.0f) << "the new one does";
}

namespace {

// Keys of the whole-program run, by frame (one key-state read per frame):
// attack skips the opening, down twice and attack open the options, down
// picks the magnification and right raises it; then the window is closed.
struct MagnificationScriptRecord {
    int frame;
};

MagnificationScriptRecord MagnificationScript;

int ReadMagnificationKeys(uint8_t keys[256])
{
    const int frame = ++MagnificationScript.frame;
    for (int i = 0; i < 256; ++i) keys[i] = 0;
    const int32_t *codes = GameInput.assignment.keyCodes;
    if (frame == 5 || frame == 34) keys[codes[BUTTON_ATTACK]] = 1;
    if (frame == 30 || frame == 32 || frame == 70) keys[codes[BUTTON_DOWN]] = 1;
    if (frame == 72) keys[codes[BUTTON_RIGHT]] = 1;
    if (frame == 80) RunState.scene = SCENE_QUIT;
    return 0;
}

} // namespace

TEST(GameTitleOptionsProgram, AMagnificationChangedOnTheOptionScreenIsWrittenWhenTheProgramEnds)
{
    QnGameTest::WorkFolder folder(QN_GAME_DIR);
    const std::string before = QnGameTest::ReadWholeFile(folder.file(L"option.ini"));
    ASSERT_NE(std::string::npos, before.find("\n2\r\n")) << before;
    MagnificationScript = {};
    EXPECT_EQ(0, QnGameTest::RunProgramWithKeys(ReadMagnificationKeys));
    EXPECT_EQ(80, MagnificationScript.frame);
    const std::string after = QnGameTest::ReadWholeFile(folder.file(L"option.ini"));
    EXPECT_EQ(before.substr(0, before.size() - 3) + "3\r\n", after);
    for (const std::string &text : QnGameTest::Messages.texts) ADD_FAILURE() << "message box: " << text;
}
