// The behaviours of the enemies that fly or float, or that do not walk (see
// GameEnemy.h): 5 the lantern with its fire, 10-12 the will-o'-wisps (a
// still flame, a flame that drops one fireball, and that hopping fireball),
// 13 the night bird, 14 the diving goblin, 17 the long-armed flier and 18
// the floating block. The enemy's DispatchState runs the kind's table once
// per frame (or at once after a state change), written in the terms of the
// ground kinds (GameEnemyGround.cpp); the game scene then moves the enemy.
// The lantern, the bird, the goblin and the flier pass through the map; the
// wisps and the block meet it.

#include "GameEnemy.h"

#include "Quarn.h"

#include <algorithm>
#include <cmath>

namespace {

// Their own states; where a state shows one animation it has its number.
constexpr int32_t FLIGHT = 1;        // the lantern flying, the dropping wisp spent
constexpr int32_t TURNING = 5;
constexpr int32_t ATTACK = 10;       // the lantern's fire
constexpr int32_t REST = 10;         // a fireball between hops
constexpr int32_t DASH = 20;         // the bird's dash, the goblin's approach, the flier's swoop
constexpr int32_t HOVER = 10;        // the flier keeping above the player
constexpr int32_t JUMP_SQUAT = 40;   // a fireball's crouch, the goblin's wind-up
constexpr int32_t LANDING = 47;

enum FlyingAnimation : int32_t {
    ANIM_SPENT = 1,          // the dropping wisp after its fireball
    ANIM_RISE = 42,          // the goblin coming out of its dive
    ANIM_FIRE = 200,
    ANIM_FIRE_BURST = 201,
};

constexpr int32_t COMMON_SOUND_HIT = 2;
constexpr int32_t WAIT = 30;          // frames before an idle flier acts
constexpr int32_t FLIGHT_LAST = 40;   // the lantern's flight: timers 0-40
constexpr int32_t FIRE_AT = 35;
constexpr int32_t FLICKER_LAST = 20;  // a dying fireball's last frame
constexpr int32_t FLIER_SHOWS = 21;   // the flier's unhurtable blink

// The block's feet go to the last pixel row of their 16-pixel band.
float SnapToRow(float feet)
{
    return static_cast<float>((TruncToInt(feet) / 16 + 1) * 16 - 1);
}

} // namespace

void Enemy::AimAtPlayer(float speed)
{
    const double a = std::atan2(static_cast<double>(DistanceToPlayerY()), static_cast<double>(DistanceToPlayerX()));
    SetVelocityXForward(static_cast<float>(static_cast<double>(speed) * std::cos(a)));
    SetVelocityY(static_cast<float>(static_cast<double>(speed) * std::sin(a)));
}

void Enemy::Lantern()
{
    if (RunSharedState()) return;
    switch (stateNo) {
    case STATE_IDLE:
        AnimOnEntry(0);
        Stop();
        if (timer > WAIT) ChangeState(Behind() ? TURNING : FLIGHT);
        return;
    case FLIGHT:
        // One aim per flight: it flies on straight wherever the player goes.
        if (CurrentAnimationNumber() != 0) SetAnimation(0);
        if (timer == 0) AimAtPlayer(1.0f);
        if (timer > FLIGHT_LAST) ChangeState(InRange(0.0f, 128.0f, -8.0f, 48.0f) ? ATTACK : int32_t{STATE_IDLE});
        return;
    case TURNING:
        Turning(FLIGHT);
        return;
    case ATTACK:
        AnimOnEntry(ATTACK);
        Stop();
        // It glows red twice before it breathes.
        if (timer > 5 && timer % 10 == 5 && timer < FIRE_AT) SetTint(255, 0, 0, 255, 255, 255);
        if (timer == FIRE_AT) {
            PlayKindSound(0);
            StartProjectile(0);
        }
        if (AnimationEnds()) ChangeState(STATE_IDLE);
        return;
    default:
        return;
    }
}

void Enemy::Wisp()
{
    facing = 1;
    if (kind != KIND_FIREBALL) untouchable = true;
    const float dx = DistanceToPlayerX();
    switch (stateNo) {
    case STATE_IDLE:
        Stop();
        if (kind == KIND_FIREBALL) {
            if (timer == 0) {
                SetAnimation(JUMP_SQUAT);
                PlayKindSound(0);
            }
            if (AnimationEnds()) {
                gravityOn = true;
                SetVelocityY(-2.0f);
                TakeOff();
            }
            return;
        }
        AnimOnEntry(0);
        // The dropping wisp lets go when the player passes below it.
        if (kind == KIND_DROPPING_WISP && dx > -8.0f && dx < 8.0f && DistanceToPlayerY() > 0.0f) ChangeState(FLIGHT);
        return;
    case FLIGHT:
        // Spent for good: one fireball per wisp. The slot is changed and
        // the frame kept, so the flame does not restart.
        if (timer == 0) {
            SelectAnimationSlot(ANIM_SPENT);
            spawnRequest = {KIND_FIREBALL, TruncToInt(x), TruncToInt(y - 16.0f), 1};
        }
        Stop();
        return;
    case REST:
        if (AirCheck()) return;
        AnimOnEntry(REST);
        Stop();
        if (timer > WAIT) ChangeState(JUMP_SQUAT);
        return;
    case JUMP_SQUAT:
        if (timer == 0) {
            SetAnimation(JUMP_SQUAT);
            PlayKindSound(0);
        }
        if (AnimationEnds()) {
            SetVelocityY(-2.0f);
            TakeOff();
        }
        return;
    case STATE_IN_AIR:
        if (Landing(LANDING)) return;
        if (timer == 0) {
            // Its first hop, from where it was dropped, goes straight up;
            // later ones go toward the player (the wisps always face right).
            SetAnimation(REST);
            SetVelocityXForward(prevStateNo == STATE_IDLE ? 0.0f : dx < 0.0f ? -1.0f : 1.0f);
        }
        return;
    case LANDING:
        AnimOnEntry(LANDING);
        Stop();
        if (AnimationEnds()) ChangeState(REST);
        return;
    case STATE_DYING:
        // Its own end: a flicker, with neither explosion nor drop.
        bodyHit.active = false;
        Stop();
        if (timer == 0) {
            if (CurrentAnimationNumber() != REST) SetAnimation(REST);
            PlayCommonSound(COMMON_SOUND_HIT);
        }
        if (timer % 2 == 0) hidden = true;
        if (timer > FLICKER_LAST) ChangeState(STATE_DEAD);
        return;
    default:
        RunSharedState();
        return;
    }
}

void Enemy::NightBird()
{
    if (RunSharedState()) return;
    switch (stateNo) {
    case STATE_IDLE:
        if (timer == 0) {
            if (Behind()) TurnAround();
            SetAnimation(0);
        }
        Stop();
        if (timer > WAIT) {
            PlayKindSound(0);
            ChangeState(DASH);
        }
        return;
    case DASH:
        if (CurrentAnimationNumber() != DASH) SetAnimation(DASH);
        if (timer == 0) {
            if (Behind()) TurnAround();
            AimAtPlayer(3.0f);
        }
        if (timer > WAIT) ChangeState(STATE_IDLE);
        return;
    default:
        return;
    }
}

void Enemy::Goblin()
{
    if (RunSharedState()) return;
    switch (stateNo) {
    case STATE_IDLE:
        AnimOnEntry(0);
        if (Behind()) TurnAround();
        Stop();
        if (timer > WAIT) ChangeState(DASH);
        return;
    case DASH: {
        // It closes in and keeps 96-112 pixels above the player's feet,
        // then dives.
        if (CurrentAnimationNumber() != 0) SetAnimation(0);
        if (Behind()) TurnAround();
        const float dx = DistanceToPlayerX();
        const float dy = DistanceToPlayerY();
        SetVelocityXForward(dx > 32.0f ? 1.0f : 0.0f);
        if (dy < 96.0f) vy = -2.0f;
        else if (dy > 112.0f) vy = 2.0f;
        if (dx >= 0.0f && dy >= 96.0f && dy <= 112.0f) ChangeState(JUMP_SQUAT);
        return;
    }
    case JUMP_SQUAT:
        if (timer == 0) {
            PlayKindSound(0);
            SetAnimation(JUMP_SQUAT);
        }
        if (AnimationEnds()) {
            SetVelocityY(10.0f);
            ChangeState(STATE_IN_AIR);
        }
        return;
    case STATE_IN_AIR:
        // The dive: down fast, slowing, up again after 20 frames.
        AnimOnEntry(STATE_IN_AIR);
        if (vy < 0.0f && CurrentAnimationNumber() != ANIM_RISE) SetAnimation(ANIM_RISE);
        vy -= 0.5f;
        SetVelocityXForward(3.0f);
        if (vy < -10.0f) ChangeState(LANDING);
        return;
    case LANDING:
        AnimOnEntry(LANDING);
        Stop();
        if (AnimationEnds()) ChangeState(STATE_IDLE);
        return;
    default:
        return;
    }
}

void Enemy::LongArms()
{
    if (RunSharedState()) return;
    switch (stateNo) {
    case STATE_IDLE:
        // Set free, it rises, blinking white and unhurtable at first.
        if (timer == 0) {
            PlayKindSound(0);
            SetAnimation(0);
        }
        if (timer < FLIER_SHOWS) {
            untouchable = true;
            if (timer % 4 < 2) SetTint(255, 255, 255, 255, 255, 255);
        }
        if (Behind()) TurnAround();
        vx = 0.0f;
        vy = -1.0f;
        if (timer > WAIT) ChangeState(DASH);
        return;
    case HOVER: {
        if (timer == 0) PlayKindSound(0);
        if (CurrentAnimationNumber() != 0) SetAnimation(0);
        if (Behind()) TurnAround();
        const float dy = DistanceToPlayerY();
        SetVelocityXForward(DistanceToPlayerX() < 64.0f ? 0.0f : 2.0f);
        vy = 0.0f;
        if (dy < 16.0f) vy = -2.0f;
        else if (dy > 48.0f) vy = 2.0f;
        if (timer > WAIT) ChangeState(DASH);
        return;
    }
    case DASH:
        if (timer == 0) {
            SetAnimation(DASH);
            SetVelocityY(5.0f);
        }
        vy -= 0.5f;
        SetVelocityXForward(4.0f);
        if (vy < -5.0f) ChangeState(HOVER);
        return;
    default:
        return;
    }
}

void Enemy::FloatingBlock()
{
    // A harmless solid that cannot be hurt; only the water moves it.
    bodyHit.active = false;
    untouchable = true;
    alwaysActive = true;
    solidKind = SOLID_BLOCK;
    facing = 1;
    vx = 0.0f;
    enum BlockState : int32_t { BOBBING = 0, SINKING = 1, RISING = 2, SETTLING = 3 };
    switch (stateNo) {
    case BOBBING:
        if (stoodOn) {
            vy = 0.0f;
            ChangeState(SINKING);
            return;
        }
        vy = static_cast<float>(std::cos(static_cast<double>(timer) * 3.141592 / 20.0) * -0.25);
        return;
    case SINKING:
        if (!stoodOn) {
            ChangeState(RISING);
            return;
        }
        vy = std::min(vy + 0.1f, 2.0f);
        return;
    case RISING:
        if (stoodOn) {
            ChangeState(SINKING);
            return;
        }
        vy = std::max(vy - 0.1f, -1.5f);
        // Its top is out of the water.
        if (headMedium == 1.0f) ChangeState(SETTLING);
        return;
    case SETTLING:
        if (stoodOn) {
            ChangeState(SINKING);
            return;
        }
        if (timer == 0) {
            vy = 1.0f;
            y = SnapToRow(y);
        }
        vy -= 0.1f;
        if (headMedium == 1.0f && timer > 0) {
            y = SnapToRow(y);
            vy = 0.0f;
            ChangeState(BOBBING);
        }
        return;
    case STATE_PARKED:
        ParkedState();
        return;
    default:
        return;
    }
}

// The lantern's fire, from its mouth.
void Enemy::LanternFire(int32_t slot)
{
    RunStraightShot(slot, 4.0f, 6.0f, ANIM_FIRE, ANIM_FIRE_BURST);
}
