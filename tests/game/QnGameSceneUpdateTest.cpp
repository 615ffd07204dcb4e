// The game scene's frame and HUD as the engine sees them, in the recording
// program of the scene's construction: the fade-in and the stage-start
// banner frame by frame, the pause and the item, enemies leaving, spawning
// and blocking, the death's fade-out, and the HUD's gauges.

#include "GameInput.h"
#include "GameRandom.h"
#include "GameRunState.h"
#include "GameScene.h"
#include "QnGameRecordingEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using QnGameTest::CallLog;
using QnGameTest::Engine;

namespace {

// The fade's full-screen rectangle as logged; the call just before it carries the fade's alpha.
const std::string BlackScreen = "DrawRectangle 0,0,320,240,16777216,1";

class GameSceneFrameTest : public testing::Test {
protected:
    void SetUp() override
    {
        QnGameTest::ResetRecordingEngine();
        RunState = {};
        ResetRunState();
        GameInput = {};
        CommonSounds = {};
        // Each test gets a freshly built scene, and the log is cleared so construction loads are
        // not counted as frame calls.
        scene = std::make_unique<GameScene>();
        CallLog.calls.clear();
    }
    void TearDown() override
    {
        scene.reset();
        GameInput = {};
        QnGameTest::ResetRecordingEngine();
    }
    // One frame; its calls are in `calls`.
    bool Frame()
    {
        // Buttons are cleared after each frame, so a press lasts one frame unless the test sets it
        // again. The return is Update's result, true on the frame the scene ends.
        CallLog.calls.clear();
        const bool over = scene->Update();
        calls = CallLog.calls;
        GameInput.buttons = {};
        return over;
    }
    // Through the fade-in and the banner: play from here on.
    void PastBanner()
    {
        // The banner unfreezes play on frame 150, as the frame-by-frame test shows, so 150 frames
        // leave the scene in play.
        for (int f = 1; f <= 150; ++f) Frame();
        ASSERT_FALSE(RunState.freeze);
    }
    bool Has(const std::string &call) const
    {
        for (const std::string &c : calls)
            if (c == call) return true;
        return false;
    }
    // The alpha of this frame's full-screen black fade, -1 for none.
    int FadeAlpha() const
    {
        // The alpha is read as the second argument of the preceding call; stoi stops at the next
        // comma. Starting at 1 keeps `i - 1` in range.
        for (size_t i = 1; i < calls.size(); ++i)
            if (calls[i] == BlackScreen) return std::stoi(calls[i - 1].substr(calls[i - 1].find(',') + 1));
        return -1;
    }
    // The log line for playing common sound `common` with arguments 1,1.
    std::string Played(int common) const
    {
        return "PlaySoundHandle " + std::to_string(CommonSounds.handles[common]) + ",1,1";
    }
    std::vector<bool> Visible() const
    {
        std::vector<bool> shown;
        // Visibility in sign order, so index k is the sign of kind k.
        for (const ControlSign *s : scene->signs) shown.push_back(s->IsVisible());
        return shown;
    }

    std::unique_ptr<GameScene> scene;
    std::vector<std::string> calls;
};

} // namespace

TEST_F(GameSceneFrameTest, FadeInThenTheBannerFrameByFrameThenPlay)
{
    const float startX = scene->player->x;
    for (int f = 1; f <= 151; ++f) {
        SCOPED_TRACE(f);
        Frame();
        EXPECT_EQ(RunState.frameCounter, f);
        // Frame 1 draws alpha 250 and each frame 25 less, down to 25 on frame 10; from frame 11
        // there is no fade.
        EXPECT_EQ(FadeAlpha(), f <= 10 ? 250 - 25 * (f - 1) : -1);
        EXPECT_EQ(Has(Played(4)), f == 11);
        EXPECT_EQ(Has(Played(5)), f == 110);
        const std::vector<bool> shown = Visible();
        // Letters appear 6 frames apart from frame 11 (letter 4 on frame 35) and all hide on frame
        // 150. Sign 5 shows on frames 41-109.
        for (int letter = 0; letter < 5; ++letter)
            EXPECT_EQ(shown[letter], f >= 11 + 6 * letter && f < 150) << "letter " << letter;
        EXPECT_EQ(shown[5], f >= 41 && f <= 109);
        EXPECT_EQ(RunState.freeze, f < 150);
        // The music starts only on frame 150, the first unfrozen frame.
        EXPECT_EQ(Has("PlaySoundHandle " + std::to_string(RunState.music[0]) + ",3,1"), f == 150);
        // The world steps from the banner's last frame on.
        EXPECT_EQ(scene->player->timer, f < 150 ? 0 : f - 149);
    }
    // With no input, the player's x is unchanged after all 151 frames.
    EXPECT_EQ(scene->player->x, startX);
}

TEST_F(GameSceneFrameTest, PauseOnlyInPlayAndItsItemResumeUsesAnItem)
{
    GameInput.buttons.pause = 1;
    // Frame clears the buttons, so the press here falls on frame 1 only.
    for (int f = 1; f <= 60; ++f) Frame();
    EXPECT_FALSE(scene->paused) << "refused during the banner";
    PastBanner();
    // The value 2 pauses nothing; only 1 does, the frame the button goes down.
    GameInput.buttons.pause = 2;
    Frame();
    EXPECT_FALSE(scene->paused) << "only the frame it goes down";

    GameInput.buttons.pause = 1;
    Frame();
    EXPECT_TRUE(scene->paused);
    EXPECT_TRUE(RunState.freeze);
    EXPECT_TRUE(Has(Played(6)));
    // Pausing sets the music volume to 127 and freezes the run, as the banner does.
    EXPECT_TRUE(Has("SetSoundHandleVolume 127," + std::to_string(RunState.music[0])));
    const int32_t timer = scene->player->timer;
    Frame();
    EXPECT_TRUE(scene->signs[6]->IsVisible());
    EXPECT_EQ(scene->player->timer, timer) << "the world stands still";

    // The item button resumes and uses an item in the same frame.
    scene->player->life = 10;
    RunState.items = 2;
    GameInput.buttons.item = 1;
    Frame();
    EXPECT_FALSE(scene->paused);
    EXPECT_FALSE(scene->signs[6]->IsVisible());
    EXPECT_TRUE(Has("SetSoundHandleVolume 255," + std::to_string(RunState.music[0])));
    // Using an item restores life to the maximum of 28 and spends one item.
    EXPECT_EQ(scene->player->GetLife(), 28);
    EXPECT_EQ(RunState.items, 1);

    // Refused in a phase and at life 0.
    RunState.phase = 1;
    GameInput.buttons.pause = 1;
    Frame();
    EXPECT_FALSE(scene->paused);
    RunState.phase = 0;
    scene->player->life = 0;
    GameInput.buttons.pause = 1;
    Frame();
    EXPECT_FALSE(scene->paused);
}

TEST_F(GameSceneFrameTest, ItemUseIsRefusedWhereItCannotHelp)
{
    PastBanner();
    const struct {
        const char *name;
        int32_t life, items;
        bool nineLives, finished;
        int32_t lifeAfter, itemsAfter;
    } cases[] = {
        {"usable", 5, 3, false, false, 28, 2},      {"full life", 28, 3, false, false, 28, 3},
        {"no items", 5, 0, false, false, 5, 0},     {"nine lives", 5, 3, true, false, 5, 3},
        {"player finished", 5, 3, false, true, 5, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        scene->player->life = c.life;
        // lastLife is set with life so each case starts with the two equal.
        scene->player->lastLife = c.life;
        RunState.items = c.items;
        RunState.nineLives = c.nineLives;
        scene->playerFinished = c.finished;
        // Item use comes before the player's own update, which would end
        // playerFinished again for a player that is not dying.
        scene->player->finished = c.finished;
        GameInput.buttons.item = 1;
        Frame();
        EXPECT_EQ(scene->player->GetLife(), c.lifeAfter);
        EXPECT_EQ(RunState.items, c.itemsAfter);
    }
}

TEST_F(GameSceneFrameTest, FinishedEnemiesGoBeforeTheirRequestsAndLiveOnesSpawn)
{
    PastBanner();
    for (Enemy *&e : scene->enemies) {
        delete e;
        e = nullptr;
    }
    // Palette index 9's upper half holds kind 13, so LoadEnemyTypes gives the constructed enemies
    // a template of their kind.
    scene->stage->enemyPalette[9][0] = 13;
    scene->LoadEnemyTypes();
    const float x = scene->player->x;
    const float y = scene->player->y;
    const Animation none[ANIMATION_SLOT_COUNT] = {};
    const int32_t noSounds[CHARACTER_SOUND_COUNT] = {};
    scene->enemies[0] = new Enemy(13, 0, 0, 0, none, noSounds, static_cast<int32_t>(x), static_cast<int32_t>(y), 1);
    // Slot 0 is already finished and still holds a spawn request that must never be read.
    scene->enemies[0]->finished = true;
    scene->enemies[0]->spawnRequest = {13, 1, 2, 1};
    // Slot 3, placed by the map (so it parks rather than finishes), ends its
    // dying with a drop: the shared generator is set where its next draws
    // drop a small heal.
    Enemy *dying = scene->enemies[3] =
        new Enemy(13, 1, 1, 0, none, noSounds, static_cast<int32_t>(x), static_cast<int32_t>(y), 1);
    dying->stateNo = STATE_DYING;
    dying->timer = 21;
    // The search finds the first seed whose first draw is divisible by 8 and whose second is below
    // 60 mod 100, then sets the state back to it so the scene repeats those draws.
    for (uint32_t seed = 1;; ++seed) {
        GameRandomState.state = seed;
        if (GameRandom() % 8 == 0 && GameRandom() % 100 < 60) {
            GameRandomState.state = seed;
            break;
        }
    }
    Frame();
    ASSERT_NE(scene->enemies[0], nullptr) << "the live enemy's request fills the freed slot";
    // The drop is kind 3, 8 above the dying enemy's integer position, facing 1. It takes slot 0,
    // freed this same frame.
    EXPECT_EQ(scene->enemies[0]->kind, 3);
    EXPECT_EQ(scene->enemies[0]->x, static_cast<float>(static_cast<int32_t>(x)));
    EXPECT_EQ(scene->enemies[0]->y, static_cast<float>(static_cast<int32_t>(y) - 8));
    EXPECT_EQ(scene->enemies[0]->facing, 1);
    EXPECT_EQ(scene->enemies[1], nullptr) << "the finished one's request was never read";
}

TEST_F(GameSceneFrameTest, DeathStopsTheMusicThenFadesOutAndEndsOnce)
{
    PastBanner();
    scene->player->stateNo = PLAYER_DYING;
    scene->player->finished = true;
    const int32_t lives = RunState.lives;
    for (int f = 1; f <= 30; ++f) {
        SCOPED_TRACE(f);
        const bool over = Frame();
        // The fade grows 8.5 a frame and is truncated: frame 1 gives 8, frame 2 gives 17, frame 30
        // gives 255. The music's volume is 255 minus that alpha.
        const int alpha = static_cast<int>(static_cast<float>(f) * 8.5f);
        EXPECT_EQ(FadeAlpha(), alpha);
        const std::string music = std::to_string(RunState.music[0]);
        EXPECT_TRUE(Has("SetSoundHandleVolume " + std::to_string(255 - alpha) + "," + music));
        EXPECT_TRUE(Has("StopSoundHandle " + music));
        // The scene reports its end once, on frame 30, and a life is taken on that frame only.
        EXPECT_EQ(over, f == 30);
        EXPECT_EQ(RunState.lives, f == 30 ? lives - 1 : lives);
    }
    EXPECT_EQ(RunState.phase, 0);
}

TEST_F(GameSceneFrameTest, HudGaugesAndTheirDrainBars)
{
    Player &p = *scene->player;
    const std::string lifeBar = std::to_string(scene->lifeGraphs[1]);
    const std::string drainBar = std::to_string(scene->lifeGraphs[2]);
    auto bars = [&] {
        CallLog.calls.clear();
        scene->DrawHud();
        int life = -1, drain = -1;
        for (const std::string &c : CallLog.calls) {
            // Skips the 22 characters of "PutGraphRect 21,3,0,0,"; the width comes next. The
            // handle sits between ",8," and ",1,0" and tells the life bar from the drain bar.
            if (c.rfind("PutGraphRect 21,3,0,0,", 0) != 0) continue;
            const std::string rest = c.substr(22);
            const int width = std::stoi(rest);
            const std::string graph = rest.substr(rest.find(",8,") + 3, rest.find(",1,0") - rest.find(",8,") - 3);
            (graph == lifeBar ? life : drain) = width;
        }
        return std::make_pair(life, drain);
    };
    p.life = 20;
    // This first draw sets the shown life to 20, so the drop to 15 is a loss.
    bars();
    p.life = 15;
    std::vector<int> drains;
    for (int f = 0; f < 10; ++f) {
        const auto [life, drain] = bars();
        EXPECT_EQ(life, 30);
        drains.push_back(drain);
    }
    // The life bar falls to 30 at once; the drain bar stays at 40 (20*2) for seven draws and then
    // loses 1 a draw.
    EXPECT_EQ(drains, (std::vector<int>{40, 40, 40, 40, 40, 40, 40, 39, 38, 37}));
    // A second loss during the drain: twice the life shown before it.
    p.life = 10;
    // The drain restarts from the life shown before this loss: 15*2=30, with a delay of 5.
    EXPECT_EQ(bars(), std::make_pair(20, 30));
    EXPECT_EQ(scene->lifeDrainDelay, 5);
    // A heal changes only the life bar.
    p.life = 25;
    EXPECT_EQ(bars(), std::make_pair(50, 30));

    // The counters and their cells.
    RunState.lives = 2;
    RunState.items = 0;
    scene->DrawHud();
    const std::string item = std::to_string(scene->itemGraph);
    const std::string number = std::to_string(scene->numberGraph);
    for (const std::string &call :
         {"PutGraphRect 2,2,0,0,16,16," + item + ",1,0", "PutGraphRect 18,10,80,0,8,8," + number + ",1,0",
          "PutGraphRect 26,10,16,0,8,8," + number + ",1,0", "PutGraphRect 80,2,16,0,16,16," + item + ",1,0",
          "PutGraphRect 96,10,80,0,8,8," + number + ",1,0", "PutGraphRect 104,10,0,0,8,8," + number + ",1,0"})
        EXPECT_NE(std::find(CallLog.calls.begin(), CallLog.calls.end(), call), CallLog.calls.end()) << call;

    // The boss's gauge: right-aligned at 189 + 128, not doubled.
    scene->boss = new Boss(0, 6368, -15, -1);
    scene->boss->life = scene->boss->maxLife = 128;
    RunState.bossGauge = true;
    const std::string bossBar = std::to_string(scene->bossLifeGraphs[1]);
    const std::string bossDrain = std::to_string(scene->bossLifeGraphs[2]);
    CallLog.calls.clear();
    scene->DrawHud();
    // The boss's bar is 1 pixel a point and ends at x 317: 189+128.
    EXPECT_NE(std::find(CallLog.calls.begin(), CallLog.calls.end(), "PutGraphRect 189,3,0,0,128,8," + bossBar + ",1,0"),
              CallLog.calls.end());
    scene->boss->life = 0;
    std::vector<std::string> drainsAt;
    for (int f = 0; f < 9; ++f) {
        CallLog.calls.clear();
        scene->DrawHud();
        for (const std::string &c : CallLog.calls)
            if (c.find("," + bossDrain + ",1,0") != std::string::npos) drainsAt.push_back(c);
    }
    EXPECT_EQ(drainsAt.front(), "PutGraphRect 189,3,0,0,128,8," + bossDrain + ",1,0");
    // After nine draws at life 0 the drain bar is 126 wide at x 191; its right edge stays at 317.
    EXPECT_EQ(drainsAt.back(), "PutGraphRect 191,3,0,0,126,8," + bossDrain + ",1,0") << "shrinking toward 317";
}

TEST_F(GameSceneFrameTest, ASolidEnemyBlocksTheLaterSlotsAndThePlayerWhereItHasMoved)
{
    PastBanner();
    for (Enemy *&e : scene->enemies) {
        delete e;
        e = nullptr;
    }
    const Animation none[ANIMATION_SLOT_COUNT] = {};
    const int32_t noSounds[CHARACTER_SOUND_COUNT] = {};
    // In the sky of stage 1: a block 32 wide and 16 high, feet at y 100,
    // moving right by 3 a frame (box 384..416 before, 387..419 after).
    const int32_t x0 = 400, y0 = 100;
    // Bodies of no kind: only what the test gives them.
    Enemy *block = scene->enemies[0] = new Enemy(0, 0, 0, 0, none, noSounds, x0, y0, 1);
    block->alwaysActive = true;
    block->solidKind = SOLID_BLOCK;
    block->backWidth = block->frontWidth = 16;
    block->height = 16;
    block->gravityOn = false;
    block->vx = 3.0f;
    // Slot 1 falls onto the block only where the block has moved to.
    Enemy *faller = scene->enemies[1] = new Enemy(0, 0, 0, 0, none, noSounds, x0 + 18, y0 - 16 - 5, 1);
    faller->alwaysActive = true;
    faller->backWidth = faller->frontWidth = 1;
    faller->height = 8;
    faller->airborne = true;
    faller->vy = 7.0f;
    // The player falls onto it too.
    Player &p = *scene->player;
    p.x = static_cast<float>(x0);
    p.y = static_cast<float>(y0 - 16 - 5);
    p.vx = 0.0f;
    p.vy = 7.0f;
    p.airborne = true;
    p.inAir = true;
    p.stateNo = PLAYER_FALLING;
    Frame();
    // The block moves 3 first; then the faller and the player, both due to reach y 86, stop at 83,
    // one above the block's top, and each touches slot 0.
    EXPECT_EQ(block->x, static_cast<float>(x0 + 3));
    EXPECT_EQ(faller->y, static_cast<float>(y0 - 16 - 1)) << "met after the block's move";
    EXPECT_TRUE(faller->IsTouching(0)) << "standing on slot 0";
    EXPECT_FALSE(faller->IsAirborne());
    EXPECT_EQ(p.y, static_cast<float>(y0 - 16 - 1));
    EXPECT_TRUE(p.IsTouching(0));
}
