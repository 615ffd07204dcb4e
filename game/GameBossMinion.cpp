// The boss's minions (see GameBossMinion.h): construction from the boss's
// sheet, table and sounds, the frame update, the three kinds of blade and
// the minions' own defeat when the boss falls. The boss makes them
// (Boss::SpawnMinion), runs them for the game scene (Boss::UpdateMinion)
// and deletes them; the boss's hit tests call AttackPlayer.

#include "GameBossMinion.h"

#include "Quarn.h"

namespace {

constexpr int32_t MINION_LIFE = 10;
constexpr int32_t MINION_BODY_DAMAGE = 3;
constexpr int32_t DEAD_FOR = 20;     // frames hidden in 5300 before it finishes

enum MinionAnimation : int32_t { ANIM_BLADE = 1000, ANIM_DASHING_BLADE = 1010, ANIM_FALLING_BLADE = 1020 };

// Type 1 goes through these states; the other types stay in state 0.
enum LeapState : int32_t { LEAPING = 0, LANDED = 1, LEAVING = 2 };

// The boss's sounds: 0 the whirl, 3 the landing of a leaping blade.
enum MinionSound : int32_t { SOUND_WHIRL = 0, SOUND_LANDING = 3 };
constexpr int32_t WHIRL_EVERY = 30;

constexpr float DASH_SPEED = 10.0f;
constexpr double DASH_BRAKE = -0.2;
constexpr int32_t DASH_TURNS_BEHIND_AFTER = 50;
constexpr int32_t DASH_ENDS_AFTER = 100;
constexpr float LEAP_SPEED = -6.0f;  // turned around first, so it goes the boss's way
constexpr float LEAP_RISE = -4.2f;
constexpr int32_t LANDED_FOR = 5;
constexpr double LEAVING_PULL = 0.2;
constexpr int32_t LEAVING_ENDS_AFTER = 50;
constexpr int32_t TRAIL_STARTS_AT = 30;
constexpr double TRAIL_PULL = 0.05;
constexpr int32_t TRAIL_ENDS_AFTER = 125;

// The facing times a pull, worked out in double and kept as a float.
float Along(int32_t facing, double pull)
{
    return static_cast<float>(static_cast<double>(facing) * pull);
}

} // namespace

void ShapeLikeBossZero(Character &body, float gravity)
{
    body.ay = gravity;
    body.offsetX = -48;
    body.offsetY = -79;
    body.cellWidth = body.cellHeight = 96;
    body.height = 56;
    body.backWidth = body.frontWidth = 16;
    body.gravityOn = true;
    body.ignoreMap = false;
}

BossMinion::BossMinion(int32_t summonerKind, int32_t type, int32_t sheetGraph,
                       const Animation (&bossAnimations)[ANIMATION_SLOT_COUNT],
                       const int32_t (&bossSounds)[CHARACTER_SOUND_COUNT], int32_t startX, int32_t startY,
                       int32_t startFacing)
    : bossKind(summonerKind), inFront(true)
{
    kind = type;
    // The sounds stay the boss's: a minion releases nothing.
    UseSheet(sheetGraph, bossAnimations, bossSounds);
    x = static_cast<float>(startX);
    y = static_cast<float>(startY);
    spawnX = startX;
    spawnY = startY;
    facing = startFacing;
    if (bossKind == BOSS_STAGE_1) {
        ShapeLikeBossZero(*this, 0.2f);
        airborne = false;
        life = MINION_LIFE;
        // The others take their state and animation in their first update.
        if (kind == MINION_DASH) {
            SetAnimation(ANIM_BLADE);
            stateNo = 0;
        }
    }
    respawns = false;
    maxLife = life;
    EffectCellFromBody();
}

BossMinion::~BossMinion() {}

bool BossMinion::Update(int32_t newHeadMedium, int32_t newFeetMedium, float newPlayerX, float newPlayerY,
                        int32_t camX, int32_t camY, int32_t newTileAtFeet, int32_t newTileBelowFeet)
{
    // A hit of no attack leaves the blink alone.
    return UpdateFrameOf(*this,
                         {newHeadMedium, newFeetMedium, newPlayerX, newPlayerY, camX, camY, newTileAtFeet,
                          newTileBelowFeet},
                         {ENEMY_BLINK_FRAMES, false}, [this] { UpdateProjectiles(); });
}

void BossMinion::DispatchState()
{
    // Only boss 0's minions have behaviour; never parked for the view.
    if (bossKind == BOSS_STAGE_1) MinionStates();
}

HitRecord BossMinion::AttackPlayer(HitRecord playerHit, int32_t playerFacing, int32_t px, int32_t py,
                                   int32_t playerFrame, Animation playerAnimation)
{
    return BodyOrProjectileHit(playerHit, playerFacing, px, py, playerFrame, playerAnimation);
}

void BossMinion::MinionStates()
{
    // The player's strokes never land: its life stays.
    untouchable = true;
    if (stateNo == STATE_DYING) {
        // Sent by the boss's defeat. The change to 5300 inside the enemy's
        // dying is the enemy's own, whose dispatch sees kinds 1 and 2 as
        // items: those finish at once when nothing of theirs is left.
        Quarn::StopSoundHandle(sounds[SOUND_WHIRL]);
        Quarn::StopSoundHandle(sounds[SOUND_LANDING]);
        bodyHit.active = false;
        pendingHit.severs = false;
        inFront = false;
        DyingState();
        // The drop is drawn for, but a minion leaves nothing.
        spawnRequest.kind = KIND_NONE;
        // Restarted every frame: it shows the animation's beginning.
        SetAnimation(ANIM_FALLING_BLADE);
        return;
    }
    if (stateNo == STATE_DEAD) {
        hidden = true;
        if (timer > DEAD_FOR) finished = true;
        return;
    }
    bodyHit = PlainHit(MINION_BODY_DAMAGE, 1);
    switch (kind) {
    case MINION_DASH: Dash(); return;
    case MINION_LEAP: Leap(); return;
    case MINION_TRAIL: Trail(); return;
    default: return;
    }
}

void BossMinion::Whirl() const
{
    if (timer % WHIRL_EVERY == 0) PlayKindSound(SOUND_WHIRL);
}

void BossMinion::ShowBlade(int32_t number)
{
    if (CurrentAnimationNumber() != number) SetAnimation(number);
}

void BossMinion::Finish()
{
    Quarn::StopSoundHandle(sounds[SOUND_WHIRL]);
    finished = true;
}

void BossMinion::Dash()
{
    // Out fast, slowing to a stop near timer 50, then back behind the boss.
    inFront = true;
    ShowBlade(ANIM_DASHING_BLADE);
    if (timer == 0) {
        SetVelocityXForward(DASH_SPEED);
        ax = Along(facing, DASH_BRAKE);
    }
    Whirl();
    if (timer > DASH_TURNS_BEHIND_AFTER) inFront = false;
    if (timer > DASH_ENDS_AFTER) Finish();
}

void BossMinion::Leap()
{
    ShowBlade(ANIM_BLADE);
    switch (stateNo) {
    case LEAPING:
        inFront = true;
        if (timer == 0) {
            TurnAround();
            SetVelocityXForward(LEAP_SPEED);
            SetVelocityY(LEAP_RISE);
            inAir = true;
            airborne = true;
        }
        Whirl();
        if (timer > 0 && !airborne) {
            Quarn::StopSoundHandle(sounds[SOUND_WHIRL]);
            ChangeState(LANDED);
        }
        return;
    case LANDED:
        inFront = true;
        if (timer == 0) {
            Stop();
            inAir = false;
            PlayKindSound(SOUND_LANDING);
        }
        if (timer > LANDED_FOR) ChangeState(LEAVING);
        return;
    case LEAVING:
        // Away along its turned facing, behind the boss.
        inFront = false;
        if (timer == 0) {
            Stop();
            ax = Along(facing, LEAVING_PULL);
        }
        Whirl();
        if (timer > LEAVING_ENDS_AFTER) Finish();
        return;
    default: return;
    }
}

void BossMinion::Trail()
{
    // Left standing behind the dashing boss, then off the same way.
    inFront = false;
    ShowBlade(ANIM_BLADE);
    if (timer == TRAIL_STARTS_AT) ax = Along(facing, TRAIL_PULL);
    Whirl();
    if (timer > TRAIL_ENDS_AFTER) Finish();
}
