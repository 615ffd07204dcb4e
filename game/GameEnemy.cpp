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

// The fireball row starts on this animation number, where every other enemy row leaves
// startAnimation at its default.
constexpr int32_t FIREBALL_START_ANIMATION = 10;
// ItemBehaviour adds one only while the counter is below 9, so a counter already at 9 stays at 9
// and the item is still used up.
constexpr int32_t COUNTER_MAX = 9;            // lives and stock items shown as one digit
// For a dropped item the blink starts at timer 121: from then on it is hidden on the two frames of
// every four where timer % 4 < 2.
constexpr int32_t DROP_SHOWN = 120;           // a dropped item blinks after this
// At timer 181, the first frame past this, a dropped item goes to the dead state, about three
// seconds at 60 frames a second.
constexpr int32_t DROP_GONE = 180;
// The vertical speed a dropped item gets on its first frame, a small hop before it falls back
// under its kind's gravity.
constexpr float DROP_HOP = -2.0f;
// The dying state runs on its own timer: the hurt pose and hit sound at 0, the explosions at 10,
// and the dead state from 21, the first frame past 20.
constexpr int32_t DYING_EXPLODES = 10;
constexpr int32_t DYING_ENDS_AFTER = 20;
// Each severed half starts at 1 pixel a frame and is slowed by 0.05 a frame, so it comes to rest
// after 1 / 0.05 = 20 frames, just as it ends.
constexpr int32_t HALF_LIFETIME = 20;
constexpr int32_t EXPLOSION = 1;              // in the common effect sheet
// A kind of height 32 or less gets one explosion at its feet. A taller one, such as the giant at
// 56, gets four in a two by two grid, 16 pixels to each side and 32 above.
constexpr int32_t SMALL_BODY = 32;            // one explosion up to this height, four above it
constexpr int32_t ANIM_HURT = 5000;           // also the dying pose
constexpr int32_t ANIM_HALF_BACK = 5300;
constexpr int32_t ANIM_HALF_FRONT = 5301;

// Indices into CommonSounds.handles, the sounds every kind shares.
enum CommonSound : int { SOUND_1UP = 0, SOUND_HIT = 2, SOUND_BOMB = 3 };

} // namespace


// One row per kind. An item shows the animation numbered as its kind.
constexpr Enemy::KindRow Enemy::KIND_ROWS[KIND_COUNT] = {
    {.kind = KIND_NONE},
    {.kind = KIND_LIFE, .ay = 0.4f, .offsetX = -8, .offsetY = -15, .cellWidth = 16, .cellHeight = 16, .height = 16,
     .backWidth = 8, .frontWidth = 8, .pickUp = true, .facesRight = true, .startAnimation = KIND_LIFE,
     .behaviour = &Enemy::ItemBehaviour},
    {.kind = KIND_STOCK_ITEM, .ay = 0.4f, .offsetX = -8, .offsetY = -15, .cellWidth = 16, .cellHeight = 16,
     .height = 16, .backWidth = 8, .frontWidth = 8, .pickUp = true, .facesRight = true,
     .startAnimation = KIND_STOCK_ITEM, .behaviour = &Enemy::ItemBehaviour},
    {.kind = KIND_SMALL_HEAL, .ay = 0.4f, .offsetX = -8, .offsetY = -15, .cellWidth = 16, .cellHeight = 16, .height = 8,
     .backWidth = 4, .frontWidth = 4, .heal = 2, .pickUp = true, .facesRight = true, .startAnimation = KIND_SMALL_HEAL,
     .behaviour = &Enemy::ItemBehaviour},
    {.kind = KIND_LARGE_HEAL, .ay = 0.4f, .offsetX = -8, .offsetY = -15, .cellWidth = 16, .cellHeight = 16,
     .height = 16, .backWidth = 8, .frontWidth = 8, .heal = 8, .pickUp = true, .facesRight = true,
     .startAnimation = KIND_LARGE_HEAL, .behaviour = &Enemy::ItemBehaviour},
    {.kind = KIND_LANTERN, .offsetX = -24, .offsetY = -39, .cellWidth = 48, .cellHeight = 48, .height = 24,
     .backWidth = 8, .frontWidth = 8, .gravityOn = false, .ignoreMap = true, .life = 6, .bodyDamage = 4,
     .behaviour = &Enemy::Lantern, .projectileStep = &Enemy::LanternFire},
    {.kind = KIND_UMBRELLA, .ay = 0.2f, .offsetX = -24, .offsetY = -39, .cellWidth = 48, .cellHeight = 48, .height = 24,
     .backWidth = 4, .frontWidth = 4, .life = 6, .bodyDamage = 4, .behaviour = &Enemy::Umbrella,
     .projectileStep = &Enemy::UmbrellaShot},
    {.kind = KIND_GIANT, .ay = 0.4f, .offsetX = -40, .offsetY = -79, .cellWidth = 80, .cellHeight = 96, .height = 56,
     .backWidth = 8, .frontWidth = 8, .life = 32, .bodyDamage = 6, .behaviour = &Enemy::Giant},
    {.kind = KIND_BITER, .ay = 0.4f, .offsetX = -32, .offsetY = -47, .cellWidth = 64, .cellHeight = 64, .height = 32,
     .backWidth = 8, .frontWidth = 8, .life = 8, .bodyDamage = 4, .behaviour = &Enemy::Biter,
     .projectileStep = &Enemy::BiterBite},
    {.kind = KIND_SPITTER, .ay = 0.4f, .offsetX = -32, .offsetY = -47, .cellWidth = 64, .cellHeight = 64, .height = 32,
     .backWidth = 8, .frontWidth = 8, .life = 8, .bodyDamage = 4, .behaviour = &Enemy::Spitter,
     .projectileStep = &Enemy::SpitterShot},
    {.kind = KIND_WISP, .ay = 0.2f, .offsetX = -24, .offsetY = -39, .cellWidth = 48, .cellHeight = 48, .height = 16,
     .backWidth = 8, .frontWidth = 8, .gravityOn = false, .life = 2, .bodyDamage = 6, .behaviour = &Enemy::Wisp},
    {.kind = KIND_DROPPING_WISP, .ay = 0.2f, .offsetX = -24, .offsetY = -39, .cellWidth = 48, .cellHeight = 48,
     .height = 16, .backWidth = 8, .frontWidth = 8, .gravityOn = false, .life = 2, .bodyDamage = 6,
     .behaviour = &Enemy::Wisp},
    {.kind = KIND_FIREBALL, .ay = 0.2f, .offsetX = -24, .offsetY = -39, .cellWidth = 48, .cellHeight = 48, .height = 16,
     .backWidth = 8, .frontWidth = 8, .gravityOn = false, .life = 2, .bodyDamage = 4,
     .startAnimation = FIREBALL_START_ANIMATION, .behaviour = &Enemy::Wisp},
    {.kind = KIND_NIGHT_BIRD, .offsetX = -24, .offsetY = -39, .cellWidth = 48, .cellHeight = 48, .height = 16,
     .backWidth = 8, .frontWidth = 8, .gravityOn = false, .ignoreMap = true, .life = 4, .bodyDamage = 4,
     .behaviour = &Enemy::NightBird},
    {.kind = KIND_GOBLIN, .offsetX = -32, .offsetY = -47, .cellWidth = 64, .cellHeight = 64, .height = 32,
     .backWidth = 8, .frontWidth = 8, .gravityOn = false, .ignoreMap = true, .life = 8, .bodyDamage = 4,
     .behaviour = &Enemy::Goblin},
    {.kind = KIND_CENTIPEDE, .ay = 0.2f, .offsetX = -24, .offsetY = -39, .cellWidth = 48, .cellHeight = 48,
     .height = 32, .backWidth = 8, .frontWidth = 8, .life = 6, .bodyDamage = 4, .behaviour = &Enemy::Centipede},
    {.kind = KIND_LONG_LEGS, .ay = 0.4f, .offsetX = -40, .offsetY = -79, .cellWidth = 80, .cellHeight = 96,
     .height = 56, .backWidth = 8, .frontWidth = 8, .life = 12, .bodyDamage = 6, .behaviour = &Enemy::LongLegs},
    {.kind = KIND_FLIER, .offsetX = -32, .offsetY = -47, .cellWidth = 64, .cellHeight = 64, .height = 24,
     .backWidth = 8, .frontWidth = 8, .gravityOn = false, .ignoreMap = true, .life = 10, .bodyDamage = 4,
     .behaviour = &Enemy::LongArms},
    // The block is part of its pool: it never parks, not even when it is
    // made out of the view, so it is always there to stand on.
    {.kind = KIND_BLOCK, .ay = 0.2f, .offsetX = -16, .offsetY = -23, .cellWidth = 32, .cellHeight = 32, .height = 16,
     .backWidth = 16, .frontWidth = 16, .gravityOn = false, .facesRight = true, .alwaysActive = true,
     .solidKind = SOLID_BLOCK, .behaviour = &Enemy::FloatingBlock},
    {.kind = KIND_SNOW_WOMAN, .ay = 0.5f, .offsetX = -32, .offsetY = -47, .cellWidth = 64, .cellHeight = 64,
     .height = 32, .backWidth = 8, .frontWidth = 8, .life = 8, .bodyDamage = 4, .behaviour = &Enemy::SnowWoman,
     .projectileStep = &Enemy::SnowWomanShard},
    {.kind = KIND_SNOW_MAN, .ay = 0.5f, .offsetX = -40, .offsetY = -79, .cellWidth = 80, .cellHeight = 96, .height = 40,
     .backWidth = 8, .frontWidth = 8, .life = 16, .bodyDamage = 5, .behaviour = &Enemy::SnowMan,
     .projectileStep = &Enemy::SnowManSwing},
    {.kind = KIND_SNOWBALL, .ay = 0.5f, .offsetX = -24, .offsetY = -39, .cellWidth = 48, .cellHeight = 48, .height = 24,
     .backWidth = 8, .frontWidth = 8, .life = 10, .bodyDamage = 4, .behaviour = &Enemy::Snowball},
};

// The position is set before the kind's row is applied, so a row with facesRight can still
// override startFacing. Map row 0 and column 0 mark an enemy made from a spawn request rather than
// from the map.
Enemy::Enemy(int32_t enemyKind, int32_t row, int32_t column, int32_t sheetGraph,
             const Animation (&kindAnimations)[ANIMATION_SLOT_COUNT],
             const int32_t (&kindSounds)[CHARACTER_SOUND_COUNT], int32_t startX, int32_t startY, int32_t startFacing)
    : kind(enemyKind), mapRow(row), mapColumn(column), spawnX(startX), spawnY(startY), respawns(true)
{
    // The sheet and both animation tables are in place before the kind's start animation is set
    // below.
    UseSheet(sheetGraph, kindAnimations, kindSounds);
    x = static_cast<float>(startX);
    y = static_cast<float>(startY);
    facing = startFacing;
    // Checked at compile time: a row out of the kinds' order, or an enemy kind with no behaviour,
    // stops the build instead of running the wrong row.
    static_assert(
        [] {
            for (int32_t k = 0; k < KIND_COUNT; ++k)
                if (KIND_ROWS[k].kind != k || (IsEnemyKind(k) && KIND_ROWS[k].behaviour == nullptr)) return false;
            return true;
        }(),
        "one row per kind, in the kinds' order, each kind with a behaviour");
    if (IsEnemyKind(kind)) {
        // Nine lives: no extra lives to find, a stock item instead.
        if (kind == KIND_LIFE && RunState.nineLives) kind = KIND_STOCK_ITEM;
        // The row is looked up after the nine-lives swap, so a life made into a stock item takes
        // the stock item's row and start animation.
        const KindRow &row = KIND_ROWS[kind];
        ay = row.ay;
        offsetX = row.offsetX;
        offsetY = row.offsetY;
        cellWidth = row.cellWidth;
        cellHeight = row.cellHeight;
        height = row.height;
        backWidth = row.backWidth;
        frontWidth = row.frontWidth;
        gravityOn = row.gravityOn;
        ignoreMap = row.ignoreMap;
        life = row.life;
        solidKind = row.solidKind;
        // Pick-ups never come back once taken, whatever their map position.
        if (row.pickUp) respawns = false;
        if (row.facesRight) facing = 1;
        if (row.alwaysActive) alwaysActive = true;
        SetAnimation(row.startAnimation);
    }
    // A spawned enemy has no map cell to return to, so it never respawns and ParkedState finishes
    // it at once.
    if (mapRow == 0 && mapColumn == 0) respawns = false;
    // Taken after the row has set life, so ParkedState can restore a respawning enemy to full
    // life.
    maxLife = life;
    EffectCellFromBody();
}

// The body and its effects start from the same sheet and the same table, so an effect or
// projectile can use any of the kind's animation numbers.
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

// The frame's outside readings, the hurt blink rule and the projectile pass go to the shared frame
// routine, and its result is returned as it stands.
bool Enemy::Update(int32_t newHeadMedium, int32_t newFeetMedium, float newPlayerX, float newPlayerY, int32_t camX,
                   int32_t camY, int32_t newTileAtFeet, int32_t newTileBelowFeet)
{
    // A hit without an attack (id 0) only stops the blink.
    return UpdateFrameOf(*this,
                         {newHeadMedium, newFeetMedium, newPlayerX, newPlayerY, camX, camY, newTileAtFeet,
                          newTileBelowFeet},
                         {ENEMY_BLINK_FRAMES, true}, [this] { UpdateProjectiles(); });
}

// The untouchable, hidden and tinted flags and the spawn request last one frame. Any state that
// needs them sets them again every frame, as DeadState and ParkedState do with hidden.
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
    spawnRequest.kind = KIND_NONE;
}

// Returns the state to change to, or -1 to stay. With life 6, a 4-point hit leaves 2, plays the
// hit sound and gives the hurt state if the kind staggers. A 6-point hit reaches 0 and gives
// dying, where the sound plays instead. The blink starts even on the killing hit.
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

// The white tint shows only while the blink count is still above zero after it drops, on two
// frames of every four. The timer counts up here, after the state has run, so a state sees 0 on
// its first frame.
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
        // Parking ends the frame: the kind's behaviour and its body hit are skipped.
        ChangeState(STATE_PARKED);
        return;
    }
    // Kinds with no row run no behaviour and arm no body hit.
    if (!IsEnemyKind(kind)) return;
    const KindRow &row = KIND_ROWS[kind];
    // Every frame begins with the body's hit (a harmless state takes it away).
    if (row.bodyDamage > 0) ArmBody(row.bodyDamage);
    (this->*row.behaviour)();
}

void Enemy::ArmBody(int32_t damage)
{
    bodyHit = PlainHit(damage, 1);
}

// Returns true when the current state is one of the four shared states and has run. False leaves
// the state to the kind's own behaviour.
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

// The pose and the vertical knock-back are set once, on the first frame, and only if the hit
// launches it or it is already in the air. The horizontal push is set again every frame.
void Enemy::HurtState()
{
    if (timer == 0) {
        SetAnimation(ANIM_HURT);
        if (pendingHit.launches) airborne = true;
        if (airborne) SetVelocityY(pendingHit.knockbackY);
    }
    // A negative knock-back pushes it backwards.
    SetVelocityXForward(pendingHit.knockbackX);
    // The state lasts hurtTime + 1 frames, then hands over to the in-air state with inAir set, so
    // the kind lands by the usual rule.
    if (timer > pendingHit.hurtTime) {
        inAir = true;
        ChangeState(STATE_IN_AIR);
    }
}

void Enemy::DyingState()
{
    // While dying it deals no contact damage, stands still and is frozen, until the state hands
    // over to dead.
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
        // Each explosion lasts exactly one run through its animation.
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
    // On the frame the timer passes 20 the item is chosen and the state ends. With r from 0 to 99,
    // values 0 to 59 give a small heal (60%), 60 to 94 a large heal (35%) and 95 to 99 a stock
    // item (5%). The item appears half the body's height above the feet.
    if (timer > DYING_ENDS_AFTER) {
        // One death in eight leaves an item: mostly small heals, rarely a
        // stock item.
        if (GameRandom() % 8 == 0) {
            const int32_t r = GameRandom() % 100;
            const int32_t drop = r < 60 ? KIND_SMALL_HEAL : r < 95 ? KIND_LARGE_HEAL : KIND_STOCK_ITEM;
            spawnRequest = {drop, px, TruncToInt(y - static_cast<float>(height / 2)), 1};
        }
        frozen = false;
        ChangeState(STATE_DEAD);
    }
}

// A respawning enemy parks at once, with no wait for its projectiles or effects to end.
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

// Every frame while parked it is back at its spawn point, hidden, harmless and not solid, with its
// counters at zero.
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
    // leftScreen records that the spawn point has been out of the view, so an enemy parked while
    // its spawn point is in view stays parked until the player goes away and comes back.
    if (!spawnShown) {
        leftScreen = true;
        return;
    }
    // Back only once the spawn point has been out of the view and comes in
    // again. It may have parked while dying: it moves again.
    if (!leftScreen) return;
    hidden = false;
    leftScreen = false;
    // Only real enemies turn to face the player on their return, when DistanceToPlayerX is
    // negative. Items keep their facing.
    if (kind >= KIND_FIRST_ENEMY && DistanceToPlayerX() < 0.0f) TurnAround();
    life = maxLife;
    frozen = false;
    ChangeState(STATE_IDLE);
}

// Items use only the dead, parked and idle states: any other state does nothing here.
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
    // The animation is set only when it differs, so its frames keep running and do not restart
    // each frame.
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
    // A map item that was not made to hop is never in the air.
    if (!airborne) inAir = false;
    if (!touchingPlayer) return;
    // Picked up. The heals come through AttackPlayer; a full counter takes
    // the item without effect.
    int32_t *counter = kind == KIND_LIFE ? &RunState.lives : kind == KIND_STOCK_ITEM ? &RunState.items : nullptr;
    if (counter != nullptr && *counter < COUNTER_MAX) {
        // A 1-up sound still playing is stopped first, so the sound starts over for each item
        // picked up.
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

// Looks at the projectiles and all three effect tables. DeadState waits on this before a
// non-respawning enemy finishes.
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

// Taking the tile modulo TILE_SHAPES keeps only its shape, so an empty tile of any other variety
// still counts as empty.
bool Enemy::LedgeAhead() const
{
    // Hurting or not; outside the map is not empty.
    return tileAtFeet % TILE_SHAPES == TILE_EMPTY && tileBelowFeet % TILE_SHAPES == TILE_EMPTY;
}

void Enemy::StartCommonEffect(int32_t px, int32_t py, bool slotFollow, float svx, float svy, float sax, float say,
                              int32_t slotFacing, int32_t anim, int32_t lifetime)
{
    // Common effects have their own slot table, kept apart from the kind's own effects and sheet
    // effects.
    SpawnEffectIn(commonEffects, px, py, slotFollow, svx, svy, sax, say, slotFacing, anim, lifetime);
}

// An out-of-range slot, or a number that no animation has, leaves the projectile as it was. The
// search runs from the last animation down, so if two animations share a number, the higher index
// is used.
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

// A kind with no projectile step never updates its projectiles here.
void Enemy::UpdateProjectiles()
{
    // Only the owner's logic frees its projectiles; each also goes when its
    // cell leaves the view.
    void (Enemy::*step)(int32_t) = IsEnemyKind(kind) ? KIND_ROWS[kind].projectileStep : nullptr;
    if (step == nullptr) return;
    for (int32_t k = 0; k < CHARACTER_SLOT_COUNT; ++k) {
        ProjectileSlot &p = projectiles[k];
        if (!p.active) continue;
        (this->*step)(k);
        // A slot the step has just freed is not tested again.
        if (!p.active) continue;
        // The view test uses the owner's body cell with the projectile's own position and facing,
        // so every projectile is sized as its owner.
        if (!IsOnScreen(p.x, p.y, offsetX, offsetY, cellWidth, cellHeight, p.facing, cameraX, cameraY))
            p.active = false;
    }
}
