// The boss in the recording program of the game scene, on the boss's
// fixture (QnGameBossFixture.h). Covered: what it loads and releases, the
// entrance, the order of the attacks, the dash's stop at the view's edge,
// the full minion table, which strokes land, the minions' share of the
// hits, and the defeat with its explosions, flash and halves; and the game
// scene running, moving and deleting the minions.

#include "GameScene.h"
#include "QnGameBossFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using QnGameTest::BossTest;
using QnGameTest::CallLog;
using QnGameTest::COMMON_BASE;
using QnGameTest::Draws;
using QnGameTest::EXPLOSION_FRAMES;
using QnGameTest::FLOOR_FEET;

TEST_F(BossTest, MadeFromItsFilesAndReleasesItsSheetAndSoundsWhenDeleted)
{
    Boss &b = Make(6368, -15, -1);
    const std::vector<std::string> loads = QnGameTest::CallsNamed({"LoadImageAsGraph", "LoadSoundFile"});
    const std::vector<std::string> expected = {
        "LoadImageAsGraph GameData/img/boss/boss00.png,0",
        "LoadSoundFile GameData/se/boss/000.00itachi.mp3,3,-1",
        "LoadSoundFile GameData/se/boss/000.01itachi.wav,3,-1",
        "LoadSoundFile GameData/se/boss/000.02itachi.mp3,3,-1",
        "LoadSoundFile GameData/se/boss/000.03itachi.mp3,3,-1",
        "LoadSoundFile GameData/se/boss/000.04itachi.wav,3,-1",
        "LoadSoundFile GameData/se/boss/000.05itachi.wav,3,-1",
    };
    EXPECT_EQ(loads, expected);
    EXPECT_EQ(b.GetLife(), 128);
    EXPECT_EQ(b.GetMaxLife(), 128);
    EXPECT_EQ(b.ay, 0.1f);
    EXPECT_EQ(b.offsetX, -48);
    EXPECT_EQ(b.offsetY, -79);
    EXPECT_EQ(b.cellWidth, 96);
    EXPECT_EQ(b.cellHeight, 96);
    EXPECT_EQ(b.height, 56);
    EXPECT_EQ(b.backWidth, 16);
    EXPECT_EQ(b.frontWidth, 16);
    EXPECT_TRUE(b.airborne);
    EXPECT_FALSE(b.respawns);
    EXPECT_EQ(b.GetStateNo(), 190);
    EXPECT_EQ(b.timer, 0);
    EXPECT_EQ(b.CurrentAnimationNumber(), 190);
    EXPECT_EQ(b.effectGraph, b.sheet);
    EXPECT_EQ(b.effectCellWidth, 96);
    EXPECT_EQ(b.effectAnimations[b.FindAnimationSlot(5300)].number, 5300);
    EXPECT_EQ(b.GetBossKind(), 0);
    EXPECT_EQ(b.X(), 6368.0f);

    // Deleted with two minions: they go, then the sheet and all 30 sound
    // slots (the empty ones hold 0).
    const int sheet = b.sheet;
    int32_t sounds[CHARACTER_SOUND_COUNT];
    for (int i = 0; i < CHARACTER_SOUND_COUNT; ++i) sounds[i] = b.sounds[i];
    b.SpawnMinion(0);
    b.SpawnMinion(1);
    CallLog.calls.clear();
    boss.reset();
    std::vector<std::string> released = {"ReleaseGraph " + std::to_string(sheet)};
    for (int32_t sound : sounds) released.push_back("DeleteSoundHandle " + std::to_string(sound));
    EXPECT_EQ(QnGameTest::CallsNamed({"ReleaseGraph", "DeleteSoundHandle"}), released);

    // Another number loads nothing and does nothing.
    CallLog.calls.clear();
    Boss other(3, 100, FLOOR_FEET, 1);
    EXPECT_TRUE(QnGameTest::CallsNamed({"LoadImageAsGraph", "LoadSoundFile", "OpenFileHandle"}).empty());
    for (int f = 0; f < 60; ++f) EXPECT_FALSE(other.Update(1, 1, px, py, camX, camY, 0, 0));
    EXPECT_EQ(other.GetStateNo(), 0);
    EXPECT_FALSE(other.bodyHit.active);
}

TEST_F(BossTest, TheEntranceHangsThirtyFramesFallsLandsAndWaits)
{
    camY = -100;
    Boss &b = Make(250, -15);
    const int cry = b.sounds[0];
    std::vector<int> cries;
    float expectedY = -15.0f, expectedVy = 0.0f;
    int frame = 0;
    for (; frame < 400 && b.GetStateNo() == 190; ++frame) {
        Frame();
        if (Called(Play(cry))) cries.push_back(frame);
        if (b.GetStateNo() != 190) break;
        // The state's own reset of the speed, then the move and gravity.
        if (frame < 30) expectedVy = 0.0f;
        expectedY += expectedVy;
        expectedVy += 0.1f;
        if (b.airborne) { ASSERT_EQ(b.y, expectedY) << frame; }
        if (frame < 30) { ASSERT_EQ(b.y, -15.0f) << "it hangs, frame " << frame; }
    }
    ASSERT_EQ(b.GetStateNo(), 191) << "landed";
    EXPECT_EQ(b.y, static_cast<float>(FLOOR_FEET));
    EXPECT_TRUE(Called(Stop(cry)));
    EXPECT_TRUE(Called(Play(b.sounds[1])));
    EXPECT_EQ(b.CurrentAnimationNumber(), 191);
    for (size_t i = 0; i < cries.size(); ++i) EXPECT_EQ(cries[i], static_cast<int>(i) * 30);
    EXPECT_GE(cries.size(), 2u);
    // The landing's animation, then the wait on animation 0, standing still.
    const int landing = TotalTime(191);
    for (int t = 1; t < landing - 1; ++t) {
        Frame();
        ASSERT_EQ(b.GetStateNo(), 191) << t;
    }
    Frame();
    EXPECT_EQ(b.GetStateNo(), STATE_PARKED);
    for (int t = 0; t < 100; ++t) Frame();
    EXPECT_EQ(b.GetStateNo(), STATE_PARKED);
    EXPECT_EQ(b.CurrentAnimationNumber(), 0);
    EXPECT_EQ(b.vx, 0.0f);
    EXPECT_EQ(b.y, static_cast<float>(FLOOR_FEET));
    EXPECT_TRUE(b.bodyHit.active);
    EXPECT_EQ(b.bodyHit.damage, 5);
    EXPECT_EQ(b.bodyHit.invincibleTime, 60);
}

TEST_F(BossTest, TheFirstAttackSummonsAfter31IdleFramesAndLaterOnesAreDrawn)
{
    Boss &b = Waiting(250);
    GameRandomState.state = 1;
    b.ChangeState(STATE_IDLE);
    std::vector<int32_t> attacks;
    std::vector<int32_t> attackTimers;   // the idle's timer when it changed
    for (int f = 0; f < 3000 && attacks.size() < 5; ++f) {
        const int32_t before = b.GetStateNo();
        const int32_t timer = b.timer;
        Frame();
        if (before == STATE_IDLE && b.GetStateNo() != STATE_IDLE) {
            attacks.push_back(b.GetStateNo());
            attackTimers.push_back(timer);
        }
    }
    // The dash of the first draw stops at the edge, turns, and so on:
    // 41, 18467, 6334, 26500 % 3 = 2, 2, 1, 1.
    EXPECT_EQ(attacks, (std::vector<int32_t>{200, 220, 220, 210, 210}));
    EXPECT_EQ(attackTimers, (std::vector<int32_t>{31, 51, 51, 51, 51}));
    EXPECT_EQ(GameRandomState.state, [] {
        Draws d{1};
        for (int i = 0; i < 4; ++i) d.Next();
        return d.state;
    }()) << "one draw per later attack, none for the first";
}

TEST_F(BossTest, EachAttackSoundsAndSummonsOnItsTimers)
{
    Boss &b = Waiting(250);
    const struct {
        int32_t state;
        int32_t soundAt, summonAt, type;
        int32_t next;
    } cases[] = {{200, 25, 28, 0, 201}, {210, 25, 28, 1, 211}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.state);
        for (int32_t slot = 0; slot < BOSS_MINION_COUNT; ++slot) b.DeleteMinion(slot);
        b.ChangeState(c.state);
        std::vector<int> restarts, summons;
        while (b.GetStateNo() == c.state) {
            const int32_t t = b.timer;
            const int before = Minions();
            Frame();
            if (Called(Stop(b.sounds[2])) && Called(Play(b.sounds[2]))) restarts.push_back(t);
            if (Minions() > before) summons.push_back(t);
        }
        EXPECT_EQ(restarts, std::vector<int>{c.soundAt});
        EXPECT_EQ(summons, std::vector<int>{c.summonAt});
        ASSERT_NE(b.minions[0], nullptr);
        EXPECT_EQ(b.minions[0]->kind, c.type);
        EXPECT_EQ(b.minions[0]->bossKind, 0);
        EXPECT_EQ(b.minions[0]->spawnX, TruncToInt(b.x));
        EXPECT_EQ(b.minions[0]->spawnY, TruncToInt(b.y));
        EXPECT_EQ(b.minions[0]->facing, c.type == 1 ? -b.facing : b.facing) << "the leaping one turns first";
        EXPECT_EQ(b.minions[0]->sheet, b.sheet);
        EXPECT_EQ(b.minions[0]->sounds[3], b.sounds[3]);
        EXPECT_EQ(b.GetStateNo(), c.next);
        // The attack's end sounds on its timer 8, then the idle.
        std::vector<int> ends;
        for (int f = 0; b.GetStateNo() == c.next && f < 200; ++f) {
            const int32_t t = b.timer;
            Frame();
            if (Called(Play(b.sounds[5]))) ends.push_back(t);
        }
        EXPECT_EQ(ends, std::vector<int>{8});
        EXPECT_EQ(b.GetStateNo(), STATE_IDLE);
    }
}

TEST_F(BossTest, TheDashStopsExactly32PixelsFromTheViewsEdgeAndTurns)
{
    // Started 20 pixels from the edge ahead: set back on its first frame.
    Boss &b = Waiting(camX + 20, -1);
    b.ChangeState(220);
    EXPECT_EQ(b.GetStateNo(), 221);
    EXPECT_EQ(b.x, static_cast<float>(camX + 32));
    EXPECT_EQ(b.vx, 0.0f);
    EXPECT_TRUE(Called(Play(b.sounds[1])));

    // From further away: it stands 30 frames, then runs at 5 a frame.
    Boss &c = Waiting(250, -1);
    CallLog.calls.clear();
    c.ChangeState(220);
    std::vector<float> xs;
    int frames = 0;
    for (; frames < 200 && c.GetStateNo() == 220; ++frames) {
        Frame();
        xs.push_back(c.x);
        if (c.timer == 32) { EXPECT_TRUE(Called(Play(c.sounds[4]))); }
    }
    ASSERT_EQ(c.GetStateNo(), 221);
    EXPECT_EQ(xs[29], 250.0f) << "still for timers 0-30";
    EXPECT_EQ(xs[31] - xs[30], -5.0f);
    EXPECT_EQ(c.x, static_cast<float>(camX + 32));
    EXPECT_EQ(c.facing, -1);
    // The stop's animation, then the turn on timer 6 of the next.
    while (c.GetStateNo() == 221) Frame();
    ASSERT_EQ(c.GetStateNo(), 222);
    for (int t = 1; t <= 6; ++t) Frame();
    EXPECT_EQ(c.facing, 1);
    while (c.GetStateNo() == 222) Frame();
    EXPECT_EQ(c.GetStateNo(), STATE_IDLE);
    EXPECT_EQ(c.x, static_cast<float>(camX + 32));
}

TEST_F(BossTest, ANinthSummonWhileEightMinionsLiveIsDropped)
{
    Boss &b = Make();
    for (int i = 0; i < BOSS_MINION_COUNT; ++i) b.SpawnMinion(i % 3);
    BossMinion *before[BOSS_MINION_COUNT];
    for (int i = 0; i < BOSS_MINION_COUNT; ++i) before[i] = b.minions[i];
    b.SpawnMinion(0);
    for (int i = 0; i < BOSS_MINION_COUNT; ++i) EXPECT_EQ(b.minions[i], before[i]);
    // A freed slot is the next one used.
    b.DeleteMinion(5);
    EXPECT_FALSE(b.MinionAlive(5));
    b.SpawnMinion(2);
    ASSERT_TRUE(b.MinionAlive(5));
    EXPECT_EQ(b.minions[5]->kind, 2);
    EXPECT_FALSE(b.MinionAlive(8));
    EXPECT_FALSE(b.MinionAlive(-1));
}

TEST_F(BossTest, WhileItBlinksOnlyAStrokeOfHigherPriorityLands)
{
    Boss &b = Waiting();
    const Animation everywhere = Everywhere();
    b.TakeProjectileHit(StrokeOver(b, Stroke(4, 10, 1)), everywhere);
    EXPECT_TRUE(b.pendingHit.active);
    CallLog.calls.clear();
    Frame();
    EXPECT_EQ(b.GetLife(), 124);
    EXPECT_TRUE(Called(Play(COMMON_BASE + 2))) << "the hit sound";
    EXPECT_EQ(b.pendingHit.invincibleTime, 59) << "60, less this frame's count";
    // Another stroke of the same priority within the blink: refused.
    for (int f = 0; f < 30; ++f) Frame();
    b.TakeProjectileHit(StrokeOver(b, Stroke(4, 11, 1)), everywhere);
    EXPECT_FALSE(b.pendingHit.active);
    // One of higher priority: lands.
    b.TakeProjectileHit(StrokeOver(b, Stroke(6, 12, 2)), everywhere);
    EXPECT_TRUE(b.pendingHit.active);
    Frame();
    EXPECT_EQ(b.GetLife(), 118);
    EXPECT_EQ(b.pendingHit.invincibleTime, 59);
    // A hit of no attack neither damages nor stops the blink.
    b.pendingHit.active = true;
    b.pendingHit.attackId = 0;
    b.pendingHit.damage = 9;
    Frame();
    EXPECT_EQ(b.GetLife(), 118);
    EXPECT_EQ(b.pendingHit.invincibleTime, 58);
    // Once the blink is over, any new stroke lands again.
    for (int f = 0; f < 60; ++f) Frame();
    EXPECT_EQ(b.pendingHit.invincibleTime, 0);
    b.TakeProjectileHit(StrokeOver(b, Stroke(1, 13, 1)), everywhere);
    EXPECT_TRUE(b.pendingHit.active);
}

TEST_F(BossTest, StrokesReachTheMinionsAndTheirHitsComeOnlyWhenTheBossDidNotLand)
{
    Boss &b = Waiting();
    const Animation everywhere = Everywhere();
    b.SpawnMinion(0);
    b.SpawnMinion(1);
    for (BossMinion *m : {b.minions[0], b.minions[1]}) m->bodyHit = PlainHit(3, 1);
    // The boss blinking and the stroke no stronger: only the minions take it.
    b.pendingHit.invincibleTime = 40;
    b.pendingHit.priority = 1;
    b.TakeProjectileHit(StrokeOver(b, Stroke(2, 20, 1)), everywhere);
    EXPECT_FALSE(b.pendingHit.active);
    EXPECT_TRUE(b.minions[0]->pendingHit.active);
    EXPECT_TRUE(b.minions[1]->pendingHit.active);

    // The body on the player: its hit, and the minions are not recounted.
    Player player(static_cast<int32_t>(b.x), FLOOR_FEET, 1);
    b.liveMinions = 7;
    HitRecord landed = b.AttackPlayer(HitRecord{}, 1, TruncToInt(b.x), FLOOR_FEET, player.CurrentFrame(),
                                      player.CurrentAnimation());
    EXPECT_TRUE(landed.active);
    EXPECT_EQ(landed.damage, 5);
    EXPECT_TRUE(b.touchingPlayer);
    EXPECT_EQ(b.liveMinions, 7);
    // Out of its reach, and of the minions' at its side: they are counted.
    landed = b.AttackPlayer(HitRecord{}, 1, TruncToInt(b.x) + 200, FLOOR_FEET, player.CurrentFrame(),
                            player.CurrentAnimation());
    EXPECT_FALSE(landed.active);
    EXPECT_FALSE(b.touchingPlayer);
    EXPECT_EQ(b.liveMinions, 2);
    // The player blinking: the body is refused, so the minions are counted.
    b.liveMinions = 7;
    HitRecord blinking{};
    blinking.invincibleTime = 20;
    EXPECT_FALSE(b.AttackPlayer(blinking, 1, TruncToInt(b.x), FLOOR_FEET, player.CurrentFrame(),
                                player.CurrentAnimation())
                     .active);
    EXPECT_EQ(b.liveMinions, 2);
}

TEST_F(BossTest, TheDefeatExplodesFlashesAndEndsWhenNothingOfItIsLeft)
{
    Boss &b = Waiting();
    b.ChangeState(STATE_IDLE);
    Frame();
    GameRandomState.state = 12345;
    Draws draws{12345};
    std::vector<int> explodedAt, flashAt, blastAt;
    std::vector<int32_t> strengths;
    Defeat();
    EXPECT_EQ(b.CurrentAnimationNumber(), 5000);
    EXPECT_TRUE(Called(Play(COMMON_BASE + 7))) << "bossdead";
    EXPECT_FALSE(b.bodyHit.active);
    EXPECT_FALSE(b.hidden);
    int deadAt = -1;
    int goneAt = -1;
    for (int t = 1; t <= 361; ++t) {
        RunState.flashRequested = false;
        const int before = [&] {
            int n = 0;
            for (const EffectSlot &e : b.commonEffects) n += e.active ? 1 : 0;
            return n;
        }();
        if (Frame() && goneAt < 0) goneAt = t;
        int after = 0;
        const EffectSlot *fresh = nullptr;
        for (const EffectSlot &e : b.commonEffects) {
            after += e.active ? 1 : 0;
            if (e.active && e.age == 1) fresh = &e;
        }
        if (after > before || fresh != nullptr) {
            explodedAt.push_back(t);
            ASSERT_NE(fresh, nullptr);
            const int32_t dx = draws.Next() % 48 - 24;
            const int32_t dy = draws.Next() % 56 - 8;
            EXPECT_EQ(fresh->x, b.x + static_cast<float>(dx)) << t;
            EXPECT_EQ(fresh->y, b.y - static_cast<float>(dy)) << t;
            EXPECT_EQ(fresh->anim, 1);
            EXPECT_EQ(fresh->lifetime, EXPLOSION_FRAMES);
            EXPECT_TRUE(Called(Play(COMMON_BASE + 9))) << "bomb3";
        }
        if (RunState.flashRequested) {
            flashAt.push_back(t);
            strengths.push_back(RunState.flashColor[3]);
            EXPECT_EQ(RunState.flashColor[0], 255);
        }
        if (Called(Play(COMMON_BASE + 8))) blastAt.push_back(t);
        if (b.GetStateNo() == STATE_DEAD && deadAt < 0) deadAt = t;
        if (t < 361) { ASSERT_EQ(b.GetStateNo(), STATE_DYING) << t; }
    }
    std::vector<int> expectedBlasts;
    for (int t = 63; t <= 279; t += 9) expectedBlasts.push_back(t);
    EXPECT_EQ(explodedAt, expectedBlasts);
    EXPECT_EQ(explodedAt.size(), 25u);
    EXPECT_EQ(GameRandomState.state, draws.state) << "two draws per explosion, 50 in all";
    ASSERT_FALSE(flashAt.empty());
    EXPECT_EQ(flashAt.front(), 270);
    for (size_t i = 0; i < strengths.size(); ++i) EXPECT_EQ(strengths[i], static_cast<int32_t>(i) * 8);
    EXPECT_GE(strengths[302 - 270], 255) << "full white from timer 302";
    EXPECT_EQ(blastAt, std::vector<int>{276});
    EXPECT_EQ(deadAt, 361);
    EXPECT_TRUE(b.hidden);
    // The last explosion (timer 279) is long over and the change clears the
    // slots: the boss is done in the same frame.
    EXPECT_EQ(goneAt, 361);
}

TEST_F(BossTest, ASeveredBossShowsOnlyItsHalvesWhichDriftTenFramesAndVanishAtTheEnd)
{
    Boss &b = Waiting();
    Defeat(true);
    EXPECT_TRUE(b.hidden) << "from its first frame";
    const ProjectileSlot &back = b.projectiles[0];
    const ProjectileSlot &front = b.projectiles[1];
    ASSERT_TRUE(back.active);
    ASSERT_TRUE(front.active);
    EXPECT_EQ(back.kind, 5300);
    EXPECT_EQ(front.kind, 5301);
    EXPECT_EQ(b.effectAnimations[back.anim].number, 5300);
    EXPECT_EQ(b.effectAnimations[front.anim].number, 5301);
    EXPECT_FALSE(back.hit.active) << "halves never hurt";
    EXPECT_EQ(back.facing, -1);
    // Drawn once already: one step apart from the body, drifting apart.
    const float bodyX = b.x;
    std::vector<float> backXs = {back.x};
    for (int t = 1; t <= 20; ++t) {
        Frame();
        ASSERT_TRUE(b.hidden);
        backXs.push_back(back.x);
    }
    // Facing left, the back half's -1.0 takes it right, braking by 0.05.
    EXPECT_GT(backXs[9], bodyX);
    EXPECT_LT(front.x, bodyX);
    EXPECT_EQ(backXs[10], backXs[20]) << "stopped from timer 10";
    EXPECT_NE(backXs[9], backXs[8]);
    // They stay until the defeat ends.
    while (b.GetStateNo() == STATE_DYING) {
        ASSERT_TRUE(back.active);
        Frame();
    }
    EXPECT_FALSE(back.active);
    EXPECT_FALSE(front.active);
}

TEST_F(BossTest, ADefeatWithLiveMinionsShowsTheirPicturesAndSendsThemToTheirOwnDefeat)
{
    Boss &b = Waiting();
    b.SpawnMinion(0);
    b.SpawnMinion(2);
    b.SpawnMinion(1);
    // The count the last attack test left.
    b.AttackPlayer(HitRecord{}, 1, TruncToInt(b.x) + 200, FLOOR_FEET, 0, Animation{});
    ASSERT_EQ(b.liveMinions, 3);
    Defeat(true);
    EXPECT_EQ(b.CurrentAnimationNumber(), 5010);
    for (BossMinion *m : b.minions)
        if (m != nullptr) { EXPECT_EQ(m->GetStateNo(), STATE_DYING); }
    EXPECT_EQ(b.effectAnimations[b.projectiles[0].anim].number, 5310);
    EXPECT_EQ(b.effectAnimations[b.projectiles[1].anim].number, 5311);
    // Only on timer 0.
    b.minions[0]->stateNo = 0;
    Frame();
    EXPECT_EQ(b.minions[0]->GetStateNo(), 0);
}

TEST_F(BossTest, TheGameSceneRunsMovesAndDeletesTheMinions)
{
    auto scene = std::make_unique<GameScene>();
    for (int f = 0; f < 150; ++f) scene->Update();
    // In the arena with the fight on: the boss comes at the end of a frame.
    RunState.progress = 3;
    RunState.bossGauge = true;
    scene->Update();
    ASSERT_FALSE(RunState.freeze);
    ASSERT_NE(scene->boss, nullptr);
    Boss &b = *scene->boss;
    b.SpawnMinion(0);
    b.SpawnMinion(2);   // stands still at first
    BossMinion &moving = *b.minions[1];
    moving.x = b.x - 64.0f;
    moving.vx = 2.0f;
    const float startX = moving.x;
    scene->Update();
    EXPECT_EQ(moving.x, startX + 2.0f) << "moved through the map";
    // A finished minion is deleted by the scene, the others stay.
    b.minions[0]->finished = true;
    scene->Update();
    EXPECT_FALSE(b.MinionAlive(0));
    EXPECT_TRUE(b.MinionAlive(1));
    // A finished boss goes with its minions and releases its sheet (away
    // from the arena, so no new one comes).
    b.finished = true;
    const std::string sheet = "ReleaseGraph " + std::to_string(b.sheet);
    RunState.progress = 2;
    CallLog.calls.clear();
    scene->Update();
    EXPECT_EQ(scene->boss, nullptr);
    EXPECT_EQ(QnGameTest::CallsNamed({"ReleaseGraph"}), std::vector<std::string>{sheet});
}
