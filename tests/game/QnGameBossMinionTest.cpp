// The boss's minions in the recording program of the game scene, on the
// boss's fixture (QnGameBossFixture.h): summoned by a waiting boss 0 that
// faces left in the middle of the view. Covered: each type's path, sounds,
// drawing side and end; their contact hits and the strokes they shrug off;
// and their own defeat when the boss falls.

#include "QnGameBossFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using QnGameTest::BossTest;
using QnGameTest::CallLog;
using QnGameTest::COMMON_BASE;
using QnGameTest::Draws;
using QnGameTest::FLOOR_FEET;

namespace {

constexpr int32_t BOSS_X = 400;

class MinionTest : public BossTest {
protected:
    void SetUp() override
    {
        BossTest::SetUp();
        camX = BOSS_X - 160;
        px = static_cast<float>(camX + 20);   // out of everyone's way
    }
    // A waiting boss with one minion of the type in slot 0.
    BossMinion &Summon(int32_t type)
    {
        Boss &b = Waiting(BOSS_X, -1);
        b.SpawnMinion(type);
        return *b.minions[0];
    }
    // The destination x of the sheet's draws in this frame's calls, in order.
    std::vector<int> SheetDraws() const
    {
        std::vector<int> xs;
        const std::string prefix = "PutGraphRect ";
        for (const std::string &c : CallLog.calls) {
            if (c.rfind(prefix, 0) != 0) continue;
            const std::string args = c.substr(prefix.size());
            std::vector<int> v;
            size_t at = 0;
            while (at <= args.size()) {
                const size_t comma = args.find(',', at);
                v.push_back(std::stoi(args.substr(at, comma - at)));
                if (comma == std::string::npos) break;
                at = comma + 1;
            }
            if (v.size() == 9 && v[6] == boss->sheet) xs.push_back(v[0]);
        }
        return xs;
    }
};

} // namespace

TEST_F(MinionTest, TheDashingBladeGoesOutSlowsComesBackBehindTheBossAndEnds)
{
    BossMinion &m = Summon(0);
    EXPECT_EQ(m.GetStateNo(), 0);
    EXPECT_EQ(m.CurrentAnimationNumber(), 1000);
    EXPECT_EQ(m.GetLife(), 10);
    EXPECT_EQ(m.ay, 0.2f);
    EXPECT_TRUE(m.IsInFront());
    const int whirl = m.sounds[0];
    float x = m.x, vx = 0.0f;
    std::vector<int32_t> whirls;
    int32_t finishedAt = -1;
    const int bossDx = BOSS_X - 48 - camX;
    for (int32_t t = 0; t <= 110 && finishedAt < 0; ++t) {
        Frame();
        if (!boss->MinionAlive(0)) {
            finishedAt = t;
            break;
        }
        if (Called(Play(whirl))) whirls.push_back(t);
        // Out at 10, slowed by 0.2 a frame, as floats.
        if (t == 0) vx = -10.0f;
        x += vx;
        vx += 0.2f;
        ASSERT_EQ(m.x, x) << t;
        ASSERT_EQ(m.vx, vx) << t;
        ASSERT_EQ(m.CurrentAnimationNumber(), 1010);
        ASSERT_EQ(m.IsInFront(), t <= 50) << t;
        // Drawn after the boss while in front, before it once behind.
        if (t >= 10) {
            const std::vector<int> xs = SheetDraws();
            const int mine = TruncToInt(m.x) - 48 - camX;
            const std::vector<int> expected = t <= 50 ? std::vector<int>{bossDx, mine} : std::vector<int>{mine, bossDx};
            ASSERT_EQ(xs, expected) << t;
        }
    }
    EXPECT_EQ(finishedAt, 101);
    EXPECT_EQ(whirls, (std::vector<int32_t>{0, 30, 60, 90}));
    EXPECT_TRUE(Called(Stop(whirl)));
    // It turned back about timer 50 and came most of the way home.
    EXPECT_GT(x, static_cast<float>(BOSS_X) - 20.0f);
}

TEST_F(MinionTest, TheLeapingBladeGoesOverTheShoulderLandsWaitsAndLeavesBehind)
{
    BossMinion &m = Summon(1);
    const float startX = m.x;
    Frame();
    EXPECT_EQ(m.facing, 1) << "turned about";
    EXPECT_LT(m.x, startX) << "yet it moves the way the boss faces";
    EXPECT_TRUE(m.IsAirborne());
    EXPECT_TRUE(m.IsInFront());
    for (int f = 1; f < 200 && m.GetStateNo() == 0; ++f) Frame();
    ASSERT_EQ(m.GetStateNo(), 1);
    EXPECT_EQ(m.y, static_cast<float>(FLOOR_FEET));
    EXPECT_TRUE(Called(Play(m.sounds[3]))) << "the landing";
    EXPECT_TRUE(Called(Stop(m.sounds[0])));
    const float landedX = m.x;
    // Six frames on the ground, then off behind the boss.
    int waited = 0;
    while (m.GetStateNo() == 1) {
        Frame();
        ++waited;
        EXPECT_EQ(m.x, landedX);
    }
    EXPECT_EQ(waited, 6);
    ASSERT_EQ(m.GetStateNo(), 2);
    EXPECT_FALSE(m.IsInFront());
    // Its pull took hold in the frame it entered state 2.
    float vx = m.vx;
    float x = m.x;
    EXPECT_EQ(vx, 0.2f);
    int32_t endedAt = -1;
    for (int32_t timer = 1; timer <= 60; ++timer) {
        Frame();
        if (!boss->MinionAlive(0)) {
            endedAt = timer;
            break;
        }
        x += vx;
        vx += 0.2f;
        ASSERT_EQ(m.x, x) << timer;
    }
    EXPECT_EQ(endedAt, 51);
    EXPECT_GT(x, landedX) << "away along its turned facing";
}

TEST_F(MinionTest, TheTrailingBladeStandsThirtyFramesThenAcceleratesForward)
{
    BossMinion &m = Summon(2);
    const float startX = m.x;
    float vx = 0.0f, x = startX;
    int32_t endedAt = -1;
    for (int32_t t = 0; t < 200; ++t) {
        Frame();
        if (!boss->MinionAlive(0)) {
            endedAt = t;
            break;
        }
        ASSERT_FALSE(m.IsInFront());
        x += vx;
        if (t >= 30) vx -= 0.05f;
        ASSERT_EQ(m.x, x) << t;
        if (t <= 30) { ASSERT_EQ(m.x, startX) << t; }
    }
    EXPECT_EQ(endedAt, 126);
    EXPECT_LT(x, startX - 100.0f);
}

TEST_F(MinionTest, ContactHitsComeFromTheLowestTouchingSlotAndStrokesPassThrough)
{
    Boss &b = Waiting(BOSS_X, -1);
    b.SpawnMinion(2);
    b.SpawnMinion(2);
    Frame();
    // The player well away from the boss, the two blades on her.
    const int32_t herX = BOSS_X - 150;
    for (BossMinion *m : {b.minions[0], b.minions[1]}) m->x = static_cast<float>(herX);
    b.minions[1]->bodyHit.damage = 7;
    Player player(herX, FLOOR_FEET, 1);
    b.liveMinions = 0;
    const HitRecord landed =
        b.AttackPlayer(HitRecord{}, 1, herX, FLOOR_FEET, player.CurrentFrame(), player.CurrentAnimation());
    EXPECT_TRUE(landed.active);
    EXPECT_EQ(landed.damage, 3) << "slot 0's";
    EXPECT_EQ(landed.invincibleTime, 60);
    EXPECT_EQ(b.liveMinions, 2);
    EXPECT_FALSE(b.minions[1]->touchingPlayer) << "once a hit is found the later ones are only counted";

    // Her strokes through them and the boss: the boss takes one, they none.
    ProjectileSlot stroke = StrokeOver(b, Stroke(5, 40, 3));
    stroke.x = static_cast<float>(herX);
    for (int f = 0; f < 20; ++f) {
        stroke.hit.attackId = 40 + f;
        b.TakeProjectileHit(stroke, Everywhere());
        Frame();
    }
    EXPECT_EQ(b.minions[0]->GetLife(), 10);
    EXPECT_EQ(b.minions[1]->GetLife(), 10);
    EXPECT_LT(b.GetLife(), 128);
}

TEST_F(MinionTest, TheBossesDefeatTakesEveryMinionDownWithoutADrop)
{
    Boss &b = Waiting(BOSS_X, -1);
    b.SpawnMinion(0);
    b.SpawnMinion(1);
    b.SpawnMinion(2);
    for (int f = 0; f < 5; ++f) Frame();
    // Short explosions: gone before the minions' dying ends.
    CommonEffects.animations[1].totalTime = 8;
    BossMinion *m[3] = {b.minions[0], b.minions[1], b.minions[2]};
    b.AttackPlayer(HitRecord{}, 1, camX, FLOOR_FEET, 0, Animation{});
    ASSERT_EQ(b.liveMinions, 3);
    // From here the first and the third minion's deaths hit the one in
    // eight: two draws each, and still no drop.
    GameRandomState.state = 30;
    Defeat();
    for (BossMinion *minion : m) {
        EXPECT_EQ(minion->GetStateNo(), STATE_DYING);
        EXPECT_TRUE(Called(Stop(minion->sounds[0])));
        EXPECT_TRUE(Called(Stop(minion->sounds[3])));
        EXPECT_FALSE(minion->IsInFront());
        EXPECT_FALSE(minion->bodyHit.active);
    }
    int32_t deletedAt[3] = {-1, -1, -1};
    for (int32_t t = 1; t <= 60; ++t) {
        const uint32_t before = GameRandomState.state;
        int explosions[3] = {};
        for (int i = 0; i < 3; ++i)
            if (b.minions[i] != nullptr)
                for (const EffectSlot &e : m[i]->commonEffects) explosions[i] += e.active ? 1 : 0;
        Frame();
        for (int i = 0; i < 3; ++i) {
            if (deletedAt[i] >= 0) continue;
            if (!b.MinionAlive(i)) {
                deletedAt[i] = t;
                continue;
            }
            BossMinion &minion = *m[i];
            int now = 0;
            for (const EffectSlot &e : minion.commonEffects) now += e.active ? 1 : 0;
            if (t == 10) { EXPECT_EQ(now - explosions[i], 4) << i; }
            EXPECT_EQ(minion.GetSpawnRequest().kind, 0) << i;
            if (t <= 20) {
                EXPECT_EQ(minion.GetStateNo(), STATE_DYING);
                EXPECT_EQ(minion.CurrentAnimationNumber(), 1020);
                EXPECT_EQ(minion.animTime, 1) << "restarted every frame";
            }
        }
        if (t == 21) {
            // One draw each, in slot order, two when the first hits one in eight.
            Draws expected{before};
            for (int i = 0; i < 3; ++i)
                if (expected.Next() % 8 == 0) expected.Next();
            EXPECT_EQ(GameRandomState.state, expected.state);
        } else if (t < 60) {
            EXPECT_EQ(GameRandomState.state, before) << t;
        }
    }
    EXPECT_EQ(deletedAt[1], 21) << "an item's dead state: nothing of it left";
    EXPECT_EQ(deletedAt[2], 21);
    EXPECT_EQ(deletedAt[0], 42) << "21 frames into 5300";
}
