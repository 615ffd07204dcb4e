// Characters without drawing: slot filling, life, the state frame, the view
// tests, ApplyMove on hand-made records, and other characters as blocks and
// platforms through the game scene's movement protocol on small painted
// maps.

#include "GameCharacter.h"
#include "GameRunState.h"

#include "QnGameCharacterSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using QnGameTest::Obstacle;
using QnGameTest::ObstacleSlots;
using QnGameTest::PaintedStage;
using QnGameTest::RunMoveProtocol;

namespace {

// A character with a handler table of its own, as every derived class has:
// state 1 moves on to state 2 at once, state 2 only notes that it ran.
class ScriptedCharacter : public Character {
public:
    void ChangeState(int32_t n) { ChangeStateOf(*this, n); }
    void DispatchState()
    {
        handled.push_back(std::to_string(stateNo) + "@" + std::to_string(timer));
        if (stateNo == 1) ChangeState(2);
    }
    void Update() { StepStateFrame(*this); }
    std::vector<std::string> handled;
};

std::unique_ptr<Character> Body(float x, float y, int back, int front, int height, int facing = 1)
{
    auto c = std::make_unique<Character>();
    c->x = x;
    c->y = y;
    c->backWidth = back;
    c->frontWidth = front;
    c->height = height;
    c->facing = facing;
    return c;
}

template <typename T>
bool SameBytes(const T &a, const T &b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

// ---- Slots, life, the state frame, the view ----

TEST(GameCharacterSlots, FullTablesDropTheRequest)
{
    auto c = std::make_unique<Character>();
    for (int i = 0; i < CHARACTER_SLOT_COUNT; ++i) {
        c->SpawnEffect(i, 0, false, 0, 0, 0, 0, 1, 0, 10);
        c->SpawnSheetEffect(i, 0, false, 0, 0, 0, 0, 1, 0, 10);
        EXPECT_EQ(c->StartProjectile(100 + i), i);
    }
    auto before = std::make_unique<Character>(*c);
    c->SpawnEffect(99, 99, true, 1, 1, 1, 1, -1, 3, 5);
    c->SpawnSheetEffect(99, 99, true, 1, 1, 1, 1, -1, 3, 5);
    EXPECT_EQ(c->StartProjectile(7), -1);
    EXPECT_TRUE(SameBytes(c->effects, before->effects));
    EXPECT_TRUE(SameBytes(c->sheetEffects, before->sheetEffects));
    EXPECT_TRUE(SameBytes(c->projectiles, before->projectiles));

    // A freed slot in the middle is the next one taken.
    c->effects[12].active = false;
    c->SpawnEffect(-4, 7, true, 1.5f, 2, 3, 4, -1, 6, 9);
    const EffectSlot &e = c->effects[12];
    EXPECT_TRUE(e.active);
    EXPECT_EQ(e.x, -4.0f);
    EXPECT_EQ(e.y, 7.0f);
    EXPECT_EQ(e.vx, 1.5f);
    EXPECT_EQ(e.facing, -1);
    EXPECT_EQ(e.anim, 6);
    EXPECT_EQ(e.lifetime, 9);
    EXPECT_EQ(e.age, 0);
    c->ClearSlots();
    for (int i = 0; i < CHARACTER_SLOT_COUNT; ++i)
        EXPECT_FALSE(c->effects[i].active || c->sheetEffects[i].active || c->projectiles[i].active) << i;
}

TEST(GameCharacterSlots, SheetEffectFindsTheLastBodyAnimation)
{
    auto c = std::make_unique<Character>();
    for (int slot = 0; slot < ANIMATION_SLOT_COUNT; ++slot) c->animations[slot].number = 1000 + slot;
    c->animations[3].number = 50;
    c->animations[7].number = 50;
    c->SpawnSheetEffect(0, 0, false, 0, 0, 0, 0, 1, 50, 4);
    EXPECT_EQ(c->sheetEffects[0].anim, 7);
    // Unknown numbers keep what the slot held: 0 when never used, else the old index.
    c->SpawnSheetEffect(0, 0, false, 0, 0, 0, 0, 1, 12345, 4);
    EXPECT_TRUE(c->sheetEffects[1].active);
    EXPECT_EQ(c->sheetEffects[1].anim, 0);
    c->sheetEffects[0].active = false;
    c->SpawnSheetEffect(0, 0, false, 0, 0, 0, 0, 1, 12345, 4);
    EXPECT_EQ(c->sheetEffects[0].anim, 7);
}

TEST(GameCharacterSlots, ProjectileStartKeepsItsHit)
{
    auto c = std::make_unique<Character>();
    c->facing = -1;
    ProjectileSlot &p = c->projectiles[0];
    p.hit.damage = 9;
    p.hit.attackId = 4;
    p.hitLanded = true;
    p.x = 50;
    p.vx = 3;
    p.follow = true;
    p.anim = 8;
    p.step = 5;
    c->StartProjectile(600);
    EXPECT_TRUE(p.active);
    EXPECT_EQ(p.kind, 600);
    EXPECT_EQ(p.facing, -1);
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_EQ(p.vx, 0.0f);
    EXPECT_FALSE(p.follow);
    EXPECT_EQ(p.anim, 0);
    EXPECT_EQ(p.step, 0);
    EXPECT_EQ(p.hit.damage, 9);
    EXPECT_EQ(p.hit.attackId, 4);
    EXPECT_TRUE(p.hitLanded);
}

TEST(GameCharacterState, LifeHasACeilingButNoFloor)
{
    struct Case {
        int life, add, expected;
    } cases[] = {{3, -5, -2}, {3, 100, 28}, {27, 1, 28}, {-10, 4, -6}};
    for (const Case &k : cases) {
        auto c = std::make_unique<Character>();
        c->maxLife = 28;
        c->life = k.life;
        c->AddLife(k.add);
        EXPECT_EQ(c->GetLife(), k.expected) << k.life << " + " << k.add;
    }
}

TEST(GameCharacterState, ChangeStateRunsTheNewHandlerOnceThatFrame)
{
    auto c = std::make_unique<ScriptedCharacter>();
    c->stateNo = 1;
    c->timer = 9;
    c->Update();   // 1's handler changes to 2, which runs at once with timer 0
    EXPECT_EQ(c->handled, (std::vector<std::string>{"1@9", "2@0"}));
    EXPECT_EQ(c->GetStateNo(), 2);
    EXPECT_EQ(c->prevStateNo, 1);
    EXPECT_EQ(c->timer, 1);
    EXPECT_FALSE(c->stateEntered);
    c->Update();
    EXPECT_EQ(c->handled.back(), "2@1");
    EXPECT_EQ(c->handled.size(), 3u);

    // A change from outside the handlers (a pending hit) also skips the dispatch.
    c->handled.clear();
    c->ChangeState(7);
    c->Update();
    EXPECT_EQ(c->handled, (std::vector<std::string>{"7@0"}));
    EXPECT_EQ(c->timer, 1);
}

TEST(GameCharacterState, BoxEdgesAndTheView)
{
    auto c = Body(100.5f, 200, 8, 12, 32, 1);
    EXPECT_EQ(c->BackEdgeX(), 92.5f);
    EXPECT_EQ(c->FrontEdgeX(), 112.5f);
    EXPECT_EQ(c->LeftEdgeX(), 92.5f);
    EXPECT_EQ(c->RightEdgeX(), 112.5f);
    EXPECT_EQ(c->TopY(), 168.0f);
    EXPECT_EQ(c->BottomY(), 200.0f);
    EXPECT_EQ(c->ScreenEdgeAhead(40), 259);
    EXPECT_EQ(c->ScreenEdgeBehind(40), 60);
    c->facing = -1;
    EXPECT_EQ(c->LeftEdgeX(), 88.5f);
    EXPECT_EQ(c->RightEdgeX(), 108.5f);
    EXPECT_EQ(c->ScreenEdgeAhead(40), 60);
    EXPECT_EQ(c->ScreenEdgeBehind(40), 259);

    // A 64 x 64 cell with origin (-10, -47) against the view at (100, 50):
    // facing 1 it spans x - 10 .. x + 54, otherwise x - 54 .. x + 10.
    struct Case {
        float x, y;
        int facing;
        bool expected;
    } cases[] = {
        {430, 100, 1, true},       // left = camX + 320: touching counts
        {430.5f, 100, 1, false},
        {46, 100, 1, true},        // right = camX
        {45.5f, 100, 1, false},
        {89, 100, 1, true},
        {89, 100, -1, false},      // mirrored: right = 99
        {90, 100, -1, true},
        {474, 100, -1, true},      // mirrored: left = 420
        {474.5f, 100, -1, false},
        {200, 337, 1, true},       // top = camY + 240
        {200, 338, 1, false},
        {200, 33, 1, true},        // bottom = camY
        {200, 32, 1, false},
    };
    for (const Case &k : cases)
        EXPECT_EQ(Character::IsOnScreen(k.x, k.y, -10, -47, 64, 64, k.facing, 100, 50), k.expected)
            << k.x << "," << k.y << " facing " << k.facing;
}

// ---- ApplyMove on hand-made records ----

namespace {

MapHitCheck Record(float moveX, float moveY)
{
    MapHitCheck r{};
    r.moveX = moveX;
    r.moveY = moveY;
    r.airborne = -1.0f;      // "no change" unless a case says otherwise
    r.dropThrough = -1.0f;
    r.standingOn = -1.0f;
    return r;
}

} // namespace

TEST(GameCharacterMove, FrozenKeepsPositionButGetsEverythingElse)
{
    auto c = Body(50, 100, 8, 8, 32);
    c->frozen = true;
    c->airborne = true;
    c->vx = 1;
    c->ax = 0.25f;
    c->vy = 2;
    c->ay = 0.5f;
    MapHitCheck r = Record(3, 4);
    r.wallRight = 3.0f;
    r.wallLeft = 2.0f;
    r.hazard = 1.0f;
    c->ApplyMove(r, 1.0f);
    EXPECT_EQ(c->x, 50.0f);
    EXPECT_EQ(c->y, 100.0f);
    EXPECT_EQ(c->lastMoveX, 0.0f);
    EXPECT_EQ(c->vx, 1.25f);
    EXPECT_EQ(c->vy, 2.5f);
    EXPECT_EQ(c->wallFront, 3);
    EXPECT_EQ(c->wallBack, 2);
    EXPECT_TRUE(c->pendingHit.active);
    EXPECT_EQ(c->pendingHit.damage, 10);
}

TEST(GameCharacterMove, RecordFlags)
{
    // The record's airborne: 1.0 lifts a grounded character, 0.0 lands an
    // airborne one (vy 0), anything else leaves the flag.
    struct Case {
        bool airborne;
        float recordValue;
        bool expected;
        float vy;
    } cases[] = {
        {false, 1.0f, true, 3.0f}, {true, 0.0f, false, 0.0f}, {true, -1.0f, true, 3.45f},
        {false, -1.0f, false, 3.0f}, {true, 1.0f, true, 3.45f}, {false, 0.5f, false, 3.0f},
    };
    for (const Case &k : cases) {
        auto c = Body(50, 100, 8, 8, 32);
        c->airborne = k.airborne;
        c->vy = 3;
        c->ay = 0.45f;
        MapHitCheck r = Record(0, 0);
        r.airborne = k.recordValue;
        c->ApplyMove(r, 1.0f);
        EXPECT_EQ(c->airborne, k.expected) << k.airborne << " " << k.recordValue;
        EXPECT_EQ(c->vy, k.vy) << k.airborne << " " << k.recordValue;
    }

    // Gravity scales with the medium; a ceiling zeroes vy afterwards.
    auto c = Body(50, 100, 8, 8, 32);
    c->airborne = true;
    c->ay = 0.5f;
    c->ApplyMove(Record(0, 0), 0.5f);
    EXPECT_EQ(c->vy, 0.25f);
    c->gravityOn = false;
    c->ApplyMove(Record(0, 0), 1.0f);
    EXPECT_EQ(c->vy, 0.25f);
    c->gravityOn = true;
    MapHitCheck ceiling = Record(0, 0);
    ceiling.ceiling = 1.0f;
    c->ApplyMove(ceiling, 1.0f);
    EXPECT_EQ(c->vy, 0.0f);

    // Slope landing only when grounded; dropThrough only from exactly 1.0;
    // touching is rebuilt from standingOn every move.
    c->airborne = false;
    MapHitCheck r = Record(0, 0);
    r.landed = 2.0f;
    r.dropThrough = 1.0f;
    r.standingOn = 5.0f;
    c->ApplyMove(r, 1.0f);
    EXPECT_TRUE(c->IsOnSlope());
    EXPECT_TRUE(c->dropThrough);
    EXPECT_TRUE(c->IsTouching(5));
    r.standingOn = 9.0f;
    r.dropThrough = -1.0f;
    c->airborne = true;
    r.airborne = 1.0f;
    c->ApplyMove(r, 1.0f);
    EXPECT_FALSE(c->IsOnSlope());
    EXPECT_FALSE(c->dropThrough);
    EXPECT_FALSE(c->IsTouching(5));
    EXPECT_TRUE(c->IsTouching(9));
    // A slot number past the table sets nothing.
    r.standingOn = 128.0f;
    c->ApplyMove(r, 1.0f);
    for (int j = 0; j < ENEMY_SLOT_COUNT; ++j) EXPECT_FALSE(c->IsTouching(j)) << j;
}

TEST(GameCharacterMove, KeepInMapAndFollowingSlots)
{
    auto c = Body(9, 40, 8, 8, 32);
    c->keepInMap = true;
    c->SpawnEffect(0, 0, true, 0, 0, 0, 0, 1, 0, 10);
    c->SpawnEffect(0, 0, false, 0, 0, 0, 0, 1, 0, 10);
    c->SpawnSheetEffect(0, 0, true, 0, 0, 0, 0, 1, 0, 10);
    c->StartProjectile(1);
    c->projectiles[0].follow = true;
    c->ApplyMove(Record(-4, -10), 1.0f);
    EXPECT_EQ(c->x, 8.0f);    // left edge on 0
    EXPECT_EQ(c->y, 32.0f);   // top on 0
    EXPECT_EQ(c->lastMoveX, -4.0f);
    EXPECT_EQ(c->effects[0].x, 8.0f);
    EXPECT_EQ(c->effects[0].y, 32.0f);
    EXPECT_EQ(c->effects[1].x, 0.0f);
    EXPECT_EQ(c->sheetEffects[0].x, 8.0f);
    EXPECT_EQ(c->projectiles[0].y, 32.0f);
    // Facing left the left edge is the front one.
    auto d = Body(3, 40, 2, 8, 32, -1);
    d->keepInMap = true;
    d->ApplyMove(Record(0, 0), 1.0f);
    EXPECT_EQ(d->x, 8.0f);
}

TEST(GameCharacterMove, Hazards)
{
    struct Case {
        int invincible;
        float hazard;
        int expectedDamage;   // 0: untouched
    } cases[] = {{0, 1.0f, 10}, {5, 1.0f, 0}, {0, 2.0f, 28}, {60, 2.0f, 28}, {0, 0.5f, 0}, {0, 3.0f, 0}};
    for (const Case &k : cases) {
        auto c = Body(50, 100, 8, 8, 32);
        c->pendingHit.invincibleTime = k.invincible;
        MapHitCheck r = Record(0, 0);
        r.hazard = k.hazard;
        c->ApplyMove(r, 1.0f);
        const HitRecord h = c->GetPendingHit();
        if (k.expectedDamage == 0) {
            EXPECT_FALSE(h.active) << k.invincible << " " << k.hazard;
            EXPECT_EQ(h.invincibleTime, k.invincible);
            continue;
        }
        EXPECT_TRUE(h.active);
        EXPECT_EQ(h.damage, k.expectedDamage);
        EXPECT_EQ(h.knockbackX, -1.0f);
        EXPECT_EQ(h.knockbackY, 0.0f);
        EXPECT_FALSE(h.launches);
        EXPECT_EQ(h.priority, 1);
        EXPECT_FALSE(h.severs);
        EXPECT_EQ(h.attackId, 0);
        EXPECT_EQ(h.hurtTime, 15);
        EXPECT_EQ(h.invincibleTime, 60);
    }
}

// ---- The movement protocol on painted maps ----


TEST(GameCharacterMove, IgnoreMapPassesWallsAndStillTakesHazards)
{
    PaintedStage map;
    map.Fill(96, 0, 128, 512, 1);      // a wall
    map.Fill(160, 64, 192, 160, 20);   // a hurting block (attributes above 19 hurt)
    ObstacleSlots none;
    auto c = Body(80, 100, 8, 8, 32);
    c->vx = 10;
    RunMoveProtocol(*c, none, *map.stage);
    EXPECT_EQ(c->x, 87.0f);   // stopped: right edge at 95
    EXPECT_EQ(c->wallFront, 3);
    c->ignoreMap = true;
    for (int i = 0; i < 7; ++i) RunMoveProtocol(*c, none, *map.stage);
    EXPECT_EQ(c->x, 157.0f);
    EXPECT_EQ(c->wallFront, 3);   // flags are not taken while ignoring the map
    EXPECT_TRUE(c->GetPendingHit().active);
}

TEST(GameCharacterObstacles, PlatformsAndBlocks)
{
    PaintedStage map;
    // A body 32 wide and 16 high with its feet at y 200: box 84..116 x 184..200.
    auto platform = Body(100, 200, 16, 16, 16);
    Obstacle o{platform.get(), SOLID_PLATFORM, false};
    ObstacleSlots slots;
    slots.slot[4] = &o;

    // Falling from above: stops 1 pixel above the top, stands on it.
    auto m = Body(100, 170, 8, 8, 32);
    m->airborne = true;
    m->vy = 20;
    RunMoveProtocol(*m, slots, *map.stage);
    EXPECT_EQ(m->y, 183.0f);
    EXPECT_FALSE(m->IsAirborne());
    EXPECT_EQ(m->vy, 0.0f);
    EXPECT_TRUE(m->IsTouching(4));
    EXPECT_TRUE(o.stoodOn);
    EXPECT_TRUE(m->dropThrough);   // a platform can be dropped through

    // Falling from inside it, or from exactly its top line: passes.
    for (float feet : {190.0f, 184.0f}) {
        auto inside = Body(100, feet, 8, 8, 32);
        inside->airborne = true;
        inside->vy = 5;
        RunMoveProtocol(*inside, slots, *map.stage);
        EXPECT_EQ(inside->y, feet + 5.0f);
        EXPECT_TRUE(inside->IsAirborne());
        EXPECT_FALSE(inside->IsTouching(4));
    }
    // Rising through it from below: passes too, and sideways it never blocks.
    auto below = Body(100, 215, 8, 8, 32);
    below->airborne = true;
    below->vy = -10;
    below->vx = 6;
    RunMoveProtocol(*below, slots, *map.stage);
    EXPECT_EQ(below->y, 205.0f);
    EXPECT_EQ(below->x, 106.0f);

    // The same body as a solid block, BlockMover's own record: the sticky
    // -1.0 marks and -2.0 for the protocol to replace.
    auto block = Body(100, 200, 16, 16, 16);
    bool stoodOn = false;
    MapHitCheck r{};
    r.standingOn = -1.0f;
    const float xs[2] = {92, 108};
    const float ys[2] = {151, 183};
    EXPECT_EQ(block->BlockMover(SOLID_BLOCK, stoodOn, false, r, xs, ys, 100, 183, 0, 0, false), 0.0f);
    EXPECT_EQ(r.airborne, -1.0f);
    EXPECT_EQ(r.standingOn, -2.0f);
    EXPECT_EQ(r.dropThrough, -1.0f);
    EXPECT_TRUE(stoodOn);
    // A later obstacle leaves the marks alone.
    auto far = Body(300, 200, 16, 16, 16);
    bool farStoodOn = false;
    far->BlockMover(SOLID_BLOCK, farStoodOn, false, r, xs, ys, 100, 183, 0, 0, false);
    EXPECT_EQ(r.airborne, -1.0f);
    EXPECT_EQ(r.dropThrough, -1.0f);
    EXPECT_FALSE(farStoodOn);

    // From below a block stops the head 1 pixel under its feet.
    auto under = Body(100, 240, 8, 8, 32);
    under->airborne = true;
    under->vy = -12;
    Obstacle solid{block.get(), SOLID_BLOCK, false};
    ObstacleSlots blockSlot;
    blockSlot.slot[0] = &solid;
    RunMoveProtocol(*under, blockSlot, *map.stage);
    EXPECT_EQ(under->TopY(), 201.0f);
    EXPECT_EQ(under->vy, 0.0f);   // the ceiling
}

TEST(GameCharacterObstacles, SideContactRideAlongAndTwoBlockers)
{
    PaintedStage map;
    map.Fill(0, 256, MAP_COLUMNS * MAP_CELL, 288, 1);   // the floor
    auto block = Body(200, 255, 16, 16, 16);           // 184..216 x 239..255
    Obstacle o{block.get(), SOLID_BLOCK, false};
    ObstacleSlots slots;
    slots.slot[2] = &o;

    // Walking into its side on the same floor: stopped 1 pixel short, and
    // the block counts as a climbable wall.
    auto m = Body(170, 255, 8, 8, 32);
    m->vx = 10;
    const MapHitCheck r = RunMoveProtocol(*m, slots, *map.stage);
    EXPECT_EQ(m->x, 175.0f);
    EXPECT_EQ(r.wallRight, 3.0f);
    EXPECT_EQ(m->wallFront, 3);
    EXPECT_FALSE(m->IsAirborne());
    EXPECT_FALSE(o.stoodOn);
    // Facing left against its other side.
    auto l = Body(230, 255, 8, 8, 32, -1);
    l->vx = -10;
    RunMoveProtocol(*l, slots, *map.stage);
    EXPECT_EQ(l->x, 225.0f);
    EXPECT_EQ(l->wallFront, 3);

    // Standing on it while it moved 2 pixels right: the mover gains 2.
    auto rider = Body(200, 238, 8, 8, 32);
    rider->touching[2] = true;
    block->lastMoveX = 2;
    RunMoveProtocol(*rider, slots, *map.stage);
    EXPECT_EQ(rider->x, 202.0f);
    EXPECT_EQ(rider->y, 238.0f);
    EXPECT_TRUE(rider->IsTouching(2));
    // Without last frame's touch there is no ride.
    auto still = Body(200, 238, 8, 8, 32);
    RunMoveProtocol(*still, slots, *map.stage);
    EXPECT_EQ(still->x, 200.0f);
    EXPECT_TRUE(still->IsTouching(2));

    // Landing across two blockers: both are stood on, and the later slot is
    // the one touching; a third body elsewhere claims nothing.
    auto second = Body(233, 255, 16, 16, 16);   // 217..249
    Obstacle o2{second.get(), SOLID_BLOCK, false};
    slots.slot[9] = &o2;
    auto elsewhere = Body(400, 255, 16, 16, 16);
    Obstacle o3{elsewhere.get(), SOLID_BLOCK, false};
    slots.slot[20] = &o3;
    block->lastMoveX = 0;
    o.stoodOn = false;
    auto both = Body(217, 220, 8, 8, 32);
    both->airborne = true;
    both->vy = 30;
    RunMoveProtocol(*both, slots, *map.stage);
    EXPECT_EQ(both->y, 238.0f);
    EXPECT_FALSE(both->IsAirborne());
    int set = 0;
    for (int j = 0; j < ENEMY_SLOT_COUNT; ++j) set += both->IsTouching(j);
    EXPECT_EQ(set, 1);
    EXPECT_TRUE(both->IsTouching(9));
    EXPECT_TRUE(o.stoodOn);
    EXPECT_TRUE(o2.stoodOn);
    EXPECT_FALSE(o3.stoodOn);

    // A body narrower than the mover, under neither corner, still holds it.
    auto narrow = Body(600, 255, 2, 2, 16);   // 598..602
    Obstacle n{narrow.get(), SOLID_BLOCK, false};
    ObstacleSlots narrowSlot;
    narrowSlot.slot[0] = &n;
    auto wide = Body(600, 220, 8, 8, 32);
    wide->airborne = true;
    wide->vy = 30;
    RunMoveProtocol(*wide, narrowSlot, *map.stage);
    EXPECT_EQ(wide->y, 238.0f);
    EXPECT_TRUE(wide->IsTouching(0));
    EXPECT_TRUE(n.stoodOn);
}
