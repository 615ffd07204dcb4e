// The shared screen and music operations as the engine sees them: this
// program links the game's sources with recording versions of the engine
// calls they make (a link-time seam; the shipped game calls the engine
// itself), so each test reads the exact calls, their arguments and their
// order.

#include "GameRunState.h"
#include "GameSceneTable.h"
#include "GameScreen.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct EngineCallsRecord {
    std::vector<std::string> calls;
};

EngineCallsRecord EngineCalls;

void Note(const std::string &call) { EngineCalls.calls.push_back(call); }

std::string Args(std::initializer_list<long long> values)
{
    std::string text;
    for (long long v : values) text += (text.empty() ? "" : ",") + std::to_string(v);
    return text;
}

} // namespace

// ---- Recording engine ------------------------------------------------------------

namespace Quarn {

int SelectBlendMode(int mode, int param)
{
    Note("blend " + Args({mode, param}));
    return 0;
}

int DrawRectangle(int x1, int y1, int x2, int y2, uint32_t color, int fill)
{
    Note("box " + Args({x1, y1, x2, y2, color, fill}));
    return 0;
}

uint32_t PackScreenColor(int red, int green, int blue)
{
    return static_cast<uint32_t>(0x01000000 | red << 16 | green << 8 | blue);
}

int DrawDefaultFontText(int x, int y, const char *text, uint32_t color, uint32_t edgeColor)
{
    Note("text " + Args({x, y, color, edgeColor}) + " " + text);
    return 0;
}

int PlaySoundHandle(int handle, int playType, int restart)
{
    Note("play " + Args({handle, playType, restart}));
    return 0;
}

int StopSoundHandle(int handle)
{
    Note("stop " + Args({handle}));
    return 0;
}

int SetSoundHandleVolume(int volume, int handle)
{
    Note("volume " + Args({volume, handle}));
    return 0;
}

} // namespace Quarn

void CreateSceneObject(SceneId) {}
void DeleteSceneObject(SceneId) {}
bool UpdateSceneObject(SceneId) { return false; }

namespace {

class GameScreenCallsTest : public testing::Test {
protected:
    void SetUp() override
    {
        EngineCalls = {};
        RunState = {};
        for (int slot = 0; slot < MUSIC_SLOT_COUNT; ++slot) RunState.music[slot] = 100 + slot;
    }
    std::vector<std::string> Calls(const char *prefix) const
    {
        std::vector<std::string> picked;
        for (const std::string &call : EngineCalls.calls)
            if (call.rfind(prefix, 0) == 0) picked.push_back(call);
        return picked;
    }
};

} // namespace

TEST_F(GameScreenCallsTest, FadeScreenDrawsOneAlphaBoxOverTheScreenAndResetsTheBlend)
{
    FadeScreen(10, 20, 30, 300);
    EXPECT_EQ(EngineCalls.calls, (std::vector<std::string>{"blend 1,300", "box 0,0,320,240,17437726,1", "blend 0,255"}));
}

TEST_F(GameScreenCallsTest, MusicOperationsActOnAllEightSlots)
{
    PlayMusicLoop(2);
    std::vector<std::string> expected;
    for (int slot = 0; slot < 8; ++slot) expected.push_back("stop " + std::to_string(100 + slot));
    for (int slot = 0; slot < 8; ++slot) expected.push_back("volume 255," + std::to_string(100 + slot));
    expected.push_back("play 102,3,1");
    EXPECT_EQ(EngineCalls.calls, expected);

    EngineCalls = {};
    PlayMusicOnce(7);
    EXPECT_EQ(Calls("play"), (std::vector<std::string>{"play 107,1,1"}));
    EXPECT_EQ(Calls("stop").size(), 8u);

    EngineCalls = {};
    SetMusicVolume(-3);
    EXPECT_EQ(Calls("volume").size(), 8u);
    EXPECT_EQ(Calls("volume")[5], "volume -3,105");

    // A slot outside the eight still stops the music but plays nothing.
    EngineCalls = {};
    PlayMusicLoop(8);
    PlayMusicOnce(-1);
    EXPECT_TRUE(Calls("play").empty());
    EXPECT_EQ(Calls("stop").size(), 16u);
}

TEST_F(GameScreenCallsTest, DrawTextLinesSkipsEmptyLinesAndStepsOnePitchPerPiece)
{
    struct Case {
        const char *text;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"\nA\n\nB", {"text 5,7,9,0 A", "text 5,19,9,0 B"}},
        {"one", {"text 5,7,9,0 one"}},
        {"a\nb\nc\n", {"text 5,7,9,0 a", "text 5,19,9,0 b", "text 5,31,9,0 c"}},
        {"\n\n\n", {}},
        {"", {}},
        {"x\n\n\n\ny", {"text 5,7,9,0 x", "text 5,19,9,0 y"}},
    };
    for (const Case &c : cases) {
        EngineCalls = {};
        DrawTextLines(5, 7, 12, c.text, 9);
        EXPECT_EQ(EngineCalls.calls, c.expected) << c.text;
    }
    // A text longer than the buffer is cut, never over-read.
    EngineCalls = {};
    const std::string longText = std::string(300, 'q') + "\nz";
    DrawTextLines(0, 0, 10, longText.c_str(), 1);
    ASSERT_EQ(EngineCalls.calls.size(), 1u);
    EXPECT_EQ(EngineCalls.calls[0], "text 0,0,1,0 " + std::string(255, 'q'));
}
