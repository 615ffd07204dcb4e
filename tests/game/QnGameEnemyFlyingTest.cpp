// The flying and special enemies' behaviours in the recording program of the
// game scene: each kind alone on the shared enemy fixture
// (QnGameEnemySupport.h) with a scripted player, tints read from the enemy
// after its update and sounds from the call log; the floating block in the
// generated stage 1's pool, stood on by the heroine through the scene's own
// frame.

#include "GameRandom.h"
#include "QnGameEnemySupport.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using QnGameTest::CallLog;
using QnGameTest::FLOOR_FEET;

namespace {

// Fixture for the flying enemies: each test makes one enemy with Make, places the scripted player
// through px and py, and drives it with Frame, or with Step and Move separately so that checks can
// run between an update and its movement.
class FlyingEnemyTest : public QnGameTest::EnemyBehaviourTest {
protected:
    // The velocity aimed from the distances, as (forward, down).
    static std::pair<float, float> Aimed(float speed, float dx, float dy)
    {
        // atan2 takes the drop first, so a positive dy gives a downward component. For example,
        // Aimed(1, 60, 30) gives an angle of about 0.4636 rad, so forward is about 0.894 and down
        // about 0.447. The tests compare these values with EXPECT_EQ, so the double maths and the
        // final cast to float must stay as they are.
        const double a = std::atan2(static_cast<double>(dy), static_cast<double>(dx));
        return {static_cast<float>(speed * std::cos(a)), static_cast<float>(speed * std::sin(a))};
    }
    static bool TintedRed(const Enemy &e)
    {
        // All six channels must match exactly: an inverted tint of (255, 0, 0) over an added (255,
        // 255, 255).
        return e.tinted && e.invertTint[0] == 255 && e.invertTint[1] == 0 && e.invertTint[2] == 0 &&
               e.addTint[0] == 255 && e.addTint[1] == 255 && e.addTint[2] == 255;
    }
    static bool TintedWhite(const Enemy &e)
    {
        // Only the inverted channels are checked here; the added tint is ignored.
        return e.tinted && e.invertTint[0] == 255 && e.invertTint[1] == 255 && e.invertTint[2] == 255;
    }
    // One of the player's strokes over the enemy's own body.
    static bool StrokeLands(Enemy &e)
    {
        // The stroke sits on the enemy's own position and facing, so it overlaps whatever the
        // geometry. Whether it counted is read back from pendingHit, which stays inactive when the
        // enemy refuses the hit.
        ProjectileSlot stroke{};
        stroke.active = true;
        stroke.facing = e.facing;
        stroke.x = e.x;
        stroke.y = e.y;
        stroke.hit = PlainHit(1, 21);
        e.TakeProjectileHit(stroke, e.CurrentAnimation());
        return e.pendingHit.active;
    }
    // Frames until the lantern is about to end a flight: its next update
    // is timer 41 of state 1.
    void ToFlightEnd(Enemy &e)
    {
        // The 200-frame cap turns a stuck state machine into a failed assertion instead of a hang.
        for (int f = 0; f < 200 && !(e.GetStateNo() == 1 && e.Timer() == 41); ++f) Frame(e);
        ASSERT_EQ(e.GetStateNo(), 1);
        ASSERT_EQ(e.Timer(), 41);
    }
};

} // namespace

TEST_F(FlyingEnemyTest, TheLanternAimsOncePerFlightAndFliesFortyOneFrames)
{
    const auto e = Make(5, 1000, 1, 3, 200);
    // The player is 60 ahead of and 30 below the spawn point at (1000, 200), the same distances
    // handed to Aimed below.
    px = 1060.0f;
    py = 230.0f;
    // The lantern waits 30 frames, and the 31st update starts the flight in state 1.
    ASSERT_EQ(FramesUntilState(*e, 1), 31) << "after 30 frames of waiting";
    const auto [forward, down] = Aimed(1.0f, 60.0f, 30.0f);
    EXPECT_EQ(e->vx, forward);
    EXPECT_EQ(e->vy, down);
    // The player runs off: the flight keeps its line.
    px = 900.0f;
    py = 120.0f;
    const float x0 = e->x;
    const float y0 = e->y;
    EXPECT_EQ(FramesInState(*e), 41);
    // There are 41 frames in state 1, which matches the timer value of 41 that ToFlightEnd stops
    // on.
    EXPECT_NEAR(e->x - x0, 40.0f * forward, 0.01f) << "41 moves, the first before x0 was read";
    EXPECT_NEAR(e->y - y0, 40.0f * down, 0.01f);
    // After the flight the lantern is near x 1036, so a player at 900 is behind it.
    EXPECT_EQ(e->GetStateNo(), STATE_IDLE) << "the player is behind: no attack";
    EXPECT_EQ(e->vx, 0.0f);
    // Behind it now: it turns before the next flight.
    ASSERT_GE(FramesUntilState(*e, 5), 0);
    ASSERT_GE(FramesUntilState(*e, 1), 0);
    EXPECT_EQ(e->facing, -1);
    EXPECT_LT(e->vx, 0.0f) << "forward, leftward to her";
}

TEST_F(FlyingEnemyTest, TheLanternAttacksOnlyWhenThePlayerIsAheadAndBelowInReachAtTheFlightsEnd)
{
    const struct {
        float dx, dy;
        bool attacks;
    } reach[] = {{60.0f, 20.0f, true}, {0.5f, 20.0f, true}, {0.0f, 20.0f, false}, {127.0f, 20.0f, true},
                 {128.0f, 20.0f, false}, {-20.0f, 20.0f, false}, {60.0f, -7.0f, true}, {60.0f, -8.0f, false},
                 {60.0f, 47.0f, true}, {60.0f, 48.0f, false}};
    for (const auto &c : reach) {
        SCOPED_TRACE(testing::Message() << c.dx << " " << c.dy);
        const auto e = Make(5, 1000, 1, 3, 200);
        px = 1060.0f;
        py = 220.0f;
        ToFlightEnd(*e);
        // The offsets are taken from where the flight left the lantern, not from its spawn point.
        px = e->x + c.dx;
        py = e->y + c.dy;
        // This single update, run with timer 41, decides between the attack (state 10) and going
        // idle.
        Step(*e);
        EXPECT_EQ(e->GetStateNo(), c.attacks ? 10 : int32_t{STATE_IDLE});
    }
}

TEST_F(FlyingEnemyTest, TheLanternGlowsRedOnFifteenAndTwentyFiveThenFiresOnThirtyFive)
{
    const auto e = Make(5, 1000, 1, 3, 200);
    px = 1060.0f;
    py = 220.0f;
    ToFlightEnd(*e);
    Frame(*e);
    ASSERT_EQ(e->GetStateNo(), 10);
    // t counts the updates of state 10 from 1. The log is cleared before each update, so
    // PlayedSound sees only that update's calls.
    std::vector<int> red, sounds;
    int firedOn = -1;
    for (int t = 1; e->GetStateNo() == 10 && t < 100; ++t) {
        CallLog.calls.clear();
        Step(*e);
        if (TintedRed(*e)) red.push_back(t);
        if (PlayedSound(*e, 0)) sounds.push_back(t);
        if (firedOn < 0 && ActiveProjectiles(*e) == 1) {
            firedOn = t;
            const ProjectileSlot &fire = e->projectiles[0];
            // The position is compared before Move, while e->x is still the position the shot was
            // made from: 4 pixels ahead and 6 pixels up.
            EXPECT_EQ(fire.x, e->x + 4.0f);
            EXPECT_EQ(fire.y, e->y - 6.0f);
            EXPECT_EQ(fire.vx, 2.0f);
            EXPECT_EQ(e->effectAnimations[fire.anim].number, 200);
            EXPECT_TRUE(fire.hit.active);
            EXPECT_EQ(fire.hit.damage, 2);
        }
        EXPECT_EQ(e->vx, 0.0f);
        Move(*e);
    }
    EXPECT_EQ(red, (std::vector<int>{15, 25}));
    EXPECT_EQ(sounds, (std::vector<int>{35}));
    EXPECT_EQ(firedOn, 35);
    // Once its attack ends, the lantern goes back to idle.
    EXPECT_EQ(e->GetStateNo(), STATE_IDLE);

    // It bursts on a landed hit, or once it is older than 240 frames.
    for (const bool landed : {true, false}) {
        SCOPED_TRACE(landed);
        ProjectileSlot &fire = e->projectiles[0];
        ASSERT_TRUE(fire.active);
        // The landed case uses a young age of 3 so that only hitLanded can cause the burst. The
        // other case uses 241, the first age over the 240-frame limit.
        fire.step = 0;
        fire.age = landed ? 3 : 241;
        fire.hitLanded = landed;
        fire.x = e->x;
        ExpectBurst(*e, 0, 201);
        fire.active = true;   // the next case starts from a live shot
    }
}

TEST_F(FlyingEnemyTest, AStillWispNeverMovesAndOnlyTheFireballCanBeHurt)
{
    // A still wisp: over 300 frames the player walks from 900 to 1199, right under it, and nothing
    // about it changes.
    const auto still = Make(10, 1000, -1, 3, 200);
    for (int f = 0; f < 300; ++f) {
        px = 900.0f + static_cast<float>(f);   // she walks under it and on
        Frame(*still);
        ASSERT_EQ(still->x, 1000.0f) << f;
        ASSERT_EQ(still->y, 200.0f) << f;
        ASSERT_EQ(still->GetStateNo(), STATE_IDLE) << f;
        ASSERT_EQ(still->facing, 1) << f;
        ASSERT_TRUE(still->bodyHit.active) << f;
        // A spawn request of kind 0 means nothing was requested.
        ASSERT_EQ(still->GetSpawnRequest().kind, 0) << f;
    }
    EXPECT_EQ(still->bodyHit.damage, 6);
    const struct {
        int32_t kind;
        bool hurt;
        int32_t damage;
    } kinds[] = {{10, false, 6}, {11, false, 6}, {12, true, 4}};
    for (const auto &c : kinds) {
        SCOPED_TRACE(c.kind);
        // The player is set far off before Make, so a dropping wisp made here cannot see her below
        // it on its first frame.
        px = 1300.0f;
        const auto e = Make(c.kind, 1000, 1, 3, 200);
        Frame(*e);
        EXPECT_EQ(e->untouchable, !c.hurt);
        EXPECT_EQ(StrokeLands(*e), c.hurt);
        EXPECT_EQ(e->bodyHit.damage, c.damage);
    }
}

TEST_F(FlyingEnemyTest, TheDroppingWispReleasesOneFireballAtItsTopWhenThePlayerPassesBelow)
{
    const struct {
        float dx, dy;
        bool releases;
    } below[] = {{0.0f, 55.0f, true}, {7.5f, 55.0f, true}, {-7.5f, 55.0f, true}, {8.0f, 55.0f, false},
                 {-8.0f, 55.0f, false}, {0.0f, 0.0f, false}, {0.0f, -20.0f, false}};
    for (const auto &c : below) {
        SCOPED_TRACE(testing::Message() << c.dx << " " << c.dy);
        const auto e = Make(11, 1000, 1, 3, 200);
        px = 1000.0f + c.dx;
        py = 200.0f + c.dy;
        Frame(*e);
        EXPECT_EQ(e->GetStateNo(), c.releases ? 1 : int32_t{STATE_IDLE});
        EXPECT_EQ(e->GetSpawnRequest().kind, c.releases ? 12 : 0);
    }
    // Ahead of it for a while, then under it, then back and forth.
    const auto e = Make(11, 1000, 1, 3, 200);
    // The player spends 20 frames 30 pixels ahead, outside the ±8 column, so nothing is released
    // yet.
    px = 1030.0f;
    py = 255.0f;
    for (int f = 0; f < 20; ++f) Frame(*e);
    // The frame is recorded so the next check can show that the flame animation carried on instead
    // of restarting.
    const int32_t frame = e->CurrentFrame();
    px = 1003.0f;
    Frame(*e);
    const Generater fireball = e->GetSpawnRequest();
    EXPECT_EQ(fireball.kind, 12);
    EXPECT_EQ(fireball.x, 1000);
    // 184 is 200 - 16.
    EXPECT_EQ(fireball.y, 184) << "its feet on the wisp's top, 16 pixels up";
    EXPECT_EQ(fireball.facing, 1);
    EXPECT_EQ(e->CurrentAnimationNumber(), 1);
    EXPECT_LE(e->CurrentFrame(), frame + 1) << "the flame's frame goes on";
    int released = 0;
    // For 400 frames the player swings between 980 and 1019, mostly inside the column, yet the
    // wisp stays in state 1, stays put, and spawns nothing more.
    for (int f = 0; f < 400; ++f) {
        px = 980.0f + static_cast<float>(f % 40);
        Frame(*e);
        released += e->GetSpawnRequest().kind != 0 ? 1 : 0;
        ASSERT_EQ(e->GetStateNo(), 1);
        ASSERT_EQ(e->x, 1000.0f);
    }
    EXPECT_EQ(released, 0) << "never a second";
}

TEST_F(FlyingEnemyTest, TheFireballsFirstHopIsVerticalAndLaterOnesGoTowardThePlayer)
{
    const auto e = Make(12, 1000, 1, 0, 200);
    // The player is to the left, yet the fireball keeps facing 1 throughout; its hops follow the
    // player's side, not its facing.
    px = 800.0f;
    EXPECT_EQ(e->CurrentAnimationNumber(), 10) << "made on its resting animation";
    CallLog.calls.clear();
    Step(*e);
    // Its first update switches from the resting animation 10 to animation 40, plays sound 0 and
    // keeps gravity off.
    EXPECT_EQ(e->CurrentAnimationNumber(), 40);
    EXPECT_TRUE(PlayedSound(*e, 0));
    EXPECT_FALSE(e->gravityOn);
    Move(*e);
    // The first hop, from where it was dropped: straight up and down.
    ASSERT_GE(FramesUntilState(*e, STATE_IN_AIR), 0);
    EXPECT_TRUE(e->gravityOn);
    EXPECT_EQ(e->vx, 0.0f);
    ASSERT_GE(FramesUntilState(*e, 47), 0);
    EXPECT_EQ(e->x, 1000.0f);
    // State 47 is where it lands after each hop.
    EXPECT_EQ(e->y, static_cast<float>(FLOOR_FEET)) << "landed on the floor";
    // The later hops: 1 pixel per frame toward the player, on her side.
    for (const float side : {-1.0f, 1.0f}) {
        SCOPED_TRACE(side);
        px = e->x + 200.0f * side;
        ASSERT_GE(FramesUntilState(*e, STATE_IN_AIR), 0);
        EXPECT_EQ(e->facing, 1);
        int airborne = 0;
        while (e->GetStateNo() == STATE_IN_AIR && airborne < 200) {
            const float before = e->x;
            Frame(*e);
            // Only frames that end still in the air are checked; the landing frame is left out.
            if (e->GetStateNo() == STATE_IN_AIR) {
                EXPECT_EQ(e->x - before, side);
            }
            ++airborne;
        }
        EXPECT_GT(airborne, 5);
        EXPECT_EQ(e->GetStateNo(), 47);
    }
}

TEST_F(FlyingEnemyTest, AKilledFireballFlickersTwentyOneFramesAndLeavesNoItemNorExplosion)
{
    // The hit sound's handle is set to 702 so that its call can be found by text in the log.
    CommonSounds.handles[2] = 702;
    const auto e = Make(12, 1000, 1, 0, 200);
    px = 800.0f;
    Frame(*e);
    // The random state is saved so the test can show afterwards that no drop was drawn.
    const uint32_t random = GameRandomState.state;
    e->pendingHit = PlainHit(4, 9);
    std::vector<bool> hidden;
    bool finished = false;
    bool hitSound = false;
    for (int f = 0; f < 40 && !finished; ++f) {
        // Frame returns true once the enemy has finished. The hidden flag is recorded only on
        // frames before that.
        finished = Frame(*e);
        if (f == 0) hitSound = std::count(CallLog.calls.begin(), CallLog.calls.end(), "PlaySoundHandle 702,1,1") == 1;
        if (!finished) hidden.push_back(e->hidden);
        EXPECT_EQ(e->GetSpawnRequest().kind, 0);
        EXPECT_FALSE(e->bodyHit.active);
        for (const EffectSlot &s : e->commonEffects) EXPECT_FALSE(s.active);
    }
    EXPECT_TRUE(hitSound) << "the common hit sound on its first dying frame";
    EXPECT_TRUE(finished);
    std::vector<bool> flicker;
    // Expected hidden flags: hidden on the even frames 0 to 20, which is 21 entries.
    for (int t = 0; t <= 20; ++t) flicker.push_back(t % 2 == 0);
    EXPECT_EQ(hidden, flicker) << "21 frames, then gone";
    EXPECT_EQ(GameRandomState.state, random) << "no drop drawn";
}

TEST_F(FlyingEnemyTest, TheNightBirdTurnsToThePlayerAndDashesThirtyOneFramesOnTheAimedLine)
{
    const auto e = Make(13, 1000, 1, 3, 200);
    // The player is 120 behind it and 50 below, so the bird turns on its first update.
    px = 880.0f;
    py = 250.0f;
    Frame(*e);
    EXPECT_EQ(e->facing, -1) << "turned on its first frame";
    int dashAt = -1;
    for (int f = 1; f < 60 && dashAt < 0; ++f) {
        CallLog.calls.clear();
        Step(*e);
        if (e->GetStateNo() == 20) {
            dashAt = f;
            EXPECT_TRUE(PlayedSound(*e, 0));
        }
        Move(*e);
    }
    EXPECT_EQ(dashAt, 31);
    // atan2(50, 120) is about 0.3948 rad, so at speed 3 forward is about 2.769 and down about
    // 1.154. The horizontal part is negated because the bird faces left.
    const auto [forward, down] = Aimed(3.0f, 120.0f, 50.0f);
    EXPECT_EQ(e->vx, -forward) << "facing left";
    EXPECT_EQ(e->vy, down);
    EXPECT_EQ(e->CurrentAnimationNumber(), 20);
    px = 1100.0f;   // she dodges: the dash goes on its line
    const float x0 = e->x;
    EXPECT_EQ(FramesInState(*e), 31);
    // The move on the dash's first frame ran inside the loop before x0 was read, so 31 frames in
    // the state give 30 moves.
    EXPECT_NEAR(x0 - e->x, 30.0f * forward, 0.01f) << "leftward, 3 pixels per frame on the line";
}

TEST_F(FlyingEnemyTest, TheGoblinKeepsAboveThePlayerAndDivesFortyOneFrames)
{
    const struct {
        float dx, dy;
        float vx, vy;
        bool dives;
    } approach[] = {{100.0f, 50.0f, 1.0f, -2.0f, false}, {32.0f, 50.0f, 0.0f, -2.0f, false},
                    {100.0f, 150.0f, 1.0f, 2.0f, false}, {100.0f, 100.0f, 1.0f, 0.0f, true},
                    {0.0f, 96.0f, 0.0f, 0.0f, true}, {10.0f, 112.0f, 0.0f, 0.0f, true},
                    {10.0f, 95.5f, 0.0f, -2.0f, false}, {10.0f, 112.5f, 0.0f, 2.0f, false}};
    for (const auto &c : approach) {
        SCOPED_TRACE(testing::Message() << c.dx << " " << c.dy);
        const auto e = Make(14, 1000, 1, 3, 150);
        px = 1000.0f + c.dx;
        py = 150.0f + c.dy;
        Step(*e);
        e->ChangeState(20);
        EXPECT_EQ(e->vx, c.vx);
        EXPECT_EQ(e->vy, c.vy);
        EXPECT_EQ(e->GetStateNo(), c.dives ? 40 : 20);
    }
    // Put in its band, it dives on the frame it enters state 20.
    const auto e = Make(14, 1000, 1, 3, 150);
    // dy is 255 - 150 = 105, inside the band, so the goblin leaves idle on the 32nd frame straight
    // into state 40.
    px = 1010.0f;
    py = 255.0f;
    std::vector<int32_t> states;
    for (int f = 0; f < 32; ++f) {
        Frame(*e);
        states.push_back(e->GetStateNo());
    }
    EXPECT_EQ(states[30], STATE_IDLE);
    EXPECT_EQ(states[31], 40) << "never seen in 20";
    ASSERT_GE(FramesUntilState(*e, STATE_IN_AIR), 0);
    std::vector<float> speeds;
    int upward = -1;
    // frames starts at 1 and ends at 41, so 40 updates are spent in the air.
    int frames = 1;
    for (; frames < 100 && e->GetStateNo() == STATE_IN_AIR; ++frames) {
        speeds.push_back(e->vy);
        if (upward < 0 && e->CurrentAnimationNumber() == 42) upward = frames - 1;
        EXPECT_EQ(e->vx, 3.0f);
        Frame(*e);
    }
    EXPECT_EQ(frames, 41);
    EXPECT_EQ(upward, 21) << "its timer 21, once it has turned upward";
    ASSERT_EQ(speeds.size(), 40u);
    // vy starts at 9.5 and drops by 0.5 each frame: 0 at t 19, then -1 at t 21, where animation 42
    // first shows.
    for (size_t t = 0; t < speeds.size(); ++t) EXPECT_EQ(speeds[t], 9.5f - 0.5f * static_cast<float>(t)) << t;
    EXPECT_EQ(e->GetStateNo(), 47);
}

TEST_F(FlyingEnemyTest, TheFlierCannotBeHurtBlinkingWhiteForTwentyOneFramesThenHoversAndSwoops)
{
    const auto e = Make(17, 1000, 1, 0, 200);
    px = 1100.0f;
    // 31 updates in all: sound only on the first, no hits landing and a white blink on t % 4 < 2
    // for t below 21, and a steady rise at 1 pixel per frame.
    for (int t = 0; t <= 30; ++t) {
        SCOPED_TRACE(t);
        CallLog.calls.clear();
        Step(*e);
        EXPECT_EQ(PlayedSound(*e, 0), t == 0);
        EXPECT_EQ(e->untouchable, t < 21);
        EXPECT_EQ(TintedWhite(*e), t < 21 && t % 4 < 2);
        EXPECT_EQ(StrokeLands(*e), t >= 21);
        // The pending hit is cleared each time so that a stroke that landed does not act on the
        // next update.
        e->pendingHit = {};
        EXPECT_EQ(e->vx, 0.0f);
        EXPECT_EQ(e->vy, -1.0f) << "it rises";
        Move(*e);
    }
    Frame(*e);
    ASSERT_EQ(e->GetStateNo(), 20) << "then swoops";
    int frames = 1;
    for (; frames < 100 && e->GetStateNo() == 20; ++frames) {
        EXPECT_EQ(e->vx, 4.0f);
        Frame(*e);
    }
    // frames reaches 21, so the swoop lasts 20 updates at 4 pixels per frame.
    EXPECT_EQ(frames, 21);
    ASSERT_EQ(e->GetStateNo(), 10);
    // Hovering: 16-48 pixels above the player's feet, stopping 64 short.
    const struct {
        float dx, dy;
        float vx, vy;
    } hover[] = {{100.0f, 10.0f, 2.0f, -2.0f}, {100.0f, 16.0f, 2.0f, 0.0f}, {100.0f, 48.0f, 2.0f, 0.0f},
                 {100.0f, 49.0f, 2.0f, 2.0f}, {64.0f, 30.0f, 2.0f, 0.0f}, {63.0f, 30.0f, 0.0f, 0.0f}};
    for (const auto &c : hover) {
        SCOPED_TRACE(testing::Message() << c.dx << " " << c.dy);
        px = e->x + c.dx;
        py = e->y + c.dy;
        // Each case starts from the same timer, so every case sees the same point in the hover.
        e->timer = 3;
        Step(*e);
        EXPECT_EQ(e->GetStateNo(), 10);
        EXPECT_EQ(e->vx, c.vx);
        EXPECT_EQ(e->vy, c.vy);
    }
}

// ---- The floating block in the generated stage 1, through the scene ----

namespace {

class FloatingBlockTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The engine and run state are reset before the scene is built, because its constructor
        // generates stage 1 and fills the enemy slots.
        QnGameTest::ResetRecordingEngine();
        RunState = {};
        ResetRunState();
        CommonSounds = {};
        scene = std::make_unique<GameScene>();
        // The block alone: nothing else comes at her.
        for (Enemy *&e : scene->enemies) {
            if (e == nullptr) continue;
            if (e->kind == 18 && block == nullptr) {
                block = e;
                continue;
            }
            delete e;
            e = nullptr;
        }
    }
    void TearDown() override
    {
        // The scene is destroyed before the engine is reset.
        scene.reset();
        QnGameTest::ResetRecordingEngine();
        RunState = {};
    }
    // One frame of the scene; the block must stay in play.
    void Frame()
    {
        scene->Update();
        // While the run is frozen, the block's checks are skipped. A failed ASSERT here returns
        // only from this helper.
        if (RunState.freeze) return;
        ASSERT_EQ(scene->enemies[slot()], block);
        ASSERT_NE(block->GetStateNo(), STATE_PARKED);
        ASSERT_FALSE(block->hidden);
        ASSERT_TRUE(block->untouchable);
        ASSERT_FALSE(block->bodyHit.active);
    }
    int slot() const
    {
        // A linear search over the slots, returning -1 when the block is not found.
        for (int j = 0; j < ENEMY_SLOT_COUNT; ++j)
            if (scene->enemies[j] == block) return j;
        return -1;
    }

    std::unique_ptr<GameScene> scene;
    Enemy *block = nullptr;
};

} // namespace

TEST_F(FloatingBlockTest, ItBobsSinksUnderTheHeroineCarryingHerThenRisesAndSettlesOnARow)
{
    ASSERT_NE(block, nullptr) << "a block in the pool of column 48";
    const float spawnY = block->y;
    // 150 warm-up frames. The test then requires that the run is not frozen.
    for (int f = 1; f <= 150; ++f) Frame();
    ASSERT_FALSE(RunState.freeze);
    // Free: a 40-frame bob, far out of the view as it is.
    const float y0 = block->y;
    for (int t = 1; t <= 40; ++t) {
        Frame();
        EXPECT_EQ(block->GetStateNo(), 0);
        // The bob's period is 40 frames: vy is -0.25 at t 40 and +0.25 at t 20. The double cosine
        // is cast to float for an exact comparison.
        EXPECT_EQ(block->vy, static_cast<float>(std::cos(t * 3.141592 / 20.0) * -0.25)) << t;
    }
    EXPECT_NEAR(block->y, y0, 0.05f) << "one period";
    EXPECT_NEAR(block->y, spawnY, 2.0f);

    // The heroine dropped onto it.
    Player &p = *scene->player;
    p.x = block->x;
    // She starts 8 pixels above its top with vy 0, so she falls onto it within a few frames.
    p.y = block->TopY() - 8.0f;
    p.airborne = p.inAir = true;
    p.vy = 0.0f;
    int sinking = -1;
    float deepest = 0.0f;
    for (int f = 0; f < 120; ++f) {
        const float before = block->y;
        Frame();
        const float step = block->y - before;
        // The block never sinks more than 2 pixels in a frame; the small margin absorbs float
        // error.
        ASSERT_LE(step, 2.0f + 1e-4f) << f;
        deepest = std::max(deepest, step);
        if (sinking < 0 && block->GetStateNo() == 1) sinking = f;
        // Two frames after sinking begins, she must be carried with her feet 1 pixel above its top
        // and must no longer be airborne.
        if (sinking >= 0 && f > sinking + 2) {
            ASSERT_EQ(block->GetStateNo(), 1) << f;
            EXPECT_NEAR(p.y, block->TopY() - 1.0f, 0.01f) << "her feet on its top, frame " << f;
            EXPECT_FALSE(p.IsAirborne());
        }
    }
    ASSERT_GE(sinking, 0) << "it sank under her";
    EXPECT_GT(block->y, spawnY + 8.0f);
    EXPECT_GT(deepest, 1.0f);

    // She steps off onto the bank: it rises at up to 1.5 and settles.
    p.x = block->x + 96.0f;
    p.y = 240.0f;
    p.airborne = p.inAir = true;
    std::vector<int32_t> states;
    // The loop stops once the block is back in state 0 after having recorded at least one other
    // state.
    for (int f = 0; f < 300 && !(states.size() > 1 && block->GetStateNo() == 0); ++f) {
        const float before = block->y;
        Frame();
        if (block->GetStateNo() == 2) {
            // While rising in state 2, it moves up by no more than 1.5 pixels a frame.
            ASSERT_GE(block->y - before, -1.5f - 1e-4f) << f;
        }
        if (states.empty() || states.back() != block->GetStateNo()) states.push_back(block->GetStateNo());
    }
    EXPECT_EQ(states, (std::vector<int32_t>{1, 2, 3, 0})) << "released the frame after she left";
    // Snapped, then its bob's first step at once.
    const float settled = block->y - block->vy;
    EXPECT_EQ(block->vy, -0.25f);
    EXPECT_EQ(settled, static_cast<float>(TruncToInt(settled)));
    // The settled y is a whole number with a remainder of 15 modulo 16.
    EXPECT_EQ(TruncToInt(settled) % 16, 15) << "its feet on the last row of a 16-pixel band";
    EXPECT_FALSE(block->finished);
}
