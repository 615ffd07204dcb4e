// The shared screen and music operations as the engine sees them: this
// program links the game's sources with the recording engine, so each test
// reads the exact calls, their arguments and their order.

#include "GameRunState.h"
#include "GameScreen.h"
#include "QnGameRecordingEngine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using QnGameTest::CallLog;
using QnGameTest::CallsNamed;

namespace {

// Each test starts from an empty call log and a fresh run state whose eight music slots hold
// handles 100 to 107, so a logged handle names its slot.
class GameScreenCallsTest : public testing::Test {
protected:
    void SetUp() override
    {
        QnGameTest::ResetRecordingEngine();
        RunState = {};
        for (int slot = 0; slot < MUSIC_SLOT_COUNT; ++slot) RunState.music[slot] = 100 + slot;
    }
};

} // namespace

TEST_F(GameScreenCallsTest, FadeScreenDrawsOneAlphaBoxOverTheScreenAndResetsTheBlend)
{
    // The fourth argument reaches the blend call unchanged, even at 300, and the blend is set back
    // to mode 0 at 255 after the full 320 x 240 box.
    FadeScreen(10, 20, 30, 300);
    EXPECT_EQ(CallLog.calls, (std::vector<std::string>{"SelectBlendMode 1,300", "DrawRectangle 0,0,320,240,17437726,1",
                                                       "SelectBlendMode 0,255"}));
}

TEST_F(GameScreenCallsTest, MusicOperationsActOnAllEightSlots)
{
    PlayMusicLoop(2);
    std::vector<std::string> expected;
    for (int slot = 0; slot < 8; ++slot) expected.push_back("StopSoundHandle " + std::to_string(100 + slot));
    for (int slot = 0; slot < 8; ++slot) expected.push_back("SetSoundHandleVolume 255," + std::to_string(100 + slot));
    // A looping play passes 3 as its play type, while PlayMusicOnce passes 1; both first stop
    // every slot and set each to volume 255.
    expected.push_back("PlaySoundHandle 102,3,1");
    EXPECT_EQ(CallLog.calls, expected);

    CallLog.calls.clear();
    PlayMusicOnce(7);
    EXPECT_EQ(CallsNamed({"PlaySoundHandle"}), (std::vector<std::string>{"PlaySoundHandle 107,1,1"}));
    EXPECT_EQ(CallsNamed({"StopSoundHandle"}).size(), 8u);

    CallLog.calls.clear();
    // The volume is passed to every slot as given, negatives included, in slot order, so entry 5
    // is handle 105.
    SetMusicVolume(-3);
    EXPECT_EQ(CallsNamed({"SetSoundHandleVolume"}).size(), 8u);
    EXPECT_EQ(CallsNamed({"SetSoundHandleVolume"})[5], "SetSoundHandleVolume -3,105");

    // A slot outside the eight still stops the music but plays nothing.
    CallLog.calls.clear();
    // Slots 8 and -1 each still stop all eight handles, giving 16 stops and no play.
    PlayMusicLoop(8);
    PlayMusicOnce(-1);
    EXPECT_TRUE(CallsNamed({"PlaySoundHandle"}).empty());
    EXPECT_EQ(CallsNamed({"StopSoundHandle"}).size(), 16u);
}

TEST_F(GameScreenCallsTest, DrawTextLinesSkipsEmptyLinesAndStepsOnePitchPerPiece)
{
    struct Case {
        const char *text;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"\nA\n\nB", {"DrawDefaultFontText 5,7,A,9,0", "DrawDefaultFontText 5,19,B,9,0"}},
        {"one", {"DrawDefaultFontText 5,7,one,9,0"}},
        {"a\nb\nc\n",
         {"DrawDefaultFontText 5,7,a,9,0", "DrawDefaultFontText 5,19,b,9,0", "DrawDefaultFontText 5,31,c,9,0"}},
        {"\n\n\n", {}},
        {"", {}},
        {"x\n\n\n\ny", {"DrawDefaultFontText 5,7,x,9,0", "DrawDefaultFontText 5,19,y,9,0"}},
    };
    for (const Case &c : cases) {
        CallLog.calls.clear();
        // The y position advances by the pitch only per drawn line: "\nA\n\nB" draws A at 7 and B
        // at 19.
        DrawTextLines(5, 7, 12, c.text, 9);
        EXPECT_EQ(CallLog.calls, c.expected) << c.text;
    }
    // A text longer than the buffer is cut, never over-read.
    CallLog.calls.clear();
    // The text is cut at 255 characters, and the newline and "z" past the cut are never drawn.
    const std::string longText = std::string(300, 'q') + "\nz";
    DrawTextLines(0, 0, 10, longText.c_str(), 1);
    ASSERT_EQ(CallLog.calls.size(), 1u);
    EXPECT_EQ(CallLog.calls[0], "DrawDefaultFontText 0,0," + std::string(255, 'q') + ",1,0");
}
