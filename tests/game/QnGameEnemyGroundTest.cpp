// The ground enemies' behaviours in the recording program of the game
// scene, on the shared enemy fixture (QnGameEnemySupport.h).

#include "QnGameEnemySupport.h"

#include <cstdlib>
#include <vector>

using QnGameTest::CallLog;
using QnGameTest::FLOOR_FEET;

namespace {

// An empty subclass that gives these tests their own suite name on the shared enemy fixture, so
// each test starts with a fresh painted floor, run state and call log.
class GroundEnemyTest : public QnGameTest::EnemyBehaviourTest {};

} // namespace

TEST_F(GroundEnemyTest, TheGiantJumpsSmallAndBigByTurnsAndParkingStartsAgainSmall)
{
    // Kind 7 at x 1000, facing 1, in row 3, so it can respawn; the player stands 100 ahead of it.
    const auto e = Make(7, 1000);
    px = 1100.0f;
    std::vector<float> jumps;
    // A take-off is any frame whose Step moves the state into STATE_IN_AIR from another state; its
    // vy is recorded, and the loop ends after three take-offs or 2000 frames.
    for (int f = 0; f < 2000 && jumps.size() < 3; ++f) {
        CallLog.calls.clear();
        const int32_t before = e->GetStateNo();
        Step(*e);
        if (before != STATE_IN_AIR && e->GetStateNo() == STATE_IN_AIR) {
            jumps.push_back(e->vy);
            EXPECT_EQ(e->vx, 2.0f) << "forward";
        }
        Move(*e);
        // Keeps the camera 160 left of the enemy, as Make first placed it, and the player 100
        // ahead of the enemy while it moves.
        camX = TruncToInt(e->x) - 160;
        px = e->x + 100.0f;
    }
    // -4, then -6, then -4 again: small and big jumps alternate.
    EXPECT_EQ(jumps, (std::vector<float>{-4.0f, -6.0f, -4.0f}));
    // counters[0] counts the three jumps, and ParkedState sets it back to 0, so the first jump
    // after parking is small again.
    EXPECT_EQ(e->counters[0], 3);
    e->ParkedState();
    EXPECT_EQ(e->counters[0], 0);
}

TEST_F(GroundEnemyTest, TheBiterBitesCloseWalksToLedgesAndStaggers)
{
    const struct {
        int32_t state;
        float dx;
        bool bites;
    } reach[] = {{STATE_IDLE, 23.0f, true}, {STATE_IDLE, 24.0f, false}, {20, 31.0f, true}, {20, 32.0f, false}};
    for (const auto &c : reach) {
        SCOPED_TRACE(testing::Message() << c.state << " " << c.dx);
        const auto e = Make(8, 1000);
        px = 1000.0f + c.dx;
        // The first Step settles the new enemy. Then the case either forces state 20 or takes a
        // second standing Step.
        Step(*e);
        if (c.state != STATE_IDLE) e->ChangeState(c.state);
        else Step(*e);
        EXPECT_EQ(e->GetStateNo() == 30, c.bites);
    }
    // At the floor's end: the walk stops from its timer 3, the stand turns
    // on its timer 31 with the ledge still ahead.
    map->Fill(640, 256, MAP_COLUMNS * MAP_CELL, 288, 0);
    // The floor was emptied from x 640 to the map's end, so this enemy at 634 stands at the ledge
    // with the player at 900 ahead of it.
    const auto e = Make(8, 634);
    px = 900.0f;
    Step(*e);
    // Setting the state and timer directly starts a walk from timer 0 without going through
    // ChangeState.
    e->stateNo = 20;
    e->timer = 0;
    int stoppedOn = -1;
    for (int f = 0; f < 10 && e->GetStateNo() == 20; ++f) {
        // Holds the timer read before each frame, so the last value is the timer of the frame that
        // left state 20.
        stoppedOn = e->Timer();
        Frame(*e);
    }
    EXPECT_EQ(stoppedOn, 3);
    EXPECT_EQ(e->GetStateNo(), STATE_IDLE);
    // 30 standing frames keep it facing 1, and the 31st turns it back into a walk.
    for (int t = 1; t <= 30; ++t) Frame(*e);
    EXPECT_EQ(e->facing, 1);
    Frame(*e);
    EXPECT_EQ(e->facing, -1) << "turned on its timer 31";
    EXPECT_EQ(e->GetStateNo(), 20);
    // A wound that leaves life knocks it back for the hurt time, then 41.
    HitRecord wound = PlainHit(2, 7);
    // With hurtTime 12, FramesUntilState returns index 12, which is the 13th frame.
    wound.hurtTime = 12;
    e->pendingHit = wound;
    Frame(*e);
    EXPECT_EQ(e->GetStateNo(), STATE_HURT);
    const int hurt = FramesUntilState(*e, STATE_IN_AIR);
    EXPECT_EQ(hurt, 12) << "timer 13 > hurtTime 12";
}

TEST_F(GroundEnemyTest, LongLegsSetsTheFlierFreeOnItsFirstDyingFrame)
{
    // Kind 16 faces -1, toward the player at 900, and a 20-damage hit puts it into STATE_DYING.
    const auto e = Make(16, 1000, -1);
    px = 900.0f;
    Frame(*e);
    e->pendingHit = PlainHit(20, 8);
    Step(*e);
    EXPECT_EQ(e->GetStateNo(), STATE_DYING);
    // The request is read on the dying frame itself: kind 17 at the enemy's truncated x, 24 above
    // the floor feet, with the same facing.
    const Generater request = e->GetSpawnRequest();
    EXPECT_EQ(request.kind, 17);
    EXPECT_EQ(request.x, TruncToInt(e->x));
    EXPECT_EQ(request.y, FLOOR_FEET - 24);
    EXPECT_EQ(request.facing, -1);
    // After a move and a second Step it is still dying, but it requests nothing, so the flier
    // comes out only once.
    Move(*e);
    Step(*e);
    EXPECT_EQ(e->GetStateNo(), STATE_DYING);
    EXPECT_EQ(e->GetSpawnRequest().kind, 0) << "once";
}

TEST_F(GroundEnemyTest, TheSnowballRollsWithItsSoundAndBurstsAtTheFirstWall)
{
    // A solid wall from x 800 to 832 stands in front of a snowball at 700. Row 0 makes it a
    // spawned snowball that never respawns.
    map->Fill(800, 0, 832, 256, 1);
    const auto e = Make(21, 700, 1, 0);
    px = 600.0f;
    std::vector<int> sounds;
    int burstAt = -1;
    // Runs until the first frame in which it is dead, up to 60 frames, checking for no spawn
    // request on each frame.
    for (int f = 0; f < 60 && burstAt < 0; ++f) {
        Frame(*e);
        if (PlayedSound(*e, 0)) sounds.push_back(f);
        if (e->GetStateNo() == 20) {
            EXPECT_EQ(e->vx, 4.0f);
        }
        EXPECT_EQ(e->GetSpawnRequest().kind, 0);
        if (e->GetStateNo() == STATE_DEAD) burstAt = f;
    }
    // Its sound plays on frames 0 and 18 while it rolls at vx 4.
    EXPECT_EQ(sounds, (std::vector<int>{0, 18}));
    ASSERT_GT(burstAt, 0);
    // Its right edge stops at or before the wall face at 800.
    EXPECT_LE(e->RightEdgeX(), 800.0f);
    int pieces = 0;
    std::vector<float> speeds;
    // Exactly three pieces are active, each with ay 0.5.
    for (const EffectSlot &piece : e->effects)
        if (piece.active) {
            ++pieces;
            speeds.push_back(piece.vx);
            EXPECT_EQ(piece.ay, 0.5f);
        }
    EXPECT_EQ(pieces, 3);
    EXPECT_EQ(speeds.size(), 3u);
    EXPECT_TRUE(e->hidden);
    EXPECT_FALSE(e->bodyHit.active);
    // No drop: it finishes when its pieces are gone.
    bool finished = false;
    // Frame returns true once the enemy is finished, which here is after its pieces are gone,
    // without any drop.
    for (int f = 0; f < 200 && !finished; ++f) {
        finished = Frame(*e);
        EXPECT_EQ(e->GetSpawnRequest().kind, 0);
    }
    EXPECT_TRUE(finished);
}

TEST_F(GroundEnemyTest, TheSnowWomansThreeShardsRiseStopFallAndHurt)
{
    const auto e = Make(19, 1000);
    px = 1100.0f;
    int thrownAt = -1;
    for (int f = 0; f < 40 && thrownAt < 0; ++f) {
        CallLog.calls.clear();
        Step(*e);
        // This is Timer() minus one, read after the Step that first shows three active shards.
        if (ActiveProjectiles(*e) == 3) thrownAt = e->Timer() - 1;
        Move(*e);
    }
    EXPECT_EQ(thrownAt, 6);
    std::vector<float> speeds;
    for (const ProjectileSlot &p : e->projectiles)
        if (p.active) {
            speeds.push_back(p.vx);
            EXPECT_EQ(p.vy, -4.5f);
            EXPECT_EQ(p.hit.damage, 3);
            EXPECT_TRUE(p.hit.active);
        }
    // The three shards' speeds are 3.5, 7 and 10.5, each a multiple of 3.5.
    EXPECT_EQ(speeds, (std::vector<float>{3.5f, 7.0f, 10.5f}));
    // 15 frames up, then still, then falling at 4 from the 6th frame of
    // step 1, and gone only once out of the view.
    const ProjectileSlot &shard = e->projectiles[0];
    for (int f = 1; f <= 15; ++f) Frame(*e);
    EXPECT_EQ(shard.step, 1);
    Frame(*e);
    EXPECT_EQ(shard.vx, 0.0f);
    EXPECT_EQ(shard.vy, 0.0f);
    for (int f = 0; f < 5; ++f) Frame(*e);
    EXPECT_EQ(shard.vy, 4.0f);
    int frames = 0;
    // The shard stays active until it is below the view, that is, y greater than camY plus
    // VIEW_HEIGHT.
    for (; frames < 200 && shard.active; ++frames) Frame(*e);
    EXPECT_FALSE(shard.active);
    EXPECT_GT(shard.y, static_cast<float>(camY + VIEW_HEIGHT));
}

TEST_F(GroundEnemyTest, TheSnowManSwingsSpraysAndRollsASnowballAhead)
{
    const auto e = Make(20, 1000);
    px = 1100.0f;
    // The attack, state 10, starts at frame index 6 of standing.
    int attackAt = FramesUntilState(*e, 10);
    EXPECT_EQ(attackAt, 6) << "timer 6 of standing";
    std::vector<int> sprays;
    Generater snowball{};
    int snowballAt = -1;
    // t numbers the attack frames from 1, and the loop runs while the state stays 10.
    for (int t = 1; e->GetStateNo() == 10 && t < 200; ++t) {
        int active = 0;
        for (const EffectSlot &s : e->effects) active += s.active ? 1 : 0;
        CallLog.calls.clear();
        Step(*e);
        int after = 0;
        for (const EffectSlot &s : e->effects) after += s.active ? 1 : 0;
        // A spray is counted when a Step leaves more active effect slots than there were before
        // it: one on every third frame from 3 to 15.
        if (after > active) sprays.push_back(t);
        if (e->GetSpawnRequest().kind != 0) {
            snowball = e->GetSpawnRequest();
            snowballAt = t;
        }
        if (t < 3) {
            EXPECT_EQ(ActiveProjectiles(*e), 0) << t;
        }
        if (t == 3) {
            EXPECT_EQ(ActiveProjectiles(*e), 1);
        }
        Move(*e);
    }
    EXPECT_EQ(sprays, (std::vector<int>{3, 6, 9, 12, 15}));
    EXPECT_EQ(snowballAt, 31);
    EXPECT_EQ(snowball.kind, 21);
    // The snowball spawns at x 1020, 20 ahead of the enemy's start at 1000, on the floor.
    EXPECT_EQ(snowball.x, 1020);
    EXPECT_EQ(snowball.y, FLOOR_FEET);
    EXPECT_EQ(ActiveProjectiles(*e), 0) << "the swing lives only in the attack";
    // After an attack it waits for its timer 41.
    EXPECT_EQ(FramesUntilState(*e, 10), 40);
}

TEST_F(GroundEnemyTest, TheCentipedeHidesUntilItCrawlsThenLeapsUnderThePlayer)
{
    const auto e = Make(15, 1000);
    // The player is 40 ahead and up at y 200, above the floor feet at 255.
    px = 1040.0f;
    py = 200.0f;
    // Hidden for frames 0 through 30; frame 31 enters the crawl, state 20.
    for (int t = 0; t <= 30; ++t) {
        Frame(*e);
        ASSERT_TRUE(e->hidden) << t;
    }
    Frame(*e);
    EXPECT_EQ(e->GetStateNo(), 20) << "its timer 31";
    Frame(*e);
    EXPECT_FALSE(e->hidden) << "seen while it crawls";
    ASSERT_GE(FramesUntilState(*e, 40), 0);
    // When it reaches state 40, it is within 8 of the player's x.
    EXPECT_LT(std::abs(e->DistanceToPlayerX()), 8.0f);
    EXPECT_TRUE(e->effects[0].active) << "its dust";
    // Each take-off into the air during state 40 has vy -4.
    for (int f = 0; f < 100 && e->GetStateNo() == 40; ++f) {
        Step(*e);
        if (e->GetStateNo() == STATE_IN_AIR) {
            EXPECT_EQ(e->vy, -4.0f) << "leaps";
        }
        Move(*e);
    }
    EXPECT_GE(FramesUntilState(*e, 47), 0);
    int dust = 0;
    for (const EffectSlot &effect : e->effects) dust += effect.active ? 1 : 0;
    EXPECT_GE(dust, 1) << "its dust on landing";
}

TEST_F(GroundEnemyTest, TheSpitterSpitsOnTimer15AndItsSpitBurstsOnAHit)
{
    const auto e = Make(9, 1000);
    px = 1050.0f;
    ASSERT_GE(FramesUntilState(*e, 30), 0);
    // Frames with timers 1 to 14 bring no spit; the 15th Step brings one.
    for (int t = 1; t < 15; ++t) Frame(*e);
    EXPECT_EQ(ActiveProjectiles(*e), 0);
    Step(*e);
    ASSERT_EQ(ActiveProjectiles(*e), 1);
    const ProjectileSlot &spit = e->projectiles[0];
    // Read after Step but before Move, the spit sits 16 ahead of the enemy and 16 above it.
    EXPECT_EQ(spit.x, e->x + 16.0f);
    EXPECT_EQ(spit.y, e->y - 16.0f);
    EXPECT_EQ(spit.vx, 2.0f);
    Move(*e);
    // A landed hit makes the spit burst on burst animation 32.
    e->projectiles[0].hitLanded = true;
    ExpectBurst(*e, 0, 32);
}

TEST_F(GroundEnemyTest, TheUmbrellaHopsForwardAndItsShotWaitsThenFlies)
{
    const auto e = Make(6, 1000);
    px = 1060.0f;
    // The hop starts only after more than 50 frames, at vx 1.
    const int hop = FramesUntilState(*e, STATE_IN_AIR);
    ASSERT_GT(hop, 50);
    EXPECT_EQ(e->vx, 1.0f);
    ASSERT_GE(FramesUntilState(*e, 10), 0) << "the player ahead in its reach: it attacks";
    ASSERT_EQ(ActiveProjectiles(*e), 1);
    const ProjectileSlot &shot = e->projectiles[0];
    // The shot stays still with vx 0 for 14 frames, and two frames later it flies at vx 2.
    for (int t = 1; t < 15; ++t) {
        Frame(*e);
        EXPECT_EQ(shot.vx, 0.0f) << t;
    }
    Frame(*e);
    Frame(*e);
    EXPECT_EQ(shot.vx, 2.0f);
    EXPECT_TRUE(shot.hit.active);
    EXPECT_EQ(shot.hit.damage, 2);
    // A landed hit bursts it: harmless and still, freed at its animation's end.
    e->projectiles[0].hitLanded = true;
    ExpectBurst(*e, 0, 201);

    // A shot still waiting is freed when the umbrella leaves its attack.
    const auto other = Make(6, 2000);
    // Make also moves camX to 1840, so the second umbrella is in view, with its player 60 ahead of
    // it.
    px = 2060.0f;
    ASSERT_GE(FramesUntilState(*other, 10), 0);
    ASSERT_EQ(ActiveProjectiles(*other), 1);
    // Leaving the attack frees the waiting shot on the next frame.
    other->ChangeState(STATE_IDLE);
    Frame(*other);
    EXPECT_EQ(ActiveProjectiles(*other), 0);
}
