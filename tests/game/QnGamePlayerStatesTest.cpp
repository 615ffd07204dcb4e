// The player's states as scenarios: scripted buttons through the player's
// share of whole game frames on painted stages (flat floor with its top at
// y 256, a climbable wall column, a one-way platform, a pit), with sounds
// and effects recorded; and a bot that walks the generated stage 1 to its
// first gate.

#include "GameRandom.h"

#include "QnGamePlayerSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

using namespace QnGameTest;

namespace {

int TotalTime(const Player &p, int number)
{
    int total = -1;
    for (const Animation &a : p.animations)
        if (a.number == number) total = a.totalTime;
    return total;
}

int Plays(int slot)
{
    int n = 0;
    for (const std::string &c : CallLog.calls) n += c == PlayerSoundPlay(slot);
    return n;
}

int ActiveEffects(const Player &p, int anim)
{
    int n = 0;
    for (const EffectSlot &e : p.effects) n += e.active && e.anim == anim;
    return n;
}

} // namespace

// ---- Jumps ----

TEST_F(PlayerTest, JumpSquatRiseFallAndLanding)
{
    Player &p = *player;
    const int squat = TotalTime(p, 40);
    std::vector<int> states;
    for (int i = 0; i < squat; ++i) {
        Frame(B_JUMP);
        states.push_back(p.GetStateNo());
        if (i + 1 < squat) {
            EXPECT_EQ(p.y, 255.0f) << i;
        }
    }
    EXPECT_EQ(states.front(), 40);
    EXPECT_EQ(states.back(), 41);   // the last squat frame already rises
    EXPECT_EQ(p.vy, -6.55f);
    int rising = 1;
    float top = p.y;
    while (rising < 40) {
        const float before = p.y;
        Frame(B_JUMP);
        if (p.y >= before) break;
        top = p.y;
        ++rising;
    }
    EXPECT_EQ(rising, 16);
    EXPECT_EQ(top, 197.0f);
    EXPECT_EQ(p.GetStateNo(), 44);
    bool sawLanding = false;
    for (int i = 0; i < 60 && p.GetStateNo() != 0; ++i) {
        Frame(B_JUMP);
        sawLanding = sawLanding || p.GetStateNo() == 47;
    }
    EXPECT_TRUE(sawLanding);
    EXPECT_EQ(p.GetStateNo(), 0);
    EXPECT_EQ(p.y, 255.0f);
    EXPECT_EQ(Plays(PLAYER_SOUND_LAND), 1);
    EXPECT_TRUE(p.CanAct());
}

TEST_F(PlayerTest, DashJumpRisesHigherAndSteersFaster)
{
    Player &p = *player;
    Frame(B_DASH | B_RIGHT);
    EXPECT_EQ(p.GetStateNo(), 100);
    Frame(B_DASH | B_RIGHT | B_JUMP);
    EXPECT_EQ(p.GetStateNo(), 41);
    int rising = 1;
    float top = p.y;
    const float startX = p.x;
    for (int i = 0; i < 40; ++i) {
        const float before = p.y;
        Frame(B_JUMP | B_RIGHT);
        if (p.y >= before) break;
        top = p.y;
        ++rising;
        EXPECT_EQ(p.vx, 3.5f);
    }
    EXPECT_EQ(rising, 17);
    EXPECT_EQ(top, 188.7f);   // float32 188.69999695
    EXPECT_GT(p.x - startX, 16 * 3.5f - 0.01f);

    // A plain jump steers at 2.0.
    auto plain = std::make_unique<Player>(400, 255, 1);
    std::swap(player, plain);
    GameInput = {};
    for (int i = 0; i < 8; ++i) Frame(B_JUMP | B_RIGHT);
    EXPECT_EQ(player->GetStateNo(), 41);
    EXPECT_EQ(player->vx, 2.0f);
}

TEST_F(PlayerTest, JumpReleasedOnTheFirstRisingFrame)
{
    Player &p = *player;
    const int squat = TotalTime(p, 40);
    for (int i = 0; i < squat; ++i) Frame(B_JUMP);
    ASSERT_EQ(p.GetStateNo(), 41);
    const float y = p.y;
    Frame();   // released: 41 zeroes vy and falls at once
    EXPECT_EQ(p.GetStateNo(), 44);
    EXPECT_EQ(p.y, y);
    EXPECT_EQ(p.vy, 0.45f);
}

// ---- Dash ----

TEST_F(PlayerTest, DashSoundDustSpeedRestartAndBrake)
{
    Player &p = *player;
    p.vx = 0.25f;
    Frame(B_DASH);
    EXPECT_EQ(p.GetStateNo(), 100);
    EXPECT_EQ(Plays(PLAYER_SOUND_DASH), 1);
    EXPECT_EQ(ActiveEffects(p, EFFECT_DUST_AHEAD), 1);
    EXPECT_EQ(ActiveEffects(p, EFFECT_DUST_BEHIND), 1);
    EXPECT_EQ(p.vx, 0.25f);   // frame 0 keeps the speed it had
    std::vector<float> speeds;
    for (int i = 1; i < 7; ++i) {
        Frame(B_DASH);
        speeds.push_back(p.vx);
    }
    EXPECT_EQ(speeds.back(), 4.0f);
    EXPECT_EQ(Plays(PLAYER_SOUND_DASH), 1);
    // Back at timer 7: the dash restarts the other way, silently.
    CallLog.calls.clear();
    Frame(B_DASH | B_LEFT);
    EXPECT_EQ(p.GetStateNo(), 100);
    EXPECT_EQ(p.prevStateNo, 100);
    EXPECT_EQ(p.facing, -1);
    EXPECT_EQ(p.timer, 1);
    EXPECT_EQ(Plays(PLAYER_SOUND_DASH), 0);
    // Released after timer 6: the brake.
    for (int i = 0; i < 7; ++i) Frame(B_DASH);
    EXPECT_EQ(p.GetStateNo(), 100);
    Frame();
    EXPECT_EQ(p.GetStateNo(), 101);
    EXPECT_FALSE(p.dashing);
    EXPECT_TRUE(p.CanAct());
    for (int i = 0; i < 20 && p.GetStateNo() == 101; ++i) Frame();
    EXPECT_EQ(p.GetStateNo(), 0);
}

TEST_F(PlayerTest, HeldDashBrakesAfterThirtyTicks)
{
    Player &p = *player;
    int frames = 0;
    while (p.GetStateNo() != 101 && frames < 60) {
        Frame(B_DASH);
        ++frames;
    }
    EXPECT_EQ(p.GetStateNo(), 101);
    EXPECT_EQ(frames, 32);   // the handler sees animation time 31 on the 32nd frame
}

TEST_F(PlayerTest, DashingIntoAPitFallsSteeringFast)
{
    map->Fill(192, 256, 256, 512, 0);   // a pit from x 192 to 255
    Player &p = *player;
    bool fell = false;
    for (int i = 0; i < 30 && !fell; ++i) {
        Frame(B_DASH | B_RIGHT);
        fell = p.GetStateNo() == 44;
        EXPECT_NE(p.GetStateNo(), 101) << i;
    }
    ASSERT_TRUE(fell);
    EXPECT_TRUE(p.dashing);
    Frame(B_RIGHT);
    EXPECT_EQ(p.GetStateNo(), 44);
    EXPECT_EQ(p.vx, 3.5f);
}

// ---- Walls ----

class WallTest : public PlayerTest {
protected:
    void SetUp() override
    {
        PlayerTest::SetUp();
        map->Fill(224, 0, 256, 256, 1);   // a climbable wall column, x 224-255
        player->x = 200;
        player->y = 150;
        player->airborne = player->inAir = true;
        player->SetAnimation(44);
        Put44();
    }
    void Put44()
    {
        player->stateNo = 44;
        player->canAct = true;
    }
    // Falls against the wall holding right until the wall is caught.
    void CatchTheWall()
    {
        for (int i = 0; i < 30 && player->GetStateNo() != 110; ++i) Frame(B_RIGHT);
        ASSERT_EQ(player->GetStateNo(), 110);
    }
};

TEST_F(WallTest, CatchSlideAndLetGo)
{
    Player &p = *player;
    CatchTheWall();
    EXPECT_EQ(Plays(PLAYER_SOUND_LAND), 1);
    EXPECT_EQ(p.facing, 1);
    const float y = p.y;
    Frame(B_RIGHT);   // animation time 1
    EXPECT_EQ(p.y, y);
    Frame(B_RIGHT);   // animation time 2: turns away from the wall
    EXPECT_EQ(p.y, y);
    EXPECT_EQ(p.facing, -1);
    for (int i = 0; i < 20; ++i) {
        Frame(B_RIGHT);   // now the back button
        EXPECT_EQ(p.GetStateNo(), 110);
        EXPECT_LE(p.vy, 1.45f);
    }
    EXPECT_GT(p.y, y);
    Frame();
    EXPECT_EQ(p.GetStateNo(), 44);
    EXPECT_TRUE(p.CanAct());
}

TEST_F(WallTest, TheWallEndingDropsTheSlide)
{
    map->Fill(224, 160, 256, 256, 0);   // the wall now ends at y 160
    Player &p = *player;
    CatchTheWall();
    int frames = 0;
    while (p.GetStateNo() == 110 && frames < 200) {
        Frame(B_RIGHT);   // the back button after the turn, held throughout
        ++frames;
    }
    EXPECT_EQ(p.GetStateNo(), 44);
    EXPECT_EQ(p.wallBack, 0);
    EXPECT_GT(p.TopY(), 150.0f);
}

TEST_F(WallTest, WallKickAndWallJump)
{
    Player &p = *player;
    CatchTheWall();
    for (int i = 0; i < 4; ++i) Frame(B_RIGHT);
    ASSERT_EQ(p.facing, -1);
    const float x = p.x;
    Frame(B_RIGHT | B_JUMP);
    EXPECT_EQ(p.GetStateNo(), 111);
    EXPECT_EQ(p.facing, 1);   // facing the wall again
    EXPECT_EQ(ActiveEffects(p, EFFECT_WALL_KICK), 1);
    EXPECT_EQ(p.vy, 0.45f);   // 0 in the handler, then gravity
    int frames = 0;
    while (p.GetStateNo() == 111 && frames < 20) {
        Frame(B_JUMP);
        ++frames;
    }
    EXPECT_EQ(p.GetStateNo(), 112);
    EXPECT_EQ(frames + 1, TotalTime(p, 111));
    // Pushed off the wall for 3 frames (facing it, moving backward).
    std::vector<float> xs;
    xs.push_back(p.x);
    for (int i = 0; i < 2; ++i) {
        Frame(B_JUMP);
        xs.push_back(p.x);
    }
    EXPECT_EQ(xs, (std::vector<float>{x - 2, x - 4, x - 6}));
    EXPECT_LT(p.vy, 0.0f);
}

TEST_F(WallTest, WallSlashReturnsToTheSlideAtFrameTwo)
{
    Player &p = *player;
    CatchTheWall();
    for (int i = 0; i < 3; ++i) Frame(B_RIGHT);
    CallLog.calls.clear();
    Frame(B_RIGHT | B_ATTACK);
    EXPECT_EQ(p.GetStateNo(), 700);
    EXPECT_EQ(Plays(PLAYER_SOUND_SLASH), 1);
    EXPECT_TRUE(p.IsProjectileActive(0));
    EXPECT_EQ(p.GetProjectile(0).kind, 700);
    bool saw701 = false;
    for (int i = 0; i < 40 && p.GetStateNo() == 700; ++i) {
        Frame(B_RIGHT);
        saw701 = saw701 || p.CurrentAnimationNumber() == 701;
    }
    EXPECT_TRUE(saw701);
    EXPECT_EQ(p.GetStateNo(), 110);
    EXPECT_EQ(p.CurrentAnimationNumber(), 110);
    EXPECT_GE(p.CurrentFrame(), 2);
}

// ---- Platforms ----

TEST_F(PlayerTest, DropThroughAPlatform)
{
    map->Platform(128, 224, 128);   // a one-way platform one quarter thick, y 128-143
    Player &p = *player;
    p.y = 127;
    Frame();
    ASSERT_TRUE(p.dropThrough);
    ASSERT_FALSE(p.IsAirborne());
    Frame(B_DOWN | B_JUMP);
    EXPECT_EQ(p.GetStateNo(), 48);
    EXPECT_EQ(p.CurrentAnimationNumber(), 40);
    EXPECT_TRUE(p.ignoreMap);
    EXPECT_EQ(p.y, 131.0f);
    Frame(B_DOWN);
    EXPECT_EQ(p.GetStateNo(), 48);
    // 4.0, then 4.0 plus one gravity step: gravity acts while sinking.
    const float second = 4.0f + 0.45f;
    const float sunk = 131.0f + second;
    EXPECT_EQ(p.y, sunk);
    Frame(B_DOWN);
    EXPECT_EQ(p.GetStateNo(), 44);
    EXPECT_FALSE(p.ignoreMap);
    EXPECT_EQ(p.y, sunk);
    for (int i = 0; i < 80 && p.GetStateNo() != 0; ++i) Frame();
    EXPECT_EQ(p.y, 255.0f);   // down to the floor
}

// ---- Slashes ----

TEST_F(PlayerTest, SlashComboThreeSteps)
{
    Player &p = *player;
    Frame(B_ATTACK);
    EXPECT_EQ(p.GetStateNo(), 200);
    EXPECT_EQ(Plays(PLAYER_SOUND_SLASH), 1);
    EXPECT_EQ(p.GetProjectile(0).kind, 200);
    EXPECT_EQ(p.liveAttacks, 1);
    // Attack again while frame 3-6 shows.
    int guard = 0;
    while (p.CurrentFrame() < 3 && guard++ < 20) Frame();
    EXPECT_EQ(p.GetStateNo(), 200);
    Frame(B_ATTACK);
    EXPECT_EQ(p.GetStateNo(), 210);
    EXPECT_EQ(Plays(PLAYER_SOUND_SLASH), 2);
    guard = 0;
    while (p.CurrentFrame() < 2 && guard++ < 20) Frame();
    CallLog.calls.clear();
    Frame(B_ATTACK);
    EXPECT_EQ(p.GetStateNo(), 220);
    EXPECT_EQ(Plays(PLAYER_SOUND_SLASH), 0);
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_EQ(Plays(PLAYER_SOUND_SLASH), 1);   // on timer 3
    for (int i = 0; i < 40 && p.GetStateNo() == 220; ++i) Frame();
    EXPECT_EQ(p.GetStateNo(), 0);
    EXPECT_TRUE(p.CanAct());
}

TEST_F(PlayerTest, WalkingSlashOverlaysAndEnds)
{
    Player &p = *player;
    Frame(B_RIGHT);
    Frame(B_RIGHT);
    ASSERT_EQ(p.GetStateNo(), 20);
    Frame(B_RIGHT | B_ATTACK);
    ASSERT_EQ(p.GetStateNo(), 300);
    EXPECT_EQ(p.CurrentAnimationNumber(), 300);
    EXPECT_EQ(p.GetProjectile(0).kind, 300);
    int frames = 1;
    while (p.GetStateNo() == 300 && frames < 30) {
        // Each overlay lives one tick: drawn once, then freed.
        for (const EffectSlot &e : p.sheetEffects) EXPECT_FALSE(e.active);
        EXPECT_EQ(p.vx, 2.0f);
        Frame(B_RIGHT);
        ++frames;
    }
    EXPECT_EQ(frames, 14);   // timers 0-12, and timer 13 leaves
    EXPECT_EQ(p.GetStateNo(), 20);
    EXPECT_EQ(p.CurrentAnimationNumber(), 20);

    // Without drawing, the overlays stay in their slots: 301 on timers 0-2,
    // 302 from timer 3.
    auto q = std::make_unique<Player>(160, 255, 1);
    std::swap(player, q);
    GameInput = {};
    Player &r = *player;
    Frame(B_RIGHT);
    Frame(B_RIGHT | B_ATTACK);
    for (int t = 1; t < 5; ++t) r.Update(1, 1, 0, 1);
    const int expected[] = {301, 301, 302, 302};   // timers 1-4, slots 0-3
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r.animations[r.sheetEffects[i].anim].number, expected[i]) << i;
    EXPECT_EQ(r.animations[r.sheetEffects[0].anim].number, 301);

    // Released: the legs stop, the slash goes on and ends into 0.
    auto u = std::make_unique<Player>(160, 255, 1);
    std::swap(player, u);
    GameInput = {};
    Frame(B_RIGHT);
    Frame(B_RIGHT | B_ATTACK);
    Frame();
    EXPECT_EQ(player->CurrentAnimationNumber(), 0);
    Frame();
    EXPECT_EQ(player->vx, 0.0f);
    EXPECT_EQ(player->GetStateNo(), 300);
    for (int t = 0; t < 20 && player->GetStateNo() == 300; ++t) Frame();
    EXPECT_EQ(player->GetStateNo(), 0);
}

TEST_F(PlayerTest, AirSlashHeldThenEndAndLandingWaits)
{
    Player &p = *player;
    p.y = 100;
    p.airborne = p.inAir = true;
    p.stateNo = 44;
    p.SetAnimation(44);
    Frame(B_ATTACK);
    ASSERT_EQ(p.GetStateNo(), 600);
    const int duration = TotalTime(p, 600);
    for (int i = 0; i < duration + 5; ++i) {
        Frame(B_ATTACK);
        ASSERT_EQ(p.GetStateNo(), 600) << i;
    }
    EXPECT_EQ(p.GetProjectile(0).hit.damage, 10);   // still hitting, harder
    EXPECT_TRUE(p.IsProjectileActive(0));
    Frame();
    EXPECT_EQ(p.GetStateNo(), 601);
    for (int i = 0; i < 120 && p.GetStateNo() != 0; ++i) Frame();
    EXPECT_EQ(p.GetStateNo(), 0);
    EXPECT_EQ(p.y, 255.0f);

    // Landing during the slash: 602 waits on the ground for its end.
    auto q = std::make_unique<Player>(160, 240, 1);
    std::swap(player, q);
    GameInput = {};
    Player &r = *player;
    r.airborne = r.inAir = true;
    r.stateNo = 44;
    r.SetAnimation(44);
    r.vy = 7;
    Frame(B_ATTACK);
    ASSERT_EQ(r.GetStateNo(), 600);
    for (int i = 0; i < 5 && r.GetStateNo() != 602; ++i) Frame(B_ATTACK);
    ASSERT_EQ(r.GetStateNo(), 602);
    EXPECT_EQ(Plays(PLAYER_SOUND_LAND), 1);
    int lastLive = r.liveAttacks;
    int frames = 0;
    while (r.GetStateNo() == 602 && frames < 60) {
        EXPECT_EQ(r.vx, 0.0f);
        lastLive = r.liveAttacks;
        Frame();
        ++frames;
    }
    EXPECT_EQ(r.GetStateNo(), 0);
    EXPECT_EQ(lastLive, 0);   // the handler saw no live slash on its last frame
    EXPECT_GT(frames, 2);
}

TEST_F(PlayerTest, AFullProjectileTableStillSlashesWithoutAnId)
{
    Player &p = *player;
    for (int i = 0; i < CHARACTER_SLOT_COUNT; ++i) p.Character::StartProjectile(5);   // a kind no slash counts
    const int nextId = p.nextAttackId;
    Frame(B_ATTACK);
    EXPECT_EQ(p.GetStateNo(), 200);
    EXPECT_EQ(Plays(PLAYER_SOUND_SLASH), 1);
    EXPECT_EQ(p.nextAttackId, nextId);
    for (int i = 0; i < CHARACTER_SLOT_COUNT; ++i) EXPECT_EQ(p.GetProjectile(i).kind, 5) << i;
    for (int i = 0; i < 40 && p.GetStateNo() == 200; ++i) Frame();
    EXPECT_EQ(p.GetStateNo(), 0);
}

// ---- Hurt, death, victory ----

TEST_F(PlayerTest, HurtKnockbackAndRecovery)
{
    Player &p = *player;
    Frame();
    p.ReceiveHit(HitRecord{true, 10, -1.5f, 0, false, 3, false, 7, 15, 60});
    CallLog.calls.clear();
    const float x = p.x;
    Frame();
    EXPECT_EQ(p.GetStateNo(), 5000);
    EXPECT_EQ(p.GetLife(), 18);
    EXPECT_EQ(Plays(PLAYER_SOUND_DAMAGE), 1);
    EXPECT_EQ(p.x, x - 1.5f);   // backward along its facing
    int frames = 1;
    while (p.GetStateNo() == 5000 && frames < 40) {
        Frame();
        ++frames;
    }
    EXPECT_EQ(frames, 16);   // timer 15 leaves
    EXPECT_EQ(p.GetStateNo(), 0);
    EXPECT_TRUE(p.CanAct());
    EXPECT_EQ(Plays(PLAYER_SOUND_DAMAGE), 1);
}

TEST_F(PlayerTest, DeathSparksBurstHiddenAndFinished)
{
    Player &p = *player;
    GameRandomState.state = 1;
    p.x = 300;
    Frame();
    p.ReceiveHit(HitRecord{true, 28, -1.5f, 0, false, 3, false, 7, 15, 60});
    CallLog.calls.clear();
    for (int t = 0; t <= 110; ++t) {
        p.Update(1, 1, 0, 1);   // no drawing: the effects stay in their slots in spawn order
        EXPECT_EQ(ActiveEffects(p, EFFECT_DEATH_BURST), t >= 20 ? 1 : 0) << t;
        EXPECT_EQ(p.hidden, t >= 27) << t;
        EXPECT_EQ(p.finished, t >= 101) << t;
    }
    EXPECT_EQ(p.GetStateNo(), 5300);
    std::vector<int> sparks;
    for (const EffectSlot &e : p.effects)
        if (e.active && e.anim == EFFECT_DEATH_SPARK) {
            sparks.push_back(static_cast<int>(e.x) - 300);
            EXPECT_EQ(e.vy, -1.0f);
        }
    EXPECT_EQ(sparks, (std::vector<int>{-4, 20, 16, -8, -4, -8}));
    EXPECT_EQ(Plays(PLAYER_SOUND_DAMAGE), 0);
    EXPECT_EQ(Plays(PLAYER_SOUND_DEAD), 1);
    EXPECT_TRUE(p.Update(1, 1, 0, 1));
}

TEST_F(PlayerTest, VictoryPoseKeepsItsProjectileWhileItLasts)
{
    Player &p = *player;
    Frame();
    p.SetCanAct(false);
    p.SetAnimation(180);
    p.ChangeState(180);
    for (int i = 0; i < 12; ++i) Frame();
    EXPECT_EQ(p.GetStateNo(), 180);
    EXPECT_TRUE(p.IsProjectileActive(0));
    EXPECT_EQ(Plays(PLAYER_SOUND_WIN), 1);
    p.ChangeState(0);
    Frame();
    EXPECT_FALSE(p.IsProjectileActive(0));
}

TEST_F(PlayerTest, UnknownStatesDoNothing)
{
    Player &p = *player;
    p.stateNo = 1234;
    p.canAct = false;
    p.vx = 1;
    p.Update(1, 1, 0, 1);
    EXPECT_EQ(p.GetStateNo(), 1234);
    EXPECT_EQ(p.vx, 1.0f);
}

// ---- The generated stage 1 ----

// The stage bot (QnGamePlayerSupport.h) must reach the first gate from the
// start, which starts phase 1, without falling out.
TEST_F(PlayerTest, ABotWalksStageOneToTheFirstGate)
{
    RunState.stage = 1;
    map->stage = std::make_unique<Stage>();
    Stage &s = *map->stage;
    ASSERT_EQ(s.StartX(), 160);
    ASSERT_EQ(s.StartY(), 255);
    player = std::make_unique<Player>(s.StartX(), s.StartY(), s.StartFacing());
    Player &p = *player;
    StageBot bot;
    bool fell = false;
    int frames = 0;
    for (; frames < 3000 && RunState.phase != 1; ++frames) {
        Frame(bot.Buttons(p, s));
        fell = fell || lastCheck.hazard == 2.0f;
    }
    EXPECT_EQ(RunState.phase, 1) << "stopped at x " << p.x << ", y " << p.y << " in state " << p.GetStateNo();
    EXPECT_FALSE(fell);
    EXPECT_LT(frames, 3000);
    EXPECT_GE(p.x, 84.0f * MAP_CELL - 16.0f);
}

// ---- Damaged tables ----

// Seeded damage of the player's tables (durations of 0 or below, loop
// frames and columns out of range, numbers missing or repeated) under
// random buttons: every state keeps running, nothing hangs or reads past a
// table, and the player stays inside the map's box.
TEST_F(PlayerTest, DamagedTablesAndRandomButtons)
{
    uint64_t seed = 0x5EEDu;
    auto next = [&seed](uint32_t range) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<int32_t>((seed >> 33) % range);
    };
    const int numbers[] = {0, 20, 40, 41, 44, 47, 100, 101, 110, 111, 112, 180, 200, 210, 220, 300, 301, 302,
                           400, 600, 601, 700, 701, 5000, 5030};
    map->Fill(224, 0, 256, 256, 1);
    map->Platform(320, 416, 192);
    map->Fill(480, 256, 544, 512, 0);
    int frames = 0;
    std::set<int> visited;
    for (int round = 0; round < 4; ++round) {
        player = std::make_unique<Player>(160, 255, 1);
        Player &p = *player;
        for (Animation *table : {p.animations, p.effectAnimations, p.slashAnimations})
            for (int slot = 0; slot < ANIMATION_SLOT_COUNT; ++slot) {
                Animation &a = table[slot];
                if (next(4) == 0) a.number = numbers[next(25)];
                if (next(4) == 0) a.loopFrame = next(80) - 20;
                if (next(3) == 0) a.totalTime = next(20) - 5;
                for (AnimFrame &f : a.frames) {
                    if (next(8) == 0) f.duration = next(6) - 2;
                    if (next(16) == 0) f.column = next(3) == 0 ? FRAME_LIST_END : next(2000) - 1000;
                }
            }
        GameInput = {};
        for (int frame = 0; frame < 1500; ++frame, ++frames) {
            Frame(static_cast<unsigned>(next(1u << 8)) & ~B_PAUSE);
            ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << round << " " << frame;
            ASSERT_GE(p.LeftEdgeX(), 0.0f);
            visited.insert(p.GetStateNo());
        }
    }
    EXPECT_EQ(frames, 4 * 1500);
    EXPECT_GE(visited.size(), 15u);   // the buttons reach most states
}
