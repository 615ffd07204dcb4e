// The enemy core and its hits in the recording program of the game scene:
// enemies made from a small hand-made table (one frame with one box per
// animation), updated with a camera the test moves, hits handed in as the
// game scene hands them, and the engine calls (the shared sounds) recorded.
// Covered: the kinds' construction values, the hit response and the blink,
// dying with its explosions and drops, parking and the way back, the items,
// and which strokes and attacks land.

#include "GameEnemy.h"
#include "GamePlayer.h"
#include "GameRandom.h"
#include "GameRunState.h"
#include "QnGameCharacterSupport.h"
#include "QnGameRecordingEngine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using QnGameTest::CallLog;

namespace {

constexpr int COMMON_BASE = 700;   // CommonSounds entry i is handle 700 + i
constexpr int32_t EXPLOSION_FRAMES = 12;

// Animation n: one frame of 4 ticks with one box 16 wide and 16 high
// standing on the position.
Animation OneBoxAnimation(int32_t number)
{
    Animation a{};
    a.number = number;
    a.frames[0] = {0, 0, 4};
    a.frames[1] = {FRAME_LIST_END, 0, 1};
    a.boxes[0][0] = {-8, -16, 8, 0};
    a.totalTime = 5;
    return a;
}

struct KindTable {
    Animation animations[ANIMATION_SLOT_COUNT]{};
    int32_t sounds[CHARACTER_SOUND_COUNT]{};
    explicit KindTable(std::vector<int32_t> numbers = {0, 1, 2, 3, 4, 10, 5000, 5300, 5301})
    {
        // Slots past the list hold no number a test asks for.
        for (Animation &a : animations) a.number = -1;
        for (size_t i = 0; i < numbers.size(); ++i) animations[i] = OneBoxAnimation(numbers[i]);
        sounds[0] = 900;
    }
};

class EnemyTest : public testing::Test {
protected:
    void SetUp() override
    {
        QnGameTest::ResetRecordingEngine();
        RunState = {};
        ResetRunState();
        for (int i = 0; i < COMMON_SOUND_COUNT; ++i) CommonSounds.handles[i] = COMMON_BASE + i;
        CommonEffects = {};
        CommonEffects.animations[1] = OneBoxAnimation(1);
        CommonEffects.animations[1].totalTime = EXPLOSION_FRAMES;
        GameRandomState.state = 1;
    }
    void TearDown() override
    {
        RunState = {};
        CommonSounds = {};
        CommonEffects = {};
        GameRandomState.state = 1;
    }
    std::unique_ptr<Enemy> Make(int32_t kind, int32_t row = 3, int32_t column = 5, int32_t x = 160, int32_t y = 200,
                                int32_t facing = 1)
    {
        return std::make_unique<Enemy>(kind, row, column, 7, table.animations, table.sounds, x, y, facing);
    }
    // One frame of the enemy with the player at (px, py); its effects age
    // as the game scene's drawing ages them.
    bool Frame(Enemy &e, float px = 100.0f, float py = 200.0f)
    {
        const bool finished = e.Update(1, 1, px, py, camX, camY, 0, 0);
        e.DrawCharacter(camX, camY);
        e.DrawCommonEffects(e.commonEffects, CommonEffects, camX, camY);
        return finished;
    }
    static HitRecord Stroke(int32_t damage, int32_t attackId, int32_t priority = 1)
    {
        return QnGameTest::StrokeHit(damage, attackId, priority);
    }
    static int Active(const EffectSlot (&table)[CHARACTER_SLOT_COUNT])
    {
        int n = 0;
        for (const EffectSlot &e : table) n += e.active ? 1 : 0;
        return n;
    }
    static bool Played(int common)
    {
        for (const std::string &c : CallLog.calls)
            if (c == "PlaySoundHandle " + std::to_string(COMMON_BASE + common) + ",1,1") return true;
        return false;
    }
    // Kills the enemy with a stroke and runs it until it leaves state 5200;
    // returns the frames that took (the killing frame is frame 0).
    int KillAndDie(Enemy &e)
    {
        Frame(e);
        e.pendingHit = Stroke(e.life, 90 + e.kind);
        int frame = 0;
        for (; frame < 40; ++frame) {
            Frame(e);
            if (e.GetStateNo() != STATE_DYING) break;
        }
        return frame;
    }

    KindTable table;
    int32_t camX = 0;
    int32_t camY = 0;
};

} // namespace

TEST_F(EnemyTest, EveryKindIsMadeWithItsOwnValues)
{
    const struct {
        int32_t kind;
        float ay;
        int32_t offsetX, offsetY, cellWidth, cellHeight, height, backWidth, frontWidth;
        bool gravityOn, ignoreMap;
        int32_t life, facing, solidKind, animation;
    } cases[] = {
        {1, 0.4f, -8, -15, 16, 16, 16, 8, 8, true, false, 0, 1, 0, 1},
        {2, 0.4f, -8, -15, 16, 16, 16, 8, 8, true, false, 0, 1, 0, 2},
        {3, 0.4f, -8, -15, 16, 16, 8, 4, 4, true, false, 0, 1, 0, 3},
        {4, 0.4f, -8, -15, 16, 16, 16, 8, 8, true, false, 0, 1, 0, 4},
        {5, 0.0f, -24, -39, 48, 48, 24, 8, 8, false, true, 6, -1, 0, 0},
        {6, 0.2f, -24, -39, 48, 48, 24, 4, 4, true, false, 6, -1, 0, 0},
        {7, 0.4f, -40, -79, 80, 96, 56, 8, 8, true, false, 32, -1, 0, 0},
        {8, 0.4f, -32, -47, 64, 64, 32, 8, 8, true, false, 8, -1, 0, 0},
        {9, 0.4f, -32, -47, 64, 64, 32, 8, 8, true, false, 8, -1, 0, 0},
        {10, 0.2f, -24, -39, 48, 48, 16, 8, 8, false, false, 2, -1, 0, 0},
        {11, 0.2f, -24, -39, 48, 48, 16, 8, 8, false, false, 2, -1, 0, 0},
        {12, 0.2f, -24, -39, 48, 48, 16, 8, 8, false, false, 2, -1, 0, 10},
        {13, 0.0f, -24, -39, 48, 48, 16, 8, 8, false, true, 4, -1, 0, 0},
        {14, 0.0f, -32, -47, 64, 64, 32, 8, 8, false, true, 8, -1, 0, 0},
        {15, 0.2f, -24, -39, 48, 48, 32, 8, 8, true, false, 6, -1, 0, 0},
        {16, 0.4f, -40, -79, 80, 96, 56, 8, 8, true, false, 12, -1, 0, 0},
        {17, 0.0f, -32, -47, 64, 64, 24, 8, 8, false, true, 10, -1, 0, 0},
        {18, 0.2f, -16, -23, 32, 32, 16, 16, 16, false, false, 0, 1, 1, 0},
        {19, 0.5f, -32, -47, 64, 64, 32, 8, 8, true, false, 8, -1, 0, 0},
        {20, 0.5f, -40, -79, 80, 96, 40, 8, 8, true, false, 16, -1, 0, 0},
        {21, 0.5f, -24, -39, 48, 48, 24, 8, 8, true, false, 10, -1, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        const auto e = Make(c.kind, 4, 9, 304, 143, -1);
        EXPECT_EQ(e->kind, c.kind);
        EXPECT_EQ(e->ay, c.ay);
        EXPECT_EQ(e->offsetX, c.offsetX);
        EXPECT_EQ(e->offsetY, c.offsetY);
        EXPECT_EQ(e->cellWidth, c.cellWidth);
        EXPECT_EQ(e->cellHeight, c.cellHeight);
        EXPECT_EQ(e->height, c.height);
        EXPECT_EQ(e->backWidth, c.backWidth);
        EXPECT_EQ(e->frontWidth, c.frontWidth);
        EXPECT_EQ(e->gravityOn, c.gravityOn);
        EXPECT_EQ(e->ignoreMap, c.ignoreMap);
        EXPECT_EQ(e->GetLife(), c.life);
        EXPECT_EQ(e->GetMaxLife(), c.life);
        EXPECT_EQ(e->facing, c.facing);
        EXPECT_EQ(e->solidKind, c.solidKind);
        EXPECT_EQ(e->CurrentAnimationNumber(), c.animation);
        EXPECT_EQ(e->respawns, c.kind > 4) << "items never come back once taken";
        EXPECT_EQ(e->x, 304.0f);
        EXPECT_EQ(e->y, 143.0f);
        EXPECT_EQ(e->spawnX, 304);
        EXPECT_EQ(e->sheet, 7);
        EXPECT_EQ(e->effectGraph, 7);
        EXPECT_EQ(e->sounds[0], 900);
        EXPECT_EQ(e->effectOriginX, c.offsetX);
        EXPECT_EQ(e->effectCellHeight, c.cellHeight);
        EXPECT_FALSE(e->bodyHit.active);
    }
    // Spawned: never comes back.
    EXPECT_FALSE(Make(8, 0, 0)->respawns);
    EXPECT_TRUE(Make(8, 0, 1)->respawns);
    // Nine lives: a life placed in the map is a stock item.
    RunState.nineLives = true;
    const auto item = Make(1);
    EXPECT_EQ(item->kind, 2);
    EXPECT_EQ(item->CurrentAnimationNumber(), 2);
}

TEST_F(EnemyTest, UnknownKindsAndMissingAnimationsAreHarmless)
{
    for (int32_t kind : {0, 22, -3}) {
        SCOPED_TRACE(kind);
        const auto e = Make(kind);
        EXPECT_EQ(e->height, 0);
        EXPECT_EQ(e->GetLife(), 0);
        EXPECT_EQ(e->ay, 0.0f);
        CallLog.calls.clear();
        for (int f = 0; f < 30; ++f) EXPECT_FALSE(Frame(*e));
        EXPECT_EQ(e->x, 160.0f);
        EXPECT_FALSE(e->bodyHit.active);
        EXPECT_TRUE(QnGameTest::CallsNamed({"PlaySoundHandle"}).empty());
    }
    // Kind 12's table without animation 10 keeps the first slot.
    KindTable bare({0, 5000});
    table = bare;
    EXPECT_EQ(Make(12)->CurrentAnimationNumber(), 0);
}

TEST_F(EnemyTest, AHitTakesLifePlaysTheHitSoundAndBlinksWhiteFor19Frames)
{
    const auto e = Make(6);
    Frame(*e);
    CallLog.calls.clear();
    e->pendingHit = Stroke(2, 5);
    RunState.frameCounter = 0;
    Frame(*e);
    EXPECT_EQ(e->GetLife(), 4);
    EXPECT_TRUE(Played(2));
    EXPECT_EQ(e->GetStateNo(), 0) << "kind 6 does not stagger";
    EXPECT_FALSE(e->pendingHit.active);
    std::vector<bool> white = {e->tinted};
    for (int f = 1; f < 24; ++f) {
        RunState.frameCounter = f;
        Frame(*e);
        white.push_back(e->tinted);
    }
    for (int f = 0; f < 24; ++f) EXPECT_EQ(white[f], f < 19 && f % 4 < 2) << f;
    EXPECT_EQ(e->invertTint[0], 255);
    EXPECT_EQ(e->addTint[2], 255);

    // No damage: the blink, no sound.
    CallLog.calls.clear();
    e->pendingHit = Stroke(0, 6);
    Frame(*e);
    EXPECT_EQ(e->GetLife(), 4);
    EXPECT_EQ(e->pendingHit.invincibleTime, 19);
    EXPECT_FALSE(Played(2));
    // A hit of no attack stops the blink and does nothing else.
    e->pendingHit = Stroke(3, 0);
    RunState.frameCounter = 0;
    Frame(*e);
    EXPECT_EQ(e->GetLife(), 4);
    EXPECT_EQ(e->pendingHit.invincibleTime, 0);
    EXPECT_FALSE(e->tinted);
}

TEST_F(EnemyTest, AStaggeringKindIsHurtByAWoundButDiesOfAKillingBlow)
{
    for (int32_t kind : {8, 9}) {
        SCOPED_TRACE(kind);
        const auto wounded = Make(kind);
        Frame(*wounded);
        wounded->staggers = true;
        wounded->pendingHit = Stroke(3, 4);
        wounded->pendingHit.knockbackX = -2.0f;
        Frame(*wounded);
        EXPECT_EQ(wounded->GetStateNo(), STATE_HURT);
        EXPECT_EQ(wounded->CurrentAnimationNumber(), 5000);
        EXPECT_EQ(wounded->vx, -2.0f) << "pushed backwards";
        EXPECT_FALSE(wounded->staggers) << "cleared every frame";
        // After hurtTime frames it goes to its landing state, which, on the
        // ground, lands it at once.
        int frames = 0;
        for (; frames < 30 && wounded->GetStateNo() == STATE_HURT; ++frames) Frame(*wounded);
        EXPECT_EQ(frames, 11) << "timer 11 > hurtTime 10";
        EXPECT_EQ(wounded->prevStateNo, STATE_IN_AIR);
        EXPECT_EQ(wounded->GetStateNo(), STATE_IDLE);

        const auto killed = Make(kind);
        Frame(*killed);
        killed->staggers = true;
        killed->pendingHit = Stroke(8, 4);
        Frame(*killed);
        EXPECT_EQ(killed->GetStateNo(), STATE_DYING);
    }
}

TEST_F(EnemyTest, DyingExplodesOnTimer10EndsOnTimer21AndTheDeadLeaveWhenTheirSlotsEnd)
{
    for (const auto &[kind, explosions] : {std::pair{6, 1}, std::pair{7, 4}}) {
        SCOPED_TRACE(kind);
        const auto e = Make(kind, 0, 0);
        Frame(*e);
        e->pendingHit = Stroke(e->life, 33);
        std::vector<int> explodedAt, bombAt;
        int deadAt = -1, finishedAt = -1;
        for (int frame = 0; frame < 60 && finishedAt < 0; ++frame) {
            CallLog.calls.clear();
            const int before = Active(e->commonEffects);
            const bool finished = Frame(*e);
            if (Active(e->commonEffects) > before) explodedAt.push_back(frame);
            if (Played(3)) bombAt.push_back(frame);
            if (deadAt < 0 && e->GetStateNo() == STATE_DEAD) deadAt = frame;
            if (e->GetStateNo() == STATE_DYING) {
                EXPECT_FALSE(e->bodyHit.active);
                EXPECT_TRUE(e->frozen);
            }
            if (finished) finishedAt = frame;
        }
        EXPECT_EQ(explodedAt, std::vector<int>{10});
        EXPECT_EQ(bombAt, std::vector<int>{10});
        EXPECT_EQ(deadAt, 21);
        EXPECT_FALSE(e->frozen);
        // The explosions of frame 10 last 12 frames.
        EXPECT_EQ(finishedAt, 10 + EXPLOSION_FRAMES);
    }
    // The four explosions of a tall body, around its middle.
    const auto tall = Make(7, 0, 0);
    Frame(*tall);
    tall->pendingHit = Stroke(tall->life, 34);
    for (int frame = 0; frame <= 10; ++frame) Frame(*tall);
    std::vector<std::pair<float, float>> at;
    for (const EffectSlot &s : tall->commonEffects)
        if (s.active) at.emplace_back(s.x, s.y);
    EXPECT_EQ(at, (std::vector<std::pair<float, float>>{{144, 200}, {176, 200}, {144, 168}, {176, 168}}));

    // Cut in two: the halves drift apart and only they show.
    const auto severed = Make(8, 0, 0);
    Frame(*severed);
    severed->pendingHit = Stroke(8, 35);
    severed->pendingHit.severs = true;
    severed->Update(1, 1, 100.0f, 200.0f, camX, camY, 0, 0);   // not yet drawn, so not yet moved
    ASSERT_EQ(Active(severed->effects), 2);
    const EffectSlot &back = severed->effects[0];
    const EffectSlot &front = severed->effects[1];
    EXPECT_EQ(back.anim, 7);
    EXPECT_EQ(front.anim, 8);
    EXPECT_EQ(back.vx, -1.0f);
    EXPECT_EQ(back.ax, 0.05f);
    EXPECT_EQ(front.vx, 1.0f);
    EXPECT_EQ(front.ax, -0.05f);
    EXPECT_EQ(back.lifetime, 20);
    for (int frame = 1; frame <= 20; ++frame) {
        Frame(*severed);
        ASSERT_TRUE(severed->hidden) << frame;
    }

    // A flying projectile keeps a dead enemy, hidden and harmless.
    const auto shooter = Make(7, 0, 0);   // a kind with no projectile logic of its own
    shooter->projectiles[3].active = true;
    KillAndDie(*shooter);
    for (int f = 0; f < 30; ++f) {
        ASSERT_FALSE(Frame(*shooter));
        EXPECT_TRUE(shooter->hidden);
        EXPECT_FALSE(shooter->bodyHit.active);
    }
    shooter->projectiles[3].active = false;
    EXPECT_TRUE(Frame(*shooter));
}

TEST_F(EnemyTest, OneDeathInEightDropsAnItemAndTheTenthOfAFreshRunDropsASmallHeal)
{
    // Draws from state 1: 41, 18467, 6334, 26500, 19169, 15724, 11478, 29358,
    // 26962, 24464 (% 8 = 0), then 5705 (% 100 = 5).
    for (int death = 1; death <= 10; ++death) {
        SCOPED_TRACE(death);
        const auto e = Make(8, 2, 2);
        Frame(*e);
        e->pendingHit = Stroke(8, 50);
        Generater request{};
        for (int frame = 0; frame <= 21; ++frame) {
            Frame(*e);
            if (frame == 21) request = e->GetSpawnRequest();
        }
        if (death < 10) {
            EXPECT_EQ(request.kind, 0);
        } else {
            EXPECT_EQ(request.kind, 3);
            EXPECT_EQ(request.x, 160);
            EXPECT_EQ(request.y, 200 - 16);
            EXPECT_EQ(request.facing, 1);
        }
    }
}

TEST_F(EnemyTest, AParkedEnemyComesBackRefilledOnlyAfterItsSpawnPointLeftTheView)
{
    const auto e = Make(8);
    Frame(*e);
    e->life = 3;
    e->counters[0] = 7;
    e->x = 900.0f;   // carried out of the view
    Frame(*e);
    e->facing = -1;
    EXPECT_EQ(e->GetStateNo(), STATE_PARKED);
    EXPECT_EQ(e->x, 160.0f);
    EXPECT_EQ(e->y, 200.0f);
    EXPECT_EQ(e->counters[0], 0);
    EXPECT_TRUE(e->hidden);
    // Its spawn point is still in view: it stays parked.
    for (int f = 0; f < 5; ++f) Frame(*e);
    EXPECT_EQ(e->GetStateNo(), STATE_PARKED);
    // The view moves away and back: it returns, refilled, facing the player.
    camX = 600;
    Frame(*e);
    EXPECT_TRUE(e->leftScreen);
    camX = 0;
    Frame(*e, 300.0f);
    EXPECT_EQ(e->GetStateNo(), STATE_IDLE);
    EXPECT_FALSE(e->hidden);
    EXPECT_EQ(e->GetLife(), 8);
    EXPECT_EQ(e->facing, 1) << "turned toward the player";

    // A spawned one never comes back.
    const auto spawned = Make(8, 0, 0);
    spawned->x = 900.0f;
    EXPECT_TRUE(Frame(*spawned));

    // One that parked while dying moves again when it comes back.
    const auto dying = Make(8);
    Frame(*dying);
    dying->pendingHit = Stroke(8, 9);
    Frame(*dying);
    ASSERT_TRUE(dying->frozen);
    dying->x = 900.0f;
    Frame(*dying);
    ASSERT_EQ(dying->GetStateNo(), STATE_PARKED);
    camX = 600;
    Frame(*dying);
    camX = 0;
    Frame(*dying);
    ASSERT_EQ(dying->GetStateNo(), STATE_IDLE);
    EXPECT_FALSE(dying->frozen);
    MapHitCheck move{};
    move.moveX = 2.0f;
    move.standingOn = -1.0f;
    dying->ApplyMove(move, 1.0f);
    EXPECT_EQ(dying->x, 162.0f);
}

TEST_F(EnemyTest, ADroppedItemShows120FramesBlinksThenIsGoneAfter180)
{
    const auto drop = Make(3, 0, 0);
    std::vector<int> hiddenAt;
    int goneAt = -1;
    for (int frame = 0; frame < 200 && goneAt < 0; ++frame) {
        if (Frame(*drop)) goneAt = frame;
        if (frame == 0) {
            EXPECT_EQ(drop->vy, -2.0f) << "it hops";
            EXPECT_TRUE(drop->airborne);
        }
        if (drop->hidden && goneAt < 0) hiddenAt.push_back(frame);
    }
    EXPECT_EQ(goneAt, 181);
    EXPECT_EQ(hiddenAt.front(), 121);
    for (int frame : hiddenAt) EXPECT_TRUE(frame > 120 && frame % 4 < 2) << frame;
    // A placed item never expires.
    const auto placed = Make(3);
    for (int frame = 0; frame < 300; ++frame) ASSERT_FALSE(Frame(*placed));
}

TEST_F(EnemyTest, PickingUpLivesAndStockItemsUpToNine)
{
    const struct {
        int32_t kind;
        int32_t lives, items;
        int32_t livesAfter, itemsAfter;
        bool sound;
    } cases[] = {
        {1, 2, 0, 3, 0, true}, {1, 9, 0, 9, 0, false}, {2, 2, 4, 2, 5, true}, {2, 2, 9, 2, 9, false},
        {3, 2, 0, 2, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.lives << " " << c.items);
        RunState.lives = c.lives;
        RunState.items = c.items;
        const auto item = Make(c.kind);
        Frame(*item);
        CallLog.calls.clear();
        item->touchingPlayer = true;
        EXPECT_TRUE(Frame(*item)) << "taken and gone";
        EXPECT_EQ(RunState.lives, c.livesAfter);
        EXPECT_EQ(RunState.items, c.itemsAfter);
        EXPECT_EQ(Played(0), c.sound);
    }
}

TEST_F(EnemyTest, HealsComeThroughTheTouchAndOnlyBelowFullLifeWithoutNineLives)
{
    Player player(160, 200, 1);
    const Animation body = OneBoxAnimation(0);
    auto touch = [&](Enemy &item) { return item.AttackPlayer(HitRecord{}, 1, 160, 200, 0, body); };
    const struct {
        int32_t kind, life;
        bool nineLives;
        int32_t lifeAfter;
    } cases[] = {{3, 10, false, 12}, {4, 10, false, 18}, {4, 25, false, 28}, {4, 28, false, 28}, {3, 10, true, 10}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.life << " " << c.nineLives);
        RunState.nineLives = c.nineLives;
        player.life = c.life;
        const auto item = Make(c.kind);
        player.ReceiveHit(touch(*item));
        EXPECT_EQ(player.GetLife(), c.lifeAfter);
        EXPECT_TRUE(item->touchingPlayer);
    }
    // Out of reach: nothing.
    const auto distant = Make(4, 3, 5, 400);
    EXPECT_FALSE(touch(*distant).active);
    EXPECT_FALSE(distant->touchingPlayer);
}

TEST_F(EnemyTest, AStrokeHitsEveryBodyItTouchesOnceAndTheNextStrokeHitsAgain)
{
    std::vector<std::unique_ptr<Enemy>> three;
    for (int32_t x : {150, 160, 170}) {
        three.push_back(Make(8, 3, 5, x));
        Frame(*three.back());
    }
    ProjectileSlot stroke{};
    stroke.active = true;
    stroke.facing = 1;
    stroke.x = 160.0f;
    stroke.y = 200.0f;
    stroke.hit = Stroke(1, 11);
    const Animation strokeShape = OneBoxAnimation(200);
    auto strike = [&] {
        for (auto &e : three) e->TakeProjectileHit(stroke, strokeShape);
    };
    strike();
    for (auto &e : three) EXPECT_TRUE(e->pendingHit.active);
    for (auto &e : three) Frame(*e);
    for (auto &e : three) EXPECT_EQ(e->GetLife(), 7);
    // The same stroke on the next frame: nothing.
    strike();
    for (auto &e : three) EXPECT_FALSE(e->pendingHit.active);
    // The next stroke hits again while the blink runs.
    stroke.hit.attackId = 12;
    strike();
    for (auto &e : three) {
        EXPECT_GT(e->pendingHit.invincibleTime, 0);
        EXPECT_TRUE(e->pendingHit.active);
    }
    // Never hit: an item, a harmless body, an untouchable one.
    stroke.hit.attackId = 13;
    const auto item = Make(3);
    Frame(*item);
    const auto harmless = Make(8);
    Frame(*harmless);
    harmless->bodyHit.active = false;
    const auto untouchable = Make(8);
    Frame(*untouchable);
    untouchable->untouchable = true;
    for (Enemy *e : {item.get(), harmless.get(), untouchable.get()}) {
        e->TakeProjectileHit(stroke, strokeShape);
        EXPECT_FALSE(e->pendingHit.active) << e->kind;
    }
}

TEST_F(EnemyTest, TheBodyLandsBeforeProjectilesAndInvincibilityLetsOnlyPriorityZeroThrough)
{
    const Animation body = OneBoxAnimation(0);
    const auto e = Make(8);
    Frame(*e);
    // A projectile of its own over the player too.
    e->effectAnimations[20] = OneBoxAnimation(30);
    ProjectileSlot &shot = e->projectiles[4];
    shot.active = true;
    shot.facing = 1;
    shot.anim = 20;
    shot.x = 160.0f;
    shot.y = 200.0f;
    shot.hit = Stroke(3, 1, 1);
    HitRecord none{};
    HitRecord landed = e->AttackPlayer(none, 1, 160, 200, 0, body);
    EXPECT_EQ(landed.damage, 4) << "the body's hit";
    EXPECT_FALSE(shot.hitLanded);
    e->x = 400.0f;   // the body out of reach, the projectile still on her
    landed = e->AttackPlayer(none, 1, 160, 200, 0, body);
    EXPECT_EQ(landed.damage, 3) << "the projectile's";
    EXPECT_TRUE(shot.hitLanded);
    // While the player blinks only priority 0 lands.
    HitRecord blinking{};
    blinking.invincibleTime = 30;
    shot.hitLanded = false;
    EXPECT_FALSE(e->AttackPlayer(blinking, 1, 160, 200, 0, body).active);
    EXPECT_FALSE(shot.hitLanded);
    shot.hit.priority = 0;
    EXPECT_TRUE(e->AttackPlayer(blinking, 1, 160, 200, 0, body).active);
    EXPECT_TRUE(shot.hitLanded);
    e->x = 160.0f;

    // Two enemies in one frame, the pending hit read again for the second:
    // the second is refused.
    Player player(160, 200, 1);
    const auto second = Make(8);
    Frame(*second);
    player.ReceiveHit(e->AttackPlayer(player.GetPendingHit(), 1, 160, 200, 0, body));
    EXPECT_TRUE(player.GetPendingHit().active);
    EXPECT_EQ(player.GetPendingHit().invincibleTime, 60) << "its counter, copied at once";
    EXPECT_FALSE(second->AttackPlayer(player.GetPendingHit(), 1, 160, 200, 0, body).active);
    EXPECT_TRUE(second->touchingPlayer);
}
