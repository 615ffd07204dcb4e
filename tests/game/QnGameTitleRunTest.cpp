// The title inside the real game: the engine started as the game starts it,
// the game's own scene table, unpaced frames and scripted keys (through the
// assignment "option.ini" gives), in a copy of the game's folder. The hand
// over from the opening and to the game scene, the whole program ending on
// Esc with the settings written, the menu's screens against the generator's expected
// frames, and the name tables read through their doubled separators from the
// archive and from loose files.

#include "GameInput.h"
#include "GameMain.h"
#include "GameRunState.h"
#include "GameSceneTable.h"
#include "GameSeams.h"
#include "GameTitle.h"
#include "QnGameScreenFixture.h"
#include "QnGameRealEngine.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

class GameTitleRunTest : public QnGameTest::RealGameTest {
protected:
    // One frame of the main loop with the button's key down or up.
    bool FrameWithKey(int button, bool down)
    {
        QnGameTest::ScriptedInput.keys[GameInput.assignment.keyCodes[button]] = down ? 1 : 0;
        return RunGameFrame();
    }
    // Straight to the title, as the opening hands over when it is done.
    void EnterTitle()
    {
        ASSERT_EQ(SCENE_OPENING, RunState.scene);
        ChangeScene();
        ASSERT_EQ(SCENE_TITLE, RunState.scene);
    }
};

} // namespace

TEST_F(GameTitleRunTest, SkippedOpeningStartsTheTitleWhoseStartLeadsToTheGameScene)
{
    for (int frame = 1; frame <= 80; ++frame) {
        const bool attack = frame == 5 || frame == 40;
        ASSERT_TRUE(FrameWithKey(BUTTON_ATTACK, attack)) << "frame " << frame;
        if (frame < 17) {
            ASSERT_EQ(SCENE_OPENING, RunState.scene) << "frame " << frame;
        } else if (frame < 70) {
            ASSERT_EQ(SCENE_TITLE, RunState.scene) << "frame " << frame;
        } else {
            ASSERT_EQ(SCENE_GAME, RunState.scene) << "frame " << frame;
        }
        if (frame == 17) {
            EXPECT_EQ(0, Quarn::IsSoundHandlePlaying(RunState.music[0])) << "the title is made, not yet run";
        }
        if (frame == 18) {
            EXPECT_EQ(1, Quarn::IsSoundHandlePlaying(RunState.music[0])) << "its first frame plays the title music";
        }
        if (frame == 45) {
            EXPECT_LT(Quarn::GetSoundHandleVolume(RunState.music[0]), 255) << "the music fades with the screen";
        }
    }
    EXPECT_TRUE(QnGameTest::Messages.texts.empty());
}

namespace {

// Keys of the whole-program run, by frame (one key-state read per frame):
// attack skips the opening on frame 5, Esc goes down on frame 30, two
// seconds into the title. A run that did not end by frame 1000 is stopped
// as the window's close would stop it.
struct ProgramScriptRecord {
    int frame;
    int endedAt;
};

ProgramScriptRecord ProgramScript;

int ReadProgramKeys(uint8_t keys[256])
{
    ++ProgramScript.frame;
    for (int i = 0; i < 256; ++i) keys[i] = 0;
    if (ProgramScript.frame == 5) keys[GameInput.assignment.keyCodes[BUTTON_ATTACK]] = 1;
    if (ProgramScript.frame == 30) keys[KEY_CODE_ESCAPE] = 1;
    if (ProgramScript.frame > 1000) RunState.scene = SCENE_QUIT;
    return 0;
}

} // namespace

// The whole program as WinMain runs it: its result is Game.exe's exit code.
TEST(GameTitleProgram, EscapeOnTheTitleMenuEndsTheProgramWithZeroAndWritesTheSettings)
{
    QnGameTest::WorkFolder folder(QN_GAME_DIR);
    // The settings stay readable; an old write time shows whether the end wrote them.
    const FILETIME old = {0, 0x01000000};
    HANDLE settings = CreateFileW(folder.file(L"option.ini").c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                  0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, settings);
    SetFileTime(settings, nullptr, nullptr, &old);
    CloseHandle(settings);
    ProgramScript = {};
    EXPECT_EQ(0, QnGameTest::RunProgramWithKeys(ReadProgramKeys));
    EXPECT_EQ(30, ProgramScript.frame) << "the frame of the Esc is the last";
    EXPECT_EQ(SCENE_QUIT, RunState.scene);
    WIN32_FILE_ATTRIBUTE_DATA written = {};
    ASSERT_TRUE(GetFileAttributesExW(folder.file(L"option.ini").c_str(), GetFileExInfoStandard, &written));
    EXPECT_NE(old.dwHighDateTime, written.ftLastWriteTime.dwHighDateTime) << "written at the end";
    const std::string options = QnGameTest::ReadWholeFile(folder.file(L"option.ini"));
    EXPECT_EQ(3, std::count(options.begin(), options.end(), '\n')) << options;
    for (const std::string &text : QnGameTest::Messages.texts) ADD_FAILURE() << "message box: " << text;
}

TEST_F(GameTitleRunTest, MenuScreensAtFrameTwentyMatchTheExpectedFrames)
{
    const wchar_t *names[] = {L"title-menu-0.png", L"title-menu-1.png", L"title-menu-2.png"};
    for (int item = 0; item < 3; ++item) {
        SCOPED_TRACE(item);
        if (item > 0) ReturnToTitle();
        else EnterTitle();
        // Down pressed on frames 11, 13, ... once per item below the first.
        for (int frame = 1; frame <= 20; ++frame) {
            const bool down = frame >= 11 && frame < 11 + 2 * item && (frame - 11) % 2 == 0;
            ASSERT_TRUE(FrameWithKey(BUTTON_DOWN, down)) << "frame " << frame;
        }
        QnGameTest::Capture shown;
        ASSERT_TRUE(QnGameTest::CaptureWindow(Quarn::GetMainHwnd(), &shown, GameOptions.magnification));
        EXPECT_TRUE(QnGameTest::SameScreen(shown, QnGameTest::ExpectedScreen(names[item])));
    }
}

TEST_F(GameTitleRunTest, NameTablesLoadThroughTheDoubledSeparatorFromTheArchiveAndFromLooseFiles)
{
    DeleteSceneObject(SCENE_OPENING);
    // The same tables through single separators, as the reference.
    std::vector<Animation> pads(ANIMATION_SLOT_COUNT);
    std::vector<Animation> keys(ANIMATION_SLOT_COUNT);
    LoadAnimation(pads.data(), "GameData/data/title/keycon04anim.csv", "GameData/data/title/keycon04elem.csv");
    LoadAnimation(keys.data(), "GameData/data/title/keycon05anim.csv", "GameData/data/title/keycon05elem.csv");
    ASSERT_EQ(63, pads[63].number);
    ASSERT_EQ(99, keys[99].number);
    const size_t tableSize = sizeof(Animation) * ANIMATION_SLOT_COUNT;

    wchar_t saved[MAX_PATH + 1] = {};
    GetCurrentDirectoryW(MAX_PATH + 1, saved);
    const wchar_t *const folders[] = {saved, QN_GAMEDATA_DIR};
    for (const wchar_t *folder : folders) {
        SCOPED_TRACE(folder == saved ? "archive" : "loose files");
        ASSERT_TRUE(SetCurrentDirectoryW(folder));
        const bool archive = GetFileAttributesW(L"GameData.qna") != INVALID_FILE_ATTRIBUTES;
        EXPECT_EQ(folder == saved, archive);
        auto scene = std::make_unique<TitleScene>();
        EXPECT_EQ(0, std::memcmp(pads.data(), scene->padNameSheet.animations, tableSize));
        EXPECT_EQ(0, std::memcmp(keys.data(), scene->keyNameAnimations, tableSize));
        EXPECT_EQ(0, std::memcmp(pads.data(), scene->pictures[20]->animations, tableSize));
        EXPECT_EQ(0, std::memcmp(keys.data(), scene->pictures[46]->animations, tableSize));
        EXPECT_GT(scene->padNameSheet.graph, 0);
        EXPECT_GT(scene->keyNameSheet, 0);
        EXPECT_GT(scene->keyNameHighlightSheet, 0);
        scene.reset();
        Quarn::DropUnusedArchives();
    }
    SetCurrentDirectoryW(saved);
}
