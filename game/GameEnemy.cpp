// The enemy core (see GameEnemy.h): construction from a template with the
// kind's fixed values, the frame update in its ten steps, the off-view rule,
// the states every kind shares (hurt 5000, dying 5200, dead 5300, parked
// 5900) with the item drop, the pick-up items of kinds 1-4, the common
// effect table and the projectile operations. The game scene constructs
// enemies from the map and from spawn requests and runs Update once per
// frame; the hit tests are GameEnemyHits.cpp.

#include "GameEnemy.h"

#include "GamePlayer.h"
#include "GameRandom.h"
#include "GameRunState.h"

#include "Quarn.h"

namespace {

// What a kind is made with; a kind left out of a column keeps the base
// classes' value (gravity on, the map obeyed, no life, the facing given).
struct KindValues {
    float ay;
    int32_t offsetX, offsetY, cellWidth, cellHeight;
    int32_t height, backWidth, frontWidth;
    bool gravityOn, ignoreMap;
    int32_t life;
    int32_t bodyDamage;   // 0: the body never hurts
    bool item;            // facing 1, never respawns, starts on the animation of its kind
    int32_t solidKind;
};

constexpr KindValues KIND_VALUES[ENEMY_KIND_LAST + 1] = {
    {},
    {0.4f, -8, -15, 16, 16, 16, 8, 8, true, false, 0, 0, true, SOLID_NONE},        // 1 a life
    {0.4f, -8, -15, 16, 16, 16, 8, 8, true, false, 0, 0, true, SOLID_NONE},        // 2 a stock item
    {0.4f, -8, -15, 16, 16, 8, 4, 4, true, false, 0, 0, true, SOLID_NONE},         // 3 a small heal
    {0.4f, -8, -15, 16, 16, 16, 8, 8, true, false, 0, 0, true, SOLID_NONE},        // 4 a large heal
    {0.0f, -24, -39, 48, 48, 24, 8, 8, false, true, 6, 4, false, SOLID_NONE},      // 5 lantern
    {0.2f, -24, -39, 48, 48, 24, 4, 4, true, false, 6, 4, false, SOLID_NONE},      // 6 hopping umbrella
    {0.4f, -40, -79, 80, 96, 56, 8, 8, true, false, 32, 6, false, SOLID_NONE},     // 7 giant
    {0.4f, -32, -47, 64, 64, 32, 8, 8, true, false, 8, 4, false, SOLID_NONE},      // 8 biter
    {0.4f, -32, -47, 64, 64, 32, 8, 8, true, false, 8, 4, false, SOLID_NONE},      // 9 spitter
    {0.2f, -24, -39, 48, 48, 16, 8, 8, false, false, 2, 6, false, SOLID_NONE},     // 10 wisp
    {0.2f, -24, -39, 48, 48, 16, 8, 8, false, false, 2, 6, false, SOLID_NONE},     // 11 dropping wisp
    {0.2f, -24, -39, 48, 48, 16, 8, 8, false, false, 2, 4, false, SOLID_NONE},     // 12 fireball
    {0.0f, -24, -39, 48, 48, 16, 8, 8, false, true, 4, 4, false, SOLID_NONE},      // 13 night bird
    {0.0f, -32, -47, 64, 64, 32, 8, 8, false, true, 8, 4, false, SOLID_NONE},      // 14 goblin
    {0.2f, -24, -39, 48, 48, 32, 8, 8, true, false, 6, 4, false, SOLID_NONE},      // 15 centipede
    {0.4f, -40, -79, 80, 96, 56, 8, 8, true, false, 12, 6, false, SOLID_NONE},     // 16 long legs
    {0.0f, -32, -47, 64, 64, 24, 8, 8, false, true, 10, 4, false, SOLID_NONE},     // 17 long-armed flier
    {0.2f, -16, -23, 32, 32, 16, 16, 16, false, false, 0, 0, false, SOLID_BLOCK},  // 18 floating block
    {0.5f, -32, -47, 64, 64, 32, 8, 8, true, false, 8, 4, false, SOLID_NONE},      // 19 snow woman
    {0.5f, -40, -79, 80, 96, 40, 8, 8, true, false, 16, 5, false, SOLID_NONE},     // 20 snow man
    {0.5f, -24, -39, 48, 48, 24, 8, 8, true, false, 10, 4, false, SOLID_NONE},     // 21 snowball
};

constexpr int32_t ITEM_LIFE = 1;
constexpr int32_t ITEM_STOCK = 2;
constexpr int32_t ITEM_SMALL_HEAL = 3;
constexpr int32_t ITEM_LARGE_HEAL = 4;
constexpr int32_t KIND_FIREBALL = 12;
constexpr int32_t FIREBALL_START_ANIMATION = 10;
constexpr int32_t FIRST_ENEMY_KIND = 5;
constexpr int32_t KIND_BLOCK = 18;

constexpr int32_t COUNTER_MAX = 9;            // lives and stock items shown as one digit
constexpr int32_t DROP_SHOWN = 120;           // a dropped item blinks after this
constexpr int32_t DROP_GONE = 180;
constexpr float DROP_HOP = -2.0f;
constexpr int32_t DYING_EXPLODES = 10;
constexpr int32_t DYING_ENDS_AFTER = 20;
constexpr int32_t HALF_LIFETIME = 20;
constexpr int32_t EXPLOSION = 1;              // in the common effect sheet
constexpr int32_t SMALL_BODY = 32;            // one explosion up to this height, four above it
constexpr int32_t ANIM_HURT = 5000;           // also the dying pose
constexpr int32_t ANIM_HALF_BACK = 5300;
constexpr int32_t ANIM_HALF_FRONT = 5301;

enum CommonSound : int { SOUND_1UP = 0, SOUND_HIT = 2, SOUND_BOMB = 3 };

bool HasValues(int32_t kind)
{
    return kind >= 1 && kind <= ENEMY_KIND_LAST;
}

} // namespace

Enemy::Enemy(int32_t enemyKind, int32_t row, int32_t column, int32_t sheetGraph,
             const Animation (&kindAnimations)[ANIMATION_SLOT_COUNT],
             const int32_t (&kindSounds)[CHARACTER_SOUND_COUNT], int32_t startX, int32_t startY, int32_t startFacing)
    : kind(enemyKind), mapRow(row), mapColumn(column), spawnX(startX), spawnY(startY), respawns(true)
{
    UseSheet(sheetGraph, kindAnimations, kindSounds);
    x = static_cast<float>(startX);
    y = static_cast<float>(startY);
    facing = startFacing;
    if (HasValues(kind)) {
        // Nine lives: no extra lives to find, a stock item instead.
        if (kind == ITEM_LIFE && RunState.nineLives) kind = ITEM_STOCK;
        const KindValues &v = KIND_VALUES[kind];
        ay = v.ay;
        offsetX = v.offsetX;
        offsetY = v.offsetY;
        cellWidth = v.cellWidth;
        cellHeight = v.cellHeight;
        height = v.height;
        backWidth = v.backWidth;
        frontWidth = v.frontWidth;
        gravityOn = v.gravityOn;
        ignoreMap = v.ignoreMap;
        life = v.life;
        solidKind = v.solidKind;
        if (v.item) respawns = false;
        if (v.item || kind == KIND_BLOCK) facing = 1;
        // The block is part of its pool: it never parks, not even when it
        // is made out of the view, so it is always there to stand on.
        if (kind == KIND_BLOCK) alwaysActive = true;
        SetAnimation(v.item ? kind : kind == KIND_FIREBALL ? FIREBALL_START_ANIMATION : 0);
    }
    if (mapRow == 0 && mapColumn == 0) respawns = false;
    maxLife = life;
    EffectCellFromBody();
}

void Enemy::UseSheet(int32_t sheetGraph, const Animation (&table)[ANIMATION_SLOT_COUNT],
                     const int32_t (&soundHandles)[CHARACTER_SOUND_COUNT])
{
    sheet = sheetGraph;
    effectGraph = sheetGraph;
    for (int32_t i = 0; i < ANIMATION_SLOT_COUNT; ++i) animations[i] = effectAnimations[i] = table[i];
    for (int32_t i = 0; i < CHARACTER_SOUND_COUNT; ++i) sounds[i] = soundHandles[i];
}

void Enemy::EffectCellFromBody()
{
    effectOriginX = offsetX;
    effectOriginY = offsetY;
    effectCellWidth = cellWidth;
    effectCellHeight = cellHeight;
}

bool Enemy::Update(int32_t newHeadMedium, int32_t newFeetMedium, float newPlayerX, float newPlayerY, int32_t camX,
                   int32_t camY, int32_t newTileAtFeet, int32_t newTileBelowFeet)
{
    // A hit without an attack (id 0) only stops the blink.
    return UpdateFrameOf(*this,
                         {newHeadMedium, newFeetMedium, newPlayerX, newPlayerY, camX, camY, newTileAtFeet,
                          newTileBelowFeet},
                         {ENEMY_BLINK_FRAMES, true}, [this] { UpdateProjectiles(); });
}

void Enemy::TakeReadings(const EnemyReadings &readings)
{
    headMedium = static_cast<float>(readings.headMedium);
    feetMedium = static_cast<float>(readings.feetMedium);
    playerX = readings.playerX;
    playerY = readings.playerY;
    cameraX = readings.cameraX;
    cameraY = readings.cameraY;
    tileAtFeet = readings.tileAtFeet;
    tileBelowFeet = readings.tileBelowFeet;
    untouchable = false;
    hidden = false;
    tinted = false;
    spawnRequest.kind = 0;
}

int32_t Enemy::ReactToHit(const BlinkRule &blink)
{
    // The hit the player landed last frame.
    if (!pendingHit.active) return -1;
    pendingHit.active = false;
    if (pendingHit.attackId == 0) {
        if (blink.zeroIdStops) pendingHit.invincibleTime = 0;
        return -1;
    }
    pendingHit.invincibleTime = blink.frames;
    life -= pendingHit.damage;
    if (life <= 0) return STATE_DYING;
    if (pendingHit.damage > 0) PlayCommonSound(SOUND_HIT);
    return staggers ? STATE_HURT : -1;
}

bool Enemy::EndFrame()
{
    if (pendingHit.invincibleTime > 0) {
        pendingHit.invincibleTime -= 1;
        if (pendingHit.invincibleTime > 0 && RunState.frameCounter % 4 < 2) SetTint(255, 255, 255, 255, 255, 255);
    }
    timer += 1;
    stateEntered = false;
    stoodOn = false;
    return finished;
}

void Enemy::DispatchState()
{
    // Out of the view every state ends, hurt and dying included (no
    // explosion, no drop), except the two that are already out of play.
    if (!alwaysActive && stateNo != STATE_PARKED && stateNo != STATE_DEAD &&
        !IsOnScreen(x, y, offsetX, offsetY, cellWidth, cellHeight, facing, cameraX, cameraY)) {
        ChangeState(STATE_PARKED);
        return;
    }
    // Every frame begins with the body's hit (a harmless state takes it away).
    if (HasValues(kind) && KIND_VALUES[kind].bodyDamage > 0) ArmBody(KIND_VALUES[kind].bodyDamage);
    switch (kind) {
    case ITEM_LIFE: case ITEM_STOCK: case ITEM_SMALL_HEAL: case ITEM_LARGE_HEAL: ItemBehaviour(); return;
    case 5: Lantern(); return;
    case 6: Umbrella(); return;
    case 7: Giant(); return;
    case 8: Biter(); return;
    case 9: Spitter(); return;
    case 10: case 11: case KIND_FIREBALL: Wisp(); return;
    case 13: NightBird(); return;
    case 14: Goblin(); return;
    case 15: Centipede(); return;
    case 16: LongLegs(); return;
    case 17: LongArms(); return;
    case KIND_BLOCK: FloatingBlock(); return;
    case 19: SnowWoman(); return;
    case 20: SnowMan(); return;
    case 21: Snowball(); return;
    default: return;
    }
}

void Enemy::ArmBody(int32_t damage)
{
    bodyHit = PlainHit(damage, 1);
}

bool Enemy::RunSharedState()
{
    switch (stateNo) {
    case STATE_HURT: HurtState(); return true;
    case STATE_DYING: DyingState(); return true;
    case STATE_DEAD: DeadState(); return true;
    case STATE_PARKED: ParkedState(); return true;
    default: return false;
    }
}

void Enemy::HurtState()
{
    if (timer == 0) {
        SetAnimation(ANIM_HURT);
        if (pendingHit.launches) airborne = true;
        if (airborne) SetVelocityY(pendingHit.knockbackY);
    }
    // A negative knock-back pushes it backwards.
    SetVelocityXForward(pendingHit.knockbackX);
    if (timer > pendingHit.hurtTime) {
        inAir = true;
        ChangeState(STATE_IN_AIR);
    }
}

void Enemy::DyingState()
{
    bodyHit.active = false;
    vx = vy = 0.0f;
    frozen = true;
    const int32_t px = TruncToInt(x);
    const int32_t py = TruncToInt(y);
    if (timer == 0) {
        SetAnimation(ANIM_HURT);
        PlayCommonSound(SOUND_HIT);
        if (pendingHit.severs) {
            SpawnEffect(px, py, false, -1.0f, 0.0f, 0.05f, 0.0f, facing, FindAnimationSlot(ANIM_HALF_BACK),
                        HALF_LIFETIME);
            SpawnEffect(px, py, false, 1.0f, 0.0f, -0.05f, 0.0f, facing, FindAnimationSlot(ANIM_HALF_FRONT),
                        HALF_LIFETIME);
        }
    }
    if (timer == DYING_EXPLODES) {
        PlayCommonSound(SOUND_BOMB);
        const int32_t lifetime = CommonEffects.animations[EXPLOSION].totalTime;
        auto explode = [&](float ex, float ey) {
            StartCommonEffect(TruncToInt(ex), TruncToInt(ey), false, 0.0f, 0.0f, 0.0f, 0.0f, 1, EXPLOSION, lifetime);
        };
        if (height <= SMALL_BODY) {
            explode(x, y);
        } else {
            explode(x - 16.0f, y);
            explode(x + 16.0f, y);
            explode(x - 16.0f, y - 32.0f);
            explode(x + 16.0f, y - 32.0f);
        }
    }
    // Cut in two, only the halves show.
    if (pendingHit.severs) hidden = true;
    if (timer > DYING_ENDS_AFTER) {
        // One death in eight leaves an item: mostly small heals, rarely a
        // stock item.
        if (GameRandom() % 8 == 0) {
            const int32_t r = GameRandom() % 100;
            const int32_t drop = r < 60 ? ITEM_SMALL_HEAL : r < 95 ? ITEM_LARGE_HEAL : ITEM_STOCK;
            spawnRequest = {drop, px, TruncToInt(y - static_cast<float>(height / 2)), 1};
        }
        frozen = false;
        ChangeState(STATE_DEAD);
    }
}

void Enemy::DeadState()
{
    hidden = true;
    bodyHit.active = false;
    if (respawns) {
        ChangeState(STATE_PARKED);
        return;
    }
    // It stays, unseen and harmless, until its last projectile and effect end.
    if (!AnySlotActive()) finished = true;
}

void Enemy::ParkedState()
{
    hidden = true;
    bodyHit.active = false;
    x = static_cast<float>(spawnX);
    y = static_cast<float>(spawnY);
    solidKind = SOLID_NONE;
    for (int32_t &c : counters) c = 0;
    if (mapRow == 0 && mapColumn == 0) finished = true;
    const bool spawnShown = IsOnScreen(x, y, offsetX, offsetY, cellWidth, cellHeight, facing, cameraX, cameraY);
    if (!spawnShown) {
        leftScreen = true;
        return;
    }
    // Back only once the spawn point has been out of the view and comes in
    // again. It may have parked while dying: it moves again.
    if (!leftScreen) return;
    hidden = false;
    leftScreen = false;
    if (kind >= FIRST_ENEMY_KIND && DistanceToPlayerX() < 0.0f) TurnAround();
    life = maxLife;
    frozen = false;
    ChangeState(STATE_IDLE);
}

void Enemy::ItemBehaviour()
{
    if (stateNo == STATE_DEAD) {
        DeadState();
        return;
    }
    if (stateNo == STATE_PARKED) {
        ParkedState();
        return;
    }
    if (stateNo != STATE_IDLE) return;
    if (CurrentAnimationNumber() != kind) SetAnimation(kind);
    const bool dropped = mapRow == 0 && mapColumn == 0;
    if (dropped) {
        if (timer == 0) {
            SetVelocityY(DROP_HOP);
            inAir = true;
            airborne = true;
        }
        if (timer > DROP_SHOWN && timer % 4 < 2) hidden = true;
        if (timer > DROP_GONE) {
            ChangeState(STATE_DEAD);
            return;
        }
    }
    if (!airborne) inAir = false;
    if (!touchingPlayer) return;
    // Picked up. The heals come through AttackPlayer; a full counter takes
    // the item without effect.
    int32_t *counter = kind == ITEM_LIFE ? &RunState.lives : kind == ITEM_STOCK ? &RunState.items : nullptr;
    if (counter != nullptr && *counter < COUNTER_MAX) {
        if (Quarn::IsSoundHandlePlaying(CommonSounds.handles[SOUND_1UP]) == 1)
            Quarn::StopSoundHandle(CommonSounds.handles[SOUND_1UP]);
        PlayCommonSound(SOUND_1UP);
        *counter += 1;
    }
    ChangeState(STATE_DEAD);
}

void Enemy::PlayCommonSound(int32_t index)
{
    Quarn::PlaySoundHandle(CommonSounds.handles[index], 1, 1);
}

bool Enemy::AnySlotActive() const
{
    for (const ProjectileSlot &p : projectiles)
        if (p.active) return true;
    const EffectSlot *tables[] = {effects, sheetEffects, commonEffects};
    for (const EffectSlot *table : tables)
        for (int32_t i = 0; i < CHARACTER_SLOT_COUNT; ++i)
            if (table[i].active) return true;
    return false;
}

bool Enemy::LedgeAhead() const
{
    // The attribute is 20 x hazard + shape; -1 outside the map is not empty.
    return tileAtFeet % 20 == 0 && tileBelowFeet % 20 == 0;
}

void Enemy::StartCommonEffect(int32_t px, int32_t py, bool slotFollow, float svx, float svy, float sax, float say,
                              int32_t slotFacing, int32_t anim, int32_t lifetime)
{
    SpawnEffectIn(commonEffects, px, py, slotFollow, svx, svy, sax, say, slotFacing, anim, lifetime);
}

void Enemy::SetProjectileAnimation(int32_t slot, int32_t number)
{
    if (slot < 0 || slot >= CHARACTER_SLOT_COUNT) return;
    for (int32_t i = ANIMATION_SLOT_COUNT - 1; i >= 0; --i) {
        if (effectAnimations[i].number != number) continue;
        ProjectileSlot &p = projectiles[slot];
        p.anim = i;
        p.frame = 0;
        p.frameTime = 0;
        return;
    }
}

void Enemy::UpdateProjectiles()
{
    // Only the owner's logic frees its projectiles; each also goes when its
    // cell leaves the view.
    for (int32_t k = 0; k < CHARACTER_SLOT_COUNT; ++k) {
        ProjectileSlot &p = projectiles[k];
        if (!p.active || !(RunGroundProjectile(k) || RunFlyingProjectile(k)) || !p.active) continue;
        if (!IsOnScreen(p.x, p.y, offsetX, offsetY, cellWidth, cellHeight, p.facing, cameraX, cameraY))
            p.active = false;
    }
}
