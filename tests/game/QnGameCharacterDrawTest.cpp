// Character drawing recorded: this program links the character and actor
// sources against the recording engine (no engine at all), so every cell,
// blend change and colour shows in order, and the slot tables can be
// watched advancing as they are drawn.

#include "GameCharacter.h"
#include "GameRunState.h"

#include "QnGameRecordingEngine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <tuple>
#include <string>
#include <vector>

namespace {

constexpr int BODY = 11;     // body sheet: 64 x 64 cells, origin (-32, -47)
constexpr int EFFECTS = 22;  // effect sheet: 48 x 48 cells, origin (-24, -39)

void SetFrames(Animation &a, int number, std::initializer_list<AnimFrame> frames, int loopFrame = 0)
{
    a.number = number;
    a.loopFrame = loopFrame;
    int i = 0;
    for (const AnimFrame &f : frames) a.frames[i++] = f;
    a.frames[i] = AnimFrame{FRAME_LIST_END, 0, 0};
}

// Body animation 0 shows cell (1, 2); body slot 5 (number 70) is the sheet
// effect: cells (3, 0) for 1 tick, then (4, 0). Effect animation 0: cells
// (0, 0) for 2 ticks, (1, 0) for 1, looping to 0; effect animation 1 a
// single cell (2, 3).
std::unique_ptr<Character> Drawn()
{
    auto c = std::make_unique<Character>();
    c->sheet = BODY;
    c->offsetX = -32;
    c->offsetY = -47;
    c->cellWidth = c->cellHeight = 64;
    SetFrames(c->animations[0], 0, {{1, 2, 5}});
    SetFrames(c->animations[5], 70, {{3, 0, 1}, {4, 0, 1}});
    c->effectGraph = EFFECTS;
    c->effectOriginX = -24;
    c->effectOriginY = -39;
    c->effectCellWidth = c->effectCellHeight = 48;
    SetFrames(c->effectAnimations[0], 0, {{0, 0, 2}, {1, 0, 1}});
    SetFrames(c->effectAnimations[1], 1, {{2, 3, 4}});
    c->x = 100.75f;
    c->y = 200.5f;
    return c;
}

using Calls = std::vector<std::string>;

template <typename Draw>
Calls Recorded(Draw draw)
{
    QnGameTest::TakeCalls();
    draw();
    return QnGameTest::TakeCalls();
}

class CharacterDraw : public testing::Test {
protected:
    void SetUp() override { RunState = {}; }
    void TearDown() override { RunState = {}; }
};

} // namespace

TEST_F(CharacterDraw, ShortLivedEffectsAreDrawnOnceWithTheFirstFrame)
{
    auto c = Drawn();
    c->SpawnEffect(50, 60, false, 0, 0, 0, 0, 1, 0, 1);
    c->SpawnEffect(-3, 60, false, 0, 0, 0, 0, -1, 1, 0);
    const Calls first = Recorded([&] { c->DrawEffects(10, 20); });
    EXPECT_EQ(first, (Calls{"PutGraphRect 16,1,0,0,48,48,22,1,0", "PutGraphRect -37,1,96,144,48,48,22,1,1"}));
    EXPECT_TRUE(Recorded([&] { c->DrawEffects(10, 20); }).empty());
    EXPECT_FALSE(c->effects[0].active || c->effects[1].active);
}

TEST_F(CharacterDraw, LoopingEffectAndMotionPerTable)
{
    auto c = Drawn();
    c->facing = -1;
    // Effect: vx along its own facing (-1); sheet effect: along the owner's
    // (-1), whatever its own; projectile: ax along its facing too.
    c->SpawnEffect(100, 100, false, 2, 1, 0.5f, 0.25f, -1, 0, 100);
    c->SpawnSheetEffect(100, 100, false, 2, 1, 0.5f, 0.25f, 1, 70, 100);
    c->StartProjectile(9);
    ProjectileSlot &p = c->projectiles[0];
    p.x = p.y = 100;
    p.vx = 2;
    p.vy = 1;
    p.ax = 0.5f;
    p.ay = 0.25f;
    p.anim = 1;

    std::vector<int> effectColumns;
    for (int tick = 0; tick < 6; ++tick) {
        const Calls calls = Recorded([&] { c->DrawEffects(0, 0); });
        ASSERT_EQ(calls.size(), 1u);
        int column = 0;
        std::sscanf(calls[0].c_str(), "PutGraphRect %*d,%*d,%d", &column);
        effectColumns.push_back(column / 48);
        c->DrawSheetEffects(0, 0);
        c->DrawProjectiles(0, 0);
    }
    EXPECT_EQ(effectColumns, (std::vector<int>{0, 0, 1, 0, 0, 1}));   // loop frame 0 repeats
    // After six ticks: x moved by -(2 + 2.5 + 3 + 3.5 + 4 + 4.5) = -19.5,
    // y by 1 + 1.25 + ... + 2.25 = 9.75.
    EXPECT_EQ(c->effects[0].x, 80.5f);
    EXPECT_EQ(c->effects[0].y, 109.75f);
    EXPECT_EQ(c->effects[0].vx, 5.0f);
    EXPECT_EQ(c->sheetEffects[0].x, 80.5f);
    EXPECT_EQ(c->sheetEffects[0].facing, 1);   // only a following slot takes the owner's facing
    EXPECT_EQ(p.x, 95.5f);   // -(2 + 1.5 + 1 + 0.5 + 0 - 0.5)
    EXPECT_EQ(p.vx, -1.0f);
    EXPECT_EQ(p.age, 6);
    // Sheet effects are drawn from the body sheet, mirrored by the owner.
    const Calls sheet = Recorded([&] { c->DrawSheetEffects(0, 0); });
    ASSERT_EQ(sheet.size(), 1u);
    EXPECT_NE(sheet[0].find(",64,64,11,1,1"), std::string::npos) << sheet[0];
}

TEST_F(CharacterDraw, FollowingSlotsTakeTheOwnerAfterEachTick)
{
    auto c = Drawn();
    c->facing = -1;
    c->SpawnEffect(0, 0, true, 3, 3, 0, 0, 1, 1, 10);
    c->SpawnSheetEffect(0, 0, true, 3, 3, 0, 0, 1, 70, 10);
    EXPECT_EQ(Recorded([&] { c->DrawEffects(0, 0); }), (Calls{"PutGraphRect -24,-39,96,144,48,48,22,1,0"}));
    EXPECT_EQ(c->effects[0].x, 100.75f);
    EXPECT_EQ(c->effects[0].y, 200.5f);
    c->DrawSheetEffects(0, 0);
    EXPECT_EQ(c->sheetEffects[0].x, 100.75f);
    EXPECT_EQ(c->sheetEffects[0].facing, -1);
}

TEST_F(CharacterDraw, FreezeDrawsWithoutAdvancing)
{
    auto c = Drawn();
    c->SpawnEffect(100, 100, false, 1, 1, 0, 0, 1, 0, 3);
    c->SpawnSheetEffect(100, 100, false, 1, 1, 0, 0, 1, 70, 3);
    c->StartProjectile(1);
    c->projectiles[0].vx = 1;
    c->DrawEffects(0, 0);
    c->DrawSheetEffects(0, 0);
    c->DrawProjectiles(0, 0);
    auto state = [](const auto &s) { return std::make_tuple(s.x, s.y, s.vx, s.vy, s.frame, s.frameTime, s.age, s.active); };
    const auto effect = state(c->effects[0]);
    const auto sheetEffect = state(c->sheetEffects[0]);
    const auto projectile = state(c->projectiles[0]);
    RunState.freeze = true;
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(Recorded([&] { c->DrawEffects(0, 0); }).size(), 1u);
        c->DrawSheetEffects(0, 0);
        c->DrawProjectiles(0, 0);
    }
    EXPECT_EQ(state(c->effects[0]), effect);
    EXPECT_EQ(state(c->sheetEffects[0]), sheetEffect);
    EXPECT_EQ(state(c->projectiles[0]), projectile);
    RunState.freeze = false;
    // It continues where it stopped: the second tick (frame 0's second) and
    // the third (frame 1), then its lifetime of 3 is up.
    EXPECT_EQ(Recorded([&] { c->DrawEffects(0, 0); }), (Calls{"PutGraphRect 77,62,0,0,48,48,22,1,0"}));
    EXPECT_EQ(Recorded([&] { c->DrawEffects(0, 0); }), (Calls{"PutGraphRect 78,63,48,0,48,48,22,1,0"}));
    EXPECT_TRUE(Recorded([&] { c->DrawEffects(0, 0); }).empty());
}

TEST_F(CharacterDraw, HiddenProjectilesAndTheTintedPass)
{
    auto c = Drawn();
    c->SpawnEffect(40, 50, false, 0, 0, 0, 0, 1, 1, 10);
    c->SpawnSheetEffect(60, 70, false, 0, 0, 0, 0, 1, 70, 1);   // one tick
    c->SpawnSheetEffect(60, 70, false, 0, 0, 0, 0, 1, 70, 9);
    c->StartProjectile(3);
    c->projectiles[0].anim = 1;

    const std::string body = "PutGraphRect 68,153,64,128,64,64,11,1,0";
    const std::string sheetFirst = "PutGraphRect 28,23,192,0,64,64,11,1,0";
    const std::string sheetSecond = "PutGraphRect 28,23,256,0,64,64,11,1,0";
    const std::string effect = "PutGraphRect 16,11,96,144,48,48,22,1,0";
    c->SetTint(1, 2, 3, 4, 5, 6);
    EXPECT_EQ(Recorded([&] { c->DrawCharacter(0, 0); }),
              (Calls{"SelectBlendMode 10,255", "SetBrightColor 1,2,3", body, sheetFirst, sheetFirst, "SelectBlendMode 2,255", "SetBrightColor 4,5,6", body,
                     sheetSecond, "SelectBlendMode 0,255", "SetBrightColor 255,255,255", effect}));
    EXPECT_FALSE(c->sheetEffects[0].active);   // the one-tick effect showed in the tinted pass only
    EXPECT_EQ(c->sheetEffects[1].age, 2);

    // Hidden: no body and no sheet effects, everything else as usual.
    c->tinted = false;
    c->hidden = true;
    EXPECT_EQ(Recorded([&] { c->DrawCharacter(0, 0); }), (Calls{"SelectBlendMode 0,255", "SetBrightColor 255,255,255", effect}));
    EXPECT_EQ(c->sheetEffects[1].age, 2);
    // A projectile is drawn every tick until its owner frees it.
    for (int i = 0; i < 200; ++i) ASSERT_EQ(Recorded([&] { c->DrawProjectiles(0, 0); }).size(), 1u) << i;
    c->projectiles[0].active = false;
    EXPECT_TRUE(Recorded([&] { c->DrawProjectiles(0, 0); }).empty());
}

TEST_F(CharacterDraw, IndexesFromDamagedDataStayInsideTheTables)
{
    auto c = Drawn();
    // Animation indexes outside 0-99 draw nothing and still age out.
    c->SpawnEffect(0, 0, false, 0, 0, 0, 0, 1, 100, 2);
    c->SpawnEffect(0, 0, false, 0, 0, 0, 0, 1, -1, 2);
    c->StartProjectile(1);
    c->projectiles[0].anim = 1 << 30;
    EXPECT_TRUE(Recorded([&] {
                    c->DrawEffects(0, 0);
                    c->DrawProjectiles(0, 0);
                }).empty());
    c->DrawEffects(0, 0);
    EXPECT_FALSE(c->effects[0].active || c->effects[1].active);
    c->projectiles[0].active = false;

    // A frame index outside 0-29 draws nothing and steps back to the loop
    // frame; a loop frame outside 0-29 reads as 0; frame 29 with no end
    // marker after it wraps.
    Animation &full = c->effectAnimations[2];
    full.number = 2;
    full.loopFrame = 77;
    for (int i = 0; i < ANIMATION_FRAME_COUNT; ++i) full.frames[i] = AnimFrame{i, 0, 1};
    c->SpawnEffect(0, 0, false, 0, 0, 0, 0, 1, 2, 100);
    c->effects[0].frame = 40;
    EXPECT_TRUE(Recorded([&] { c->DrawEffects(0, 0); }).empty());
    EXPECT_EQ(c->effects[0].frame, 0);
    c->effects[0].frame = 29;
    EXPECT_EQ(Recorded([&] { c->DrawEffects(0, 0); }), (Calls{"PutGraphRect -24,-39,1392,0,48,48,22,1,0"}));
    EXPECT_EQ(c->effects[0].frame, 0);
}
