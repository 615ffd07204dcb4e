// The game's main loop on the real engine under Xvfb: start-up in a copy of
// the game's folder, frames run unpaced with scripted input over recording
// scenes (this program defines the scene table's three functions), the Esc
// road back to the title, the quit frame, the music slots on real sound
// handles, the fade and the text lines captured from the real window, and
// the pace of real frames.

#include "GameInput.h"
#include "GameMain.h"
#include "GameOptions.h"
#include "GameRunState.h"
#include "GameSceneTable.h"
#include "GameScreen.h"
#include "GameSeams.h"
#include "QnGameRecordingScenes.h"
#include "QnGameRealEngine.h"
#include "QnGameTestSupport.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using QnGameTest::FakeScenes;

namespace {

using QnGameTest::Capture;
using QnGameTest::ScriptedInput;

// The flash flag as the key read and the pad read find it.
struct ReadOrderRecord {
    bool flashAtKeyRead;
    bool flashAtPadRead;
};
ReadOrderRecord ReadOrder;

int ReadKeysNoting(uint8_t keys[256])
{
    ReadOrder.flashAtKeyRead = RunState.flashRequested;
    return QnGameTest::ReadScriptedKeys(keys);
}

int ReadPadNoting(int pad)
{
    ReadOrder.flashAtPadRead = RunState.flashRequested;
    return QnGameTest::ReadScriptedPad(pad);
}

bool AllPixels(const Capture &capture, uint16_t value)
{
    for (uint16_t pixel : capture.pixels)
        if (pixel != value) return false;
    return !capture.pixels.empty();
}

class GameLoopTest : public QnGameTest::RealGameTest {
protected:
    void SetUp() override
    {
        FakeScenes = {};
        RealGameTest::SetUp();
    }

    void Frames(int count)
    {
        for (int i = 0; i < count; ++i) ASSERT_TRUE(RunGameFrame()) << "frame " << i;
    }
    void PressKey(int code, bool down) { ScriptedInput.keys[code] = down ? 1 : 0; }

    // The screen as the window shows it after presenting what was drawn.
    Capture Shown()
    {
        Quarn::PresentScreenDirect();
        Capture capture;
        EXPECT_TRUE(QnGameTest::CaptureWindow(Quarn::GetMainHwnd(), &capture));
        return capture;
    }
    void ClearTo(int red, int green, int blue)
    {
        Quarn::SetScreenClearColor(red, green, blue);
        Quarn::ClearTargetScreen(nullptr);
    }
    // The back screen cleared to white is what the window shows: the
    // pictures the cases below read are presented ones.
    void AssertPresenting()
    {
        ClearTo(255, 255, 255);
        const Capture white = Shown();
        ASSERT_FALSE(white.pixels.empty()) << "nothing was captured from the window";
        ASSERT_TRUE(AllPixels(white, 0xFFFF)) << "the window does not show the white back screen";
    }
};

} // namespace

TEST_F(GameLoopTest, StartUpOpensTheMagnifiedWindowAndTheOpeningWithoutMessages)
{
    EXPECT_TRUE(QnGameTest::Messages.texts.empty());   // font and settings present
    EXPECT_EQ(FakeScenes.log, (std::vector<std::string>{"new 0"}));
    EXPECT_EQ(RunState.scene, SCENE_OPENING);
    EXPECT_EQ(RunState.stage, 1);
    EXPECT_EQ(RunState.lives, 2);
    EXPECT_EQ(GameOptions.magnification, 2);
    EXPECT_EQ(GameInput.assignment.keyCodes[BUTTON_ATTACK], 0x2D);
    RECT client = {};
    GetClientRect(Quarn::GetMainHwnd(), &client);
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
    EXPECT_STREQ(Quarn::QueryDefaultFontName(), "PixelMplus10");
    EXPECT_EQ(Quarn::QueryDefaultFontSize(), 10);
}

TEST_F(GameLoopTest, EachFrameReadsInputBeforeTheSceneAndClearsTheFlashBetweenKeysAndPads)
{
    GameSeams.readKeyState = ReadKeysNoting;
    GameSeams.readPadBits = ReadPadNoting;
    PressKey(0x2C, true);
    for (int frame = 1; frame <= 3; ++frame) {
        RequestFlash(255, 255, 255, 128);
        Frames(1);
        EXPECT_TRUE(ReadOrder.flashAtKeyRead);
        EXPECT_FALSE(ReadOrder.flashAtPadRead);
        EXPECT_FALSE(FakeScenes.flashSeenByUpdate);
        EXPECT_EQ(FakeScenes.jumpSeenByUpdate, frame);
    }
}

TEST_F(GameLoopTest, EscDoesNothingInTheOpeningAndRestartsTheTitleOnlyWhenItGoesDown)
{
    PressKey(KEY_CODE_ESCAPE, true);
    Frames(2);
    EXPECT_EQ(FakeScenes.log, (std::vector<std::string>{"new 0", "update 0", "update 0"}));
    PressKey(KEY_CODE_ESCAPE, false);
    FakeScenes.finishNext[SCENE_OPENING] = true;
    Frames(1);
    EXPECT_EQ(RunState.scene, SCENE_TITLE);
    FakeScenes.log.clear();
    RunState.stage = 3;
    PressKey(KEY_CODE_ESCAPE, true);
    Frames(3);
    EXPECT_EQ(FakeScenes.log,
              (std::vector<std::string>{"update 1", "delete 1", "new 1", "update 1", "update 1"}));
    EXPECT_EQ(RunState.stage, 1);
}

TEST_F(GameLoopTest, ASceneEndingInTheEscFrameIsReplacedThenTheTitleReplacesThat)
{
    FakeScenes.finishNext[SCENE_OPENING] = true;
    Frames(1);
    FakeScenes.finishNext[SCENE_TITLE] = true;
    Frames(1);
    ASSERT_EQ(RunState.scene, SCENE_GAME);
    FakeScenes.log.clear();
    RunState.lives = 1;   // a life lost with lives left: a fresh game scene
    FakeScenes.finishNext[SCENE_GAME] = true;
    PressKey(KEY_CODE_ESCAPE, true);
    Frames(1);
    EXPECT_EQ(FakeScenes.log,
              (std::vector<std::string>{"update 2", "delete 2", "new 2", "delete 2", "new 1"}));
    EXPECT_EQ(RunState.scene, SCENE_TITLE);
    EXPECT_EQ(RunState.lives, 2);
}

TEST_F(GameLoopTest, TheFrameThatQuitsIsStillPresentedAndEndsTheLoop)
{
    FakeScenes.finishNext[SCENE_OPENING] = true;
    Frames(1);
    FakeScenes.log.clear();
    FakeScenes.quitNext = true;
    PressKey(KEY_CODE_ESCAPE, true);   // in the same frame: no restart
    EXPECT_FALSE(RunGameFrame());
    EXPECT_TRUE(GameLoop.flipPending);
    EXPECT_EQ(RunState.scene, SCENE_QUIT);
    EXPECT_EQ(FakeScenes.log, (std::vector<std::string>{"update 1"}));
}

TEST_F(GameLoopTest, PlayMusicLoopLeavesOnlyTheChosenSlotPlayingLoopedAtFullVolume)
{
    // The test session gives sound a device (a null sink) on every machine.
    ASSERT_EQ(Quarn::IsSoundOutputReady(), 1);
    const char *files[] = {"GameData/se/title/cursor00.wav", "GameData/se/title/cursor01.wav",
                           "GameData/se/title/cursor02.wav"};
    for (int slot = 0; slot < 3; ++slot) {
        RunState.music[slot] = Quarn::LoadSoundFile(files[slot], 3, -1);
        ASSERT_NE(RunState.music[slot], -1) << files[slot];
    }
    // Slots 3-7 hold nothing loaded: the calls on them do nothing.
    PlayMusicLoop(0);
    SetMusicVolume(90);
    EXPECT_EQ(Quarn::GetSoundHandleVolume(RunState.music[0]), 90);
    PlayMusicOnce(1);
    EXPECT_EQ(Quarn::IsSoundHandlePlaying(RunState.music[0]), 0);
    PlayMusicLoop(2);
    for (int slot = 0; slot < 3; ++slot) {
        EXPECT_EQ(Quarn::IsSoundHandlePlaying(RunState.music[slot]), slot == 2 ? 1 : 0) << slot;
        // Full volume is 0 dB: 10000 on the hundredths scale read back.
        EXPECT_EQ(Quarn::GetSoundHandleVolumeHundredthDb(RunState.music[slot]), 10000) << slot;
    }
    // Looped: the play position comes round to the start of the effect and
    // the sound plays on. Waited for frame by frame however long the
    // machine takes; the bound only stops a sound that never comes round.
    bool cameRound = false;
    for (int i = 0, last = Quarn::GetSoundHandlePositionSamples(RunState.music[2]); i < 20000 && !cameRound; ++i) {
        Frames(1);
        const int now = Quarn::GetSoundHandlePositionSamples(RunState.music[2]);
        cameRound = now < last;
        last = now;
    }
    ASSERT_TRUE(cameRound) << "the looped effect's position never came round";
    EXPECT_EQ(Quarn::IsSoundHandlePlaying(RunState.music[2]), 1);
    StopAllMusic();
    EXPECT_EQ(Quarn::IsSoundHandlePlaying(RunState.music[2]), 0);
    Quarn::DeleteAllSoundHandles(0);
    // Handles of a deleted scene: refused harmlessly.
    PlayMusicLoop(2);
    PlayMusicOnce(9);
    PlayMusicLoop(-1);
}

TEST_F(GameLoopTest, FadeScreenAtFullStrengthCoversWhiteWithBlack)
{
    ASSERT_NO_FATAL_FAILURE(AssertPresenting());
    ClearTo(0, 0, 0);
    Quarn::DrawRectangle(0, 0, 1, 1, Quarn::PackScreenColor(255, 255, 255), 1);
    ASSERT_NE(Quarn::PeekScreenPixel(0, 0), Quarn::PeekScreenPixel(1, 0)) << "a one-pixel white box drew nothing";
    ClearTo(255, 255, 255);
    FadeScreen(0, 0, 0, 300);
    EXPECT_TRUE(AllPixels(Shown(), 0x0000));
    int mode = -1, param = -1;
    Quarn::GetBlendModeAndParam(&mode, &param);
    EXPECT_EQ(mode, Quarn::BLEND_NONE);
    EXPECT_EQ(param, 255);
    // Half strength over white: neither white nor black.
    ClearTo(255, 255, 255);
    FadeScreen(0, 0, 0, 128);
    const Capture half = Shown();
    EXPECT_FALSE(AllPixels(half, 0x0000));
    EXPECT_FALSE(AllPixels(half, 0xFFFF));
}

TEST_F(GameLoopTest, DrawTextLinesPutsEachLineOnePitchBelowTheLastSkippingEmptyOnes)
{
    ASSERT_NO_FATAL_FAILURE(AssertPresenting());
    const uint32_t white = Quarn::PackScreenColor(255, 255, 255);
    ClearTo(0, 0, 0);
    const int blank = Quarn::PeekScreenPixel(0, 0);
    Quarn::DrawDefaultFontText(0, 0, "A", white, 0);
    bool lit = false;
    for (int y = 0; y < 16 && !lit; ++y)
        for (int x = 0; x < 16 && !lit; ++x) lit = Quarn::PeekScreenPixel(x, y) != blank;
    ASSERT_TRUE(lit) << "the default font's \"A\" lit no pixel";

    ClearTo(0, 0, 0);
    Quarn::DrawDefaultFontText(40, 50, "A", white, 0);
    Quarn::DrawDefaultFontText(40, 50 + 14, "B", white, 0);
    const Capture expected = Shown();
    ClearTo(0, 0, 0);
    DrawTextLines(40, 50, 14, "\nA\n\nB", white);
    const Capture drawn = Shown();
    EXPECT_FALSE(AllPixels(drawn, 0x0000));
    EXPECT_TRUE(drawn == expected);
}

TEST_F(GameLoopTest, RealFramesRunAtSixtyPerSecond)
{
    ResetGameSeams();
    QnGameTest::UseScriptedInput();
    QnGameTest::RecordMessages();
    const int64_t start = Quarn::GetMicrosecondCount();
    int64_t last = start, longest = 0;
    int late = 0;
    for (int i = 0; i < 600; ++i) {
        ASSERT_TRUE(RunGameFrame());
        const int64_t now = Quarn::GetMicrosecondCount();
        longest = std::max(longest, now - last);
        late += now - last > 20000;
        last = now;
    }
    const double seconds = static_cast<double>(last - start) / 1e6;
    const double fps = 600.0 / seconds;
    std::printf("600 frames in %.3f s: %.2f frames per second (longest frame %lld us, %d over 20 ms)\n", seconds,
                fps, static_cast<long long>(longest), late);
    // The first frame anchors the deadlines: 599 periods follow it.
    // Pacing never runs ahead of the clock. How far behind it falls depends on
    // what else the machine runs, so the upper bound only catches a pacer that
    // stalls; the deadlines themselves are checked on a scripted clock in the
    // pacing tests of the logic program.
    EXPECT_GE(seconds, 599.0 / 60.0 - 0.002);
    EXPECT_LE(seconds, 120.0);
}
