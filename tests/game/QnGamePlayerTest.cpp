// The player's construction, Update's input rules, life, water, the game
// scene's controls, the slashes as attack projectiles, the afterimages and
// the drawing order, with the engine recorded (QnGamePlayerEngine.cpp) and
// the generated player tables loaded.

#include "QnGamePlayerSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace QnGameTest;

namespace {

// Puts the player in a state as if it had been entered, without a handler.
void Put(Player &p, int state, bool inAir, bool canAct)
{
    // Writing the fields directly runs no entry handler, so the animation, timer and velocities
    // stay as they were; callers set those after Put when a case needs them.
    p.stateNo = state;
    p.inAir = inAir;
    p.airborne = inAir;
    p.canAct = canAct;
}

// A linear scan of the player's animation table by number, giving false when no entry carries that
// number.
bool HasAnimation(const Player &p, int number)
{
    for (const Animation &a : p.animations)
        if (a.number == number) return true;
    return false;
}

// Whether the player is in a state a slash starts.
bool Slashing(const Player &p)
{
    // These five states are all the test counts as a slash; any other state, including the cancels
    // 110 and 47, reads as no slash.
    const int s = p.GetStateNo();
    return s == 200 || s == 300 || s == 400 || s == 600 || s == 700;
}

// Searches the slash animation slots by number and gives -1 when none matches, so the EXPECT_GT
// checks below fail both for a missing animation and for one of zero length.
int SlashDuration(const Player &p, int number)
{
    for (int i = 0; i < ANIMATION_SLOT_COUNT; ++i)
        if (p.slashAnimations[i].number == number) return p.slashAnimations[i].totalTime;
    return -1;
}

} // namespace

TEST_F(PlayerTest, Construction)
{
    // The run state, the call log and the sound counter are reset before constructing, so the log
    // checked below holds only this player's sound loads, in their order.
    RunState = {};
    CallLog.calls.clear();
    PlayerEngine.soundsLoaded = 0;
    auto p = std::make_unique<Player>(123, 45, -1);
    EXPECT_EQ(p->x, 123.0f);
    EXPECT_EQ(p->y, 45.0f);
    EXPECT_EQ(p->facing, -1);
    EXPECT_EQ(p->sheet, BODY_GRAPH);
    EXPECT_EQ(p->effectGraph, EFFECT_GRAPH);
    EXPECT_EQ(p->slashGraph, SLASH_GRAPH);
    EXPECT_EQ(p->ay, 0.45f);
    EXPECT_TRUE(p->keepInMap);
    // The edges are derived from the position given to the constructor: 123 - 8 = 115 for the left
    // edge and 45 - 32 = 13 for the top.
    EXPECT_EQ(p->LeftEdgeX(), 115.0f);
    EXPECT_EQ(p->TopY(), 13.0f);
    EXPECT_EQ(p->GetLife(), 28);
    EXPECT_EQ(p->GetMaxLife(), 28);
    EXPECT_EQ(p->lastLife, 28);
    EXPECT_TRUE(p->CanAct());
    EXPECT_EQ(p->nextAttackId, 1);
    EXPECT_EQ(p->slashOriginX, -32);
    EXPECT_EQ(p->slashOriginY, -79);
    // The generated tables are in: the animation numbers the states rely on.
    for (int number : {0, 20, 40, 41, 44, 47, 100, 101, 110, 111, 112, 180, 200, 210, 220, 300, 301, 302, 400, 600,
                       601, 700, 701, 5000, 5030})
        EXPECT_TRUE(HasAnimation(*p, number)) << number;
    // Each slash kind used as a projectile needs a positive duration, since UpdateAttacks ends
    // slashes by comparing their age with it.
    for (int number : {180, 200, 210, 220, 300, 400, 600, 700}) EXPECT_GT(SlashDuration(*p, number), 0) << number;
    // Effect animations 0 to 7 must each last at least one tick, so an effect spawned with one of
    // them has a lifetime.
    for (int k = 0; k <= 7; ++k) EXPECT_GT(p->effectAnimations[k].totalTime, 0) << k;
    const std::vector<std::string> expected = {
        "LoadSoundFile GameData/se/player/walljump.wav,3,-1", "LoadSoundFile GameData/se/player/dash.wav,3,-1",
        "LoadSoundFile GameData/se/player/walk.wav,3,-1",     "LoadSoundFile GameData/se/player/wallfall.wav,3,-1",
        "LoadSoundFile GameData/se/player/waterin.wav,3,-1",  "LoadSoundFile GameData/se/player/damage.wav,3,-1",
        "LoadSoundFile GameData/se/player/dead.wav,3,-1",     "LoadSoundFile GameData/se/player/slash.wav,3,-1",
        "LoadSoundFile GameData/se/player/win.wav,3,-1"};
    // The order matters: the check below pairs sounds[i] with SOUND_BASE + i, so the i-th load
    // here is the file behind index i.
    EXPECT_EQ(CallsStartingWith("LoadSoundFile "), expected);
    for (int i = 0; i < PLAYER_SOUND_COUNT; ++i) EXPECT_EQ(p->sounds[i], SOUND_BASE + i);
}

// ---- Input ----

TEST_F(PlayerTest, HeldDashAndJumpDoNotRepeat)
{
    // Only a fresh press starts a dash (100) or a jump (40): with frames 0 the button is pressed
    // for the first time on the Update's frame, while one or more earlier held frames leave the
    // player standing in 0.
    Player &p = *player;
    struct Case {
        unsigned held;
        int frames;     // frames the buttons are already held before the Update
        int expected;   // state after it
    } cases[] = {{B_DASH, 0, 100}, {B_DASH, 1, 0}, {B_DASH, 5, 0}, {B_JUMP, 0, 40}, {B_JUMP, 1, 0}, {B_JUMP, 9, 0}};
    for (const Case &k : cases) {
        // The input history is cleared for each case so that presses from the previous case cannot
        // count as held.
        GameInput = {};
        for (int i = 0; i < k.frames; ++i) Press(k.held);
        // Put comes after the earlier presses and before the last one, so the player is idle and
        // able to act exactly when the final frame's input is read.
        Put(p, 0, false, true);
        Press(k.held);
        p.Update(1, 1, 0, 1);
        EXPECT_EQ(p.GetStateNo(), k.expected) << k.held << " held " << k.frames + 1;
    }
}

TEST_F(PlayerTest, AttackHistoryWindows)
{
    // The air slash accepts an attack press up to 4 frames old and the standing slash only up to
    // 2, while the walking slash accepts it only on the current frame; one frame late it falls
    // back to the standing slash 200.
    Player &p = *player;
    // The press (counter 1) lies `age` frames back in the history.
    struct Case {
        int age;
        bool inAir;
        unsigned alsoHeld;
        int expected;   // 0: no slash
    } cases[] = {
        {4, true, 0, 600}, {3, true, 0, 600},  {5, true, 0, 0},
        {2, false, 0, 200}, {3, false, 0, 0},  {4, false, 0, 0},
        {0, false, B_RIGHT, 300}, {1, false, B_RIGHT, 200},   // the walking slash needs entry 0
    };
    for (const Case &k : cases) {
        GameInput = {};
        Press(B_ATTACK);
        // Each Press here adds a frame holding only alsoHeld (no button when it is 0), pushing the
        // attack press one entry further back.
        for (int i = 0; i < k.age; ++i) Press(k.alsoHeld);
        // With age 0 no later frame is pushed, so the right button is written straight onto the
        // current input instead.
        if (k.age == 0) GameInput.buttons.right = k.alsoHeld != 0 ? 1 : 0;
        Put(p, k.inAir ? 41 : 0, k.inAir, true);
        p.facing = 1;
        // Live attacks would block the free slashes, so they are cleared to isolate the history
        // windows.
        p.liveAttacks = 0;
        p.Update(1, 1, 0, 1);
        if (k.expected == 0) {
            EXPECT_FALSE(Slashing(p)) << "age " << k.age << " inAir " << k.inAir;
        } else {
            EXPECT_EQ(p.GetStateNo(), k.expected) << "age " << k.age << " inAir " << k.inAir;
        }
    }
}

TEST_F(PlayerTest, LiveAttacksBlockFreeSlashesButNotCombos)
{
    // With one attack still live, the free slashes from standing (0) and from the air (41) are
    // refused, while the combo steps out of 300, 200 and 210 are still taken.
    Player &p = *player;
    struct Case {
        int state;
        bool canAct;
        bool inAir;
        int frameIndex;
        int timer;
        int expected;   // 0: no slash
    } cases[] = {
        {0, true, false, 0, 0, 0},      {41, true, true, 0, 0, 0},        // free slashes: none
        {300, false, false, 0, 6, 200}, {200, false, false, 3, 2, 210}, {210, false, false, 2, 2, 220},
        {110, false, true, 0, 2, 0},    {47, false, false, 0, 1, 0},      // the cancels 9.3 and 9.6 test it
    };
    for (const Case &k : cases) {
        GameInput = {};
        Press(B_ATTACK);
        Put(p, k.state, k.inAir, k.canAct);
        // The walking slash runs on the walk cycle, animation 20, so in that row the timer, not
        // the frame index, decides the cancel.
        p.SetAnimation(k.state == 300 ? 20 : k.state);
        p.frameIndex = k.frameIndex;
        p.timer = k.timer;
        p.liveAttacks = 1;
        p.Update(1, 1, 0, 1);
        if (k.expected == 0) {
            EXPECT_FALSE(Slashing(p)) << k.state;
        } else {
            EXPECT_EQ(p.GetStateNo(), k.expected) << k.state;
        }
    }
}

TEST_F(PlayerTest, TurningNeedsTheBackButtonAlone)
{
    // Only the back button on its own turns the player: left with right held together keeps facing
    // 1, and turnedThisFrame is set only on the frame the facing actually changes.
    Player &p = *player;
    struct Case {
        unsigned held;
        int facing;
    } cases[] = {{B_LEFT, -1}, {B_LEFT | B_RIGHT, 1}, {B_RIGHT, 1}, {0, 1}};
    for (const Case &k : cases) {
        GameInput = {};
        Press(k.held);
        Put(p, 0, false, true);
        p.facing = 1;
        p.Update(1, 1, 0, 1);
        EXPECT_EQ(p.facing, k.facing) << k.held;
        EXPECT_EQ(p.turnedThisFrame, k.facing == -1);
    }
}

TEST_F(PlayerTest, EntriesOfTheFreeActionsAndCancels)
{
    Player &p = *player;
    // Each row: the situation, the buttons of this frame (already pressed
    // `held` frames, attack pressed this frame unless said), and the state
    // and animation entered (-1: the animation is the state's own business).
    struct Case {
        const char *name;
        int state;
        bool inAir;
        bool canAct;
        unsigned held;
        int wallFront;
        float vy;
        int frameIndex;
        int timer;
        int expectedState;
        int expectedAnim;
    } cases[] = {
        {"8.2 air slash", 41, true, true, B_ATTACK, 0, 0, 0, 0, 600, 600},
        {"8.3 dash slash", 0, false, true, B_ATTACK | B_DASH, 0, 0, 0, 0, 400, 400},
        {"8.4 walking slash", 20, false, true, B_ATTACK | B_RIGHT, 0, 0, 0, 0, 300, -1},
        {"8.5 standing slash", 0, false, true, B_ATTACK, 0, 0, 0, 0, 200, 200},
        {"8.6 drop through", 0, false, true, B_DOWN | B_JUMP, 0, 0, 0, 0, 48, 40},
        {"8.7 catch the wall", 44, true, true, B_RIGHT, 3, 0.5f, 0, 0, 110, 110},
        {"8.7 not rising", 44, true, true, B_RIGHT, 3, -0.5f, 0, 0, 44, -1},
        {"8.7 not a plain wall", 44, true, true, B_RIGHT, 2, 0.5f, 0, 0, 44, -1},
        {"8.8 dash", 0, false, true, B_DASH, 0, 0, 0, 0, 100, 100},
        {"8.9 jump", 0, false, true, B_JUMP, 0, 0, 0, 0, 40, 40},
        {"8.10 walk", 0, false, true, B_RIGHT, 0, 0, 0, 0, 20, 20},
        {"9.1 catch from 112", 112, true, false, B_RIGHT, 3, 0, 0, 0, 110, 110},
        {"9.1 catch from 601", 601, true, false, B_RIGHT, 5, 1, 0, 0, 110, 110},
        {"9.2 wall jump slash", 112, true, false, B_ATTACK, 0, 0, 0, 0, 600, 600},
        {"9.3 wall slash", 110, true, false, B_ATTACK, 0, 0, 0, 0, 700, -1},
        {"9.4 dash to dash slash", 100, false, false, B_ATTACK, 0, 0, 0, 0, 400, 400},
        {"9.5 walking slash to slash 1", 300, false, false, B_ATTACK, 0, 0, 0, 6, 200, 200},
        {"9.5 too early", 300, false, false, B_ATTACK, 0, 0, 0, 5, 300, -1},
        {"9.6 landing to slash 1", 47, false, false, B_ATTACK, 0, 0, 0, 0, 200, 200},
        {"9.7 slash 2", 200, false, false, B_ATTACK, 0, 0, 3, 0, 210, 210},
        {"9.7 too early", 200, false, false, B_ATTACK, 0, 0, 2, 0, 200, -1},
        {"9.8 slash 3", 210, false, false, B_ATTACK, 0, 0, 2, 0, 220, 220},
        {"9.8 too late", 210, false, false, B_ATTACK, 0, 0, 7, 0, 210, -1},
    };
    for (const Case &k : cases) {
        GameInput = {};
        Press(k.held);
        Put(p, k.state, k.inAir, k.canAct);
        p.facing = 1;
        // State 601 has no animation of its own in these rows, so it is given the air slash's 600.
        p.SetAnimation(k.state == 601 ? 600 : k.state);
        p.frameIndex = k.frameIndex;
        p.timer = k.timer;
        // Only wallFront 3 with vy 0.5 catches the wall from 44; vy -0.5 or wallFront 2 leave the
        // player in 44, while from 601 the value 5 is also accepted.
        p.wallFront = k.wallFront;
        p.vy = k.vy;
        p.liveAttacks = 0;
        // Set in every row so that the one row with down and jump enters 48; no other row presses
        // down.
        p.dropThrough = true;
        // Every row runs exactly one Update, so each expected state is the result of a single
        // frame's input.
        p.Update(1, 1, 0, 1);
        EXPECT_EQ(p.GetStateNo(), k.expectedState) << k.name;
        if (k.expectedAnim >= 0) {
            EXPECT_EQ(p.CurrentAnimationNumber(), k.expectedAnim) << k.name;
        }
        if (k.expectedState != k.state) {
            // Any state entered here leaves the player unable to act, except the walk 20, which
            // keeps acting free.
            EXPECT_FALSE(k.expectedState != 20 && p.CanAct()) << k.name;
        }
    }
}

// ---- Life ----

TEST_F(PlayerTest, HealsOnlyBelowMaximumAndWithoutNineLives)
{
    Player &p = *player;
    // A negative damage heals: at full life (28) nothing changes, under nineLives nothing changes
    // either, and an inactive record is ignored and leaves no pending hit.
    const HitRecord heal{true, -10, 0, 0, false, 0, false, 0, 0, 0};
    p.ReceiveHit(heal);
    EXPECT_EQ(p.GetLife(), 28);
    p.life = 20;
    RunState.nineLives = true;
    p.ReceiveHit(heal);
    EXPECT_EQ(p.GetLife(), 20);
    RunState.nineLives = false;
    HitRecord inactive = heal;
    inactive.active = false;
    p.ReceiveHit(inactive);
    EXPECT_EQ(p.GetLife(), 20);
    EXPECT_FALSE(p.GetPendingHit().active);
    // Damage 0 is a hit like any other.
    const HitRecord zero{true, 0, -1.5f, 0, false, 2, false, 9, 15, 60};
    p.ReceiveHit(zero);
    EXPECT_TRUE(p.GetPendingHit().active);
    EXPECT_EQ(p.GetPendingHit().attackId, 9);
    EXPECT_EQ(p.GetLife(), 20);
}

TEST_F(PlayerTest, AHealPlaysCureOnceAndFlashesGreenFromTheNextUpdate)
{
    // Life rises at once (20 to 25) but no sound plays inside ReceiveHit; the cure sound, the
    // healing effect and the tint all come from the following Frame calls.
    Player &p = *player;
    p.life = 20;
    p.lastLife = 20;
    Frame();
    CallLog.calls.clear();
    p.ReceiveHit(HitRecord{true, -5, 0, 0, false, 0, false, 0, 0, 0});
    EXPECT_EQ(p.GetLife(), 25);
    EXPECT_TRUE(CallsStartingWith("PlaySoundHandle ").empty());
    PlayerEngine.playing.insert(COMMON_BASE + 1);   // an earlier cure still playing is restarted
    std::vector<int> green;
    for (int i = 0; i < 14; ++i) {
        RunState.frameCounter = 100 + i;
        Frame();
        // A green flash is counted when the tint inverts only green: the expected frames are two
        // on, two off, 100 to 109, and none from 110 to 113.
        if (p.tinted && p.invertTint[1] == 255 && p.invertTint[0] == 0) green.push_back(100 + i);
        if (i == 0) {
            EXPECT_EQ(p.effects[0].anim, EFFECT_HEALING);
            EXPECT_TRUE(p.effects[0].follow);
        }
    }
    // Across the 14 frames the cure is played once; the one stop comes from the earlier cure left
    // playing above.
    EXPECT_EQ(CallsStartingWith("PlaySoundHandle "), (std::vector<std::string>{PlayOf(COMMON_BASE + 1)}));
    EXPECT_EQ(CallsStartingWith("StopSoundHandle "),
              (std::vector<std::string>{"StopSoundHandle " + std::to_string(COMMON_BASE + 1)}));
    EXPECT_EQ(green, (std::vector<int>{100, 101, 104, 105, 108, 109}));
}

TEST_F(PlayerTest, InvincibilityBlinksWhite)
{
    Player &p = *player;
    // Setting the time straight on the pending hit starts the blinking without a hit; 64 updates
    // run it down to 0.
    p.pendingHit.invincibleTime = 61;
    std::vector<int> white;
    for (int frame = 0; frame < 64; ++frame) {
        RunState.frameCounter = frame;
        p.Update(1, 1, 0, 1);
        if (p.tinted) {
            // White is the full add tint on all three channels plus the full invert on red, so the
            // four values sum to 4 * 255 = 1020.
            EXPECT_EQ(p.addTint[0] + p.addTint[1] + p.addTint[2] + p.invertTint[0], 4 * 255);
            white.push_back(frame);
        }
    }
    // The blink shows two frames of every four up to 33, then two of every eight (40, 48, 56), and
    // nothing once the time is out.
    const std::vector<int> expected = {0, 1, 4, 5, 8, 9, 12, 13, 16, 17, 20, 21, 24, 25, 28, 29,
                                       32, 33, 40, 41, 48, 49, 56, 57};
    EXPECT_EQ(white, expected);
    EXPECT_EQ(p.pendingHit.invincibleTime, 0);
}

TEST_F(PlayerTest, HazardsEnterTheHurtStateOnTheNextUpdate)
{
    Player &p = *player;
    // The first Frame only records the hazard's hit (damage 10), and the player is not yet in
    // 5000; the second Frame enters 5000, which also clears the dashing flag and stops the player
    // acting.
    map->Fill(160, 224, 192, 256, 20);   // a hurting cell around the player
    Frame();
    EXPECT_TRUE(p.GetPendingHit().active);
    EXPECT_EQ(p.GetPendingHit().damage, 10);
    EXPECT_NE(p.GetStateNo(), 5000);
    p.dashing = true;
    Frame();
    EXPECT_EQ(p.GetStateNo(), 5000);
    EXPECT_FALSE(p.CanAct());
    EXPECT_FALSE(p.dashing);
}

// ---- Water ----

TEST_F(PlayerTest, SplashesOnlyWhenTheMediumChanges)
{
    Player &p = *player;
    // The effect is placed at the truncated x, 100, and the splash rows come from the integer rows
    // of the feet (250) and the top (218).
    p.x = 100.7f;
    p.y = 250.5f;   // feet line 250, top 218.5
    const int waterDuration = p.effectAnimations[EFFECT_SPLASH].totalTime;
    // In these steps 1 reads as out of water and 0 as in, as the step comments show; only a change
    // between two updates splashes.
    struct Step {
        int head, feet;
        int splashY;   // 0: none
    } steps[] = {
        {1, 1, 0},
        {1, 0, 16 * (250 / 16) + 2},        // feet go in
        {1, 0, 0},                          // feet in water, head in air: nothing
        {0, 0, 0},                          // head goes in
        {1, 0, 16 * (218 / 16 + 1) + 2},    // head comes out
        {1, 1, 0},
        {0, 1, 0},                          // head in, feet out (odd, but only changes count)
        {1, 0, 16 * (218 / 16 + 1) + 2},    // both at once: the head's splash, then the feet's
    };
    int k = 0;
    for (const Step &s : steps) {
        // Slots are emptied each step so that effects[0] holds this step's splash, if any.
        p.ClearSlots();
        CallLog.calls.clear();
        p.Update(s.head, s.feet, 0, 1);
        const std::vector<std::string> plays = CallsStartingWith("PlaySoundHandle ");
        if (s.splashY == 0) {
            EXPECT_TRUE(plays.empty()) << k;
            EXPECT_FALSE(p.effects[0].active) << k;
        } else {
            ASSERT_TRUE(p.effects[0].active) << k;
            EXPECT_EQ(plays[0], PlayerSoundPlay(PLAYER_SOUND_WATER)) << k;
            EXPECT_EQ(p.effects[0].y, static_cast<float>(s.splashY)) << k;
            EXPECT_EQ(p.effects[0].x, 100.0f);
            EXPECT_EQ(p.effects[0].anim, EFFECT_SPLASH);
            EXPECT_EQ(p.effects[0].lifetime, waterDuration);
        }
        EXPECT_EQ(p.headMedium, static_cast<float>(s.head));
        ++k;
    }
    // The head's splash takes effects[0] at 226 and the feet's takes effects[1] at 242.
    EXPECT_TRUE(p.effects[1].active);   // the last step splashed twice
    EXPECT_EQ(p.effects[1].y, static_cast<float>(16 * (250 / 16) + 2));
}

TEST_F(PlayerTest, SplashesFromTheStageReadings)
{
    Player &p = *player;
    // Water fills the row 224 to 256 only, so the feet read 0 and the head reads 1; the first
    // frame splashes at 16 * 15 + 2 = 242 and the next frame, with no change, plays no sound.
    map->Water(0, 224, 6400, 256);   // the row of cells the feet stand in
    Frame();
    ASSERT_TRUE(p.effects[0].active);
    EXPECT_EQ(p.effects[0].anim, EFFECT_SPLASH);
    EXPECT_EQ(p.effects[0].y, 16.0f * 15 + 2);
    EXPECT_EQ(p.feetMedium, 0.0f);
    EXPECT_EQ(p.headMedium, 1.0f);
    CallLog.calls.clear();
    Frame();
    EXPECT_TRUE(CallsStartingWith("PlaySoundHandle ").empty());
}

// ---- The game scene's controls ----

TEST_F(PlayerTest, WalkToTheTarget)
{
    Player &p = *player;
    p.SetAnimation(44);
    p.vx = 0;
    // From the animation 44, WalkTo first enters the landing state 47 and gives false; with vx 0
    // the move leaves x at 160.
    EXPECT_FALSE(p.WalkTo(300));
    EXPECT_EQ(p.GetStateNo(), 47);
    RunMoveProtocol(p, noObstacles, *map->stage, 1);
    EXPECT_EQ(p.x, 160.0f);
    p.SetAnimation(47);
    EXPECT_FALSE(p.WalkTo(300));
    RunMoveProtocol(p, noObstacles, *map->stage, 1);
    EXPECT_EQ(p.x, 160.0f);
    EXPECT_EQ(p.CurrentAnimationNumber(), 47);
    // Her state time is counted while she is walked, so the landing ends
    // with its animation (two calls so far) and the walk starts.
    const int32_t landing = p.CurrentAnimation().totalTime;
    int calls = 2;
    // Each WalkTo call advances the landing's state time; two calls are already counted, so the
    // loop stops after exactly the landing animation's totalTime calls.
    for (; calls < 60 && p.CurrentAnimationNumber() == 47; ++calls) p.WalkTo(300);
    EXPECT_EQ(calls, landing);
    p.WalkTo(300);
    EXPECT_EQ(p.CurrentAnimationNumber(), 20);

    p.SetAnimation(0);
    p.facing = -1;
    int frames = 0;
    std::vector<float> xs;
    // Walking at vx 2 from 160 toward 171 passes 170 and reaches 172; the next WalkTo sees the
    // target passed, snaps x back to 171, zeroes vx, returns true and leaves the player in 0,
    // unable to act and facing 1.
    while (!p.WalkTo(171) && frames < 20) {
        EXPECT_EQ(p.vx, 2.0f);
        RunMoveProtocol(p, noObstacles, *map->stage, 1);
        xs.push_back(p.x);
        ++frames;
    }
    EXPECT_EQ(xs, (std::vector<float>{162, 164, 166, 168, 170, 172}));
    EXPECT_EQ(p.x, 171.0f);
    EXPECT_EQ(p.vx, 0.0f);
    EXPECT_EQ(p.GetStateNo(), 0);
    EXPECT_FALSE(p.CanAct());
    EXPECT_EQ(p.facing, 1);
}

TEST_F(PlayerTest, HoldWritesTheStateWithoutAHandler)
{
    Player &p = *player;
    Put(p, 600, true, false);
    p.vx = 3;
    p.vy = -4;
    p.dashing = true;
    p.facing = -1;
    p.timer = 12;
    p.stateEntered = false;
    // Hold writes state 44 from the air without a handler: velocities zeroed, dashing cleared,
    // facing 1, timer 0, previous state kept as 600, stateEntered left false, and the animation
    // set one tick in.
    p.Hold();
    EXPECT_EQ(p.GetStateNo(), 44);
    EXPECT_EQ(p.prevStateNo, 600);
    EXPECT_EQ(p.CurrentAnimationNumber(), 44);
    EXPECT_EQ(p.vx, 0.0f);
    EXPECT_EQ(p.vy, 0.0f);
    EXPECT_FALSE(p.dashing);
    EXPECT_TRUE(p.CanAct());
    EXPECT_EQ(p.facing, 1);
    EXPECT_EQ(p.timer, 0);
    EXPECT_FALSE(p.stateEntered);
    EXPECT_EQ(p.animTime, 1);   // one tick

    // On the ground from the walking slash: the walk cycle keeps its frame.
    Put(p, 300, false, false);
    p.SetAnimation(300);
    p.SetAnimationFrame(3);
    p.vy = 2;
    p.Hold();
    EXPECT_EQ(p.GetStateNo(), 20);
    EXPECT_EQ(p.CurrentAnimationNumber(), 20);
    EXPECT_EQ(p.vy, 2.0f);
    EXPECT_GE(p.CurrentFrame(), 3);
}

// ---- Attacks ----

TEST_F(PlayerTest, UpdateAttacksPerKind)
{
    Player &p = *player;
    p.x = 150.5f;
    p.y = 200;
    struct Case {
        // Each row gives a slash kind, the state the player is in when UpdateAttacks runs, and the
        // damage, priority, following and survival it must produce.
        int kind;
        int state;
        int age;   // -1: the duration - 1, -2: the duration
        int damage, priority;
        bool follows;
        bool alive;
    } cases[] = {
        {300, 300, 0, 6, 5, true, true},     {300, 0, 3, 6, 5, false, true},    {300, 300, -1, 6, 5, true, false},
        {300, 5000, 1, 6, 5, false, false},  {180, 180, 50, 8, 7, true, true},  {180, 0, 0, 8, 7, true, false},
        {200, 200, 0, 8, 7, true, true},     {200, 200, -1, 8, 7, true, false}, {200, 0, 1, 8, 7, true, false},
        {210, 210, 1, 9, 8, true, true},     {210, 200, 1, 9, 8, true, false},  {220, 220, 1, 10, 9, true, true},
        {400, 0, 1, 10, 3, true, true},      {400, 400, -1, 10, 3, true, false}, {400, 5300, 1, 10, 3, true, false},
        {600, 600, 1, 8, 1, true, true},     {600, 600, -2, 10, 1, true, true}, {600, 601, -1, 8, 1, true, true},
        {600, 601, -2, 10, 1, true, false},  {600, 5000, 1, 8, 1, true, false}, {700, 700, 1, 8, 1, true, true},
        {700, 0, -1, 8, 1, true, false},
    };
    for (const Case &k : cases) {
        p.ClearSlots();
        p.stateNo = 0;
        ASSERT_EQ(p.StartProjectile(k.kind), 0);
        p.SelectSlashAnimation(0, k.kind);
        const int duration = SlashDuration(p, k.kind);
        ProjectileSlot &s = p.projectiles[0];
        // -1 and -2 are turned into duration - 1 and duration, so each row can test the step just
        // before the slash's end and the end itself.
        s.age = k.age == -1 ? duration - 1 : k.age == -2 ? duration : k.age;
        s.x = 10;
        s.y = 20;
        p.stateNo = k.state;
        p.UpdateAttacks();
        const std::string name = std::to_string(k.kind) + " in " + std::to_string(k.state) + " at " + std::to_string(s.age);
        EXPECT_EQ(p.liveAttacks, 1) << name;
        EXPECT_EQ(s.active, k.alive) << name;
        EXPECT_TRUE(s.hit.active) << name;
        EXPECT_EQ(s.hit.damage, k.damage) << name;
        EXPECT_EQ(s.hit.priority, k.priority) << name;
        EXPECT_EQ(s.hit.knockbackX, -0.5f);
        EXPECT_TRUE(s.hit.severs);
        EXPECT_EQ(s.hit.hurtTime, 15);
        EXPECT_EQ(s.hit.invincibleTime, 60);
        EXPECT_EQ(s.hit.attackId, p.nextAttackId - 1);
        EXPECT_EQ(s.follow, k.follows) << name;
        // A following slash, or one seen at age 0, is moved to the player's x 150.5; a detached
        // older slash keeps the 10 written above.
        EXPECT_EQ(s.x, k.follows || s.age == 0 ? 150.5f : 10.0f) << name;
    }
    // Other kinds are neither counted nor touched.
    p.ClearSlots();
    p.projectiles[0].hit = HitRecord{};   // the slot keeps its last hit otherwise
    // Kind 5 is no slash: UpdateAttacks neither counts it nor writes its hit, and it stays active.
    p.StartProjectile(5);
    p.UpdateAttacks();
    EXPECT_EQ(p.liveAttacks, 0);
    EXPECT_FALSE(p.projectiles[0].hit.active);
    EXPECT_TRUE(p.projectiles[0].active);
}

TEST_F(PlayerTest, ProjectileIdsTheFullTableAndCounting)
{
    Player &p = *player;
    p.stateNo = 180;
    // Each StartProjectile takes the lowest free slot and the next attack id, so 30 slashes give
    // ids 1 to 30 and leave nextAttackId at 31.
    for (int i = 0; i < CHARACTER_SLOT_COUNT; ++i) EXPECT_EQ(p.StartProjectile(180), i);
    EXPECT_EQ(p.nextAttackId, 31);
    EXPECT_EQ(p.projectiles[29].hit.attackId, 30);
    // With the table full the start fails with -1 and consumes no id.
    EXPECT_EQ(p.StartProjectile(200), -1);
    EXPECT_EQ(p.nextAttackId, 31);
    // Leaving 180 frees them all, yet this frame still counts them.
    p.stateNo = 0;
    // Leaving 180 frees every slot of that kind, yet liveAttacks still counts the 30 of this
    // frame; the next UpdateAttacks counts 0.
    p.UpdateAttacks();
    EXPECT_EQ(p.liveAttacks, 30);
    EXPECT_FALSE(p.IsProjectileActive(0));
    p.UpdateAttacks();
    EXPECT_EQ(p.liveAttacks, 0);
    // Copies for the game scene; indexes outside the tables read empty.
    EXPECT_EQ(p.GetProjectile(3).kind, 180);
    EXPECT_FALSE(p.GetProjectile(30).active);
    EXPECT_FALSE(p.IsProjectileActive(-1));
    // Out-of-range indexes give empty copies, such as an animation numbered 0.
    EXPECT_EQ(p.GetSlashAnimation(100).number, 0);
    EXPECT_EQ(p.GetSlashAnimation(p.projectiles[3].anim).number, 180);
}

TEST_F(PlayerTest, HurtEndsTheSlashesAtOnce)
{
    Player &p = *player;
    p.stateNo = 300;
    for (int kind : {300, 400, 600, 700, 200, 180}) p.StartProjectile(kind);
    // In 5000 every kind ends on the same UpdateAttacks, still counted once that frame.
    p.stateNo = 5000;
    p.UpdateAttacks();
    EXPECT_EQ(p.liveAttacks, 6);
    for (int i = 0; i < 6; ++i) EXPECT_FALSE(p.projectiles[i].active) << p.projectiles[i].kind;
}

// ---- Drawing ----

TEST_F(PlayerTest, AfterimagesFadeInAndFreeze)
{
    Player &p = *player;
    // The first afterimage lasts 6 ticks on animation 100, frame 1; the second has 0 for its last
    // value.
    p.AddAfterimage(100, 200, -1, p.FindAnimationSlot(100), 1, 6);
    p.AddAfterimage(50, 60, 1, 0, 0, 0);
    std::vector<std::string> blends;
    for (int tick = 0; tick < 8; ++tick) {
        CallLog.calls.clear();
        p.DrawAfterimages(0, 0);
        for (const std::string &c : CallsStartingWith("SelectBlendMode 1,")) blends.push_back(c.substr(18));
    }
    // The translucent blend climbs by 28 per draw from 32 (32, 60, 88 and on to 172), with one
    // draw at 200 among them; after eight ticks no afterimage is left.
    EXPECT_EQ(blends, (std::vector<std::string>{"32", "200", "60", "88", "116", "144", "172"}));
    for (const AfterimageSlot &a : p.afterimages) EXPECT_FALSE(a.active);

    // One cell: red, translucent, mirrored, then the blend reset.
    p.AddAfterimage(100, 200, -1, p.FindAnimationSlot(100), 1, 6);
    CallLog.calls.clear();
    RunState.freeze = true;
    // Under freeze both draws issue the same calls and the age stays 0; 58,133 is 100,200 less the
    // camera 10,20, then less 32 and 47.
    p.DrawAfterimages(10, 20);
    p.DrawAfterimages(10, 20);
    const AnimFrame f = p.animations[p.FindAnimationSlot(100)].frames[1];
    const std::string cell = "PutGraphRect 58,133," + std::to_string(f.column * 64) + "," + std::to_string(f.row * 64) +
                             ",64,64," + std::to_string(BODY_GRAPH) + ",1,1";
    const std::vector<std::string> once = {"SetBrightColor 255,0,0", "SelectBlendMode 1,32", cell,
                                           "SetBrightColor 255,255,255", "SelectBlendMode 0,255"};
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(CallLog.calls, twice);
    EXPECT_EQ(p.afterimages[0].age, 0);
}

TEST_F(PlayerTest, SlashCellsMirrorAroundThePlayer)
{
    Player &p = *player;
    // The cell sits at 160 - 32 = 128 and 255 - 79 = 176 facing right; facing left it mirrors to
    // 160 - (96 - 32) = 96 with the flip flag set.
    p.x = 160.9f;
    p.y = 255;
    p.stateNo = 200;
    p.StartProjectile(200);
    p.UpdateAttacks();
    const ProjectileSlot s = p.GetProjectile(0);
    const AnimFrame f = p.slashAnimations[s.anim].frames[0];
    const std::string source = std::to_string(f.column * 96) + "," + std::to_string(f.row * 96);
    CallLog.calls.clear();
    p.DrawSlashProjectiles(0, 0);
    p.facing = -1;
    p.UpdateAttacks();
    RunState.freeze = true;
    p.DrawSlashProjectiles(0, 0);
    // Frozen draws repeat the same cell and do not age the slash, which stays at age 1 from the
    // single UpdateAttacks.
    p.DrawSlashProjectiles(0, 0);
    EXPECT_EQ(CallLog.calls,
              (std::vector<std::string>{"PutGraphRect 128,176," + source + ",96,96,33,1,0",
                                        "PutGraphRect 96,176," + source + ",96,96,33,1,1",
                                        "PutGraphRect 96,176," + source + ",96,96,33,1,1"}));
    EXPECT_EQ(p.projectiles[0].age, 1);
}

TEST_F(PlayerTest, DrawPlayerOrder)
{
    Player &p = *player;
    p.x = 100;
    p.y = 100;
    p.AddAfterimage(90, 100, 1, 0, 0, 6);
    p.SpawnSheetEffect(100, 100, false, 0, 0, 0, 0, 1, 301, 5);
    p.stateNo = 200;
    p.StartProjectile(200);
    p.UpdateAttacks();
    p.SpawnEffect(100, 100, false, 0, 0, 0, 0, 1, EFFECT_DUST_AHEAD, 5);
    // The two tints set here appear below as two passes, blend 10 with 1,2,3 and blend 2 with
    // 4,5,6, each putting two body-sheet cells.
    p.SetTint(1, 2, 3, 4, 5, 6);
    CallLog.calls.clear();
    p.DrawPlayer(0, 0);
    std::vector<std::string> shape;
    for (const std::string &c : CallLog.calls) {
        // Calls other than cell puts are kept whole, so blend and colour changes show in their
        // order.
        if (c.compare(0, 13, "PutGraphRect ") != 0) {
            shape.push_back(c);
            continue;
        }
        int graph = 0;
        // The six leading numbers are skipped and the seventh, the graph handle, is read; any
        // handle other than the body or slash sheet is counted as an effect.
        std::sscanf(c.c_str(), "PutGraphRect %*d,%*d,%*d,%*d,%*d,%*d,%d", &graph);
        shape.push_back(graph == BODY_GRAPH ? "body" : graph == SLASH_GRAPH ? "slash" : "effect");
    }
    // The afterimage draws first with its own reset, then the two tinted passes, then a reset
    // before the slash and finally the effect.
    EXPECT_EQ(shape, (std::vector<std::string>{"SetBrightColor 255,0,0", "SelectBlendMode 1,32", "body",
                                               "SetBrightColor 255,255,255", "SelectBlendMode 0,255",
                                               "SelectBlendMode 10,255", "SetBrightColor 1,2,3", "body", "body",
                                               "SelectBlendMode 2,255", "SetBrightColor 4,5,6", "body", "body",
                                               "SelectBlendMode 0,255", "SetBrightColor 255,255,255", "slash",
                                               "effect"}));
}
